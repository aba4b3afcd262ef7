#include "ConsoleProgress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "platform/Platform.h"

namespace quill::cli {

using frontend::ProgressSnapshot;
using frontend::ProgressState;

ConsoleProgress::ConsoleProgress(Display display) : display_(display), line_("", display == Display::Terminal) {}

ConsoleProgress::Display ConsoleProgress::displayFor(bool quiet, bool verbose)
{
    if (quiet) return Display::Quiet;
    if (verbose && platform::stdoutIsTerminal()) return Display::Lines;
    return stderrIsTerminal() ? Display::Terminal : Display::Lines;
}

void ConsoleProgress::draw(const ProgressSnapshot& s)
{
    std::lock_guard lock(mutex_);
    if (display_ == Display::Quiet) return;
    if (s.phase != phase_ && !s.title.empty()) {
        // A new title ends the phase before it.
        if (started_) line_.complete();
        started_ = true;
        phase_ = s.phase;
        lastTenth_ = -1;
        line_.restart(s.title);
        if (display_ == Display::Lines) {
            writeStderr(s.title + "\n");
        }
    }
    if (s.state == ProgressState::Succeeded || s.state == ProgressState::Failed ||
        s.state == ProgressState::Cancelled) {
        if (!started_) return;
        if (s.state == ProgressState::Succeeded)
            line_.complete();
        else
            line_.stop();
        started_ = false;
        return;
    }
    line_.setDetail(s.description);
    if (s.total == 0) return;
    if (s.countsBytes)
        line_.updateBytes(s.done, s.total);
    else
        line_.update(s.done, s.total);
    printTenth(s);
}

void ConsoleProgress::printTenth(const ProgressSnapshot& s)
{
    // Plain output: one line per tenth of each phase, enough to follow a log.
    if (display_ != Display::Lines) return;
    int percent = int(std::min(1.0, double(s.done) / double(s.total)) * 100.0);
    if (percent / 10 == lastTenth_) return;
    lastTenth_ = percent / 10;
    if (s.countsBytes)
        writeStderr(
            fmt::format("  {:3}% ({:.1f} of {:.1f} MB)\n", percent, double(s.done) / 1e6, double(s.total) / 1e6));
    else
        writeStderr(fmt::format("  {:3}% ({}/{})\n", percent, s.done, s.total));
}

void ConsoleProgress::run(frontend::BuildSession& session)
{
    // A request to end (Ctrl-C, SIGTERM, SIGHUP) is recorded while the build runs; the loop below
    // cancels the build within its 50 ms, through the model, as the Cancel button does.
    const platform::InterruptWatch interrupt;

    session.onChange = [this, &session] {
        if (std::optional<ProgressSnapshot> s = session.snapshot(throttle_, frontend::PhaseMeter::steadyNow()))
            draw(*s);
    };
    session.start();
    while (!session.waitFor(std::chrono::milliseconds(50))) {
        if (interrupt.interrupted() && !interrupted_) {
            interrupted_ = true;
            session.cancel();
        }
    }
    session.wait();
    session.onChange = nullptr;
    error_ = session.error();
}

}  // namespace quill::cli
