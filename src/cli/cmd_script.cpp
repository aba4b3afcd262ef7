#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addScriptCommands(CLI::App&) {}

}  // namespace quill::cli
