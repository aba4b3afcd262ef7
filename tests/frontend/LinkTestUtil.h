// An interface thread that a test pumps by hand, and a progress view that records what reaches
// it: for the tests of the link between a worker and a window, and of the job that keeps them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/ProgressLink.h"

namespace quill::test {

// The thread that made it is the interface thread; calls from other threads wait in a queue
// until it pumps them.
class PumpedThread : public frontend::InterfaceThread {
public:
    bool isCurrent() const override { return std::this_thread::get_id() == id_; }

    void runAndWait(const std::function<void()>& call) override
    {
        std::unique_lock lock(mutex_);
        bool done = false;
        queue_.push_back([&] {
            call();
            done = true;
        });
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }

    // Runs the waiting calls until `until` holds.
    void pumpUntil(const std::function<bool()>& until)
    {
        std::unique_lock lock(mutex_);
        while (!until()) pumpLocked(lock);
    }

    // Waits a moment for calls and runs those waiting, as a toolkit's event loop does once.
    void pumpOnce()
    {
        std::unique_lock lock(mutex_);
        pumpLocked(lock);
    }

private:
    void pumpLocked(std::unique_lock<std::mutex>& lock)
    {
        changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !queue_.empty(); });
        while (!queue_.empty()) {
            auto call = std::move(queue_.front());
            queue_.pop_front();
            call();
        }
        changed_.notify_all();
    }

    std::thread::id id_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
};

// Records what reaches the window.
class RecordingView : public frontend::ProgressView {
public:
    void run(IProgressAction&) override {}
    void showTitle(const std::string& text) override { calls.push_back("title " + text); }
    void showDescription(const std::string& text) override { calls.push_back("description " + text); }
    void showProgress(std::int64_t current, std::int64_t total) override
    {
        calls.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
    }
    void showBytes(std::uint64_t done, std::uint64_t total) override
    {
        calls.push_back("bytes " + std::to_string(done) + "/" + std::to_string(total));
    }
    void showFinished(const std::exception_ptr& error) override
    {
        calls.push_back(error ? "failed " + messageOf(error) : "finished");
    }

    std::vector<std::string> calls;
};

}  // namespace quill::test
