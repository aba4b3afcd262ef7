// Decoding of a raw LZMA1 stream (the data behind ZIP method 14 and the ".lzma" format) whose
// uncompressed size is known. The stream starts with the 5-byte properties header: one byte that
// packs lc, lp and pb, then the 32-bit little-endian dictionary size.
#pragma once

#include <cstdint>
#include <limits>

#include "base/Bytes.h"
#include "stream/InputLimits.h"

namespace quill {

// Passing this as the output size reads it from the 8-byte size field that follows the
// properties in the standalone ".lzma" header (only its low 32 bits are used).
inline constexpr std::uint64_t kLzmaSizeFromHeader = std::numeric_limits<std::uint64_t>::max();

// The largest output lzma_decode agrees to produce: that of any entry read whole.
inline constexpr std::uint64_t kLzmaMaxOutput = limits::kEntry.bytes;

// Decodes `input` (properties header first) into exactly `out_size` bytes. An end-of-stream
// marker is accepted only right after the last byte. Fails with "Invalid LZMA header",
// "Too big output %d" or "Can't decode buffer %d" (liblzma's result code).
Bytes lzma_decode(ByteSpan input, std::uint64_t out_size);

}  // namespace quill
