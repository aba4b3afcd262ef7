// The one abstract picture of the image library. Every operation is virtual, so conversions
// (copyFrom), blending (drawOnto) and palette matching work between any two implementations:
// Bitmap32 (colour pixels), Bitmap8 (palette indices), Bitmap32::Channel (one channel of a
// Bitmap32) and the format-specific GIM_Image.
//
// Pixel coordinates are x (column, 0 at the left) and y (row, 0 at the top). A raw pixel value
// is an unsigned 32-bit number whose meaning depends on the image: a packed colour (RGBA.h) or
// a palette index. Images are shared by reference (ImagePtr); a reader that returns several
// pictures in one result puts them into the frame list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RGBA.h"
#include "stream/Stream.h"

namespace quill {

class Image;
using ImagePtr = std::shared_ptr<Image>;

class Image : public std::enable_shared_from_this<Image> {
public:
    using ColorFunction = std::function<RGBA(int x, int y, RGBA colour)>;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image() = default;

    virtual std::uint8_t bitsPerPixel() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void set(int x, int y, std::uint32_t value) = 0;
    virtual std::uint32_t get(int x, int y) const = 0;
    // The pixel memory as bytes; empty for images that keep none.
    virtual Bytes data() const;
    // Colour access for 32-bit images; other depths fail.
    virtual void set32(int x, int y, RGBA colour);
    virtual RGBA get32(int x, int y) const;
    // Runs fn over every pixel (rows top to bottom, each left to right) and stores its result;
    // with copy, on a clone of this image. Returns the image that was changed.
    virtual ImagePtr apply(bool copy, const ColorFunction& fn);
    // A copy of the image, or null for classes that cannot copy themselves.
    virtual ImagePtr clone() const;
    virtual RGBA getColor(int x, int y) const;
    virtual bool isPaletted() const;
    virtual int paletteCount() const;
    virtual int setPaletteCount(int n);
    virtual RGBA getPaletteColor(int i) const;
    virtual void setPaletteColor(int i, RGBA colour);
    virtual std::vector<RGBA> palette() const;
    // No class provides it: every image fails with "Not implemented: createPalette".
    virtual std::vector<RGBA> createPalette(int n) const;
    // The entry nearest to colour (colorDistance); the lowest index on ties, 0 without entries.
    virtual int nearestPaletteIndex(RGBA colour) const;
    virtual void drawOnto(Image& target, int offsetX, int offsetY, float opacity) const;
    virtual void copyFrom(const Image& source, bool remap);
    virtual void makeTransparent(RGBA colour);
    // formatName empty: the file name's extension names the format (case-sensitive).
    virtual bool save(const std::string& fileName, const std::string& formatName = {}) const;
    virtual bool write(const StreamPtr& target, const std::string& formatName) const;
    virtual bool contains(int x, int y) const;
    virtual ImagePtr channel(int index);

    std::vector<ImagePtr>& frames() { return frames_; }
    const std::vector<ImagePtr>& frames() const { return frames_; }

private:
    std::vector<ImagePtr> frames_;
};

// Refuses a negative width or height before it sizes the pixel memory ("Invalid picture size
// %dx%d").
void checkPictureSize(int width, int height);

}  // namespace quill
