// The progress model: the bar's scaling, the texts, the rate and time left of a phase, Cancel,
// and the message each end of a build shows, in the chosen language.
#include <gtest/gtest.h>

#include "TestArchive.h"
#include "frontend/PhaseMeter.h"
#include "frontend/ProgressModel.h"
#include "translation/BuildRip.h"

namespace quill::test {
namespace {

using frontend::PhaseMeter;
using frontend::ProgressModel;
using frontend::ProgressState;

class ProgressModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestArchive();
        setCurrentCatalogue(languages()[std::size_t(languageIndex("en"))]);
    }

    // A clock the test moves by hand.
    double now_ = 100.0;
    ProgressModel::Clock clock_ = [this] { return now_; };
};

TEST_F(ProgressModelTest, BarScaling)
{
    struct Case {
        std::int64_t current, total;
        const char* counter;
        std::int32_t maximum, value;
    } cases[] = {
        {5, 10, "5/10", 10, 5},
        {123456, 1000000, "1234/10000", 10000, 1234},
        {65535, 65535, "65535/65535", 65535, 65535},
        {65536, 65536, "6553/6553", 6553, 6553},
        {3000000000, 6000000000, "30000/60000", 60000, 30000},
        {0, 0, "0/0", 0, 0},
    };
    for (const Case& c : cases) {
        ProgressModel m(clock_);
        m.setProgress(c.current, c.total);
        EXPECT_EQ(m.counter(), c.counter);
        EXPECT_EQ(m.barMaximum(), c.maximum);
        EXPECT_EQ(m.barValue(), c.value);
        EXPECT_DOUBLE_EQ(m.snapshot().fraction, c.total ? double(c.value) / double(c.maximum) : 0.0);
    }
}

TEST_F(ProgressModelTest, Texts)
{
    ProgressModel m(clock_);
    EXPECT_EQ(m.counter(), "0/0");
    EXPECT_EQ(m.cancelText(), "&Cancel");
    EXPECT_TRUE(m.setTitle("Writting data..."));
    EXPECT_FALSE(m.setTitle("Writting data..."));
    EXPECT_TRUE(m.setDescription("/PSP_GAME/SYSDIR/BOOT.BIN"));
    EXPECT_FALSE(m.setDescription("/PSP_GAME/SYSDIR/BOOT.BIN"));
    frontend::ProgressSnapshot s = m.snapshot();
    EXPECT_EQ(s.title, "Writting data...");
    EXPECT_EQ(s.description, "/PSP_GAME/SYSDIR/BOOT.BIN");
    EXPECT_EQ(s.state, ProgressState::Idle);
    EXPECT_FALSE(s.hasMessage);

    setCurrentCatalogue(std::make_shared<Ini>());
    EXPECT_EQ(ProgressModel(clock_).cancelText(), "app/cancel");
}

// The rate and the time left come from the bytes of the phase, measured from its title on.
TEST_F(ProgressModelTest, RateAndTimeLeft)
{
    ProgressModel m(clock_);
    m.start();
    m.setTitle("Writting data...");
    m.setBytes(10'000'000, 100'000'000);
    // Too early to say.
    frontend::ProgressSnapshot s = m.snapshot();
    EXPECT_TRUE(s.countsBytes);
    EXPECT_DOUBLE_EQ(s.fraction, 0.1);
    EXPECT_EQ(s.rate, "");
    EXPECT_EQ(s.timeLeft, "--:--");
    EXPECT_EQ(s.secondsLeft, -1);

    now_ += 2.0;  // 20 MB in 2 s: 10 MB/s, 8 s left
    m.setBytes(20'000'000, 100'000'000);
    s = m.snapshot();
    EXPECT_DOUBLE_EQ(s.megabytesPerSecond, 10.0);
    EXPECT_EQ(s.rate, "10.0 MB/s");
    EXPECT_DOUBLE_EQ(s.secondsLeft, 8.0);
    EXPECT_EQ(s.timeLeft, "00:08");

    // A new phase measures from its own start.
    m.setTitle("Creating CSO file");
    s = m.snapshot();
    EXPECT_FALSE(s.countsBytes);
    EXPECT_EQ(s.rate, "");
    now_ += 100.0;
    m.setBytes(50'000'000, 100'000'000);
    s = m.snapshot();
    EXPECT_EQ(s.rate, "0.5 MB/s");
    EXPECT_EQ(s.timeLeft, "01:40");

    // A phase counted in steps has a time left but no rate.
    m.setTitle("Creating ISO structure");
    m.setProgress(1, 4);
    now_ += 10.0;
    s = m.snapshot();
    EXPECT_EQ(s.rate, "");
    EXPECT_DOUBLE_EQ(s.secondsLeft, 30.0);

    // Nothing is left once it has ended.
    m.finish(nullptr);
    EXPECT_EQ(m.snapshot().timeLeft, "--:--");
}

