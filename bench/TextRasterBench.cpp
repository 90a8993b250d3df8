// Fills the outlines of 2,000 glyphs (a paragraph of DejaVu Sans at 48 px) into an A8 buffer
// through our path walk, outline and rasterizer, against FreeType's own rasterizer
// (FT_Outline_Render) on the same outlines in the same run. The "ratio" counter is our time
// divided by FreeType's.
#include "bench/BenchRatio.h"
#include "text/zvRasterizer.h"
#include "text/zvRasterizerUtils.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Prepares 2000 glyph outlines once, each in FreeType's form and as a path at the same pixel
// position, and then fills them all with either rasterizer into one shared buffer. TGlyphSet loads
// and places the outlines, and the decompose callbacks turn each into a path after it has been
// moved. FillOurs and FillFreeType only read the set, so loading and conversion stay out of the
// compared work. A set that could not be loaded stays short of its count, and the benchmark is
// then skipped with an error.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphCount = 2000;
constexpr int kPixelSize = 48;
constexpr std::string_view kParagraph = "The quick brown fox jumps over the lazy dog; pack my box with five dozen "
                                        "liquor jugs! Sphinx of black quartz, judge my vow (1234567890).";

// One glyph: FreeType's outline moved so that its ink lies inside a Width x Height buffer with a
// one-pixel margin, and the same outline as our path (y downward).
struct TGlyph {
    // Allocated by FT_Outline_New and freed by TGlyphSet; TGlyph has no destructor for it, so the
    // vector can move glyphs about as it grows without freeing the points.
    FT_Outline Outline{};
    TPath Path;
    int Width = 0;
    int Height = 0;
};

// What the callbacks need through FreeType's untyped user pointer: the path to append to and the
// height for turning y over.
struct TDecomposeState {
    TPath* Path;
    int Height;
};

TDecomposeState* StateOf(void* user) {
    return static_cast<TDecomposeState*>(user);
}

// FreeType's coordinates are in 1/64 pixel with y upward. With Height 40, a point at y = 640 is 10
// pixels above the bottom and lands at 40 - 10 = 30 from the top.
void Add(void* user, const FT_Vector* v, int32_t command) {
    TDecomposeState* s = StateOf(user);
    AddPathPointAt(*s->Path, float(v->x) / 64, float(s->Height) - float(v->y) / 64, command);
}

// Like the other callbacks it returns 0, since any other value makes FT_Outline_Decompose stop
// early.
int MoveTo(const FT_Vector* to, void* user) {
    Add(user, to, kPathMove);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    Add(user, to, kPathLine);
    return 0;
}
// The curve's command goes on its control point, while the end point is added as a line point,
// just as LineTo adds one.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Add(user, control, kPathQuad);
    Add(user, to, kPathLine);
    return 0;
}
// The two control points carry different commands, cubic and then quad, and the end point is again
// a line point; the order of the three calls is what marks the curve.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    Add(user, c1, kPathCubic);
    Add(user, c2, kPathQuad);
    Add(user, to, kPathLine);
    return 0;
}

class TGlyphSet {
public:
    TGlyphSet() {
        if (FT_Init_FreeType(&FLibrary) || FT_New_Face(FLibrary, kFontFile, 0, &FFace) ||
            FT_Set_Pixel_Sizes(FFace, 0, kPixelSize)) {
            std::fprintf(stderr, "cannot load %s\n", kFontFile);
            return;
        }
        // Repeats the paragraph until enough glyphs are stored. Spaces are passed over and a
        // character that fails to load adds nothing, so i can run well past the glyph count.
        for (size_t i = 0; Glyphs.size() < kGlyphCount; ++i) {
            char c = kParagraph[i % kParagraph.size()];
            if (c != ' ')
                AddGlyph(c);
        }
    }
    ~TGlyphSet() {
        // Outlines and face belong to the library, so it goes last.
        for (TGlyph& g : Glyphs)
            FT_Outline_Done(FLibrary, &g.Outline);
        FT_Done_Face(FFace);
        FT_Done_FreeType(FLibrary);
    }

