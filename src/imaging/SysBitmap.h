// TSysBitmap sees its pixels through a table of row addresses, so one class covers pixels that
// live anywhere: in a TDirectBitmap (TSysDirectWrapper), in a rectangle of another bitmap
// (TRefBitmap, TCropBitmap) or in a DIB section.
#pragma once

#include "imaging/zvBitmap.h"

#include <cstdint>
#include <vector>

// One row address per row, top-down.
using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    TScanLines ScanLines;

    // Asserts width >= 0 and a table of height rows.
    TSysBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines);

    uint8_t* Line(int32_t y) const { return ScanLines[size_t(y)]; }
    uint16_t* Line16(int32_t y) const { return reinterpret_cast<uint16_t*>(ScanLines[size_t(y)]); }
    TFColor* Line24(int32_t y) const { return reinterpret_cast<TFColor*>(ScanLines[size_t(y)]); }
    TFColorA* Line32(int32_t y) const { return reinterpret_cast<TFColorA*>(ScanLines[size_t(y)]); }

    // Copies what fits of row y from column x; 0 for a row or column outside the bitmap.
    int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;

    // Copies the source run into rect, converting formats; premultiply 0 (none), 255 (x alpha div
    // 255) or 256 (x alpha shr 8) applies to 4-byte pixels of formats with alpha.
    virtual void Draw(const TRect& rect, TBitmap* source, int32_t sx, int32_t sy, int32_t premultiply);
    void Assign(TBitmap* source);
    // Fills the clipped rectangle with the colour converted from "A8R8G8B8"; false when nothing
    // is left, else the final progress answer.
    bool FillRect(const TRect& rect, uint32_t color);

private:
    void CopyRow(TBitmap* source, TConvertOperator* converter, TDynByteArray& line, const TBlitRun& run, int32_t row);
    void PremultiplyRow(TFColorA* p, int32_t count, int32_t mode);
};

// A view on rows that belong to another object.
class TRefBitmap : public TSysBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    TRefObject* Owner = nullptr;
    bool OwnsOwner = false; // the view holds one reference of the owner and drops it when disposed

    TRefBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines, TRefObject* owner, bool ownsOwner);
    void Dispose() override;

    // A view of the rectangle (cut to the source); an empty result asserts.
    [[nodiscard]] static class TCropBitmap* CreateOnRect(const TRect& rect, bool ownsOwner, TSysBitmap* source);
};

class TCropBitmap : public TRefBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }
    using TRefBitmap::TRefBitmap;
};

// A view on a TDirectBitmap.
class TSysDirectWrapper : public TSysBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    TDirectBitmap* Bitmap = nullptr;
    bool OwnsBitmap = false;

    // Asserts a bitmap with a positive size.
    TSysDirectWrapper(TDirectBitmap* bitmap, bool ownsBitmap);
    void Dispose() override;
};

// Serves no class and the classes TSysDirectWrapper derives from: a wrapper over a new owned
// TDirectBitmap. Other classes go to the factory installed before.
[[nodiscard]] TBitmap* SysBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                                        TBitmap* source, const TProgressEvent& onProgress);
[[nodiscard]] TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format);
[[nodiscard]] TSysBitmap* CreateSysBitmapOfSize(TSize size, TCommonPixelFormat* format);

void InitSysBitmapFactory();
void DoneSysBitmapFactory();
