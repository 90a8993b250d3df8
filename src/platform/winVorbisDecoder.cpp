/*
 * Decodes Ogg Vorbis streams to 16-bit PCM with libvorbisfile and offers this as a decoder plug-in
 * module of named entries. The host supplies stream callbacks, which small adapters turn into the
 * read, seek and tell functions the library expects. GetMediaInfo opens a temporary decoder for
 * the format and duration, while CreateDecoder returns one that lives until DestroyDecoder. In
 * between, each Decode call pushes one block to the host's write callback, and SetPosition moves
 * the point it continues from.
 */
#include "platform/winVorbisDecoder.h"

#include "base/zpLibrary.h"
#include "base/zvLog.h"
#include "platform/winDecoderPlugin.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace win::plugin {

namespace {

void LogError(const char16_t* text, int code) {
    GetLog()->Write(u"Vorbis decoder: " + WideString(text) + u" " + IntToStr(code));
}

// Follows fread: the result counts whole items, not bytes, and a failed read counts as none.
size_t ReadSource(void* buffer, size_t size, size_t count, void* source) {
    if (size == 0)
        return 0;
    int64_t got = static_cast<TStreamRef*>(source)->Read(buffer, int64_t(size * count));
    return got < 0 ? 0 : size_t(got) / size;
}

int SeekSource(void* source, ogg_int64_t offset, int whence) {
    return static_cast<TStreamRef*>(source)->SeekTo(offset, whence) < 0 ? -1 : 0;
}

long TellSource(void* source) {
    return long(static_cast<TStreamRef*>(source)->Tell());
}

// The close callback is null, so ov_clear leaves the host's stream open.
const ov_callbacks kSourceCallbacks = {ReadSource, SeekSource, nullptr, TellSource};

// Must stay at one address once opened, because the library keeps a pointer to Source.
struct TVorbisDecoder {
    TStreamRef Source;
    OggVorbis_File File = {};
    bool Opened = false;
    int Channels = 0;
    long Rate = 0;
    void* UserData = nullptr;
    TWriteProc Write = nullptr;
    std::vector<char> Block = std::vector<char>(16384);

    ~TVorbisDecoder() {
        // Only a successful open leaves something for ov_clear to release.
        if (Opened)
            ov_clear(&File);
    }

