/*
 * Loads pictures from a container of key and value strings followed by a deflated BMP.
 * LoadGfxStore checks the magic, lets TGfxImage read the fields and peek at the size inside the
 * payload, and puts the image into a store. Pixels are decoded only when level 0 is first asked
 * for; GetBitmap then drops the payload and keeps either the decoded bitmap or a green one.
 * LevelSize must be settled during Load, because the store is created with it before any decoding.
 */
#include "imaging/SysGfxLoader.h"

#include "base/zpStringUtils.h"
#include "base/zpZLib.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/zvBitmapLoader.h"
#include "imaging/zvPixelFormat.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kGfxMagic[4] = {'Z', 'V', 'G', 'F'};
constexpr uint32_t kFailureColor = 0xFF00FF00;
// Room beyond width x height x 4 for the BMP headers, a palette and row padding.
constexpr int64_t kInflateSlack = 65536;
// Decode memory per payload byte: the inflated BMP and the bitmap, 8 bytes a pixel. The densest
// real payloads are drawings and cut-outs with large flat or transparent areas, whose 32-bit
// pixels deflate to about 100:1; plain pictures, which reach deflate's 1032:1, fit the floor up to
// 8M pixels.
constexpr int64_t kPayloadBytesPerFileByte = 256;
constexpr int64_t kDecodeBytesPerPixel = 8;
// A damaged payload shows a green picture of the header's size, halved until it is this small.
constexpr int64_t kFailurePixels = 65536;
// The BMP file header and the information header up to the height.
constexpr int32_t kBmpSizeHeader = 26;

// Halving rounds up, so a positive side never reaches 0. 1000 x 1000 becomes 500 x 500 and then
// 250 x 250, which is 62500 pixels.
TSize FailureSize(int32_t width, int32_t height) {
    while (int64_t(width) * height > kFailurePixels) {
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    return {width, height};
}

// 0 marks a byte that cannot start a character: a continuation byte, C0 and C1, which would only
// begin overlong forms, and F5 upwards, beyond U+10FFFF.
int SequenceLength(uint8_t lead) {
    return lead < 0x80                    ? 1
           : lead >= 0xC2 && lead <= 0xDF ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// Well-formed UTF-8 in the forms the decoder takes, so that bad bytes from a file refuse the text
// instead of failing inside the decoder.
bool IsWellFormedUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const int length = SequenceLength(uint8_t(bytes[i]));
        if (length == 0 || bytes.size() - i < size_t(length))
            return false;
        uint32_t value = uint8_t(bytes[i]) & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const uint8_t b = uint8_t(bytes[i + size_t(k)]);
            if ((b & 0xC0) != 0x80)
                return false;
            value = value << 6 | (b & 0x3F);
        }
        // The lead byte alone does not bound the four-byte forms: F0 8F BF BF would give 0xFFFF
        // and F4 90 80 80 would give 0x110000.
        if (length == 4 && (value <= 0xFFFF || value > 0x10FFFF))
            return false;
        i += size_t(length);
    }
    return true;
}

bool ParseInteger(const WideString& text, int32_t& value) {
    std::string ascii;
    for (char16_t c : text) {
        // Without this test the narrowing below would turn U+0131 into the digit 1.
        if (c > 0x7F)
            return false;
        ascii.push_back(char(c));
    }
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be one number that fits 32 bits; spaces, a plus sign or trailing
    // characters refuse it.
    return error == std::errc() && end == last && !ascii.empty();
}

} // namespace

// Moves the stream past the magic, so a caller that only tests has to set the position back.
bool HasGfxMagic(TStream* stream) {
    char magic[4];
    return stream->Read(magic, 4, 4, 0) == 4 && std::memcmp(magic, kGfxMagic, 4) == 0;
}

bool ReadGfxString(TStream* stream, WideString& text) {
    text.clear();
    if (stream->GetRemaining() < 2)
        return false;
    const uint16_t length = stream->ReadWord();
    if (length == 0)
        return true;
    std::string bytes(length, '\0');
    if (stream->Read(bytes.data(), length, length, 0) != length)
        return true;
    if (!IsWellFormedUtf8(bytes))
        return false;
    text = UTF8ToWide(bytes);
    return true;
}

// ---- TGfxImage

void TGfxImage::Dispose() {
    if (Fields)
        Fields->ClearAll(true);
    Fields.Reset();
    Bitmap.Reset();
    Payload.Reset();
    TRefObject::Dispose();
}

// A key may occur several times; the first value in its list counts. The cast holds because
// ReadFields adds nothing but TFieldValue objects.
TFieldValue* TGfxImage::FindField(const WideString& key) {
    TKeyItem* item = nullptr;
    if (!Fields->Find(key, item) || item->Count() == 0)
        return nullptr;
    return static_cast<TFieldValue*>(item->First());
}

bool TGfxImage::GetText(const WideString& key, WideString& text) {
    TFieldValue* field = FindField(key);
    if (field)
        text = field->Value;
    return field != nullptr;
}

bool TGfxImage::GetInteger(const WideString& key, int32_t& value) {
    TFieldValue* field = FindField(key);
    return field && ParseInteger(field->Value, value);
}

bool TGfxImage::ReadFields(TStream* stream) {
    if (!HasGfxMagic(stream) || stream->GetRemaining() < 2)
        return false;
    const uint16_t count = stream->ReadWord();
    for (uint16_t i = 0; i < count; ++i) {
        WideString key, value;
        if (!ReadGfxString(stream, key) || !ReadGfxString(stream, value))
            return false;
        Fields->FindOrAdd(key)->Add(New<TFieldValue>(std::move(value)));
    }
    // These four fields are required; other keys are merely kept. The size test stands last
    // because it needs Width and Height already parsed.
    return GetText(u"File", File) && GetInteger(u"Width", Width) && GetInteger(u"Height", Height) &&
           GetInteger(u"OriginalSize", OriginalSize) && IsPictureSizeAllowed(Width, Height);
}

