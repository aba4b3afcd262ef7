/*
 * Recognises, loads and saves TGA pictures. Recognition looks only at the fixed-size header, and
 * loading is handed whole to TGALoader. Saving first asks paletteToWrite for a palette: a
 * non-empty answer selects a colour map followed by one-byte indexes, an empty one selects
 * four-byte pixels. The file is built in memory and goes to the target in a single write.
 */
#include "ImageFileFormat_TGA.h"

#include <cstring>

#include <fmt/printf.h>

#include "PaletteFit.h"
#include "TGALoader.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::uint8_t kFooter[26] = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                      'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

}  // namespace

int ImageFileFormat_TGA::check(Stream& source)
{
    std::uint8_t h[TgaHeader::kSize];
    // A source shorter than the header scores 0 before any field is parsed.
    if (readUpTo(source, h) != sizeof h) return 0;
    TgaHeader t = TgaHeader::parse(h);
    return tgaImageType(t.imageType) && t.width <= TgaHeader::kMaxSide && t.height <= TgaHeader::kMaxSide ? 5 : 0;
}

ImagePtr ImageFileFormat_TGA::read(const StreamPtr& source)
{
    return TGALoader(*source).load();
}

bool ImageFileFormat_TGA::write(const Image& image, const StreamPtr& target)
{
    const int width = image.width();
    const int height = image.height();
    // Width and height are 16-bit fields.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF)
        fail(fmt::sprintf("Cannot write a %dx%d picture as TGA", width, height));

    // The colour map is written with 24-bit entries: common readers do not take 32-bit ones, so a
    // translucent palette is written as colours.
    const std::vector<RGBA> palette = paletteToWrite(image, false);
    const bool mapped = !palette.empty();

    std::uint8_t h[TgaHeader::kSize] = {};
    h[1] = mapped ? 1 : 0;
    h[2] = mapped ? 1 : 2;
    // For true colour the palette is empty, so this length is 0 and the pixels follow the header
    // directly.
    putLe16(h + 5, std::uint16_t(palette.size()));
    h[7] = mapped ? 24 : 0;
    putLe16(h + 12, std::uint16_t(width));
    putLe16(h + 14, std::uint16_t(height));
    h[16] = mapped ? 8 : 32;
    h[17] = mapped ? 0x28 : 0x20;
    Bytes out(h, h + TgaHeader::kSize);
    // TGA stores blue first: red 255, green 128, blue 0 becomes the bytes 0, 128, 255.
    for (const RGBA& c : palette) out.insert(out.end(), {c.b, c.g, c.r});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (mapped) {
                out.push_back(std::uint8_t(image.get(x, y)));
            } else {
                RGBA c = image.getColor(x, y);
                out.insert(out.end(), {c.b, c.g, c.r, c.a});
            }
        }
    out.insert(out.end(), std::begin(kFooter), std::end(kFooter));
    target->write(out);
    return false;
}

}  // namespace quill
