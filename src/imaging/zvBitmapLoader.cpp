/*
 * Reads a Windows bitmap at the stream's current position into a TDirectBitmap. The reader checks
 * the headers, moves behind them and chooses a format, which also reads the palette or masks found
 * there. It then decodes run-length data in memory or reads the rows one at a time, turning
 * palette indices into 24-bit colours. Sizes are held against the memory budget before the picture
 * is allocated. A refused file or a standard exception ends as nullptr with the stream back at its
 * start.
 */
#include "imaging/zvBitmapLoader.h"

#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kNone = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3;
// Run-length decode memory per file byte. The densest real run-length pictures are plain ones:
// runs of 255 pixels in two bytes, about 128 pixels per byte, each costing a work index and three
// output bytes.
constexpr int64_t kRleBytesPerFileByte = 512;

uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct TBmpHeader {
    uint32_t FileSize = 0;
    uint32_t PixelOffset = 0;
    uint32_t HeaderSize = 0;
    int32_t Width = 0;
    int64_t Height = 0; // signed: positive rows are stored bottom-up
    uint16_t Planes = 0;
    uint16_t Bits = 0;
    uint32_t Compression = 0;
    uint32_t ColorsUsed = 0;

    // Height is 64-bit so that negating the lowest 32-bit value cannot overflow.
    int64_t Rows() const { return Height < 0 ? -Height : Height; }
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    int64_t Stride() const { return (int64_t(Bits) * Width + 31) / 32 * 4; }
    // The bitmap row that file row h (in file order) goes to.
    int32_t TargetRow(int64_t h) const { return int32_t(Height > 0 ? Height - 1 - h : h); }
};

// Work buffer of palette indices for the run-length decoders, one byte per pixel.
class TRleBuffer {
public:
    // The indices start at zero, so pixels skipped by a jump, a line end or an early end mark show
    // palette entry 0.
    TRleBuffer(std::vector<uint8_t> data, int64_t rowBytes, int64_t rows)
        : FData(std::move(data)), FRowBytes(rowBytes), FRows(rows), FIndices(size_t(rowBytes * rows)) {}

    bool Decode(bool nibbles);
    const uint8_t* Row(int64_t y) const { return FIndices.data() + y * FRowBytes; }

private:
    bool Next(uint8_t& value) {
        if (FRead >= FData.size())
            return false;
        value = FData[FRead++];
        return true;
    }
    // Room for count indices at the current position.
    bool Room(int64_t count) const { return FY * FRowBytes + FX + count <= int64_t(FIndices.size()); }
    // Ask Room first. It measures against the whole buffer, not the row, so a run that is too long
    // spills into the next row but not out of the buffer.
    uint8_t* At() { return FIndices.data() + (FY * FRowBytes + FX); }
    bool Run(uint8_t count, bool nibbles);
    bool Absolute(uint8_t count, bool nibbles);

    std::vector<uint8_t> FData;
    size_t FRead = 0;
    int64_t FRowBytes, FRows;
    std::vector<uint8_t> FIndices;
    int64_t FX = 0, FY = 0;
};

bool TRleBuffer::Run(uint8_t count, bool nibbles) {
    uint8_t color;
    if (!Room(count) || !Next(color))
        return false;
    uint8_t* p = At();
    // With nibbles the two halves of the byte alternate, high one first: 0x3A over 5 pixels gives
    // 3, 10, 3, 10, 3.
    for (int32_t i = 0; i < count; ++i)
        p[i] = nibbles ? uint8_t(i % 2 ? color & 15 : color >> 4) : color;
    FX += count;
    return true;
}

// count indices as they stand, padded to a whole number of 16-bit words.
bool TRleBuffer::Absolute(uint8_t count, bool nibbles) {
    // Five nibbles fill 3 bytes and are padded to (5 + 3) / 4 * 2 = 4; five whole bytes are padded
    // to 6.
    const size_t bytes = nibbles ? size_t(count + 3) / 4 * 2 : size_t(count + 1) / 2 * 2;
    // The byte copy takes the padding along, so room is needed for the padded length. FRead cannot
    // exceed the data size, which keeps the subtraction from wrapping.
    if (!Room(nibbles ? count : int64_t(bytes)) || FData.size() - FRead < bytes)
        return false;
    const uint8_t* src = FData.data() + FRead;
    uint8_t* p = At();
    if (nibbles)
        for (int32_t i = 0; i < count; ++i)
            p[i] = uint8_t(i % 2 ? src[i / 2] & 15 : src[i / 2] >> 4);
    else
        std::memcpy(p, src, bytes);
    FRead += bytes;
    // Advances by the pixels alone, so what follows may overwrite a copied padding byte.
    FX += count;
    return true;
}

