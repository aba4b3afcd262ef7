// Archives made by real zip and 7zz, read back entry by entry, and the behaviours of the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "TestUtil.h"
#include "ZipTestUtil.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// The source tree every tool archive is made from.
const std::vector<std::string> kFiles = {"a.txt", "empty.txt", "dir/b.bin", "dir/sub/c.txt"};

// Writes the four files that kFiles names, so the two lists must stay in step: the tests look up
// the kFiles names and compare with what was written here. The contents differ on purpose: a text
// that shrinks, an empty file, noise that hardly shrinks and a short file two folders down.
void makeSourceTree(const TempDir& dir)
{
    // This creates src, src/dir and src/dir/sub together, before files are written into them.
    std::filesystem::create_directories(dir.path() / "src/dir/sub");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    writeWholeFile(dir.file("src/a.txt"), toBytes(text));
    writeWholeFile(dir.file("src/empty.txt"), {});
    Bytes noise(5000);
    // With a fixed seed the standard defines the sequence of mt19937, so b.bin has the same 5000
    // bytes on each run.
    std::mt19937 random(42);
    for (auto& b : noise) b = std::uint8_t(random());
    writeWholeFile(dir.file("src/dir/b.bin"), noise);
    writeWholeFile(dir.file("src/dir/sub/c.txt"), toBytes("small\n"));
}

// One command line of a real tool, with the method it must leave on a.txt.
struct ToolCase {
    const char* name;
    const char* command;  // run inside src/, writes ../out.zip
    // The check is on a.txt alone because it is long and repetitive; a tool may store the empty or
    // noisy files even when asked to compress.
    std::uint16_t methodOfA;
};

// The LZMA row needs eos=off, as the reader refuses LZMA data with an end marker (see
// RefusesLzmaWithEndMarker). The -D row leaves out the folder records, so there the folders must
// come from the file names.
const ToolCase kToolCases[] = {
    {"zip stored", "zip -q -r -0 ../out.zip .", kZipStored},
    {"zip deflate", "zip -q -r -9 ../out.zip .", kZipDeflated},
    {"zip deflate, no folder records", "zip -q -r -D ../out.zip .", kZipDeflated},
    {"zip with a comment", "echo 'a trailing comment' | zip -q -r -z ../out.zip .", kZipDeflated},
    {"7zz LZMA without end marker", "7zz a -tzip -mm=LZMA:eos=off ../out.zip .", kZipLzma},
    {"7zz deflate", "7zz a -tzip -mm=Deflate ../out.zip .", kZipDeflated},
    {"7zz stored", "7zz a -tzip -mm=Copy ../out.zip .", kZipStored},
};

}  // namespace

TEST(ZipArchive, ReadsArchivesOfRealTools)
{
    for (const ToolCase& c : kToolCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeSourceTree(dir);
        // The command runs inside src, so the archived names begin at a.txt and not at src/. A
        // missing or failing tool stops the test here, before an archive is looked for.
        ASSERT_TRUE(run("cd " + dir.file("src") + " && " + c.command));
        auto archive = archiveFile(dir.file("out.zip"));
        for (const std::string& file : kFiles) {
            SCOPED_TRACE(file);
            EXPECT_EQ(archive->get(file)->read_all(), readWholeFile(dir.file("src/" + file)));
        }
        // The cast is needed because method() belongs to ZipEntry, while get() returns a pointer
        // to a more general entry.
        auto a = std::dynamic_pointer_cast<ZipEntry>(archive->get("a.txt"));
        EXPECT_EQ(a->method(), c.methodOfA);
        // Folders exist whether or not the archive has records for them, and a record's
        // trailing "/" makes no empty-named entry.
        EXPECT_EQ(archive->get("dir")->list(), (std::vector<std::string>{"b.bin", "sub"}));
        EXPECT_EQ(archive->get("dir/sub")->list(), (std::vector<std::string>{"c.txt"}));
    }
}

TEST(ZipArchive, RefusesLzmaWithEndMarker)
{
    TempDir dir;
    makeSourceTree(dir);
    // Without eos=off, 7zz writes the end marker that this test needs.
    ASSERT_TRUE(run("cd " + dir.file("src") + " && 7zz a -tzip -mm=LZMA ../out.zip a.txt"));
    auto archive = archiveFile(dir.file("out.zip"));
    // Indexing the archive succeeds, and the refusal comes when the entry is opened.
    EXPECT_THROW_MSG(archive->get("a.txt")->open(), "Not supported EOS for LZMA");
    // A failed decode leaves the entry undecoded, so it fails the same way again.
    EXPECT_THROW_MSG(archive->get("a.txt")->open(), "Not supported EOS for LZMA");
}

