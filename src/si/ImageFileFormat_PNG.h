// PNG, the library's lossless exchange format: read by PNGLoader, written by PNGWriter.
#pragma once

#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormat_PNG : public ImageFileFormat {
public:
    using ImageFileFormat::write;

    std::string name() const override { return "png"; }
    // 10 for the 8-byte PNG signature.
    int check(Stream& source) override;
    ImagePtr read(const StreamPtr& source) override;
    bool write(const Image& image, const StreamPtr& target) override;
};

}  // namespace quill
