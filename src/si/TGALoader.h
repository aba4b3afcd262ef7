// Decodes a Truevision TGA picture: colour-mapped (types 1 and 9), true-colour (2 and 10) and
// greyscale (3 and 11), the second of each pair run-length encoded. Colour-mapped pictures
// become a Bitmap8, the others a Bitmap32.
//
// Little-endian. An 18-byte header (u8 identifier length, u8 colour map type, u8 image type,
// u16 first colour map entry, u16 colour map length, u8 colour map entry size, u16 x and y
// origin, u16 width, u16 height, u8 bits per pixel, u8 descriptor: bit 5 set for rows stored top
// to bottom, bit 4 for columns stored right to left, bits 0-3 the alpha bits), the identifier,
// the colour map and the pixels. Colours are blue, green, red (and alpha); 16-bit values are 5
// bits each of blue, green and red with the top bit as alpha; greys are one byte, followed by
// one of alpha in 16-bit pixels. A run-length packet is a header byte n and either, with bit 7
// set, one pixel repeated (n & 0x7F) + 1 times, or n + 1 pixels as they are; packets may run
// on from one row into the next. The x and y origin are ignored.
#pragma once

#include <cstdint>

#include "Image.h"
#include "stream/Stream.h"

namespace quill {

struct TgaHeader {
    static constexpr std::size_t kSize = 18;
    // The largest width and height read: larger ones are taken for a file of another kind.
    static constexpr unsigned kMaxSide = 4096;
    unsigned idLength, colourMapType, imageType, firstEntry, mapLength, entrySize;
    unsigned xOrigin, yOrigin, width, height, bitsPerPixel, descriptor;

    static TgaHeader parse(const std::uint8_t* h);
};

// What an image type holds: every type the format defines, with how quill reads it.
enum class TgaPixels { None, Mapped, TrueColour, Grey, Huffman };

struct TgaImageType {
    unsigned type;
    TgaPixels pixels;
    bool runLength;
};

// The entry of an image type the format defines, or null.
const TgaImageType* tgaImageType(unsigned type);

class TGALoader {
public:
    // source is positioned at the start of the header.
    explicit TGALoader(Stream& source) : source_(source) {}

    // Null for image type 0 (no picture).
    ImagePtr load();

private:
    // The fewest bytes the pixels can take in the file.
    std::uint64_t minimumPixelBytes(const TgaImageType& type, unsigned pixelBytes) const;
    // The bytes of the pixels, row after row as stored, run-length packets expanded.
    Bytes readPixels(const TgaImageType& type, unsigned pixelBytes);
    // Fails unless count bytes are left in the file.
    void requireBytes(std::uint64_t count);

    Stream& source_;
    TgaHeader header_{};
};

}  // namespace quill
