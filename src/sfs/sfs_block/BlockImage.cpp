/*
 * Gives decoders the coded bytes of a block image and checks how much they made of them. readRaw()
 * fetches bytes from the source, checkLength() compares a decoded count with the block's place in
 * the image, and failBlock() words each failure. The mutex guards only the position of a shared
 * stream; the other members stay as the constructor set them.
 */
#include "BlockImage.h"

#include <algorithm>

#include <fmt/printf.h>

#include "base/Error.h"
#include "stream/FileStream.h"

namespace quill {

BlockImage::BlockImage(StreamPtr source, std::uint64_t size, std::uint32_t blockSize, std::uint64_t blockCount,
                       const char* format, const char* unit)
    : source_(std::move(source)),
      size_(size),
      blockSize_(blockSize),
      blockCount_(blockCount),
      fileSize_(source_->size()),
      format_(format),
      unit_(unit)
{
    // sourceFile_ only borrows the stream that source_ keeps alive; it stays null for a writeable
    // file, which is then read under the lock.
    if (auto* file = dynamic_cast<FileStream*>(source_.get()); file && !file->writeable()) sourceFile_ = file;
}

std::size_t BlockImage::blockLength(std::uint64_t b) const
{
    // The inner min keeps the unsigned subtraction from wrapping. With size 5000 and blocks of
    // 2048, block 2 has 5000 - 4096 = 904 bytes and block 3 has 0.
    return std::size_t(std::min<std::uint64_t>(blockSize_, size_ - std::min(size_, b * blockSize_)));
}

std::size_t BlockImage::readRaw(std::uint64_t offset, MutableByteSpan to) const
{
    // A file read at offsets serves every decoding thread at once; any other stream has one
    // position, which the threads take in turn.
    if (sourceFile_) {
        std::size_t got = 0;
        while (got < to.size()) {
            std::size_t n = sourceFile_->read_at(offset + got, to.subspan(got));
            if (n == 0) break;
            got += n;
        }
        return got;
    }
    // Held over the seek and all the reads, since another thread's seek in between would move the
    // position.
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

void BlockImage::failBlock(std::uint64_t b, std::uint64_t offset, BlockFault fault, std::string_view detail) const
{
    const std::string place = fmt::sprintf("%s %s %d at offset %d", format_, unit_, b, offset);
    switch (fault) {
        case BlockFault::EndsEarly:
            fail(place + " ends early");
        case BlockFault::HoldsMore:
            fail(fmt::sprintf("%s holds more than a %s", place, unit_));
        case BlockFault::Damaged:
            fail(fmt::sprintf("%s: %s", place, detail));
        case BlockFault::PastEnd:
            fail(place + " runs past the end of the file");
        case BlockFault::TooLong:
            fail(fmt::sprintf("%s is longer than a %s", place, unit_));
    }
    // Reached only by a value outside the enum; the function must not return.
    fail(place + " does not decode");
}

void BlockImage::checkLength(std::uint64_t b, std::uint64_t offset, std::uint64_t produced) const
{
    // With the same sizes, block 2 passes with 904 to 2048 bytes, while block 0 needs exactly
    // 2048.
    if (produced < blockLength(b)) failBlock(b, offset, BlockFault::EndsEarly);
    if (produced > blockSize_) failBlock(b, offset, BlockFault::HoldsMore);
}

}  // namespace quill
