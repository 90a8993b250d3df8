/*
 * Decodes a GIF stream into 32-bit bitmaps, one image at a time. InternalRead starts at position 0
 * with the header, the global colour table and the first image; ReadNextImage and SkipNextImage go
 * on from where the last call left the stream, so the stream must not be moved in between.
 * ReadBlockType absorbs extensions into members which SetupImage uses when an image follows.
 * ReadImage then goes from descriptor to colour table, LZW indices and finally coloured pixels.
 * The colour tables, the graphic control and the index buffer are shared between these steps and
 * survive from call to call.
 */
#include "imaging/zvFPReadGIF.h"

#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Codes grow to 12 bits at most, so 4096 entries cover each value a code can take.
constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kCacheSize = 4096;
constexpr int32_t kBytesPerDecodedPixel = 5; // the bitmap's pixel and its index

bool IsAcceptedHeader(const TGifHeader& header) {
    return std::memcmp(header.Signature, "GIF", 3) == 0 &&
           (std::memcmp(header.Version, "87a", 3) == 0 || std::memcmp(header.Version, "89a", 3) == 0);
}

// Words are stored low byte first: the bytes 0x40, 0x01 give 0x0140 = 320.
uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Row of the n-th decoded row of an interlaced image: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
int32_t InterlacedRow(int32_t n, int32_t height) {
    // Counts of rows in the first three passes, rounded up so that a short last group still
    // counts. Height 10 gives 2 (rows 0, 8), 1 (row 4) and 2 (rows 2, 6); n = 5 is thus the first
    // row of the last pass, row 1.
    const int32_t pass1 = (height + 7) / 8;
    const int32_t pass2 = (height + 3) / 8;
    const int32_t pass3 = (height + 1) / 4;
    if (n < pass1)
        return n * 8;
    n -= pass1;
    if (n < pass2)
        return 4 + n * 8;
    n -= pass2;
    if (n < pass3)
        return 2 + n * 4;
    return 1 + (n - pass3) * 2;
}

} // namespace

// Reads the stream through a 4096-byte window; the stream is moved to the logical position when
// the cache goes, so that each public entry point leaves the stream where its reading ended.
class TFPReaderGif::TByteCache {
public:
    explicit TByteCache(TStream* stream) : FStream(stream), FBase(stream->GetPosition()), FSize(stream->GetSize()) {}
    ~TByteCache() {
        // The buffer is read ahead, so the stream itself usually stands beyond the logical
        // position. An exception must not leave a destructor, hence it is only logged.
        try {
            FStream->SetPosition(Position());
        } catch (const Exception& e) {
            GetLog()->Write(u"GIF: stream position not restored: " + UTF8ToWide(e.what()));
        }
    }
    TByteCache(const TByteCache&) = delete;
    TByteCache& operator=(const TByteCache&) = delete;

    int64_t Position() const { return FBase + FPos; }
    int64_t Remaining() const { return std::max<int64_t>(0, FSize - Position()); }
    void Seek(int64_t position) {
        // A target inside the window, its end included, costs no stream access. Any other target
        // empties the window, and the next read fills it from there.
        if (position >= FBase && position <= FBase + FLen) {
            FPos = int32_t(position - FBase);
            return;
        }
        FBase = position;
        FPos = FLen = 0;
    }
    bool ReadByte(uint8_t& value) {
        if (FPos == FLen && !Fill())
            return false;
        value = FBuffer[size_t(FPos++)];
        return true;
    }
    // Missing bytes read as zero.
    void ReadZeroFilled(void* buffer, int32_t count) {
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size_t(count));
        while (count > 0 && (FPos < FLen || Fill())) {
            const int32_t n = std::min(count, FLen - FPos);
            std::memcpy(out, FBuffer.data() + FPos, size_t(n));
            FPos += n;
            out += n;
            count -= n;
        }
    }
    // Skips up to count bytes; false when the stream ends first.
    bool Skip(int64_t count) {
        // Cut to the bytes that remain, so a damaged length cannot move the position past the end
        // of the stream.
        const int64_t n = std::min(count, Remaining());
        Seek(Position() + n);
        return n == count;
    }