// What a display that draws from snapshots reads besides the texts: the numbers the fraction is
// of, the phase, and whether the time left is shown.
TEST_F(ProgressModelTest, SnapshotNumbers)
{
    ProgressModel m(clock_);
    m.start();
    frontend::ProgressSnapshot s = m.snapshot();
    EXPECT_EQ(s.phase, 0u);
    EXPECT_FALSE(s.showsTimeLeft);
    m.setTitle("Creating ISO structure");
    m.setProgress(123456, 1000000);  // the bar is scaled, the numbers are not
    s = m.snapshot();
    EXPECT_EQ(s.phase, 1u);
    EXPECT_EQ(s.counter, "1234/10000");
    EXPECT_EQ(s.done, 123456u);
    EXPECT_EQ(s.total, 1000000u);
    EXPECT_FALSE(s.showsTimeLeft);  // not measured yet
    now_ += 10.0;
    EXPECT_TRUE(m.snapshot().showsTimeLeft);

    // Bytes make the numbers of the phase; a new phase begins with none, and a phase that moves
    // bytes shows its time left ("--:--") from the start.
    m.setTitle("Writting data...");
    s = m.snapshot();
    EXPECT_EQ(s.phase, 2u);
    EXPECT_EQ(s.done, 0u);
    EXPECT_EQ(s.total, 0u);
    m.setBytes(5, 50);
    m.setProgress(1, 2);
    s = m.snapshot();
    EXPECT_EQ(s.done, 5u);
    EXPECT_EQ(s.total, 50u);
    EXPECT_TRUE(s.showsTimeLeft);
    EXPECT_EQ(s.timeLeft, "--:--");
    // The same title again is the same phase.
    m.setTitle("Writting data...");
    EXPECT_EQ(m.snapshot().phase, 2u);

    m.finish(nullptr);
    EXPECT_FALSE(m.snapshot().showsTimeLeft);
}

// A display drawing from snapshots draws a new phase, its first numbers, each tenth of it and
// the end at once, otherwise at most every tenth of a second.
TEST_F(ProgressModelTest, DrawThrottle)
{
    frontend::DrawThrottle throttle;
    frontend::ProgressSnapshot s;
    struct Step {
        double now;
        std::uint64_t phase;
        std::uint64_t done;
        std::uint64_t total;
        ProgressState state;
        bool shows;
    } steps[] = {
        {0.00, 1, 0, 0, ProgressState::Running, true},       // the first
        {0.05, 1, 0, 0, ProgressState::Running, false},      // too soon
        {0.06, 1, 0, 10, ProgressState::Running, true},      // the phase's first numbers
        {0.07, 1, 1, 10, ProgressState::Running, true},      // its next tenth
        {0.08, 1, 1, 10, ProgressState::Running, false},     // too soon
        {0.09, 1, 1, 10, ProgressState::Cancelling, false},  // too soon
        {0.17, 1, 1, 10, ProgressState::Running, true},      // a tenth of a second later
        {0.18, 1, 15, 10, ProgressState::Running, true},     // all of it (past the end)
        {0.19, 2, 0, 0, ProgressState::Running, true},       // a new phase
        {0.20, 2, 0, 0, ProgressState::Running, false},     {0.21, 2, 0, 0, ProgressState::Failed, true},  // the end
        {0.22, 2, 0, 0, ProgressState::Failed, false},
    };
    for (const Step& step : steps) {
        s.phase = step.phase;
        s.done = step.done;
        s.total = step.total;
        s.state = step.state;
        s.hasMessage = step.state == ProgressState::Failed;
        EXPECT_EQ(throttle.shows(s, step.now), step.shows) << step.now;
    }
    // A cancelled end has no message but is an end all the same.
    frontend::DrawThrottle other;
    EXPECT_TRUE(other.shows(1, 3, false, 0.0));
    EXPECT_TRUE(other.shows(1, 3, true, 0.01));
}