bool TRleBuffer::Decode(bool nibbles) {
    // Passing the last row ends the decoding with success even without an end mark, while running
    // out of data before that fails.
    while (FY < FRows) {
        uint8_t n, e, dx, dy;
        if (!Next(n))
            return false;
        if (n > 0) {
            if (!Run(n, nibbles))
                return false;
            continue;
        }
        if (!Next(e))
            return false;
        // After a zero count the second byte is a command: 0 ends the row, 1 ends the picture, 2
        // jumps right and on by two more bytes, and 3 or more is the length of a literal run.
        if (e == 0) {
            FX = 0;
            ++FY;
        } else if (e == 1) {
            return true;
        } else if (e == 2) {
            if (!Next(dx) || !Next(dy))
                return false;
            FX += dx;
            FY += dy;
        } else if (!Absolute(e, nibbles)) {
            return false;
        }
    }
    return true;
}

class TBmpReader {
public:
    // Offsets in the file are counted from FStart, so the bitmap may lie in the middle of a
    // stream.
    TBmpReader(TStream* stream, int64_t budget) : FStream(stream), FStart(stream->GetPosition()), FBudget(budget) {}
    TDirectBitmap* Read();

private:
    bool ReadHeaders();
    bool Accepted() const;
    TCommonPixelFormat* ChooseFormat();
    bool ReadPalette();
    bool ReadMasks(uint8_t (&masks)[12]);
    bool ReadExactly(void* buffer, int64_t count) {
        // Read takes a 32-bit count, so larger ones are refused. A short read counts as failure.
        return count >= 0 && count <= INT32_MAX && FStream->Read(buffer, int32_t(count), int32_t(count), 0) == count;
    }
    void MapRow(const uint8_t* indices, int32_t row);
    bool DecodeRle();
    bool ReadRows();
    bool ReadIndexRow(int32_t row);
    bool HoldsRows() const;

    TStream* FStream;
    int64_t FStart;
    int64_t FBudget;
    TBmpHeader H;
    std::array<TFColor, 256> FPalette{};
    TRef<TDirectBitmap> FBitmap;
};

bool TBmpReader::ReadHeaders() {
    uint8_t file[14], info[40];
    // The first two bytes must be the letters BM, read as a little-endian word.
    if (FStream->GetSize() - FStart < 14 || !ReadExactly(file, 14) || Word(file) != 0x4D42)
        return false;
    H.FileSize = uint32_t(ReadInt32LE(file, 2));
    H.PixelOffset = uint32_t(ReadInt32LE(file, 10));
    // The declared file size may be smaller than what the stream holds, but not larger.
    if (H.FileSize > FStream->GetSize() - FStart || FStream->GetRemaining() < 40 || !ReadExactly(info, 40))
        return false;
    H.HeaderSize = uint32_t(ReadInt32LE(info, 0));
    H.Width = ReadInt32LE(info, 4);
    H.Height = ReadInt32LE(info, 8);
    H.Planes = Word(info + 12);
    H.Bits = Word(info + 14);
    H.Compression = uint32_t(ReadInt32LE(info, 16));
    H.ColorsUsed = uint32_t(ReadInt32LE(info, 32));
    return Accepted();
}

bool TBmpReader::Accepted() const {
    // Depth 0 passes here with compression 4 or 5, but ChooseFormat then finds no format for it
    // and the file is refused.
    return (H.Bits != 0 || H.Compression == 4 || H.Compression == 5) && H.Width > 0 && H.Height != 0 && H.Planes == 1 &&
           H.Compression < 6 && IsPictureSizeAllowed(H.Width, H.Rows());
}

