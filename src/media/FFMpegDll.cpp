/*
 * Opens media files through one shared library binding and moves their video and audio to wanted
 * places. OpenFile attaches a TVideoDataEx to the file, and the container kind and frame rate
 * settled there steer the later frame numbers and seeks. GoToFrame keeps its decoded range in that
 * record and SeekAudio its chosen method, so both depend on earlier calls for the same file.
 * OpenAudio must succeed before NextAudioFrame, and CloseFile frees what was attached. The binding
 * is counted: it goes when its last use is released, so files must be closed before that.
 */
#include "media/FFMpegDll.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>

using namespace win::ff;

WideString FFMpegDllPath = u"..\\Common\\FFmpeg.dll";

namespace {

// Guards gBinding and gUses. Where both locks are needed gProgramLock is taken first, and that
// order must stay or two threads could block each other.
std::mutex gBindingLock;
TFFMpegDll* gBinding = nullptr;
int gUses = 0;
std::mutex gProgramLock; // around taking and dropping the program's own use
// Atomic because ProgramFFMpegDll reads it without holding gProgramLock.
std::atomic<bool> gProgramHolds{false};

// Serves frame rates and display aspects alike. It is tight enough to keep 24 apart from
// 24000/1001, which is about 23.976.
constexpr double kRateTolerance = 0.001;
constexpr double kFilmRate = 24000.0 / 1001;
constexpr double kNtscRate = 30000.0 / 1001;
constexpr int kAudioSeekTries = 101;
constexpr int kAudioStepsWithoutProgress = 100;

struct TContainerName {
    const char* Name;
    TContainerKind Kind;
};
// The library's whole format name must match, commas included; a single part such as "webm" gives
// ckOther.
constexpr TContainerName kContainers[] = {
    {"avi", ckAvi},
    {"matroska,webm", ckMatroska},
    {"mov,mp4,m4a,3gp,3g2,mj2", ckMov},
    {"mpeg", ckMpeg},
    {"mpegvideo", ckMpeg},
    {"flv", ckFlv},
    {"mpegts", ckMpegTs},
    {"asf", ckAsf},
};

TContainerKind ContainerKind(const WideString& name) {
    for (const TContainerName& row : kContainers)
        if (name == AsciiToWide(row.Name))
            return row.Kind;
    return ckOther;
}

// A rate without a positive denominator counts as 0, which matches neither standard rate and stays
// under the upper limits.
double RateOf(TRational rate) {
    return rate.Den > 0 ? double(rate.Num) / rate.Den : 0;
}

bool Near(double rate, double target) {
    return std::fabs(rate - target) <= kRateTolerance;
}

// A true result makes Analyse leave the frame rate as the library gave it. MPEG-2 skips the first
// group of tests and cannot match the last ones, which ask for other codecs.
bool IsUnreliableRate(const TMediaFile& file, TContainerKind kind) {
    int32_t codec = file.VideoCodec;
    if (codec != kCodecMpeg2) {
        if (file.FrameRate.Den > 0 && RateOf(file.FrameRate) > 100)
            return true;
        if (codec == kCodecMsMpeg4V1 || codec == kCodecMsMpeg4V2 || codec == kCodecMsMpeg4V3 || codec == kCodecMsVideo1)
            return true;
    }
    return (kind == ckAvi && codec == kCodecMpeg4) ||
           (kind == ckMpegTs && codec == kCodecH264 && RateOf(file.RealFrameRate) >= 50);
}

// Replaces a rounded rate by an exact fraction. With a real rate of 60000/1001 and 2 ticks per
// frame, 59.94 / 2 is near 29.97, so the rate becomes 30000/1001. A rate already near one of the
// two standards is left alone.
void RepairFrameRate(TMediaFile& file, TContainerKind kind) {
    double rate = RateOf(file.FrameRate);
    if (Near(rate, kFilmRate) || Near(rate, kNtscRate))
        return;
    double real = RateOf(file.RealFrameRate);
    if (file.TicksPerFrame > 0)
        real /= file.TicksPerFrame;
    if (Near(real, kFilmRate))
        file.FrameRate = {24000, 1001};
    else if (Near(real, kNtscRate))
        file.FrameRate = {30000, 1001};
    else if (kind >= ckMpeg && kind <= ckMpegTs && file.RealFrameRate.Num > 0 && file.RealFrameRate.Den > 0 &&
             RateOf(file.RealFrameRate) <= 130) {
        // The range test before this relies on the enum order and takes in MPEG, FLV and MPEG-TS.
        // The limit of 130 applies before the ticks are divided out: 50/1 with 2 ticks becomes
        // 50/2, that is 25 frames a second.
        file.FrameRate = file.RealFrameRate;
        if (file.TicksPerFrame > 0)
            file.FrameRate.Den *= file.TicksPerFrame;
    }
}

// Valid only between Analyse, which attaches the record, and CloseFile, which deletes it.
TVideoDataEx& Data(TMediaFile* file) {
    return *file->VideoData;
}

template <class T> void Bind(win::HMODULE module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(win::GetProcAddress(module, name));
    if (!entry)
        throw Exception();
}

} // namespace

