// The message boxes of the desktop program. Every box goes through MessageBox::show so that the
// tests can record what a box would say instead of waiting for a click that never comes.
#pragma once

#include <QMessageBox>

#include <functional>
#include <string>

class QWidget;

namespace quill::gui {

class MessageBox {
public:
    using Recorder = std::function<void(QMessageBox::Icon icon, const std::string& caption, const std::string& text)>;

    // Shows a modal box with one OK button and returns when it is dismissed; with a recorder
    // set, hands the box to the recorder instead and returns at once.
    static void show(QWidget* parent, QMessageBox::Icon icon, const std::string& caption, const std::string& text);

    // Replaces the boxes by `recorder` (an empty function shows them again). Interface thread
    // only.
    static void setRecorder(Recorder recorder);
};

}  // namespace quill::gui
