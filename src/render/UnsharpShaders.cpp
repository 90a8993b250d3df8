/*
 * Holds the embedded picture shaders in one table that lives from InitUnsharpShaders to
 * DoneUnsharpShaders and answers lookups by name between them. ReadEmbeddedShader checks a block
 * on its own, without the table.
 */
#include "render/UnsharpShaders.h"

#include "base/zvLog.h"
#include "render/private/EmbeddedShaderTable.h"

#include "color_grade_linear.psh.h"
#include "color_grading.psh.h"
#include "gauss_blur_h7.psh.h"
#include "gauss_blur_v7.psh.h"
#include "gauss_mix.psh.h"
#include "premul.psh.h"
#include "premul2.psh.h"
#include "premul3.psh.h"
#include "unsharp.psh.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kEndToken = 0x0000FFFF;

TEmbeddedShaderTable* Table = nullptr;

} // namespace

TByteString ReadEmbeddedShader(std::string_view name, std::span<const uint8_t> bytes) {
    auto token = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // The size tests come first because the token reads are not bounded. Twelve bytes hold the
    // length, one token and the end token; a 16-byte block must begin with 12. The returned string
    // keeps the length prefix.
    if (bytes.size() < 12 || bytes.size() % 4 != 0 || token(0) != bytes.size() - 4 ||
        token(bytes.size() - 4) != kEndToken) {
        WriteLogLine("Shader \"" + std::string(name) + "\": damaged byte code");
        return {};
    }
    return TByteString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const TByteString* FindUnsharpShader(std::string_view name) {
    return Table ? Table->Find(name) : nullptr;
}

void InitUnsharpShaders() {
    // A second call without DoneUnsharpShaders in between would lose the earlier table.
    Table = new TEmbeddedShaderTable({
        {"unsharp", {kShader_unsharp, kShader_unsharpSize}},
        {"gauss_blur_h7", {kShader_gauss_blur_h7, kShader_gauss_blur_h7Size}},
        {"gauss_blur_v7", {kShader_gauss_blur_v7, kShader_gauss_blur_v7Size}},
        {"gauss_mix", {kShader_gauss_mix, kShader_gauss_mixSize}},
        {"premul", {kShader_premul, kShader_premulSize}},
        {"premul2", {kShader_premul2, kShader_premul2Size}},
        {"premul3", {kShader_premul3, kShader_premul3Size}},
        {"color_grading", {kShader_color_grading, kShader_color_gradingSize}},
        {"color_grade_linear", {kShader_color_grade_linear, kShader_color_grade_linearSize}},
    });
}

void DoneUnsharpShaders() {
    delete Table;
    // Makes later lookups return nullptr instead of reading the freed table.
    Table = nullptr;
}
