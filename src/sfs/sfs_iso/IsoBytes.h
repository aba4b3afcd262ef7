// Both-endian numbers of ISO 9660: the little-endian value followed by the same value
// big-endian, so that readers of either byte order find theirs at a fixed offset. Only the
// little-endian half is ever read back; a disc that disagrees with itself is read as its
// little-endian half says.
#pragma once

#include <cstdint>

#include "base/Bytes.h"

namespace quill {

inline constexpr std::uint64_t kSectorSize = 2048;

inline void putBoth16(std::uint8_t* p, std::uint16_t v)
{
    putLe16(p, v);
    putBe16(p + 2, v);
}

inline void putBoth32(std::uint8_t* p, std::uint32_t v)
{
    putLe32(p, v);
    putBe32(p + 4, v);
}

// Rounds up to a whole number of sectors.
inline std::uint64_t roundUpToSector(std::uint64_t n)
{
    return (n + kSectorSize - 1) / kSectorSize * kSectorSize;
}

}  // namespace quill
