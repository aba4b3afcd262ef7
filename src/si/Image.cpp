/*
 * Supplies the behaviour pictures share, built on the virtual get, set, width and height, so a
 * class overrides only what differs. get and set carry raw values, an index or a packed colour,
 * while get32, set32 and getColor deal in colours. Operations such as apply, drawOnto and copyFrom
 * go through those calls pixel by pixel, and saving is handed to the format
 * ImageFileFormatProvider finds. Features a class does not support either fail or do nothing,
 * depending on the default.
 */
#include "Image.h"

#include <unordered_map>

#include <fmt/printf.h>

#include "ImageFileFormatProvider.h"
#include "base/Error.h"

namespace quill {

Bytes Image::data() const
{
    return {};
}

void Image::set32(int x, int y, RGBA colour)
{
    if (bitsPerPixel() != 32) fail("Not implemented (set32)");
    set(x, y, colour.packed());
}

RGBA Image::get32(int x, int y) const
{
    if (bitsPerPixel() != 32) fail("Not implemented (get32)");
    return RGBA::fromPacked(get(x, y));
}

ImagePtr Image::apply(bool copy, const ColorFunction& fn)
{
    if (copy) {
        ImagePtr copied = clone();
        // Bitmap8, the channel view and GIM_Image keep no copy of themselves.
        if (!copied) fail("Not implemented (clone)");
        // The copy is then changed in place. For a Bitmap32 with an enabled key the outcome
        // differs from a direct call: the clone's key is off, so fn sees the stored colours
        // instead of transparent black.
        return copied->apply(false, fn);
    }
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x) set32(x, y, fn(x, y, get32(x, y)));
    // This needs the picture to be owned by a shared_ptr.
    return shared_from_this();
}

ImagePtr Image::clone() const
{
    return nullptr;
}

RGBA Image::getColor(int x, int y) const
{
    if (isPaletted()) return getPaletteColor(int(get(x, y)));
    return RGBA::fromPacked(get(x, y));
}

bool Image::isPaletted() const
{
    return bitsPerPixel() <= 8;
}

int Image::paletteCount() const
{
    return 0;
}

int Image::setPaletteCount(int)
{
    // The request is ignored here, so callers must go by the returned count, not by the number
    // they asked for.
    return paletteCount();
}

RGBA Image::getPaletteColor(int) const
{
    return kTransparentBlack;
}

void Image::setPaletteColor(int, RGBA) {}

std::vector<RGBA> Image::palette() const
{
    std::vector<RGBA> out;
    int count = paletteCount();
    out.reserve(std::size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) out.push_back(getPaletteColor(i));
    return out;
}

std::vector<RGBA> Image::createPalette(int) const
{
    fail("Not implemented: createPalette");
}

int Image::nearestPaletteIndex(RGBA colour) const
{
    int best = 0;
    std::uint32_t bestDistance = UINT32_MAX;
    int count = paletteCount();
    for (int i = 0; i < count; ++i) {
        std::uint32_t d = colorDistance(getPaletteColor(i), colour);
        // The strict comparison keeps the lowest index among equally near entries; an empty
        // palette gives 0.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void Image::drawOnto(Image& target, int offsetX, int offsetY, float opacity) const
{
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            FloatColor s = FloatColor::from(get32(x, y));
            FloatColor d = FloatColor::from(target.get32(x + offsetX, y + offsetY));
            s.a *= opacity;
            // With both alphas 1 and opacity 0.5, k is 0.5: the colours mix half and half and the
            // alpha sums to 1.5 before toRGBA.
            float k = (1 - s.a) * d.a;
            // The colour is not divided by the resulting alpha, and the alpha is a plain sum:
            // this is the blend the pictures were made for, not the textbook "over" operator.
            FloatColor result{s.r * s.a + d.r * k, s.g * s.a + d.g * k, s.b * s.a + d.b * k, s.a + d.a};
            target.set32(x + offsetX, y + offsetY, result.toRGBA());
        }
    }
}

void Image::copyFrom(const Image& source, bool remap)
{
    if (source.isPaletted()) {
        setPaletteCount(source.paletteCount());
        // Read back, since a class may not take the count asked for.
        int count = paletteCount();
        for (int i = 0; i < count; ++i) setPaletteColor(i, source.getPaletteColor(i));
    }
    if (remap && isPaletted() && !source.isPaletted()) {
        // The target's own entry count sets how many colours are requested, and the palette must
        // be final before nearest matching starts below.
        std::vector<RGBA> p = source.createPalette(paletteCount());
        for (std::size_t i = 0; i < p.size(); ++i) setPaletteColor(int(i), p[i]);
    }
    bool sourcePaletted = source.isPaletted();
    bool thisPaletted = isPaletted();
    // The palette does not change while the pixels are mapped, so each distinct colour is
    // matched once.
    std::unordered_map<std::uint32_t, std::uint32_t> nearest;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // Between two paletted pictures the index is copied unchanged, which keeps its colour
            // only because the palette was copied first.
            if (sourcePaletted && thisPaletted) {
                set(x, y, source.get(x, y));
            } else if (thisPaletted) {
                RGBA colour = source.get32(x, y);
                auto it = nearest.find(colour.packed());
                if (it == nearest.end())
                    it = nearest.emplace(colour.packed(), std::uint32_t(nearestPaletteIndex(colour))).first;
                set(x, y, it->second);
            } else {
                set32(x, y, source.get32(x, y));
            }
        }
    }
}

void Image::makeTransparent(RGBA colour)
{
    if (isPaletted()) {
        int count = paletteCount();
        // Every matching entry is cleared, duplicates included, and the pixels using them change
        // without being visited.
        for (int i = 0; i < count; ++i)
            if (getPaletteColor(i) == colour) setPaletteColor(i, kTransparentBlack);
        return;
    }
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x)
            if (get32(x, y) == colour) set32(x, y, kTransparentBlack);
}

bool Image::save(const std::string& fileName, const std::string& formatName) const
{
    std::string name = formatName;
    if (name.empty()) {
        auto dot = fileName.rfind('.');
        auto slash = fileName.find_last_of("/\\");
        // A dot counts only after the last separator: out/pic.gim gives gim, while a.b/pic gives
        // no name.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name = fileName.substr(dot + 1);
    }
    return ImageFileFormatProvider::find(name).write(*this, fileName);
}

bool Image::write(const StreamPtr& target, const std::string& formatName) const
{
    return ImageFileFormatProvider::find(formatName).write(*this, target);
}

bool Image::contains(int x, int y) const
{
    return x >= 0 && x < width() && y >= 0 && y < height();
}

ImagePtr Image::channel(int)
{
    fail("Channel getter not implemented");
}

void checkPictureSize(int width, int height)
{
    // Zero is allowed and gives an empty picture.
    if (width < 0 || height < 0) fail(fmt::sprintf("Invalid picture size %dx%d", width, height));
}

}  // namespace quill
