// Pins the exact coverage the rasterizer gives for a fixed set of varied outlines: every span
// (row, range and cells) is folded into an FNV-1a checksum, so that any change of an output
// value, however small, fails.
#include "text/zvRasterizer.h"
#include "text/zvRasterizerUtils.h"
#include "text/zvSvgUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using TContours = std::vector<std::vector<TFloatPoint>>;

// The hash starts from the FNV-1a offset basis, which is 0xcbf29ce484222325 in hexadecimal. A
// shape that gives no spans therefore keeps this value, as the case "wholly outside" expects.
struct TChecksum {
    uint64_t Hash = 14695981039346656037ull;

    // Takes the bytes from the lowest up by shifting, so the result doesn't depend on the byte
    // order of the machine. Zero bytes count as well, because the multiplication still changes the
    // hash.
    void Add(uint32_t value) {
        for (int k = 0; k < 4; ++k) {
            Hash ^= (value >> (8 * k)) & 0xFF;
            Hash *= 1099511628211ull;
        }
    }
};

// A fixed pseudo-random sequence, the same on every platform.
class TRandom {
public:
    explicit TRandom(uint32_t seed) : FState(seed) {}
    uint32_t Next() {
        // Unsigned overflow wraps, so the state is always taken modulo 2 to the 32nd. The low bits
        // of such a generator repeat after short cycles, so the lowest 8 are dropped. Changing a
        // constant here changes all random outlines and their checksums.
        FState = FState * 1664525u + 1013904223u;
        return FState >> 8;
    }
    // A value in lo..hi on a grid of 1/grid.
    float Range(float lo, float hi, int grid) {
        // Both ends can occur: 0 to 32 on a grid of 64 has 2048 steps, and the remainder runs from
        // 0 to 2048. A step count that isn't whole is cut down, so the result stays at or below
        // hi.
        uint32_t steps = uint32_t((hi - lo) * float(grid));
        return lo + float(Next() % (steps + 1)) / float(grid);
    }

private:
    uint32_t FState;
};

TContours RandomContours(uint32_t seed, int contours, int points, float lo, float hi, int grid) {
    TRandom random(seed);
    TContours result(static_cast<size_t>(contours));
    // The order of the draws is part of the data. Values in a braced list are evaluated from left
    // to right, so x is drawn before y with any compiler; as arguments of a function call they
    // could swap and change the checksums.
    for (auto& contour : result)
        for (int k = 0; k < points; ++k)
            contour.push_back({random.Range(lo, hi, grid), random.Range(lo, hi, grid)});
    return result;
}

// The star polygon {n/step} around (cx, cy): self-intersecting, with windings up to step.
TContours Star(float cx, float cy, float radius, int n, int step) {
    std::vector<TFloatPoint> contour;
    for (int k = 0; k < n; ++k) {
        // Jumps step corners ahead each time: 7/3 visits corners 0, 3, 6, 2, 5, 1, 4. All corners
        // are reached in one contour only if n and step have no common divisor, which holds for
        // the stars used here.
        double angle = 2 * M_PI * double(k * step % n) / double(n);
        contour.push_back({cx + float(radius * std::cos(angle)), cy + float(radius * std::sin(angle))});
    }
    return {contour};
}

// Every rectangle runs in the same direction, so where two overlap the windings add up to 2.
// Non-zero keeps such a place filled and even-odd empties it.
TContours Rectangles(std::initializer_list<TFloatRect> rects) {
    TContours result;
    for (const TFloatRect& r : rects)
        result.push_back({{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}});
    return result;
}

using TFeed = std::function<void(TOutline*, const TFloatRect&)>;

TFeed Polygons(TContours contours, bool closeExplicitly = true) {
    // The contours are captured by value because the feed runs later, after the arguments of
    // Polygons are gone.
    return [contours, closeExplicitly](TOutline* outline, const TFloatRect&) {
        for (const auto& contour : contours) {
            outline->MoveTo(contour.front());
            for (size_t k = 1; k < contour.size(); ++k)
                outline->AddPoint(contour[k]);
            // Without this point the contour stays open, and the closing edge is left to the
            // outline itself.
            if (closeExplicitly)
                outline->AddPoint(contour.front());
        }
    };
}

// SVG path data, scaled and moved, with its curves flattened by the painter's path walk.
TFeed Svg(std::string data, float scale = 1, float dx = 0, float dy = 0) {
    return [data, scale, dx, dy](TOutline* outline, const TFloatRect& visible) {
        TPath path;
        SvgPathToPath(data, path);
        // A failed assertion returns from this lambda only. The caller goes on and rasterizes an
        // empty outline, so its checksum fails as well.
        ASSERT_GT(path.Count, 0) << data;
        // Scales first and moves afterwards. The glyph O at scale 2.4, moved by 0.3, has its right
        // side at 19 * 2.4 + 0.3 = 45.9, inside its width of 50.
        TPointMapping mapping = [=](const TFloatPoint& p) { return FloatPoint(p.X * scale + dx, p.Y * scale + dy); };
        WalkPath(path, mapping, OutlineSinks(outline), &visible);
    };
}

