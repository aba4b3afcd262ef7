// The console's display of a build, on standard error, drawn from the front-end model's progress
// snapshots (the same ones the windows and the page draw). On a terminal, one progress line per
// phase: its title, a bar, the percentage, for the phases that move bytes (writing the image,
// compressing it) the rate in MB/s, the time left and the entry at hand; when the phase ends the
// line stays with the phase's average rate and its time. Otherwise plain lines: each title, then
// one line per tenth of the phase. Quiet: nothing at all. run() waits for the build to finish
// and turns Ctrl-C into a cancel request.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "common.h"
#include "frontend/BuildSession.h"

namespace quill::cli {

class ConsoleProgress {
public:
    enum class Display { Terminal, Lines, Quiet };

    explicit ConsoleProgress(Display display);

    // A terminal display when standard error is a terminal, plain lines otherwise; or quiet.
    // `verbose`: the job's diagnostic lines are shown on the same terminal, between which a line
    // redrawn in place would be cut up, so the display is plain lines then.
    static Display displayFor(bool quiet, bool verbose = false);

    // Starts the session's build and shows it until it has ended.
    void run(frontend::BuildSession& session);

    // After run(): the failure, if any. The exception is kept so callers can tell its kind.
    const std::exception_ptr& error() const { return error_; }
    bool interrupted() const { return interrupted_; }

private:
    void draw(const frontend::ProgressSnapshot& s);
    void printTenth(const frontend::ProgressSnapshot& s);

    // The session calls the drawing on the worker's thread, the end is drawn on the caller's.
    std::mutex mutex_;
    bool interrupted_ = false;
    std::exception_ptr error_;
    const Display display_;
    bool started_ = false;
    std::uint64_t phase_ = 0;
    int lastTenth_ = -1;
    ProgressLine line_;
    // Used under the session's lock only.
    frontend::DrawThrottle throttle_;
};

}  // namespace quill::cli
