#include "TGALoader.h"

#include <algorithm>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "ImageFileFormat.h"
#include "base/Error.h"

namespace quill {

namespace {

// A run-length packet covers at most 128 pixels.
constexpr std::uint64_t kPacketPixels = 128;

// Every image type of the TGA 2.0 standard. Types 32 and 33 (Huffman, delta and run-length
// compressed colour-mapped pictures, the second stored in four passes) are known but not read.
constexpr TgaImageType kImageTypes[] = {
    {0, TgaPixels::None, false}, {1, TgaPixels::Mapped, false},   {2, TgaPixels::TrueColour, false},
    {3, TgaPixels::Grey, false}, {9, TgaPixels::Mapped, true},    {10, TgaPixels::TrueColour, true},
    {11, TgaPixels::Grey, true}, {32, TgaPixels::Huffman, false}, {33, TgaPixels::Huffman, false},
};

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

TgaHeader TgaHeader::parse(const std::uint8_t* h)
{
    return {h[0],        h[1],         h[2],         le16(h + 3),  le16(h + 5), h[7],
            le16(h + 8), le16(h + 10), le16(h + 12), le16(h + 14), h[16],       h[17]};
}

const TgaImageType* tgaImageType(unsigned type)
{
    for (const TgaImageType& t : kImageTypes)
        if (t.type == type) return &t;
    return nullptr;
}

void TGALoader::requireBytes(std::uint64_t count)
{
    std::uint64_t left = source_.size() - std::min(source_.size(), source_.position());
    if (count > left) fail("Truncated TGA pixel data");
}

std::uint64_t TGALoader::minimumPixelBytes(const TgaImageType& type, unsigned pixelBytes) const
{
    const std::uint64_t pixelCount = std::uint64_t(header_.width) * header_.height;
    if (!type.runLength) return pixelCount * pixelBytes;
    // A packet covers at most 128 pixels.
    return (pixelCount + kPacketPixels - 1) / kPacketPixels * (1 + pixelBytes);
}

Bytes TGALoader::readPixels(const TgaImageType& type, unsigned pixelBytes)
{
    const std::uint64_t pixelCount = std::uint64_t(header_.width) * header_.height;
    const std::uint64_t total = pixelCount * pixelBytes;
    requireBytes(minimumPixelBytes(type, pixelBytes));
    if (!type.runLength) return source_.readBytes(std::size_t(total));
    const std::uint64_t left = source_.size() - std::min(source_.size(), source_.position());
    const Bytes packed = source_.readBytes(std::size_t(std::min(left, pixelCount * (1 + pixelBytes))));
    Bytes pixels(static_cast<std::size_t>(total));
    std::size_t in = 0, out = 0;
    while (out < pixels.size()) {
        if (in >= packed.size()) fail("Truncated TGA pixel data");
        const unsigned head = packed[in++];
        const std::size_t count = (head & 0x7F) + 1;
        const std::size_t stored = (head & 0x80) ? pixelBytes : count * pixelBytes;
        if (stored > packed.size() - in) fail("Truncated TGA pixel data");
        // A packet that runs past the last pixel is cut there.
        const std::size_t room = (pixels.size() - out) / pixelBytes;
        const std::size_t n = std::min(count, room);
        if (head & 0x80) {
            for (std::size_t i = 0; i < n; ++i, out += pixelBytes)
                std::copy_n(packed.begin() + std::ptrdiff_t(in), pixelBytes, pixels.begin() + std::ptrdiff_t(out));
        } else {
            std::copy_n(packed.begin() + std::ptrdiff_t(in), n * pixelBytes, pixels.begin() + std::ptrdiff_t(out));
            out += n * pixelBytes;
        }
        in += stored;
    }
    return pixels;
}

ImagePtr TGALoader::load()
{
    std::uint8_t raw[TgaHeader::kSize];
    if (readUpTo(source_, raw) != sizeof raw) fail("Truncated TGA file");
    const TgaHeader& t = header_ = TgaHeader::parse(raw);
    source_.seek(std::int64_t(t.idLength), Origin::Current);
    if (t.width > TgaHeader::kMaxSide || t.height > TgaHeader::kMaxSide)
        fail(fmt::sprintf("TGA too large (%dx%d, 4096 at most)", t.width, t.height));
    const TgaImageType* type = tgaImageType(t.imageType);
    if (!type) fail(fmt::sprintf("Invalid TGA image type %d", t.imageType));
    if (type->pixels == TgaPixels::None) return nullptr;
    if (type->pixels == TgaPixels::Huffman)
        fail(fmt::sprintf("TGA image type %d (Huffman and delta compressed) is not supported", t.imageType));

    const bool topDown = (t.descriptor & 0x20) != 0;
    const bool rightToLeft = (t.descriptor & 0x10) != 0;
    const bool alphaBit = (t.descriptor & 0x0F) != 0;
    auto colourBytes = [&](unsigned bits) -> unsigned {
        if (bits == 16) return 2;
        if (bits == 24) return 3;
        if (bits == 32) return 4;
        // The message names the colour map entry size even when the pixels are at fault.
        fail(fmt::sprintf("Invalid TGA Color Map Depth %d", t.entrySize));
    };

    // The colour map (or the bytes of one to skip) and the pixels must be in the file before
    // they size the picture; run-length pixels are checked for the fewest bytes they can take.
    unsigned pixelBytes = 1, entryBytes = 0;
    std::uint64_t mapBytes = 0;
    if (type->pixels == TgaPixels::Mapped) {
        if (t.firstEntry + t.mapLength > 256) fail("Not implemented multibyte mapped images");
        entryBytes = colourBytes(t.entrySize);
        // Pixels of another size would be read as one byte each, shifting every row.
        if (t.bitsPerPixel != 8)
            fail(fmt::sprintf("TGA colour-mapped pixels of %d bits not supported", t.bitsPerPixel));
        mapBytes = std::uint64_t(t.mapLength) * entryBytes;
    } else {
        if (type->pixels == TgaPixels::TrueColour) {
            pixelBytes = colourBytes(t.bitsPerPixel);
        } else if (t.bitsPerPixel == 8 || t.bitsPerPixel == 16) {
            pixelBytes = t.bitsPerPixel / 8;  // grey, and alpha in 16-bit pixels
        } else {
            fail(fmt::sprintf("TGA greyscale pixels of %d bits not supported", t.bitsPerPixel));
        }
        // A true-colour or greyscale file may still carry a colour map (colour map type 1), for
        // programs that show it on a paletted screen; it comes before the pixels and is
        // skipped. Its entries are not decoded, so any entry size is skipped by its whole bytes.
        if (t.colourMapType != 0) mapBytes = std::uint64_t(t.mapLength) * ((t.entrySize + 7) / 8);
    }
    requireBytes(mapBytes + minimumPixelBytes(*type, pixelBytes));

    ImagePtr image;
    if (type->pixels == TgaPixels::Mapped) {
        auto bitmap = std::make_shared<Bitmap8>(int(t.width), int(t.height));
        bitmap->setPaletteCount(int(t.firstEntry + t.mapLength));
        Bytes map = source_.readBytes(std::size_t(mapBytes));
        for (unsigned i = 0; i < t.mapLength; ++i)
            bitmap->setPaletteColor(int(t.firstEntry + i),
                                    decodeColour(map.data() + i * entryBytes, t.entrySize, alphaBit));
        image = bitmap;
    } else {
        source_.seek(std::int64_t(mapBytes), Origin::Current);
        image = std::make_shared<Bitmap32>(int(t.width), int(t.height));
    }

    const Bytes pixels = readPixels(*type, pixelBytes);
    const std::uint8_t* p = pixels.data();
    for (unsigned r = 0; r < t.height; ++r) {
        const int y = int(topDown ? r : t.height - 1 - r);
        for (unsigned c = 0; c < t.width; ++c, p += pixelBytes) {
            const int x = int(rightToLeft ? t.width - 1 - c : c);
            switch (type->pixels) {
                case TgaPixels::Mapped:
                    image->set(x, y, *p);
                    break;
                case TgaPixels::TrueColour:
                    image->set32(x, y, decodeColour(p, t.bitsPerPixel, alphaBit));
                    break;
                default:
                    image->set32(x, y, RGBA(p[0], p[0], p[0], pixelBytes == 2 ? p[1] : 255));
            }
        }
    }
    return image;
}

}  // namespace quill
