/*
 * Runs one build and keeps its progress in a model guarded by one mutex, so that the building
 * thread can write while other threads read. start() and runHere() hand the session to the build
 * as its progress sink. Reports that alter the model go through change(), which holds the mutex
 * for the alteration and calls onChange after releasing it. finished() records the outcome and
 * wakes the waiting threads.
 */
#include "BuildSession.h"

namespace quill::frontend {

BuildSession::BuildSession(std::unique_ptr<BuildRip> build, const std::string& outputDirectory,
                           ProgressModel::Clock clock)
    : build_(std::move(build)), model_(std::move(clock))
{
    model_.setOutputDirectory(outputDirectory);
}

BuildSession::~BuildSession()
{
    {
        std::lock_guard lock(mutex_);
        if (model_.running()) build_->cancel();
    }
    // Joined with the mutex released: the worker still needs it to deliver its last reports, and
    // would otherwise block for good.
    build_->join();
}

template <typename F>
void BuildSession::change(F&& f)
{
    {
        std::lock_guard lock(mutex_);
        f();
    }
    // Outside the lock, because the callback may call snapshot(), which takes the same
    // non-recursive mutex.
    if (onChange) onChange();
}

bool BuildSession::begin()
{
    // Test and start share one lock, so of two simultaneous callers one gets true.
    std::lock_guard lock(mutex_);
    if (model_.state() != ProgressState::Idle) return false;
    model_.start();
    return true;
}

void BuildSession::start()
{
    if (!begin()) return;
    try {
        build_->start(*this);
    } catch (...) {
        // No worker runs: the session ends here, with the reason as its message.
        finished(std::current_exception());
    }
}

void BuildSession::runHere()
{
    if (!begin()) return;
    build_->runHere(*this);
}

void BuildSession::cancel()
{
    bool stop = false;
    change([&] { stop = model_.cancel() == ProgressModel::CancelAnswer::Stop; });
    // Called after change() has released the mutex; the model's answer is carried out in `stop`.
    if (stop) build_->cancel();
}

ProgressSnapshot BuildSession::snapshot() const
{
    std::lock_guard lock(mutex_);
    return model_.snapshot();
}

std::optional<ProgressSnapshot> BuildSession::snapshot(DrawThrottle& throttle, double now) const
{
    std::lock_guard lock(mutex_);
    if (!throttle.shows(model_.phase(), model_.tenth(), model_.ended(), now, model_.described())) return std::nullopt;
    return model_.snapshot();
}

std::exception_ptr BuildSession::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

bool BuildSession::ended() const
{
    std::lock_guard lock(mutex_);
    return model_.ended();
}

void BuildSession::wait()
{
    {
        std::unique_lock lock(mutex_);
        // Idle ends the wait too, or waiting on a session that was not started would block for
        // good.
        endedSignal_.wait(lock, [this] { return model_.ended() || model_.state() == ProgressState::Idle; });
    }
    build_->join();
}

bool BuildSession::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return endedSignal_.wait_for(lock, timeout, [this] { return model_.ended(); });
}

void BuildSession::setTitle(const std::string& text)
{
    change([&] { model_.setTitle(text); });
}

void BuildSession::setDescription(const std::string& text)
{
    change([&] { model_.setDescription(text); });
}

void BuildSession::setProgress(std::int64_t current, std::int64_t total, std::int32_t step)
{
    // A step held back here neither alters the model nor calls onChange.
    if (!throttle_.shows(step)) return;
    change([&] { model_.setProgress(current, total); });
}

void BuildSession::setBytes(std::uint64_t done, std::uint64_t total)
{
    change([&] { model_.setBytes(done, total); });
}

void BuildSession::run(IProgressAction& action)
{
    action.start(*this);
}

void BuildSession::finished(std::exception_ptr error)
{
    change([&] {
        // Stored under the same lock as the model's end, so a thread that sees ended() also finds
        // the error.
        error_ = error;
        model_.finish(error);
        endedSignal_.notify_all();
    });
}

}  // namespace quill::frontend
