// Decodes a Windows bitmap: palette pictures of 1, 4 and 8 bits per pixel (a Bitmap8), the
// 8- and 4-bit ones also run-length encoded (RLE8, RLE4), and colour pictures of 16, 24 and 32
// bits (a Bitmap32), the 16- and 32-bit ones also with bit-field masks.
//
// Little-endian. A 14-byte file header ("BM", u32 file size, u32 reserved, u32 offset of the
// pixel data) and an information header: the 40-byte Windows layout (u32 header size, s32
// width, s32 height, u16 planes, u16 bits per pixel, u32 compression, u32 image size, two u32
// resolutions, u32 colours used, u32 important colours), its longer versions (52 and 56 bytes,
// and versions 4 and 5), which hold the red, green, blue and alpha masks from offset 40 on, the
// shorter OS/2 2.x headers (missing fields are zero) and the 12-byte OS/2 1.x header (u16 width
// and height, 3-byte palette entries). The palette follows the header; with a 40-byte header,
// the three masks of bit-field pictures come between them. Rows are stored bottom to top, or
// top to bottom when the height is negative, each padded to a multiple of 4 bytes; colours are
// blue, green, red. Without masks, 16-bit pixels are 5 bits each of blue, green and red, and
// 32-bit pixels blue, green, red and an unused byte.
#pragma once

#include <cstdint>

#include "Image.h"
#include "stream/Stream.h"

namespace quill {

class Bitmap8;

class BMPLoader {
public:
    // source is positioned at the start of the file header.
    explicit BMPLoader(Stream& source) : source_(source), start_(source.position()) {}

    ImagePtr load();

private:
    // A colour channel stored under a bit mask.
    struct Channel {
        std::uint32_t mask = 0;
        unsigned shift = 0;
        std::uint32_t max = 0;  // the largest value of the field, 0 for no mask

        explicit Channel(std::uint32_t m = 0);
        // The field of pixel as an 8-bit channel; fallback when there is no mask.
        std::uint8_t decode(std::uint32_t pixel, std::uint8_t fallback) const;
    };

    void readHeaders();
    void checkFormat() const;
    void readMasks();
    std::shared_ptr<Bitmap8> readPalette();
    void readRows(Image& image);
    void readRunLength(Bitmap8& image);
    // The picture row of the n-th row stored.
    int rowY(std::int64_t n) const { return int(topDown_ ? n : height_ - 1 - n); }
    std::uint64_t bytesLeftFrom(std::uint64_t offset) const;

    Stream& source_;
    const std::uint64_t start_;
    std::uint32_t dataOffset_ = 0;
    std::uint32_t headerSize_ = 0;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    bool topDown_ = false;
    unsigned planes_ = 0;
    unsigned bpp_ = 0;
    std::uint32_t compression_ = 0;
    std::uint32_t coloursUsed_ = 0;
    unsigned entrySize_ = 4;
    // Masks as stored in a header of 52 bytes or more (red, green, blue, alpha).
    std::uint32_t headerMasks_[4] = {0, 0, 0, 0};
    Channel red_, green_, blue_, alpha_;
};

}  // namespace quill
