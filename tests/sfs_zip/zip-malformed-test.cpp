// Archives that lie or end early: each must end in its own exact message, never in a crash, a
// read outside the data or an allocation sized by a number from the file.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "ZipTestUtil.h"

using namespace quill;
using namespace quill::test;

namespace {

// The bytes come in by value, so the caller's archive stays whole and can be used for further
// cases. The size must not exceed the present one, because resize would then append zeros instead
// of cutting.
Bytes cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

// The contents are zeros because the cases that use this depend on the length, on the flags or on
// the property size being zero.
Bytes lzmaEntryData(std::size_t size)
{
    return Bytes(size, 0);
}

}  // namespace

TEST(ZipArchive, MalformedIndexes)
{
    // This record is 38 bytes long: 30 of header, 4 of name and 4 of data. Cases that append
    // something to it therefore expect offset 38 in their message.
    Bytes good = LocalRecord{.name = "file", .data = toBytes("data"), .uncompressedSize = 4}.bytes();
    Bytes central = {'P', 'K', 1, 2};
    // A central header is its signature and 42 more fixed bytes, 46 together, after which the name
    // would begin.
    central.resize(4 + 42, 0);
    // The name length is at byte 28 of the header, 24 after the signature. The 10 bytes it asks
    // for would start at 46, where the data ends, and 46 is the offset in the message.
    central[4 + 24] = 10;  // a name length with no name after it
    Bytes descriptorCut = LocalRecord{.name = "f", .flags = kZipDataDescriptor}.bytes();
    // The header and the one-byte name take 31 bytes. A descriptor needs at least 12 more and gets
    // 11, so the message gives offset 31, where the descriptor starts.
    descriptorCut.resize(descriptorCut.size() + 11, 0);

    // The offset in a "Truncated" message is the start of the piece that is incomplete: 0 for a
    // signature, 4 for the fixed fields behind it, 30 for the name of a local record and 22 for
    // the comment of an end record.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"not a ZIP file", toBytes("GIF89a"), "Not a ZIP archive"},
        {"bytes before the first entry", concat({toBytes("MZ"), good, endRecord(0, "")}),
         "This ZIP cannot be read front to back at offset 0: it does not begin with an entry (a self-extracting "
         "archive, or bytes before the first entry); make it with quill pack or zip"},
        {"junk after a record", concat({good, Bytes(4, 0)}),
         "This ZIP cannot be read front to back at offset 38: the sizes in the entry before it are wrong, or other "
         "bytes lie between the entries; make it with quill pack or zip"},
        {"signature cut short", toBytes("PK\3"), "Truncated ZIP archive at offset 0"},
        {"unknown kind", concat({good, toBytes("PK\x07\x08")}),
         "Unknown kind 0x0807: this ZIP cannot be read front to back at offset 38: the sizes in the entry before it "
         "are wrong, or other bytes lie between the entries; make it with quill pack or zip"},
        {"local header cut short", cut(good, 20), "Truncated ZIP archive at offset 4"},
        {"name runs past the end", LocalRecord{.name = "abc", .nameLength = 200}.bytes(),
         "Truncated ZIP archive at offset 30"},
        {"data runs past the end",
         LocalRecord{.name = "big", .data = toBytes("xy"), .compressedSize = 0x7fffffff}.bytes(),
         "The data of 'big' runs past the end of the archive"},
        {"largest size the field holds", LocalRecord{.name = "huge", .compressedSize = 0xffffffff}.bytes(),
         "The data of 'huge' runs past the end of the archive"},
        {"central header cut short", cut(central, 30), "Truncated ZIP archive at offset 4"},
        {"central header names run past the end", central, "Truncated ZIP archive at offset 46"},
        {"end record cut short", cut(endRecord(0, ""), 15), "Truncated ZIP archive at offset 4"},
        {"comment runs past the end", endRecord(50, "short"), "Truncated ZIP archive at offset 22"},
        {"data descriptor cut short", descriptorCut, "Truncated ZIP archive at offset 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These errors come from building the archive, without opening an entry. The two oversized
        // entries claim 2147483647 and 4294967295 bytes while holding 2 and 0, and must be refused
        // by comparing the claim with the data that is there.
        EXPECT_THROW_MSG(archiveOf(c.bytes), c.message);
    }
}

// A central directory header that lists `name`, its three variable lengths those of the name alone.
Bytes centralHeader(const std::string& name)
{
    Bytes out = {'P', 'K', 1, 2};
    out.resize(4 + 42, 0);
    // This is the same field at byte 28 that MalformedIndexes sets by hand, here with the true
    // length. The extra and comment lengths after it stay zero, so the next header follows
    // directly after the name.
    putLe16(out.data() + 4 + 24, std::uint16_t(name.size()));
    for (char c : name) out.push_back(std::uint8_t(c));
    return out;
}

