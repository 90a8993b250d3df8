// Stored glyph records: the input is a glyph cache record of the font "F:" (its length in the first
// two bytes) followed by a cached vector text record. Neither reader fails on any input; a text
// read whole writes back the very bytes it was read from; a text of a sensible size paints.
#include "tests/fuzz/TextFuzzSupport.h"
#include "text/zvGlyphCache.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartTextFuzzUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t split = std::min(size - 2, size_t(data[0] | (data[1] << 8)));
    TRef<TMemoryStream> cacheRecord = FuzzStream(data + 2, split);
    TRef<TMemoryStream> textRecord = FuzzStream(data + 2 + split, size - 2 - split);

    GlobalFontCache()->Clear();
    LoadShowGlyphCache(u"F:", [&](const WideString&) { return TRef<TStream>::Share(cacheRecord.get()); });
    FuzzCheck(bool(GlobalFontCache()->FindGlyphCache(TGlyphSource::Show, u"F:")), "the key is entered once opened");

    TRef<TCachedVectorText> text = LoadCachedVectorText(textRecord.get(), TGlyphSource::Show, {});
    if (!text)
        return 0;
    const int64_t readBytes = textRecord->GetPosition();
    auto written = MakeRef<TMemoryStream>();
    text->SaveToStream(written.get());
    FuzzCheck(written->GetSize() == readBytes &&
                  std::memcmp(written->Memory(), textRecord->Memory(), size_t(readBytes)) == 0,
              "a text writes back the bytes it was read from");

    const TFloatPoint picture = GetVectorTextSize(text.get(), 0.25, 0);
    // Overhangs and ink beyond the line boxes widen the picture too: paint only small ones.
    size_t glyphs = 0;
    bool small = std::abs(text->Metrics.Ascent) < 1024 && std::abs(text->Metrics.Descent) < 1024;
    for (int32_t i = 0; i < text->LineCount; ++i) {
        glyphs += text->Lines[size_t(i)].Glyphs.size();
        const TLineMetrics m = text->GetLineMetrics(i);
        small = small && std::abs(int64_t(m.A)) < 1024 && std::abs(int64_t(m.C)) < 1024 && m.Ascent < 1024 &&
                m.Descent < 1024;
    }
    if (picture.X * picture.Y > 256 * 256 || glyphs > 64 || !small)
        return 0;
    auto producer = MakeRef<TTextProducer>();
    producer->SetText(text.get(), false);
    TRef<TImage> image = producer->Produce(0xFFFFFFFF, 0xFF000000, 0.25);
    FuzzCheck(image && image->Params.Width >= 2 && image->Params.Height >= 1, "a picture is made");
    return 0;
}
