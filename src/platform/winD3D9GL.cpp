// The OpenGL backend: one EGL context per device on the process's EGL display (surfaceless where
// there is no window system), images as textures with a framebuffer for render targets, and
// GLSL programs generated per state key. glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) makes
// memory row 0 the top row and clips z to [0, w], so rows and rectangles need no flipping.
#include "platform/private/winGLPrograms.h"
#include "platform/private/winGpuBackend.h"
#include "platform/winD3D9Control.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#ifndef GL_TEXTURE_MAX_ANISOTROPY
// The EXT and ARB anisotropy extensions use the same token value, so one define serves whichever
// of them Open finds.
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif

namespace win::d3d {

namespace {

// Holds either a usable Display with an empty Error, or EGL_NO_DISPLAY with the reason in Error.
struct TEglDisplay {
    EGLDisplay Display = EGL_NO_DISPLAY;
    std::string Error;
};

// Matches whole names in a space-separated list. A bare strstr would also accept a longer name
// that merely starts with this one, so the characters on both sides of each hit are checked. A
// null list counts as empty, which covers a failed eglQueryString.
bool HasExtension(const char* list, const char* name) {
    if (!list)
        return false;
    size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + n, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// The displays to try, best first: surfaceless (no window system needed), the first EGL device,
// the default display.
std::vector<EGLDisplay> CandidateDisplays() {
    std::vector<EGLDisplay> displays;
    // Querying EGL_NO_DISPLAY asks for the client extensions, which exist before any display does.
    // An EGL without them returns null, and HasExtension then answers false.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // eglGetProcAddress may return a pointer even for an unsupported function, so each use below
    // also checks the extension string.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay && HasExtension(client, "EGL_MESA_platform_surfaceless"))
        displays.push_back(getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT device;
    EGLint count = 0;
    // Asks for at most one device. The count test keeps device from being read when the query
    // succeeds but finds nothing.
    if (getDisplay && queryDevices && HasExtension(client, "EGL_EXT_platform_device") &&
        queryDevices(1, &device, &count) && count > 0)
        displays.push_back(getDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr));
    displays.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    return displays;
}

// Creates a 3.3 core context that shares no objects with others and is tied to no config. The
// display must be initialised and support configless contexts, which CheckDisplay tests first. The
// API is bound here because the binding is per thread and EGL starts out with OpenGL ES.
EGLContext CreateContext(EGLDisplay display) {
    if (!eglBindAPI(EGL_OPENGL_API))
        return EGL_NO_CONTEXT;
    // Release behaviour NONE lets a context be switched away without an implicit flush, which
    // matters when several devices take turns on a thread.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_RELEASE_BEHAVIOR_KHR,
                                 EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR,
                                 EGL_NONE};
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Without flush control the release attribute is unknown: drop it.
    std::vector<EGLint> list(std::begin(attributes), std::end(attributes));
    // The list has nine entries. This removes numbers 6 and 7 counted from zero, the release name
    // and its value, and keeps the closing EGL_NONE that ends the list.
    if (!HasExtension(extensions, "EGL_KHR_context_flush_control"))
        list.erase(list.end() - 3, list.end() - 1);
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, list.data());
}

// Asks for the names one by one because a core profile has no single extension string. A context
// must be current.
bool HasGLExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0)
            return true;
    return false;
}

// Why display cannot serve the devices; empty when it can.
std::string CheckDisplay(EGLDisplay display) {
    // Tries the display with a throwaway context, since the GL version and clip control can only
    // be queried while one is current. The display stays initialised afterwards, because Open
    // creates the device contexts on it.
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return "no EGL display could be initialised";
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !HasExtension(extensions, "EGL_KHR_no_config_context"))
        return "the EGL display offers no surfaceless, configless contexts";
    EGLContext context = CreateContext(display);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return "no OpenGL 3.3 core context could be created";
    GLint glMajor = 0, glMinor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &glMajor);
    glGetIntegerv(GL_MINOR_VERSION, &glMinor);
    // Clip control is core from 4.5, which the sum turns into 45. A 3.3 context gives 33 and has
    // to list the extension instead.
    bool clipControl = glMajor * 10 + glMinor >= 45 || HasGLExtension("GL_ARB_clip_control");
    // A context that is still current is not destroyed until it is released, so it is released
    // first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    return clipControl ? "" : "the OpenGL context has no clip control";
}

// The first candidate that passes wins. If none does, Error keeps the reason of the last one
// tried, the default display. The candidate list always holds that entry, so a failure always
// carries a text.
TEglDisplay OpenDisplay() {
    TEglDisplay result;
    for (EGLDisplay display : CandidateDisplays()) {
        result.Error = CheckDisplay(display);
        if (result.Error.empty()) {
            result.Display = display;
            break;
        }
    }
    return result;
}

