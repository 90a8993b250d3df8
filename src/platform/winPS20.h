// Pixel shader model 2.0 token streams: the one opcode table shared by the assembler and the
// translator, the reader that turns a token stream into instructions (refusing anything outside
// the supported subset) and the translation of those instructions into GLSL.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win::d3d {

constexpr uint32_t kPSVersion20 = 0xFFFF0200;
constexpr uint32_t kPSEndToken = 0x0000FFFF;
constexpr uint16_t kPSCommentOpcode = 0xFFFE;
// The longest stream read when no length is known.
constexpr size_t kPSMaxTokens = 1 << 16;

// Register types of parameter tokens.
enum : uint32_t {
    kRegTemp = 0,
    kRegInput = 1, // v0 diffuse, v1 specular
    kRegConst = 2,
    kRegTexture = 3, // t0..t7 texture coordinates
    kRegColorOut = 8,
    kRegSampler = 10,
};

// Sampler texture types in a dcl token.
constexpr uint32_t kSampler2D = 2;
constexpr uint32_t kSamplerVolume = 4;

// Source modifiers.
constexpr uint32_t kSrcNone = 0;
constexpr uint32_t kSrcNegate = 1;
constexpr uint32_t kSrcAbs = 0xB;
constexpr uint32_t kSrcAbsNegate = 0xC;

constexpr uint32_t kDstSaturate = 1;

struct TPSOpcode {
    const char* Name;
    uint16_t Code;
    uint8_t Sources;
    // GLSL over vec4 operands $0, $1, $2; nullptr for the declaring and sampling instructions.
    const char* Glsl;
};

// The supported instructions.
std::span<const TPSOpcode> PSOpcodes();
const TPSOpcode* FindPSOpcode(uint16_t code);
const TPSOpcode* FindPSOpcode(std::string_view name);

enum : uint16_t { kOpMov = 1, kOpDcl = 31, kOpTexld = 66, kOpDef = 81 };

struct TPSRegister {
    uint32_t Type = 0;
    uint32_t Index = 0;
};

struct TPSDest {
    TPSRegister Reg;
    uint32_t Mask = 0xF; // bit 0 x .. bit 3 w
    uint32_t Modifier = 0;
};

struct TPSSource {
    TPSRegister Reg;
    std::array<uint8_t, 4> Swizzle{0, 1, 2, 3};
    uint32_t Modifier = kSrcNone;
};

struct TPSInstruction {
    const TPSOpcode* Op = nullptr;
    TPSDest Dest;
    std::array<TPSSource, 3> Src{};
    std::array<float, 4> Value{}; // def
    uint32_t SamplerType = 0;     // dcl of a sampler
};

struct TPSProgram {
    std::vector<TPSInstruction> Code;
    std::array<uint32_t, 16> SamplerTypes{}; // 0 = not declared
    uint32_t TexCoordMask = 0;               // declared t registers
};

// Token encoding shared with the assembler.
uint32_t PSInstructionToken(uint16_t opcode, uint32_t length);
uint32_t PSDestToken(const TPSDest& dest);
uint32_t PSSourceToken(const TPSSource& source);
uint32_t PSCommentToken(uint32_t length);

// Reads a whole stream; false with a reason for anything outside the subset or a stream that
// ends before its end token.
bool ParsePixelShader(std::span<const uint32_t> tokens, TPSProgram& program, std::string& error);
// GLSL 3.30 fragment shader over the varyings vDiffuse and vTex0..vTex7, uniforms c[32] and s0..s15.
std::string TranslatePixelShader(const TPSProgram& program);

} // namespace win::d3d
