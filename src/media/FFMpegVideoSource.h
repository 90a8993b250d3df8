// The frame source of clips read by the decoding library: frame n is decoded (seeking when it is
// not close ahead) and written plane by plane into the drawing side's image, as YUV 4:2:0, as
// grey R5G6B5 or as 32-bit BGRA for clips that come as RGB.
#pragma once

#include "imaging/zvVideoSource.h"
#include "media/FFMpegDll.h"

#include <array>
#include <cstdint>

class TWinVideoSource : public TFrameSource {
public:
    bool OwnsStream = false;
    TRef<TStream> Stream;
    WideString FileName;
    TFFMpegDll::TFrameBuffer* FrameBuffer = nullptr;  // what GetFrame reads: planar YUV or the clip's RGB
    TFFMpegDll::TFrameBuffer* NativeBuffer = nullptr; // the clip's own format when that needs converting
    TFFMpegDll::TFrameBuffer* RgbBuffer = nullptr;    // 24-bit RGB for GetFrame24, made on first use
    TFFMpegDll* Binding = nullptr;
    TFFMpegDll::TMediaFile* MediaFile = nullptr; // nullptr when the clip failed to open
    int32_t LastFrame = -1;
    std::array<uint16_t, 256> GreyTable{};

    void Create(TStream* stream, const WideString& fileName, bool ownsStream);
    void Dispose() override;
    bool GetFrame(int32_t frame, TYUVImage* image) override;
    bool GetFrame24(int32_t frame, TSysBitmap* bitmap) override;
    void EnsureRgbBuffer();

private:
    int32_t PixelFormat() const { return MediaFile->PixelFormat; }
    void FillParams();
    void MakeGreyTable();
    // Decodes frame n into the frame buffer (through the native buffer and a conversion when
    // there is one); the decoding library's frame number, negative on failure.
    int32_t DecodeForYuv(int32_t frame);
    int32_t DecodeForRgb(int32_t frame);
    bool WriteRgba(TYUVImage* image);
    bool WriteGrey(TYUVImage* image);
    bool WriteYuv(TYUVImage* image);
};

// nullptr for a nil stream or a clip that cannot be opened (an owned stream is then freed).
[[nodiscard]] TFrameSource* CreateWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName);

// Installs CreateWinVideoSource as the frame-source factory; the picture side starts afterwards
// and puts its own factory in front.
void InitFFMpegVideoSource();
void DoneFFMpegVideoSource();
