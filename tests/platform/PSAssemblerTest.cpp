// The assembler and the token reader agree on the shared opcode table; the constant table names
// the samplers and constants.
#include "tools/PSAssembler.h"
#include "platform/winPS20.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace win::d3d;

namespace {

// Builds one shader with a line for each arithmetic opcode, assembles it, parses the tokens and
// checks that the modifiers survived. An opcode with two sources becomes "name_sat r1.xz, -t0.yx,
// c7.w".
TEST(PSAssembler, EveryTableOpcodeRoundTrips) {
    std::string source = "ps_2_0\ndef c7, 1, 0.5, -2, 0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ndcl_volume s1\n";
    for (const TPSOpcode& op : PSOpcodes()) {
        // Opcodes without a GLSL form do not take this operand pattern; texld is added by hand
        // below.
        if (!op.Glsl)
            continue;
        source += std::string(op.Name) + "_sat r1.xz";
        for (int i = 0; i < op.Sources; ++i)
            source += i == 0 ? ", -t0.yx" : i == 1 ? ", c7.w" : ", v0";
        source += "\n";
    }
    source += "texld r2, r1, s1\nmov oC0, r2\n";
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssemblePixelShader(source, tokens, error)) << error;
    TPSProgram program;
    ASSERT_TRUE(ParsePixelShader(tokens, program, error)) << error;
    EXPECT_EQ(program.SamplerTypes[0], kSampler2D);
    EXPECT_EQ(program.SamplerTypes[1], kSamplerVolume);
    // One bit per texture coordinate register, so t0 alone gives 1.
    EXPECT_EQ(program.TexCoordMask, 1u);
    size_t arithmetic = 0;
    for (size_t i = 0; i + 1 < program.Code.size(); ++i) // all but the final mov
        if (const TPSInstruction& ins = program.Code[i]; ins.Op->Glsl) {
            ++arithmetic;
            // x is bit 0 and z is bit 2, which makes 1 + 4.
            EXPECT_EQ(ins.Dest.Mask, 5u);
            EXPECT_EQ(ins.Dest.Modifier, kDstSaturate);
            EXPECT_EQ(ins.Src[0].Modifier, kSrcNegate);
            // A short swizzle repeats its last component, so .yx is stored as y, x, x, x.
            EXPECT_EQ(ins.Src[0].Swizzle, (std::array<uint8_t, 4>{1, 0, 0, 0}));
        }
    // An opcode added to the table with a GLSL form changes this count.
    EXPECT_EQ(arithmetic, 13u); // every arithmetic instruction of the table
    std::string glsl = TranslatePixelShader(program);
    EXPECT_NE(glsl.find("uniform sampler3D s1;"), std::string::npos);
    EXPECT_NE(glsl.find("k[7] = vec4(1"), std::string::npos);
}

TEST(PSAssembler, ConstantTableNamesRegisters) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssemblePixelShader("ps_2_0\nname s0, samp\nname c2, amount\ndcl t0.xy\ndcl_2d s0\n"
                                    "texld r0, t0, s0\nmul oC0, r0, c2.x\n",
                                    tokens, error))
        << error;
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], kPSVersion20);
    EXPECT_EQ(tokens[1] & 0xFFFF, kPSCommentOpcode);
    EXPECT_EQ(tokens[2], 0x42415443u); // "CTAB"
    // Bits 16 to 30 of a comment token hold its length in words. That length includes the CTAB
    // word already checked, so the string below starts one word later and is one word shorter.
    size_t words = (tokens[1] >> 16) & 0x7FFF;
    std::string table(reinterpret_cast<const char*>(&tokens[3]), (words - 1) * 4);
    EXPECT_NE(table.find("samp"), std::string::npos);
    EXPECT_NE(table.find("amount"), std::string::npos);
    EXPECT_NE(table.find("ps_2_0"), std::string::npos);
    // The comment at the front must not displace the end of the stream.
    EXPECT_EQ(tokens.back(), kPSEndToken);
}

TEST(PSAssembler, FaultsNameTheLine) {
    struct {
        const char* Source;
        const char* Reason;
    } cases[] = {
        {"mov oC0, r0\n", "line 1"},
        {"ps_2_0\nrsq r0, r1\n", "line 2: unknown instruction rsq"},
        {"ps_2_0\nmov r0.yx, r1\n", "line 2: bad destination"},
        {"ps_2_0\nadd r0, r1\n", "line 2: add takes 2 sources"},
        {"ps_2_0\ndcl_cube s0\n", "line 2: unknown declaration"},
        {"ps_2_0\ntexld r0, t0, s3\n", "texld from an undeclared sampler"},
        {"ps_2_0\ndef c0, 1, 2, x, 4\n", "bad number x"},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> tokens;
        std::string error;
        EXPECT_FALSE(AssemblePixelShader(c.Source, tokens, error)) << c.Source;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    }
}

TEST(PSReader, DamagedStreamsAreRefused) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(AssemblePixelShader("ps_2_0\nname c0, a\nmov oC0, c0\n", tokens, error)) << error;
    TPSProgram program;
    // Without the end token the reader runs out of words and must refuse the stream.
    std::vector<uint32_t> cut(tokens.begin(), tokens.end() - 1);
    EXPECT_FALSE(ParsePixelShader(cut, program, error));
    std::vector<uint32_t> longComment = tokens;
    // The name in the source puts a comment at index 1. Its length now claims 32767 words, far
    // past the end of the stream.
    longComment[1] = PSCommentToken(0x7FFF);
    EXPECT_FALSE(ParsePixelShader(longComment, program, error));
    std::vector<uint32_t> flow = {kPSVersion20, PSInstructionToken(40, 1), 0x80000000u, kPSEndToken}; // if
    EXPECT_FALSE(ParsePixelShader(flow, program, error));
    // A high word of 0xFFFE marks a vertex shader, where a pixel shader has 0xFFFF.
    std::vector<uint32_t> vs = {0xFFFE0200u, kPSEndToken};
    EXPECT_FALSE(ParsePixelShader(vs, program, error));
}

} // namespace
