// GIM files built in code from the layout: magic, a root block holding one picture block with
// an image block and (optionally) a palette block, and a file-information block.
#include <gtest/gtest.h>

#include "SiTestUtil.h"
#include "TestUtil.h"
#include "TextureBuilders.h"
#include "si/Bitmap32.h"
#include "si/Bitmap8.h"
#include "si/GIM_Image.h"
#include "si/ImageFileFormat_GIM.h"
#include "si/ImageFileFormat_PNG.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// Reads a file from memory while capturing stdout, because the reader prints as it goes; the text
// is handed back through printed if the caller wants it. The cast to GIM_Image is unchecked, so it
// relies on the reader producing that type.
std::shared_ptr<GIM_Image> readGim(const Bytes& file, std::string* printed = nullptr)
{
    ImageFileFormat_GIM format;
    testing::internal::CaptureStdout();
    ImagePtr image;
    try {
        image = format.read(std::make_shared<MemoryStream>(file));
    } catch (...) {
        // The capture has to end on the failure path too: googletest allows one stdout capture at
        // a time and aborts when a second one starts. The loop in the Failures test calls this
        // helper again right after each exception.
        testing::internal::GetCapturedStdout();
        throw;
    }
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return std::static_pointer_cast<GIM_Image>(image);
}

}  // namespace

TEST(GIM, EightBitPictureInOneTileInBothByteOrders)
{
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "little-endian" : "big-endian");
        // The fields are format, bits per pixel, width, height, tile height and pixel data. The
        // value y * 16 + x is different for each pixel of the 16 x 8 picture, so a pixel read from
        // the wrong place shows up as a wrong number.
        GimPicture p{5, 8, 16, 8, 8, tiles(5, 8, 16, 8, 8, [](int x, int y) { return std::uint32_t(y * 16 + x); })};
        ASSERT_EQ(p.data.size(), 128u);  // one tile of 16 x 8 bytes
        std::string printed;
        // Entry i is opaque with red equal to i, since red is the lowest byte of a packed colour.
        // Pixel (3, 2) holds 2 * 16 + 3 = 35 and therefore shows as RGBA(35, 0, 0, 255).
        auto gim =
            readGim(gimFile(le, p, palette32(256, [](int i) { return 0xFF000000u | std::uint32_t(i); })), &printed);
        EXPECT_EQ(printed, "12\n");  // the file-information block's content length
        EXPECT_EQ(gim->width(), 16);
        EXPECT_EQ(gim->height(), 8);
        EXPECT_EQ(gim->bitsPerPixel(), 8);
        // The tile width is not given to the builder; it follows from tile rows of 16 bytes: 128
        // bits / 8 bits per pixel = 16 pixels.
        EXPECT_EQ(gim->header().tileWidth, 16);
        EXPECT_EQ(gim->header().rest[0], 0x100);
        EXPECT_EQ(gim->get(3, 2), 35u);
        EXPECT_EQ(gim->paletteCount(), 256);
        EXPECT_EQ(gim->getColor(3, 2), RGBA(35, 0, 0, 255));
        EXPECT_EQ(gim->getPaletteColor(300), kTransparentBlack);  // beyond the palette
    }
}

