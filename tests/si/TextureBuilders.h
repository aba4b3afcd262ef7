// GIM and TIM2 files built in code from their layouts, for the texture tests and the tests of
// the img commands.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/Bytes.h"

namespace quill::test {

// Describes a picture or a palette alike, since both are written with the same block content. The
// fields go into the file unchecked, so data must already fit the format, size and tile height
// given.
struct GimPicture {
    std::uint16_t format;  // 0, 3, 4, 5
    std::uint16_t bpp;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t tileHeight;
    Bytes data;  // the tiled pixel data, as stored
};

// Tile widths by pixel format: the number of pixels in 16 bytes.
inline int tileWidthOf(int format)
{
    // 16 bytes hold 8 pixels of 16 bits, 4 of 32 bits or 32 of 4 bits; any other format, 5
    // included, is taken as 8 bits a pixel.
    return format == 0 ? 8 : format == 3 ? 4 : format == 4 ? 32 : 16;
}

// Stores value(x, y) for every pixel in the tile order; positions beyond the picture get
// edge(x, y) so that tests can see whether they are skipped.
inline Bytes tiles(
    int format, int bpp, int width, int height, int tileHeight, const std::function<std::uint32_t(int, int)>& value,
    const std::function<std::uint32_t(int, int)>& edge = [](int, int) { return 0u; })
{
    // Only whole tiles are written, so the size is rounded up both ways: a 5x3 picture of format 5
    // at 8 bits with tile height 8 gives one 16x8 tile of 128 bytes, 15 from value and 113 from
    // edge. The tile height must be above zero for the outer loop to advance, and bpp must match
    // the format for a tile row to fill 16 bytes.
    int tw = tileWidthOf(format);
    Bytes out;
    for (int ty = 0; ty < height; ty += tileHeight)
        for (int tx = 0; tx < width; tx += tw)
            for (int y = ty; y < ty + tileHeight; ++y)
                for (int x = tx; x < tx + tw; ++x) {
                    std::uint32_t v = (x < width && y < height) ? value(x, y) : edge(x, y);
                    switch (bpp) {
                        case 32:
                            out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                                   std::uint8_t(v >> 24)});
                            break;
                        case 16:
                            out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
                            break;
                        case 8:
                            out.push_back(std::uint8_t(v));
                            break;
                        case 4:
                            // The even pixel starts a byte in its low half and the odd one fills
                            // the high half: 3 then 10 gives 0xA3. Tile widths are even, so each
                            // row begins with a new byte.
                            if (x % 2 == 0)
                                out.push_back(std::uint8_t(v & 0x0F));
                            else
                                out.back() = std::uint8_t(out.back() | ((v & 0x0F) << 4));
                            break;
                    }
                }
    return out;
}

inline void put16(Bytes& b, std::uint16_t v, bool le)
{
    if (le)
        b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    else
        b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void put32(Bytes& b, std::uint32_t v, bool le)
{
    // Big-endian shifts run 24, 16, 8, 0 and little-endian ones 0, 8, 16, 24.
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(le ? v >> (8 * i) : v >> (24 - 8 * i)));
}

// The id, two filler bytes and three 32-bit values make a 16-byte header, which the stored size
// includes: 100 bytes of content give 116. Nested blocks are built from the inside out, because a
// parent's size needs its finished content.
inline Bytes block(std::uint16_t id, const Bytes& content, bool le)
{
    Bytes b;
    put16(b, id, le);
    b.insert(b.end(), {0xAA, 0xBB});  // unused, kept as it is
    put32(b, std::uint32_t(16 + content.size()), le);
    put32(b, 0x10, le);
    put32(b, 0x10, le);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

inline Bytes imageBlockContent(const GimPicture& p, bool le)
{
    Bytes c;
    put32(c, 0x30, le);  // not used
    put16(c, p.format, le);
    put16(c, 1, le);  // pixel order
    put16(c, p.width, le);
    put16(c, p.height, le);
    put16(c, p.bpp, le);
    put16(c, 99, le);  // tile width: replaced by the reader
    put16(c, p.tileHeight, le);
    // These 46 bytes follow 18 bytes of fields, so the pixel data starts 64 bytes into the
    // content.
    for (int i = 0; i < 23; ++i) put16(c, std::uint16_t(0x100 + i), le);
    c.insert(c.end(), p.data.begin(), p.data.end());
    return c;
}

inline Bytes gimFile(bool le, const GimPicture& image, const std::optional<GimPicture>& palette = std::nullopt)
{
    // The explicit length keeps the zero bytes, at the first of which a plain conversion from the
    // literal would stop. The little-endian signature has each group of four bytes reversed.
    Bytes out =
        le ? toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16)) : toBytes(std::string(".GIM1.00\0PSP\0\0\0\0", 16));
    // The optional palette block follows the picture block inside block 3; the info block is then
    // placed beside block 3, and block 2 encloses both.
    Bytes picture = block(4, imageBlockContent(image, le), le);
    if (palette) {
        Bytes pb = block(5, imageBlockContent(*palette, le), le);
        picture.insert(picture.end(), pb.begin(), pb.end());
    }
    Bytes root = block(3, picture, le);
    Bytes info = block(0xFF, toBytes("made by hand"), le);
    root.insert(root.end(), info.begin(), info.end());
    Bytes file = block(2, root, le);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

inline GimPicture palette32(int count, const std::function<std::uint32_t(int)>& colour)
{
    // A palette is a picture one row high with 32-bit pixels. Tiles are 4 wide, so 5 colours are
    // stored as 8 entries, the last three zero, while the width stays 5.
    return {3, 32, std::uint16_t(count), 1, 1, tiles(3, 32, count, 1, 1, [&](int x, int) { return colour(x); })};
}

struct Tim2Picture {
    std::uint8_t imageType;
    std::uint8_t clutType;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t colours;
    Bytes data;
    Bytes clut;
    std::uint16_t headerSize = 48;
};

// The file header takes 16 bytes: signature, two bytes, picture count and eight zeros. Each
// picture then follows as header, pixel data and colour table, although the table's size is
// written before the data's. All numbers are little-endian.
inline Bytes tim2(const std::vector<Tim2Picture>& pictures)
{
    Bytes out = toBytes("TIM2");
    out.insert(out.end(), {4, 0});
    put16(out, std::uint16_t(pictures.size()), true);
    out.insert(out.end(), 8, 0);
    for (const Tim2Picture& p : pictures) {
        put32(out, std::uint32_t(p.headerSize + p.data.size() + p.clut.size()), true);
        put32(out, std::uint32_t(p.clut.size()), true);
        put32(out, std::uint32_t(p.data.size()), true);
        put16(out, p.headerSize, true);
        put16(out, p.colours, true);
        out.insert(out.end(), {0, 1, p.clutType, p.imageType});
        put16(out, p.width, true);
        put16(out, p.height, true);
        // The fields above take 24 bytes, so 24 more complete the usual 48; a headerSize of 64
        // gives 40 filler bytes. Sizes below 48 would not match what is written.
        out.insert(out.end(), std::size_t(24 + (p.headerSize > 48 ? p.headerSize - 48 : 0)), 0xEE);
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.insert(out.end(), p.clut.begin(), p.clut.end());
    }
    return out;
}

inline Bytes clut32(int count)
{
    Bytes c;
    // The first byte of an entry is its own index, so a decoded colour tells which entry was used;
    // it wraps after 255.
    for (int i = 0; i < count; ++i) c.insert(c.end(), {std::uint8_t(i), 0, 0, 0x80});
    return c;
}

}  // namespace quill::test
