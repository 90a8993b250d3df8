// Creation of the Direct3D object and the test controls shared by a Direct3D object and its
// devices: injected faults, a lost-device switch, a video-memory budget and a log of calls.
#pragma once

#include "platform/winD3D9.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win::d3d {

enum class TD3DBackend {
    OpenGL,    // OpenGL through EGL (a GPU, or Mesa's llvmpipe; surfaceless without a display)
    Recording, // no pixels: the calls and the draw states are logged
};

class TD3DControl {
public:
    // The next count calls of that name ("CreateTexture", "Present", ...) answer result.
    void InjectFault(const std::string& call, HRESULT result, int32_t count = 1);
    // While lost, device calls that can report it answer D3DERR_DEVICELOST; once restored,
    // TestCooperativeLevel answers D3DERR_DEVICENOTRESET until Reset.
    void SetDeviceLost(bool lost);
    bool DeviceLost();
    // Bytes of textures and vertex buffers a device may hold; below 0: no limit.
    void SetVideoMemoryBudget(int64_t bytes);
    int64_t VideoMemoryUsed();

    // Devices, swap chains, surfaces, textures, buffers and shaders not yet freed.
    int32_t LiveObjects() const { return FLive; }

    void SetLogging(bool on);
    std::vector<std::string> TakeLog();

    // Device side: logs the call and answers an injected fault or D3D_OK.
    HRESULT Enter(const char* call);
    void Note(const std::string& line);
    // False (and nothing reserved) when the budget would be exceeded.
    bool Reserve(int64_t bytes);
    void Unreserve(int64_t bytes);
    bool NeedsReset();
    void ClearNeedsReset();
    void ObjectMade() { ++FLive; }
    void ObjectGone() { --FLive; }

private:
    std::mutex FLock;
    std::map<std::string, std::pair<HRESULT, int32_t>, std::less<>> FFaults;
    bool FLost = false;
    bool FNeedsReset = false;
    int64_t FBudget = -1;
    int64_t FUsed = 0;
    bool FLogging = false;
    std::vector<std::string> FLog;
    std::atomic<int32_t> FLive{0};
};

// The Direct3D object of the process's backend (Direct3D's entry point); nullptr when the SDK
// version is not D3D_SDK_VERSION or the backend cannot start.
[[nodiscard]] IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

// The backend, control and presentation sink that Direct3DCreate9 uses from now on.
void SelectDirect3DBackend(TD3DBackend backend, std::shared_ptr<TD3DControl> control = nullptr,
                           IPresentSink* sink = nullptr);

[[nodiscard]] IDirect3D9* CreateDirect3D9(TD3DBackend backend, std::shared_ptr<TD3DControl> control,
                                          IPresentSink* sink);

// Why the OpenGL backend cannot start here; empty when it can.
std::string OpenGLUnavailableReason();

} // namespace win::d3d
