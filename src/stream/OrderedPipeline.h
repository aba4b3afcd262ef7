// Jobs handed to a fixed set of worker threads and taken back in the order they were handed
// over: the shape of every block-by-block job that spreads over the cores (compressing and
// decompressing images, reading a compressed image ahead of its reader).
//
// One thread, the consumer, owns the pipeline: it fills the slot that next() gives, submit()s
// it, and takes finished jobs back with front() and pop(), oldest first. The number of slots is
// fixed, so the memory in flight is too; a consumer that finds every slot taken waits for the
// oldest job rather than filling another. A worker's exception stays with its job and is thrown
// by front() when the consumer reaches that job, so a failed job fails exactly where the
// one-thread loop would have. clear() drops every job in flight and the destructor ends the
// threads: jobs not yet started never start, running ones see stopping() and may end early,
// and both wait until no worker is left inside a job, so no thread outlives the pipeline and
// none touches a slot the consumer has taken back.
//
// With threads 0, and always in a build that cannot start threads (kThreadsAvailable false),
// there are no workers: submit() runs the job at once on the consumer's thread and keeps its
// exception for front(), so the order, the failures and the bounded number of slots stay exactly
// as with workers.
//
// Every pool of the program takes its size from pipelineThreads() and pipelineSlots(), so that
// all of them follow the processors the process may use (its affinity mask, a container's CPU
// quota) and the memory they hold stays bounded in the same way.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ThreadSupport.h"

namespace quill {

// The most worker threads a pipeline starts, however many processors there are.
inline constexpr unsigned kMaxPipelineThreads = 64;

// The worker threads for a pipeline asked for `asked`: that many, or with 0 one for every
// processor the process may use; from 1 to kMaxPipelineThreads.
unsigned pipelineThreads(unsigned asked);

// The slots for `threads` workers whose jobs hold about jobBytes each: two per worker, so that
// every worker has its next job at hand while the consumer takes one back, as long as the jobs
// in flight stay within a few tens of megabytes; never fewer than one more than the workers.
std::size_t pipelineSlots(unsigned threads, std::size_t jobBytes);

template <typename Job>
class OrderedPipeline {
public:
    // Runs on a worker thread; `worker` (0 to threads - 1) picks the state that thread may keep
    // between jobs (a compressor, a decoder). Inline, it is always 0.
    using Work = std::function<void(Job& job, unsigned worker)>;

    OrderedPipeline(unsigned threads, std::size_t slots, Work work)
        : slots_(std::max<std::size_t>(slots, 1)), work_(std::move(work)), inline_(threads == 0 || !kThreadsAvailable)
    {
        if (inline_) return;
        threads = std::max(1u, unsigned(std::min<std::size_t>(threads, slots_.size())));
        try {
            for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, i] { run(i); });
        } catch (const std::system_error&) {
            // The system gives no more threads (a limit on processes, little memory): the work
            // goes to the threads that did start, or is done inline, rather than failing with
            // the bare reason ("Resource temporarily unavailable").
            if (workers_.empty()) inline_ = true;
        } catch (...) {
            end();
            throw;
        }
    }
    ~OrderedPipeline() { end(); }
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // 1 inline: the consumer's own.
    unsigned threads() const { return inline_ ? 1u : unsigned(workers_.size()); }
    std::size_t capacity() const { return slots_.size(); }
    // Jobs submitted and not yet popped.
    std::size_t in_flight() const { return std::size_t(tail_ - head_); }
    bool full() const { return in_flight() == slots_.size(); }
    bool empty() const { return in_flight() == 0; }

    // The slot of the next job, to be filled and then submitted; only when not full(). It holds
    // whatever an earlier job left in it, so buffers are reused.
    Job& next()
    {
        if (full()) throw std::logic_error("OrderedPipeline::next on a full pipeline");
        return slots_[tail_ % slots_.size()].job;
    }

    void submit()
    {
        if (full()) throw std::logic_error("OrderedPipeline::submit on a full pipeline");
        if (inline_) {
            runInline(slots_[tail_ % slots_.size()]);
            ++tail_;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[tail_ % slots_.size()];
            slot.state = State::Queued;
            slot.error = nullptr;
            queue_.push_back(tail_);
        }
        ++tail_;
        ready_.notify_one();
    }

    // The oldest job in flight once it is done; throws what its worker threw (the job stays in
    // flight until pop() or clear()).
    Job& front()
    {
        if (empty()) throw std::logic_error("OrderedPipeline::front on an empty pipeline");
        Slot& slot = slots_[head_ % slots_.size()];
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&slot] { return slot.state == State::Done; });
        }
        if (slot.error) std::rethrow_exception(slot.error);
        return slot.job;
    }

    void pop()
    {
        if (empty()) throw std::logic_error("OrderedPipeline::pop on an empty pipeline");
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[head_ % slots_.size()];
        // A job still queued or running would be handed to, or finished into, a slot that a
        // later job reuses.
        done_.wait(lock, [&slot] { return slot.state == State::Done; });
        slot.state = State::Free;
        ++head_;
    }

    // Drops every job in flight: those not started never run, and this returns once no worker
    // is inside a job any more.
    void clear()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (std::uint64_t seq : queue_) slots_[seq % slots_.size()].state = State::Free;
        queue_.clear();
        done_.wait(lock, [this] { return running_ == 0; });
        for (Slot& slot : slots_) slot.state = State::Free;
        head_ = tail_;
        stopping_ = false;
    }

    // True while clear() or the destructor waits for the running jobs: a long job may return
    // early, since its result is going to be dropped.
    bool stopping() const { return stopping_.load(); }

private:
    enum class State { Free, Queued, Running, Done };
    struct Slot {
        Job job{};
        State state = State::Free;
        std::exception_ptr error;
    };

    void run(unsigned worker)
    {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return ended_ || !queue_.empty(); });
                if (ended_) return;
                slot = &slots_[queue_.front() % slots_.size()];
                queue_.pop_front();
                slot->state = State::Running;
                ++running_;
            }
            std::exception_ptr error;
            try {
                work_(slot->job, worker);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                // Moved, not copied: the worker keeps no share in the failure, so the failure
                // ends on the consumer's thread, which reads it, and not on this one at any
                // time after.
                slot->error = std::move(error);
                slot->state = State::Done;
                --running_;
            }
            done_.notify_all();
        }
    }

    void runInline(Slot& slot)
    {
        slot.error = nullptr;
        try {
            work_(slot.job, 0);
        } catch (...) {
            slot.error = std::current_exception();
        }
        slot.state = State::Done;
    }

    void end()
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            stopping_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    std::vector<Slot> slots_;
    Work work_;
    bool inline_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a job was queued, or the pipeline ends
    std::condition_variable done_;   // a job is done
    std::deque<std::uint64_t> queue_;
    std::uint64_t head_ = 0;  // oldest job in flight (consumer only)
    std::uint64_t tail_ = 0;  // next job to submit (consumer only)
    unsigned running_ = 0;
    bool ended_ = false;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
};

}  // namespace quill