TEST(ZipArchive, EntryBehaviour)
{
    Bytes hello = toBytes("hello, world");
    // This archive has local records and an end record but no central directory, and it must still
    // be read. The date and time given to docs/ are the ones the modification time test works out,
    // 2018-06-30 21:25:48.
    auto archive = archiveOf(concat({
        LocalRecord{.name = "docs/", .dosDate = 0x4CDE, .dosTime = 0xAB38}.bytes(),
        LocalRecord{.name = "docs/hello.txt", .data = hello, .uncompressedSize = 12}.bytes(),
        LocalRecord{.name = "empty", .uncompressedSize = 0}.bytes(),
        endRecord(0, ""),
    }));

    // Two opens give independent positions over the same bytes.
    StreamPtr first = archive->get("docs/hello.txt")->open();
    StreamPtr second = archive->get("docs/hello.txt")->open();
    EXPECT_EQ(first->readBytes(5), toBytes("hello"));
    EXPECT_EQ(second->readBytes(3), toBytes("hel"));
    // With a shared position, second would have continued after "hello" and returned ", w", and
    // first would not resume at the comma.
    EXPECT_EQ(first->readToEnd(), toBytes(", world"));

    EXPECT_EQ(archive->get("empty")->size(), 0u);
    EXPECT_EQ(archive->get("docs/hello.txt")->size(), 12u);
    EXPECT_EQ(archive->get("docs/hello.txt")->path(), "/docs/hello.txt");
    EXPECT_EQ(archive->list(), (std::vector<std::string>{"docs", "empty"}));
    EXPECT_EQ(archive->get("docs")->list(), (std::vector<std::string>{"hello.txt"}));
    // Names match with their case. The message holds the one component that was not found, here
    // the first of the path and in the next check the last.
    EXPECT_THROW_MSG(archive->get("Docs/hello.txt"), "Can't open or create 'Docs'");
    EXPECT_THROW_MSG(archive->get("docs/missing"), "Can't open or create 'missing'");
    EXPECT_TRUE(std::dynamic_pointer_cast<ZipEntry>(archive->get("docs/hello.txt"))->has_data());
    // The record "docs/" exists, yet a folder has no data of its own.
    EXPECT_FALSE(std::dynamic_pointer_cast<ZipEntry>(archive->get("docs"))->has_data());
    // Entries report the base kinds of the entry model.
    EXPECT_TRUE(archive->get("empty")->is_dir());
    EXPECT_FALSE(archive->get("empty")->is_file());
}

TEST(ZipArchive, OpeningAFolderMadeOnTheWayFails)
{
    // The single record is a/b, so "a" is in the tree merely as the parent of b. Failing to open
    // it must leave b readable.
    auto archive = archiveOf(LocalRecord{.name = "a/b", .data = toBytes("x"), .uncompressedSize = 1}.bytes());
    EXPECT_THROW_MSG(archive->get("a")->open(), "Can't open folder '/a'");
    EXPECT_EQ(archive->get("a/b")->read_all(), toBytes("x"));
}

TEST(ZipArchive, ALaterRecordOfTheSameNameWins)
{
    // The two contents differ in length, so taking the size from one record and the data from the
    // other would show.
    auto archive = archiveOf(concat({
        LocalRecord{.name = "x", .data = toBytes("old"), .uncompressedSize = 3}.bytes(),
        LocalRecord{.name = "x", .data = toBytes("newer"), .uncompressedSize = 5}.bytes(),
    }));
    EXPECT_EQ(archive->get("x")->read_all(), toBytes("newer"));
}

