// Each video shader drawn into a 4 x 4 target on OpenGL against its formula on the CPU.
#include "render/VideoShaders.h"
#include "tests/render/ShaderTestKit.h"

using namespace shadertest;

namespace {

// Y, U and V planes of 4 x 8 source lines (the target shows every other line), lookup volumes in
// the V, U, Y layout.
class VideoShaders : public ShaderFixture {
protected:
    // BindFrame appends to these, so it may run only once in a test: a second call would grow the
    // planes to 64 bytes while At still reads the first 32. At needs them after binding to compute
    // the expected pixels.
    std::vector<uint8_t> Y, U, V;
    const TLinearVolume First{{255, 0, 0}, {-8, 8, 8}, {0, 1, 2}}, Second{{0, 0, 255}, {8, 8, -8}, {2, 0, 1}};

    void BindFrame(uint8_t uValue = 0, uint8_t vValue = 0, bool keyed = false) {
        for (uint32_t i = 0; i < 32; ++i) {
            Y.push_back(uint8_t(16 + i * 7));
            U.push_back(keyed && i % 3 == 0 ? uValue : uint8_t(40 + i * 5));
            V.push_back(keyed && i % 3 == 0 ? vValue : uint8_t(200 - i * 3));
        }
        BindPlane(0, 4, 8, Y);
        BindPlane(1, 4, 8, U);
        BindPlane(2, 4, 8, V);
        BindVolume(3, First);
        BindVolume(4, Second);
    }
    static double At(const std::vector<uint8_t>& plane, double u, double line) {
        auto x = std::clamp(int(std::floor(u * 4)), 0, 3), y = std::clamp(int(std::floor(line)), 0, 7);
        return plane[size_t(y * 4 + x)] / 255.0;
    }
    TVec4 Graded(double y, double u, double v, double t) const {
        // The order v, u, y follows the volumes' layout; the scale and offset map 0..1 to
        // 1/64..63/64, the outer cell centres of a 32-cell axis.
        TVec4 q = TVec4{v, u, y, 0} * 0.96875 + TVec4{0.015625, 0.015625, 0.015625, 0};
        return Lerp(First.Lookup(q), Second.Lookup(q), t);
    }
    // The luma of the field lines around the pixel, as the deinterlacing shaders blend them.
    double DeinterlacedY(TVec4 t0, double offsX, double offsY) const {
        double r = t0.Y * 8 + offsY, k = std::floor(r / 2), w = (r - (2 * k + 0.5)) / 2;
        return w * At(Y, t0.X, 2 * k + offsX + 2.5) + (1 - w) * At(Y, t0.X, 2 * k + 0.5 + offsX);
    }
    static double KeyAlpha(double u, double v, TVec4 key, TVec4 deltas, double alpha) {
        // The two deviations are added before the absolute value, so opposite ones cancel out.
        double d = std::abs((u - key.X) + (v - key.Y)) / 2;
        // With deltas 0.2 and 5, a d of 0.1 leaves (0.1 x 5) squared, a quarter of alpha. Since 5
        // is 1 / 0.2, the fade meets full alpha at the limit without a jump.
        return d >= deltas.X ? alpha : (d * deltas.Y) * (d * deltas.Y) * alpha;
    }
};

TEST_F(VideoShaders, VideoMaskExpandsVideoRangeLumaAndInvertsOnRequest) {
    // 235 and 16 are the ends of video range: a mask of 1 and of 0.
    std::vector<uint8_t> luma{235, 16, 128, 200, 16, 235, 60, 100, 0, 255, 180, 20, 90, 150, 235, 16};
    BindPlane(0, 4, 4, luma);
    UseShader(FindVideoShader("videomask"));
    for (double invert : {0.0, 1.0}) {
        SCOPED_TRACE(invert);
        Constants({{invert, 0, 0, 0}});
        DrawAndCompare(0xC0FFFFFF, [&](TVec4 t0, TVec4, TVec4 v) {
            // 235 gives about 1.0003 and 16 about 0.0003; the samples 0 and 255 fall outside 0..1
            // and so exercise the clamping as well.
            double y = (luma[size_t(int(t0.Y * 4) * 4 + int(t0.X * 4))] / 255.0 - 0.0625) * 1.16438401;
            // Invert 0 leaves y, invert 1 gives 1 - y.
            double m = (1 - 2 * invert) * y + invert;
            return TVec4{m, m, m, m * v.W};
        });
    }
    EXPECT_EQ(ToColor({(235 / 255.0 - 0.0625) * 1.16438401, 0, 0, 1}) >> 16 & 0xFF, 255u);
    EXPECT_EQ(ToColor({(16 / 255.0 - 0.0625) * 1.16438401, 0, 0, 1}) >> 16 & 0xFF, 0u);
}

TEST_F(VideoShaders, ColorGradeVideoLooksTheFrameUpInBothVolumesByT) {
    BindFrame();
    UseShader(FindVideoShader("color_grade_video"));
    // At t 0 only the volume of stage 3 counts.
    for (double t : {0.0, 0.6}) {
        SCOPED_TRACE(t);
        Constants({{t, 0, 0, 0}});
        DrawAndCompare(0x90FFFFFF, [&](TVec4 t0, TVec4, TVec4 v) {
            double line = t0.Y * 8;
            TVec4 out = Graded(At(Y, t0.X, line), At(U, t0.X, line), At(V, t0.X, line), t);
            out.W = v.W;
            return out;
        });
    }
}

TEST_F(VideoShaders, DeinterlacingBlendsTheTwoNearestLinesOfOneField) {
    BindFrame();
    UseShader(FindVideoShader("color_grade_deinter"));
    for (TVec4 offsy : {TVec4{0, 0, 0, 0}, TVec4{1, -1, 0, 0}}) {
        SCOPED_TRACE(offsy.X);
        Constants({{0.3, 0, 0, 0}, {8, 1.0 / 8, 0, 0}, offsy});
        DrawAndCompare(0xFFFFFFFF, [&](TVec4 t0, TVec4, TVec4 v) {
            double line = t0.Y * 8;
            // Only luma is blended between lines; U and V are read at the plain source line.
            TVec4 out = Graded(DeinterlacedY(t0, offsy.X, offsy.Y), At(U, t0.X, line), At(V, t0.X, line), 0.3);
            out.W = v.W;
            return out;
        });
    }
}

TEST_F(VideoShaders, ChromaKeyFadesAlphaTowardTheKeyAndClearsItOnTheKey) {
    // Every third pixel has U + V equal to the key's sum: alpha 0 there.
    const TVec4 key{100 / 255.0, 60 / 255.0, 0, 0}, deltas{0.2, 5, 0, 0};
    // 120 + 40 equals the key's 100 + 60 although neither value matches by itself, so the frame
    // shows that the sum decides.
    BindFrame(120, 40, true);
    for (const char* name : {"color_grade_chromakey", "color_grade_chroma_deinter"}) {
        SCOPED_TRACE(name);
        bool deinterlaced = std::string_view(name).ends_with("deinter");
        UseShader(FindVideoShader(name));
        // Both shaders get the same list, so the plain one also receives the line constants and
        // finds deltas and key in the same places.
        Constants({{0.5, 0, 0, 0}, {8, 1.0 / 8, 0, 0}, {0, 0, 0, 0}, deltas, key});
        DrawAndCompare(0xE0FFFFFF, [&](TVec4 t0, TVec4, TVec4 v) {
            double line = t0.Y * 8, u = At(U, t0.X, line), vv = At(V, t0.X, line);
            double y = deinterlaced ? DeinterlacedY(t0, 0, 0) : At(Y, t0.X, line);
            TVec4 out = Graded(y, u, vv, 0.5);
            out.W = KeyAlpha(u, vv, key, deltas, v.W);
            return out;
        });
    }
    EXPECT_EQ(KeyAlpha(120 / 255.0, 40 / 255.0, key, deltas, 1), 0);
}

TEST(VideoShaderCode, EveryVideoShaderIsEmbedded) {
    for (const char* name : {"videomask", "color_grade_video", "color_grade_deinter", "color_grade_chromakey",
                             "color_grade_chroma_deinter"}) {
        // The lookup gives null for an unknown name, so the assertion must stop the test before
        // the dereference below.
        const TByteString* code = FindVideoShader(name);
        ASSERT_NE(code, nullptr) << name;
        EXPECT_FALSE(code->IsEmpty()) << name;
    }
    EXPECT_EQ(FindVideoShader("unsharp"), nullptr);
}

} // namespace
