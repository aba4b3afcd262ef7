// The whole build on the sample disc: outputs checked with peer tools (isoinfo, 7zz) and with
// quill's own readers, the content rules file by file, the rips, CSO input and output, the
// failures with their exit statuses, and faults in mid-build: cancelling, a full disk, an input
// that is cut short or goes away.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "BlockImageWriters.h"
#include "ChdPeers.h"
#include "RunCommand.h"
#include "SampleDiscTest.h"
#include "TestUtil.h"
#include "btd/BTD.h"
#include "catalogue/Languages.h"
#include "sfs/sfs_iso/Iso.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "translation/BuildRip.h"
#include "translation/BuildStamp.h"
#include "translation/PatchArchive.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using Outcome = test::SplitResult;

std::string quillExe()
{
    return QUILL_EXE;
}

// Extent and size of every file of an image, by path.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> extents(const std::string& image)
{
    Iso iso(image);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) m[e->path()] = {e->record().extent, e->record().data_length};
    return m;
}

Bytes fileOf(const std::string& image, const std::string& path)
{
    Iso iso(image);
    return iso.get(path)->read_all();
}

// "/FOLDER/NAME" for every name that a folder of an isoinfo -l listing holds more than once.
std::vector<std::string> namesListedTwice(const std::string& listing)
{
    std::vector<std::string> twice;
    std::set<std::string> seen;
    std::string folder, line;
    std::istringstream in(listing);
    while (std::getline(in, line)) {
        static const std::string kHeading = "Directory listing of ";
        if (line.starts_with(kHeading)) {
            folder = line.substr(kHeading.size());
            seen.clear();
            continue;
        }
        std::size_t bracket = line.find("] ");
        if (bracket == std::string::npos) continue;
        std::string name = line.substr(bracket + 2);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!seen.insert(name).second) twice.push_back(folder + name);
    }
    return twice;
}

Bytes sourceFile(const std::string& relative)
{
    return readWholeFile(std::string(QUILL_SOURCE_DIR) + "/" + relative);
}

class Translation : public test::SampleDiscTest {
protected:
    // Translates into a fresh folder of the scratch directory; returns the run.
    Outcome translate(const std::string& input, const std::string& outDir, const std::string& options = "")
    {
        fs::create_directories(outDir);
        return test::runSplit(quillExe() + " translate " + input + " --lang en --output-dir " + outDir + " " + options);
    }

    // Translates `input` and expects the files and their places of the image `expected`. The
    // root's recording date is the time of the build, so all but the directory area is compared.
    void expectTranslatesAs(const std::string& input, const std::string& expected)
    {
        SCOPED_TRACE(input);
        std::string from = scratch_.file("from-" + fs::path(input).filename().string());
        Outcome t = translate(input, from);
        ASSERT_EQ(t.status, 0) << t.err;
        const std::string translated = from + "/quill_trans.iso";
        auto a = extents(expected);
        EXPECT_EQ(extents(translated), a);
        Iso want(expected), got(translated);
        for (const auto& [path, extent] : a) EXPECT_EQ(got.get(path)->read_all(), want.get(path)->read_all()) << path;
    }
};

}  // namespace

TEST_F(Translation, PlainBuildFollowsTheContentRules)
{
    std::string out = scratch_.file("plain");
    fs::create_directories(out + "/update");
    // Override files: one the archive also has (the archive wins), one it lacks.
    writeWholeFile(out + "/update/credits.txt", toBytes("user's credits"));
    writeWholeFile(out + "/update/patchlist.bin", toBytes("user's patch list"));
    Outcome r = translate(sample(), out, "--overrides " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("start\nULKV-00561\n"), std::string::npos);
    EXPECT_NE(r.out.find("script: s_0000ess0.dat\n"), std::string::npos);
    // Every text that the scripts and topic files ask for is in the table.
    EXPECT_EQ(r.out.find("Can't map"), std::string::npos);
    std::string iso = out + "/quill_trans.iso";

    // Peers accept the image.
    EXPECT_EQ(test::runSplit("isoinfo -l -i " + iso).status, 0);
    Outcome t = test::runSplit("7zz t " + iso);
    EXPECT_EQ(t.status, 0) << t.out;

    auto files = extents(iso);
    auto original = extents(sample());
    // The firmware update is gone, the lower-case folder stays.
    EXPECT_EQ(files.count("/PSP_GAME/SYSDIR/UPDATE/DATA.BIN"), 0u);
    EXPECT_EQ(files.count("/PSP_GAME/USRDIR/update/patchlist.bin"), 1u);
    // The executable is patched and the second copy shares its extent.
    EXPECT_NE(fileOf(iso, "PSP_GAME/SYSDIR/BOOT.BIN"), fileOf(sample(), "PSP_GAME/SYSDIR/BOOT.BIN"));
    EXPECT_EQ(files["/PSP_GAME/SYSDIR/EBOOT.BIN"], files["/PSP_GAME/SYSDIR/BOOT.BIN"]);
    // Every script is what quill asm makes of its source.
    for (const char* name :
         {"s_9000sys0.dat", "s_0000ess0.dat", "s_0001ess0.dat", "s_0002nag0.dat", "s_0003nag0.dat"}) {
        std::string compiled = scratch_.file(std::string(name) + ".asm");
        Outcome a = test::runSplit(quillExe() + " asm " + QUILL_SOURCE_DIR + "/patch/script/" + name + ".txt " +
                                   compiled + " --lang en");
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(fileOf(iso, std::string("PSP_GAME/USRDIR/data/script/") + name), readWholeFile(compiled)) << name;
    }
    // Topic files carry the translated texts, all 12 topics of them.
    PoTable po = PoTable::readPo(std::string(QUILL_SOURCE_DIR) + "/patch/texts/en.po");
    MemoryStream topics(fileOf(iso, "PSP_GAME/USRDIR/data/mp/0000ess0.btd"));
    BTD btd = BTD::read(topics);
    EXPECT_EQ(btd.topics()[0].getName(), po.find("mpt_0000ess0_0")->translation);
    EXPECT_EQ(btd.topics()[10].getName(), po.find("mpt_0000ess0_10")->translation);
    EXPECT_EQ(btd.topics()[11].questions()[2].getText(), po.find("mpq_0000ess0_11_2")->translation);
    // Pictures: the language's picture, the replacement folder's (any letter case), the game's own.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/title.gim"), sourceFile("patch/images/en/title.gim"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/start.gim"), sourceFile("patch/update/START.GIM"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/logo.gim"), fileOf(sample(), "PSP_GAME/USRDIR/data/gim/logo.gim"));
    // Replacement files: the archive's folder wins over the override folder's.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/credits.txt"), sourceFile("patch/update/credits.txt"));
    EXPECT_EQ(toString(fileOf(iso, "PSP_GAME/USRDIR/update/patchlist.bin")), "user's patch list");
    // Without rips, media keep their own extents and the dummies exist.
    EXPECT_NE(files["/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx"], files["/PSP_GAME/USRDIR/sound/dummy.adx"]);
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/sound/dummy.pmf"), sourceFile("patch/dummies/dummy.pmf"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/sound/voice/v_0000.ahx"),
              fileOf(sample(), "PSP_GAME/USRDIR/sound/voice/v_0000.ahx"));
    // No temporary file is left beside the output.
    for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    (void)original;
}

