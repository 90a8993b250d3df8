/*
 * Stores pictures as separately allocated rows, in the row array that matches the pixel size, and
 * creates, fills and copies them. A copy runs through BitmapFactoryHook, whose factory makes the
 * target and lets Assign pull in the source by PutPixels. PutPixels clips against both bitmaps,
 * then moves raw pixels between equal formats or converts line by line. InitBitmapFactory has to
 * run before a clone or copy is asked for, since the hook starts out null.
 */
#include "imaging/zvBitmap.h"

#include "base/zpAssertions.h"
#include "base/zvPictureLimits.h"

#include <algorithm>
#include <bit>
#include <cstring>

const TBitmapClassInfo TBitmap::ClassInfo = {"TBitmap", nullptr};
const TBitmapClassInfo TDirectBitmap::ClassInfo = {"TDirectBitmap", &TBitmap::ClassInfo};

TBitmapFactory BitmapFactoryHook = nullptr;

// Classes are compared by address, not by name, climbing from cls through its parents. A null cls
// or a null base answers false.
bool InheritsFrom(TBitmapClass cls, TBitmapClass base) {
    for (; cls; cls = cls->Parent)
        if (cls == base)
            return true;
    return false;
}

TBitmap* TBitmap::Clone() {
    return CreateCopy(Format, BitmapClass());
}

bool TBitmap::DoProgress(float fraction) const {
    return !OnProgress || OnProgress(fraction);
}

// Passes this bitmap as the source, so the factory that serves the class also copies the pixels.
TBitmap* TBitmap::CreateCopy(TCommonPixelFormat* format, TBitmapClass cls, const TProgressEvent& progress) {
    return BitmapFactoryHook(Width, Height, format ? format : Format, cls, this, progress ? progress : OnProgress);
}

void TDirectBitmap::Create(int32_t width, int32_t height, TCommonPixelFormat* format) {
    ZV_ASSERT(width > 0 && height > 0 && format != nullptr);
    // Checked before a member is written, so a refused size leaves the bitmap as it was.
    CheckPictureSize(width, height);
    Allocate(width, height, format);
}

void TDirectBitmap::CreateStrip(int32_t width, int32_t height, TCommonPixelFormat* format, int64_t maxPixels) {
    ZV_ASSERT(width > 0 && height > 0 && format != nullptr);
    // The area takes the place of the side cap here. The product is 64-bit because 100000 x 50000
    // is 5,000,000,000, beyond 32 bits.
    if (int64_t(width) * height > maxPixels)
        throw EPictureSizeError("Picture size %dx%d is out of range", {width, height});
    Allocate(width, height, format);
}

void TDirectBitmap::Allocate(int32_t width, int32_t height, TCommonPixelFormat* format) {
    Width = width;
    Height = height;
    Format = format;
    switch (format->BytesPerPixel) {
    case 1:
        ByteRows.assign(size_t(height), TDynByteArray(size_t(width)));
        break;
    case 2:
        WordRows.assign(size_t(height), TDynWordArray(size_t(width)));
        break;
    case 3:
        Rows24.assign(size_t(height), TFColorLine(size_t(width)));
        break;
    case 4:
        Rows32.assign(size_t(height), TFColorALine(size_t(width)));
        break;
    default:
        // Other pixel sizes are stored as plain bytes: ten pixels of 8 bytes make a row of 80.
        ByteRows.assign(size_t(height), TDynByteArray(size_t(width) * size_t(format->BytesPerPixel)));
    }
}

void TDirectBitmap::Create(int32_t width, int32_t height, TCommonPixelFormat* format, uint32_t fill) {
    // A null format goes to the plain Create so that its assertion reports it. Other pixel sizes
    // need FillRect to convert the colour.
    if (format == nullptr || format->BytesPerPixel != 4) {
        Create(width, height, format);
        FillRect({0, 0, width, height}, fill);
        return;
    }
    ZV_ASSERT(width > 0 && height > 0);
    CheckPictureSize(width, height);
    Width = width;
    Height = height;
    Format = format;
    // The cast relies on little-endian order: 0xFF102030 lies in memory as B 30, G 20, R 10, A FF,
    // which is the field order of TFColorA.
    Rows32.assign(size_t(height), TFColorALine(size_t(width), std::bit_cast<TFColorA>(fill)));
}

// Coordinates are not checked, so callers clip or assert them first. The pointer is good to the
// end of its row and no further, since the next row is a separate array.
uint8_t* TDirectBitmap::PixelAddress(int32_t x, int32_t y) {
    switch (BytesPerPixel()) {
    case 2:
        return reinterpret_cast<uint8_t*>(WordRows[y].data() + x);
    case 3:
        return reinterpret_cast<uint8_t*>(Rows24[y].data() + x);
    case 4:
        return reinterpret_cast<uint8_t*>(Rows32[y].data() + x);
    default:
        return ByteRows[y].data() + size_t(x) * size_t(BytesPerPixel());
    }
}

