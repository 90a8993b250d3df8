// One 1920 x 1080 frame of two slides of full-screen pictures in a transition, drawn through the
// 3D drawer and its effect executor and as the same textured quads with bare OpenGL calls, frame
// by frame in turn: a crossfade at its midpoint (the incoming slide rendered into a slide target
// and drawn over the outgoing one at half opacity) and a flip a quarter through (the outgoing
// slide rendered into a slide target and drawn turned in perspective over black). The "ratio"
// counter is the drawer's frame time divided by the bare one's. The plain reference blends and
// filters every quad; the tuned one draws opaque quads without blending and samples nearest
// texels where a quad maps texel for pixel, which gives the same picture.
#include "bench/BareGLContext.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "platform/PlatformUnits.h"
#include "platform/winD3D9Control.h"
#include "render/DrawManager3D2.h"
#include "render/RenderUnits.h"
#include "render/zvDrawFilter.h"
#include "render/zvDrawFilter2.h"
#include "tests/common/WindowTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kCrossfadeTime = 500, kFlipTime = 250; // of 1000

enum class TScene { Crossfade, Flip };

std::vector<uint32_t> Picture(uint32_t salt) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            pixels[size_t(y * kWidth + x)] =
                0xFF000000u | uint32_t((x + salt) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
    return pixels;
}

// The flip of the benchmark: about the vertical centre line, without easing, at full depth.
TRef<TOverturnEffect> MakeFlip() {
    return MakeRef<TOverturnEffect>(1, false, false, 1.0f);
}

// A slide of one full-screen picture.
class PictureSlide : public TDrawItem {
public:
    explicit PictureSlide(uint32_t salt) {
        TSysBitmap* bitmap = CreateSysBitmap(kWidth, kHeight, PixelFormatA8R8G8B8);
        const std::vector<uint32_t> pixels = Picture(salt);
        for (int32_t y = 0; y < kHeight; ++y)
            std::copy_n(&pixels[size_t(y * kWidth)], kWidth, reinterpret_cast<uint32_t*>(bitmap->Line(y)));
        FImage = BitmapToImage(bitmap, true, u"slide");
    }
    void Dispose() override {
        Free(FImage);
        TDrawItem::Dispose();
    }
    void Draw(TDeviceDrawer* drawer) override {
        TImageDrawParams params;
        params.Filtering = false;
        drawer->DrawImage3D(FImage, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {}, params);
    }

private:
    TImage* FImage = nullptr;
};

class Frame : public TDrawItem {
public:
    TDrawItem *First = nullptr, *Second = nullptr;
    TTransitionParams* Transition = nullptr;
    void Draw(TDeviceDrawer* drawer) override { drawer->DrawTransition(First, Second, Transition); }
};

class Transition : public TTransitionParams {
public:
    explicit Transition(TScene scene) : FScene(scene) {}
    TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem*, bool) override {
        TRef<TDrawFilter> filter;
        if (FScene == TScene::Flip)
            filter = MakeFlip();
        else
            filter = MakeRef<TAlphaFilter>();
        filter->Setup(frame, 1000, 0);
        return filter;
    }

private:
    TScene FScene;
};

struct TDrawerScene {
    std::unique_ptr<MessageRecorder> Windows;
    TDrawDevice* Device = nullptr;
    T3DDrawer* Drawer = nullptr;
    PictureSlide* First = nullptr;
    PictureSlide* Second = nullptr;
    std::array<Transition*, 2> Transitions{};
    Frame* Root = nullptr;

