/*
 * Reads camera data from the header of a JPEG stream into the fields of TExif. Loading checks the
 * JPEG signature, finds the APP1 marker, takes the byte order from the TIFF header behind it and
 * then walks the main directory, followed by the EXIF directory if the main one pointed to it.
 * TTiffReader does the bounds-checked reads and the conversion of values to text, while
 * TExifLoader assigns them to fields by tag number. A read past the end raises an exception that
 * stops the whole load, so fields set earlier survive. The name methods at the end turn stored
 * codes into fixed English texts.
 */
#include "imaging/JpegExif.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvUTF8.h"
#include "imaging/CacheStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A longer text is dropped whole, not cut to this length.
constexpr int32_t kMaxTextBytes = 10000;
constexpr int32_t kApp1Search = 2000;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;
constexpr char kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// Bytes per value of a TIFF type code, for example 8 for type 5, a rational. Codes outside the
// table give 0, which makes Entry treat the value as inline.
int32_t TypeSize(uint16_t type) {
    static constexpr int32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

// Widens char by char without decoding, so it suits only ASCII, such as the names and digits built
// here.
WideString Ascii(std::string_view text) {
    return WideString(text.begin(), text.end());
}

WideString NameOf(uint8_t value, std::initializer_list<std::pair<uint8_t, const char*>> names, const char* other) {
    for (auto [key, name] : names)
        if (key == value)
            return Ascii(name);
    return Ascii(other);
}

// std::to_chars ignores the locale, so the decimal separator stays a point. A number too long for
// the buffer gives an empty text.
std::string Fixed(double value, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// One IFD entry: where its value lies (inline in the entry when it fits in four bytes).
struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    int64_t Field; // the entry's value field
    int64_t Data;  // the value
};

// Positions passed to the read methods are absolute in the stream; offsets stored in the file
// count from FBase and must go through At first. BigEndian has to be set before the first
// multi-byte number is read.
class TTiffReader {
public:
    TTiffReader(TCacheStream& stream, int64_t base) : FStream(stream), FBase(base) {}

    bool BigEndian = false;

    // The other reads all pass through here, so this is the one place where bounds are checked.
    // Callers ask for at most kMaxTextBytes at a time, so the narrowing to int32_t loses nothing.
    void Bytes(int64_t position, void* out, int64_t count) {
        if (position < 0 || count < 0 || position + count > FStream.GetSize())
            throw EStreamReadError("Read beyond the picture's header");
        FStream.SetPosition(position);
        if (FStream.Read(out, int32_t(count), int32_t(count), 0) != int32_t(count))
            throw EStreamReadError("Read beyond the picture's header");
    }
    uint8_t U8(int64_t position) {
        uint8_t value;
        Bytes(position, &value, 1);
        return value;
    }
    uint16_t U16(int64_t position) {
        uint8_t b[2];
        Bytes(position, b, 2);
        // The bytes 01 12 read as 0x0112 (tag 274) in big-endian order and as 0x1201 in
        // little-endian order.
        return BigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
    }
    uint32_t U32(int64_t position) {
        uint8_t b[4];
        Bytes(position, b, 4);
        // Each byte that moves into the top half is widened first, since a uint8_t would be
        // promoted to a signed int before the shift by 24.
        return BigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                         : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
    }
    int64_t At(uint32_t offset) const { return FBase + offset; }

    // An entry takes 12 bytes: tag at 0, type at 2, count at 4 and the value field at 8. Twenty
    // ASCII bytes do not fit the four-byte field, so it then holds the offset of the text; a
    // single SHORT lies in the field itself.
    TEntry Entry(int64_t position) {
        TEntry entry{U16(position), U16(position + 2), U32(position + 4), position + 8, 0};
        // The product is made in 64 bits: a count of 0x20000000 with 8-byte values would wrap to 0
        // in 32 bits and pass for an inline value.
        uint64_t size = uint64_t(entry.Count) * uint64_t(TypeSize(entry.Type));
        entry.Data = size <= 4 ? entry.Field : At(U32(entry.Field));
        return entry;
    }
    // A BYTE or SHORT value as its low byte, another one as its 32 bits.
    uint32_t Small(const TEntry& entry) {
        return entry.Type == kTypeByte    ? U8(entry.Field)
               : entry.Type == kTypeShort ? U16(entry.Field) & 0xFF
                                          : U32(entry.Field);
    }
    // Unlike Small it keeps both bytes of a SHORT: a pixel width of 4000 (0x0FA0) stays 4000,
    // where Small would give 160.
    uint32_t Whole(const TEntry& entry) {
        return entry.Type == kTypeByte    ? U8(entry.Field)
               : entry.Type == kTypeShort ? U16(entry.Field)
                                          : U32(entry.Field);
    }

    WideString Text(int64_t position, uint32_t count) {
        // Tested before the allocation, so a damaged count cannot ask for gigabytes.
        if (count > uint32_t(kMaxTextBytes))
            return {};
        std::string bytes(count, '\0');
        Bytes(position, bytes.data(), count);
        // The text ends at its first zero byte. Without one, find gives npos, the largest size_t,
        // and min keeps the full length.
        bytes.resize(std::min(bytes.size(), bytes.find('\0')));
        WideString text = IsValidUTF8(bytes) ? UTF8ToWide(bytes) : AnsiToWide(bytes, 1, int(bytes.size()));
        return TrimRight(text);
    }
    WideString Text(const TEntry& entry) { return Text(entry.Data, entry.Count); }
    WideString Comment(const TEntry& entry) {
        // A comment may start with an eight-byte character code. The size test also keeps Count -
        // 8 below from wrapping around.
        if (entry.Count >= sizeof kAsciiCode) {
            char code[sizeof kAsciiCode];
            Bytes(entry.Data, code, sizeof code);
            if (std::equal(code, code + sizeof code, kAsciiCode))
                return TrimSpaces(Text(entry.Data + 8, entry.Count - 8));
        }
        return Text(entry);
    }
    // A rational is two 32-bit numbers, numerator first. 28/10 gives "2.80" and then "2.8"; only
    // one zero is dropped, so 4/1 gives "4.0".
    WideString Decimal(const TEntry& entry) {
        uint32_t numerator = U32(entry.Data), denominator = U32(entry.Data + 4);
        if (denominator == 0)
            return {};
        std::string text = Fixed(double(numerator) / double(denominator), 2);
        if (text.ends_with('0'))
            text.pop_back();
        return Ascii(text);
    }
    WideString Fraction(const TEntry& entry, const char* unit) {
        uint32_t numerator = U32(entry.Data), denominator = U32(entry.Data + 4);
        std::string text;
        if (denominator == 1000000) {
            text = "0";
        } else {
            // Reduces to a numerator of 1 where it divides evenly: 10/2500 becomes 1/250, while
            // 50/1 stays as it is. The zero test must come first, as the remainder by 0 is
            // undefined.
            if (numerator != 0 && denominator % numerator == 0) {
                denominator /= numerator;
                numerator = 1;
            }
            text = std::to_string(numerator) + "/" + std::to_string(denominator);
        }
        return Ascii(text + unit);
    }
    // 2^v seconds as "1/n seconds"; values beyond a 64-bit n give nothing.
    WideString ShutterSpeed(const TEntry& entry) {
        uint32_t numerator = U32(entry.Data), denominator = U32(entry.Data + 4);
        if (denominator == 0)
            return {};
        double v = double(numerator) / double(denominator);
        // Has to precede the test against 63, which would catch these values too.
        if (v >= 65535)
            return u"1 seconds";
        if (v >= 63) // above 16000 nothing is shown, and from 63 on 2^v is no whole number the text can hold
            return {};
        // A stored 8/1 gives 2^8 and the text "1/256 seconds". Rounding absorbs the fraction left
        // by the logarithmic form: 7.6439 gives about 200.006, shown as 200.
        return Ascii("1/" + Fixed(std::nearbyint(std::exp2(v)), 0) + " seconds");
    }

private:
    TCacheStream& FStream;
    int64_t FBase;
};

// The position of the APP1 marker, or -1.
int64_t FindApp1(TCacheStream& stream) {
    // Only two bytes form the marker, but nine are read, so a marker with too little data behind
    // it raises instead of being accepted.
    auto markerAt = [&](int64_t position) {
        uint8_t head[9];
        TTiffReader(stream, 0).Bytes(position, head, sizeof head);
        return uint16_t(head[0] << 8 | head[1]);
    };
    // The first marker follows the two-byte start-of-image marker.
    int64_t position = 2;
    uint16_t marker = markerAt(position);
    // An APP0 segment comes first in JFIF files. Without a thumbnail it takes 18 bytes, a two-byte
    // marker and a length of 16, so the next marker is at 2 + 18 = 20.
    if (marker == 0xFFE0)
        marker = markerAt(position = 20);
    if (marker == 0xFFE1)
        return position;
    // Neither fixed place held APP1, so the bytes from the last place tried are searched, at most
    // kApp1Search of them and never past the end of the stream.
    std::string window(size_t(std::clamp<int64_t>(stream.GetSize() - position, 0, kApp1Search)), '\0');
    TTiffReader(stream, 0).Bytes(position, window.data(), int64_t(window.size()));
    size_t found = window.find("\xFF\xE1");
    if (found == window.npos)
        return -1;
    // Called only for its exception, which rejects a match too close to the end; the returned
    // marker is already known.
    markerAt(position + int64_t(found));
    return position + int64_t(found);
}

// Carries entries from the reader into the TExif. It holds references to both, so they must
// outlive it.
class TExifLoader {
public:
    TExifLoader(TExif& exif, TTiffReader& reader) : FExif(exif), FReader(reader) {}

    void Walk(int64_t position, bool exifIfd) {
        uint16_t count = FReader.U16(position);
        // A directory that states no count is read as up to 100 entries, and the first zero tag
        // ends it.
        if (count == 0)
            count = 100;
        for (uint16_t i = 0; i < count; ++i) {
            // Entries follow the two-byte count, 12 bytes each, so the third one (i = 2) starts at
            // position + 26.
            TEntry entry = FReader.Entry(position + 2 + 12 * int64_t(i));
            if (entry.Tag == 0)
                return;
            if (exifIfd)
                ExifTag(entry);
            else
                MainTag(entry);
        }
    }

private:
    // Tags of the first directory; others are passed over. A value that cannot be read raises and
    // ends the load, not just this entry.
    void MainTag(const TEntry& entry) {
        switch (entry.Tag) {
        case 270:
            FExif.Description = FReader.Text(entry);
            break;
        case 271:
            FExif.Make = FReader.Text(entry);
            break;
        case 272:
            FExif.Model = FReader.Text(entry);
            break;
        case 274:
            FExif.Orientation = uint8_t(FReader.Small(entry));
            break;
        case 282:
            FExif.XResolution = int32_t(FReader.U32(entry.Data));
            break;
        case 283:
            FExif.YResolution = int32_t(FReader.U32(entry.Data));
            break;
        case 305:
            FExif.Software = FReader.Text(entry);
            break;
        case 306:
            FExif.DateTime = FReader.Text(entry);
            break;
        case 315:
            FExif.Artist = FReader.Text(entry);
            break;
        case 33432:
            FExif.Copyright = FReader.Text(entry);
            break;
        case 34665:
            // Only noted here. Load follows the offset after this directory is finished, so the
            // two walks do not nest.
            FExif.ExifOffset = int32_t(FReader.Whole(entry));
            break;
        case 37510:
            // Fills the comment only while it is empty. The EXIF directory is walked later and its
            // comment replaces this one without such a test.
            if (FExif.UserComment.empty())
                FExif.UserComment = FReader.Comment(entry);
            break;
        default:
            break;
        }
    }

    // Tags of the EXIF directory. The same number can be handled in both switches, as 37510 is, so
    // a new tag must go into the switch of the directory that holds it.
    void ExifTag(const TEntry& entry) {
        switch (entry.Tag) {
        case 33434:
            FExif.ExposureTime = FReader.Fraction(entry, " seconds");
            break;
        case 33437:
            FExif.FNumber = FReader.Decimal(entry);
            break;
        case 34850:
            FExif.ExposureProgram = uint8_t(FReader.Small(entry));
            break;
        case 34855:
            FExif.ISOSpeed = int16_t(FReader.Whole(entry));
            break;
        case 36867:
            FExif.DateTimeOriginal = FReader.Text(entry);
            break;
        case 36868:
            FExif.DateTimeDigitized = FReader.Text(entry);
            break;
        case 37122:
            FExif.CompressedBitsPerPixel = FReader.Decimal(entry);
            break;
        case 37377:
            FExif.ShutterSpeed = FReader.ShutterSpeed(entry);
            break;
        case 37378:
            FExif.Aperture = FReader.Decimal(entry);
            break;
        case 37381:
            FExif.MaxAperture = FReader.Decimal(entry);
            break;
        case 37383:
            FExif.MeteringMode = uint8_t(FReader.Small(entry));
            break;
        case 37384:
            FExif.LightSource = uint8_t(FReader.Small(entry));
            break;
        case 37385:
            FExif.Flash = uint8_t(FReader.Small(entry));
            break;
        case 37386:
            FExif.FocalLength = FReader.Fraction(entry, " mm");
            break;
        case 37510:
            FExif.UserComment = FReader.Comment(entry);
            break;
        case 40962:
            FExif.PixelWidth = int32_t(FReader.Whole(entry));
            break;
        case 40963:
            FExif.PixelHeight = int32_t(FReader.Whole(entry));
            break;
        default:
            break;
        }
    }

    TExif& FExif;
    TTiffReader& FReader;
};

void Load(TExif& exif, TCacheStream& stream) {
    uint8_t soi[2];
    TTiffReader(stream, 0).Bytes(0, soi, 2);
    // Not a JPEG: the fields stay cleared and HasExif stays false.
    if (soi[0] != 0xFF || soi[1] != 0xD8)
        return;
    int64_t app1 = FindApp1(stream);
    if (app1 < 0)
        return;
    // Set as soon as the marker is found, so it stays true even if a later read fails and the
    // other fields are empty.
    exif.HasExif = true;
    // The TIFF header, from which the stored offsets count, lies 10 bytes after the marker's
    // start: two for the marker, two for the segment length and six for the Exif identifier.
    TTiffReader reader(stream, app1 + 10);
    char order[2];
    reader.Bytes(reader.At(0), order, 2);
    // Must be settled before the U32 below. Anything but "MM" is read as little-endian.
    reader.BigEndian = exif.BigEndian = order[0] == 'M' && order[1] == 'M';
    TExifLoader loader(exif, reader);
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. The usual 8 leads to
    // app1 + 18.
    loader.Walk(reader.At(reader.U32(reader.At(4))), false);
    // Zero means that the first directory named no EXIF directory. The cast restores offsets that
    // the signed field shows as negative.
    if (exif.ExifOffset != 0)
        loader.Walk(reader.At(uint32_t(exif.ExifOffset)), true);
}

} // namespace