TEST(ZipArchive, ModificationTimeIsLocalDosTimeInUtc)
{
    // 2018-06-30 21:25:48: date (38 << 9) | (6 << 5) | 30, time (21 << 11) | (25 << 5) | 24.
    const std::uint16_t date = (38 << 9) | (6 << 5) | 30, time = (21 << 11) | (25 << 5) | 24;
    // The record "zero" sets neither date nor time, and its time must come back as kInvalidTime.
    Bytes bytes = concat(
        {LocalRecord{.name = "t", .dosDate = date, .dosTime = time}.bytes(), LocalRecord{.name = "zero"}.bytes()});

    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may overwrite the memory getenv points to; afterwards
    // saved serves merely to tell whether TZ was set.
    std::string savedTz = saved ? saved : "";
    // The same clock reading is a different instant in each zone: two hours ahead of UTC gives
    // 7200000 ms less than the first row, four hours behind gives 14400000 ms more.
    struct Zone {
        const char* tz;
        TimeMs expected;
    } zones[] = {
        {"UTC0", 1530393948000},                        // 21:25:48 UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1530386748000},  // summer time, UTC+2
        {"EST5EDT,M3.2.0,M11.1.0", 1530408348000},      // summer time, UTC-4
    };
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        // tzset makes the C library take up the new TZ. The archive is built after it, so the
        // conversion uses this zone whether it happens on indexing or on the call.
        tzset();
        auto archive = archiveOf(bytes);
        EXPECT_EQ(archive->get("t")->modification_time(), z.expected);
        EXPECT_EQ(archive->get("t")->creation_time(), z.expected);
        EXPECT_EQ(archive->get("t")->access_time(), z.expected);
        EXPECT_EQ(archive->get("zero")->modification_time(), kInvalidTime);
    }
    // TZ belongs to the whole process, so later tests would see the last zone. An unset TZ is
    // removed again and not set to "", which would mean UTC instead of the system's zone.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ZipArchive, ScansATrailingCommentToItsEnd)
{
    // The comment is 9 bytes long and starts with the signature of a local record, so a scan that
    // did not step over it by its length would find a false entry.
    auto archive = archiveOf(concat({
        LocalRecord{.name = "f", .data = toBytes("1"), .uncompressedSize = 1}.bytes(),
        endRecord(9, "PK\x03\x04 junk"),
    }));
    EXPECT_EQ(archive->list(), (std::vector<std::string>{"f"}));
}

TEST(ZipArchive, SkipsADataDescriptorAfterTheData)
{
    // This is a descriptor without signature: 4 bytes of CRC and two sizes of 4 bytes. Unless all
    // 12 are skipped, g is not found.
    Bytes descriptor(12, 0);
    auto archive = archiveOf(concat({
        LocalRecord{.name = "f", .flags = kZipDataDescriptor, .data = toBytes("abc"), .uncompressedSize = 3}.bytes(),
        descriptor,
        LocalRecord{.name = "g", .data = toBytes("d"), .uncompressedSize = 1}.bytes(),
    }));
    EXPECT_EQ(archive->get("f")->read_all(), toBytes("abc"));
    EXPECT_EQ(archive->get("g")->read_all(), toBytes("d"));
}

TEST(ZipArchive, InflatesToTheExactSize)
{
    // The text is 100003 bytes long; the different last three show that the output is complete up
    // to its end.
    Bytes text = toBytes(std::string(100000, 'q') + "end");
    auto archive = archiveOf(LocalRecord{
        .name = "d", .method = kZipDeflated, .data = rawDeflate(text), .uncompressedSize = std::uint32_t(text.size())}
                                 .bytes());
    EXPECT_EQ(archive->get("d")->read_all(), text);
}

TEST(ZipArchive, NamesNestedVeryDeeplyDoNotExhaustTheStack)
{
    // The longest name a record can hold: 32768 components.
    std::string name;
    while (name.size() + 2 < 65535) name += "a/";
    // The loop stops at 65534 bytes, which is 32767 times "a/". This byte brings the name to
    // 65535, the most a 16-bit length can hold, and the depth to 32768.
    name += "z";
    {
        auto archive = archiveOf(LocalRecord{.name = name, .data = toBytes("deep"), .uncompressedSize = 4}.bytes());
        // The walk goes down with a plain pointer in a loop, as a recursive one could itself run
        // out of stack. Each level has one child, so begin() is the way down.
        ZipEntry* at = archive.get();
        int depth = 0;
        while (!at->named_children.empty()) {
            at = at->named_children.begin()->second.get();
            ++depth;
        }
        EXPECT_EQ(depth, 32768);
        EXPECT_EQ(at->name(), "z");
    }  // destroying the tree must not recurse once per level
}
