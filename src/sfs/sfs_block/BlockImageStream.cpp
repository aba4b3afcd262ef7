#include "BlockImageStream.h"

#include <algorithm>
#include <cstring>

#include "base/Error.h"

namespace quill {

namespace {

// Consecutive blocks read before reading ahead starts: the directory reads of an image (a
// sector or two each, here and there) never start it, a file's copy does at once.
constexpr std::uint64_t kRunBeforeReadAhead = 2;

}  // namespace

BlockImageStream::BlockImageStream(BlockImagePtr image)
    : image_(std::move(image)), decoder_(image_->decoder()), aheadThreads_(pipelineThreads(0))
{
    block_buffer_.resize(image_->blockSize());
}

BlockImageStream::~BlockImageStream() = default;

void BlockImageStream::write(ByteSpan)
{
    fail("Not implemented");
}

std::uint64_t BlockImageStream::seek(std::int64_t offset, Origin origin)
{
    pos_ = seekTarget(offset, origin, pos_, image_->size());
    return pos_;
}

void BlockImageStream::set_read_ahead_threads(unsigned threads)
{
    group_ = nullptr;
    ahead_.reset();
    aheadThreads_ = threads;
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

const std::uint8_t* BlockImageStream::aheadBlock(std::uint64_t b)
{
    if (!ahead_) ahead_ = std::make_unique<BlockReadAhead>(image_, aheadThreads_);
    // The group that follows the one being read is at hand; anywhere else, start afresh.
    if (!group_ || ahead_->next_block() != b) ahead_->restart(b);
    group_ = nullptr;
    try {
        group_ = ahead_->next();
    } catch (const std::exception&) {
        // A block of the group does not decode. Read alone, the block asked for fails with its
        // own message, or reads well when the damage lies further on; either way this reader
        // goes on one block at a time until it runs on again.
        ahead_->restart(image_->blockCount());
        run_ = 0;
        return nullptr;
    }
    return group_ ? group_->data.data() : nullptr;
}

const std::uint8_t* BlockImageStream::block(std::uint64_t b)
{
    if (b >= image_->blockCount()) fail("Invalid CSO sector");
    if (b != lastBlock_) {
        run_ = b == lastBlock_ + 1 ? run_ + 1 : 0;
        lastBlock_ = b;
    }
    if (group_ && b >= group_->first && b < group_->first + group_->count)
        return group_->data.data() + (b - group_->first) * image_->blockSize();
    if (cached_block_ && *cached_block_ == b) return block_buffer_.data();
    if (aheadThreads_ > 0 && run_ >= kRunBeforeReadAhead)
        if (const std::uint8_t* data = aheadBlock(b)) return data;
    load_block(b);
    return block_buffer_.data();
}

std::size_t BlockImageStream::read(MutableByteSpan buffer)
{
    const std::uint64_t total = image_->size();
    if (buffer.empty() || pos_ >= total) return 0;
    const std::uint64_t blockSize = image_->blockSize();
    std::size_t size = std::size_t(std::min<std::uint64_t>(buffer.size(), total - pos_));
    std::uint8_t* to = buffer.data();
    for (std::size_t left = size; left > 0;) {
        std::uint64_t b = pos_ / blockSize;
        std::size_t o = std::size_t(pos_ % blockSize);
        const std::uint8_t* from = block(b);
        std::size_t n = std::min(left, image_->blockLength(b) - o);
        std::memcpy(to, from + o, n);
        to += n;
        pos_ += n;
        left -= n;
    }
    return size;
}

}  // namespace quill
