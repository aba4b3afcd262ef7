// A picture of palette indices (one byte per pixel, row-major) with its palette. It reports 8
// bits per pixel also for pictures whose files store 4-bit indices.
#pragma once

#include <vector>

#include "Image.h"

namespace quill {

class Bitmap8 : public Image {
public:
    // All indices 0, an empty palette.
    Bitmap8(int width, int height);

    std::uint8_t bitsPerPixel() const override { return 8; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Stores the low 8 bits; ignored outside the picture.
    void set(int x, int y, std::uint32_t value) override;
    // The index, 0 outside the picture.
    std::uint32_t get(int x, int y) const override;
    Bytes data() const override { return pixels_; }
    // The palette entry of the index modulo the palette size; transparent black while the
    // palette is empty.
    RGBA get32(int x, int y) const override;
    // The same colour as get32: a pixel whose index is past the palette (files do hold them)
    // shows a colour like every other pixel instead of failing whoever reads the picture.
    RGBA getColor(int x, int y) const override { return get32(x, y); }
    int paletteCount() const override { return int(palette_.size()); }
    // New entries are transparent black.
    int setPaletteCount(int n) override;
    // Both fail with "Palette index %d out of range (%d entries)" for an index beyond the
    // palette.
    RGBA getPaletteColor(int i) const override;
    void setPaletteColor(int i, RGBA colour) override;

    // Exchanges two entries when both exist, otherwise does nothing.
    virtual void swapPaletteEntries(int i, int j);

private:
    int width_;
    int height_;
    Bytes pixels_;
    std::vector<RGBA> palette_;
};

// The message of a palette index beyond the palette.
std::string paletteIndexError(int index, int count);

}  // namespace quill