// Data descriptors, with and without their signature, after the sizes the header gives too; a
// central directory that disagrees with the entries; and entries whose sizes come only after
// their data, as Java and macOS write them.
TEST(ZipArchive, DescriptorsAndCentralDirectories)
{
    // Numbers are stored low byte first, so 4, 0, 0, 0 is 4, the length of "data". The CRC is left
    // at zero, and the entry is still expected to read.
    const Bytes descriptor = {0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};  // CRC, both sizes
    const Bytes signedDescriptor = concat({toBytes("PK\x07\x08"), descriptor});
    // The header of this record gives the sizes although the descriptor flag is set, and that is
    // what lets the reader step over the data and reach the descriptor.
    const LocalRecord file{.name = "file", .flags = kZipDataDescriptor, .data = toBytes("data"), .uncompressedSize = 4};
    const LocalRecord second{.name = "second", .data = toBytes("more"), .uncompressedSize = 4};
    // The descriptor is 12 bytes long in one round and 16 in the other, as the format leaves its
    // signature optional. The reader has to recognise which it is, or it would look for "second" 4
    // bytes off.
    for (const Bytes& d : {descriptor, signedDescriptor}) {
        SCOPED_TRACE(d.size());
        auto archive = archiveOf(concat(
            {file.bytes(), d, second.bytes(), centralHeader("file"), centralHeader("second"), endRecord(0, "")}));
        EXPECT_EQ(toString(archive->get("file")->read_all()), "data");
        EXPECT_EQ(toString(archive->get("second")->read_all()), "more");
    }

    // These entries are sound by themselves, so the two errors below come from comparing their
    // names with those in the directory: first one name too few, then one too many.
    const Bytes entries = concat({file.bytes(), descriptor, second.bytes()});
    EXPECT_THROW_MSG(archiveOf(concat({entries, centralHeader("file"), endRecord(0, "")})),
                     "This ZIP's central directory and its entries disagree: it holds 'second', which its central "
                     "directory does not list; make it with quill pack or zip");
    EXPECT_THROW_MSG(archiveOf(concat({entries, centralHeader("file"), centralHeader("second"), centralHeader("third"),
                                       endRecord(0, "")})),
                     "This ZIP's central directory and its entries disagree: its central directory lists 'third', "
                     "which no entry holds; make it with quill pack or zip");

    // Sizes 0 in the header: the descriptor after the data holds them.
    const LocalRecord streamed{
        .name = "META-INF/MANIFEST.MF", .flags = kZipDataDescriptor, .data = toBytes("data"), .compressedSize = 0};
    // With a size of 0 the data seems to end at 30 + 20 = 50, right after the name. The 12 bytes
    // taken for the descriptor are in truth "data" and the start of the real one, so the next
    // signature is looked for at 62 and is not there.
    EXPECT_THROW_MSG(archiveOf(concat({streamed.bytes(), signedDescriptor, endRecord(0, "")})),
                     "This ZIP cannot be read front to back at offset 62: 'META-INF/MANIFEST.MF' keeps its sizes after "
                     "its data (a data descriptor, as Java and macOS write them), so the next entry cannot be found; "
                     "make it with quill pack or zip");
}

// Python's zipfile writing to a stream it cannot seek keeps every size after its data, as Java
// does; quill says so.
TEST(ZipArchive, ArchivesWrittenAsAStreamAreRefusedWithTheReason)
{
    TempDir dir;
    const std::string path = dir.file("streamed.zip");
    // The Unseekable class offers write and flush but neither tell nor seek. Python's zipfile then
    // cannot go back to fill in the sizes in a header, and writes them after the data instead.
    const std::string script =
        "import sys, zipfile\n"
        "class Unseekable:\n"
        "    def __init__(self, f): self.f = f\n"
        "    def write(self, b): return self.f.write(b)\n"
        "    def flush(self): self.f.flush()\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    with zipfile.ZipFile(Unseekable(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "        z.writestr('a.txt', 'hello ' * 100)\n"
        "        z.writestr('b.txt', 'world')\n";
    writeWholeFile(dir.file("make.py"), toBytes(script));
    // A result of 0 means that Python ran and the script finished; otherwise there is no complete
    // archive to test, so the test stops.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + dir.file("make.py") + "' '" + path + "'").c_str()), 0);
    // The offset depends on what Python writes, so the message is compared in two parts, before
    // and after the number, and EXPECT_THROW_MSG with one full text is not used.
    try {
        archiveFile(path);
        ADD_FAILURE() << "read";
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("This ZIP cannot be read front to back at offset "));
        EXPECT_TRUE(
            std::string(e.what()).ends_with(": 'a.txt' keeps its sizes after its data (a data descriptor, "
                                            "as Java and macOS write them), so the next entry cannot be "
                                            "found; make it with quill pack or zip"))
            << e.what();
    }
}