// Clearing first keeps values of an earlier picture from mixing with this one when the load stops
// early.
void TExif::LoadFromStream(TStream* stream) {
    Clear();
    try {
        TRef<TCacheStream> cache(New<TCacheStream>(stream));
        Load(*this, *cache);
    } catch (const std::exception&) {
        // A damaged header ends the reading; the fields keep what was read.
    }
}

// An orientation that was never read is 0, which is not in the list and gives "Unknown".
WideString TExif::OrientationName() const {
    return NameOf(Orientation,
                  {{1, "Normal"},
                   {2, "Mirrored"},
                   {3, "Rotated 180"},
                   {4, "Rotated 180, mirrored"},
                   {5, "Rotated 90 left, mirrored"},
                   {6, "Rotated 90 right"},
                   {7, "Rotated 90 right, mirrored"},
                   {8, "Rotated 90 left"}},
                  "Unknown");
}

WideString TExif::ExposureProgramName() const {
    return NameOf(ExposureProgram,
                  {{0, "Unknown"},
                   {1, "Manual Control"},
                   {2, "Normal Program"},
                   {3, "Aperture Priority"},
                   {4, "Shutter Priority"},
                   {5, "Creative Program"},
                   {6, "Action Program"},
                   {7, "Portrait Mode"},
                   {8, "Landscape Mode"}},
                  "Unknown");
}

