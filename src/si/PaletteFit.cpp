/*
 * Returns a copy of the palette once nothing rules it out; the scan of every pixel comes last,
 * being the dearest test.
 */
#include "PaletteFit.h"

#include <algorithm>

namespace quill {

std::vector<RGBA> paletteToWrite(const Image& image, bool entriesHoldAlpha)
{
    if (!image.isPaletted()) return {};
    const int count = image.paletteCount();
    if (count < 1 || count > 256) return {};
    std::vector<RGBA> palette = image.palette();
    if (!entriesHoldAlpha && std::any_of(palette.begin(), palette.end(), [](RGBA c) { return c.a != 255; })) return {};
    // With 16 entries, index 15 passes and 16 already refuses the palette.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.get(x, y) >= std::uint32_t(count)) return {};
    return palette;
}

}  // namespace quill