TEST(ZipArchive, EntriesThatCannotBeDecoded)
{
    // The text is 3004 bytes long. The cases "more" and "less" claim 3003 and 3005, one to each
    // side, and must fail even though the deflate data is intact.
    Bytes text = toBytes(std::string(3000, 'x') + "tail");
    Bytes deflated = rawDeflate(text);
    Bytes corrupt = deflated;
    // The low three bits of a deflate block are the flag for the last block and the two-bit type,
    // so 0xff gives type 3.
    corrupt[0] = 0xff;  // block type 3 does not exist
    std::uint32_t n = std::uint32_t(text.size());

    // Some rows also fix the order of the checks. "enc-lzma" has both encryption flags and must
    // get the general message, and "eos" has no data at all but must be refused for its flag, not
    // for being too short. In "lzma-bad-props" the value 225 is one more than the largest property
    // byte LZMA allows, (4 * 5 + 4) * 9 + 8 = 224.
    struct Case {
        LocalRecord record;
        const char* message;
    } cases[] = {
        {{.name = "enc", .flags = kZipEncrypted, .data = toBytes("x")}, "Not supported encrypted files"},
        {{.name = "enc-lzma", .method = kZipLzma, .flags = kZipEncrypted | kZipStrongEncryption},
         "Not supported encrypted files"},
        {{.name = "strong", .method = kZipLzma, .flags = kZipStrongEncryption, .data = lzmaEntryData(20)},
         "Not supported Strong Encode for LZMA"},
        {{.name = "eos", .method = kZipLzma, .flags = kZipLzmaEndMarker}, "Not supported EOS for LZMA"},
        {{.name = "bzip2", .method = 12}, "Unknown method 0x000C for file '/bzip2'"},
        {{.name = "lzma-short", .method = kZipLzma, .data = lzmaEntryData(3)}, "Truncated LZMA data in '/lzma-short'"},
        {{.name = "lzma-no-props", .method = kZipLzma, .data = lzmaEntryData(7)}, "Invalid LZMA header"},
        {{.name = "lzma-bad-props", .method = kZipLzma, .data = {9, 20, 5, 0, 225, 0, 0, 1, 0, 0, 0}},
         "Invalid LZMA header"},
        {{.name = "lzma-too-big",
          .method = kZipLzma,
          .data = {9, 20, 5, 0, 0x5d, 0, 0, 1, 0, 0},
          .uncompressedSize = 64 * 1024 * 1024 + 1},
         "Too big output 67108865"},
        {{.name = "lzma-garbage",
          .method = kZipLzma,
          .data = {9, 20, 5, 0, 0x5d, 0, 0, 1, 0, 0xff, 1, 2, 3, 4},
          .uncompressedSize = 100},
         "Can't decode buffer 9"},
        {{.name = "corrupt", .method = kZipDeflated, .data = corrupt, .uncompressedSize = n},
         "Corrupt deflate data in '/corrupt': invalid block type"},
        {{.name = "more", .method = kZipDeflated, .data = deflated, .uncompressedSize = n - 1},
         "Deflate data of '/more' inflates to more than 3003 bytes"},
        {{.name = "less", .method = kZipDeflated, .data = deflated, .uncompressedSize = n + 1},
         "Deflate data of '/less' inflates to 3004 bytes, not 3005"},
        {{.name = "cut", .method = kZipDeflated, .data = cut(deflated, deflated.size() / 2), .uncompressedSize = n},
         "Truncated deflate data in '/cut'"},
        {{.name = "claims-4GiB", .method = kZipDeflated, .data = deflated, .uncompressedSize = 0xffffffff},
         "'/claims-4GiB' is 4294967295 bytes, more than the 67108864 bytes quill reads of one file"},
        {{.name = "empty-deflate", .method = kZipDeflated, .uncompressedSize = 0},
         "Truncated deflate data in '/empty-deflate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.name);
        // Indexing must succeed for these records, as their headers and lengths fit the data; the
        // fault shows when the entry is decoded.
        auto archive = archiveOf(c.record.bytes());
        EXPECT_THROW_MSG(archive->get(c.record.name)->open(), c.message);
        // Nothing is kept from a failed decode; the next open fails the same way.
        EXPECT_THROW_MSG(archive->get(c.record.name)->read_all(), c.message);
    }
}

// Every prefix of an archive, and the archive with any one byte replaced, must read or fail
// with quill::Error; nothing else may escape (libarchive's tests cut archives the same way).
TEST(ZipArchive, CutAndDamagedArchives)
{
    TempDir dir;
    std::string text;
    // The text is kept short because the loops below read the archive once for each length and
    // three times for each byte.
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
    writeWholeFile(dir.file("t.txt"), toBytes(text));
    writeWholeFile(dir.file("s.bin"), toBytes("stored bytes"));
    // The second 7zz call adds s.bin to the existing a.zip, which so holds an LZMA and a stored
    // entry. With the deflated entry in b.zip, the three methods the reader knows are covered.
    ASSERT_TRUE(run("cd " + dir.path().string() + " && 7zz a -tzip -mm=LZMA:eos=off a.zip t.txt && " +
                    "7zz a -tzip -mm=Copy a.zip s.bin && " + "zip -q -9 b.zip t.txt"));
    for (const char* name : {"a.zip", "b.zip"}) {
        SCOPED_TRACE(name);
        const Bytes whole = readWholeFile(dir.file(name));
        // Both outcomes are accepted, a successful read and a quill Error, and the bytes are not
        // compared, since damage may lie in a field that does not affect the reading. Another
        // exception passes through the handler and fails the test.
        auto readAll = [](const Bytes& bytes) {
            try {
                auto archive = archiveOf(bytes);
                for (const auto& [n, entry] : archive->named_children) entry->read_all();
            } catch (const Error&) {
            }
        };
        // The sizes run from 0, an empty archive, to one byte less than the whole.
        for (std::size_t size = 0; size < whole.size(); ++size) readAll(Bytes(whole.begin(), whole.begin() + size));
        for (std::size_t at = 0; at < whole.size(); ++at) {
            // The values clear all bits, set all bits, or leave just the top bit set, which turns
            // a length or size field very small or very large.
            for (std::uint8_t value : {0x00, 0xFF, 0x80}) {
                // Each round starts from a fresh copy, so damage does not add up and the archive
                // differs from the good one in at most one byte.
                Bytes damaged = whole;
                damaged[at] = value;
                readAll(damaged);
            }
        }
    }
}

// Deflate bombs: entries of a few tens of KiB that inflate to a thousand times as much. One
// entry past the limit of a file is refused before it is inflated; entries each within it are
// refused once those decoded from the archive reach the archive's limit.
TEST(ZipArchive, DeflateBombsAreRefusedAtTheirLimits)
{
    const std::uint64_t entryLimit = limits::kEntry.bytes;
    // This is 67108864 bytes, exactly the limit for one entry, and a run of zeros is what deflate
    // shrinks best.
    const Bytes zeros(std::size_t(entryLimit), 0);
    const Bytes justFits = rawDeflate(zeros);
    // This makes sure that the data is a bomb at all: less than 131072 bytes that inflate to
    // 67108864 are a growth of more than 512 times.
    ASSERT_LT(justFits.size(), 128u * 1024);
    Bytes over = zeros;
    // One byte more than the limit is the smallest size that must be refused. The record states
    // this size truthfully, so the refusal can rest on the header.
    over.push_back(0);
    auto bomb = archiveOf(LocalRecord{.name = "bomb",
                                      .method = kZipDeflated,
                                      .data = rawDeflate(over),
                                      .uncompressedSize = std::uint32_t(over.size())}
                              .bytes());
    EXPECT_THROW_MSG(bomb->get("bomb")->open(),
                     "'/bomb' is 67108865 bytes, more than the 67108864 bytes quill reads of one file");

    // Four entries of the file limit each make the archive's limit; the fifth would pass it.
    ASSERT_EQ(limits::kArchiveDecoded.bytes, 4 * entryLimit);
    // The five records reuse the same compressed bytes and simply follow one another, without a
    // central directory or an end record.
    Bytes archive;
    for (int i = 0; i < 5; ++i) {
        Bytes record = LocalRecord{.name = "part" + std::to_string(i),
                                   .method = kZipDeflated,
                                   .data = justFits,
                                   .uncompressedSize = std::uint32_t(entryLimit)}
                           .bytes();
        archive.insert(archive.end(), record.begin(), record.end());
    }
    // Indexing five such entries succeeds, because the limit counts what has been decoded and not
    // what the headers promise.
    auto parts = archiveOf(archive);
    // These calls are needed for more than their results: asking for the size is what makes the
    // four entries count towards the archive's total. Together they reach 4 * 67108864 = 268435456
    // bytes, which is still allowed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parts->get("part" + std::to_string(i))->size(), entryLimit);
    // The fifth entry is within the limit for one file and fails for the sum alone: 5 * 67108864 =
    // 335544320.
    EXPECT_THROW_MSG(parts->get("part4")->open(),
                     "'/part4' would bring the entries decoded from its archive to 335544320 bytes, more than the "
                     "268435456 bytes quill reads of the entries of one archive together");
}
