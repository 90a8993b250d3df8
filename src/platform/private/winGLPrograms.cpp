/*
 * Writes the GLSL text for a draw and the key under which the finished program can be found again.
 * The vertex shader depends on the vertex layout alone, while the fixed-function fragment shader
 * is unrolled from the texture stages, one assignment to the running colour per stage. Both sides
 * agree on the names vDiffuse and vTex0 to vTex7. A choice that changes the generated text has to
 * show in ProgramKey too, or two different draws would share one program.
 */
#include "platform/private/winGLPrograms.h"

namespace win::d3d {

namespace {

// The layout code holds the number of texture coordinate sets in a bit field: 0x142 gives 1.
uint32_t TexCount(uint32_t fvf) {
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

uint32_t ActiveStages(const TDrawCall& call) {
    uint32_t n = 0;
    // The bound is tested first, so the stage array is not read past its end when no stage is
    // disabled.
    while (n < kMaxStages && call.Stages[n].Tss[D3DTSS_COLOROP] != D3DTOP_DISABLE)
        ++n;
    return n;
}

char ImageCode(const TStageBinding& stage) {
    if (!stage.Image)
        return 'n';
    return stage.Type == TImageType::Volume ? 'v' : 't';
}

// The mask drops the modifier bits and leaves the source selector. "cur" is the result of the
// stage before, or the diffuse colour at stage 0.
std::string Arg(uint32_t arg, uint32_t stage) {
    switch (arg & 0xF) {
    case D3DTA_DIFFUSE:
        return "vDiffuse";
    case D3DTA_TEXTURE:
        return "tex" + std::to_string(stage);
    default:
        return "cur";
    }
}

std::string Combine(uint32_t op, const std::string& a, const std::string& b, const char* part, const char* keep) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a + part;
    case D3DTOP_SELECTARG2:
        return b + part;
    case D3DTOP_MODULATE:
        return a + part + " * " + b + part;
    default:
        // Keeps the running value, so a disabled alpha operation passes alpha through while the
        // colour still changes.
        return std::string("cur") + keep;
    }
}

} // namespace

std::string VertexShaderSource(uint32_t fvf) {
    std::string s = "#version 330 core\nlayout(location = 0) in vec3 aPos;\nlayout(location = 1) in vec4 aDiffuse;\n";
    uint32_t tex = TexCount(fvf);
    for (uint32_t i = 0; i < tex; ++i)
        s += "layout(location = " + std::to_string(2 + i) + ") in vec2 aTex" + std::to_string(i) + ";\n";
    s += "uniform mat4 uWVP;\nuniform vec2 uHalfPixel;\nout vec4 vDiffuse;\n";
    for (uint32_t i = 0; i < 8; ++i)
        s += "out vec4 vTex" + std::to_string(i) + ";\n";
    // Direct3D 9 samples pixels at their corners: moving the geometry by half a pixel right and
    // down makes OpenGL's pixel centres see what Direct3D's corners see.
    s += "void main() {\n    vec4 p = uWVP * vec4(aPos, 1.0);\n"
         "    p.xy += vec2(uHalfPixel.x, -uHalfPixel.y) * p.w;\n    gl_Position = p;\n";
    s += (fvf & D3DFVF_DIFFUSE) ? "    vDiffuse = aDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
    // Sets the layout lacks are filled with a constant, because the fragment shader may name any
    // of the eight.
    for (uint32_t i = 0; i < 8; ++i)
        s += "    vTex" + std::to_string(i) + " = " +
             (i < tex ? "vec4(aTex" + std::to_string(i) + ", 0.0, 1.0)" : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
    return s + "}\n";
}

std::string FixedFunctionSource(const TDrawCall& call) {
    uint32_t stages = ActiveStages(call);
    std::string s = "#version 330 core\nin vec4 vDiffuse;\n";
    for (uint32_t i = 0; i < 8; ++i)
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
    for (uint32_t i = 0; i < stages; ++i)
        if (call.Stages[i].Image)
            s += std::string("uniform ") + (call.Stages[i].Type == TImageType::Volume ? "sampler3D" : "sampler2D") +
                 " s" + std::to_string(i) + ";\n";
    s += "out vec4 oColor;\nvoid main() {\n    vec4 cur = vDiffuse;\n";
    for (uint32_t i = 0; i < stages; ++i) {
        const auto& tss = call.Stages[i].Tss;
        std::string n = std::to_string(i);
        // The mask keeps the index within vTex0 to vTex7.
        std::string coord = "vTex" + std::to_string(tss[D3DTSS_TEXCOORDINDEX] & 7);
        if (!call.Stages[i].Image)
            s += "    vec4 tex" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        else
            s += "    vec4 tex" + n + " = texture(s" + n + ", " + coord +
                 (call.Stages[i].Type == TImageType::Volume ? ".xyz" : ".xy") + ");\n";
        std::string color =
            Combine(tss[D3DTSS_COLOROP], Arg(tss[D3DTSS_COLORARG1], i), Arg(tss[D3DTSS_COLORARG2], i), ".rgb", ".rgb");
        std::string alpha =
            Combine(tss[D3DTSS_ALPHAOP], Arg(tss[D3DTSS_ALPHAARG1], i), Arg(tss[D3DTSS_ALPHAARG2], i), ".a", ".a");
        // Colour and alpha go into one assignment, so both read the previous stage's value.
        // Modulating texture with diffuse and selecting the texture's alpha gives vec4(tex0.rgb *
        // vDiffuse.rgb, tex0.a).
        s += "    cur = vec4(" + color + ", " + alpha + ");\n";
    }
    return s + "    oColor = cur;\n}\n";
}

std::string ProgramKey(const TDrawCall& call) {
    std::string key = std::to_string(call.Fvf);
    // A pixel shader replaces the stages, so their states stay out of the key.
    if (call.PixelShader)
        return key + "/ps" + std::to_string(call.PixelShader);
    uint32_t stages = ActiveStages(call);
    for (uint32_t i = 0; i < stages; ++i) {
        const auto& tss = call.Stages[i].Tss;
        key += '/';
        // The image kind decides the sampler type and whether a sampler is declared at all, so it
        // belongs in the key.
        key += ImageCode(call.Stages[i]);
        for (uint32_t t : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                           D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX})
            key += ',' + std::to_string(tss[t]);
    }
    return key;
}

} // namespace win::d3d
