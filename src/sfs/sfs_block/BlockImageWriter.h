// A compressor that takes a plain disc image front to back and writes a compressed file of it
// (CsoWriter, ChdWriter), for the tee that compresses an image while it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/Bytes.h"

namespace quill {

class BlockImageWriter {
public:
    virtual ~BlockImageWriter() = default;
    // The image's next bytes.
    virtual void write(ByteSpan data) = 0;
    // Completes the file; the whole image must have arrived.
    virtual void finish() = 0;
};

// Makes the compressor of an image of the given size.
using BlockImageWriterFactory = std::function<std::unique_ptr<BlockImageWriter>(std::uint64_t imageSize)>;

}  // namespace quill
