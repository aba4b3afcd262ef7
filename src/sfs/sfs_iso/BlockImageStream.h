// A BlockImage read as the plain disc image it holds. The stream keeps exactly one decoded
// block and decodes a block only when the read position moves into a different one. Read only;
// seekable.
#pragma once

#include <memory>
#include <optional>

#include "BlockImage.h"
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
    std::uint64_t block_count() const { return image_->blockCount(); }
    void load_block(std::uint64_t b);

private:
    BlockImagePtr image_;
    std::unique_ptr<BlockDecoder> decoder_;
    std::optional<std::uint64_t> cached_block_;
    Bytes block_buffer_;
    std::uint64_t pos_ = 0;
};

}  // namespace quill
