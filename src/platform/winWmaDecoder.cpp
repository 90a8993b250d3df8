#include "platform/winWmaDecoder.h"

#include "base/zpLibrary.h"
#include "base/zvLog.h"
#include "platform/winDecoderPlugin.h"
#include "platform/winFFMpegApi.h"
#include "platform/winFFMpegLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace win::plugin {

namespace {

void LogError(const char16_t* text) {
    GetLog()->Write(u"WMA decoder: " + WideString(text));
}

// The decoding library's entries this plug-in calls.
struct TLibrary {
    ff::TOpenMediaFile OpenMediaFile = nullptr;
    ff::TCloseMediaFile CloseMediaFile = nullptr;
    ff::TGetFormatName GetFormatName = nullptr;
    ff::TGetAudioInfo GetAudioInfo = nullptr;
    ff::TOpenAudioStream OpenAudioStream = nullptr;
    ff::TCloseAudioStream CloseAudioStream = nullptr;
    ff::TGetNextAudioFrame GetNextAudioFrame = nullptr;
    ff::TSeekFile SeekFile = nullptr;
    ff::TGetCurrentPts GetCurrentPts = nullptr;
};

template <class F> void Find(const char* name, F& function) {
    for (const TProcEntry& entry : ff::DecodingLibraryEntries())
        if (std::strcmp(entry.Name, name) == 0)
            function = reinterpret_cast<F>(entry.Address);
}

const TLibrary& Library() {
    static const TLibrary library = [] {
        TLibrary found;
        Find("OpenMediaFile", found.OpenMediaFile);
        Find("CloseMediaFile", found.CloseMediaFile);
        Find("GetFormatName", found.GetFormatName);
        Find("GetAudioInfo", found.GetAudioInfo);
        Find("OpenAudioStream", found.OpenAudioStream);
        Find("CloseAudioStream", found.CloseAudioStream);
        Find("GetNextAudioFrame", found.GetNextAudioFrame);
        Find("SeekFile", found.SeekFile);
        Find("GetCurrentPts", found.GetCurrentPts);
        return found;
    }();
    return library;
}

// An ASF file with an audio stream, opened from the start of the program's stream.
ff::TMediaFile* OpenWmaFile(void* stream, const TStreamCallbacks* callbacks, ff::TAudioInfo& audio) {
    if (!stream || !callbacks || TStreamRef{stream, callbacks}.SeekTo(0, SEEK_SET) < 0)
        return nullptr;
    const TLibrary& library = Library();
    ff::TMediaFile* file = library.OpenMediaFile("wma", stream, callbacks);
    if (!file)
        return nullptr;
    char format[16] = {};
    library.GetFormatName(file, format, sizeof format, 0);
    library.GetAudioInfo(file, 0, &audio);
    if (std::string_view(format) == "asf" && audio.SampleRate > 0 && audio.Channels > 0)
        return file;
    library.CloseMediaFile(file);
    return nullptr;
}

// The samples a decoder may hold back after a seek: a few packets of 2048 samples.
constexpr double kPrimingSeconds = 0.2;

struct TWmaDecoder {
    ff::TMediaFile* File = nullptr;
    ff::TAudioInfo Audio;
    void* UserData = nullptr;
    TWriteProc Write = nullptr;
    std::vector<uint8_t> Block = std::vector<uint8_t>(ff::kAudioBlockBytes);
    // Samples decoded while seeking that lie at or after the position reached.
    std::vector<uint8_t> Held;

    ~TWmaDecoder() {
        if (File) {
            Library().CloseAudioStream(File);
            Library().CloseMediaFile(File);
        }
    }

    int32_t FrameBytes() const { return 2 * Audio.Channels; }

    int32_t NextBlock() {
        int32_t count = 0;
        Library().GetNextAudioFrame(File, Block.data(), &count);
        return count;
    }

    double StreamSeconds(int64_t timeStamp) const {
        return double(timeStamp) * File->AudioTimeBase.Num / File->AudioTimeBase.Den;
    }

    int64_t TimeStamp(double seconds) const {
        return int64_t(std::floor(seconds * File->AudioTimeBase.Den / File->AudioTimeBase.Num));
    }

    // Seeks to a packet well before the position. The demuxer lands on the packet boundary after
    // the time asked for when packets hold several frames, and the decoder holds back the first
    // packets after a seek, so the time asked for backs off until the landing is early enough.
    void SeekBefore(double target) {
        const TLibrary& library = Library();
        for (double back = 0;; back = back == 0 ? 0.5 : back * 2) {
            const double from = std::max(0.0, target - back);
            const bool landed = library.SeekFile(File, File->AudioStream, TimeStamp(from), ff::kSeekAudio) >= 0;
            if (!landed && from == 0) {
                LogError(u"cannot seek to the start");
                return;
            }
            const int64_t start = landed ? library.GetCurrentPts(File, File->AudioStream) : ff::kNoTimeStamp;
            if (landed && (from == 0 || start == ff::kNoTimeStamp || StreamSeconds(start) + kPrimingSeconds <= target))
                return;
        }
    }

