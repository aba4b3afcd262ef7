// PNG, PSD, BMP and TGA: files made by Pillow and ImageMagick (tests/data/si, made by
// make_fixtures.py) must decode to the pixels Pillow decodes, and what quill writes must pass
// pngcheck and read back in Pillow as the same pixels.
#include <gtest/gtest.h>

#include <zlib.h>

#include "SiTestUtil.h"
#include "TestUtil.h"
#include "TextureBuilders.h"
#include "si/Bitmap32.h"
#include "si/Bitmap8.h"
#include "si/ImageFileFormatProvider.h"
#include "si/PaletteFit.h"
#include "stream/MemoryStream.h"

using namespace quill;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(QUILL_TEST_DATA) + "/si/" + name;
}

ImagePtr decode(const Bytes& file, const std::string& format)
{
    registerImageFormats();
    return ImageFileFormatProvider::find(format).read(std::make_shared<MemoryStream>(file));
}

std::string sizeOf(const Image& image)
{
    return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

// A file built in code and the colours it must decode to, rows top to bottom.
struct PixelCase {
    const char* what;
    Bytes file;
    std::vector<std::vector<RGBA>> rows;
};

void expectPixels(const std::string& format, std::span<const PixelCase> cases)
{
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr image = decode(c.file, format);
        ASSERT_EQ(image->height(), int(c.rows.size()));
        for (std::size_t y = 0; y < c.rows.size(); ++y) {
            ASSERT_EQ(image->width(), int(c.rows[y].size()));
            for (std::size_t x = 0; x < c.rows[y].size(); ++x)
                EXPECT_EQ(image->getColor(int(x), int(y)), c.rows[y][x]) << x << ", " << y;
        }
    }
}

// --- PNG built in code: signature, chunks with their CRC.

Bytes chunk(const std::string& type, const Bytes& data)
{
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    auto crc = std::uint32_t(crc32(0, body.data(), uInt(body.size())));
    auto size = std::uint32_t(data.size());
    Bytes out;
    for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(crc >> (8 * i)));
    return out;
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colourType, int interlace = 0)
{
    Bytes d(13, 0);
    putBe32(d.data(), w);
    putBe32(d.data() + 4, h);
    d[8] = std::uint8_t(depth);
    d[9] = std::uint8_t(colourType);
    d[12] = std::uint8_t(interlace);
    return chunk("IHDR", d);
}

Bytes idat(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), uLong(raw.size()));
    z.resize(size);
    return chunk("IDAT", z);
}

Bytes png(std::initializer_list<Bytes> chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace

TEST(PillowFixtures, DecodeToThePixelsPillowDecodes)
{
    const std::vector<std::string> files = {
        "png_rgb.png",      "png_rgba.png",      "png_p1.png",         "png_p2.png",         "png_p4.png",
        "png_p8.png",       "png_p_trns.png",    "png_grey1.png",      "png_grey8.png",      "png_grey_alpha.png",
        "png_grey_key.png", "png_rgb_key.png",   "bmp8_w3.bmp",        "bmp8_w5.bmp",        "bmp24_w3.bmp",
        "bmp24_w5.bmp",     "bmp1.bmp",          "bmp4.bmp",           "bmp8_rle.bmp",       "bmp16_rgb565.bmp",
        "bmp16_rgb555.bmp", "bmp32_argb.bmp",    "tga1_bl.tga",        "tga1_tl.tga",        "tga2_rgb_bl.tga",
        "tga2_rgb_tl.tga",  "tga2_rgba_bl.tga",  "tga2_rgba_tl.tga",   "tga3_grey.tga",      "tga3_grey_alpha.tga",
        "tga9_rle.tga",     "tga10_rgb_rle.tga", "tga10_rgba_rle.tga", "tga11_grey_rle.tga", "psd_raw.psd",
        "psd_rle.psd",      "psd_packbits.psd",  "psd_grey.psd",       "psd_rgb.psd"};
    // Each fixture is decoded by quill and written back as PNG and as TGA; Pillow then decodes
    // the fixtures and quill's files in one run.
    test::TempDir dir;
    std::vector<std::string> paths, written;
    std::vector<Bytes> decoded;
    std::vector<std::string> sizes;
    for (const std::string& file : files) {
        ImagePtr image = decode(readWholeFile(fixture(file)), file.substr(file.size() - 3));
        ASSERT_TRUE(image) << file;
        decoded.push_back(test::rgbaBytes(*image));
        sizes.push_back(sizeOf(*image));
        paths.push_back(fixture(file));
        for (const char* format : {"png", "tga"}) {
            std::string out = dir.file(file + "." + format);
            image->save(out);
            paths.push_back(out);
            written.push_back(out);
        }
    }
    std::string pngs;
    for (const std::string& path : written)
        if (path.ends_with(".png")) pngs += " '" + path + "'";
    EXPECT_EQ(test::run("pngcheck -q" + pngs + " >/dev/null"), 0) << "pngcheck";

    std::vector<test::PillowPixels> pillow = test::pillowRgba(paths);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const test::PillowPixels& reference = pillow[i * 3];
        ASSERT_FALSE(reference.rgba.empty()) << "Pillow could not read the fixture";
        EXPECT_EQ(sizes[i], reference.size);
        EXPECT_EQ(decoded[i], reference.rgba);
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE(paths[i * 3 + std::size_t(k)]);
            EXPECT_EQ(pillow[i * 3 + std::size_t(k)].size, reference.size);
            EXPECT_EQ(pillow[i * 3 + std::size_t(k)].rgba, reference.rgba);
        }
    }
}

TEST(PillowFixtures, SmallPalettesKeepTheirIndices)
{
    ImagePtr image = decode(readWholeFile(fixture("png_p2.png")), "png");
    EXPECT_EQ(image->paletteCount(), 4);
    EXPECT_EQ(image->get(0, 1), 3u);  // (x + 3y) % 4
    EXPECT_EQ(image->get(8, 3), 1u);
}

