#include "common.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "stream/Error.h"

namespace quill::cli {

void writeStdout(ByteSpan data)
{
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
        fail("Can't write to standard output");
    std::fflush(stdout);
}

ProgressLine::ProgressLine(std::string label)
    : label_(std::move(label)), enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now())
{
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(std::uint64_t current, std::uint64_t total)
{
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(200) && current < total) return;
    last_ = now;
    drawn_ = true;
    double fraction = total ? double(current) / double(total) : 0.0;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::string eta = "--:--";
    if (fraction > 0.0 && fraction < 1.0 && seconds > 0.5) {
        int left = int(seconds / fraction - seconds);
        eta = fmt::format("{:02}:{:02}", left / 60, left % 60);
    }
    constexpr int kWidth = 30;
    int filled = int(fraction * kWidth);
    std::string bar(std::size_t(filled), '#');
    bar.resize(kWidth, '.');
    fmt::print(stderr, "\r\x1b[K{} [{}] {:5.1f}% {}", label_, bar, fraction * 100.0, eta);
    std::fflush(stderr);
}

void ProgressLine::finish()
{
    if (enabled_ && drawn_) {
        fmt::print(stderr, "\r\x1b[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace quill::cli
