#include "ProgressLink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "Progress.h"

namespace quill::gui {

namespace {

bool onInterfaceThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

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
    QMetaObject::invokeMethod(
        app,
        [this, &apply] {
            if (window_) apply(*window_);
        },
        Qt::BlockingQueuedConnection);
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
