// A ZSO file ("ZISO"): the layout of a CSO file version 1 (see CsoHeader.h), with blocks
// compressed by LZ4 (raw block format) instead of deflate; the high bit of an index entry still
// marks a stored block.
#pragma once

#include "CsoImage.h"

namespace quill {

class ZsoImage : public CsoImage {
public:
    // Reads the header and the index from the source's current position, trusting no number
    // of them. The source stays open and belongs to the caller as much as to the image.
    static std::shared_ptr<ZsoImage> open(StreamPtr source);

    Coding coding(std::uint64_t b) const override;

private:
    using CsoImage::CsoImage;
};

}  // namespace quill
