// Runs a command line of the tests and collects its standard output and error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace quill::test {

struct CommandResult {
    int status = -1;  // the exit status
    std::string out;  // standard output and standard error together
};

inline CommandResult runCommand(const std::string& command)
{
    CommandResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

}  // namespace quill::test
