// Truevision TGA, read (TGALoader) and written: uncompressed colour-mapped (type 1) and
// true-colour (type 2) pictures are written, with the TGA 2.0 footer (eight zero bytes for no
// extension or developer area, "TRUEVISION-XFILE." and a zero byte).
//
// TGA has no magic, so check can only judge a header as plausible (5), never as certain.
#pragma once

#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormat_TGA : public ImageFileFormat {
public:
    using ImageFileFormat::write;

    std::string name() const override { return "tga"; }
    // 5 for a known image type (0, 1, 2, 3, 9, 10, 11, 32, 33) with width and height at most
    // 4096, else 0.
    int check(Stream& source) override;
    // Null for image type 0 (no picture); see TGALoader.
    ImagePtr read(const StreamPtr& source) override;
    // Writes the picture and returns false all the same.
    bool write(const Image& image, const StreamPtr& target) override;
};

}  // namespace quill
