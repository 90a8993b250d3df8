// TBitmap, the in-memory picture (rows top-down, pixels laid out as the pixel format says), and
// TDirectBitmap, which keeps each row as its own array. New bitmaps come from BitmapFactoryHook, to
// which each bitmap unit chains its factory at start.
#pragma once

#include "base/SysObj2.h"
#include "base/zpAssertions.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/zvColors.h"
#include "imaging/zvGeometry.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// A bitmap class as a value: its name and the class it derives from.
struct TBitmapClassInfo {
    const char* Name;
    const TBitmapClassInfo* Parent;
};
using TBitmapClass = const TBitmapClassInfo*;

// True when cls is base or derives from it.
bool InheritsFrom(TBitmapClass cls, TBitmapClass base);

// Fraction 0..1 done; answers false to stop.
using TProgressEvent = std::function<bool(float fraction)>;

class TBitmap : public TRefObject {
public:
    static const TBitmapClassInfo ClassInfo;
    virtual TBitmapClass BitmapClass() const { return &ClassInfo; }
    bool IsInstanceOf(TBitmapClass cls) const { return InheritsFrom(BitmapClass(), cls); }

    int32_t Width = 0;
    int32_t Height = 0;
    TCommonPixelFormat* Format = nullptr; // shared, not owned
    TProgressEvent OnProgress;

    // A new bitmap of the same class and format with the pixels copied.
    [[nodiscard]] virtual TBitmap* Clone();
    // Copies pixels of row y from column x into buffer from byte offset; returns the bytes copied.
    virtual int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
    // The same for formats of exactly that pixel size; offset in pixels.
    virtual void GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
    virtual void GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
    virtual void GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
    virtual void GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;

    // The OnProgress answer; true without a callback.
    bool DoProgress(float fraction) const;
    // A copy from BitmapFactoryHook: nullptr format = own format, nullptr class = the factory's default,
    // no progress = the own callback. nullptr when no factory serves the class.
    [[nodiscard]] TBitmap* CreateCopy(TCommonPixelFormat* format = nullptr, TBitmapClass cls = nullptr,
                                      const TProgressEvent& progress = {});
    int32_t BytesPerPixel() const { return Format->BytesPerPixel; }
    TSize Size() const { return {Width, Height}; }
};

class TDirectBitmap : public TBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    // Only the rows of the pixel size are allocated; other sizes use ByteRows.
    std::vector<TDynByteArray> ByteRows;
    std::vector<TDynWordArray> WordRows;
    std::vector<TFColorLine> Rows24;
    std::vector<TFColorALine> Rows32;

    // Asserts a positive size and a format; a size beyond the picture cap raises EPictureSizeError.
    void Create(int32_t width, int32_t height, TCommonPixelFormat* format);
    // The same, every pixel filled with the colour (as FillRect would), in one pass.
    void Create(int32_t width, int32_t height, TCommonPixelFormat* format, uint32_t fill);
    // A strip wider than the side cap (a frame atlas) whose area stays at or below maxPixels;
    // a larger area raises EPictureSizeError.
    void CreateStrip(int32_t width, int32_t height, TCommonPixelFormat* format, int64_t maxPixels);

    int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;

    // Fills rect (clipped with the source run) from source's pixels starting at (sx, sy).
    virtual void PutPixels(const TRect& rect, TBitmap* source, int32_t sx, int32_t sy);
    void Assign(TBitmap* source);
    void FillRect(const TRect& rect, uint32_t color);
    uint8_t* PixelAddress(int32_t x, int32_t y);

private:
    void Allocate(int32_t width, int32_t height, TCommonPixelFormat* format);
    template <class T>
    void CopyTyped(std::vector<std::vector<T>>& rows, std::span<T> buffer, int32_t offset, int32_t x, int32_t y,
                   int32_t count, const char* name);
};

using TBitmapFactory = TBitmap* (*)(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                                    TBitmap* source, const TProgressEvent& onProgress);
extern TBitmapFactory BitmapFactoryHook;

// Serves TDirectBitmap and the classes it derives from; no previous factory.
[[nodiscard]] TBitmap* DirectBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                                           TBitmap* source, const TProgressEvent& onProgress);

// A clipped two-bitmap copy: the rectangle (X, Y, W, H) in the destination, the point (PX, PY) in the source.
struct TBlitRun {
    int32_t X = 0, Y = 0, W = 0, H = 0, PX = 0, PY = 0;
};
// ClipBlitRect of a destination rectangle (Left, Top, Right, Bottom) and a source point.
bool ClipBlit(const TRect& rect, int32_t sx, int32_t sy, TSize dst, TSize src, TBlitRun& run);
// A rectangle cut to (0, 0, size); false when nothing is left.
bool ClipRectToSize(const TRect& rect, TSize size, TRect& clipped);

// Cuts the rectangle (x, y, w, h) in bitmap A and the run from point (px, py) in bitmap B to both
// bitmaps, moving both alike; true when something is left.
bool ClipBlitRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& px, int32_t& py, TSize a, TSize b);

// The bitmap as class T; asserts that it is one.
template <class T> T* BitmapAs(TBitmap* bitmap) {
    ZV_ASSERT(bitmap && bitmap->IsInstanceOf(&T::ClassInfo));
    return static_cast<T*>(bitmap);
}

// What every factory does with the bitmap it made: the callback set and the source copied in.
template <class T> TBitmap* DeliverBitmap(TRef<T> bitmap, TBitmap* source, const TProgressEvent& onProgress) {
    bitmap->OnProgress = onProgress;
    if (source)
        bitmap->Assign(source);
    return bitmap.Detach();
}

// A factory chained in front of the one installed before it.
class TFactoryLink {
public:
    void Install(TBitmapFactory factory) {
        FPrevious = BitmapFactoryHook;
        BitmapFactoryHook = factory;
    }
    void Remove() {
        BitmapFactoryHook = FPrevious;
        FPrevious = nullptr;
    }
    // The request passed on; nullptr when there is no factory before.
    [[nodiscard]] TBitmap* Pass(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                                TBitmap* source, const TProgressEvent& onProgress) const {
        return FPrevious ? FPrevious(width, height, format, cls, source, onProgress) : nullptr;
    }

private:
    TBitmapFactory FPrevious = nullptr;
};

void InitBitmapFactory();
void DoneBitmapFactory();
