/*
 * Decodes compressed audio into an intermediate PCM buffer and passes that buffer to
 * TWavConverter::Convert for the rest of the way. The ADPCM and MPEG converters decode blocks read
 * by the base class, while the plug-in and library converters draw on the stream themselves and
 * ignore the input buffer. Clearing or moving the position must empty the intermediate buffer
 * together with the base buffers, or old sound would follow a seek. Calls into mpg123 pass through
 * one shared, use-counted gate. The factory chooses the class by media kind and reaches the rest
 * of the program through WavConverterFactory.
 */
#include "media/winWavConverters.h"

#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zvLog.h"
#include "platform/winAcm.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// ---- the mpg123 gate: one lock around every call into the decoder core

class TMpg123 {
public:
    // Converters are made on the loader thread and freed on the channel killer's, so the gate's
    // use count has a lock of its own.
    static void Acquire() {
        std::lock_guard uses(FUsesLock);
        // Only the step from 0 to 1 sets the library up. With two converters the count runs 1, 2,
        // 1, 0, and mpg123_exit comes with the last step.
        if (FUses++ == 0) {
            FInstance = new TMpg123;
            std::lock_guard guard(FInstance->FLock);
            mpg123_init();
        }
    }
    static void Release() {
        std::lock_guard uses(FUsesLock);
        // The test for a positive count keeps a surplus Release from taking it below zero.
        if (FUses > 0 && --FUses == 0) {
            {
                // The inner block ends this guard before the delete, because the lock is a member
                // of the object being deleted.
                std::lock_guard guard(FInstance->FLock);
                mpg123_exit();
            }
            delete FInstance;
            FInstance = nullptr;
        }
    }
    // Valid only while the caller holds a use from Acquire; before the first and after the last
    // use the instance is null.
    static TMpg123& Gate() { return *FInstance; }

    mpg123_handle* New() {
        std::lock_guard guard(FLock);
        int error = MPG123_OK;
        mpg123_handle* handle = mpg123_new(nullptr, &error);
        if (!handle)
            GetLog()->Write(u"MPEG decoder: " + AsciiToWide(mpg123_plain_strerror(error)));
        return handle;
    }
    void Delete(mpg123_handle* handle) {
        std::lock_guard guard(FLock);
        mpg123_delete(handle);
    }
    // 16-bit output at the file's rate and channels, fed from memory.
    bool Start(mpg123_handle* handle, long rate, int channels) {
        std::lock_guard guard(FLock);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // The formats are cleared first so that the one set next is the only one left, and the
        // decoder cannot deliver another rate or sample size.
        return mpg123_format_none(handle) == MPG123_OK &&
               mpg123_format(handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) ==
                   MPG123_OK &&
               mpg123_open_feed(handle) == MPG123_OK;
    }
    // A null input of size 0 feeds nothing and fetches output still pending from earlier input. An
    // exception becomes MPG123_ERR with no bytes done, so callers have a single failure path.
    int Decode(mpg123_handle* handle, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
               size_t& done) {
        std::lock_guard guard(FLock);
        try {
            return mpg123_decode(handle, input, inputSize, output, outputSize, &done);
        } catch (...) {
            LogCurrentException("MPEG audio decoding");
            done = 0;
            return MPG123_ERR;
        }
    }

private:
    static inline std::mutex FUsesLock;
    static inline TMpg123* FInstance = nullptr;
    static inline int FUses = 0;
    TCriticalSection FLock;
};

// Least free space for one decode call; a stereo 16-bit frame of 1152 samples takes 4608 bytes and
// fits.
constexpr int32_t kMpegDecodeRoom = 8192;
// A seek starts decoding this much early, since MPEG frames can depend on the ones before them;
// the extra sound is dropped.
constexpr int32_t kPrerollMs = 100;

// Asks for the shortfall only: with 3000 bytes free and 8192 wanted, Grow gets 5192. Call it
// before taking DataEnd, as the callers here do.
void EnsureFree(TLocalBuffer& buffer, int32_t bytes) {
    if (buffer.FreeSpace() < bytes)
        buffer.Grow(bytes - buffer.FreeSpace());
}

// The samples are 16-bit whatever depth the media info gives; rate and channels are taken over.
void PreparePcmBuffer(TLocalBuffer& buffer, const TMediaInfo& info, int32_t capacity) {
    buffer.Format = win::PcmFormat(info.Format.nChannels, info.Format.nSamplesPerSec, 16);
    buffer.Grow(capacity - buffer.Capacity);
}

} // namespace

