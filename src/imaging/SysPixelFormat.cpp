/*
 * Parses pixel format names into channel layouts and converts lines of pixels between them. One
 * registry holds both the formats, one object per name so that they can be compared by pointer,
 * and the converters, keyed by source and destination name. GetConverter returns a registered
 * converter when there is one, and otherwise builds a generic byte or bit converter and keeps it
 * for later calls. InitSysPixelFormat must run before any lookup: it creates the registry, then
 * the named formats, then the special converters.
 */
#include "imaging/SysPixelFormat.h"

#include "base/zpTypes.h"
#include "base/zvHashLists.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Keys such as "A8" hold formats and keys such as "A8->R8G8B8" hold converters; the casts in the
// lookups rely on that split. Null before Init and after Done.
THashList* Registry = nullptr;
// First-use creation may happen on several threads at once; the hash list's lookup cache is
// written by every lookup, so each registry access holds the lock.
std::mutex RegistryLock;

constexpr int32_t kMaxPartWidth = 1 << 16; // keeps the bit sums of absurd names finite

// Y shares the code of A, so Y8 and A8 have the same layout and a grey value can fill an alpha
// channel.
uint8_t ChannelCode(char c) {
    switch (c) {
    case 'A':
    case 'a':
    case 'Y':
    case 'y':
        return kChannelA;
    case 'B':
    case 'b':
        return kChannelB;
    case 'G':
    case 'g':
        return kChannelG;
    case 'R':
    case 'r':
        return kChannelR;
    default:
        return kChannelX;
    }
}

bool IsChannelLetter(char c) {
    // strchr also finds the terminating zero, so a zero character is ruled out separately.
    return std::strchr("AaYyBbGgRrXx", c) != nullptr && c != '\0';
}

WideString ConverterKey(const TCommonPixelFormat* dst, const TCommonPixelFormat* src) {
    return OSTextToWide(src->Name + "->" + dst->Name);
}

// The one object stored under a key, nullptr when the key is new.
TRefObject* StoredObject(const WideString& key) {
    TKeyItem* item = nullptr;
    return Registry->Find(key, item) ? item->Get(0) : nullptr;
}

// Whatever the key held before is dropped, so a later registration replaces an earlier one.
void StoreObject(const WideString& key, TRefObject* object) {
    TKeyItem* item = Registry->FindOrAdd(key);
    item->ClearAndFree();
    item->Add(object);
}

TConvertOperator* NewGenericConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src) {
    // Comparing pointers is enough, since PixelFormatByName gives one object per name.
    if (dst == src)
        return New<TDirectConvertor>(dst->BytesPerPixel);
    if (src->BitPacked || dst->BitPacked) {
        // TBitConvertor builds tables of 2^width entries, 65536 at 16 bits, and handles a pixel as
        // one 64-bit number, hence the limits of 16 bits and 8 bytes.
        if (std::max(src->WidestPart(), dst->WidestPart()) > 16 || src->BytesPerPixel > 8 || dst->BytesPerPixel > 8)
            return nullptr;
        return New<TBitConvertor>(src, dst);
    }
    // TByteConvertor moves one byte per part, so formats with 16-bit parts get no converter.
    if (std::max(src->WidestPart(), dst->WidestPart()) > 8)
        return nullptr;
    return New<TByteConvertor>(src, dst);
}

// The flag is set on the shared registry object, so later lookups by name see it too; SetName does
// not derive it from the letters.
TCommonPixelFormat* MakeFormat(std::string_view name, bool premultiplied = false) {
    TCommonPixelFormat* format = PixelFormatByName(name);
    format->Premultiplied = premultiplied;
    return format;
}

