#include <zlib.h>

#include <map>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sfs/sfs_block/CSOStream.h"
#include "sfs/sfs_block/CsoTeeStream.h"
#include "sfs/sfs_block/write_cso.h"
#include "sfs/sfs_iso/DummyLatent.h"
#include "sfs/sfs_iso/Folder.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs_iso/IsoTestUtil.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;

namespace {

Bytes readAll(Stream& s)
{
    Bytes out(std::size_t(s.size()));
    s.seek(0);
    s.readExact(out);
    return out;
}

Bytes cso(const Bytes& image, int level = 9, unsigned threads = 1)
{
    MemoryStream in(image);
    MemoryStream out;
    write_cso(in, out, level, {}, CsoWriteOptions{threads, {}});
    return out.data();
}

// The one-thread algorithm, block after block, a new compressor for each block: the output
// every thread count must reproduce.
Bytes referenceCso(const Bytes& image, int level)
{
    const std::uint64_t n = image.size() / 2048;
    Bytes out(24 + 4 * (n + 1), 0);
    std::memcpy(out.data(), "CISO", 4);
    putLe64(out.data() + 8, image.size());
    putLe32(out.data() + 16, 2048);
    out[20] = 1;
    for (std::uint64_t b = 0; b < n; ++b) {
        const std::uint8_t* block = image.data() + b * 2048;
        std::uint32_t entry = std::uint32_t(out.size());
        z_stream zs{};
        deflateInit2(&zs, level, Z_DEFLATED, -15, 8, 0);
        std::uint8_t buffer[4096];
        zs.next_in = const_cast<std::uint8_t*>(block);
        zs.avail_in = 2048;
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        std::size_t c = zs.total_out;
        deflateEnd(&zs);
        if (c >= 2048) {
            entry |= 0x80000000u;
            out.insert(out.end(), block, block + 2048);
        } else {
            out.insert(out.end(), buffer, buffer + c);
        }
        putLe32(out.data() + 24 + 4 * b, entry);
    }
    putLe32(out.data() + 24 + 4 * n, std::uint32_t(out.size()));
    return out;
}

// Random, text and constant stretches, so that stored and compressed blocks alternate.
Bytes alternatingImage(std::size_t sectors)
{
    Bytes image;
    for (std::size_t i = 0; image.size() < sectors * 2048; ++i) {
        Bytes part = i % 3 == 0   ? randomBytes(2048 * 5, unsigned(i))
                     : i % 3 == 1 ? textBytes(2048 * 7 + 100, unsigned(i))
                                  : Bytes(2048 * 3 + 7, std::uint8_t(i));
        image.insert(image.end(), part.begin(), part.end());
    }
    image.resize(sectors * 2048);
    return image;
}

std::shared_ptr<CSOStream> openCso(const Bytes& file)
{
    return std::make_shared<CSOStream>(std::make_shared<MemoryStream>(file));
}

}  // namespace

TEST(CsoWriter, MatchesTheOneThreadAlgorithmForEveryThreadCount)
{
    Bytes image = alternatingImage(1100);  // several batches of blocks, the last one partial
    Bytes expected = referenceCso(image, 9);
    for (unsigned threads : {1u, 2u, 3u, 8u}) EXPECT_EQ(cso(image, 9, threads), expected) << threads << " threads";
    Bytes fast = alternatingImage(40);
    EXPECT_EQ(cso(fast, 1, 4), referenceCso(fast, 1));
}

TEST(CsoWriter, RoundTripsAndStoresWhatDoesNotShrink)
{
    Bytes image = alternatingImage(300);
    Bytes file = cso(image, 9, 2);
    auto stream = openCso(file);
    EXPECT_EQ(readAll(*stream), image);

    // A constant block compresses; a random one is stored with bit 31 and a span of 2048.
    Bytes two(2048, 0x41);
    Bytes random = randomBytes(2048, 7);
    two.insert(two.end(), random.begin(), random.end());
    auto s2 = openCso(cso(two));
    const auto& index = s2->index();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0] & 0x80000000u, 0u);
    EXPECT_EQ(index[1] & 0x80000000u, 0x80000000u);
    EXPECT_EQ((index[2] & 0x7FFFFFFFu) - (index[1] & 0x7FFFFFFFu), 2048u);
    EXPECT_EQ(readAll(*s2), two);
}

