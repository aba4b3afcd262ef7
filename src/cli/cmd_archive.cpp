#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addArchiveCommands(CLI::App&) {}

}  // namespace quill::cli
