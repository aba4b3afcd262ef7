// The Windows bitmap, read only (BMPLoader says which pictures).
#pragma once

#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormat_BMP : public ImageFileFormat {
public:
    std::string name() const override { return "bmp"; }
    // Reads the 14-byte file header: 10 when it starts with "BM".
    int check(Stream& source) override;
    ImagePtr read(const StreamPtr& source) override;
};

}  // namespace quill
