/*
 * Emulates a small part of GDI in memory: a device context points at a selected DIB, and drawing
 * reads and writes that DIB's bytes. Blits and pixel access first turn the selected bitmap, or the
 * caller's raw bits, into a TView that hides row order and depth, then copy or convert between
 * pixel formats. Blits to a display context succeed but store nothing. Depth and metrics come from
 * the virtual display configuration at the time of the call. Contexts do not own their bitmaps, so
 * a bitmap must leave its context before it is deleted.
 */
#include "imaging/winGdi.h"

#include "imaging/SysPixelFormat.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvPictureLimits.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace win {

struct TGdiBitmap {
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = true;
    int32_t Bits = 0;
    int32_t GreenBits = 5; // of 16-bit pixels
    size_t RowBytes = 0;
    // Sized once at creation and not resized afterwards, because views and the pointer handed out
    // by CreateDIBSection point straight into it.
    std::vector<uint8_t> Memory;
};

struct TDeviceContext {
    bool Display = false;
    // Stays nullptr for display contexts, since SelectObject refuses them.
    HBITMAP Selected = nullptr;
};

namespace {

TDeviceContext ScreenDC = {true, nullptr};

// Pixels seen through their rows, top row first.
struct TView {
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = true;
    int32_t Bits = 0;
    int32_t GreenBits = 5;
    size_t RowBytes = 0;
    uint8_t* Base = nullptr;

    // Row 0 is the top row in either layout: with Height 4 and BottomUp set, y 0 maps to stored
    // row 3 and y 3 to stored row 0. y is not checked here, so callers clip first.
    uint8_t* Row(int32_t y) const { return Base + size_t(BottomUp ? Height - 1 - y : y) * RowBytes; }
    // Depths of 1, 4 and 8 bits have no format here; callers take the nullptr as failure.
    TCommonPixelFormat* Format() const {
        switch (Bits) {
        case 16:
            return GreenBits == 6 ? PixelFormatR5G6B5 : PixelFormatX1R5G5B5;
        case 24:
            return PixelFormatR8G8B8;
        case 32:
            return PixelFormatHook("X8R8G8B8"); // the fourth byte is not colour to GDI
        default:
            return nullptr;
        }
    }
};

// Rows are padded to whole 32-bit units: 3 pixels at 24 bits make 72 bits, rounded up to 96, so 12
// bytes. The 64-bit product keeps wide rows from overflowing.
size_t RowBytesOf(int32_t width, int32_t bits) {
    return size_t(((int64_t(width) * bits + 31) & ~int64_t(31)) / 8);
}

// Counts the bits of the second mask, the green one: 0x07E0 gives 6 and 0x03E0 gives 5. The result
// matters only to 16-bit pixels.
int32_t GreenBitsOf(const BITMAPINFO& info) {
    if (info.bmiHeader.biCompression != BI_BITFIELDS)
        return 5;
    uint32_t mask;
    std::memcpy(&mask, &info.bmiColors[1], 4);
    return std::popcount(mask);
}

TView ViewOf(HBITMAP b) {
    return {b->Width, b->Height, b->BottomUp, b->Bits, b->GreenBits, b->RowBytes, b->Memory.data()};
}

bool SelectedView(HDC dc, TView& view) {
    if (!dc || !dc->Selected)
        return false;
    view = ViewOf(dc->Selected);
    return true;
}

// Copies w x h pixels without scaling, converting when the two formats differ. Formats are checked
// before clipping, so an unsupported depth fails even if nothing would be copied.
bool CopyView(const TView& dest, int32_t x, int32_t y, int32_t w, int32_t h, const TView& source, int32_t sx,
              int32_t sy) {
    TCommonPixelFormat* df = dest.Format();
    TCommonPixelFormat* sf = source.Format();
    if (!df || !sf)
        return false;
    // A rectangle clipped away entirely counts as success.
    if (!ClipBlitRect(x, y, w, h, sx, sy, {dest.Width, dest.Height}, {source.Width, source.Height}))
        return true;
    // The destination format comes first. No converter is needed for equal formats, while a
    // missing one for different formats is a failure.
    TConvertOperator* converter = df == sf ? nullptr : ConverterHook(df, sf);
    if (df != sf && !converter)
        return false;
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* d = dest.Row(y + row) + size_t(x) * df->BytesPerPixel;
        const uint8_t* s = source.Row(sy + row) + size_t(sx) * sf->BytesPerPixel;
        // Source and destination may be the same bitmap, so the two ranges of a row can overlap;
        // memcpy would not allow that.
        if (!converter)
            std::memmove(d, s, size_t(w) * df->BytesPerPixel);
        else
            converter->ConvertLine(d, s, w);
    }
    return true;
}

