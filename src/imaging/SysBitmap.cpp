/*
 * Implements bitmaps in system memory that are reached through a table of row pointers, along with
 * the copying, converting, premultiplying and filling of their pixels. The same table serves crops
 * that look into another bitmap and wrappers around a TDirectBitmap, which differ in whose memory
 * the rows point to and in what Dispose frees. Draw clips once, then moves row by row through
 * CopyRow and PremultiplyRow. New bitmaps come from SysBitmapFactory, a link in a chain of
 * factories that passes on requests for classes it cannot serve.
 */
#include "imaging/SysBitmap.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <cstring>

const TBitmapClassInfo TSysBitmap::ClassInfo = {"TSysBitmap", &TBitmap::ClassInfo};
const TBitmapClassInfo TRefBitmap::ClassInfo = {"TRefBitmap", &TSysBitmap::ClassInfo};
const TBitmapClassInfo TCropBitmap::ClassInfo = {"TCropBitmap", &TRefBitmap::ClassInfo};
const TBitmapClassInfo TSysDirectWrapper::ClassInfo = {"TSysDirectWrapper", &TSysBitmap::ClassInfo};

namespace {

TFactoryLink Chain;

constexpr int32_t kFillPatternBytes = 3072;

TScanLines DirectRows(TDirectBitmap* bitmap) {
    ZV_ASSERT_MSG(bitmap != nullptr, "TSysDirectWrapper.Create - Bitmap not Assigned");
    ZV_ASSERT_MSG(bitmap->Width > 0 && bitmap->Height > 0, "TSysDirectWrapper.Create - Bitmap is Empty");
    TScanLines rows(size_t(bitmap->Height));
    for (int32_t y = 0; y < bitmap->Height; ++y)
        rows[size_t(y)] = bitmap->PixelAddress(0, y);
    return rows;
}

template <class T> std::span<uint8_t> ByteSpan(std::span<T> buffer) {
    return {reinterpret_cast<uint8_t*>(buffer.data()), buffer.size_bytes()};
}

} // namespace

TSysBitmap::TSysBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines) : ScanLines(std::move(scanLines)) {
    // The check reads the member, as the parameter has already been moved from. The rows are
    // borrowed pointers, one for each row of the height.
    ZV_ASSERT(size.Width >= 0 && size.Height >= 0 && int64_t(ScanLines.size()) == size.Height);
    Width = size.Width;
    Height = size.Height;
    Format = format;
}

// offset and the result count bytes, while x and count are in pixels. Requests are cut to the
// row's end and to the whole pixels that fit: a 10-byte buffer from offset 4 at 3 bytes a pixel
// takes 2 pixels and returns 6. A start outside the picture or the buffer returns 0.
int32_t TSysBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    if (y < 0 || y >= Height || x < 0 || x >= Width || offset < 0 || offset >= int64_t(buffer.size()))
        return 0;
    int32_t bpp = BytesPerPixel();
    int64_t n = std::min<int64_t>({count, (int64_t(buffer.size()) - offset) / bpp, Width - x});
    if (n <= 0)
        return 0;
    std::memcpy(buffer.data() + offset, Line(y) + size_t(x) * bpp, size_t(n * bpp));
    return int32_t(n * bpp);
}

void TSysBitmap::GetPixels8(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT(BytesPerPixel() == 1);
    GetPixels(buffer, offset, x, y, count);
}

void TSysBitmap::GetPixels16(std::span<uint16_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT(BytesPerPixel() == 2);
    GetPixels(ByteSpan(buffer), offset * 2, x, y, count);
}

void TSysBitmap::GetPixels24(std::span<TFColor> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT(BytesPerPixel() == 3);
    GetPixels(ByteSpan(buffer), offset * 3, x, y, count);
}

void TSysBitmap::GetPixels32(std::span<TFColorA> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
    ZV_ASSERT(BytesPerPixel() == 4);
    GetPixels(ByteSpan(buffer), offset * 4, x, y, count);
}

