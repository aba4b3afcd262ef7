// quill check, pack, new-language and unpack: the translators' loop without recompiling the
// program. check reports every problem of a patch as FILE:LINE: error|warning: TEXT; pack makes
// one ZIP of a patch folder for players; new-language adds a language to a folder from a
// template; unpack writes a patch archive out as a folder to start from.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "PathChecks.h"
#include "commands.h"
#include "common.h"
#include "patchtools/NewLanguage.h"
#include "patchtools/PatchCheck.h"
#include "patchtools/PatchPack.h"
#include "patchtools/PatchUnpack.h"
#include "sfs/HostFolder.h"
#include "sstring/sstring.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

namespace {

// Filled by CLI11 while it parses the command line and read by runCheck once the callback fires.
// Empty fields are valid and choose the defaults: the built-in patch, every catalogue's language,
// and the patch's English pictures for comparison.
struct CheckOptions {
    std::string patch;
    std::vector<std::string> langs;
    std::string disc;
};

// Prints the whole report before it decides the exit status, so a run that fails still shows every
// problem, the counts of each language and the summary.
void runCheck(const CheckOptions& o)
{
    // Has to come first: patchArchive() below gives the archive that this call selected.
    openPatchOption(o.patch);
    const std::string prefix = checkedFilePrefix(o.patch);
    CheckReport report = checkPatch(patchArchive(), o.langs, o.disc);
    // The lines quote the patch's files, which may hold anything.
    for (const CheckProblem& p : report.problems) fmt::print("{}\n", shownText(p.format(prefix)));
    for (const LanguageCounts& l : report.languages) fmt::print("{}\n", shownText(l.format()));
    fmt::print("{}\n", report.summary());
    // The text is empty because the problems are already printed; only the status is left to pass
    // on. Warnings don't count: a report with 3 warnings and 0 errors ends normally, one with a
    // single error ends with 1.
    if (report.errors() != 0) throw ExitStatus{1, ""};
}

}  // namespace

// Only declares the commands; nothing runs until the arguments are parsed, after this function has
// returned. CLI11 keeps references to the option variables, so they live in shared_ptrs that the
// callbacks capture by value. A plain local captured by reference would dangle by then.
void addTranslatorCommands(CLI::App& app)
{
    auto check = std::make_shared<CheckOptions>();
    auto* checkCmd = app.add_subcommand(
        "check",
        "Report every problem of a patch (the built-in one by default) as FILE:LINE: error|warning: TEXT, then "
        "each language's translated, fuzzy and untranslated counts and a summary; exit status 1 when there is "
        "an error");
    checkCmd->add_option("--patch", check->patch, kPatchOptionHelp)->check(existingPath());
    // Bound to a vector, so it takes several languages: "--lang en --lang de" checks both.
    checkCmd->add_option("--lang", check->langs, "A language to check (\"lang/acro\"; default: every catalogue's)");
    checkCmd
        ->add_option("--disc", check->disc,
                     "The game's disc image, whose pictures the translated ones are compared with (default: the "
                     "patch's English pictures)")
        ->check(existingFile());

    checkCmd->callback([check] { runCheck(*check); });

    // first is the folder to read, second the ZIP to write.
    auto pack = std::make_shared<std::pair<std::string, std::string>>();
    auto* packCmd = app.add_subcommand(
        "pack",
        "Pack a patch folder into one ZIP that --patch accepts: its texts/*.po compiled into texts/*.bin and kept "
        "beside them, the rest as it is");
    packCmd->add_option("DIR", pack->first, "The patch folder, laid out like the repository's patch/")
        ->required()
        ->check(existingDirectory());
    packCmd->add_option("OUT.zip", pack->second, "The ZIP to write")->required();
    auto language = std::make_shared<NewLanguage>();
    // The "." stays when --patch is not given. Here --patch names a folder to add files to, so it
    // goes straight to addLanguage and not through openPatchOption.
    auto languageFolder = std::make_shared<std::string>(".");
    auto* newCmd = app.add_subcommand(
        "new-language",
        "Add a language to a patch folder from a template: its catalogue, texts/ACRO.po with every text "
        "untranslated and the --from language's text beside it, its patch script and its images folder; until "
        "an entry is translated, the build shows the --from language's text");
    newCmd->add_option("ACRO", language->acro, "The new language's code (\"lang/acro\"), which names its files")
        ->required();
    newCmd->add_option("--name", language->name, "Its name in the language list (\"lang/name\")")->required();
    newCmd
        ->add_option("--id", language->id,
                     "The system's language number it serves (\"lang/id\"; quill languages lists those of the "
                     "patch, docs/translating.md the common ones)")
        ->required();
    newCmd->add_option("--from", language->from, "The language it is translated from (default en)");
    newCmd->add_option("--patch", *languageFolder, "The patch folder (default: the current folder)")
        ->check(existingDirectory());
    newCmd->callback([language, languageFolder] {
        for (const std::string& path : addLanguage(*languageFolder, *language)) fmt::print("{}\n", path);
    });

    // The reverse of pack's pair: first is the optional ZIP to read, second the folder to write.
    // Both are strings, so the compiler won't notice a swap.
    auto unpack = std::make_shared<std::pair<std::string, std::string>>();
    auto* unpackCmd = app.add_subcommand(
        "unpack",
        "Write the built-in patch archive (or a ZIP of quill pack) as a patch folder, its PO files as they were "
        "packed, to start a translation from");
    // No existingDirectory() check, unlike pack's DIR, because a folder that doesn't exist yet is
    // a valid target.
    unpackCmd->add_option("DIR", unpack->second, "The folder to write (new, or empty)")->required();
    unpackCmd->add_option("--patch", unpack->first, "A ZIP made by quill pack instead of the built-in archive")
        ->check(existingFile());
    unpackCmd->callback([unpack] {
        // Selects the archive that patchArchive() returns on the next line; with no --patch the
        // string is empty and the built-in one is unpacked.
        openPatchOption(unpack->first);
        std::size_t files = unpackPatch(patchArchive(), unpack->second);
        fmt::print("{} ({} files)\n", unpack->second, files);
    });

    // Files left out of the ZIP are named first, so the line with the ZIP's name and file count
    // closes the output.
    packCmd->callback([pack] {
        PackResult packed = packPatch(pack->first, pack->second);
        for (const std::string& path : packed.leftOut) fmt::print("left out {}\n", path);
        fmt::print("{} ({} files)\n", pack->second, packed.files);
    });
}

}  // namespace quill::cli
