/*
 * Shows a message box, or passes its contents to a recorder shared by both methods while one is
 * set.
 */
#include "MessageBox.h"

#include <utility>

#include "QtText.h"

namespace quill::gui {

namespace {

// Function-local, so it is built on first use and starts empty.
MessageBox::Recorder& recorder()
{
    static MessageBox::Recorder r;
    return r;
}

}  // namespace

void MessageBox::show(QWidget* parent, QMessageBox::Icon icon, const std::string& caption, const std::string& text)
{
    if (recorder()) {
        recorder()(icon, caption, text);
        return;
    }
    QMessageBox box(icon, qs(caption), qs(text), QMessageBox::Ok, parent);
    box.exec();
}

void MessageBox::setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

}  // namespace quill::gui