// A new phase is drawn on its title, before its description is there: that description, the
// first of the phase, is drawn at once too, so that the phase does not go on showing the file
// of the one before; later descriptions wait like numbers do.
TEST_F(ProgressModelTest, DrawsAPhasesFirstDescription)
{
    double now = 0;
    ProgressModel m([&now] { return now; });
    frontend::DrawThrottle throttle;
    auto shows = [&] { return throttle.shows(m.phase(), m.tenth(), m.ended(), now, m.described()); };
    m.start();
    m.setTitle("Writting data...");
    m.setDescription("PSP_GAME/USRDIR/movie.pmf");
    EXPECT_TRUE(shows());
    now = 5;
    m.setTitle("Creating CSO file");
    now += 0.001;
    EXPECT_TRUE(shows());  // the title, still with the file of the phase before
    now += 0.001;
    EXPECT_FALSE(shows());
    m.setDescription("quill_trans.cso");
    EXPECT_TRUE(shows());
    EXPECT_EQ(m.snapshot().description, "quill_trans.cso");
    now += 0.001;
    m.setDescription("another");
    EXPECT_FALSE(shows());
    now += frontend::DrawThrottle::kInterval;
    EXPECT_TRUE(shows());
}

// The end of a failed build tells the kind its thrower gave it, for a sentence of the display's
// own; an exception that is not quill's, a success and a cancel have none.
TEST_F(ProgressModelTest, FailureKinds)
{
    struct Case {
        std::exception_ptr error;
        ProgressState state;
        FailureKind kind;
    } cases[] = {
        {std::make_exception_ptr(Error("Can't write 'x': No space left on device", FailureKind::NoRoom)),
         ProgressState::Failed, FailureKind::NoRoom},
        {std::make_exception_ptr(Error("Can't open 'x': Permission denied", FailureKind::StorageRefused)),
         ProgressState::Failed, FailureKind::StorageRefused},
        {std::make_exception_ptr(DiscCheckError("Invalid game: ULKV-00999", FailureKind::OtherGame)),
         ProgressState::Failed, FailureKind::OtherGame},
        {std::make_exception_ptr(DiscCheckError("short", FailureKind::Damaged)), ProgressState::Failed,
         FailureKind::Damaged},
        {std::make_exception_ptr(Error("not one", FailureKind::NotImage)), ProgressState::Failed,
         FailureKind::NotImage},
        {std::make_exception_ptr(Error("plain")), ProgressState::Failed, FailureKind::Other},
        {std::make_exception_ptr(std::runtime_error("foreign")), ProgressState::Failed, FailureKind::Other},
        {nullptr, ProgressState::Succeeded, FailureKind::Other},
        {std::make_exception_ptr(CancelledError("Translation cancelled")), ProgressState::Cancelled,
         FailureKind::Other},
    };
    for (const Case& c : cases) {
        ProgressModel m(clock_);
        m.start();
        m.finish(c.error);
        EXPECT_EQ(m.snapshot().state, c.state);
        EXPECT_EQ(m.snapshot().failureKind, c.kind);
        EXPECT_EQ(m.failureKind(), c.kind);
    }
}

TEST(PhaseMeter, ClockText)
{
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},      {59.9, "00:59"},      {65, "01:05"},     {3599, "59:59"}, {3600, "1:00:00"},
        {3723, "1:02:03"}, {359999, "99:59:59"}, {360000, "--:--"}, {-1, "--:--"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PhaseMeter::clockText(seconds), text) << seconds;
}