// Takes a copy of the rest of the stream, so decoding can wait until after the caller's stream is
// gone.
bool TGfxImage::ReadPayload(TStream* stream) {
    const int64_t remaining = stream->GetRemaining();
    if (remaining < 0 || remaining > TMemoryStream::kMaxSize)
        return false;
    TRef<TMemoryStream> copy = MakeRef<TMemoryStream>();
    if (copy->CopyFrom(stream, remaining) != remaining)
        return false;
    Payload.Reset(copy.Detach());
    return true;
}

// Inflates only the payload's first bytes: the size its BMP claims becomes level 0's when the
// decode fits the payload's budget.
bool TGfxImage::PeekPayloadSize() {
    uint8_t head[kBmpSizeHeader];
    try {
        Payload->SetPosition(0);
        TRef<TInflateStream> inflater = MakeRef<TInflateStream>(Payload.get(), -1);
        if (inflater->Read(head, kBmpSizeHeader, kBmpSizeHeader, 0) != kBmpSizeHeader || head[0] != 'B' ||
            head[1] != 'M')
            return false;
    } catch (const Exception&) {
        LogCurrentException("Picture container: the payload's size not read");
        return false;
    }
    // A BMP stores a negative height for top-down rows. Widening before abs matters, as the
    // smallest 32-bit value has no positive counterpart in 32 bits.
    const int64_t width = ReadInt32LE(head, 18), height = std::abs(int64_t(ReadInt32LE(head, 22)));
    const int64_t budget = PictureBudget(Payload->GetSize(), kPayloadBytesPerFileByte);
    if (!IsPictureSizeAllowed(width, height) || width * height * kDecodeBytesPerPixel > budget)
        return false;
    LevelSize = {int32_t(width), int32_t(height)};
    return true;
}

bool TGfxImage::Load(TStream* stream, const WideString& name, bool headerOnly) {
    const int64_t start = stream->GetPosition();
    if (!ReadFields(stream) || (!headerOnly && !ReadPayload(stream))) {
        stream->SetPosition(start);
        return false;
    }
    // PeekPayloadSize sets LevelSize itself on success. A header-only load has no payload to peek
    // at and takes the header's size; a payload that fails the peek gets the size of the green
    // picture.
    FDecodable = !headerOnly && PeekPayloadSize();
    if (!FDecodable)
        LevelSize = headerOnly ? TSize{Width, Height} : FailureSize(Width, Height);
    PixelFormat = PixelFormatA8R8G8B8;
    Name = name;
    return true;
}

// A bitmap of LevelSize, or none.
void TGfxImage::Decode() {
    try {
        const int64_t budget = PictureBudget(Payload->GetSize(), kPayloadBytesPerFileByte);
        Payload->SetPosition(0);
        // The cap follows from the peeked size: 100 x 100 allows 40000 + 65536 = 105536 bytes.
        // ReadBmp then gets only what the inflated data leaves of the budget.
        TRef<TStream> bmp(InflateWhole(Payload.get(), int64_t(LevelSize.Width) * LevelSize.Height * 4 + kInflateSlack));
        Bitmap.Reset(ReadBmp(bmp.get(), budget - bmp->GetSize()));
        // The store already has LevelSize as the size of level 0, so a bitmap of another size is
        // dropped and GetBitmap supplies the green one.
        if (Bitmap && Bitmap->Size() != LevelSize)
            Bitmap.Reset();
    } catch (const Exception&) {
        LogCurrentException("Picture container: the payload not decoded");
        Bitmap.Reset();
    }
}

// Decodes at most once: the payload goes whether or not decoding worked, and later calls return
// the kept bitmap. After a header-only load there is neither, and the result is null.
TDirectBitmap* TGfxImage::GetBitmap() {
    if (Bitmap || !Payload)
        return Bitmap.get();
    if (FDecodable)
        Decode();
    Payload.Reset();
    if (!Bitmap) {
        Bitmap = MakeRef<TDirectBitmap>(LevelSize.Width, LevelSize.Height, PixelFormatA8R8G8B8);
        Bitmap->FillRect({0, 0, LevelSize.Width, LevelSize.Height}, kFailureColor);
    }
    return Bitmap.get();
}

// ---- store and loader

void TGfxBitmapStore::Create(const WideString& name, TLoadHookFactory factory, void* factoryData, TGfxImage* image) {
    TSysBitmapStore::Create(name, factory, factoryData, PixelFormatA8R8G8B8, image->LevelSize);
    Image = TRef<TGfxImage>::Share(image);
}

void TGfxBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
    if (level == 0)
        result = {Image->GetBitmap(), false, 0};
}

TBitmapStore* LoadGfxStore(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                           void* factoryData) {
    const int64_t start = stream->GetPosition();
    const bool magic = HasGfxMagic(stream);
    // Load reads the magic again, and after a mismatch the caller gets the stream back where it
    // was.
    stream->SetPosition(start);
    if (!magic)
        return nullptr;
    TRef<TGfxImage> image = MakeRef<TGfxImage>();
    if (!image->Load(stream, name, false))
        return nullptr;
    TBitmapStore* store = New<TGfxBitmapStore>(name, factory, factoryData, image.get());
    // Freed only on success; after a null result the stream stays with the caller.
    if (ownsStream)
        Free(stream);
    return store;
}

// Ordinary pictures share some of these extensions; the magic test in LoadGfxStore turns them
// down.
void InitGfxLoader() {
    RegisterImageLoader(LoadGfxStore, {u".zvgfx", u".bmp", u".dib", u".png", u".gif|framesatlas"});
}