TFFMpegDll::TFFMpegDll(const WideString& path) {
    WideString file = ResolveRelativePath(path, true);
    FModule = LoadLibraryExeDir(file);
    if (!FModule) {
        GetLog()->Write(u"Decoding library not found: " + file);
        throw Exception();
    }
    try {
        Bind(FModule, "OpenMediaFile", FOpenMediaFile);
        Bind(FModule, "CloseMediaFile", FCloseMediaFile);
        Bind(FModule, "AllocBuffer", FAllocBuffer);
        Bind(FModule, "AllocBufferWithData", FAllocBufferWithData);
        Bind(FModule, "FreeBuffer", FFreeBuffer);
        Bind(FModule, "ConvertFrame", FConvertFrame);
        Bind(FModule, "GetNextVideoFrame", FGetNextVideoFrame);
        Bind(FModule, "SeekFile", FSeekFile);
        Bind(FModule, "GetFormatName", FGetFormatName);
        Bind(FModule, "Flush", FFlush);
        Bind(FModule, "FlushVideo", FFlushVideo);
        Bind(FModule, "GetFrameInfo", FGetFrameInfo);
        Bind(FModule, "GetAudioInfo", FGetAudioInfo);
        Bind(FModule, "OpenAudioStream", FOpenAudioStream);
        Bind(FModule, "CloseAudioStream", FCloseAudioStream);
        Bind(FModule, "GetNextAudioFrame", FGetNextAudioFrame);
        Bind(FModule, "AfterAudioSeek", FAfterAudioSeek);
        Bind(FModule, "GetCurrentPts", FGetCurrentPts);
        // These entries are looked up only to prove that they exist; their addresses are not kept,
        // yet a library lacking one of them is refused.
        win::ff::TUnused unused;
        for (const char* name : {"OpenMediaFile2", "GetDtsPts", "GetDtsPts2", "CreateVideoFile", "CreateAudioFile",
                                 "CreateVideoAudioFile"})
            Bind(FModule, name, unused);
    } catch (...) {
        GetLog()->Write(u"Decoding library lacks an entry: " + file);
        // A constructor that throws gets no destructor call, so the library has to be freed here.
        win::FreeLibrary(FModule);
        throw;
    }
    FGateway = TRef<TStreamWrapperClass>::Share(StreamWrapper());
}

TFFMpegDll::~TFFMpegDll() {
    win::FreeLibrary(FModule);
}

TMediaFile* TFFMpegDll::OpenFile(const WideString& fileName, TStream* stream) {
    FGateway->Seek(stream, win::kStreamSeekSet, 0);
    // Opening and closing of files and of audio streams take turns on this lock.
    std::lock_guard guard(FCallLock);
    TMediaFile* file;
    {
        TFloatStateGuard floatState;
        file = FOpenMediaFile(WideToAnsiRange(fileName, 1, int(fileName.size())).c_str(), stream, GatewayCallbacks());
    }
    if (!file)
        return nullptr;
    if (file->VideoStream == -1 && file->AudioStreamCount == 0) {
        // The library's own entry is enough here, since nothing of the program's has been attached
        // to the file yet.
        FCloseMediaFile(file);
        return nullptr;
    }
    Analyse(file);
    return file;
}

