/*
 * Checks the streams by writing known bytes, moving the position and comparing what comes back: in
 * memory, through windows over another stream, and in files. The tests of writing close their
 * FileStream and read the path again with readWholeFile, so that they judge what reached the file
 * and not what a buffer still holds. Expected failures are compared by their message, since that
 * is what a person gets to read. The tests share no state; files are made in a TempDir of the
 * test's own.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "base/Error.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "stream/SliceStream.h"

using namespace quill;

TEST(MemoryStream, NumbersAreLittleEndianAndShortReadsFail)
{
    MemoryStream m;
    m.writeU16(0x1234);
    m.writeU32(0xA1B2C3D4);
    m.writeU64(0x0102030405060708ull);
    m.writeF32(1.5f);
    // The fields lie end to end without padding: U16 at 0, U32 at 2, U64 at 6, F32 at 14. The low
    // byte comes first, so 0xA1B2C3D4 puts 0xD4 at offset 2.
    EXPECT_EQ(m.data()[0], 0x34);
    EXPECT_EQ(m.data()[2], 0xD4);
    m.seek(0);
    EXPECT_EQ(m.readU16(), 0x1234);
    EXPECT_EQ(m.readU32(), 0xA1B2C3D4u);
    EXPECT_EQ(m.readU64(), 0x0102030405060708ull);
    EXPECT_EQ(m.readF32(), 1.5f);
    EXPECT_TRUE(m.eof());
    EXPECT_THROW_MSG(m.readU8(), kUnexpectedEnd);
}

TEST(Stream, ReadLineHandlesEveryEnding)
{
    // A lone \n, a \r\n and a lone \r each end a line. After d comes \r, then \r\n, which is one
    // ending and so gives one empty line, not two. The last line, e, has no ending and is still
    // returned before readLine gives false.
    MemoryStream m(toBytes("a\nb\r\nc\rd\r\r\ne"));
    std::vector<std::string> lines;
    std::string line;
    while (m.readLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
}

TEST(SliceStream, BoundedAndUnboundedWindows)
{
    auto source = std::make_shared<MemoryStream>(toBytes("0123456789"));
    // The second number is where the window ends, not its length: 2 to 5 takes in bytes 2, 3 and
    // 4. Seeking from the end goes by the window too, so -1 lands on '4', not on the source's '9'.
    SliceStream bounded(source, 2, 5);
    EXPECT_EQ(bounded.size(), 3u);
    EXPECT_EQ(toString(bounded.readToEnd()), "234");
    bounded.seek(-1, Origin::End);
    EXPECT_EQ(bounded.readU8(), '4');
    SliceStream open(source, 7, std::nullopt);
    EXPECT_EQ(toString(open.readToEnd()), "789");
    // Two windows over one source keep their own positions.
    bounded.seek(0);
    EXPECT_EQ(bounded.readU8(), '2');
    EXPECT_EQ(open.size(), 3u);
}

TEST(FileStream, BufferedReadsAndWritesMixAtAnyPosition)
{
    test::TempDir dir;
    std::string path = dir.file("f.bin");
    {
        FileStream f(path, FileMode::ReadWriteNew, 8192);
        Bytes big(20000);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
        f.write(big);
        // The file is more than twice the size of the buffer. A read must see the four bytes just
        // written at 10, whether or not they have reached the disk, and overwriting must not
        // change the size.
        f.seek(10);
        f.writeU32(0xDEADBEEF);
        f.seek(10);
        EXPECT_EQ(f.readU32(), 0xDEADBEEFu);
        f.seek(19999);
        EXPECT_EQ(f.readU8(), std::uint8_t(19999 * 7));
        EXPECT_EQ(f.size(), 20000u);
        f.seek(0, Origin::End);
        f.writeText("tail");
        EXPECT_EQ(f.size(), 20004u);
        f.close();
    }
    Bytes back = readWholeFile(path);
    ASSERT_EQ(back.size(), 20004u);
    EXPECT_EQ(le32(&back[10]), 0xDEADBEEFu);
    EXPECT_EQ(back[5000], std::uint8_t(5000 * 7));
    EXPECT_EQ(toString(ByteSpan(back).subspan(20000)), "tail");
}

// Writing behind sends the bytes on to the disk as they come; what the file holds is what was
// written, in whatever order, buffered or not.
TEST(FileStream, WritingBehindKeepsEveryByte)
{
    test::TempDir dir;
    for (std::size_t buffer : {std::size_t(0), std::size_t(8192)}) {
        SCOPED_TRACE(buffer);
        const std::string path = dir.file("behind.bin");
        Bytes expected(25u << 20);
        // i * 13 alone repeats every 256 bytes, so a block written at the wrong place could still
        // compare equal. i / 4099 shifts the pattern by one every 4099 bytes and gives such a
        // mistake away.
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::uint8_t(i * 13 + i / 4099);
        {
            FileStream f(path, FileMode::ReadWriteNew, buffer);
            f.write_behind();
            for (std::size_t at = 0; at < expected.size(); at += 1u << 20)
                f.write(ByteSpan(expected).subspan(at, std::min<std::size_t>(1u << 20, expected.size() - at)));
            // Back into bytes already on their way, and small writes through the buffer.
            f.seek(100);
            f.writeU32(0xCAFEF00D);
            f.seek(std::int64_t(expected.size()));
            f.writeText("end");
            f.close();
        }
        putLe32(expected.data() + 100, 0xCAFEF00D);
        expected.insert(expected.end(), {'e', 'n', 'd'});
        EXPECT_TRUE(readWholeFile(path) == expected);
    }
}

// Reads at offsets leave the position and the buffer alone, and several threads may make them
// at once; a stream open for writing refuses them.
TEST(FileStream, ReadsAtOffsetsFromSeveralThreads)
{
    test::TempDir dir;
    const std::string path = dir.file("at.bin");
    Bytes bytes(1u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31 + i / 977);
    writeWholeFile(path, bytes);
    FileStream f(path, FileMode::Read, 8192);
    f.seek(5);
    EXPECT_EQ(f.readU8(), bytes[5]);
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (unsigned t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // Each thread has its own buffer and makes 27 reads, 40000 bytes apart. The threads
            // start 1000 bytes from one another, so their ranges overlap: 0 to 3000, 1000 to 4000
            // and so on.
            Bytes got(3000);
            for (std::uint64_t at = t * 1000; at + got.size() <= bytes.size(); at += 40000)
                if (f.read_at(at, got) != got.size() ||
                    !std::equal(got.begin(), got.end(), bytes.begin() + std::ptrdiff_t(at)))
                    ++wrong;
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(f.position(), 6u);
    EXPECT_EQ(f.readU8(), bytes[6]);
    Bytes tail(10);
    // Reading over the end is no failure: the count tells that 4 of the 10 bytes were there.
    EXPECT_EQ(f.read_at(bytes.size() - 4, tail), 4u);
    FileStream writable(path, FileMode::ReadWrite);
    EXPECT_THROW_MSG(writable.read_at(0, tail), "File '" + path + "' is not open for reading only");
}

TEST(FileStream, MissingFileFailsWithItsName)
{
    try {
        FileStream f("/nonexistent/quill.iso", FileMode::Read);
        // Without this, a file that did open would let the test pass, as the check is in the
        // catch.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open '/nonexistent/quill.iso': No such file or directory");
    }
}

// A whole file larger than its limit is refused before it is read, by the size the system gives
// (a sparse file claims gigabytes it does not hold) and by what reading finds (a device).
TEST(FileStream, WholeFilesPastTheirLimitAreRefused)
{
    test::TempDir tmp;
    const std::string path = tmp.file("sparse.po");
    {
        FileStream f(path, FileMode::WriteNew);
        // Seeking to the limit and writing one byte makes the file 16777217 bytes long, one too
        // many.
        f.seek(std::int64_t(limits::kPo.bytes));
        f.write(Bytes{1});
        f.close();
    }
    EXPECT_THROW_MSG(readWholeFile(path, limits::kPo),
                     "'" + path + "' is 16777217 bytes, more than the 16777216 bytes quill reads of a PO file");
    writeWholeFile(tmp.file("small.txt"), toBytes("fits"));
    // The limit itself is allowed: 4 bytes pass a limit of 4 and fail one of 3.
    EXPECT_EQ(readWholeFile(tmp.file("small.txt"), InputLimit{4, "a test file"}), toBytes("fits"));
    EXPECT_THROW_MSG(readWholeFile(tmp.file("small.txt"), InputLimit{3, "a test file"}),
                     "'" + tmp.file("small.txt") + "' is 4 bytes, more than the 3 bytes quill reads of a test file");
#ifndef _WIN32
    // The device has no end and no size to go by, so the limit must hold while reading. 131072 is
    // what had been read when it was found to be passed.
    EXPECT_THROW_MSG(readWholeFile("/dev/zero", InputLimit{100000, "a test file"}),
                     "'/dev/zero' is 131072 bytes, more than the 100000 bytes quill reads of a test file");
#endif
}

// Memory that runs out reaches a person as a sentence, never as "std::bad_alloc".
TEST(Error, FailureTextOfMemoryThatRanOut)
{
    EXPECT_EQ(failureText(std::bad_alloc()),
              "Not enough memory to finish the job: an input asked for more than the "
              "system could give (it may be damaged)");
    EXPECT_EQ(failureText(Error("CSO block 3 ends early")), "CSO block 3 ends early");
}