int32_t TDirectBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT_MSG(x >= 0 && x < Width && y >= 0 && y < Height, ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
    ZV_ASSERT_MSG(offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
    // Cut at the row's end rather than refused: at width 10, x 8 and count 5 give 2 pixels. A
    // count of zero or less copies nothing and returns 0.
    count = std::min(count, Width - x);
    if (count <= 0)
        return 0;
    int64_t bytes = int64_t(count) * BytesPerPixel();
    ZV_ASSERT_MSG(int64_t(offset) + bytes <= int64_t(buffer.size()),
                  ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
    std::memcpy(buffer.data() + offset, PixelAddress(x, y), size_t(bytes));
    return int32_t(bytes);
}

// Shared body of the typed getters. Unlike GetPixels it does not shorten the run: one that passes
// the end of the row or the buffer fails an assertion.
template <class T>
void TDirectBitmap::CopyTyped(std::vector<std::vector<T>>& rows, std::span<T> buffer, int32_t offset, int32_t x,
                              int32_t y, int32_t count, const char* name) {
    // Makes sure that rows is the array this format filled.
    ZV_ASSERT(BytesPerPixel() == int32_t(sizeof(T)));
    ZV_ASSERT_MSG(x >= 0 && y >= 0 && int64_t(x) + count <= Width && y < Height,
                  ClassName() + "." + name + " out of Bitmap.Size");
    ZV_ASSERT_MSG(offset >= 0 && int64_t(offset) + count <= int64_t(buffer.size()),
                  ClassName() + "." + name + " - Out of Pixel Buffer Bounds");
    if (count > 0)
        std::memcpy(buffer.data() + offset, rows[y].data() + x, size_t(count) * sizeof(T));
}

void TDirectBitmap::GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(ByteRows, buffer, offset, x, y, count, "GetPixels8");
}

void TDirectBitmap::GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(WordRows, buffer, offset, x, y, count, "GetPixels16");
}

void TDirectBitmap::GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(Rows24, buffer, offset, x, y, count, "GetPixels24");
}

void TDirectBitmap::GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(Rows32, buffer, offset, x, y, count, "GetPixels32");
}

void TDirectBitmap::PutPixels(const TRect& rect, TBitmap* source, int32_t sx, int32_t sy) {
    TBlitRun run;
    // After this the run lies inside both bitmaps, so the loops below need no bounds checks of
    // their own.
    if (!ClipBlit(rect, sx, sy, Size(), source->Size(), run))
        return;
    int32_t bpp = BytesPerPixel();
    // The typed getters end at four bytes, so wider pixels take the converter path even between
    // equal formats.
    if (source->Format == Format && bpp <= 4) {
        for (int32_t row = 0; row < run.H; ++row) {
            int32_t y = run.Y + row, py = run.PY + row;
            switch (bpp) {
            case 1:
                source->GetPixels8(ByteRows[y], run.X, run.PX, py, run.W);
                break;
            case 2:
                source->GetPixels16(WordRows[y], run.X, run.PX, py, run.W);
                break;
            case 3:
                source->GetPixels24(Rows24[y], run.X, run.PX, py, run.W);
                break;
            default:
                source->GetPixels32(Rows32[y], run.X, run.PX, py, run.W);
            }
        }
        return;
    }
    // The converter is looked up once for the whole run, target format first.
    TConvertOperator* converter = ConverterHook(Format, source->Format);
    ZV_ASSERT(converter != nullptr);
    // One source line, reused for each row. It is read through the source's virtual GetPixels, so
    // the source need not be a TDirectBitmap.
    TDynByteArray line(size_t(run.W) * size_t(source->BytesPerPixel()));
    for (int32_t row = 0; row < run.H; ++row) {
        source->GetPixels(line, 0, run.PX, run.PY + row, run.W);
        converter->ConvertLine(PixelAddress(run.X, run.Y + row), line.data(), run.W);
    }
}

// Nothing is scaled: a larger source is cropped at the right and bottom, and a smaller one leaves
// the remaining pixels as they were.
void TDirectBitmap::Assign(TBitmap* source) {
    PutPixels({0, 0, Width, Height}, source, 0, 0);
}