TEST(PNG, PaletteWithShortTransparencyAndWritingIt)
{
    // tRNS shorter than the palette: the other entries stay opaque.
    ImagePtr image = decode(readWholeFile(fixture("png_p_trns.png")), "png");
    ASSERT_EQ(image->paletteCount(), 6);
    EXPECT_EQ(image->getPaletteColor(1).a, 128);
    EXPECT_EQ(image->getPaletteColor(4).a, 255);
    auto out = std::make_shared<MemoryStream>();
    image->write(out, "png");
    std::string text = toString(out->data());
    EXPECT_NE(text.find("tRNS"), std::string::npos);

    // A fully opaque palette writes no tRNS chunk.
    auto opaque = std::make_shared<Bitmap8>(2, 1);
    opaque->setPaletteCount(2);
    opaque->setPaletteColor(1, RGBA(1, 2, 3, 255));
    opaque->setPaletteColor(0, RGBA(4, 5, 6, 255));
    auto out2 = std::make_shared<MemoryStream>();
    opaque->write(out2, "png");
    EXPECT_EQ(toString(out2->data()).find("tRNS"), std::string::npos);
    EXPECT_NE(toString(out2->data()).find("PLTE"), std::string::npos);
    ImagePtr back = decode(out2->data(), "png");
    EXPECT_EQ(back->getColor(1, 0), RGBA(4, 5, 6, 255));
}

TEST(PNG, ColourKeyIsWrittenAsTransparentBlack)
{
    auto image = std::make_shared<Bitmap32>(2, 1);
    image->set32(0, 0, RGBA(1, 2, 3, 255));
    image->set32(1, 0, RGBA(7, 7, 7, 255));
    image->makeTransparent(RGBA(1, 2, 3, 255));
    auto out = std::make_shared<MemoryStream>();
    EXPECT_TRUE(image->write(out, "png"));
    ImagePtr back = decode(out->data(), "png");
    EXPECT_EQ(back->getColor(0, 0), kTransparentBlack);
    EXPECT_EQ(back->getColor(1, 0), RGBA(7, 7, 7, 255));
}

