// Binds "d3d9.dll" and its entry "Direct3DCreate9" to our device layer in the module registry.
#pragma once

namespace win::d3d {

void InitD3D9Module();
void DoneD3D9Module();

} // namespace win::d3d
