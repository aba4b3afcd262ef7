// The link between a worker and a progress window, with an interface thread that the test pumps
// by hand: the calls arrive in order and the worker waits for each, the step and the repeated
// texts spare it round trips, and a window that has gone drops the calls.
#include <thread>

#include <gtest/gtest.h>

#include "LinkTestUtil.h"
#include "base/Error.h"
#include "frontend/ProgressLink.h"

namespace quill::test {
namespace {

using frontend::ProgressLink;

TEST(ProgressLink, WorkerCallsArriveInOrderAndWait)
{
    auto ui = std::make_shared<PumpedThread>();
    RecordingView view;
    ProgressLink link(ui, &view);
    std::vector<std::size_t> seen;  // how many calls the view had right after each call
    std::thread worker([&] {
        link.setTitle("one");
        seen.push_back(view.calls.size());
        link.setTitle("one");  // the same text again: not sent
        link.setDescription("a");
        seen.push_back(view.calls.size());
        for (int i = 0; i < 23; ++i) link.setProgress(i, 22, 11);  // calls 0, 11 and 22 show
        seen.push_back(view.calls.size());
        link.setProgress(7, 9, 0);  // a step below 1 shows every call
        link.setTitle("two");
        link.finished(nullptr);
    });
    ui->pumpUntil([&] { return link.ended(); });
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 5}));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"title one", "description a", "progress 0/22", "progress 11/22",
                                                    "progress 22/22", "progress 7/9", "title two", "finished"}));
}

// The bytes reach the window at most ten times a second, and their end always.
TEST(ProgressLink, BytesAreThinnedOut)
{
    auto ui = std::make_shared<PumpedThread>();
    RecordingView view;
    ProgressLink link(ui, &view);
    std::thread worker([&] {
        for (std::uint64_t i = 0; i <= 1000; ++i) link.setBytes(i, 1000);
        link.finished(nullptr);
    });
    ui->pumpUntil([&] { return link.ended(); });
    worker.join();
    ASSERT_GE(view.calls.size(), 3u);
    EXPECT_LT(view.calls.size(), 100u);
    EXPECT_EQ(view.calls.front(), "bytes 0/1000");
    EXPECT_EQ(view.calls[view.calls.size() - 2], "bytes 1000/1000");
}

// On the interface thread every call is carried out at once, a repeated text too.
TEST(ProgressLink, InterfaceThreadCallsAreImmediate)
{
    auto ui = std::make_shared<PumpedThread>();
    RecordingView view;
    ProgressLink link(ui, &view);
    link.setTitle("x");
    link.setTitle("x");
    link.setBytes(1, 2);
    link.finished(std::make_exception_ptr(Error("broken")));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"title x", "title x", "bytes 1/2", "failed broken"}));
    EXPECT_TRUE(link.ended());
}

// Once the window has gone, calls do nothing and finished() still returns.
TEST(ProgressLink, DetachedLinkDropsCalls)
{
    auto ui = std::make_shared<PumpedThread>();
    RecordingView view;
    ProgressLink link(ui, &view);
    link.detach();
    std::thread worker([&] {
        link.setTitle("late");
        link.setDescription("late");
        link.setProgress(1, 2, 1);
        link.setBytes(2, 2);
        link.finished(std::make_exception_ptr(Error("late")));
    });
    ui->pumpUntil([&] { return link.ended(); });
    worker.join();
    link.setTitle("later");
    link.finished(nullptr);
    EXPECT_TRUE(view.calls.empty());
}

}  // namespace
}  // namespace quill::test
