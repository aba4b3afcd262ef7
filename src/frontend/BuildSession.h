// One build and its progress model for a front end that reads the progress when it likes (a
// web page polling from its timer, a test) instead of having each call carried to its interface
// thread: the worker's calls change the model under a lock and return at once, and snapshot()
// gives what to draw, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ProgressLink.h"
#include "ProgressModel.h"
#include "translation/BuildRip.h"

namespace quill::frontend {

class BuildSession : public IProgress {
public:
    // `outputDirectory`, when not empty, is named in the success message.
    explicit BuildSession(std::unique_ptr<BuildRip> build, const std::string& outputDirectory = {},
                          ProgressModel::Clock clock = {});
    // A build still running is asked to stop, and waited for.
    ~BuildSession() override;
    BuildSession(const BuildSession&) = delete;
    BuildSession& operator=(const BuildSession&) = delete;

    // Starts the build on a thread of its own and returns at once.
    void start();
    // Runs the build on the calling thread and returns once it has ended: for a front end whose
    // thread may wait (a web page's worker, which has no other thread to start in a build
    // without threads). onChange is then called on this thread.
    void runHere();
    // As the Cancel button: asks a running build to stop; it still ends (as cancelled, or with
    // its message when it was past stopping).
    void cancel();
    ProgressSnapshot snapshot() const;
    // The snapshot when `throttle` lets a display draw now (see DrawThrottle), otherwise nothing,
    // and then no snapshot is made: for a display that draws from onChange, which the build
    // calls for every report. The session's lock keeps the throttle's calls apart.
    std::optional<ProgressSnapshot> snapshot(DrawThrottle& throttle, double now) const;
    bool ended() const;
    // Once ended: the failure the build ended with (null on success), whose kind a console's
    // exit status tells.
    std::exception_ptr error() const;
    // Waits until the build has ended.
    void wait();
    // Waits at most `timeout` for the build's end; whether it has ended.
    bool waitFor(std::chrono::milliseconds timeout);

    // Called after every change, on the thread that made it and with no lock held; for a
    // display that wants to be woken rather than poll. Set it before start().
    std::function<void()> onChange;

    const BuildRip& build() const { return *build_; }

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void setBytes(std::uint64_t done, std::uint64_t total) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

private:
    // Moves an idle session to running; false when it has already started.
    bool begin();
    template <typename F>
    void change(F&& f);

    std::unique_ptr<BuildRip> build_;
    mutable std::mutex mutex_;
    std::condition_variable endedSignal_;
    ProgressModel model_;
    StepThrottle throttle_;
    std::exception_ptr error_;
};

}  // namespace quill::frontend
