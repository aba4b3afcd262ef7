#include "Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <fmt/printf.h>

#include "MessageBox.h"
#include "QtText.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "translation/BuildRip.h"

namespace quill::gui {

namespace {

// A build stopped on request ends with CancelledError; the user asked for that, so no box.
bool isCancellation(const std::exception_ptr& error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

Progress::Progress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), link_(std::make_shared<ProgressLink>(this))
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

    counterLabel = new QLabel("0/0", this);
    counterLabel->setObjectName("label3");
    counterLabel->setGeometry(24, 80, 336, 16);
    counterLabel->setAlignment(Qt::AlignCenter);

    cancelButton = new QPushButton(qs(currentText("app/cancel")), this);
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
    link_->detach();
}

void Progress::run(IProgressAction& a)
{
    action = &a;
    if (!parentWidget()) {
        if (QWidget* active = QApplication::activeWindow(); active && active != this)
            setParent(active, windowFlags());
    }
    running_ = true;
    // start() comes first: the action may report before the window is on screen.
    a.start(*link_);
    // A finished() carried out before the window opened has already closed it.
    if (finished_) return;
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

void Progress::finished(std::exception_ptr error)
{
    link_->finished(std::move(error));
}

void Progress::showTitle(const std::string& text)
{
    QString t = qs(text);
    if (titleLabel->text() != t) titleLabel->setText(t);
}

void Progress::showDescription(const std::string& text)
{
    QString t = qs(text);
    if (descriptionLabel->text() != t) descriptionLabel->setText(t);
}

void Progress::showProgress(std::int64_t current, std::int64_t total)
{
    // The bar's range is 16 bits wide: scale both numbers down together.
    if (total > 0) {
        while (total > 65535) {
            current /= 10;
            total /= 10;
        }
    }
    progressBar->setRange(0, int(total));
    progressBar->setValue(int(current));
    counterLabel->setText(qs(fmt::sprintf("%d/%d", current, total)));
}

void Progress::showFinished(const std::exception_ptr& error)
{
    finished_ = true;
    if (!isCancellation(error)) {
        if (!error) {
            std::string text = currentText("patch_error/finished_ok_text");
            if (!outputDirectory_.empty()) text += "\n\n" + fillCatalogueText(currentText("patch_error/output_in"), outputDirectory_);
            MessageBox::show(this, QMessageBox::Information, currentText("patch_error/finished_ok_title"), text);
        } else {
            MessageBox::show(this, QMessageBox::Critical, currentText("patch_error/finished_error_title"),
                             messageOf(error));
        }
    }
    closeWindow();
}

void Progress::onCancel()
{
    if (finished_ || !running_ || !action) {
        closeWindow();
        return;
    }
    if (cancelling_) return;
    cancelling_ = true;
    cancelButton->setEnabled(false);
    cancelButton->setText(qs(currentText("app/cancelling")));
    action->cancel();
}

void Progress::reject()
{
    onCancel();
}

void Progress::closeEvent(QCloseEvent* event)
{
    // While the action runs, a close request (from the window manager, say) is a cancel
    // request: the window must stay to receive the action's end.
    if (closing_ || finished_ || !running_) {
        event->accept();
        return;
    }
    event->ignore();
    onCancel();
}

void Progress::closeWindow()
{
    closing_ = true;
    link_->detach();
    done(QDialog::Accepted);
}

}  // namespace quill::gui
