// The function table of the decoding library ("ffmpeg.dll") and the records it shares with the
// program. The library owns its records; the program reads the fields below and writes the ones
// marked "program".
#pragma once

#include "platform/winStreamCallbacks.h"

#include <cstdint>

namespace win::ff {

// A time stamp that is not there.
constexpr int64_t kNoTimeStamp = INT64_MIN;

// Pixel formats.
constexpr int32_t kPixYUV420P = 0;
constexpr int32_t kPixRGB24 = 2;      // bytes R, G, B
constexpr int32_t kPixBGRA = 6;       // bytes B, G, R, A
constexpr int32_t kPixBGRAAlias = 30; // the same layout

// Codec ids the program tells apart; every other codec has an id of kCodecOther or above.
constexpr int32_t kCodecMpeg1 = 1;
constexpr int32_t kCodecMpeg2 = 2;
constexpr int32_t kCodecMpeg4 = 13;
constexpr int32_t kCodecMsMpeg4V1 = 15;
constexpr int32_t kCodecMsMpeg4V2 = 16;
constexpr int32_t kCodecMsMpeg4V3 = 17;
constexpr int32_t kCodecH264 = 28;
constexpr int32_t kCodecMsVideo1 = 47;
constexpr int32_t kCodecXvid = 63;
constexpr int32_t kCodecOther = 0x10000;

// Seek flags: back to the key frame at or before the time stamp (video), forward to the next key
// frame (video), audio by time on one stream, by microseconds on the default stream.
constexpr int32_t kSeekVideoBackward = 9;
constexpr int32_t kSeekVideoForward = 4;
constexpr int32_t kSeekAudio = 8;
constexpr int32_t kSeekDefault = 0;

// Bytes of one sample block handed out by GetNextAudioFrame at most.
constexpr int32_t kAudioBlockBytes = 192000;

struct TRational {
    int32_t Num = 0;
    int32_t Den = 0;
};

struct TVideoDataEx;

struct TMediaFile {
    int32_t CurrentFrame = 0; // program
    TRational FrameRate;
    int64_t StartTime = 0; // microseconds
    int32_t VideoStream = -1;
    int32_t AudioStream = -1;
    int64_t Duration = 0; // microseconds
    int32_t VideoCodec = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TRational SampleAspect;
    int64_t FrameCount = 0; // program
    int32_t PixelFormat = 0;
    int32_t TicksPerFrame = 0;
    TRational VideoTimeBase;
    TRational RealFrameRate;
    int32_t AudioStreamCount = 0;
    uint8_t* SampleBuffer = nullptr; // program: kAudioBlockBytes
    TRational AudioTimeBase;
    const char* Comment = nullptr;
    TVideoDataEx* VideoData = nullptr; // program
};

// Four plane pointers and four row strides.
struct TPicture {
    uint8_t* Data[4] = {};
    int32_t Stride[4] = {};
};

struct TFrameBuffer {
    int32_t Interlaced = 0;    // after GetFrameInfo
    int32_t TopFieldFirst = 0; // after GetFrameInfo
    TPicture* Picture = nullptr;
};

struct TAudioInfo {
    int32_t SampleRate = 0;
    int32_t Channels = 0;
    int32_t BitsPerSample = 0;
};

using TOpenMediaFile = TMediaFile* (*)(const char* fileName, void* stream, const TStreamCallbacks* callbacks);
using TCloseMediaFile = void (*)(TMediaFile* file);
using TAllocBuffer = TFrameBuffer* (*)(TMediaFile* file, int32_t pixelFormat);
using TFreeBuffer = void (*)(TFrameBuffer* buffer);
using TConvertFrame = void (*)(TMediaFile* file, TFrameBuffer* source, TFrameBuffer* target, int32_t sourceFormat,
                               int32_t targetFormat);
using TGetNextVideoFrame = int64_t (*)(TMediaFile* file, TFrameBuffer* buffer, int32_t reserved);
using TSeekFile = int32_t (*)(TMediaFile* file, int32_t streamIndex, int64_t timeStamp, int32_t flags);
using TGetFormatName = int32_t (*)(TMediaFile* file, char* buffer, int32_t size, int32_t reserved);
using TFlush = void (*)(TMediaFile* file);
using TGetFrameInfo = void (*)(TFrameBuffer* buffer);
using TGetAudioInfo = void (*)(TMediaFile* file, int32_t audioStream, TAudioInfo* info);
using TOpenAudioStream = int32_t (*)(TMediaFile* file, int32_t audioStream);
using TCloseAudioStream = void (*)(TMediaFile* file);
using TGetNextAudioFrame = int32_t (*)(TMediaFile* file, uint8_t* samples, int32_t* byteCount);
using TAfterAudioSeek = void (*)(TMediaFile* file, int32_t step);
using TGetCurrentPts = int64_t (*)(TMediaFile* file, int32_t streamIndex);
// The entries that exist in the table but are never called.
using TUnused = intptr_t (*)();

} // namespace win::ff