    bool Open(void* stream, const TStreamCallbacks* callbacks) {
        Source = {stream, callbacks};
        // Rewinds first, as an earlier use such as GetMediaInfo may have left the stream
        // elsewhere. A stream that cannot seek is refused.
        if (Source.SeekTo(0, SEEK_SET) < 0)
            return false;
        int result = ov_open_callbacks(&Source, &File, nullptr, 0, kSourceCallbacks);
        if (result != 0)
            return false;
        Opened = true;
        const vorbis_info* info = ov_info(&File, -1);
        Channels = info->channels;
        Rate = info->rate;
        return Channels > 0 && Rate > 0;
    }
};

// Vorbis orders 5.1 as L, C, R, SL, SR, LFE; WAVE as L, R, C, LFE, SL, SR.
void ReorderSixChannels(char* bytes, int count) {
    constexpr int kFromVorbis[6] = {0, 2, 1, 5, 3, 4};
    auto* samples = reinterpret_cast<int16_t*>(bytes);
    for (int frame = 0; frame + 6 <= count / 2; frame += 6) {
        int16_t source[6];
        std::copy(samples + frame, samples + frame + 6, source);
        for (int channel = 0; channel < 6; ++channel)
            samples[frame + channel] = source[kFromVorbis[channel]];
    }
}

int32_t GetMediaInfo(void* stream, const TStreamCallbacks* callbacks, uint32_t* durationMs, uint32_t* dataOffset,
                     WAVEFORMATEX* format) {
    TVorbisDecoder decoder;
    if (!stream || !callbacks || !decoder.Open(stream, callbacks))
        return 0;
    double seconds = ov_time_total(&decoder.File, -1);
    // The library reports an unknown length as a negative number, which becomes 0 here. 12.3456
    // seconds becomes 12346 ms.
    if (durationMs)
        *durationMs = seconds > 0 ? uint32_t(std::nearbyint(seconds * 1000)) : 0;
    if (dataOffset)
        *dataOffset = 0;
    if (format)
        *format = PcmFormat(uint16_t(decoder.Channels), uint32_t(decoder.Rate), 16);
    return 1;
}

TDecoderHandle CreateDecoder(void* stream, const TStreamCallbacks* callbacks, int32_t, void* userData,
                             TWriteProc write) {
    auto* decoder = new TVorbisDecoder;
    if (!stream || !callbacks || !write || !decoder->Open(stream, callbacks)) {
        delete decoder;
        return nullptr;
    }
    decoder->UserData = userData;
    decoder->Write = write;
    return decoder;
}

int32_t DestroyDecoder(TDecoderHandle handle) {
    delete static_cast<TVorbisDecoder*>(handle);
    return 0;
}

// Decodes one block and writes it; nothing is written at the end of the stream.
int32_t Decode(TDecoderHandle handle) {
    auto* decoder = static_cast<TVorbisDecoder*>(handle);
    if (!decoder)
        return 0;
    constexpr int kMaxHoles = 1000;
    int used = 0, holes = 0;
    int size = int(decoder->Block.size());
    while (used < size) {
        int section = 0;
        // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples.
        long got = ov_read(&decoder->File, decoder->Block.data() + used, size - used, 0, 2, 1, &section);
        // A hole is a gap in the data that decoding can continue after. The limit keeps a badly
        // damaged stream from holding the loop indefinitely.
        if (got == OV_HOLE && ++holes < kMaxHoles)
            continue;
        if (got < 0) {
            LogError(u"read failed:", int(got));
            break;
        }
        if (got == 0)
            break;
        const vorbis_info* info = ov_info(&decoder->File, section);
        // The host was told one format at the start. Since used has not advanced yet, the bytes of
        // the differing section are never written.
        if (info->channels != decoder->Channels || info->rate != decoder->Rate) {
            LogError(u"a chained stream changes its format at section", section);
            break;
        }
        used += int(got);
    }
    // Runs once, after the loop, as a second pass over the same samples would mix up the channels
    // again.
    if (decoder->Channels == 6)
        ReorderSixChannels(decoder->Block.data(), used);
    if (used > 0)
        decoder->Write(decoder->UserData, decoder->Block.data(), used);
    return used;
}

// The position is passed both ways: it takes the wanted time, with negatives treated as 0, and
// returns the time actually reached, even when the seek fails.
int32_t SetPosition(TDecoderHandle handle, int32_t* positionMs) {
    auto* decoder = static_cast<TVorbisDecoder*>(handle);
    if (!decoder || !positionMs)
        return 0;
    int result = ov_time_seek(&decoder->File, std::max(*positionMs, 0) / 1000.0);
    if (result != 0)
        LogError(u"seek failed:", result);
    *positionMs = int32_t(std::nearbyint(ov_time_tell(&decoder->File) * 1000));
    return result == 0;
}

template <class F> void* Entry(F function) {
    return reinterpret_cast<void*>(function);
}

// Each static_cast makes the compiler check the function against the plug-in type before Entry
// erases it.
const TProcEntry kEntries[] = {
    {"GetMediaInfo", Entry(static_cast<TGetMediaInfo>(GetMediaInfo))},
    {"CreateDecoder", Entry(static_cast<TCreateDecoder>(CreateDecoder))},
    {"DestroyDecoder", Entry(static_cast<TDestroyDecoder>(DestroyDecoder))},
    {"Decode", Entry(static_cast<TDecode>(Decode))},
    {"SetPosition", Entry(static_cast<TSetPosition>(SetPosition))},
};

} // namespace

void InitVorbisDecoder() {
    RegisterBuiltinModule(u"vrxogg.dll", kEntries);
}

void DoneVorbisDecoder() {
    UnregisterModule(u"vrxogg.dll");
}

} // namespace win::plugin
