// A full-screen 1920 x 1080 textured, blended quad and a quad through a 3D colour lookup, drawn
// through the device layer and with bare OpenGL calls, frame by frame in turn. The "ratio" counter
// is the layer's frame time divided by the bare one's (1.0: the layer costs nothing).
#include "bench/BareGLContext.h"
#include "bench/BenchRatio.h"
#include "lookup.psh.h"
#include "platform/winD3D9Control.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace win::d3d;

namespace {

// Both scenes take their output and picture size from here, so each frame covers the same number
// of pixels on either side.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Pixels are 0xAARRGGBB with alpha fixed at 0x80, so blending has real mixing to do. Red follows
// x, green y and blue their sum, each wrapping at 256: x = 300, y = 10 gives 0x2C, 0x0A and 0x36,
// hence 0x802C0A36.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = 0x80000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF);
    return pixels;
}

// A 32-step colour cube with red in the lowest five bits of the index, green in the next five and
// blue above. Red is inverted, so a lookup visibly changes the picture: entry 3137 (red 1, green
// 2, blue 3) becomes 0xFFF71018.
std::vector<uint32_t> Lookup() {
    std::vector<uint32_t> entries(32 * 32 * 32);
    for (uint32_t i = 0; i < entries.size(); ++i)
        entries[i] = 0xFF000000u | (255 - 8 * (i & 31)) << 16 | (8 * ((i >> 5) & 31)) << 8 | 8 * (i >> 10);
    return entries;
}

// Shared by both scenes. The field order must match the vertex format flags of the layer, and the
// byte offsets 12 (Diffuse) and 16 (U) given to OpenGL; moving a field means changing both.
struct TVertex {
    float X, Y, Z;
    uint32_t Diffuse;
    float U, V;
};

// The layer: a device with the picture, the lookup volume and the lookup shader.
struct TLayerScene {
    IDirect3D9* D3D = nullptr;
    IDirect3DDevice9* Device = nullptr;
    IDirect3DTexture9* Texture = nullptr;
    IDirect3DVolumeTexture9* Volume = nullptr;
    IDirect3DVertexBuffer9* Quad = nullptr;
    IDirect3DPixelShader9* Shader = nullptr;

    // Creates and fills everything once, so that Frame only sets state and draws and no upload
    // falls into the timed part.
    bool Open() {
        D3D = CreateDirect3D9(TD3DBackend::OpenGL, nullptr, nullptr);
        if (!D3D)
            return false;
        D3DPRESENT_PARAMETERS p;
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = true;
        if (D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &Device) != D3D_OK)
            return false;
        Device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr);
        D3DLOCKED_RECT locked;
        Texture->LockRect(0, &locked, nullptr, 0);
        std::vector<uint32_t> picture = Picture();
        // Copied row by row because Pitch, the distance between rows in the locked texture, may be
        // larger than the 7680 bytes of a picture row.
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), &picture[y * kWidth],
                        kWidth * 4);
        Texture->UnlockRect(0);
        Device->CreateVolumeTexture(32, 32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Volume, nullptr);
        D3DLOCKED_BOX box;
        Volume->LockBox(0, &box, nullptr, 0);
        std::vector<uint32_t> lookup = Lookup();
        std::memcpy(box.pBits, lookup.data(), lookup.size() * 4);
        Volume->UnlockBox(0);
        // Direct3D 9 puts pixel centres at whole coordinates, so the quad moves half a pixel left
        // and up to make texels fall exactly on pixels. Clip space is 2 wide over 1920 pixels,
        // which makes half a pixel 1/1920.
        float dx = 1.0f / kWidth, dy = 1.0f / kHeight;
        TVertex v[4] = {{-1 - dx, 1 + dy, 0, 0xFFFFFFFF, 0, 0},
                        {1 - dx, 1 + dy, 0, 0xFFFFFFFF, 1, 0},
                        {-1 - dx, -1 + dy, 0, 0xFFFFFFFF, 0, 1},
                        {1 - dx, -1 + dy, 0, 0xFFFFFFFF, 1, 1}};
        Device->CreateVertexBuffer(sizeof v, 0, 0, D3DPOOL_MANAGED, &Quad, nullptr);
        void* data = nullptr;
        Quad->Lock(0, 0, &data, 0);
        std::memcpy(data, v, sizeof v);
        Quad->Unlock();
        return Device->CreatePixelShader(reinterpret_cast<const uint32_t*>(kShader_lookup + 4), &Shader) == D3D_OK;
    }

    // Sets its whole state again on every call, so the two benchmarks can run in either order.
    // With lookup off there is no pixel shader and the stage 0 states multiply the texture by the
    // white vertex colour.
    void Frame(bool lookup) {
        Device->BeginScene();
        // Lighting is on by default in Direct3D 9 and would replace the vertex colour.
        Device->SetRenderState(D3DRS_LIGHTING, 0);
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        // Picture alpha 0x80 is about 0.5, so a frame is mixed half and half with what the target
        // already holds; neither scene clears first.
        Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Device->SetTexture(0, Texture);
        Device->SetTexture(1, lookup ? Volume : nullptr);
        for (uint32_t s = 0; s < 2; ++s) {
            Device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            Device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            Device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            Device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            Device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        }
        Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        Device->SetPixelShader(lookup ? Shader : nullptr);
        // No transform is set, and the default matrices are identity, so the positions in the
        // buffer already act as clip-space ones.
        Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(1));
        Device->SetStreamSource(0, Quad, 0, sizeof(TVertex));
        Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        Device->SetTexture(0, nullptr);
        Device->SetTexture(1, nullptr);
        Device->EndScene();
        Device->Present(nullptr, nullptr, 0, nullptr); // waits for the frame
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
// The scale 31/32 and offset 1/64 map a colour of 0 to 1/64 and of 1 to 63/64, the centres of the
// first and last of 32 texels. Alpha comes from the picture, so blending works as in the plain
// quad.
const char* const kLookupSource = R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D img;
uniform sampler3D lut;
out vec4 o;
void main() {
    vec4 p = texture(img, vTex);
    o = vec4(texture(lut, p.rgb * 0.96875 + 0.015625).rgb, p.a);
}
)";

