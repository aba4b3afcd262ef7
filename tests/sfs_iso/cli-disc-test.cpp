// The disc commands of the console program, run as a user runs them, with peer tools judging
// the images they write.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "BlockImageWriters.h"
#include "IsoTestUtil.h"
#include "TestUtil.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

ToolResult runQuill(const std::string& args)
{
    return runTool(std::string(QUILL_EXE) + " " + args + " 2>&1");
}
ToolResult runQuillOut(const std::string& args)
{
    return runTool(std::string(QUILL_EXE) + " " + args + " 2>/dev/null");
}

// A tree with files that deflate shrinks and files it cannot, an empty file, an empty folder,
// a folder whose records take several sectors, and two hard-linked files.
void makeTree(const fs::path& root)
{
    putFile(root / "UMD_DATA.BIN", toBytes("ULKV-00561|0000000000000001|0001|G"));
    putFile(root / "PSP_GAME" / "PARAM.SFO", textBytes(1000, 1));
    putFile(root / "PSP_GAME" / "SYSDIR" / "BOOT.BIN", randomBytes(300000, 2));
    putFile(root / "PSP_GAME" / "SYSDIR" / "EMPTY.BIN", {});
    fs::create_directories(root / "PSP_GAME" / "USRDIR" / "EMPTY");
    for (int i = 0; i < 80; ++i)
        putFile(root / "PSP_GAME" / "USRDIR" / "MANY" / fmt::format("F{:03}.DAT", i),
                textBytes(std::size_t(i * 211), unsigned(i)));
    putFile(root / "PSP_GAME" / "USRDIR" / "DUMMY.ADX", textBytes(5000, 3));
    fs::create_hard_link(root / "PSP_GAME" / "USRDIR" / "DUMMY.ADX", root / "PSP_GAME" / "USRDIR" / "LINK.ADX");
}

// Every file of an image by path, with its first sector, from our own reader.
std::map<std::string, std::pair<Bytes, std::uint32_t>> files(const std::string& image)
{
    Iso iso(image);
    std::map<std::string, std::pair<Bytes, std::uint32_t>> out;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) out[e->path()] = {e->read_all(), e->record().extent};
    return out;
}

// Every file of an image by path, with its size, the CRC-32 of its bytes and its first sector:
// for an image whose files together claim far more than it holds, whose bytes would not all fit
// in memory at once (under ThreadSanitizer least of all).
std::map<std::string, std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> fileDigests(const std::string& image)
{
    Iso iso(image);
    std::map<std::string, std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> out;
    Bytes chunk(1 << 20);
    for (const EntryPtr& e : iso.entries()) {
        if (!e->is_file()) continue;
        StreamPtr in = e->open(OpenMode::Read, false);
        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t size = 0;
        while (std::size_t got = in->read(MutableByteSpan(chunk.data(), chunk.size()))) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(got));
            size += got;
        }
        out[e->path()] = {size, std::uint32_t(crc), e->record().extent};
    }
    return out;
}

}  // namespace

