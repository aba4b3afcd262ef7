// quill expr, quill patch and quill texts: the executable patcher and the translation tables
// from the command line.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "PathChecks.h"
#include "base/Error.h"
#include "commands.h"
#include "common.h"
#include "expr/expr.h"
#include "patcher/Patcher.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/StringProcessor.h"
#include "translation/PatchArchive.h"
#include "translation/PatchLayout.h"

namespace quill::cli {

namespace {

struct PatchOptions {
    std::string exe;
    std::string out;
    std::vector<std::string> scripts;
    std::string lang;
    std::string patch;
};

void runExpr(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) fmt::print("{}\n", evaluate(text, {})->text());
}

// The three scripts that the build reads for a language, from the built-in patch archive or
// the one given with --patch.
void parseArchiveScripts(Patcher& patcher, const std::string& acro, const std::string& patch)
{
    openPatchOption(patch);
    loadPatchScripts(patcher, patchArchive(), acro);
}

void runPatch(const PatchOptions& options)
{
    if (options.scripts.empty() == options.lang.empty())
        throw ExitStatus{kExitUsage, "patch: give either the SCRIPTs to apply or --lang"};
    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    patcher.set("split_text", "1");
    if (!options.patch.empty() && options.lang.empty()) throw ExitStatus{kExitUsage, "patch: --patch goes with --lang"};
    if (!options.lang.empty()) parseArchiveScripts(patcher, options.lang, options.patch);
    for (const std::string& path : options.scripts) {
        FileStream script(path, FileMode::Read, 8192);
        parsePatchScript(patcher, script, path);
    }
    Bytes bytes = readWholeFile(options.exe, limits::kExecutable);
    if (!options.lang.empty()) {
        // A language's scripts are held to what a build holds them to; a file that is no ELF
        // executable (a test's made-up one) has no segments to check the records against.
        std::optional<ExecutableLayout> layout;
        try {
            layout = readExecutableLayout(bytes);
        } catch (const Error&) {
        }
        requireScriptMeaning(patcher, options.lang, layout ? &*layout : nullptr);
    }
    MemoryStream exe(std::move(bytes));
    patcher.apply(exe);
    writeWholeFile(options.out, exe.data());
}

void runTextsBuild(const std::string& in, const std::string& out)
{
    writeWholeFile(out, compilePo(in));
}

// A table file's records. The format has no header, so any file of a few zero bytes reads as
// records: what tells a table is that it holds texts and that every id is one (printable ASCII).
PoTable readTableFile(const std::string& path)
{
    FileStream file(path, FileMode::Read, 8192);
    if (file.size() == 0) fail(fmt::format("{} is empty: a table file holds at least one text", path));
    checkInputSize(path, file.size(), limits::kTable);
    PoTable table = readingFile(path, [&] { return PoTable::readTable(file); });
    for (const PoEntry& e : table.entries()) {
        bool id = !e.id.empty() && std::all_of(e.id.begin(), e.id.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        if (!id) fail(fmt::format("{} is not a table file: a record's id is not a text id", path));
    }
    return table;
}

void runTextsDump(const std::string& in, const std::string& source)
{
    PoTable table = readTableFile(in);
    if (!source.empty()) {
        // With the source language's table the dump becomes a translator's file again: the
        // source lines as msgids, this table's texts as translations.
        PoTable sourceTable = readTableFile(source);
        PoTable paired;
        for (PoEntry entry : table.entries()) {
            if (const PoEntry* original = sourceTable.find(entry.id)) entry.source = original->translation;
            paired.add(std::move(entry));
        }
        table = std::move(paired);
    }
    std::string text = table.toPoText();
    writeStdout(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::vector<char*> parserArguments(int argc, char** argv)
{
    static char separator[] = "--";
    std::vector<char*> args(argv, argv + argc);
    if (args.size() < 2) return args;
    // The subcommand is the first argument that is not one of the program's own flags.
    auto sub = std::find_if(args.begin() + 1, args.end(), [](const char* a) { return a[0] != '-'; });
    if (sub == args.end() || std::string_view(*sub) != "expr") return args;
    std::vector<char*> texts;
    for (auto it = sub + 1; it != args.end(); ++it) {
        std::string_view a = *it;
        if (a == "-h" || a == "--help") return args;
        if (a != "--") texts.push_back(*it);
    }
    std::vector<char*> out(args.begin(), sub + 1);
    out.push_back(separator);
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

void addPatcherCommands(CLI::App& app)
{
    auto texts = std::make_shared<std::vector<std::string>>();
    auto* expr = app.add_subcommand("expr", "Evaluate expressions of the patch-script language and print each value");
    expr->add_option("TEXT", *texts, "Expression, such as \"0xF3E40 + 0xA1 * 2\"")->required();
    expr->callback([texts] { runExpr(*texts); });

    auto patch = std::make_shared<PatchOptions>();
    auto* patchCmd = app.add_subcommand(
        "patch",
        "Parse patch scripts in order (with split_text = 1) and apply their records to a copy of an executable; "
        "the records' trace lines go to standard output");
    patchCmd->add_option("EXE", patch->exe, "The game's executable (BOOT.BIN)")->required()->check(existingFile());
    patchCmd->add_option("OUT", patch->out, "Where to write the patched executable")->required();
    patchCmd->add_option("SCRIPT", patch->scripts, "Patch scripts, parsed in the order given");
    patchCmd->add_option("--lang", patch->lang,
                         "Instead of SCRIPTs, the built-in archive's exe/pre.txt, exe/langs/ACRO.txt and exe/post.txt");
    patchCmd->add_option("--patch", patch->patch, std::string(kPatchOptionHelp) + ", for --lang")
        ->check(existingPath());
    patchCmd->callback([patch] { runPatch(*patch); });

    auto* textsCmd = app.add_subcommand("texts", "Compile and inspect translation tables");
    textsCmd->require_subcommand(1);
    auto build = std::make_shared<std::pair<std::string, std::string>>();
    auto* buildCmd = textsCmd->add_subcommand(
        "build",
        "Compile a PO file (text id in msgctxt, source line in msgid, translation in msgstr) into a table file; "
        "untranslated and fuzzy entries take their msgid");
    buildCmd->add_option("IN.po", build->first, "PO file")->required();
    buildCmd->add_option("OUT.bin", build->second, "Table file to write")->required();
    buildCmd->callback([build] { runTextsBuild(build->first, build->second); });

    auto dump = std::make_shared<std::pair<std::string, std::string>>();
    auto* dumpCmd = textsCmd->add_subcommand("dump", "Write a table file as PO to standard output");
    dumpCmd->add_option("IN.bin", dump->first, "Table file")->required()->check(existingFile());
    dumpCmd
        ->add_option("--source", dump->second,
                     "Table of the source language: its texts become the msgids (default: the texts themselves)")
        ->check(existingFile());
    dumpCmd->callback([dump] { runTextsDump(dump->first, dump->second); });
}

}  // namespace quill::cli
