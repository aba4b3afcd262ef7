// The whole build on the sample disc: outputs checked with peer tools (isoinfo, 7zz) and with
// quill's own readers, the content rules file by file, the rips, CSO input and output, the
// failures with their exit statuses, and cancelling.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "TestUtil.h"
#include "btd/BTD.h"
#include "build/BuildRip.h"
#include "build/Languages.h"
#include "build/PatchArchive.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using Outcome = test::SplitResult;

// Most tests here start the quill executable through test::runSplit and judge it by exit status,
// printed text and the image it leaves; the last two drive a BuildRip inside this process, where a
// progress object can cancel it or receive its exception. The fixture makes one sample disc before
// the first test and shares it, while outputs go to a scratch directory that belongs to the single
// test. Images are then read back through Iso: the place and size of a file tell whether two paths
// share data, and its bytes tell which source it came from.
std::string quillExe() { return QUILL_EXE; }

// Extent and size of every file of an image, by path.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> extents(const std::string& image)
{
    // Two paths with an equal pair point at the same stored data, which is how the tests recognise
    // a linked file. Directories are left out, so a count of 0 means that no file has that path.
    Iso iso(image);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) m[e->path()] = {e->record().extent, e->record().data_length};
    return m;
}

Bytes fileOf(const std::string& image, const std::string& path)
{
    // The image is opened anew for each call, so a rebuilt image at the same path is read afresh.
    // Callers pass paths both with and without the leading slash.
    Iso iso(image);
    return iso.get(path)->read_all();
}

Bytes sourceFile(const std::string& relative) { return readWholeFile(std::string(QUILL_SOURCE_DIR) + "/" + relative); }

// The sample disc belongs to the suite and serves as input to its tests, so a test must not change
// it; whatever a test alters or produces goes under scratch_.
class Translation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // This has to come before the call of sample(), which dereferences dir_.
        dir_ = new test::TempDir;
        Outcome r = test::runSplit(std::string(QUILL_SAMPLE_DISC_EXE) + " " + sample());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string sample() { return dir_->file("sample.iso"); }

    // Translates into a fresh folder of the scratch directory; returns the run.
    Outcome translate(const std::string& input, const std::string& outDir, const std::string& options = "")
    {
        // A folder that exists already is accepted with its contents, which lets a test put
        // overrides or an earlier output in place before the run.
        fs::create_directories(outDir);
        return test::runSplit(quillExe() + " translate " + input + " --lang en --output-dir " + outDir + " " + options);
    }

    static test::TempDir* dir_;
    test::TempDir scratch_;
};

test::TempDir* Translation::dir_ = nullptr;

}  // namespace

// Checks a single build without rips from many sides. The expected bytes are taken from the patch
// sources, the sample disc or a separate run of quill asm, so a changed patch text needs no change
// here.
TEST_F(Translation, PlainBuildFollowsTheContentRules)
{
    std::string out = scratch_.file("plain");
    fs::create_directories(out + "/update");
    // The program directory's overrides: one the archive also has (the archive wins), one it lacks.
    writeWholeFile(out + "/update/credits.txt", toBytes("user's credits"));
    writeWholeFile(out + "/update/patchlist.bin", toBytes("user's patch list"));
    Outcome r = translate(sample(), out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("start\nULKV-00561\n"), std::string::npos);
    EXPECT_NE(r.out.find("script: s_0000ess0.dat\n"), std::string::npos);
    // Topic 10 has no text in the table: the build reports the id and carries on with status 0,
    // and the id itself is expected as the topic's name further down.
    EXPECT_NE(r.out.find("Can't map 'mpt_0000ess0_10'\n"), std::string::npos);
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
    // An equal extent and length means that both directory records lead to one copy, so the
    // patched code is reached by either name.
    EXPECT_EQ(files["/PSP_GAME/SYSDIR/EBOOT.BIN"], files["/PSP_GAME/SYSDIR/BOOT.BIN"]);
    // Every script is what quill asm makes of its source.
    for (const char* name : {"s_9000sys0.dat", "s_0000ess0.dat", "s_0001ess0.dat", "s_0002nag0.dat", "s_0003nag0.dat"}) {
        std::string compiled = scratch_.file(std::string(name) + ".asm");
        // The language must be the one that translate() passes, en, or the two compilations would
        // hold different texts.
        Outcome a = test::runSplit(quillExe() + " asm " + QUILL_SOURCE_DIR + "/patch/script/" + name + ".txt " + compiled + " --lang en");
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(fileOf(iso, std::string("PSP_GAME/USRDIR/data/script/") + name), readWholeFile(compiled)) << name;
    }
    // Topic files carry the translated texts, and the ids where the table has none.
    PoTable po = PoTable::readPo(std::string(QUILL_SOURCE_DIR) + "/patch/texts/en.po");
    // BTD is read from a stream, so the extracted bytes are wrapped in one first.
    MemoryStream topics(fileOf(iso, "PSP_GAME/USRDIR/data/mp/0000ess0.btd"));
    BTD btd = BTD::read(topics);
    EXPECT_EQ(btd.topics()[0].getName(), po.find("mpt_0000ess0_0")->translation);
    // Topics and questions fall back in the same way: topic 10 keeps its id as its name, and
    // question 2 of topic 11 keeps mpq_0000ess0_11_2 as its text.
    EXPECT_EQ(btd.topics()[10].getName(), "mpt_0000ess0_10");
    EXPECT_EQ(btd.topics()[11].questions()[2].getText(), "mpq_0000ess0_11_2");
    // Pictures: the language's picture, the replacement folder's (any letter case), the game's own.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/title.gim"), sourceFile("patch/images/en/title.gim"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/start.gim"), sourceFile("patch/update/START.GIM"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/logo.gim"), fileOf(sample(), "PSP_GAME/USRDIR/data/gim/logo.gim"));
    // Replacement files: the archive's folder wins over the program directory's.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/credits.txt"), sourceFile("patch/update/credits.txt"));
    // The override lay directly in the update folder beside the output, yet it replaces an entry
    // deep in the image's tree.
    EXPECT_EQ(toString(fileOf(iso, "PSP_GAME/USRDIR/update/patchlist.bin")), "user's patch list");
    // Without rips, media keep their own extents and the dummies exist.
    EXPECT_NE(files["/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx"], files["/PSP_GAME/USRDIR/sound/dummy.adx"]);
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/sound/dummy.pmf"), sourceFile("patch/dummies/dummy.pmf"));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/sound/voice/v_0000.ahx"), fileOf(sample(), "PSP_GAME/USRDIR/sound/voice/v_0000.ahx"));
    // No temporary file is left beside the output.
    for (const auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    (void)original;
}