TEST(CliDisc, RebuildWritesImagesThatPeersAccept)
{
    TempDir tmp;
    fs::path tree = tmp.path() / "tree";
    makeTree(tree);
    struct Peer {
        std::string name, command;
    } peers[] = {
        {"xorriso", "xorriso -as mkisofs -quiet -o"},
        {"genisoimage", "genisoimage -quiet -N -l -allow-lowercase -d -o"},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.name);
        std::string input = tmp.file(peer.name + ".iso");
        ToolResult made = runTool(peer.command + " " + shellQuote(input) + " " + shellQuote(tree.string()) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        // The input goes in compressed, to show that every command takes a CSO as well.
        std::string compressed = tmp.file(peer.name + ".cso");
        ASSERT_EQ(runQuill("cso compress " + shellQuote(input) + " " + shellQuote(compressed) + " --threads 2").status,
                  0);
        std::string output = tmp.file(peer.name + "-rebuilt.iso");
        ToolResult rebuilt = runQuill("iso rebuild " + shellQuote(compressed) + " " + shellQuote(output));
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;

        auto before = files(input);
        auto after = files(output);
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [path, content] : before) {
            SCOPED_TRACE(path);
            ASSERT_EQ(after.count(path), 1u);
            EXPECT_EQ(after[path].first, content.first);
        }
        // The hard-linked files share one extent in the rebuilt image as in the input.
        std::string dummy = "/PSP_GAME/USRDIR/DUMMY.ADX", link = "/PSP_GAME/USRDIR/LINK.ADX";
        if (peer.name == "xorriso") dummy += ";1", link += ";1";
        EXPECT_EQ(before[dummy].second, before[link].second);
        EXPECT_EQ(after[dummy].second, after[link].second);

        // isoinfo lists every file with the same extent as our reader, and extracts each.
        ToolResult listed = runTool("isoinfo -i " + shellQuote(output) + " -l 2>&1");
        ASSERT_EQ(listed.status, 0) << listed.output;
        std::map<std::string, std::uint32_t> isoinfoExtents;
        std::string dir, flags, name;
        std::uint32_t extent;
        std::istringstream in(listed.output);
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("Directory listing of ", 0) == 0)
                dir = l.substr(21);
            else if (parseIsoinfoLine(l, extent, flags, name) && flags == "00")
                isoinfoExtents[dir + name] = extent;
        }
        EXPECT_EQ(isoinfoExtents.size(), after.size());
        for (const auto& [path, content] : after) {
            SCOPED_TRACE(path);
            // isoinfo names files exactly as stored: with ";1" on the xorriso image, without on
            // the genisoimage one, which like PSP discs omits the version.
            EXPECT_EQ(isoinfoExtents[path], content.second);
            ToolResult one = runTool("isoinfo -i " + shellQuote(output) + " -x " + shellQuote(path));
            EXPECT_EQ(one.status, 0);
            EXPECT_EQ(one.output, std::string(content.first.begin(), content.first.end()));
        }

        // 7-Zip tests and extracts it; the files are the tree's, byte for byte.
        ToolResult tested = runTool("7zz t " + shellQuote(output) + " 2>&1");
        EXPECT_EQ(tested.status, 0) << tested.output;
        fs::path x = tmp.path() / (peer.name + "-x");
        ToolResult extracted = runTool("7zz x -o" + shellQuote(x.string()) + " " + shellQuote(output) + " 2>&1");
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_TRUE(fs::is_directory(x / "PSP_GAME" / "USRDIR" / "EMPTY"));
        for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file()) continue;
            fs::path rel = fs::relative(it->path(), tree);
            SCOPED_TRACE(rel.string());
            fs::path found = x / rel;
            if (!fs::exists(found)) found = x / (rel.string() + ";1");
            EXPECT_EQ(fileBytes(found), fileBytes(it->path()));
        }
    }
}

TEST(CliDisc, ListAndCat)
{
    TempDir tmp;
    putFile(tmp.path() / "t" / "A.TXT", toBytes("hello"));
    putFile(tmp.path() / "t" / "D" / "B.BIN", randomBytes(3000, 1));
    std::string image = tmp.file("t.iso");
    ASSERT_EQ(runTool("genisoimage -quiet -N -l -allow-lowercase -d -o " + shellQuote(image) + " " +
                      shellQuote(tmp.file("t")) + " 2>&1")
                  .status,
              0);
    Iso iso(image);
    auto a = std::static_pointer_cast<Entry>(iso.get("A.TXT"));
    auto d = std::static_pointer_cast<Entry>(iso.get("D"));
    auto b = std::static_pointer_cast<Entry>(iso.get("D/B.BIN"));
    ToolResult ls = runQuillOut("iso ls " + shellQuote(image));
    EXPECT_EQ(ls.status, 0);
    EXPECT_EQ(ls.output, fmt::format("/A.TXT\t5\t{}\n/D\t2048\t{}\n/D/B.BIN\t3000\t{}\n", a->record().extent,
                                     d->record().extent, b->record().extent));

    ToolResult cat = runQuillOut("iso cat " + shellQuote(image) + " /D/B.BIN");
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(toBytes(cat.output), randomBytes(3000, 1));

    struct Case {
        std::string args, message;
    } errors[] = {
        {"iso cat " + shellQuote(image) + " /NONE", "quill: Can't open or create 'NONE'\n"},
        {"iso cat " + shellQuote(image) + " /D", "quill: '/D' is not a file\n"},
        {"iso ls " + shellQuote(tmp.file("t/A.TXT")),
         "quill: '" + tmp.file("t/A.TXT") + "' is not an ISO, CSO, ZSO, DAX or CHD image\n"},
        {"iso rebuild " + shellQuote(image) + " " + shellQuote(image),
         "quill: '" + image + "' is the input; choose another output file\n"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.args);
        ToolResult r = runQuill(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, c.message);
    }
    EXPECT_TRUE(fs::exists(image));
}

