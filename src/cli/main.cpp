// quill: the console front end. Every job is a subcommand; exit status 0 on success, 1 when the
// job fails, 2 on a usage error (and the statuses a command documents itself).
#include <csignal>
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "commands.h"
#include "common.h"
#include "translation/BuildStamp.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "0.0.0"
#endif

int main(int argc, char** argv)
{
    // A write past the file-size limit would otherwise kill the process on the spot and leave
    // its temporary files behind; ignored, the write fails like one on a full disk and the job
    // ends with its message and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"quill - applies the fan translation to your copy of the game, and the tools to make it"};
    // The version and the build stamp, as the desktop program's title shows it.
    app.set_version_flag("--version", fmt::format("quill {} - build {}", QUILL_VERSION, quill::buildStamp()));
    app.footer(
        "Exit status: 0 on success, 1 when the job fails, 2 on a usage error; translate adds its own "
        "(quill translate --help). Every subcommand has --help.");
    app.require_subcommand(1);
    quill::cli::addArchiveCommands(app);
    quill::cli::addPatcherCommands(app);
    quill::cli::addDiscCommands(app);
    quill::cli::addScriptCommands(app);
    quill::cli::addPictureCommands(app);
    quill::cli::addTranslateCommands(app);
    quill::cli::addTranslatorCommands(app);
    try {
        std::vector<char*> args = quill::cli::parserArguments(argc, argv);
        app.parse(int(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with status 0.
        return app.exit(e) == 0 ? 0 : quill::cli::kExitUsage;
    } catch (const quill::cli::ExitStatus& s) {
        if (!s.message.empty()) fmt::print(stderr, "quill: {}\n", s.message);
        return s.code;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        fmt::print(stderr, "quill: {}\n", e.what());
        return 1;
    }
    return 0;
}