// Fills view and pixel only for a selected bitmap of a supported depth and a point inside it; on
// false the caller must not use pixel.
bool PixelAt(HDC dc, int32_t x, int32_t y, TView& view, uint8_t*& pixel) {
    if (!SelectedView(dc, view) || !view.Format() || x < 0 || y < 0 || x >= view.Width || y >= view.Height)
        return false;
    pixel = view.Row(y) + size_t(x) * view.Format()->BytesPerPixel;
    return true;
}

// COLORREF keeps red in the low byte, X8R8G8B8 keeps blue there: 0x112233 becomes 0x332211. The
// top byte is dropped, and a second call restores the lower three.
COLORREF SwapRedBlue(uint32_t c) {
    return (c & 0xFF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

} // namespace

HDC GetDC(void*) {
    return &ScreenDC;
}

int32_t ReleaseDC(void*, HDC) {
    return 1;
}

HDC CreateDCA(const char*, const char*, const char*, const void*) {
    return new TDeviceContext{true, nullptr};
}

HDC CreateCompatibleDC(HDC) {
    return new TDeviceContext{false, nullptr};
}

// The shared screen context is static, so it must not reach delete.
BOOL DeleteDC(HDC dc) {
    if (!dc || dc == &ScreenDC)
        return false;
    delete dc;
    return true;
}

// The pixels start zeroed and belong to the bitmap, so the address stored in bits is valid until
// DeleteObject.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t) {
    // Cleared before any check, so that every failure leaves the caller a null pointer.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int32_t b = h.biBitCount;
    // Widened before abs, because the lowest int32_t has no positive counterpart in 32 bits.
    const int64_t height = std::abs(int64_t(h.biHeight));
    if ((b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) || !IsPictureSizeAllowed(h.biWidth, height))
        return nullptr;
    auto* bitmap = new (std::nothrow) TGdiBitmap;
    if (!bitmap)
        return nullptr;
    bitmap->Width = h.biWidth;
    bitmap->Height = int32_t(height);
    // A positive height means the bottom row is stored first, a negative one the top row.
    bitmap->BottomUp = h.biHeight > 0;
    bitmap->Bits = b;
    bitmap->GreenBits = GreenBitsOf(*info);
    bitmap->RowBytes = RowBytesOf(h.biWidth, b);
    try {
        bitmap->Memory.assign(bitmap->RowBytes * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        // Running out of memory for the pixels is reported like any other failure, so the
        // half-built bitmap is released here.
        delete bitmap;
        return nullptr;
    }
    if (bits)
        *bits = bitmap->Memory.data();
    return bitmap;
}

// The depth follows the virtual display, whatever context is passed, and the negated height makes
// the rows top-down.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader = {40, width, -height, 1, uint16_t(VirtualDisplay().BitsPerPixel), BI_RGB, 0, 0, 0, 0, 0};
    // Plain BI_RGB would mean 5 green bits; these masks make GreenBitsOf count 6, which selects
    // R5G6B5.
    if (info.bmiHeader.biBitCount == 16) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        info.bmiHeader.biCompression = BI_BITFIELDS;
        std::memcpy(info.bmiColors, masks, sizeof(masks));
    }
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

