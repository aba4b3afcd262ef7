// The program's clock: the time of day, and the time an output carries as its time of writing.
//
// SOURCE_DATE_EPOCH (https://reproducible-builds.org/specs/source-date-epoch/) fixes the time
// of writing: when it is set, every output that carries a time of writing (the volume
// descriptor and the root directory of a written ISO image) carries that time instead of the
// time of day, and times copied from files (the entries of a packed ZIP) are no later than it,
// so that two runs on the same input give the same bytes. Its value is read here and nowhere
// else.
#pragma once

#include <optional>
#include <string_view>

#include "base/Bytes.h"

namespace quill {

// The largest SOURCE_DATE_EPOCH taken: the last second of the year 9999, the last that an ISO
// 9660 volume date can hold.
inline constexpr std::int64_t kMaxSourceDateEpoch = 253402300799;

// The current time in milliseconds since 1970-01-01 00:00 UTC.
TimeMs currentTimeMs();

// A SOURCE_DATE_EPOCH value: decimal digits only, a whole number of seconds from 0 to
// kMaxSourceDateEpoch, as milliseconds. An empty value is no value (nullopt), as an unset
// variable; anything else fails with a message that names the variable and the value.
std::optional<TimeMs> parseSourceDateEpoch(std::string_view text);

// SOURCE_DATE_EPOCH of the environment (see parseSourceDateEpoch), read at each call.
std::optional<TimeMs> sourceDateEpoch();

// The time an output carries as its time of writing: SOURCE_DATE_EPOCH when set, otherwise the
// current time.
TimeMs timeOfWriting();

// A time that an output copies from a file (a packed file's modification time): when
// SOURCE_DATE_EPOCH is set, never later than it (the convention's "clamping", so that files
// checked out or made during the build all carry the fixed time, while older dates stay).
TimeMs clampedToSourceDate(TimeMs time);

}  // namespace quill
