// TIM2 files built in code from the layout.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "TextureBuilders.h"
#include "si/Bitmap8.h"
#include "si/ImageFileFormat_TM2.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// Parses a whole file held in memory. The pictures are in frames() of the result, and exceptions
// pass through to the caller, which Failures relies on.
ImagePtr readTim2(const Bytes& file)
{
    return ImageFileFormat_TM2().read(std::make_shared<MemoryStream>(file));
}

}  // namespace

// A file with no pictures is no error. Only the empty frames() tells the placeholder from a real 1
// x 1 picture.
TEST(TIM2, NoPicturesGiveTheEmptyPlaceholder)
{
    ImagePtr image = readTim2(tim2({}));
    EXPECT_EQ(image->width(), 1);
    EXPECT_EQ(image->height(), 1);
    EXPECT_EQ(image->paletteCount(), 0);
    EXPECT_TRUE(image->frames().empty());
}

// In every 32 entries of a 256-colour table the second and third runs of eight are stored
// exchanged. Entry 239 is 224 + 15, the end of a second run, so it comes from 224 + 23 = 247; the
// first and last runs, such as 7 and 24, stay in place.
TEST(TIM2, EightBitColourTableIsDeinterleaved)
{
    Bytes data(4);
    for (int i = 0; i < 4; ++i) data[std::size_t(i)] = std::uint8_t(i * 8);
    ImagePtr image = readTim2(tim2({{5, 3, 2, 2, 256, data, clut32(256)}}));
    ASSERT_EQ(image->frames().size(), 1u);
    ImagePtr frame = image->frames()[0];
    EXPECT_EQ(frame->paletteCount(), 256);
    EXPECT_EQ(frame->getPaletteColor(8).r, 16);  // stored at 16
    EXPECT_EQ(frame->getPaletteColor(16).r, 8);  // stored at 8
    EXPECT_EQ(frame->getPaletteColor(7).r, 7);
    EXPECT_EQ(frame->getPaletteColor(24).r, 24);
    EXPECT_EQ(frame->getPaletteColor(239).r, 247);
    EXPECT_EQ(frame->getPaletteColor(255).r, 255);
    EXPECT_EQ(frame->getPaletteColor(3).a, 0x80);  // alpha as stored
    // Only the table is reordered: the pixel keeps index 8, and its colour is the one stored at
    // 16.
    EXPECT_EQ(frame->get(1, 0), 8u);
    EXPECT_EQ(frame->getColor(1, 0).r, 16);
}

TEST(TIM2, SixteenColoursAreNotExchanged)
{
    // The pixels are 8-bit as in the test above, so the depth alone must not trigger the exchange.
    ImagePtr image = readTim2(tim2({{5, 3, 1, 1, 16, {9}, clut32(16)}}));
    ImagePtr frame = image->frames()[0];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(frame->getPaletteColor(i).r, i);
}

TEST(TIM2, FourBitRowsStartOnANewByte)
{
    // 3 x 2: two bytes per row, pixel 2 in the low four bits of the second byte.
    Bytes clut;
    for (int i = 0; i < 16; ++i) clut.insert(clut.end(), {std::uint8_t(i * 10), 1, 2});
    // The low four bits come first: 0x21 gives pixels 1 and 2. In 0xF3 the 3 is the third pixel
    // and the F is padding; if rows were packed without a gap, F would turn up as pixel (0, 1).
    ImagePtr image = readTim2(tim2({{4, 2, 3, 2, 16, {0x21, 0xF3, 0x54, 0x06}, clut}}));
    ImagePtr frame = image->frames()[0];
    EXPECT_EQ(frame->get(0, 0), 1u);
    EXPECT_EQ(frame->get(1, 0), 2u);
    EXPECT_EQ(frame->get(2, 0), 3u);
    EXPECT_EQ(frame->get(0, 1), 4u);
    EXPECT_EQ(frame->get(2, 1), 6u);
    EXPECT_EQ(frame->getPaletteColor(9), RGBA(90, 1, 2, 255));  // 24-bit entries: alpha 255
    EXPECT_EQ(frame->getPaletteColor(8), RGBA(80, 1, 2, 255));  // 4-bit tables are not reordered
}

