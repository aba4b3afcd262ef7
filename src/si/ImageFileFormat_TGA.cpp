#include "ImageFileFormat_TGA.h"

#include <cstring>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "PaletteFit.h"
#include "stream/Error.h"

namespace quill {

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr unsigned kMaxSide = 4096;
constexpr std::uint8_t kFooter[26] = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                      'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

struct TgaHeader {
    unsigned idLength, colourMapType, imageType, firstEntry, mapLength, entrySize;
    unsigned xOrigin, yOrigin, width, height, bitsPerPixel, descriptor;

    static TgaHeader parse(const std::uint8_t* h)
    {
        return {h[0],        h[1],         h[2],         le16(h + 3),  le16(h + 5), h[7],
                le16(h + 8), le16(h + 10), le16(h + 12), le16(h + 14), h[16],       h[17]};
    }
};

bool knownType(unsigned type)
{
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 9:
        case 10:
        case 11:
        case 32:
        case 33:
            return true;
        default:
            return false;
    }
}

// One colour of the given size in bits from p. 16-bit values hold 5 bits each of blue, green and
// red; their top bit is alpha when the descriptor announces an alpha bit.
RGBA decodeColour(const std::uint8_t* p, unsigned bits, bool alphaBit)
{
    switch (bits) {
        case 16: {
            std::uint16_t v = le16(p);
            auto scale = [](unsigned f) { return std::uint8_t(f * 255 / 31); };
            std::uint8_t a = alphaBit ? ((v & 0x8000) ? 255 : 0) : 255;
            return RGBA(scale((v >> 10) & 31), scale((v >> 5) & 31), scale(v & 31), a);
        }
        case 24:
            return RGBA(p[2], p[1], p[0], 255);
        default:
            return RGBA(p[2], p[1], p[0], p[3]);
    }
}

}  // namespace

int ImageFileFormat_TGA::check(Stream& source)
{
    std::uint8_t h[kHeaderSize];
    if (readUpTo(source, h) != sizeof h) return 0;
    TgaHeader t = TgaHeader::parse(h);
    return knownType(t.imageType) && t.width <= kMaxSide && t.height <= kMaxSide ? 5 : 0;
}

ImagePtr ImageFileFormat_TGA::read(const StreamPtr& source)
{
    Stream& in = *source;
    std::uint8_t raw[kHeaderSize];
    if (readUpTo(in, raw) != sizeof raw) fail("Truncated TGA file");
    TgaHeader t = TgaHeader::parse(raw);
    in.seek(std::int64_t(t.idLength), Origin::Current);
    if (t.width > kMaxSide || t.height > kMaxSide)
        fail(fmt::sprintf("TGA too large (%dx%d, 4096 at most)", t.width, t.height));
    // The origin only places the picture on a screen; it does not change how the rows are
    // stored (GIMP, for one, writes the height as the y origin of top-down files), so it is
    // ignored.

    const bool topDown = (t.descriptor & 0x20) != 0;
    const bool alphaBit = (t.descriptor & 0x0F) != 0;
    auto rowY = [&](unsigned r) { return int(topDown ? r : t.height - 1 - r); };
    auto colourBytes = [&](unsigned bits) -> unsigned {
        if (bits == 16) return 2;
        if (bits == 24) return 3;
        if (bits == 32) return 4;
        // The message names the colour map entry size even when the pixels are at fault.
        fail(fmt::sprintf("Invalid TGA Color Map Depth %d", t.entrySize));
    };
    // The bytes must be in the file before they size the picture.
    auto requireBytes = [&](std::uint64_t count) {
        std::uint64_t left = in.size() - std::min(in.size(), in.position());
        if (count > left) fail("Truncated TGA pixel data");
    };
    const std::uint64_t pixelCount = std::uint64_t(t.width) * t.height;

    switch (t.imageType) {
        case 0:
            return nullptr;
        case 1: {
            unsigned count = t.firstEntry + t.mapLength;
            if (count > 256) fail("Not implemented multibyte mapped images");
            unsigned entryBytes = colourBytes(t.entrySize);
            // Pixels of another size would be read as one byte each, shifting every row.
            if (t.bitsPerPixel != 8)
                fail(fmt::sprintf("TGA colour-mapped pixels of %d bits not supported", t.bitsPerPixel));
            requireBytes(std::uint64_t(t.mapLength) * entryBytes + pixelCount);
            auto image = std::make_shared<Bitmap8>(int(t.width), int(t.height));
            image->setPaletteCount(int(count));
            Bytes map = in.readBytes(std::size_t(t.mapLength) * entryBytes);
            for (unsigned i = 0; i < t.mapLength; ++i)
                image->setPaletteColor(int(t.firstEntry + i),
                                       decodeColour(map.data() + i * entryBytes, t.entrySize, alphaBit));
            Bytes row(t.width);
            for (unsigned r = 0; r < t.height; ++r) {
                in.readExact(row);
                for (unsigned x = 0; x < t.width; ++x) image->set(int(x), rowY(r), row[x]);
            }
            return image;
        }
        case 2: {
            unsigned bytes = colourBytes(t.bitsPerPixel);
            // A true-colour file may still carry a colour map (colour map type 1), for programs
            // that show it on a paletted screen; it comes before the rows and is skipped. Its
            // entries are not decoded, so any entry size is skipped by its whole bytes.
            const std::uint64_t mapBytes =
                t.colourMapType != 0 ? std::uint64_t(t.mapLength) * ((t.entrySize + 7) / 8) : 0;
            requireBytes(mapBytes + pixelCount * bytes);
            in.seek(std::int64_t(mapBytes), Origin::Current);
            auto image = std::make_shared<Bitmap32>(int(t.width), int(t.height));
            Bytes row(std::size_t(t.width) * bytes);
            for (unsigned r = 0; r < t.height; ++r) {
                in.readExact(row);
                for (unsigned x = 0; x < t.width; ++x)
                    image->set32(int(x), rowY(r), decodeColour(row.data() + x * bytes, t.bitsPerPixel, alphaBit));
            }
            return image;
        }
        case 3:
        case 9:
        case 10:
        case 11:
        case 32:
        case 33:
            fail(fmt::sprintf("Unimplemented tga colour map type: %d", t.imageType));
        default:
            fail(fmt::sprintf("Invalid tga colour map type: %d", t.imageType));
    }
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

    std::uint8_t h[kHeaderSize] = {};
    h[1] = mapped ? 1 : 0;
    h[2] = mapped ? 1 : 2;
    putLe16(h + 5, std::uint16_t(palette.size()));
    h[7] = mapped ? 24 : 0;
    putLe16(h + 12, std::uint16_t(width));
    putLe16(h + 14, std::uint16_t(height));
    h[16] = mapped ? 8 : 32;
    h[17] = mapped ? 0x28 : 0x20;
    Bytes out(h, h + kHeaderSize);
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
