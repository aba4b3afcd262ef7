/*
 * Handles what the console commands print, plus the choice of patch archive. The plain writers sit
 * at the bottom: results go to standard output, where a failure ends the job, and messages go to
 * standard error, where it is ignored. ProgressLine builds on the latter: its setters store
 * numbers or a detail and call draw, which limits the rate, has text compose the line and passes
 * it to put, which overwrites the old one. The flag drawn_ ties these together, since it says
 * whether an unfinished line is on screen for stop, finish or the destructor to deal with.
 */
#include "common.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "base/Error.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "frontend/PhaseMeter.h"
#include "platform/Platform.h"
#include "sfs/HostFolder.h"
#include "sstring/sstring.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::cli {

void writeStdout(ByteSpan data)
{
    // The flush runs even for empty data, so a failure still waiting in the buffer is reported
    // here too.
    if ((!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) || std::fflush(stdout) != 0)
        fail(fmt::format("Can't write to standard output: {}", std::strerror(errno)));
}

void writeStderr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string interfaceText(const std::string& key, const std::string& english)
{
    const std::string text = currentText(key);
    // An empty text and the key handed back both count as a missing entry.
    return text.empty() || text == key ? english : text;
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
    // The test looks at the archive now open, so openPatchOption must have run with the same
    // option before. A folder "mod" gives "mod/", and "mod/" stays as it is.
    if (patchOption.empty() || !dynamic_cast<HostFolder*>(&patchArchive())) return "";
    return patchOption.back() == '/' ? patchOption : patchOption + "/";
}

bool stderrIsTerminal()
{
    return platform::stderrIsTerminal();
}

namespace {

// Columns of the terminal on standard error; a line as wide wraps and can no longer be redrawn
// in place.
std::size_t terminalColumns()
{
    const std::size_t columns = platform::terminalColumns();
    return columns > 0 ? columns : 80;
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
    // Counting down only on a character's first byte makes the cut fall between characters, never
    // inside one. A text shorter than count comes back whole.
    while (i > 0 && count > 0) {
        --i;
        if ((text[i] & 0xC0) != 0x80) --count;
    }
    return text.substr(i);
}

}  // namespace

ProgressLine::ProgressLine(std::string label) : ProgressLine(std::move(label), stderrIsTerminal()) {}

ProgressLine::ProgressLine(std::string label, bool enabled)
    : ProgressLine(std::move(label), enabled, platform::terminalTakesEscapes())
{
}

ProgressLine::ProgressLine(std::string label, bool enabled, bool escapes)
    : label_(std::move(label)), enabled_(enabled), escapes_(escapes)
{
    meter_.restart(frontend::PhaseMeter::steadyNow());
}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::restart(std::string label)
{
    // The old line is wiped while drawn_ still tells that it is there; the new phase's first draw
    // then appears at once.
    finish();
    label_ = std::move(label);
    detail_.clear();
    bytes_ = false;
    current_ = total_ = 0;
    meter_.restart(frontend::PhaseMeter::steadyNow());
    last_ = {};
}

void ProgressLine::setDetail(std::string detail)
{
    // The detail is mostly a name from the user's image.
    detail_ = shownText(detail);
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
    // Stays set until restart, so later calls of update in the same phase change nothing.
    bytes_ = true;
    current_ = done;
    total_ = total;
    draw(false);
}

std::string ProgressLine::text(State state) const
{
    const frontend::PhaseMeter::Reading r = meter_.read(state == State::Complete ? total_ : current_, total_,
                                                        frontend::PhaseMeter::steadyNow(), state != State::Running);
    // A completed phase shows a full bar even if its total was 0.
    const double fraction = state == State::Complete ? 1.0 : r.fraction;
    std::string numbers = fmt::format("{:5.1f}%", fraction * 100.0);
    // Both forms are 13 characters wide, so the rest of the line does not shift once a rate is
    // known.
    if (bytes_) numbers += r.measured ? fmt::format("  {:6.1f} MB/s", r.bytesPerSecond / 1e6) : "    --.- MB/s";
    if (state == State::Running)
        numbers += "  " + fillCatalogueText(interfaceText("app/time_left", "%s left"),
                                            frontend::PhaseMeter::clockText(r.secondsLeft));
    else
        numbers += "  " + frontend::PhaseMeter::clockText(r.seconds);
    constexpr std::size_t kBar = 24;
    // Rounds down: 0.5 gives 12 marks and 0.99 gives 23, so a full bar means a fraction of 1.
    std::string bar(std::size_t(fraction * kBar), '#');
    bar.resize(kBar, '.');
    std::string line = (label_.empty() ? "" : label_ + " ") + "[" + bar + "] " + numbers;
    // The detail fills what is left of the terminal's width, its end kept: paths differ there.
    const std::size_t width = terminalColumns() - 1;
    const std::size_t used = characters(line) + 2;
    // At least 5 columns must be left, enough for "..." and two characters, which also keeps the
    // unsigned subtractions below from wrapping. With width 79 and used 60, a longer detail
    // becomes "..." and its last 16 characters.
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
    // Only the drawing is skipped; the stored numbers and detail show up in the next draw that is
    // due.
    if (drawn_ && !force && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    drawn_ = true;
    put(text(State::Running), false);
}

void ProgressLine::put(const std::string& line, bool newline)
{
    std::string out = escapes_ ? "\r\x1b[K" + line : "\r" + line;
    const std::size_t width = characters(line);
    // Without escape codes, spaces cover what a longer line before left (the line never reaches
    // the last column, where the console would wrap).
    if (!escapes_ && width < shown_) out += std::string(shown_ - width, ' ') + (newline ? "" : "\r" + line);
    shown_ = newline ? 0 : width;
    if (newline) out += "\n";
    writeStderr(out);
}

void ProgressLine::complete()
{
    if (!enabled_) return;
    // Unlike stop, this prints even when nothing was drawn yet, so a very short phase still leaves
    // its line.
    put(text(State::Complete), true);
    drawn_ = false;
}

void ProgressLine::stop()
{
    if (!enabled_ || !drawn_) return;
    put(text(State::Stopped), true);
    drawn_ = false;
}

void ProgressLine::finish()
{
    if (enabled_ && drawn_) {
        put("", false);
        writeStderr("\r");
        drawn_ = false;
    }
}

}  // namespace quill::cli