TEST(CsoWriter, PartialLastBlockIsLeftOutButCountedInTheHeader)
{
    // The writer keeps whole blocks only, yet its header counts the whole input. Readers count
    // ceil(size / block size) + 1 index entries, as every CSO tool writes them, so they take the
    // first bytes of the data for a third block's end: a file no reader can use, which is why
    // `quill cso compress` refuses inputs that are not whole sectors.
    Bytes image = randomBytes(2048 * 2 + 100, 3);
    Bytes file = cso(image);
    EXPECT_EQ(le64(file.data() + 8), image.size());
    EXPECT_EQ(file.size(), 24 + 3 * 4 + 2 * 2048u);  // two stored blocks, three index entries
    EXPECT_EQ(le32(file.data() + 24 + 2 * 4), file.size());
    EXPECT_THROW_MSG(openCso(file), "CSO index entry 3 points past the end of the file");
}

TEST(CsoWriter, ReportsProgressAndCanBeCancelled)
{
    Bytes image = alternatingImage(600);
    std::vector<std::uint64_t> seen;
    MemoryStream in(image), out;
    write_cso(in, out, 1, [&](std::uint64_t current, std::uint64_t total) {
        EXPECT_EQ(total, 601u);
        seen.push_back(current);
    });
    ASSERT_EQ(seen.size(), 600u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);

    MemoryStream in2(image), out2;
    int asked = 0;
    EXPECT_THROW_MSG(write_cso(in2, out2, 1, {}, CsoWriteOptions{2, [&] { return ++asked > 1; }}), "Cancelled");
}

TEST(CsoStream, ReadsHandMadeFileWithStoredBlock)
{
    Bytes b0 = textBytes(2048, 1), b1 = randomBytes(2048, 2), b2(2048, 0x5A);
    Bytes file = makeCso({{rawDeflate(b0)}, {b1, true}, {rawDeflate(b2)}}, 3 * 2048);
    auto s = openCso(file);
    EXPECT_EQ(s->size(), 3u * 2048);
    Bytes all = readAll(*s);
    Bytes expected = b0;
    expected.insert(expected.end(), b1.begin(), b1.end());
    expected.insert(expected.end(), b2.begin(), b2.end());
    EXPECT_EQ(all, expected);

    // Reads across block ends, sector by sector and in odd pieces.
    for (std::size_t piece : {1u, 7u, 2048u, 2049u, 5000u}) {
        s->seek(0);
        Bytes got;
        while (got.size() < expected.size()) {
            Bytes part(std::min(piece, expected.size() - got.size()));
            s->readExact(part);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, expected) << piece;
        EXPECT_EQ(s->read(Bytes(1).data() ? MutableByteSpan(got.data(), 1) : MutableByteSpan()), 0u);
    }
}

TEST(CsoStream, ReadEndingAtABlockEndDoesNotLoadTheNextBlock)
{
    // Block 1 is damage: a read of block 0 alone must not touch it.
    Bytes b0(2048, 1);
    Bytes file = makeCso({{rawDeflate(b0)}, {Bytes{0xFF, 0xFF, 0xFF}}}, 2 * 2048);
    auto s = openCso(file);
    Bytes first(2048);
    s->readExact(first);
    EXPECT_EQ(first, b0);
    Bytes next(1);
    EXPECT_THROW(s->readExact(next), Error);
    // A failed block leaves the stream usable for the others.
    s->seek(10);
    s->readExact(next);
    EXPECT_EQ(next[0], 1);
}

