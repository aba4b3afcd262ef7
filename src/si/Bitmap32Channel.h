// One channel of a Bitmap32 seen as an 8-bit greyscale picture: reading and writing it reads
// and writes that byte of the owner's pixels. It keeps its owner alive and has no pixels of
// its own; its palette is the grey ramp RGBA(i, i, i, 255), though it reports no entries.
#pragma once

#include <memory>

#include "Bitmap32.h"

namespace quill {

class Bitmap32::Channel : public Image {
public:
    // index 0 red, 1 green, 2 blue, 3 alpha.
    Channel(std::shared_ptr<Bitmap32> owner, int index);

    std::uint8_t bitsPerPixel() const override { return 8; }
    int width() const override { return owner_->width(); }
    int height() const override { return owner_->height(); }
    // Stores the low 8 bits of value; ignored outside the picture.
    void set(int x, int y, std::uint32_t value) override;
    // 0xFFFFFFFF outside the picture.
    std::uint32_t get(int x, int y) const override;
    bool isPaletted() const override { return true; }
    RGBA getPaletteColor(int i) const override;

    int index() const { return index_; }

private:
    std::shared_ptr<Bitmap32> owner_;
    int index_;
};

}  // namespace quill
