// The compressed image formats that quill reads (CSO versions 0, 1 and 2, ZSO, DAX), from
// files made by the test-only writers: each reads back to the plain image's bytes whatever the
// block size, index shift and coding of its blocks; damaged files end with clear messages.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "BlockImageWriters.h"
#include "TestUtil.h"
#include "sfs/sfs_block/BlockImageStream.h"
#include "sfs/sfs_block/CsoImage.h"
#include "sfs/sfs_block/DaxImage.h"
#include "sfs/sfs_block/DiscContainers.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs_iso/IsoTestUtil.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// Random, text and constant stretches, so that stored and compressed blocks alternate at every
// block size, and `extra` bytes past the last whole sector.
Bytes mixedImage(std::size_t sectors, std::size_t extra = 0)
{
    Bytes image;
    for (std::size_t i = 0; image.size() < sectors * 2048 + extra; ++i) {
        Bytes part = i % 3 == 0   ? randomBytes(2048 * 9, unsigned(i))
                     : i % 3 == 1 ? textBytes(2048 * 13 + 100, unsigned(i))
                                  : Bytes(2048 * 5 + 7, std::uint8_t(i));
        image.insert(image.end(), part.begin(), part.end());
    }
    image.resize(sectors * 2048 + extra);
    return image;
}

std::shared_ptr<BlockImageStream> open(const Bytes& file)
{
    BlockImagePtr image = openBlockImage(std::make_shared<MemoryStream>(file));
    if (!image) throw std::runtime_error("no block format");
    return std::make_shared<BlockImageStream>(image);
}

// Reads the whole image in pieces of `piece` bytes, then block by block from the back, so that
// blocks load out of order.
void expectReadsAs(BlockImageStream& s, const Bytes& expected)
{
    ASSERT_EQ(s.size(), expected.size());
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(7), std::size_t(2049), std::size_t(70000)}) {
        SCOPED_TRACE(piece);
        s.seek(0);
        Bytes got;
        while (got.size() < expected.size()) {
            Bytes part(std::min(piece, expected.size() - got.size()));
            s.readExact(part);
            got.insert(got.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(got == expected);
        Bytes one(1);
        EXPECT_EQ(s.read(one), 0u);
    }
    const std::uint64_t block = s.image().blockSize();
    for (std::uint64_t b = s.block_count(); b-- > 0;) {
        Bytes part(std::size_t(std::min<std::uint64_t>(block, expected.size() - b * block)));
        s.seek(std::int64_t(b * block));
        s.readExact(part);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + std::ptrdiff_t(b * block)))
            << "block " << b;
    }
}

using Coding = CsoImage::Coding;

// How many blocks of the image are coded each way.
std::map<Coding, int> codings(const BlockImage& image)
{
    std::map<Coding, int> count;
    if (auto* cso = dynamic_cast<const CsoImage*>(&image)) {
        for (std::uint64_t b = 0; b < cso->blockCount(); ++b) ++count[cso->coding(b)];
    } else if (auto* dax = dynamic_cast<const DaxImage*>(&image)) {
        for (std::uint64_t f = 0; f < dax->blockCount(); ++f)
            ++count[dax->frameStored(f) ? Coding::Stored : Coding::Deflate];
    }
    return count;
}

// n bytes of a short text, over and over: coded in any way, any part of it shrinks.
Bytes repeated(std::size_t n)
{
    const std::string_view text = "The last block of the image. ";
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(text[i % text.size()]);
    return out;
}

BlockCoding alternate(std::uint64_t b)
{
    return b % 2 ? BlockCoding::Lz4 : BlockCoding::Deflate;
}

}  // namespace

