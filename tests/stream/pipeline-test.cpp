// OrderedPipeline: jobs come back in the order they were handed over whichever thread ends
// first, no more are in flight than it has slots, a worker's failure comes out at its own job,
// and clearing or ending the pipeline half-way leaves no thread behind.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "base/Error.h"
#include "platform/Platform.h"
#include "stream/OrderedPipeline.h"

using namespace quill;
using quill::test::threadCount;

namespace {

struct Job {
    int n = 0;
    long result = 0;
};

// Runs `jobs` jobs through p, keeping it as full as it goes; returns the results in the order
// they came back.
std::vector<long> runAll(OrderedPipeline<Job>& p, int jobs)
{
    std::vector<long> got;
    int next = 0;
    while (next < jobs || !p.empty()) {
        while (next < jobs && !p.full()) {
            p.next().n = next++;
            p.submit();
        }
        EXPECT_LE(p.in_flight(), p.capacity());
        got.push_back(p.front().result);
        p.pop();
    }
    return got;
}

}  // namespace

// 2 workers, and 0: inline on the consumer's thread, as a build without threads always runs.
constexpr unsigned kThreadCounts[] = {2, 0};

TEST(OrderedPipeline, ResultsComeBackInOrder)
{
    for (unsigned threads : kThreadCounts)
        for (int jobs : {0, 1, 7, 500}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << jobs << " jobs");
            // Uneven work, so that later jobs often finish first.
            OrderedPipeline<Job> p(threads, 3, [](Job& j, unsigned) {
                long r = 0;
                for (int i = 0; i < (j.n % 4 == 0 ? 20000 : 10); ++i) r += i % 7;
                j.result = long(j.n) * j.n + (r > 0 ? 0 : 1);
            });
            std::vector<long> expected;
            for (int i = 0; i < jobs; ++i) expected.push_back(long(i) * i);
            EXPECT_EQ(runAll(p, jobs), expected);
        }
}

TEST(OrderedPipeline, AFailedJobFailsWhereTheConsumerReachesIt)
{
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        OrderedPipeline<Job> p(threads, 4, [](Job& j, unsigned) {
            if (j.n == 5) throw Error("job 5 failed");
            j.result = j.n;
        });
        for (int i = 0; i < 4; ++i) {
            p.next().n = i;
            p.submit();
        }
        int next = 4;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.front().result, i);
            p.pop();
            p.next().n = next++;
            p.submit();
        }
        // Job 5 fails, and keeps failing until it is dropped; the later ones were done all the same.
        EXPECT_THROW_MSG(p.front(), "job 5 failed");
        EXPECT_THROW_MSG(p.front(), "job 5 failed");
        p.clear();
        EXPECT_TRUE(p.empty());
        p.next().n = 40;
        p.submit();
        EXPECT_EQ(p.front().result, 40);
    }
}

TEST(OrderedPipeline, InlineRunsEveryJobOnTheConsumersThreadAndStartsNone)
{
    const unsigned before = threadCount();
    const std::thread::id consumer = std::this_thread::get_id();
    std::vector<unsigned> workers;
    OrderedPipeline<Job> p(0, 3, [&](Job& j, unsigned worker) {
        EXPECT_EQ(std::this_thread::get_id(), consumer);
        workers.push_back(worker);
        j.result = j.n + 1;
    });
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(p.threads(), 1u);
    // The slots still bound what is in flight.
    for (int i = 0; i < 3; ++i) {
        p.next().n = i;
        p.submit();
    }
    EXPECT_TRUE(p.full());
    EXPECT_THROW(p.next(), std::logic_error);
    EXPECT_EQ(p.front().result, 1);
    p.clear();
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(workers, std::vector<unsigned>(3, 0u));
}

TEST(OrderedPipeline, ClearingOrEndingHalfWayLeavesNoThreadBehind)
{
    const unsigned before = threadCount();
    std::atomic<int> started{0};
    {
        OrderedPipeline<Job>* self = nullptr;
        // Jobs that would run for ever unless the pipeline asks them to stop.
        OrderedPipeline<Job> p(2, 4, [&](Job&, unsigned) {
            ++started;
            while (!self->stopping()) std::this_thread::yield();
        });
        self = &p;
        EXPECT_EQ(threadCount(), before + 2);
        for (int i = 0; i < 4; ++i) {
            p.next();
            p.submit();
        }
        while (started < 2) std::this_thread::yield();
        p.clear();
        // The two queued jobs never started.
        EXPECT_EQ(started, 2);
        EXPECT_TRUE(p.empty());
        for (int i = 0; i < 3; ++i) {
            p.next();
            p.submit();
        }
        while (started < 4) std::this_thread::yield();
        // Ended with two jobs running and one queued.
    }
    EXPECT_EQ(started, 4);
    EXPECT_EQ(threadCount(), before);
}

// Every pool takes its size from one rule: the threads asked for, or one per processor the
// process may use, at most kMaxPipelineThreads; two slots per worker while their jobs stay within
// the pipeline's share of memory, and always one more than the workers.
TEST(OrderedPipeline, OneRuleSizesEveryPool)
{
    EXPECT_EQ(pipelineThreads(0), std::min(platform::usableProcessors(), kMaxPipelineThreads));
    for (unsigned asked : {1u, 2u, 7u, 64u}) EXPECT_EQ(pipelineThreads(asked), asked);
    EXPECT_EQ(pipelineThreads(65), kMaxPipelineThreads);
    EXPECT_EQ(pipelineThreads(100000), kMaxPipelineThreads);
    struct Case {
        unsigned threads;
        std::size_t jobBytes;
        std::size_t slots;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1, 256 << 10, 3},
             {15, 256 << 10, 31},
             {64, 256 << 10, 128},
             {15, 1 << 20, 31},
             {32, 1 << 20, 33},
             {64, 1 << 20, 65},
             {4, 0, 9},
         }) {
        EXPECT_EQ(pipelineSlots(c.threads, c.jobBytes), c.slots) << c.threads << " threads, " << c.jobBytes;
    }
}
