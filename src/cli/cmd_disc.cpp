#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addDiscCommands(CLI::App&) {}

}  // namespace quill::cli
