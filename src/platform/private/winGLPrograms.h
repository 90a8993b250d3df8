// GLSL for the device's draws: the vertex shader of a vertex layout (with Direct3D 9's
// half-pixel rule) and the fragment shader that reproduces the fixed-function texture stages.
#pragma once

#include "platform/private/winGpuBackend.h"

#include <string>

namespace win::d3d {

std::string VertexShaderSource(uint32_t fvf);
// The stages until the first disabled colour operation; bound image types are part of the key.
std::string FixedFunctionSource(const TDrawCall& call);
// Equal keys give the same program.
std::string ProgramKey(const TDrawCall& call);

} // namespace win::d3d
