/*
 * Reads a ps_2_0 token stream into a list of instructions and writes that list out as a GLSL 3.30
 * fragment shader. ParsePixelShader checks registers, modifiers and lengths while reading, and
 * TranslatePixelShader relies on those checks and makes none of its own. One opcode table serves
 * both directions, giving the number of sources to read and the GLSL pattern to fill. The token
 * builders near the end pack the same bit layout that the reader takes apart.
 */
#include "platform/winPS20.h"

#include <charconv>
#include <cstring>

namespace win::d3d {

namespace {

// Name, code, number of sources and GLSL pattern, where $0 to $2 stand for the sources. Patterns
// must yield a vec4, because Statement may put a write mask on the result. Rows without a pattern
// are handled by their code and must not reach Expand.
constexpr TPSOpcode kOpcodes[] = {
    {"mov", 1, 1, "$0"},
    {"add", 2, 2, "$0 + $1"},
    {"sub", 3, 2, "$0 - $1"},
    {"mad", 4, 3, "$0 * $1 + $2"},
    {"mul", 5, 2, "$0 * $1"},
    {"rcp", 6, 1, "vec4(1.0 / ($0).w)"},
    {"dp3", 8, 2, "vec4(dot(($0).xyz, ($1).xyz))"},
    {"min", 10, 2, "min($0, $1)"},
    {"max", 11, 2, "max($0, $1)"},
    {"lrp", 18, 3, "mix($2, $1, $0)"},
    {"frc", 19, 1, "fract($0)"},
    {"dcl", kOpDcl, 0, nullptr},
    {"abs", 35, 1, "abs($0)"},
    {"texld", kOpTexld, 2, nullptr},
    {"def", kOpDef, 0, nullptr},
    {"cmp", 88, 3, "mix($2, $1, greaterThanEqual($0, vec4(0.0)))"},
};

// Marks operand tokens; Dest and Source refuse a token without it.
constexpr uint32_t kParamBit = 0x80000000u;

// The register type has five bits in two places: the low three at bit 28, the high two at bit 11.
// Type 10 with index 3 is 0xA0000803.
TPSRegister DecodeRegister(uint32_t token) {
    return {((token >> 28) & 7) | ((token >> 8) & 0x18), token & 0x7FF};
}

uint32_t EncodeRegister(const TPSRegister& reg) {
    return kParamBit | ((reg.Type & 7) << 28) | ((reg.Type & 0x18) << 8) | (reg.Index & 0x7FF);
}

// The limits match what TranslatePixelShader declares: 12 temporaries, 2 inputs, 32 constants and
// 8 texture coordinates. As a destination only temporaries and the colour output pass, so def and
// dcl check their registers themselves.
bool ValidRegister(const TPSRegister& reg, bool dest) {
    switch (reg.Type) {
    case kRegTemp:
        return reg.Index < 12;
    case kRegInput:
        return !dest && reg.Index < 2;
    case kRegConst:
        return !dest && reg.Index < 32;
    case kRegTexture:
        return !dest && reg.Index < 8;
    case kRegColorOut:
        return dest && reg.Index == 0;
    case kRegSampler:
        return !dest && reg.Index < 16;
    default:
        return false;
    }
}

// A cursor over the tokens. Its methods return false after storing a reason in the caller's
// string, and a later Fail replaces an earlier reason.
struct TReader {
    std::span<const uint32_t> Tokens;
    size_t Pos = 0;
    std::string& Error;

