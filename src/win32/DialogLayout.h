// The windows are laid out in client pixels from tables of places, as the Qt windows are, rather
// than in the dialog template's units, which follow the system font.
#pragma once

#include <windows.h>

#include <span>

namespace quill::win32 {

struct Place {
    int id, x, y, width, height;
};

// Sizes `dialog` so that its client area is width x height pixels.
void setClientSize(HWND dialog, int width, int height);

// Moves each control of `places` to its place, offset by (dx, dy): a group box's place for the
// controls inside it.
void placeControls(HWND dialog, std::span<const Place> places, int dx = 0, int dy = 0);

}  // namespace quill::win32
