// quill translate: the whole job on the console, the same build the desktop program runs.
#include <sys/stat.h>

#include <cstdio>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "ConsoleProgress.h"
#include "catalogue/Languages.h"
#include "commands.h"
#include "common.h"
#include "translation/BuildRip.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

namespace {

struct TranslateOptions {
    std::string image;
    bool cso = false;
    std::vector<std::string> rip;
    std::string lang;
    std::string outputDir;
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

void runTranslate(const TranslateOptions& o)
{
    openPatchArchive(embeddedPatchArchive());
    loadLanguages();
    setCurrentCatalogue(chooseLanguage(o.lang));

    BuildRip build(o.image);
    build.buildCso = o.cso;
    for (const std::string& r : o.rip) {
        bool all = r == "all";
        build.ripVoices |= all || r == "voices";
        build.ripMusic |= all || r == "music";
        build.ripSoundEffects |= all || r == "sfx";
        build.ripMovies |= all || r == "movies";
    }
    build.outputDirectory = o.outputDir.empty() ? programDirectory() : o.outputDir;

    ConsoleProgress progress;
    progress.run(build);
    build.join();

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
    fmt::print("{}\n", currentText("patch_error/finished_ok_text"));
    for (const char* name : {kTranslatedIsoName, kTranslatedCsoName}) {
        if (name == std::string(kTranslatedCsoName) && !o.cso) continue;
        std::string path = programFile(build.outputDirectory, name);
        struct stat st {};
        ::stat(path.c_str(), &st);
        fmt::print("{} ({} bytes)\n", path, static_cast<long long>(st.st_size));
    }
}

}  // namespace

void addTranslateCommands(CLI::App& app)
{
    auto o = std::make_shared<TranslateOptions>();
    CLI::App* cmd = app.add_subcommand("translate", "Translate an image of the game into quill_trans.iso (and .cso)");
    cmd->add_option("IMAGE", o->image, "The game's disc image (.iso or .cso)")->required()->check(CLI::ExistingFile);
    cmd->add_flag("--cso", o->cso, "Also write the compressed image quill_trans.cso");
    cmd->add_option("--rip", o->rip, "Media to replace by dummies: voices, music, sfx, movies or all (comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember({"voices", "music", "sfx", "movies", "all"}));
    cmd->add_option("--lang", o->lang, "Language code of the translation (default: the system's language)");
    cmd->add_option("--output-dir", o->outputDir,
                    "Where the outputs are written and the override files (update/, rickroll.adx) are looked up "
                    "(default: the program's directory)")
        ->check(CLI::ExistingDirectory);
    cmd->callback([o] { runTranslate(*o); });
}

}  // namespace quill::cli
