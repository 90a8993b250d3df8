/*
 * The player and a decoding job share, through the monitor, a small pool of images and one pending
 * frame number. RequestFrame and TakeFrame set that number; Execute pulls an image out of the
 * pool, decodes into it unlocked and puts it back under its new frame number. An image therefore
 * belongs to the pool, the job or the taker, one at a time. The job idles until AddBuffer has
 * supplied an image and a frame is asked for.
 */
#include "imaging/VrxVideoExtractor.h"

#include "base/SysLock.h"
#include "base/winThreads.h"
#include "base/zpAssertions.h"
#include "base/zvLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {

// In 64 bits, so that a lost entry is farther from every frame than any other.
int64_t Distance(int32_t a, int32_t b) {
    return std::llabs(int64_t(a) - int64_t(b));
}

void SetOwnPriority(int priority) {
    win::SetThreadPriority(int64_t(gettid()), priority);
}

} // namespace

void TVrxVideoExtractor::Create(TFrameSource* source, bool ownsSource) {
    ZV_ASSERT(source);
    // Set before Start because the job reads FSource as soon as it runs. With ownsSource the
    // caller's reference is taken over, otherwise one is added.
    FSource = ownsSource ? TRef<TFrameSource>(source) : TRef<TFrameSource>::Share(source);
    FParams = source->Params;
    FPool.reserve(4);
    if (!Start(false, TActiveJob::Of<&TVrxVideoExtractor::Execute>(this)))
        GetLog()->Write(u"Video extractor: the decoding job did not start");
}

void TVrxVideoExtractor::Dispose() {
    FSource.Reset();
    ReleasePool();
    TActiveMonitor::Dispose();
}

void TVrxVideoExtractor::ReleasePool() {
    for (TExtractedFrame& entry : FPool)
        Free(entry.Image);
    FPool.clear();
}

void TVrxVideoExtractor::AddBuffer(TYUVImage* image) {
    TExtractedFrame entry{image, TExtractedFrame::kNone, TExtractedFrame::kNone};
    ReturnFrame(entry);
}

int32_t TVrxVideoExtractor::FrameAtTime(double milliseconds) const {
    const double exact = milliseconds * FParams.FrameRate * 0.001;
    // Clamped before the cast so that huge times still convert; NaN and infinity give frame 0. At
    // 25 frames per second 100 ms is 2.5 and gives frame 2, 140 ms is 3.5 and gives 4.
    int64_t frame = std::isfinite(exact) ? int64_t(std::nearbyint(std::clamp(exact, -1.0, 2147483647.0))) : 0;
    frame = std::max<int64_t>(frame, 0);
    if (frame >= FParams.FrameCount)
        frame = int64_t(FParams.FrameCount) - 1;
    return int32_t(frame);
}

void TVrxVideoExtractor::GetFrameTimes(int32_t frame, double& start, double& end) const {
    // The span is centred on the frame's own time, matching the rounding in FrameAtTime: at 25 per
    // second frame 2 runs from 60 to 100 ms.
    start = (frame - 0.5) * 1000 / FParams.FrameRate;
    end = (frame + 0.5) * 1000 / FParams.FrameRate;
}

int32_t TVrxVideoExtractor::IndexHolding(int32_t frame) const {
    for (size_t i = 0; i < FPool.size(); ++i)
        if (FPool[i].HeldFrame == frame)
            return int32_t(i);
    return -1;
}

// The farthest entry; of two as far, the one above the frame.
int32_t TVrxVideoExtractor::IndexToReuse(int32_t frame) const {
    int32_t chosen = -1;
    int64_t farthest = -1;
    for (size_t i = 0; i < FPool.size(); ++i) {
        const int32_t held = FPool[i].HeldFrame;
        // A lost entry goes first, but an unused one need not: for frame 10, kNone (-2) is 12 away
        // and loses to held frame 30, 20 away.
        const int64_t distance = Distance(held, frame);
        if (chosen < 0 || distance > farthest || (distance == farthest && held > frame)) {
            chosen = int32_t(i);
            farthest = distance;
        }
    }
    return chosen;
}

// The nearest entry; of two as near, the one at or below the frame.
int32_t TVrxVideoExtractor::IndexNearest(int32_t frame) const {
    int32_t chosen = -1;
    int64_t nearest = 0;
    for (size_t i = 0; i < FPool.size(); ++i) {
        const int32_t held = FPool[i].HeldFrame;
        const int64_t distance = Distance(held, frame);
        if (chosen < 0 || distance < nearest || (distance == nearest && held <= frame)) {
            chosen = int32_t(i);
            nearest = distance;
        }
    }
    return chosen;
}

TExtractedFrame TVrxVideoExtractor::RemoveEntry(int32_t index) {
    const TExtractedFrame entry = FPool[size_t(index)];
    FPool.erase(FPool.begin() + index);
    return entry;
}

