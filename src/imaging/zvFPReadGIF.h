// The GIF decoder: the GIF87a/GIF89a block structure, colour tables, the graphic control and the
// looping extension, and classic variable-length LZW decoding of one image at a time into an
// A8R8G8B8 bitmap of the image's own size (the transparent colour with alpha 0). Images can also
// be skipped undecoded, which indexes an animation in one pass over its bytes.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvGeometry.h"

#include <cstdint>
#include <functional>
#include <vector>

// A decode may take the floor budget plus this many bytes per byte of the file: LZW with
// 12-bit codes expands one byte to a few thousand pixels at most.
constexpr int64_t kGifBytesPerFileByte = 4096;

// A header or code stream the decoder cannot read; its callers take it as the absence of an image.
ZV_DECLARE_EXCEPTION(EGifError, Exception);

class TFPCustomImageReader : public TRefObject {
public:
    // (stage 0 start, 1 running, 2 end; percent; rectangle) -> continue.
    std::function<bool(int32_t stage, int32_t percent, const TRect& rect)> OnProgress;

    virtual void Progress(int32_t stage, int32_t percent, bool& continueReading, const TRect& rect);
    virtual void InternalRead(TStream* stream, TRef<TDirectBitmap>& bitmap) = 0;
    virtual bool InternalCheck(TStream* stream) = 0;
};

// Colours 0xAARRGGBB.
class TFPPalette : public TRefObject {
public:
    std::vector<uint32_t> Items;

    int32_t Count() const { return int32_t(Items.size()); }
    virtual void Clear() { Items.clear(); }
    virtual int32_t Add(uint32_t color);
    void SetCount(int32_t n);
};

struct TGifHeader {
    char Signature[3] = {};
    char Version[3] = {};
    uint16_t ScreenWidth = 0;
    uint16_t ScreenHeight = 0;
    uint8_t Packed = 0;
    uint8_t BackgroundColor = 0;
    uint8_t AspectRatio = 0;
};

struct TGifImageDescriptor {
    uint16_t Left = 0;
    uint16_t Top = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t Packed = 0;
};

struct TGifGraphicsControlExtension {
    uint8_t BlockSize = 0;
    uint8_t Packed = 0;
    uint16_t DelayTime = 0; // hundredths of a second
    uint8_t ColorIndex = 0;
    uint8_t Terminator = 0;

    int32_t Disposal() const { return Packed >> 2; }
};

class TFPReaderGif : public TFPCustomImageReader {
public:
    static constexpr uint8_t kExtensionIntroducer = 0x21;
    static constexpr uint8_t kImageIntroducer = 0x2C;
    static constexpr uint8_t kTrailer = 0x3B;

    bool Animated = false; // a loop count was read or a second image follows the first
    int32_t LoopCount = 1; // 0 = endless
    bool HasNetscape = false;
    TGifHeader Header;
    TGifImageDescriptor ImageDescriptor;
    TGifGraphicsControlExtension ControlExtension; // kept until the next one is read
    bool Transparent = false;
    bool HasControl = false; // a graphic control was read since the last image
    int32_t Width = 0;
    int32_t Height = 0;
    bool Interlaced = false;
    uint8_t TransparentIndex = 0;

    void Create();

    bool InternalCheck(TStream* stream) override;
    // From position 0: the header, the global table and the first image. The stream is left
    // where the next image's blocks begin, or on the trailer byte.
    void InternalRead(TStream* stream, TRef<TDirectBitmap>& bitmap) override;
    // Stays nullptr at the trailer; a decoding error leaves the made bitmap fully transparent.
    void ReadNextImage(TStream* stream, TRef<TDirectBitmap>& bitmap);
    // Moves past the next image undecoded (its descriptor and graphic control are read); false at
    // the trailer or when the data ends early.
    bool SkipNextImage(TStream* stream);

private:
    class TByteCache;
    struct TPaletteEntry {
        TFPPalette* Palette = nullptr;
        int32_t Index = -1;
        uint32_t Colour = 0;
    };

    uint8_t ReadBlockType(TByteCache& in);
    void ReadExtension(TByteCache& in);
    void ReadApplicationExtension(TByteCache& in);
    void ReadHeader(TByteCache& in);
    void ReadPalette(TByteCache& in, TFPPalette& palette, uint8_t packed);
    void ReadImageDescriptor(TByteCache& in);
    void SetupImage();
    void RestoreTransparentEntry();
    void ReadImage(TByteCache& in, TRef<TDirectBitmap>& bitmap);
    bool DecodeLzw(TByteCache& in, int32_t& produced);
    void WriteBitmap(TDirectBitmap* bitmap, int32_t produced);
    void ResetImageState();

    TRef<TFPPalette> FLocalPalette = MakeRef<TFPPalette>();
    TRef<TFPPalette> FGlobalPalette = MakeRef<TFPPalette>();
    TFPPalette* FCurrentPalette = nullptr;
    TPaletteEntry FSaved;
    std::vector<uint8_t> FPixels;
    int64_t FStreamSize = 0;
};
