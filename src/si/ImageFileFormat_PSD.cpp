#include "ImageFileFormat_PSD.h"

#include <cstring>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "PSDReader.h"
#include "SlicePSDReader.h"
#include "stream/Error.h"

namespace quill {

namespace {

constexpr std::uint32_t kMaxSide = 16384;
constexpr unsigned kRgbMode = 3;
// PackBits needs at least a header byte and a data byte for every 128 bytes of a row.
constexpr std::uint64_t kPackBitsRun = 128;

// One PackBits-encoded row: a header byte n of 0-127 is followed by n + 1 literal bytes, n of
// 129-255 by one byte repeated 257 - n times, and n = 128 does nothing. A run that goes past the
// row's end is cut there: the bytes beyond the row are read but not stored.
void decodePackBitsRow(PSDReader& reader, std::uint8_t* row, std::uint32_t width)
{
    std::uint32_t x = 0;
    while (x < width) {
        unsigned n = reader.u8();
        if (n < 128) {
            for (unsigned i = 0; i <= n; ++i) {
                std::uint8_t b = reader.u8();
                if (x < width) row[x++] = b;
            }
        } else if (n > 128) {
            std::uint8_t b = reader.u8();
            for (unsigned i = 0; i < 257 - n && x < width; ++i) row[x++] = b;
        }
    }
}

}  // namespace

int ImageFileFormat_PSD::check(Stream& source)
{
    std::uint8_t magic[4];
    if (readUpTo(source, magic) != sizeof magic) return 0;
    return std::memcmp(magic, "8BPS", 4) == 0 ? 10 : 0;
}

bool ImageFileFormat_PSD::write(const Image&, const StreamPtr&)
{
    return false;
}

void ImageFileFormat_PSD::walkResources(PSDReader& section)
{
    while (section.remaining() > 0) {
        if (section.string(4) != "8BIM") fail("Invalid Resource");
        section.u16();  // resource id
        // The name is a Pascal string padded so that length byte and characters take an even
        // number of bytes.
        unsigned nameLength = section.u8();
        section.string(nameLength);
        section.align(2);
        std::uint32_t dataSize = section.u32();
        std::uint64_t padded = std::uint64_t(dataSize) + (dataSize & 1);
        // A block that claims more than its section holds would walk outside the section.
        if (padded > section.remaining()) fail("Invalid Resource");
        section.skip(padded);
    }
}

ImagePtr ImageFileFormat_PSD::read(const StreamPtr& source)
{
    try {
        return readDocument(source);
    } catch (const Error& e) {
        // Every read that runs out of bytes means the same thing here: say it in PSD terms.
        if (std::string(e.what()) == kUnexpectedEnd) fail("Truncated PSD file");
        throw;
    }
}

ImagePtr ImageFileFormat_PSD::readDocument(const StreamPtr& source)
{
    PSDReader reader(source);
    if (reader.remaining() < 4 || reader.string(4) != "8BPS") fail("Not a PSD file");
    if (reader.u16() != 1) fail("Not a ver1 PSD");
    reader.skip(6);
    unsigned channels = reader.u16();
    std::uint32_t height = reader.u32();
    std::uint32_t width = reader.u32();
    unsigned depth = reader.u16();
    unsigned mode = reader.u16();
    if (width >= kMaxSide || height >= kMaxSide)
        fail(fmt::sprintf("PSD too large (%dx%d, each side below 16384)", width, height));

    std::uint32_t modeDataLength = reader.u32();
    reader.skip(modeDataLength);

    std::uint32_t resourcesLength = reader.u32();
    std::uint64_t resourcesEnd = reader.position() + resourcesLength;
    {
        SlicePSDReader section(reader, resourcesLength);
        walkResources(section);
    }
    reader.seek(resourcesEnd);

    std::uint32_t layersLength = reader.u32();
    reader.skip(layersLength);

    unsigned compression = reader.u16();
    switch (compression) {
        case 0:
        case 1:
            break;
        case 2:
            fail("ZIP without prediction, no specification");
        case 3:
            fail("ZIP with prediction, no specification");
        default:
            fail(fmt::sprintf("Compression not defined: %d", compression));
    }
    if (compression == 1) reader.skip(std::uint64_t(2) * height * channels);

    if (channels < 4) fail(fmt::sprintf("channels.length(%d) < 4", channels));
    // Other depths and colour modes would decode to wrong pixels: refuse them.
    if (depth != 8) fail(fmt::sprintf("PSD with %d bits per channel not supported", depth));
    if (mode != kRgbMode) fail(fmt::sprintf("PSD colour mode %d not supported", mode));

    // The four channels must fit in the data that is left before they size the picture: raw
    // rows take width bytes each, PackBits rows at least two bytes per 128 pixels.
    std::uint64_t rows = std::uint64_t(height) * 4;
    std::uint64_t minimum = compression == 0 ? rows * width : rows * 2 * ((width + kPackBitsRun - 1) / kPackBitsRun);
    if (minimum > reader.remaining()) fail("Truncated PSD image data");

    auto image = std::make_shared<Bitmap32>(int(width), int(height));
    Bytes row(width);
    for (unsigned c = 0; c < 4; ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* bytes = row.data();
            if (compression == 0)
                reader.stream().readExact(MutableByteSpan(bytes, width));
            else
                decodePackBitsRow(reader, bytes, width);
            unsigned shift = 8 * c;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t* pixel = image->pixelAt(int(x), int(y));
                *pixel = (*pixel & ~(0xFFu << shift)) | (std::uint32_t(bytes[x]) << shift);
            }
        }
    }
    return image;
}

}  // namespace quill