TEST(CsoStream, RejectsDamagedFilesWithClearMessages)
{
    Bytes good = textBytes(2048, 9);
    Bytes deflated = rawDeflate(good);
    Bytes notCso = makeCso({{deflated}}, 2048);
    notCso[3] = 'X';
    Bytes version3 = makeCso({{deflated}}, 2048, 2048, 3);
    Bytes block0 = makeCso({{deflated}}, 2048, 0);
    Bytes block1000 = makeCso({{deflated}}, 2048, 1000);
    Bytes blockHigh = makeCso({{deflated}}, 2048, 0x80000000u);
    Bytes hugeTotal = makeCso({{deflated}}, std::uint64_t(1) << 40);
    Bytes decreasing = makeCso({{deflated}, {deflated}}, 2 * 2048);
    putLe32(decreasing.data() + 24 + 8, 30);  // entry 2 before entry 1
    Bytes pastEnd = makeCso({{deflated}}, 2048);
    putLe32(pastEnd.data() + 28, std::uint32_t(pastEnd.size() + 1));

    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    } opening[] = {
        {"magic", notCso, "Not a CSO file"},
        {"version", version3, "Unsupported CSO version 3"},
        {"block size 0", block0, "Invalid CSO block size 0"},
        {"block size 1000", block1000, "Invalid CSO block size 1000"},
        // An unsigned field, shown as one.
        {"block size 2^31", blockHigh, "Invalid CSO block size 2147483648"},
        {"index longer than the file", hugeTotal, "CSO index runs past the end of the file"},
        {"decreasing index", decreasing, "CSO index entry 2 decreases"},
        {"index past the end", pastEnd, "CSO index entry 1 points past the end of the file"},
    };
    for (const Case& c : opening) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(openCso(c.file), c.message);
    }

    // The one block of these files starts at byte 32, after the header and two index entries.
    Bytes longStored = makeCso({{randomBytes(2049, 1), true}}, 2048);
    Bytes shortStored = makeCso({{randomBytes(2047, 1), true}}, 2048);
    Bytes garbage = makeCso({{Bytes{0xFF, 0xFF, 0xFF, 0xFF}}}, 2048);
    Bytes shortBlock = makeCso({{rawDeflate(Bytes(100, 1))}}, 2048);
    Bytes truncatedDeflate = makeCso({{Bytes(deflated.begin(), deflated.begin() + 10)}}, 2048);
    Bytes empty = makeCso({{Bytes{}}}, 2048);
    Bytes longBlock = makeCso({{rawDeflate(textBytes(2049, 9))}}, 2048);
    // A whole block in a stored deflate block that is not the stream's last, then a block of
    // the reserved type.
    Bytes wholeThenDamage = {0x00, 0x00, 0x08, 0xFF, 0xF7};
    wholeThenDamage.insert(wholeThenDamage.end(), good.begin(), good.end());
    wholeThenDamage.push_back(0xFF);
    Bytes tail = rawDeflate(textBytes(4096, 9));
    Bytes longThenCut = makeCso({{Bytes(tail.begin(), tail.end() - 4)}}, 2048);
    // The last block of an image of 3000 bytes holds 952 of them, or a whole block; not more.
    Bytes lastTooLong = makeCso({{deflated}, {rawDeflate(textBytes(2049, 3))}}, 3000);
    Bytes lastShort = makeCso({{deflated}, {rawDeflate(Bytes(951, 1))}}, 3000);
    struct ReadCase {
        const char* what;
        Bytes file;
        std::string message;
    } reading[] = {
        {"stored block longer than a block", longStored, "CSO block 0 at offset 32 is longer than a block"},
        {"stored block shorter than a block", shortStored, "CSO block 0 at offset 32 ends early"},
        {"not deflate", garbage, "CSO block 0 at offset 32: invalid block type"},
        {"inflates short", shortBlock, "CSO block 0 at offset 32 ends early"},
        {"deflate cut short", truncatedDeflate, "CSO block 0 at offset 32 ends early"},
        {"no data", empty, "CSO block 0 at offset 32 ends early"},
        {"inflates long", longBlock, "CSO block 0 at offset 32 holds more than a block"},
        {"inflates long and ends early", longThenCut, "CSO block 0 at offset 32 holds more than a block"},
        {"damage past a whole block", makeCso({{wholeThenDamage}}, 2048),
         "CSO block 0 at offset 32: invalid block type"},
        {"last block long", lastTooLong,
         fmt::format("CSO block 1 at offset {} holds more than a block", csoEntry(lastTooLong, 1))},
        {"last block short", lastShort, fmt::format("CSO block 1 at offset {} ends early", csoEntry(lastShort, 1))},
    };
    for (const ReadCase& c : reading) {
        SCOPED_TRACE(c.what);
        auto s = openCso(c.file);
        Bytes buf(std::size_t(s->size()));
        EXPECT_THROW_MSG(s->readExact(buf), c.message);
    }

    auto s = openCso(makeCso({{deflated}}, 2048));
    EXPECT_THROW_MSG(s->write(good), "Not implemented");
    // A read that reaches the end of the image gives what is left.
    s->seek(2040);
    Bytes buf(16);
    EXPECT_EQ(s->read(buf), 8u);
    s->seek(0, Origin::End);
    EXPECT_EQ(s->read(buf), 0u);
}

