// What a person reads of a crafted file: names and ids with control characters in them reach
// the terminal escaped, numbers of unsigned fields print unsigned, and messages name the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "RunCommand.h"
#include "TestUtil.h"
#include "platform/Platform.h"
#include "stream/FileStream.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

test::SplitResult runIn(const TempDir& dir, const std::string& script)
{
    return test::runSplit("cd '" + platform::utf8Of(dir.path()) + "' || exit 99; Q='" + QUILL_EXE + "'; { " + script +
                          "; }");
}

// Replaces every `from` in the file by `to` (of the same length); gives the offsets.
std::vector<std::size_t> patchBytes(const std::string& path, const std::string& from, const std::string& to)
{
    Bytes data = readWholeFile(path);
    std::string text(data.begin(), data.end());
    std::vector<std::size_t> at;
    for (std::size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + 1)) {
        at.push_back(i);
        text.replace(i, to.size(), to);
    }
    writeWholeFile(path, toBytes(text));
    return at;
}

void putBothEndian32(Bytes& data, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        data[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        data[at + 7 - std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
}

// An image whose file name and disc id hold the sequence that sets a terminal's title.
class CraftedImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path tree = dir_.path() / "tree";
        fs::create_directories(tree);
        writeWholeFile((tree / "UMD_DATA.BIN").string(), toBytes("ULX]0;owYK|0001|G"));
        writeWholeFile((tree / "EVILXNAME.BIN").string(), toBytes("evil"));
        writeWholeFile((tree / "BIG.BIN").string(), toBytes("big"));
        ASSERT_EQ(runIn(dir_, "genisoimage -quiet -N -l -allow-lowercase -d -o evil.iso tree").status, 0);
        ASSERT_FALSE(patchBytes(image(), "EVILXNAME", "EVIL\x1bNAME").empty());
        ASSERT_EQ(patchBytes(image(), "ULX]0;owYK", "UL\x1b]0;ow\x07K").size(), 1u);
    }
    std::string image() const { return dir_.file("evil.iso"); }

    TempDir dir_;
};

TEST_F(CraftedImage, NamesAndIdsAreEscaped)
{
    test::SplitResult r = runIn(dir_, "$Q iso ls evil.iso");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/EVIL\\x1bNAME.BIN\t4\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    r = runIn(dir_, "$Q iso cat evil.iso \"$(printf '/EVIL\\033NAME.BIX')\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("EVIL\\x1bNAME.BIX"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);

    // The build's diagnostic lines keep their form, with the name escaped.
    r = runIn(dir_, "$Q iso rebuild evil.iso out.iso");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data (EVIL\\x1bNAME.BIN) : 4\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    // The disc id, on standard output and in the message.
    r = runIn(dir_, "$Q translate evil.iso");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("UL\\x1b]0;ow\\x07K\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Invalid game: UL\\x1b]0;ow\\x07K\n"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
}

// A path that differs from the image's only in case or version: the message names both.
TEST_F(CraftedImage, IsoCatNamesTheFileThatDiffersInCase)
{
    const struct {
        const char* path;
        std::string message;
    } cases[] = {
        {"/big.bin",
         "quill: Can't open or create 'big.bin' (no '/big.bin' in the image; '/BIG.BIN' differs only in "
         "case or version)\n"},
        {"/NONE", "quill: Can't open or create 'NONE'\n"},
        {"/none/big.bin", "quill: Can't open or create 'none' (no '/none/big.bin' in the image)\n"},
    };
    for (const auto& c : cases) {
        const test::SplitResult r = runIn(dir_, std::string("$Q iso cat evil.iso ") + c.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
    }
    const test::SplitResult r = runIn(dir_, "$Q iso cat evil.iso /BIG.BIN");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "big");
}

// A disc file whose extent runs past the end: the rebuild fails naming it, not an internal error.
TEST_F(CraftedImage, RebuildOfAnExtentPastTheEndNamesTheFile)
{
    Bytes data = readWholeFile(image());
    const std::string text(data.begin(), data.end());
    const std::size_t name = text.find(
                                 "\x0c"
                                 "UMD_DATA.BIN") +
                             1;
    ASSERT_NE(name, 0u);
    const std::uint32_t sectors = std::uint32_t(data.size() / 2048);
    putBothEndian32(data, name - 33 + 2, sectors + 10);
    writeWholeFile(image(), data);
    const test::SplitResult r = runIn(dir_, "$Q iso rebuild evil.iso out.iso");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("quill: Extent of '/UMD_DATA.BIN' at sector {} (17 bytes) runs past the end of the "
                                 "image\n",
                                 sectors + 10));
    EXPECT_FALSE(fs::exists(dir_.file("out.iso")));
}

// Files that end inside their header: the message names the file.
TEST(Messages, FilesCutShortAreNamed)
{
    TempDir dir;
    writeWholeFile(dir.file("m.cso"), toBytes("CISO"));
    writeWholeFile(dir.file("m.dax"), toBytes(std::string("DAX\0", 4)));
    for (const char* file : {"m.cso", "m.dax"})
        for (const char* command : {"iso ls %s", "cso decompress %s out.iso", "translate %s --quiet"}) {
            const test::SplitResult r = runIn(dir, "$Q " + fmt::sprintf(command, file));
            EXPECT_EQ(r.status, 1) << command;
            EXPECT_EQ(r.err, "quill: '" + std::string(file) + "' is cut short (Unexpected end of stream)\n") << command;
        }
}

// A record's size and first sector are unsigned 32-bit fields.
TEST_F(CraftedImage, UnsignedFieldsPrintUnsigned)
{
    Bytes data = readWholeFile(image());
    const std::string text(data.begin(), data.end());
    // The directory record of BIG.BIN: its name, after its length, begins 33 bytes in.
    const std::size_t name = text.find(
                                 "\x07"
                                 "BIG.BIN") +
                             1;
    ASSERT_NE(name, 0u);
    const std::size_t record = name - 33;
    putBothEndian32(data, record + 2, 0xFFFFFF00u);
    putBothEndian32(data, record + 10, 0xFFFFFFFFu);
    writeWholeFile(image(), data);
    const test::SplitResult r = runIn(dir_, "$Q iso ls evil.iso");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/BIG.BIN\t4294967295\t4294967040\n"), std::string::npos) << r.out;
}

// Names inside a ZIP, a patch folder's catalogue and its check lines.
TEST(ShownText, ZipNamesAndCatalogueTextsAreEscaped)
{
    TempDir dir;
    ASSERT_EQ(runIn(dir,
                    "python3 -c \"import zipfile; z = zipfile.ZipFile('evil.zip', 'w'); "
                    "z.writestr('a\\x1b]0;t\\x07.txt', 'x'); z.close()\"")
                  .status,
              0);
    test::SplitResult r = runIn(dir, "$Q zip ls evil.zip");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a\\x1b]0;t\\x07.txt\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    fs::copy(fs::path(QUILL_SOURCE_DIR) / "patch", dir.path() / "folder", fs::copy_options::recursive);
    ASSERT_FALSE(patchBytes(dir.file("folder/locale/en.txt"), "English", "E\x1b[2Jsh").empty());
    r = runIn(dir, "$Q languages --patch folder");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("E\\x1b[2Jsh"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    writeWholeFile(dir.file("folder/texts/e\x1b[2J.po"), toBytes("msgid \"a\n"));
    r = runIn(dir, "$Q check --patch folder");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("e\\x1b[2J.po"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quill
