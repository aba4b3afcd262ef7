/*
 * Writes the PNG signature and then the chunks in the order the format requires, each through
 * writeChunk. Whether paletteToWrite returns any entries settles the colour type, the optional
 * chunks and the bytes per pixel together, so these must stay in step. The rows are gathered and
 * compressed in memory first, because a chunk's length precedes its data.
 */
#include "PNGWriter.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>
#include <zlib.h>

#include "PaletteFit.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void PNGWriter::writeChunk(Stream& target, const char* type, ByteSpan data)
{
    std::uint8_t head[8];
    // The length counts the data alone, without the type or the CRC.
    putBe32(head, std::uint32_t(data.size()));
    std::memcpy(head + 4, type, 4);
    // The CRC starts with the type and carries on through the data; the length is not part of it.
    uLong crc = crc32(0, head + 4, 4);
    // zlib takes lengths as uInt; the IDAT of a large picture may be longer than one call.
    for (std::size_t done = 0; done < data.size();) {
        std::size_t n = std::min<std::size_t>(data.size() - done, 1u << 30);
        crc = crc32(crc, data.data() + done, uInt(n));
        done += n;
    }
    std::uint8_t tail[4];
    putBe32(tail, std::uint32_t(crc));
    target.write(head);
    target.write(data);
    target.write(tail);
}

void PNGWriter::write(const Image& image, Stream& target)
{
    const int width = image.width();
    const int height = image.height();
    // PNG has no empty pictures.
    if (width <= 0 || height <= 0) fail(fmt::sprintf("Cannot write a %dx%d picture as PNG", width, height));

    const std::vector<RGBA> palette = paletteToWrite(image, true);
    const bool asPalette = !palette.empty();

    target.write(kSignature);
    std::uint8_t ihdr[13];
    putBe32(ihdr, std::uint32_t(width));
    putBe32(ihdr + 4, std::uint32_t(height));
    ihdr[8] = 8;
    ihdr[9] = asPalette ? 3 : 6;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    writeChunk(target, "IHDR", ihdr);

    if (asPalette) {
        Bytes plte, trns;
        bool translucent = false;
        for (const RGBA& c : palette) {
            plte.insert(plte.end(), {c.r, c.g, c.b});
            trns.push_back(c.a);
            if (c.a != 255) translucent = true;
        }
        writeChunk(target, "PLTE", plte);
        // tRNS has one alpha per palette entry and must stand between PLTE and IDAT.
        if (translucent) writeChunk(target, "tRNS", trns);
    }

    // The extra byte reserved per row is its filter type: 100 x 50 RGBA pixels take 401 x 50 =
    // 20050 bytes.
    const std::size_t rowBytes = asPalette ? std::size_t(width) : std::size_t(width) * 4;
    Bytes raw;
    raw.reserve((rowBytes + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        for (int x = 0; x < width; ++x) {
            if (asPalette) {
                raw.push_back(std::uint8_t(image.get(x, y)));
            } else {
                RGBA c = image.getColor(x, y);
                raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
            }
        }
    }
    // Passed to compress2 as the buffer's capacity and returned as the length used, hence the
    // resize afterwards.
    uLongf compressedSize = compressBound(uLong(raw.size()));
    Bytes compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        fail("PNG compression failed");
    compressed.resize(compressedSize);
    writeChunk(target, "IDAT", compressed);
    writeChunk(target, "IEND", {});
}

}  // namespace quill
