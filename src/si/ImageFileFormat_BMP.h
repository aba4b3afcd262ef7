// The Windows bitmap, read only: 8-bit palette and 24-bit colour pictures without compression.
//
// Little-endian. A 14-byte file header ("BM", u32 file size, u32 reserved, u32 offset of the
// pixel data) and an information header: the 40-byte Windows layout (u32 header size, s32
// width, s32 height, u16 planes, u16 bits per pixel, u32 compression, u32 image size, two u32
// resolutions, u32 colours used, u32 important colours), its longer versions 4 and 5, whose
// palette follows the whole header, the shorter OS/2 2.x headers (missing fields are zero) and
// the 12-byte OS/2 1.x header (u16 width and height, 3-byte palette entries). Rows are stored
// bottom to top, or top to bottom when the height is negative, each padded to a multiple of 4
// bytes; colours are blue, green, red.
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
