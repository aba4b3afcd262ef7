// How the Win32 windows run a worker's call on the interface thread: a message sent to a
// message-only window of that thread. SendMessage waits until the call has run, and the
// interface thread runs sent messages in every message loop it is in (a dialog's or a message
// box's too), so the worker never waits for the user except on the final message box.
#pragma once

#include <windows.h>

#include "frontend/ProgressLink.h"

namespace quill::win32 {

class Win32InterfaceThread : public frontend::InterfaceThread {
public:
    // Made on the interface thread.
    Win32InterfaceThread();
    ~Win32InterfaceThread() override;
    Win32InterfaceThread(const Win32InterfaceThread&) = delete;
    Win32InterfaceThread& operator=(const Win32InterfaceThread&) = delete;

    bool isCurrent() const override;
    void runAndWait(const std::function<void()>& call) override;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD thread_;
    HWND window_ = nullptr;
};

}  // namespace quill::win32
