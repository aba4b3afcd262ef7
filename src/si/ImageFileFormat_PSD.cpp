#include "ImageFileFormat_PSD.h"

#include <cstring>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "PSDReader.h"
#include "SlicePSDReader.h"
#include "base/Error.h"
#include "stream/InputLimits.h"

namespace quill {

namespace {

constexpr std::uint32_t kMaxSide = 16384;
constexpr unsigned kGreyscaleMode = 1;
constexpr unsigned kRgbMode = 3;
// PackBits needs at least a header byte and a data byte for every 128 bytes of a row.
constexpr std::uint64_t kPackBitsRun = 128;

// The colour modes of the format, for the message of those that are not read.
std::string modeName(unsigned mode)
{
    switch (mode) {
        case 0:
            return "Bitmap";
        case kGreyscaleMode:
            return "Grayscale";
        case 2:
            return "Indexed";
        case kRgbMode:
            return "RGB";
        case 4:
            return "CMYK";
        case 7:
            return "Multichannel";
        case 8:
            return "Duotone";
        case 9:
            return "Lab";
        default:
            return std::to_string(mode);
    }
}

// One PackBits-encoded row: a header byte n of 0-127 is followed by n + 1 literal bytes, n of
// 129-255 by one byte repeated 257 - n times, and n = 128 does nothing. A run that goes past the
// row's end is cut there: the bytes beyond the row are read but not stored.
void decodePackBitsRow(PSDReader& reader, std::uint8_t* row, std::uint64_t width)
{
    std::uint64_t x = 0;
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
    // PackBits rows of two bytes stand for 128 pixels each, so a small file may ask for a picture
    // of a gigabyte within the sides above.
    checkPictureSize("PSD", width, height);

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

    // Greyscale and RGB documents are read; the channels after the colour ones are extra
    // (alpha) channels, the first of which is the picture's alpha.
    if (mode != kGreyscaleMode && mode != kRgbMode)
        fail(fmt::sprintf("PSD colour mode %s is not supported", modeName(mode)));
    const unsigned colourChannels = mode == kRgbMode ? 3 : 1;
    if (channels < colourChannels)
        fail(fmt::sprintf("PSD %s document with %d channels (%d needed)", modeName(mode), channels, colourChannels));
    // Other depths would decode to wrong pixels: refuse them.
    if (depth != 8 && depth != 16) fail(fmt::sprintf("PSD with %d bits per channel is not supported", depth));
    const unsigned used = std::min(channels, colourChannels + 1);
    const unsigned sampleBytes = depth / 8;
    const std::uint64_t rowBytes = std::uint64_t(width) * sampleBytes;

    // The channels read must fit in the data that is left before they size the picture: raw
    // rows take their bytes, PackBits rows at least two bytes per 128 bytes.
    std::uint64_t rows = std::uint64_t(height) * used;
    std::uint64_t minimum =
        compression == 0 ? rows * rowBytes : rows * 2 * ((rowBytes + kPackBitsRun - 1) / kPackBitsRun);
    if (minimum > reader.remaining()) fail("Truncated PSD image data");

    auto image = std::make_shared<Bitmap32>(int(width), int(height));
    Bytes row(static_cast<std::size_t>(rowBytes));
    for (unsigned c = 0; c < used; ++c) {
        // A channel fills red, green or blue, all three for a grey, or alpha.
        const bool alpha = c == colourChannels;
        const std::uint32_t spread = alpha ? 1u << 24 : mode == kRgbMode ? 1u << (8 * c) : 0x010101u;
        const std::uint32_t keep = ~(spread * 0xFFu);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* bytes = row.data();
            if (compression == 0)
                reader.stream().readExact(row);
            else
                decodePackBitsRow(reader, bytes, rowBytes);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t* pixel = image->pixelAt(int(x), int(y));
                // 16-bit samples are big-endian and keep their high byte, as PNG's do.
                const std::uint32_t value = bytes[std::size_t(x) * sampleBytes];
                *pixel = (*pixel & keep) | value * spread | (used == colourChannels ? 0xFF000000u : 0);
            }
        }
    }
    return image;
}

}  // namespace quill
