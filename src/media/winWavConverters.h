// The decoding converters: MS-ADPCM through the compression manager's stream calls, MPEG audio
// through mpg123, decoder plug-ins, and the decoding library; and the factory by media kind.
#pragma once

#include "media/DllDec.h"
#include "media/FFMpegDll.h"
#include "media/MpegInfo3.h"
#include "media/WavConverter.h"

// Declared here so that users of this header need not include mpg123.h.
struct mpg123_handle_struct;

// Keeps no codec stream between calls: Convert opens and closes one each time, and only undecoded
// input and PCM remain.
class TAdpcmConverter : public TWavConverter {
public:
    bool Open(const TMediaInfo& info) override;
    bool Convert(TLocalBuffer& input) override;

protected:
    void ClearBuffers() override;
    bool PassesThrough() const override { return false; }

private:
    TRef<TLocalBuffer> FDecodeBuffer = MakeRef<TLocalBuffer>();
};

// Open takes a use of the mpg123 gate, SetPosition makes the decoder, and Dispose gives both back
// in reverse order.
class TMpegConverter : public TWavConverter {
public:
    void Dispose() override;
    bool Open(const TMediaInfo& info) override;
    bool ReadData() override;
    bool Convert(TLocalBuffer& input) override;
    void SetPosition(int32_t ms) override;

protected:
    void ClearBuffers() override;
    bool PassesThrough() const override { return false; }

private:
    bool StartDecoder();
    void StopDecoder();
    void SkipJunk();
    bool HeaderAt(int64_t offset, TMpegHeader& header);

    // Null until SetPosition has started a decoder, and again if a restart fails; Convert then
    // returns false.
    mpg123_handle_struct* FDecoder = nullptr;
    // True from the Acquire in Open until Dispose.
    bool FHoldsGate = false;
    TRef<TLocalBuffer> FDecodeBuffer = MakeRef<TLocalBuffer>();
    TMpegInfo FMpegInfo;
    int64_t FNextFrame = 0; // offset of the next frame header from the start of the input
};

class TDllConverter : public TWavConverter {
public:
    // The plug-in is borrowed, never freed here, and must outlive the converter.
    explicit TDllConverter(TDllDec* plugin) : FPlugin(plugin) {}
    void Dispose() override;
    bool Open(const TMediaInfo& info) override;
    // There is no block to read: the plug-in takes its data from Stream during Decode.
    bool ReadData() override { return true; }
    bool Convert(TLocalBuffer& input) override;
    void SetPosition(int32_t ms) override;

protected:
    void ClearBuffers() override;

private:
    static void Write(void* userData, const void* pcm, int32_t byteCount);

    TDllDec* FPlugin;
    win::plugin::TDecoderHandle FDecoder = nullptr;
    TRef<TLocalBuffer> FDecodeBuffer = MakeRef<TLocalBuffer>();
};

class TFFMpegConverter : public TWavConverter {
public:
    explicit TFFMpegConverter(const WideString& fileName);
    void Dispose() override;
    bool Open(const TMediaInfo& info) override;
    bool ReadData() override { return true; }
    bool Convert(TLocalBuffer& input) override;
    void SetPosition(int32_t ms) override;

protected:
    void ClearBuffers() override;

private:
    bool OpenAudio();

    WideString FFileName;
    // Taken from the suffix of the file name; it selects the audio stream inside the file.
    int32_t FAudioStream;
    // Shared: given back through ReleaseFFMpegDll, not deleted.
    TFFMpegDll* FLibrary = nullptr;
    win::ff::TMediaFile* FFile = nullptr;
    // Guards CloseAudio and SeekAudio, which are called only after a successful OpenAudio.
    bool FAudioOpen = false;
    win::WAVEFORMATEX FSourceFormat;
    // Empty when the source is already in kDefaultWaveFormat.
    std::unique_ptr<TPcmResampler> FPrivateResampler;
    TRef<TLocalBuffer> FDecodeBuffer = MakeRef<TLocalBuffer>();
};

// The converter for the media kind, or nullptr when its decoder is not there.
TRef<TWavConverter> CreateWavConverter(TStream* stream, const WideString& fileName, const TMediaInfo& info);

void InitWavConverters();
void DoneWavConverters();