TEST(GIM, BigEndianHeadersButLittleEndianPixels)
{
    // The picture is one pixel wide, but its tile row still takes 16 bytes, so three more 32-bit
    // pixels pad the data.
    GimPicture p{3, 32, 1, 1, 1, {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    auto gim = readGim(gimFile(false, p));
    // The file is built with big-endian headers. If the pixel were swapped along with them, the
    // bytes 1, 2, 3, 4 would come out as RGBA(4, 3, 2, 1).
    EXPECT_EQ(gim->get32(0, 0), RGBA(1, 2, 3, 4));
}

TEST(GIM, EdgeTilesAreReadWholeAndWrittenWithZeros)
{
    // 22 pixels of 32 bits: six tiles of 4 per tile row; x = 22 and 23 lie beyond the edge.
    auto colour = [](int x, int y) { return 0xFF000000u | std::uint32_t(y << 8) | std::uint32_t(x); };
    // The second function fills the tile cells that lie outside the picture. Besides x = 22 and 23
    // this covers row 3, because a height of 3 needs two tile rows of 2 lines each. A conspicuous
    // value there makes any leak into the picture visible.
    GimPicture p{3, 32, 22, 3, 2, tiles(3, 32, 22, 3, 2, colour, [](int, int) { return 0xDEADBEEFu; })};
    ASSERT_EQ(p.data.size(), 6u * 2 * 4 * 4 * 2);  // 6 x 2 tiles of 4 x 2 pixels
    Bytes file = gimFile(true, p);
    auto gim = readGim(file);
    EXPECT_EQ(gim->get32(21, 2), RGBA(21, 2, 0, 255));
    // The file holds 0xDEADBEEF in this cell, yet a read past the width gives 0 and not the
    // padding.
    EXPECT_EQ(gim->get(22, 0), 0u);

    // The stream starts out as a complete GIM file because write updates an existing file and
    // takes the layout from it.
    auto stream = std::make_shared<MemoryStream>(file);
    ImageFileFormat_GIM format;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(format.write(*gim, StreamPtr(stream)));
    testing::internal::GetCapturedStdout();
    // Built without a filler function, so the padding cells are zero. The whole-file comparison
    // then shows both that the old filler was overwritten and that headers and pixels came through
    // the read and write unchanged.
    Bytes expected = gimFile(true, GimPicture{3, 32, 22, 3, 2, tiles(3, 32, 22, 3, 2, colour)});
    EXPECT_EQ(stream->data(), expected);
}

TEST(GIM, FourBitPixelsLowNibbleFirst)
{
    // At 4 bits a 16-byte tile row holds 32 pixels, so one row is enough for this picture of 2 x
    // 1.
    GimPicture p{4, 4, 2, 1, 1, Bytes(16, 0)};
    p.data[0] = 0x5A;  // pixel (0, 0) = 0xA, pixel (1, 0) = 0x5
    auto gim = readGim(gimFile(true, p, palette32(16, [](int i) { return std::uint32_t(i) * 0x01010101u; })));
    EXPECT_EQ(gim->get(0, 0), 0xAu);
    EXPECT_EQ(gim->get(1, 0), 0x5u);
    EXPECT_EQ(gim->header().tileWidth, 32);
    EXPECT_EQ(gim->paletteCount(), 16);
}

TEST(GIM, SixteenBitPixelsUseTheFiveSixFiveDescriptor)
{
    // 0xF800 is pure blue in bits 11-15; the decoded alpha is 0.
    GimPicture p{0, 16, 2, 1, 1, Bytes(16, 0)};
    // Pixels are stored low byte first: 00 F8 is 0xF800 for the first pixel, and 1F followed by
    // the zero already in place is 0x001F for the second.
    p.data[0] = 0x00;
    p.data[1] = 0xF8;
    p.data[2] = 0x1F;  // red 31
    Bytes file = gimFile(true, p);
    auto gim = readGim(file);
    EXPECT_EQ(gim->get32(0, 0), RGBA(0, 0, 255, 0));
    EXPECT_EQ(gim->get32(1, 0), RGBA(255, 0, 0, 0));
    EXPECT_FALSE(gim->isPaletted());

    // Writing packs with the same descriptor: 200 in 5 bits is 24.
    auto src = std::make_shared<Bitmap32>(2, 1);
    src->set32(0, 0, RGBA(200, 0, 0, 255));
    auto stream = std::make_shared<MemoryStream>(file);
    testing::internal::CaptureStdout();
    ImageFileFormat_GIM().write(*src, StreamPtr(stream));
    testing::internal::GetCapturedStdout();
    auto back = readGim(stream->data());
    // The 5-bit value 24 expands to 24 * 255 / 31 = 197.4, read as 197, so 200 does not survive
    // the round trip. The alpha of 255 is lost as well, since the format has no bits for it.
    EXPECT_EQ(back->get32(0, 0), RGBA(197, 0, 0, 0));
}

TEST(GIM, IndexedPictureWithoutPaletteReadsTheGreyRamp)
{
    GimPicture p{5, 8, 2, 1, 1, Bytes(16, 0)};
    p.data[0] = 255;
    p.data[1] = 128;
    auto gim = readGim(gimFile(true, p));
    EXPECT_EQ(gim->paletteCount(), 0);
    // Without a palette the index itself becomes a grey level, in alpha too. The divisor is the
    // number of possible indices, not the highest index, so even 255 stops at 254; 128 gives 128 *
    // 255 / 256 = 127.5, cut to 127.
    EXPECT_EQ(gim->getColor(0, 0), RGBA(254, 254, 254, 254));  // 255 * 255 / 256
    EXPECT_EQ(gim->getColor(1, 0), RGBA(127, 127, 127, 127));
    gim->setPaletteColor(0, RGBA(1, 1, 1, 1));  // nothing to change
    EXPECT_EQ(gim->getPaletteColor(0), kTransparentBlack);
    // Pixels of an indexed GIM picture have to be read as colours through getColor; get32 throws
    // for them.
    EXPECT_THROW_MSG(gim->get32(0, 0), "Not implemented (get32)");

    GimPicture p4{4, 4, 1, 1, 1, Bytes(16, 0)};
    p4.data[0] = 15;
    EXPECT_EQ(readGim(gimFile(true, p4))->getColor(0, 0), RGBA(239, 239, 239, 239));  // 15 * 255 / 16
}

TEST(GIM, WritingColoursIntoAnIndexedFileMapsToItsPalette)
{
    std::uint32_t colours[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};  // black, red, green, blue
    GimPicture p{5, 8, 2, 2, 2, Bytes(32, 0)};
    Bytes file = gimFile(true, p, palette32(4, [&](int i) { return colours[i]; }));
    auto src = std::make_shared<Bitmap32>(2, 2);
    // None of the source colours is in the palette exactly, so each takes its nearest entry: this
    // one red (1), the next blue (3), the last green (2). Pixel (1, 1) stays transparent black and
    // lands on black, index 0, which the file already holds there.
    src->set32(0, 0, RGBA(250, 10, 0, 255));
    src->set32(1, 0, RGBA(0, 0, 200, 255));
    src->set32(0, 1, RGBA(0, 240, 0, 255));
    auto stream = std::make_shared<MemoryStream>(file);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ImageFileFormat_GIM().write(*src, StreamPtr(stream)));
    testing::internal::GetCapturedStdout();

    Bytes expected = file;
    // The pixel data starts after magic 16, root 16, picture 16, image block header 16 and the
    // image header 64: one tile of 16 x 2 bytes.
    const std::size_t pixels = 16 + 16 + 16 + 16 + 64;
    expected[pixels + 0] = 1;
    expected[pixels + 1] = 3;
    // Tile rows are 16 bytes apart whatever the picture width, so pixel (0, 1) is at offset 16 and
    // not at offset 2.
    expected[pixels + 16] = 2;
    EXPECT_EQ(stream->data(), expected);  // same size, palette and all other bytes unchanged
}

TEST(GIM, WritingAPaletteSourceReplacesColoursAndCopiesIndices)
{
    GimPicture p{4, 4, 3, 1, 1, Bytes(16, 0)};
    Bytes file = gimFile(true, p, palette32(16, [](int) { return 0xFF000000u; }));
    // The source has a palette of its own, so no colour matching takes place: its 16 entries
    // replace those in the file and its indices are stored as they are. Index 15 is the highest
    // that fits in 4 bits.
    auto src = std::make_shared<Bitmap8>(3, 1);
    src->setPaletteCount(16);
    for (int i = 0; i < 16; ++i) src->setPaletteColor(i, RGBA(std::uint8_t(i * 16), 0, 0, 255));
    src->set(0, 0, 1);
    src->set(1, 0, 15);
    src->set(2, 0, 7);
    auto stream = std::make_shared<MemoryStream>(file);
    testing::internal::CaptureStdout();
    ImageFileFormat_GIM().write(*src, StreamPtr(stream));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(stream->size(), file.size());
    auto back = readGim(stream->data());
    EXPECT_EQ(back->get(1, 0), 15u);
    // Index 7 now shows the source's colour, 7 * 16 = 112, where the file's palette was all black
    // before.
    EXPECT_EQ(back->getColor(2, 0), RGBA(112, 0, 0, 255));
    EXPECT_EQ(back->getPaletteColor(15), RGBA(240, 0, 0, 255));
}

TEST(GIM, WritingIntoSomethingElseFailsAndWritesNothing)
{
    // The write has to recognise the target as a GIM file before it changes a byte, so the stream
    // must still hold the same text after the exception.
    auto stream = std::make_shared<MemoryStream>(toBytes("not a gim file at all"));
    Bitmap32 src(1, 1);
    EXPECT_THROW_MSG(ImageFileFormat_GIM().write(src, StreamPtr(stream)), "Not a GIM file");
    EXPECT_EQ(stream->data(), toBytes("not a gim file at all"));
}

TEST(GIM, WritingByFileNameUpdatesTheFileInPlace)
{
    test::TempDir dir;
    GimPicture p{3, 32, 3, 2, 1, tiles(3, 32, 3, 2, 1, [](int x, int) { return 0xFF000000u + std::uint32_t(x); })};
    Bytes file = gimFile(false, p);
    writeWholeFile(dir.file("t.gim"), file);
    auto src = std::make_shared<Bitmap32>(3, 2);
    // The other five pixels keep their initial transparent black, which is why the expected file
    // has 0 there in place of the old opaque colours.
    src->set32(2, 1, RGBA(9, 8, 7, 6));
    // save gets nothing but a file name, so the formats have to be registered before the call.
    registerImageFormats();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(src->save(dir.file("t.gim")));
    testing::internal::GetCapturedStdout();
    Bytes after = readWholeFile(dir.file("t.gim"));
    ASSERT_EQ(after.size(), file.size());
    Bytes expected = gimFile(false, GimPicture{3, 32, 3, 2, 1, tiles(3, 32, 3, 2, 1, [](int x, int y) {
                                                   return x == 2 && y == 1 ? RGBA(9, 8, 7, 6).packed() : 0u;
                                               })});
    EXPECT_EQ(after, expected);
    // There is no layout to take over from a missing file, so saving throws, and it must not leave
    // an empty file behind.
    EXPECT_THROW(src->save(dir.file("missing.gim")), Error);
    EXPECT_FALSE(fileExists(dir.file("missing.gim")));
}

TEST(GIM, SeveralPicturesEachWithItsPalette)
{
    bool le = true;
    GimPicture a{5, 8, 1, 1, 1, Bytes(16, 1)};
    GimPicture b{5, 8, 2, 1, 1, Bytes(16, 0)};
    // Both entries of a palette get the same colour, so a pixel shows its picture's colour whether
    // its index is 1, as in the first picture, or 0, as in the second. A palette attached to the
    // wrong picture would swap red and blue.
    auto pal = [&](std::uint32_t c) {
        return block(5, imageBlockContent(palette32(2, [&](int) { return c; }), le), le);
    };
    // The blocks are nested by hand: 4 holds the image and 5 the palette, both side by side in a
    // picture block 3, and the root block 2 holds the two picture blocks.
    Bytes pictureA = block(4, imageBlockContent(a, le), le), palA = pal(0xFF0000FF);
    pictureA.insert(pictureA.end(), palA.begin(), palA.end());
    Bytes pictureB = block(4, imageBlockContent(b, le), le), palB = pal(0xFFFF0000);
    pictureB.insert(pictureB.end(), palB.begin(), palB.end());
    Bytes root = block(3, pictureA, le), second = block(3, pictureB, le);
    root.insert(root.end(), second.begin(), second.end());
    // The explicit length keeps the five zero bytes; built from the bare literal, the string would
    // end after 11 characters and the magic would be too short.
    Bytes file = toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16));
    Bytes all = block(2, root, le);
    file.insert(file.end(), all.begin(), all.end());

    ImageFileFormat_GIM format;
    auto images = format.readAll(std::make_shared<MemoryStream>(file));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->width(), 1);
    EXPECT_EQ(images[0]->getColor(0, 0), RGBA(255, 0, 0, 255));
    EXPECT_EQ(images[1]->width(), 2);
    EXPECT_EQ(images[1]->getColor(0, 0), RGBA(0, 0, 255, 255));
}

