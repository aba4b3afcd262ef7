// quill img info / convert / gim-update, run as the built program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "SiTestUtil.h"
#include "TestUtil.h"
#include "TextureBuilders.h"
#include "cli/CliRun.h"
#include "si/Bitmap32.h"
#include "si/Bitmap8.h"
#include "si/GIM_Image.h"

using namespace quill;
using namespace quill::test;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(QUILL_TEST_DATA) + "/si/" + name;
}

std::string q(const std::string& path)
{
    return "'" + path + "'";
}

// A 4-bit GIM of 3 x 2 pixels with a 16-colour palette (entry i = RGBA(i * 16, 0, 0, 255)).
Bytes fourBitGim()
{
    GimPicture p{4, 4, 3, 2, 2, tiles(4, 4, 3, 2, 2, [](int x, int y) { return std::uint32_t(x + y * 3); })};
    return gimFile(true, p, palette32(16, [](int i) { return 0xFF000000u | std::uint32_t(i * 16); }));
}

}  // namespace

TEST(ImgCommand, InfoOnOnePicture)
{
    CliResult r = runQuill("", "img info " + q(fixture("png_p4.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "format: png\nframes: 1\nsize: 9x4\ndepth: 8\npalette: 16\n");

    // Found by the PNG signature whatever the file is called.
    TempDir dir;
    writeWholeFile(dir.file("picture.dat"), readWholeFile(fixture("png_rgba.png")));
    r = runQuill("", "img info " + q(dir.file("picture.dat")));
    EXPECT_EQ(r.out, "format: png\nframes: 1\nsize: 7x5\ndepth: 32\npalette: none\n");

    // The length of a GIM's file-information block, a bare number, is printed nowhere.
    writeWholeFile(dir.file("t.gim"), fourBitGim());
    r = runQuill("", "img info " + q(dir.file("t.gim")));
    EXPECT_EQ(r.out, "format: gim\nframes: 1\nsize: 3x2\ndepth: 4\npalette: 16\n");
    EXPECT_EQ(r.err, "");
}

TEST(ImgCommand, InfoOnFrames)
{
    TempDir dir;
    writeWholeFile(dir.file("t.tm2"),
                   tim2({{5, 3, 2, 2, 256, Bytes(4), clut32(256)}, {3, 0, 1, 1, 0, {1, 2, 3, 4}, {}}}));
    CliResult r = runQuill("", "img info " + q(dir.file("t.tm2")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "format: tm2\nframes: 2\nframe 0: 2x2, depth 8, palette 256\nframe 1: 1x1, depth 32, palette none\n");
}

TEST(ImgCommand, ConvertWritesPngOrTga)
{
    TempDir dir;
    CliResult r = runQuill("", "img convert " + q(fixture("tga2_rgba_bl.tga")) + " " + q(dir.file("out.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("out.png") + " (6x4)\n");
    EXPECT_EQ(run("pngcheck -q " + q(dir.file("out.png")) + " >/dev/null"), 0);
    EXPECT_EQ(rgbaBytes(*readPicture(dir.file("out.png"), "png")),
              rgbaBytes(*readPicture(fixture("tga2_rgba_bl.tga"), "tga")));

    r = runQuill("", "img convert " + q(fixture("psd_rle.psd")) + " " + q(dir.file("OUT.TGA")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rgbaBytes(*readPicture(dir.file("OUT.TGA"), "tga")),
              rgbaBytes(*readPicture(fixture("psd_rle.psd"), "psd")));

    r = runQuill("", "img convert " + q(fixture("png_rgb.png")) + " " + q(dir.file("out.bmp")));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quill: OUT must end in .png or .tga: " + dir.file("out.bmp") + "\n");
}

TEST(ImgCommand, ConvertWritesOneFilePerFrame)
{
    TempDir dir;
    writeWholeFile(dir.file("t.tm2"),
                   tim2({{5, 3, 2, 2, 256, {0, 1, 2, 3}, clut32(256)}, {3, 0, 1, 1, 0, {1, 2, 3, 4}, {}}}));
    CliResult r = runQuill("", "img convert " + q(dir.file("t.tm2")) + " " + q(dir.file("pic.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fileExists(dir.file("pic.png")));
    ImagePtr first = readPicture(dir.file("pic.0.png"), "png");
    EXPECT_EQ(first->paletteCount(), 256);
    EXPECT_EQ(first->getColor(1, 0), RGBA(1, 0, 0, 0x80));
    EXPECT_EQ(readPicture(dir.file("pic.1.png"), "png")->getColor(0, 0), RGBA(1, 2, 3, 4));
}

TEST(ImgCommand, ConvertShowsSixteenBitGimsOpaqueAndGreyRampsAsGreys)
{
    TempDir dir;
    GimPicture colour{0, 16, 1, 1, 1, {0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    writeWholeFile(dir.file("c.gim"), gimFile(true, colour));
    CliResult r = runQuill("", "img convert " + q(dir.file("c.gim")) + " " + q(dir.file("c.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readPicture(dir.file("c.png"), "png")->getColor(0, 0), RGBA(0, 0, 255, 255));

    GimPicture grey{5, 8, 1, 1, 1, Bytes(16, 255)};
    writeWholeFile(dir.file("g.gim"), gimFile(true, grey));
    r = runQuill("", "img convert " + q(dir.file("g.gim")) + " " + q(dir.file("g.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run("pngcheck -q " + q(dir.file("g.png")) + " >/dev/null"), 0);
    EXPECT_EQ(readPicture(dir.file("g.png"), "png")->getColor(0, 0), RGBA(254, 254, 254, 254));
}

TEST(ImgCommand, GimUpdateWritesInPlace)
{
    TempDir dir;
    const Bytes original = fourBitGim();
    writeWholeFile(dir.file("t.gim"), original);
    // Export, edit one pixel and one colour in the PNG, put it back.
    ASSERT_EQ(runQuill("", "img convert " + q(dir.file("t.gim")) + " " + q(dir.file("t.png"))).status, 0);
    ImagePtr edited = readPicture(dir.file("t.png"), "png");
    edited->set(2, 1, 15);
    edited->setPaletteColor(15, RGBA(1, 2, 3, 255));
    ASSERT_TRUE(edited->save(dir.file("edited.png")));

    CliResult r = runQuill("", "img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("edited.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("t.gim") + " (3x2, 4 bits per pixel)\n");
    EXPECT_EQ(r.err, "");
    Bytes after = readWholeFile(dir.file("t.gim"));
    ASSERT_EQ(after.size(), original.size());
    // Only the pixel data and the palette colours changed.
    Bytes expected = gimFile(
        true,
        GimPicture{
            4, 4, 3, 2, 2,
            tiles(4, 4, 3, 2, 2, [](int x, int y) { return x == 2 && y == 1 ? 15u : std::uint32_t(x + y * 3); })},
        palette32(16, [](int i) { return i == 15 ? 0xFF030201u : 0xFF000000u | std::uint32_t(i * 16); }));
    EXPECT_EQ(after, expected);
}

TEST(ImgCommand, GimUpdateKeepsColoursThePictureDoesNotHave)
{
    TempDir dir;
    writeWholeFile(dir.file("t.gim"), fourBitGim());
    // A 2-bit palette PNG (4 colours) as an editor saves a small palette.
    auto small = std::make_shared<Bitmap8>(3, 2);
    small->setPaletteCount(4);
    for (int i = 0; i < 4; ++i) small->setPaletteColor(i, RGBA(0, std::uint8_t(i), 0, 255));
    small->set(0, 0, 3);
    ASSERT_TRUE(small->save(dir.file("small.png")));
    CliResult r = runQuill("", "img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("small.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    ImagePtr gim = readPicture(dir.file("t.gim"), "gim");
    EXPECT_EQ(gim->getPaletteColor(3), RGBA(0, 3, 0, 255));
    EXPECT_EQ(gim->getPaletteColor(4), RGBA(64, 0, 0, 255));  // the GIM's own colour
    EXPECT_EQ(gim->getColor(0, 0), RGBA(0, 3, 0, 255));
}

// A picture of colours goes into a palette GIM by the nearest of its colours: the command says
// how many pixels that changed, and is silent when none did.
TEST(ImgCommand, GimUpdateTellsWhenItReducesColours)
{
    TempDir dir;
    writeWholeFile(dir.file("t.gim"), fourBitGim());
    // Entry i of the GIM is RGBA(i * 16, 0, 0, 255): red 16 * x + 8 lies between two entries,
    // green 1 is in none.
    auto colours = std::make_shared<Bitmap32>(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) colours->set32(x, y, RGBA(std::uint8_t(x * 16), 0, 0, 255));
    colours->set32(1, 1, RGBA(16, 1, 0, 255));
    colours->set32(2, 1, RGBA(40, 0, 0, 255));
    ASSERT_TRUE(colours->save(dir.file("colours.png")));
    CliResult r = runQuill("", "img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("colours.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("t.gim") + " (3x2, 4 bits per pixel)\n" + dir.file("t.gim") +
                         ": reduced to 16 colours, 2 pixels changed\n");

    // Colours that the palette has change nothing, and nothing is said.
    colours->set32(1, 1, RGBA(16, 0, 0, 255));
    colours->set32(2, 1, RGBA(32, 0, 0, 255));
    ASSERT_TRUE(colours->save(dir.file("exact.png")));
    r = runQuill("", "img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("exact.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file("t.gim") + " (3x2, 4 bits per pixel)\n");
}

TEST(ImgCommand, Failures)
{
    TempDir dir;
    writeWholeFile(dir.file("t.gim"), fourBitGim());
    auto wrongSize = std::make_shared<Bitmap32>(4, 2);
    ASSERT_TRUE(wrongSize->save(dir.file("wrong.png")));
    auto manyColours = std::make_shared<Bitmap8>(3, 2);
    manyColours->setPaletteCount(32);
    manyColours->set(1, 1, 20);
    ASSERT_TRUE(manyColours->save(dir.file("many.png")));
    // 22 colours for a GIM of 16, as big as the picture.
    auto spread = std::make_shared<Bitmap8>(11, 2);
    spread->setPaletteCount(22);
    for (int i = 0; i < 22; ++i) spread->set(i % 11, i / 11, std::uint32_t(i));
    ASSERT_TRUE(spread->save(dir.file("spread.png")));
    writeWholeFile(dir.file("wide.gim"),
                   gimFile(true, GimPicture{4, 4, 11, 2, 2, tiles(4, 4, 11, 2, 2, [](int, int) { return 0u; })},
                           palette32(16, [](int i) { return 0xFF000000u | std::uint32_t(i * 16); })));
    writeWholeFile(dir.file("x.xyz"), toBytes("nothing"));
    writeWholeFile(dir.file("empty.tga"), Bytes(18, 0));
    writeWholeFile(dir.file("empty.tm2"), tim2({}));
    const Bytes before = readWholeFile(dir.file("t.gim"));

    struct Case {
        std::string args;
        std::string err;
    };
    // Colours are told as counts and colour numbers from 1, the way an editor shows a palette.
    const Case cases[] = {
        {"img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("wrong.png")),
         "quill: The picture is 4x2 but the GIM holds 3x2\n"},
        {"img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("many.png")),
         "quill: The picture uses colour number 21 of its palette; the GIM holds 16 colours (save the picture with "
         "a palette of 16)\n"},
        {"img gim-update " + q(dir.file("wide.gim")) + " " + q(dir.file("spread.png")),
         "quill: The picture uses 22 colours; the GIM holds 16\n"},
        {"img gim-update " + q(dir.file("wrong.png")) + " " + q(dir.file("wrong.png")), "quill: Not a GIM file\n"},
        {"img info " + q(dir.file("x.xyz")), "quill: Unknown picture format: " + dir.file("x.xyz") + "\n"},
        {"img info " + q(dir.file("empty.tga")), "quill: " + dir.file("empty.tga") + " holds no picture\n"},
        {"img info " + q(dir.file("empty.tm2")), "quill: " + dir.file("empty.tm2") + " holds no picture\n"},
        {"img convert " + q(dir.file("empty.tm2")) + " " + q(dir.file("empty.png")),
         "quill: " + dir.file("empty.tm2") + " holds no picture\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliResult r = runQuill("", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(readWholeFile(dir.file("t.gim")), before);
    EXPECT_FALSE(fileExists(dir.file("empty.png")));
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A conversion writes all of its pictures under temporary names first: one that fails leaves
// the files of OUT's names as they were and nothing else behind.
TEST(ImgCommand, ConvertThatFailsLeavesEarlierFiles)
{
    TempDir dir;
    const Bytes earlier = toBytes("hi\n");
    // A 1 x 1 colour picture, and one of no columns, which PNG cannot hold.
    const Tim2Picture good{3, 0, 1, 1, 0, {1, 2, 3, 4}, {}};
    const Tim2Picture empty{3, 0, 0, 1, 0, {}, {}};
    writeWholeFile(dir.file("one.tm2"), tim2({empty}));
    writeWholeFile(dir.file("two.tm2"), tim2({good, empty}));
    for (const char* name : {"keep.png", "pic.0.png"}) writeWholeFile(dir.file(name), earlier);
    const std::vector<std::string> before = namesIn(dir.path().string());

    CliResult r = runQuill("", "img convert " + q(dir.file("one.tm2")) + " " + q(dir.file("keep.png")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quill: Cannot write a 0x1 picture as PNG\n");
    r = runQuill("", "img convert " + q(dir.file("two.tm2")) + " " + q(dir.file("pic.png")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quill: Cannot write a 0x1 picture as PNG\n");
    EXPECT_EQ(readWholeFile(dir.file("keep.png")), earlier);
    EXPECT_EQ(readWholeFile(dir.file("pic.0.png")), earlier);
    EXPECT_EQ(namesIn(dir.path().string()), before);
}

// New pictures get the mode any new file gets (0666 less the umask).
TEST(ImgCommand, ConvertOutputsFollowTheUmask)
{
    TempDir dir;
    for (auto [umask, mode] : {std::pair{"077", std::filesystem::perms(0600)}, {"002", std::filesystem::perms(0664)}}) {
        SCOPED_TRACE(umask);
        const std::string out = dir.file(std::string("u") + umask + ".png");
        CliResult r =
            runQuill(std::string("umask ") + umask + ";", "img convert " + q(fixture("png_rgb.png")) + " " + q(out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::filesystem::status(out).permissions(), mode);
    }
}

// gim-update updates a copy, which replaces the GIM only when it is complete. On a full disk
// (a file-size limit set by the shell, which also stops writes inside an existing file beyond
// the limit) the GIM is left as it was, and the message names it.
TEST(ImgCommand, GimUpdateOnAFullDiskLeavesTheGim)
{
    TempDir dir;
    // 16 x 16 pixels of 32 bits: 1 KiB of pixel data from byte 128 on.
    const GimPicture picture{3, 32, 16, 16, 8, tiles(3, 32, 16, 16, 8, [](int, int) { return 0xFF102030u; })};
    const Bytes gim = gimFile(true, picture);
    writeWholeFile(dir.file("t.gim"), gim);
    auto edited = std::make_shared<Bitmap32>(16, 16);
    edited->apply(false, [](int, int, RGBA) { return RGBA(1, 2, 3, 255); });
    ASSERT_TRUE(edited->save(dir.file("edited.png")));

    // 2 blocks of 512 bytes.
    CliResult r = runQuill("ulimit -f 2;", "img gim-update " + q(dir.file("t.gim")) + " " + q(dir.file("edited.png")));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("quill: Can't write '" + dir.file("t.gim") + "': File too large\n")) << r.err;
    EXPECT_EQ(readWholeFile(dir.file("t.gim")), gim);
    EXPECT_EQ(namesIn(dir.path().string()), (std::vector<std::string>{"edited.png", "t.gim"}));
}

// The updated GIM is still the file its name stands for, with its permissions.
TEST(ImgCommand, GimUpdateKeepsTheFileItsNameStandsFor)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    writeWholeFile(dir.file("real/t.gim"), fourBitGim());
    std::filesystem::permissions(dir.file("real/t.gim"), std::filesystem::perms(0640));
    std::filesystem::create_symlink("real/t.gim", dir.file("link.gim"));
    ASSERT_EQ(runQuill("", "img convert " + q(dir.file("link.gim")) + " " + q(dir.file("t.png"))).status, 0);
    ImagePtr edited = readPicture(dir.file("t.png"), "png");
    edited->set(0, 0, 9);
    ASSERT_TRUE(edited->save(dir.file("edited.png")));

    CliResult r = runQuill("umask 077;", "img gim-update " + q(dir.file("link.gim")) + " " + q(dir.file("edited.png")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gim")));
    EXPECT_EQ(readPicture(dir.file("real/t.gim"), "gim")->get(0, 0), 9u);
    EXPECT_EQ(std::filesystem::status(dir.file("real/t.gim")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"t.gim"});

    // A GIM the user may not write is refused, not replaced (root may write any file).
    if (::geteuid() != 0) {
        std::filesystem::permissions(dir.file("real/t.gim"), std::filesystem::perms(0440));
        const Bytes before = readWholeFile(dir.file("real/t.gim"));
        r = runQuill("", "img gim-update " + q(dir.file("link.gim")) + " " + q(dir.file("t.png")));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quill: Can't open '" + dir.file("link.gim") + "': Permission denied\n");
        EXPECT_EQ(readWholeFile(dir.file("real/t.gim")), before);
    }
}

// BMP Suite's pal8badindex.bmp uses indices past its 101-entry palette: those pixels show the
// entry of their index modulo the palette size, and the picture is written as the colours it
// shows (as Pillow, given the same reading of those pixels, decodes the file).
TEST(ImgCommand, ConvertsPicturesWithIndicesPastThePalette)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string bmp = (corpusDir() / "bmpsuite/b/pal8badindex.bmp").string();
    std::vector<std::string> paths = {bmp};
    for (const char* name : {"keep.png", "keep.tga"}) {
        writeWholeFile(dir.file(name), toBytes("hi\n"));
        CliResult r = runQuill("", "img convert " + q(bmp) + " " + q(dir.file(name)));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dir.file(name) + " (127x64)\n");
        paths.push_back(dir.file(name));
    }
    const std::vector<PillowPixels> pillow = pillowRgba(paths, PillowRule::WrapPalette);
    ASSERT_EQ(pillow[0].size, "127x64");
    for (std::size_t i = 1; i < pillow.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(pillow[i].size, "127x64");
        EXPECT_EQ(pillow[i].rgba, pillow[0].rgba);
    }
}

// A texture redrawn in an editor comes back as the editor saves it: a greyscale PNG, or a
// flattened RGB Photoshop document (three channels, no alpha). Either puts the same GIM together
// as the same picture saved as RGBA PNG, into a paletted GIM and into a 32-bit one.
TEST(ImgCommand, GimUpdateFromGreyscalePngAndRgbPsd)
{
    const std::pair<std::string, std::string> pictures[] = {{"gim_grey.png", "gim_grey_rgba.png"},
                                                            {"gim_rgb.psd", "gim_rgb_rgba.png"}};
    const std::pair<std::string, Bytes> gims[] = {
        {"4 bits", fourBitGim()},
        {"32 bits",
         gimFile(true, GimPicture{3, 32, 3, 2, 1, tiles(3, 32, 3, 2, 1, [](int, int) { return 0xFF000000u; })})},
    };
    TempDir dir;
    for (const auto& [kind, gim] : gims)
        for (const auto& [edited, rgba] : pictures) {
            SCOPED_TRACE(kind + " from " + edited);
            writeWholeFile(dir.file("edited.gim"), gim);
            writeWholeFile(dir.file("rgba.gim"), gim);
            CliResult r = runQuill("", "img gim-update " + q(dir.file("edited.gim")) + " " + q(fixture(edited)));
            EXPECT_EQ(r.status, 0) << r.err;
            r = runQuill("", "img gim-update " + q(dir.file("rgba.gim")) + " " + q(fixture(rgba)));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readWholeFile(dir.file("edited.gim")), readWholeFile(dir.file("rgba.gim")));
            EXPECT_NE(readWholeFile(dir.file("edited.gim")), gim);
        }
    // The pictures are those their RGBA twins hold.
    for (const auto& [edited, rgba] : pictures)
        EXPECT_EQ(rgbaBytes(*readPicture(fixture(edited), edited.substr(edited.size() - 3))),
                  rgbaBytes(*readPicture(fixture(rgba), "png")));
}
