// The build a window keeps from Translate until its worker has ended, with an interface thread
// the test pumps by hand: a shown end releases it at once, a window closed early leaves it to
// the reaper, a build that cannot start leaves nothing behind, and a window that goes away stops
// its build and waits for it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "LinkTestUtil.h"
#include "TestArchive.h"
#include "TestUtil.h"
#include "base/Error.h"
#include "frontend/BuildJob.h"

namespace quill::test {
namespace {

using frontend::BuildJob;
using frontend::ProgressLink;

// A build that does nothing but wait: until `open` is set, or (with `untilCancelled`) until
// cancel(), reporting a title to its link on every round so that it needs the interface thread.
class WaitingBuild : public BuildRip {
public:
    WaitingBuild(ProgressLink& link, std::atomic<bool>& open, bool untilCancelled = false)
        : BuildRip(std::string("unused.iso")), link_(link), open_(open), untilCancelled_(untilCancelled)
    {
    }
    ~WaitingBuild() override { join(); }

protected:
    void build() override
    {
        while (!open_) {
            if (untilCancelled_) checkCancelled();
            link_.setTitle("waiting");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    ProgressLink& link_;
    std::atomic<bool>& open_;
    bool untilCancelled_;
};

// A build whose thread cannot be started.
class UnstartableBuild : public BuildRip {
public:
    UnstartableBuild() : BuildRip(std::string("unused.iso")) {}
    void start(IProgress&) override { fail("Can't start the build's thread"); }
};

class BuildJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestArchive();
        setCurrentCatalogue(languages()[std::size_t(languageIndex("en"))]);
    }

    std::shared_ptr<PumpedThread> ui_ = std::make_shared<PumpedThread>();
    RecordingView view_;
    std::shared_ptr<ProgressLink> link_ = std::make_shared<ProgressLink>(ui_, &view_);
    std::atomic<bool> open_{false};
};

// As a progress window whose end was shown: the worker only returns after that, so the job is
// released at once.
TEST_F(BuildJobTest, AShownEndReleasesTheJob)
{
    BuildJob job;
    open_ = true;
    BuildJob::After after = job.run(std::make_unique<WaitingBuild>(*link_, open_), link_, [&](BuildRip& b) {
        EXPECT_TRUE(job.busy());
        b.start(*link_);
        ui_->pumpUntil([&] { return link_->ended(); });
        return true;
    });
    EXPECT_EQ(after, BuildJob::After::Released);
    EXPECT_FALSE(job.busy());
    EXPECT_EQ(view_.calls.back(), "finished");
}

// The progress window closed while the build runs: the job stays busy (no second build) until
// the reaper finds the worker ended.
TEST_F(BuildJobTest, AWindowClosedEarlyLeavesTheJobToTheReaper)
{
    BuildJob job;
    BuildJob::After after = job.run(std::make_unique<WaitingBuild>(*link_, open_), link_, [&](BuildRip& b) {
        b.start(*link_);
        ui_->pumpUntil([&] { return view_.calls.size() >= 1; });
        link_->detach();
        return false;
    });
    EXPECT_EQ(after, BuildJob::After::Reap);
    EXPECT_TRUE(job.busy());
    EXPECT_FALSE(job.reap());
    EXPECT_THROW_MSG(job.run(std::make_unique<WaitingBuild>(*link_, open_), link_, [](BuildRip&) { return true; }),
                     "A build is already running");
    open_ = true;
    ui_->pumpUntil([&] { return job.reap(); });
    EXPECT_FALSE(job.busy());
    EXPECT_EQ(view_.calls, std::vector<std::string>{"title waiting"});
}

// A build that cannot start: its failure goes on to the window's failure policy, and the job is
// free for the next build.
TEST_F(BuildJobTest, AFailedStartLeavesNothing)
{
    BuildJob job;
    EXPECT_THROW_MSG(job.run(std::make_unique<UnstartableBuild>(), link_,
                             [&](BuildRip& b) {
                                 b.start(*link_);
                                 return false;
                             }),
                     "Can't start the build's thread");
    EXPECT_FALSE(job.busy());
    EXPECT_TRUE(job.reap());
    open_ = true;
    EXPECT_EQ(job.run(std::make_unique<WaitingBuild>(*link_, open_), link_,
                      [&](BuildRip& b) {
                          b.start(*link_);
                          ui_->pumpUntil([&] { return link_->ended(); });
                          return true;
                      }),
              BuildJob::After::Released);
}

// The window goes away under a running build: the build is asked to stop, and its last reports
// are let through until its worker has ended.
TEST_F(BuildJobTest, DrainStopsTheBuildAndWaitsForIt)
{
    BuildJob job;
    job.run(std::make_unique<WaitingBuild>(*link_, open_, true), link_, [&](BuildRip& b) {
        b.start(*link_);
        ui_->pumpUntil([&] { return view_.calls.size() >= 1; });
        return false;
    });
    ASSERT_TRUE(job.busy());
    int pumps = 0;
    job.drain([&] {
        ++pumps;
        ui_->pumpOnce();
    });
    EXPECT_FALSE(job.busy());
    EXPECT_GE(pumps, 1);
    EXPECT_EQ(view_.calls.back(), "failed Translation cancelled");
    // Nothing left to drain.
    job.drain([] { FAIL() << "no build to wait for"; });
}

}  // namespace
}  // namespace quill::test
