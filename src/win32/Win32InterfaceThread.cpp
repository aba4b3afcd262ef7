/*
 * Runs a callable on the thread that made the object, by sending its address in a private message
 * to a window of that thread, whose procedure calls it.
 */
#include "Win32InterfaceThread.h"

#include "base/Error.h"

namespace quill::win32 {

namespace {

constexpr UINT kRunCall = WM_APP + 1;
constexpr wchar_t kClassName[] = L"quill-trans interface thread";

}  // namespace

Win32InterfaceThread::Win32InterfaceThread() : thread_(GetCurrentThreadId())
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly when the class exists already
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!window_) fail("Can't create the interface thread's message window");
}

Win32InterfaceThread::~Win32InterfaceThread()
{
    // Only the thread that created a window can destroy it, so this has to run on the interface
    // thread.
    if (window_) DestroyWindow(window_);
}

bool Win32InterfaceThread::isCurrent() const
{
    return GetCurrentThreadId() == thread_;
}

void Win32InterfaceThread::runAndWait(const std::function<void()>& call)
{
    // The address of the caller's object is enough, because SendMessageW returns only after the
    // procedure has run the call.
    SendMessageW(window_, kRunCall, 0, reinterpret_cast<LPARAM>(&call));
}

LRESULT CALLBACK Win32InterfaceThread::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunCall) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace quill::win32
