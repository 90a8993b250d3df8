/*
 * Emulates device contexts, bitmaps and regions over plain vectors of bytes and rectangles. A
 * drawing call resolves its context through SelectedView into a TView, clips to the bitmap and
 * moves pixels as 0x00RRGGBB through ReadPixel and WritePixel. Display contexts hold no bitmap, so
 * copies onto them succeed without storing anything. Regions share none of this: whatever builds
 * or combines them ends in CanonicalUnion, and GetRgnBox depends on that form. Contexts, bitmaps
 * and regions are heap objects the caller frees; a context borrows its selected bitmap, and a page
 * context alone owns one.
 */
#include "platform/winGdi.h"

#include "platform/private/winGdiContext.h"

#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "platform/winDisplay.h"
#include "platform/winUser.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace win {

// Memory must keep its size after creation, because CreateDIBSection, DcPixels and BitmapPixels
// hand out pointers into it.
struct TGdiBitmap {
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = true;
    int32_t Bits = 0;
    int32_t GreenBits = 5; // of 16-bit pixels
    size_t RowBytes = 0;
    std::vector<uint8_t> Memory;
};

// The creating functions fill this by position, as in {false, page, {}, page, pixelsPerInch}, so a
// new field belongs after the ones they list.
struct TDeviceContext {
    bool Display = false;
    // Borrowed: DeleteDC leaves it alone, so whoever created the bitmap deletes it.
    HBITMAP Selected = nullptr;
    TDcText Text;
    HBITMAP Page = nullptr; // the page of a page context, owned
    int32_t PagePixelsPerInch = 0;
    // Set once a drawing call has found its bitmap, before clipping, so it can be true though no
    // pixel changed.
    bool Drawn = false;
    // A paint context asks for its window's surface when it first draws.
    HWND PaintWindow = nullptr;
    // Cleared by SelectedView when it is called, so a context asks for its surface at most once.
    HBITMAP (*Surface)(HWND window) = nullptr;
};

namespace {

// Pixels seen through their rows, top row first.
struct TView {
    int32_t Width = 0;
    int32_t Height = 0;
    bool BottomUp = true;
    int32_t Bits = 0;
    int32_t GreenBits = 5;
    size_t RowBytes = 0;
    uint8_t* Base = nullptr;