// ---- MS-ADPCM

bool TAdpcmConverter::Open(const TMediaInfo& info) {
    // A block size of 0 counts as 1, which keeps the division below valid.
    int32_t align = std::max<int32_t>(info.Format.nBlockAlign, 1);
    // Whole blocks up to 2048 bytes, but at least one: a block of 1000 gives 2000, a block of 4096
    // gives 4096.
    ChunkSize = std::max(2048 / align, 1) * align;
    PreparePcmBuffer(*FDecodeBuffer, info, ChunkSize);
    return TWavConverter::Open(info);
}

void TAdpcmConverter::ClearBuffers() {
    TWavConverter::ClearBuffers();
    FDecodeBuffer->Clear();
}

bool TAdpcmConverter::Convert(TLocalBuffer& input) {
    // The format followed by its 32 extra bytes, as the stream calls expect it.
    uint8_t source[sizeof(win::WAVEFORMATEX) + sizeof(MediaInfo.ExtraFormat)];
    std::memcpy(source, &MediaInfo.Format, sizeof(win::WAVEFORMATEX));
    std::memcpy(source + sizeof(win::WAVEFORMATEX), MediaInfo.ExtraFormat, sizeof(MediaInfo.ExtraFormat));
    TLocalBuffer& decoded = *FDecodeBuffer;
    win::HACMSTREAM stream = nullptr;
    if (win::acmStreamOpen(&stream, reinterpret_cast<const win::WAVEFORMATEX*>(source), &decoded.Format) !=
        win::MMSYSERR_NOERROR) {
        GetLog()->Write(u"ADPCM: the format cannot be decoded");
        return false;
    }
    // A short last block is decoded once the data has ended; before, it waits for the rest.
    bool dataEnded = StreamWrapper()->Tell(Stream) >= DataEnd();
    uint32_t size = 0;
    win::acmStreamSize(stream, uint32_t(input.Used), &size, win::ACM_STREAMSIZEF_SOURCE);
    // Room is made before the header below takes its destination pointer and length from the
    // buffer.
    EnsureFree(decoded, int32_t(size));
    win::ACMSTREAMHEADER header;
    header.pbSrc = input.DataStart();
    header.cbSrcLength = uint32_t(input.Used);
    header.pbDst = decoded.DataEnd();
    header.cbDstLength = uint32_t(decoded.FreeSpace());
    win::MMRESULT result;
    {
        TFloatStateGuard floatState;
        result = win::acmStreamPrepareHeader(stream, &header);
        if (result == win::MMSYSERR_NOERROR) {
            result = win::acmStreamConvert(stream, &header, dataEnded ? 0 : win::ACM_STREAMCONVERTF_BLOCKALIGN);
            win::acmStreamUnprepareHeader(stream, &header);
        }
    }
    win::acmStreamClose(stream);
    if (result != win::MMSYSERR_NOERROR) {
        GetLog()->WriteInt(u"ADPCM: conversion failed, code ", result);
        return false;
    }
    decoded.Used += int32_t(header.cbDstLengthUsed);
    // Only what the codec took is removed. With 1024-byte blocks and 2500 bytes of input, 2048 go
    // and 452 wait for the next read.
    input.Consume(int32_t(header.cbSrcLengthUsed));
    // After the end of the data nothing can complete a leftover, so it is dropped rather than
    // offered again.
    if (dataEnded)
        input.Clear();
    // No output yet still counts as success, because the input may have held less than a block.
    return decoded.Used == 0 || TWavConverter::Convert(decoded);
}

// ---- MPEG audio

void TMpegConverter::Dispose() {
    // The decoder goes first: deleting it needs the gate, which the Release below may destroy.
    StopDecoder();
    // The exchange makes a second Dispose harmless to the shared use count.
    if (std::exchange(FHoldsGate, false))
        TMpg123::Release();
    TWavConverter::Dispose();
}

bool TMpegConverter::Open(const TMediaInfo& info) {
    if (!info.Vbr) {
        // Six of the largest frames, if that fits: 418 bytes give 2508, while 1045 would give 6270
        // and fall back to 4096. Variable-rate files keep the ChunkSize they had.
        ChunkSize = int32_t(6 * info.LargestFrame);
        if (ChunkSize > 4097 || ChunkSize <= 0)
            ChunkSize = 4096;
    }
    PreparePcmBuffer(*FDecodeBuffer, info, ChunkSize);
    TMpg123::Acquire();
    // Noted at once, so that Dispose gives the use back even if the base Open fails.
    FHoldsGate = true;
    // StartDecoder is called from SetPosition alone, so a decoder exists here only if the base
    // Open led there.
    return TWavConverter::Open(info) && FDecoder;
}