// One outline with the raster size it is drawn at. The two checksums are equal where both rules
// fill the same places, and differ where windings of the same direction overlap.
struct TCase {
    const char* Name;
    TFeed Feed;
    int32_t Width, Height;
    uint64_t NonZero; // checksum under the non-zero winding rule
    uint64_t EvenOdd; // and under even-odd
};

// The inner contour runs against the outer one, so the winding in the hole is 0 and both rules
// leave it empty.
const char* const kGlyphO = "M 10,2 C 4.5,2 1,6.5 1,12 C 1,17.5 4.5,22 10,22 C 15.5,22 19,17.5 19,12 C 19,6.5 "
                            "15.5,2 10,2 Z M 10,5 C 13,5 15.5,8 15.5,12 C 15.5,16 13,19 10,19 C 7,19 4.5,16 4.5,12 "
                            "C 4.5,8 7,5 10,5 Z";
// A single contour made of quadratic curves and one straight line, while the O above uses cubic
// curves only.
const char* const kGlyphS = "M 16,4 Q 13,2 10,2 Q 3,2 3,7.5 Q 3,11 9,12.5 Q 14.5,14 14.5,16.5 Q 14.5,19.5 10,19.5 "
                            "Q 6,19.5 3,17 L 3,20.5 Q 6.5,22 10,22 Q 18,22 18,16.2 Q 18,12.5 11.5,10.8 Q 6.5,9.5 "
                            "6.5,7.3 Q 6.5,4.5 10.5,4.5 Q 13.5,4.5 16,6.5 Z";
// Crosses itself and uses relative and smooth curve commands. Its first and last parts have no
// closing command, so the walk also has to deal with open contours.
const char* const kLoops = "M 2,2 C 40,40 -20,40 18,2 M 5,30 c 30,-20 -10,-20 20,0 s 10,10 -20,-5 z "
                           "M 30,5 q 20,30 -10,25 t 10,-20 t -5,10";

