// Runs the built quill program and captures its exit status, standard output and standard
// error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "TestUtil.h"
#include "stream/FileStream.h"

namespace quill::test {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `prefix` goes before the program on the shell line (for example "env LANG=C"); `args` after.
inline CliResult runQuill(const std::string& prefix, const std::string& args)
{
    TempDir dir;
    std::string command =
        prefix + " '" + QUILL_EXE + "' " + args + " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
    int raw = std::system(command.c_str());
    CliResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    Bytes out = readWholeFile(dir.file("out"));
    Bytes err = readWholeFile(dir.file("err"));
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

}  // namespace quill::test