TEST_F(Translation, EachRipLinksExactlyItsFilesToItsDummy)
{
    std::string base = scratch_.file("norip");
    ASSERT_EQ(translate(sample(), base).status, 0);
    const std::uint64_t plainSize = fs::file_size(base + "/quill_trans.iso");
    struct Case {
        const char* flag;
        const char* dummy;
        std::vector<std::string> ripped;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"voices",
         "dummy.ahx",
         {"/PSP_GAME/USRDIR/sound/voice/v_0003.ahx", "/PSP_GAME/USRDIR/sound/voice/voice.dat"},
         {"/PSP_GAME/USRDIR/sound/voice/V_9999.AHX", "/PSP_GAME/USRDIR/sound/bgm/bgm_1002.adx"}},
        {"music",
         "dummy.adx",
         {"/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx", "/PSP_GAME/USRDIR/sound/bgm/bgm_1003.adx"},
         {"/PSP_GAME/USRDIR/sound/se/se_0000.adx"}},
        {"sfx", "dummy.adx", {"/PSP_GAME/USRDIR/sound/se/se_0000.adx"}, {"/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx"}},
        {"movies",
         "dummy.pmf",
         {"/PSP_GAME/USRDIR/data/movie/mv00.pmf", "/PSP_GAME/USRDIR/data/movie/mv01.pmf"},
         {"/PSP_GAME/USRDIR/sound/voice/v_0000.ahx"}},
    };
    for (const Case& c : cases) {
        std::string out = scratch_.file(std::string("rip-") + c.flag);
        Outcome r = translate(sample(), out, std::string("--rip ") + c.flag);
        ASSERT_EQ(r.status, 0) << c.flag << r.err;
        std::string iso = out + "/quill_trans.iso";
        auto files = extents(iso);
        auto dummy = files["/PSP_GAME/USRDIR/sound/" + std::string(c.dummy)];
        for (const std::string& p : c.ripped) EXPECT_EQ(files[p], dummy) << c.flag << " " << p;
        for (const std::string& p : c.kept) EXPECT_NE(files[p], dummy) << c.flag << " " << p;
        EXPECT_LT(fs::file_size(iso), plainSize) << c.flag;
        EXPECT_EQ(test::runSplit("isoinfo -l -i " + iso).status, 0);
    }
}

TEST_F(Translation, CsoOutputAndCsoInput)
{
    std::string out = scratch_.file("cso");
    Outcome r = translate(sample(), out, "--cso --rip all");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string back = scratch_.file("back.iso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso decompress " + out + "/quill_trans.cso " + back).status, 0);
    EXPECT_EQ(readWholeFile(back), readWholeFile(out + "/quill_trans.iso"));
    // Compressed while it was written, the CSO is the one that compressing the ISO afterwards
    // gives.
    std::string again = scratch_.file("again.cso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso compress " + out + "/quill_trans.iso " + again).status, 0);
    EXPECT_EQ(readWholeFile(again), readWholeFile(out + "/quill_trans.cso"));

    // The game in every compressed form players keep it in gives the same image as the plain
    // one: quill's own CSO, and the forms of other tools.
    std::string csoInput = scratch_.file("sample.cso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso compress " + sample() + " " + csoInput).status, 0);
    const Bytes plain = readWholeFile(sample());
    const std::pair<std::string, Bytes> others[] = {
        {"v0.cso", test::writeCso(plain, {"CISO", 0, 16384, 2, {}})},
        {"v2.cso", test::writeCso(plain, {"CISO", 2, 2048, 0,
                                          [](std::uint64_t b) {
                                              return b % 2 ? test::BlockCoding::Lz4 : test::BlockCoding::Deflate;
                                          }})},
        {"sample.zso", test::writeCso(plain, {"ZISO", 1, 2048, 0, {}})},
        {"sample.dax", test::writeDax(plain, {1, {{0, 16}}})},
    };
    std::vector<std::string> inputs = {csoInput};
    for (const auto& [name, bytes] : others) {
        inputs.push_back(scratch_.file(name));
        writeWholeFile(inputs.back(), bytes);
    }
    std::string fromIso = scratch_.file("from-iso");
    ASSERT_EQ(translate(sample(), fromIso).status, 0);
    for (const std::string& input : inputs) expectTranslatesAs(input, fromIso + "/quill_trans.iso");
}

// The CHD is the one emulators ask for: chdman verifies it, gives the ISO back byte for byte and
// shows hunks of 2048 bytes and the DVD tag; it is compressed while the ISO is written, together
// with the CSO, and is the one that compressing the ISO afterwards gives.
TEST_F(Translation, ChdOutput)
{
    REQUIRE_DEBIAN_CHDMAN();
    REQUIRE_NPM_CHDMAN();
    const std::string out = scratch_.file("chd");
    Outcome r = translate(sample(), out, "--chd --cso");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string iso = out + "/quill_trans.iso", chd = out + "/quill_trans.chd";
    EXPECT_NE(r.out.find(chd + " ("), std::string::npos) << r.out;
    Outcome verify = test::runSplit(test::debianChdman() + " verify -i " + chd);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("Overall SHA1 verification successful!"), std::string::npos) << verify.out;
    const std::string back = scratch_.file("back.iso");
    Outcome extracted = test::runSplit(test::npmChdman() + " extractdvd -i " + chd + " -o " + back);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(readWholeFile(back), readWholeFile(iso));
    const std::string raw = scratch_.file("raw.iso");
    ASSERT_EQ(test::runSplit(test::debianChdman() + " extractraw -i " + chd + " -o " + raw).status, 0);
    EXPECT_EQ(readWholeFile(raw), readWholeFile(iso));
    Outcome info = test::runSplit(test::npmChdman() + " info -i " + chd);
    EXPECT_NE(info.out.find("Hunk Size:    2,048 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Metadata:     Tag='DVD '"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Compression:  lzma (LZMA), zlib (Deflate), huff (Huffman), flac (FLAC)"),
              std::string::npos)
        << info.out;
    const std::string again = scratch_.file("again.chd");
    ASSERT_EQ(test::runSplit(quillExe() + " chd compress " + iso + " " + again).status, 0);
    EXPECT_EQ(readWholeFile(again), readWholeFile(chd));
    // No larger than chdman's own of the same image, give or take a percent.
    const std::string peer = scratch_.file("peer.chd");
    ASSERT_EQ(test::runSplit(test::npmChdman() + " createdvd -hs 2048 -i " + iso + " -o " + peer).status, 0);
    EXPECT_LE(double(readWholeFile(chd).size()), 1.01 * double(readWholeFile(peer).size()));
    // And it reads back as its ISO.
    const std::string decompressed = scratch_.file("decompressed.iso");
    ASSERT_EQ(test::runSplit(quillExe() + " chd decompress " + chd + " " + decompressed).status, 0);
    EXPECT_EQ(readWholeFile(decompressed), readWholeFile(iso));
}

