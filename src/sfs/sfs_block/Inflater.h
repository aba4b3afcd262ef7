// One zlib inflater, kept for many blocks of a compressed image: each block is a complete
// deflate stream of its own (raw, or with the two-byte zlib header) that must make exactly its
// block (see BlockImage::checkLength). The state is set up on the first block and reset for
// every other one.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "BlockImage.h"
#include "base/Bytes.h"

namespace quill {

class Inflater {
public:
    // windowBits as zlib takes them: -15 for raw deflate, 15 for a zlib stream.
    explicit Inflater(int windowBits) : windowBits_(windowBits) {}
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates `in`, the coded block b of `image` found at `offset` of the file, into `out`,
    // which holds the block's blockLength(b) bytes. Data after the end of the stream is left
    // unread; plain bytes past the block's length (the padding of a last block) are dropped.
    // Fails with the image's message for the block when the stream does not make it, and with
    // "defalteInit : <zlib's message>" when the state cannot be set up.
    void inflateBlock(const BlockImage& image, std::uint64_t b, std::uint64_t offset, ByteSpan in, std::uint8_t* out);

private:
    int windowBits_;
    z_stream zs_{};
    bool ready_ = false;
    // Takes the plain bytes past the block's length.
    Bytes overflow_;
};

}  // namespace quill