// Lowest byte first: bytes 0x34, 0x12 read as 0x1234. WritePixel is its inverse.
uint64_t ReadPixel(const uint8_t* p, int32_t bytes) {
    uint64_t v = 0;
    for (int32_t i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void WritePixel(uint8_t* p, int32_t bytes, uint64_t v) {
    for (int32_t i = 0; i < bytes; ++i, v >>= 8)
        p[i] = uint8_t(v);
}

uint64_t PartMask(int32_t width) {
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

} // namespace

// A letter opens a part and the digits after it give its width; digits before the first letter and
// other characters are skipped.
void TCommonPixelFormat::SetName(std::string_view name) {
    Name = std::string(name);
    std::vector<TConvertPart> parts;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (IsChannelLetter(c))
            parts.push_back({ChannelCode(c), 0});
        else if (c >= '0' && c <= '9' && !parts.empty()) {
            int32_t& width = parts.back().Width;
            // Digits build up the number, so "16" goes 1, then 16. The cap is applied at each
            // digit, which keeps the product from overflowing.
            width = std::min(kMaxPartWidth, width * 10 + (c - '0'));
        }
    }
    // Names list the highest bits first, while converters walk from the lowest. R5G6B5 becomes B,
    // G, R, at bits 0, 5 and 11; A8R8G8B8 becomes the byte order B, G, R, A.
    std::reverse(parts.begin(), parts.end());
    BitsPerPixel = 0;
    HasAlpha = false;
    BitPacked = false;
    for (const TConvertPart& part : parts) {
        BitsPerPixel += part.Width;
        HasAlpha = HasAlpha || part.Channel == kChannelA;
        // One part that is not whole bytes is enough to send the format to the bit converter.
        BitPacked = BitPacked || part.Width % 8 != 0;
    }
    // Rounds up: 12 bits take 2 bytes. A name with no widths still gives 1, as -1 / 8 is 0.
    BytesPerPixel = (BitsPerPixel - 1) / 8 + 1;
    Parts.Count = int32_t(parts.size());
    Parts.Parts = std::move(parts);
}

int32_t TCommonPixelFormat::WidestPart() const {
    int32_t widest = 0;
    for (const TConvertPart& part : Parts.Parts)
        widest = std::max(widest, part.Width);
    return widest;
}

void TDirectConvertor::ConvertLine(void* dst, const void* src, int32_t count) {
    // memmove allows the two lines to overlap or be the same.
    std::memmove(dst, src, size_t(count) * size_t(FBytesPerPixel));
}

TByteConvertor::TByteConvertor(const TCommonPixelFormat* src, const TCommonPixelFormat* dst) {
    // Indexed by channel code; -1 marks a channel the source lacks. If a channel is repeated, its
    // last part is used.
    int32_t sourceIndex[5] = {-1, -1, -1, -1, -1};
    for (int32_t i = 0; i < src->Parts.Count; ++i)
        if (src->Parts.Parts[i].Channel != kChannelX)
            sourceIndex[src->Parts.Parts[i].Channel] = i;
    // From R8G8B8 to A8B8G8R8 the source bytes are B, G, R and the target's R, G, B, A: copies 2
    // to 0, 1 to 1, 0 to 2, and byte 3 is filled with 255. A missing alpha is opaque, other
    // missing channels and X are 0.
    for (int32_t i = 0; i < dst->Parts.Count; ++i) {
        uint8_t channel = dst->Parts.Parts[i].Channel;
        if (channel != kChannelX && sourceIndex[channel] >= 0)
            FConvert.Copies.push_back({uint8_t(sourceIndex[channel]), uint8_t(i)});
        else
            FConvert.Fills.push_back({uint8_t(i), uint8_t(channel == kChannelA ? 255 : 0)});
    }
    // The part count serves as the pixel size because each part is one byte here.
    FConvert.SrcBytes = src->Parts.Count;
    FConvert.DstBytes = dst->Parts.Count;
}

void TByteConvertor::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (int32_t n = 0; n < count; ++n, s += FConvert.SrcBytes, d += FConvert.DstBytes) {
        for (auto [from, to] : FConvert.Copies)
            d[to] = s[from];
        for (auto [to, value] : FConvert.Fills)
            d[to] = value;
    }
}