void TFFMpegDll::Analyse(TMediaFile* file) {
    // Video coded in 16-line blocks stores 1080 lines as 1088 (68 x 16). GetAspectKind compares
    // with 1080, so the height must be corrected first.
    if (file->Height == 1088)
        file->Height = 1080;
    // OpenAudio allocates only when this is null, and CloseFile deletes whatever it holds.
    file->SampleBuffer = nullptr;
    file->VideoData = new TVideoDataEx;
    TContainerKind kind = ContainerKind(GetFormatName(file));
    Data(file).ContainerKind = kind;
    Data(file).UnreliableRate = IsUnreliableRate(*file, kind);
    if (!Data(file).UnreliableRate)
        RepairFrameRate(*file, kind);
    // Duration is in microseconds: 10000000 at 25/1 gives 250 frames. It has to follow the repair
    // so that the count uses the final rate.
    if (file->FrameRate.Den > 0)
        file->FrameCount = std::llround(double(file->Duration) / file->FrameRate.Den * file->FrameRate.Num / 1e6);
    if (file->StartTime < 0)
        file->StartTime = 0;
}

void TFFMpegDll::CloseFile(TMediaFile* file) {
    if (!file)
        return;
    std::lock_guard guard(FCallLock);
    // The record and the sample buffer were made with new in this program, so they are deleted
    // here and their pointers cleared before the library takes the file back.
    delete file->VideoData;
    file->VideoData = nullptr;
    delete[] file->SampleBuffer;
    file->SampleBuffer = nullptr;
    FCloseMediaFile(file);
}

WideString TFFMpegDll::GetFormatName(TMediaFile* file) {
    // The first call, without a buffer, only asks for the length. The second gets one byte more
    // for the terminator, which the resize then cuts off.
    int32_t length = FGetFormatName(file, nullptr, 0, 0);
    if (length <= 0)
        return u"";
    std::string name(size_t(length) + 1, '\0');
    FGetFormatName(file, name.data(), length + 1, 0);
    name.resize(size_t(length));
    return AsciiToWide(name);
}

// ---- video

int64_t TFFMpegDll::FrameNumber(TMediaFile* file, int64_t timeStamp) {
    // Without a time stamp or a usable time base or rate there is no number, and -1 stands for
    // that.
    if (timeStamp == kNoTimeStamp || file->VideoTimeBase.Den <= 0 || file->FrameRate.Den <= 0)
        return -1;
    // Stamp 180000 in a 1/90000 base is 2000000 microseconds. With a start time of 1000000 and 25
    // frames a second this gives frame 25.
    double microseconds = double(timeStamp) / file->VideoTimeBase.Den * file->VideoTimeBase.Num * 1e6;
    return std::llround((microseconds - double(file->StartTime)) / 1e6 * file->FrameRate.Num / file->FrameRate.Den);
}

int64_t TFFMpegDll::ReadFrameNumber(TMediaFile* file, TFrameBuffer* buffer) {
    int64_t timeStamp;
    try {
        // An exception from the library ends here: it is logged and time stamp 0 is turned into a
        // frame number instead.
        timeStamp = FGetNextVideoFrame(file, buffer, 0);
    } catch (...) {
        GetLog()->Write(u"Decoding library: a video frame failed to decode");
        timeStamp = 0;
    }
    return FrameNumber(file, timeStamp);
}

int64_t TFFMpegDll::CurrentFrameNumber(TMediaFile* file) {
    return FrameNumber(file, FGetCurrentPts(file, file->VideoStream));
}

