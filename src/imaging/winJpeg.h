// A thin wrapper over libjpeg: the compressed picture held in memory and its decode at 1/1,
// 1/2, 1/4 or 1/8 scale into a 24-bit DIB whose rows are blue, green, red (greyscale files are
// expanded to equal red, green and blue). The library's errors raise EJPEG; they never unwind
// through the library's own frames.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"
#include "imaging/winDib.h"

#include <cstdint>
#include <functional>

ZV_DECLARE_EXCEPTION(EJPEG, TCommonException);

class TProgress : public TRefObject {
public:
    // stage: 0 starting, 1 running, 2 ended; answers false to stop.
    virtual bool Progress(int32_t stage, int32_t percent) = 0;
    virtual void Changed() {}
};

class TJPEGData : public TRefObject {
public:
    TRef<TMemoryStream> Stream = MakeRef<TMemoryStream>();
    int32_t Width = 0;
    int32_t Height = 0;
    bool Grayscale = false;
};

class TJpegImage : public TProgress {
public:
    static constexpr int32_t kBestQuality = 0;
    static constexpr int32_t kBestSpeed = 1;

    TRef<TJPEGData> Data = MakeRef<TJPEGData>();
    bool Progressive = false;
    bool NeedsRecalc = false;
    int32_t Scale = 0; // decode at 1 / 2^Scale
    bool Smoothing = false;
    int32_t Performance = kBestQuality;
    // Percent 0..100; answers false to stop the decode.
    std::function<bool(int32_t percent)> OnProgress;

    bool Progress(int32_t stage, int32_t percent) override;

    // The bytes from the stream's position to its end.
    void LoadFromStream(TStream* stream);
    // count bytes (fewer raise EStreamReadError); a header that cannot be read raises EJPEG, a
    // size beyond the picture cap EPictureSizeError.
    void LoadFromStreamPart(int64_t count, TStream* stream);
    TSize GetSize() const { return {Data->Width, Data->Height}; }
    // A new DIB of the picture at 1 / 2^scale; a library error raises EJPEG. A stop asked by the
    // progress receiver returns the rows decoded so far.
    [[nodiscard]] TFastDIB* Decode(int32_t scale);
};