// A ripped file is one whose extent and size equal those of the dummy. Each rip is checked in both
// directions: the listed files must be linked, and neighbouring files that another option covers,
// or none, must not be.
TEST_F(Translation, EachRipLinksExactlyItsFilesToItsDummy)
{
    std::string base = scratch_.file("norip");
    ASSERT_EQ(translate(sample(), base).status, 0);
    // The size of a build without rips is the yardstick for the builds below.
    const std::uint64_t plainSize = fs::file_size(base + "/quill_trans.iso");
    struct Case {
        const char* flag;
        const char* dummy;
        std::vector<std::string> ripped;
        std::vector<std::string> kept;
    };
    // Music and sfx share dummy.adx, so each keeps a file that the other rips: with music,
    // bgm_1001.adx has the dummy's place and se_0000.adx does not, and with sfx it is the reverse.
    // V_9999.AHX lies in the voice folder and still has to survive the voices rip.
    const Case cases[] = {
        {"voices", "dummy.ahx", {"/PSP_GAME/USRDIR/sound/voice/v_0003.ahx", "/PSP_GAME/USRDIR/sound/voice/voice.dat"},
         {"/PSP_GAME/USRDIR/sound/voice/V_9999.AHX", "/PSP_GAME/USRDIR/sound/bgm/bgm_1002.adx"}},
        {"music", "dummy.adx", {"/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx", "/PSP_GAME/USRDIR/sound/bgm/bgm_1003.adx"},
         {"/PSP_GAME/USRDIR/sound/se/se_0000.adx"}},
        {"sfx", "dummy.adx", {"/PSP_GAME/USRDIR/sound/se/se_0000.adx"}, {"/PSP_GAME/USRDIR/sound/bgm/bgm_1001.adx"}},
        {"movies", "dummy.pmf", {"/PSP_GAME/USRDIR/data/movie/mv00.pmf", "/PSP_GAME/USRDIR/data/movie/mv01.pmf"},
         {"/PSP_GAME/USRDIR/sound/voice/v_0000.ahx"}},
    };
    for (const Case& c : cases) {
        std::string out = scratch_.file(std::string("rip-") + c.flag);
        Outcome r = translate(sample(), out, std::string("--rip ") + c.flag);
        ASSERT_EQ(r.status, 0) << c.flag << r.err;
        std::string iso = out + "/quill_trans.iso";
        auto files = extents(iso);
        // The dummy's place is looked up in each image, since leaving out data may move the files
        // that follow.
        auto dummy = files["/PSP_GAME/USRDIR/sound/" + std::string(c.dummy)];
        for (const std::string& p : c.ripped) EXPECT_EQ(files[p], dummy) << c.flag << " " << p;
        for (const std::string& p : c.kept) EXPECT_NE(files[p], dummy) << c.flag << " " << p;
        // Pointing records at the dummy is not enough: the data of the ripped files must be gone
        // from the image too.
        EXPECT_LT(fs::file_size(iso), plainSize) << c.flag;
        EXPECT_EQ(test::runSplit("isoinfo -l -i " + iso).status, 0);
    }
}

