/*
 * Supplies PCM from a stream. Open takes the source format, prepares both buffers and decides
 * whether a resampler is needed; FillOutput then alternates ReadData and Convert until enough
 * bytes wait in OutputBuffer. When the input passes through, ReadData writes straight to the
 * output and Convert finds an empty input, so the time is counted once. Stream must be set before
 * Open, which seeks it.
 */
#include "media/WavConverter.h"

#include "base/zvLog.h"

#include <cmath>

TWavConverterFactory WavConverterFactory = nullptr;

void TWavConverter::Dispose() {
    Resampler.reset();
    InputBuffer.Reset();
    OutputBuffer.Reset();
    TRefObject::Dispose();
}

bool TWavConverter::Open(const TMediaInfo& info) {
    const win::WAVEFORMATEX& format = info.Format;
    // 12288 bytes are 2048 whole stereo frames of 24 bits; 4096 is no multiple of 3.
    if (format.wBitsPerSample == 24)
        ChunkSize = 12288;
    bool needsResampler =
        info.Kind == mkFloat || format.wBitsPerSample == 24 || format.wBitsPerSample == 32 || format.nChannels > 2;
    if (needsResampler && !TPcmResampler::Reads(format)) {
        GetLog()->WriteInts(u"Sound format not supported (channels, rate, bits): ",
                            {format.nChannels, format.nSamplesPerSec, format.wBitsPerSample});
        return false;
    }
    for (TLocalBuffer* buffer : {InputBuffer.get(), OutputBuffer.get()}) {
        buffer->Format = format;
        buffer->Grow(ChunkSize);
    }
    // SetPosition uses the stored data offset and the input buffer's format, so both are set
    // before it. SetOutputFormat has to follow the loop, which gave both buffers the source
    // format.
    MediaInfo = info;
    SetPosition(0);
    if (needsResampler)
        SetOutputFormat(kDefaultWaveFormat);
    return true;
}

void TWavConverter::SetOutputFormat(const win::WAVEFORMATEX& format) {
    if (!Resampler)
        Resampler = std::make_unique<TPcmResampler>();
    OutputFormat = format;
    OutputBuffer->Format = format;
}

void TWavConverter::ClearBuffers() {
    InputBuffer->Clear();
    OutputBuffer->Clear();
}

void TWavConverter::SetPosition(int32_t ms) {
    ClearBuffers();
    uint32_t perSecond = InputBuffer->Format.nAvgBytesPerSec;
    uint32_t align = InputBuffer->Format.nBlockAlign;
    if (perSecond != 0 && align != 0) {
        int64_t bytes = std::llround(ms / 1000.0 * perSecond);
        // Keeps the seek on a frame boundary: 1010 ms at 44100 bytes a second is 44541, which
        // becomes 44540 with 2-byte frames.
        bytes -= bytes % align;
        StreamWrapper()->Seek(Stream, win::kStreamSeekSet, int64_t(MediaInfo.DataOffset) + bytes);
    }
    TimeMs = ms;
}

bool TWavConverter::ReadData() {
    if (!PassesThrough())
        return InputBuffer->ReadFrom(Stream, DataEnd());
    TLocalBuffer& output = *OutputBuffer;
    if (output.FreeSpace() < ChunkSize)
        output.Grow(ChunkSize - output.FreeSpace());
    int32_t before = output.Used;
    bool read = output.ReadFrom(Stream, DataEnd(), ChunkSize);
    AddTime(output.Used - before, output.Format);
    return read;
}

void TWavConverter::AddTime(int32_t bytes, const win::WAVEFORMATEX& format) {
    if (format.nAvgBytesPerSec)
        TimeMs += double(bytes) * 1000 / format.nAvgBytesPerSec;
}

void TWavConverter::Resample(TPcmResampler& resampler, const win::WAVEFORMATEX& source, const uint8_t* bytes,
                             int32_t count, const win::WAVEFORMATEX& target, TLocalBuffer& output) {
    // SetFormats fixes the block that Convert then works on and tells how much room must be free
    // first.
    int32_t produced = resampler.SetFormats(source, target, count);
    if (output.FreeSpace() < produced)
        output.Grow(produced - output.FreeSpace());
    resampler.Convert(bytes, output.DataEnd());
    output.Used += produced;
}

bool TWavConverter::Convert(TLocalBuffer& input) {
    int32_t before = OutputBuffer->Used;
    win::WAVEFORMATEX produced = input.Format;
    if (!Resampler || input.Format == OutputFormat) {
        OutputBuffer->Format = input.Format;
        OutputBuffer->Append(input.DataStart(), input.Used);
        input.Clear();
    } else {
        Resample(*Resampler, input.Format, input.DataStart(), input.Used, OutputFormat, *OutputBuffer);
        input.Clear();
        produced = OutputFormat;
    }
    AddTime(OutputBuffer->Used - before, produced);
    return true;
}

// With 300 real bytes left of 1000 asked, 700 bytes of silence follow and the answer is true; a
// call that finds nothing at the end of the data answers false. Padding does not advance TimeMs.
bool TWavConverter::FillOutput(int32_t bytes) {
    TLocalBuffer& output = *OutputBuffer;
    bool result = output.Used >= bytes;
    while (output.Used < bytes) {
        if (!ReadData()) {
            result = output.Used > 0;
            // Silence is 128 in unsigned 8-bit PCM and 0 in 16-bit.
            output.Fill(output.Format.wBitsPerSample == 8 ? 128 : 0, bytes - output.Used);
            break;
        }
        result = true;
        if (!Convert(*InputBuffer)) {
            output.Fill(0, bytes - output.Used);
            result = false;
            break;
        }
    }
    return result;
}
