// The side of a progress window that an action's worker thread talks to.
//
// The action keeps a plain reference to the IProgress it was started with, and it may report
// after the window has closed (for instance when the program shuts down in the middle of a
// build). So the action is handed this link instead of the window itself: its owner keeps it
// alive until the worker has ended, and it forwards each call to the window only while the
// window is open. A call made on the worker thread is carried out on the interface thread and
// the worker waits until it has been (the calls keep their order, and the worker holds no lock
// while it waits); a call made on the interface thread is carried out at once.
//
// How a call reaches the interface thread is the toolkit's business (InterfaceThread); what the
// window does with it is the window's (ProgressView). The link decides which calls go there:
// only every step-th setProgress, a text only when it changed, and the bytes at most ten times a
// second, so that the worker seldom waits for the interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "translation/IProgress.h"

namespace quill::frontend {

// How a toolkit runs a call on its interface thread.
class InterfaceThread {
public:
    virtual ~InterfaceThread() = default;
    // The calling thread is the interface thread.
    virtual bool isCurrent() const = 0;
    // Runs `call` on the interface thread (also while a modal window runs its own loop) and
    // returns when it has run.
    virtual void runAndWait(const std::function<void()>& call) = 0;
};

// What a progress window does with the calls, on the interface thread.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void run(IProgressAction& action) = 0;
    virtual void showTitle(const std::string& text) = 0;
    virtual void showDescription(const std::string& text) = 0;
    virtual void showProgress(std::int64_t current, std::int64_t total) = 0;
    virtual void showBytes(std::uint64_t done, std::uint64_t total) = 0;
    virtual void showFinished(const std::exception_ptr& error) = 0;
};

// The rule of setProgress's step: of the calls counted together, only every step-th one shows,
// the first always. Safe to use from any thread.
class StepThrottle {
public:
    bool shows(std::int32_t step)
    {
        std::int64_t c = calls_.fetch_add(1);
        // A step below 1 would divide by zero; it means "every call".
        return step <= 1 || c % step == 0;
    }

private:
    std::atomic<std::int64_t> calls_{0};
};

class ProgressLink : public IProgress {
public:
    ProgressLink(std::shared_ptr<InterfaceThread> interfaceThread, ProgressView* view);

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void setBytes(std::uint64_t done, std::uint64_t total) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

    // Cuts the link to the window: later calls do nothing (finished() still returns normally,
    // so the worker ends). Interface thread only; the window calls it when it closes.
    void detach();
    // finished() has returned to the action: the worker makes no further call and waits for
    // nothing on the interface thread any more, so joining it cannot dead-lock.
    bool ended() const { return ended_; }

private:
    // Runs `apply` on the view on the interface thread, waiting for it when called from another
    // thread; does nothing once the view is gone.
    void deliver(const std::function<void(ProgressView&)>& apply);
    void sendText(std::optional<std::string>& sent, const std::string& text,
                  void (ProgressView::*show)(const std::string&));

    std::shared_ptr<InterfaceThread> interface_;
    // Read and written on the interface thread only.
    ProgressView* view_;
    StepThrottle throttle_;
    // The texts last sent from the worker, so that a title repeated for every written file does
    // not cost a round trip to the interface thread. Worker thread only.
    std::optional<std::string> sentTitle_;
    std::optional<std::string> sentDescription_;
    std::chrono::steady_clock::time_point bytesSent_{};
    std::atomic<bool> ended_{false};
};

}  // namespace quill::frontend
