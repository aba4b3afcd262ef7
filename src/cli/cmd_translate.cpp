// quill translate: the whole job on the console, the same build the desktop program runs. The
// outputs go to the current directory (a console user runs the program from where they want
// its results, and the program's own directory is usually not theirs to write); the override
// files come from the program's directory, as for the desktop program.
#include <cstdio>
#include <filesystem>
#include <optional>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "ConsoleProgress.h"
#include "catalogue/Languages.h"
#include "commands.h"
#include "common.h"
#include "platform/Platform.h"
#include "translation/BuildRip.h"
#include "translation/PatchArchive.h"
#include "patchtools/PatchCheck.h"
#include "translation/PatchLayout.h"

namespace quill::cli {

namespace {

struct TranslateOptions {
    std::string image;
    bool cso = false;
    bool chd = false;
    std::vector<std::string> rip;
    std::string lang;
    std::string outputDir;
    std::string overrides;
    bool quiet = false;
    std::string patch;
};

constexpr int kExitNotTheGame = 3;
constexpr int kExitInterrupted = 130;

IniPtr chooseLanguage(const std::string& acro)
{
    const auto& langs = languages();
    if (acro.empty()) return langs.at(std::size_t(defaultLanguage()));
    for (const IniPtr& l : langs)
        if (l->getOrKey("lang/acro") == acro) return l;
    std::string known;
    for (const IniPtr& l : langs) known += (known.empty() ? "" : ", ") + l->getOrKey("lang/acro");
    throw ExitStatus{kExitUsage, fmt::format("Unknown language '{}' (available: {})", acro, known)};
}

// While it lives, standard output goes nowhere: the build's diagnostic lines are printed deep
// in the library (the disc id, the scripts, the writer's lines), and a quiet run shows none of
// them. Errors go to standard error and are not touched.
using platform::SilencedStdout;

// ", /usr/bin" for the help text: where the program's directory is on this system.
std::string programDirectoryNote()
{
    try {
        return ", " + programDirectory();
    } catch (const std::exception&) {
        return "";
    }
}

// A translator's patch is checked before it is built: what quill check calls an error would
// build, without a word, into an image that shows garbage, cut texts or ids. The built-in
// archive was checked when the program was made.
void refuseFaultyPatch(const TranslateOptions& o)
{
    if (o.patch.empty()) return;
    const std::string acro = currentCatalogue()->get("lang/acro");
    // A part that the patch lacks keeps the build's own message, which names them all.
    requireForBuild(patchArchive(), acro);
    CheckReport report = checkPatch(patchArchive(), {acro});
    if (report.errors() == 0) return;
    const std::string prefix = checkedFilePrefix(o.patch);
    for (const CheckProblem& p : report.problems)
        if (p.error) fmt::print(stderr, "{}\n", p.format(prefix));
    std::fflush(stderr);
    throw ExitStatus{1, fmt::format("The patch has {} error{} for '{}' (quill check --patch {} --lang {}): nothing "
                                    "was built",
                                    report.errors(), report.errors() == 1 ? "" : "s", acro, o.patch, acro)};
}

void runTranslate(const TranslateOptions& o)
{
    openPatchOption(o.patch);
    loadLanguages();
    setCurrentCatalogue(chooseLanguage(o.lang));
    refuseFaultyPatch(o);

    BuildRip build(o.image);
    build.buildCso = o.cso;
    build.buildChd = o.chd;
    for (const std::string& r : o.rip) {
        bool all = r == "all";
        build.ripVoices |= all || r == "voices";
        build.ripMusic |= all || r == "music";
        build.ripSoundEffects |= all || r == "sfx";
        build.ripMovies |= all || r == "movies";
    }
    build.outputDirectory = o.outputDir.empty() ? platform::currentDirectory() : o.outputDir;
    build.overrideDirectory = o.overrides.empty() ? programDirectory() : o.overrides;

    ConsoleProgress progress(ConsoleProgress::displayFor(o.quiet));
    {
        std::optional<SilencedStdout> silence;
        if (o.quiet) silence.emplace();
        progress.run(build);
        build.join();
    }

    if (const std::exception_ptr& error = progress.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const DiscCheckError& e) {
            throw ExitStatus{kExitNotTheGame, e.what()};
        } catch (const CancelledError& e) {
            throw ExitStatus{kExitInterrupted, e.what()};
        } catch (const std::exception& e) {
            throw ExitStatus{progress.interrupted() ? kExitInterrupted : 1, e.what()};
        }
    }
    // The count stands in the summary even when it is 0, and with --quiet too, which hides the
    // "Can't map" lines.
    fmt::print("{} ({} text{} could not be mapped)\n", currentText("patch_error/finished_ok_text"), build.unmappedTexts,
               build.unmappedTexts == 1 ? "" : "s");
    for (const char* name : {kTranslatedIsoName, kTranslatedCsoName, kTranslatedChdName}) {
        if (name == std::string(kTranslatedCsoName) && !o.cso) continue;
        if (name == std::string(kTranslatedChdName) && !o.chd) continue;
        std::string path = programFile(build.outputDirectory, name);
        std::optional<platform::FileInfo> info = platform::fileInfo(path);
        fmt::print("{} ({} bytes)\n", path, info ? info->size : 0);
    }
}

}  // namespace

void addTranslateCommands(CLI::App& app)
{
    auto o = std::make_shared<TranslateOptions>();
    CLI::App* cmd = app.add_subcommand("translate", "Translate an image of the game into quill_trans.iso (and .cso, .chd)");
    cmd->add_option("IMAGE", o->image, "The game's disc image (.iso, .cso, .zso, .dax or .chd)")->required()->check(CLI::ExistingFile);
    cmd->add_flag("--cso", o->cso, "Also write the compressed image quill_trans.cso");
    cmd->add_flag("--chd", o->chd, "Also write the compressed image quill_trans.chd, as PSP emulators read it");
    cmd->add_option("--rip", o->rip, "Media to replace by dummies: voices, music, sfx, movies or all (comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember({"voices", "music", "sfx", "movies", "all"}));
    cmd->add_option("--lang", o->lang, "Language code of the translation (default: the system's language)");
    cmd->add_option("--output-dir", o->outputDir,
                    "Where quill_trans.iso and quill_trans.cso are written (default: the current directory); "
                    "DIR must exist")
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--overrides", o->overrides,
                    "Where the override files are looked up: update/BOOT.BIN, update/FILE and rickroll.adx "
                    "(default: the program's directory" +
                        programDirectoryNote() + ")")
        ->check(CLI::ExistingDirectory);
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and the result");
    cmd->footer(
        "Exit status: 0 on success, 1 when the translation fails, 2 on a usage error, 3 when IMAGE is "
        "not the game, 130 when interrupted (Ctrl-C cancels cleanly). Earlier outputs stay untouched "
        "unless the translation succeeds.");
    cmd->add_option("--patch", o->patch, kPatchOptionHelp)->check(CLI::ExistingPath);
    cmd->callback([o] { runTranslate(*o); });
}

}  // namespace quill::cli