TEST(GIM, Failures)
{
    // Starts from a valid picture without a palette, lets the case alter its fields, then drops
    // cut bytes from the end of the finished file. The data stays at 128 bytes even when the
    // fields claim more.
    auto with = [](std::function<void(GimPicture&)> change, std::size_t cut = 0) {
        GimPicture p{5, 8, 16, 8, 8, Bytes(128, 0)};
        change(p);
        Bytes file = gimFile(true, p);
        file.resize(file.size() - cut);
        return file;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    Bytes noImage = toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16));
    Bytes info = block(0xFF, toBytes("x"), true);
    noImage.insert(noImage.end(), info.begin(), info.end());
    Bytes tinyBlock = toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16));
    // A block of type 2 whose size field says 8, less than the 16 bytes of its own header.
    tinyBlock.insert(tinyBlock.end(), {2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes deep = {};
    Bytes nested = {};
    // Each pass wraps the previous result in one more block of type 2, giving 40 levels with an
    // empty block innermost.
    for (int i = 0; i < 40; ++i) nested = block(2, nested, true);
    deep = toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16));
    deep.insert(deep.end(), nested.begin(), nested.end());

    // The cuts count back from the end: 12 + 16 is the file-information block with its header, so
    // one more byte shortens the pixel data. Adding all 128 pixel bytes and 60 instead leaves 4
    // bytes of the 64-byte image header.
    const Case cases[] = {
        {"no magic", toBytes("MIG.00.1PSP"), "Not a GIM file"},
        {"no image", noImage, "Not found images in GIM file"},
        {"format 1", with([](GimPicture& p) { p.format = 1; }), "Unknown image type (1)"},
        {"format 2", with([](GimPicture& p) { p.format = 2; }), "Unknown image type (2)"},
        {"bpp 12", with([](GimPicture& p) { p.bpp = 12; }), "Unprocessed BPP (12)"},
        {"tile height 0", with([](GimPicture& p) { p.tileHeight = 0; }), "GIM tile height of 0"},
        {"huge picture", with([](GimPicture& p) { p.width = p.height = 65535; }),
         "Truncated GIM image data (65535x65535, 8 bits per pixel)"},
        {"cut pixel data", with([](GimPicture&) {}, 12 + 16 + 1), "Truncated GIM image data (16x8, 8 bits per pixel)"},
        {"cut header", with([](GimPicture&) {}, 12 + 16 + 128 + 60), "Truncated GIM file"},
        {"block of 8 bytes", tinyBlock, "Invalid GIM block size 8"},
        {"nesting", deep, "GIM blocks nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(readGim(c.file), c.message);
    }
}

TEST(GIM, TransferTileRejectsOtherDepths)
{
    // The header is filled in directly, without reading a file, so that the depth check in
    // transferTile itself is reached.
    GIM_Image image;
    image.header().bpp = 2;
    image.header().tileWidth = 4;
    image.header().tileHeight = 1;
    Bytes buffer(16);
    EXPECT_THROW_MSG(image.transferTile(0, 0, buffer, false), "Unprocessed BPP (2)");
}
