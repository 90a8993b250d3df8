// The GIF picture loaders: ".gif" and ".gif_first_frame" give the file's first image at its own
// size, ".gif|framesatlas" gives every frame of an animation composed and laid side by side in
// one strip, with a tiles tag that holds their timing. Frames are composed as GIF89a says: a
// frame is drawn over the canvas its predecessor left, which that frame's disposal method made
// (kept, its rectangle cleared, or set back to the canvas before it).
#pragma once

#include "imaging/SysImage.h"
#include "imaging/zvFPReadGIF.h"

constexpr int64_t kGifAtlasMaxPixels = 26214400;

// A frame's delay in ms: the control's hundredths x 10, or 50 ms for a delay of 0.
int32_t GifFrameDelay(const TGifGraphicsControlExtension& control);

TRect GifFrameRect(const TGifImageDescriptor& descriptor);
// A transparent canvas of the logical screen.
[[nodiscard]] TRef<TDirectBitmap> NewGifCanvas(const TGifHeader& header);
// The canvas with the image's opaque pixels drawn at its position, clipped to the canvas.
[[nodiscard]] TRef<TDirectBitmap> ComposeGifFrame(TDirectBitmap* canvas, TDirectBitmap* image, int32_t left,
                                                  int32_t top);
// The canvas the next frame is drawn over: the picture (disposal 0, 1 and unknown values), the
// picture with the frame's rectangle cleared (2), or the canvas before the frame (3).
[[nodiscard]] TRef<TDirectBitmap> DisposeGifFrame(int32_t disposal, const TRect& frameRect, TDirectBitmap* before,
                                                  TDirectBitmap* picture);

// A store owning the picture, or nullptr (the stream set back) when the stream holds no image.
[[nodiscard]] TBitmapStore* LoadGif(TStream* stream, const WideString& name, bool ownsStream, bool atlas,
                                    TLoadHookFactory factory, void* factoryData);

void InitGifLoader();
