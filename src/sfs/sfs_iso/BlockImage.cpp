/*
 * Works out block lengths and reads raw bytes from a source shared under one lock.
 */
#include "BlockImage.h"

#include <algorithm>

namespace quill {

BlockImage::BlockImage(StreamPtr source, std::uint64_t size, std::uint32_t blockSize, std::uint64_t blockCount)
    : source_(std::move(source)), size_(size), blockSize_(blockSize), blockCount_(blockCount),
      fileSize_(source_->size())
{
}

std::size_t BlockImage::blockLength(std::uint64_t b) const
{
    // With 5000 bytes in 2048-byte blocks, block 2 has 904 and block 3 has 0; the inner min keeps
    // the subtraction from wrapping.
    return std::size_t(std::min<std::uint64_t>(blockSize_, size_ - std::min(size_, b * blockSize_)));
}

std::size_t BlockImage::readRaw(std::uint64_t offset, MutableByteSpan to) const
{
    // Seek and reads depend on one shared position, so the lock spans both.
    std::lock_guard lock(mutex_);
    source_->seek(std::int64_t(offset));
    std::size_t got = 0;
    while (got < to.size()) {
        std::size_t n = source_->read(to.subspan(got));
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace quill
