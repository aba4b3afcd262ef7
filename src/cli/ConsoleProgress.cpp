#include "ConsoleProgress.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/Platform.h"

namespace quill::cli {

ConsoleProgress::ConsoleProgress(Display display) : display_(display), line_("", display == Display::Terminal) {}

ConsoleProgress::~ConsoleProgress() = default;

ConsoleProgress::Display ConsoleProgress::displayFor(bool quiet, bool verbose)
{
    if (quiet) return Display::Quiet;
    if (verbose && platform::stdoutIsTerminal()) return Display::Lines;
    return stderrIsTerminal() ? Display::Terminal : Display::Lines;
}

void ConsoleProgress::setTitle(const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (display_ == Display::Quiet || text == title_) return;
    // A new title ends the phase before it.
    if (!title_.empty()) line_.complete();
    title_ = text;
    bytes_ = false;
    lastTenth_ = -1;
    line_.restart(text);
    if (display_ == Display::Lines) {
        writeStderr(text + "\n");
    }
}

void ConsoleProgress::setDescription(const std::string& text)
{
    std::lock_guard lock(mutex_);
    line_.setDetail(text);
}

void ConsoleProgress::setProgress(std::int64_t current, std::int64_t total, std::int32_t)
{
    // The step argument throttles a window's redraws; the progress line throttles itself by
    // time instead.
    std::lock_guard lock(mutex_);
    if (current < 0 || total <= 0 || bytes_) return;
    line_.update(std::uint64_t(current), std::uint64_t(total));
    printLine(std::uint64_t(current), std::uint64_t(total), false);
}

void ConsoleProgress::setBytes(std::uint64_t done, std::uint64_t total)
{
    std::lock_guard lock(mutex_);
    if (total == 0) return;
    bytes_ = true;
    line_.updateBytes(done, total);
    printLine(done, total, true);
}

void ConsoleProgress::printLine(std::uint64_t current, std::uint64_t total, bool bytes)
{
    // Plain output: one line per tenth of each phase, enough to follow a log.
    if (display_ != Display::Lines) return;
    int percent = int(std::min(1.0, double(current) / double(total)) * 100.0);
    if (percent / 10 == lastTenth_) return;
    lastTenth_ = percent / 10;
    if (bytes)
        writeStderr(fmt::format("  {:3}% ({:.1f} of {:.1f} MB)\n", percent, double(current) / 1e6, double(total) / 1e6));
    else
        writeStderr(fmt::format("  {:3}% ({}/{})\n", percent, current, total));
}

void ConsoleProgress::run(IProgressAction& action)
{
    const platform::InterruptWatch interrupt;

    action.start(*this);
    std::unique_lock lock(mutex_);
    while (!finished_) {
        done_.wait_for(lock, std::chrono::milliseconds(50));
        if (interrupt.interrupted() && !interrupted_) {
            interrupted_ = true;
            lock.unlock();
            action.cancel();
            lock.lock();
        }
    }
}

void ConsoleProgress::finished(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (!title_.empty()) {
        if (error)
            line_.stop();
        else
            line_.complete();
    }
    error_ = std::move(error);
    finished_ = true;
    done_.notify_all();
}

}  // namespace quill::cli
