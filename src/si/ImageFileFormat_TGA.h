// Truevision TGA, read and written: uncompressed colour-mapped (type 1) and true-colour (type 2)
// pictures.
//
// Little-endian. An 18-byte header (u8 identifier length, u8 colour map type, u8 image type,
// u16 first colour map entry, u16 colour map length, u8 colour map entry size, u16 x and y
// origin, u16 width, u16 height, u8 bits per pixel, u8 descriptor: bit 5 set for rows stored top
// to bottom, bits 0-3 the alpha bits), the identifier, the colour map and the rows. Colours
// are blue, green, red (and alpha); 16-bit values are 5 bits each of blue, green and red with
// the top bit as alpha. The x and y origin are ignored. A written file ends with the TGA 2.0
// footer.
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
    // Null for image type 0 (no picture).
    ImagePtr read(const StreamPtr& source) override;
    // Writes the picture and returns false all the same.
    bool write(const Image& image, const StreamPtr& target) override;
};

}  // namespace quill