    // Rows are addressed from the top whatever the memory order: with Height 3 and bottom-up rows,
    // y = 0 is the third row in memory.
    uint8_t* Row(int32_t y) const { return Base + size_t(BottomUp ? Height - 1 - y : y) * RowBytes; }
    // Only 16-, 24- and 32-bit pixels are read and written.
    int32_t BytesPerPixel() const { return Bits == 16 || Bits == 24 || Bits == 32 ? Bits / 8 : 0; }
    // 16-bit pixels also need the same green width, since 5-5-5 and 5-6-5 keep red at different
    // bits.
    bool SameLayout(const TView& other) const {
        return Bits == other.Bits && (Bits != 16 || GreenBits == other.GreenBits);
    }
};

// A pixel as 0x00RRGGBB; 16-bit channels widen by a plain shift (31 gives 248).
uint32_t ReadPixel(const TView& view, const uint8_t* p) {
    // 24- and 32-bit pixels share their first three bytes, blue first; the fourth is not read.
    if (view.Bits != 16)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    const int32_t g = view.GreenBits;
    // Red starts above the green bits, at bit 10 or 11. Green is shifted by 16 - g so that its top
    // bit lands on bit 15 for either width: for 5-6-5, 0x07E0 gives 63 << 10 = 0xFC00.
    return (v >> (5 + g) & 31) << 19 | (v >> 5 & ((1u << g) - 1)) << (16 - g) | (v & 31) << 3;
}

// Channels narrow by truncation; the fourth byte of 32-bit pixels stays 0.
void WritePixel(const TView& view, uint8_t* p, uint32_t rgb) {
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    if (view.Bits == 16) {
        const int32_t greenBits = view.GreenBits;
        // Green keeps as many of its top bits as the format has: with 6 bits, 0xFF becomes 63,
        // stored as 0x07E0.
        const uint32_t v = (r >> 3) << (5 + greenBits) | (g >> (8 - greenBits)) << 5 | b >> 3;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        return;
    }
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
    if (view.Bits == 32)
        p[3] = 0;
}

// Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, rounded up to 96, so 12
// bytes. The product is taken in 64 bits so that a wide row does not overflow.
size_t RowBytesOf(int32_t width, int32_t bits) {
    return size_t(((int64_t(width) * bits + 31) & ~int64_t(31)) / 8);
}

// Without masks 16-bit pixels are 5-5-5. With BI_BITFIELDS the second mask is the green one, and
// its set bits are counted: 0x07E0 gives 6.
int32_t GreenBitsOf(const BITMAPINFO& info) {
    if (info.bmiHeader.biCompression != BI_BITFIELDS)
        return 5;
    uint32_t mask;
    std::memcpy(&mask, &info.bmiColors[1], 4);
    return std::popcount(mask);
}

// The view points into the bitmap's memory and is valid only as long as the bitmap lives.
TView ViewOf(HBITMAP b) {
    return {b->Width, b->Height, b->BottomUp, b->Bits, b->GreenBits, b->RowBytes, b->Memory.data()};
}

// Finds the bitmap a call works on, fetching a paint context's surface on first need. The exchange
// clears Surface before the call, so a null answer is not asked for again and later calls fail
// until a bitmap is selected.
bool SelectedView(HDC dc, TView& view) {
    if (dc && !dc->Selected && dc->Surface)
        dc->Selected = std::exchange(dc->Surface, nullptr)(dc->PaintWindow);
    if (!dc || !dc->Selected)
        return false;
    view = ViewOf(dc->Selected);
    return true;
}

// Cuts a run of n pixels from d in the destination and s in the source to [0, dLimit) and
// [0, sLimit), moving both ends alike; false when nothing is left.
bool ClipSpan(int32_t& d, int32_t& s, int32_t& n, int32_t dLimit, int32_t sLimit) {
    // The lead is what must be skipped for both starts to reach 0. With d = -2, s = 0, n = 5,
    // dLimit = 10 and sLimit = 4 it is 2, the length is min(3, 10, 2) = 2, and the run becomes d =
    // 0, s = 2, n = 2. The sums are 64-bit so that extreme coordinates do not overflow.
    int64_t lead = std::max<int64_t>({0, -int64_t(d), -int64_t(s)});
    int64_t length = std::min<int64_t>({int64_t(n) - lead, dLimit - (int64_t(d) + lead), sLimit - (int64_t(s) + lead)});
    if (length <= 0)
        return false;
    d = int32_t(d + lead);
    s = int32_t(s + lead);
    n = int32_t(length);
    return true;
}

bool CopyView(const TView& dest, int32_t x, int32_t y, int32_t w, int32_t h, const TView& source, int32_t sx,
              int32_t sy) {
    const int32_t db = dest.BytesPerPixel(), sb = source.BytesPerPixel();
    if (!db || !sb)
        return false;
    // A rectangle wholly outside either picture counts as copied; false is kept for pixel depths
    // that cannot be handled.
    if (!ClipSpan(x, sx, w, dest.Width, source.Width) || !ClipSpan(y, sy, h, dest.Height, source.Height))
        return true;
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* d = dest.Row(y + row) + size_t(x) * db;
        const uint8_t* s = source.Row(sy + row) + size_t(sx) * sb;
        // Equal layouts move whole rows byte for byte, the fourth byte of 32-bit pixels included;
        // memmove allows the two runs to overlap within a row. Other pairs are converted pixel by
        // pixel.
        if (dest.SameLayout(source))
            std::memmove(d, s, size_t(w) * db);
        else
            for (int32_t i = 0; i < w; ++i)
                WritePixel(dest, d + size_t(i) * db, ReadPixel(source, s + size_t(i) * sb));
    }
    return true;
}