// Prepares one lookup table per pair of source and target widths, so that ConvertLine needs no
// arithmetic on channel values beyond shifts and masks.
TBitConvertor::TBitConvertor(const TCommonPixelFormat* src, const TCommonPixelFormat* dst) {
    FConvert.Src = src->Parts;
    FConvert.Dst = dst->Parts;
    FConvert.SrcBytes = src->BytesPerPixel;
    FConvert.DstBytes = dst->BytesPerPixel;
    int32_t srcWidth[5] = {}, dstWidth[5] = {};
    for (const TConvertPart& part : src->Parts.Parts)
        srcWidth[part.Channel] = part.Width;
    for (const TConvertPart& part : dst->Parts.Parts)
        dstWidth[part.Channel] = part.Width;
    FConvert.Table.reserve(256);
    int32_t used = 0;
    for (int channel = 1; channel <= 4; ++channel) {
        int32_t sw = srcWidth[channel], dw = dstWidth[channel];
        FConvert.TableOffset[channel] = -1;
        if (sw < 1 || dw < 1) {
            // A missing alpha becomes the target's maximum, 15 for 4 bits; missing colours become
            // 0.
            FConvert.Default[channel] = channel == kChannelA ? uint32_t(PartMask(dw)) : 0;
            continue;
        }
        // Channels with equal widths share a table. R5G6B5 to A8R8G8B8 needs 32 entries for red
        // and blue together and 64 for green, 96 in all.
        for (int earlier = 1; earlier < channel; ++earlier)
            if (FConvert.TableOffset[earlier] >= 0 && srcWidth[earlier] == sw && dstWidth[earlier] == dw)
                FConvert.TableOffset[channel] = FConvert.TableOffset[earlier];
        if (FConvert.TableOffset[channel] >= 0)
            continue;
        FConvert.TableOffset[channel] = used;
        uint32_t entries = uint32_t(1) << sw;
        FConvert.Table.resize(size_t(used) + entries);
        // Entry 0 keeps the zero that resize gave it. Widening fills the low bits with ones, so 5
        // to 8 bits turns 31 into 255 and 1 into 15, and starting at 1 keeps black black.
        // Narrowing drops low bits: 8 to 5 bits turns 255 into 31.
        for (uint32_t v = 1; v < entries; ++v) {
            uint32_t& entry = FConvert.Table[size_t(used) + v];
            if (dw == sw)
                entry = v;
            else if (dw < sw)
                entry = v >> (sw - dw);
            else
                entry = (v << (dw - sw)) | ((uint32_t(1) << (dw - sw)) - 1);
        }
        used += int32_t(entries);
    }
}

void TBitConvertor::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    const TBitConvert& c = FConvert;
    for (int32_t n = 0; n < count; ++n, s += c.SrcBytes, d += c.DstBytes) {
        uint64_t in = ReadPixel(s, c.SrcBytes);
        uint32_t value[5] = {};
        int32_t shift = 0;
        // Parts are stored lowest first, so a running shift finds each one. The value of an X part
        // is taken out too but not used below.
        for (const TConvertPart& part : c.Src.Parts) {
            value[part.Channel] = uint32_t((in >> shift) & PartMask(part.Width));
            shift += part.Width;
        }
        uint64_t out = 0;
        shift = 0;
        for (const TConvertPart& part : c.Dst.Parts) {
            uint64_t v = 0;
            // X bits are written as 0. A negative offset means there is no table, and the
            // constructor's default is used.
            if (part.Channel != kChannelX)
                v = c.TableOffset[part.Channel] < 0
                        ? c.Default[part.Channel]
                        : c.Table[size_t(c.TableOffset[part.Channel]) + value[part.Channel]];
            out |= v << shift;
            shift += part.Width;
        }
        WritePixel(d, c.DstBytes, out);
    }
}

// All three bytes are equal, so the same converter is registered for both the R8G8B8 and the
// B8G8R8 order.
void TAYtoRGBConvertor::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<TFColor*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < count; ++i)
        d[i] = {s[i], s[i], s[i]};
}

