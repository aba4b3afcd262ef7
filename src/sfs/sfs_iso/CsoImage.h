// A CSO file ("CISO" version 1): the image cut into equal blocks, each compressed on its own
// with raw deflate or stored as it is; an index of block offsets (see CsoHeader.h) reaches any
// byte by decompressing one block.
#pragma once

#include <vector>

#include "BlockImage.h"
#include "CsoHeader.h"

namespace quill {

class CsoImage : public BlockImage {
public:
    // Reads the header and the index from the source's current position, trusting no number
    // of them. The source stays open and belongs to the caller as much as to the image.
    static std::shared_ptr<CsoImage> open(StreamPtr source);

    std::unique_ptr<BlockDecoder> decoder() const override;

    const CsoHeader& header() const { return header_; }
    const std::vector<std::uint32_t>& index() const { return index_; }

private:
    class Decoder;
    CsoImage(StreamPtr source, const CsoHeader& header, std::vector<std::uint32_t> index);

    CsoHeader header_;
    std::vector<std::uint32_t> index_;
};

}  // namespace quill