// A handle that cannot be configured is deleted again, so a non-null FDecoder is ready to be fed.
bool TMpegConverter::StartDecoder() {
    FDecoder = TMpg123::Gate().New();
    if (FDecoder &&
        !TMpg123::Gate().Start(FDecoder, long(MediaInfo.Format.nSamplesPerSec), MediaInfo.Format.nChannels)) {
        GetLog()->Write(u"MPEG decoder: the output format cannot be set");
        StopDecoder();
    }
    return FDecoder != nullptr;
}

void TMpegConverter::StopDecoder() {
    if (FDecoder)
        TMpg123::Gate().Delete(std::exchange(FDecoder, nullptr));
}

void TMpegConverter::ClearBuffers() {
    TWavConverter::ClearBuffers();
    FDecodeBuffer->Clear();
    // An offset carried over from the old place in the stream would point into the middle of a
    // frame.
    FNextFrame = 0;
}

bool TMpegConverter::HeaderAt(int64_t offset, TMpegHeader& header) {
    TLocalBuffer& input = *InputBuffer;
    uint8_t bytes[4];
    // How many of the four header bytes the block holds: with 4096 used and offset 4094 it is 2,
    // and the other 2 come from the stream.
    int64_t inBuffer = std::clamp<int64_t>(input.Used - offset, 0, 4);
    std::memcpy(bytes, input.DataStart() + offset, size_t(inBuffer));
    if (inBuffer < 4) {
        // The header runs past the block: read its rest ahead and step back.
        int64_t position = StreamWrapper()->Tell(Stream);
        int64_t wanted = std::min<int64_t>(4 - inBuffer, DataEnd() - position);
        int64_t got = wanted > 0 ? StreamWrapper()->Read(Stream, bytes + inBuffer, wanted) : 0;
        StreamWrapper()->Seek(Stream, win::kStreamSeekSet, position);
        if (inBuffer + got < 4)
            return false;
    }
    // The length limits weed out chance matches in junk, and the lower one also guarantees that
    // SkipJunk moves forward.
    return ParseMpegHeader(bytes, header) && header.FrameLength >= 4 && header.FrameLength <= ChunkSize;
}

// Steps over the frames of the block just read; bytes between frames are cut out and the block is
// topped up from the stream, so that junk never reaches the decoder.
void TMpegConverter::SkipJunk() {
    TLocalBuffer& input = *InputBuffer;
    // The last frame of the previous block may reach into this one, so the search starts behind
    // its remainder.
    int64_t offset = FNextFrame;
    TMpegHeader header;
    while (offset < input.Used) {
        if (HeaderAt(offset, header)) {
            offset += header.FrameLength;
            continue;
        }
        int64_t sync = offset + 1;
        while (sync < input.Used && !HeaderAt(sync, header))
            ++sync;
        // Nothing more can arrive, so a tail without a header is cut off.
        if (sync >= input.Used && StreamWrapper()->Tell(Stream) >= DataEnd()) {
            input.Used = int32_t(offset);
            break;
        }
        // If the search found no header, sync equals Used and everything from offset on goes; the
        // loop then looks at the bytes read in.
        std::memmove(input.DataStart() + offset, input.DataStart() + sync, size_t(input.Used - sync));
        input.Used -= int32_t(sync - offset);
        input.ReadFrom(Stream, DataEnd());
    }
    // Convert empties the input, so the excess counts from the next block's start: a 417-byte
    // frame at 3900 in a 4096-byte block ends at 4317 and leaves 221.
    FNextFrame = std::max<int64_t>(offset - input.Used, 0);
}

bool TMpegConverter::ReadData() {
    if (!TWavConverter::ReadData())
        return false;
    SkipJunk();
    return true;
}

