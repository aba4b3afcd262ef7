// The build a window has started, from the click on Translate until its worker has ended.
//
// The worker may outlive the progress window: Cancel can close that window while the build is
// still writing, and the program can be told to quit in the middle of a build. The worker keeps
// reporting to the link it was started with, so the link and the build are kept together here
// until the worker has ended, and a window asks this job, not its own bookkeeping, whether a
// build runs. Only the toolkit's part is left to the window: a timer that calls reap(), and
// letting its events through while drain() waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ProgressLink.h"
#include "translation/BuildRip.h"

namespace quill::frontend {

class BuildJob {
public:
    // How often a window whose progress window has closed before the end asks reap().
    static constexpr std::chrono::milliseconds kReapInterval{20};

    BuildJob() = default;
    // A build still running when the window goes without drain() is waited for by BuildRip's
    // destructor; drain() is the way that cannot dead-lock.
    ~BuildJob() = default;
    BuildJob(const BuildJob&) = delete;
    BuildJob& operator=(const BuildJob&) = delete;

    // A build has started and its worker may still run.
    bool busy() const { return build_ != nullptr; }

    // What run() leaves to the window.
    enum class After {
        Released,  // the worker has ended or is about to: nothing to wait for
        Reap,      // the worker may still run: call reap() every kReapInterval until it says so
    };
    // Keeps `build` and the `link` it reports to, and calls `show`, which starts the build under
    // the progress window and returns when that window has closed, saying whether the build's
    // end was shown. A `show` that throws (the build could not start) leaves the job empty and
    // the exception goes on. Fails when a build is still running.
    After run(std::unique_ptr<BuildRip> build, std::shared_ptr<ProgressLink> link,
              const std::function<bool(BuildRip&)>& show);
    // Releases the build once its worker has ended; whether the job is empty now.
    bool reap();
    // Calls `pump` (which lets the toolkit's events through for a moment) until the worker has
    // ended, then releases the build: for a window that waits for its build's end (a program
    // told to quit once its translation is done). The reports the worker still makes pass
    // through the pumped events.
    void finish(const std::function<void()>& pump);
    // Asks a running build to stop, then finish(): the window calls it when it goes away.
    void drain(const std::function<void()>& pump);

private:
    void release();

    std::shared_ptr<ProgressLink> link_;
    // Released before the link: its destructor waits for the worker, which reports to the link.
    std::unique_ptr<BuildRip> build_;
};

}  // namespace quill::frontend