void TFFMpegDll::SeekVideo(TMediaFile* file, int64_t frame, bool backward) {
    // Both numerators are divisors below; without them the call does nothing.
    if (file->FrameRate.Num == 0 || file->VideoTimeBase.Num == 0)
        return;
    // The reverse of FrameNumber, except that MPEG-TS gets no start time added. Frame 50 at 25/1
    // is 2000000 microseconds; with a start time of 500000 and a 1/90000 base the target is
    // 225000, or 180000 for MPEG-TS.
    double microseconds = double(frame) * file->FrameRate.Den / file->FrameRate.Num * 1e6;
    if (Data(file).ContainerKind != ckMpegTs)
        microseconds += double(file->StartTime);
    int64_t timeStamp = std::llround(microseconds / 1e6 / file->VideoTimeBase.Num * file->VideoTimeBase.Den);
    FSeekFile(file, file->VideoStream, timeStamp, backward ? kSeekVideoBackward : kSeekVideoForward);
}

int32_t TFFMpegDll::GoToFrame(TMediaFile* file, int32_t frame, TFrameBuffer* buffer) {
    TVideoDataEx& data = Data(file);
    // The last decoded frame still stands for this number, so nothing is decoded and the buffer is
    // not touched. The caller must therefore pass the same buffer from call to call.
    if (data.From <= frame && frame < data.Upto)
        return data.Upto;
    if (frame == data.Upto) {
        // The direct successor costs one read and no seek, which keeps plain playback cheap.
        int64_t next = ReadFrameNumber(file, buffer);
        data.From = frame;
        data.Upto = int32_t(next);
    } else if (data.Upto < frame && frame < data.Upto + 30) {
        // A jump of fewer than 30 frames is decoded through instead of sought. With Upto 10 and
        // frame 14 there are at most four reads, fewer once a number passes 14.
        int64_t last = data.Upto;
        for (int32_t i = 0; i < frame - data.Upto && last <= frame; ++i)
            last = ReadFrameNumber(file, buffer);
        data.From = frame;
        data.Upto = int32_t(last);
    } else {
        // Going back, or 30 frames and more ahead, needs a seek. The flush comes first so that
        // frames buffered at the old place do not turn up after it.
        FFlushVideo(file);
        SeekVideo(file, std::max(frame, 0), true);
        data.From = frame;
        // The start value -2 differs from the failure number -1, so a first failed read is tried
        // again. Two equal numbers in a row end the loop, which would otherwise spin where the
        // number no longer grows.
        int64_t previous = -2, last = ReadFrameNumber(file, buffer);
        while (last != previous && last < data.From) {
            previous = last;
            last = ReadFrameNumber(file, buffer);
        }
        data.Upto = int32_t(last);
    }
    return data.Upto;
}

void TFFMpegDll::ConvertFrame(TMediaFile* file, TFrameBuffer* source, TFrameBuffer* target, int32_t sourceFormat,
                              int32_t targetFormat) {
    TFloatStateGuard floatState;
    FConvertFrame(file, source, target, sourceFormat, targetFormat);
}

TFFMpegDll::TFrameBuffer* TFFMpegDll::AllocBuffer(TMediaFile* file, int32_t pixelFormat, bool withData) {
    return (withData ? FAllocBufferWithData : FAllocBuffer)(file, pixelFormat);
}

void TFFMpegDll::FreeBuffer(TFrameBuffer* buffer) {
    FFreeBuffer(buffer);
}

