// The two date forms of ISO 9660. A directory record carries a 7-byte binary date (years since
// 1900, month, day, hour, minute, second, offset from GMT in 15-minute units); a volume
// descriptor carries 16 ASCII digits (year, month, day, hour, minute, second, hundredths) and a
// one-byte GMT offset. quill always writes UTC with offset 0.
#pragma once

#include <array>
#include <cstdint>

#include "base/Bytes.h"
#include "stream/Clock.h"

namespace quill {

using RecordDate = std::array<std::uint8_t, 7>;
using VolumeDate = std::array<std::uint8_t, 17>;

RecordDate encodeRecordDate(TimeMs time);
// The time a record date names, honouring its GMT offset.
TimeMs decodeRecordDate(const RecordDate& date);

VolumeDate encodeVolumeDate(TimeMs time);
// Sixteen "0" digits and a zero offset: the date is not set.
VolumeDate unsetVolumeDate();

}  // namespace quill
