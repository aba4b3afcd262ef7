// A player who drops a disc image onto the program in the file manager starts it with the
// image's path as its only argument. That start translates the image with the default options
// into the image's folder; when the console was opened for this run alone (Windows opens one for
// a console program started from Explorer and closes it when the program ends), the program
// waits for Enter before it ends, so that its last message can be read.
#pragma once

#include <string>
#include <vector>

namespace quill::cli {

class DroppedImage {
public:
    // Recognises the case: one argument that is no option and no subcommand, and names a file.
    DroppedImage(int argc, char** argv, const std::vector<std::string>& subcommands);

    bool dropped() const { return !image_.empty(); }
    // "translate IMAGE --output-dir FOLDER" as arguments for the parser, after the program name.
    std::vector<std::string> arguments() const;
    // Asks for Enter and waits for it (or for the end of standard input), when the console
    // closes with the program.
    void pauseBeforeClosing() const;

private:
    std::string program_;
    std::string image_;
};

}  // namespace quill::cli
