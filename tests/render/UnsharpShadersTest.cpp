// Each picture shader drawn into a 4 x 4 target on OpenGL against its formula on the CPU.
#include "render/UnsharpShaders.h"
#include "tests/render/ShaderTestKit.h"

using namespace shadertest;

namespace {

class UnsharpShaders : public ShaderFixture {};

// Colour divided by alpha, 0 where alpha is 0.
double Straight(double c, double a) {
    // The guard keeps infinities and NaN out of the expected colours.
    return a == 0 ? 0 : c / a;
}

// The expected pixel at texture point t: a 3 x 3 blur is subtracted from the centre sample, and
// the difference, scaled by amount, is added back to each colour channel on its own. Alpha is the
// centre's, unchanged.
TVec4 UnsharpOnCpu(const TPicture& p, TVec4 t, double threshold, double amount) {
    // One step is 1/4 because the pictures are 4 x 4; it has to equal the 0.25 passed to the
    // shader as its first constant.
    auto at = [&](double dx, double dy) { return p.Sample(t.X + dx / 4, t.Y + dy / 4); };
    TVec4 c = at(0, 0);
    TVec4 e = at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1);
    TVec4 k = at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1);
    // The weights sum to 1 (4/16 + 4/8 + 1/4), so a uniform area blurs to itself and d is 0 there.
    TVec4 blur = k * (1.0 / 16) + e * (1.0 / 8) + c * 0.25;
    TVec4 d = c - blur;
    // Size decides, not sign, and equality passes. With threshold 0.05 and amount 1.5, a dv of 0.1
    // adds 0.15, while a dv of 0.04 leaves cv as it is.
    auto channel = [&](double cv, double dv) { return std::abs(dv) - threshold >= 0 ? cv + dv * amount : cv; };
    return {channel(c.X, d.X), channel(c.Y, d.Y), channel(c.Z, d.Z), c.W};
}

struct TUnsharpCase {
    const char* Name;
    bool Uniform;
    double Threshold, Amount;
};

TEST_F(UnsharpShaders, UnsharpSharpensWhereTheDifferenceReachesTheThreshold) {
    const TUnsharpCase cases[] = {
        {"identity at threshold and amount 0", false, 0, 0},
        {"sharpening", false, 0.05, 1.5},
        {"uniform area for any amount", true, 0, 3},
    };
    UseShader(FindUnsharpShader("unsharp"));
    for (const TUnsharpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPicture picture = c.Uniform ? TPicture{4, 4, std::vector<uint32_t>(16, 0xC0804020)} : VariedPicture(1);
        BindPicture(0, picture);
        Constants({{0.25, 0.25, 0, 0}, {c.Threshold, 0, 0, 0}, {c.Amount, 0, 0, 0}});
        DrawAndCompare(0xFFFFFFFF,
                       [&](TVec4 t0, TVec4, TVec4) { return UnsharpOnCpu(picture, t0, c.Threshold, c.Amount); });
    }
}

TEST_F(UnsharpShaders, GaussBlurTakesSevenClampedTapsAlongItsAxis) {
    // X, Y and Z count twice and W once, so each set sums to 1, as in 2 x (0.3 + 0.1 + 0.05) +
    // 0.1. The first set keeps only the centre tap and must return the picture itself.
    const TVec4 weights[] = {{0, 0, 0, 1}, {0.065722, 0.108356, 0.17865, 0.294544}, {0.3, 0.1, 0.05, 0.1}};
    TPicture picture = VariedPicture(2);
    for (const char* name : {"gauss_blur_h7", "gauss_blur_v7"}) {
        // Character 11 is the one after "gauss_blur_", h or v.
        bool vertical = name[11] == 'v';
        UseShader(FindUnsharpShader(name));
        BindPicture(0, picture);
        for (const TVec4& w : weights) {
            SCOPED_TRACE(std::string(name) + " weight " + std::to_string(w.X));
            Constants({w, {0.25, 0, 0, 0}});
            DrawAndCompare(0xFFFFFFFF, [&](TVec4 t0, TVec4, TVec4) {
                auto tap = [&](int k) {
                    // Fresh copies for each tap, because the next line assigns the moved
                    // coordinate through the conditional. From 0.125, tap -3 lands on -0.625 and
                    // is clamped to 0.
                    double u = t0.X, v = t0.Y;
                    (vertical ? v : u) = std::clamp((vertical ? v : u) + k * 0.25, 0.0, 1.0);
                    return picture.Sample(u, v);
                };
                return (tap(-3) + tap(3)) * w.X + (tap(-2) + tap(2)) * w.Y + (tap(-1) + tap(1)) * w.Z + tap(0) * w.W;
            });
        }
    }
}

TEST_F(UnsharpShaders, GaussMixBlendsTheBigPictureTowardTheSmallOne) {
    TPicture big = VariedPicture(3), small = VariedPicture(4);
    UseShader(FindUnsharpShader("gauss_mix"));
    BindPicture(0, big);
    BindPicture(1, small);
    // A weight other than 0.5 lets swapped pictures show, which an even mix would hide.
    Constants({{0.3, 0, 0, 0}});
    DrawAndCompare(0xFFFFFFFF, [&](TVec4 t0, TVec4 t1, TVec4) {
        return Lerp(big.Sample(t0.X, t0.Y), small.Sample(t1.X, t1.Y), 0.3);
    });
}