    bool Open() {
        win::d3d::SelectDirect3DBackend(win::d3d::TD3DBackend::OpenGL);
        Windows = std::make_unique<MessageRecorder>(u"DrawerBenchWindow");
        Device = New<TDrawDevice>(Windows->Create(win::WS_OVERLAPPEDWINDOW, nullptr, {0, 0, kWidth, kHeight}));
        Device->SetBounds({0, 0, kWidth, kHeight}, {0, 0}, false);
        Drawer = New<T3DDrawer>();
        Drawer->OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
        Drawer->InitDeviceObjects(Device);
        First = New<PictureSlide>(0);
        Second = New<PictureSlide>(100);
        for (TScene scene : {TScene::Crossfade, TScene::Flip}) {
            Transition*& transition = Transitions[size_t(scene)];
            transition = New<Transition>(scene);
            transition->LocalTime = scene == TScene::Flip ? kFlipTime : kCrossfadeTime;
        }
        Root = New<Frame>();
        Root->First = First;
        Root->Second = Second;
        return Draw(TScene::Flip) && Draw(TScene::Crossfade); // uploads the pictures
    }
    void Close() {
        Free(Root);
        for (Transition* transition : Transitions)
            Free(transition);
        Free(First);
        Free(Second);
        Free(Drawer);
        Free(Device);
        Windows.reset();
    }
    bool Draw(TScene scene) {
        Root->Transition = Transitions[size_t(scene)];
        return Drawer->DrawItem(Root);
    }
    // The frame as it lands in the back buffer, read without presenting.
    std::vector<uint32_t> Pixels(TScene scene) {
        Drawer->CaptureMode = true;
        Draw(scene);
        TSysBitmap* bitmap = CreateSysBitmap(kWidth, kHeight, PixelFormatA8R8G8B8);
        std::vector<uint32_t> pixels;
        if (Drawer->ReadPixels(bitmap))
            for (int32_t y = 0; y < kHeight; ++y) {
                const auto* line = reinterpret_cast<const uint32_t*>(bitmap->Line(y));
                pixels.insert(pixels.end(), line, line + kWidth);
            }
        Free(bitmap);
        Drawer->CaptureMode = false;
        return pixels;
    }
};

const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex;
out vec4 vColor;
out vec2 vTex;
void main() { gl_Position = aPos; vColor = aColor; vTex = aTex; }
)";
const char* const kQuadSource = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D img;
out vec4 o;
void main() { o = texture(img, vTex) * vColor; }
)";

// A clip-space position and a texture point.
struct TVertex {
    float X, Y, Z, W;
    uint32_t Diffuse;
    float U, V;
};

// The corners (top-left, top-right, bottom-left, bottom-right) of a quad over the output with
// the whole picture on it, at z = 0.
std::array<TVertex, 4> FullQuad(uint32_t colour) {
    return {{{-1, 1, 0, 1, colour, 0, 0},
             {1, 1, 0, 1, colour, 1, 0},
             {-1, -1, 0, 1, colour, 0, 1},
             {1, -1, 0, 1, colour, 1, 1}}};
}

// The outgoing slide turned as the flip draws it: the drawer's camera looks from above the centre
// of the output at a distance of its height, so a point at depth z appears 1 + z / height times
// nearer the centre.
std::array<TVertex, 4> FlipQuad() {
    auto flip = MakeFlip();
    flip->Setup({0, 0, kWidth, kHeight}, 1000, 0);
    flip->SetTime(float(kFlipTime));
    const float angle = flip->Progress() * std::numbers::pi_v<float>;
    const std::array<TEffPoint3D, 4> q = flip->TurnedQuad({0, 0, kWidth, kHeight}, angle);
    const auto grey = uint32_t(std::round(std::fabs(std::cos(angle)) * 155 + 100));
    const uint32_t colour = 0xFF000000u | grey * 0x010101u;
    // Picture corner to turned corner: the left edge goes to Q2 and Q3, the right one to Q0 and Q1.
    auto at = [&](const TEffPoint3D& p, float u, float v) {
        return TVertex{2 * p.X / kWidth - 1, 1 - 2 * p.Y / kHeight, 0, 1 + p.Z / kHeight, colour, u, v};
    };
    return {at(q[2], 0, 0), at(q[0], 1, 0), at(q[3], 0, 1), at(q[1], 1, 1)};
}

// The two pictures as full-screen quads and the turned one, on their own context.
struct TBareScene {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    GLuint Program = 0, Framebuffer = 0, Target = 0, Textures[2] = {}, Buffer = 0, Array = 0, Nearest = 0;