// With --cso the build leaves both an ISO and a CSO, so the CSO can be unpacked and compared byte
// for byte with the ISO of the same run.
TEST_F(Translation, CsoOutputAndCsoInput)
{
    std::string out = scratch_.file("cso");
    Outcome r = translate(sample(), out, "--cso --rip all");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string back = scratch_.file("back.iso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso decompress " + out + "/quill_trans.cso " + back).status, 0);
    EXPECT_EQ(readWholeFile(back), readWholeFile(out + "/quill_trans.iso"));

    // A CSO of the game gives the same image as the plain one.
    std::string csoInput = scratch_.file("sample.cso");
    ASSERT_EQ(test::runSplit(quillExe() + " cso compress " + sample() + " " + csoInput).status, 0);
    // The output name is fixed, so the two builds need separate folders to be compared.
    std::string fromIso = scratch_.file("from-iso"), fromCso = scratch_.file("from-cso");
    ASSERT_EQ(translate(sample(), fromIso).status, 0);
    ASSERT_EQ(translate(csoInput, fromCso).status, 0);
    // The root's recording date is the time of the build, so compare all but the directory area.
    auto a = extents(fromIso + "/quill_trans.iso"), b = extents(fromCso + "/quill_trans.iso");
    // Equal maps mean the same paths at the same places with the same sizes, so the loop below can
    // take its paths from one image and read them in both.
    EXPECT_EQ(a, b);
    for (const auto& [path, extent] : a)
        EXPECT_EQ(fileOf(fromIso + "/quill_trans.iso", path), fileOf(fromCso + "/quill_trans.iso", path)) << path;
}

// Each case plants a file under the output's name and runs a build that must fail. Afterwards that
// file must be unchanged and alone in the folder.
TEST_F(Translation, FailuresLeaveEarlierOutputsUntouched)
{
    // Images that are not the game, or not images.
    std::string plainDir = scratch_.file("plain-src");
    // This makes a readable ISO without the game's files, so the refusal comes from what the image
    // holds and not from a failed read.
    fs::create_directories(plainDir);
    writeWholeFile(plainDir + "/README.TXT", toBytes("not a game"));
    std::string plain = scratch_.file("plain.iso");
    ASSERT_EQ(test::runSplit("genisoimage -quiet -o " + plain + " " + plainDir).status, 0);
    std::string wrong = scratch_.file("wrong.iso"), lower = scratch_.file("lower.iso");
    ASSERT_EQ(test::runSplit(std::string(QUILL_SAMPLE_DISC_EXE) + " " + wrong + " --disc-id ULKV-00999").status, 0);
    ASSERT_EQ(test::runSplit(std::string(QUILL_SAMPLE_DISC_EXE) + " " + lower + " --disc-id ulkv-00561").status, 0);
    std::string cut = scratch_.file("cut.iso");
    Bytes whole = readWholeFile(sample());
    // Half of the sample disc is a damaged input rather than a wrong one, hence status 1 in the
    // table below instead of 3.
    whole.resize(whole.size() / 2);
    writeWholeFile(cut, whole);

    struct Case {
        std::string input;
        int status;
        std::string message;
    };
    // The disc id is compared exactly, so the lower-case spelling of the right id is refused as
    // well. An empty message means that the status alone is checked.
    const Case cases[] = {
        {plain, 3, "quill: ISO is not from a PSP game\n"},
        {wrong, 3, "quill: Invalid game: ULKV-00999\n"},
        {lower, 3, "quill: Invalid game: ulkv-00561\n"},
        {cut, 1, ""},
    };
    for (const Case& c : cases) {
        std::string out = scratch_.file("fail");
        fs::create_directories(out);
        writeWholeFile(out + "/quill_trans.iso", toBytes("earlier output"));
        Outcome r = translate(c.input, out, "--cso");
        EXPECT_EQ(r.status, c.status) << c.input << r.err;
        if (!c.message.empty()) {
            // Just the end of the error output is compared, so earlier lines there do not matter.
            EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
        }
        EXPECT_EQ(toString(readWholeFile(out + "/quill_trans.iso")), "earlier output");
        EXPECT_FALSE(fs::exists(out + "/quill_trans.cso"));
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++count;
        // The one entry is the planted ISO; a second one would be a leftover of the failed build.
        EXPECT_EQ(count, 1u) << "temporary files left in " << out;
    }
}

