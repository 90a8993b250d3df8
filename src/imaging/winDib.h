// TFastDIB wraps a device-independent bitmap: the BITMAPINFO block, the pixel memory (a DIB
// section selected into a memory context, or plain memory) and a table of row addresses in memory
// order. TDibBitmap presents it as a TSysBitmap, top row first; the unit chains a bitmap factory
// so that requests for class TDibBitmap produce DIB-backed bitmaps.
#pragma once

#include "base/zpExceptions.h"
#include "base/zvStream.h"
#include "imaging/SysBitmap.h"
#include "platform/winGdi.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

ZV_DECLARE_EXCEPTION(EDibError, TCommonException);

class TFastDIB : public TRefObject {
public:
    std::function<void(TFastDIB* dib)> OnChange; // after every (re)allocation
    win::HDC MemoryDC = nullptr;
    win::HBITMAP OtherHandles[3] = {};
    win::HBITMAP Bitmap = nullptr;
    int32_t RowBytes = 0;
    int32_t Height = 0; // the absolute value of the header's height
    int32_t RowPadding = 0;
    uint8_t* Pixels = nullptr;
    win::RGBQUAD* Colors = nullptr;
    win::BITMAPINFO Info{};
    uint8_t BlueBits = 0, GreenBits = 0, RedBits = 0;
    uint8_t BlueShift = 0, GreenShift = 0, RedShift = 0;
    uint8_t GreenPos = 0, RedPos = 0;
    std::vector<uint8_t*> Rows; // memory order: entry 0 is the bottom row of a bottom-up DIB
    bool UseDibSection = true;
    // False when the caller writes every pixel row before any is read (a decoder): pixels outside
    // a DIB section are then not cleared first, only the row padding is.
    bool ClearPixels = true;
    bool OwnsDC = false, OwnsPixels = false, OwnsBitmap = false;

    TFastDIB();
    void Dispose() override;
    void FreeHandles();

    int32_t Width() const { return Info.bmiHeader.biWidth; }
    int32_t BitCount() const { return Info.bmiHeader.biBitCount; }
    bool BottomUp() const { return Info.bmiHeader.biHeight > 0; }

    void SetSize(int32_t width, int32_t height, int32_t bitsPerPixel);
    // Bits 0: the display's depth. Any channel width given: BI_BITFIELDS. A size beyond the picture
    // cap raises EPictureSizeError, an unsupported depth EDibError, missing memory EOutOfMemory.
    void SetSizeEx(uint8_t* external, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                   int32_t greenBits, int32_t blueBits);
    void SetSizeFromInfo(const win::BITMAPINFO& info);
    void AssignFormat(const TFastDIB& other, bool copyPixels);
    void Draw(win::HDC dc, int32_t x, int32_t y);
    // The BMP file layout; a failed write raises.
    void SaveToFile(const WideString& name);
    void SaveToStream(TStream* stream);
    // Fill the rows from BMP run-length data; every write stays inside its row and the bitmap.
    void DecodeRLE8(std::span<const uint8_t> data);
    void DecodeRLE4(std::span<const uint8_t> data);
    [[nodiscard]] class TDibBitmap* CreateBitmap(bool ownsDib);

private:
    void ReleasePixels();
    void AllocatePixels(uint8_t* external);
};

class TDibBitmap : public TSysBitmap {
public:
    static const TBitmapClassInfo ClassInfo;
    TBitmapClass BitmapClass() const override { return &ClassInfo; }

    TFastDIB* DIB = nullptr;
    bool OwnsDIB = false;

    // Asserts that the DIB's depth is the format's ("Pixel Formats Not Compatible").
    TDibBitmap(TFastDIB* dib, TCommonPixelFormat* format, bool ownsDib);
    void Dispose() override;
};

// 8 "Y8", 15 "X1R5G5B5", 16 "R5G6B5", 24 "R8G8B8", 32 "A8R8G8B8"; other depths assert.
TCommonPixelFormat* PixelFormatForDibBits(int32_t bits);
// The format of a DIB's pixels; a 16-bit DIB with 5-5-5 masks gives "X1R5G5B5".
TCommonPixelFormat* PixelFormatForDib(const TFastDIB& dib);
[[nodiscard]] TDibBitmap* CreateDibBitmap(int32_t width, int32_t height, int32_t bits);
// 32 bits: when no alpha byte is non-zero, every alpha byte becomes 255.
void MakeDibOpaqueIfNoAlpha(TFastDIB* dib);
// The green width of 16-bit display pixels, read back from a probe pixel.
int32_t DisplayGreenBits();

// The image's level-0 bitmap copied into the DIB as 24-bit pixels; false without one.
bool CopyImageToDib(class TImage* image, TFastDIB* dib);

[[nodiscard]] TBitmap* DibBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls,
                                        TBitmap* source, const TProgressEvent& onProgress);

void InitDibBitmapFactory();
void DoneDibBitmapFactory();
