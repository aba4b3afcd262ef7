// quill asm, quill disasm, quill btd dump: the game's event scripts between their text sources
// and their compiled form, and a look into motion-portrait topic files.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "PathChecks.h"
#include "assembler/Assembler.h"
#include "assembler/Disassembler.h"
#include "assembler/OriginalTexts.h"
#include "base/Error.h"
#include "btd/BTD.h"
#include "commands.h"
#include "common.h"
#include "patcher/Patcher.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/StringProcessor.h"
#include "texts/Translate.h"
#include "translation/PatchArchive.h"
#include "translation/PatchLayout.h"

namespace quill::cli {

namespace {

struct AsmOptions {
    std::string source;
    std::string output;
    std::string texts;
    std::string lang;
    std::string patch;
    bool original = false;
};

// The table named by --texts: a compiled table (.bin) or a PO file, whose translations (or, with
// --original, whose source-language lines) are taken as a build's table would hold them.
void loadTable(const AsmOptions& o, Translate& table)
{
    std::string lower = toLowerAscii(o.texts);
    if (endsWith(lower, ".po")) {
        PoTable po = PoTable::readPo(o.texts);
        if (o.original) {
            table = originalTexts(po);
            return;
        }
        MemoryStream bin;
        po.writeTable(bin);
        bin.seek(0);
        table.load(bin);
        return;
    }
    if (o.original) throw ExitStatus{kExitUsage, "--original needs a .po table (--texts FILE.po)"};
    if (endsWith(lower, ".bin")) {
        FileStream file(o.texts, FileMode::Read, 8192);
        table.load(file);
        return;
    }
    throw ExitStatus{kExitUsage, "--texts: a translation table is a .bin or .po file: " + o.texts};
}

// Teaches the processor the character mappings of a language the way a build does: the three
// patch scripts of the built-in archive, read into one patcher.
void loadMappings(const std::string& acro, StringProcessor& processor)
{
    Patcher patcher;
    patcher.setProcessor(&processor);
    loadPatchScripts(patcher, patchArchive(), acro);
}

void runAsm(const AsmOptions& o)
{
    // Without a table of its own the command does what a build does for the language: the
    // archive's table, its texts through the language's character mappings. With --texts the
    // texts stay as the table has them unless --lang asks for a language's mappings too.
    const bool useArchive = o.texts.empty();
    const bool mapCharacters = !o.original && (useArchive || !o.lang.empty());
    const std::string acro = o.lang.empty() ? "en" : o.lang;
    if (useArchive || mapCharacters) openPatchOption(o.patch);

    Translate table;
    StringProcessor processor;
    if (useArchive) {
        StreamPtr bin = patchArchive().get("texts/" + acro + ".bin")->open(OpenMode::Read, false);
        checkInputSize("texts/" + acro + ".bin", bin->size(), limits::kTable);
        table.load(*bin);
    } else {
        loadTable(o, table);
    }
    if (mapCharacters) {
        loadMappings(acro, processor);
        table.setProcessor(&processor);
    }

    FileStream source(o.source, FileMode::Read, 8192);
    MemoryStream compiled;
    Assembler assembler;
    assembler.setTranslate(&table);
    assembler.assemble(source, compiled);
    // Written only once the whole script assembled, so a failed run leaves no half script.
    writeWholeFile(o.output, compiled.data());
}

// A file to read, and the language whose character mappings turn its texts back into the
// characters they stand for.
struct ReadOptions {
    std::string path;
    std::string lang;
    std::string patch;
};

// The text as the game's font shows it: with --lang (or --patch, which means en without it), the
// language's one-byte codes as the characters they stand for and every other byte from 0x80 up,
// which the game's font cannot show, as "\xHH"; without, the bytes as they are.
std::string shown(const ReadOptions& o, const std::string& text)
{
    if (o.lang.empty() && o.patch.empty()) return text;
    openPatchOption(o.patch);
    StringProcessor processor;
    loadMappings(o.lang.empty() ? "en" : o.lang, processor);
    return processor.restore(text, true);
}

void runDisasm(const ReadOptions& o)
{
    Bytes script = readWholeFile(o.path, limits::kScript);
    std::string source = shown(o, Disassembler::disassemble(script));
    writeStdout(ByteSpan(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
}

void runBtdDump(const ReadOptions& o)
{
    FileStream file(o.path, FileMode::Read);
    std::string text = shown(o, BTD::read(file).toString() + "\n");
    writeStdout(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// --lang and --patch of the commands that read what a build wrote.
void addReadOptions(CLI::App& command, ReadOptions& o)
{
    command.add_option("--lang", o.lang,
                       "Show the one-byte codes of this language's characters (\"lang/acro\") as the characters, "
                       "in UTF-8, from its patch scripts");
    command.add_option("--patch", o.patch, std::string(kPatchOptionHelp) + ", for the patch scripts of --lang")
        ->check(existingPath());
}

}  // namespace

void addScriptCommands(CLI::App& app)
{
    auto asmOptions = std::make_shared<AsmOptions>();
    auto* asmCmd =
        app.add_subcommand("asm",
                           "Assemble a game-script source into the game's compiled script; \"$id\" texts come from the "
                           "translation table");
    asmCmd->add_option("SOURCE", asmOptions->source, "Script source (text)")->required();
    asmCmd->add_option("OUT", asmOptions->output, "Compiled script to write")->required();
    asmCmd->add_option("--texts", asmOptions->texts,
                       "Translation table, .bin or .po (default: the built-in archive's table of --lang, with "
                       "that language's character mappings, as a build uses it)");
    asmCmd->add_option("--lang", asmOptions->lang,
                       "Language (\"lang/acro\", default en) whose table and character mappings to use; with "
                       "--texts, only its mappings");
    asmCmd->add_option("--patch", asmOptions->patch, std::string(kPatchOptionHelp) + ", for the table and mappings")
        ->check(existingPath());
    asmCmd->add_flag("--original", asmOptions->original,
                     "With a .po table: use its msgid texts, the game's own lines, unmapped (gives the "
                     "untranslated game's compiled script)");
    asmCmd->callback([asmOptions] { runAsm(*asmOptions); });

    auto disasmOptions = std::make_shared<ReadOptions>();
    auto* disasm = app.add_subcommand(
        "disasm",
        "Turn a compiled game script back into a source that assembles to the same bytes (with --lang, "
        "for reading: its texts' character codes as the characters)");
    disasm->add_option("SCRIPT", disasmOptions->path, "Compiled script")->required();
    addReadOptions(*disasm, *disasmOptions);
    disasm->callback([disasmOptions] { runDisasm(*disasmOptions); });

    auto* btd = app.add_subcommand("btd", "Motion-portrait topic files (.btd)");
    btd->require_subcommand(1);
    auto btdOptions = std::make_shared<ReadOptions>();
    auto* dump = btd->add_subcommand("dump", "Print every topic's name and its questions' texts and tags");
    dump->add_option("FILE", btdOptions->path, "Topic file")->required();
    addReadOptions(*dump, *btdOptions);
    dump->callback([btdOptions] { runBtdDump(*btdOptions); });
}

}  // namespace quill::cli
