/*
 * Publishes the device layer's creation function as a built-in d3d9.dll, and withdraws it again by
 * that same name.
 */
#include "platform/winD3D9Module.h"

#include "base/zpLibrary.h"
#include "platform/winD3D9Control.h"

namespace win::d3d {

namespace {

using TCreate = IDirect3D9* (*)(uint32_t);

// The static_cast makes a changed Direct3DCreate9 signature fail to compile here.
const TProcEntry kEntries[] = {{"Direct3DCreate9", reinterpret_cast<void*>(static_cast<TCreate>(Direct3DCreate9))}};

} // namespace

void InitD3D9Module() {
    RegisterBuiltinModule(u"d3d9.dll", kEntries);
}

void DoneD3D9Module() {
    UnregisterModule(u"d3d9.dll");
}

} // namespace win::d3d
