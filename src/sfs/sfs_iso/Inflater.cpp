/*
 * Decompresses independent blocks with one reused zlib state; a decoding error comes back in the
 * Result, while a failed setup throws.
 */
#include "Inflater.h"

#include <fmt/printf.h>

#include "stream/Error.h"

namespace quill {

Inflater::~Inflater()
{
    if (ready_) inflateEnd(&zs_);
}

Inflater::Result Inflater::inflateBlock(ByteSpan in, MutableByteSpan out)
{
    if (!ready_) {
        zs_ = z_stream{};
        int rc = inflateInit2(&zs_, windowBits_);
        if (rc != Z_OK) fail(fmt::sprintf("defalteInit : %s", zs_.msg ? zs_.msg : zError(rc)));
        ready_ = true;
    } else {
        // Keeps the allocated state and window bits but forgets the previous block, even one that
        // failed.
        inflateReset(&zs_);
    }
    zs_.next_in = const_cast<std::uint8_t*>(in.data());
    zs_.avail_in = uInt(in.size());
    zs_.next_out = out.data();
    zs_.avail_out = uInt(out.size());
    Result r;
    r.code = inflate(&zs_, Z_FULL_FLUSH);
    r.message = zs_.msg ? zs_.msg : zError(r.code);
    // avail_out is the space left over: 2048 bytes offered with 48 left gives 2000.
    r.produced = out.size() - zs_.avail_out;
    return r;
}

}  // namespace quill
