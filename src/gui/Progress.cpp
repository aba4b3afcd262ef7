/*
 * Draws a running action's progress and passes a cancel on to it. Reports go through the shared
 * link, which carries them out as the show functions on the interface thread; these hand the
 * values to the model and draw what it gives back. The button, Escape and a close request during a
 * run meet in onCancel(), where the model picks the answer. closeWindow() ends the dialog that
 * run() opened.
 */
#include "Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "MessageBox.h"
#include "QtInterfaceThread.h"
#include "QtText.h"

namespace quill::gui {

Progress::Progress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      link_(std::make_shared<ProgressLink>(QtInterfaceThread::instance(), this))
{
    setObjectName("Progress");
    setWindowTitle("Progress");
    setFixedSize(384, 176);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progressBar");
    progressBar->setGeometry(24, 104, 336, 24);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName("label2");
    titleLabel->setGeometry(24, 8, 336, 24);

    counterLabel = new QLabel(qs(model_.counter()), this);
    counterLabel->setObjectName("label3");
    counterLabel->setGeometry(24, 80, 336, 16);
    counterLabel->setAlignment(Qt::AlignCenter);

    cancelButton = new QPushButton(qs(model_.cancelText()), this);
    cancelButton->setObjectName("buttonCancel");
    cancelButton->setGeometry(128, 136, 136, 24);
    connect(cancelButton, &QPushButton::clicked, this, &Progress::onCancel);

    descriptionLabel = new QLabel(this);
    descriptionLabel->setObjectName("label7");
    descriptionLabel->setGeometry(24, 40, 336, 32);
    descriptionLabel->setWordWrap(true);
}

Progress::~Progress()
{
    // The shared link can outlive the window, so it must let go here even when closeWindow() never
    // ran.
    link_->detach();
}

void Progress::run(IProgressAction& a)
{
    action = &a;
    if (!parentWidget()) {
        // setParent() with the parent alone would reset the window flags and embed the dialog as a
        // child, so they are passed again.
        if (QWidget* active = QApplication::activeWindow(); active && active != this) setParent(active, windowFlags());
    }
    model_.start();
    // start() comes first: the action may report before the window is on screen.
    a.start(*link_);
    // A finished() carried out before the window opened has already closed it.
    if (model_.ended()) return;
    exec();
}

void Progress::setTitle(const std::string& text)
{
    link_->setTitle(text);
}

void Progress::setDescription(const std::string& text)
{
    link_->setDescription(text);
}

void Progress::setProgress(std::int64_t current, std::int64_t total, std::int32_t step)
{
    link_->setProgress(current, total, step);
}

void Progress::setBytes(std::uint64_t done, std::uint64_t total)
{
    link_->setBytes(done, total);
}

void Progress::finished(std::exception_ptr error)
{
    link_->finished(std::move(error));
}

void Progress::showTitle(const std::string& text)
{
    if (model_.setTitle(text)) titleLabel->setText(qs(model_.title()));
}

void Progress::showDescription(const std::string& text)
{
    if (model_.setDescription(text)) descriptionLabel->setText(qs(model_.description()));
}

void Progress::showProgress(std::int64_t current, std::int64_t total)
{
    model_.setProgress(current, total);
    // QProgressBar ignores a value outside its range, so the range goes first: under the initial
    // maximum of 100, a value of 250 would be dropped.
    progressBar->setRange(0, model_.barMaximum());
    progressBar->setValue(model_.barValue());
    counterLabel->setText(qs(model_.counter()));
}

void Progress::showBytes(std::uint64_t done, std::uint64_t total)
{
    // The window shows the counter alone; the model keeps the bytes for the rate and time left.
    model_.setBytes(done, total);
}

void Progress::showFinished(const std::exception_ptr& error)
{
    // The model takes the error first, since the box's kind and texts are read from it.
    model_.finish(error);
    if (model_.hasMessage())
        MessageBox::show(this, model_.messageIsError() ? QMessageBox::Critical : QMessageBox::Information,
                         model_.messageCaption(), model_.messageText());
    closeWindow();
}

void Progress::onCancel()
{
    switch (model_.cancel()) {
        case frontend::ProgressModel::CancelAnswer::Close:
            closeWindow();
            return;
        case frontend::ProgressModel::CancelAnswer::Ignore:
            return;
        case frontend::ProgressModel::CancelAnswer::Stop:
            cancelButton->setEnabled(model_.cancelEnabled());
            cancelButton->setText(qs(model_.cancelText()));
            // Null until run() sets it. The button is redrawn first, so it shows the new state
            // before the action hears of the cancel.
            if (action) action->cancel();
            return;
    }
}

void Progress::reject()
{
    onCancel();
}

void Progress::closeEvent(QCloseEvent* event)
{
    // While the action runs, a close request (from the window manager, say) is a cancel
    // request: the window must stay to receive the action's end.
    if (closing_ || !model_.running()) {
        event->accept();
        return;
    }
    event->ignore();
    onCancel();
}

void Progress::closeWindow()
{
    // Set first, so that a close event during the steps below is accepted and not taken for a
    // cancel. The link is cut before done(), so no later report draws on the closed window. The
    // result is Accepted after a cancel or an error too.
    closing_ = true;
    link_->detach();
    done(QDialog::Accepted);
}

}  // namespace quill::gui
