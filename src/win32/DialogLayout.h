// The windows are laid out in client pixels from tables of places, as the Qt windows are, rather
// than in the dialog template's units, which follow the system font. The tables are for 96 DPI
// (100 %); every place and size is scaled to the window's DPI here, so that a window on a screen
// at 150 % is half as large again, with its fonts, and keeps its look.
#pragma once

#include <windows.h>

#include <span>

namespace quill::win32 {

struct Place {
    int id, x, y, width, height;
};

// The DPI of the screen the window is on (the system's before Windows 10).
int dpiOf(HWND window);
// Pixels at 96 DPI as pixels at `dpi`.
inline int scaled(int pixels, int dpi)
{
    return MulDiv(pixels, dpi, 96);
}

// Sizes `dialog` so that its client area is width x height pixels at 96 DPI.
void setClientSize(HWND dialog, int width, int height);

// Moves each control of `places` to its place, offset by (dx, dy): a group box's place for the
// controls inside it (all at 96 DPI).
void placeControls(HWND dialog, std::span<const Place> places, int dx = 0, int dy = 0);

// The dialog's font ("MS Shell Dlg 2" at `points`) at the window's DPI.
HFONT createFont(HWND window, int points, const wchar_t* face = L"MS Shell Dlg 2");

}  // namespace quill::win32
