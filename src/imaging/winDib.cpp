/*
 * Keeps a BITMAPINFO header, its pixel memory and a row table in step, and wraps them as a bitmap.
 * The sizing calls end in SetSizeEx, which checks the request, fills in the header and channel
 * layout, and has AllocatePixels replace the memory and rows before OnChange runs. TDibBitmap
 * copies the row addresses when it is built, so its DIB must not be reallocated while the bitmap
 * is in use. The factory and CreateDibBitmap build a DIB first and then hand its ownership to the
 * bitmap.
 */
#include "imaging/winDib.h"

#include "base/zpAssertions.h"
#include "base/zvFileStream.h"
#include "base/zvPictureLimits.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>

const TBitmapClassInfo TDibBitmap::ClassInfo = {"TDibBitmap", &TSysBitmap::ClassInfo};

namespace {

TFactoryLink Chain;

bool SupportedDepth(int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

uint32_t MaskOf(int32_t position, int32_t width) {
    // The shift is done in 64 bits because a width of 32 would be undefined in 32. Position 5 and
    // width 6 give 0x7E0.
    return uint32_t(((uint64_t(1) << width) - 1) << position);
}

// Highest set bit minus lowest set bit plus one; 0 for an empty mask.
int32_t MaskWidth(uint32_t mask) {
    // For 0x7E0 there are 21 leading and 5 trailing zeros, so the width is 32 - 21 - 5 = 6.
    return mask ? 32 - std::countl_zero(mask) - std::countr_zero(mask) : 0;
}

// The color table doubles as storage for the channel masks, so entries are read as raw 32-bit
// values.
uint32_t ColorEntry(const win::BITMAPINFO& info, int index) {
    uint32_t v;
    std::memcpy(&v, &info.bmiColors[index], 4);
    return v;
}

void SetColorEntry(win::BITMAPINFO& info, int index, uint32_t v) {
    std::memcpy(static_cast<void*>(&info.bmiColors[index]), &v, 4);
}

uint8_t ShiftOf(uint8_t bits) {
    // The left shift that widens a channel to 8 bits: 5 bits give 3, and 8 or more give 0.
    return bits > 7 ? 0 : uint8_t(8 - bits);
}

void WriteAll(TStream* stream, const void* data, size_t count) {
    // A zero count is skipped, which lets SaveToStream pass null Pixels; a short write raises.
    if (count && stream->WriteData(data, int32_t(count)) != int32_t(count))
        throw EStreamWriteError();
}

TScanLines DibRows(TFastDIB* dib, TCommonPixelFormat* format) {
    ZV_ASSERT_MSG(dib && format && dib->BitCount() == format->BitsPerPixel, "Pixel Formats Not Compatible");
    TScanLines rows(dib->Rows.begin(), dib->Rows.end());
    // The table is in memory order, so a bottom-up DIB is reversed to put the top row first.
    if (dib->BottomUp())
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// Walks BMP run-length data; put(x, y, index, value) writes pixel x of row y. Rows and columns
// are 64-bit so that long runs of moves cannot overflow.
template <class Put> void DecodeRLE(std::span<const uint8_t> data, int32_t height, bool nibbles, Put put) {
    size_t i = 0;
    int64_t x = 0, y = 0;
    // Data comes in byte pairs, and a lone last byte is ignored. Only y is checked here, so put
    // has to reject an x beyond the row.
    while (y < height && i + 1 < data.size()) {
        const uint8_t count = data[i++], value = data[i++];
        if (count > 0) {
            // In nibble mode the two halves of the value alternate: count 3 with value 0x5A writes
            // 5, 10, 5.
            for (int k = 0; k < count; ++k)
                put(x++, y, nibbles ? (k & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        // A zero count is an escape: value 0 ends the row, 1 ends the picture, 2 moves by the next
        // two bytes, and 3 or more introduces that many literal pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= data.size())
                return;
            x += data[i++];
            y += data[i++];
        } else {
            const size_t bytes = nibbles ? (value + 1) / 2 : value;
            // A literal run that is cut short ends the decoding before any of its pixels is
            // written.
            if (i + bytes > data.size())
                return;
            for (int k = 0; k < value; ++k)
                put(x++, y, nibbles ? (k & 1 ? data[i + k / 2] & 15 : data[i + k / 2] >> 4) : data[i + k]);
            // Literal runs are padded to an even length: 5 nibble pixels take 3 bytes and one more
            // is skipped.
            i += bytes + (bytes & 1);
        }
    }
}

} // namespace

TFastDIB::TFastDIB() {
    Info.bmiHeader.biSize = 40;
    Info.bmiHeader.biPlanes = 1;
    // Points into this object's own Info, so a member-wise copy would still refer to the first
    // object's table.
    Colors = Info.bmiColors;
}

void TFastDIB::Dispose() {
    FreeHandles();
    TRefObject::Dispose();
}

void TFastDIB::ReleasePixels() {
    // The context goes before the bitmap, because GDI does not delete a bitmap that is still
    // selected into one.
    if (MemoryDC && OwnsDC) {
        win::SelectObject(MemoryDC, nullptr);
        win::DeleteDC(MemoryDC);
    }
    if (Bitmap && OwnsBitmap)
        win::DeleteObject(Bitmap);
    for (win::HBITMAP& handle : OtherHandles) {
        win::DeleteObject(handle);
        handle = nullptr;
    }
    // The pixels of a DIB section belong to Bitmap and went with it; external pixels have
    // OwnsPixels false and stay with the caller.
    if (Pixels && OwnsPixels && !Bitmap)
        FreePixelMemory(Pixels);
    MemoryDC = nullptr;
    Bitmap = nullptr;
    Pixels = nullptr;
    OwnsDC = OwnsBitmap = OwnsPixels = false;
}

void TFastDIB::FreeHandles() {
    ReleasePixels();
    Rows.clear();
}

void TFastDIB::SetSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
    SetSizeEx(nullptr, width, height, bitsPerPixel, 0, 0, 0);
}

void TFastDIB::SetSizeEx(uint8_t* external, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                         int32_t greenBits, int32_t blueBits) {
    if (bitsPerPixel == 0) {
        win::HDC screen = win::GetDC(nullptr);
        bitsPerPixel = win::GetDeviceCaps(screen, win::BITSPIXEL);
        win::ReleaseDC(nullptr, screen);
        if (bitsPerPixel == 16) {
            blueBits = redBits = 5;
            greenBits = DisplayGreenBits();
        } else if (bitsPerPixel == 32) {
            blueBits = greenBits = redBits = 8;
        }
    }
    if (!SupportedDepth(bitsPerPixel))
        throw EDibError("Unsupported DIB depth %d", {bitsPerPixel});
    // Noted before the defaults are filled in, so a plain 16-bit request becomes 5-5-5 but stays
    // BI_RGB.
    const bool bitFields = redBits || greenBits || blueBits;
    if (!bitFields && (bitsPerPixel == 16 || bitsPerPixel == 32)) {
        const int32_t w = bitsPerPixel == 16 ? 5 : 8;
        blueBits = greenBits = redBits = w;
    }
    // Together the channels must fit into the pixel, or the masks built below would run past its
    // top bit.
    if (redBits < 0 || greenBits < 0 || blueBits < 0 || redBits + greenBits + blueBits > bitsPerPixel)
        throw EDibError("Invalid DIB channel widths");
    // Widened first because negating the lowest 32-bit value would overflow. A 0 by 0 size passes
    // the check below and yields a DIB without pixels.
    const int64_t absHeight = height < 0 ? -int64_t(height) : height;
    if (width < 0 || ((width > 0 || absHeight > 0) && !IsPictureSizeAllowed(width, absHeight)))
        throw EPictureSizeError("Picture size %dx%d is out of range", {width, height});

    win::BITMAPINFOHEADER& h = Info.bmiHeader;
    // An unchanged request keeps the present pixels and does not call OnChange. External memory is
    // always taken over, even at the same size.
    if (!external && width == h.biWidth && height == h.biHeight && bitsPerPixel == h.biBitCount && redBits == RedBits &&
        greenBits == GreenBits && blueBits == BlueBits)
        return;
    BlueBits = uint8_t(blueBits);
    GreenBits = uint8_t(greenBits);
    RedBits = uint8_t(redBits);
    BlueShift = ShiftOf(BlueBits);
    GreenShift = ShiftOf(GreenBits);
    RedShift = ShiftOf(RedBits);
    // Blue sits lowest, then green, then red. Widths 5-6-5 put green at bit 5 and red at bit 11,
    // giving the masks 0xF800, 0x7E0 and 0x1F.
    GreenPos = BlueBits;
    RedPos = uint8_t(BlueBits + GreenBits);
    h.biCompression = bitFields ? win::BI_BITFIELDS : win::BI_RGB;
    if (bitsPerPixel == 16 || bitsPerPixel == 32) {
        SetColorEntry(Info, 0, MaskOf(RedPos, RedBits));
        SetColorEntry(Info, 1, MaskOf(GreenPos, GreenBits));
        SetColorEntry(Info, 2, MaskOf(0, BlueBits));
    }
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = uint16_t(bitsPerPixel);
    Height = int32_t(absHeight);
    // Rows are rounded up to 4 bytes. Width 5 at 24 bits needs 15 bytes, so RowBytes is 16 and
    // RowPadding 1.
    RowBytes = int32_t(((int64_t(width) * bitsPerPixel + 31) & ~int64_t(31)) / 8);
    RowPadding = RowBytes - int32_t((int64_t(width) * bitsPerPixel + 7) / 8);
    h.biSizeImage = uint32_t(int64_t(Height) * RowBytes);
    try {
        AllocatePixels(external);
    } catch (...) {
        // No pixels: the next request of the same size must allocate again.
        h.biWidth = h.biHeight = 0;
        Height = 0;
        throw;
    }
    if (OnChange)
        OnChange(this);
}

void TFastDIB::AllocatePixels(uint8_t* external) {
    // The old pixels are released first, so external must not point into memory this DIB owns.
    FreeHandles();
    if (external) {
        Pixels = external;
    } else if (Info.bmiHeader.biSizeImage > 0 && UseDibSection) {
        win::HDC screen = win::GetDC(nullptr);
        MemoryDC = win::CreateCompatibleDC(screen);
        win::ReleaseDC(nullptr, screen);
        // Set before the section is created, so that FreeHandles also deletes the context if that
        // fails.
        OwnsDC = true;
        void* bits = nullptr;
        Bitmap = win::CreateDIBSection(MemoryDC, &Info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!Bitmap) {
            FreeHandles();
            throw EOutOfMemory("Can not allocate the DIB section");
        }
        OwnsBitmap = true;
        // Draw copies from this context, so the section stays selected in it.
        win::SelectObject(MemoryDC, Bitmap);
        Pixels = static_cast<uint8_t*>(bits);
    } else if (Info.bmiHeader.biSizeImage > 0) {
        Pixels = AllocatePixelMemory(Info.bmiHeader.biSizeImage, ClearPixels);
        if (!Pixels)
            throw EOutOfMemory("Can not allocate the DIB pixels");
        OwnsPixels = true;
    }
    if (!Pixels)
        return;
    Rows.resize(size_t(Height));
    for (int32_t i = 0; i < Height; ++i) {
        Rows[size_t(i)] = Pixels + size_t(i) * size_t(RowBytes);
        // SaveToStream writes whole rows with their padding, so padding in uncleared memory is
        // zeroed to keep stray bytes out of the file.
        if (!ClearPixels && OwnsPixels && RowPadding > 0)
            std::memset(Rows[size_t(i)] + RowBytes - RowPadding, 0, size_t(RowPadding));
    }
}

void TFastDIB::SetSizeFromInfo(const win::BITMAPINFO& info) {
    const win::BITMAPINFOHEADER& h = info.bmiHeader;
    // A palette can make this true as well; the depth test below keeps its colors from being read
    // as masks.
    const bool masks = ColorEntry(info, 0) || ColorEntry(info, 1) || ColorEntry(info, 2);
    uint32_t compression = h.biCompression;
    // The rows hold unpacked pixels, so the run-length types are replaced by an uncompressed one.
    if (compression == win::BI_RLE8 || compression == win::BI_RLE4)
        compression = masks ? win::BI_BITFIELDS : win::BI_RGB;
    int32_t red = 0, green = 0, blue = 0;
    if (compression == win::BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
        // Just the widths carry over; SetSizeEx derives the positions from them.
        red = MaskWidth(ColorEntry(info, 0));
        green = MaskWidth(ColorEntry(info, 1));
        blue = MaskWidth(ColorEntry(info, 2));
    }
    // Everything but the size, depth and masks, which SetSizeEx sets (and compares first).
    Info.bmiHeader.biXPelsPerMeter = h.biXPelsPerMeter;
    Info.bmiHeader.biYPelsPerMeter = h.biYPelsPerMeter;
    Info.bmiHeader.biClrUsed = h.biClrUsed;
    Info.bmiHeader.biClrImportant = h.biClrImportant;
    // Copied here because SetSizeEx returns early when the size and depth are unchanged, and the
    // palette may still differ.
    if (h.biBitCount <= 8)
        std::memcpy(Info.bmiColors, info.bmiColors, sizeof(Info.bmiColors));
    SetSizeEx(nullptr, h.biWidth, h.biHeight, h.biBitCount, red, green, blue);
}

void TFastDIB::AssignFormat(const TFastDIB& other, bool copyPixels) {
    SetSizeFromInfo(other.Info);
    // The depth, width and sign of the height now match, so the rows line up and one block copy is
    // enough.
    if (copyPixels && Pixels && other.Pixels)
        std::memcpy(Pixels, other.Pixels, std::min(Info.bmiHeader.biSizeImage, other.Info.bmiHeader.biSizeImage));
}

void TFastDIB::Draw(win::HDC dc, int32_t x, int32_t y) {
    if (MemoryDC)
        win::BitBlt(dc, x, y, Width(), Height, MemoryDC, 0, 0, win::SRCCOPY);
    else
        win::StretchDIBits(dc, x, y, Width(), Height, 0, 0, Width(), Height, Pixels, &Info, win::DIB_RGB_COLORS,
                           win::SRCCOPY);
}

void TFastDIB::SaveToFile(const WideString& name) {
    TRef<TFileStream> file(New<TFileStream>(name, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::CREATE_ALWAYS));
    SaveToStream(file.get());
}

void TFastDIB::SaveToStream(TStream* stream) {
    const win::BITMAPINFOHEADER& h = Info.bmiHeader;
    uint32_t extra = 0;
    if (h.biClrUsed != 0)
        extra = 4 * std::min<uint32_t>(h.biClrUsed, 256); // the table holds 256 entries
    else if (h.biCompression == win::BI_BITFIELDS)
        extra = 12;
    else if (h.biBitCount <= 8)
        extra = 4u << h.biBitCount;
    const uint32_t image = Pixels ? h.biSizeImage : 0;
    stream->WriteByte('B');
    stream->WriteByte('M');
    stream->WriteDWord(image + extra + 54);
    stream->WriteWord(0);
    stream->WriteWord(0);
    // Offset of the pixels: 14 bytes of file header, 40 of bitmap header and the table, so 1078
    // with a full 8-bit palette.
    stream->WriteDWord(extra + 54);
    WriteAll(stream, &h, sizeof(h));
    WriteAll(stream, Info.bmiColors, extra);
    WriteAll(stream, Pixels, image);
}

void TFastDIB::DecodeRLE8(std::span<const uint8_t> data) {
    ZV_ASSERT(BitCount() == 8);
    const int32_t width = Width();
    // Rows are in memory order, which for a bottom-up DIB is the order BMP run-length data uses.
    // Pixels the data skips keep their earlier values.
    DecodeRLE(data, int32_t(Rows.size()), false, [&](int64_t x, int64_t y, uint8_t v) {
        if (x < width && y < int64_t(Rows.size()))
            Rows[size_t(y)][x] = v;
    });
}

void TFastDIB::DecodeRLE4(std::span<const uint8_t> data) {
    ZV_ASSERT(BitCount() == 4);
    const int32_t width = Width();
    DecodeRLE(data, int32_t(Rows.size()), true, [&](int64_t x, int64_t y, uint8_t v) {
        if (x >= width || y >= int64_t(Rows.size()))
            return;
        uint8_t& b = Rows[size_t(y)][x / 2];
        // An even x is the high nibble and an odd x the low one; the neighbour's half is
        // preserved.
        b = x & 1 ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
    });
}

TDibBitmap* TFastDIB::CreateBitmap(bool ownsDib) {
    return New<TDibBitmap>(this, PixelFormatForDib(*this), ownsDib);
}

TDibBitmap::TDibBitmap(TFastDIB* dib, TCommonPixelFormat* format, bool ownsDib)
    : TSysBitmap({dib ? dib->Width() : 0, dib ? dib->Height : 0}, format, DibRows(dib, format)), DIB(dib),
      OwnsDIB(ownsDib) {}

void TDibBitmap::Dispose() {
    if (OwnsDIB)
        FreeAndNil(DIB);
    TSysBitmap::Dispose();
}

TCommonPixelFormat* PixelFormatForDibBits(int32_t bits) {
    switch (bits) {
    case 8:
        return PixelFormatY8;
    case 15:
        return PixelFormatX1R5G5B5;
    case 16:
        return PixelFormatR5G6B5;
    case 24:
        return PixelFormatR8G8B8;
    case 32:
        return PixelFormatA8R8G8B8;
    default:
        ZV_ASSERT(false);
        return nullptr;
    }
}

TCommonPixelFormat* PixelFormatForDib(const TFastDIB& dib) {
    // Depth alone is not enough: PixelFormatForDibBits maps 16 to 5-6-5, while SetSize without
    // widths makes 5-5-5.
    return dib.BitCount() == 16 && dib.GreenBits == 5 ? PixelFormatX1R5G5B5 : PixelFormatForDibBits(dib.BitCount());
}

TDibBitmap* CreateDibBitmap(int32_t width, int32_t height, int32_t bits) {
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(width, height, bits);
    TDibBitmap* bitmap = dib->CreateBitmap(true);
    // Released after the bitmap exists, so an exception before this point still frees the DIB.
    dib.Detach();
    return bitmap;
}

void MakeDibOpaqueIfNoAlpha(TFastDIB* dib) {
    ZV_ASSERT(dib->BitCount() == 32);
    const size_t pixels = size_t(dib->Width());
    for (uint8_t* row : dib->Rows)
        for (size_t x = 0; x < pixels; ++x)
            if (row[x * 4 + 3] != 0)
                return;
    for (uint8_t* row : dib->Rows)
        for (size_t x = 0; x < pixels; ++x)
            row[x * 4 + 3] = 255;
}

int32_t DisplayGreenBits() {
    win::HDC screen = win::GetDC(nullptr);
    win::HDC dc = win::CreateCompatibleDC(screen);
    win::HBITMAP probe = win::CreateCompatibleBitmap(screen, 1, 1);
    win::SelectObject(dc, probe);
    win::SetPixel(dc, 0, 0, 0x006400);
    const uint32_t green = (win::GetPixel(dc, 0, 0) >> 8) & 0xFF;
    win::SelectObject(dc, nullptr);
    win::DeleteObject(probe);
    win::DeleteDC(dc);
    win::ReleaseDC(nullptr, screen);
    // The probe wrote green 100. Five bits store it as 12, which reads back as at most 99; six
    // bits store 25, which reads back as 100 or more.
    return green < 100 ? 5 : 6;
}

TBitmap* DibBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls, TBitmap* source,
                          const TProgressEvent& onProgress) {
    // The class is tested first because PixelFormatForDibBits asserts on depths it does not know.
    // X1R5G5B5 needs its own test, as its 16 bits map to R5G6B5.
    const bool served = cls == &TDibBitmap::ClassInfo &&
                        (format == PixelFormatX1R5G5B5 || format == PixelFormatForDibBits(format->BitsPerPixel));
    if (!served)
        return Chain.Pass(width, height, format, cls, source, onProgress);
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    // Needs explicit widths, since SetSize would lay out 16 bits as 5-5-5.
    if (format == PixelFormatR5G6B5)
        dib->SetSizeEx(nullptr, width, height, 16, 5, 6, 5);
    else
        dib->SetSize(width, height, format->BitsPerPixel);
    TRef<TDibBitmap> bitmap(New<TDibBitmap>(dib.get(), format, true));
    dib.Detach();
    return DeliverBitmap(std::move(bitmap), source, onProgress);
}

void InitDibBitmapFactory() {
    Chain.Install(DibBitmapFactory);
}

void DoneDibBitmapFactory() {
    Chain.Remove();
}

bool CopyImageToDib(TImage* image, TFastDIB* dib) {
    TBitmap* bitmap = image ? image->GetBitmap() : nullptr;
    if (!bitmap || !dib)
        return false;
    TRef<TBitmap> copy(bitmap->CreateCopy(PixelFormatForDibBits(24), &TDibBitmap::ClassInfo, {}));
    auto* dibBitmap = dynamic_cast<TDibBitmap*>(copy.get());
    if (!dibBitmap || !dibBitmap->DIB)
        return false;
    // The pixels are copied because the temporary bitmap and its DIB end with this function.
    dib->AssignFormat(*dibBitmap->DIB, true);
    return true;
}