    bool Next(uint32_t& token) {
        if (Pos >= Tokens.size())
            return Fail("the stream ends before its end token");
        token = Tokens[Pos++];
        return true;
    }
    bool Fail(std::string reason) {
        Error = std::move(reason);
        return false;
    }
    // Does not check the register, as the allowed ones depend on the instruction; callers must do
    // it.
    bool Dest(TPSDest& dest) {
        uint32_t token;
        if (!Next(token) || !(token & kParamBit))
            return Fail("bad destination token");
        dest.Reg = DecodeRegister(token);
        dest.Mask = (token >> 16) & 0xF;
        dest.Modifier = (token >> 20) & 0xF;
        if (dest.Modifier & ~kDstSaturate & ~2u) // _pp is harmless
            return Fail("unsupported destination modifier");
        return true;
    }
    bool Source(TPSSource& src) {
        uint32_t token;
        if (!Next(token) || !(token & kParamBit))
            return Fail("bad source token");
        src.Reg = DecodeRegister(token);
        // Two bits per component from bit 16 on, x first: 0xE4 there is the plain order x, y, z,
        // w.
        for (int i = 0; i < 4; ++i)
            src.Swizzle[size_t(i)] = uint8_t((token >> (16 + 2 * i)) & 3);
        src.Modifier = (token >> 24) & 0xF;
        if (!ValidRegister(src.Reg, false))
            return Fail("unsupported source register");
        if (src.Modifier != kSrcNone && src.Modifier != kSrcNegate && src.Modifier != kSrcAbs &&
            src.Modifier != kSrcAbsNegate)
            return Fail("unsupported source modifier");
        return true;
    }
};

bool ReadDcl(TReader& reader, TPSInstruction& ins, TPSProgram& program) {
    uint32_t usage;
    if (!reader.Next(usage) || !reader.Dest(ins.Dest))
        return false;
    const TPSRegister& reg = ins.Dest.Reg;
    if (reg.Type == kRegSampler && reg.Index < 16) {
        ins.SamplerType = (usage >> 27) & 0xF;
        if (ins.SamplerType != kSampler2D && ins.SamplerType != kSamplerVolume)
            return reader.Fail("unsupported sampler type");
        // Kept for the texld check and for the translation, so a sampler must be declared before
        // its first texld.
        program.SamplerTypes[reg.Index] = ins.SamplerType;
        return true;
    }
    if (reg.Type == kRegTexture && reg.Index < 8) {
        program.TexCoordMask |= 1u << reg.Index;
        return true;
    }
    if (reg.Type == kRegInput && reg.Index < 2)
        return true;
    return reader.Fail("unsupported declaration");
}

bool ReadInstruction(TReader& reader, uint32_t token, TPSProgram& program) {
    uint16_t code = uint16_t(token & 0xFFFF);
    uint32_t length = (token >> 24) & 0xF;
    if (code == kPSCommentOpcode) {
        size_t skip = (token >> 16) & 0x7FFF;
        // Compared with what is left rather than added to Pos, so the sum cannot overflow; Pos
        // never exceeds the size.
        if (skip > reader.Tokens.size() - reader.Pos)
            return reader.Fail("comment runs past the stream");
        reader.Pos += skip;
        return true;
    }
    const TPSOpcode* op = FindPSOpcode(code);
    // Besides an unknown opcode, set bits in 16 to 23, 28 or 30 are refused, since nothing here
    // would carry out what they ask for.
    if (!op || (token & 0x50000000u) || ((token >> 16) & 0xFF))
        return reader.Fail("unsupported instruction token " + std::to_string(token));
    TPSInstruction ins;
    ins.Op = op;
    size_t start = reader.Pos;
    if (code == kOpDcl) {
        if (!ReadDcl(reader, ins, program))
            return false;
    } else if (code == kOpDef) {
        if (!reader.Dest(ins.Dest) || ins.Dest.Reg.Type != kRegConst || ins.Dest.Reg.Index >= 32)
            return reader.Fail("def needs a constant register");
        for (float& v : ins.Value) {
            uint32_t bits;
            if (!reader.Next(bits))
                return false;
            // The token holds the bits of the float, so they are copied and not converted.
            std::memcpy(&v, &bits, 4);
        }
    } else {
        if (!reader.Dest(ins.Dest) || !ValidRegister(ins.Dest.Reg, true))
            return reader.Fail("unsupported destination register");
        for (int i = 0; i < op->Sources; ++i)
            if (!reader.Source(ins.Src[size_t(i)]))
                return false;
        // Source has already limited a sampler's index to below 16, so the lookup stays inside the
        // array; 0 means not declared.
        if (code == kOpTexld && (ins.Src[1].Reg.Type != kRegSampler || program.SamplerTypes[ins.Src[1].Reg.Index] == 0))
            return reader.Fail("texld from an undeclared sampler");
    }
    // The length counts the operand tokens: 4 for mad with a destination and three sources, 5 for
    // def with a register and four floats.
    if (reader.Pos - start != length)
        return reader.Fail("instruction length does not match its operands");
    program.Code.push_back(ins);
    return true;
}

// Constants are read from k, the shader's local copy, not from the uniform c. The prefix table is
// indexed by the type number, so only checked registers may come here.
std::string RegisterName(const TPSRegister& reg) {
    static const char* const kPrefix[] = {"r", "v", "c", "t"};
    if (reg.Type == kRegColorOut)
        return "oC0";
    if (reg.Type == kRegSampler)
        return "s" + std::to_string(reg.Index);
    if (reg.Type == kRegConst)
        return "k[" + std::to_string(reg.Index) + "]";
    return kPrefix[reg.Type] + std::to_string(reg.Index);
}

// Swizzle, then abs, then minus, so a source with all three reads (-abs(r0.xxxx)). The outer
// brackets keep the minus whole inside any pattern.
std::string SourceText(const TPSSource& src) {
    static const char kComp[] = "xyzw";
    std::string text = RegisterName(src.Reg);
    if (src.Swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) {
        text += '.';
        for (uint8_t c : src.Swizzle)
            text += kComp[c];
    }
    if (src.Modifier == kSrcAbs || src.Modifier == kSrcAbsNegate)
        text = "abs(" + text + ")";
    if (src.Modifier == kSrcNegate || src.Modifier == kSrcAbsNegate)
        text = "(-" + text + ")";
    return text;
}

// "$0 * $1 + $2" with r0, k[1] and t0 becomes "r0 * k[1] + t0". Inserted text is not scanned
// again.
std::string Expand(const char* pattern, const std::array<std::string, 3>& args) {
    std::string out;
    for (const char* p = pattern; *p; ++p)
        if (*p == '$' && p[1] >= '0' && p[1] <= '2')
            out += args[size_t(*++p - '0')];
        else
            out += *p;
    return out;
}

// The shortest text that reads back as the same value, whatever the locale. Scientific form gives
// finite values an exponent, so 1 becomes 1e+00, which GLSL takes as a float and not an integer.
std::string FloatText(float v) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    return std::string(buffer, end);
}

std::string Statement(const TPSInstruction& ins, const TPSProgram& program) {
    std::array<std::string, 3> args;
    for (int i = 0; i < ins.Op->Sources; ++i)
        args[size_t(i)] = SourceText(ins.Src[size_t(i)]);
    std::string value;
    if (ins.Op->Code == kOpTexld) {
        // The declared type decides how many coordinates the lookup takes: xyz for a volume, xy
        // for a flat texture.
        uint32_t s = ins.Src[1].Reg.Index;
        value = "texture(s" + std::to_string(s) + ", (" + args[0] +
                (program.SamplerTypes[s] == kSamplerVolume ? ").xyz)" : ").xy)");
    } else {
        value = Expand(ins.Op->Glsl, args);
    }
    if (ins.Dest.Modifier & kDstSaturate)
        value = "clamp(" + value + ", 0.0, 1.0)";
    std::string dest = RegisterName(ins.Dest.Reg);
    if (ins.Dest.Mask == 0xF)
        return "    " + dest + " = " + value + ";\n";
    static const char kComp[] = "xyzw";
    std::string mask;
    for (int i = 0; i < 4; ++i)
        if (ins.Dest.Mask & (1u << i))
            mask += kComp[i];
    // The same mask stands on both sides, so components keep their places: r0.xz = (r1 + r2).xz.
    return "    " + dest + "." + mask + " = (" + value + ")." + mask + ";\n";
}

} // namespace

