// A CSO file read as the plain disc image it holds (see CsoImage.h). Read only; seekable.
#pragma once

#include "BlockImageStream.h"
#include "CsoImage.h"

namespace quill {

class CSOStream : public BlockImageStream {
public:
    // Reads the header and the index from the source's current position. The source stays
    // open and belongs to the caller as much as to this stream.
    explicit CSOStream(StreamPtr source) : CSOStream(CsoImage::open(std::move(source))) {}

    const CsoHeader& header() const { return cso_->header(); }
    const std::vector<std::uint32_t>& index() const { return cso_->index(); }

private:
    explicit CSOStream(std::shared_ptr<CsoImage> cso) : BlockImageStream(cso), cso_(std::move(cso)) {}

    std::shared_ptr<CsoImage> cso_;
};

}  // namespace quill
