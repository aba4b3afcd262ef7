#include "DroppedImage.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/Platform.h"

namespace quill::cli {

DroppedImage::DroppedImage(int argc, char** argv, const std::vector<std::string>& subcommands)
{
    if (argc != 2) return;
    const std::string argument = argv[1];
    if (argument.empty() || argument[0] == '-') return;
    if (std::find(subcommands.begin(), subcommands.end(), argument) != subcommands.end()) return;
    const auto info = platform::fileInfo(argument);
    if (!info || info->kind != platform::FileKind::File) return;
    program_ = argv[0];
    image_ = argument;
}

std::vector<std::string> DroppedImage::arguments() const
{
    const std::size_t separator = platform::lastSeparator(image_);
    const std::string folder = separator == std::string::npos ? "."
                               : separator == 0               ? image_.substr(0, 1)
                                                              : image_.substr(0, separator);
    return {program_, "translate", image_, "--output-dir", folder};
}

void DroppedImage::pauseBeforeClosing() const
{
    if (!platform::consoleIsOwnOnly()) return;
    std::fflush(stdout);
    fmt::print(stderr, "\nPress Enter to close this window.\n");
    std::fflush(stderr);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace quill::cli
