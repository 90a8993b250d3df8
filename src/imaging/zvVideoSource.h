// Frame sources: numbered video frames of a clip or an animation, written on request into a
// frame image that the drawing side supplies (plane by plane) or into a 24-bit bitmap. Sources
// are made for a file name through a chain of factories; each unit that adds a kind of source
// puts its factory (and optionally a name test) in front of the ones installed before.
#pragma once

#include "base/SysObj2.h"
#include "base/zvMonitors.h"
#include "base/zvStream.h"

#include <cstdint>

class TSysBitmap;

struct TVideoParams {
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t AspectKind = 0; // 0 square pixels, 1 a 4:3 picture, 2 a 16:9 picture
    bool Interlaced = false;
    bool BottomFieldFirst = false;
    double FrameRate = 0;
    bool RGBSource = false;   // frames come as 32-bit RGBA rather than YUV planes
    int32_t LoopDuration = 0; // ms of one pass for looping sources, 0 for clips
    int32_t FrameCount = 0;
    WideString CodecName;
};

// One video frame as the drawing side keeps it; the planes are written between a lock and an unlock.
class TYUVImage : public TMonitor {
public:
    static constexpr uint8_t kPlaneY = 0;
    static constexpr uint8_t kPlaneU = 1;
    static constexpr uint8_t kPlaneV = 2;
    static constexpr uint8_t kPlaneGrey = 3; // R5G6B5
    static constexpr uint8_t kPlaneRGBA = 4; // A8R8G8B8 of the frame size

    bool Grey = false;
    bool RGBA = false;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Stale = false; // the contents were lost and must be written again

    TYUVImage(int32_t width, int32_t height) : Width(width), Height(height) {}

    // A bitmap over the plane's rows, or nullptr when the image has no such plane.
    virtual TSysBitmap* LockPlane(uint8_t plane) = 0;
    virtual bool UnlockPlane(uint8_t plane, TSysBitmap* lock) = 0;
    // Makes the written planes ready for drawing.
    virtual void Preload() = 0;
};

class TFrameSource : public TRefObject {
public:
    TVideoParams Params;

    // Writes frame n (from 0, presentation order) into the image; false when it cannot.
    virtual bool GetFrame(int32_t frame, TYUVImage* image) = 0;
    // Writes frame n into a 24-bit bitmap of the frame size.
    virtual bool GetFrame24(int32_t frame, TSysBitmap* bitmap) = 0;
};

// An owned stream belongs to the chain from the call on: when no source takes it, it is freed.
using TFrameSourceFactory = TFrameSource* (*)(TStream* stream, bool ownsStream, const WideString& fileName);
using TFrameSourceNameTest = bool (*)(const WideString& fileName);

extern TFrameSourceFactory FrameSourceFactory;
extern TFrameSourceNameTest FrameSourceNameTest;

// The factory chain's source, or nullptr (an owned stream is then freed): nullptr when no factory
// is installed or the name test refuses the name.
[[nodiscard]] TRef<TFrameSource> CreateFrameSource(TStream* stream, bool ownsStream, const WideString& fileName);
