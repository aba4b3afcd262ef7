/*
 * Turns sizes and places given at 96 DPI into device pixels, with dpiOf as the common source of
 * the scale.
 */
#include "DialogLayout.h"

namespace quill::win32 {

int dpiOf(HWND window)
{
    // GetDpiForWindow is Windows 10's (1607); before it, every screen has the system's DPI.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto forWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A null window gives 0 here and so falls through to the screen's DC, which has the system's
    // DPI.
    if (forWindow)
        if (const UINT dpi = forWindow(window)) return int(dpi);
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return dpi > 0 ? dpi : 96;
}

void setClientSize(HWND dialog, int width, int height)
{
    const int dpi = dpiOf(dialog);
    // At 144 DPI, 640 x 480 becomes 960 x 720 before the frame is added; the dialog is taken to
    // have no menu.
    RECT r{0, 0, scaled(width, dpi), scaled(height, dpi)};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

void placeControls(HWND dialog, std::span<const Place> places, int dx, int dy)
{
    const int dpi = dpiOf(dialog);
    for (const Place& p : places)
        SetWindowPos(GetDlgItem(dialog, p.id), nullptr, scaled(dx + p.x, dpi), scaled(dy + p.y, dpi),
                     scaled(p.width, dpi), scaled(p.height, dpi), SWP_NOZORDER);
}

HFONT createFont(HWND window, int points, const wchar_t* face)
{
    // A negative height asks for the character height without internal leading: 8 points give 11
    // pixels at 96 DPI and 16 at 144. The caller must delete the font.
    return CreateFontW(-MulDiv(points, dpiOf(window), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

}  // namespace quill::win32