// The sample disc as players keep it in CHDs: made by chdman as a DVD with the hunk sizes in use
// (2048, the emulator's advice; 4096, chdman's default; 16384) and with zstd, as a raw image, and
// as a CD of one MODE1 track; each translates to the image the ISO gives.
TEST_F(Translation, ChdInputsTranslateAsTheirIso)
{
    REQUIRE_DEBIAN_CHDMAN();
    REQUIRE_NPM_CHDMAN();
    const std::string npm = test::npmChdman(), debian = test::debianChdman();
    // chdman takes the cue sheet's file beside it.
    fs::create_symlink(sample(), scratch_.file("sample.iso"));
    const std::string cue = scratch_.file("sample.cue");
    writeWholeFile(cue, toBytes("FILE \"sample.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"));
    const std::pair<std::string, std::string> peers[] = {
        {"dvd-2048.chd", npm + " createdvd -hs 2048 -i " + sample()},
        {"dvd-4096.chd", npm + " createdvd -i " + sample()},
        {"dvd-16384.chd", npm + " createdvd -hs 16384 -i " + sample()},
        {"dvd-zstd.chd", npm + " createdvd -hs 2048 -c zstd -i " + sample()},
        {"raw.chd", debian + " createraw -hs 4096 -us 2048 -i " + sample()},
        {"cd.chd", debian + " createcd -i " + cue},
    };
    std::string fromIso = scratch_.file("from-iso");
    ASSERT_EQ(translate(sample(), fromIso).status, 0);
    for (const auto& [name, command] : peers) {
        const std::string chd = scratch_.file(name);
        Outcome made = test::runSplit(command + " -o " + chd);
        ASSERT_EQ(made.status, 0) << made.err;
        expectTranslatesAs(chd, fromIso + "/quill_trans.iso");
    }
}

// The last block of an image whose size is no multiple of the block size holds what is left of
// the image; writers code it as those bytes (as the most common CSO tool does) or padded to a
// whole block. Every form of the sample disc at every block size translates as the ISO does.
TEST_F(Translation, CompressedInputsWithAPartialLastBlock)
{
    const Bytes plain = readWholeFile(sample());
    ASSERT_NE(plain.size() % 16384, 0u);
    std::string fromIso = scratch_.file("from-iso");
    ASSERT_EQ(translate(sample(), fromIso).status, 0);
    const std::string expected = fromIso + "/quill_trans.iso";

    // The other tool's way with the largest blocks players ask it for: CSO version 1, 16 KiB
    // blocks, the last one short.
    const std::string peer = scratch_.file("game.cso");
    writeWholeFile(peer, test::writeCso(plain, {"CISO", 1, 16384, 0, {}, test::LastBlock::Short}));
    expectTranslatesAs(peer, expected);

    // Past the last whole sector the image holds bytes no file uses, so that blocks of a sector
    // end in a partial one too.
    Bytes ragged = plain;
    ragged.resize(plain.size() + 1000, 0x5A);
    auto alternate = [](std::uint64_t b) { return b % 2 ? test::BlockCoding::Lz4 : test::BlockCoding::Deflate; };
    for (test::LastBlock form : {test::LastBlock::Short, test::LastBlock::Padded}) {
        const std::string last = form == test::LastBlock::Short ? "short" : "padded";
        for (std::uint32_t blockSize : {2048u, 16384u, 65536u}) {
            const std::pair<std::string, test::CsoLayout> layouts[] = {
                {"v1.cso", {"CISO", 1, blockSize, 0, {}, form}},
                {"v2.cso", {"CISO", 2, blockSize, 2, alternate, form}},
                {"game.zso", {"ZISO", 1, blockSize, 0, {}, form}},
            };
            for (const auto& [name, layout] : layouts) {
                const std::string input = scratch_.file(last + "-" + std::to_string(blockSize) + "-" + name);
                writeWholeFile(input, test::writeCso(ragged, layout));
                expectTranslatesAs(input, expected);
            }
        }
        const std::string dax = scratch_.file(last + "-game.dax");
        writeWholeFile(dax, test::writeDax(ragged, {1, {{0, 16}}, form}));
        expectTranslatesAs(dax, expected);
    }
}

TEST_F(Translation, FailuresLeaveEarlierOutputsUntouched)
{
    // Images that are not the game, or not images.
    std::string plainDir = scratch_.file("plain-src");
    fs::create_directories(plainDir);
    writeWholeFile(plainDir + "/README.TXT", toBytes("not a game"));
    std::string plain = scratch_.file("plain.iso");
    ASSERT_EQ(test::runSplit("genisoimage -quiet -o " + plain + " " + plainDir).status, 0);
    std::string wrong = scratch_.file("wrong.iso"), lower = scratch_.file("lower.iso");
    ASSERT_EQ(test::makeSampleDisc(wrong, "--disc-id ULKV-00999").status, 0);
    ASSERT_EQ(test::makeSampleDisc(lower, "--disc-id ulkv-00561").status, 0);
    // Discs whose UMD_DATA.BIN is too short to hold a disc id.
    auto withDiscFile = [&](const std::string& name, const std::string& content) {
        std::string folder = scratch_.file(name + "-src");
        fs::create_directories(folder);
        writeWholeFile(folder + "/UMD_DATA.BIN", toBytes(content));
        std::string image = scratch_.file(name + ".iso");
        EXPECT_EQ(test::runSplit("genisoimage -quiet -N -l -allow-lowercase -d -o " + image + " " + folder).status, 0);
        return image;
    };
    std::string emptyId = withDiscFile("empty-id", ""), shortId = withDiscFile("short-id", "ULKV-0056");
    std::string notes = scratch_.file("notes.txt");
    writeWholeFile(notes, Bytes(64 * 1024, 'x'));
    std::string cut = scratch_.file("cut.iso");
    Bytes whole = readWholeFile(sample());
    whole.resize(whole.size() / 2);
    writeWholeFile(cut, whole);

    struct Case {
        std::string input;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {plain, 3, "quill: ISO is not from a PSP game\n"},
        {wrong, 3, "quill: Invalid game: ULKV-00999\n"},
        {lower, 3, "quill: Invalid game: ulkv-00561\n"},
        {emptyId, 3, "quill: UMD_DATA.BIN is too short to hold the disc id\n"},
        {shortId, 3, "quill: UMD_DATA.BIN is too short to hold the disc id\n"},
        {notes, 1, "quill: '" + notes + "' is not an ISO, CSO, ZSO, DAX or CHD image\n"},
        {cut, 1, ""},
    };
    for (const Case& c : cases) {
        std::string out = scratch_.file("fail");
        fs::create_directories(out);
        writeWholeFile(out + "/quill_trans.iso", toBytes("earlier output"));
        Outcome r = translate(c.input, out, "--cso");
        EXPECT_EQ(r.status, c.status) << c.input << r.err;
        if (!c.message.empty()) {
            EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
        }
        EXPECT_EQ(toString(readWholeFile(out + "/quill_trans.iso")), "earlier output");
        EXPECT_FALSE(fs::exists(out + "/quill_trans.cso"));
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++count;
        EXPECT_EQ(count, 1u) << "temporary files left in " << out;
    }
}