void TAYto16Convertor::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t five = s[i] >> 3, green = s[i] >> (8 - FGreenBits);
        // With 6 green bits red starts at bit 11, with 5 at bit 10 and the top bit stays 0. Grey
        // 200 with 6 green bits gives 25, 50, 25, packed as 52825.
        uint32_t v = (five << (5 + FGreenBits)) | (green << 5) | five;
        d[2 * i] = uint8_t(v);
        d[2 * i + 1] = uint8_t(v >> 8);
    }
}

// The colour bytes keep their places, so it serves either channel order as long as both sides
// agree. With alpha 255 premultiplied and plain colours are the same, which is why it is also
// registered for the premultiplied targets.
void TRGBToRGBA::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<TFColorA*>(dst);
    auto* s = static_cast<const TFColor*>(src);
    for (int32_t i = 0; i < count; ++i)
        d[i] = {s[i].B, s[i].G, s[i].R, 255};
}

void TRGBAToRGB::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<TFColor*>(dst);
    auto* s = static_cast<const TFColorA*>(src);
    for (int32_t i = 0; i < count; ++i)
        d[i] = {s[i].B, s[i].G, s[i].R};
}

template <int GreenBits> void T16ToBGR8<GreenBits>::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<TFColor*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    constexpr uint32_t greenMask = (1u << GreenBits) - 1;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[2 * i] | uint32_t(s[2 * i + 1]) << 8;
        // Widens by shifting alone, leaving the low bits 0: a full 31 becomes 248, where a
        // TBitConvertor table gives 255. For 5 green bits the top bit of the pixel is ignored.
        d[i] = {uint8_t((v & 31) << 3), uint8_t(((v >> 5) & greenMask) << (8 - GreenBits)),
                uint8_t(((v >> (5 + GreenBits)) & 31) << 3)};
    }
}

// The template's body is defined here, so both widths are instantiated explicitly for use
// elsewhere.
template class T16ToBGR8<5>;
template class T16ToBGR8<6>;

void TBGRAToPremulBGRA::ConvertLine(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<TFColorA*>(dst);
    auto* s = static_cast<const TFColorA*>(src);
    for (int32_t i = 0; i < count; ++i) {
        TFColorA c = s[i];
        // Alpha 0 clears the colour as well. Alpha 255 is passed through because the shift would
        // darken it: 255 * 255 >> 8 is 254. In between, 200 at alpha 128 becomes 100.
        if (c.A == 0)
            c = {};
        else if (c.A != 255)
            c = {uint8_t(c.B * c.A >> 8), uint8_t(c.G * c.A >> 8), uint8_t(c.R * c.A >> 8), c.A};
        d[i] = c;
    }
}

TCommonPixelFormat* PixelFormatByName(std::string_view name) {
    // Held over both lookup and store, so two threads asking for a new name get the same object.
    // The mutex is not recursive: nothing called under it may come back here or to GetConverter.
    std::lock_guard lock(RegistryLock);
    WideString key = OSTextToWide(name);
    if (auto* format = static_cast<TCommonPixelFormat*>(StoredObject(key)))
        return format;
    auto* format = New<TCommonPixelFormat>();
    format->SetName(name);
    StoreObject(key, format);
    return format;
}

TConvertOperator* GetConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src) {
    std::lock_guard lock(RegistryLock);
    WideString key = ConverterKey(dst, src);
    if (auto* converter = static_cast<TConvertOperator*>(StoredObject(key)))
        return converter;
    // Reached only when the key is new, so registered converters take precedence over generic
    // ones. A null result is not stored, and the next call tries again.
    TConvertOperator* converter = NewGenericConverter(dst, src);
    if (converter)
        StoreObject(key, converter);
    return converter;
}

void RegisterConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src, TConvertOperator* converter) {
    std::lock_guard lock(RegistryLock);
    StoreObject(ConverterKey(dst, src), converter);
}

