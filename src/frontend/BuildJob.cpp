#include "BuildJob.h"

#include "stream/Error.h"

namespace quill::frontend {

BuildJob::After BuildJob::run(std::unique_ptr<BuildRip> build, std::shared_ptr<ProgressLink> link,
                              const std::function<bool(BuildRip&)>& show)
{
    if (busy()) fail("A build is already running");
    build_ = std::move(build);
    link_ = std::move(link);
    bool endShown = false;
    try {
        endShown = show(*build_);
    } catch (...) {
        // The build did not start, so no worker runs.
        release();
        throw;
    }
    // Once the build's end has been shown, the worker only returns: it cannot be waiting for
    // the interface thread, so waiting for it now is safe. Had the window closed any other way,
    // the worker might still be waiting for the interface thread, which must go on running its
    // events until the worker has ended.
    if (endShown) {
        release();
        return After::Released;
    }
    return reap() ? After::Released : After::Reap;
}

bool BuildJob::reap()
{
    if (busy() && !link_->ended()) return false;
    release();
    return true;
}

void BuildJob::finish(const std::function<void()>& pump)
{
    if (!busy()) return;
    while (!link_->ended()) pump();
    release();
}

void BuildJob::drain(const std::function<void()>& pump)
{
    if (busy()) build_->cancel();
    finish(pump);
}

void BuildJob::release()
{
    build_.reset();
    link_.reset();
}

}  // namespace quill::frontend