// Nearest-neighbour scaling of the source rectangle onto the destination rectangle.
bool ScaleView(const TView& dest, int32_t x, int32_t y, int32_t w, int32_t h, const TView& source, int32_t sx,
               int32_t sy, int32_t sw, int32_t sh) {
    // Unlike CopyView, an empty or negative size is a failure here, which also keeps the divisions
    // below from dividing by zero.
    const int32_t db = dest.BytesPerPixel(), sb = source.BytesPerPixel();
    if (!db || !sb || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    // The loop is limited to the destination, but the mapping still uses the full rectangle;
    // cutting the rectangle first would change the scale.
    for (int32_t row = std::max(0, y); row < std::min(dest.Height, y + h); ++row) {
        // Rounds down to the source row: scaling 2 rows to 4 reads rows 0, 0, 1, 1. Rows or
        // columns that fall outside the source leave the destination as it was.
        const int32_t srcRow = sy + int32_t(int64_t(row - y) * sh / h);
        if (srcRow < 0 || srcRow >= source.Height)
            continue;
        uint8_t* d = dest.Row(row);
        const uint8_t* s = source.Row(srcRow);
        for (int32_t col = std::max(0, x); col < std::min(dest.Width, x + w); ++col) {
            const int32_t srcCol = sx + int32_t(int64_t(col - x) * sw / w);
            if (srcCol >= 0 && srcCol < source.Width)
                WritePixel(dest, d + size_t(col) * db, ReadPixel(source, s + size_t(srcCol) * sb));
        }
    }
    return true;
}

// SelectedView has to run first because it fills the view that the bounds are checked against. The
// view and pixel are to be used only after true.
bool PixelAt(HDC dc, int32_t x, int32_t y, TView& view, uint8_t*& pixel) {
    if (!SelectedView(dc, view) || !view.BytesPerPixel() || x < 0 || y < 0 || x >= view.Width || y >= view.Height)
        return false;
    pixel = view.Row(y) + size_t(x) * view.BytesPerPixel();
    return true;
}

// Converts between COLORREF, which has red in the low byte, and the 0x00RRGGBB of the pixel
// helpers. It is its own inverse and drops the top byte: 0x112233 becomes 0x332211.
COLORREF SwapRedBlue(uint32_t c) {
    return (c & 0xFF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

} // namespace

// Each caller gets a context of its own, so that the font and colours it selects stay its own.
HDC GetDC(void*) {
    return new TDeviceContext{true, nullptr, {}};
}

// Memory, page and paint contexts are refused and stay allocated; they go through DeleteDC.
int32_t ReleaseDC(void*, HDC dc) {
    if (!dc || !dc->Display)
        return 0;
    delete dc;
    return 1;
}

HDC CreateDCA(const char*, const char*, const char*, const void*) {
    return new TDeviceContext{true, nullptr, {}};
}

// The context starts without a bitmap, so drawing fails until SelectObject gives it one.
HDC CreateCompatibleDC(HDC) {
    return new TDeviceContext{false, nullptr, {}};
}

HDC CreatePageDC(int32_t width, int32_t height, int32_t pixelsPerInch) {
    BITMAPINFO info{};
    // The negative height asks for top-down rows.
    info.bmiHeader = {40, width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP page = pixelsPerInch > 0 ? CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!page)
        return nullptr;
    // A new section is zeroed, which is black; setting each byte to 0xFF makes the page white.
    std::fill(page->Memory.begin(), page->Memory.end(), uint8_t(0xFF));
    // The page is passed twice: as the selected bitmap, which SelectObject may replace, and as the
    // owned one, which DeleteDC frees either way.
    return new TDeviceContext{false, page, {}, page, pixelsPerInch};
}

BOOL DeleteDC(HDC dc) {
    if (!dc)
        return false;
    // Null for other than page contexts, where the delete does nothing.
    delete dc->Page;
    delete dc;
    return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t, void** bits, void*, uint32_t) {
    // Cleared before any check, so the caller finds null after every failure.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int32_t b = h.biBitCount;
    // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t height = std::abs(int64_t(h.biHeight));
    // 1-, 4- and 8-bit sections can be created and reached through their bits, but BytesPerPixel
    // is 0 for them, so the drawing calls refuse them.
    if ((b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) || !IsPictureSizeAllowed(h.biWidth, height))
        return nullptr;
    auto* bitmap = new (std::nothrow) TGdiBitmap;
    if (!bitmap)
        return nullptr;
    bitmap->Width = h.biWidth;
    bitmap->Height = int32_t(height);
    bitmap->BottomUp = h.biHeight > 0;
    bitmap->Bits = b;
    bitmap->GreenBits = GreenBitsOf(*info);
    bitmap->RowBytes = RowBytesOf(h.biWidth, b);
    // The pixels are the large allocation; if it fails, the bitmap object, held by a bare pointer,
    // has to be deleted by hand.
    try {
        bitmap->Memory.assign(bitmap->RowBytes * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        LogCurrentException("DIB section of " + std::to_string(h.biWidth) + " x " + std::to_string(height));
        delete bitmap;
        return nullptr;
    }
    if (bits)
        *bits = bitmap->Memory.data();
    return bitmap;
}

// The depth comes from the current display, not from the context passed in.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader = {40, width, -height, 1, uint16_t(CurrentDisplay().BitsPerPixel), BI_RGB, 0, 0, 0, 0, 0};
    // Without these masks GreenBitsOf would take the bitmap for 5-5-5.
    if (info.bmiHeader.biBitCount == 16) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        info.bmiHeader.biCompression = BI_BITFIELDS;
        std::memcpy(info.bmiColors, masks, sizeof(masks));
    }
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

// Null is returned both for a refused context and when nothing was selected before. A bitmap
// selected into a paint context before it first draws is used in place of the window's surface.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!dc || dc->Display)
        return nullptr;
    HBITMAP previous = dc->Selected;
    dc->Selected = bitmap;
    return previous;
}

// The bitmap should be selected out of its context first, since a context keeps the bare pointer.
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
    dc->Drawn = true;
    WritePixel(view, pixel, SwapRedBlue(color));
    // Read back so that the answer is the colour as stored: in a 16-bit bitmap a channel of 0xFF
    // returns as 0xF8.
    return GetPixel(dc, x, y);
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
    TView view;
    uint8_t* pixel;
    if (!PixelAt(dc, x, y, view, pixel))
        return CLR_INVALID;
    return SwapRedBlue(ReadPixel(view, pixel));
}

BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
            uint32_t rop) {
    if (!dest || !source || rop != SRCCOPY)
        return false;
    TView s;
    // Resolved before the display check, so copying from a context without a bitmap fails even
    // when the target is the screen.
    if (!SelectedView(source, s))
        return false;
    if (dest->Display)
        return true; // the virtual screen keeps no pixels
    TView d;
    if (!SelectedView(dest, d))
        return false;
    dest->Drawn = true;
    return CopyView(d, x, y, width, height, s, sx, sy);
}

int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    const COLORREF color = BrushColor(brush);
    TView view;
    if (!rect || color == CLR_INVALID || !SelectedView(dc, view) || !view.BytesPerPixel())
        return 0;
    dc->Drawn = true;
    // Right and bottom are exclusive. A rectangle that is empty or outside the bitmap paints
    // nothing and still answers 1.
    const int32_t left = std::max(rect->Left, 0), right = std::min(rect->Right, view.Width);
    for (int32_t y = std::max(rect->Top, 0); y < std::min(rect->Bottom, view.Height); ++y)
        for (int32_t x = left; x < right; ++x)
            WritePixel(view, view.Row(y) + size_t(x) * view.BytesPerPixel(), SwapRedBlue(color));
    return 1;
}

int32_t StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                      int32_t sourceWidth, int32_t sourceHeight, const void* bits, const BITMAPINFO* info, uint32_t,
                      uint32_t rop) {
    if (!dest || !bits || !info || rop != SRCCOPY)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Wraps the caller's bits as a view, so their rows must be padded as RowBytesOf computes. The
    // const_cast is there because TView serves both sides; the source is only read.
    TView s = {h.biWidth,
               int32_t(std::abs(int64_t(h.biHeight))),
               h.biHeight > 0,
               h.biBitCount,
               GreenBitsOf(*info),
               RowBytesOf(h.biWidth, h.biBitCount),
               static_cast<uint8_t*>(const_cast<void*>(bits))};
    // Checked before the display case, so palette pictures fail on the screen too.
    if (!s.BytesPerPixel())
        return 0;
    if (dest->Display)
        return height;
    TView d;
    if (!SelectedView(dest, d))
        return 0;
    dest->Drawn = true;
    // Equal sizes need no scaling and take the row copy. Either way the answer is the requested
    // height, even when clipping left fewer rows.
    if (width == sourceWidth && height == sourceHeight)
        return CopyView(d, x, y, width, height, s, sx, sy) ? height : 0;
    return ScaleView(d, x, y, width, height, s, sx, sy, sourceWidth, sourceHeight) ? height : 0;
}

