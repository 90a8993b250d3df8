// The file, frame source and decoding-ahead extractor of one video clip, shared by every video
// object that shows the clip (or stands for the same object block) on slides made in one pass
// through the show, with the one frame those objects draw in a drawing pass; and the clip record
// of the project's "Tracks" section that such a wrapper serves.
//
// Slides are built on the loader thread while the engine thread draws, so the list of wrappers
// and each wrapper's clip list are guarded: a lookup takes its reference, and a last release
// leaves the list, each in one step under the guard.
#pragma once

#include "base/SysObj2.h"
#include "imaging/VrxVideoExtractor.h"

#include <functional>
#include <mutex>
#include <vector>

class TFileAccessor;
class TIniObject;
class TIniSection;
class TVideoClip2;
class TExtractorList;

// What a wrapper needs of the slide host.
class TExtractorHost {
public:
    virtual ~TExtractorHost() = default;
    virtual TFileAccessor* FileAccessor() = 0;
    // A section of the project text ("Tracks", "Times"), or nil.
    virtual TIniSection* ProjectSection(std::u16string_view name) = 0;
};

// Makes a frame image of the device (width, height, RGB frames).
using TVideoImageMaker = std::function<TYUVImage*(int32_t width, int32_t height, bool rgb)>;

class TExtractorWrapper : public TRefObject {
public:
    static constexpr uint8_t kOpen = 0;
    static constexpr uint8_t kNoSource = 1; // a stream opened, no frame source took it
    static constexpr uint8_t kNoStream = 2;

    // Made by TExtractorList::GetExtractor only.
    void Create(TExtractorHost* host, TExtractorList* list, const WideString& name);
    void Dispose() override;

    const WideString& Name() const { return FName; }
    // The ClipGUID, or the object's GUID for a free-standing video.
    const WideString& Key() const { return FKey; }
    const WideString& FileName() const { return FFileName; }
    uint8_t OpenState() const { return FOpenState; }
    TFrameSource* Source() const { return FSource; }
    TVrxVideoExtractor* Extractor() const { return FExtractor.get(); }
    bool LoadFromDisk = false;

    // Opens the file when the name differs from the current one (case-sensitive).
    void SetFileName(const WideString& name);
    // The source's length in ms; 0 without a source.
    double GetDuration() const;
    void GetFrameTimes(int32_t frame, double& start, double& end) const;

    // Gives the extractor its two frame images once; false when nothing was added.
    bool AddBuffers(const TVideoImageMaker& makeImage);
    // The first request without waiting goes through, later ones come from TakeFrame itself.
    void Request(bool wait, double videoTime);
    // The frame of this drawing pass, shared by every taker until each has released it; an empty
    // record (logged) when no decoded frame could be had.
    TExtractedFrame TakeFrame(double rate, double videoTime);
    void ReleaseFrame();
    int32_t HoldCount() const { return FHoldCount; }

    // The wrapper's clip, made (it reads itself) when there is none yet.
    TVideoClip2* FindOrAddClip();
    TVideoClip2* Clip();

private:
    friend class TExtractorList;

    TExtractorHost* FHost = nullptr;
    TExtractorList* FList = nullptr; // cleared once the wrapper has left the list
    TRef<TVrxVideoExtractor> FExtractor;
    TFrameSource* FSource = nullptr; // owned by the extractor
    WideString FFileName;
    uint8_t FOpenState = kNoStream;
    TExtractedFrame FFrame;
    int32_t FHoldCount = 0;
    bool FBuffersAdded = false;
    bool FRequested = false;
    std::mutex FClipLock;
    std::vector<TRef<TVideoClip2>> FClips;
    WideString FKey;
    WideString FName;
};

// The slide host's wrappers by sharing name.
class TExtractorList {
public:
    explicit TExtractorList(TExtractorHost* host) : FHost(host) {}
    // Releases the wrappers still listed.
    ~TExtractorList();
    TExtractorList(const TExtractorList&) = delete;
    TExtractorList& operator=(const TExtractorList&) = delete;

    // The wrapper of that name with one more reference, or a new one with one reference.
    [[nodiscard]] TExtractorWrapper* GetExtractor(const WideString& name);
    // Drops one reference; the last one takes the wrapper out of the list first. Holders release
    // their wrappers here only.
    void Release(TExtractorWrapper* wrapper);
    int32_t Count();

private:
    friend class TExtractorWrapper;
    void Remove(TExtractorWrapper* wrapper);

    TExtractorHost* FHost;
    std::mutex FLock;
    std::vector<TExtractorWrapper*> FWrappers;
};

class TVideoClip2 : public TRefObject {
public:
    // Reads itself; made by TExtractorWrapper::FindOrAddClip.
    void Create(TExtractorWrapper* wrapper, TExtractorHost* host);

    double Duration = 0;
    double StartVRXTime = 0;
    double StartVideoTime = 0;
    double FPSMultiplier = 1;
    bool Mute = false;
    WideString ClipCaption;
    WideString MasterID;
    int32_t StartSlideIdx = 0;
    double ClipStartTime = 0; // show ms at which the clip's first slide starts

    void Load();
    // Writes the clip into its block of the project text in memory.
    void Save();
    const WideString& GetFileName() const { return FWrapper->FileName(); }

    void SetLoadFromDisk(bool flag);
    // Outside 0 .. the file's duration, or not a number: the file's duration.
    void SetDuration(double ms);
    // Outside 0 .. the file's duration, or not a number: 0.
    void SetStartVideoTime(double ms);
    void SetFileName(const WideString& name);

private:
    TIniObject* Block() const;

    TExtractorHost* FHost = nullptr;
    TExtractorWrapper* FWrapper = nullptr; // owns the clip
};
