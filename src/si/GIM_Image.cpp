/*
 * Moves a picture between tiled file data and a row-major array of pixels. readHeader fills
 * header_, which sizes the array, the tiles and the bounds checks, so allocatePixels has to follow
 * before set or get touches a pixel. readPixels and writePixels walk the tiles in stored order
 * through forEachTile and leave the conversion to transferTile; both need a pixel stream set
 * beforehand. A palette is a second picture of this class, held by palette_, whose pixels are the
 * colours.
 */
#include "GIM_Image.h"

#include <climits>

#include <fmt/printf.h>

#include "ColorFormat.h"
#include "ImageFileFormat.h"
#include "base/Error.h"

namespace quill {

namespace {

std::uint16_t swap16(std::uint16_t v)
{
    return std::uint16_t((v >> 8) | (v << 8));
}

std::uint32_t swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

}  // namespace

void GIM_Image::set(int x, int y, std::uint32_t value)
{
    if (contains(x, y)) pixels_[std::size_t(y) * header_.width + std::size_t(x)] = value;
}

std::uint32_t GIM_Image::get(int x, int y) const
{
    if (!contains(x, y)) return 0;
    return pixels_[std::size_t(y) * header_.width + std::size_t(x)];
}

void GIM_Image::set32(int x, int y, RGBA colour)
{
    // Pixels of 16-bit pictures are held as full packed colours too; only transferTile narrows
    // them to 5:6:5.
    if (header_.bpp != 16 && header_.bpp != 32) fail("Not implemented (set32)");
    set(x, y, colour.packed());
}

RGBA GIM_Image::get32(int x, int y) const
{
    if (header_.bpp != 16 && header_.bpp != 32) fail("Not implemented (get32)");
    return RGBA::fromPacked(get(x, y));
}

int GIM_Image::paletteCount() const
{
    if (!palette_) return 0;
    std::uint64_t count = std::uint64_t(palette_->width()) * std::uint64_t(palette_->height());
    // Two 16-bit sides can multiply to 4294836225, more than an int holds.
    return count > INT_MAX ? INT_MAX : int(count);
}

RGBA GIM_Image::getPaletteColor(int i) const
{
    if (!palette_) {
        // At 4 bits, index 15 gives 15 * 255 / 16 = 239, so the ramp stops short of 255. The
        // product is formed in 64 bits because i may be as large as 4294967295 after the cast.
        std::uint64_t grey = std::uint64_t(std::uint32_t(i)) * 255 / (std::uint64_t(1) << header_.bpp);
        auto g = std::uint8_t(grey);
        return RGBA(g, g, g, g);
    }
    // Colour i is pixel (i, 0) of the usual one-row palette; taller palettes continue row by
    // row. Indices beyond the palette read outside it, as transparent black.
    int w = palette_->width();
    if (i < 0 || w == 0) return kTransparentBlack;
    // In a palette 16 wide, colour 18 is pixel (2, 1).
    return RGBA::fromPacked(palette_->get(i % w, i / w));
}

void GIM_Image::setPaletteColor(int i, RGBA colour)
{
    if (!palette_) return;
    int w = palette_->width();
    if (i < 0 || w == 0) return;
    // The change stays in the palette picture's memory until writePixels carries it to the stream.
    palette_->set(i % w, i / w, colour.packed());
}

bool GIM_Image::contains(int x, int y) const
{
    return x >= 0 && x < header_.width && y >= 0 && y < header_.height;
}

void GIM_Image::readHeader(Stream& source, bool littleEndian)
{
    // The zeroed buffer makes the missing fields of a truncated header read as 0.
    std::uint8_t raw[GimImageHeader::kSize] = {};
    readUpTo(source, raw);
    GimImageHeader h;
    h.unused0 = le32(raw);
    std::uint16_t fields[30];
    for (int i = 0; i < 30; ++i) fields[i] = le16(raw + 4 + 2 * i);
    if (!littleEndian) {
        // Big-endian files store the first field as one 32-bit value and all others as 16-bit
        // values.
        h.unused0 = swap32(h.unused0);
        for (auto& f : fields) f = swap16(f);
    }
    h.format = fields[0];
    h.order = fields[1];
    h.width = fields[2];
    h.height = fields[3];
    h.bpp = fields[4];
    h.tileWidth = fields[5];
    h.tileHeight = fields[6];
    for (int i = 0; i < 23; ++i) h.rest[std::size_t(i)] = fields[7 + i];
    header_ = h;
}

void GIM_Image::allocatePixels()
{
    pixels_.assign(std::size_t(header_.width) * header_.height, 0);
}

std::uint64_t GIM_Image::tileBytes() const
{
    return std::uint64_t(header_.tileWidth) * header_.tileHeight * header_.bpp / 8;
}

std::uint64_t GIM_Image::pixelDataBytes() const
{
    if (header_.width == 0 || header_.height == 0) return 0;
    if (header_.tileWidth == 0 || header_.tileHeight == 0) return 0;
    // Partly covered tiles count in full: 100 pixels across tiles 16 wide need (100 + 15) / 16 = 7
    // tiles.
    std::uint64_t tilesX = (std::uint64_t(header_.width) + header_.tileWidth - 1) / header_.tileWidth;
    std::uint64_t tilesY = (std::uint64_t(header_.height) + header_.tileHeight - 1) / header_.tileHeight;
    return tilesX * tilesY * tileBytes();
}

// Calls fn with the top-left pixel of each tile, left to right and then downwards. readPixels and
// writePixels seek only once and depend on this order matching the stored one.
template <typename Fn>
void GIM_Image::forEachTile(Fn fn)
{
    // A tile of zero width or height would never advance the loops below.
    if (header_.tileWidth == 0 || header_.tileHeight == 0) fail("GIM tile size of 0");
    for (int y = 0; y < header_.height; y += header_.tileHeight)
        for (int x = 0; x < header_.width; x += header_.tileWidth) fn(x, y);
}

void GIM_Image::transferTile(int x, int y, MutableByteSpan buffer, bool toBuffer)
{
    unsigned bpp = header_.bpp;
    if (bpp != 4 && bpp != 8 && bpp != 16 && bpp != 32) fail(fmt::sprintf("Unprocessed BPP (%d)", bpp));
    const int tw = header_.tileWidth;
    const int th = header_.tileHeight;
    if (buffer.size() < tileBytes()) fail("GIM tile buffer too small");
    // k numbers the pixels of the tile, not of the picture. It also advances over pixels beyond
    // the edge, so the buffer position stays right for the next row.
    std::size_t k = 0;
    for (int row = 0; row < th; ++row) {
        for (int col = 0; col < tw; ++col, ++k) {
            int px = x + col;
            int py = y + row;
            bool inside = contains(px, py);
            if (toBuffer) {
                // Pixels beyond the picture's edge are stored as zero.
                std::uint32_t v = inside ? get(px, py) : 0;
                switch (bpp) {
                    case 32:
                        putLe32(&buffer[k * 4], v);
                        break;
                    case 16:
                        putLe16(&buffer[k * 2],
                                inside ? std::uint16_t(ColorFormat::RGB565.pack(RGBA::fromPacked(v))) : 0);
                        break;
                    case 8:
                        buffer[k] = std::uint8_t(v);
                        break;
                    case 4: {
                        std::uint8_t& b = buffer[k / 2];
                        // The left pixel of each pair sits in the low four bits.
                        if (k % 2 == 0)
                            b = std::uint8_t((b & 0xF0) | (v & 0x0F));
                        else
                            b = std::uint8_t((b & 0x0F) | ((v & 0x0F) << 4));
                        break;
                    }
                }
            } else {
                if (!inside) continue;
                std::uint32_t v = 0;
                switch (bpp) {
                    case 32:
                        v = le32(&buffer[k * 4]);
                        break;
                    case 16:
                        // RGB565 has no alpha bits, so colours read from 16-bit data have alpha 0.
                        v = ColorFormat::RGB565.unpack(le16(&buffer[k * 2])).packed();
                        break;
                    case 8:
                        v = buffer[k];
                        break;
                    case 4:
                        // Pixel 5 is the high half of byte 2.
                        v = (k % 2 == 0) ? (buffer[k / 2] & 0x0F) : (buffer[k / 2] >> 4);
                        break;
                }
                set(px, py, v);
            }
        }
    }
}

// Reads this picture only; unlike writePixels it does not go on to the palette, whose pixels need
// a call of their own.
void GIM_Image::readPixels()
{
    if (pixels_.size() != std::size_t(header_.width) * header_.height) allocatePixels();
    Bytes tile(tileBytes());
    pixelStream_->seek(0);
    forEachTile([&](int x, int y) {
        std::size_t got = readUpTo(*pixelStream_, tile);
        // The buffer is shared by all tiles, so without this a short read would leave bytes of the
        // previous tile in place.
        std::fill(tile.begin() + std::ptrdiff_t(got), tile.end(), 0);
        transferTile(x, y, tile, false);
    });
}

void GIM_Image::writePixels()
{
    Bytes tile(tileBytes());
    pixelStream_->seek(0);
    forEachTile([&](int x, int y) {
        std::fill(tile.begin(), tile.end(), 0);
        transferTile(x, y, tile, true);
        pixelStream_->write(tile);
    });
    // The palette writes to its own pixel stream, which must be set as well.
    if (palette_) palette_->writePixels();
}

}  // namespace quill