private:
    bool Fill() {
        // Called only when the window is used up, so the next window begins where this one ended.
        // The stream is positioned again on each fill and need not have stayed where the last fill
        // left it.
        FBase += FLen;
        FPos = FLen = 0;
        FStream->SetPosition(FBase);
        FLen = FStream->ReadData(FBuffer.data(), kCacheSize);
        return FLen > 0;
    }

    TStream* FStream;
    // Stream position of FBuffer[0]; FPos is the next unread byte and FLen the number of valid
    // bytes, with 0 <= FPos <= FLen.
    int64_t FBase;
    int64_t FSize;
    int32_t FPos = 0;
    int32_t FLen = 0;
    std::array<uint8_t, kCacheSize> FBuffer;
};

void TFPCustomImageReader::Progress(int32_t stage, int32_t percent, bool& continueReading, const TRect& rect) {
    // Without a handler continueReading keeps the value the caller gave it.
    if (OnProgress)
        continueReading = OnProgress(stage, percent, rect);
}

int32_t TFPPalette::Add(uint32_t color) {
    Items.push_back(color);
    return Count() - 1;
}

void TFPPalette::SetCount(int32_t n) {
    // Added entries are 0, which as a colour has alpha 0; a negative count empties the palette.
    Items.resize(size_t(std::max(0, n)));
}

void TFPReaderGif::Create() {
    FCurrentPalette = FGlobalPalette.get();
}

bool TFPReaderGif::InternalCheck(TStream* stream) {
    try {
        const int64_t start = stream->GetPosition();
        uint8_t bytes[13] = {};
        const int32_t n = stream->ReadData(bytes, sizeof bytes);
        // Moved back before the verdict, so the caller finds the stream where it was whether or
        // not the header is accepted.
        stream->SetPosition(start);
        TGifHeader header;
        std::memcpy(header.Signature, bytes, 3);
        std::memcpy(header.Version, bytes + 3, 3);
        return n == int32_t(sizeof bytes) && IsAcceptedHeader(header);
    } catch (const Exception& e) {
        GetLog()->Write(u"GIF check failed: " + UTF8ToWide(e.what()));
        return false;
    }
}

void TFPReaderGif::ResetImageState() {
    FLocalPalette->Clear();
    FGlobalPalette->Clear();
    FCurrentPalette = FGlobalPalette.get();
    // Dropped without restoring: the table it points into has just been cleared.
    FSaved = {};
    FPixels = {};
    Animated = false;
    LoopCount = 1;
    HasNetscape = false;
    HasControl = false;
}

void TFPReaderGif::ReadHeader(TByteCache& in) {
    uint8_t bytes[13];
    // A stream that is too short gives zero bytes here, which then fail the signature test below.
    in.ReadZeroFilled(bytes, sizeof bytes);
    std::memcpy(Header.Signature, bytes, 3);
    std::memcpy(Header.Version, bytes + 3, 3);
    Header.ScreenWidth = Word(bytes + 6);
    Header.ScreenHeight = Word(bytes + 8);
    Header.Packed = bytes[10];
    Header.BackgroundColor = bytes[11];
    Header.AspectRatio = bytes[12];
    if (!IsAcceptedHeader(Header))
        throw EGifError("Unknown/Unsupported GIF image type");
}

void TFPReaderGif::ReadPalette(TByteCache& in, TFPPalette& palette, uint8_t packed) {
    // The low three bits hold the size as a power of two less one: 1 gives 4 entries, 7 gives 256.
    const int32_t count = 1 << ((packed & 7) + 1);
    uint8_t rgb[256 * 3];
    in.ReadZeroFilled(rgb, count * 3);
    palette.Clear();
    for (int32_t i = 0; i < count; ++i)
        palette.Add(0xFF000000u | (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2]);
    // Padded to 256, so that any index byte has an entry; the padding is transparent.
    palette.SetCount(256);
}