// The second run reads and replaces the same path, so the input has to stay readable until the new
// image is complete. It also shows that an image with a patched executable is accepted as a game.
TEST_F(Translation, AnEarlierOutputCanBeTheInput)
{
    std::string out = scratch_.file("again");
    ASSERT_EQ(translate(sample(), out).status, 0);
    std::string iso = out + "/quill_trans.iso";
    Outcome r = translate(iso, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::runSplit("isoinfo -l -i " + iso).status, 0);
    EXPECT_EQ(extents(iso).count("/PSP_GAME/SYSDIR/BOOT.BIN"), 1u);
}

namespace {

// Records the build's reports; cancels the build at the n-th progress call.
class Recorder : public IProgress {
public:
    // With the defaults nothing is cancelled: without a build the calls are not counted, and -1
    // could not equal a count that starts from 1.
    explicit Recorder(BuildRip* build = nullptr, int cancelAt = -1) : build_(build), cancelAt_(cancelAt) {}
    void setTitle(const std::string& t) override
    {
        // Repeated reports of the same title are stored once, so the list shows the sequence of
        // phases.
        if (titles.empty() || titles.back() != t) titles.push_back(t);
    }
    void setDescription(const std::string&) override {}
    void setProgress(std::int64_t, std::int64_t, std::int32_t) override
    {
        // The count is raised before the comparison, so cancelAt 1 cancels at the first call and
        // 70 at the seventieth. Later calls no longer match, and cancel() is called once.
        if (build_ && ++calls_ == cancelAt_) build_->cancel();
    }
    // Starting the action need not mean that it has ended: the tests call join() on the build
    // before they read error and done.
    void run(IProgressAction& action) override { action.start(*this); }
    void finished(std::exception_ptr e) override
    {
        // A null pointer stands for success, so the tests can use error itself as the condition.
        error = e;
        done = true;
    }
    std::vector<std::string> titles;
    std::exception_ptr error;
    bool done = false;

private:
    BuildRip* build_;
    int cancelAt_;
    int calls_ = 0;
};

}  // namespace

TEST_F(Translation, CancelStopsAtEveryPhaseAndCleansUp)
{
    Bytes archive = readWholeFile(QUILL_PATCH_ZIP);
    // No command line prepares this process, so the test does it in order: open the archive, load
    // the languages from it, then choose the current catalogue.
    openPatchArchive(archive);
    loadLanguages(patchArchive(), 9);
    setCurrentCatalogue(languages().at(std::size_t(defaultLanguage())));
    // Early (tree copy), middle (content look-up, writing) and late (compression).
    for (int at : {1, 70, 130, 1000}) {
        std::string out = scratch_.file("cancel");
        // The rounds share one folder name, so it is emptied first; otherwise the final check
        // could see files of an earlier round.
        fs::remove_all(out);
        fs::create_directories(out);
        BuildRip build(sample());
        build.outputDirectory = out;
        build.buildCso = true;
        Recorder progress(&build, at);
        testing::internal::CaptureStdout();
        progress.run(build);
        // The build must have ended before the capture is closed and the recorder is read.
        build.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(progress.done);
        // A build that made fewer progress calls than the chosen number would end without an
        // error. This assertion then stops the test, instead of letting a completed build pass as
        // a cancelled one.
        ASSERT_TRUE(progress.error) << "not cancelled at call " << at;
        EXPECT_EQ(messageOf(progress.error), "Translation cancelled") << at;
        EXPECT_TRUE(fs::is_empty(out)) << at;
    }
}

TEST_F(Translation, MissingArchiveEntryFailsTheBuild)
{
    std::string zip = scratch_.file("patch.zip");
    // The entry is deleted from a copy, because the other tests use the original archive.
    fs::copy_file(QUILL_PATCH_ZIP, zip);
    ASSERT_EQ(test::runSplit("7zz d " + zip + " script/s_0002nag0.dat.txt").status, 0);
    Bytes archive = readWholeFile(zip);
    openPatchArchive(archive);
    loadLanguages(patchArchive(), 9);
    setCurrentCatalogue(languages().at(std::size_t(defaultLanguage())));
    std::string out = scratch_.file("missing");
    fs::create_directories(out);
    BuildRip build(sample());
    build.outputDirectory = out;
    // This recorder cannot cancel, so an error it receives comes from the build itself.
    Recorder progress;
    testing::internal::CaptureStdout();
    progress.run(build);
    build.join();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(progress.error);
    // The message names the entry without its script/ folder.
    EXPECT_EQ(messageOf(progress.error), "Can't open or create 's_0002nag0.dat.txt'");
    EXPECT_TRUE(fs::is_empty(out));
}