TEST(CsoWriter, RefusesAnOutputOf2GiB)
{
    // An input of the given size whose bytes are never looked at, and an output that only
    // counts: level 0 stores every block, so the output grows by a block per block.
    class Endless : public Stream {
    public:
        explicit Endless(std::uint64_t n) : n(n) {}
        std::size_t read(MutableByteSpan b) override { return b.size(); }
        std::uint64_t seek(std::int64_t o, Origin) override { return pos = std::uint64_t(o); }
        std::uint64_t position() const override { return pos; }
        std::uint64_t size() override { return n; }
        std::uint64_t n, pos = 0;
    };
    class Sink : public Stream {
    public:
        bool writeable() const override { return true; }
        void write(ByteSpan d) override { end = std::max(end, pos += d.size()); }
        std::uint64_t seek(std::int64_t o, Origin) override { return pos = std::uint64_t(o); }
        std::uint64_t position() const override { return pos; }
        std::uint64_t size() override { return end; }
        std::uint64_t pos = 0, end = 0;
    };
    const std::string message = "CSO output would reach 2 GiB, the limit of its index";
    Endless index(std::uint64_t(2048) << 30);  // the index alone passes the limit
    Sink out;
    EXPECT_THROW_MSG(write_cso(index, out, 0), message);
    EXPECT_EQ(out.size(), 0u);

    Endless blocks(std::uint64_t(1) << 31);  // the blocks pass it near the end
    Sink out2;
    EXPECT_THROW_MSG(write_cso(blocks, out2, 0, {}, CsoWriteOptions{2, {}}), message);
    EXPECT_LT(out2.size(), std::uint64_t(1) << 31);
}

TEST(CsoCorpus, CubeReadsAsItsIso)
{
    REQUIRE_CORPUS();
    auto dir = corpusDir() / "cso";
    auto s =
        std::make_shared<CSOStream>(std::make_shared<FileStream>((dir / "cube.cso").string(), FileMode::Read, 8192));
    EXPECT_EQ(readAll(*s), fileBytes(dir / "cube.iso"));
}

namespace {

// An output that fails as a full disk would once it holds `room` bytes.
class FullDisk : public MemoryStream {
public:
    explicit FullDisk(std::uint64_t room) : room_(room) {}
    void write(ByteSpan d) override
    {
        if (position() + d.size() > room_) fail("Can't write 'out.cso': No space left on device");
        MemoryStream::write(d);
    }

private:
    std::uint64_t room_;
};

// Images of no block, one block, a group of blocks and one more (the writer hands 256 blocks to
// a thread at once, the reader decodes 128 ahead at once), and many groups.
const std::size_t kSectorCounts[] = {0, 1, 257, 1100};

}  // namespace

// Compressed on two threads, or given to the writer in pieces of any size, as the image writer
// does, every image gives the bytes of the one-thread algorithm.
TEST(CsoWriter, AnySizeInAnyPiecesGivesTheOneThreadBytes)
{
    for (std::size_t sectors : kSectorCounts) {
        SCOPED_TRACE(sectors);
        Bytes image = alternatingImage(sectors);
        Bytes expected = referenceCso(image, 9);
        EXPECT_EQ(cso(image, 9, 2), expected);
        MemoryStream out;
        CsoWriter writer(out, image.size(), 9, CsoWriteOptions{2, {}});
        const std::size_t pieces[] = {1, 2047, 4099, 300000, 2048};
        for (std::size_t at = 0, i = 0; at < image.size(); ++i) {
            std::size_t n = std::min(pieces[i % 5], image.size() - at);
            writer.write(ByteSpan(image.data() + at, n));
            at += n;
        }
        writer.finish();
        EXPECT_EQ(out.data(), expected);
    }
    // An image that stops short of its announced size is not finished as if it were whole.
    MemoryStream out;
    CsoWriter writer(out, 4096, 9, CsoWriteOptions{2, {}});
    writer.write(Bytes(2048, 1));
    EXPECT_THROW_MSG(writer.finish(), kUnexpectedEnd);
}