std::vector<TCase> Cases() {
    // Built once, so that the closed and the unclosed case get the very same points and must share
    // their checksums. With 16 subpixels to a pixel, a grid of 32 puts every odd step exactly
    // halfway between two subpixels, where the rounding rule decides.
    TContours fine = RandomContours(11, 1, 300, -3, 67, 32);
    // After a deliberate change of the coverage, both checksums of each affected case have to be
    // replaced. An entry that changes under one rule only points to the fill rule rather than to
    // the edges.
    return {
        {"random polygon, 40 edges", Polygons(RandomContours(1, 1, 40, 0, 32, 64)), 32, 32, 0x2aff9b1b48499578ull,
         0x653407aee819c1f4ull},
        {"random polygon on the tie grid", Polygons(RandomContours(2, 1, 60, 0, 24, 32)), 24, 24, 0x6c592c1639b7b5beull,
         0x05640af7ffbd37d2ull},
        {"three random contours", Polygons(RandomContours(3, 3, 25, -4, 36, 16)), 32, 32, 0xfbc842eb4f4321e9ull,
         0x8bf431f0cd8464f4ull},
        {"random polygon past every side", Polygons(RandomContours(4, 1, 80, -20, 60, 7)), 40, 40,
         0x1533b452e4e89052ull, 0x940c1cef89f05a15ull},
        {"large random polygon", Polygons(RandomContours(5, 1, 250, -10, 330, 1000)), 320, 240, 0x8bc050255533389bull,
         0x2b52e161add1127aull},
        {"fine random polygon", Polygons(fine), 64, 64, 0x903d36b30d68ba10ull, 0x353466ccc1b038a9ull},
        {"fine random polygon, unclosed", Polygons(fine, false), 64, 64, 0x903d36b30d68ba10ull, 0x353466ccc1b038a9ull},
        {"star 7/3", Polygons(Star(16, 16, 14.3f, 7, 3)), 32, 32, 0x39a383fd7cfcf0b5ull, 0xf1b72150570d4b0eull},
        {"star 11/5 at a corner", Polygons(Star(0.3f, 0.6f, 20, 11, 5)), 24, 24, 0xd76df5d53dabe75aull,
         0xa58c9df7ff2746cdull},
        {"star 5/2 cut at the bottom right", Polygons(Star(20, 20, 9.7f, 5, 2)), 25, 23, 0x5a424ef414fa21e9ull,
         0x8946143dfe946407ull},
        {"overlapping rectangles",
         Polygons(Rectangles({{1.2f, 1.3f, 9.7f, 6.1f}, {4.5f, 0.5f, 12.25f, 9.9f}, {2, 3, 6, 12}})), 16, 16,
         0x854e98f9804bfb61ull, 0xea860e470416af51ull},
        {"rectangles far apart", Polygons(Rectangles({{1, 1, 3, 2.5f}, {2.5f, 40.2f, 5, 41}, {0, 90, 4, 97}})), 8, 100,
         0xdbeb2d5f99fc8502ull, 0xdbeb2d5f99fc8502ull},
        {"band from far left", Polygons(Rectangles({{-50, 2.3f, 3.4f, 5.7f}})), 8, 8, 0x6203b6ae436c9915ull,
         0x6203b6ae436c9915ull},
        {"shape above the top", Polygons(Rectangles({{1, -30, 5, 2.6f}, {2, -9, 3, -2}})), 8, 8, 0xe173f51513879f83ull,
         0xe173f51513879f83ull},
        {"wholly outside", Polygons(Rectangles({{-9, 1, -2, 5}, {10, 1, 14, 5}, {1, 9, 5, 12}})), 8, 8,
         0xcbf29ce484222325ull, 0xcbf29ce484222325ull},
        {"tiny triangle", Polygons({{{2.1f, 2.1f}, {2.4f, 2.2f}, {2.2f, 2.45f}}}), 4, 4, 0xd965865542e3dfbeull,
         0xd965865542e3dfbeull},
        {"sliver", Polygons({{{0.5f, 0.5f}, {30.5f, 7.2f}, {30.55f, 7.21f}}}), 32, 8, 0xabbb1c6d9a0b6786ull,
         0xabbb1c6d9a0b6786ull},
        {"vertical and horizontal edges", Polygons({{{1, 1}, {1, 7}, {3, 7}, {3, 3}, {6, 3}, {6, 1}}}), 8, 8,
         0x5d31ec77314bb926ull, 0x5d31ec77314bb926ull},
        {"huge coordinates",
         Polygons({{{-60000000, -50000000}, {50000000, 3.5f}, {7.25f, 60000000}}, {{3, 3}, {3, 5}, {5, 5}}}), 16, 16,
         0xf1b69014077bbd28ull, 0xf1b69014077bbd28ull},
        {"glyph O", Svg(kGlyphO, 2.4f, 0.3f, 0.7f), 50, 56, 0x2a992d1956ca88b4ull, 0x2a992d1956ca88b4ull},
        {"glyph S", Svg(kGlyphS, 2.1f, -0.4f, 1.1f), 40, 50, 0x2ccc7f8860dc4317ull, 0x2ccc7f8860dc4317ull},
        {"glyph O, small", Svg(kGlyphO, 0.45f, 0.1f, 0.2f), 10, 11, 0xecad90298f03912dull, 0xecad90298f03912dull},
        {"glyph S, cut", Svg(kGlyphS, 3, -8, -5), 30, 40, 0xdf59644b4ded9bdaull, 0xdf59644b4ded9bdaull},
        {"curve loops", Svg(kLoops, 1.5f, 0.25f, 0.125f), 60, 60, 0x150eb3221c711d89ull, 0x5aa88f02fb5f94fdull},
    };
}

// The outline has to be complete before it is rasterized, so the feed runs first. The spans then
// arrive through the callback while Rasterize is running, and their order counts too, since each
// one is folded into the same hash.
TChecksum Render(TRasterizer* rasterizer, const TCase& c, uint8_t fillRule) {
    TRef<TOutline> outline(New<TOutline>());
    TChecksum sum;
    outline->FillRule = fillRule;
    // The cells are indexed by the pixel column itself, not from the start of the span, and last
    // is included.
    outline->SpanOutput = [&sum](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* cells) {
        sum.Add(uint32_t(y));
        sum.Add(uint32_t(first));
        sum.Add(uint32_t(last));
        for (int32_t x = first; x <= last; ++x)
            sum.Add(cells[x]);
    };
    c.Feed(outline.get(), FloatRect(0, 0, float(c.Width), float(c.Height)));
    rasterizer->Rasterize(outline.get(), c.Width, c.Height);
    return sum;
}

} // namespace

TEST(RasterizerChecksum, EveryCaseKeepsItsCoverage) {
    TRef<TRasterizer> shared(New<TRasterizer>()); // reused across cases and rules, as painters do
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        for (uint8_t rule : {0, 1}) {
            // The shared rasterizer has already drawn the earlier cases at other sizes. If it
            // disagrees with the fresh one below, something was left over from them; if both agree
            // but miss the stored value, the coverage itself has changed.
            TChecksum reused = Render(shared.get(), c, rule);
            TRef<TRasterizer> fresh(New<TRasterizer>());
            EXPECT_EQ(Render(fresh.get(), c, rule).Hash, reused.Hash) << "rule " << int(rule);
            // Rule 0 is non-zero and 1 is even-odd. The rule is printed as an int because a
            // uint8_t would come out as a character.
            EXPECT_EQ(reused.Hash, rule == 0 ? c.NonZero : c.EvenOdd) << "rule " << int(rule);
        }
    }
}