void TFPReaderGif::ReadImageDescriptor(TByteCache& in) {
    uint8_t bytes[9];
    in.ReadZeroFilled(bytes, sizeof bytes);
    ImageDescriptor = {Word(bytes), Word(bytes + 2), Word(bytes + 4), Word(bytes + 6), bytes[8]};
    Width = ImageDescriptor.Width;
    Height = ImageDescriptor.Height;
    Interlaced = (ImageDescriptor.Packed & 0x40) != 0;
}

// Skips data sub-blocks up to the zero-size terminator; false when the stream ends first.
static bool SkipSubBlocks(auto& in) {
    uint8_t size;
    while (in.ReadByte(size)) {
        if (size == 0)
            return true;
        if (!in.Skip(size))
            return false;
    }
    return false;
}

void TFPReaderGif::ReadApplicationExtension(TByteCache& in) {
    uint8_t size;
    while (in.ReadByte(size) && size != 0) {
        // The identifier sub-block has 11 bytes. Sub-blocks of other sizes are stepped over, which
        // keeps the loop on size bytes until the terminator.
        if (size != 11) {
            in.Skip(size);
            continue;
        }
        char id[11];
        in.ReadZeroFilled(id, 11);
        if (std::memcmp(id, "NETSCAPE2.0", 11) != 0)
            continue;
        HasNetscape = true;
        if (!in.ReadByte(size) || size == 0)
            return;
        if (size != 3) {
            in.Skip(size);
            continue;
        }
        uint8_t loop[3];
        in.ReadZeroFilled(loop, 3);
        // Sub-block 1 carries the loop count as a word in its second and third byte.
        if (loop[0] == 1) {
            Animated = true;
            const uint16_t count = Word(loop + 1);
            // The largest count is treated as endless like 0 itself: the bytes 1, 0xFF, 0xFF give
            // LoopCount 0, while 1, 5, 0 give 5.
            LoopCount = count == 0xFFFF ? 0 : count;
        }
    }
}

void TFPReaderGif::ReadExtension(TByteCache& in) {
    uint8_t label = 0;
    in.ReadByte(label);
    switch (label) {
    case 0xF9: {
        // Size byte, four data bytes and the terminator are taken in one go, so no sub-block
        // skipping follows.
        uint8_t bytes[6];
        in.ReadZeroFilled(bytes, sizeof bytes);
        ControlExtension = {bytes[0], bytes[1], Word(bytes + 2), bytes[4], bytes[5]};
        HasControl = true;
        break;
    }
    case 0xFF:
        ReadApplicationExtension(in);
        break;
    default: // plain text (its header is a sub-block too), comment, unknown labels
        SkipSubBlocks(in);
    }
}

// Extensions and zero fillers are consumed; 0 when no byte can be read.
uint8_t TFPReaderGif::ReadBlockType(TByteCache& in) {
    uint8_t value;
    for (;;) {
        if (!in.ReadByte(value))
            return 0;
        if (value == 0)
            continue;
        if (value == kExtensionIntroducer)
            ReadExtension(in);
        // After an extension this is still the introducer's value, neither an image nor the
        // trailer, so the callers simply ask again. They treat unknown bytes the same way, which
        // steps over stray data.
        return value;
    }
}

// Undoes the change SetupImage made to a colour table. The global table serves several images, and
// without this an index that was transparent in one image would stay transparent in the next.
void TFPReaderGif::RestoreTransparentEntry() {
    if (FSaved.Palette && FSaved.Index >= 0 && FSaved.Index < FSaved.Palette->Count())
        FSaved.Palette->Items[size_t(FSaved.Index)] = FSaved.Colour;
    FSaved = {};
}