TEST(CliDisc, CompressAndDecompress)
{
    TempDir tmp;
    Bytes image;
    for (int i = 0; i < 60; ++i) {
        Bytes part = i % 2 ? randomBytes(2048 * 3, unsigned(i)) : textBytes(2048 * 5, unsigned(i));
        image.insert(image.end(), part.begin(), part.end());
    }
    putFile(tmp.path() / "in.iso", image);
    std::string in = tmp.file("in.iso");
    ASSERT_EQ(
        runQuill("cso compress " + shellQuote(in) + " " + shellQuote(tmp.file("one.cso")) + " --threads 1").status, 0);
    ASSERT_EQ(
        runQuill("cso compress " + shellQuote(in) + " " + shellQuote(tmp.file("three.cso")) + " --threads 3").status,
        0);
    Bytes one = fileBytes(tmp.path() / "one.cso");
    EXPECT_EQ(one, fileBytes(tmp.path() / "three.cso"));
    EXPECT_LT(one.size(), image.size());
    ASSERT_EQ(
        runQuill("cso decompress " + shellQuote(tmp.file("one.cso")) + " " + shellQuote(tmp.file("back.iso"))).status,
        0);
    EXPECT_EQ(fileBytes(tmp.path() / "back.iso"), image);
    ASSERT_EQ(runQuill("cso decompress " + shellQuote(tmp.file("one.cso")) + " " + shellQuote(tmp.file("back3.iso")) +
                       " --threads 3")
                  .status,
              0);
    EXPECT_EQ(fileBytes(tmp.path() / "back3.iso"), image);

    // Another level gives another file that decompresses the same.
    ASSERT_EQ(runQuill("cso compress " + shellQuote(in) + " " + shellQuote(tmp.file("l1.cso")) + " --level 1").status,
              0);
    EXPECT_NE(fileBytes(tmp.path() / "l1.cso"), one);
    ASSERT_EQ(
        runQuill("cso decompress " + shellQuote(tmp.file("l1.cso")) + " " + shellQuote(tmp.file("l1.iso"))).status, 0);
    EXPECT_EQ(fileBytes(tmp.path() / "l1.iso"), image);

    putFile(tmp.path() / "odd.iso", Bytes(3000, 1));
    ToolResult odd =
        runQuill("cso compress " + shellQuote(tmp.file("odd.iso")) + " " + shellQuote(tmp.file("odd.cso")));
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.output, "quill: '" + tmp.file("odd.iso") + "' is not a whole number of 2048-byte sectors\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "odd.cso"));
    EXPECT_EQ(runQuill("cso compress " + shellQuote(in) + " " + shellQuote(tmp.file("x.cso")) + " --level 10").status,
              2);

    // A damaged CSO fails with the reader's message and leaves no output behind.
    Bytes damaged = one;
    putLe32(damaged.data() + 24 + 4, 1);
    putFile(tmp.path() / "damaged.cso", damaged);
    ToolResult bad =
        runQuill("cso decompress " + shellQuote(tmp.file("damaged.cso")) + " " + shellQuote(tmp.file("bad.iso")));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "quill: CSO index entry 1 decreases\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "bad.iso"));
}

