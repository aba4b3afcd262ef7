#include <CLI/CLI.hpp>

#include "commands.h"

namespace quill::cli {

void addTranslateCommands(CLI::App&) {}

}  // namespace quill::cli
