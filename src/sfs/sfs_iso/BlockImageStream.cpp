/*
 * Serves byte reads from an image that decodes only whole blocks. read() turns pos_ into a block
 * number and an offset, has load_block() bring that block into block_buffer_, and copies out the
 * part it needs. seek() merely moves pos_, so a damaged block is noticed at the next read.
 */
#include "BlockImageStream.h"

#include <algorithm>
#include <cstring>

#include "stream/Error.h"

namespace quill {

BlockImageStream::BlockImageStream(BlockImagePtr image) : image_(std::move(image)), decoder_(image_->decoder())
{
    block_buffer_.resize(image_->blockSize());
}

BlockImageStream::~BlockImageStream() = default;

void BlockImageStream::write(ByteSpan) { fail("Not implemented"); }

std::uint64_t BlockImageStream::seek(std::int64_t offset, Origin origin)
{
    std::int64_t base = 0;
    if (origin == Origin::Current) base = std::int64_t(pos_);
    if (origin == Origin::End) base = std::int64_t(image_->size());
    // A position past the end is accepted; read() then returns 0.
    if (base + offset < 0) fail("Invalid seek");
    pos_ = std::uint64_t(base + offset);
    return pos_;
}

void BlockImageStream::load_block(std::uint64_t b)
{
    if (cached_block_ && *cached_block_ == b) return;
    if (b >= image_->blockCount()) fail("Invalid CSO sector");
    // The buffer is about to change: until the block is whole again nothing is cached, so a
    // failed block never serves stale bytes to a later read.
    cached_block_.reset();
    decoder_->decode(b, block_buffer_.data());
    cached_block_ = b;
}

std::size_t BlockImageStream::read(MutableByteSpan buffer)
{
    const std::uint64_t total = image_->size();
    if (buffer.empty() || pos_ >= total) return 0;
    const std::uint64_t blockSize = image_->blockSize();
    std::size_t size = std::size_t(std::min<std::uint64_t>(buffer.size(), total - pos_));
    std::uint8_t* to = buffer.data();
    // With 2048-byte blocks, 100 bytes from position 2000 take 48 from block 0 and 52 from block
    // 1. pos_ moves with each copy, so when a later block fails it stands just after the bytes
    // already copied.
    for (std::size_t left = size; left > 0;) {
        std::uint64_t b = pos_ / blockSize;
        std::size_t o = std::size_t(pos_ % blockSize);
        load_block(b);
        std::size_t n = std::min(left, image_->blockLength(b) - o);
        std::memcpy(to, block_buffer_.data() + o, n);
        to += n;
        pos_ += n;
        left -= n;
    }
    return size;
}

}  // namespace quill