// Every compressed format lists as its ISO and decompresses to it; damaged files of each fail
// with the reader's message and leave no output; files that hold no image are named.
TEST(CliDisc, EveryFormatReadsAsItsIso)
{
    TempDir tmp;
    makeTree(tmp.path() / "tree");
    const std::string iso = tmp.file("game.iso");
    ASSERT_EQ(runTool("genisoimage -quiet -N -l -allow-lowercase -d -o " + shellQuote(iso) + " " +
                      shellQuote(tmp.file("tree")) + " 2>&1")
                  .status,
              0);
    const Bytes plain = fileBytes(iso);
    const ToolResult listing = runQuillOut("iso ls " + shellQuote(iso));
    ASSERT_EQ(listing.status, 0);
    const std::uint64_t daxFrames = (plain.size() + 8191) / 8192;

    struct Form {
        std::string name;
        Bytes file;
        std::uint32_t blockSize;
        std::string label;  // the format's name in the reader's messages
    } forms[] = {
        {"v0-16k.cso", writeCso(plain, {"CISO", 0, 16384, 2, {}}), 16384, "CSO"},
        {"v1-64k.cso", writeCso(plain, {"CISO", 1, 65536, 0, {}}), 65536, "CSO"},
        {"v2.cso",
         writeCso(plain, {"CISO", 2, 2048, 0,
                          [](std::uint64_t b) { return b % 3 ? BlockCoding::Lz4 : BlockCoding::Deflate; }}),
         2048, "CSO"},
        {"game.zso", writeCso(plain, {"ZISO", 1, 2048, 2, {}}), 2048, "ZSO"},
        {"game.dax", writeDax(plain, {1, {{0, 2}, {9, 1}}}), 8192, "DAX"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string path = tmp.file(f.name), out = tmp.file(f.name + ".iso");
        putFile(path, f.file);
        EXPECT_EQ(runQuillOut("iso ls " + shellQuote(path)).output, listing.output);
        ToolResult back = runQuill("cso decompress " + shellQuote(path) + " " + shellQuote(out));
        ASSERT_EQ(back.status, 0) << back.output;
        EXPECT_TRUE(fileBytes(out) == plain);

        // The damage: cut short, an index entry before the one it follows, and too long a span
        // for the block that holds the volume descriptor, which every command reads.
        const bool dax = f.label == "DAX";
        const std::size_t blocks = std::size_t((plain.size() + f.blockSize - 1) / f.blockSize);
        const std::size_t pvdBlock = 32768 / f.blockSize;
        Bytes cut(f.file.begin(), f.file.end() - 1);
        Bytes decreasing = f.file;
        if (dax)
            putLe32(decreasing.data() + 32 + 8, le32(decreasing.data() + 32 + 4) - 1);
        else
            setCsoOffset(decreasing, 2, (csoEntry(decreasing, 1) & 0x7FFFFFFF) - 1);
        Bytes tooLong = f.file;
        if (dax)
            putLe16(tooLong.data() + 32 + 4 * daxFrames + 2 * pvdBlock, 16385);
        else
            tooLong = lengthenCsoSpan(tooLong, pvdBlock, 2 * f.blockSize + 1);
        const std::string cutMessage =
            dax ? fmt::format("DAX frame {} runs past the end of the file", daxFrames - 1)
                : fmt::format("{} index entry {} points past the end of the file", f.label, blocks);
        const std::string longMessage =
            dax ? fmt::format("DAX frame {} is longer than a frame", pvdBlock)
                : fmt::format("{} block {} at offset {} is longer than a block", f.label, pvdBlock,
                              std::uint64_t(csoEntry(tooLong, pvdBlock) & 0x7FFFFFFF) << tooLong[21]);
        struct Damage {
            const char* what;
            const Bytes& file;
            std::string message;
        } damages[] = {
            {"cut short", cut, cutMessage},
            {"decreasing", decreasing, f.label + " index entry 2 decreases"},
            {"span too long", tooLong, longMessage},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            const std::string bad = tmp.file("bad-" + f.name), badOut = tmp.file("bad.iso");
            putFile(bad, d.file);
            ToolResult ls = runQuill("iso ls " + shellQuote(bad));
            EXPECT_EQ(ls.status, 1);
            EXPECT_EQ(ls.output, "quill: " + d.message + "\n");
            ToolResult r = runQuill("cso decompress " + shellQuote(bad) + " " + shellQuote(badOut));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, "quill: " + d.message + "\n");
            EXPECT_FALSE(fs::exists(badOut));
        }
    }

    // Containers that hold no image quill reads are named; so is a file that is no image.
    // A CHD of version 4: magic, header length, version.
    Bytes chd = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0, 0, 108, 0, 0, 0, 4}, pbp = Bytes{0, 'P', 'B', 'P'};
    chd.resize(65536, 0);
    pbp.resize(65536, 0);
    putFile(tmp.path() / "game.chd", chd);
    putFile(tmp.path() / "EBOOT.PBP", pbp);
    putFile(tmp.path() / "notes.txt", textBytes(65536, 4));
    struct Case {
        std::string args, message;
        bool output;
    } refused[] = {
        {"iso ls " + shellQuote(tmp.file("game.chd")), "Unsupported CHD version 4 (only version 5 is read)", false},
        {"cso decompress " + shellQuote(tmp.file("game.chd")) + " " + shellQuote(tmp.file("chd.iso")),
         "Unsupported CHD version 4 (only version 5 is read)", true},
        {"iso ls " + shellQuote(tmp.file("EBOOT.PBP")), "PBP files are not disc images", false},
        {"cso compress " + shellQuote(tmp.file("EBOOT.PBP")) + " " + shellQuote(tmp.file("pbp.cso")),
         "PBP files are not disc images", true},
        {"iso cat " + shellQuote(tmp.file("notes.txt")) + " /UMD_DATA.BIN",
         "'" + tmp.file("notes.txt") + "' is not an ISO, CSO, ZSO, DAX or CHD image", false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        ToolResult r = runQuill(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "quill: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "chd.iso"));
    EXPECT_FALSE(fs::exists(tmp.path() / "pbp.cso"));
}

// An image whose size is no multiple of the block size ends in a partial block, which writers
// code as the bytes that are there or padded to a whole block: in every format, at every block
// size, the image lists as its ISO and decompresses to it.
TEST(CliDisc, EveryFormatReadsWithAPartialLastBlock)
{
    TempDir tmp;
    makeTree(tmp.path() / "tree");
    const std::string iso = tmp.file("game.iso");
    ASSERT_EQ(runTool("genisoimage -quiet -N -l -allow-lowercase -d -o " + shellQuote(iso) + " " +
                      shellQuote(tmp.file("tree")) + " 2>&1")
                  .status,
              0);
    // Bytes past the last whole sector: no block size divides the image's size.
    Bytes plain = fileBytes(iso);
    const Bytes extra = textBytes(1000, 8);
    plain.insert(plain.end(), extra.begin(), extra.end());
    putFile(iso, plain);
    const ToolResult listing = runQuillOut("iso ls " + shellQuote(iso));
    ASSERT_EQ(listing.status, 0);

    auto expectReadsAsTheIso = [&](const std::string& name, const Bytes& file) {
        SCOPED_TRACE(name);
        const std::string path = tmp.file(name), out = tmp.file(name + ".iso");
        putFile(path, file);
        EXPECT_EQ(runQuillOut("iso ls " + shellQuote(path)).output, listing.output);
        ToolResult back = runQuill("cso decompress " + shellQuote(path) + " " + shellQuote(out));
        ASSERT_EQ(back.status, 0) << back.output;
        EXPECT_TRUE(fileBytes(out) == plain);
    };
    for (LastBlock form : {LastBlock::Short, LastBlock::Padded}) {
        const std::string last = form == LastBlock::Short ? "short" : "padded";
        for (std::uint32_t blockSize : {2048u, 16384u, 65536u}) {
            const std::pair<std::string, CsoLayout> layouts[] = {
                {"v1.cso", {"CISO", 1, blockSize, 0, {}, form}},
                {"v2.cso",
                 {"CISO", 2, blockSize, 2,
                  [](std::uint64_t b) { return b % 2 ? BlockCoding::Lz4 : BlockCoding::Deflate; }, form}},
                {"game.zso", {"ZISO", 1, blockSize, 0, {}, form}},
            };
            for (const auto& [name, layout] : layouts)
                expectReadsAsTheIso(fmt::format("{}-{}-{}", last, blockSize, name), writeCso(plain, layout));
        }
        expectReadsAsTheIso(last + "-game.dax", writeDax(plain, {1, {{0, 2}}, form}));
    }
}

// Decompressed on two threads, images of no block, one block, an odd number and many blocks
// come back byte for byte; a block that does not decode half-way ends the command with its
// message and leaves no output.
TEST(CliDisc, DecompressEverySizeAndADamagedBlock)
{
    TempDir tmp;
    for (std::size_t sectors : {0, 1, 129, 1500}) {
        SCOPED_TRACE(sectors);
        Bytes image = textBytes(sectors * 2048, unsigned(sectors));
        for (std::size_t at = 0; at < image.size(); at += 5 * 2048) image[at] ^= 0x55;
        putFile(tmp.path() / "in.iso", image);
        ASSERT_EQ(
            runQuill("cso compress " + shellQuote(tmp.file("in.iso")) + " " + shellQuote(tmp.file("in.cso"))).status,
            0);
        ToolResult r = runQuill("cso decompress " + shellQuote(tmp.file("in.cso")) + " " +
                                shellQuote(tmp.file("back.iso")) + " --threads 2");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(fileBytes(tmp.path() / "back.iso"), image);
    }
    Bytes damaged = fileBytes(tmp.path() / "in.cso");
    const std::uint32_t at = le32(damaged.data() + 24 + 4 * 1000) & 0x7FFFFFFFu;
    damaged[at] = 0xFF;  // a deflate block of the reserved type
    putFile(tmp.path() / "damaged.cso", damaged);
    ToolResult bad = runQuill("cso decompress " + shellQuote(tmp.file("damaged.cso")) + " " +
                              shellQuote(tmp.file("bad.iso")) + " --threads 2");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output.substr(bad.output.rfind("quill: ")),
              fmt::format("quill: CSO block 1000 at offset {}: invalid block type\n", at));
    EXPECT_FALSE(fs::exists(tmp.path() / "bad.iso"));
}

namespace {

// A small image whose records claim far more than it holds: 300 files whose records point at the
// extent of one 8 MiB file, each a byte shorter than the one before (linked to the start of the
// big file, as its writer keeps them). With `overlap`, each record points a sector further into
// the big file than the one before instead, so that no two share an extent and the claims cannot
// be shared.
Bytes sharedExtentImage(bool overlap)
{
    constexpr std::uint64_t kBig = 8u << 20;
    Iso iso;
    iso.root().add_child(Entry::make("UMD_DATA.BIN", iso));
    EntryPtr big = Entry::make("BIG.BIN", iso);
    iso.root().add_child(big);
    for (int i = 0; i < 300; ++i) iso.root().add_child(Entry::make(fmt::format("F{:03}.BIN", i), iso));
    const Bytes bigBytes = textBytes(kBig, 7);
    iso.content_provider = [&](Entry& e, ContentRecord& c) {
        if (e.name() == "BIG.BIN" || e.name() == "UMD_DATA.BIN") {
            c.data = std::make_shared<MemoryStream>(e.name() == "BIG.BIN" ? bigBytes : toBytes("ULKV-00561|0001"));
            c.length = c.data->size();
            return;
        }
        const int i = std::stoi(e.name().substr(1, 3));
        c.linked = big.get();
        c.linked_prefix = true;
        c.length = kBig - 2048 * 301 - std::uint64_t(i);
    };
    auto out = std::make_shared<MemoryStream>();
    iso.read_umd_data();
    iso.write(out);
    Bytes image = out->data();
    if (overlap) {
        // File i's record (its name follows the 33 fixed bytes) moves i + 1 sectors on.
        for (int i = 0; i < 300; ++i) {
            const std::string name = fmt::format("F{:03}.BIN", i);
            auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
            std::uint8_t* record = &*at - 33;
            const std::uint32_t extent = le32(record + 2) + 1 + std::uint32_t(i);
            putLe32(record + 2, extent);
            for (int k = 0; k < 4; ++k) record[6 + k] = std::uint8_t(extent >> (24 - 8 * k));
        }
    }
    return image;
}

}  // namespace

// Files whose records share an extent with different lengths stay shared through a rebuild:
// the output is as small as the input, each file reads as before, and isoinfo sees every file at
// the one extent. Records that overlap without sharing would make the output hundreds of times
// the input's size: refused before anything is written.
TEST(CliDisc, RebuildKeepsSharedExtentsAndRefusesHugeClaims)
{
    TempDir tmp;
    const std::string shared = tmp.file("shared.iso"), rebuilt = tmp.file("rebuilt.iso");
    putFile(shared, sharedExtentImage(false));
    const std::uint64_t inputSize = fs::file_size(shared);
    ASSERT_LT(inputSize, 9u << 20);
    ToolResult r = runQuillOut("iso rebuild " + shellQuote(shared) + " " + shellQuote(rebuilt));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_LE(fs::file_size(rebuilt), inputSize);
    auto before = fileDigests(shared);
    auto after = fileDigests(rebuilt);
    ASSERT_EQ(after.size(), 302u);
    const std::uint32_t bigExtent = std::get<2>(after.at("/BIG.BIN"));
    for (const auto& [path, content] : before) {
        SCOPED_TRACE(path);
        EXPECT_EQ(std::get<0>(after.at(path)), std::get<0>(content));
        EXPECT_EQ(std::get<1>(after.at(path)), std::get<1>(content));
        if (path != "/UMD_DATA.BIN") {
            EXPECT_EQ(std::get<2>(after.at(path)), bigExtent);
        }
    }
    ToolResult listed = runTool("isoinfo -i " + shellQuote(rebuilt) + " -l 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::istringstream in(listed.output);
    int atBig = 0;
    std::string flags, name;
    std::uint32_t extent;
    for (std::string l; std::getline(in, l);)
        if (parseIsoinfoLine(l, extent, flags, name) && extent == bigExtent) ++atBig;
    EXPECT_EQ(atBig, 301);

    const std::string overlapping = tmp.file("overlapping.iso"), huge = tmp.file("huge.iso");
    putFile(overlapping, sharedExtentImage(true));
    ToolResult refused = runQuill("iso rebuild " + shellQuote(overlapping) + " " + shellQuote(huge));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("more than 16 times its size: its files claim more than it holds"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(huge));
}
