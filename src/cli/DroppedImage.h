// A player who drops a disc image onto the program in the file manager starts it with the
// image's path as its only argument. That start translates the image with the default options
// into the image's folder, or into the program's when the image's cannot be written to (a disc,
// a read-only share); when the console was opened for this run alone (Windows opens one for a
// console program started from Explorer and closes it when the program ends), the program
// waits for Enter before it ends, so that its last message can be read. Started from Explorer
// with anything else (nothing, a folder, two files), it says what to do instead of printing a
// usage error that the closing window takes away at once.
#pragma once

#include <string>
#include <vector>

namespace quill::cli {

class DroppedImage {
public:
    // Recognises the case: one argument that is no option and no subcommand, and names a file.
    DroppedImage(int argc, char** argv, const std::vector<std::string>& subcommands);

    bool dropped() const { return !image_.empty(); }
    // Started from the file manager with arguments that are no drop of one image and no command.
    bool misused() const { return misused_; }
    // The note that the outputs go elsewhere than beside the image, or nothing.
    std::string outputNote() const;
    // What the player can do, for misused().
    static std::string guidance();
    // "translate IMAGE --output-dir FOLDER" as arguments for the parser, after the program name.
    std::vector<std::string> arguments() const;
    // Asks for Enter and waits for it (or for the end of standard input), when the console
    // closes with the program.
    void pauseBeforeClosing() const;

private:
    std::string program_;
    std::string image_;
    std::string folder_;
    bool fallback_ = false;
    bool misused_ = false;
};

}  // namespace quill::cli
