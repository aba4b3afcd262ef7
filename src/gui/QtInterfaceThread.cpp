#include "QtInterfaceThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quill::gui {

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
    QMetaObject::invokeMethod(
        app, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

std::shared_ptr<QtInterfaceThread> QtInterfaceThread::instance()
{
    static const auto shared = std::make_shared<QtInterfaceThread>();
    return shared;
}

}  // namespace quill::gui