    // Decodes forward from a packet before the position and drops the samples before it, so that
    // the position is reached to the sample. Answers the position reached.
    int32_t Seek(int32_t ms) {
        Held.clear();
        if (File->AudioTimeBase.Num <= 0 || File->AudioTimeBase.Den <= 0)
            return 0;
        const double target = ms / 1000.0;
        SeekBefore(target);
        // A block's samples end where the next packet begins: the decoder may hold the first
        // packet after a seek back, so the time stamp before a block can lie a packet early.
        double startSeconds = 0;
        for (bool first = true;; first = false) {
            const int32_t count = NextBlock();
            if (count <= 0)
                return ms;
            const double seconds = double(count / FrameBytes()) / Audio.SampleRate;
            const int64_t next = Library().GetCurrentPts(File, File->AudioStream);
            if (next != ff::kNoTimeStamp)
                startSeconds = StreamSeconds(next) - seconds;
            else if (first)
                return ms;
            const double endSeconds = startSeconds + seconds;
            if (endSeconds <= target) {
                startSeconds = endSeconds;
                continue;
            }
            const auto frames = int32_t(std::max(0.0, std::floor((target - startSeconds) * Audio.SampleRate)));
            const int32_t skip = std::min(frames * FrameBytes(), count);
            Held.assign(Block.begin() + skip, Block.begin() + count);
            return int32_t(std::lround(std::max(target, startSeconds) * 1000));
        }
    }
};

int32_t GetMediaInfo(void* stream, const TStreamCallbacks* callbacks, uint32_t* durationMs, uint32_t* dataOffset,
                     WAVEFORMATEX* format) {
    ff::TAudioInfo audio;
    ff::TMediaFile* file = OpenWmaFile(stream, callbacks, audio);
    if (!file)
        return 0;
    if (durationMs)
        *durationMs = uint32_t(std::max<int64_t>(0, (file->Duration + 500) / 1000));
    if (dataOffset)
        *dataOffset = 0;
    if (format)
        *format = PcmFormat(uint16_t(audio.Channels), uint32_t(audio.SampleRate), 16);
    Library().CloseMediaFile(file);
    return 1;
}

TDecoderHandle CreateDecoder(void* stream, const TStreamCallbacks* callbacks, int32_t, void* userData,
                             TWriteProc write) {
    if (!write)
        return nullptr;
    auto* decoder = new TWmaDecoder;
    decoder->File = OpenWmaFile(stream, callbacks, decoder->Audio);
    if (!decoder->File || !Library().OpenAudioStream(decoder->File, 0)) {
        LogError(u"cannot open the audio stream");
        delete decoder;
        return nullptr;
    }
    decoder->UserData = userData;
    decoder->Write = write;
    return decoder;
}

int32_t DestroyDecoder(TDecoderHandle handle) {
    delete static_cast<TWmaDecoder*>(handle);
    return 0;
}

// Writes the next block of samples; nothing at the end of the stream.
int32_t Decode(TDecoderHandle handle) {
    auto* decoder = static_cast<TWmaDecoder*>(handle);
    if (!decoder)
        return 0;
    if (!decoder->Held.empty()) {
        auto count = int32_t(decoder->Held.size());
        decoder->Write(decoder->UserData, decoder->Held.data(), count);
        decoder->Held.clear();
        return count;
    }
    int32_t count = decoder->NextBlock();
    if (count > 0)
        decoder->Write(decoder->UserData, decoder->Block.data(), count);
    return count;
}

int32_t SetPosition(TDecoderHandle handle, int32_t* positionMs) {
    auto* decoder = static_cast<TWmaDecoder*>(handle);
    if (!decoder || !positionMs)
        return 0;
    *positionMs = decoder->Seek(std::max(*positionMs, 0));
    return 1;
}

template <class F> void* Entry(F function) {
    return reinterpret_cast<void*>(function);
}

const TProcEntry kEntries[] = {
    {"GetMediaInfo", Entry(static_cast<TGetMediaInfo>(GetMediaInfo))},
    {"CreateDecoder", Entry(static_cast<TCreateDecoder>(CreateDecoder))},
    {"DestroyDecoder", Entry(static_cast<TDestroyDecoder>(DestroyDecoder))},
    {"Decode", Entry(static_cast<TDecode>(Decode))},
    {"SetPosition", Entry(static_cast<TSetPosition>(SetPosition))},
};

} // namespace

void InitWmaDecoder() {
    RegisterBuiltinModule(u"vrxwma.dll", kEntries);
    RegisterSystemModule(u"Wmasf.dll", VRX_AVFORMAT_LIB);
    RegisterSystemModule(u"WmvCore.dll", VRX_AVCODEC_LIB);
}

void DoneWmaDecoder() {
    UnregisterModule(u"vrxwma.dll");
    UnregisterModule(u"Wmasf.dll");
    UnregisterModule(u"WmvCore.dll");
}

} // namespace win::plugin
