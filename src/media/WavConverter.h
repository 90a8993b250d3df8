// Converters turn one sound stream into PCM for a play instance: positioned in milliseconds, then
// asked block by block for PCM bytes. The base converter reads WAVE data straight from the stream;
// decoders put themselves in front of the same machinery.
#pragma once

#include "base/SysObj2.h"
#include "media/LocalBuffer.h"
#include "media/MusicTypes.h"
#include "media/PcmResample.h"

#include <memory>

class TWavConverter : public TRefObject {
public:
    void Dispose() override;
    virtual void SetPosition(int32_t ms);
    // Moves or resamples the input into the output; false when a decoder failed.
    virtual bool Convert(TLocalBuffer& input);
    // Reads the next raw bytes, at most ChunkSize, into the input buffer, or straight into the
    // output when the input passes through unchanged; false at the end of the data.
    virtual bool ReadData();
    virtual bool Open(const TMediaInfo& info);
    // Makes the output hold at least bytes, padding with silence at the end; false when the data
    // is exhausted and nothing real remained, or a decoder failed.
    virtual bool FillOutput(int32_t bytes);

    // Creates the resampler once; the output then has this format.
    void SetOutputFormat(const win::WAVEFORMATEX& format);

    TMediaInfo MediaInfo;
    std::unique_ptr<TPcmResampler> Resampler;
    win::WAVEFORMATEX OutputFormat;
    double TimeMs = 0;
    TStream* Stream = nullptr; // set by the play instance; not owned
    TRef<TLocalBuffer> InputBuffer = MakeRef<TLocalBuffer>();
    TRef<TLocalBuffer> OutputBuffer = MakeRef<TLocalBuffer>();
    int32_t ChunkSize = 4096;

protected:
    // Resamples count bytes of source format to target into the end of output, which grows as needed.
    static void Resample(TPcmResampler& resampler, const win::WAVEFORMATEX& source, const uint8_t* bytes, int32_t count,
                         const win::WAVEFORMATEX& target, TLocalBuffer& output);
    int64_t DataEnd() const { return int64_t(MediaInfo.DataOffset) + MediaInfo.DataSize; }
    // True when the stream holds PCM in the output's format, so that it needs no copy through the
    // input buffer; decoders that read through ReadData say false.
    virtual bool PassesThrough() const { return !Resampler; }
    // Advances TimeMs by the play time of bytes of format.
    void AddTime(int32_t bytes, const win::WAVEFORMATEX& format);
    // Empties every buffer of the converter.
    virtual void ClearBuffers();
};

using TWavConverterFactory = TRef<TWavConverter> (*)(TStream* stream, const WideString& fileName,
                                                     const TMediaInfo& info);
// Filled at start-up with CreateWavConverter.
extern TWavConverterFactory WavConverterFactory;
