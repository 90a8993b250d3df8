// The binding of the decoding library ("ffmpeg.dll"): opens files on gateway streams, classifies
// the container, repairs frame rates, seeks audio and video and turns time stamps into frame
// numbers. It is the only place that calls the library.
#pragma once

#include "base/zpLibrary.h"
#include "base/zpThreads2.h"
#include "base/zvStream.h"
#include "media/MusicTypes.h"
#include "platform/winFFMpegApi.h"

#include <cstdint>

namespace win::ff {

// The program's own record attached to each opened file.
struct TVideoDataEx {
    uint8_t ContainerKind = 0;
    int64_t FirstFrame = 0;
    uint8_t AudioSeekMethod = 0; // 0 not chosen yet
    uint8_t UnreliableRate = 0;
    int32_t From = 0;  // the frame numbers the decoded frame stands for
    int32_t Upto = -1; // nothing decoded yet: frame 0 comes next
};

} // namespace win::ff

enum TContainerKind : uint8_t {
    ckOther = 0,
    ckAvi = 1,
    ckMatroska = 2,
    ckMov = 3,
    ckMpeg = 4,
    ckFlv = 5,
    ckMpegTs = 6,
    ckAsf = 7,
};

// Not "akNone": that name belongs to the show's empty action.
enum TAspectKind { akNoAspect = 0, ak16x9 = 1, ak4x3 = 2 };

class TFFMpegDll {
public:
    using TMediaFile = win::ff::TMediaFile;
    using TFrameBuffer = win::ff::TFrameBuffer;

    // Binds the library at path (relative paths against the program folder); raises when the
    // library or one of its entries is missing.
    explicit TFFMpegDll(const WideString& path);
    ~TFFMpegDll();
    TFFMpegDll(const TFFMpegDll&) = delete;
    TFFMpegDll& operator=(const TFFMpegDll&) = delete;

    // A file with video or audio, or nullptr.
    TMediaFile* OpenFile(const WideString& fileName, TStream* stream);
    void CloseFile(TMediaFile* file);
    WideString GetFormatName(TMediaFile* file);

    // The number of the frame the buffer then holds; negative on failure.
    int32_t GoToFrame(TMediaFile* file, int32_t frame, TFrameBuffer* buffer);
    int64_t FrameNumber(TMediaFile* file, int64_t timeStamp);
    int64_t ReadFrameNumber(TMediaFile* file, TFrameBuffer* buffer);
    int64_t CurrentFrameNumber(TMediaFile* file);
    void SeekVideo(TMediaFile* file, int64_t frame, bool backward);
    void ConvertFrame(TMediaFile* file, TFrameBuffer* source, TFrameBuffer* target, int32_t sourceFormat,
                      int32_t targetFormat);
    TFrameBuffer* AllocBuffer(TMediaFile* file, int32_t pixelFormat, bool withData);
    void FreeBuffer(TFrameBuffer* buffer);
    bool GetInterlacing(TMediaFile* file, int32_t& topFieldFirst);
    TAspectKind GetAspectKind(TMediaFile* file);

    int32_t OpenAudio(TMediaFile* file, int32_t audioStream);
    void SeekAudio(TMediaFile* file, int32_t ms);
    // Bytes decoded into the file's sample buffer.
    int32_t NextAudioFrame(TMediaFile* file);
    void CloseAudio(TMediaFile* file);
    void GetAudioInfo(TMediaFile* file, int32_t audioStream, win::ff::TAudioInfo& info);

private:
    void Analyse(TMediaFile* file);
    int64_t AudioTimeStamp(TMediaFile* file, int32_t ms, double& microseconds);
    int32_t SeekAudioByStream(TMediaFile* file, int64_t timeStamp);
    void SeekAudioStepping(TMediaFile* file, double microseconds, int64_t timeStamp);
    void SeekAudioPrimed(TMediaFile* file, int64_t timeStamp);

    win::HMODULE FModule = nullptr;
    TRef<TStreamWrapperClass> FGateway;
    TCriticalSection FCallLock;

    win::ff::TOpenMediaFile FOpenMediaFile = nullptr;
    win::ff::TCloseMediaFile FCloseMediaFile = nullptr;
    win::ff::TAllocBuffer FAllocBuffer = nullptr;
    win::ff::TAllocBuffer FAllocBufferWithData = nullptr;
    win::ff::TFreeBuffer FFreeBuffer = nullptr;
    win::ff::TConvertFrame FConvertFrame = nullptr;
    win::ff::TGetNextVideoFrame FGetNextVideoFrame = nullptr;
    win::ff::TSeekFile FSeekFile = nullptr;
    win::ff::TGetFormatName FGetFormatName = nullptr;
    win::ff::TFlush FFlush = nullptr;
    win::ff::TFlush FFlushVideo = nullptr;
    win::ff::TGetFrameInfo FGetFrameInfo = nullptr;
    win::ff::TGetAudioInfo FGetAudioInfo = nullptr;
    win::ff::TOpenAudioStream FOpenAudioStream = nullptr;
    win::ff::TCloseAudioStream FCloseAudioStream = nullptr;
    win::ff::TGetNextAudioFrame FGetNextAudioFrame = nullptr;
    win::ff::TAfterAudioSeek FAfterAudioSeek = nullptr;
    win::ff::TGetCurrentPts FGetCurrentPts = nullptr;
};

// The library path used when none is given: "..\Common\FFmpeg.dll" until start-up names the copy.
extern WideString FFMpegDllPath;

// The single binding with one more use (created on first use); raises when it cannot be bound.
TFFMpegDll* GetFFMpegDll(const WideString& path = u"");
void ReleaseFFMpegDll();
// Takes the program's own use of the binding once; true when the program holds one.
bool LoadFFMpegDll(const WideString& path = u"");
// The binding the program holds, or nullptr.
TFFMpegDll* ProgramFFMpegDll();
void UnloadFFMpegDll();

// The display aspect in lowest terms with both terms at most max.
void ReduceRational(int64_t num, int64_t den, int64_t max, int64_t& outNum, int64_t& outDen);
