/*
 * Decodes a JPEG into a bitmap once, then serves it to the window as a picture to draw and as a
 * pattern brush. The decoded bitmap is kept unchanged for the object's life; scaleTo makes a
 * second one from it when another size is wanted. Drawing and the brush use the scaled bitmap if
 * there is one, else the decoded one, so both show the same picture.
 */
#include "BackgroundPicture.h"

#include <wincodec.h>

#include "base/Error.h"

namespace quill::win32 {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComRef {
    T* p = nullptr;
    ~ComRef()
    {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

[[noreturn]] void cannotDecode()
{
    fail("Can't decode 'bg.jpg'");
}

void check(HRESULT result)
{
    if (FAILED(result)) cannotDecode();
}

}  // namespace

// COM must already be initialised on the calling thread, or creating the factory fails and is
// reported as a picture that can't be decoded.
BackgroundPicture::BackgroundPicture(ByteSpan jpeg)
{
    // A stream over the bytes; the picture is small (the window's size) and decoded once.
    if (jpeg.size() > 64 * 1024 * 1024) cannotDecode();
    ComRef<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.out())));
    ComRef<IWICStream> stream;
    check(factory->CreateStream(stream.out()));
    // The stream reads the caller's bytes in place, without copying them. They need to last only
    // for this constructor, as the stream and the decoder end with it.
    check(stream->InitializeFromMemory(const_cast<BYTE*>(reinterpret_cast<const BYTE*>(jpeg.data())),
                                       DWORD(jpeg.size())));
    ComRef<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()));
    ComRef<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.out()));
    ComRef<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(converter.out()));
    check(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom));
    UINT w = 0, h = 0;
    check(converter->GetSize(&w, &h));
    // The picture is drawn on a 640 x 480 window; a size far beyond that is a damaged file.
    if (w == 0 || h == 0 || w > 8192 || h > 8192) cannotDecode();

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(w);
    info.bmiHeader.biHeight = -LONG(h);  // top-down rows, as WIC gives them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HDC screen = GetDC(nullptr);
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap_) cannotDecode();
    // Four bytes a pixel keep each row aligned as a DIB needs, without padding. At the limit of
    // 8192 x 8192 the whole buffer is 2^28 bytes, which still fits a UINT.
    const UINT stride = w * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * h, static_cast<BYTE*>(pixels)))) {
        // The destructor does not run for an object whose constructor throws, so the bitmap is
        // freed here.
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        cannotDecode();
    }
    width_ = drawnWidth_ = int(w);
    height_ = drawnHeight_ = int(h);
    brush_ = CreatePatternBrush(bitmap_);
}

void BackgroundPicture::scaleTo(int width, int height)
{
    if (width == drawnWidth_ && height == drawnHeight_) return;
    HBITMAP picture = nullptr;
    // At the picture's own size no copy is made: the null handle replaces scaled_ below, and
    // drawing goes back to bitmap_.
    if (width != width_ || height != height_) {
        HDC screen = GetDC(nullptr);
        picture = CreateCompatibleBitmap(screen, width, height);
        HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        // Giving up here leaves the old bitmap, brush and drawn size together, so they still
        // match.
        if (!picture || !from || !to) {
            if (picture) DeleteObject(picture);
            if (from) DeleteDC(from);
            if (to) DeleteDC(to);
            return;
        }
        HGDIOBJ oldFrom = SelectObject(from, bitmap_), oldTo = SelectObject(to, picture);
        SetStretchBltMode(to, HALFTONE);
        // HALFTONE needs the brush origin set again after the mode is chosen, or the brush may be
        // misaligned.
        SetBrushOrgEx(to, 0, 0, nullptr);
        // Scaling starts from the decoded bitmap, so repeated DPI changes do not add up their
        // blur.
        StretchBlt(to, 0, 0, width, height, from, 0, 0, width_, height_, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
    }
    if (scaled_) DeleteObject(scaled_);
    scaled_ = picture;
    drawnWidth_ = width;
    drawnHeight_ = height;
    // The old brush still shows the former size. A handle got from brush() earlier is dead after
    // this, so callers must ask again after scaling.
    if (brush_) DeleteObject(brush_);
    brush_ = CreatePatternBrush(scaled_ ? scaled_ : bitmap_);
}

BackgroundPicture::~BackgroundPicture()
{
    if (brush_) DeleteObject(brush_);
    if (scaled_) DeleteObject(scaled_);
    if (bitmap_) DeleteObject(bitmap_);
}

void BackgroundPicture::draw(HDC dc) const
{
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, scaled_ ? scaled_ : bitmap_);
    BitBlt(dc, 0, 0, drawnWidth_, drawnHeight_, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

}  // namespace quill::win32