// A system bitmap is read directly through its rows, another kind through GetPixels: straight into
// the destination if no conversion is needed, through line otherwise. In that last case line must
// hold run.W source pixels.
void TSysBitmap::CopyRow(TBitmap* source, TConvertOperator* converter, TDynByteArray& line, const TBlitRun& run,
                         int32_t row) {
    uint8_t* dst = Line(run.Y + row) + size_t(run.X) * BytesPerPixel();
    auto* sys = dynamic_cast<TSysBitmap*>(source);
    const uint8_t* src;
    if (sys)
        src = sys->Line(run.PY + row) + size_t(run.PX) * source->BytesPerPixel();
    else if (!converter) {
        source->GetPixels({dst, size_t(run.W) * BytesPerPixel()}, 0, run.PX, run.PY + row, run.W);
        return;
    } else {
        source->GetPixels(line, 0, run.PX, run.PY + row, run.W);
        src = line.data();
    }
    // The plain copy uses memmove because a crop and its source can share the same row.
    if (converter)
        converter->ConvertLine(dst, src, run.W);
    else
        std::memmove(dst, src, size_t(run.W) * BytesPerPixel());
}

void TSysBitmap::PremultiplyRow(TFColorA* p, int32_t count, int32_t mode) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a = p[i].A;
        // Opaque pixels stay as they are; the shift below would turn 255 into 254.
        if (a == 255)
            continue;
        // Mode 255 divides by 255, mode 256 shifts instead: colour 255 at alpha 128 gives 128 or
        // 127.
        if (mode == 255)
            p[i] = {uint8_t(p[i].B * a / 255), uint8_t(p[i].G * a / 255), uint8_t(p[i].R * a / 255), p[i].A};
        else
            p[i] = {uint8_t(p[i].B * a >> 8), uint8_t(p[i].G * a >> 8), uint8_t(p[i].R * a >> 8), p[i].A};
    }
}

void TSysBitmap::Draw(const TRect& rect, TBitmap* source, int32_t sx, int32_t sy, int32_t premultiply) {
    ZV_ASSERT_MSG(premultiply == 0 || premultiply == 255 || premultiply == 256, "Invalid APremultiply parameter Value");
    TBlitRun run;
    if (!ClipBlit(rect, sx, sy, Size(), source->Size(), run))
        return;
    // Premultiplication needs the alpha byte of a 4-byte pixel.
    if (!Format->HasAlpha || BytesPerPixel() != 4)
        premultiply = 0;
    TConvertOperator* converter = nullptr;
    TDynByteArray line;
    if (source->Format != Format) {
        converter = ConverterHook(Format, source->Format);
        ZV_ASSERT(converter != nullptr);
        line.resize(size_t(run.W) * size_t(source->BytesPerPixel()));
    }
    // When DoProgress returns false the loop ends, and the rows from there on keep their old
    // pixels.
    for (int32_t row = 0; row < run.H && DoProgress(float(row) / float(run.H)); ++row) {
        CopyRow(source, converter, line, run, row);
        if (premultiply)
            PremultiplyRow(Line32(run.Y + row) + run.X, run.W, premultiply);
    }
    DoProgress(1);
}

void TSysBitmap::Assign(TBitmap* source) {
    Draw({0, 0, Width, Height}, source, 0, 0, 0);
}

bool TSysBitmap::FillRect(const TRect& rect, uint32_t color) {
    TRect r;
    if (!ClipRectToSize(rect, Size(), r))
        return false;
    TConvertOperator* converter = ConverterHook(Format, PixelFormatA8R8G8B8);
    ZV_ASSERT(converter != nullptr);
    size_t bpp = size_t(BytesPerPixel());
    size_t width = size_t(r.Right - r.Left);
    size_t patternPixels = std::max<size_t>(1, std::min(width, kFillPatternBytes / bpp));
    TDynByteArray pattern(patternPixels * bpp);
    converter->ConvertLine(pattern.data(), &color, 1);
    // The filled part doubles with each pass: 5 pixels are reached as 1, 2, 4 and then one more.
    for (size_t filled = 1; filled < patternPixels; filled *= 2)
        std::memcpy(pattern.data() + filled * bpp, pattern.data(), std::min(filled, patternPixels - filled) * bpp);
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t* dst = Line(y) + size_t(r.Left) * bpp;
        for (size_t done = 0; done < width; done += patternPixels)
            std::memcpy(dst + done * bpp, pattern.data(), std::min(patternPixels, width - done) * bpp);
    }
    return DoProgress(1);
}