TEglDisplay& SharedDisplay() {
    // Initialised once, on first use and with the language's thread-safe static initialisation. A
    // failure is remembered too, so later devices do not probe again. Backends destroy their own
    // contexts but leave this display open for the others.
    static TEglDisplay display = OpenDisplay();
    return display;
}

// The GL objects behind one image id. Framebuffer is nonzero only for images created as
// TImageType::Target, and Clear, ReadBack and Blit use that to ignore the rest.
struct TGLImage {
    TImageDesc Desc;
    GLenum Target = GL_TEXTURE_2D;
    GLuint Texture = 0;
    GLuint Framebuffer = 0;
    uint32_t OpaqueLevels = 0; // bit per mip level whose uploaded pixels all have full alpha
};

// Format and Type describe the pixels in client memory, Internal the storage in GL. Swizzle
// decides what a shader reads from the stored channels and has no effect on uploads or read-back.
struct TGLFormat {
    GLenum Internal, Format, Type;
    GLint Swizzle[4];
};

// Formats without alpha get GL_ONE as the fourth swizzle, so whatever sits in the unused X bits
// never reaches a shader. HasAlpha depends on that entry. A format not listed is handled as 32-bit
// BGRA with alpha.
TGLFormat GLFormatOf(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_X8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_X1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    case D3DFMT_L8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case D3DFMT_A8:
        // The alpha byte is stored in the red channel and moved to alpha on sampling, with colour
        // reading as black.
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    default:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    }
}

bool HasAlpha(D3DFORMAT format) {
    return GLFormatOf(format).Swizzle[3] != GL_ONE;
}

// Whether every pixel of the rows has full alpha; false for formats it cannot read.
bool AllOpaque(D3DFORMAT format, const uint8_t* pixels, uint32_t width, uint32_t rows, int32_t rowPitch) {
    for (uint32_t y = 0; y < rows; ++y) {
        // Rows are found by pitch, so padding after width pixels is never inspected.
        const uint8_t* row = pixels + size_t(y) * size_t(rowPitch);
        for (uint32_t x = 0; x < width; ++x) {
            bool opaque = false;
            switch (format) {
            case D3DFMT_A8R8G8B8:
                // On little-endian memory a 32-bit ARGB pixel is stored as B, G, R, A, so alpha is
                // byte 3.
                opaque = row[4 * x + 3] == 0xFF;
                break;
            case D3DFMT_A8:
                opaque = row[x] == 0xFF;
                break;
            case D3DFMT_A1R5G5B5:
                // The alpha bit is the top bit of the 16-bit pixel and so lies in its second byte.
                opaque = (row[2 * x + 1] & 0x80) != 0;
                break;
            default:
                return false;
            }
            if (!opaque)
                return false;
        }
    }
    return true;
}

// Whether the image's alpha is 1 at every texel: a format without alpha, or a texture whose every
// level was uploaded with full alpha (a render target's content is not known).
bool IsOpaque(const TGLImage& image) {
    if (!HasAlpha(image.Desc.Format))
        return true;
    // One bit per level: 3 levels give (1 << 3) - 1 = 7. Shifting a 32-bit value by 32 is
    // undefined, so that case takes all ones directly. A level never uploaded leaves its bit clear
    // and makes the answer false.
    const uint32_t all = image.Desc.Levels >= 32 ? ~0u : (1u << image.Desc.Levels) - 1;
    return image.Desc.Type == TImageType::Texture2D && image.OpaqueLevels == all;
}

// A draw's vertices as the rasteriser places them: window position (Direct3D pixel centres at
// integers moved by the half pixel the vertex shader adds) and clip w.
struct TPlacedVertex {
    float X, Y, W;
};

// Repeats on the CPU what the vertex shader and viewport do. The position is a row vector times
// the matrix, so the translation is in elements 12 to 14. With X = 0 and Width = 640, x / w = 0
// lands at 320.5. Y is turned over because clip space points up while row 0 is at the top. A zero
// w yields no usable position; the caller has to test W.
TPlacedVertex Place(const TDrawCall& call, const uint8_t* vertex) {
    float p[3];
    std::memcpy(p, vertex, sizeof p);
    const auto& m = call.Transform;
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = p[0] * m[size_t(j)] + p[1] * m[size_t(4 + j)] + p[2] * m[size_t(8 + j)] + m[size_t(12 + j)];
    const D3DVIEWPORT9& v = call.Viewport;
    const float x = clip[0] / clip[3], y = clip[1] / clip[3];
    return {float(v.X) + (x + 1) * 0.5f * float(v.Width) + 0.5f, float(v.Y) + (1 - y) * 0.5f * float(v.Height) + 0.5f,
            clip[3]};
}

