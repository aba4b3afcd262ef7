// Helpers shared by the tests: exact-message checks and temporary directories.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#endif

#include "base/Error.h"
#include "platform/Platform.h"

// Checks that `statement` throws quill::Error with exactly `message`.
#define EXPECT_THROW_MSG(statement, message)                          \
    do {                                                              \
        try {                                                         \
            statement;                                                \
            ADD_FAILURE() << "no exception, expected: " << (message); \
        } catch (const quill::Error& e) {                             \
            EXPECT_EQ(std::string(e.what()), std::string(message));   \
        }                                                             \
    } while (0)

namespace quill::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return platform::utf8Of(path_ / platform::fsPath(name)); }

private:
    std::filesystem::path path_;
};

inline TempDir::TempDir()
{
    // mkdtemp's way, which every platform's library has: a random name, created only if new.
    std::random_device seed;
    std::mt19937_64 random(std::uint64_t(seed()) << 32 | seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = base / ("quill-test-" + std::to_string(random() % 1000000000000ull));
        std::error_code error;
        if (std::filesystem::create_directory(path_, error)) return;
    }
    throw std::runtime_error("Can't create a temporary folder");
}

inline TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The third-party corpus, or an empty path when it is absent (tests then skip).
inline std::filesystem::path corpusDir()
{
    std::filesystem::path p = QUILL_CORPUS_DIR;
    return std::filesystem::is_directory(p) ? p : std::filesystem::path{};
}

// Threads of this process, as the system counts them: a job that ended leaves none behind.
// ThreadSanitizer starts a thread of its own when the program first starts one, and it stays;
// so a thread is started and ended before the first count, or the sanitizer's thread would
// count as one that the code under test left behind.
inline unsigned threadCount()
{
    static const bool runtimeSettled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtimeSettled;
#ifdef _WIN32
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    unsigned count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count;
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return unsigned(std::stoul(line.substr(8)));
    return 0;
#endif
}

// Sets an environment variable (or unsets it, for null) while it lives, then puts back what was
// there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = ::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const char* value)
    {
#ifdef _WIN32
        ::_putenv_s(name_.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace quill::test

#define REQUIRE_CORPUS()                                                               \
    do {                                                                               \
        if (quill::test::corpusDir().empty()) GTEST_SKIP() << "test corpus not found"; \
    } while (0)
