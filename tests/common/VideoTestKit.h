// Frame images in memory that record what a frame source writes, and a source of numbered frames.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/zvVideoSource.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace media_test {

// Planes start filled with kUnwritten; locks, unlocks and preloads are counted.
class TMemoryYUVImage : public TYUVImage {
public:
    // A byte still holding this value was probably not touched by the frame source.
    static constexpr uint8_t kUnwritten = 0xEE;

    std::array<std::vector<uint8_t>, 5> Planes;
    int Locks = 0;
    int Unlocks = 0;
    std::atomic<int> Preloads{0};
    // -1 matches no plane number, so every lock succeeds by default.
    int FailPlane = -1; // a plane whose lock fails

    TMemoryYUVImage(int32_t width, int32_t height) : TYUVImage(width, height) {
        for (uint8_t plane = 0; plane < 5; ++plane)
            Planes[plane].assign(size_t(RowBytes(plane)) * size_t(Rows(plane)), kUnwritten);
    }

    // Bytes in one row, not pixels. An image 4 wide has 2 for U and V, 8 for grey, 16 for RGBA and
    // 4 for luma, the default case.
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

    // The bitmap's scan lines point straight into Planes, so what is written through it lands
    // there without a copy. The bitmap must go back through UnlockPlane, which frees it. A refused
    // lock is not counted.
    TSysBitmap* LockPlane(uint8_t plane) override {
        if (plane == FailPlane)
            return nullptr;
        ++Locks;
        TScanLines rows;
        for (int32_t y = 0; y < Rows(plane); ++y)
            rows.push_back(Planes[plane].data() + size_t(y * RowBytes(plane)));
        // The bitmap's width is given in bytes, matching RowBytes.
        return New<TSysBitmap>(TSize{RowBytes(plane), Rows(plane)}, nullptr, rows);
    }
    bool UnlockPlane(uint8_t, TSysBitmap* lock) override {
        ++Unlocks;
        Free(lock);
        return true;
    }
    void Preload() override { ++Preloads; }
};

// The flags only mark the format: the constructor has already allocated all five planes whatever
// they say.
inline TRef<TMemoryYUVImage> MakeImage(int32_t width, int32_t height, bool grey = false, bool rgba = false) {
    TRef<TMemoryYUVImage> image = MakeRef<TMemoryYUVImage>(width, height);
    image->Grey = grey;
    image->RGBA = rgba;
    return image;
}

// A source of 25 fps that writes the frame number into the first luma byte and logs what it decodes.
class TNumberSource : public TFrameSource {
public:
    void Create(int32_t frameCount, int32_t width = 4, int32_t height = 2) {
        Params.Width = width;
        Params.Height = height;
        Params.FrameRate = 25;
        Params.FrameCount = frameCount;
    }
    // The image must be a TMemoryYUVImage, as the cast is unchecked. The number is kept to one
    // byte, so frame 256 writes 0 just as frame 0 does.
    bool GetFrame(int32_t frame, TYUVImage* image) override {
        auto* memory = static_cast<TMemoryYUVImage*>(image);
        memory->Planes[TYUVImage::kPlaneY][0] = uint8_t(frame);
        std::lock_guard guard(FLock);
        FDecoded.push_back(frame);
        return true;
    }
    bool GetFrame24(int32_t, TSysBitmap*) override { return false; }
    // Returns a copy made under the lock, so a test can examine it while another thread goes on
    // decoding.
    std::vector<int32_t> Decoded() {
        std::lock_guard guard(FLock);
        return FDecoded;
    }

private:
    std::mutex FLock;
    std::vector<int32_t> FDecoded;
};

} // namespace media_test
