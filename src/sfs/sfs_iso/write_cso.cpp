#include "write_cso.h"

#include <algorithm>

namespace quill {

void write_cso(Stream& in, Stream& out, int level, const CsoProgress& progress, const CsoWriteOptions& options)
{
    in.seek(0);
    const std::uint64_t size = in.size();
    CsoWriter writer(out, size, level, options, progress);
    // The writer copies what it is given into its own blocks, so one buffer serves every read.
    Bytes chunk(std::size_t(std::min<std::uint64_t>(size, 1 << 20)));
    for (std::uint64_t left = size; left > 0;) {
        MutableByteSpan part(chunk.data(), std::size_t(std::min<std::uint64_t>(left, chunk.size())));
        in.readExact(part);
        writer.write(part);
        left -= part.size();
    }
    writer.finish();
}

}  // namespace quill