// A full disk or a cancel half-way ends the write with its message, and every compressing
// thread with it.
TEST(CsoWriter, AFailureHalfWayLeavesNoThreadRunning)
{
    const unsigned before = threadCount();
    Bytes image = alternatingImage(2000);
    MemoryStream in(image);
    FullDisk out(300000);
    EXPECT_THROW_MSG(write_cso(in, out, 9, {}, CsoWriteOptions{2, {}}),
                     "Can't write 'out.cso': No space left on device");
    EXPECT_EQ(threadCount(), before);
    MemoryStream in2(image), out2;
    int asked = 0;
    EXPECT_THROW_MSG(write_cso(in2, out2, 9, {}, CsoWriteOptions{2, [&] { return ++asked > 3; }}), "Cancelled");
    EXPECT_EQ(threadCount(), before);
}

// Read front to back in pieces of every size (decoded ahead on two threads, or block by block),
// at random places, and in runs that jump back and forth: always the image's bytes.
TEST(CsoStream, SequentialRandomAndMixedReadsGiveTheSameBytes)
{
    const unsigned before = threadCount();
    for (std::size_t sectors : kSectorCounts) {
        Bytes image = alternatingImage(sectors);
        Bytes file = cso(image, 1, 2);
        for (unsigned ahead : {2u, 0u}) {
            SCOPED_TRACE(std::to_string(sectors) + " sectors, reading ahead on " + std::to_string(ahead));
            auto s = std::make_shared<CSOStream>(std::make_shared<MemoryStream>(file));
            s->set_read_ahead_threads(ahead);
            Bytes whole;
            const std::size_t pieces[] = {1, 2048, 777, 1 << 20, 4096 * 3 + 5};
            Bytes buffer(1 << 20);
            for (std::size_t i = 0;; ++i) {
                std::size_t got = s->read(MutableByteSpan(buffer.data(), pieces[i % 5]));
                if (got == 0) break;
                whole.insert(whole.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
            }
            EXPECT_EQ(whole, image);
            if (image.empty()) continue;

            std::mt19937 random{unsigned(sectors)};
            for (int i = 0; i < 200; ++i) {
                // Every fourth read runs on from the one before for a while, so that reading
                // ahead starts, stops and starts again elsewhere.
                std::uint64_t at = i % 4 == 0 ? s->position() : random() % image.size();
                std::size_t n = std::min<std::size_t>(i % 4 == 0 ? 300000 : random() % 9000, image.size() - at);
                Bytes part(n);
                s->seek(std::int64_t(at));
                s->readExact(part);
                ASSERT_TRUE(std::equal(part.begin(), part.end(), image.begin() + std::ptrdiff_t(at))) << at << "+" << n;
            }
        }
    }
    EXPECT_EQ(threadCount(), before);
}

// With reading ahead made inline (as the fuzz harnesses make it), a reader that runs through the
// image still goes through the groups of the read-ahead, on its own thread: the same bytes, and
// no thread started while it reads.
TEST(CsoStream, InlineReadAheadStartsNoThread)
{
    const unsigned before = threadCount();
    Bytes image = alternatingImage(700);
    Bytes file = cso(image, 1, 2);
    setReadAheadInline(true);
    struct Restore {
        ~Restore() { setReadAheadInline(false); }
    } restore;
    auto s = std::make_shared<CSOStream>(std::make_shared<MemoryStream>(file));
    Bytes whole(image.size());
    for (std::size_t at = 0; at < whole.size(); at += 5000)
        s->readExact(MutableByteSpan(whole.data() + at, std::min<std::size_t>(5000, whole.size() - at)));
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(whole, image);
}

// A block that does not decode fails with its own message when the reader reaches it, whether
// it was decoded ahead or alone; the blocks before it read well, and so do those after it.
TEST(CsoStream, ADamagedBlockFailsWhereTheReaderReachesIt)
{
    Bytes image = textBytes(600 * 2048, 4);
    Bytes file = cso(image, 9, 2);
    std::uint32_t at = le32(file.data() + 24 + 4 * 300);
    ASSERT_EQ(at & 0x80000000u, 0u);
    file[at] = 0xFF;  // a deflate block of the reserved type
    const std::string message = fmt::format("CSO block 300 at offset {}: invalid block type", at);
    for (unsigned ahead : {2u, 0u}) {
        SCOPED_TRACE(ahead);
        auto s = std::make_shared<CSOStream>(std::make_shared<MemoryStream>(file));
        s->set_read_ahead_threads(ahead);
        Bytes before(300 * 2048);
        s->readExact(before);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), image.begin()));
        s->seek(0);
        Bytes all(image.size());
        EXPECT_THROW_MSG(s->readExact(all), message);
        Bytes after(299 * 2048);
        s->seek(301 * 2048);
        s->readExact(after);
        EXPECT_TRUE(std::equal(after.begin(), after.end(), image.begin() + 301 * 2048));
    }
}

