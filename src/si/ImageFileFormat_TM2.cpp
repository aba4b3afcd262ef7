/*
 * Recognises TIM2 files and decodes their pictures into the frames of one container image. The
 * file header gives the picture count, and readPicture is called that many times on the same
 * stream. Each call reads on from where the last one stopped, so its reads must keep the file's
 * order: header, extra header bytes, pixels, then the colour table of an indexed picture. A
 * picture that fails a check ends the whole read.
 */
#include "ImageFileFormat_TM2.h"

#include <cstring>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::size_t kFileHeaderSize = 16;
constexpr std::size_t kPictureHeaderSize = 48;

// Reads count bytes that the picture header declares. The sizes come from the file, so they
// are checked against what is left before they size a buffer; a file that ends early is
// refused rather than decoded with invented bytes.
Bytes readDeclared(Stream& source, std::uint64_t count)
{
    // Capping the position at the size keeps the unsigned subtraction from wrapping after a seek
    // past the end: size 100 and position 120 leave 0 bytes, not a huge number.
    if (count > source.size() - std::min(source.size(), source.position())) fail("Truncated TIM2 file");
    return source.readBytes(std::size_t(count));
}

}  // namespace

int ImageFileFormat_TM2::check(Stream& source)
{
    std::uint8_t magic[4];
    if (readUpTo(source, magic) != sizeof magic) return 0;
    return std::memcmp(magic, "TIM2", 4) == 0 ? 10 : 0;
}

ImagePtr ImageFileFormat_TM2::read(const StreamPtr& source)
{
    std::uint8_t header[kFileHeaderSize] = {};
    std::size_t got = readUpTo(*source, header);
    // Fewer than four bytes cannot hold the magic, so they count as another format; a right magic
    // with a short header is reported as truncated.
    if (got < 4 || std::memcmp(header, "TIM2", 4) != 0) fail("File isn't a TIM2 one");
    if (got < kFileHeaderSize) fail("Truncated TIM2 file");
    unsigned count = le16(header + 6);

    auto result = std::make_shared<Bitmap8>(1, 1);
    // A count of 0 adds no frames and still returns the container.
    for (unsigned i = 0; i < count; ++i) result->frames().push_back(readPicture(*source));
    return result;
}

ImagePtr ImageFileFormat_TM2::readPicture(Stream& source)
{
    Bytes h = readDeclared(source, kPictureHeaderSize);
    std::uint32_t clutSize = le32(&h[4]);
    std::uint32_t imageSize = le32(&h[8]);
    unsigned headerSize = le16(&h[12]);
    unsigned colours = le16(&h[14]);
    unsigned clutType = h[18];
    unsigned imageType = h[19];
    int width = le16(&h[20]);
    int height = le16(&h[22]);

    // A header size below 48 would move the stream backwards into the header just read.
    if (headerSize < kPictureHeaderSize) fail(fmt::sprintf("Invalid TIM2 picture header size %d", headerSize));
    // A header size of 64 skips 16 bytes here, and 48 skips none.
    source.seek(std::int64_t(headerSize - kPictureHeaderSize), Origin::Current);
    Bytes data = readDeclared(source, imageSize);

    auto tooSmall = [&]() { fail(fmt::sprintf("TIM2 image data too small for %dx%d pixels", width, height)); };
    switch (imageType) {
        case 4:
        case 5: {
            // Rows of 4-bit pixels round up to whole bytes: width 5 takes 3 bytes, against 5 for
            // type 5.
            std::uint64_t rowBytes = imageType == 5 ? std::uint64_t(width) : (std::uint64_t(width) + 1) / 2;
            if (rowBytes * std::uint64_t(height) > data.size()) tooSmall();
            auto image = std::make_shared<Bitmap8>(width, height);
            if (clutType != 2 && clutType != 3) fail(fmt::sprintf("Unknown TIM2 Clut Type 0x%02X", clutType));
            Bytes clut = readDeclared(source, clutSize);
            // Bytes per table entry: type 2 gives 3 and type 3 gives 4, so 16 colours need 48 or
            // 64 bytes.
            unsigned b = clutType + 1;
            if (std::uint64_t(colours) * b > clut.size())
                fail(fmt::sprintf("TIM2 colour table too small for %d colours", colours));
            image->setPaletteCount(int(colours));
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* row = data.data() + std::size_t(rowBytes) * std::size_t(y);
                for (int x = 0; x < width; ++x) {
                    // In a 4-bit row, x = 2 takes the low half of byte 1 and x = 3 its high half.
                    std::uint32_t index = imageType == 5 ? row[x] : (x % 2 == 0 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
                    image->set(x, y, index);
                }
            }
            for (unsigned i = 0; i < colours; ++i) {
                const std::uint8_t* e = clut.data() + std::size_t(i) * b;
                image->setPaletteColor(int(i), RGBA(e[0], e[1], e[2], b == 4 ? e[3] : 255));
            }
            if (imageType == 5) {
                // Undo the interleave: within every group of 32 entries, 8-15 and 16-23 change places.
                for (int group = 0; group < 256; group += 32)
                    for (int i = group + 8; i < group + 16; ++i) image->swapPaletteEntries(i, i + 8);
            }
            return image;
        }
        case 3: {
            // The product needs 64 bits: 65535 x 65535 x 4 is about 17 billion, which would wrap
            // in 32 bits and let too small a buffer pass.
            if (std::uint64_t(width) * std::uint64_t(height) * 4 > data.size()) tooSmall();
            auto image = std::make_shared<Bitmap32>(width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* p = data.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                    image->set32(x, y, RGBA(p[0], p[1], p[2], p[3]));
                }
            return image;
        }
        default:
            fail(fmt::sprintf("Unknown TIM2 Image Type 0x%02X", imageType));
    }
}

bool ImageFileFormat_TM2::update(const Image&, const StreamPtr&)
{
    return false;
}

}  // namespace quill