TEST_F(Translation, AnEarlierOutputCanBeTheInput)
{
    // An output already holds the three dummies; translated again, in another folder and then
    // in place of itself, it gives an image of the same files with the same bytes, and no folder
    // lists a name twice (isoinfo shows every directory record as it is).
    for (const std::string options : {"", "--rip all"}) {
        SCOPED_TRACE(options);
        std::string first = scratch_.file("first"), second = scratch_.file("second");
        ASSERT_EQ(translate(sample(), first, options).status, 0);
        Outcome r = translate(first + "/quill_trans.iso", second, options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string again = second + "/quill_trans.iso";
        r = translate(again, second, options);
        ASSERT_EQ(r.status, 0) << r.err;

        std::string earlier = first + "/quill_trans.iso";
        for (const std::string& image : {earlier, again}) {
            Outcome listing = test::runSplit("isoinfo -l -i " + image);
            ASSERT_EQ(listing.status, 0) << listing.err;
            EXPECT_EQ(namesListedTwice(listing.out), std::vector<std::string>{}) << image;
        }
        auto files = extents(again);
        ASSERT_EQ(files.size(), extents(earlier).size());
        for (const auto& [path, extent] : extents(earlier)) {
            ASSERT_EQ(files.count(path), 1u) << path;
            EXPECT_EQ(fileOf(again, path), fileOf(earlier, path)) << path;
        }
        for (const char* dummy : {"dummy.ahx", "dummy.adx", "dummy.pmf"})
            EXPECT_EQ(fileOf(again, std::string("PSP_GAME/USRDIR/sound/") + dummy),
                      sourceFile(std::string("patch/dummies/") + dummy));
        fs::remove_all(first);
        fs::remove_all(second);
    }
}

TEST_F(Translation, OutputsGetTheModeTheUmaskLeaves)
{
    struct Case {
        const char* umask;
        fs::perms mode;
    };
    using P = fs::perms;
    const Case cases[] = {
        {"077", P::owner_read | P::owner_write},
        {"002", P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
    };
    for (const Case& c : cases) {
        std::string out = scratch_.file(std::string("umask-") + c.umask);
        fs::create_directories(out);
        const std::string shell = std::string("umask ") + c.umask + "; ";
        Outcome r =
            test::runSplit(shell + quillExe() + " translate " + sample() + " --lang en --cso --output-dir " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(
            test::runSplit(shell + quillExe() + " cso compress " + sample() + " " + out + "/compressed.cso").status, 0);
        ASSERT_EQ(
            test::runSplit(shell + quillExe() + " cso decompress " + out + "/compressed.cso " + out + "/plain.iso")
                .status,
            0);
        ASSERT_EQ(test::runSplit(shell + quillExe() + " iso rebuild " + sample() + " " + out + "/rebuilt.iso").status,
                  0);
        for (const char* name : {"quill_trans.iso", "quill_trans.cso", "compressed.cso", "plain.iso", "rebuilt.iso"})
            EXPECT_EQ(fs::status(out + "/" + name).permissions(), c.mode) << name << " with umask " << c.umask;
    }
}

namespace {

std::string sizeOf(const std::string& path)
{
    return std::to_string(fs::file_size(path));
}

// What the console shows of a run whose lines were redrawn in place: each line as it was left,
// after its last carriage return and without the escape that cleared it.
std::vector<std::string> shownLines(const std::string& output)
{
    std::vector<std::string> lines;
    for (std::string line : split(output, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        if (line.starts_with("\x1b[K")) line.erase(0, 3);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// From a folder of its own, as an installed program: the outputs go to the current directory
// or to --output-dir, and the override files come from the program's directory or from
// --overrides, never from the current directory.
TEST_F(Translation, OutputsGoWhereTheUserIsAndOverridesComeFromTheProgram)
{
    const std::string bin = scratch_.file("bin");
    fs::create_directories(bin + "/update");
    const std::string quill = bin + "/quill";
    fs::copy_file(quillExe(), quill);
    writeWholeFile(bin + "/update/patchlist.bin", toBytes("program's patch list"));
    const std::string other = scratch_.file("other");
    fs::create_directories(other + "/update");
    writeWholeFile(other + "/update/patchlist.bin", toBytes("other patch list"));
    const std::string work = scratch_.file("work");
    fs::create_directories(work + "/update");
    writeWholeFile(work + "/update/patchlist.bin", toBytes("working folder's patch list"));
    const std::string out = scratch_.file("out");
    fs::create_directories(out);

    struct Case {
        std::string options;
        std::string outputDir;
        std::string patchList;
    };
    const Case cases[] = {
        {"", work, "program's patch list"},
        {"--output-dir " + out, out, "program's patch list"},
        {"--overrides " + other, work, "other patch list"},
        {"--output-dir " + out + " --overrides " + other, out, "other patch list"},
    };
    for (const Case& c : cases) {
        fs::remove(work + "/" + kTranslatedIsoName);
        fs::remove(out + "/" + kTranslatedIsoName);
        Outcome r =
            test::runSplit("cd " + work + " && " + quill + " translate " + sample() + " --lang en " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << r.err;
        const std::string iso = c.outputDir + "/" + kTranslatedIsoName;
        EXPECT_TRUE(r.out.ends_with("\ngame translated successfully to english! (0 texts could not be mapped)\n" + iso +
                                    " (" + sizeOf(iso) + " bytes)\n"))
            << c.options << r.out;
        EXPECT_EQ(toString(fileOf(iso, "PSP_GAME/USRDIR/update/patchlist.bin")), c.patchList) << c.options;
        EXPECT_FALSE(fs::exists(bin + "/" + kTranslatedIsoName)) << c.options;
    }

    // A folder that does not exist is a usage error that names it.
    const std::string missing = scratch_.file("missing");
    for (const std::string option : {"--output-dir", "--overrides"}) {
        Outcome r = test::runSplit(quill + " translate " + sample() + " " + option + " " + missing);
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_TRUE(r.err.starts_with(option + ": Directory does not exist: " + missing + "\n")) << r.err;
        EXPECT_EQ(r.out, "") << option;
    }
}

// --version names the version and the build stamp, the text the desktop program's title shows.
TEST(Console, VersionNamesTheBuild)
{
    Outcome r = test::runSplit(quillExe() + " --version");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("quill ") + QUILL_VERSION + " - build " + buildStamp() + "\n");
    EXPECT_EQ(r.err, "");
    // The stamp reads back with its own format ("Sat Jun 30 21:25:49 2018").
    std::tm tm{};
    std::istringstream stamp(buildStamp());
    stamp >> std::get_time(&tm, "%a %b %d %H:%M:%S %Y");
    EXPECT_FALSE(stamp.fail()) << buildStamp();
    EXPECT_EQ(std::string(buildStamp()).size(), 24u) << buildStamp();
}

// --quiet: no progress, no diagnostic lines; the result, or the error alone.
TEST_F(Translation, QuietPrintsOnlyErrorsAndTheResult)
{
    const std::string out = scratch_.file("quiet");
    Outcome r = translate(sample(), out, "--cso --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string iso = out + "/" + kTranslatedIsoName, cso = out + "/" + kTranslatedCsoName;
    EXPECT_EQ(r.out, "game translated successfully to english! (0 texts could not be mapped)\n" + iso + " (" +
                         sizeOf(iso) + " bytes)\n" + cso + " (" + sizeOf(cso) + " bytes)\n");
    EXPECT_EQ(r.err, "");

    const std::string wrong = scratch_.file("wrong.iso");
    ASSERT_EQ(test::makeSampleDisc(wrong, "--disc-id ULKV-00999").status, 0);
    Outcome f = translate(wrong, out, "-q");
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "quill: Invalid game: ULKV-00999\n");
}

// On a terminal (a pseudo-terminal of script(1)) each phase leaves one line: its title, the full
// bar and its time, and for writing and compressing the rate in MB/s. Elsewhere, plain lines:
// the titles, then the tenths of each phase, in megabytes for writing and compressing.
TEST_F(Translation, ProgressShowsRatesAndTimes)
{
    const std::string out = scratch_.file("progress");
    fs::create_directories(out);
    const std::string command = quillExe() + " translate " + sample() + " --lang en --cso --output-dir " + out;
    Outcome r = test::runSplit("script -qefc '" + command + "' /dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string full = " [########################] 100.0%  ";
    struct Phase {
        std::string title;
        bool rate;
    };
    const Phase phases[] = {{"Initializing...", false},
                            {"Creating ISO structure", false},
                            {"Creating ISO info", false},
                            {"Writting data...", true},
                            {"Creating CSO file", true}};
    const std::vector<std::string> lines = shownLines(r.out);
    for (const Phase& p : phases) {
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.starts_with(p.title + full); });
        ASSERT_NE(line, lines.end()) << p.title << "\n" << r.out;
        // The rate, then the time the phase took.
        const std::string rest = line->substr(p.title.size() + full.size());
        const std::size_t mb = rest.find(" MB/s  ");
        EXPECT_EQ(mb != std::string::npos, p.rate) << *line;
        const std::string time = mb == std::string::npos ? rest : rest.substr(mb + 7);
        EXPECT_EQ(time.size(), 5u) << *line;
        EXPECT_EQ(time[2], ':') << *line;
    }

    Outcome plain = test::runSplit(command);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The CSO is compressed while the data is written; its phase only completes the file.
    for (const std::string title : {"Writting data...\n    0% (0.0 of ", "Creating CSO file\n  100% ("})
        EXPECT_NE(plain.err.find(title), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("Creating ISO structure\n"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("\r"), std::string::npos);
}

namespace {

// Records the build's reports; at the n-th progress call it does what the test asks (cancel
// the build, damage its input, fill the disk).
class Recorder : public IProgress {
public:
    explicit Recorder(int at = -1, std::function<void()> action = {}) : at_(at), action_(std::move(action)) {}
    void setTitle(const std::string& t) override
    {
        if (titles.empty() || titles.back() != t) titles.push_back(t);
    }
    void setDescription(const std::string&) override {}
    void setProgress(std::int64_t, std::int64_t, std::int32_t) override
    {
        if (++calls_ == at_ && action_) action_();
    }
    void run(IProgressAction& action) override { action.start(*this); }
    void finished(std::exception_ptr e) override
    {
        error = e;
        done = true;
    }
    int calls() const { return calls_; }
    std::vector<std::string> titles;
    std::exception_ptr error;
    bool done = false;

private:
    int at_;
    std::function<void()> action_;
    int calls_ = 0;
};

// Makes the process-wide archive and the English catalogue current, as `quill translate --lang
// en` does at start-up.
void openArchive(const std::string& zip)
{
    Bytes archive = readWholeFile(zip);
    openPatchArchive(archive);
    loadLanguages(patchArchive(), 9);
    for (const IniPtr& l : languages())
        if (l->getOrKey("lang/acro") == "en") setCurrentCatalogue(l);
    ASSERT_EQ(currentCatalogue()->getOrKey("lang/acro"), "en");
}

// While it lives, a lowered file-size limit makes writes past it fail with "File too large",
// as on a full disk, instead of killing the process; the old limit returns at its end.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lower(std::uint64_t bytes) const
    {
        rlimit l = old_;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Both images hold the same files with the same extents and bytes (the recording dates of a
// build differ); either may be a CSO.
void expectSameImage(const std::string& a, const std::string& b, const std::string& what)
{
    auto files = extents(a);
    ASSERT_EQ(files, extents(b)) << what;
    Iso x(a), y(b);
    for (const auto& [path, extent] : files)
        EXPECT_EQ(x.get(path)->read_all(), y.get(path)->read_all()) << what << " " << path;
}

// The files of a directory, by name, with their bytes.
std::map<std::string, Bytes> filesIn(const std::string& dir)
{
    std::map<std::string, Bytes> m;
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename().string()] = readWholeFile(e.path().string());
    return m;
}

}  // namespace

// The console program on a full disk (a file-size limit set by its shell): one line that names
// the output and the cause, status 1, the earlier output unchanged and nothing else left.
TEST_F(Translation, AFullDiskEndsWithAClearMessage)
{
    const std::string out = scratch_.file("full");
    const std::map<std::string, Bytes> earlier = {{kTranslatedIsoName, toBytes("earlier iso")}};
    // Limits in 512-byte blocks: inside the system area, among the first files, inside the
    // executable.
    for (int blocks : {40, 600, 3000}) {
        fs::remove_all(out);
        fs::create_directories(out);
        writeWholeFile(out + "/" + kTranslatedIsoName, earlier.at(kTranslatedIsoName));
        Outcome r = test::runSplit("ulimit -f " + std::to_string(blocks) + "; exec " + quillExe() + " translate " +
                                   sample() + " --lang en --cso --output-dir " + out);
        EXPECT_EQ(r.status, 1) << blocks << r.err;
        EXPECT_TRUE(r.err.ends_with("\nquill: Can't write '" + out + "/" + kTranslatedIsoName + "': File too large\n"))
            << blocks << r.err;
        EXPECT_EQ(filesIn(out), earlier) << blocks;
    }
}

// Cancelled, short of disk space, or robbed of its input at any phase of the build, each at a
// given progress call: the build ends with its message, an earlier output survives unchanged
// and no temporary file stays behind. Faults that come after the input was read through, and
// an input that is unlinked or replaced (its open file keeps its bytes), end in the same
// outputs as a quiet build.
TEST_F(Translation, FaultsMidBuildEndCleanly)
{
    openArchive(QUILL_PATCH_ZIP);
    const std::string reference = scratch_.file("reference");
    ASSERT_EQ(translate(sample(), reference, "--cso").status, 0);
    const std::string csoSample = scratch_.file("sample.cso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso compress " + sample() + " " + csoSample).status, 0);
    const Bytes csoBytes = readWholeFile(csoSample);

    const std::string out = scratch_.file("faults");
    const std::string input = scratch_.file("input");
    const std::map<std::string, Bytes> earlier = {{kTranslatedIsoName, toBytes("earlier iso")},
                                                  {kTranslatedCsoName, toBytes("earlier cso")}};
    using Action = std::function<void(BuildRip&, const FileSizeLimit&)>;
    const Action cancel = [](BuildRip& b, const FileSizeLimit&) { b.cancel(); };
    const Action truncate = [&](BuildRip&, const FileSizeLimit&) { fs::resize_file(input, 64 * 1024); };
    const Action unlink = [&](BuildRip&, const FileSizeLimit&) { fs::remove(input); };
    const Action replace = [&](BuildRip&, const FileSizeLimit&) {
        writeWholeFile(input + ".new", toBytes("another file"));
        fs::rename(input + ".new", input);
    };
    auto diskFull = [](std::uint64_t bytes) { return [bytes](BuildRip&, const FileSizeLimit& l) { l.lower(bytes); }; };
    const std::string cancelled = "Translation cancelled";
    const std::string tooLarge = "': File too large";
    const std::string changed = "The image '" + input + "' changed during the translation: ";
    // Progress calls: the tree copy runs to about 60, the content look-up to about 125, the
    // writing, which compresses too, to 156, and the last one (157) completes the CSO.
    struct Fault {
        const char* what;
        std::string source;
        int at;
        Action act;
        std::string message;   // empty: the build succeeds
        bool isoKept = false;  // the ISO was written and only the CSO failed
        // The cut falls where the input is read ahead of the writing, by a few megabytes, at
        // times the whole of this small image: the build fails at the first piece read after
        // the cut, whichever file or block that is (the message starts as given), or the cut
        // came too late to matter and the build succeeds.
        bool readAhead = false;
    };
    const Fault faults[] = {
        {"cancel", sample(), 1, cancel, cancelled},
        {"cancel", sample(), 70, cancel, cancelled},
        {"cancel", sample(), 130, cancel, cancelled},
        {"cancel", sample(), 150, cancel, cancelled},
        {"cancel", sample(), 157, cancel, cancelled},
        {"truncate", sample(), 1, truncate,
         changed + "Extent of '/UMD_DATA.BIN' at sector 38 (34 bytes) runs past the end of the image"},
        {"truncate", sample(), 70, truncate,
         changed + "Extent of '/PSP_GAME/USRDIR/data/gim/logo.gim' at sector 1445 (640 bytes) runs past the end of "
                   "the image"},
        {"truncate", sample(), 130, truncate, changed + "'/PSP_GAME/", false, true},
        {"truncate", csoSample, 130, truncate, changed + "CSO block ", false, true},
        {"truncate", sample(), 157, truncate, ""},
        {"unlink", sample(), 1, unlink, ""},
        {"unlink", csoSample, 130, unlink, ""},
        {"replace", sample(), 70, replace, ""},
        {"disk full", sample(), 130, diskFull(1 << 20), "Can't write '" + out + "/" + kTranslatedIsoName + tooLarge},
        {"disk full", sample(), 157, diskFull(256 << 10),
         "The ISO image '" + out + "/" + kTranslatedIsoName + "' was written, but the CSO image failed: Can't write '" +
             out + "/" + kTranslatedCsoName + tooLarge,
         true},
    };
    for (const Fault& f : faults) {
        const std::string what =
            std::string(f.what) + " at call " + std::to_string(f.at) + " of " + fs::path(f.source).filename().string();
        fs::remove_all(out);
        fs::create_directories(out);
        for (const auto& [name, bytes] : earlier) writeWholeFile(out + "/" + name, bytes);
        fs::copy_file(f.source, input, fs::copy_options::overwrite_existing);
        BuildOptions options(input);
        options.outputDirectory = out;
        options.buildCso = true;
        BuildRip build(options);
        FileSizeLimit limit;
        Recorder progress(f.at, [&] { f.act(build, limit); });
        testing::internal::CaptureStdout();
        progress.run(build);
        build.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(progress.done) << what;
        if (f.readAhead && progress.error) {
            const std::string message = messageOf(progress.error);
            EXPECT_TRUE(message.starts_with(f.message)) << what << ": " << message;
            if (f.source == csoSample) {
                // The block named is one the cut left out, at its place in the file's index.
                unsigned long long block = 0;
                unsigned long long offset = 0;
                ASSERT_EQ(std::sscanf(message.c_str() + f.message.size(), "%llu at offset %llu", &block, &offset), 2)
                    << what << ": " << message;
                ASSERT_LT(24 + 4 * block + 4, csoBytes.size()) << what;
                EXPECT_EQ(offset, le32(csoBytes.data() + 24 + 4 * block) & 0x7FFFFFFFu) << what;
                EXPECT_GT(offset, 64u * 1024 - 2048) << what;
                EXPECT_TRUE(message.ends_with(" runs past the end of the file")) << what << ": " << message;
            } else {
                EXPECT_TRUE(message.ends_with(" bytes: what it is read from is shorter than its record says"))
                    << what << ": " << message;
            }
            EXPECT_EQ(filesIn(out), earlier) << what;
        } else if (f.message.empty() || f.readAhead) {
            ASSERT_FALSE(progress.error) << what << ": " << messageOf(progress.error);
            expectSameImage(out + "/" + kTranslatedIsoName, reference + "/" + kTranslatedIsoName, what);
            expectSameImage(out + "/" + kTranslatedCsoName, reference + "/" + kTranslatedIsoName, what);
            EXPECT_EQ(filesIn(out).size(), 2u) << what;
        } else {
            ASSERT_TRUE(progress.error) << what;
            const std::string message = messageOf(progress.error);
            EXPECT_EQ(message, f.message) << what;
            std::map<std::string, Bytes> files = filesIn(out);
            if (f.isoKept) {
                expectSameImage(out + "/" + kTranslatedIsoName, reference + "/" + kTranslatedIsoName, what);
                files[kTranslatedIsoName] = earlier.at(kTranslatedIsoName);
            }
            EXPECT_EQ(files, earlier) << what;
        }
        fs::remove(input);
    }
}

namespace {

// A build whose CSO output (or the output of the given name) fails as a full disk would once the
// given number of bytes is written to it (or at once, for 0); the ISO output is the real file.
class CsoDiskFull : public BuildRip {
public:
    CsoDiskFull(const BuildOptions& options, std::uint64_t room, const char* name = kTranslatedCsoName)
        : BuildRip(options), room_(room), name_(name)
    {
    }
    StreamPtr createOutput(const std::string& path) override
    {
        StreamPtr file = BuildRip::createOutput(path);
        if (path.find(name_) == std::string::npos) return file;
        return std::make_shared<Full>(file, path, room_);
    }

private:
    class Full : public Stream {
    public:
        Full(StreamPtr file, std::string path, std::uint64_t room) : file_(file), path_(path), room_(room) {}
        bool writeable() const override { return true; }
        std::size_t read(MutableByteSpan b) override { return file_->read(b); }
        void write(ByteSpan d) override
        {
            if (file_->position() + d.size() > room_) fail("Can't write '" + path_ + "': No space left on device");
            file_->write(d);
        }
        std::uint64_t seek(std::int64_t o, Origin origin) override { return file_->seek(o, origin); }
        std::uint64_t position() const override { return file_->position(); }
        std::uint64_t size() override { return file_->size(); }
        void close() override { file_->close(); }

    private:
        StreamPtr file_;
        std::string path_;
        std::uint64_t room_;
    };
    std::uint64_t room_;
    const char* name_;
};

}  // namespace

// A CSO that cannot be written (the disk fills up under it, at its start, in its middle or at
// its very end) fails the build with a message that says the ISO was written: the ISO is
// complete under its name, the earlier CSO stays as it was, and no part of the new one stays.
// A cancel still leaves nothing of the build.
TEST_F(Translation, AFailedCsoKeepsTheFinishedIso)
{
    // The room given is counted from the reference CSO, so every build must give the same bytes:
    // with the time of day, a date that compresses to another size moves the CSO's end.
    test::ScopedEnvironment fixedTime("SOURCE_DATE_EPOCH", "1700000000");
    openArchive(QUILL_PATCH_ZIP);
    const std::string reference = scratch_.file("reference");
    ASSERT_EQ(translate(sample(), reference, "--cso").status, 0);
    const std::uint64_t csoSize = fs::file_size(reference + "/" + kTranslatedCsoName);
    const std::string out = scratch_.file("cso-fails");
    const Bytes earlier = toBytes("earlier cso");
    for (std::uint64_t room : {std::uint64_t(0), csoSize / 2, csoSize - 1}) {
        const std::string what = "room for " + std::to_string(room) + " bytes";
        fs::remove_all(out);
        fs::create_directories(out);
        writeWholeFile(out + "/" + kTranslatedCsoName, earlier);
        BuildOptions options(sample());
        options.outputDirectory = out;
        options.buildCso = true;
        CsoDiskFull build(options, room);
        Recorder progress;
        testing::internal::CaptureStdout();
        progress.run(build);
        build.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(progress.error) << what;
        EXPECT_EQ(messageOf(progress.error), "The ISO image '" + out + "/" + kTranslatedIsoName +
                                                 "' was written, but the CSO image failed: Can't write '" + out + "/" +
                                                 kTranslatedCsoName + "': No space left on device")
            << what;
        expectSameImage(out + "/" + kTranslatedIsoName, reference + "/" + kTranslatedIsoName, what);
        std::map<std::string, Bytes> files = filesIn(out);
        EXPECT_EQ(files.size(), 2u) << what;
        EXPECT_EQ(files[kTranslatedCsoName], earlier) << what;
    }

    // Cancelled while the image and its CSO are being written: nothing stays.
    fs::remove_all(out);
    fs::create_directories(out);
    writeWholeFile(out + "/" + kTranslatedCsoName, earlier);
    BuildOptions options(sample());
    options.outputDirectory = out;
    options.buildCso = true;
    BuildRip build(options);
    Recorder progress(150, [&] { build.cancel(); });
    testing::internal::CaptureStdout();
    progress.run(build);
    build.join();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(progress.error);
    EXPECT_EQ(messageOf(progress.error), "Translation cancelled");
    EXPECT_EQ(filesIn(out), (std::map<std::string, Bytes>{{kTranslatedCsoName, earlier}}));
}

// As a failed CSO does, a failed CHD keeps the finished ISO, and the CSO beside it, and leaves an
// earlier CHD as it was.
TEST_F(Translation, AFailedChdKeepsTheFinishedIso)
{
    test::ScopedEnvironment fixedTime("SOURCE_DATE_EPOCH", "1700000000");
    openArchive(QUILL_PATCH_ZIP);
    const std::string reference = scratch_.file("reference");
    ASSERT_EQ(translate(sample(), reference, "--cso --chd").status, 0);
    const std::uint64_t chdSize = fs::file_size(reference + "/" + kTranslatedChdName);
    const std::string out = scratch_.file("chd-fails");
    const Bytes earlier = toBytes("earlier chd");
    for (std::uint64_t room : {std::uint64_t(0), chdSize / 2, chdSize - 1}) {
        const std::string what = "room for " + std::to_string(room) + " bytes";
        fs::remove_all(out);
        fs::create_directories(out);
        writeWholeFile(out + "/" + kTranslatedChdName, earlier);
        BuildOptions options(sample());
        options.outputDirectory = out;
        options.buildCso = true;
        options.buildChd = true;
        CsoDiskFull build(options, room, kTranslatedChdName);
        Recorder progress;
        testing::internal::CaptureStdout();
        progress.run(build);
        build.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(progress.error) << what;
        EXPECT_EQ(messageOf(progress.error), "The ISO image '" + out + "/" + kTranslatedIsoName +
                                                 "' was written, but the CHD image failed: Can't write '" + out + "/" +
                                                 kTranslatedChdName + "': No space left on device")
            << what;
        expectSameImage(out + "/" + kTranslatedIsoName, reference + "/" + kTranslatedIsoName, what);
        std::map<std::string, Bytes> files = filesIn(out);
        EXPECT_EQ(files.size(), 3u) << what;
        EXPECT_EQ(files[kTranslatedChdName], earlier) << what;
        EXPECT_EQ(files[kTranslatedCsoName], readWholeFile(reference + "/" + kTranslatedCsoName)) << what;
    }
}

TEST_F(Translation, MissingArchiveEntryFailsTheBuild)
{
    std::string zip = scratch_.file("patch.zip");
    fs::copy_file(QUILL_PATCH_ZIP, zip);
    ASSERT_EQ(test::runSplit("7zz d " + zip + " script/s_0002nag0.dat.txt").status, 0);
    openArchive(zip);
    std::string out = scratch_.file("missing");
    fs::create_directories(out);
    BuildOptions options(sample());
    options.outputDirectory = out;
    BuildRip build(options);
    Recorder progress;
    testing::internal::CaptureStdout();
    progress.run(build);
    build.join();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(progress.error);
    EXPECT_EQ(messageOf(progress.error), "Can't open or create 's_0002nag0.dat.txt'");
    EXPECT_TRUE(fs::is_empty(out));
}

namespace {

// A copy of the built-in archive with `path` holding `bytes` instead.
std::string archiveWith(const test::TempDir& scratch, const std::string& path, const Bytes& bytes)
{
    std::string zip = scratch.file("patch.zip");
    fs::remove(zip);
    fs::copy_file(QUILL_PATCH_ZIP, zip);
    const std::string dir = scratch.file("entries");
    fs::remove_all(dir);
    fs::create_directories(fs::path(dir + "/" + path).parent_path());
    writeWholeFile(dir + "/" + path, bytes);
    test::SplitResult r = test::runSplit("cd '" + dir + "' && 7zz a -tzip '" + zip + "' '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return zip;
}

// Runs `build` (the sample disc, into its output directory) with the archive now open; returns
// the build's error, or null.
std::exception_ptr buildInto(BuildRip& build, std::string* printed = nullptr)
{
    fs::create_directories(build.options().outputDirectory);
    Recorder progress;
    testing::internal::CaptureStdout();
    progress.run(build);
    build.join();
    std::string text = testing::internal::GetCapturedStdout();
    if (printed) *printed = text;
    return progress.error;
}

}  // namespace

// The build counts the texts that the table lacks (each shows in the game as its id).
TEST_F(Translation, TheBuildCountsTheTextsItCouldNotMap)
{
    PoTable po = PoTable::readPo(std::string(QUILL_SOURCE_DIR) + "/patch/texts/en.po");
    PoTable lacking;
    for (const PoEntry& e : po.entries())
        if (e.id != "mpt_0000ess0_10" && e.id != "s_0000ess0_002") lacking.add(e);
    MemoryStream table;
    lacking.writeTable(table);
    openArchive(archiveWith(scratch_, "texts/en.bin", table.data()));
    BuildOptions options(sample());
    options.outputDirectory = scratch_.file("out");
    BuildRip build(options);
    std::string printed;
    std::exception_ptr error = buildInto(build, &printed);
    ASSERT_FALSE(error) << messageOf(error);
    EXPECT_EQ(build.unmappedTexts(), 2u);
    EXPECT_NE(printed.find("Can't map 'mpt_0000ess0_10'\n"), std::string::npos);
    EXPECT_NE(printed.find("Can't map 's_0000ess0_002'\n"), std::string::npos);
}

// A character mapped past the font's last code stops the build with the patch script's error,
// before any output exists.
TEST_F(Translation, AMappingPastTheFontsLastCodeStopsTheBuild)
{
    std::string script = toString(sourceFile("patch/exe/langs/en.txt"));
    for (char32_t c = 0x100; c < 0x100 + 89; ++c) {
        std::string character;
        appendUtf8(character, c);
        script += "#map_and_put_glyph " + character + " (glyph_cur++)\n";
    }
    openArchive(archiveWith(scratch_, "exe/langs/en.txt", toBytes(script)));
    std::string out = scratch_.file("out");
    BuildOptions options(sample());
    options.outputDirectory = out;
    BuildRip build(options);
    std::exception_ptr error = buildInto(build);
    ASSERT_TRUE(error);
    EXPECT_EQ(messageOf(error),
              fmt::format("exe/langs/en.txt: error at line({}): '\xC5\x98' would get the code 0x100, past the font's "
                          "last code 0xFF (the free codes end there: the font has no room for more characters)",
                          std::count(script.begin(), script.end(), '\n')));
    EXPECT_TRUE(fs::is_empty(out));
}

// Records of the user's image that share one extent with different lengths (as a crafted image
// makes them, to claim far more than it holds) stay shared in the translated image: each file
// reads its own bytes, all sit at the extent of the longest, and the image gets smaller, not
// larger.
TEST_F(Translation, FilesThatShareAnExtentStayShared)
{
    Bytes image = readWholeFile(sample());
    auto before = extents(sample());
    const std::string longest = "/PSP_GAME/USRDIR/sound/voice/voice.dat";
    const auto [extent, length] = before.at(longest);
    std::vector<std::string> sharing;
    for (const auto& [path, place] : before) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (!path.starts_with("/PSP_GAME/USRDIR/sound/") || name.starts_with("dummy") || path == longest) continue;
        // The record's fixed 33 bytes end with the name's length, which the name follows.
        Bytes key = {std::uint8_t(name.size())};
        key.insert(key.end(), name.begin(), name.end());
        auto at = std::search(image.begin(), image.end(), key.begin(), key.end());
        ASSERT_NE(at, image.end()) << name;
        std::uint8_t* record = &*at - 32;
        const std::uint32_t own = std::uint32_t(length - 1 - sharing.size());
        for (auto [offset, value] : {std::pair{2, std::uint32_t(extent)}, std::pair{10, own}}) {
            putLe32(record + offset, value);
            for (int k = 0; k < 4; ++k) record[offset + 4 + k] = std::uint8_t(value >> (24 - 8 * k));
        }
        sharing.push_back(path);
    }
    ASSERT_GE(sharing.size(), 10u);
    const std::string shared = scratch_.file("shared.iso");
    writeWholeFile(shared, image);

    std::string plain = scratch_.file("plain"), out = scratch_.file("out");
    ASSERT_EQ(translate(sample(), plain).status, 0);
    Outcome t = translate(shared, out);
    ASSERT_EQ(t.status, 0) << t.err;
    const std::string translated = out + "/quill_trans.iso";
    EXPECT_LT(fs::file_size(translated), fs::file_size(plain + "/quill_trans.iso"));
    auto after = extents(translated);
    const std::uint64_t carrier = after.at(longest).first;
    Iso from(shared), to(translated);
    for (const std::string& path : sharing) {
        SCOPED_TRACE(path);
        EXPECT_EQ(after.at(path).first, carrier);
        EXPECT_EQ(to.get(path)->read_all(), from.get(path)->read_all());
    }
    EXPECT_EQ(test::runSplit("isoinfo -l -i " + translated).status, 0);
}
