#include "common.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "sfs/HostFolder.h"
#include "stream/Error.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

void writeStdout(ByteSpan data)
{
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
        fail("Can't write to standard output");
    std::fflush(stdout);
}

void openPatchOption(const std::string& path)
{
    if (path.empty())
        openPatchArchive(embeddedPatchArchive());
    else
        openPatch(path);
}

std::string checkedFilePrefix(const std::string& patchOption)
{
    if (patchOption.empty() || !dynamic_cast<HostFolder*>(&patchArchive())) return "";
    return patchOption.back() == '/' ? patchOption : patchOption + "/";
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

namespace {

// "mm:ss", or "h:mm:ss" from an hour on; "--:--" while unknown.
std::string clockText(double seconds)
{
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    int s = int(seconds);
    return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 60, s % 60);
}

// Columns of the terminal on standard error; a line as wide wraps and can no longer be redrawn
// in place.
std::size_t terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Characters of UTF-8 text (the titles come from the catalogues), counted by their first bytes.
std::size_t characters(const std::string& text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `count` characters of `text`.
std::string lastCharacters(const std::string& text, std::size_t count)
{
    std::size_t i = text.size();
    while (i > 0 && count > 0) {
        --i;
        if ((text[i] & 0xC0) != 0x80) --count;
    }
    return text.substr(i);
}

}  // namespace

ProgressLine::ProgressLine(std::string label) : ProgressLine(std::move(label), stderrIsTerminal()) {}

ProgressLine::ProgressLine(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(std::chrono::steady_clock::now())
{
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::restart(std::string label)
{
    finish();
    label_ = std::move(label);
    detail_.clear();
    bytes_ = false;
    current_ = total_ = 0;
    start_ = std::chrono::steady_clock::now();
    last_ = {};
}

void ProgressLine::setDetail(std::string detail)
{
    detail_ = std::move(detail);
    draw(false);
}

void ProgressLine::update(std::uint64_t current, std::uint64_t total)
{
    // Once the phase counts bytes, they make the bar; its step counter says no more.
    if (bytes_) return;
    current_ = current;
    total_ = total;
    draw(false);
}

void ProgressLine::updateBytes(std::uint64_t done, std::uint64_t total)
{
    bytes_ = true;
    current_ = done;
    total_ = total;
    draw(false);
}

std::string ProgressLine::text(State state) const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t done = state == State::Complete ? total_ : current_;
    double fraction = state == State::Complete ? 1.0 : total_ ? std::min(1.0, double(done) / double(total_)) : 0.0;
    // Rates and times from the first half second of a phase would only jump about; a phase that
    // is over has its averages, however short it was.
    const bool measured = (seconds > 0.5 || state != State::Running) && seconds > 0 && done > 0;
    std::string numbers = fmt::format("{:5.1f}%", fraction * 100.0);
    if (bytes_) numbers += measured ? fmt::format("  {:6.1f} MB/s", double(done) / seconds / 1e6) : "    --.- MB/s";
    if (state == State::Running) {
        double left = -1;
        if (measured && fraction > 0.0) left = seconds / fraction - seconds;
        numbers += "  " + clockText(left) + " left";
    } else {
        numbers += "  " + clockText(seconds);
    }
    constexpr std::size_t kBar = 24;
    std::string bar(std::size_t(fraction * kBar), '#');
    bar.resize(kBar, '.');
    std::string line = (label_.empty() ? "" : label_ + " ") + "[" + bar + "] " + numbers;
    // The detail fills what is left of the terminal's width, its end kept: paths differ there.
    const std::size_t width = terminalColumns() - 1;
    const std::size_t used = characters(line) + 2;
    if (state == State::Running && !detail_.empty() && used + 4 < width) {
        std::string detail = detail_;
        if (characters(detail) > width - used) detail = "..." + lastCharacters(detail, width - used - 3);
        line += "  " + detail;
    }
    return line;
}

void ProgressLine::draw(bool force)
{
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && !force && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    drawn_ = true;
    fmt::print(stderr, "\r\x1b[K{}", text(State::Running));
    std::fflush(stderr);
}

void ProgressLine::complete()
{
    if (!enabled_) return;
    fmt::print(stderr, "\r\x1b[K{}\n", text(State::Complete));
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressLine::stop()
{
    if (!enabled_ || !drawn_) return;
    fmt::print(stderr, "\r\x1b[K{}\n", text(State::Stopped));
    std::fflush(stderr);
    drawn_ = false;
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