void InitSysPixelFormat() {
    // Must come first, as MakeFormat and RegisterConverter both use the registry.
    Registry = New<THashList>(251);
    PixelFormatHook = PixelFormatByName;
    PixelFormatY8 = MakeFormat("Y8");
    PixelFormatA8 = MakeFormat("A8");
    PixelFormatR8G8B8 = MakeFormat("R8G8B8");
    PixelFormatA8R8G8B8 = MakeFormat("A8R8G8B8");
    PixelFormatB8G8R8 = MakeFormat("B8G8R8");
    PixelFormatA8B8G8R8 = MakeFormat("A8B8G8R8");
    PixelFormatR5G6B5 = MakeFormat("R5G6B5");
    PixelFormatX1R5G5B5 = MakeFormat("X1R5G5B5");
    PixelFormatX8B8G8R8 = MakeFormat("X8B8G8R8");
    // The lower-case colour letters only keep the name apart from the plain format; the layout is
    // the same.
    PixelFormatA8r8g8b8 = MakeFormat("A8r8g8b8", true);
    PixelFormatA8b8g8r8 = MakeFormat("A8b8g8r8", true);

    for (TCommonPixelFormat* grey : {PixelFormatA8, PixelFormatY8}) {
        RegisterConverter(PixelFormatB8G8R8, grey, New<TAYtoRGBConvertor>());
        RegisterConverter(PixelFormatR8G8B8, grey, New<TAYtoRGBConvertor>());
    }
    for (TCommonPixelFormat* grey : {PixelFormatA8, PixelFormatY8}) {
        RegisterConverter(PixelFormatR5G6B5, grey, New<TAYto16Convertor>(6));
        RegisterConverter(PixelFormatX1R5G5B5, grey, New<TAYto16Convertor>(5));
    }
    RegisterConverter(PixelFormatA8B8G8R8, PixelFormatB8G8R8, New<TRGBToRGBA>());
    RegisterConverter(PixelFormatA8R8G8B8, PixelFormatR8G8B8, New<TRGBToRGBA>());
    RegisterConverter(PixelFormatB8G8R8, PixelFormatA8B8G8R8, New<TRGBAToRGB>());
    RegisterConverter(PixelFormatR8G8B8, PixelFormatA8R8G8B8, New<TRGBAToRGB>());
    RegisterConverter(PixelFormatR8G8B8, PixelFormatR5G6B5, New<TR5G6B5ToBGR8>());
    RegisterConverter(PixelFormatR8G8B8, PixelFormatX1R5G5B5, New<TX1R5G5B5ToBGR8>());
    RegisterConverter(PixelFormatA8r8g8b8, PixelFormatR8G8B8, New<TRGBToRGBA>());
    RegisterConverter(PixelFormatA8b8g8r8, PixelFormatB8G8R8, New<TRGBToRGBA>());
    RegisterConverter(PixelFormatA8r8g8b8, PixelFormatA8R8G8B8, New<TBGRAToPremulBGRA>());
    RegisterConverter(PixelFormatA8b8g8r8, PixelFormatA8B8G8R8, New<TBGRAToPremulBGRA>());
    // Published last, so that callers of the hook find the special converters already in place.
    ConverterHook = GetConverter;
}

void DoneSysPixelFormat() {
    // Hooks and format pointers are cleared before the registry frees the objects behind them, so
    // none is left pointing at a freed format.
    ConverterHook = nullptr;
    PixelFormatHook = nullptr;
    for (TCommonPixelFormat** format :
         {&PixelFormatY8, &PixelFormatA8, &PixelFormatR8G8B8, &PixelFormatA8R8G8B8, &PixelFormatB8G8R8,
          &PixelFormatA8B8G8R8, &PixelFormatR5G6B5, &PixelFormatX1R5G5B5, &PixelFormatX8B8G8R8, &PixelFormatA8r8g8b8,
          &PixelFormatA8b8g8r8})
        *format = nullptr;
    std::lock_guard lock(RegistryLock);
    Registry->ClearAll(true);
    FreeAndNil(Registry);
}
