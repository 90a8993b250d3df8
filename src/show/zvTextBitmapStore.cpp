/*
 * Turns a text key into the white bitmap a show draws. Create parses the key into TextParams,
 * fills Text from the show's stored stream or from a live layout, and sizes the store by the
 * result. LoadMipLevel and the measuring methods work from those same two fields, so Create has to
 * run before them. SetGlyphCacheShow stands apart and gives the global font cache the id of the
 * show.
 */
#include "show/zvTextBitmapStore.h"

#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "text/zvTextParams.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds up so that no part of a pixel is cut off, then clamps before the cast: 120.2 gives 121, 0
// gives 1, and a huge side gives kMaxPictureSide instead of overflowing int32_t.
int32_t PictureSide(float side) {
    return int32_t(std::clamp(std::ceil(double(side)), 1.0, double(kMaxPictureSide)));
}

// Reads the show's glyph caches through its file accessor while a cached vector text loads.
class TFileAccessorCacheReader : public TRefObject {
public:
    explicit TFileAccessorCacheReader(TFileAccessor* accessor) : FAccessor(accessor) {}

    void ReadGlyphCache(const WideString& key) const {
        LoadShowGlyphCache(key, [this](const WideString& name) { return FAccessor->OpenStream(name); });
    }

private:
    TFileAccessor* FAccessor; // the store's accessor, alive while it loads
};

// An empty result is no error: Create then lays the text out itself.
TRef<TCachedVectorText> LoadStoredText(TFileAccessor* accessor, const WideString& vectorTextKey) {
    TRef<TStream> stream = accessor->OpenStream(vectorTextKey);
    if (!stream)
        return {};
    TRef<TFileAccessorCacheReader> reader = MakeRef<TFileAccessorCacheReader>(accessor);
    // The callback holds reader by reference, so it may be called only until this function
    // returns.
    return LoadCachedVectorText(stream.get(), TGlyphSource::Show,
                                [&reader](const WideString& key) { reader->ReadGlyphCache(key); });
}

} // namespace

TRef<TMemoryStream> MakeVectorTextStream(const WideString& vectorTextKey) {
    TFontParams font = DefaultFontParams();
    TRef<TStringList> lines(New<TStringList>());
    ParseVectTextKey(vectorTextKey, lines.get(), font);
    TRef<TCachedVectorText> text = CreateCachedVectorText(font, lines.get());
    auto stream = MakeRef<TMemoryStream>();
    text->SaveToStream(stream.get());
    // Writing leaves the position behind the last byte; without the rewind the reader in Create
    // would start at the end.
    stream->SetPosition(0);
    return stream;
}

void TTextBitmapStore::Create(const WideString& textKey, TFileAccessor* accessor, TLoadHookFactory factory,
                              void* factoryData, TCommonPixelFormat* format) {
    // The stored stream is looked up with the case markers still in the key; they are decoded only
    // where the text is parsed or laid out.
    const WideString vectorTextKey = MakeVectTextKey(textKey);
    TextParams = DefaultTextParams();
    TRef<TStringList> lines(New<TStringList>());
    ParseTextParams(DecodeCaseMarkers(textKey), lines.get(), TextParams);
    if (accessor)
        Text = LoadStoredText(accessor, vectorTextKey);
    // Reached without an accessor, without a stored stream, and when loading the stored one gave
    // nothing.
    if (!Text) {
        TRef<TMemoryStream> made = MakeVectorTextStream(DecodeCaseMarkers(vectorTextKey));
        Text = LoadCachedVectorText(made.get(), TGlyphSource::Live, {});
    }
    // The measurement needs both Text and TextParams, so the base store can be created only now.
    const TFloatPoint size = GetTextSize();
    TSysBitmapStore::Create(textKey, factory, factoryData, format, {PictureSide(size.X), PictureSide(size.Y)});
}

TFloatPoint TTextBitmapStore::GetTextSize() {
    return GetVectorTextSize(Text.get(), TextParams.Scale, float(TextParams.LineSpacing));
}

TFloatRect TTextBitmapStore::GetTextBounds(double scale) {
    return GetVectorTextBounds(Text.get(), scale == 0 ? TextParams.Scale : scale, float(TextParams.LineSpacing));
}

double TTextBitmapStore::GetLineHeight() {
    return GetVectorTextLineHeight(Text.get(), TextParams.Scale);
}

void TTextBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
    if (level != 0)
        return;
    auto producer = MakeRef<TTextProducer>();
    producer->SetText(Text.get(), false);
    producer->Alignment = TextParams.Alignment;
    producer->LineSpacing = float(TextParams.LineSpacing);
    TRef<TImage> image = producer->ProduceEx(
        0xFFFFFFFF, 0x00FFFFFF, TextParams.Scale, (TextParams.Style & kFontUnderline) != 0,
        (TextParams.Style & kFontStrikeOut) != 0, {TextParams.OffsetX, TextParams.OffsetY}, u"txtbitmapstore");
    if (!image)
        return;
    GetTags()->Add(New<TRectListWrapper>(producer->LineRects));
    // The result gets a bitmap of its own because image is let go when this method returns. On the
    // early exits above, result stays as the caller passed it.
    result = {image->GetBitmap()->Clone(), true, 0};
}

void SetGlyphCacheShow(TFileAccessor* accessor, const WideString& showPath) {
    WideString id = showPath;
    if (TRef<TStream> stream = accessor ? accessor->OpenStream(u"ExeGUID") : TRef<TStream>()) {
        try {
            const int32_t length = stream->ReadInteger();
            // The length counts 16-bit characters, so 38 needs 76 remaining bytes; the product is
            // 64-bit so that a large length cannot wrap. A length that fails the test leaves the
            // path as the id.
            if (length > 0 && int64_t(length) * 2 <= stream->GetRemaining()) {
                WideString guid(size_t(length), u'\0');
                stream->ReadWideChars(guid, 1, length);
                // Assigned only after the whole read, so an exception halfway still leaves the
                // path in id.
                id = guid;
            }
        } catch (const std::exception& error) {
            GetLog()->Write(u"The show's \"ExeGUID\" cannot be read (" + UTF8ToWide(error.what()) +
                            u"); its path names it");
        }
    }
    GlobalFontCache()->SetShowId(id);
}