TEST_F(UnsharpShaders, PremultipliedCombinationsGiveZeroWhereTheDivisorAlphaIsZero) {
    TPicture a = VariedPicture(5), b = VariedPicture(6);
    using TFormula = std::function<TVec4(TVec4 k, TVec4 m, TVec4 v)>;
    const std::pair<const char*, TFormula> shaders[] = {
        {"premul",
         [](TVec4 k, TVec4 m, TVec4 v) {
             TVec4 c = k * m;
             // The divisor is the product's alpha before v.W scales it; dividing by the scaled
             // alpha would brighten the colour.
             return TVec4{Straight(c.X, c.W), Straight(c.Y, c.W), Straight(c.Z, c.W), c.W * v.W};
         }},
        {"premul2",
         [](TVec4 k, TVec4 m, TVec4 v) {
             TVec4 c = k * TVec4{Straight(m.X, m.W), Straight(m.Y, m.W), Straight(m.Z, m.W), m.W};
             c.W *= v.W;
             return c;
         }},
        {"premul3",
         [](TVec4 k, TVec4 m, TVec4 v) {
             // grey is 1 when the three channels are equal and 0 when two of them differ by 1:
             // (0.5, 0.5, 0.5) turns the mask white, (1, 0, 0) leaves it as k.
             double grey = (1 - std::abs(k.X - k.Y)) * (1 - std::abs(k.Y - k.Z)) * (1 - std::abs(k.Z - k.X));
             TVec4 mask = Lerp(k, {1, 1, 1, 1}, grey);
             // Has to follow the blend, which writes W too; the mask's alpha is the largest
             // channel of k.
             mask.W = std::max({k.X, k.Y, k.Z});
             TVec4 c = m * mask;
             // Divided by m.W and not c.W, so the mask's own alpha is not divided out.
             return TVec4{Straight(c.X, m.W), Straight(c.Y, m.W), Straight(c.Z, m.W), c.W * v.W};
         }},
    };
    for (const auto& [name, formula] : shaders) {
        SCOPED_TRACE(name);
        UseShader(FindUnsharpShader(name));
        BindPicture(0, a);
        BindPicture(1, b);
        DrawAndCompare(0xB0FFFFFF, [&](TVec4 t0, TVec4 t1, TVec4 v) {
            return formula(a.Sample(t0.X, t0.Y), b.Sample(t1.X, t1.Y), v);
        });
    }
}

TEST_F(UnsharpShaders, ColorGradingBlendsTwoLookupVolumesOfThePictureTimesTheVertexColour) {
    TPicture picture = VariedPicture(7);
    const TLinearVolume first{{255, 0, 0}, {-8, 8, 8}, {0, 1, 2}}, second{{0, 255, 0}, {8, -8, 8}, {2, 1, 0}};
    UseShader(FindUnsharpShader("color_grading"));
    BindPicture(0, picture);
    BindVolume(1, first);
    BindVolume(2, second);
    for (double t : {0.0, 0.4}) {
        SCOPED_TRACE(t);
        Constants({{t, 0, 0, 0}});
        DrawAndCompare(0xD0E0C0FF, [&](TVec4 t0, TVec4, TVec4 v) {
            TVec4 c = picture.Sample(t0.X, t0.Y) * v;
            // Squeezes 0..1 into 1/64..63/64, the centres of the first and last cells of a 32-cell
            // axis. Alpha gets no offset because it is replaced below.
            TVec4 q = c * 0.96875 + TVec4{0.015625, 0.015625, 0.015625, 0};
            TVec4 out = Lerp(first.Lookup(q), second.Lookup(q), t);
            out.W = c.W;
            return out;
        });
    }
}

TEST_F(UnsharpShaders, ColorGradeLinearReadsEachChannelFromItsCurve) {
    TPicture picture = VariedPicture(8);
    // Rows of 256 entries, all rows equal: curve 1 (255 - x, x, x), curve 2 (x, 255 - x, 255 - x).
    auto curves = [](bool second) {
        TPicture p{256, 4, {}};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                // Entry 10 of the first curve is 245 in red and 10 in green and blue; the second
                // curve has them the other way round.
                uint32_t a = second ? x : 255 - x, b = second ? 255 - x : x;
                p.Pixels.push_back(0xFF000000u | a << 16 | b << 8 | b);
            }
        return p;
    };
    UseShader(FindUnsharpShader("color_grade_linear"));
    BindPicture(0, picture);
    BindPicture(1, curves(false), true);
    BindPicture(2, curves(true), true);
    Constants({{0.25, 0, 0, 0}});
    DrawAndCompare(0xF0C0FFE0, [&](TVec4 t0, TVec4, TVec4 v) {
        TVec4 c = picture.Sample(t0.X, t0.Y) * v;
        // Index 255 x value on each curve: curve 1 gives (1 - r, g, b), curve 2 (r, 1 - g, 1 - b).
        TVec4 one{1 - c.X, c.Y, c.Z, 0}, two{c.X, 1 - c.Y, 1 - c.Z, 0};
        TVec4 out = Lerp(one, two, 0.25);
        out.W = c.W;
        return out;
    });
}

TEST(UnsharpShaderCode, DamagedEmbeddedCodeIsRefused) {
    // The first byte counts what follows the first four: 8 of these 12 bytes.
    const uint8_t good[] = {8, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_FALSE(ReadEmbeddedShader("good", good).IsEmpty());
    const uint8_t noEnd[] = {8, 0, 0, 0, 0, 2, 0xFF, 0xFF, 1, 0, 0, 0};
    const uint8_t longer[] = {12, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    // The first byte is raised to 9 along with the added byte, so comparing the lengths alone
    // would not refuse this array.
    const uint8_t ragged[] = {9, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    // The empty span checks that nothing is read before the size is known to suffice.
    for (std::span<const uint8_t> bad : {std::span<const uint8_t>(noEnd), std::span<const uint8_t>(longer),
                                         std::span<const uint8_t>(ragged), std::span<const uint8_t>()})
        EXPECT_TRUE(ReadEmbeddedShader("bad", bad).IsEmpty());
    EXPECT_EQ(FindUnsharpShader("videomask"), nullptr);
}

} // namespace
