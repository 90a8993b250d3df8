// Frame images in memory that record what a frame source writes, and sources opened on the clips
// made at build time.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/zvVideoSource.h"
#include "tests/media/MediaTestKit.h"

#include <array>
#include <atomic>
#include <vector>

namespace media_test {

// Planes start filled with kUnwritten; locks, unlocks and preloads are counted.
class TMemoryYUVImage : public TYUVImage {
public:
    // A test can find bytes the frame source left alone by comparing them with this value.
    static constexpr uint8_t kUnwritten = 0xEE;

    std::array<std::vector<uint8_t>, 5> Planes;
    int Locks = 0;
    int Unlocks = 0;
    std::atomic<int> Preloads{0};
    // The default of -1 matches no plane, since LockPlane widens its uint8_t plane number to int
    // for the comparison.
    int FailPlane = -1; // a plane whose lock fails

    TMemoryYUVImage(int32_t width, int32_t height) : TYUVImage(width, height) {
        for (uint8_t plane = 0; plane < 5; ++plane)
            Planes[plane].assign(size_t(RowBytes(plane)) * size_t(Rows(plane)), kUnwritten);
    }

    // U and V are halved in both directions: an 8 x 4 image has 4 bytes by 2 rows for U, 16 by 4
    // for grey and 32 by 4 for RGBA. An odd width or height rounds down for U and V.
    int32_t RowBytes(uint8_t plane) const {
        switch (plane) {
        case kPlaneU:
        case kPlaneV:
            return Width / 2;
        case kPlaneGrey:
            return Width * 2;
        case kPlaneRGBA:
            return Width * 4;
        default:
            return Width;
        }
    }
    int32_t Rows(uint8_t plane) const { return plane == kPlaneU || plane == kPlaneV ? Height / 2 : Height; }
    const uint8_t* Row(uint8_t plane, int32_t y) const { return Planes[plane].data() + size_t(y * RowBytes(plane)); }

    // A lock refused through FailPlane is not counted. The row pointers lead straight into Planes,
    // so those vectors must not be resized while a lock is out.
    TSysBitmap* LockPlane(uint8_t plane) override {
        if (plane == FailPlane)
            return nullptr;
        ++Locks;
        TScanLines rows;
        for (int32_t y = 0; y < Rows(plane); ++y)
            rows.push_back(Planes[plane].data() + size_t(y * RowBytes(plane)));
        return New<TSysBitmap>(TSize{RowBytes(plane), Rows(plane)}, nullptr, rows);
    }
    // Frees the bitmap that LockPlane created, so the caller must not use it afterwards.
    bool UnlockPlane(uint8_t, TSysBitmap* lock) override {
        ++Unlocks;
        Free(lock);
        return true;
    }
    void Preload() override { ++Preloads; }
};

inline TRef<TMemoryYUVImage> MakeImage(int32_t width, int32_t height, bool grey = false, bool rgba = false) {
    TRef<TMemoryYUVImage> image = MakeRef<TMemoryYUVImage>(width, height);
    image->Grey = grey;
    image->RGBA = rgba;
    return image;
}

} // namespace media_test
