#include "QtInterfaceThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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

// The call that runs on the interface thread. Qt moves it into an object of its own, made on
// the worker and freed by whichever of the two threads lets go of it last; so the move hands
// over everything the worker did up to there, and the end of the object takes over what the
// other thread did with it.
class Delivery {
public:
    explicit Delivery(const std::function<void()>& call) : call_(&call) {}
    Delivery(Delivery&& other) noexcept : call_(other.call_) { handOver(); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    Delivery& operator=(Delivery&&) = delete;
    ~Delivery() { takeOver(); }

    void operator()() const
    {
        // Before this object is read at all: the worker wrote it.
        takeOver();
        (*call_)();
        handOver();
    }

private:
    const std::function<void()>* call_;
};

}  // namespace

bool QtInterfaceThread::isCurrent() const
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtInterfaceThread::runAndWait(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The application object lives on the interface thread for the whole run of the program,
    // so the call always has a receiver there, even after the window is gone.
    QMetaObject::invokeMethod(app, Delivery(call), Qt::BlockingQueuedConnection);
    takeOver();
}

std::shared_ptr<QtInterfaceThread> QtInterfaceThread::instance()
{
    static const auto shared = std::make_shared<QtInterfaceThread>();
    return shared;
}

}  // namespace quill::gui