TEST(PaletteFit, PalettesAWriterCanStoreWithTheIndices)
{
    auto paletted = [](std::vector<RGBA> entries, std::uint32_t index) {
        auto image = std::make_shared<Bitmap8>(2, 1);
        image->setPaletteCount(int(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) image->setPaletteColor(int(i), entries[i]);
        image->set(1, 0, index);
        return image;
    };
    const RGBA red(255, 0, 0, 255), blue(0, 0, 255, 255), glass(0, 0, 255, 128);
    auto rgba = std::make_shared<Bitmap32>(2, 1);
    struct Case {
        const char* what;
        ImagePtr image;
        std::vector<RGBA> withAlpha;     // for entries that hold alpha (PNG)
        std::vector<RGBA> withoutAlpha;  // for entries that do not (TGA)
    };
    const Case cases[] = {
        {"opaque", paletted({red, blue}, 1), {red, blue}, {red, blue}},
        {"translucent", paletted({red, glass}, 1), {red, glass}, {}},
        {"index past the palette", paletted({red, blue}, 2), {}, {}},
        {"no entries", paletted({}, 0), {}, {}},
        {"300 entries", paletted(std::vector<RGBA>(300, red), 1), {}, {}},
        {"colours", rgba, {}, {}},
        {"one channel (a grey ramp)", rgba->channel(1), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(paletteToWrite(*c.image, true), c.withAlpha);
        EXPECT_EQ(paletteToWrite(*c.image, false), c.withoutAlpha);
    }
}

TEST(PNG, PalettesAPngCannotHoldAreWrittenAsColours)
{
    struct Case {
        const char* what;
        int entries;
        std::uint32_t index;
        RGBA shown;  // the colour of the pixel (1, 0) and of entry index modulo entries
    };
    const Case cases[] = {
        {"300 entries", 300, 255, RGBA(9, 8, 7, 255)},
        // An index past the palette shows the entry of the index modulo the palette size, which
        // no palette PNG can say.
        {"index past the palette", 2, 5, RGBA(4, 5, 6, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = std::make_shared<Bitmap8>(2, 1);
        image->setPaletteCount(c.entries);
        image->setPaletteColor(int(c.index) % c.entries, c.shown);
        image->set(1, 0, c.index);
        auto out = std::make_shared<MemoryStream>();
        image->write(out, "png");
        ImagePtr back = decode(out->data(), "png");
        EXPECT_FALSE(back->isPaletted());
        EXPECT_EQ(back->getColor(1, 0), c.shown);
    }
    EXPECT_THROW_MSG(Bitmap32(0, 3).write(std::make_shared<MemoryStream>(), "png"),
                     "Cannot write a 0x3 picture as PNG");
}

TEST(PNG, FiltersAreUndone)
{
    // One row of three RGB pixels per filter type, each decoding to the same colours.
    const Bytes pixels = {10, 20, 30, 40, 60, 80, 200, 100, 0};
    const Bytes above = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto encode = [&](int filter) {
        Bytes row = {std::uint8_t(filter)};
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            int left = i >= 3 ? pixels[i - 3] : 0, up = above[i], upLeft = i >= 3 ? above[i - 3] : 0;
            int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
            int paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            int predictor[5] = {0, left, up, (left + up) / 2, paeth};
            row.push_back(std::uint8_t(pixels[i] - predictor[filter]));
        }
        return row;
    };
    for (int filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE(filter);
        Bytes raw = {0};
        raw.insert(raw.end(), above.begin(), above.end());
        Bytes second = encode(filter);
        raw.insert(raw.end(), second.begin(), second.end());
        ImagePtr image = decode(png({ihdr(3, 2, 8, 2), idat(raw), chunk("IEND", {})}), "png");
        EXPECT_EQ(image->getColor(0, 1), RGBA(10, 20, 30, 255));
        EXPECT_EQ(image->getColor(2, 1), RGBA(200, 100, 0, 255));
    }
}

TEST(PNG, Failures)
{
    const Bytes rgbRow = {0, 1, 2, 3};
    const Bytes end = chunk("IEND", {});
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    Bytes truncated = png({ihdr(1, 1, 8, 2), idat(rgbRow), end});
    truncated.resize(truncated.size() - 6);
    Bytes corrupt = png({ihdr(1, 1, 8, 2), chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), end});
    Bytes damaged = png({ihdr(1, 1, 8, 2), idat(rgbRow), end});
    damaged[damaged.size() - 12 - 5] ^= 1;  // the last byte of IDAT's data, before its CRC and IEND
    const Case cases[] = {
        {"signature", toBytes("\x89PNG\r\n\x1A"), "Not a PNG file"},
        {"grey of 3 bits", png({ihdr(1, 1, 3, 0), end}), "PNG bit depth 3 not supported for colour type 0"},
        {"grey alpha of 4 bits", png({ihdr(1, 1, 4, 4), end}), "PNG bit depth 4 not supported for colour type 4"},
        {"type 5", png({ihdr(1, 1, 8, 5), end}), "Invalid image type"},
        {"palette of 4 bytes", png({ihdr(1, 1, 8, 3), chunk("PLTE", {1, 2, 3, 4}), end}), "Invalid Palette"},
        {"truecolour tRNS of 4 bytes", png({ihdr(1, 1, 8, 2), chunk("tRNS", Bytes(4)), end}),
         "Invalid PNG transparency of 4 bytes for colour type 2"},
        {"grey tRNS of 6 bytes", png({ihdr(1, 1, 8, 0), chunk("tRNS", Bytes(6)), end}),
         "Invalid PNG transparency of 6 bytes for colour type 0"},
        {"damaged chunk", damaged, "PNG chunk IDAT is damaged (CRC mismatch)"},
        {"tRNS beyond palette", png({ihdr(1, 1, 8, 3), chunk("PLTE", Bytes(3)), chunk("tRNS", Bytes(2)), end}),
         "Palette index 1 out of range (1 entries)"},
        {"filter 5", png({ihdr(1, 1, 8, 2), idat({5, 1, 2, 3}), end}), "Row filter 0x05 unsupported"},
        {"filter 12", png({ihdr(1, 1, 8, 2), idat({12, 1, 2, 3}), end}), "Row filter 0x0C unsupported"},
        {"filter 16", png({ihdr(1, 1, 8, 2), idat({16, 1, 2, 3}), end}), "Row filter 0x10 unsupported"},
        {"filter 255", png({ihdr(1, 1, 8, 2), idat({255, 1, 2, 3}), end}), "Row filter 0xFF unsupported"},
        {"16-bit palette", png({ihdr(1, 1, 16, 3), end}), "PNG bit depth 16 not supported for colour type 3"},
        {"4-bit colour", png({ihdr(1, 1, 4, 2), end}), "PNG bit depth 4 not supported for colour type 2"},
        {"interlace 2", png({ihdr(1, 1, 8, 2, 2), end}), "Invalid PNG interlace method 2"},
        {"zero width", png({ihdr(0, 1, 8, 2), end}), "Invalid PNG size 0x1"},
        {"huge", png({ihdr(65536, 65536, 8, 2), idat(rgbRow), end}),
         "The PNG picture is 65536x65536 pixels, more than quill reads of a picture (16384 a side, 16777216 in all)"},
        {"one long row", png({ihdr(1u << 28, 1, 8, 2), idat(rgbRow), end}),
         "The PNG picture is 268435456x1 pixels, more than quill reads of a picture (16384 a side, 16777216 in all)"},
        {"more than the data holds", png({ihdr(4000, 4000, 8, 6), idat(rgbRow), end}),
         "PNG image data too short for a 4000x4000 picture"},
        {"rows missing", png({ihdr(1, 2, 8, 2), idat(rgbRow), end}), "PNG image data is truncated"},
        {"corrupt zlib", corrupt, "Corrupt PNG image data (zlib: invalid block type)"},
        {"IDAT first", png({idat(rgbRow), ihdr(1, 1, 8, 2), end}), "PNG chunk IDAT before IHDR"},
        {"no IHDR", png({chunk("tEXt", toBytes("a"))}), "PNG file without IHDR"},
        {"IEND first", png({end}), "PNG chunk IEND before IHDR"},
        {"no IEND", png({ihdr(1, 1, 8, 2), idat(rgbRow)}), "Truncated PNG file"},
        {"cut chunk", truncated, "Truncated PNG file"},
        {"two IHDR", png({ihdr(1, 1, 8, 2), ihdr(1, 1, 8, 2), end}), "PNG with more than one IHDR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(decode(c.file, "png"), c.message);
    }
}

// --- PSD built in code.

namespace {

Bytes psd(unsigned channels, std::uint32_t w, std::uint32_t h, const Bytes& imageData, const Bytes& resources = {},
          unsigned depth = 8, unsigned mode = 3, unsigned version = 1)
{
    Bytes out = toBytes("8BPS");
    auto p16 = [&](unsigned v) { out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
    auto p32 = [&](std::uint32_t v) {
        p16(v >> 16);
        p16(v & 0xFFFF);
    };
    p16(version);
    out.insert(out.end(), 6, 0);
    p16(channels);
    p32(h);
    p32(w);
    p16(depth);
    p16(mode);
    p32(2);  // colour mode data: two bytes, skipped
    out.insert(out.end(), {0xEE, 0xEE});
    p32(std::uint32_t(resources.size()));
    out.insert(out.end(), resources.begin(), resources.end());
    p32(1);  // layer and mask information: one byte, skipped
    out.push_back(0xEE);
    out.insert(out.end(), imageData.begin(), imageData.end());
    return out;
}

}  // namespace

TEST(PSD, RawChannelsBecomeRGBA)
{
    ImagePtr image = decode(psd(4, 2, 1, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), "psd");
    EXPECT_EQ(image->getColor(0, 0), RGBA(1, 3, 5, 7));
    EXPECT_EQ(image->getColor(1, 0), RGBA(2, 4, 6, 8));
    // A fifth channel is ignored.
    image = decode(psd(5, 2, 1, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}), "psd");
    EXPECT_EQ(image->getColor(1, 0), RGBA(2, 4, 6, 8));
}

TEST(PSD, PackBitsRows)
{
    // Four rows of width 3: a run FE 2A, literals 02 01 02 03, a no-op 80 then a run, and a run
    // that goes past the row's end (cut there).
    Bytes data = {0, 1, 0, 2, 0, 4, 0, 3, 0, 3};
    data.insert(data.end(), {0xFE, 0x2A, 0x02, 0x01, 0x02, 0x03, 0x80, 0xFE, 0x07, 0xF0, 0x09});
    ImagePtr image = decode(psd(4, 3, 1, data), "psd");
    EXPECT_EQ(image->getColor(0, 0), RGBA(0x2A, 1, 7, 9));
    EXPECT_EQ(image->getColor(2, 0), RGBA(0x2A, 3, 7, 9));
}

TEST(PSD, ResourcesAreWalkedInsideTheirSection)
{
    // An empty name (two zero bytes) and odd data size 3 take 4 + 2 + 2 + 4 + 3 + 1 bytes.
    Bytes first = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0};
    ASSERT_EQ(first.size(), 16u);
    Bytes second = {'8', 'B', 'I', 'M', 0x04, 0x04, 3, 'a', 'b', 'c', 0, 0, 0, 2, 'x', 'y'};
    Bytes resources = first;
    resources.insert(resources.end(), second.begin(), second.end());
    EXPECT_EQ(decode(psd(4, 1, 1, {0, 0, 1, 2, 3, 4}, resources), "psd")->getColor(0, 0), RGBA(1, 2, 3, 4));

    Bytes wrong = first;
    wrong[3] = 'X';
    EXPECT_THROW_MSG(decode(psd(4, 1, 1, {0, 0, 1, 2, 3, 4}, wrong), "psd"), "Invalid Resource");
    Bytes tooLong = first;
    tooLong[11] = 200;
    EXPECT_THROW_MSG(decode(psd(4, 1, 1, {0, 0, 1, 2, 3, 4}, tooLong), "psd"), "Invalid Resource");
}

TEST(PSD, Failures)
{
    const Bytes one = {0, 0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    Bytes cut = psd(4, 2, 2, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const Bytes whole = psd(4, 1, 1, one);
    const Case cases[] = {
        {"signature", toBytes("8BPX"), "Not a PSD file"},
        {"version 2", psd(4, 1, 1, one, {}, 8, 3, 2), "Not a ver1 PSD"},
        {"two channels of RGB", psd(2, 1, 1, {0, 0, 1, 2}), "PSD RGB document with 2 channels (3 needed)"},
        {"ZIP", psd(4, 1, 1, {0, 2}), "ZIP without prediction, no specification"},
        {"ZIP with prediction", psd(4, 1, 1, {0, 3}), "ZIP with prediction, no specification"},
        {"compression 65535", psd(4, 1, 1, {0xFF, 0xFF}), "Compression not defined: 65535"},
        {"width 16384", psd(4, 16384, 1, one), "PSD too large (16384x1, each side below 16384)"},
        {"32 bits", psd(4, 1, 1, one, {}, 32), "PSD with 32 bits per channel is not supported"},
        {"CMYK", psd(4, 1, 1, one, {}, 8, 4), "PSD colour mode CMYK is not supported"},
        {"indexed", psd(1, 1, 1, one, {}, 8, 2), "PSD colour mode Indexed is not supported"},
        {"bitmap", psd(1, 1, 1, one, {}, 1, 0), "PSD colour mode Bitmap is not supported"},
        {"mode 5", psd(1, 1, 1, one, {}, 8, 5), "PSD colour mode 5 is not supported"},
        {"data missing", cut, "Truncated PSD image data"},
        {"large but empty", psd(4, 4000, 4000, {0, 1}), "Truncated PSD image data"},
        {"past the pixel limit", psd(4, 16383, 16383, {0, 1}),
         "The PSD picture is 16383x16383 pixels, more than quill reads of a picture (16384 a side, 16777216 in all)"},
        {"run cut short", psd(4, 1, 1, {0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0x00, 1, 0x00, 2, 0x00, 3, 0x05, 4}),
         "Truncated PSD file"},
        {"sections missing", Bytes(whole.begin(), whole.begin() + 30), "Truncated PSD file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(decode(c.file, "psd"), c.message);
    }
}

// --- BMP built in code.

namespace {

Bytes bmp(std::int32_t w, std::int32_t h, unsigned bpp, const Bytes& palette, const Bytes& rows,
          std::uint32_t colours = 0, unsigned planes = 1, std::uint32_t compression = 0)
{
    Bytes out = toBytes("BM");
    auto p16 = [&](unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto p32 = [&](std::uint32_t v) {
        p16(v & 0xFFFF);
        p16(v >> 16);
    };
    p32(std::uint32_t(54 + palette.size() + rows.size()));
    p32(0);
    p32(std::uint32_t(54 + palette.size()));
    p32(40);
    p32(std::uint32_t(w));
    p32(std::uint32_t(h));
    p16(planes);
    p16(bpp);
    p32(compression);
    p32(0);
    p32(0);
    p32(0);
    p32(colours);
    p32(0);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

}  // namespace

TEST(BMP, RowsArePaddedToFourBytesAndStoredBottomUp)
{
    Bytes palette = {10, 20, 30, 0, 1, 1, 1, 0, 2, 2, 2, 0};
    // 3 x 2, 8 bits: rows of 3 bytes and 1 byte of padding; the first stored row is y = 1.
    ImagePtr image = decode(bmp(3, 2, 8, palette, {1, 2, 0, 0xEE, 0, 1, 2, 0xEE}, 3), "bmp");
    EXPECT_EQ(image->paletteCount(), 3);
    EXPECT_EQ(image->getPaletteColor(0), RGBA(30, 20, 10, 255));
    EXPECT_EQ(image->get(0, 1), 1u);
    EXPECT_EQ(image->get(2, 0), 2u);

    // 3 x 1, 24 bits: 9 bytes and 3 bytes of padding.
    image = decode(bmp(3, 1, 24, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}), "bmp");
    EXPECT_EQ(image->getColor(2, 0), RGBA(9, 8, 7, 255));

    // A negative height stores the rows top to bottom.
    image = decode(bmp(1, -2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0}), "bmp");
    EXPECT_EQ(image->getColor(0, 0), RGBA(3, 2, 1, 255));
    EXPECT_EQ(image->getColor(0, 1), RGBA(6, 5, 4, 255));
}

TEST(BMP, ColoursUsedZeroMeansAFullPalette)
{
    ImagePtr image = decode(bmp(1, 1, 8, Bytes(1024, 7), {0, 0, 0, 0}), "bmp");
    EXPECT_EQ(image->paletteCount(), 256);
}

TEST(BMP, OS2CoreHeader)
{
    // 12-byte header: u16 width and height, 3-byte palette entries.
    Bytes file = toBytes("BM");
    file.insert(file.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // size, reserved, offset (below)
    file.insert(file.end(), {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0});
    file.insert(file.end(), {1, 2, 3, 4, 5, 6});  // two palette entries
    file.insert(file.end(), 254 * 3, 0);
    file[10] = std::uint8_t((26 + 768) & 0xFF);
    file[11] = std::uint8_t((26 + 768) >> 8);
    file.insert(file.end(), {1, 0, 0xEE, 0xEE});
    ImagePtr image = decode(file, "bmp");
    EXPECT_EQ(image->paletteCount(), 256);
    EXPECT_EQ(image->getColor(0, 0), RGBA(6, 5, 4, 255));
}

TEST(BMP, Failures)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Bytes row = {0, 0, 0, 0};
    const Case cases[] = {
        {"RLE without its end", bmp(1, 1, 8, Bytes(4), {0, 0, 0, 0}, 1, 1, 1), "Truncated BMP pixel data"},
        {"RLE cut in a run", bmp(4, 1, 8, Bytes(4), {0, 4, 1, 2}, 1, 1, 1), "Truncated BMP pixel data"},
        {"RLE for a huge picture", bmp(16000, 100, 8, Bytes(4), {0, 1}, 1, 1, 1),
         "BMP run-length data too short for a 16000x100 picture"},
        {"RLE past the pixel limit", bmp(65536, 65536, 8, Bytes(4), {0, 1}, 1, 1, 1),
         "The BMP picture is 65536x65536 pixels, more than quill reads of a picture (16384 a side, 16777216 in all)"},
        {"RLE8 of 4 bits", bmp(1, 1, 4, Bytes(4), {0, 1}, 1, 1, 1),
         "BMP compression RLE8 with 4 bits per pixel is not supported"},
        {"bit fields of 8 bits", bmp(1, 1, 8, Bytes(4), row, 1, 1, 3),
         "BMP compression bit fields with 8 bits per pixel is not supported"},
        {"JPEG", bmp(1, 1, 24, {}, row, 0, 1, 4), "BMP compression JPEG is not supported"},
        {"PNG", bmp(1, 1, 24, {}, row, 0, 1, 5), "BMP compression PNG is not supported"},
        {"alpha bit fields", bmp(1, 1, 32, Bytes(16), row, 0, 1, 6),
         "BMP compression alpha bit fields is not supported"},
        {"planes", bmp(1, 1, 8, Bytes(4), row, 1, 2), "Only supported 1 bitplane"},
        {"2 bits", bmp(1, 1, 2, Bytes(4), row, 1), "BPP 2 not supported"},
        {"negative width", bmp(-1, 1, 24, {}, row), "Invalid BMP size -1x1"},
        {"rows missing", bmp(2, 3, 24, {}, Bytes(20)), "Truncated BMP pixel data"},
        {"really big", bmp(4000, 4000, 24, {}, row), "Truncated BMP pixel data"},
        {"palette too big", bmp(1, 1, 8, Bytes(4), row, 1000000),
         "BMP palette of 1000000 colours does not fit in the file"},
        {"short file", toBytes("BM1234"), "Truncated BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(decode(c.file, "bmp"), c.message);
    }
    // A huge width without rows, or a huge height without columns, is an empty picture.
    EXPECT_EQ(decode(bmp(0x16030003, 0, 24, {}, {}), "bmp")->width(), 0x16030003);
    EXPECT_EQ(decode(bmp(0, 0x50000000, 24, {}, {}), "bmp")->height(), 0x50000000);
    Bytes badHeader = bmp(1, 1, 24, {}, row);
    badHeader[14] = 8;
    EXPECT_THROW_MSG(decode(badHeader, "bmp"), "BMP header size 8 not supported");
}

// A picture whose indices run past its palette (as BMP Suite's pal8badindex.bmp): every pixel
// reads as the entry of its index modulo the palette size, and both writers store the picture
// as those colours.
TEST(IndicesPastThePalette, AreWrittenAsTheColoursTheyShow)
{
    // Three entries (blue, green, red, reserved); one row of indices 0, 4, 2, 255.
    const Bytes palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    const Bytes file = bmp(4, 1, 8, palette, {0, 4, 2, 255}, 3);
    ImagePtr image = decode(file, "bmp");
    const std::vector<RGBA> shown = {RGBA(30, 20, 10, 255), RGBA(60, 50, 40, 255), RGBA(90, 80, 70, 255),
                                     RGBA(30, 20, 10, 255)};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image->getColor(x, 0), shown[std::size_t(x)]) << x;

    test::TempDir dir;
    writeWholeFile(dir.file("past.bmp"), file);
    ASSERT_TRUE(image->save(dir.file("past.png")));
    image->save(dir.file("past.tga"));
    EXPECT_FALSE(decode(readWholeFile(dir.file("past.png")), "png")->isPaletted());
    EXPECT_EQ(test::rgbaBytes(*decode(readWholeFile(dir.file("past.tga")), "tga")), test::rgbaBytes(*image));
    const auto pillow = test::pillowRgba({dir.file("past.bmp"), dir.file("past.png"), dir.file("past.tga")},
                                         test::PillowRule::WrapPalette);
    for (const test::PillowPixels& p : pillow) {
        EXPECT_EQ(p.size, "4x1");
        EXPECT_EQ(p.rgba, test::rgbaBytes(*image));
    }
}

// --- TGA built in code.

namespace {

Bytes tga(unsigned type, unsigned w, unsigned h, unsigned bpp, unsigned descriptor, const Bytes& body,
          unsigned mapLength = 0, unsigned entrySize = 0, unsigned first = 0, unsigned idLength = 0)
{
    Bytes out = {std::uint8_t(idLength),
                 std::uint8_t(mapLength ? 1 : 0),
                 std::uint8_t(type),
                 std::uint8_t(first),
                 std::uint8_t(first >> 8),
                 std::uint8_t(mapLength),
                 std::uint8_t(mapLength >> 8),
                 std::uint8_t(entrySize),
                 0,
                 0,
                 0,
                 0,
                 std::uint8_t(w),
                 std::uint8_t(w >> 8),
                 std::uint8_t(h),
                 std::uint8_t(h >> 8),
                 std::uint8_t(bpp),
                 std::uint8_t(descriptor)};
    out.insert(out.end(), idLength, 'i');
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

TEST(TGA, RowOrderFollowsTheDescriptor)
{
    Bytes body = {1, 2, 3, 4, 5, 6};  // two rows of one 24-bit pixel
    ImagePtr up = decode(tga(2, 1, 2, 24, 0x00, body), "tga");
    EXPECT_EQ(up->getColor(0, 0), RGBA(6, 5, 4, 255));
    Bytes topDown = tga(2, 1, 2, 24, 0x20, body, 0, 0, 0, 3);
    topDown[10] = 2;  // a y origin, as GIMP writes for top-down files: placement only
    ImagePtr down = decode(topDown, "tga");
    EXPECT_EQ(down->getColor(0, 0), RGBA(3, 2, 1, 255));
}

TEST(TGA, ColourMapsStartAtTheirFirstEntry)
{
    // Entries 2 and 3 of 32 bits, then 16-bit entries (5 bits each of blue, green, red).
    ImagePtr image = decode(tga(1, 2, 1, 8, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 2, 3}, 2, 32, 2), "tga");
    EXPECT_EQ(image->paletteCount(), 4);
    EXPECT_EQ(image->getPaletteColor(0), kTransparentBlack);
    EXPECT_EQ(image->getColor(0, 0), RGBA(3, 2, 1, 4));
    EXPECT_EQ(image->getColor(1, 0), RGBA(7, 6, 5, 8));
    image = decode(tga(1, 1, 1, 8, 0x20, {0x1F, 0x7C, 0}, 1, 16), "tga");
    EXPECT_EQ(image->getColor(0, 0), RGBA(255, 0, 255, 255));
}

// A true-colour file may carry a colour map; its bytes come before the rows and are not pixels.
TEST(TGA, TrueColourPicturesSkipTheirColourMap)
{
    struct Case {
        const char* what;
        Bytes file;
        std::vector<RGBA> pixels;
    };
    const Case cases[] = {
        // Two 24-bit entries, then two 24-bit pixels.
        {"24-bit map",
         tga(2, 2, 1, 24, 0x20, {1, 1, 1, 2, 2, 2, 10, 20, 30, 40, 50, 60}, 2, 24),
         {RGBA(30, 20, 10, 255), RGBA(60, 50, 40, 255)}},
        // Three 16-bit entries from entry 5 on, then one 32-bit pixel with 8 alpha bits.
        {"16-bit map", tga(2, 1, 1, 32, 0x28, {0xFF, 0x7F, 0, 0, 0x1F, 0, 1, 2, 3, 4}, 3, 16, 5), {RGBA(3, 2, 1, 4)}},
    };
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr image = decode(c.file, "tga");
        for (std::size_t x = 0; x < c.pixels.size(); ++x) EXPECT_EQ(image->getColor(int(x), 0), c.pixels[x]) << x;
        paths.push_back(dir.file(std::string(c.what) + ".tga"));
        writeWholeFile(paths.back(), c.file);
    }
    const auto pillow = test::pillowRgba(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(pillow[i].rgba, test::rgbaBytes(*decode(cases[i].file, "tga")));
    }
    // The map must be in the file as well as the rows.
    EXPECT_THROW_MSG(decode(tga(2, 1, 1, 24, 0x20, {1, 2, 3}, 1, 24), "tga"), "Truncated TGA pixel data");
}

TEST(TGA, WritesTopDownRowsAndTheFooter)
{
    Bitmap32 image(1, 1);
    image.set32(0, 0, RGBA(1, 2, 3, 4));
    auto out = std::make_shared<MemoryStream>();
    registerImageFormats();
    EXPECT_FALSE(image.write(out, "tga"));  // written all the same
    Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x20, 3, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string footer("TRUEVISION-XFILE.\0", 18);
    expected.insert(expected.end(), footer.begin(), footer.end());
    EXPECT_EQ(out->data(), expected);

    // An opaque palette becomes a colour map of 24-bit entries; a translucent one, whose alpha
    // such a map would lose, is written as true colour.
    auto paletted = std::make_shared<Bitmap8>(2, 1);
    paletted->setPaletteCount(2);
    paletted->setPaletteColor(0, RGBA(1, 2, 3, 255));
    paletted->setPaletteColor(1, RGBA(7, 8, 9, 255));
    paletted->set(1, 0, 1);
    auto out2 = std::make_shared<MemoryStream>();
    paletted->write(out2, "tga");
    EXPECT_EQ((Bytes(out2->data().begin(), out2->data().begin() + 26)),
              (Bytes{0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x28, 3, 2, 1, 9, 8, 7, 0, 1}));
    paletted->setPaletteColor(0, RGBA(1, 2, 3, 4));
    auto out3 = std::make_shared<MemoryStream>();
    paletted->write(out3, "tga");
    EXPECT_EQ(out3->data()[2], 2);
    EXPECT_EQ(decode(out3->data(), "tga")->getColor(0, 0), RGBA(1, 2, 3, 4));
}

TEST(TGA, TypeZeroHoldsNoPicture)
{
    EXPECT_EQ(decode(tga(0, 0, 0, 0, 0, {}), "tga"), nullptr);
}

TEST(TGA, Failures)
{
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"RLE without pixels", tga(10, 1, 1, 24, 0, {}), "Truncated TGA pixel data"},
        // A run of three pixels, then a packet of two pixels as they are with the bytes of one.
        {"RLE cut short", tga(10, 4, 1, 24, 0, {0x82, 1, 2, 3, 0x01, 4, 5, 6}), "Truncated TGA pixel data"},
        {"grey of 24 bits", tga(3, 1, 1, 24, 0, {1, 2, 3}), "TGA greyscale pixels of 24 bits not supported"},
        {"Huffman", tga(32, 1, 1, 8, 0, {1}), "TGA image type 32 (Huffman and delta compressed) is not supported"},
        {"type 7", tga(7, 1, 1, 8, 0, {}), "Invalid TGA image type 7"},
        {"map of 15 bits", tga(1, 1, 1, 8, 0, {0, 0, 0}, 1, 15), "Invalid TGA Color Map Depth 15"},
        {"8-bit colour", tga(2, 1, 1, 8, 0, {0}), "Invalid TGA Color Map Depth 0"},
        {"map too long", tga(1, 1, 1, 8, 0, {}, 200, 24, 100), "Not implemented multibyte mapped images"},
        {"16-bit indices", tga(1, 1, 1, 16, 0, {0, 0, 0, 0, 0}, 1, 24),
         "TGA colour-mapped pixels of 16 bits not supported"},
        {"4097 wide", tga(2, 4097, 1, 24, 0, {}), "TGA too large (4097x1, 4096 at most)"},
        {"rows missing", tga(2, 4096, 4096, 32, 0, {1, 2, 3}), "Truncated TGA pixel data"},
        {"header only", tga(1, 128, 128, 8, 0, {}, 256, 24), "Truncated TGA pixel data"},
        {"short header", Bytes(10), "Truncated TGA file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(decode(c.file, "tga"), c.message);
    }
}

// --- Pictures as editors save them, beyond the fixtures Pillow reads.

TEST(PillowFixtures, SixteenBitSamplesKeepTheirHighByte)
{
    // A 16-bit grey PNG (Pillow clips such greys to 255; the oracle takes the high byte of the
    // samples Pillow decodes).
    ImagePtr grey = decode(readWholeFile(fixture("png_grey16.png")), "png");
    const auto pillow = test::pillowRgba({fixture("png_grey16.png")}, test::PillowRule::PngGreySamples);
    EXPECT_EQ(sizeOf(*grey), pillow[0].size);
    EXPECT_EQ(test::rgbaBytes(*grey), pillow[0].rgba);
    // A 16-bit RGB PSD made by ImageMagick from the same picture as the 8-bit one (each sample
    // v stored as v * 257), which Pillow cannot read.
    EXPECT_EQ(test::rgbaBytes(*decode(readWholeFile(fixture("psd_rgb16.psd")), "psd")),
              test::rgbaBytes(*decode(readWholeFile(fixture("psd_rgb.psd")), "psd")));
}

TEST(PNG, GreysAndColourKeys)
{
    const Bytes end = chunk("IEND", {});
    const RGBA clear(0x55, 0x55, 0x55, 0);
    const PixelCase cases[] = {
        // Four 2-bit greys 0, 1, 2, 3 in one byte; the key 1 makes the second transparent.
        {"2 bits, keyed",
         png({ihdr(4, 1, 2, 0), chunk("tRNS", {0, 1}), idat({0, 0x1B}), end}),
         {{RGBA(0, 0, 0, 255), clear, RGBA(0xAA, 0xAA, 0xAA, 255), RGBA(255, 255, 255, 255)}}},
        // 4-bit greys 0 and 15.
        {"4 bits", png({ihdr(2, 1, 4, 0), idat({0, 0x0F}), end}), {{RGBA(0, 0, 0, 255), RGBA(255, 255, 255, 255)}}},
        // 16-bit greys keep their high byte; the key is compared with all 16 bits.
        {"16 bits, keyed",
         png({ihdr(2, 1, 16, 0), chunk("tRNS", {0x12, 0x34}), idat({0, 0x12, 0x34, 0x12, 0x35}), end}),
         {{RGBA(0x12, 0x12, 0x12, 0), RGBA(0x12, 0x12, 0x12, 255)}}},
        // Grey and alpha of 16 bits.
        {"grey alpha 16",
         png({ihdr(1, 1, 16, 4), idat({0, 0xAB, 0xCD, 0x80, 0x01}), end}),
         {{RGBA(0xAB, 0xAB, 0xAB, 0x80)}}},
        // A truecolour key: the matching pixel keeps its colour and becomes transparent.
        {"truecolour keyed",
         png({ihdr(2, 1, 8, 2), chunk("tRNS", {0, 1, 0, 2, 0, 3}), idat({0, 1, 2, 3, 1, 2, 4}), end}),
         {{RGBA(1, 2, 3, 0), RGBA(1, 2, 4, 255)}}},
        // A key with bits above the depth matches nothing.
        {"key out of range",
         png({ihdr(1, 1, 8, 2), chunk("tRNS", {1, 1, 0, 2, 0, 3}), idat({0, 1, 2, 3}), end}),
         {{RGBA(1, 2, 3, 255)}}},
        // A picture with alpha may not carry tRNS; the chunk is ignored.
        {"tRNS with alpha",
         png({ihdr(1, 1, 8, 6), chunk("tRNS", {0, 1}), idat({0, 1, 2, 3, 4}), end}),
         {{RGBA(1, 2, 3, 4)}}},
    };
    expectPixels("png", cases);
}

TEST(PSD, GreyscaleRgbAndSixteenBitChannels)
{
    const PixelCase cases[] = {
        // Three channels of RGB: opaque.
        {"RGB", psd(3, 2, 1, {0, 0, 1, 2, 3, 4, 5, 6}), {{RGBA(1, 3, 5, 255), RGBA(2, 4, 6, 255)}}},
        // One channel of grey; a second one is alpha; a third is ignored.
        {"grey", psd(1, 2, 1, {0, 0, 7, 9}, {}, 8, 1), {{RGBA(7, 7, 7, 255), RGBA(9, 9, 9, 255)}}},
        {"grey and alpha", psd(3, 1, 1, {0, 0, 7, 8, 9}, {}, 8, 1), {{RGBA(7, 7, 7, 8)}}},
        // 16-bit samples, big-endian, keep their high byte.
        {"16 bits", psd(3, 1, 1, {0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {}, 16), {{RGBA(0x12, 0x56, 0x9A, 255)}}},
        // PackBits rows of two bytes for a 16-bit pixel: a run FF 2A (two bytes 2A), literals.
        {"16 bits packed", psd(1, 1, 1, {0, 1, 0, 2, 0xFF, 0x2A}, {}, 16, 1), {{RGBA(0x2A, 0x2A, 0x2A, 255)}}},
    };
    expectPixels("psd", cases);
}

TEST(BMP, DepthsMasksAndRunLengths)
{
    const Bytes twoColours = {10, 20, 30, 0, 40, 50, 60, 0};
    const RGBA c0(30, 20, 10, 255), c1(60, 50, 40, 255);
    auto le16 = [](unsigned v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8)}; };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const PixelCase cases[] = {
        // 1 bit: indices from the high bit on, rows bottom-up and padded to 4 bytes.
        {"1 bit", bmp(3, 2, 1, twoColours, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}), {{c0, c1, c0}, {c1, c0, c1}}},
        // 4 bits: two indices a byte.
        {"4 bits", bmp(3, 1, 4, twoColours, {0x10, 0x10, 0, 0}, 2), {{c1, c0, c1}}},
        // 16 bits without masks: 5:5:5 (here red 31, green 0, blue 16), the top bit unused.
        {"16 bits", bmp(1, 1, 16, {}, join({le16(0xFC10), {0, 0}})), {{RGBA(255, 0, 131, 255)}}},
        // 16 bits with 5:6:5 masks after the 40-byte header.
        {"5:6:5",
         bmp(1, 1, 16, join({{0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}}), join({le16(0x07E0), {0, 0}}), 0, 1, 3),
         {{RGBA(0, 255, 0, 255)}}},
        // 32 bits without masks: blue, green, red and an unused byte.
        {"32 bits", bmp(1, 1, 32, {}, {1, 2, 3, 4}), {{RGBA(3, 2, 1, 255)}}},
        // RLE8: a run of 2, an absolute run of 3 (padded to 4 bytes), the end of the row; the
        // second row jumps right by one, and the picture ends early (left out: index 0).
        {"RLE8",
         bmp(5, 2, 8, twoColours, {2, 1, 0, 3, 0, 1, 0, 0xEE, 0, 0, 0, 2, 1, 0, 1, 1, 0, 1}, 2, 1, 1),
         {{c0, c1, c0, c0, c0}, {c1, c1, c0, c1, c0}}},
        // RLE4: a run of 3 alternating nibbles 1, 0, 1; an absolute run of 3 nibbles 0, 1, 1
        // (two bytes); pixels past the row's end go on into the next row.
        {"RLE4", bmp(3, 2, 4, twoColours, {3, 0x10, 0, 3, 0x01, 0x10, 0, 1}, 2, 1, 2), {{c0, c1, c1}, {c1, c0, c1}}},
    };
    expectPixels("bmp", cases);
}

TEST(TGA, RunLengthGreyAndRightToLeft)
{
    const PixelCase cases[] = {
        // Type 10, top-down: a run of three pixels crossing into the second row, then one as
        // it is.
        {"RLE across rows",
         tga(10, 2, 2, 24, 0x20, {0x82, 1, 2, 3, 0x00, 4, 5, 6}),
         {{RGBA(3, 2, 1, 255), RGBA(3, 2, 1, 255)}, {RGBA(3, 2, 1, 255), RGBA(6, 5, 4, 255)}}},
        // Type 11, 16-bit grey and alpha, bottom-up.
        {"grey alpha RLE",
         tga(11, 1, 2, 16, 0x08, {0x00, 7, 8, 0x00, 9, 10}),
         {{RGBA(9, 9, 9, 10)}, {RGBA(7, 7, 7, 8)}}},
        // Type 9 with a colour map of two 24-bit entries; a run past the last pixel is cut.
        {"mapped RLE",
         tga(9, 2, 1, 8, 0x20, {1, 2, 3, 4, 5, 6, 0x83, 1}, 2, 24),
         {{RGBA(6, 5, 4, 255), RGBA(6, 5, 4, 255)}}},
        // Columns stored right to left (descriptor bit 4).
        {"right to left", tga(3, 2, 1, 8, 0x30, {1, 2}), {{RGBA(2, 2, 2, 255), RGBA(1, 1, 1, 255)}}},
    };
    expectPixels("tga", cases);
}

// A GIM picture of greys without a palette, written as PNG (checked by pngcheck).
TEST(GIM, GreyRampPictureConvertsToAPngThatShowsTheGreys)
{
    // The picture has no palette entries to put into a PLTE chunk: the PNG holds its colours.
    test::GimPicture p{5, 8, 2, 1, 1, Bytes(16, 0)};
    p.data[0] = 255;
    p.data[1] = 64;
    test::TempDir dir;
    writeWholeFile(dir.file("grey.gim"), test::gimFile(true, p));
    auto gim = test::readPicture(dir.file("grey.gim"), "gim");
    ASSERT_TRUE(gim->save(dir.file("grey.png")));
    EXPECT_EQ(test::run("pngcheck -q '" + dir.file("grey.png") + "' >/dev/null"), 0);
    auto png = test::readPicture(dir.file("grey.png"), "png");
    EXPECT_FALSE(png->isPaletted());
    EXPECT_EQ(png->getColor(0, 0), RGBA(254, 254, 254, 254));
    EXPECT_EQ(png->getColor(1, 0), RGBA(63, 63, 63, 63));
}
