// The byte code of the picture shaders: sharpening, the two directions of the Gaussian blur and
// its mix, the premultiplied-alpha combinations and the colour grading of pictures. Each is a
// 4-byte length followed by a ps_2_0 token stream, held from the unit's start to its end.
#pragma once

#include "base/zvByteString.h"

#include <cstdint>
#include <span>
#include <string_view>

// The embedded layout checked before a device reads it: a length prefix that matches the bytes
// that follow, a whole number of tokens and the end token last. Empty (and logged) when not.
TByteString ReadEmbeddedShader(std::string_view name, std::span<const uint8_t> bytes);

// "unsharp", "gauss_blur_h7", "gauss_blur_v7", "gauss_mix", "premul", "premul2", "premul3",
// "color_grading" or "color_grade_linear"; nullptr for another name or outside the unit's life.
const TByteString* FindUnsharpShader(std::string_view name);

void InitUnsharpShaders();
void DoneUnsharpShaders();
