// Runs a program with an argument vector, no shell in between, so that a test runs the same way
// on Linux and on Windows (where a command line for the shell would need cmd.exe's quoting):
// standard input from a given text, standard output and error collected apart.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>

#include "TestUtil.h"

namespace quill::test {

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

#ifdef _WIN32
namespace detail {

// One argument quoted as the C runtime's parser reads it back.
inline std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace detail
#endif

// Runs argv[0] with the arguments; `input` is all of its standard input. `ownConsole`: on
// Windows, in a console of its own, as Explorer starts a console program (its standard handles
// still the files here).
inline ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                                bool ownConsole = false)
{
    TempDir dir;
    const std::string inPath = dir.file("in"), outPath = dir.file("out"), errPath = dir.file("err");
    {
        std::ofstream in(platform::fsPath(inPath), std::ios::binary);
        in << input;
    }
    ProgramResult result;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const std::string& path, bool write) {
        return ::CreateFileW(platform::wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = open(inPath, false), out = open(outPath, true), err = open(errPath, true);
    std::wstring line;
    for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + detail::quoted(platform::wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const DWORD creation = ownConsole ? CREATE_NEW_CONSOLE : 0;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, creation, nullptr, nullptr, &startup,
                         &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        result.status = int(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
#else
    (void)ownConsole;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
    auto slurp = [](const std::string& path) {
        std::ifstream f(platform::fsPath(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

}  // namespace quill::test
