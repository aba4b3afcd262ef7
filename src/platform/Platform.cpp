// The parts of the platform layer that every platform shares.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <set>

#include <fmt/printf.h>

#include "Platform.h"
#include "base/Error.h"

namespace quill::platform {

// What a file handle is, and how it closes, is each system's own; owning one is the same
// everywhere.
File File::adopt(std::intptr_t handle)
{
    File file;
    file.handle_ = handle;
    return file;
}

File::~File()
{
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

bool canCreateFilesIn(const std::string& directory)
{
    std::random_device seed;
    std::mt19937_64 random(std::uint64_t(seed()) << 32 | seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string probe = fmt::sprintf("%s/.quill-probe-%012x", directory,
                                               static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        File file(probe, File::Mode::CreateNew);
        if (file.isOpen()) {
            file.close();
            removeFile(probe);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void ScratchFile::write(std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        std::int64_t n = file_.writeAt(text.data() + done, text.size() - done, done);
        if (n <= 0) fail(fmt::sprintf("Cannot write a memory file: %s", std::strerror(errno)));
        done += std::size_t(n);
    }
}

std::string ScratchFile::read()
{
    std::string text;
    char buffer[65536];
    for (;;) {
        std::int64_t n = file_.readAt(buffer, sizeof buffer, text.size());
        if (n < 0) fail(fmt::sprintf("Cannot read a memory file: %s", std::strerror(errno)));
        if (n == 0) return text;
        text.append(buffer, std::size_t(n));
    }
}

namespace {

// The names are kept in a set rather than in the files' owners, so that an end request can
// reach them from its own thread; a lock guards it, and a request that ends the process keeps
// it, so that no file is made, renamed or forgotten after the others have been removed.
std::mutex& temporariesLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::string>& temporaries()
{
    static std::set<std::string> names;
    return names;
}

const std::int64_t g_processStart =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

}  // namespace

File createTemporaryFile(const std::string& path)
{
    std::lock_guard lock(temporariesLock());
    File file(path, File::Mode::CreateNew);
    if (file.isOpen()) temporaries().insert(path);
    return file;
}

bool commitTemporaryFile(const std::string& path, const std::string& to)
{
    std::lock_guard lock(temporariesLock());
    if (!replaceFile(path, to)) return false;
    temporaries().erase(path);
    return true;
}

bool removeTemporaryFile(const std::string& path)
{
    std::lock_guard lock(temporariesLock());
    temporaries().erase(path);
    return removeFile(path);
}

std::int64_t processStartNs()
{
    return g_processStart;
}

namespace detail {

std::atomic<int> g_watches{0};
std::atomic<bool> g_interrupted{false};
// The watch's call; the lock keeps a watch from ending while it runs.
std::mutex g_onInterruptLock;
std::function<void()> g_onInterrupt;

}  // namespace detail

bool takeEndRequest()
{
    if (detail::g_watches > 0 && !detail::g_interrupted.exchange(true)) {
        std::lock_guard lock(detail::g_onInterruptLock);
        if (detail::g_onInterrupt) detail::g_onInterrupt();
        return true;
    }
    // Never unlocked: the process is about to end, and no other thread may make a file now.
    temporariesLock().lock();
    for (const std::string& path : temporaries()) removeFile(path);
    return false;
}

// The same on every system: each one's handler (handleEndRequests) reads what a watch sets.
InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
{
    handleEndRequests();
    {
        std::lock_guard lock(detail::g_onInterruptLock);
        detail::g_onInterrupt = std::move(onInterrupt);
    }
    detail::g_interrupted = false;
    ++detail::g_watches;
}

InterruptWatch::~InterruptWatch()
{
    --detail::g_watches;
    std::lock_guard lock(detail::g_onInterruptLock);
    detail::g_onInterrupt = nullptr;
}

bool InterruptWatch::interrupted() const
{
    return detail::g_interrupted;
}

namespace {

// A decimal number of at most 18 digits (the kernel's are 64-bit), nothing else.
std::optional<std::uint64_t> decimalOf(std::string_view text)
{
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

}  // namespace

std::optional<unsigned> processorsOfQuota(std::string_view cpuMax)
{
    // "$MAX $PERIOD": microseconds of processor time allowed in every period of that length.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t at = 0;
    auto word = [&]() {
        while (at < cpuMax.size() && blank(cpuMax[at])) ++at;
        const std::size_t from = at;
        while (at < cpuMax.size() && !blank(cpuMax[at])) ++at;
        return cpuMax.substr(from, at - from);
    };
    const std::optional<std::uint64_t> quota = decimalOf(word());
    const std::optional<std::uint64_t> period = decimalOf(word());
    if (!quota || !period || *quota == 0 || *period == 0 || !word().empty()) return std::nullopt;
    const std::uint64_t processors = (*quota + *period - 1) / *period;
    return unsigned(std::min<std::uint64_t>(processors, std::numeric_limits<unsigned>::max()));
}

}  // namespace quill::platform
