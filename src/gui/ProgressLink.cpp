#include "ProgressLink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "Progress.h"

#if defined(__SANITIZE_THREAD__)
#define QUILL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILL_THREAD_SANITIZER 1
#endif
#endif
#ifdef QUILL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace quill::gui {

namespace {

bool onInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Qt orders a call handed to the interface thread with the lock of that thread's event queue
// and a semaphore the worker waits on. A ThreadSanitizer build does not see that order, since Qt
// is not built with it and its locks wait on the kernel directly: every call would look like a
// race between the worker, which makes the call and may free it, and the interface thread,
// which runs it and may free it instead. These announce the order to the sanitizer: what one
// thread did before handOver() happens before what another does after takeOver(). The one
// address they use stands for the event queue, which every call passes through. Other builds do
// nothing here.
#ifdef QUILL_THREAD_SANITIZER
char eventQueue;
void handOver()
{
    __tsan_release(&eventQueue);
}
void takeOver()
{
    __tsan_acquire(&eventQueue);
}
#else
void handOver() {}
void takeOver() {}
#endif

}  // namespace

// The call that runs on the interface thread. Qt moves it into an object of its own, made on
// the worker and freed by whichever of the two threads lets go of it last; so the move hands
// over everything the worker did up to there, and the end of the object takes over what the
// other thread did with it.
class ProgressLink::Delivery {
public:
    Delivery(ProgressLink& link, const std::function<void(Progress&)>& apply) : link_(&link), apply_(&apply) {}
    Delivery(Delivery&& other) noexcept : link_(other.link_), apply_(other.apply_) { handOver(); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    Delivery& operator=(Delivery&&) = delete;
    ~Delivery() { takeOver(); }

    void operator()() const
    {
        // Before this object is read at all: the worker wrote it.
        takeOver();
        if (link_->window_) (*apply_)(*link_->window_);
        handOver();
    }

private:
    ProgressLink* link_;
    const std::function<void(Progress&)>* apply_;
};

ProgressLink::ProgressLink(Progress* window) : window_(window) {}

void ProgressLink::deliver(const std::function<void(Progress&)>& apply)
{
    if (onInterfaceThread()) {
        if (window_) apply(*window_);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The application object lives on the interface thread for the whole run of the program,
    // so the call always has a receiver there, even after the window is gone; the window itself
    // is looked up only once the call runs on that thread.
    QMetaObject::invokeMethod(app, Delivery(*this, apply), Qt::BlockingQueuedConnection);
    takeOver();
}

void ProgressLink::sendText(std::optional<std::string>& sent, const std::string& text,
                            void (Progress::*show)(const std::string&))
{
    if (!onInterfaceThread()) {
        if (sent == text) return;
        sent = text;
    }
    deliver([&text, show](Progress& w) { (w.*show)(text); });
}

void ProgressLink::setTitle(const std::string& text)
{
    sendText(sentTitle_, text, &Progress::showTitle);
}

void ProgressLink::setDescription(const std::string& text)
{
    sendText(sentDescription_, text, &Progress::showDescription);
}

void ProgressLink::setProgress(std::int64_t current, std::int64_t total, std::int32_t step)
{
    std::int64_t c = calls_.fetch_add(1);
    // A step below 1 would divide by zero; it means "every call".
    if (step > 1 && c % step != 0) return;
    deliver([current, total](Progress& w) { w.showProgress(current, total); });
}

void ProgressLink::run(IProgressAction& action)
{
    deliver([&action](Progress& w) { w.run(action); });
}

void ProgressLink::finished(std::exception_ptr error)
{
    deliver([&error](Progress& w) { w.showFinished(error); });
    ended_ = true;
}

void ProgressLink::detach()
{
    window_ = nullptr;
}

}  // namespace quill::gui