bool TFFMpegDll::GetInterlacing(TMediaFile* file, int32_t& topFieldFirst) {
    std::string comment = file->Comment ? file->Comment : "";
    // A marker in the file's comment settles the field order without decoding: the first means top
    // field first, the second bottom field first.
    if (comment == "Zorvek_ITFA" || comment == "Zorvek_ITFB") {
        topFieldFirst = comment == "Zorvek_ITFA" ? 1 : 0;
        return true;
    }
    TContainerKind kind = TContainerKind(Data(file).ContainerKind);
    // Without a marker these two containers count as progressive and are not probed. When the
    // result is false, topFieldFirst keeps the caller's value.
    if (kind == ckAvi || kind == ckMatroska)
        return false;
    TFrameBuffer* buffer = FAllocBuffer(file, file->PixelFormat);
    if (!buffer)
        return false;
    FFlushVideo(file);
    SeekVideo(file, 0, true);
    bool interlaced = false;
    // Up to three frames are read, and the first interlaced one decides the field order.
    for (int i = 0; i < 3 && !interlaced; ++i) {
        int64_t number = ReadFrameNumber(file, buffer);
        if (i == 0)
            Data(file).FirstFrame = number;
        FGetFrameInfo(buffer);
        if (buffer->Interlaced) {
            interlaced = true;
            topFieldFirst = buffer->TopFieldFirst;
        }
    }
    FFreeBuffer(buffer);
    // Back to the start, so that reaching a frame afterwards does not count on the frames read here.
    FFlushVideo(file);
    SeekVideo(file, 0, true);
    // The range from 0 to -1 is empty, as in a new record, so the next GoToFrame has to decode.
    Data(file).From = 0;
    Data(file).Upto = -1;
    return interlaced;
}

// 1920/1080 becomes 16/9 through the common divisor 120. A fraction still too large for max is
// replaced by a near one that fits. The sign ends up on the numerator.
void ReduceRational(int64_t num, int64_t den, int64_t max, int64_t& outNum, int64_t& outDen) {
    bool negative = (num < 0) != (den < 0);
    num = std::abs(num);
    den = std::abs(den);
    int64_t divisor = std::gcd(num, den);
    if (divisor) {
        num /= divisor;
        den /= divisor;
    }
    // Continued-fraction convergents a0, a1 until a term would pass max.
    int64_t a0n = 0, a0d = 1, a1n = 1, a1d = 0;
    // Already small enough: the fraction is taken as it is, and a den of 0 skips the loop.
    if (num <= max && den <= max) {
        a1n = num;
        a1d = den;
        den = 0;
    }
    while (den) {
        int64_t x = num / den, nextDen = num - den * x;
        int64_t a2n = x * a1n + a0n, a2d = x * a1d + a0d;
        if (a2n > max || a2d > max) {
            // The full term does not fit, so x shrinks to the largest that does. For 355/113 with
            // max 100 the convergents are 3/1 and 22/7, and x falls from 16 to 4, which offers
            // 91/29.
            if (a1n)
                x = (max - a0n) / a1n;
            if (a1d)
                x = std::min(x, (max - a0d) / a1d);
            // The shortened fraction is used only when it lies nearer than the last convergent. In
            // the example 57 is not above 112, so 22/7 stays.
            if (den * (2 * x * a1d + a0d) > num * a1d) {
                a1n = x * a1n + a0n;
                a1d = x * a1d + a0d;
            }
            break;
        }
        a0n = a1n;
        a0d = a1d;
        a1n = a2n;
        a1d = a2d;
        num = den;
        den = nextDen;
    }
    outNum = negative ? -a1n : a1n;
    outDen = a1d;
}

TAspectKind TFFMpegDll::GetAspectKind(TMediaFile* file) {
    // A sample aspect of 0/1 means unknown. At this size it is taken as the common anamorphic
    // picture, 1440 stored columns shown as 1920.
    if (file->Width == 1440 && file->Height == 1080 && file->SampleAspect.Num == 0 && file->SampleAspect.Den == 1)
        return ak16x9;
    if (file->SampleAspect.Num > 0) {
        // Display aspect is picture size times sample aspect: 720x576 with 64/45 gives
        // 46080/25920, which reduces to 16/9. The products are widened to 64 bits before
        // multiplying so that they cannot overflow 32.
        int64_t num = 0, den = 0;
        ReduceRational(int64_t(file->Width) * file->SampleAspect.Num, int64_t(file->Height) * file->SampleAspect.Den,
                       1048576, num, den);
        double aspect = den ? double(num) / double(den) : 0;
        if (std::fabs(aspect - 16.0 / 9) <= kRateTolerance)
            return ak16x9;
        if (std::fabs(aspect - 4.0 / 3) <= kRateTolerance)
            return ak4x3;
    }
    // No display aspect recognised: the sample aspects of the common television formats.
    switch (file->SampleAspect.Num) {
    // Only the numerator is looked at. 720x576 with 59/54 comes to about 1.366, too far from 4/3
    // for the test above, but 59 still marks it as 4:3.
    case 8:
    case 10:
    case 16:
    case 59:
    case 256:
        return ak4x3;
    case 32:
    case 40:
    case 64:
    case 118:
        return ak16x9;
    default:
        return akNoAspect;
    }
}

