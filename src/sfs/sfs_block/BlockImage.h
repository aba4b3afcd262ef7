// A compressed disc image cut into equal blocks, each of which decodes on its own: the common
// shape of CSO, ZSO and DAX files. The image knows its plain size, its block size and where each
// block lies; a BlockDecoder turns one block back into plain bytes. Decoders of one image may
// work on several threads at once: the image's parsed tables never change after opening, and
// the compressed bytes are read from the file under a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "stream/Stream.h"

namespace quill {

class FileStream;

class BlockDecoder {
public:
    virtual ~BlockDecoder() = default;
    // Writes the plain bytes of block b to out, which holds blockLength(b) bytes. Fails on a
    // block that does not decode to that length (see BlockImage::checkLength).
    virtual void decode(std::uint64_t b, std::uint8_t* out) = 0;
};

// What is wrong with a block that does not decode, as its message tells it.
enum class BlockFault {
    EndsEarly,  // its data ends before the block is whole
    HoldsMore,  // it decodes to more than a block
    Damaged,    // the decoder's own words say why
    PastEnd,    // its bytes run past the end of the file
    TooLong,    // its span is longer than any coding of a block
};

class BlockImage {
public:
    virtual ~BlockImage() = default;
    BlockImage(const BlockImage&) = delete;
    BlockImage& operator=(const BlockImage&) = delete;

    // Bytes of the plain image.
    std::uint64_t size() const { return size_; }
    std::uint32_t blockSize() const { return blockSize_; }
    // Blocks that the file holds. Every block is whole but the last, which may hold only what
    // is left of the image.
    std::uint64_t blockCount() const { return blockCount_; }
    std::size_t blockLength(std::uint64_t b) const;

    // A decoder with its own buffers, for one thread.
    virtual std::unique_ptr<BlockDecoder> decoder() const = 0;

    // Reads up to to.size() bytes at offset of the file, from any thread; fewer only where the
    // file ends.
    std::size_t readRaw(std::uint64_t offset, MutableByteSpan to) const;
    std::uint64_t fileSize() const { return fileSize_; }

    // Fails with the message of block b, whose bytes start at `offset` of the file, for the
    // fault; `detail` is the decoder's own words for a damaged block. For example "CSO block 3
    // at offset 9216: invalid block type" or "DAX frame 7 at offset 30112 ends early".
    [[noreturn]] void failBlock(std::uint64_t b, std::uint64_t offset, BlockFault fault,
                                std::string_view detail = {}) const;
    // Fails unless `produced` plain bytes, all that the coded block b holds, make the block:
    // blockLength(b) bytes, or for a short last block anything up to a whole block, since some
    // writers pad the last block to a whole one before coding it.
    void checkLength(std::uint64_t b, std::uint64_t offset, std::uint64_t produced) const;

protected:
    // blockSize must not be 0. `format` ("CSO", "DAX") and `unit` ("block", "frame") name the
    // file and its blocks in the messages; both are static texts.
    BlockImage(StreamPtr source, std::uint64_t size, std::uint32_t blockSize, std::uint64_t blockCount,
               const char* format, const char* unit);

private:
    StreamPtr source_;
    FileStream* sourceFile_ = nullptr;  // source_, when it is a file open for reading only
    std::uint64_t size_;
    std::uint32_t blockSize_;
    std::uint64_t blockCount_;
    std::uint64_t fileSize_;
    const char* format_;
    const char* unit_;
    mutable std::mutex mutex_;
};

using BlockImagePtr = std::shared_ptr<const BlockImage>;

}  // namespace quill
