// A BlockImage read as the plain disc image it holds. Read only; seekable.
//
// Random reads decode one block at a time and keep that one block, decoding a block only when
// the read position moves into a different one. A reader that goes on through consecutive
// blocks (copying a file out of the image, writing the whole image out) gets the next blocks
// decoded ahead on the other cores (BlockReadAhead); a jump elsewhere drops that work and goes
// back to single blocks until the reader runs on again.
#pragma once

#include <memory>
#include <optional>

#include "BlockImage.h"
#include "BlockReadAhead.h"
#include "stream/Stream.h"

namespace quill {

class BlockImageStream : public Stream {
public:
    explicit BlockImageStream(BlockImagePtr image);
    ~BlockImageStream() override;
    BlockImageStream(const BlockImageStream&) = delete;
    BlockImageStream& operator=(const BlockImageStream&) = delete;

    bool writeable() const override { return false; }

    // Never returns fewer bytes than asked, except 0 at or past the end of the image.
    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return image_->size(); }

    const BlockImage& image() const { return *image_; }
    const BlockImagePtr& image_ptr() const { return image_; }
    std::uint64_t block_count() const { return image_->blockCount(); }
    // Decodes block b into the one-block buffer (nothing when it is there already).
    void load_block(std::uint64_t b);

    // Threads that decode ahead of a reader going through consecutive blocks; 0 turns reading
    // ahead off. Every core by default.
    void set_read_ahead_threads(unsigned threads);

private:
    // The plain bytes of block b, valid until the next call.
    const std::uint8_t* block(std::uint64_t b);
    const std::uint8_t* aheadBlock(std::uint64_t b);

    BlockImagePtr image_;
    std::unique_ptr<BlockDecoder> decoder_;
    std::optional<std::uint64_t> cached_block_;
    Bytes block_buffer_;
    std::uint64_t pos_ = 0;

    unsigned aheadThreads_;
    std::uint64_t lastBlock_ = ~std::uint64_t(0);   // the block read last; reading 0 first runs on from it
    std::uint64_t run_ = 0;                         // consecutive blocks read before lastBlock_
    const BlockReadAhead::Group* group_ = nullptr;  // the read-ahead group being read
    std::unique_ptr<BlockReadAhead> ahead_;
};

}  // namespace quill
