// CHD images: the SHA-1 and CRC-16 they carry, images made by both chdman peers in every layout
// and codec read back as the ISO they were made of, and damaged, parent-dependent and foreign
// CHDs refused with messages that name the hunk or what is missing.
#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "ChdPeers.h"
#include "IsoTestUtil.h"
#include "TestUtil.h"
#include "sfs/sfs_block/BlockImageStream.h"
#include "sfs/sfs_block/ChdCdCodec.h"
#include "sfs/sfs_block/ChdImage.h"
#include "sfs/sfs_block/Crc16.h"
#include "sfs/sfs_block/Sha1.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// A small disc: a file that nothing compresses, text that every codec does, and zeros.
std::string makeIso(const TempDir& tmp)
{
    const fs::path tree = tmp.path() / "tree";
    putFile(tree / "PSP_GAME" / "RANDOM.BIN", randomBytes(600000, 1));
    putFile(tree / "PSP_GAME" / "TEXT.TXT", textBytes(400000, 2));
    putFile(tree / "PSP_GAME" / "ZEROS.BIN", Bytes(300000, 0));
    const std::string iso = tmp.file("disc.iso");
    ToolResult made = runTool("genisoimage -quiet -o " + shellQuote(iso) + " " + shellQuote(tree.string()) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    return iso;
}

// The plain image a CHD holds, read through the block stream as every command reads it.
Bytes readChd(const std::string& path)
{
    auto image = ChdImage::open(std::make_shared<FileStream>(path, FileMode::Read));
    BlockImageStream stream(image);
    Bytes out(std::size_t(stream.size()));
    stream.readExact(out);
    return out;
}

std::shared_ptr<ChdImage> openChd(const std::string& path)
{
    return ChdImage::open(std::make_shared<FileStream>(path, FileMode::Read));
}

void run(const std::string& command)
{
    // Debian's chdman has been seen to crash now and then (status 139) when many tests run at
    // once; that is the peer's fault, not the image's, so it is given another try.
    ToolResult r = runTool(command + " 2>&1");
    for (int attempt = 0; attempt < 2 && r.status == 139; ++attempt) r = runTool(command + " 2>&1");
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

// A cue sheet of one track over `bin`.
std::string cueOf(const TempDir& tmp, const std::string& name, const std::string& bin, const std::string& tracks)
{
    const std::string cue = tmp.file(name);
    putFile(cue, toBytes("FILE \"" + fs::path(bin).filename().string() + "\" BINARY\n" + tracks));
    return cue;
}

// The raw sectors of a MODE1 image: sync, address, the user bytes, the EDC and the P and Q
// codes, as a drive reads them.
Bytes rawSectors(const Bytes& iso)
{
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
        table[i] = c;
    }
    auto bcd = [](unsigned v) { return std::uint8_t((v / 10) << 4 | (v % 10)); };
    Bytes out(iso.size() / 2048 * 2352);
    for (std::size_t s = 0; s < iso.size() / 2048; ++s) {
        std::uint8_t* p = out.data() + s * 2352;
        const unsigned frame = unsigned(s) + 150;
        p[12] = bcd(frame / 4500);
        p[13] = bcd(frame / 75 % 60);
        p[14] = bcd(frame % 75);
        p[15] = 1;
        std::memcpy(p + 16, iso.data() + s * 2048, 2048);
        std::uint32_t edc = 0;
        std::memcpy(p, "\0\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\0", 12);
        for (int i = 0; i < 2064; ++i) edc = (edc >> 8) ^ table[(edc ^ p[i]) & 0xFF];
        putLe32(p + 2064, edc);
        restoreCdSectorEcc(p);
    }
    return out;
}

}  // namespace

TEST(Chd, Sha1MatchesSha1sum)
{
    TempDir tmp;
    for (std::size_t length : {0, 3, 55, 56, 63, 64, 65, 119, 120, 1000, 1048583}) {
        SCOPED_TRACE(length);
        const Bytes data = randomBytes(length, unsigned(length));
        const std::string path = tmp.file("data");
        putFile(path, data);
        ToolResult peer = runTool("sha1sum " + shellQuote(path));
        ASSERT_EQ(peer.status, 0);
        const std::string want = peer.output.substr(0, 40);
        EXPECT_EQ(Sha1::hex(Sha1::of(data)), want);
        // Given in pieces of every size around a block, the digest is the same.
        for (std::size_t piece : {1, 7, 63, 64, 65}) {
            Sha1 sha;
            for (std::size_t at = 0; at < data.size(); at += piece)
                sha.update(ByteSpan(data).subspan(at, std::min(piece, data.size() - at)));
            EXPECT_EQ(Sha1::hex(sha.finish()), want) << piece;
        }
    }
}