TCommonPixelFormat* TBmpReader::ChooseFormat() {
    switch (H.Bits) {
    case 1:
    case 4:
    case 8:
        // Indexed pictures are expanded while reading, so the bitmap gets 24-bit pixels whatever
        // the depth.
        return ReadPalette() ? PixelFormatR8G8B8 : nullptr;
    case 16: {
        if (H.Compression == kNone)
            return PixelFormatX1R5G5B5;
        uint8_t masks[12];
        if (H.Compression != kBitFields || !ReadMasks(masks))
            return nullptr;
        const uint32_t green = uint32_t(ReadInt32LE(masks, 4));
        // The green mask alone decides: five bits (0x3E0) or six (0x7E0). Another mask refuses the
        // file.
        return green == 0x3E0 ? PixelFormatX1R5G5B5 : green == 0x7E0 ? PixelFormatR5G6B5 : nullptr;
    }
    case 24:
        return PixelFormatR8G8B8;
    case 32:
        return H.Compression == kNone || H.Compression == kBitFields ? PixelFormatA8R8G8B8 : nullptr;
    default:
        return nullptr;
    }
}

// A header of 52 bytes or more holds the masks at its bytes 40-51; after a 40-byte header they follow it.
bool TBmpReader::ReadMasks(uint8_t (&masks)[12]) {
    if (H.HeaderSize < 52)
        return ReadExactly(masks, 12);
    const int64_t after = FStream->GetPosition();
    FStream->SetPosition(FStart + 14 + 40);
    const bool read = ReadExactly(masks, 12);
    // Puts the stream back where it stood, as the masks were read out of the header itself.
    FStream->SetPosition(after);
    return read;
}

// Colours used entries (all 2^bits when 0 or more); the rest stay black.
bool TBmpReader::ReadPalette() {
    const uint32_t full = 1u << H.Bits;
    const uint32_t count = H.ColorsUsed == 0 || H.ColorsUsed > full ? full : H.ColorsUsed;
    uint8_t quads[256 * 4];
    if (!ReadExactly(quads, count * 4))
        return false;
    // An entry takes four bytes, blue, green, red and one that is dropped.
    for (uint32_t i = 0; i < count; ++i)
        FPalette[i] = {quads[i * 4], quads[i * 4 + 1], quads[i * 4 + 2]};
    return true;
}

// The bitmap must already exist with 24-bit rows. An 8-bit index cannot leave the 256 entries, so
// none is checked.
void TBmpReader::MapRow(const uint8_t* indices, int32_t row) {
    TFColor* out = FBitmap->Rows24[size_t(row)].data();
    for (int32_t x = 0; x < H.Width; ++x)
        out[x] = FPalette[indices[x]];
}

bool TBmpReader::DecodeRle() {
    const bool nibbles = H.Compression == kRLE4;
    // The packing must match the depth. This also means the palette has been read, since
    // ChooseFormat does so for 4 and 8 bits.
    if (H.Bits != (nibbles ? 4 : 8))
        return false;
    FStream->SetPosition(FStart + H.PixelOffset);
    const int64_t available = FStream->GetRemaining();
    if (available <= 0)
        return false;
    // The work buffer holds one byte per pixel, but the stride of 4-bit rows is about half the
    // width: 10 pixels have a stride of 8, so the row takes 10.
    const int64_t rowBytes = std::max<int64_t>(H.Stride(), H.Width);
    const int64_t memory = (rowBytes + int64_t(H.Width) * 3) * H.Rows();
    // Also limited by the bytes really present, so a short file that declares a huge picture is
    // refused before anything is allocated.
    if (memory > std::min(FBudget, PictureBudget(available, kRleBytesPerFileByte)))
        return false;
    std::vector<uint8_t> data(size_t(std::min<int64_t>(available, INT32_MAX)));
    if (!ReadExactly(data.data(), int64_t(data.size())))
        return false;
    TRleBuffer buffer(std::move(data), rowBytes, H.Rows());
    if (!buffer.Decode(nibbles))
        return false;
    FBitmap.Reset(New<TDirectBitmap>(H.Width, int32_t(H.Rows()), PixelFormatR8G8B8));
    // The buffer is in file order; TargetRow turns bottom-up pictures over.
    for (int64_t y = 0; y < H.Rows(); ++y)
        MapRow(buffer.Row(y), H.TargetRow(y));
    return true;
}