bool TMpegConverter::Convert(TLocalBuffer& input) {
    if (!FDecoder)
        return false;
    TLocalBuffer& decoded = *FDecodeBuffer;
    TMpg123& gate = TMpg123::Gate();
    const uint8_t* feed = input.DataStart();
    size_t feedSize = size_t(input.Used);
    int result;
    // The block is fed in the first pass; later passes feed nothing and fetch output until the
    // decoder wants more input, is done or fails. A new-format notice is no failure and keeps the
    // loop going.
    do {
        EnsureFree(decoded, kMpegDecodeRoom);
        size_t done = 0;
        result = gate.Decode(FDecoder, feed, feedSize, decoded.DataEnd(), size_t(decoded.FreeSpace()), done);
        decoded.Used += int32_t(done);
        feed = nullptr;
        feedSize = 0;
    } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
    input.Clear();
    // An error is logged, but PCM decoded before it is still passed on below.
    if (result != MPG123_NEED_MORE && result != MPG123_DONE)
        GetLog()->Write(u"MPEG decoder: " + AsciiToWide(mpg123_plain_strerror(result)));
    if (decoded.Used > 0)
        return TWavConverter::Convert(decoded);
    // Input without output yet (the decoder's first frames): read on.
    return result == MPG123_NEED_MORE || result == MPG123_DONE;
}

void TMpegConverter::SetPosition(int32_t ms) {
    if (InputBuffer->Format.nAvgBytesPerSec == 0)
        return;
    // A fresh decoder carries nothing over from the old position.
    StopDecoder();
    int32_t distance = TMpegInfo::SeekTime(Stream, std::max(ms - kPrerollMs, 0), MediaInfo);
    ClearBuffers();
    if (!StartDecoder())
        return;
    int32_t align = InputBuffer->Format.nBlockAlign;
    int32_t rate = int32_t(InputBuffer->Format.nSamplesPerSec);
    // At 44100 Hz with 4-byte frames, ms = 250 gives 4410 frames or 17640 bytes; ms = 30 has only
    // 30 ms before it and gives 5292.
    int32_t preroll = std::min(ms, kPrerollMs) * rate / 1000 * align;
    int32_t step = kPrerollMs * rate / 1000 * align;
    // preroll is never larger than step, so each pass asks for the full amount; the limit of ten
    // ends the loop when the stream yields too little.
    for (int i = 1; i <= 10 && OutputBuffer->Used < preroll; ++i)
        FillOutput(std::min(preroll, i * step));
    OutputBuffer->Consume(preroll);
    TimeMs = ms - distance;
}

// ---- decoder plug-ins

void TDllConverter::Dispose() {
    // The decoder was made on Stream and writes into FDecodeBuffer, so it goes before the base
    // class lets go of its parts.
    if (FDecoder)
        FPlugin->DestroyDecoder(std::exchange(FDecoder, nullptr));
    TWavConverter::Dispose();
}

// Called by the plug-in with the userData given to CreateDecoder, which is FDecodeBuffer; empty
// deliveries are ignored.
void TDllConverter::Write(void* userData, const void* pcm, int32_t byteCount) {
    if (pcm && byteCount > 0)
        static_cast<TLocalBuffer*>(userData)->Append(pcm, byteCount);
}

bool TDllConverter::Open(const TMediaInfo& info) {
    PreparePcmBuffer(*FDecodeBuffer, info, ChunkSize);
    if (!TWavConverter::Open(info))
        return false;
    FDecoder = FPlugin->CreateDecoder(Stream, FDecodeBuffer.get(), Write);
    if (!FDecoder)
        GetLog()->Write(u"Decoder plug-in: no decoder for the stream");
    return FDecoder != nullptr;
}

void TDllConverter::ClearBuffers() {
    TWavConverter::ClearBuffers();
    FDecodeBuffer->Clear();
}

bool TDllConverter::Convert(TLocalBuffer&) {
    FPlugin->Decode(FDecoder);
    // Sound counts only if Write has appended it by the time Decode returns; an empty buffer is
    // reported as failure.
    return FDecodeBuffer->Used > 0 && TWavConverter::Convert(*FDecodeBuffer);
}

void TDllConverter::SetPosition(int32_t ms) {
    ClearBuffers();
    int32_t reached = ms;
    if (FDecoder)
        FPlugin->SetPosition(FDecoder, reached);
    // reached starts as the wanted time, and TimeMs takes whatever it holds after the plug-in's
    // call; without a decoder that is ms.
    TimeMs = reached;
}

// ---- the decoding library

TFFMpegConverter::TFFMpegConverter(const WideString& fileName)
    : FFileName(fileName), FAudioStream(StreamSuffixNumber(fileName)) {}

// Closes from the inside out: audio, file, then the library, whose functions the first two steps
// need.
void TFFMpegConverter::Dispose() {
    if (FFile) {
        if (FAudioOpen)
            FLibrary->CloseAudio(FFile);
        FLibrary->CloseFile(std::exchange(FFile, nullptr));
    }
    if (std::exchange(FLibrary, nullptr))
        ReleaseFFMpegDll();
    TWavConverter::Dispose();
}

