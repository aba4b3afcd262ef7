// The checks of path arguments, through the platform layer: CLI11's own ask the C library,
// which on Windows refuses paths of 260 characters or more and calls an existing file missing.
// Their messages are CLI11's.
#pragma once

#include <CLI/CLI.hpp>

namespace quill::cli {

const CLI::Validator& existingFile();
const CLI::Validator& existingDirectory();
const CLI::Validator& existingPath();

}  // namespace quill::cli
