#include "Inflater.h"

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

Inflater::~Inflater()
{
    if (ready_) inflateEnd(&zs_);
}

void Inflater::inflateBlock(const BlockImage& image, std::uint64_t b, std::uint64_t offset, ByteSpan in,
                            std::uint8_t* out)
{
    if (!ready_) {
        zs_ = z_stream{};
        int rc = inflateInit2(&zs_, windowBits_);
        if (rc != Z_OK) fail(fmt::sprintf("defalteInit : %s", zs_.msg ? zs_.msg : zError(rc)));
        ready_ = true;
    } else {
        inflateReset(&zs_);
    }
    const std::size_t length = image.blockLength(b);
    zs_.next_in = const_cast<std::uint8_t*>(in.data());
    zs_.avail_in = uInt(in.size());
    zs_.next_out = out;
    zs_.avail_out = uInt(length);
    int code = inflate(&zs_, Z_FULL_FLUSH);
    std::uint64_t produced = length - zs_.avail_out;
    if ((code == Z_OK || code == Z_BUF_ERROR) && zs_.avail_out == 0) {
        // The block is full and the stream goes on: a short last block padded to a whole block
        // before it was compressed, or a block that holds too much. The rest is inflated and
        // dropped, up to one byte past a whole block, which is enough to tell the two apart.
        overflow_.resize(image.blockSize() - length + 1);
        zs_.next_out = overflow_.data();
        zs_.avail_out = uInt(overflow_.size());
        code = inflate(&zs_, Z_FULL_FLUSH);
        produced += overflow_.size() - zs_.avail_out;
    }
    if (code == Z_STREAM_END) return image.checkLength(b, offset, produced);
    if (produced > image.blockSize()) image.failBlock(b, offset, BlockFault::HoldsMore);
    // Without an error, zlib stopped for want of input: the data ends inside the stream.
    if (code == Z_OK || code == Z_BUF_ERROR) image.failBlock(b, offset, BlockFault::EndsEarly);
    image.failBlock(b, offset, BlockFault::Damaged, zs_.msg ? zs_.msg : zError(code));
}

}  // namespace quill
