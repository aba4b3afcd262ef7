#include "PhaseMeter.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace quill::frontend {

void PhaseMeter::restart(double now)
{
    start_ = now;
}

PhaseMeter::Reading PhaseMeter::read(std::uint64_t done, std::uint64_t total, double now, bool over) const
{
    Reading r;
    r.seconds = std::max(0.0, now - start_);
    r.fraction = total ? std::min(1.0, double(done) / double(total)) : 0.0;
    // Rates and times from the first half second of a phase would only jump about; a phase that
    // is over has its averages, however short it was.
    r.measured = (r.seconds > 0.5 || over) && r.seconds > 0 && done > 0;
    if (r.measured) {
        r.bytesPerSecond = double(done) / r.seconds;
        if (r.fraction > 0.0) r.secondsLeft = r.seconds / r.fraction - r.seconds;
    }
    return r;
}

double PhaseMeter::steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string PhaseMeter::clockText(double seconds)
{
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    int s = int(seconds);
    return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 60, s % 60);
}

std::string PhaseMeter::rateText(double bytesPerSecond)
{
    return fmt::format("{:.1f} MB/s", bytesPerSecond / 1e6);
}

}  // namespace quill::frontend
