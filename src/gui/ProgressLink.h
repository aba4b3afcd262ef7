// The side of the progress window that an action's worker thread talks to.
//
// The action keeps a plain reference to the IProgress it was started with, and it may report
// after the window has closed (for instance when the program shuts down in the middle of a
// build). So the action is handed this link instead of the window itself: its owner keeps it
// alive until the worker has ended, and it forwards each call to the window only while the
// window is open. A call made on the worker thread is carried out on the interface thread and
// the worker waits until it has been (the calls keep their order, and the worker holds no lock
// while it waits); a call made on the interface thread is carried out at once.
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "translation/IProgress.h"

namespace quill::gui {

class Progress;

class ProgressLink : public IProgress {
public:
    explicit ProgressLink(Progress* window);

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

    // Cuts the link to the window: later calls do nothing (finished() still returns normally,
    // so the worker ends). Interface thread only; the window calls it when it closes.
    void detach();
    // finished() has returned to the action: the worker makes no further call and waits for
    // nothing on the interface thread any more, so joining it cannot dead-lock.
    bool ended() const { return ended_; }

private:
    class Delivery;

    // Runs `apply` on the window on the interface thread, waiting for it when called from
    // another thread; does nothing once the window is gone.
    void deliver(const std::function<void(Progress&)>& apply);
    // Shows `text` with `show`; from the worker, only when it differs from the text last sent
    // there (`sent`).
    void sendText(std::optional<std::string>& sent, const std::string& text,
                  void (Progress::*show)(const std::string&));

    // Read and written on the interface thread only.
    QPointer<Progress> window_;
    // Counts setProgress calls of every phase; the display changes only on every step-th call.
    // Counting here, on the caller's side, spares the worker a wait on the interface thread
    // for the calls that would change nothing.
    std::atomic<std::int64_t> calls_{0};
    // The texts last sent from the worker, so that a title repeated for every written file does
    // not cost a round trip to the interface thread. Worker thread only.
    std::optional<std::string> sentTitle_;
    std::optional<std::string> sentDescription_;
    std::atomic<bool> ended_{false};
};

}  // namespace quill::gui