// The image writer's output through the tee: the CSO is the one-thread algorithm's of the
// finished ISO, made while it was written.
TEST(CsoTee, CompressesTheImageAsItIsWritten)
{
    Iso iso;
    Bytes umd = textBytes(100, 1);
    std::map<Entry*, Bytes> contents;
    // Folders made between files, so that creation order and the layout's order differ.
    auto add = [&](Entry& folder, const std::string& name, Bytes bytes) {
        EntryPtr e = Entry::make(name, iso);
        folder.add_child(e);
        contents[e.get()] = std::move(bytes);
    };
    add(iso.root(), "UMD_DATA.BIN", umd);
    for (int f = 0; f < 4; ++f) {
        EntryPtr folder = Folder::make("F" + std::to_string(f), iso);
        iso.root().add_child(folder);
        for (int i = 0; i < 5; ++i)
            add(*folder, "X" + std::to_string(i),
                i % 2 ? randomBytes(20000 * i + 7, unsigned(i)) : textBytes(150000, unsigned(f)));
        EntryPtr sub = Folder::make("SUB", iso);
        folder->add_child(sub);
        add(*sub, "EMPTY", {});
    }
    iso.content_provider = [&](Entry& e, ContentRecord& c) {
        c.data = std::make_shared<DummyLatent>(std::make_shared<MemoryStream>(contents.at(&e)));
        c.length = c.data->size();
    };
    auto isoOut = std::make_shared<MemoryStream>();
    auto csoOut = std::make_shared<MemoryStream>();
    auto tee = std::make_shared<CsoTeeStream>(isoOut, csoOut, 9, CsoWriteOptions{2, {}});
    iso.laid_out = [&](std::uint64_t size) { tee->expect_size(size); };
    iso.write(tee);
    EXPECT_EQ(tee->finish(), CsoTeeStream::Outcome::Written);
    EXPECT_EQ(isoOut->data().size(), iso.image_size());
    EXPECT_EQ(csoOut->data(), referenceCso(isoOut->data(), 9));
}

// A writer that goes back over bytes already compressed, or ends elsewhere than announced,
// leaves the compression to be done afresh; a CSO that cannot be written fails the CSO alone.
TEST(CsoTee, GivesUpOrFailsWithoutHarmToTheIso)
{
    const Bytes image = alternatingImage(300);
    struct Case {
        const char* what;
        std::uint64_t announced;
        bool rewrite;  // writes sector 16 again at the end
        std::uint64_t room;
        std::string message;  // of the CSO side; empty: given up
    } cases[] = {
        {"goes back", image.size(), true, ~0ull, ""},
        {"ends short of its size", image.size() + 2048, false, ~0ull, ""},
        {"disk full at the header", image.size(), false, 10, "Can't write 'out.cso': No space left on device"},
        {"disk full half-way", image.size(), false, 200000, "Can't write 'out.cso': No space left on device"},
    };
    const unsigned before = threadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto isoOut = std::make_shared<MemoryStream>();
        auto tee =
            std::make_shared<CsoTeeStream>(isoOut, std::make_shared<FullDisk>(c.room), 9, CsoWriteOptions{2, {}});
        tee->write(ByteSpan(image.data(), 40000));  // before the size is known
        tee->expect_size(c.announced);
        tee->write(ByteSpan(image.data() + 40000, image.size() - 40000));
        if (c.rewrite) {
            tee->seek(16 * 2048);
            tee->write(ByteSpan(image.data() + 16 * 2048, 2048));
        }
        EXPECT_EQ(isoOut->data(), image);
        if (c.message.empty())
            EXPECT_EQ(tee->finish(), CsoTeeStream::Outcome::GivenUp);
        else
            EXPECT_THROW_MSG(tee->finish(), c.message);
        EXPECT_EQ(threadCount(), before);
    }
}