TEST(TIM2, ColourPicturesAndSeveralFramesInFileOrder)
{
    // The last value is the picture header size: 64 has to be accepted, while Failures has 40
    // refused.
    Tim2Picture colour{3, 0, 2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {}, 64};
    ImagePtr image = readTim2(tim2({colour, {5, 3, 1, 1, 1, {0}, clut32(1)}}));
    ASSERT_EQ(image->frames().size(), 2u);
    EXPECT_EQ(image->frames()[0]->bitsPerPixel(), 32);
    // Pixel 1 starts at byte 4, and its four bytes are red, green, blue and alpha in that order.
    EXPECT_EQ(image->frames()[0]->get32(1, 0), RGBA(5, 6, 7, 8));
    EXPECT_EQ(image->frames()[1]->bitsPerPixel(), 8);
}

TEST(TIM2, UpdateDoesNothing)
{
    auto stream = std::make_shared<MemoryStream>();
    EXPECT_FALSE(ImageFileFormat_TM2().update(Bitmap8(1, 1), StreamPtr(stream)));
    EXPECT_EQ(stream->size(), 0u);
}

TEST(TIM2, Failures)
{
    // The sizes in the headers still count the byte removed here, so this is a file cut short,
    // unlike the "colour table short" case, whose file is complete but stores 2 colours where 3
    // are stated.
    Bytes truncated = tim2({{5, 3, 2, 2, 1, Bytes(4), clut32(1)}});
    truncated.pop_back();
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // The short cases miss by little: 3 bytes for 2 x 2 indices, 7 for two 4-byte pixels. 65535 x
    // 65535 is 4294836225, too large for a signed 32-bit int, so the size needs a wider type to be
    // compared with the 4 bytes present.
    const Case cases[] = {
        {"magic", toBytes("TIM3\0\0\1\0"), "File isn't a TIM2 one"},
        {"short", toBytes("TIM"), "File isn't a TIM2 one"},
        {"16-bit image", tim2({{1, 3, 1, 1, 0, {0, 0}, {}}}), "Unknown TIM2 Image Type 0x01"},
        {"24-bit image", tim2({{2, 3, 1, 1, 0, {0, 0, 0}, {}}}), "Unknown TIM2 Image Type 0x02"},
        {"type 0xAB", tim2({{0xAB, 3, 1, 1, 0, {}, {}}}), "Unknown TIM2 Image Type 0xAB"},
        {"16-bit colours", tim2({{5, 1, 1, 1, 1, {0}, {0, 0}}}), "Unknown TIM2 Clut Type 0x01"},
        {"compound clut", tim2({{5, 0x83, 1, 1, 1, {0}, clut32(1)}}), "Unknown TIM2 Clut Type 0x83"},
        {"header size 40", tim2({{5, 3, 1, 1, 1, {0}, clut32(1), 40}}), "Invalid TIM2 picture header size 40"},
        {"image data short", tim2({{5, 3, 2, 2, 1, {0, 0, 0}, clut32(1)}}), "TIM2 image data too small for 2x2 pixels"},
        {"colour data short", tim2({{3, 0, 2, 1, 0, Bytes(7), {}}}), "TIM2 image data too small for 2x1 pixels"},
        {"colour table short", tim2({{5, 3, 1, 1, 3, {0}, clut32(2)}}), "TIM2 colour table too small for 3 colours"},
        {"truncated", truncated, "Truncated TIM2 file"},
        {"missing picture", toBytes(std::string("TIM2\4\0\1\0\0\0\0\0\0\0\0\0", 16)), "Truncated TIM2 file"},
        {"huge sizes", tim2({{5, 3, 65535, 65535, 1, Bytes(4), clut32(1)}}),
         "TIM2 image data too small for 65535x65535 pixels"},
    };
    for (const Case& c : cases) {
        // Some cases expect the same message, so the trace is what tells them apart.
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(readTim2(c.file), c.message);
    }
}
