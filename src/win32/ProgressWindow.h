// The progress window on Win32: a small borderless modal dialog with the title line, the
// description line, the bar with its counter and Cancel. It draws the progress model; the link
// carries the worker's calls to it on the interface thread.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "frontend/ProgressLink.h"
#include "frontend/ProgressModel.h"

namespace quill::win32 {

class ProgressWindow : public frontend::ProgressView {
public:
    // Shows the end of a build instead of a message box when set (the tests' recorder).
    using MessageSink = std::function<void(bool error, const std::string& caption, const std::string& text)>;

    ProgressWindow(std::shared_ptr<frontend::InterfaceThread> interfaceThread, const std::string& outputDirectory,
                   MessageSink sink);
    ~ProgressWindow() override;
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Starts `action` with the link as its progress and shows the window modally over `owner`
    // until the action has ended (or, with no action, until Cancel). An action that fails to
    // start closes the window, and its exception goes on from here.
    void run(HWND owner, IProgressAction* action);
    // A still window for the screenshots: `prepare` sets what it shows.
    void preview(HWND owner, const std::function<void(ProgressWindow&)>& prepare);

    const std::shared_ptr<frontend::ProgressLink>& link() const { return link_; }
    const frontend::ProgressModel& model() const { return model_; }

    void run(IProgressAction& action) override;
    void showTitle(const std::string& text) override;
    void showDescription(const std::string& text) override;
    void showProgress(std::int64_t current, std::int64_t total) override;
    void showBytes(std::uint64_t done, std::uint64_t total) override;
    void showFinished(const std::exception_ptr& error) override;

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void initialise(HWND dialog);
    void onCancel();
    void close();

    frontend::ProgressModel model_;
    std::shared_ptr<frontend::ProgressLink> link_;
    MessageSink sink_;
    IProgressAction* action_ = nullptr;
    std::function<void(ProgressWindow&)> prepare_;
    HWND dialog_ = nullptr;
    bool closeWhenOpen_ = false;
    std::exception_ptr startError_;
};

}  // namespace quill::win32