WideString TExif::MeteringModeName() const {
    return NameOf(MeteringMode,
                  {{0, "Unknown"},
                   {1, "Average"},
                   {2, "Center Weighted Average"},
                   {3, "Spot"},
                   {4, "Multi Spot"},
                   {5, "Pattern"},
                   {6, "Partial"},
                   {7, "Other"}},
                  "Unknown");
}

// The codes have gaps, such as 4 to 9; a value in a gap gives "Unknown" like one beyond the list.
WideString TExif::LightSourceName() const {
    return NameOf(LightSource,
                  {{0, "Unknown"},
                   {1, "Daylight"},
                   {2, "Flourescent"},
                   {3, "Tungsten"},
                   {10, "Flash"},
                   {17, "Standard Light A"},
                   {18, "Standard Light B"},
                   {19, "Standard Light C"},
                   {20, "D55"},
                   {21, "D65"},
                   {22, "D75"},
                   {255, "Other"}},
                  "Unknown");
}

// The byte is compared whole, not bit by bit, and values outside the list share the text of 0.
WideString TExif::FlashName() const {
    return NameOf(Flash,
                  {{0, "No Flash"}, {1, "Flash"}, {5, "Flash No Strobe"}, {7, "Flash Strobe"}, {25, "Flash (Auto)"}},
                  "No Flash");
}