// A nullptr result can mean refusal or just that nothing was selected before, as new memory
// contexts start without a bitmap.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!dc || dc->Display)
        return nullptr;
    HBITMAP previous = dc->Selected;
    dc->Selected = bitmap;
    return previous;
}

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap)
        return false;
    delete bitmap;
    return true;
}

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color) {
    TView view;
    uint8_t* pixel;
    if (!PixelAt(dc, x, y, view, pixel))
        return CLR_INVALID;
    const uint32_t argb = SwapRedBlue(color);
    ConverterHook(view.Format(), PixelFormatHook("X8R8G8B8"))->ConvertLine(pixel, &argb, 1);
    // Read back rather than echoed, since a 16-bit bitmap may hold only a nearby colour.
    return GetPixel(dc, x, y);
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
    TView view;
    uint8_t* pixel;
    if (!PixelAt(dc, x, y, view, pixel))
        return CLR_INVALID;
    TFColor c;
    ConverterHook(PixelFormatR8G8B8, view.Format())->ConvertLine(&c, pixel, 1);
    return COLORREF(c.R) | COLORREF(c.G) << 8 | COLORREF(c.B) << 16;
}

BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
            uint32_t rop) {
    if (!dest || !source || rop != SRCCOPY)
        return false;
    TView s;
    // Checked even when the target is a display. A display source has no selected bitmap, so
    // copying from the screen fails.
    if (!SelectedView(source, s))
        return false;
    if (dest->Display)
        return true; // the virtual screen keeps no pixels
    TView d;
    return SelectedView(dest, d) && CopyView(d, x, y, width, height, s, sx, sy);
}

int32_t StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                      int32_t sourceWidth, int32_t sourceHeight, const void* bits, const BITMAPINFO* info, uint32_t,
                      uint32_t rop) {
    // Only unscaled copies are supported: source and target sizes must match.
    if (!dest || !bits || !info || rop != SRCCOPY || width != sourceWidth || height != sourceHeight)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The view borrows the caller's bits. The const_cast is needed because TView has one pointer
    // type for both directions; this view serves only as a source and is not written.
    TView s = {h.biWidth,
               int32_t(std::abs(int64_t(h.biHeight))),
               h.biHeight > 0,
               h.biBitCount,
               GreenBitsOf(*info),
               RowBytesOf(h.biWidth, h.biBitCount),
               static_cast<uint8_t*>(const_cast<void*>(bits))};
    if (!s.Format())
        return 0;
    if (dest->Display)
        return height;
    TView d;
    // Success returns the full requested height, even if clipping left fewer rows to copy.
    return SelectedView(dest, d) && CopyView(d, x, y, width, height, s, sx, sy) ? height : 0;
}

int32_t GetDeviceCaps(HDC, int32_t index) {
    const TVirtualDisplay display = VirtualDisplay();
    switch (index) {
    case BITSPIXEL:
        return display.BitsPerPixel;
    case LOGPIXELSX:
        return display.PixelsPerInchX;
    case LOGPIXELSY:
        return display.PixelsPerInchY;
    case VREFRESH:
        return display.RefreshRate;
    default:
        return 0;
    }
}

BOOL GetDCOrgEx(HDC dc, POINT* origin) {
    if (!dc || !origin)
        return false;
    *origin = {};
    return true;
}

// A memory context without a bitmap reports a 1 x 1 box, like the default bitmap of a real memory
// context.
int32_t GetClipBox(HDC dc, TRect* rect) {
    if (!dc || !rect)
        return RGN_ERROR;
    if (dc->Display)
        *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    else if (dc->Selected)
        *rect = {0, 0, dc->Selected->Width, dc->Selected->Height};
    else
        *rect = {0, 0, 1, 1};
    return IsRectEmpty(*rect) ? NULLREGION : SIMPLEREGION;
}

} // namespace win
