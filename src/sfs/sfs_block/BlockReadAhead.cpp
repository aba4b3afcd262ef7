#include "BlockReadAhead.h"

#include <algorithm>
#include <atomic>

namespace quill {

namespace {

// Bytes of a group: large enough that handing a group over costs nothing beside decoding it,
// small enough that a reader that jumps elsewhere wastes little.
constexpr std::uint64_t kGroupBytes = 256 << 10;
// Whether new read-aheads decode on the reader's thread (the fuzz harnesses', as a build without
// threads does).
std::atomic<bool> readAheadInline{false};

// Worker threads of a new read-ahead, by the one rule of every pool; 0 makes its pipeline decode
// inline.
unsigned threadsFor(unsigned asked)
{
    if (readAheadInline.load()) return 0;
    return pipelineThreads(asked);
}

}  // namespace

void setReadAheadInline(bool inlineOnly)
{
    readAheadInline.store(inlineOnly);
}

BlockReadAhead::BlockReadAhead(BlockImagePtr image, unsigned threads)
    : image_(std::move(image)),
      groupBlocks_(std::max<std::uint64_t>(1, kGroupBytes / image_->blockSize())),
      decoders_(std::max(1u, threadsFor(threads))),
      jobs_(threadsFor(threads), pipelineSlots(std::max(1u, threadsFor(threads)), std::size_t(kGroupBytes)),
            [this](Group& g, unsigned worker) { decode(g, worker); })
{
}

BlockReadAhead::~BlockReadAhead() = default;

void BlockReadAhead::decode(Group& group, unsigned worker)
{
    std::unique_ptr<BlockDecoder>& decoder = decoders_[worker];
    if (!decoder) decoder = image_->decoder();
    const std::uint64_t blockSize = image_->blockSize();
    std::uint64_t bytes = 0;
    for (std::uint64_t b = group.first; b < group.first + group.count; ++b) bytes += image_->blockLength(b);
    group.data.resize(std::size_t(bytes));
    for (std::uint64_t i = 0; i < group.count; ++i) {
        if (jobs_.stopping()) return;
        decoder->decode(group.first + i, group.data.data() + i * blockSize);
    }
}

void BlockReadAhead::restart(std::uint64_t b)
{
    jobs_.clear();
    holding_ = false;
    next_ = submitted_ = std::min(b, image_->blockCount());
}

void BlockReadAhead::fill()
{
    while (!jobs_.full() && submitted_ < image_->blockCount()) {
        Group& group = jobs_.next();
        group.first = submitted_;
        group.count = std::min(groupBlocks_, image_->blockCount() - submitted_);
        jobs_.submit();
        submitted_ += group.count;
    }
}

const BlockReadAhead::Group* BlockReadAhead::next()
{
    if (holding_) {
        jobs_.pop();
        holding_ = false;
    }
    fill();
    if (jobs_.empty()) return nullptr;
    const Group& group = jobs_.front();
    holding_ = true;
    next_ = group.first + group.count;
    return &group;
}

}  // namespace quill