// The same draws with bare OpenGL calls on their own surfaceless context.
struct TBareScene {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    // Programs is indexed by the lookup flag: 0 draws the plain quad, 1 goes through the colour
    // volume.
    GLuint Programs[2] = {}, Framebuffer = 0, Target = 0, Texture = 0, Volume = 0, Buffer = 0, Array = 0;

    // Compile and link results are not read here: using a program that failed to link raises an
    // OpenGL error, which the check at the end of Open picks up.
    static GLuint Program(const char* fragment) {
        GLuint p = glCreateProgram();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER, kVertexSource}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(p, s);
            // An attached shader is only marked for deletion and lives on until its program goes,
            // so linking below still works.
            glDeleteShader(s);
        }
        glLinkProgram(p);
        // glUniform1i writes to the program in use, so this must come before it.
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "img"), 0);
        // The plain quad's program has no "lut"; its location is then -1, which OpenGL silently
        // ignores.
        glUniform1i(glGetUniformLocation(p, "lut"), 1);
        return p;
    }

    bool Open() {
        // Leaves the new context current and its framebuffer bound, which the calls below depend
        // on.
        if (!OpenBareGLTarget(Display, Context, Target, Framebuffer, kWidth, kHeight))
            return false;
        std::vector<uint32_t> picture = Picture(), lookup = Lookup();
        glGenTextures(1, &Texture);
        glBindTexture(GL_TEXTURE_2D, Texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        // On a little-endian machine GL_BGRA bytes match 0xAARRGGBB words, so both scenes upload
        // the same data unconverted.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
        glGenTextures(1, &Volume);
        glBindTexture(GL_TEXTURE_3D, Volume);
        glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, 32, 32, 32);
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 32, 32, 32, GL_BGRA, GL_UNSIGNED_BYTE, lookup.data());
        for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_3D}) {
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        }
        // No half-pixel shift here: OpenGL's pixel centres already lie at half coordinates.
        TVertex v[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0},
                        {1, 1, 0, 0xFFFFFFFF, 1, 0},
                        {-1, -1, 0, 0xFFFFFFFF, 0, 1},
                        {1, -1, 0, 0xFFFFFFFF, 1, 1}};
        glGenVertexArrays(1, &Array);
        glBindVertexArray(Array);
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
        glEnableVertexAttribArray(1);
        // GL_BGRA as the size reads Diffuse in the same byte order as the textures, and requires
        // the normalised flag to be GL_TRUE.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), reinterpret_cast<void*>(16));
        Programs[0] = Program(kQuadSource);
        Programs[1] = Program(kLookupSource);
        // The units match the sampler numbers set in Program. These bindings stay in place, as
        // Frame never binds a texture.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, Texture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_3D, Volume);
        glViewport(0, 0, kWidth, kHeight);
        // Dithering is on by default in OpenGL.
        glDisable(GL_DITHER);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // OpenGL holds an error until it is read, so this one check covers the whole setup.
        return glGetError() == GL_NO_ERROR;
    }

    // Relies on the state Open left in the context; only the program changes between the two
    // draws.
    void Frame(bool lookup) {
        // The layer hands its context back after each call; take ours as a bare program would keep it.
        if (eglGetCurrentContext() != Context)
            eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context);
        glUseProgram(Programs[lookup]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Waits for the drawing to end, as Present does in the layer, so both times cover finished
        // frames.
        glFinish();
    }
};

// Benchmark functions get only their state and captured values, so main passes the scenes through
// these pointers, set before any benchmark runs.
TLayerScene* Layer = nullptr;
TBareScene* Bare = nullptr;

void FrameAgainstBareGL(benchmark::State& state, bool lookup) {
    RunAgainst(
        state, [lookup] { Layer->Frame(lookup); }, [lookup] { Bare->Frame(lookup); });
}
// Manual time makes the reported figure the layer's own frame time, as RunAgainst sets it; the
// bare frame shows up only in the counters.
BENCHMARK_CAPTURE(FrameAgainstBareGL, TexturedBlendedQuad, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameAgainstBareGL, ColourLookupQuad, true)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A machine without OpenGL ends with success, so it does not count as a failed run.
    if (!OpenGLUnavailableReason().empty()) {
        std::printf("OpenGL cannot be brought up here: %s\n", OpenGLUnavailableReason().c_str());
        return 0;
    }
    TBareScene bare;
    TLayerScene layer;
    if (!layer.Open()) {
        std::printf("the device layer could not open its scene\n");
        return 1;
    }
    if (!bare.Open()) {
        std::printf("bare OpenGL could not open its scene\n");
        return 1;
    }
    Layer = &layer;
    Bare = &bare;
    return RunBenchmarks(argc, argv, {});
}
