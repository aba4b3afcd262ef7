// The rate and the time left of one phase of a long action, from how much of it is done and how
// long it has run. Time is given by the caller (seconds on any steady clock), so that a display
// reads its own clock once and the tests can pass any time they like.
#pragma once

#include <cstdint>
#include <string>

namespace quill::frontend {

class PhaseMeter {
public:
    struct Reading {
        double fraction = 0;    // 0 to 1
        double seconds = 0;     // since the phase began
        bool measured = false;  // rate and time left mean something yet
        double bytesPerSecond = 0;
        double secondsLeft = -1;  // -1 while unknown
    };

    // A new phase, begun at `now`.
    void restart(double now);
    // Where a phase stands with `done` of `total` at `now`; `over` for a phase that has ended
    // (all done or stopped short), which has its averages however short it was.
    Reading read(std::uint64_t done, std::uint64_t total, double now, bool over = false) const;

    // Seconds on the steady clock, for the callers that have no clock of their own.
    static double steadyNow();

    // "mm:ss", or "h:mm:ss" from an hour on; "--:--" while unknown (negative) or beyond 99 hours.
    static std::string clockText(double seconds);
    // "12.3 MB/s" (decimal megabytes).
    static std::string rateText(double bytesPerSecond);

private:
    double start_ = 0;
};

}  // namespace quill::frontend