TEST(Chd, Crc16IsCcitt)
{
    // The check value of CRC-16/CCITT-FALSE.
    EXPECT_EQ(crc16(toBytes("123456789")), 0x29B1);
    EXPECT_EQ(crc16({}), 0xFFFF);
}

// Every layout and codec of both peers, with hunks of several sizes, reads as the ISO.
TEST(Chd, PeerImagesReadAsTheirIso)
{
    REQUIRE_DEBIAN_CHDMAN();
    REQUIRE_NPM_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const Bytes plain = fileBytes(iso);
    const std::string cue = cueOf(tmp, "disc.cue", iso, "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    const std::string debian = debianChdman(), npm = npmChdman();
    struct Case {
        std::string name, command;
        ChdLayout::Kind kind;
    } cases[] = {
        {"dvd-2048", npm + " createdvd -hs 2048 -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-4096", npm + " createdvd -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-16384", npm + " createdvd -hs 16384 -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-zstd", npm + " createdvd -hs 2048 -c zstd -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-huff", npm + " createdvd -hs 4096 -c huff -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-flac", npm + " createdvd -hs 4096 -c flac -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-zlib", npm + " createdvd -hs 8192 -c zlib -i " + iso, ChdLayout::Kind::Dvd},
        {"dvd-none", npm + " createdvd -hs 2048 -c none -i " + iso, ChdLayout::Kind::Dvd},
        {"raw", debian + " createraw -hs 4096 -us 2048 -i " + iso, ChdLayout::Kind::Raw},
        {"raw-none", debian + " createraw -hs 2048 -us 2048 -c none -i " + iso, ChdLayout::Kind::Raw},
        {"cd", debian + " createcd -i " + cue, ChdLayout::Kind::Cd},
        {"cd-zlib", debian + " createcd -c cdzl -i " + cue, ChdLayout::Kind::Cd},
        {"cd-flac", debian + " createcd -c cdfl -i " + cue, ChdLayout::Kind::Cd},
        {"cd-zstd", npm + " createcd -c cdzs -i " + cue, ChdLayout::Kind::Cd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chd = tmp.file(c.name + ".chd");
        run(c.command + " -o " + chd);
        EXPECT_EQ(openChd(chd)->layout().kind, c.kind);
        EXPECT_EQ(readChd(chd), plain);
        // And through the ISO reader, as every command opens it.
        Iso disc(chd);
        EXPECT_EQ(disc.get("/PSP_GAME/TEXT.TXT;1")->read_all(), textBytes(400000, 2));
    }
}

// A raw MODE1 track keeps the user bytes after the sync and header; chdman leaves out the error
// codes that it finds valid, which the reader makes again to check the hunk's CRC.
TEST(Chd, RawCdSectorsWithTheirErrorCorrection)
{
    REQUIRE_DEBIAN_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const Bytes plain = fileBytes(iso);
    const std::string bin = tmp.file("disc.bin");
    putFile(bin, rawSectors(plain));
    const std::string cue = cueOf(tmp, "raw.cue", bin, "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    for (const char* codec : {"cdlz", "cdzl"}) {
        SCOPED_TRACE(codec);
        const std::string chd = tmp.file(std::string(codec) + ".chd");
        run(debianChdman() + " createcd -c " + codec + " -i " + cue + " -o " + chd);
        auto image = openChd(chd);
        EXPECT_EQ(image->layout().trackType, "MODE1_RAW");
        EXPECT_EQ(image->layout().dataOffset, 16u);
        // The first hunk's frames are all marked as stored without their codes: chdman found
        // the codes that the test made valid.
        const ChdHunk& first = image->map()[0];
        ASSERT_EQ(first.kind, ChdHunk::Kind::Coded);
        Bytes head(1);
        image->readRaw(first.offset, head);
        EXPECT_EQ(head[0], 0xFF);
        EXPECT_EQ(readChd(chd), plain);
    }
}

TEST(Chd, DamagedHunksAreNamed)
{
    REQUIRE_DEBIAN_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const std::string chd = tmp.file("disc.chd");
    run(debianChdman() + " createraw -hs 2048 -us 2048 -c zlib -i " + iso + " -o " + chd);
    auto image = openChd(chd);
    const Bytes original = fileBytes(chd);
    // A coded hunk and a stored one (of the random file), past the empty system area.
    std::size_t coded = 0, stored = 0;
    for (std::size_t h = 16; h < image->map().size(); ++h) {
        if (!coded && image->map()[h].kind == ChdHunk::Kind::Coded) coded = h;
        if (!stored && image->map()[h].kind == ChdHunk::Kind::Stored) stored = h;
    }
    ASSERT_NE(coded, 0u);
    ASSERT_NE(stored, 0u);
    const ChdHunk& c = image->map()[coded];
    const ChdHunk& s = image->map()[stored];
    struct Case {
        std::string name;
        std::uint64_t at;  // the byte that changes
        std::string message;
    } cases[] = {
        {"stored", s.offset + 100, fmt::format("CHD hunk {} at offset {}: its CRC does not match", stored, s.offset)},
        {"coded", c.offset + c.length / 2, fmt::format("CHD hunk {} at offset {}: ", coded, c.offset)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes damaged = original;
        damaged[std::size_t(k.at)] ^= 0x55;
        const std::string path = tmp.file(k.name + ".chd");
        putFile(path, damaged);
        try {
            readChd(path);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, k.message.size()), k.message);
        }
    }
    // A file cut short in its last hunk has lost its map too, which chdman writes after them.
    std::size_t last = 0;
    for (std::size_t h = 0; h < image->map().size(); ++h)
        if (image->map()[h].kind != ChdHunk::Kind::Copy && image->map()[h].offset > image->map()[last].offset) last = h;
    const std::string path = tmp.file("cut.chd");
    putFile(path, ByteSpan(original).first(std::size_t(image->map()[last].offset + 1)));
    EXPECT_THROW_MSG(readChd(path), "CHD map runs past the end of the file");
    // Stored hunks come after their map: cut short, the file lacks its last hunk.
    const std::string plainChd = tmp.file("uncompressed.chd");
    run(debianChdman() + " createraw -hs 2048 -us 2048 -c none -i " + iso + " -o " + plainChd);
    auto storedImage = openChd(plainChd);
    std::size_t end = 0;
    for (std::size_t h = 0; h < storedImage->map().size(); ++h)
        if (storedImage->map()[h].offset > storedImage->map()[end].offset) end = h;
    const std::uint64_t at = storedImage->map()[end].offset;
    const std::string cutStored = tmp.file("cut-stored.chd");
    putFile(cutStored, ByteSpan(fileBytes(plainChd)).first(std::size_t(at + 100)));
    EXPECT_THROW_MSG(readChd(cutStored),
                     fmt::format("CHD hunk {} at offset {} runs past the end of the file", end, at));
}

TEST(Chd, ParentDependentImagesAreRefusedByName)
{
    REQUIRE_DEBIAN_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const std::string parent = tmp.file("parent.chd"), child = tmp.file("child.chd");
    // -f: a try after a crash of the peer (see run) finds the half-written file of the one before.
    run(debianChdman() + " createraw -f -hs 2048 -us 2048 -i " + iso + " -o " + parent);
    run(debianChdman() + " createraw -f -hs 2048 -us 2048 -i " + iso + " -op " + parent + " -o " + child);
    const std::string sha = Sha1::hex(openChd(parent)->header().sha1);
    EXPECT_THROW_MSG(openChd(child), "CHD image needs its parent CHD (SHA-1 " + sha + "), which quill does not read");
}

TEST(Chd, OtherDiscsAreRefusedByName)
{
    REQUIRE_DEBIAN_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const std::string audio = tmp.file("audio.bin");
    putFile(audio, randomBytes(2352 * 300, 5));
    const std::string twoTracks = cueOf(tmp, "two.cue", iso, "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    putFile(twoTracks, toBytes("FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"));
    const std::string audioOnly = cueOf(tmp, "audio.cue", audio, "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    struct Case {
        std::string name, command, message;
    } cases[] = {
        {"two", "createcd -i " + twoTracks, "CHD image has 2 tracks; only a single data track is read"},
        {"audio", "createcd -i " + audioOnly, "CHD image has an audio track, not a data track"},
        {"disk", "createhd -i " + iso + " -chs 10,16,32", "CHD image holds a hard disk, not a PSP disc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chd = tmp.file(c.name + ".chd");
        run(debianChdman() + " " + c.command + " -o " + chd);
        EXPECT_THROW_MSG(openChd(chd), c.message);
    }
    // An older version is named before anything else of it is read.
    const Bytes v4 = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0, 0, 108, 0, 0, 0, 4};
    EXPECT_THROW_MSG(ChdImage::open(std::make_shared<MemoryStream>(v4)),
                     "Unsupported CHD version 4 (only version 5 is read)");
}

// What a player compares with a listing: chd info prints the header as chdman's info does, and
// the SHA-1 of the ISO inside, which sha1sum gives for the ISO itself.
TEST(Chd, InfoPrintsTheLayoutCodecsAndSums)
{
    REQUIRE_DEBIAN_CHDMAN();
    REQUIRE_NPM_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const std::string isoSha = runTool("sha1sum " + shellQuote(iso)).output.substr(0, 40);
    const std::string cue = cueOf(tmp, "disc.cue", iso, "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    struct Case {
        std::string name, command, layout, hunk, codecs;
    } cases[] = {
        {"dvd", npmChdman() + " createdvd -hs 2048 -i " + iso, "DVD", "2048", "lzma, zlib, huff, flac"},
        {"cd", debianChdman() + " createcd -i " + cue,
         "CD, one MODE1 track of " + std::to_string(fileBytes(iso).size() / 2048) + " frames", "19584",
         "cdlz, cdzl, cdfl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chd = tmp.file(c.name + ".chd");
        run(c.command + " -o " + chd);
        ToolResult peer = runTool(debianChdman() + " info -i " + chd + " 2>&1");
        ASSERT_EQ(peer.status, 0);
        auto peerField = [&](const std::string& key) {
            const std::size_t at = peer.output.find(key);
            return at == std::string::npos
                       ? std::string()
                       : peer.output.substr(peer.output.find_first_not_of(' ', at + key.size()), 40);
        };
        ToolResult info = runTool(std::string(QUILL_EXE) + " chd info " + shellQuote(chd) + " 2>/dev/null");
        ASSERT_EQ(info.status, 0) << info.output;
        const std::string h =
            openChd(chd)->header().hunkCount() == 0 ? "" : std::to_string(openChd(chd)->header().hunkCount());
        EXPECT_NE(info.output.find("Layout:        " + c.layout + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Hunk size:     " + c.hunk + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Hunks:         " + h + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Codecs:        " + c.codecs + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Raw SHA-1:     " + peerField("Data SHA1:") + "\n"), std::string::npos)
            << info.output;
        EXPECT_NE(info.output.find("SHA-1:         " + peerField("SHA1:") + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("ISO SHA-1:     " + isoSha + "\n"), std::string::npos) << info.output;
    }
}

// The disc commands read a CHD as any image: ls and cat through the ISO reader, cso compress and
// chd decompress through the block stream, and chd compress of a CHD input.
TEST(Chd, EveryCommandTakesAChd)
{
    REQUIRE_NPM_CHDMAN();
    TempDir tmp;
    const std::string iso = makeIso(tmp);
    const std::string chd = tmp.file("disc.chd");
    run(npmChdman() + " createdvd -hs 4096 -i " + iso + " -o " + chd);
    const std::string quill = std::string(QUILL_EXE) + " ";
    ToolResult listed = runTool(quill + "iso ls " + shellQuote(chd));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("/PSP_GAME/TEXT.TXT;1\t400000\t"), std::string::npos) << listed.output;
    ToolResult cat = runTool(quill + "iso cat " + shellQuote(chd) + " '/PSP_GAME/TEXT.TXT;1'");
    ASSERT_EQ(cat.status, 0);
    EXPECT_EQ(toBytes(cat.output), textBytes(400000, 2));
    const std::string cso = tmp.file("disc.cso"), back = tmp.file("back.iso"), again = tmp.file("again.chd");
    run(quill + "cso compress " + shellQuote(chd) + " " + shellQuote(cso));
    run(quill + "chd compress " + shellQuote(chd) + " " + shellQuote(again));
    run(quill + "chd decompress " + shellQuote(again) + " " + shellQuote(back));
    EXPECT_EQ(fileBytes(back), fileBytes(iso));
    run(quill + "cso decompress " + shellQuote(cso) + " " + shellQuote(back));
    EXPECT_EQ(fileBytes(back), fileBytes(iso));
    // A CHD of quill's passes chdman's own check.
    if (!debianChdman().empty()) run(debianChdman() + " verify -i " + shellQuote(again));
}