bool TFFMpegConverter::Open(const TMediaInfo& info) {
    if (!TWavConverter::Open(info))
        return false;
    try {
        FLibrary = GetFFMpegDll();
    } catch (...) {
        GetLog()->Write(u"Decoding library could not be bound");
        return false;
    }
    FFile = FLibrary->OpenFile(StripStreamSuffix(FFileName), Stream);
    if (!FFile || !OpenAudio()) {
        GetLog()->Write(u"Decoding library: no audio in " + FFileName);
        // The file is closed here, but the library stays held until Dispose.
        if (FFile)
            FLibrary->CloseFile(std::exchange(FFile, nullptr));
        return false;
    }
    FDecodeBuffer->Format = info.Format;
    FDecodeBuffer->Grow(ChunkSize);
    // Frames in kDefaultWaveFormat are appended unchanged; other formats go through a resampler of
    // this converter's own.
    if (!(FSourceFormat == kDefaultWaveFormat))
        FPrivateResampler = std::make_unique<TPcmResampler>();
    return true;
}

bool TFFMpegConverter::OpenAudio() {
    if (FFile->AudioStreamCount < 1)
        return false;
    win::ff::TAudioInfo audio;
    FLibrary->GetAudioInfo(FFile, FAudioStream, audio);
    // A reported depth below 8, including 0, is taken as 16 bits.
    int bits = audio.BitsPerSample < 8 ? 16 : audio.BitsPerSample;
    FSourceFormat = win::PcmFormat(uint16_t(audio.Channels), uint32_t(audio.SampleRate), uint16_t(bits));
    // Rejects what the resampler cannot read before the audio stream is opened, so there is
    // nothing to close.
    if (audio.SampleRate <= 0 || audio.Channels <= 0 || !TPcmResampler::Reads(FSourceFormat))
        return false;
    FAudioOpen = FLibrary->OpenAudio(FFile, FAudioStream) > 0;
    return FAudioOpen;
}

void TFFMpegConverter::ClearBuffers() {
    TWavConverter::ClearBuffers();
    FDecodeBuffer->Clear();
}

bool TFFMpegConverter::Convert(TLocalBuffer&) {
    // One frame per call; a count of zero or less, or no open file, ends the conversion.
    int32_t count = FFile ? FLibrary->NextAudioFrame(FFile) : 0;
    if (count <= 0)
        return false;
    TLocalBuffer& decoded = *FDecodeBuffer;
    if (FPrivateResampler)
        Resample(*FPrivateResampler, FSourceFormat, FFile->SampleBuffer, count, decoded.Format, decoded);
    else
        decoded.Append(FFile->SampleBuffer, count);
    return TWavConverter::Convert(decoded);
}

void TFFMpegConverter::SetPosition(int32_t ms) {
    ClearBuffers();
    if (FFile && FAudioOpen)
        FLibrary->SeekAudio(FFile, ms);
    TimeMs = ms;
}

// ---- the factory

TRef<TWavConverter> CreateWavConverter(TStream* stream, const WideString& fileName, const TMediaInfo& info) {
    TRef<TWavConverter> converter;
    switch (info.Kind) {
    case mkPCM:
    case mkFloat:
        converter = MakeRef<TWavConverter>();
        break;
    case mkADPCM:
        converter = MakeRef<TAdpcmConverter>();
        break;
    case mkMPEG:
        converter = MakeRef<TMpegConverter>();
        break;
    case mkWMA:
    case mkOGG:
        // With no plug-in for the kind, converter stays empty and the caller gets nullptr.
        if (TDllDec* plugin = DecoderPlugin(info.Kind))
            converter = MakeRef<TDllConverter>(plugin);
        break;
    case mkFFMpeg:
        if (ProgramFFMpegDll())
            converter = MakeRef<TFFMpegConverter>(fileName);
        break;
    default:
        DebugOutput(AssertionText("No converter for media kind " + std::to_string(int(info.Kind)), __FILE__, __LINE__));
        break;
    }
    // Set before Open, which hands the stream on to the plug-in or library.
    if (converter)
        converter->Stream = stream;
    return converter;
}

void InitWavConverters() {
    WavConverterFactory = CreateWavConverter;
}

void DoneWavConverters() {
    WavConverterFactory = nullptr;
}
