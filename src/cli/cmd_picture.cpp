#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addPictureCommands(CLI::App&) {}

}  // namespace quill::cli
