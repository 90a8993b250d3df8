// Decoding ahead for a video on a slide: a job thread of its own decodes the frame the player
// asks for into the least useful image of a small pool, and the player takes the pooled frame
// nearest to the show's clock, draws it, and returns it.
#pragma once

#include "base/zvMonitors.h"
#include "imaging/zvVideoSource.h"

#include <cstdint>
#include <vector>

// A pool entry, and the record through which a frame is taken and returned. The image's one
// reference travels with the record: from the pool to the taker and back.
struct TExtractedFrame {
    static constexpr int32_t kNone = -2;
    static constexpr int32_t kLost = -2147483647; // the image lost its contents; no frame has this number

    TYUVImage* Image = nullptr;
    int32_t WantedFrame = kNone; // the frame the taker wanted
    int32_t HeldFrame = kNone;   // the frame whose picture the image holds
};

class TVrxVideoExtractor : public TActiveMonitor {
public:
    static constexpr uint32_t kRequestWait = 2000; // ms a waited request waits at most
    static constexpr uint32_t kStopWait = 3000;    // ms Shutdown waits for the job

    uint32_t RequestWait = kRequestWait;

    void Create(TFrameSource* source, bool ownsSource);
    void Dispose() override;

    // The pool takes over the caller's reference.
    void AddBuffer(TYUVImage* image);
    // The frame due at the time: rounded half to even, at least 0, at most the last frame; -1
    // for a clip without frames.
    int32_t FrameAtTime(double milliseconds) const;
    void GetFrameTimes(int32_t frame, double& start, double& end) const;
    // Asks for the frame at the time unless the pool holds it; with wait, returns once the job has
    // decoded it or stopped, or false (logged) when RequestWait passed first.
    bool RequestFrame(bool wait, double milliseconds);
    // Moves the pooled frame nearest to the time into the record and asks for the frame due at
    // the next drawn frame (rate frames per second, none when 0 or less). True when the frame taken
    // is exactly the one due; false with an empty record when the pool is empty.
    bool TakeFrame(TExtractedFrame& record, double rate, double milliseconds);
    void ReturnFrame(TExtractedFrame& record);
    // Stops the job (waiting kStopWait at most) and releases the pooled images.
    void Shutdown();

    const TVideoParams& Params() const { return FParams; }
    TFrameSource* Source() const { return FSource.get(); }
    int32_t Requested() const { return FRequested; }
    // A copy of the pool, for tests and logs.
    std::vector<TExtractedFrame> Pool();

private:
    void Execute();
    // Under the monitor: the index of the first entry holding the frame, or -1.
    int32_t IndexHolding(int32_t frame) const;
    int32_t IndexToReuse(int32_t frame) const;
    int32_t IndexNearest(int32_t frame) const;
    TExtractedFrame RemoveEntry(int32_t index);
    void ReleasePool();

    TRef<TFrameSource> FSource;
    TVideoParams FParams;
    std::vector<TExtractedFrame> FPool;
    int32_t FRequested = TExtractedFrame::kNone;
};
