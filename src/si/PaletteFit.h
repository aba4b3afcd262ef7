// The one rule by which the PNG and TGA writers choose between a paletted file and a file of
// colours. Both formats hold a palette of 1 to 256 entries that every pixel must name; a picture
// they cannot store that way is written as the colours it shows (getColor of every pixel), so
// that the file always shows what the picture shows.
#pragma once

#include <vector>

#include "Image.h"

namespace quill {

// The entries to write with the picture's own indices, or none when the picture is to be
// written as colours: it is not paletted; its palette is empty (an indexed GIM without a palette
// block shows a grey ramp) or longer than 256 entries; a pixel's index is past the palette (such
// a pixel shows the entry of its index modulo the palette size, which no entry of the file could
// say); or some entry is translucent and the format's entries hold no alpha
// (entriesHoldAlpha false).
std::vector<RGBA> paletteToWrite(const Image& image, bool entriesHoldAlpha);

}  // namespace quill
