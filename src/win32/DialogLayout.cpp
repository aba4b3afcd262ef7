#include "DialogLayout.h"

namespace quill::win32 {

void setClientSize(HWND dialog, int width, int height)
{
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

void placeControls(HWND dialog, std::span<const Place> places, int dx, int dy)
{
    for (const Place& p : places)
        SetWindowPos(GetDlgItem(dialog, p.id), nullptr, dx + p.x, dy + p.y, p.width, p.height, SWP_NOZORDER);
}

}  // namespace quill::win32
