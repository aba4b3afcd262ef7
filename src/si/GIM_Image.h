// One picture (or palette) of a GIM file, the PSP's native texture format. It keeps the file's
// own layout: the 64-byte image header, the bit depth, and a window onto the block's pixel
// data in the source stream, so that a changed picture can be written back in place.
//
// Pixel data is stored in tiles of 16 bytes' width (tileWidth pixels: 8 at 16 bits, 4 at 32, 32
// at 4, 16 at 8) and tileHeight rows. Tiles run left to right, then downwards; inside a tile the
// rows run top to bottom. Edge tiles are stored whole: pixels beyond the picture are skipped
// when reading and written as zero. Pixel values are little-endian in both byte orders of the
// file. The pixels are packed colours (RGBA.h) for 16- and 32-bit pictures, palette indices for
// 4- and 8-bit ones.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Image.h"
#include "stream/Stream.h"

namespace quill {

// The image header at the start of an image or palette block's content, as typed fields.
struct GimImageHeader {
    static constexpr std::size_t kSize = 64;

    std::uint32_t unused0 = 0;
    std::uint16_t format = 0;  // 0 16-bit colour, 3 32-bit colour, 4 4-bit index, 5 8-bit index
    std::uint16_t order = 0;   // not used: the data is always read as tiles
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t bpp = 0;         // 4, 8, 16 or 32
    std::uint16_t tileWidth = 0;   // replaced by the tile width of the pixel format
    std::uint16_t tileHeight = 0;  // rows per tile
    std::array<std::uint16_t, 23> rest{};
};

class GIM_Image : public Image {
public:
    GIM_Image() = default;

    std::uint8_t bitsPerPixel() const override { return std::uint8_t(header_.bpp); }
    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    // A position outside the picture is ignored by set and reads as 0.
    void set(int x, int y, std::uint32_t value) override;
    std::uint32_t get(int x, int y) const override;
    // Colours for 16- and 32-bit pictures; other depths fail.
    void set32(int x, int y, RGBA colour) override;
    RGBA get32(int x, int y) const override;
    // The palette picture's width × height, 0 without a palette.
    int paletteCount() const override;
    // Colour i of the palette; without a palette the grey i × 255 / 2^bpp in all four channels.
    RGBA getPaletteColor(int i) const override;
    // Stores colour i in the palette picture; nothing happens without a palette.
    void setPaletteColor(int i, RGBA colour) override;
    bool contains(int x, int y) const override;

    // Reads the 64 header bytes (byte-swapped for big-endian files). The pixels are allocated
    // separately (allocatePixels), once the reader has checked the header against the data.
    virtual void readHeader(Stream& source, bool littleEndian);
    // Moves the tile whose top-left pixel is (x, y) between the pixels and buffer, converting
    // with the pixel format: toBuffer true writes pixels into buffer, false reads them from it.
    virtual void transferTile(int x, int y, MutableByteSpan buffer, bool toBuffer);
    // Reads every tile from the start of the pixel stream; missing bytes read as zero.
    virtual void readPixels();
    // Writes every tile from the start of the pixel stream, then the palette's pixels.
    virtual void writePixels();

    // width × height pixels, all 0.
    void allocatePixels();
    // The bytes of one tile and of all tiles of the picture.
    std::uint64_t tileBytes() const;
    std::uint64_t pixelDataBytes() const;

    const GimImageHeader& header() const { return header_; }
    GimImageHeader& header() { return header_; }
    const StreamPtr& pixelStream() const { return pixelStream_; }
    void setPixelStream(StreamPtr stream) { pixelStream_ = std::move(stream); }
    const std::shared_ptr<GIM_Image>& paletteImage() const { return palette_; }
    void setPaletteImage(std::shared_ptr<GIM_Image> palette) { palette_ = std::move(palette); }

private:
    template <typename Fn>
    void forEachTile(Fn fn);

    GimImageHeader header_;
    StreamPtr pixelStream_;
    std::shared_ptr<GIM_Image> palette_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace quill