    bool Open() {
        if (!OpenBareGLTarget(Display, Context, Target, Framebuffer, kWidth, kHeight))
            return false;
        glGenTextures(2, Textures);
        for (uint32_t i = 0; i < 2; ++i) {
            const std::vector<uint32_t> picture = Picture(i * 100);
            glBindTexture(GL_TEXTURE_2D, Textures[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        std::vector<TVertex> vertices;
        for (const auto& quad : {FullQuad(0xFFFFFFFF), FullQuad(0x80FFFFFF), FlipQuad()})
            vertices.insert(vertices.end(), quad.begin(), quad.end());
        glGenVertexArrays(1, &Array);
        glBindVertexArray(Array);
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TVertex)), vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex), reinterpret_cast<void*>(16));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), reinterpret_cast<void*>(20));
        Program = glCreateProgram();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER, kVertexSource}, std::pair{GL_FRAGMENT_SHADER, kQuadSource}}) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(Program, s);
            glDeleteShader(s);
        }
        glGenSamplers(1, &Nearest);
        glSamplerParameteri(Nearest, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(Nearest, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glLinkProgram(Program);
        glUseProgram(Program);
        glUniform1i(glGetUniformLocation(Program, "img"), 0);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_DITHER);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return glGetError() == GL_NO_ERROR;
    }

    // Quad number quad of the vertex buffer from picture number picture.
    void DrawQuad(GLint quad, GLuint picture, bool blend) {
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, Textures[picture]);
        glDrawArrays(GL_TRIANGLE_STRIP, 4 * quad, 4);
    }

    void Draw(TScene scene, bool tuned) {
        // The drawer's device hands its context back after each call; take ours as a bare program would keep it.
        if (eglGetCurrentContext() != Context)
            eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context);
        if (scene == TScene::Crossfade) {
            glBindSampler(0, tuned ? Nearest : 0);
            DrawQuad(0, 0, !tuned);
            DrawQuad(1, 1, true);
        } else {
            glBindSampler(0, 0);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            DrawQuad(2, 0, !tuned);
        }
        glFinish();
    }
    std::vector<uint32_t> Pixels(TScene scene, bool tuned) {
        Draw(scene, tuned);
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL's rows run bottom up.
        for (int32_t y = 0; y < kHeight / 2; ++y)
            std::swap_ranges(&pixels[size_t(y * kWidth)], &pixels[size_t((y + 1) * kWidth)],
                             &pixels[size_t((kHeight - 1 - y) * kWidth)]);
        return pixels;
    }
};

// The share of pixels whose colour channels differ by at most the tolerance; 0 when a frame is missing.
double Agreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t tolerance) {
    if (a.size() != b.size() || a.empty())
        return 0;
    size_t agreeing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int32_t largest = 0;
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(int32_t(a[i] >> shift & 0xFF) - int32_t(b[i] >> shift & 0xFF)));
        agreeing += largest <= tolerance ? 1 : 0;
    }
    return double(agreeing) / double(a.size());
}

TDrawerScene* Ours = nullptr;
TBareScene* Bare = nullptr;

// The drawer's frame matches both references: the crossfade's to the last pixel, the flip's up to
// the rounding of its perspective, which the two compute differently.
bool SameFrames(TDrawerScene& ours, TBareScene& bare) {
    for (TScene scene : {TScene::Crossfade, TScene::Flip}) {
        const std::vector<uint32_t> frame = ours.Pixels(scene);
        const double needed = scene == TScene::Crossfade ? 1.0 : 0.999;
        for (bool tuned : {false, true})
            if (const double share = Agreement(frame, bare.Pixels(scene, tuned), 2); share < needed) {
                std::printf("the drawer's %s frame matches the %s one in only %.4f of its pixels\n",
                            scene == TScene::Crossfade ? "crossfade" : "flip", tuned ? "tuned" : "plain", share);
                return false;
            }
    }
    return true;
}

void FrameAgainstGL(benchmark::State& state, TScene scene, bool tuned) {
    RunAgainst(
        state, [scene] { Ours->Draw(scene); }, [scene, tuned] { Bare->Draw(scene, tuned); });
}
BENCHMARK_CAPTURE(FrameAgainstGL, Crossfade / BareGL, TScene::Crossfade, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAgainstGL, Crossfade / TunedGL, TScene::Crossfade, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAgainstGL, Flip / BareGL, TScene::Flip, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAgainstGL, Flip / TunedGL, TScene::Flip, true)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!win::d3d::OpenGLUnavailableReason().empty()) {
        std::printf("OpenGL cannot be brought up here: %s\n", win::d3d::OpenGLUnavailableReason().c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    int result = 0;
    {
        TUnitRunner units({BaseUnits(), PlatformUnits(), ImagingUnits(), RenderUnits()});
        TDrawerScene ours;
        TBareScene bare;
        if (!ours.Open()) {
            std::printf("the 3D drawer could not draw its first frame\n");
            result = 1;
        } else if (!bare.Open()) {
            std::printf("bare OpenGL could not open its scene\n");
            result = 1;
        } else if (!SameFrames(ours, bare)) {
            result = 1;
        } else {
            Ours = &ours;
            Bare = &bare;
            benchmark::RunSpecifiedBenchmarks();
        }
        ours.Close();
    }
    benchmark::Shutdown();
    return result;
}
