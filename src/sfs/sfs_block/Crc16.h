// The CRC-16 of CHD files (CCITT polynomial 0x1021, initial value 0xFFFF, no reflection, no
// final XOR), which each hunk's map entry and the map as a whole carry.
#pragma once

#include <cstdint>

#include "base/Bytes.h"

namespace quill {

std::uint16_t crc16(ByteSpan data);

}  // namespace quill
