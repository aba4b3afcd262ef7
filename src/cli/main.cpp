// quill: the console front end. Every job is a subcommand; exit status 0 on success, 1 when the
// job fails, 2 on a usage error (and the statuses a command documents itself).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "DroppedImage.h"
#include "base/Error.h"
#include "commands.h"
#include "common.h"
#include "platform/Platform.h"
#include "sstring/sstring.h"
#include "translation/BuildStamp.h"

#ifndef QUILL_VERSION
#define QUILL_VERSION "0.0.0"
#endif

namespace {

// Whatever a command printed must have reached standard output: a full disk or a closed pipe
// makes the job a failure, as a file that could not be written does. Checked once, here, for
// every command, since the C library keeps a write's failure until the buffer is flushed.
int withStdoutChecked(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const std::string reason = errno != 0 ? std::strerror(errno) : "write error";
    // Standard error may be gone too (a closed console window): that write must not throw.
    quill::cli::writeStderr(fmt::format("quill: Can't write to standard output: {}\n", reason));
    return status == 0 ? 1 : status;
}

// Parses the arguments and runs the subcommand; gives the exit status.
int run(CLI::App& app, int argc, char** argv, const quill::cli::DroppedImage& drop)
{
    try {
        std::vector<std::string> dropped;
        std::vector<char*> args;
        if (drop.dropped()) {
            dropped = drop.arguments();
            for (std::string& a : dropped) args.push_back(a.data());
        } else {
            args = quill::cli::parserArguments(argc, argv);
        }
        app.parse(int(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with status 0.
        return app.exit(e) == 0 ? 0 : quill::cli::kExitUsage;
    } catch (const quill::cli::ExitStatus& s) {
        const int status = withStdoutChecked(s.code);
        if (!s.message.empty()) quill::cli::writeStderr(fmt::format("quill: {}\n", quill::shownLines(s.message)));
        return status;
    } catch (const std::exception& e) {
        // What the command printed before its failure comes first.
        std::fflush(stdout);
        // A message may quote a name from a file, which must not reach the terminal raw.
        quill::cli::writeStderr(fmt::format("quill: {}\n", quill::shownLines(quill::failureText(e))));
        return 1;
    }
    return withStdoutChecked(0);
}

}  // namespace

int main(int argc, char** argv)
{
    quill::platform::setUpConsoleProgram();
    CLI::App app{"quill - applies the fan translation to your copy of the game, and the tools to make it"};
    // The version and the build stamp, as the desktop program's title shows it.
    app.set_version_flag("--version", fmt::format("quill {} - build {}", QUILL_VERSION, quill::buildStamp()));
    app.footer(
        "Exit status: 0 on success, 1 when the job fails, 2 on a usage error; translate adds its own "
        "(quill translate --help). Every subcommand has --help.");
    app.require_subcommand(1);
    // On Windows, CLI11 would take an argument that begins with "/" (an absolute path, as a
    // program under Wine sees it) for an option written Windows' way.
    app.allow_windows_style_options(false);
    quill::cli::addArchiveCommands(app);
    quill::cli::addPatcherCommands(app);
    quill::cli::addDiscCommands(app);
    quill::cli::addScriptCommands(app);
    quill::cli::addPictureCommands(app);
    quill::cli::addTranslateCommands(app);
    quill::cli::addTranslatorCommands(app);
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    const quill::cli::DroppedImage drop(argc, argv, names);
    if (drop.misused()) {
        fmt::print("{}", quill::cli::DroppedImage::guidance());
        drop.pauseBeforeClosing();
        return quill::cli::kExitUsage;
    }
    if (const std::string note = drop.outputNote(); !note.empty()) fmt::print("{}\n", note);
    const int status = run(app, argc, argv, drop);
    if (drop.dropped()) drop.pauseBeforeClosing();
    return status;
}