void TDirectBitmap::FillRect(const TRect& rect, uint32_t color) {
    TRect r;
    if (!ClipRectToSize(rect, Size(), r))
        return;
    uint32_t b = color & 0xFF, g = (color >> 8) & 0xFF, red = (color >> 16) & 0xFF;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        switch (BytesPerPixel()) {
        case 1:
            // One-byte pixels take the mean of the three channels: pure red 0xFF0000 gives 255 / 3
            // = 85.
            std::fill(ByteRows[y].begin() + r.Left, ByteRows[y].begin() + r.Right, uint8_t((b + g + red) / 3));
            break;
        case 2: {
            // Low bits are dropped to fit. Pure red becomes 31 << 11 = 0xF800 in 5-6-5, and 31 <<
            // 10 = 0x7C00 in the other layout, whose top bit stays clear.
            uint16_t v = Format == PixelFormatR5G6B5 ? uint16_t((b >> 3) | (g >> 2) << 5 | (red >> 3) << 11)
                                                     : uint16_t((b >> 3) | (g >> 3) << 5 | (red >> 3) << 10);
            std::fill(WordRows[y].begin() + r.Left, WordRows[y].begin() + r.Right, v);
            break;
        }
        case 3:
            std::fill(Rows24[y].begin() + r.Left, Rows24[y].begin() + r.Right,
                      TFColor{uint8_t(b), uint8_t(g), uint8_t(red)});
            break;
        case 4:
            std::fill(Rows32[y].begin() + r.Left, Rows32[y].begin() + r.Right,
                      TFColorA{uint8_t(b), uint8_t(g), uint8_t(red), uint8_t(color >> 24)});
            break;
        default:
            return;
        }
    }
}

TBitmap* DirectBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                             TBitmap* source, const TProgressEvent& onProgress) {
    // The test runs upwards from TDirectBitmap, so a request for TBitmap is served too, while one
    // for a class derived from TDirectBitmap gets nullptr, as does a null class.
    if (!cls || !InheritsFrom(&TDirectBitmap::ClassInfo, cls))
        return nullptr;
    return DeliverBitmap(TRef<TDirectBitmap>(New<TDirectBitmap>(width, height, format)), source, onProgress);
}

bool ClipBlitRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& px, int32_t& py, TSize a, TSize b) {
    // 64-bit so that rectangles near the integer limits cannot overflow.
    int64_t X = x, Y = y, W = w, H = h, PX = px, PY = py;
    if (X >= a.Width || Y >= a.Height || X + W <= 0 || Y + H <= 0)
        return false;
    // First cut, against bitmap A; what is trimmed at the left or top moves the point in B by the
    // same amount. With A 10 wide, B 4 wide, x -2, w 8 and px 0, this gives x 0, w 6, px 2.
    int64_t nx = std::max<int64_t>(X, 0), ny = std::max<int64_t>(Y, 0);
    PX += nx - X;
    PY += ny - Y;
    W = std::min<int64_t>(a.Width, X + W) - nx;
    H = std::min<int64_t>(a.Height, Y + H) - ny;
    X = nx;
    Y = ny;
    if (PX >= b.Width || PY >= b.Height || PX + W <= 0 || PY + H <= 0)
        return false;
    // Second cut, against B, shifting the place in A in turn. The example goes on to w = min(4, 8)
    // - 2 = 2, with x still 0.
    int64_t npx = std::max<int64_t>(PX, 0), npy = std::max<int64_t>(PY, 0);
    X += npx - PX;
    Y += npy - PY;
    W = std::min<int64_t>(b.Width, PX + W) - npx;
    H = std::min<int64_t>(b.Height, PY + H) - npy;
    x = int32_t(X);
    y = int32_t(Y);
    w = int32_t(W);
    h = int32_t(H);
    px = int32_t(npx);
    py = int32_t(npy);
    // A negative size can get past the tests above, as x 5 with w -2 does, and is turned away
    // here.
    return W > 0 && H > 0;
}

bool ClipBlit(const TRect& rect, int32_t sx, int32_t sy, TSize dst, TSize src, TBlitRun& run) {
    int64_t w = int64_t(rect.Right) - rect.Left, h = int64_t(rect.Bottom) - rect.Top;
    if (w <= 0 || h <= 0)
        return false;
    // The differences are 64-bit and may exceed an int32_t, so they are capped. The clipping that
    // follows cuts them to the bitmaps anyway.
    run = {rect.Left, rect.Top, int32_t(std::min<int64_t>(w, INT32_MAX)), int32_t(std::min<int64_t>(h, INT32_MAX)),
           sx,        sy};
    return ClipBlitRect(run.X, run.Y, run.W, run.H, run.PX, run.PY, dst, src);
}

bool ClipRectToSize(const TRect& rect, TSize size, TRect& clipped) {
    clipped = IntersectIntRect(rect, {0, 0, size.Width, size.Height});
    return !IsRectEmpty(clipped);
}

// Replaces the hook without remembering the old value, so it belongs before any
// TFactoryLink::Install, which saves the factory it finds.
void InitBitmapFactory() {
    BitmapFactoryHook = DirectBitmapFactory;
}

void DoneBitmapFactory() {
    BitmapFactoryHook = nullptr;
}
