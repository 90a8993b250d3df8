// A picture made of equal cells presented as one bitmap in which every cell has its own
// one-pixel frame repeating the cell's edge, so that each cell filters like a picture of its own.
// Read-only: the pixel reads of a bitmap; 32-bit reads give every frame pixel alpha 0.
#pragma once

#include "imaging/zvBitmap.h"

#include <vector>

class TSysBitmap;

class TTileBitmap : public TBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    TSysBitmap* Source = nullptr;
    int32_t CellWidth = 0, CellHeight = 0;
    bool OwnsSource = false;
    std::vector<bool> FrameColumns; // per column of the framed bitmap

    // Size (source width + 2 x columns, source height + 2 x rows) in the source's format.
    TTileBitmap(TSysBitmap* source, bool ownsSource, int32_t rows, int32_t columns);
    void Dispose() override;

    // The source pixel (sx, sy) that the framed point (x, y) shows; true when y is a frame row.
    bool MapPoint(int32_t x, int32_t y, int32_t& sy, int32_t& sx) const;

    int32_t GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;
    void GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) override;

private:
    // Writes through memcpy: out may be unaligned for T.
    template <class T> void CopyRow(T* out, int32_t x, int32_t y, int32_t count);
    template <class T> void CopyTyped(std::span<T> buffer, int32_t offset, int32_t x, int32_t y, int32_t count);
};
