// One 1920 x 1080 frame of two slides of full-screen pictures in a crossfade at its midpoint,
// drawn through the 3D drawer (the incoming slide rendered into a slide target and drawn through
// the crossfade filter) and as the same two textured quads with bare OpenGL calls, frame by frame
// in turn. The "ratio" counter is the drawer's frame time divided by the bare one's. The plain
// reference blends and filters both quads; the tuned one draws the opaque quad without blending
// and samples nearest texels, which gives the same picture for quads drawn texel for pixel.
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
#include "tests/common/WindowTestKit.h"
#include "tests/render/TestEffecter.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

std::vector<uint32_t> Picture(uint32_t salt) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            pixels[size_t(y * kWidth + x)] =
                0xFF000000u | uint32_t((x + salt) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
    return pixels;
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

class Crossfade : public TTransitionParams {
public:
    TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem*, bool) override {
        auto filter = MakeRef<TAlphaFilter>();
        filter->Setup(frame, 1000, 0);
        return filter;
    }
};

struct TDrawerScene {
    std::unique_ptr<MessageRecorder> Windows;
    TDrawDevice* Device = nullptr;
    T3DDrawer* Drawer = nullptr;
    PictureSlide* First = nullptr;
    PictureSlide* Second = nullptr;
    Crossfade* Transition = nullptr;
    Frame* Root = nullptr;

    bool Open() {
        win::d3d::SelectDirect3DBackend(win::d3d::TD3DBackend::OpenGL);
        SetEffecterMaker(testeffecter::MakeTestEffecter);
        Windows = std::make_unique<MessageRecorder>(u"DrawerBenchWindow");
        Device = New<TDrawDevice>(Windows->Create(win::WS_OVERLAPPEDWINDOW, nullptr, {0, 0, kWidth, kHeight}));
        Device->SetBounds({0, 0, kWidth, kHeight}, {0, 0}, false);
        Drawer = New<T3DDrawer>();
        Drawer->OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
        Drawer->InitDeviceObjects(Device);
        First = New<PictureSlide>(0);
        Second = New<PictureSlide>(100);
        Transition = New<Crossfade>();
        Transition->LocalTime = 500;
        Root = New<Frame>();
        Root->First = First;
        Root->Second = Second;
        Root->Transition = Transition;
        return Drawer->DrawItem(Root); // uploads the pictures
    }
    void Close() {
        Free(Root);
        Free(Transition);
        Free(First);
        Free(Second);
        Free(Drawer);
        Free(Device);
        Windows.reset();
    }
    void Draw() { Drawer->DrawItem(Root); }
    // The frame as it lands in the back buffer, read without presenting.
    std::vector<uint32_t> Pixels() {
        Drawer->CaptureMode = true;
        Drawer->DrawItem(Root);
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
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex;
out vec4 vColor;
out vec2 vTex;
void main() { gl_Position = vec4(aPos, 1.0); vColor = aColor; vTex = aTex; }
)";
const char* const kQuadSource = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D img;
out vec4 o;
void main() { o = texture(img, vTex) * vColor; }
)";

struct TVertex {
    float X, Y, Z;
    uint32_t Diffuse;
    float U, V;
};

// The two pictures as two full-screen quads, the second at half opacity, on their own context.
struct TBareScene {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    GLuint Program = 0, Framebuffer = 0, Target = 0, Textures[2] = {}, Buffer = 0, Array = 0, Nearest = 0;

    bool Open() {
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        Display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (!eglInitialize(Display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        Context = eglCreateContext(Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (!eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context))
            return false;
        glGenTextures(1, &Target);
        glBindTexture(GL_TEXTURE_2D, Target);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Target, 0);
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
        const TVertex v[8] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0},  {1, 1, 0, 0xFFFFFFFF, 1, 0},
                              {-1, -1, 0, 0xFFFFFFFF, 0, 1}, {1, -1, 0, 0xFFFFFFFF, 1, 1},
                              {-1, 1, 0, 0x80FFFFFF, 0, 0},  {1, 1, 0, 0x80FFFFFF, 1, 0},
                              {-1, -1, 0, 0x80FFFFFF, 0, 1}, {1, -1, 0, 0x80FFFFFF, 1, 1}};
        glGenVertexArrays(1, &Array);
        glBindVertexArray(Array);
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), reinterpret_cast<void*>(16));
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
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return glGetError() == GL_NO_ERROR;
    }

    void Draw(bool tuned) {
        // The drawer's device hands its context back after each call; take ours as a bare program would keep it.
        if (eglGetCurrentContext() != Context)
            eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context);
        glBindSampler(0, tuned ? Nearest : 0);
        for (GLint i = 0; i < 2; ++i) {
            if (tuned && i == 0)
                glDisable(GL_BLEND);
            else
                glEnable(GL_BLEND);
            glBindTexture(GL_TEXTURE_2D, Textures[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, 4 * i, 4);
        }
        glFinish();
    }
    std::vector<uint32_t> Pixels(bool tuned) {
        Draw(tuned);
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL's rows run bottom up.
        for (int32_t y = 0; y < kHeight / 2; ++y)
            std::swap_ranges(&pixels[size_t(y * kWidth)], &pixels[size_t((y + 1) * kWidth)],
                             &pixels[size_t((kHeight - 1 - y) * kWidth)]);
        return pixels;
    }
};

// The largest difference of one colour channel between the two frames; 256 when a frame is missing.
int32_t LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 256;
    int32_t largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            largest = std::max(largest, std::abs(int32_t(a[i] >> shift & 0xFF) - int32_t(b[i] >> shift & 0xFF)));
    return largest;
}

TDrawerScene* Ours = nullptr;
TBareScene* Bare = nullptr;

void CrossfadeFrameAgainstBareGL(benchmark::State& state) {
    RunAgainst(
        state, [] { Ours->Draw(); }, [] { Bare->Draw(false); });
}
BENCHMARK(CrossfadeFrameAgainstBareGL)->UseManualTime()->Unit(benchmark::kMillisecond);

void CrossfadeFrameAgainstTunedGL(benchmark::State& state) {
    RunAgainst(
        state, [] { Ours->Draw(); }, [] { Bare->Draw(true); });
}
BENCHMARK(CrossfadeFrameAgainstTunedGL)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        } else if (const std::vector<uint32_t> frame = ours.Pixels();
                   std::max(LargestDifference(frame, bare.Pixels(false)), LargestDifference(frame, bare.Pixels(true))) >
                   1) {
            std::printf("the drawer's frame differs from the bare ones\n");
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
