// Produces the picture of a stored text of 10 lines about 1920 pixels wide (the glyphs of a
// cached vector text at 72 points) through the text producer, against the rasterizer alone
// filling the same glyph outlines at the same places into a coverage buffer of the picture's size.
// The "ratio" counter is the producer's time divided by the rasterizer's.
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "text/TextUnits.h"
#include "text/zvGlyphCache.h"

#include <cstring>

namespace {

constexpr const char16_t* kLines[] = {
    u"The quick brown fox jumps over the lazy dog,",     u"pack my box with five dozen liquor jugs!",
    u"Sphinx of black quartz, judge my vow (1234).",     u"How vexingly quick daft zebras jump; waltz,",
    u"bad nymph, for quick jigs vex. Glib jocks quiz",   u"nymph to vex dwarf. Jackdaws love my big",
    u"sphinx of quartz. The five boxing wizards jump",   u"quickly. Bright vixens jump; dozy fowl quack.",
    u"Quick wafting zephyrs vex bold Jim; waltz, nymph", u"for quick jigs vex Bud. 0987654321 + 42 = ?",
};

TRef<TCachedVectorText> StoredText() {
    TRef<TStringList> lines(New<TStringList>());
    for (const char16_t* line : kLines)
        lines->Add(line);
    TFontParams font = DefaultFontParams();
    font.Size = 65; // about 1920 pixels for the longest line
    TRef<TCachedVectorText> live = CreateCachedVectorText(font, lines.get());
    auto record = MakeRef<TMemoryStream>();
    live->SaveToStream(record.get());
    return LoadCachedVectorText(record.get(), TGlyphSource::Live, {});
}

// Every glyph outline of the text with the offset the producer paints it at (left aligned).
struct TPlacedGlyph {
    TPath Path;
    float X = 0;
    float Y = 0;
};

std::vector<TPlacedGlyph> PlaceGlyphs(TCachedVectorText* text) {
    std::vector<TPlacedGlyph> glyphs;
    const float lineHeight = float(text->Metrics.Ascent + text->Metrics.Descent);
    for (int32_t line = 0; line < text->LineCount; ++line)
        for (int32_t g = 0; g < text->GetGlyphCount(line); ++g) {
            TPlacedGlyph& placed = glyphs.emplace_back();
            text->GetGlyphOutline(line, g, placed.Path);
            placed.X = 1 + float(text->GetGlyphMetrics(line, g).Position);
            placed.Y = 1 + float(line) * lineHeight + float(text->Metrics.Ascent);
        }
    return glyphs;
}

void ProduceStoredText(benchmark::State& state) {
    TRef<TCachedVectorText> text = StoredText();
    auto producer = MakeRef<TTextProducer>();
    producer->SetText(text.get(), false);
    producer->Alignment = 0;
    const TFloatPoint size = GetVectorTextSize(text.get(), 1, 0);
    const int32_t width = int32_t(size.X) + 2;
    const int32_t height = int32_t(size.Y) + 2;
    state.counters["width"] = width;
    const std::vector<TPlacedGlyph> glyphs = PlaceGlyphs(text.get());
    std::vector<uint8_t> coverage(size_t(width) * size_t(height));
    TRef<TOutline> outline(New<TOutline>());
    TRef<TRasterizer> rasterizer(New<TRasterizer>());
    outline->SpanOutput = [&](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* cells) {
        uint8_t* row = coverage.data() + size_t(y) * size_t(width);
        for (int32_t x = first; x <= last; ++x)
            row[x] = uint8_t(std::min<uint16_t>(cells[x], 255));
    };
    const TPlacedGlyph* current = nullptr;
    const TPointMapping mapping = [&](const TFloatPoint& p) { return TFloatPoint{p.X + current->X, p.Y + current->Y}; };
    RunAgainst(
        state,
        [&] {
            TRef<TImage> image = producer->Produce(0xFFFFFFFF, 0x00FFFFFF, 1);
            benchmark::DoNotOptimize(image.get());
        },
        [&] {
            std::memset(coverage.data(), 0, coverage.size());
            const TFloatRect visible{0, 0, float(width), float(height)};
            for (const TPlacedGlyph& g : glyphs) {
                current = &g;
                outline->Reset();
                WalkPath(g.Path, mapping, OutlineSinks(outline.get()), &visible);
                rasterizer->Rasterize(outline.get(), width, height);
            }
            benchmark::DoNotOptimize(coverage.data());
        });
}

} // namespace

BENCHMARK(ProduceStoredText)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits()});
}