TEST_F(ProgressModelTest, Cancel)
{
    ProgressModel m(clock_);
    // Nothing runs yet: Cancel only closes.
    EXPECT_EQ(m.cancel(), ProgressModel::CancelAnswer::Close);
    m.start();
    EXPECT_EQ(m.cancel(), ProgressModel::CancelAnswer::Stop);
    EXPECT_EQ(m.state(), ProgressState::Cancelling);
    EXPECT_EQ(m.cancelText(), "Cancelling...");
    EXPECT_FALSE(m.cancelEnabled());
    EXPECT_TRUE(m.running());
    EXPECT_EQ(m.cancel(), ProgressModel::CancelAnswer::Ignore);
    m.finish(std::make_exception_ptr(CancelledError("Translation cancelled")));
    EXPECT_EQ(m.state(), ProgressState::Cancelled);
    EXPECT_FALSE(m.hasMessage());
    EXPECT_EQ(m.cancel(), ProgressModel::CancelAnswer::Close);
}

TEST_F(ProgressModelTest, EndMessages)
{
    struct Case {
        const char* language;
        bool fails;
        bool cancelFirst;
        ProgressState state;
        const char* caption;
        const char* text;
    } cases[] = {
        {"en", false, false, ProgressState::Succeeded, "finished!", "game translated successfully to english!"},
        {"en", true, false, ProgressState::Failed, "error!", "Invalid game: ULKV-00000"},
        {"es", false, false, ProgressState::Succeeded, "¡Terminado!",
         "¡El juego se ha traducido al español con éxito!"},
        {"es", true, false, ProgressState::Failed, "¡Error!", "Invalid game: ULKV-00000"},
        // Past stopping when Cancel came: the build's own end is shown.
        {"en", false, true, ProgressState::Succeeded, "finished!", "game translated successfully to english!"},
        {"en", true, true, ProgressState::Failed, "error!", "Invalid game: ULKV-00000"},
    };
    for (const Case& c : cases) {
        setCurrentCatalogue(languages()[std::size_t(languageIndex(c.language))]);
        ProgressModel m(clock_);
        m.start();
        if (c.cancelFirst) m.cancel();
        m.finish(c.fails ? std::make_exception_ptr(Error("Invalid game: ULKV-00000")) : nullptr);
        frontend::ProgressSnapshot s = m.snapshot();
        EXPECT_EQ(s.state, c.state);
        EXPECT_TRUE(s.hasMessage);
        EXPECT_EQ(s.messageIsError, c.fails);
        EXPECT_EQ(s.messageCaption, c.caption);
        EXPECT_EQ(s.messageText, c.text);
        // Only the first end counts.
        m.finish(std::make_exception_ptr(Error("later")));
        EXPECT_EQ(m.snapshot().messageText, c.text);
    }
}

TEST_F(ProgressModelTest, SuccessSaysWhereWhenElsewhere)
{
    ProgressModel m(clock_);
    m.setOutputDirectory("/home/player/games");
    m.start();
    m.finish(nullptr);
    EXPECT_EQ(m.messageText(),
              "game translated successfully to english!\n\nThe translated image is in /home/player/games");
}

// Every window shows what the model gives: a name from the image, in the entry at hand or in
// the message of a failure, arrives with its control characters escaped.
TEST_F(ProgressModelTest, TextsFromTheImageAreEscaped)
{
    ProgressModel m(clock_);
    EXPECT_TRUE(m.setDescription("/PSP_GAME/\x1b]0;owned\x07.BIN"));
    EXPECT_FALSE(m.setDescription("/PSP_GAME/\x1b]0;owned\x07.BIN"));
    EXPECT_EQ(m.snapshot().description, "/PSP_GAME/\\x1b]0;owned\\x07.BIN");
    m.start();
    m.finish(std::make_exception_ptr(Error("Invalid game: UL\x1b]0;ow\x07K\nsecond line")));
    EXPECT_EQ(m.messageText(), "Invalid game: UL\\x1b]0;ow\\x07K\nsecond line");
}

}  // namespace
}  // namespace quill::test
