// Compresses a plain disc image into a CSO file ("CISO" version 1, 2048-byte blocks; the
// layout is in CsoHeader.h). Every block is compressed on its own with raw deflate, so blocks
// are compressed on several threads at once while the output stays exactly what one thread
// compressing block after block would write. A block that deflate does not make smaller than
// 2048 bytes is stored as it is, bit 31 of its index entry set.
#pragma once

#include <cstdint>
#include <functional>

#include "stream/Stream.h"

namespace quill {

// Called with (block about to be compressed, block count + 1).
using CsoProgress = std::function<void(std::uint64_t current, std::uint64_t total)>;

struct CsoWriteOptions {
    // Compressing threads; 0 uses every core.
    unsigned threads = 0;
    // Asked between groups of blocks; when it answers true the write stops with "Cancelled".
    std::function<bool()> cancelled;
};

// Writes `in` from its start to `out` from its start. Fails rather than writing a file that
// would reach 2 GiB, since bit 31 of the index is the stored-block flag.
void write_cso(Stream& in, Stream& out, int level, const CsoProgress& progress = {},
               const CsoWriteOptions& options = {});

}  // namespace quill