int32_t GetDeviceCaps(HDC dc, int32_t index) {
    // A page answers for itself; other contexts, and null, are answered from the display model.
    if (dc && dc->Page) {
        switch (index) {
        case HORZRES:
            return dc->Page->Width;
        case VERTRES:
            return dc->Page->Height;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return dc->PagePixelsPerInch;
        case BITSPIXEL:
            return 24;
        default:
            return 0;
        }
    }
    const TDisplay display = CurrentDisplay();
    switch (index) {
    case HORZRES:
        return display.Primary().Bounds.Right - display.Primary().Bounds.Left;
    case VERTRES:
        return display.Primary().Bounds.Bottom - display.Primary().Bounds.Top;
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

// A paint context fetches its surface here if it has none yet. A memory context without a bitmap
// answers one pixel, like the 1 x 1 bitmap a new GDI memory context starts with.
int32_t GetClipBox(HDC dc, TRect* rect) {
    if (!dc || !rect)
        return RGN_ERROR;
    TView view;
    if (dc->Display)
        *rect = CurrentDisplay().Primary().Bounds;
    else if (SelectedView(dc, view))
        *rect = {0, 0, dc->Selected->Width, dc->Selected->Height};
    else
        *rect = {0, 0, 1, 1};
    return IsRectEmpty(*rect) ? NULLREGION : SIMPLEREGION;
}

// Points into the context, so it must not be kept past the context's deletion.
TDcText* DcText(HDC dc) {
    return dc ? &dc->Text : nullptr;
}

bool DcPixels(HDC dc, TDcPixels& pixels) {
    TView view;
    if (!SelectedView(dc, view) || (view.Bits != 24 && view.Bits != 32))
        return false;
    // The caller can write through the pointer unseen, so handing it out already counts as
    // drawing.
    dc->Drawn = true;
    pixels = {view.Width, view.Height, view.Bits, view.BottomUp, view.RowBytes, view.Base};
    return true;
}

// Works without a context, so writes made through these pixels do not show in DcDrawn.
bool BitmapPixels(HBITMAP bitmap, TDcPixels& pixels) {
    if (!bitmap || (bitmap->Bits != 24 && bitmap->Bits != 32))
        return false;
    const TView view = ViewOf(bitmap);
    pixels = {view.Width, view.Height, view.Bits, view.BottomUp, view.RowBytes, view.Base};
    return true;
}

// The surface is not requested here, so a paint that touches no pixels never asks for one. Display
// stays false, which means the context is freed with DeleteDC.
HDC CreatePaintDC(HWND window, HBITMAP (*surface)(HWND window)) {
    auto* dc = new TDeviceContext{false, nullptr, {}};
    dc->PaintWindow = window;
    dc->Surface = surface;
    return dc;
}

// Reading does not count: GetPixel, or use as a BitBlt source, may fetch the surface yet leaves
// this false.
bool DcDrawn(HDC dc) {
    return dc && dc->Drawn;
}

// Both fields are set together by Assign; changing Rects alone would leave Bounds stale.
struct TGdiRegion {
    std::vector<RECT> Rects; // canonical: bands top to bottom, left to right
    RECT Bounds;
};

namespace {

// Compares only left and right edges; the caller has already matched the number of spans.
bool SameSpans(const std::vector<RECT>& rects, size_t a, size_t b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (rects[a + i].Left != rects[b + i].Left || rects[a + i].Right != rects[b + i].Right)
            return false;
    return true;
}

// The union of the rectangles in canonical form: each band between two consecutive edges holds
// the merged spans of the rectangles crossing it; a band continuing the one above with the same
// spans extends it.
std::vector<RECT> CanonicalUnion(std::vector<RECT> rects) {
    // Empty and inverted rectangles go first. RegionIntersect relies on this to lose the pieces
    // that miss its clip.
    std::erase_if(rects, [](const RECT& r) { return r.Left >= r.Right || r.Top >= r.Bottom; });
    std::vector<int32_t> edges;
    for (const RECT& r : rects) {
        edges.push_back(r.Top);
        edges.push_back(r.Bottom);
    }
    std::sort(edges.begin(), edges.end());
    // With each top and bottom present once, no rectangle begins or ends inside a band: it either
    // crosses the band fully or misses it.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<RECT> result;
    size_t lastBand = 0, lastCount = 0;
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        const int32_t top = edges[e], bottom = edges[e + 1];
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (const RECT& r : rects)
            if (r.Top <= top && r.Bottom >= bottom)
                spans.push_back({r.Left, r.Right});
        // Sorted by left edge, so a single pass can merge each span into the one before it.
        std::sort(spans.begin(), spans.end());
        const size_t band = result.size();
        for (const auto& [left, right] : spans) {
            // Touching spans merge as well as overlapping ones. The size check keeps the first
            // span of a band from merging into the band above.
            if (result.size() > band && left <= result.back().Right)
                result.back().Right = std::max(result.back().Right, right);
            else
                result.push_back({left, top, right, bottom});
        }
        const size_t count = result.size() - band;
        // The bottom must meet this top, or a gap between bands would be filled. {0,0,4,2} and
        // {0,2,4,5} give two bands with span 0-4: the first is extended to bottom 5 and the second
        // dropped, leaving {0,0,4,5}. lastBand stays put, so a third band can extend it again.
        if (count > 0 && count == lastCount && result[lastBand].Bottom == top &&
            SameSpans(result, lastBand, band, count)) {
            for (size_t i = 0; i < count; ++i)
                result[lastBand + i].Bottom = bottom;
            result.resize(band);
        } else if (count > 0) {
            lastBand = band;
            lastCount = count;
        }
    }
    return result;
}

void Assign(TGdiRegion& region, std::vector<RECT> rects) {
    region.Rects = CanonicalUnion(std::move(rects));
    // An empty region keeps all-zero bounds.
    region.Bounds = {};
    if (region.Rects.empty())
        return;
    RECT& b = region.Bounds;
    b = region.Rects.front();
    for (const RECT& r : region.Rects)
        b = {std::min(b.Left, r.Left), std::min(b.Top, r.Top), std::max(b.Right, r.Right),
             std::max(b.Bottom, r.Bottom)};
}

HRGN MakeRegion(std::vector<RECT> rects) {
    auto* region = new TGdiRegion;
    Assign(*region, std::move(rects));
    return region;
}

// What is left of a rectangle after removing another: up to four pieces.
void AppendDifference(const RECT& r, const RECT& cut, std::vector<RECT>& out) {
    // Rectangles that only share an edge do not overlap, so the piece passes through whole.
    if (cut.Left >= r.Right || cut.Right <= r.Left || cut.Top >= r.Bottom || cut.Bottom <= r.Top) {
        out.push_back(r);
        return;
    }
    // The top and bottom pieces take the full width and the side pieces only the rows between, so
    // none overlap. Cutting {3,3,6,6} from {0,0,10,10} gives {0,0,10,3}, {0,3,3,6}, {6,3,10,6} and
    // {0,6,10,10}.
    const int32_t top = std::max(r.Top, cut.Top), bottom = std::min(r.Bottom, cut.Bottom);
    if (r.Top < top)
        out.push_back({r.Left, r.Top, r.Right, top});
    if (r.Left < cut.Left)
        out.push_back({r.Left, top, cut.Left, bottom});
    if (cut.Right < r.Right)
        out.push_back({cut.Right, top, r.Right, bottom});
    if (bottom < r.Bottom)
        out.push_back({r.Left, bottom, r.Right, r.Bottom});
}

} // namespace

std::vector<RECT> RegionUnion(std::vector<RECT> rects) {
    return CanonicalUnion(std::move(rects));
}

std::vector<RECT> RegionSubtract(const std::vector<RECT>& region, const std::vector<RECT>& removed) {
    std::vector<RECT> left = region;
    // Each cut works on what the earlier ones left. The pieces may be fragmented or empty along
    // the way; the final union merges and drops them.
    for (const RECT& cut : removed) {
        std::vector<RECT> next;
        for (const RECT& r : left)
            AppendDifference(r, cut, next);
        left = std::move(next);
    }
    return CanonicalUnion(std::move(left));
}

// A rectangle that misses the clip comes out inverted, as {0,0,3,4} against {5,0,8,4} gives
// {5,0,3,4}, and is dropped by the union.
std::vector<RECT> RegionIntersect(const std::vector<RECT>& region, const RECT& clip) {
    std::vector<RECT> inside;
    for (const RECT& r : region)
        inside.push_back({std::max(r.Left, clip.Left), std::max(r.Top, clip.Top), std::min(r.Right, clip.Right),
                          std::min(r.Bottom, clip.Bottom)});
    return CanonicalUnion(std::move(inside));
}

std::vector<RECT> RegionRects(HRGN region) {
    return region ? region->Rects : std::vector<RECT>{};
}

// Replaces the contents in place, so the handle stays valid; the rectangles may overlap and come
// in any order.
bool SetRegionRects(HRGN region, std::vector<RECT> rects) {
    if (!region)
        return false;
    Assign(*region, std::move(rects));
    return true;
}

// An empty or inverted rectangle gives an empty region, not null.
HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return MakeRegion({{left, top, right, bottom}});
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->Left, rect->Top, rect->Right, rect->Bottom) : nullptr;
}

