/*
 * Keeps the embedded video shaders in a table made by InitVideoShaders and freed by
 * DoneVideoShaders, and looks them up by name in between.
 */
#include "render/VideoShaders.h"

#include "render/private/EmbeddedShaderTable.h"

#include "color_grade_chroma_deinter.psh.h"
#include "color_grade_chromakey.psh.h"
#include "color_grade_deinter.psh.h"
#include "color_grade_video.psh.h"
#include "videomask.psh.h"

namespace {

TEmbeddedShaderTable* Table = nullptr;

} // namespace

const TByteString* FindVideoShader(std::string_view name) {
    return Table ? Table->Find(name) : nullptr;
}

void InitVideoShaders() {
    // Replaces the pointer without freeing an earlier table, so calls have to alternate with
    // DoneVideoShaders.
    Table = new TEmbeddedShaderTable({
        {"videomask", {kShader_videomask, kShader_videomaskSize}},
        {"color_grade_video", {kShader_color_grade_video, kShader_color_grade_videoSize}},
        {"color_grade_deinter", {kShader_color_grade_deinter, kShader_color_grade_deinterSize}},
        {"color_grade_chromakey", {kShader_color_grade_chromakey, kShader_color_grade_chromakeySize}},
        {"color_grade_chroma_deinter", {kShader_color_grade_chroma_deinter, kShader_color_grade_chroma_deinterSize}},
    });
}

void DoneVideoShaders() {
    delete Table;
    // Cleared so that a lookup after shutdown finds no table.
    Table = nullptr;
}
