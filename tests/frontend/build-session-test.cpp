// Whole builds of the sample disc through a polled session, as a web page or a test drives
// them: the snapshot at the end holds the message of the chosen language, a cancel leaves no
// output, and a disc that is not the game ends with the build's own message.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/BuildSession.h"
#include "frontend/MainModel.h"
#include "stream/FileStream.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"
#include "translation/SampleDiscTest.h"

namespace quill::test {
namespace {

using frontend::BuildSession;
using frontend::MainModel;
using frontend::Option;
using frontend::ProgressState;

std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BuildSessionTest : public SampleDiscTest {
protected:
    void SetUp() override
    {
        openPatchArchive(embeddedPatchArchive());
        loadLanguages(patchArchive(), 9);
    }

    // A main model whose outputs go to the scratch folder, in the language `acro`.
    std::unique_ptr<MainModel> model(const std::string& acro)
    {
        auto m = std::make_unique<MainModel>();
        m->setProgramDirectory(scratch_.path().string());
        for (int i = 0; i < int(languages().size()); ++i)
            if (languages()[std::size_t(i)]->get("lang/acro") == acro) m->chooseLanguage(i);
        return m;
    }
};

TEST_F(BuildSessionTest, SuccessInTheChosenLanguage)
{
    struct Case {
        const char* language;
        bool cso;
        bool chd;
        const char* caption;
        const char* text;
        std::vector<std::string> outputs;
    } cases[] = {
        {"en", false, false, "finished!", "game translated successfully to english!", {"quill_trans.iso"}},
        {"en",
         false,
         true,
         "finished!",
         "game translated successfully to english!",
         {"quill_trans.chd", "quill_trans.iso"}},
        {"es",
         true,
         false,
         "¡Terminado!",
         "¡El juego se ha traducido al español con éxito!",
         {"quill_trans.cso", "quill_trans.iso"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MainModel> m = model(c.language);
        m->setOption(Option::Cso, c.cso);
        m->setOption(Option::Chd, c.chd);
        m->setOption(Option::Voices, true);
        std::unique_ptr<BuildRip> build = m->buildFor(sample());
        EXPECT_TRUE(build->options().ripVoices);
        const std::string note = m->outputNoteFor(*build);
        EXPECT_EQ(note, "");
        BuildSession session(std::move(build), note);
        std::atomic<int> changes{0};
        session.onChange = [&] { ++changes; };
        EXPECT_EQ(session.snapshot().state, ProgressState::Idle);
        session.start();
        session.wait();
        frontend::ProgressSnapshot s = session.snapshot();
        EXPECT_TRUE(session.ended());
        EXPECT_EQ(s.state, ProgressState::Succeeded);
        EXPECT_TRUE(s.hasMessage);
        EXPECT_FALSE(s.messageIsError);
        EXPECT_EQ(s.messageCaption, c.caption);
        EXPECT_EQ(s.messageText, c.text);
        EXPECT_EQ(s.title, currentText(c.cso   ? "patch/writting_cso"
                                       : c.chd ? "patch/writting_chd"
                                               : "patch/writting_data"));
        EXPECT_GT(changes.load(), 3);
        EXPECT_EQ(filesIn(scratch_.path()), c.outputs);
        for (const std::string& name : c.outputs) std::filesystem::remove(scratch_.file(name));
    }
}

// Cancel at the first report: the build stops, shows nothing and leaves nothing.
TEST_F(BuildSessionTest, CancelLeavesNoOutput)
{
    std::unique_ptr<MainModel> m = model("en");
    BuildSession session(m->buildFor(sample()));
    std::atomic<bool> asked{false};
    session.onChange = [&] {
        if (!asked.exchange(true)) session.cancel();
    };
    session.start();
    session.wait();
    frontend::ProgressSnapshot s = session.snapshot();
    EXPECT_EQ(s.state, ProgressState::Cancelled);
    EXPECT_FALSE(s.hasMessage);
    EXPECT_EQ(s.cancelText, "Cancelling...");
    EXPECT_TRUE(filesIn(scratch_.path()).empty());
    // A second cancel after the end changes nothing.
    session.cancel();
    EXPECT_EQ(session.snapshot().state, ProgressState::Cancelled);
}

// A front end whose own thread may wait (a web page's worker) runs the build where it stands:
// every report comes on that thread, and a cancel asked from a report stops it the same way.
TEST_F(BuildSessionTest, RunsOnTheCallingThread)
{
    for (bool cancel : {false, true}) {
        std::unique_ptr<MainModel> m = model("en");
        BuildSession session(m->buildFor(sample()));
        const std::thread::id caller = std::this_thread::get_id();
        int changes = 0;
        bool elsewhere = false;
        session.onChange = [&] {
            elsewhere |= std::this_thread::get_id() != caller;
            if (++changes == 1 && cancel) session.cancel();
        };
        session.runHere();
        EXPECT_TRUE(session.ended());
        EXPECT_FALSE(elsewhere);
        EXPECT_GT(changes, 3);
        EXPECT_EQ(session.snapshot().state, cancel ? ProgressState::Cancelled : ProgressState::Succeeded);
        EXPECT_EQ(filesIn(scratch_.path()),
                  cancel ? std::vector<std::string>{} : std::vector<std::string>{"quill_trans.iso"});
        for (const std::string& name : filesIn(scratch_.path())) std::filesystem::remove(scratch_.file(name));
    }
}

TEST_F(BuildSessionTest, NotTheGame)
{
    const std::string wrong = scratch_.file("wrong.iso");
    ASSERT_EQ(makeSampleDisc(wrong, "--disc-id ULKV-00999").status, 0);
    const std::string empty = scratch_.file("zeros.iso");
    writeWholeFile(empty, Bytes(64 * 1024, 0));
    struct Case {
        std::string image;
        const char* language;
        const char* text;
    } cases[] = {
        {wrong, "en", "Invalid game: ULKV-00999"},
        {wrong, "es", "Juego no válido: ULKV-00999"},
    };
    // The kind a display puts in its own words: another game.
    for (const Case& c : cases) {
        std::unique_ptr<MainModel> m = model(c.language);
        m->setProgramDirectory(scratch_.path().string());
        BuildSession session(m->buildFor(c.image));
        session.start();
        session.wait();
        frontend::ProgressSnapshot s = session.snapshot();
        EXPECT_EQ(s.state, ProgressState::Failed);
        EXPECT_TRUE(s.messageIsError);
        EXPECT_EQ(s.messageCaption, currentText("patch_error/finished_error_title"));
        EXPECT_EQ(s.messageText, c.text);
        EXPECT_EQ(s.failureKind, FailureKind::OtherGame);
    }
    // A file that is no image at all fails with the reader's message, as not an image; so does
    // one that is not there.
    for (const std::string& image : {empty, scratch_.file("missing.iso")}) {
        std::unique_ptr<MainModel> m = model("en");
        BuildSession session(m->buildFor(image));
        session.start();
        session.wait();
        EXPECT_EQ(session.snapshot().state, ProgressState::Failed);
        EXPECT_FALSE(session.snapshot().messageText.empty());
        EXPECT_EQ(session.snapshot().failureKind, FailureKind::NotImage) << image;
    }
    EXPECT_EQ(filesIn(scratch_.path()), (std::vector<std::string>{"wrong.iso", "zeros.iso"}));
}

// A copy of the disc cut off (a download that stopped) is a damaged image, wherever the build
// first reaches past its end: in the files of the disc, or in its directories already.
TEST_F(BuildSessionTest, CutOffImageIsDamaged)
{
    const Bytes whole = readWholeFile(sample());
    struct Case {
        std::size_t keep;
        FailureKind kind;
    } cases[] = {
        {whole.size() * 4 / 5, FailureKind::Damaged},
        {whole.size() / 4, FailureKind::Damaged},
        // Not even the volume descriptor: nothing says it is a disc image at all.
        {16 * 2048, FailureKind::NotImage},
    };
    for (const Case& c : cases) {
        const std::string cut = scratch_.file("cut.iso");
        writeWholeFile(cut, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep)));
        std::unique_ptr<MainModel> m = model("en");
        BuildSession session(m->buildFor(cut));
        session.runHere();
        const frontend::ProgressSnapshot s = session.snapshot();
        EXPECT_EQ(s.state, ProgressState::Failed) << c.keep;
        EXPECT_EQ(s.failureKind, c.kind) << c.keep << ": " << s.messageText;
        EXPECT_EQ(filesIn(scratch_.path()), std::vector<std::string>{"cut.iso"});
    }
}

// A disk that fills up while the image is written ends the build as no room, with the write's
// own message, and leaves no output: /dev/full stands for the full disk, where every write
// fails with ENOSPC.
TEST_F(BuildSessionTest, FullDiskIsNoRoom)
{
    class FullDiskBuild : public BuildRip {
    public:
        using BuildRip::BuildRip;
        StreamPtr createOutput(const std::string&) override
        {
            return std::make_shared<FileStream>("/dev/full", FileMode::ReadWrite, 0);
        }
    };
    std::unique_ptr<MainModel> m = model("en");
    BuildSession session(std::make_unique<FullDiskBuild>(m->buildFor(sample())->options()));
    session.runHere();
    const frontend::ProgressSnapshot s = session.snapshot();
    EXPECT_EQ(s.state, ProgressState::Failed);
    EXPECT_EQ(s.failureKind, FailureKind::NoRoom);
    EXPECT_NE(s.messageText.find("Can't write"), std::string::npos) << s.messageText;
    EXPECT_NE(s.messageText.find(std::strerror(ENOSPC)), std::string::npos) << s.messageText;
    EXPECT_TRUE(filesIn(scratch_.path()).empty());
}

}  // namespace
}  // namespace quill::test
