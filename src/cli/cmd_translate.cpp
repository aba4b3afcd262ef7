// quill translate: the whole job on the console, the same build the desktop program runs. The
// outputs go to the current directory (a console user runs the program from where they want
// its results, and the program's own directory is usually not theirs to write); the override
// files come from the program's directory, as for the desktop program.
#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "ConsoleProgress.h"
#include "PathChecks.h"
#include "base/Error.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "commands.h"
#include "common.h"
#include "frontend/BuildSession.h"
#include "frontend/MainModel.h"
#include "patchtools/PatchCheck.h"
#include "platform/Platform.h"
#include "sfs/sfs_iso/Iso.h"
#include "translation/BuildRip.h"
#include "translation/PatchArchive.h"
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
    bool verbose = false;
    std::string patch;
};

constexpr int kExitNotTheGame = 3;
constexpr int kExitInterrupted = 130;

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
    // The player's disc is at hand: the pictures and files are checked against the game's own,
    // as check --disc does. A disc that does not open is left to the build, which tells why.
    std::string disc = o.image;
    try {
        Iso probe(o.image);
    } catch (const std::exception&) {
        disc.clear();
    }
    CheckReport report = checkPatch(patchArchive(), {acro}, disc);
    if (report.errors() == 0) return;
    const std::string prefix = checkedFilePrefix(o.patch);
    for (const CheckProblem& p : report.problems)
        if (p.error) writeStderr(p.format(prefix) + "\n");
    throw ExitStatus{1, fmt::format("The patch has {} error{} for '{}' (quill check --patch {} --lang {}): nothing "
                                    "was built",
                                    report.errors(), report.errors() == 1 ? "" : "s", acro, o.patch, acro)};
}

void runTranslate(const TranslateOptions& o)
{
    openPatchOption(o.patch);
    loadLanguages();
    // The console's choices are the window's, named on the command line: the model reads them
    // and makes the build's options, the console only says where the files are.
    frontend::MainModel model;
    std::vector<frontend::Option> rip;
    try {
        model.chooseLanguageCode(o.lang);
        rip = frontend::MainModel::ripKinds(o.rip);
    } catch (const frontend::UnknownChoiceError& e) {
        throw ExitStatus{kExitUsage, e.what()};
    }
    refuseFaultyPatch(o);
    model.setOption(frontend::Option::Cso, o.cso);
    model.setOption(frontend::Option::Chd, o.chd);
    for (frontend::Option kind : rip) model.setOption(kind, true);
    BuildOptions options = model.tickedOptions(o.image);
    options.outputDirectory = o.outputDir.empty() ? platform::currentDirectory() : o.outputDir;
    options.overrideDirectory = o.overrides.empty() ? programDirectory() : o.overrides;

    frontend::BuildSession session(std::make_unique<BuildRip>(options));
    const BuildRip& build = session.build();
    ConsoleProgress progress(ConsoleProgress::displayFor(o.quiet, o.verbose));
    {
        // On a terminal the diagnostic lines (the disc id, the patches, every file written)
        // would come between the redraws of the progress line and cut it up: they are shown
        // there with --verbose only, and then without a line redrawn in place. Written to a
        // file or a pipe, standard output has them all, and the terminal its progress line.
        std::optional<SilencedStdout> silence;
        // On a terminal the job's diagnostic lines would cut up the progress line: they are
        // shown with --verbose, and always reach a standard output that is no terminal.
        if (o.quiet || (!o.verbose && platform::stdoutIsTerminal())) silence.emplace();
        progress.run(session);
    }

    if (const std::exception_ptr& error = progress.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const DiscCheckError& e) {
            throw ExitStatus{kExitNotTheGame, e.what()};
        } catch (const CancelledError& e) {
            throw ExitStatus{kExitInterrupted, e.what()};
        } catch (const std::exception& e) {
            throw ExitStatus{progress.interrupted() ? kExitInterrupted : 1, failureText(e)};
        }
    }
    // The count stands in the summary even when it is 0, and with --quiet too, which hides the
    // "Can't map" lines.
    const std::string unmapped =
        build.unmappedTexts() == 1
            ? interfaceText("app/unmapped_text", "(1 text could not be mapped)")
            : fillCatalogueText(interfaceText("app/unmapped_texts", "(%d texts could not be mapped)"),
                                build.unmappedTexts());
    fmt::print("{} {}\n", currentText("patch_error/finished_ok_text"), unmapped);
    for (const char* name : {kTranslatedIsoName, kTranslatedCsoName, kTranslatedChdName}) {
        if (name == std::string(kTranslatedCsoName) && !o.cso) continue;
        if (name == std::string(kTranslatedChdName) && !o.chd) continue;
        std::string path = programFile(options.outputDirectory, name);
        std::optional<platform::FileInfo> info = platform::fileInfo(path);
        fmt::print("{} ({} bytes)\n", platform::displayPath(path), info ? info->size : 0);
    }
}

}  // namespace

void addTranslateCommands(CLI::App& app)
{
    auto o = std::make_shared<TranslateOptions>();
    CLI::App* cmd =
        app.add_subcommand("translate", "Translate an image of the game into quill_trans.iso (and .cso, .chd)");
    cmd->add_option("IMAGE", o->image, "The game's disc image (.iso, .cso, .zso, .dax or .chd)")
        ->required()
        ->check(existingFile());
    cmd->add_flag("--cso", o->cso, "Also write the compressed image quill_trans.cso");
    cmd->add_flag("--chd", o->chd, "Also write the compressed image quill_trans.chd, as PSP emulators read it");
    cmd->add_option("--rip", o->rip,
                    "Media to replace by dummies: voices, music, sfx, movies or all (comma-separated)");
    cmd->add_option("--lang", o->lang, "Language code of the translation (default: the system's language)");
    cmd->add_option("--output-dir", o->outputDir,
                    "Where quill_trans.iso and quill_trans.cso are written (default: the current directory); "
                    "DIR must exist")
        ->check(existingDirectory());
    cmd->add_option("--overrides", o->overrides,
                    "Where the override files are looked up: update/BOOT.BIN, update/FILE and rickroll.adx "
                    "(default: the program's directory" +
                        programDirectoryNote() + ")")
        ->check(existingDirectory());
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and the result");
    cmd->add_flag("-v,--verbose", o->verbose,
                  "Show the job's diagnostic lines on a terminal too (they always go to a redirected standard "
                  "output)");
    cmd->footer(
        "Exit status: 0 on success, 1 when the translation fails, 2 on a usage error, 3 when IMAGE is "
        "not the game, 130 when interrupted (Ctrl-C cancels cleanly). Earlier outputs stay untouched "
        "unless the translation succeeds.");
    cmd->add_option("--patch", o->patch, kPatchOptionHelp)->check(existingPath());
    cmd->callback([o] { runTranslate(*o); });
}

}  // namespace quill::cli
