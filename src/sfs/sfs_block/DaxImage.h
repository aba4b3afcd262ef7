// A DAX file ("DAX\0"): the image cut into frames of 8192 bytes (the last may be short), each a
// zlib stream (with its two-byte header) or, inside a "not compressed" area, the plain bytes.
// All numbers little-endian:
//
//   0  4  magic "DAX\0"
//   4  4  size of the plain image in bytes
//   8  4  version: 0 or 1
//  12  4  number of "not compressed" areas (version 1 only)
//  16 16  unused
//  32     the frames' file offsets, 32 bits each; then their compressed lengths, 16 bits each;
//         then, in version 1, the areas: first frame and frame count, 32 bits each
#pragma once

#include <vector>

#include "BlockImage.h"

namespace quill {

class DaxImage : public BlockImage {
public:
    static constexpr std::uint32_t kFrameSize = 8192;

    // Reads the header and the tables from the source's current position, trusting no number
    // of them. The source stays open and belongs to the caller as much as to the image.
    static std::shared_ptr<DaxImage> open(StreamPtr source);

    std::unique_ptr<BlockDecoder> decoder() const override;

    std::uint32_t version() const { return version_; }
    // The frame's file offset, its compressed length, and whether it is stored as it is.
    std::uint64_t frameOffset(std::uint64_t f) const { return offsets_[f]; }
    std::uint32_t frameLength(std::uint64_t f) const { return lengths_[f]; }
    bool frameStored(std::uint64_t f) const { return stored_[f]; }

private:
    class Decoder;
    DaxImage(StreamPtr source, std::uint64_t size, std::uint32_t version, std::vector<std::uint32_t> offsets,
             std::vector<std::uint16_t> lengths, std::vector<bool> stored);

    std::uint32_t version_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint16_t> lengths_;
    std::vector<bool> stored_;
};

}  // namespace quill
