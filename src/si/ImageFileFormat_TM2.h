// TIM2, the PlayStation 2 texture file also found in PSP games; read only.
//
// Little-endian. A 16-byte file header ("TIM2", u16 unused, u16 picture count, 8 unused bytes)
// is followed by the pictures, one after another. Each picture has a 48-byte header (u32 total
// size, u32 colour table size, u32 image data size, u16 header size, u16 colour count, two unused
// bytes, colour table type, image type, u16 width, u16 height, 24 unused bytes) and header
// size - 48 further header bytes, then the image data and, for indexed pictures, the colour
// table. Image data is stored row by row without padding: type 5 one index per byte, type 4 two
// per byte (left pixel in the low four bits, every row starting on a new byte), type 3 four
// bytes red, green, blue, alpha. Colour table entries are red, green, blue (type 2, alpha 255)
// or red, green, blue, alpha (type 3). The colour tables of 8-bit pictures are stored in the
// PlayStation's interleaved order (entries 8-15 and 16-23 of every group of 32 exchanged).
#pragma once

#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormat_TM2 : public ImageFileFormat {
public:
    using ImageFileFormat::update;

    std::string name() const override { return "tm2"; }
    int check(Stream& source) override;
    // A 1 × 1 Bitmap8 (index 0, no colours) whose frame list holds the file's pictures in file
    // order: Bitmap8 for indexed pictures, Bitmap32 for 32-bit ones.
    ImagePtr read(const StreamPtr& source) override;
    // TIM2 files are not written: does nothing and returns false.
    bool update(const Image& image, const StreamPtr& target) override;

private:
    ImagePtr readPicture(Stream& source);
};

}  // namespace quill