HRGN ExtCreateRegion(const void* transform, DWORD count, const RGNDATA* data) {
    // The size is tested before the subtraction, which would otherwise wrap around, and dividing
    // avoids overflowing nCount times 16. With 64 bytes there is room for (64 - 32) / 16 = 2
    // rectangles. The bounds in the data are not used; Assign computes them anew.
    if (transform || !data || count < sizeof(RGNDATAHEADER) || data->rdh.dwSize != sizeof(RGNDATAHEADER) ||
        data->rdh.iType != RDH_RECTANGLES || (count - sizeof(RGNDATAHEADER)) / sizeof(RECT) < data->rdh.nCount)
        return nullptr;
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return MakeRegion(std::move(rects));
}

DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data) {
    if (!region)
        return 0;
    // A region of two rectangles needs 32 + 2 * 16 = 64 bytes. Callers can ask for this with null
    // data, then call again with a buffer.
    const DWORD size = DWORD(sizeof(RGNDATAHEADER) + region->Rects.size() * sizeof(RECT));
    if (!data)
        return size;
    if (count < size)
        return 0;
    data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(region->Rects.size()),
                 DWORD(region->Rects.size() * sizeof(RECT)), region->Bounds};
    if (!region->Rects.empty())
        std::memcpy(data->Buffer, region->Rects.data(), region->Rects.size() * sizeof(RECT));
    return count;
}

int32_t GetRgnBox(HRGN region, RECT* rect) {
    if (!region || !rect)
        return RGN_ERROR;
    *rect = region->Bounds;
    // The count is enough to classify the region, because in canonical form a plain rectangle is
    // always a single entry.
    if (region->Rects.empty())
        return NULLREGION;
    return region->Rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL DeleteObject(HRGN region) {
    if (!region)
        return false;
    delete region;
    return true;
}

} // namespace win
