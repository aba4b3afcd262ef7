/*
 * Runs a modal dialog around one action and mirrors a progress model into its controls. The run
 * that takes an owner stores the action and blocks in DialogBoxParamW; WM_INITDIALOG leads to
 * initialise, which places the controls and starts the action with the link. Reports arrive in the
 * show methods, which change the model first and the controls after it. The dialog is ended only
 * in close, which detaches the link beforehand. A null dialog_ means there is no window to draw on
 * or to end.
 */
#include "ProgressWindow.h"

#include <commctrl.h>

#include <utility>

#include "DialogLayout.h"
#include "WideText.h"
#include "resource.h"

namespace quill::win32 {

namespace {

// The controls' places in client pixels: the window is 384 x 176.
constexpr Place kProgressPlaces[] = {
    {IDC_BAR, 24, 104, 336, 24},   {IDC_TITLE, 24, 8, 336, 24},        {IDC_COUNTER, 24, 80, 336, 16},
    {IDCANCEL, 128, 136, 136, 24}, {IDC_DESCRIPTION, 24, 40, 336, 32},
};
constexpr int kProgressWidth = 384;
constexpr int kProgressHeight = 176;

void setText(HWND dialog, int id, const std::string& text)
{
    SetDlgItemTextW(dialog, id, wide(text).c_str());
}

}  // namespace

ProgressWindow::ProgressWindow(std::shared_ptr<frontend::InterfaceThread> interfaceThread,
                               const std::string& outputDirectory, MessageSink sink)
    : link_(std::make_shared<frontend::ProgressLink>(std::move(interfaceThread), this)), sink_(std::move(sink))
{
    model_.setOutputDirectory(outputDirectory);
}

ProgressWindow::~ProgressWindow()
{
    // The link was given this object and is shared, so it may outlive the window and has to be
    // detached here.
    link_->detach();
}

void ProgressWindow::run(HWND owner, IProgressAction* action)
{
    action_ = action;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), owner, procedure,
                    reinterpret_cast<LPARAM>(this));
    // The handle is dead once the dialog has returned; a report after this changes only the model.
    dialog_ = nullptr;
    // A build that could not start is the caller's failure, as it is in the other windows.
    if (startError_) std::rethrow_exception(std::exchange(startError_, nullptr));
}

void ProgressWindow::preview(HWND owner, const std::function<void(ProgressWindow&)>& prepare)
{
    prepare_ = prepare;
    // With a null action nothing is started: initialise calls `prepare` and returns before the
    // model starts.
    run(owner, nullptr);
}

void ProgressWindow::run(IProgressAction& action)
{
    action.start(*link_);
}

INT_PTR CALLBACK ProgressWindow::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT, since the pointer is
    // stored only there.
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            reinterpret_cast<ProgressWindow*>(lParam)->initialise(dialog);
            return TRUE;
        case WM_COMMAND:
            // Cancel, Escape and Alt+F4 alike.
            if (self && LOWORD(wParam) == IDCANCEL) self->onCancel();
            return TRUE;
        case WM_CLOSE:
            if (self) self->onCancel();
            return TRUE;
    }
    return FALSE;
}

void ProgressWindow::initialise(HWND dialog)
{
    dialog_ = dialog;
    setClientSize(dialog, kProgressWidth, kProgressHeight);
    placeControls(dialog, kProgressPlaces);
    // Centred on its owner, as a modal window of the main window.
    if (HWND owner = GetWindow(dialog, GW_OWNER)) {
        RECT o{}, d{};
        GetWindowRect(owner, &o);
        GetWindowRect(dialog, &d);
        // For example, an owner 800 wide at left 100 and a dialog 384 wide give 100 + 416 / 2 =
        // 308.
        SetWindowPos(dialog, nullptr, o.left + ((o.right - o.left) - (d.right - d.left)) / 2,
                     o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    SetWindowTextW(dialog, L"Progress");
    setText(dialog, IDC_COUNTER, model_.counter());
    setText(dialog, IDCANCEL, model_.cancelText());
    SendDlgItemMessageW(dialog, IDC_BAR, PBM_SETRANGE32, 0, 0);

    if (prepare_) {
        prepare_(*this);
        return;
    }
    // The model has to be started before the action, whose first report may come from within
    // start.
    model_.start();
    // The action may report at once, even end, before the window is on screen.
    try {
        if (action_) action_->start(*link_);
    } catch (...) {
        // Carried out of the dialog procedure, which no exception may pass, and thrown again
        // once the window has closed.
        startError_ = std::current_exception();
        close();
        return;
    }
    // dialog_ is set at the top of this method, so an end reported during start has already
    // reached EndDialog; the flag covers one that came earlier.
    if (closeWhenOpen_) close();
}

void ProgressWindow::showTitle(const std::string& text)
{
    // The model takes the text even without a window, so setTitle has to stay on the left of the
    // test.
    if (model_.setTitle(text) && dialog_) setText(dialog_, IDC_TITLE, model_.title());
}

void ProgressWindow::showDescription(const std::string& text)
{
    if (model_.setDescription(text) && dialog_) setText(dialog_, IDC_DESCRIPTION, model_.description());
}

void ProgressWindow::showProgress(std::int64_t current, std::int64_t total)
{
    model_.setProgress(current, total);
    if (!dialog_) return;
    // The range goes before the position, because the bar limits a position to the range it has at
    // that moment.
    SendDlgItemMessageW(dialog_, IDC_BAR, PBM_SETRANGE32, 0, model_.barMaximum());
    SendDlgItemMessageW(dialog_, IDC_BAR, PBM_SETPOS, WPARAM(model_.barValue()), 0);
    setText(dialog_, IDC_COUNTER, model_.counter());
}

void ProgressWindow::showBytes(std::uint64_t done, std::uint64_t total)
{
    model_.setBytes(done, total);
}

void ProgressWindow::showFinished(const std::exception_ptr& error)
{
    model_.finish(error);
    // The message comes before close, so that the box still has the dialog as its owner.
    if (model_.hasMessage()) {
        if (sink_)
            sink_(model_.messageIsError(), model_.messageCaption(), model_.messageText());
        else
            MessageBoxW(dialog_, wide(model_.messageText()).c_str(), wide(model_.messageCaption()).c_str(),
                        MB_OK | (model_.messageIsError() ? MB_ICONERROR : MB_ICONINFORMATION));
    }
    close();
}

void ProgressWindow::onCancel()
{
    switch (model_.cancel()) {
        case frontend::ProgressModel::CancelAnswer::Close:
            close();
            return;
        case frontend::ProgressModel::CancelAnswer::Ignore:
            return;
        // Stop only asks the action to end; the window stays open until showFinished closes it.
        case frontend::ProgressModel::CancelAnswer::Stop:
            setText(dialog_, IDCANCEL, model_.cancelText());
            EnableWindow(GetDlgItem(dialog_, IDCANCEL), model_.cancelEnabled());
            if (action_) action_->cancel();
            return;
    }
}

void ProgressWindow::close()
{
    link_->detach();
    // An end that came before the window was made closes it as soon as it is.
    if (!dialog_) {
        closeWhenOpen_ = true;
        return;
    }
    // EndDialog only marks the dialog for closing; it goes away after the procedure returns, so
    // dialog_ stays set until then.
    EndDialog(dialog_, IDOK);
}

}  // namespace quill::win32