    FT_Library Library() const { return FLibrary; }
    std::vector<TGlyph> Glyphs;
    int MaxArea = 0;

private:
    void AddGlyph(char c) {
        if (FT_Load_Char(FFace, FT_ULong(c), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING))
            return;
        TGlyph& g = Glyphs.emplace_back();
        FT_Outline_New(FLibrary, FFace->glyph->outline.n_points, FFace->glyph->outline.n_contours, &g.Outline);
        FT_Outline_Copy(&FFace->glyph->outline, &g.Outline);
        // The control box also covers the off-curve points, so it may be larger than the ink but
        // never smaller.
        FT_BBox box;
        FT_Outline_Get_CBox(&g.Outline, &box);
        // Rounds down to a whole pixel, also for negative values, and takes one more pixel as
        // margin. For xMin = -10 that is -64 - 64 = -128, and the ink then starts at 118, inside
        // the second pixel.
        FT_Pos left = (box.xMin & ~63) - 64, bottom = (box.yMin & ~63) - 64;
        FT_Outline_Translate(&g.Outline, -left, -bottom);
        // Rounds the far edge up and adds the other margin: with left = -128 and xMax = 1000 the
        // edge becomes 1024, so the width is 1152 / 64 + 1 = 19.
        g.Width = int(((box.xMax + 63) & ~63) - left) / 64 + 1;
        g.Height = int(((box.yMax + 63) & ~63) - bottom) / 64 + 1;
        MaxArea = std::max(MaxArea, g.Width * g.Height);
        TDecomposeState state{&g.Path, g.Height};
        FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        // Has to follow the translation and the height, so that the path gets the moved points and
        // the right flip.
        FT_Outline_Decompose(&g.Outline, &funcs, &state);
    }

    FT_Library FLibrary = nullptr;
    FT_Face FFace = nullptr;
};

const TGlyphSet& Glyphs() {
    static TGlyphSet set;
    return set;
}

TFloatPoint Identity(const TFloatPoint& p) {
    return p;
}

void FillOurs(const TGlyphSet& set, std::vector<uint8_t>& buffer, TOutline* outline, TRasterizer* rasterizer) {
    int width = 0;
    // Captures width by reference, so one handler serves every glyph; since width is local to this
    // call, the handler is set anew each time. Here last is inclusive and cells is indexed by the
    // column itself.
    outline->SpanOutput = [&](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* cells) {
        uint8_t* row = buffer.data() + size_t(y) * size_t(width);
        for (int32_t x = first; x <= last; ++x)
            row[x] = uint8_t(std::min<uint16_t>(cells[x], 255));
    };
    TPointMapping mapping = Identity;
    for (const TGlyph& g : set.Glyphs) {
        width = g.Width;
        std::memset(buffer.data(), 0, size_t(g.Width * g.Height));
        outline->Reset();
        TFloatRect visible = FloatRect(0, 0, float(g.Width), float(g.Height));
        WalkPath(g.Path, mapping, OutlineSinks(outline), &visible);
        rasterizer->Rasterize(outline, g.Width, g.Height);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void FillFreeType(const TGlyphSet& set, std::vector<uint8_t>& buffer) {
    for (const TGlyph& g : set.Glyphs) {
        std::memset(buffer.data(), 0, size_t(g.Width * g.Height));
        FT_Bitmap bitmap{};
        bitmap.rows = unsigned(g.Height);
        bitmap.width = unsigned(g.Width);
        // Rows are packed without padding, and a positive pitch puts the top row first, which
        // matches the layout FillOurs writes.
        bitmap.pitch = g.Width;
        bitmap.buffer = buffer.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Raster_Params params{};
        params.target = &bitmap;
        params.source = &g.Outline;
        params.flags = FT_RASTER_FLAG_AA;
        FT_Outline_Render(set.Library(), const_cast<FT_Outline*>(&g.Outline), &params);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void FillGlyphOutlines(benchmark::State& state) {
    const TGlyphSet& set = Glyphs();
    if (set.Glyphs.size() < size_t(kGlyphCount)) {
        state.SkipWithError("the test font could not be loaded");
        return;
    }
    // Sized for the largest glyph; smaller ones use and clear only its first Width * Height bytes.
    std::vector<uint8_t> buffer(size_t(set.MaxArea));
    TRef<TOutline> outline(New<TOutline>());
    TRef<TRasterizer> rasterizer(New<TRasterizer>());
    RunAgainst(
        state, [&] { FillOurs(set, buffer, outline.get(), rasterizer.get()); }, [&] { FillFreeType(set, buffer); });
}

} // namespace

BENCHMARK(FillGlyphOutlines)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