TRefBitmap::TRefBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines, TRefObject* owner, bool ownsOwner)
    : TSysBitmap(size, format, std::move(scanLines)), Owner(owner), OwnsOwner(ownsOwner) {}

// Without OwnsOwner the owner is left alone; for a crop it then has to outlive this bitmap, whose
// rows point into its memory.
void TRefBitmap::Dispose() {
    if (OwnsOwner)
        FreeAndNil(Owner);
    TSysBitmap::Dispose();
}

// The crop takes row pointers, not pixels, so drawing into it changes source. With ownsOwner,
// disposing of the crop frees source too.
TCropBitmap* TRefBitmap::CreateOnRect(const TRect& rect, bool ownsOwner, TSysBitmap* source) {
    TRect r;
    ZV_ASSERT_MSG(ClipRectToSize(rect, source->Size(), r), "TCropBitmap.Create - Bitmap is Empty");
    TScanLines rows;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        rows.push_back(source->Line(y) + size_t(r.Left) * source->BytesPerPixel());
    return New<TCropBitmap>(TSize{r.Right - r.Left, r.Bottom - r.Top}, source->Format, std::move(rows), source,
                            ownsOwner);
}

// The size and format arguments test for null themselves, since they may be evaluated before
// DirectRows asserts.
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* bitmap, bool ownsBitmap)
    : TSysBitmap({bitmap ? bitmap->Width : 0, bitmap ? bitmap->Height : 0}, bitmap ? bitmap->Format : nullptr,
                 DirectRows(bitmap)),
      Bitmap(bitmap), OwnsBitmap(ownsBitmap) {}

void TSysDirectWrapper::Dispose() {
    TDirectBitmap* bitmap = Bitmap;
    Bitmap = nullptr;
    if (OwnsBitmap)
        Free(bitmap);
    TSysBitmap::Dispose();
}

TBitmap* SysBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass cls, TBitmap* source,
                          const TProgressEvent& onProgress) {
    // A null class is accepted here; a class that TSysDirectWrapper does not derive from goes down
    // the chain.
    if (cls && !InheritsFrom(&TSysDirectWrapper::ClassInfo, cls))
        return Chain.Pass(width, height, format, cls, source, onProgress);
    TRef<TDirectBitmap> pixels(New<TDirectBitmap>(width, height, format));
    TRef<TSysDirectWrapper> bitmap(New<TSysDirectWrapper>(pixels.get(), true));
    // Detached once the wrapper exists, because the wrapper was told to own the pixels and frees
    // them in Dispose; a second owner would free them twice.
    pixels.Detach();
    return DeliverBitmap(std::move(bitmap), source, onProgress);
}

// Asks the factory hook instead of building directly, then checks that the result is a TSysBitmap.
// The caller takes over the reference.
TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format) {
    TRef<TBitmap> bitmap(BitmapFactoryHook(width, height, format, &TSysBitmap::ClassInfo, nullptr, {}));
    auto* sys = dynamic_cast<TSysBitmap*>(bitmap.get());
    ZV_ASSERT(sys != nullptr);
    bitmap.Detach();
    return sys;
}

TSysBitmap* CreateSysBitmapOfSize(TSize size, TCommonPixelFormat* format) {
    return CreateSysBitmap(size.Width, size.Height, format);
}

void InitSysBitmapFactory() {
    Chain.Install(SysBitmapFactory);
}

void DoneSysBitmapFactory() {
    Chain.Remove();
}
