// The parts of the platform layer that every platform shares.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/printf.h>

#include "Platform.h"
#include "stream/Error.h"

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