TEST(BlockImage, EveryFormatReadsBackAsThePlainImage)
{
    // Sizes that are no multiple of the larger block sizes; two that are not even whole sectors
    // (DAX images are whole sectors by definition).
    const Bytes image = mixedImage(101);
    const Bytes ragged = mixedImage(101, 300);
    struct Case {
        std::string what;
        const Bytes& image;
        Bytes file;
        std::vector<Coding> kinds;  // codings that must occur
    } cases[] = {
        {"CSO v1, 2048", ragged, writeCso(ragged, {"CISO", 1, 2048, 0, {}}), {Coding::Stored, Coding::Deflate}},
        {"CSO v1, 16384, shift 2",
         image,
         writeCso(image, {"CISO", 1, 16384, 2, {}}),
         {Coding::Stored, Coding::Deflate}},
        {"CSO v0, 65536", ragged, writeCso(ragged, {"CISO", 0, 65536, 0, {}}), {Coding::Deflate}},
        {"CSO v0, 16384, shift 2",
         ragged,
         writeCso(ragged, {"CISO", 0, 16384, 2, {}}),
         {Coding::Stored, Coding::Deflate}},
        {"CSO v2, 2048",
         ragged,
         writeCso(ragged, {"CISO", 2, 2048, 0, alternate}),
         {Coding::Stored, Coding::Deflate, Coding::Lz4}},
        {"CSO v2, 16384, shift 2",
         image,
         writeCso(image, {"CISO", 2, 16384, 2, alternate}),
         {Coding::Stored, Coding::Deflate, Coding::Lz4}},
        {"CSO v2, 65536, shift 2",
         ragged,
         writeCso(ragged, {"CISO", 2, 65536, 2, alternate}),
         {Coding::Deflate, Coding::Lz4}},
        {"ZSO, 2048", ragged, writeCso(ragged, {"ZISO", 1, 2048, 0, {}}), {Coding::Stored, Coding::Lz4}},
        {"ZSO, 16384, shift 2", image, writeCso(image, {"ZISO", 1, 16384, 2, {}}), {Coding::Stored, Coding::Lz4}},
        {"ZSO, 65536", image, writeCso(image, {"ZISO", 1, 65536, 0, {}}), {Coding::Lz4}},
        {"DAX v0", image, writeDax(image, {0, {}}), {Coding::Deflate}},
        {"DAX v1 with uncompressed areas",
         image,
         writeDax(image, {1, {{0, 1}, {7, 3}, {25, 1}}}),
         {Coding::Stored, Coding::Deflate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = open(c.file);
        std::map<Coding, int> seen = codings(s->image());
        for (Coding k : c.kinds) EXPECT_GT(seen[k], 0) << int(k);
        expectReadsAs(*s, c.image);
    }

    // The stored frames of a DAX are exactly those of its areas, the last frame short.
    auto dax = open(writeDax(image, {1, {{7, 3}, {25, 1}}}));
    const auto& frames = dynamic_cast<const DaxImage&>(dax->image());
    ASSERT_EQ(frames.blockCount(), 26u);
    for (std::uint64_t f = 0; f < 26; ++f) EXPECT_EQ(frames.frameStored(f), (f >= 7 && f < 10) || f == 25) << f;
    EXPECT_EQ(frames.blockLength(25), 101u * 2048 - 25 * 8192);
    // Version 0 has no areas, whatever its area count says.
    Bytes v0 = writeDax(image, {0, {}});
    putLe32(v0.data() + 12, 5);
    expectReadsAs(*open(v0), image);
    // The empty image of each layout.
    for (const Bytes& empty : {writeCso({}, {}), writeCso({}, {"ZISO", 1, 2048, 0, {}}), writeDax({}, {})})
        EXPECT_EQ(open(empty)->size(), 0u);
}

// The last block of an image whose size is no multiple of the block size holds what is left of
// the image; writers code it as those bytes or padded to a whole block first. Both read back,
// coded in every way, at every block size, with and without an index shift.
TEST(BlockImage, TheLastBlockReadsShortOrPadded)
{
    // 101 sectors and 300 bytes, no multiple of any block size; text at the end, so that the
    // last block shrinks when it is coded.
    Bytes image = mixedImage(96);
    const Bytes text = repeated(5 * 2048 + 300);
    image.insert(image.end(), text.begin(), text.end());
    auto storeLast = [&](std::uint32_t blockSize, BlockCoding others) {
        const std::uint64_t last = (image.size() - 1) / blockSize;
        return [last, others](std::uint64_t b) { return b == last ? BlockCoding::Stored : others; };
    };
    auto every = [](BlockCoding coding) { return [coding](std::uint64_t) { return coding; }; };
    for (std::uint32_t blockSize : {2048u, 16384u, 65536u}) {
        const std::uint64_t last = (image.size() - 1) / blockSize;
        const std::uint64_t rest = image.size() - last * blockSize;
        ASSERT_LT(rest, blockSize);
        for (LastBlock form : {LastBlock::Short, LastBlock::Padded}) {
            for (std::uint8_t shift : {0, 2}) {
                struct Kind {
                    std::string what;
                    CsoLayout layout;
                    Coding lastCoding;
                } kinds[] = {
                    {"CSO v1", {"CISO", 1, blockSize, shift, {}, form}, Coding::Deflate},
                    {"CSO v0, stored last",
                     {"CISO", 0, blockSize, shift, storeLast(blockSize, BlockCoding::Deflate), form},
                     Coding::Stored},
                    {"CSO v2, deflate",
                     {"CISO", 2, blockSize, shift, every(BlockCoding::Deflate), form},
                     Coding::Deflate},
                    {"CSO v2, LZ4", {"CISO", 2, blockSize, shift, every(BlockCoding::Lz4), form}, Coding::Lz4},
                    {"CSO v2, stored last",
                     {"CISO", 2, blockSize, shift, storeLast(blockSize, BlockCoding::Lz4), form},
                     Coding::Stored},
                    {"ZSO", {"ZISO", 1, blockSize, shift, {}, form}, Coding::Lz4},
                    {"ZSO, stored last",
                     {"ZISO", 1, blockSize, shift, storeLast(blockSize, BlockCoding::Lz4), form},
                     Coding::Stored},
                };
                for (const Kind& k : kinds) {
                    SCOPED_TRACE(fmt::format("{}, {} byte blocks, shift {}, last block {}", k.what, blockSize, shift,
                                             form == LastBlock::Short ? "short" : "padded"));
                    const Bytes file = writeCso(image, k.layout);
                    auto s = open(file);
                    const auto& cso = dynamic_cast<const CsoImage&>(s->image());
                    ASSERT_EQ(cso.coding(last), k.lastCoding);
                    // A stored last block shows its form in its span; a coded one does not.
                    const std::uint64_t span = cso.offset(last + 1) - cso.offset(last);
                    const std::uint64_t unit = std::uint64_t(1) << shift;
                    const std::uint64_t stored = form == LastBlock::Short ? rest : blockSize;
                    if (k.lastCoding == Coding::Stored) {
                        EXPECT_EQ(span, (stored + unit - 1) / unit * unit);
                    }
                    expectReadsAs(*s, image);
                }
            }
        }
    }
    // DAX frames are 8192 bytes; the last one coded, then stored.
    ASSERT_NE(image.size() % DaxImage::kFrameSize, 0u);
    const std::uint32_t frames = std::uint32_t((image.size() + DaxImage::kFrameSize - 1) / DaxImage::kFrameSize);
    for (LastBlock form : {LastBlock::Short, LastBlock::Padded}) {
        for (const DaxLayout& layout : {DaxLayout{0, {}, form}, DaxLayout{1, {{frames - 1, 1}}, form}}) {
            SCOPED_TRACE(
                fmt::format("DAX v{}, last frame {}", layout.version, form == LastBlock::Short ? "short" : "padded"));
            expectReadsAs(*open(writeDax(image, layout)), image);
        }
    }
}

// A last block that decodes to less than what is left of the image, or to more than a block,
// is damage in each coding.
TEST(BlockImage, ALastBlockOfAnotherLengthIsDamage)
{
    // An image of 3000 bytes: a whole block of 2048 and a last block of 952.
    const Bytes first = textBytes(2048, 1);
    const Bytes fits = repeated(2048), tooMuch = repeated(2049), tooLittle = repeated(951);
    auto cso = [&](const char* magic, std::uint8_t version, const Bytes& lastBlock, bool lz4) {
        Bytes file =
            makeCso({{lz4 ? lz4Block(first) : rawDeflate(first)}, {lz4 ? lz4Block(lastBlock) : rawDeflate(lastBlock)}},
                    3000, 2048, version);
        std::memcpy(file.data(), magic, 4);
        if (version == 2 && lz4) {
            setCsoOffset(file, 0, csoEntry(file, 0) | 0x80000000u);
            setCsoOffset(file, 1, csoEntry(file, 1) | 0x80000000u);
        }
        return file;
    };
    // A DAX of 8192 + 952 bytes, its frames zlib streams.
    auto dax = [&](const Bytes& lastFrame) {
        const Bytes frames[] = {zlibDeflate(textBytes(8192, 1)), zlibDeflate(lastFrame)};
        Bytes file(32 + 2 * 6, 0);
        std::memcpy(file.data(), "DAX", 4);
        putLe32(file.data() + 4, 8192 + 952);
        for (std::size_t f = 0; f < 2; ++f) {
            putLe32(file.data() + 32 + 4 * f, std::uint32_t(file.size()));
            putLe16(file.data() + 40 + 2 * f, std::uint16_t(frames[f].size()));
            file.insert(file.end(), frames[f].begin(), frames[f].end());
        }
        return file;
    };
    auto lastAt = [](const Bytes& file) { return csoEntry(file, 1) & 0x7FFFFFFF; };
    struct Case {
        std::string what;
        Bytes file;
        std::string fault;  // empty: reads well
    } cases[] = {
        {"CSO, a whole block", cso("CISO", 1, fits, false), ""},
        {"CSO, more", cso("CISO", 1, tooMuch, false), "holds more than a block"},
        {"CSO, less", cso("CISO", 1, tooLittle, false), "ends early"},
        {"CSO v2 LZ4, a whole block", cso("CISO", 2, fits, true), ""},
        {"CSO v2 LZ4, more", cso("CISO", 2, tooMuch, true), "holds more than a block"},
        {"CSO v2 LZ4, less", cso("CISO", 2, tooLittle, true), "ends early"},
        {"ZSO, a whole block", cso("ZISO", 1, fits, true), ""},
        {"ZSO, more", cso("ZISO", 1, tooMuch, true), "holds more than a block"},
        {"ZSO, less", cso("ZISO", 1, tooLittle, true), "ends early"},
        {"DAX, a whole frame", dax(repeated(8192)), ""},
        {"DAX, more", dax(repeated(8193)), "holds more than a frame"},
        {"DAX, less", dax(tooLittle), "ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = open(c.file);
        Bytes all(std::size_t(s->size()));
        const bool isDax = c.what.starts_with("DAX");
        if (c.fault.empty()) {
            s->readExact(all);
            EXPECT_TRUE(std::equal(all.end() - 952, all.end(), fits.begin()));
            continue;
        }
        const std::string place = isDax ? fmt::format("DAX frame 1 at offset {}", le32(c.file.data() + 36))
                                        : fmt::format("{} block 1 at offset {}", c.what.substr(0, 3), lastAt(c.file));
        EXPECT_THROW_MSG(s->readExact(all), place + " " + c.fault);
    }
}

TEST(BlockImage, DamagedFilesEndWithClearMessages)
{
    const Bytes image = mixedImage(40, 100);
    const Bytes sectors = mixedImage(40);
    const Bytes cso1 = writeCso(image, {"CISO", 1, 2048, 0, {}});
    const Bytes cso2 = writeCso(image, {"CISO", 2, 16384, 2, alternate});
    const Bytes zso = writeCso(image, {"ZISO", 1, 2048, 2, {}});
    const Bytes dax = writeDax(sectors, {1, {{2, 1}}});
    const std::size_t daxFrames = (sectors.size() + 8191) / 8192;
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto withEntry = [](Bytes b, std::size_t i, std::uint32_t units) {
        setCsoOffset(b, i, units);
        return b;
    };
    auto withByte = [](Bytes b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    auto withLe32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        putLe32(b.data() + at, v);
        return b;
    };
    // A first block of garbage in place of its compressed bytes.
    auto garbled = [](Bytes b, std::uint32_t firstOffset) {
        for (std::size_t i = 0; i < 8; ++i) b[firstOffset + i] = std::uint8_t(0xF0 + i);
        return b;
    };

    struct Case {
        std::string what;
        Bytes file;
        std::string message;
    } opening[] = {
        {"CSO cut short", cut(cso1, cso1.size() / 2), "CSO index entry 41 points past the end of the file"},
        {"CSO index cut short", cut(cso1, 100), "CSO index runs past the end of the file"},
        {"CSO index decreasing", withEntry(cso1, 3, (csoEntry(cso1, 2) & 0x7FFFFFFF) - 1),
         "CSO index entry 3 decreases"},
        {"CSO version 3", withByte(cso1, 20, 3), "Unsupported CSO version 3"},
        {"CSO shift 32", withByte(cso1, 21, 32), "Invalid CSO index shift 32"},
        {"CSO v2 cut short", cut(cso2, cso2.size() - 1), "CSO index entry 6 points past the end of the file"},
        {"CSO v2 index decreasing", withEntry(cso2, 1, 0), "CSO index entry 1 decreases"},
        {"ZSO cut short", cut(zso, zso.size() - 100), "ZSO index entry 41 points past the end of the file"},
        {"ZSO index decreasing", withEntry(zso, 40, 1), "ZSO index entry 40 decreases"},
        {"ZSO version 2", withByte(zso, 20, 2), "Unsupported ZSO version 2"},
        {"ZSO block size", withLe32(zso, 16, 3000), "Invalid ZSO block size 3000"},
        {"DAX cut short", cut(dax, dax.size() - 1), "DAX frame 9 runs past the end of the file"},
        {"DAX tables cut short", cut(dax, 40), "DAX index runs past the end of the file"},
        {"DAX index decreasing", withLe32(dax, 32 + 4 * 5, le32(dax.data() + 32 + 4 * 4) - 1),
         "DAX index entry 5 decreases"},
        {"DAX frame span too large", withLe32(dax, 32 + 4 * daxFrames + 2 * 3, 16385),
         "DAX frame 3 is longer than a frame"},
        {"DAX area outside", withLe32(dax, 32 + 6 * daxFrames, 10), "DAX area 0 lies outside the image"},
        {"DAX version 2", withByte(dax, 8, 2), "Unsupported DAX version 2"},
    };
    for (const Case& c : opening) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(open(c.file), c.message);
    }

    // Damage inside a block shows when the block is read, with the block's offset.
    auto at = [](const Bytes& file, std::size_t b) {
        return std::uint64_t(csoEntry(file, b) & 0x7FFFFFFF) << file[21];
    };
    Bytes longStored = makeCso({{randomBytes(2049, 1), true}}, 2048);
    const Case reading[] = {
        {"CSO stored span too large", longStored, "CSO block 0 at offset 32 is longer than a block"},
        {"CSO span too large", lengthenCsoSpan(cso1, 0, 4097),
         fmt::format("CSO block 0 at offset {} is longer than a block", at(cso1, 0))},
        {"CSO v2 stored span too large", lengthenCsoSpan(cso2, 0, 16384 / 4 + 1),
         fmt::format("CSO block 0 at offset {} is longer than a block", at(cso2, 0))},
        {"CSO v2 LZ4 block damaged", garbled(cso2, std::uint32_t(at(cso2, 1))),
         fmt::format("CSO block 1 at offset {}: damaged LZ4 data", at(cso2, 1))},
        {"ZSO span too large", lengthenCsoSpan(zso, 0, 2 * 2048 / 4 + 1),
         fmt::format("ZSO block 0 at offset {} is longer than a block", at(zso, 0))},
        {"ZSO block damaged", garbled(zso, std::uint32_t(at(zso, 10))),
         fmt::format("ZSO block 10 at offset {}: damaged LZ4 data", at(zso, 10))},
        {"DAX frame damaged", garbled(dax, le32(dax.data() + 32)),
         fmt::format("DAX frame 0 at offset {}: incorrect header check", le32(dax.data() + 32))},
    };
    for (const Case& c : reading) {
        SCOPED_TRACE(c.what);
        auto s = open(c.file);
        Bytes all(std::size_t(s->size()));
        EXPECT_THROW_MSG(s->readExact(all), c.message);
    }
}

TEST(BlockImage, ShiftedSpansMayCarryPaddingOnly)
{
    // With a shift of 2 a span may run up to 3 bytes past its data, so a stored block's span is
    // a whole block, no more: one of 2052 bytes holds more than a block and its padding.
    Bytes data = randomBytes(2048, 5);
    auto stored = [&](std::uint32_t span) {
        Bytes file(32, 0);  // header and two index entries
        std::memcpy(file.data(), "CISO", 4);
        putLe64(file.data() + 8, 2048);
        putLe32(file.data() + 16, 2048);
        file[20] = 1;
        file[21] = 2;
        putLe32(file.data() + 24, 0x80000000u | 32 / 4);
        putLe32(file.data() + 28, (32 + span) / 4);
        file.insert(file.end(), data.begin(), data.end());
        file.resize(32 + span, 0);
        return file;
    };
    Bytes got(2048);
    open(stored(2048))->readExact(got);
    EXPECT_EQ(got, data);
    EXPECT_THROW_MSG(open(stored(2052))->readExact(got), "CSO block 0 at offset 32 is longer than a block");
}

TEST(BlockImage, UnknownFilesAreNamed)
{
    TempDir tmp;
    auto put = [&](const std::string& name, Bytes head) {
        head.resize(64 * 1024, 0);
        putFile(tmp.path() / name, head);
        return tmp.file(name);
    };
    // A CHD of version 4: magic, header length, version.
    const Bytes oldChd = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0, 0, 108, 0, 0, 0, 4};
    const std::string chd = put("game.chd", oldChd), pbp = put("EBOOT.PBP", Bytes{0, 'P', 'B', 'P'});
    const std::string other = put("notes.txt", toBytes("just text"));
    const std::string zeros = put("zeros.iso", {});
    putFile(tmp.path() / "empty.iso", {});
    const std::string emptyFile = tmp.file("empty.iso");
    EXPECT_THROW_MSG(Iso{chd}, "Unsupported CHD version 4 (only version 5 is read)");
    EXPECT_THROW_MSG(Iso{pbp}, "PBP files are not disc images");
    EXPECT_THROW_MSG(Iso{other}, "'" + other + "' is not an ISO, CSO, ZSO, DAX or CHD image");
    EXPECT_THROW_MSG(Iso{zeros}, "'" + zeros + "' is not an ISO, CSO, ZSO, DAX or CHD image");
    EXPECT_THROW_MSG(Iso{emptyFile}, "'" + emptyFile + "' is not an ISO, CSO, ZSO, DAX or CHD image");
    // Inside a container the image itself is at fault, and said so.
    putFile(tmp.path() / "text.zso", writeCso(toBytes("just text, compressed"), {"ZISO", 1, 2048, 0, {}}));
    EXPECT_THROW_MSG(Iso{tmp.file("text.zso")}, "Not an ISO 9660 image (no primary volume descriptor at sector 16)");
    // A CHD wrapped in a CVMH container is named too.
    Bytes wrapped(6144, 0);
    std::memcpy(wrapped.data(), "CVMH", 4);
    wrapped.insert(wrapped.end(), oldChd.begin(), oldChd.end());
    EXPECT_THROW_MSG(Iso(std::make_shared<MemoryStream>(wrapped)),
                     "Unsupported CHD version 4 (only version 5 is read)");
}

// Containers inside containers read back as the image they hold up to the limit, with only the
// outermost one decoding ahead (the layers below it serve scattered reads, which used to make
// every layer several times slower than the one before); one more layer is refused at once.
TEST(BlockImage, NestedContainersReadUpToTheirLimit)
{
    const Bytes plain = mixedImage(300, 100);
    Bytes file = plain;
    auto wrap = [&file](int layer) {
        if (layer % 4 == 1) {
            Bytes cvmh(6144, 0);
            std::memcpy(cvmh.data(), "CVMH", 4);
            file.insert(file.begin(), cvmh.begin(), cvmh.end());
        } else if (layer % 4 == 2) {
            file = writeDax(file, {});
        } else {
            file = writeCso(file, {layer % 4 == 0 ? "CISO" : "ZISO", 1, 2048, 0, {}});
        }
    };
    for (int layer = 0; layer < 4; ++layer) wrap(layer);
    StreamPtr unwrapped = unwrapContainers(std::make_shared<MemoryStream>(file));
    ASSERT_EQ(unwrapped->size(), plain.size());
    Bytes got(plain.size());
    unwrapped->readExact(got);
    EXPECT_TRUE(got == plain);
    wrap(4);
    EXPECT_THROW_MSG(
        unwrapContainers(std::make_shared<MemoryStream>(file)),
        "The disc image is packed in more than 4 containers, one inside the other; real images use one or two");
}
