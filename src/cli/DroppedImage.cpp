/*
 * Sorts a program start into a dropped image, a misuse from the file manager, or neither, and
 * supplies the texts and arguments for each. The constructor does all the deciding and the other
 * members only read its result. For a drop, arguments() rewrites the start as an ordinary
 * translate command, with the output folder already settled.
 */
#include "DroppedImage.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "catalogue/Languages.h"
#include "common.h"
#include "platform/Platform.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

namespace {

// The folder of a file's path: "." for a bare name, the root for a file at the root ("/" and,
// on Windows, "E:\" for E:\game.iso: "E:" alone would mean the current folder of drive E).
std::string folderOf(const std::string& path)
{
    const std::size_t separator = platform::lastSeparator(path);
    if (separator == std::string::npos) return ".";
    if (separator == 0) return path.substr(0, 1);
    if (separator == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, separator);
}

}  // namespace

DroppedImage::DroppedImage(int argc, char** argv, const std::vector<std::string>& subcommands)
{
    // A leading "-" or a subcommand's name wins over a file of the same name, so a bare argument
    // "translate" is a command even if such a file exists.
    const bool command = argc >= 2 && (argv[1][0] == '-' || std::find(subcommands.begin(), subcommands.end(),
                                                                      std::string(argv[1])) != subcommands.end());
    // An empty argument is excluded because dropped() takes a non-empty image_ as the sign of a
    // drop.
    if (argc == 2 && !command && argv[1][0] != '\0') {
        const auto info = platform::fileInfo(argv[1]);
        if (info && info->kind == platform::FileKind::File) {
            program_ = argv[0];
            image_ = argv[1];
            folder_ = folderOf(image_);
            if (!platform::canCreateFilesIn(folder_)) {
                std::string own;
                try {
                    own = programDirectory();
                } catch (const std::exception&) {
                }
                // When the program's folder is unknown or not writable either, folder_ stays the
                // image's folder and fallback_ stays false, so outputNote() is empty.
                if (!own.empty() && platform::canCreateFilesIn(own)) {
                    folder_ = own;
                    fallback_ = true;
                }
            }
            return;
        }
    }
    // Reached only when there is no drop. In a console shared with a shell the same arguments
    // leave both dropped() and misused() false.
    misused_ = !command && platform::consoleIsOwnOnly();
}

std::vector<std::string> DroppedImage::arguments() const
{
    return {program_, "translate", image_, "--output-dir", folder_};
}

std::string DroppedImage::outputNote() const
{
    if (!fallback_) return "";
    return fmt::sprintf("The folder of the image cannot be written to: the translation goes to %s",
                        platform::displayPath(folder_));
}

std::string DroppedImage::guidance()
{
    // In the system's language, from the built-in archive's catalogues, when they can be read.
    try {
        openPatchArchive(embeddedPatchArchive());
        loadLanguages();
        // If no default was chosen, -1 becomes a huge index and at() throws into the catch below
        // instead of reading outside the list.
        setCurrentCatalogue(languages().at(std::size_t(defaultLanguage())));
    } catch (const std::exception&) {
    }
    return interfaceText("app/guide_what", "quill translates an image of the game's disc (.iso, .cso, .zso or .dax).") +
           "\n\n" +
           interfaceText("app/guide_drop",
                         "To translate one, close this window, then drag the image file onto quill.exe in "
                         "Explorer and let go: the translated image quill_trans.iso is written beside it.") +
           "\n" +
           interfaceText("app/guide_window", "To choose the language and the options, start quill-trans.exe instead.") +
           "\n\n" +
           interfaceText("app/guide_console",
                         "(quill.exe is also a console program: run \"quill.exe --help\" in cmd or PowerShell.)") +
           "\n";
}

void DroppedImage::pauseBeforeClosing() const
{
    if (!platform::consoleIsOwnOnly()) return;
    // Flushed first so that buffered standard output appears before the prompt, which goes to
    // standard error.
    std::fflush(stdout);
    writeStderr("\n" + interfaceText("app/press_enter", "Press Enter to close this window.") + "\n");
    // Reads on to the line's end, so text typed before Enter does not end the wait early.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace quill::cli