std::span<const TPSOpcode> PSOpcodes() {
    return kOpcodes;
}

const TPSOpcode* FindPSOpcode(uint16_t code) {
    for (const TPSOpcode& op : kOpcodes)
        if (op.Code == code)
            return &op;
    return nullptr;
}

const TPSOpcode* FindPSOpcode(std::string_view name) {
    for (const TPSOpcode& op : kOpcodes)
        if (name == op.Name)
            return &op;
    return nullptr;
}

// The length is the number of operand tokens that follow: opcode 4 with four operands gives
// 0x04000004.
uint32_t PSInstructionToken(uint16_t opcode, uint32_t length) {
    return opcode | (length << 24);
}

uint32_t PSDestToken(const TPSDest& dest) {
    return EncodeRegister(dest.Reg) | (dest.Mask << 16) | (dest.Modifier << 20);
}

// The reverse of TReader::Source: component i goes to bits 16 + 2 * i, the modifier to bit 24.
uint32_t PSSourceToken(const TPSSource& source) {
    uint32_t swizzle = 0;
    for (int i = 0; i < 4; ++i)
        swizzle |= uint32_t(source.Swizzle[size_t(i)]) << (2 * i);
    return EncodeRegister(source.Reg) | (swizzle << 16) | (source.Modifier << 24);
}

