#include "ImageFileFormat_BMP.h"

#include <algorithm>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "stream/Error.h"

namespace quill {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// OS/2 2.x headers may stop after any field from the bit count on.
constexpr std::uint32_t kShortestInfoHeader = 16;

}  // namespace

int ImageFileFormat_BMP::check(Stream& source)
{
    std::uint8_t head[kFileHeaderSize];
    if (readUpTo(source, head) != sizeof head) return 0;
    return head[0] == 'B' && head[1] == 'M' ? 10 : 0;
}

ImagePtr ImageFileFormat_BMP::read(const StreamPtr& source)
{
    Stream& in = *source;
    const std::uint64_t start = in.position();
    const std::uint64_t fileEnd = in.size();
    std::uint8_t fileHeader[kFileHeaderSize + 4];
    if (readUpTo(in, fileHeader) != sizeof fileHeader) fail("Truncated BMP file");
    std::uint32_t dataOffset = le32(fileHeader + 10);
    std::uint32_t headerSize = le32(fileHeader + 14);

    std::int64_t width = 0, height = 0;
    unsigned planes = 0, bpp = 0;
    std::uint32_t compression = 0, coloursUsed = 0;
    unsigned entrySize = 4;
    if (headerSize == kCoreHeaderSize) {
        std::uint8_t h[kCoreHeaderSize - 4];
        if (readUpTo(in, h) != sizeof h) fail("Truncated BMP file");
        width = le16(h);
        height = le16(h + 2);
        planes = le16(h + 4);
        bpp = le16(h + 6);
        entrySize = 3;
    } else if (headerSize >= kShortestInfoHeader) {
        std::uint8_t h[kInfoHeaderSize - 4] = {};
        std::size_t want = std::min<std::size_t>(headerSize, kInfoHeaderSize) - 4;
        if (readUpTo(in, MutableByteSpan(h, want)) != want) fail("Truncated BMP file");
        width = std::int32_t(le32(h));
        height = std::int32_t(le32(h + 4));
        planes = le16(h + 8);
        bpp = le16(h + 10);
        compression = le32(h + 12);
        coloursUsed = le32(h + 28);
    } else {
        fail(fmt::sprintf("BMP header size %d not supported", headerSize));
    }

    if (compression != 0) fail("BMP compression not supported");
    if (planes > 1) fail("Only supported 1 bitplane");
    if (bpp != 8 && bpp != 24) fail(fmt::sprintf("BPP %d not supported", bpp));
    // A negative height marks rows stored top to bottom.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width < 0 || height > INT32_MAX) fail(fmt::sprintf("Invalid BMP size %dx%d", width, height));

    // Every row must be in the file before the picture sizes its pixels; only the padding of
    // the last row may be missing.
    const std::uint64_t stride = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    const std::uint64_t rowData = (std::uint64_t(width) * bpp + 7) / 8;
    const std::uint64_t needed = height > 0 ? std::uint64_t(height - 1) * stride + rowData : 0;
    if (start + dataOffset + needed > fileEnd) fail("Truncated BMP pixel data");

    ImagePtr image;
    if (bpp == 8) {
        auto bitmap = std::make_shared<Bitmap8>(int(width), int(height));
        std::uint64_t count = coloursUsed != 0 ? coloursUsed : 256;
        std::uint64_t paletteStart = start + kFileHeaderSize + headerSize;
        // The palette must be in the file before its size sizes the palette.
        if (paletteStart + count * entrySize > fileEnd)
            fail(fmt::sprintf("BMP palette of %d colours does not fit in the file", count));
        in.seek(std::int64_t(paletteStart));
        Bytes entries = in.readBytes(std::size_t(count * entrySize));
        bitmap->setPaletteCount(int(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + i * entrySize;
            bitmap->setPaletteColor(int(i), RGBA(e[2], e[1], e[0], 255));
        }
        image = bitmap;
    } else {
        image = std::make_shared<Bitmap32>(int(width), int(height));
    }

    // An empty picture has no rows to read: without rows the width is not backed by any data
    // and must not size the row buffer, and rows of no bytes would not limit the height.
    if (height == 0 || width == 0) return image;
    in.seek(std::int64_t(start + dataOffset));
    Bytes row(std::size_t(stride), 0);
    for (std::int64_t r = 0; r < height; ++r) {
        std::fill(row.begin(), row.end(), 0);
        readUpTo(in, row);
        int y = int(topDown ? r : height - 1 - r);
        for (int x = 0; x < int(width); ++x) {
            if (bpp == 8) {
                image->set(x, y, row[std::size_t(x)]);
            } else {
                const std::uint8_t* p = row.data() + std::size_t(x) * 3;
                image->set32(x, y, RGBA(p[2], p[1], p[0], 255));
            }
        }
    }
    return image;
}

}  // namespace quill
