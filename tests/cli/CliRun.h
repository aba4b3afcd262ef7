// Runs the built quill program and captures its exit status, standard output and standard
// error.
#pragma once

#include <string>

#include "RunCommand.h"

namespace quill::test {

using CliResult = SplitResult;

// `prefix` goes before the program on the shell line (for example "env LANG=C"); `args` after.
inline CliResult runQuill(const std::string& prefix, const std::string& args)
{
    return runSplit(prefix + " '" + QUILL_EXE + "' " + args);
}

}  // namespace quill::test