// ---- audio

int32_t TFFMpegDll::OpenAudio(TMediaFile* file, int32_t audioStream) {
    std::lock_guard guard(FCallLock);
    int32_t result = FOpenAudioStream(file, audioStream);
    // Only a positive result counts as opened. The buffer is zeroed, and one left from an earlier
    // opening is used again.
    if (result > 0) {
        SeekAudio(file, 0);
        if (!file->SampleBuffer)
            file->SampleBuffer = new uint8_t[kAudioBlockBytes]();
    }
    return result;
}

void TFFMpegDll::CloseAudio(TMediaFile* file) {
    std::lock_guard guard(FCallLock);
    // The stream is closed before its buffer goes. NextAudioFrame then has nowhere to decode to
    // until OpenAudio succeeds again.
    FCloseAudioStream(file);
    delete[] file->SampleBuffer;
    file->SampleBuffer = nullptr;
}

int32_t TFFMpegDll::NextAudioFrame(TMediaFile* file) {
    int32_t count = 0;
    return FGetNextAudioFrame(file, file->SampleBuffer, &count);
}

void TFFMpegDll::GetAudioInfo(TMediaFile* file, int32_t audioStream, TAudioInfo& info) {
    FGetAudioInfo(file, audioStream, &info);
}

int64_t TFFMpegDll::AudioTimeStamp(TMediaFile* file, int32_t ms, double& microseconds) {
    // Gives the target twice, in microseconds for a default-stream seek and in audio ticks for the
    // rest. 1500 ms with start time 0 and a 1/44100 base is 1500000 microseconds and 66150 ticks.
    // It divides by the time base numerator, which SeekAudio checks beforehand.
    microseconds = double(ms) * 1000;
    if (Data(file).ContainerKind != ckMpegTs)
        microseconds += double(file->StartTime);
    return std::llround(microseconds / 1e6 / file->AudioTimeBase.Num * file->AudioTimeBase.Den);
}

int32_t TFFMpegDll::SeekAudioByStream(TMediaFile* file, int64_t timeStamp) {
    return FSeekFile(file, file->AudioStream, timeStamp, kSeekAudio);
}

// Seeks the default stream by microseconds, backing off until it lands at or before the target
// (audio time stamps compared with audio time stamps), then steps forward to it.
void TFFMpegDll::SeekAudioStepping(TMediaFile* file, double microseconds, int64_t timeStamp) {
    int64_t current = kNoTimeStamp;
    // Each retry aims one percent earlier: 100 s, 99 s, 98.01 s. The last of the 101 tries aims at
    // about 37 percent of the target.
    for (int i = 0; i < kAudioSeekTries; ++i, microseconds *= 0.99) {
        FSeekFile(file, -1, std::llround(microseconds), kSeekDefault);
        current = FGetCurrentPts(file, file->AudioStream);
        // Without a time stamp there is nothing to compare, so the position stays where the seek
        // left it.
        if (current == kNoTimeStamp)
            return;
        if (current <= timeStamp)
            break;
    }
    // Stops within one tick of the target, or after 100 steps in a row that bring no later time
    // stamp, so a stream that has ended cannot hold the loop.
    for (int stuck = 0; current < timeStamp - 1 && stuck < kAudioStepsWithoutProgress;) {
        FAfterAudioSeek(file, 0);
        int64_t next = FGetCurrentPts(file, file->AudioStream);
        if (next == kNoTimeStamp)
            return;
        stuck = next > current ? 0 : stuck + 1;
        // A time stamp that falls back does not lower current, so only real progress resets the
        // count of stuck steps.
        current = std::max(current, next);
    }
}

