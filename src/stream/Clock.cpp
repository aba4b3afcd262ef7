#include "Clock.h"

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/Error.h"
#include "platform/Platform.h"

namespace quill {

TimeMs currentTimeMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<TimeMs> parseSourceDateEpoch(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // Digits only: no sign, no spaces, no exponent; a value is either exactly what the
    // convention allows or refused, never read as something else.
    std::int64_t seconds = 0;
    bool valid = text.size() <= 12;
    for (char c : text) {
        if (!valid) break;
        if (c < '0' || c > '9')
            valid = false;
        else
            seconds = seconds * 10 + (c - '0');
    }
    if (!valid || seconds > kMaxSourceDateEpoch)
        fail(
            fmt::format("Invalid SOURCE_DATE_EPOCH '{}': it must be a whole number of seconds since 1970-01-01 "
                        "00:00 UTC, from 0 to {}",
                        text, kMaxSourceDateEpoch));
    return seconds * 1000;
}

std::optional<TimeMs> sourceDateEpoch()
{
    const std::optional<std::string> value = platform::environmentVariable("SOURCE_DATE_EPOCH");
    if (!value) return std::nullopt;
    return parseSourceDateEpoch(*value);
}

TimeMs timeOfWriting()
{
    if (std::optional<TimeMs> fixed = sourceDateEpoch()) return *fixed;
    return currentTimeMs();
}

TimeMs clampedToSourceDate(TimeMs time)
{
    std::optional<TimeMs> fixed = sourceDateEpoch();
    if (!fixed) return time;
    // An invalid time is no date at all; the fixed one stands in for it.
    return time == kInvalidTime || time > *fixed ? *fixed : time;
}

}  // namespace quill
