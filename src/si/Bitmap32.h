// A picture of packed colours (RGBA.h), width × height values in row-major order, with an
// optional colour key: while it is enabled, pixels equal to the key read as transparent black
// without the pixel memory changing.
#pragma once

#include <memory>
#include <vector>

#include "Image.h"

namespace quill {

class Bitmap8;

class Bitmap32 : public Image {
public:
    class Channel;  // Bitmap32Channel.h

    // All pixels transparent black, no colour key.
    Bitmap32(int width, int height);

    std::uint8_t bitsPerPixel() const override { return 32; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Ignored outside the picture.
    void set(int x, int y, std::uint32_t value) override;
    // 0 outside the picture; transparent black for a pixel equal to the enabled colour key.
    std::uint32_t get(int x, int y) const override;
    Bytes data() const override;
    // The pixels and the key value; the key is not enabled in the copy.
    ImagePtr clone() const override;
    // Enables the colour key with colour; the pixels stay as they are.
    void makeTransparent(RGBA colour) override;
    // A Channel view over this picture (0 red, 1 green, 2 blue, 3 alpha).
    ImagePtr channel(int index) override;

    // The packed value of the pixel inside the pixel memory, or null outside the picture.
    virtual std::uint32_t* pixelAt(int x, int y);
    // Colours by descending count of their raw pixel values, at most n of them. Colours with
    // equal counts are listed by ascending packed value.
    virtual std::vector<RGBA> mostFrequentColors(int n) const;
    // A palette of n colours that favours frequent colours yet keeps far-apart ones (prints its
    // progress on standard output).
    virtual std::vector<RGBA> reducedPalette(int n) const;
    // The picture mapped onto its n most frequent colours.
    virtual std::shared_ptr<Bitmap8> toBitmap8(int n) const;

    bool colorKeyEnabled() const { return keyEnabled_; }
    RGBA colorKey() const { return key_; }

private:
    std::vector<std::pair<std::uint32_t, std::uint64_t>> countColors() const;

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    bool keyEnabled_ = false;
    RGBA key_;
};

}  // namespace quill
