// quill check and quill pack: the translators' loop without recompiling the program. check
// reports every problem of a patch as FILE:LINE: error|warning: TEXT; pack makes one ZIP of a
// patch folder for players.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "commands.h"
#include "common.h"
#include "translation/PatchArchive.h"
#include "translation/PatchCheck.h"
#include "translation/PatchPack.h"

namespace quill::cli {

namespace {

struct CheckOptions {
    std::string patch;
    std::vector<std::string> langs;
    std::string disc;
};

void runCheck(const CheckOptions& o)
{
    openPatchOption(o.patch);
    const std::string prefix = checkedFilePrefix(o.patch);
    CheckReport report = checkPatch(patchArchive(), o.langs, o.disc);
    for (const CheckProblem& p : report.problems) fmt::print("{}\n", p.format(prefix));
    for (const LanguageCounts& l : report.languages) fmt::print("{}\n", l.format());
    fmt::print("{}\n", report.summary());
    std::fflush(stdout);
    if (report.errors() != 0) throw ExitStatus{1, ""};
}

}  // namespace

void addTranslatorCommands(CLI::App& app)
{
    auto check = std::make_shared<CheckOptions>();
    auto* checkCmd = app.add_subcommand(
        "check",
        "Report every problem of a patch (the built-in one by default) as FILE:LINE: error|warning: TEXT, then "
        "each language's translated, fuzzy and untranslated counts and a summary; exit status 1 when there is "
        "an error");
    checkCmd->add_option("--patch", check->patch, kPatchOptionHelp)->check(CLI::ExistingPath);
    checkCmd->add_option("--lang", check->langs, "A language to check (\"lang/acro\"; default: every catalogue's)");
    checkCmd
        ->add_option("--disc", check->disc,
                     "The game's disc image, whose pictures the translated ones are compared with (default: the "
                     "patch's English pictures)")
        ->check(CLI::ExistingFile);

    checkCmd->callback([check] { runCheck(*check); });

    auto pack = std::make_shared<std::pair<std::string, std::string>>();
    auto* packCmd = app.add_subcommand(
        "pack",
        "Pack a patch folder into one ZIP that --patch accepts: its texts/*.po compiled into texts/*.bin, the rest "
        "as it is");
    packCmd->add_option("DIR", pack->first, "The patch folder, laid out like the repository's patch/")
        ->required()
        ->check(CLI::ExistingDirectory);
    packCmd->add_option("OUT.zip", pack->second, "The ZIP to write")->required();
    packCmd->callback([pack] {
        std::size_t files = packPatch(pack->first, pack->second);
        fmt::print("{} ({} files)\n", pack->second, files);
        std::fflush(stdout);
    });
}

}  // namespace quill::cli
