#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addPatcherCommands(CLI::App&) {}

}  // namespace quill::cli