void TVrxVideoExtractor::Execute() {
    // The job's own reference keeps the source alive even after Dispose drops FSource.
    const TRef<TFrameSource> source = FSource;
    SetOwnPriority(win::THREAD_PRIORITY_BELOW_NORMAL);
    bool decodedOnce = false;
    for (;;) {
        int32_t frame;
        TExtractedFrame entry;
        {
            TMonitorLock lock(*this);
            while (!Terminated() && (FRequested < 0 || FPool.empty()))
                Wait();
            SysSleep(0);
            frame = FRequested;
            if (Terminated())
                break;
            if (IndexHolding(frame) >= 0) {
                FRequested = TExtractedFrame::kNone;
                continue;
            }
            // Out of the pool, the image cannot be handed to the player while it is decoded into
            // without the lock.
            entry = RemoveEntry(IndexToReuse(frame));
        }
        if (source->GetFrame(frame, entry.Image))
            entry.Image->Stale = false;
        if (!decodedOnce) {
            decodedOnce = true;
            SetOwnPriority(win::THREAD_PRIORITY_NORMAL);
        }
        TMonitorLock lock(*this);
        if (Terminated()) {
            // Shutdown has released the pool meanwhile: the image in hand goes too.
            Free(entry.Image);
            break;
        }
        // Set even when GetFrame failed, so the request ends instead of repeating.
        entry.HeldFrame = frame;
        FPool.push_back(entry);
        // A newer request made during the decode stays and is served on the next turn.
        if (FRequested == frame)
            FRequested = TExtractedFrame::kNone;
    }
}

bool TVrxVideoExtractor::RequestFrame(bool wait, double milliseconds) {
    TMonitorLock lock(*this);
    // Must come before the search: a lost image no longer counts as holding its frame.
    for (TExtractedFrame& entry : FPool)
        if (entry.Image && entry.Image->Stale)
            entry.HeldFrame = TExtractedFrame::kLost;
    const int32_t frame = FrameAtTime(milliseconds);
    if (frame >= 0 && IndexHolding(frame) < 0)
        FRequested = frame;
    if (!wait || frame < 0)
        return true;
    const uint32_t start = SysMilliseconds();
    // Any change of FRequested ends the wait: the job clearing it or a later request replacing it.
    while (!Terminated() && FRequested == frame) {
        const uint32_t waited = SysMilliseconds() - start;
        if (waited >= RequestWait || !WaitAtMost(RequestWait - waited)) {
            if (FRequested != frame)
                break;
            GetLog()->WriteInt(u"Video extractor: gave up waiting for frame ", frame);
            return false;
        }
    }
    return true;
}

bool TVrxVideoExtractor::TakeFrame(TExtractedFrame& record, double rate, double milliseconds) {
    const int32_t due = FrameAtTime(milliseconds);
    TMonitorLock lock(*this);
    const int32_t index = IndexNearest(due);
    if (index < 0) {
        record = {};
        return false;
    }
    const bool exact = FPool[size_t(index)].HeldFrame == due;
    record = RemoveEntry(index);
    record.WantedFrame = due;
    int32_t next = due + 1;
    if (rate > 0) {
        // For 25 frames per second drawn at 50, time 105 gives due 3 and 125 gives 3 again, so 4
        // is asked for; drawn at 10, time 0 leads to frame 2 and skips 1.
        next = FrameAtTime(milliseconds + 1000 / rate);
        if (next == due)
            next = due + 1;
    }
    // The frame just taken has left the pool, where IndexHolding cannot see it, so it is compared
    // separately.
    if (next != record.HeldFrame && IndexHolding(next) < 0)
        FRequested = next;
    return exact;
}

void TVrxVideoExtractor::ReturnFrame(TExtractedFrame& record) {
    if (record.Image) {
        TMonitorLock lock(*this);
        FPool.push_back(record);
    }
    // Emptying the record makes a second return do nothing, so one image cannot enter the pool
    // twice.
    record = {};
}

void TVrxVideoExtractor::Shutdown() {
    TMonitorLock lock(*this);
    // Terminating and releasing under one lock means a job back from decoding sees Terminated and
    // frees its image instead of adding it to the emptied pool.
    Terminate();
    ReleasePool();
    const uint32_t start = SysMilliseconds();
    while (State() == kJobRunning) {
        const uint32_t waited = SysMilliseconds() - start;
        if (waited >= kStopWait || !WaitAtMost(kStopWait - waited)) {
            if (State() == kJobRunning)
                GetLog()->Write(u"Video extractor: the decoding job did not stop in time");
            break;
        }
    }
}

std::vector<TExtractedFrame> TVrxVideoExtractor::Pool() {
    TMonitorLock lock(*this);
    // The copied entries carry no references of their own to the images.
    return FPool;
}
