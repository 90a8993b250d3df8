// Animated GIFs played like video: a frame source that answers the picture at a frame number by
// composing GIF frames with their disposal methods. Every tenth frame is a key frame whose
// composed picture is kept once made, so a seek decodes at most the frames after the nearest
// key frame; forward play decodes one image per frame.
#pragma once

#include "imaging/zvFPReadGIF.h"
#include "imaging/zvVideoSource.h"

#include <vector>

class TGifVideoSource : public TFrameSource {
public:
    static constexpr int32_t kKeyInterval = 10;

    struct TGifFrameData {
        TGifImageDescriptor Descriptor;
        TGifGraphicsControlExtension Control; // the one in force for the frame
        bool IsKey = false;
        int64_t EndPosition = 0;        // right after the frame's data, where the next frame's blocks begin
        TRef<TDirectBitmap> Bitmap;     // a key frame's composed picture, once made
        TRef<TDirectBitmap> NextCanvas; // with Bitmap: the canvas the following frame is drawn over
    };

    TRef<TStream> Stream;
    bool OwnsStream = false;
    TRef<TFPReaderGif> Reader = MakeRef<TFPReaderGif>();
    bool IsGif = false;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    int32_t LoopCount = 1;
    std::vector<TGifFrameData> Frames;
    TRef<TDirectBitmap> LastPicture;
    int32_t LastIndex = -1;
    WideString Name;
    int32_t DecodedImages = 0; // images decoded since the source was made

    void Create(TStream* stream, const WideString& name, bool ownsStream);
    void Dispose() override;

    // Indexes the frames; false for a stream that is no animated GIF.
    bool Scan();
    bool GetFrame(int32_t frame, TYUVImage* image) override;
    bool GetFrame24(int32_t frame, TSysBitmap* bitmap) override;
    int32_t FrameIndexAtTime(double ms) const;
    // The picture of frame index drawn into the bitmap.
    bool GetFrameBitmap(TSysBitmap* bitmap, int32_t index);

private:
    struct TComposed {
        TRef<TDirectBitmap> Picture;
        TRef<TDirectBitmap> Next;
    };
    [[nodiscard]] TRef<TDirectBitmap> DecodeFrame(int32_t index);
    bool ComposeFrame(int32_t index, TComposed& state);
    // The frame's image drawn over state.Next by the frame's disposal.
    void ComposeOver(int32_t index, TDirectBitmap* image, TComposed& state);
    bool ComposePicture(int32_t index, TComposed& state);
    // From a frame with a kept picture up to frame to, keeping the key frames' pictures met.
    bool ComposeKeyFrames(int32_t from, int32_t to, TComposed& state);
    double FrameTime(int32_t frame) const;

    TRef<TDirectBitmap> FLastNext;
};

void InitGifVideoSource();
void DoneGifVideoSource();
