/*
 * Presents a source bitmap as a larger one by mapping coordinates on each read; no framed copy is
 * stored. The constructor fixes the cell size and marks the frame columns, MapPoint finds the
 * source pixel where a row read starts, and CopyRow walks on from there. GetPixels clips a read at
 * the right edge and picks the pixel type by size, while the typed reads take only their own pixel
 * size and must fit.
 */
#include "render/TileBitmap.h"

#include "base/zpAssertions.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

const TBitmapClassInfo TTileBitmap::ClassInfo = {"TTileBitmap", &TBitmap::ClassInfo};

namespace {

// The source coordinate of framed coordinate p along an axis of cells of the given size.
int32_t MapAxis(int32_t p, int32_t cell) {
    int32_t c = p / (cell + 2), d = p % (cell + 2);
    // With cells of 4, framed 0 .. 5 show source 0, 0, 1, 2, 3, 3, and framed 6, the next cell's
    // first frame, shows 4.
    return p - 2 * c - (d == 0 ? 0 : d == cell + 1 ? 2 : 1);
}

bool IsFrame(int32_t p, int32_t cell) {
    int32_t d = p % (cell + 2);
    return d == 0 || d == cell + 1;
}

} // namespace

TTileBitmap::TTileBitmap(TSysBitmap* source, bool ownsSource, int32_t rows, int32_t columns)
    : Source(source), OwnsSource(ownsSource) {
    ZV_ASSERT_MSG(source && rows > 0 && columns > 0, "TTileBitmap needs a source and a cell grid");
    // The mapping relies on the grid dividing the source evenly, since the quotients are
    // truncated.
    CellWidth = source->Width / columns;
    CellHeight = source->Height / rows;
    Width = source->Width + 2 * columns;
    Height = source->Height + 2 * rows;
    Format = source->Format;
    FrameColumns.resize(size_t(Width));
    for (int32_t x = 0; x < Width; ++x)
        FrameColumns[size_t(x)] = IsFrame(x, CellWidth);
}

void TTileBitmap::Dispose() {
    if (OwnsSource)
        FreeAndNil(Source);
    TBitmap::Dispose();
}

bool TTileBitmap::MapPoint(int32_t x, int32_t y, int32_t& sy, int32_t& sx) const {
    sx = std::min(MapAxis(x, CellWidth), Source->Width - 1);
    sy = std::min(MapAxis(y, CellHeight), Source->Height - 1);
    return IsFrame(y, CellHeight);
}

template <class T> void TTileBitmap::CopyRow(T* out, int32_t x, int32_t y, int32_t count) {
    int32_t sx = 0, sy = 0;
    bool frameRow = MapPoint(x, y, sy, sx);
    const T* row = reinterpret_cast<const T*>(Source->Line(sy));
    for (int32_t i = 0; i < count; ++i) {
        // With cells of 2, the columns frame, inner, inner, frame, frame, inner, inner, frame read
        // source 0, 0, 1, 1, 2, 2, 3, 3; two adjacent frames belong to different cells, so the
        // source moves on between them.
        int32_t column = x + i;
        // The source advances between two columns of one kind only: a frame repeats its neighbour.
        if (i > 0 && FrameColumns[size_t(column)] == FrameColumns[size_t(column - 1)])
            sx = std::min(sx + 1, Source->Width - 1);
        T pixel;
        std::memcpy(&pixel, row + sx, sizeof(T));
        // Clears only alpha; the colour stays that of the repeated edge pixel. Narrower formats
        // are copied as they are.
        if constexpr (std::is_same_v<T, TFColorA>)
            if (frameRow || FrameColumns[size_t(column)])
                pixel.A = 0;
        std::memcpy(out + i, &pixel, sizeof(T));
    }
}

template <class T>
void TTileBitmap::CopyTyped(std::span<T> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT(BytesPerPixel() == int32_t(sizeof(T)));
    // The sum is taken in 64 bits so that a huge count cannot wrap past the check.
    ZV_ASSERT_MSG(x >= 0 && y >= 0 && y < Height && count >= 0 && int64_t(x) + count <= Width,
                  ClassName() + ".GetPixels out of Bitmap.Size");
    ZV_ASSERT_MSG(offset >= 0 && int64_t(offset) + count <= int64_t(buffer.size()),
                  ClassName() + ".GetPixels - Out of Pixel Buffer Bounds");
    CopyRow(buffer.data() + offset, x, y, count);
}

int32_t TTileBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT_MSG(x >= 0 && x < Width && y >= 0 && y < Height, ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
    ZV_ASSERT_MSG(offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
    // Clips instead of failing: 10 pixels asked for 3 before the right edge of a 32-bit picture
    // return 12 bytes. A negative count writes nothing and returns 0. Here offset counts bytes; in
    // the typed reads it counts pixels.
    count = std::min(count, Width - x);
    int32_t bpp = BytesPerPixel();
    int64_t bytes = int64_t(std::max(count, 0)) * bpp;
    ZV_ASSERT_MSG(int64_t(offset) + bytes <= int64_t(buffer.size()),
                  ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
    uint8_t* at = buffer.data() + offset;
    switch (bpp) {
    case 1:
        CopyRow(at, x, y, count);
        break;
    case 2:
        CopyRow(reinterpret_cast<uint16_t*>(at), x, y, count);
        break;
    case 3:
        CopyRow(reinterpret_cast<TFColor*>(at), x, y, count);
        break;
    case 4:
        CopyRow(reinterpret_cast<TFColorA*>(at), x, y, count);
        break;
    default:
        ZV_ASSERT_MSG(false, ClassName() + ".GetPixels - unsupported pixel size");
    }
    return int32_t(bytes);
}

void TTileBitmap::GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    CopyTyped(buffer, offset, x, y, count);
}
