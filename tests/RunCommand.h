// Runs a command line of the tests and collects its standard output and error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "TestUtil.h"

namespace quill::test {

struct CommandResult {
    int status = -1;  // the exit status
    std::string out;  // standard output, with standard error for runCommand
};

// Runs a command line and collects its standard output; its standard error goes where the
// test's own goes.
inline CommandResult runOutput(const std::string& command)
{
    CommandResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

inline CommandResult runCommand(const std::string& command)
{
    return runOutput(command + " 2>&1");
}

struct SplitResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a command line with standard input closed and keeps its two outputs apart, for tests
// that check what goes where.
inline SplitResult runSplit(const std::string& command)
{
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    int raw = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace quill::test