// Packed indices, most significant bits first.
bool TBmpReader::ReadIndexRow(int32_t row) {
    const int64_t bytes = (int64_t(H.Bits) * H.Width + 7) / 8;
    std::vector<uint8_t> packed(static_cast<size_t>(bytes));
    std::vector<uint8_t> indices(static_cast<size_t>(H.Width));
    if (!ReadExactly(packed.data(), bytes))
        return false;
    const int32_t perByte = 8 / H.Bits, mask = (1 << H.Bits) - 1;
    for (int32_t x = 0; x < H.Width; ++x) {
        // At 4 bits, x 3 is in byte 3 / 2 = 1 with shift 8 - 4 * (1 + 1) = 0, the low half.
        const int32_t shift = 8 - H.Bits * (x % perByte + 1);
        indices[size_t(x)] = uint8_t(packed[size_t(x / perByte)] >> shift & mask);
    }
    MapRow(indices.data(), row);
    return true;
}

// At 8 bits or fewer a short row refuses the file, so all rows must be there; deeper rows need
// one complete row, the rest reading blank.
bool TBmpReader::HoldsRows() const {
    const int64_t rowBytes = (int64_t(H.Bits) * H.Width + 7) / 8;
    // The last row counts without its padding: three 8-bit rows of 5 pixels need 2 * 8 + 5 = 21
    // bytes after the pixel offset.
    const int64_t needed = H.PixelOffset + (H.Bits <= 8 ? (H.Rows() - 1) * H.Stride() : 0) + rowBytes;
    // Indexed pixels count as three bytes, their size once expanded.
    const int64_t memory = int64_t(H.Width) * H.Rows() * (H.Bits <= 8 ? 3 : (H.Bits + 7) / 8);
    return needed <= FStream->GetSize() - FStart && memory <= FBudget;
}

// A short read of a 16-, 24- or 32-bit row leaves the rest of the bitmap blank.
bool TBmpReader::ReadRows() {
    for (int64_t h = 0; h < H.Rows(); ++h) {
        // Each row is sought by its stride, which steps over the padding.
        const int64_t position = FStart + H.PixelOffset + h * H.Stride();
        if (position >= FStream->GetSize())
            return H.Bits > 8;
        FStream->SetPosition(position);
        const int32_t row = H.TargetRow(h);
        if (H.Bits <= 8) {
            if (!ReadIndexRow(row))
                return false;
        } else {
            const int32_t bytes = H.Width * FBitmap->BytesPerPixel();
            FStream->Read(FBitmap->PixelAddress(0, row), bytes, bytes, 0);
        }
    }
    return true;
}

TDirectBitmap* TBmpReader::Read() {
    if (!ReadHeaders())
        return nullptr;
    // The palette or the separate masks begin here, so this seek must come before ChooseFormat.
    FStream->SetPosition(FStart + 14 + H.HeaderSize);
    TCommonPixelFormat* format = ChooseFormat();
    if (!format)
        return nullptr;
    if (H.Compression == kRLE8 || H.Compression == kRLE4) {
        if (!DecodeRle())
            return nullptr;
    } else {
        // Has to precede the allocation below, which trusts the declared size.
        if (!HoldsRows())
            return nullptr;
        FBitmap.Reset(New<TDirectBitmap>(H.Width, int32_t(H.Rows()), format));
        if (!ReadRows())
            return nullptr;
    }
    return FBitmap.Detach();
}

} // namespace

TDirectBitmap* ReadBmp(TStream* stream, int64_t budget) {
    const int64_t start = stream->GetPosition();
    TDirectBitmap* bitmap = nullptr;
    try {
        bitmap = TBmpReader(stream, budget).Read();
    } catch (const std::exception&) {
        LogCurrentException("ReadBmp");
        bitmap = nullptr;
    }
    // On failure the stream is as the caller gave it. On success it stays where reading stopped,
    // which need not be the end of the picture.
    if (!bitmap)
        stream->SetPosition(start);
    return bitmap;
}