void TFFMpegDll::SeekAudioPrimed(TMediaFile* file, int64_t timeStamp) {
    SeekAudioByStream(file, timeStamp);
    FAfterAudioSeek(file, 0);
    int64_t current = FGetCurrentPts(file, file->AudioStream);
    // Steps until the target is reached, the time stamp disappears or it stops changing; the last
    // case prevents an endless loop.
    while (current != kNoTimeStamp && current < timeStamp) {
        FAfterAudioSeek(file, 1);
        int64_t next = FGetCurrentPts(file, file->AudioStream);
        if (next == current)
            break;
        current = next;
    }
}

void TFFMpegDll::SeekAudio(TMediaFile* file, int32_t ms) {
    // Buffered data from the old position is dropped before any seek, and even when the missing
    // time base then prevents one.
    FFlush(file);
    TVideoDataEx& data = Data(file);
    if (file->AudioTimeBase.Num == 0) {
        GetLog()->Write(u"Decoding library: audio without a time base cannot seek");
        return;
    }
    double microseconds = 0;
    int64_t timeStamp = AudioTimeStamp(file, ms, microseconds);
    // The method is chosen on the first seek and kept in the file's record. Matroska and ASF have
    // fixed ones; for other containers a trial seek to time 0 decides, and a negative result
    // selects stepping instead of the plain stream seek.
    if (data.AudioSeekMethod == 0) {
        if (data.ContainerKind == ckMatroska)
            data.AudioSeekMethod = 2;
        else if (data.ContainerKind == ckAsf)
            data.AudioSeekMethod = 3;
        else {
            double zeroMicroseconds = 0;
            data.AudioSeekMethod = SeekAudioByStream(file, AudioTimeStamp(file, 0, zeroMicroseconds)) < 0 ? 2 : 1;
        }
    }
    switch (data.AudioSeekMethod) {
    case 1:
        SeekAudioByStream(file, timeStamp);
        break;
    case 2:
        SeekAudioStepping(file, microseconds, timeStamp);
        break;
    default:
        SeekAudioPrimed(file, timeStamp);
        break;
    }
}

// ---- the single binding

TFFMpegDll* GetFFMpegDll(const WideString& path) {
    std::lock_guard guard(gBindingLock);
    if (!gBinding) {
        // The path matters only when the binding is created; later callers share the existing one
        // whatever they pass. If the constructor throws, gBinding stays null and no use is
        // counted, so a later call can try again.
        gBinding = new TFFMpegDll(path.empty() ? FFMpegDllPath : path);
        gUses = 0;
    }
    // Each successful call must be matched by one ReleaseFFMpegDll.
    ++gUses;
    return gBinding;
}

void ReleaseFFMpegDll() {
    std::lock_guard guard(gBindingLock);
    // A release without a matching use is ignored and the count never drops below 0.
    if (gUses > 0 && --gUses == 0) {
        delete gBinding;
        gBinding = nullptr;
    }
}

bool LoadFFMpegDll(const WideString& path) {
    std::lock_guard guard(gProgramLock);
    // Repeated calls add no further use, so one UnloadFFMpegDll is enough. After a failure the
    // flag stays false and the next call tries again.
    if (!gProgramHolds) {
        try {
            GetFFMpegDll(path);
            gProgramHolds = true;
        } catch (...) {
            GetLog()->Write(u"Decoding library could not be bound");
        }
    }
    return gProgramHolds;
}

TFFMpegDll* ProgramFFMpegDll() {
    std::lock_guard guard(gBindingLock);
    // The pointer is lent without counting a use, so it holds only as long as some use of the
    // binding remains.
    return gProgramHolds ? gBinding : nullptr;
}

void UnloadFFMpegDll() {
    std::lock_guard guard(gProgramLock);
    // The exchange clears the flag and tells whether it was set, so a second unload releases
    // nothing. Uses taken through GetFFMpegDll keep the binding alive beyond this.
    if (gProgramHolds.exchange(false))
        ReleaseFFMpegDll();
}