// Position takes 12 bytes, an optional diffuse colour 4, and each coordinate pair 8. With diffuse,
// pair 1 starts at 12 + 4 + 8 = 24. BindVertices must use the same layout.
uint32_t TexCoordOffset(uint32_t fvf, uint32_t index) {
    return 12 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + 8 * index;
}

// The tolerance of 1/512 absorbs float rounding: 320.001 passes and 320.01 does not. NaN and
// infinity fail, because the comparison is then false.
bool NearInteger(float value) {
    return std::abs(value - std::round(value)) < 1.0f / 512;
}

// Whether every pixel of the draw samples stage texture coordinates at texel centres, one texel
// per pixel without scaling, rotation or perspective: bilinear filtering then returns the texel
// itself, and nearest sampling gives the same picture for less work.
bool SamplesTexelCentres(const TDrawCall& call, uint32_t stage, uint32_t width, uint32_t height) {
    // Compares texel position with pixel position at each vertex. If the difference is the same
    // whole number everywhere and w is constant, interpolation keeps it so for every pixel
    // between. Example: a vertex at Direct3D x = -0.5 is placed at 0, and with u = 0 the offset is
    // 0, a match. At x = 0 it is placed at 0.5, the offset is -0.5, and filtering would really mix
    // texels.
    const uint32_t tex = (call.Fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    const uint32_t index = call.Stages[stage].Tss[D3DTSS_TEXCOORDINDEX] & 7;
    // Points and lines come before D3DPT_TRIANGLELIST in the enumeration and are left to normal
    // filtering. A coordinate set the vertices do not carry must not be read.
    if (index >= tex || call.VertexCount == 0 || call.Primitive < D3DPT_TRIANGLELIST)
        return false;
    float dx = 0, dy = 0, w = 0;
    for (uint32_t i = 0; i < call.VertexCount; ++i) {
        const uint8_t* vertex = call.Vertices + size_t(i) * call.Stride;
        const TPlacedVertex placed = Place(call, vertex);
        float uv[2];
        std::memcpy(uv, vertex + TexCoordOffset(call.Fvf, index), sizeof uv);
        const float ox = uv[0] * float(width) - placed.X, oy = uv[1] * float(height) - placed.Y;
        // Written as a negated test so that a NaN w is rejected as well.
        if (!(placed.W > 0) || !NearInteger(ox) || !NearInteger(oy))
            return false;
        // The first vertex sets the reference that the others are compared with. The w tolerance
        // is relative, as w can have any scale.
        if (i == 0) {
            dx = ox, dy = oy, w = placed.W;
        } else if (std::abs(ox - dx) > 1.0f / 512 || std::abs(oy - dy) > 1.0f / 512 ||
                   std::abs(placed.W - w) > w * 1e-6f) {
            return false;
        }
    }
    return true;
}

// The colour starts at byte 12 with alpha as its last byte, hence 15. If every vertex has 0xFF,
// interpolation cannot give less. Vertices without a colour count as opaque.
bool DiffuseOpaque(const TDrawCall& call) {
    if (!(call.Fvf & D3DFVF_DIFFUSE))
        return true;
    for (uint32_t i = 0; i < call.VertexCount; ++i)
        if (call.Vertices[size_t(i) * call.Stride + 15] != 0xFF)
            return false;
    return true;
}

// Indexed directly by the D3DBLEND value. Those start at 1, so entry 0 is only padding;
// D3DBLEND_SRCALPHA is 5 and gives GL_SRC_ALPHA. Values past the table give GL_ONE.
GLenum BlendFactor(uint32_t blend) {
    static const GLenum kFactors[] = {GL_ZERO,
                                      GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR};
    return blend < std::size(kFactors) ? kFactors[blend] : GL_ONE;
}

// Everything except max becomes an add. The shortcut in ApplyStates counts on this, so a new
// equation here needs a matching change in keepsSource.
GLenum BlendEquation(uint32_t op) {
    return op == D3DBLENDOP_MAX ? GL_MAX : GL_FUNC_ADD;
}

GLint Wrap(uint32_t mode) {
    return mode == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT : mode == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

// Any minification filter other than point, anisotropic included, counts as linear. Without a mip
// filter the result is a plain filter, which makes GL sample the base level only.
GLint MinFilter(uint32_t min, uint32_t mip) {
    bool linear = min != D3DTEXF_POINT;
    if (mip == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == D3DTEXF_LINEAR)
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Program 0 marks a build that failed. A location of -1 means the linked program has no such
// uniform, and GL ignores writes to it.
struct TGLProgram {
    GLuint Program = 0;
    GLint Transform = -1, HalfPixel = -1, Constants = -1;
};

// Returns 0 on failure and leaves no shader object behind. Link accepts that 0 and answers with an
// empty program.
GLuint CompileShader(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Owns one context and every GL object made in it. Apart from Open and the destructor, the methods
// do not switch contexts themselves, so the caller brackets work with MakeCurrent and Done. State
// such as bindings and samplers persists between calls, and each operation sets what it needs.
class TGLBackend : public TGpuBackend {
public:
    ~TGLBackend() override;
    bool Open(std::string& error);

    void MakeCurrent() override {
        // Skips the switch when this thread already has the context, as rebinding can be costly.
        if (eglGetCurrentContext() != FContext)
            eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, FContext);
    }
    // A context can be current on only one thread at a time, so it has to be released before
    // another thread can take it.
    void Done() override { eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    void Finish() override { glFinish(); }
    TGpuId CreateImage(const TImageDesc& desc) override;
    void DestroyImage(TGpuId image) override;
    void Upload(TGpuId image, const TImageDesc& desc, uint32_t level, const uint8_t* pixels, int32_t rowPitch,
                int32_t slicePitch) override;
    void Clear(TGpuId target, const RECT& rect, uint32_t color) override;
    void Draw(const TDrawCall& call) override;
    void ReadBack(TGpuId target, const TImageDesc& desc, const RECT& rect, uint8_t* out, int32_t pitch) override;
    void Blit(TGpuId source, const RECT& sourceRect, TGpuId dest, const RECT& destRect) override;
    TGpuId CreatePixelShader(const TPSProgram& program) override;
    void DestroyPixelShader(TGpuId shader) override;

private:
    // Returns null for 0 and for destroyed ids. The pointer stays valid while other images come
    // and go, since the map does not move its elements, but not after its own erase.
    TGLImage* Find(TGpuId id) {
        auto it = FImages.find(id);
        return it == FImages.end() ? nullptr : &it->second;
    }
    const TGLProgram* ProgramFor(const TDrawCall& call);
    TGLProgram Link(uint32_t fvf, GLuint fragment);
    void BindVertices(const TDrawCall& call);
    void BindStages(const TDrawCall& call);
    void ApplyStates(const TDrawCall& call);
    bool FragmentAlphaIsOne(const TDrawCall& call);

    EGLDisplay FDisplay = EGL_NO_DISPLAY;
    EGLContext FContext = EGL_NO_CONTEXT;
    bool FAnisotropy = false;
    GLuint FVertexArray = 0, FVertexBuffer = 0;
    GLuint FSamplers[kMaxStages] = {};
    std::unordered_map<TGpuId, TGLImage> FImages;
    std::unordered_map<TGpuId, GLuint> FFragmentShaders;
    // Linked programs by ProgramKey, including failed ones stored with Program 0.
    std::unordered_map<std::string, TGLProgram> FPrograms;
    // Vertex shaders depend on the FVF alone, so programs with different fragment shaders share
    // them.
    std::unordered_map<uint32_t, GLuint> FVertexShaders;
    // Images and pixel shaders draw ids from this one counter. It is incremented before use, so 0
    // stays free to mean none or failure.
    TGpuId FNext = 0;
};

// Leaves the new context current on success. If a later step fails, FContext is already set and
// the destructor releases it.
bool TGLBackend::Open(std::string& error) {
    TEglDisplay& shared = SharedDisplay();
    if (shared.Display == EGL_NO_DISPLAY) {
        error = shared.Error;
        return false;
    }
    FDisplay = shared.Display;
    FContext = CreateContext(FDisplay);
    if (FContext == EGL_NO_CONTEXT || !eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, FContext)) {
        error = "no OpenGL context for the device";
        return false;
    }
    // Context state that is set once and that the rectangle, viewport and culling code all depend
    // on.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    FAnisotropy =
        HasGLExtension("GL_EXT_texture_filter_anisotropic") || HasGLExtension("GL_ARB_texture_filter_anisotropic");
    glGenVertexArrays(1, &FVertexArray);
    // A core profile draws only with a vertex array bound. This one stays bound for the life of
    // the context, so BindVertices just changes its attributes.
    glBindVertexArray(FVertexArray);
    glGenBuffers(1, &FVertexBuffer);
    glGenSamplers(GLsizei(kMaxStages), FSamplers);
    // The default alignment of 4 would round row sizes up: an 8-bit image with a pitch of 5 would
    // be read as if it were 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_DEPTH_TEST);
    // Dithering is on by default in GL and could change the colours written to 16-bit targets.
    glDisable(GL_DITHER);
    return true;
}

TGLBackend::~TGLBackend() {
    // Open failed before there was a context, so no GL object exists either.
    if (FContext == EGL_NO_CONTEXT)
        return;
    // Deleting GL objects acts on the current context, so this one must be current first. Images
    // that have no framebuffer pass the name 0, which GL ignores.
    MakeCurrent();
    for (auto& [id, image] : FImages) {
        glDeleteFramebuffers(1, &image.Framebuffer);
        glDeleteTextures(1, &image.Texture);
    }
    for (auto& [key, program] : FPrograms)
        glDeleteProgram(program.Program);
    for (auto& [fvf, shader] : FVertexShaders)
        glDeleteShader(shader);
    for (auto& [id, shader] : FFragmentShaders)
        glDeleteShader(shader);
    glDeleteSamplers(GLsizei(kMaxStages), FSamplers);
    glDeleteBuffers(1, &FVertexBuffer);
    glDeleteVertexArrays(1, &FVertexArray);
    eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(FDisplay, FContext);
}

TGpuId TGLBackend::CreateImage(const TImageDesc& desc) {
    TGLImage image;
    image.Desc = desc;
    image.Target = desc.Type == TImageType::Volume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    TGLFormat f = GLFormatOf(desc.Format);
    // Errors are sticky, so old ones are drained first. The check below then reports only this
    // image's failures, such as running out of memory.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &image.Texture);
    // Binds on whichever texture unit is active. That is harmless for drawing, because BindStages
    // rebinds every stage unit before each draw.
    glBindTexture(image.Target, image.Texture);
    if (desc.Type == TImageType::Volume)
        glTexStorage3D(GL_TEXTURE_3D, GLsizei(desc.Levels), f.Internal, GLsizei(desc.Width), GLsizei(desc.Height),
                       GLsizei(desc.Depth));
    else
        glTexStorage2D(GL_TEXTURE_2D, GLsizei(desc.Levels), f.Internal, GLsizei(desc.Width), GLsizei(desc.Height));
    glTexParameteri(image.Target, GL_TEXTURE_MAX_LEVEL, GLint(desc.Levels - 1));
    glTexParameteriv(image.Target, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
    if (desc.Type == TImageType::Target) {
        glGenFramebuffers(1, &image.Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, image.Framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.Texture, 0);
        // New storage has undefined content, so a target starts as transparent black. The clear
        // covers the whole image because Clear always switches the scissor test off again.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (glGetError() != GL_NO_ERROR) {
        glDeleteFramebuffers(1, &image.Framebuffer);
        glDeleteTextures(1, &image.Texture);
        return 0;
    }
    TGpuId id = ++FNext;
    FImages[id] = image;
    return id;
}

void TGLBackend::DestroyImage(TGpuId id) {
    TGLImage* image = Find(id);
    if (!image)
        return;
    glDeleteFramebuffers(1, &image->Framebuffer);
    glDeleteTextures(1, &image->Texture);
    FImages.erase(id);
}

void TGLBackend::Upload(TGpuId id, const TImageDesc& desc, uint32_t level, const uint8_t* pixels, int32_t rowPitch,
                        int32_t slicePitch) {
    TGLImage* image = Find(id);
    if (!image)
        return;
    TGLFormat f = GLFormatOf(desc.Format);
    uint32_t bpp = FormatBytes(desc.Format);
    // Each level halves the size but never goes below one texel: a width of 4 at level 3 shifts to
    // 0 and becomes 1.
    GLsizei w = GLsizei(std::max(1u, desc.Width >> level)), h = GLsizei(std::max(1u, desc.Height >> level));
    glBindTexture(image->Target, image->Texture);
    // GL counts the row length in pixels, not bytes: a pitch of 64 with 4-byte pixels is 16. The
    // pitch therefore has to be a multiple of the pixel size.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / GLint(bpp));
    if (image->Target == GL_TEXTURE_3D) {
        // The image height is counted in rows, so it is the number of row pitches in one slice.
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, slicePitch / rowPitch);
        glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, w, h, GLsizei(std::max(1u, desc.Depth >> level)),
                        f.Format, f.Type, pixels);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, f.Format, f.Type, pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Keeps the level's opaque bit in step with its latest pixels. Uploading an opaque level 1
    // turns mask 1 into 3; uploading it again with one translucent pixel brings it back to 1. The
    // scan is skipped for volumes and for formats without alpha, where IsOpaque does not use the
    // mask.
    if (level < 32) {
        const bool opaque = image->Target == GL_TEXTURE_2D && HasAlpha(desc.Format) &&
                            AllOpaque(desc.Format, pixels, uint32_t(w), uint32_t(h), rowPitch);
        image->OpaqueLevels = opaque ? image->OpaqueLevels | 1u << level : image->OpaqueLevels & ~(1u << level);
    }
}

void TGLBackend::Clear(TGpuId target, const RECT& rect, uint32_t color) {
    TGLImage* image = Find(target);
    if (!image || !image->Framebuffer)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image->Framebuffer);
    // glClear ignores the viewport, so the scissor box limits it to the rectangle. The test must
    // be off again afterwards, since draws, blits and the clear in CreateImage would be cut by it.
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    // The colour is packed as ARGB: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255,
    // about 0.5.
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// The reference points into the cache, so a newly compiled vertex shader is stored by the
// assignment. A failed compile leaves 0 there and is tried again on the next call for that FVF.
TGLProgram TGLBackend::Link(uint32_t fvf, GLuint fragment) {
    GLuint& vertex = FVertexShaders[fvf];
    if (!vertex)
        vertex = CompileShader(GL_VERTEX_SHADER, VertexShaderSource(fvf));
    TGLProgram p;
    if (!vertex || !fragment)
        return p;
    p.Program = glCreateProgram();
    glAttachShader(p.Program, vertex);
    glAttachShader(p.Program, fragment);
    glLinkProgram(p.Program);
    GLint ok = 0;
    glGetProgramiv(p.Program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(p.Program);
        return {};
    }
    // glUniform1i writes to the program in use, so this must come before the sampler loop. Sampler
    // sN is tied to texture unit N for good, matching the units BindStages fills. Samplers the
    // shader does not use have no location and are skipped.
    glUseProgram(p.Program);
    p.Transform = glGetUniformLocation(p.Program, "uWVP");
    p.HalfPixel = glGetUniformLocation(p.Program, "uHalfPixel");
    p.Constants = glGetUniformLocation(p.Program, "c");
    for (int i = 0; i < 16; ++i) {
        GLint location = glGetUniformLocation(p.Program, ("s" + std::to_string(i)).c_str());
        if (location >= 0)
            glUniform1i(location, i);
    }
    return p;
}

// Builds a program on its first use and afterwards finds it by key. A failure is cached as well,
// so a state that cannot be built costs one attempt and its later draws are dropped.
const TGLProgram* TGLBackend::ProgramFor(const TDrawCall& call) {
    std::string key = ProgramKey(call);
    auto it = FPrograms.find(key);
    if (it != FPrograms.end())
        return it->second.Program ? &it->second : nullptr;
    TGLProgram program;
    if (call.PixelShader) {
        auto fragment = FFragmentShaders.find(call.PixelShader);
        if (fragment != FFragmentShaders.end())
            program = Link(call.Fvf, fragment->second);
    } else {
        GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, FixedFunctionSource(call));
        program = Link(call.Fvf, fragment);
        // The program keeps an attached shader alive, so the fragment shader can be released here.
        // Pixel shaders from CreatePixelShader are kept instead, because other FVFs may link them
        // again.
        glDeleteShader(fragment);
    }
    TGLProgram& stored = FPrograms[key] = program;
    return stored.Program ? &stored : nullptr;
}

void TGLBackend::BindVertices(const TDrawCall& call) {
    uint32_t tex = (call.Fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    bool diffuse = call.Fvf & D3DFVF_DIFFUSE;
    uint32_t size = 12 + (diffuse ? 4 : 0) + 8 * tex;
    glBindBuffer(GL_ARRAY_BUFFER, FVertexBuffer);
    // The last vertex counts only its used bytes, so nothing past the caller's data is read: 4
    // vertices with stride 32 and 24 used bytes make 3 * 32 + 24 = 120, not 128. Respecifying the
    // store for each draw lets earlier queued draws keep their own data.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr((call.VertexCount - 1) * call.Stride + size), call.Vertices,
                 GL_STREAM_DRAW);
    GLsizei stride = GLsizei(call.Stride);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    uintptr_t offset = 12;
    if (diffuse) {
        glEnableVertexAttribArray(1);
        // GL_BGRA as the component count makes GL reorder the B, G, R, A bytes of a Direct3D
        // colour to RGBA, and normalising maps 0 to 255 onto 0 to 1.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offset));
        offset += 4;
    } else {
        glDisableVertexAttribArray(1);
    }
    // The vertex array remembers enabled attributes. A set left on from an earlier draw would read
    // with an outdated layout, so the unused ones are switched off. Set i uses attribute 2 + i.
    for (uint32_t i = 0; i < 8; ++i) {
        if (i < tex) {
            glEnableVertexAttribArray(2 + i);
            glVertexAttribPointer(2 + i, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
            offset += 8;
        } else {
            glDisableVertexAttribArray(2 + i);
        }
    }
}

void TGLBackend::BindStages(const TDrawCall& call) {
    for (uint32_t i = 0; i < kMaxStages; ++i) {
        const TStageBinding& stage = call.Stages[i];
        TGLImage* image = Find(stage.Image);
        glActiveTexture(GL_TEXTURE0 + i);
        // Both targets of the unit are set, with 0 for the one not in use, so no image from an
        // earlier draw stays bound.
        glBindTexture(GL_TEXTURE_2D, image && image->Target == GL_TEXTURE_2D ? image->Texture : 0);
        glBindTexture(GL_TEXTURE_3D, image && image->Target == GL_TEXTURE_3D ? image->Texture : 0);
        if (!image)
            continue;
        const auto& samp = stage.Samp;
        GLuint s = FSamplers[i];
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, Wrap(samp[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, Wrap(samp[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, Wrap(samp[D3DSAMP_ADDRESSW]));
        const bool point = samp[D3DSAMP_MAGFILTER] == D3DTEXF_POINT;
        // Nearest sampling replaces bilinear only when both filters are linear, no mip level can
        // be chosen and the texels line up with the pixels. The vertex walk comes last, so it runs
        // only when the cheap tests pass.
        const bool exact = image->Target == GL_TEXTURE_2D && samp[D3DSAMP_MIPFILTER] == D3DTEXF_NONE &&
                           samp[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR && samp[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR &&
                           SamplesTexelCentres(call, i, image->Desc.Width, image->Desc.Height);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, point || exact ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                            exact ? GL_NEAREST : MinFilter(samp[D3DSAMP_MINFILTER], samp[D3DSAMP_MIPFILTER]));
        // The state is a 32-bit word that holds the bits of a float: 0x3F800000 means a bias of
        // 1.0.
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(samp[D3DSAMP_MIPMAPLODBIAS]));
        if (FAnisotropy) {
            bool anisotropic =
                samp[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || samp[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            // The sampler object persists between draws, so 1 is written to turn anisotropy off
            // again. GL rejects values below 1, hence the lower bound.
            glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY,
                                anisotropic ? float(std::max(1u, samp[D3DSAMP_MAXANISOTROPY])) : 1.0f);
        }
        glBindSampler(i, s);
    }
}

// Follows the alpha through the fixed-function stages as FixedFunctionSource builds them.
bool TGLBackend::FragmentAlphaIsOne(const TDrawCall& call) {
    // The alpha of a pixel shader is not analysed. False is the cautious answer, as it just leaves
    // blending on.
    if (call.PixelShader)
        return false;
    const bool diffuse = DiffuseOpaque(call);
    // The running value starts as the diffuse alpha, and each stage may replace it. With opaque
    // diffuse, modulating by a texture that has one translucent texel makes it false.
    bool current = diffuse;
    for (uint32_t i = 0; i < kMaxStages && call.Stages[i].Tss[D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
        const auto& tss = call.Stages[i].Tss;
        const TGLImage* image = Find(call.Stages[i].Image);
        // A stage without an image counts as alpha 1, which is what GL returns when sampling an
        // incomplete texture.
        const bool texture = !image || IsOpaque(*image);
        auto one = [&](uint32_t arg) {
            switch (arg & 0xF) {
            case D3DTA_DIFFUSE:
                return diffuse;
            case D3DTA_TEXTURE:
                return texture;
            default:
                return current;
            }
        };
        // This must follow FixedFunctionSource: if an alpha operation changes there and not here,
        // blending could be skipped for translucent pixels.
        switch (tss[D3DTSS_ALPHAOP]) {
        case D3DTOP_SELECTARG1:
            current = one(tss[D3DTSS_ALPHAARG1]);
            break;
        case D3DTOP_SELECTARG2:
            current = one(tss[D3DTSS_ALPHAARG2]);
            break;
        case D3DTOP_MODULATE:
            current = one(tss[D3DTSS_ALPHAARG1]) && one(tss[D3DTSS_ALPHAARG2]);
            break;
        default:
            break;
        }
    }
    return current;
}

void TGLBackend::ApplyStates(const TDrawCall& call) {
    const uint32_t* rs = call.RenderStates;
    // With source alpha 1, a source of 0.3 over a target of 0.9 gives 0.3 * 1 + 0.9 * (1 - 1) =
    // 0.3. A max would give 0.9, so it is excluded.
    auto keepsSource = [](uint32_t source, uint32_t dest, uint32_t op) {
        return (source == D3DBLEND_SRCALPHA || source == D3DBLEND_ONE) && dest == D3DBLEND_INVSRCALPHA &&
               op != D3DBLENDOP_MAX;
    };
    // Over a source of full alpha these blends give the source itself: no need to read the target.
    const bool blendKeepsSource =
        keepsSource(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], rs[D3DRS_BLENDOP]) &&
        (!rs[D3DRS_SEPARATEALPHABLENDENABLE] ||
         keepsSource(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], rs[D3DRS_BLENDOPALPHA]));
    // FragmentAlphaIsOne may walk all vertices, so it is asked last, only when blending is on and
    // the factors allow the shortcut.
    if (rs[D3DRS_ALPHABLENDENABLE] && !(blendKeepsSource && FragmentAlphaIsOne(call))) {
        glEnable(GL_BLEND);
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]),
                                BlendFactor(rs[D3DRS_SRCBLENDALPHA]), BlendFactor(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendEquation(rs[D3DRS_BLENDOP]), BlendEquation(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
            glBlendEquation(BlendEquation(rs[D3DRS_BLENDOP]));
        }
    } else {
        glDisable(GL_BLEND);
    }
    // With row 0 on top the window sees the orientation a viewer sees: Direct3D's front faces are clockwise.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        // The cull mode names the winding to drop. Clockwise is front here, so D3DCULL_CCW drops
        // back faces and the clockwise mode drops front faces.
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    const D3DVIEWPORT9& v = call.Viewport;
    glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
    glDepthRange(v.MinZ, v.MaxZ);
}

// Does nothing if the target is unknown or the program could not be built. The program is put in
// use before the uniforms, because the glUniform calls write to the current program.
void TGLBackend::Draw(const TDrawCall& call) {
    TGLImage* target = Find(call.Target);
    const TGLProgram* program = target ? ProgramFor(call) : nullptr;
    if (!program)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->Framebuffer);
    glUseProgram(program->Program);
    // No transpose is needed: a row-major matrix for row vectors has the same memory layout as the
    // column-major one GL expects for column vectors.
    glUniformMatrix4fv(program->Transform, 1, GL_FALSE, call.Transform.data());
    // Clip space is 2 units wide, so one pixel is 2 / Width and half a pixel is 1 / Width. Place
    // adds the same half pixel as 0.5 in window units and has to stay in step with this.
    glUniform2f(program->HalfPixel, 1.0f / float(call.Viewport.Width), 1.0f / float(call.Viewport.Height));
    // Programs without the array c have no location for it. The upload reads 32 constants of four
    // floats each.
    if (program->Constants >= 0)
        glUniform4fv(program->Constants, 32, call.PixelConstants);
    BindVertices(call);
    BindStages(call);
    ApplyStates(call);
    glDrawArrays(PrimitiveMode(call.Primitive), 0, GLsizei(call.VertexCount));
}

// Writes the rectangle to out with its top-left pixel first, and waits until earlier drawing to
// the target is finished. Images without a framebuffer leave out untouched.
void TGLBackend::ReadBack(TGpuId target, const TImageDesc& desc, const RECT& rect, uint8_t* out, int32_t pitch) {
    TGLImage* image = Find(target);
    if (!image || !image->Framebuffer)
        return;
    TGLFormat f = GLFormatOf(desc.Format);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, image->Framebuffer);
    // The pitch is turned into pixels as in Upload and reset afterwards.
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / GLint(FormatBytes(desc.Format)));
    glReadPixels(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, f.Format, f.Type, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Both images need a framebuffer, so plain textures are ignored. Rectangles of different sizes are
// scaled by picking the nearest pixel. Both images keep their top row at 0, so the corners are
// passed on unflipped.
void TGLBackend::Blit(TGpuId source, const RECT& s, TGpuId dest, const RECT& d) {
    TGLImage* from = Find(source);
    TGLImage* to = Find(dest);
    if (!from || !to || !from->Framebuffer || !to->Framebuffer)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from->Framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to->Framebuffer);
    glBlitFramebuffer(s.Left, s.Top, s.Right, s.Bottom, d.Left, d.Top, d.Right, d.Bottom, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

// Only compiles the fragment shader; ProgramFor links it later with the vertex shader for each FVF
// it is drawn with. A failed compile returns 0 and uses up no id.
TGpuId TGLBackend::CreatePixelShader(const TPSProgram& program) {
    GLuint shader = CompileShader(GL_FRAGMENT_SHADER, TranslatePixelShader(program));
    if (!shader)
        return 0;
    TGpuId id = ++FNext;
    FFragmentShaders[id] = shader;
    return id;
}

void TGLBackend::DestroyPixelShader(TGpuId id) {
    auto it = FFragmentShaders.find(id);
    if (it == FFragmentShaders.end())
        return;
    glDeleteShader(it->second);
    FFragmentShaders.erase(it);
    // Programs linked with this shader are found by the end of their key, so ProgramKey must keep
    // the shader id last. Including "/ps" stops id 2 from matching a key that ends in "/ps12".
    std::string suffix = "/ps" + std::to_string(id);
    for (auto p = FPrograms.begin(); p != FPrograms.end();)
        if (p->first.ends_with(suffix)) {
            glDeleteProgram(p->second.Program);
            // erase returns the next element, so the iterator moves on only in the other branch.
            p = FPrograms.erase(p);
        } else {
            ++p;
        }
}

} // namespace

// On failure returns null with the reason in error, and the backend's destructor releases whatever
// was created. On success error is left alone and the context is current on the calling thread.
std::unique_ptr<TGpuBackend> CreateGLBackend(std::string& error) {
    auto backend = std::make_unique<TGLBackend>();
    if (!backend->Open(error))
        return nullptr;
    return backend;
}

// Probes the displays if that has not happened yet. Empty means a usable display was found, though
// creating a device's own context can still fail in Open.
std::string OpenGLUnavailableReason() {
    return SharedDisplay().Error;
}

} // namespace win::d3d