void TFPReaderGif::SetupImage() {
    FCurrentPalette = (ImageDescriptor.Packed & 0x80) ? FLocalPalette.get() : FGlobalPalette.get();
    // Also covers a missing global table, which is empty until now; the entry access below and
    // WriteBitmap index without a range check.
    FCurrentPalette->SetCount(256);
    if (!HasControl) {
        // Without a graphic control a background index other than 0 is the transparent colour.
        Transparent = Header.BackgroundColor != 0;
        TransparentIndex = Header.BackgroundColor;
    } else {
        Transparent = (ControlExtension.Packed & 1) != 0;
        if (Transparent)
            TransparentIndex = ControlExtension.ColorIndex;
    }
    if (Transparent) {
        uint32_t& entry = FCurrentPalette->Items[TransparentIndex];
        // The entry is saved before its alpha is cleared, since RestoreTransparentEntry writes
        // back exactly this value.
        FSaved = {FCurrentPalette, TransparentIndex, entry};
        entry &= 0x00FFFFFFu;
    }
}

// Fills FPixels with colour indices in stream order and counts them in produced. True means the
// code stream ended normally or all pixels were filled; false means broken or missing data. Either
// way, the input is moved past the image's data as far as it reaches, so that the next block can
// be read.
bool TFPReaderGif::DecodeLzw(TByteCache& in, int32_t& produced) {
    produced = 0;
    uint8_t minCodeSize = 0;
    in.ReadByte(minCodeSize);
    // Codes start one bit wider than this size, so 11 is the largest that still fits into 12 bits.
    if (minCodeSize >= 12)
        throw EGifError("ClearCode too large");
    const int32_t clearCode = 1 << minCodeSize;
    const int32_t endCode = clearCode + 1;
    const int32_t total = Width * Height;

    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t stack[kMaxCodes + 1];
    // Codes below clearCode stand for themselves and two are reserved. With minCodeSize 2 these
    // are 0 to 3, clear 4 and end 5, so the first free entry is 6 and codes begin 3 bits wide.
    int32_t freeEntry = clearCode + 2;
    int32_t codeWidth = minCodeSize + 1;
    // -1 means that no code has come since the start or the last clear code.
    int32_t previous = -1;
    uint8_t first = 0;

    // Unused bits wait at the low end. At most 11 are left when a byte is added, so 64 bits are
    // ample.
    uint64_t bits = 0;
    int32_t bitCount = 0;
    int32_t blockLeft = 0;
    bool terminated = false;
    // Takes the next codeWidth bits, low bits first, crossing sub-block borders as needed. False
    // once the terminator or the end of the stream is met; terminated then keeps skipRest from
    // reading into the following block.
    auto nextCode = [&](int32_t& code) {
        while (bitCount < codeWidth) {
            if (blockLeft == 0) {
                uint8_t size = 0;
                if (terminated || !in.ReadByte(size) || size == 0) {
                    terminated = true;
                    GetLog()->Write(u"GIFWarning: DecodeTooFewBits! ");
                    return false;
                }
                blockLeft = size;
                if (size > in.Remaining()) {
                    GetLog()->Write(u"GIFWarning: OutOfData! ");
                    // The sub-block is cut to what is there, so the codes already present can
                    // still be decoded.
                    blockLeft = int32_t(in.Remaining());
                    if (blockLeft == 0)
                        continue;
                }
            }
            uint8_t byte = 0;
            in.ReadByte(byte);
            --blockLeft;
            bits |= uint64_t(byte) << bitCount;
            bitCount += 8;
        }
        code = int32_t(bits & ((1u << codeWidth) - 1));
        bits >>= codeWidth;
        bitCount -= codeWidth;
        return true;
    };
    // Steps over the rest of the current sub-block and those after it, unless the terminator has
    // already been read.
    auto skipRest = [&] {
        if (!terminated) {
            in.Skip(blockLeft);
            SkipSubBlocks(in);
        }
    };

    uint8_t* out = FPixels.data();
    while (produced < total) {
        int32_t code;
        if (!nextCode(code))
            return false;
        if (code == clearCode) {
            freeEntry = clearCode + 2;
            codeWidth = minCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        // The first code after a clear has no predecessor, so it must be a plain index and makes
        // no table entry.
        if (previous < 0) {
            if (code >= clearCode) {
                GetLog()->Write(u"GIFWarning: DecodeBadCode! ");
                skipRest();
                return false;
            }
            first = uint8_t(code);
            out[produced++] = first;
            previous = code;
            continue;
        }
        // Entries below freeEntry exist and freeEntry is the one this step will make; a higher
        // code refers to nothing.
        if (code > freeEntry) {
            GetLog()->Write(u"GIFWarning: DecodeBadCode! ");
            skipRest();
            return false;
        }
        int32_t depth = 0;
        int32_t current = code;
        // The code names the entry still to be made: the previous string followed by its own first
        // index. With minCodeSize 2, the codes 4, 1, 6 give index 1 and then 1, 1.
        if (code == freeEntry) {
            stack[depth++] = first;
            current = previous;
        }
        while (current >= clearCode) {
            // Bounds the walk along the prefixes. The stack has one place more than kMaxCodes for
            // the plain index that ends the chain.
            if (depth >= kMaxCodes || current == prefix[current]) {
                GetLog()->Write(u"GIF Warning: DecodeCircular! ");
                skipRest();
                return false;
            }
            stack[depth++] = suffix[current];
            current = prefix[current];
        }
        first = uint8_t(current);
        stack[depth++] = first;
        // The chain yields the string from its end, so it is copied out reversed, and cut where it
        // would run past the last pixel.
        const int32_t n = std::min(depth, total - produced);
        for (int32_t i = 0; i < n; ++i)
            out[produced + i] = stack[depth - 1 - i];
        produced += n;
        // A full table stays as it is until a clear code; decoding goes on with the existing
        // entries.
        if (freeEntry < kMaxCodes) {
            prefix[freeEntry] = uint16_t(previous);
            suffix[freeEntry] = first;
            // Widened as soon as the next entry needs another bit: with 3-bit codes, making entry
            // 7 moves freeEntry to 8 and the next code is read with 4 bits.
            if (++freeEntry >= (1 << codeWidth) && codeWidth < 12)
                ++codeWidth;
        }
        previous = code;
    }
    // Reached after the end code or the last pixel; data may still follow in both cases.
    skipRest();
    return true;
}

// Turns indices into colours for the produced pixels only. An image whose end code came early
// keeps the remaining pixels of the bitmap as they were created.
void TFPReaderGif::WriteBitmap(TDirectBitmap* bitmap, int32_t produced) {
    const uint32_t* colours = FCurrentPalette->Items.data();
    for (int32_t n = 0; n * Width < produced; ++n) {
        const int32_t row = Interlaced ? InterlacedRow(n, Height) : n;
        const uint8_t* indices = FPixels.data() + size_t(n) * size_t(Width);
        auto* line = reinterpret_cast<uint32_t*>(bitmap->Rows32[size_t(row)].data());
        // The last row may be incomplete: 25 pixels at width 10 fill two rows and 5 pixels of the
        // third.
        const int32_t count = std::min(Width, produced - n * Width);
        for (int32_t x = 0; x < count; ++x)
            line[x] = colours[indices[x]];
    }
}

void TFPReaderGif::ReadImage(TByteCache& in, TRef<TDirectBitmap>& bitmap) {
    ReadImageDescriptor(in);
    // The local table must be loaded before SetupImage, which clears the alpha of one entry in the
    // table it selects.
    if (ImageDescriptor.Packed & 0x80)
        ReadPalette(in, *FLocalPalette, ImageDescriptor.Packed);
    SetupImage();
    // Both limits are checked before anything is allocated, as the dimensions come straight from
    // the file.
    CheckPictureSize(Width, Height);
    CheckPictureBudget(Width, Height, kBytesPerDecodedPixel, PictureBudget(FStreamSize, kGifBytesPerFileByte));
    FPixels.assign(size_t(Width) * size_t(Height), 0);
    bitmap = MakeRef<TDirectBitmap>(Width, Height, PixelFormatA8R8G8B8);
    int32_t produced = 0;
    // On false the bitmap is still handed over, without any decoded pixels.
    if (DecodeLzw(in, produced))
        WriteBitmap(bitmap.get(), produced);
}

void TFPReaderGif::InternalRead(TStream* stream, TRef<TDirectBitmap>& bitmap) {
    ResetImageState();
    bool continueReading = true;
    Progress(0, 0, continueReading, {});
    stream->SetPosition(0);
    FStreamSize = stream->GetSize();
    TByteCache in(stream);
    ReadHeader(in);
    // The size is tested because it is the divisor.
    if (FStreamSize > 0)
        Progress(1, int32_t(in.Position() * 100 / FStreamSize), continueReading, {});
    if (Header.Packed & 0x80)
        ReadPalette(in, *FGlobalPalette, Header.Packed);

    bool haveImage = false;
    // The stream position right after the first image, where ReadNextImage has to start.
    int64_t imageEnd = 0;
    TGifGraphicsControlExtension imageControl;
    bool imageHasControl = false;
    for (;;) {
        const uint8_t type = ReadBlockType(in);
        if (type == 0)
            break;
        if (type == kTrailer) {
            // Steps back onto the trailer, so that a following ReadNextImage or SkipNextImage
            // meets it and reports the end.
            in.Seek(in.Position() - 1);
            break;
        }
        if (type != kImageIntroducer)
            continue;
        if (haveImage) {
            // The next image's own extensions are read again with it; the first image keeps its control.
            Animated = true;
            // The search for a second image has consumed its introducer and extensions. Going back
            // lets the next call read them again, and the saved control replaces the one that
            // belongs to the second image.
            in.Seek(imageEnd);
            ControlExtension = imageControl;
            HasControl = imageHasControl;
            break;
        }
        ReadImage(in, bitmap);
        haveImage = true;
        imageEnd = in.Position();
        imageControl = ControlExtension;
        imageHasControl = HasControl;
        // A loop extension has already settled the question, so no search for a second image is
        // needed.
        if (Animated)
            break;
    }
    Progress(2, 100, continueReading, {0, 0, Width, Height});
}

void TFPReaderGif::ReadNextImage(TStream* stream, TRef<TDirectBitmap>& bitmap) {
    FPixels = {};
    // Must come before ReadImage, which may overwrite the local table and saves a new entry.
    RestoreTransparentEntry();
    // Forgets the previous image's control; only one found on the way to this image applies to it.
    HasControl = false;
    FStreamSize = stream->GetSize();
    TByteCache in(stream);
    for (;;) {
        const uint8_t type = ReadBlockType(in);
        if (type == 0 || type == kTrailer)
            return;
        if (type == kImageIntroducer) {
            ReadImage(in, bitmap);
            return;
        }
    }
}

// Walks the same blocks as ReadNextImage but allocates no pixels. Width, Height and, if present,
// the graphic control then describe the skipped image; HasControl tells whether one was found.
bool TFPReaderGif::SkipNextImage(TStream* stream) {
    HasControl = false;
    TByteCache in(stream);
    for (;;) {
        const uint8_t type = ReadBlockType(in);
        if (type == 0 || type == kTrailer)
            return false;
        if (type == kImageIntroducer)
            break;
    }
    ReadImageDescriptor(in);
    // Three bytes per entry: a size field of 7 means 256 entries, 768 bytes.
    if (ImageDescriptor.Packed & 0x80)
        in.Skip(3 * (1 << ((ImageDescriptor.Packed & 7) + 1)));
    uint8_t minCodeSize;
    // The code size byte precedes the sub-blocks and is not one of them; taken as a length it
    // would break the skipping.
    return in.ReadByte(minCodeSize) && SkipSubBlocks(in);
}
