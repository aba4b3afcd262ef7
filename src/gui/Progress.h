// The progress window: a small borderless modal window that shows what a long action (the
// build) is doing while it runs on a worker thread: a title line, a description line, a bar
// with a current/total counter, and a Cancel button. It ends with a success or error box.
// What it shows and what Cancel does are the progress model's (frontend::ProgressModel); the
// window draws it.
//
// Cancel asks the action to stop and shows that it is stopping; the window stays until the
// action has ended (and cleaned up its outputs), then closes without a box. A build that was
// already past its last point of return still ends with its success box, and a build that
// fails for another reason while stopping still shows its error.
#pragma once

#include <QDialog>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "frontend/ProgressLink.h"
#include "frontend/ProgressModel.h"
#include "translation/IProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quill::gui {

using frontend::ProgressLink;

class Progress : public QDialog, public IProgress, public frontend::ProgressView {
    Q_OBJECT

public:
    // `owner` is the window the progress belongs to; when null, run() takes the window that is
    // active at that moment.
    explicit Progress(QWidget* owner = nullptr);
    ~Progress() override;

    // Starts the action (which may report at once) with the link as its IProgress, then shows
    // the window modally and returns when it has closed.
    void run(IProgressAction& action) override;
    // These may be called from any thread (see ProgressLink).
    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void setBytes(std::uint64_t done, std::uint64_t total) override;
    void finished(std::exception_ptr error) override;

    // When set, the success box also says in which directory the translated image is (used
    // when the outputs could not go to the program directory).
    void setOutputDirectory(const std::string& directory) { model_.setOutputDirectory(directory); }
    // What the action reports to; shared so that it can outlive the window until the action
    // has ended.
    const std::shared_ptr<ProgressLink>& link() const { return link_; }
    // The action's finished() has been shown: its worker waits for nothing on the interface
    // thread any more.
    bool hasFinished() const { return model_.ended(); }
    bool isCancelling() const { return model_.state() == frontend::ProgressState::Cancelling; }
    const frontend::ProgressModel& model() const { return model_; }

    // The interface-thread side of the IProgress calls, carried out by the link.
    void showTitle(const std::string& text) override;
    void showDescription(const std::string& text) override;
    void showProgress(std::int64_t current, std::int64_t total) override;
    void showBytes(std::uint64_t done, std::uint64_t total) override;
    void showFinished(const std::exception_ptr& error) override;

    // The controls, named as the toolkit knows them ("progressBar", "label2", "label3",
    // "buttonCancel", "label7").
    QProgressBar* progressBar;
    QLabel* titleLabel;
    QLabel* counterLabel;
    QPushButton* cancelButton;
    QLabel* descriptionLabel;
    IProgressAction* action = nullptr;

protected:
    // Escape is the Cancel button, not a way to close the window under a running action.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onCancel();
    void closeWindow();

    frontend::ProgressModel model_;
    std::shared_ptr<ProgressLink> link_;
    bool closing_ = false;
};

}  // namespace quill::gui
