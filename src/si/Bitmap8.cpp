/*
 * Keeps indices and palette apart: set and get move raw indices, get32 turns them into colours,
 * and palette changes recolour pixels without touching an index.
 */
#include "Bitmap8.h"

#include <utility>

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

std::string paletteIndexError(int index, int count)
{
    return fmt::sprintf("Palette index %d out of range (%d entries)", index, count);
}

Bitmap8::Bitmap8(int width, int height) : width_(width), height_(height)
{
    checkPictureSize(width, height);
    pixels_.assign(std::size_t(width) * std::size_t(height), 0);
}

void Bitmap8::set(int x, int y, std::uint32_t value)
{
    if (contains(x, y)) pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)] = std::uint8_t(value);
}

std::uint32_t Bitmap8::get(int x, int y) const
{
    if (!contains(x, y)) return 0;
    return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

RGBA Bitmap8::get32(int x, int y) const
{
    // This test must come first, since the remainder below would divide by zero. With 16 entries,
    // index 18 shows entry 2; a position outside the picture shows entry 0.
    if (palette_.empty()) return kTransparentBlack;
    return palette_[get(x, y) % palette_.size()];
}

int Bitmap8::setPaletteCount(int n)
{
    if (n < 0) fail(fmt::sprintf("Invalid palette size %d", n));
    // Shrinking drops the last entries but leaves the pixels' indices, which get32 then wraps
    // around the smaller palette.
    palette_.resize(std::size_t(n), kTransparentBlack);
    return paletteCount();
}

RGBA Bitmap8::getPaletteColor(int i) const
{
    if (i < 0 || std::size_t(i) >= palette_.size()) fail(paletteIndexError(i, paletteCount()));
    return palette_[std::size_t(i)];
}

void Bitmap8::setPaletteColor(int i, RGBA colour)
{
    if (i < 0 || std::size_t(i) >= palette_.size()) fail(paletteIndexError(i, paletteCount()));
    palette_[std::size_t(i)] = colour;
}

void Bitmap8::swapPaletteEntries(int i, int j)
{
    int count = paletteCount();
    if (i < 0 || j < 0 || i >= count || j >= count) return;
    std::swap(palette_[std::size_t(i)], palette_[std::size_t(j)]);
}

}  // namespace quill
