// The main window's background: the archive's "bg.jpg", decoded by the Windows Imaging
// Component (the system's own JPEG decoder, so the program carries none) into a bitmap that
// the window paints and that the controls standing on it take as their brush.
#pragma once

#include <windows.h>

#include "base/Bytes.h"

namespace quill::win32 {

class BackgroundPicture {
public:
    // Decodes `jpeg`; fails with "Can't decode 'bg.jpg'" when the system cannot.
    explicit BackgroundPicture(ByteSpan jpeg);
    ~BackgroundPicture();
    BackgroundPicture(const BackgroundPicture&) = delete;
    BackgroundPicture& operator=(const BackgroundPicture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The size the picture is drawn at from now on (the window's at its DPI); smoothed.
    void scaleTo(int width, int height);
    // Draws the picture with its top-left corner at the top-left of `dc`.
    void draw(HDC dc) const;
    // A brush of the picture, for the controls drawn on it; aligned for a control at (x, y) of
    // the window by the caller (SetBrushOrgEx).
    HBRUSH brush() const { return brush_; }

private:
    HBITMAP bitmap_ = nullptr;
    HBITMAP scaled_ = nullptr;  // the picture at the size drawn, or none at its own size
    int drawnWidth_ = 0;
    int drawnHeight_ = 0;
    HBRUSH brush_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace quill::win32
