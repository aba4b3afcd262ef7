/*
 * Checks how picture formats are looked up by name, how they answer calls they do not support, and
 * how they score the first bytes of a file. The fixture registers the formats before each test,
 * and the tests then reach them through ImageFileFormatProvider::find or through an image's own
 * save and write. Output goes to memory streams or a temporary folder, so a test can compare the
 * return value or the exception with the bytes that were really written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "si/Bitmap32.h"
#include "si/Bitmap8.h"
#include "si/ImageFileFormatProvider.h"
#include "si/ImageFormats.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;

namespace {

class Registry : public ::testing::Test {
protected:
    // Runs before each test, so registration is repeated when several tests share a process and
    // has to bear that.
    void SetUp() override { registerImageFormats(); }
};

}  // namespace

TEST_F(Registry, EveryFormatIsFoundByItsExactName)
{
    for (const char* name : {"bmp", "gim", "png", "psd", "tga", "tm2"})
        EXPECT_EQ(ImageFileFormatProvider::find(name).name(), name);
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("jpg"), "Unknown ImageFileFormat 'jpg'");
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("PNG"), "Unknown ImageFileFormat 'PNG'");
}

TEST_F(Registry, BaseBehaviourOfMissingOperations)
{
    Bitmap32 image(1, 1);
    // All calls below share this stream, so the one size check after them shows that neither a
    // throw nor a false result left a byte in it.
    auto stream = std::make_shared<MemoryStream>();
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("bmp").write(image, StreamPtr(stream)), "Writing not implemented");
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("png").update(image, StreamPtr(stream)), "Updating not implemented");
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("png").readAll(stream), "Multiple reading not implemented");
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("tm2").write(image, StreamPtr(stream)), "Writing not implemented");
    // A format declines in two ways, and callers must handle both: here tm2 returns false from
    // update, while its write above throws.
    EXPECT_FALSE(ImageFileFormatProvider::find("tm2").update(image, StreamPtr(stream)));
    EXPECT_FALSE(ImageFileFormatProvider::find("psd").write(image, StreamPtr(stream)));
    EXPECT_EQ(stream->size(), 0u);

    ImageFileFormat base;
    EXPECT_EQ(base.name(), "null");
    EXPECT_THROW_MSG(base.read(stream), "Reading not implemented");
    EXPECT_EQ(base.check(*stream), 0);
}

TEST_F(Registry, SaveTakesTheFormatFromTheExtension)
{
    test::TempDir dir;
    auto image = std::make_shared<Bitmap32>(2, 2);
    EXPECT_TRUE(image->save(dir.file("picture.png")));
    EXPECT_EQ(ImageFileFormatProvider::find("png").check(
                  *std::make_shared<FileStream>(dir.file("picture.png"), FileMode::Read)),
              10);
    // The extension is looked up as it is spelt, without folding case, so this fails like
    // find("PNG").
    EXPECT_THROW_MSG(image->save(dir.file("PICTURE.PNG")), "Unknown ImageFileFormat 'PNG'");
    // An explicit format name wins over the extension; TGA reports false though it writes.
    EXPECT_FALSE(image->save(dir.file("picture.bin"), "tga"));
    // 18 bytes of TGA header, 2 x 2 pixels of 4 bytes without compression, and the 26-byte TGA 2.0
    // footer.
    EXPECT_EQ(readWholeFile(dir.file("picture.bin")).size(), 18u + 16u + 26u);
    auto stream = std::make_shared<MemoryStream>();
    EXPECT_TRUE(image->write(stream, "png"));
    EXPECT_GT(stream->size(), 8u);
}

// The file-name forms write the whole file under a temporary name before it takes the final
// one: a write that fails, or that writes nothing, leaves an earlier file of that name as it was
// and no other file behind.
TEST_F(Registry, FileNameFormsLeaveAnEarlierFileWhenTheyCannotWrite)
{
    test::TempDir dir;
    const std::string keep = dir.file("keep.png");
    const Bytes earlier = toBytes("hi\n");
    writeWholeFile(keep, earlier);
    // With no columns the picture is refused only by the PNG writer, after the format was found,
    // so this covers a failure during the write itself.
    Bitmap32 empty(0, 3);
    Bitmap32 image(1, 1);
    EXPECT_THROW_MSG(empty.save(keep), "Cannot write a 0x3 picture as PNG");
    EXPECT_THROW_MSG(ImageFileFormatProvider::find("png").update(image, keep), "Updating not implemented");
    EXPECT_FALSE(ImageFileFormatProvider::find("psd").write(image, keep));
    EXPECT_FALSE(ImageFileFormatProvider::find("tm2").update(image, keep));
    EXPECT_EQ(readWholeFile(keep), earlier);
    // A format that writes nothing creates no file either.
    EXPECT_FALSE(ImageFileFormatProvider::find("psd").write(image, dir.file("new.psd")));
    EXPECT_FALSE(fileExists(dir.file("new.psd")));

    // A write that succeeds replaces the file.
    EXPECT_TRUE(image.save(keep));
    EXPECT_EQ(ImageFileFormatProvider::find("png").check(*std::make_shared<MemoryStream>(readWholeFile(keep))), 10);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Also shows that the successful save left no temporary file beside the final one.
    EXPECT_EQ(names, std::vector<std::string>{"keep.png"});
}

TEST_F(Registry, ChecksScoreTheirMagic)
{
    struct Case {
        const char* format;
        Bytes head;
        int score;
    };
    // Heads with zero bytes pass an explicit length of 16, since a plain literal would end at the
    // first zero. PNG needs its whole signature, and changing just the last of the 16 GIM bytes
    // drops the score to 0. TGA sizes are little-endian: 0x00, 0x10 is 4096 and accepted, 0x01,
    // 0x10 is 4097 and refused. TGA has no magic at its start and scores 5, below the 10 of the
    // others.
    const Case cases[] = {
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 10},
        {"png", {0x89, 'P', 'N', 'G'}, 0},
        {"psd", toBytes("8BPS"), 10},
        {"tm2", toBytes("TIM2"), 10},
        {"bmp", toBytes("BM000000000000"), 10},
        {"bmp", toBytes("BM"), 0},
        {"gim", toBytes(std::string("MIG.00.1PSP\0\0\0\0\0", 16)), 10},
        {"gim", toBytes(std::string(".GIM1.00\0PSP\0\0\0\0", 16)), 10},
        {"gim", toBytes(std::string("MIG.00.1PSP\0\0\0\0\1", 16)), 0},
        // TGA: image type 10 at 2, 4096 x 4096 at 12 and 14.
        {"tga", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 32, 0}, 5},
        {"tga", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10, 0x00, 0x10, 32, 0}, 0},
        {"tga", {0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 32, 0}, 0},
    };
    for (const Case& c : cases) {
        // A new stream for each case, so that every check starts at the first byte.
        MemoryStream s(c.head);
        EXPECT_EQ(ImageFileFormatProvider::find(c.format).check(s), c.score) << c.format << " " << c.head.size();
    }
}
