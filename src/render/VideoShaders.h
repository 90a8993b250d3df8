// The byte code of the video shaders: the luma mask and the four ways a YUV frame goes through
// the colour lookups (plain, deinterlaced, chroma-keyed, both). Layout as the picture shaders'.
#pragma once

#include "base/zvByteString.h"

#include <string_view>

// "videomask", "color_grade_video", "color_grade_deinter", "color_grade_chromakey" or
// "color_grade_chroma_deinter"; nullptr for another name or outside the unit's life.
const TByteString* FindVideoShader(std::string_view name);

void InitVideoShaders();
void DoneVideoShaders();