uint32_t PSCommentToken(uint32_t length) {
    return kPSCommentOpcode | (length << 16);
}

// Clears the program first; after a failure it holds whatever was read up to that point. Tokens
// after the end token are not looked at.
bool ParsePixelShader(std::span<const uint32_t> tokens, TPSProgram& program, std::string& error) {
    program = {};
    TReader reader{tokens, 0, error};
    uint32_t token;
    if (!reader.Next(token))
        return false;
    if (token != kPSVersion20)
        return reader.Fail("not a ps_2_0 stream");
    while (reader.Next(token)) {
        if (token == kPSEndToken)
            return true;
        if (!ReadInstruction(reader, token, program))
            return false;
    }
    // The loop ends here only when Next ran out of tokens, and Next has then already set the
    // error.
    return false;
}

// Expects a program that ParsePixelShader accepted, as Op is followed without a check and register
// numbers are written as they stand.
std::string TranslatePixelShader(const TPSProgram& program) {
    std::string s = "#version 330 core\nin vec4 vDiffuse;\n";
    for (int i = 0; i < 8; ++i)
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
    s += "uniform vec4 c[32];\n";
    for (size_t i = 0; i < program.SamplerTypes.size(); ++i)
        if (program.SamplerTypes[i])
            s += std::string("uniform ") + (program.SamplerTypes[i] == kSamplerVolume ? "sampler3D" : "sampler2D") +
                 " s" + std::to_string(i) + ";\n";
    s += "out vec4 oC0;\nvoid main() {\n    vec4 v0 = vDiffuse;\n    vec4 v1 = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i)
        s += "    vec4 t" + std::to_string(i) + " = vTex" + std::to_string(i) + ";\n";
    // Zeroed so that reading a register before its first write, or writing only some components,
    // gives defined values.
    for (int i = 0; i < 12; ++i)
        s += "    vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    // GLSL does not allow writing to a uniform, so the constants are copied into k, where the
    // definitions below can replace them.
    s += "    oC0 = vec4(0.0);\n    vec4 k[32] = c;\n";
    // Constants defined in the stream replace the uniform registers for the whole program.
    for (const TPSInstruction& ins : program.Code)
        if (ins.Op->Code == kOpDef)
            s += "    k[" + std::to_string(ins.Dest.Reg.Index) + "] = vec4(" + FloatText(ins.Value[0]) + ", " +
                 FloatText(ins.Value[1]) + ", " + FloatText(ins.Value[2]) + ", " + FloatText(ins.Value[3]) + ");\n";
    // Definitions were written above, ahead of all statements wherever they stood in the stream,
    // and declarations have already shaped the header.
    for (const TPSInstruction& ins : program.Code)
        if (ins.Op->Code != kOpDef && ins.Op->Code != kOpDcl)
            s += Statement(ins, program);
    s += "}\n";
    return s;
}

} // namespace win::d3d
