/*
 * Runs Direct3D 9 behind the engine and renderer interfaces. A TDevStore among the draw device's
 * resources holds the device, and each renderer draws through a swap chain of it. Work asked for
 * on another thread is posted as TInitData or TReleaseData and arrives in HandleEvent. When a
 * device is lost its store is freed, which tells the renderers, textures, vertex lists and shaders
 * through their callbacks. DeviceLock guards devices and stores, and InitDXDev3D must run before
 * anything that uses Unit.
 */
#include "render/DXDev3D.h"

#include "base/SysLock.h"
#include "base/zpAssertions.h"
#include "base/zpLibrary.h"
#include "base/zpSysInfo.h"
#include "base/zvEventList.h"
#include "base/zvLog.h"
#include "platform/winDisplay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace win::d3d;

namespace {

// State shared by the engine and its renderers, alive from InitDXDev3D to DoneDXDev3D. The lock is
// recursive because its holders call on into methods that take it again, as InternalCreateRenderer
// does with GetBackBuffer.
struct TUnitState {
    std::recursive_mutex Lock;
    bool ExclusiveAllowed = true;
    // The time of the last present in milliseconds. Present reads and writes it without the lock,
    // hence the atomic.
    std::atomic<uint32_t> LastPresent{0};
    win::HWND ProbeWindow = nullptr;
    // One event id serves both creation and release; HandleEvent tells them apart by the class of
    // the data.
    int32_t CreateReleaseId = 0;
};

TUnitState* Unit = nullptr;
// Set by the application layer, which may start before or without this unit.
T3DGuiHooks GuiHooks;

// How long a release request waits for the other holders of a device.
constexpr uint32_t kReleaseWaitMs = 2000;

const char16_t kPanelClass[] = u"TWinPanel";
const char16_t kProbeClass[] = u"T3DProbeWindow";

bool OnGuiThread() {
    return win::GetCurrentThreadId() == win::MainThreadID();
}

TPostEventList* GuiEvents() {
    return GuiHooks.EventList ? GuiHooks.EventList() : nullptr;
}

std::string RectText(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

// Gives null when the device is null, has no resource list or holds nothing of that class. The
// rectangle wrapper, the store and the panel are found again this way from the draw device alone.
template <class T> T* FindResource(TDrawDevice* device) {
    int32_t index = 0;
    return device && device->Resources && device->Resources->FindByClass<T>(index)
               ? static_cast<T*>(device->Resources->Get(index))
               : nullptr;
}

TRect MonitorRect(win::HMONITOR monitor) {
    win::TDisplayAdapter adapter;
    for (uint32_t i = 0; win::GetDisplayAdapter(i, adapter); ++i)
        if (adapter.Monitor == monitor)
            return adapter.Bounds;
    return {};
}

void RestoreWindowPlacement(win::HWND window, const TRect& rect, bool show) {
    win::WINDOWPLACEMENT placement;
    // The placement is read first so that the fields not set below keep their values.
    win::GetWindowPlacement(window, placement);
    placement.rcNormalPosition = rect;
    placement.showCmd = show ? win::SW_SHOW : win::SW_SHOWNOACTIVATE;
    win::SetWindowPlacement(window, placement);
    WriteLogLine("Setwndposlocal " + RectText(rect));
}

bool IsTopmostWindow(win::HWND window) {
    return (win::GetWindowLongW(window, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
}

void SetWindowTopmost(win::HWND window, bool topmost) {
    // With these flags the zero position and size are ignored, and just the place in the window
    // order changes.
    constexpr win::UINT kZOrderOnly = win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_FRAMECHANGED;
    win::SetWindowPos(window, topmost ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0, 0, kZOrderOnly);
    if (topmost)
        return;
    // Lift the new foreground window above the window that left the topmost band.
    win::HWND foreground = win::GetForegroundWindow();
    if (foreground && foreground != window && !IsTopmostWindow(foreground)) {
        // Going into the topmost band and straight out again leaves the window at the top of the
        // ordinary ones.
        win::SetWindowPos(foreground, win::HWND_TOPMOST, 0, 0, 0, 0, kZOrderOnly);
        win::SetWindowPos(foreground, win::HWND_NOTOPMOST, 0, 0, 0, 0, kZOrderOnly);
    }
}

// The rectangle a full-screen window goes back to: the wrapper's, else the device's bounds.
TRect FullScreenRect(TDrawDevice* device) {
    if (auto* wrapper = FindResource<TRectangleWrapper>(device))
        return wrapper->Rect;
    return device ? device->Bounds : TRect{};
}

// Hands the device and the window to the GUI thread, which waits for the other holders.
void PostRelease(TComRef<IDirect3DDevice9> device, win::HWND window, const TRect& rect) {
    // The device reference travels in the request. Without an event list the request is freed
    // here, and its reference is dropped on the calling thread.
    auto* request = New<TReleaseData>();
    request->Device = std::move(device);
    request->Window = window;
    request->Rect = rect;
    if (TPostEventList* events = GuiEvents())
        events->Post(Unit->CreateReleaseId, request);
    else {
        WriteLogLine("No application to release the device on");
        Free(request);
    }
}

win::HWND ProbeWindow() {
    // The window is made on first use and kept until DoneDXDev3D. It has no visible style, so it
    // never shows up by itself.
    if (!Unit->ProbeWindow) {
        // Static, because the window class keeps this address after the function has returned.
        static win::TWndProc proc{[](void*, win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
            return win::DefWindowProcW(w, m, wp, lp);
        }};
        win::WNDCLASSW cls;
        if (!win::GetClassInfoW(win::ProgramInstance(), kProbeClass, cls)) {
            cls.lpfnWndProc = &proc;
            cls.hInstance = win::ProgramInstance();
            cls.lpszClassName = kProbeClass;
            win::RegisterClassW(cls);
        }
        Unit->ProbeWindow =
            win::CreateWindowExW(0, kProbeClass, u"", 0, 0, 0, 16, 16, nullptr, win::ProgramInstance(), nullptr);
    }
    return Unit->ProbeWindow;
}

} // namespace

void Set3DGuiHooks(const T3DGuiHooks& hooks) {
    GuiHooks = hooks;
}

const T3DGuiHooks& Get3DGuiHooks() {
    return GuiHooks;
}

std::recursive_mutex& DeviceLock() {
    return Unit->Lock;
}

bool IsExclusiveAllowed() {
    return Unit->ExclusiveAllowed;
}

void SetExclusiveAllowed(bool allowed) {
    Unit->ExclusiveAllowed = allowed;
}

// Turns a Direct3D result into the unit's own code and a device state. Only D3DERR_DEVICELOST
// gives the lost state; running out of video memory is a failure with the state still ready. A
// later success overwrites a lost state, so the state has to be looked at right after the call
// that may set it.
uint8_t DxResultState(HRESULT hr, uint8_t& state) {
    state = kDxStateReady;
    uint8_t result = kDxOk;
    if (hr == D3DERR_OUTOFVIDEOMEMORY)
        result = kDxOutOfVideoMemory;
    else if (hr == D3DERR_DEVICELOST) {
        result = kDxFailed;
        state = kDxStateLost;
    } else if (hr == D3DERR_INVALIDCALL)
        result = kDxInvalidCall;
    else if (Failed(hr))
        result = kDxFailed;
    if (result != kDxOk)
        WriteLogLine("Dx Error = " + std::to_string(result));
    return result;
}

// Works on a local value and stores it once, so that another thread never reads a passing ready
// state while a loss is being recorded.
uint8_t DxResultState(HRESULT hr, std::atomic<uint8_t>& state) {
    uint8_t value = kDxStateReady;
    uint8_t result = DxResultState(hr, value);
    state = value;
    return result;
}

// --- device store ---

void TDevStore::Create(T3DEngine9* engine, TDrawDevice* device) {
    Engine = engine;
    DrawDevice = device;
    Renderers = New<TList>();
    Textures = New<TList>();
    VertexLists = New<TList>();
    Shaders = New<TList>();
    // Being in the resource list lets the next InternalCreateRenderer find this store and share
    // its device.
    if (DrawDevice)
        DrawDevice->Resources->Add(this);
}

namespace {

// Clears the object's store reference, leaves it lost and answers its device-lost callback.
TDeviceLostEvent DetachFromStore(TRefObject* object) {
    // The callback is handed back instead of being called here, so that it runs when the store
    // reference is already null. An object that frees itself in it then leaves the store's lists
    // alone.
    if (auto* renderer = dynamic_cast<T3DRenderer9*>(object)) {
        renderer->Store = nullptr;
        renderer->State = kDxStateLost;
        return renderer->OnDeviceLost;
    }
    if (auto* texture = dynamic_cast<T3DTexture9*>(object)) {
        texture->Store = nullptr;
        texture->State = kDxStateLost;
        return texture->OnDeviceLost;
    }
    if (auto* volume = dynamic_cast<TVolumeTexture9*>(object)) {
        volume->Store = nullptr;
        volume->State = kDxStateLost;
        return volume->OnDeviceLost;
    }
    if (auto* list = dynamic_cast<T3DVertexList9*>(object)) {
        list->Store = nullptr;
        list->State = kDxStateLost;
        return list->OnDeviceLost;
    }
    // Whatever is none of the classes above is taken for a shader, so a new kind of resource needs
    // its own branch before this cast.
    auto* shader = static_cast<T3DShader9*>(object);
    shader->Store = nullptr;
    return shader->OnDeviceLost;
}

// Tells every object of the list, last first, that the device is gone. A callback may free its
// object (which then leaves no list: its store is already cleared).
void NotifyLost(TList* list) {
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
        // A callback may take further objects off the list. With three entries, if the callback of
        // the last removes another one, the count is 1 and index 1 must be skipped.
        if (i >= list->Count())
            continue;
        TRefObject* object = list->Get(i);
        // The entry goes before the callback runs, so the list never holds a pointer to an object
        // that the callback has freed.
        list->Delete(i);
        if (TDeviceLostEvent callback = DetachFromStore(object))
            callback();
    }
}

} // namespace

void TDevStore::Dispose() {
    std::lock_guard guard(DeviceLock());
    // The first renderer decides whether this was a full-screen device. It has to be asked now,
    // because NotifyLost empties the list.
    auto* first = Renderers && Renderers->Count() ? static_cast<T3DRenderer9*>(Renderers->Get(0)) : nullptr;
    if (first && first->FullScreen && DrawDevice) {
        TRect rect = FullScreenRect(DrawDevice);
        WriteLogLine("Store.Dispose FullScreen, R= " + RectText(rect));
        if (OnGuiThread())
            RestoreWindowPlacement(DrawDevice->Window, rect, false);
        else {
            WriteLogLine("TDevStore.Dispose, not main thread");
            // The device leaves the store with the request, so that the last release can happen on
            // the GUI thread.
            PostRelease(std::move(Device), DrawDevice->Window, rect);
        }
    }
    // The objects are told while the lists still exist, since a callback may free other objects
    // that take themselves off them.
    for (TList* list : {Renderers, Textures, VertexLists, Shaders})
        NotifyLost(list);
    FreeAndNil(Renderers);
    FreeAndNil(Textures);
    FreeAndNil(VertexLists);
    FreeAndNil(Shaders);
    Device.Reset();
    TRefObject::Dispose();
}

// --- host panel ---

void TWinPanel::Create(TDrawDevice* device) {
    DrawDevice = device;
    Parent = device->Window;
    // The procedure carries this panel as its context. The window keeps the address of FProc, so
    // the member must live as long as the window; Dispose destroys the window first.
    FProc = {&TWinPanel::Proc, this};
    win::WNDCLASSW cls;
    if (!win::GetClassInfoW(win::ProgramInstance(), kPanelClass, cls)) {
        static win::TWndProc defaultProc{[](void*, win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
            return win::DefWindowProcW(w, m, wp, lp);
        }};
        cls.style = win::CS_DBLCLKS;
        cls.lpfnWndProc = &defaultProc;
        cls.hInstance = win::ProgramInstance();
        cls.lpszClassName = kPanelClass;
        win::RegisterClassW(cls);
    }
    Handle =
        win::CreateWindowExW(0, kPanelClass, u"", win::WS_CHILD, 0, 0, 0, 0, Parent, win::ProgramInstance(), nullptr);
    // Until this point messages go to the default procedure of the class, which knows no panel;
    // from here on Proc receives them.
    if (Handle)
        win::SetWindowLongW(Handle, win::GWL_WNDPROC, win::LONG_PTR(&FProc));
    else
        WriteLogLine("TWinPanel: no child window");
    DrawDevice->Resources->Add(this);
}

void TWinPanel::Dispose() {
    if (Handle)
        win::DestroyWindow(Handle);
    Handle = nullptr;
    TRefObject::Dispose();
}

void TWinPanel::SetBounds(const TRect& rect) {
    if (Handle)
        win::SetWindowPos(Handle, nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
                          win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

win::LRESULT TWinPanel::Proc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                             win::LPARAM lParam) {
    auto* self = static_cast<TWinPanel*>(object);
    TDrawDevice* device = self->DrawDevice;
    switch (message) {
    case win::WM_PAINT: {
        self->Erase = false;
        win::PAINTSTRUCT paint;
        // BeginPaint and EndPaint are needed even without a callback: they mark the area as
        // painted, and without them WM_PAINT would keep coming.
        win::BeginPaint(window, paint);
        if (device && device->OnRefresh)
            device->OnRefresh(device);
        win::EndPaint(window, paint);
        return 0;
    }
    case win::WM_ERASEBKGND:
        return 1; // the device covers the panel; no erase after the first paint
    // The panel has no cursor of its own; the draw device's window decides.
    case win::WM_SETCURSOR:
        if (device && device->Window)
            return win::SendMessageW(device->Window, message, wParam, lParam);
        break;
    default:
        if (message >= 0x0200 && message <= 0x020E && device && device->Window) {
            win::POINT panelOrigin, targetOrigin;
            win::ClientToScreen(window, panelOrigin);
            win::ClientToScreen(device->Window, targetOrigin);
            // The point moves from the panel's client area to that of the window. With the panel's
            // origin at (110, 70) and the window's at (100, 50) on the screen, (5, 5) becomes (15,
            // 25).
            int32_t x = win::GET_X_LPARAM(lParam) + panelOrigin.x - targetOrigin.x;
            int32_t y = win::GET_Y_LPARAM(lParam) + panelOrigin.y - targetOrigin.y;
            return win::SendMessageW(device->Window, message, wParam, win::MAKELPARAM(x, y));
        }
    }
    return win::DefWindowProcW(window, message, wParam, lParam);
}

// --- engine ---

T3DEngine* CreateEngine9() {
    // The library is loaded at run time, so the program also starts without it. Null tells the
    // caller that the library, its entry point or the Direct3D object could not be had, or that an
    // exception was caught.
    try {
        using TCreate = IDirect3D9* (*)(uint32_t);
        win::HMODULE module = LoadLibraryExeDirW(u"d3d9.dll");
        auto create = module ? reinterpret_cast<TCreate>(win::GetProcAddress(module, "Direct3DCreate9")) : nullptr;
        IDirect3D9* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
        if (!d3d) {
            WriteLogLine("Direct3D 9 is not available");
            return nullptr;
        }
        return New<T3DEngine9>(d3d);
    } catch (...) {
        LogCurrentException("Direct3DCreate9");
        return nullptr;
    }
}

void T3DEngine9::Create(IDirect3D9* d3d) {
    D3D = TComRef<IDirect3D9>(d3d);
    CapsCache = New<TList>();
    // Subscribing comes before the probe is asked for, because the post below needs ProbeCreateId.
    if (TPostEventList* events = GuiEvents()) {
        auto handler = TEventHandler::Of<&T3DEngine9::HandleEvent>(this);
        Unit->CreateReleaseId = events->SubscribeNew(handler);
        ProbeCreateId = events->SubscribeNew(handler);
        ProbeResetId = events->SubscribeNew(handler);
    }
    // The probe device belongs to the GUI thread, so an engine made elsewhere only posts the wish
    // for it.
    if (OnGuiThread())
        CreateProbeDevice();
    else if (TPostEventList* events = GuiEvents())
        events->Post(ProbeCreateId, nullptr);
}

void T3DEngine9::Dispose() {
    // The events are cut off before the caps cache and the probe go, since their handlers use
    // both. The handler must be built just as in Create to match the subscription.
    if (TPostEventList* events = GuiEvents()) {
        auto handler = TEventHandler::Of<&T3DEngine9::HandleEvent>(this);
        for (int32_t id : {Unit->CreateReleaseId, ProbeCreateId, ProbeResetId})
            if (id)
                events->Unsubscribe(id, handler);
    }
    if (CapsCache)
        CapsCache->ClearAndFree();
    FreeAndNil(CapsCache);
    {
        std::lock_guard guard(DeviceLock());
        Probe.Reset();
    }
    D3D.Reset();
    T3DEngine::Dispose();
}

// Makes a small device that is not drawn on; IsDeviceUsable asks it whether the display can be
// used. For other Windows version numbers there is no probe, and IsDeviceUsable then goes by the
// session lock alone.
void T3DEngine9::CreateProbeDevice() {
    uint8_t version = GetWindowsVersion();
    if (version < 10 || version > 13)
        return;
    std::lock_guard guard(DeviceLock());
    D3DDISPLAYMODE mode;
    LastResult = DxResultState(D3D->GetAdapterDisplayMode(0, &mode), State);
    // The parameters stay in a member because each later Reset of the probe needs them again.
    ProbeParams = {};
    ProbeParams.BackBufferWidth = 16;
    ProbeParams.BackBufferHeight = 16;
    ProbeParams.BackBufferFormat = mode.Format;
    ProbeParams.BackBufferCount = 1;
    ProbeParams.SwapEffect = D3DSWAPEFFECT_COPY;
    ProbeParams.hDeviceWindow = ProbeWindow();
    ProbeParams.Windowed = true;
    ProbeParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    LastResult = DxResultState(
        D3D->CreateDevice(0, D3DDEVTYPE_HAL, ProbeParams.hDeviceWindow,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE,
                          &ProbeParams, Probe.Receive()),
        State);
}

void T3DEngine9::HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    if (eventId == Unit->CreateReleaseId) {
        if (auto* request = dynamic_cast<TInitData*>(data)) {
            std::lock_guard guard(DeviceLock());
            // A null renderer means that it was disposed while the request waited in the queue;
            // there is nothing left to create.
            if (request->Renderer) {
                T3DRenderer9* renderer = request->Renderer;
                InternalCreateRenderer(request->DrawDevice, request->Params, renderer);
            }
        } else if (auto* release = dynamic_cast<TReleaseData*>(data))
            ReleaseDevice(release);
    } else if (eventId == ProbeResetId) {
        std::lock_guard guard(DeviceLock());
        if (Probe)
            LastResult = DxResultState(Probe->Reset(&ProbeParams), State);
    } else if (eventId == ProbeCreateId)
        CreateProbeDevice();
}

void T3DEngine9::ReleaseDevice(TReleaseData* request) {
    // Wait until every other holder (the engine thread's swap chain) has let go, so that the
    // device is destroyed here; after the bound only this request's reference is dropped.
    if (IDirect3DDevice9* device = request->Device.get()) {
        // The wait runs without DeviceLock. Holding it would block the very threads that need it
        // to dispose their renderers and let go of the device.
        uint32_t start = SysMilliseconds();
        while (true) {
            // The count can only be read from what Release returns. A result of 1 means that the
            // request holds the last reference.
            device->AddRef();
            if (device->Release() == 1)
                break;
            if (SysMilliseconds() - start >= kReleaseWaitMs) {
                WriteLogLine("Device release: other holders kept the device");
                break;
            }
            std::this_thread::yield();
        }
        std::lock_guard guard(DeviceLock());
        request->Device.Reset();
    }
    // The window is moved after the device reference has gone, and not at all while the session is
    // locked or the probe reports a loss.
    if (request->Window && IsDeviceUsable())
        RestoreWindowPlacement(request->Window, request->Rect, false);
}

int32_t T3DEngine9::GetAdapterForRect(const TRect& screenRect) {
    // The rectangles are listed in adapter order, so that an index into them is an adapter number.
    std::vector<TRect> monitors;
    for (uint32_t i = 0, n = D3D->GetAdapterCount(); i < n; ++i)
        monitors.push_back(MonitorRect(D3D->GetAdapterMonitor(i)));
    return BestOverlapIndex(screenRect, monitors);
}

// Asks Direct3D once for each adapter and keeps the answer. A failed query is freed instead of
// cached, so the next call tries again.
TCapsWrapper* T3DEngine9::FindCaps(int32_t adapter) {
    for (int32_t i = 0; i < CapsCache->Count(); ++i)
        if (auto* caps = static_cast<TCapsWrapper*>(CapsCache->Get(i)); caps->Adapter == adapter)
            return caps;
    auto* caps = New<TCapsWrapper>();
    caps->Adapter = adapter;
    HRESULT hr = D3D->GetDeviceCaps(uint32_t(adapter), D3DDEVTYPE_HAL, &caps->Caps);
    if (!Failed(hr))
        hr = D3D->GetAdapterIdentifier(uint32_t(adapter), 0, &caps->Identifier);
    LastResult = DxResultState(hr, State);
    if (Failed(hr)) {
        Free(caps);
        return nullptr;
    }
    CapsCache->Add(caps);
    return caps;
}

// An unknown name and a failed query both give 0, which callers can't tell from a real 0. Flag
// words come back signed and have to be cast before their bits are tested.
int32_t T3DEngine9::GetCaps(std::u16string_view name, int32_t adapter) {
    T3DCap cap;
    TCapsWrapper* caps = FindCaps(adapter);
    if (!caps || !FindCapName(name, cap))
        return 0;
    switch (cap) {
    case T3DCap::PixelShaderVersion:
        return int32_t(caps->Caps.PixelShaderVersion);
    case T3DCap::MaxTexWidth:
        return int32_t(caps->Caps.MaxTextureWidth);
    case T3DCap::MaxTexHeight:
        return int32_t(caps->Caps.MaxTextureHeight);
    case T3DCap::MaxAnisotropy:
        return int32_t(caps->Caps.MaxAnisotropy);
    case T3DCap::Raster:
        return int32_t(caps->Caps.RasterCaps);
    case T3DCap::Vendor:
        return int32_t(caps->Identifier.VendorId);
    }
    return 0;
}

bool T3DEngine9::GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) {
    D3DDISPLAYMODE d3dMode;
    LastResult = DxResultState(D3D->GetAdapterDisplayMode(uint32_t(adapter), &d3dMode), State);
    if (LastResult != kDxOk)
        return false;
    mode.RefreshRate = int32_t(d3dMode.RefreshRate);
    mode.Format = d3dMode.Format;
    mode.Rect = MonitorRect(D3D->GetAdapterMonitor(uint32_t(adapter)));
    return true;
}

// On the GUI thread the renderer is complete on return, or null after a failure. On another thread
// it comes back in the pending state and is finished when HandleEvent serves the request, so a
// later failure is reported through its OnDeviceLost.
T3DRenderer* T3DEngine9::CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) {
    auto* renderer = New<T3DRenderer9>(device);
    if (!OnGuiThread()) {
        renderer->State = kDxStateCreationPending;
        auto* request = New<TInitData>();
        request->DrawDevice = device;
        request->Renderer = renderer;
        request->Params = params;
        request->AddRef(); // the renderer's reference; the queue owns the other
        renderer->Pending = request;
        // Two references keep the request alive until both the queue and the renderer are done
        // with it, in whichever order that happens. Without an event list one is dropped here and
        // the renderer stays pending.
        if (TPostEventList* events = GuiEvents())
            events->Post(Unit->CreateReleaseId, request);
        else {
            WriteLogLine("No application to create the device on");
            Free(request);
        }
        return renderer;
    }
    std::lock_guard guard(DeviceLock());
    T3DRenderer9* result = renderer;
    InternalCreateRenderer(device, params, result);
    return result;
}

// Says whether a device can be expected to work now. No probe counts as usable, and so does any
// probe result other than lost or waiting for a reset.
bool T3DEngine9::IsDeviceUsable() {
    if (GuiHooks.SessionLocked && GuiHooks.SessionLocked())
        return false;
    std::lock_guard guard(DeviceLock());
    if (!Probe)
        return true;
    HRESULT hr = Probe->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST)
        return false;
    if (hr != D3DERR_DEVICENOTRESET)
        return true;
    // Direct3D 9 wants Reset on the thread that created the device, so other threads post it and
    // go on with true for now.
    if (!OnGuiThread()) {
        if (TPostEventList* events = GuiEvents())
            events->Post(ProbeResetId, nullptr);
        return true;
    }
    LastResult = DxResultState(Probe->Reset(&ProbeParams), State);
    return LastResult == kDxOk;
}

int32_t QualityLevelFor(uint32_t vendor, uint32_t pixelShaderVersion) {
    // The low word holds the shader version, so 0xFFFF0200 becomes 0x200. That gives level 1 for
    // vendor 0x8086 and level 2 for others.
    uint32_t version = pixelShaderVersion & 0xFFFF;
    if (vendor == 0x8086)
        return version >= 0x300 ? 2 : version >= 0x200 ? 1 : 0;
    return version >= 0x200 ? 2 : 0;
}

int32_t T3DEngine9::GetQualityLevel(int32_t adapter) {
    // Failed queries give zeros, and a version of 0 leads to level 0.
    return QualityLevelFor(uint32_t(GetCaps(u"vendor", adapter)), uint32_t(GetCaps(u"pixelshaderversion", adapter)));
}

namespace {

// Describes the swap chain except for its window, which the caller fills in. Windowed mode uses
// the copy effect because Direct3D 9 accepts source and destination rectangles in Present with
// that effect alone.
D3DPRESENT_PARAMETERS PresentParams(bool exclusive, const TRect& backRect, const T3DRendererParams& params) {
    D3DPRESENT_PARAMETERS p;
    if (exclusive) {
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.FullScreen_RefreshRateInHz = uint32_t(params.Mode.RefreshRate);
        p.BackBufferCount = 0;
    } else {
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.BackBufferCount = 1;
    }
    p.Windowed = !exclusive;
    // An inverted rectangle gives 0; without the limit a width of -5 would turn into 4294967291.
    p.BackBufferWidth = uint32_t(std::max(0, backRect.Right - backRect.Left));
    p.BackBufferHeight = uint32_t(std::max(0, backRect.Bottom - backRect.Top));
    p.BackBufferFormat = D3DFORMAT(params.Mode.Format);
    p.EnableAutoDepthStencil = false;
    p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return p;
}

// Devices are created on the GUI thread and used from others, which needs the multithreaded flag.
// FPU_PRESERVE stops Direct3D from lowering the floating-point precision of the calling thread.
constexpr uint32_t kBehaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;

struct TFlushVertex {
    float X, Y, Z;
    uint32_t Diffuse;
};
// DrawFlushQuad passes a stride of 16, and the fields follow the order of D3DFVF_XYZ with
// D3DFVF_DIFFUSE.
static_assert(sizeof(TFlushVertex) == 16);

} // namespace

// Finishes a renderer in steps: find or make the wrapper, the store and the panel, get a device
// and a swap chain, then fill in the renderer. If Direct3D refuses, the renderer reference is null
// on return and the object belongs to its OnDeviceLost callback or is already freed.
void T3DEngine9::InternalCreateRenderer(TDrawDevice* device, const T3DRendererParams& params, T3DRenderer9*& renderer) {
    ZV_ASSERT_MSG(D3D, "Engine without Direct3D object");
    std::lock_guard guard(DeviceLock());
    // The wrapper is a resource apart from the store because it must outlive it: CheckDeviceLost
    // sets ForceWindowed on it just before the store is freed, and it is read here at the next
    // creation.
    auto* wrapper = FindResource<TRectangleWrapper>(device);
    if (!wrapper) {
        wrapper = New<TRectangleWrapper>();
        device->Resources->Add(wrapper);
    }
    TRect backRect;
    // The wrapper keeps the place on the desktop while the back buffer starts at zero: a mode
    // rectangle of (1920, 0, 3840, 1080) gives a back rectangle of (0, 0, 1920, 1080).
    if (device->FullScreen) {
        wrapper->Rect = params.Mode.Rect;
        backRect = {0, 0, params.Mode.Rect.Right - params.Mode.Rect.Left,
                    params.Mode.Rect.Bottom - params.Mode.Rect.Top};
    } else
        wrapper->Rect = backRect = device->Bounds;
    // Full screen without exclusive mode is an ordinary window laid over the monitor.
    if (device->FullScreen && !IsExclusiveAllowed())
        RestoreWindowPlacement(device->Window, wrapper->Rect, true);
    bool exclusive = device->FullScreen && IsExclusiveAllowed() && !wrapper->ForceWindowed;
    // The flag holds for one creation, so the next one may be exclusive again.
    wrapper->ForceWindowed = false;

    auto* store = FindResource<TDevStore>(device);
    if (!store)
        store = New<TDevStore>(this, device);
    auto* panel = FindResource<TWinPanel>(device);
    // When the draw device has moved to another window, the old panel is a child of the wrong one
    // and has to be replaced.
    if (panel && panel->Parent != device->Window) {
        device->Resources->Remove(panel);
        FreeAndNil(panel);
    }
    if (!panel)
        panel = New<TWinPanel>(device);

    D3DPRESENT_PARAMETERS present = PresentParams(exclusive, backRect, params);
    HRESULT hr = D3D_OK;
    if (!exclusive) {
        WriteLogLine("T3DEngine9.InternalCreateRenderer: init windowed device: " + RectText(wrapper->Rect));
        panel->SetBounds(backRect);
        if (panel->Handle)
            win::ShowWindow(panel->Handle, IsRectEmpty(backRect) ? win::SW_HIDE : win::SW_SHOWNA);
        present.hDeviceWindow = panel->Handle;
        // Windowed renderers of one draw device share its device. The first creates it, and each
        // gets a swap chain of its own.
        if (!store->Device)
            hr = D3D->CreateDevice(uint32_t(params.Adapter), D3DDEVTYPE_HAL, panel->Handle, kBehaviour, &present,
                                   store->Device.Receive());
        if (store->Device)
            hr = store->Device->CreateAdditionalSwapChain(&present, renderer->SwapChain.Receive());
    } else {
        WriteLogLine("T3DEngine9.InternalCreateRenderer - exclusive");
        present.hDeviceWindow = device->Window;
        // Exclusive mode starts from a new device, so the store lets go of the one it holds. The
        // renderer then uses swap chain 0, which comes with the device.
        store->Device.Reset();
        hr = D3D->CreateDevice(uint32_t(params.Adapter), D3DDEVTYPE_HAL, device->Window, kBehaviour, &present,
                               store->Device.Receive());
        if (!Failed(hr))
            hr = store->Device->GetSwapChain(0, renderer->SwapChain.Receive());
    }
    uint8_t result = DxResultState(hr, renderer->State);
    WriteLogLine("T3DEngine9.InternalCreateRenderer: create device res= " + std::to_string(result));
    // Set before the callback below, which can then read the reason.
    renderer->LastResult = result;
    if (result != kDxOk) {
        if (renderer->OnDeviceLost)
            renderer->OnDeviceLost();
        else
            Free(renderer);
        renderer = nullptr;
        return;
    }

    store->Renderers->Add(renderer);
    renderer->Store = store;
    renderer->Exclusive = exclusive;
    renderer->FullScreen = device->FullScreen;
    // A full-screen renderer that was forced into a window starts as inactive. When its window is
    // next found active, ApplyActivation drops the store, and the following creation can be
    // exclusive.
    renderer->WindowActive = exclusive;
    renderer->BlendMode = kBlendNormal;
    T3DSurface* back = nullptr;
    renderer->GetBackBuffer(back);
    renderer->CurrentTarget = static_cast<T3DSurface9*>(back);
    renderer->LastResult = kDxOk;
    renderer->RefreshRate = params.Mode.RefreshRate;
    if (renderer->Pending) {
        // The queue may still hold the request, so the pointer is cleared before the renderer's
        // reference is dropped.
        renderer->Pending->Renderer = nullptr;
        FreeAndNil(renderer->Pending);
    }
    // A reported maximum of 16 becomes 4, and the 0 of a failed query becomes 1.
    renderer->Anisotropy = std::clamp(GetCaps(u"maxanisotropy", params.Adapter), 1, 4);
    uint32_t raster = uint32_t(GetCaps(u"raster", params.Adapter));
    renderer->AnisotropySupported = (raster & D3DPRASTERCAPS_ANISOTROPY) != 0;
    renderer->MipBiasSupported = (raster & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
    renderer->VolumeLookup = !Failed(D3D->CheckDeviceFormat(
        uint32_t(params.Adapter), D3DDEVTYPE_HAL, present.BackBufferFormat, 0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_L8));
    // A tiny quad for DrawFlushQuad. Its corners have diffuse 0 and so alpha 0, to go with the
    // source-alpha blending set there. If the buffer can't be made, the renderer is still kept.
    const TFlushVertex quad[4] = {{-0.05f, -0.05f, 0, 0}, {-0.05f, 0, 0, 0}, {0, -0.05f, 0, 0}, {0, 0, 0, 0}};
    void* data = nullptr;
    if (!Failed(store->Device->CreateVertexBuffer(sizeof quad, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                                  renderer->FlushQuad.Receive(), nullptr)) &&
        !Failed(renderer->FlushQuad->Lock(0, 0, &data, 0))) {
        std::memcpy(data, quad, sizeof quad);
        renderer->FlushQuad->Unlock();
    }
    // Comes last, so that a callback that draws finds the renderer complete.
    if (device->OnRefresh)
        device->OnRefresh(this);
}

// --- renderer ---

bool T3DRenderer9::Dx(HRESULT hr) {
    LastResult = DxResultState(hr, State);
    return LastResult == kDxOk;
}

// Acts only on a recorded loss and needs DeviceLock held. Callers must treat the renderer as gone
// afterwards.
void T3DRenderer9::CheckDeviceLost() {
    if (State != kDxStateLost || !Store)
        return;
    TDevStore* store = Store;
    TDrawDevice* device = store->DrawDevice;
    // If the display is still usable, the loss concerned exclusive mode, and the next creation
    // goes windowed. If it is not, an exclusive renderer leaves the flag false and exclusive mode
    // is tried again.
    if (auto* wrapper = FindResource<TRectangleWrapper>(device))
        wrapper->ForceWindowed = store->Engine->IsDeviceUsable() || !Exclusive;
    // The store leaves the resource list before it is freed, so that the next creation makes a new
    // one.
    if (device && device->Resources)
        device->Resources->Remove(store);
    WriteLogLine("T3DRenderer9: DEVICE LOST!");
    Free(store); // may free this renderer through its device-lost callback
}

// Needs Store set and DeviceLock held. On another thread the device goes out with a request, and
// the window is put back when that is served.
void T3DRenderer9::ReleaseFullScreenWindow() {
    TDrawDevice* device = Store->DrawDevice;
    TRect rect = FullScreenRect(device);
    WriteLogLine("Dispose FullScreen, R= " + RectText(rect));
    if (OnGuiThread()) {
        Store->Device.Reset();
        if (device)
            RestoreWindowPlacement(device->Window, rect, false);
    } else {
        WriteLogLine("T3DRenderer9.Dispose: exclusive mode, not main thread");
        PostRelease(std::move(Store->Device), device ? device->Window : nullptr, rect);
    }
}

void T3DRenderer9::Dispose() {
    {
        std::lock_guard guard(DeviceLock());
        FreeAndNil(BackBuffer);
        CurrentTarget = nullptr;
        if (Pending) {
            // Tells a request still in the queue that its renderer is gone; HandleEvent then skips
            // it.
            Pending->Renderer = nullptr;
            FreeAndNil(Pending);
        }
        // The store reference is already null when the store's own disposal led here, so its lists
        // are left alone and the window is not put back twice.
        if (Store) {
            Store->Renderers->Remove(this);
            if (FullScreen)
                ReleaseFullScreenWindow();
            Store = nullptr;
        }
        // ReleaseDevice may be waiting on the GUI thread for this swap chain to let go of the
        // device.
        SwapChain.Reset();
        FlushQuad.Reset();
    }
    T3DRenderer::Dispose();
}

// Only the panel follows the new bounds; the swap chain keeps the size it was created with.
void T3DRenderer9::BoundsChanged() {
    auto* panel = FindResource<TWinPanel>(DrawDevice);
    if (!panel)
        return;
    WriteLogLine("Set DxPanel bounds: " + RectText(DrawDevice->Bounds));
    panel->SetBounds(DrawDevice->Bounds);
}

// False when the renderer must not go on: regaining the foreground drops the whole device.
bool T3DRenderer9::ApplyActivation() {
    if (!Store || !Store->DrawDevice || !IsExclusiveAllowed())
        return true;
    TDrawDevice* device = Store->DrawDevice;
    bool active = device->IsActive();
    // A full-screen window that loses the foreground leaves the topmost band, so that other
    // windows can come in front of it.
    if (!active && WindowActive && FullScreen)
        SetWindowTopmost(device->Window, false);
    else if (active && !WindowActive && FullScreen) {
        WindowActive = true;
        TDevStore* store = Store;
        // Freeing the store calls this renderer's OnDeviceLost, which may free the renderer. No
        // member may be touched after that, so the method returns at once.
        device->Resources->Remove(store);
        Free(store);
        return false;
    }
    WindowActive = active;
    return true;
}

bool T3DRenderer9::BeginScene() {
    if (!ApplyActivation())
        return false;
    return DeviceCall([&](IDirect3DDevice9* device) {
        ZV_ASSERT_MSG(SwapChain, "Renderer without swap chain");
        if (!Dx(device->BeginScene()))
            return false;
        // The target is set again for each scene, because renderers can share a device and another
        // one may have set its own.
        if (!Dx(device->SetRenderTarget(0, CurrentTarget ? CurrentTarget->Surface.get() : nullptr)))
            return false;
        return DrawFlushQuad();
    });
}

bool T3DRenderer9::EndScene() {
    return DeviceCall([&](IDirect3DDevice9* device) { return Dx(device->EndScene()); });
}

bool T3DRenderer9::Present(std::span<const TRect> source, std::span<const TRect> dest, int32_t count) {
    if (!SwapChain)
        return false;
    // Pace to the display: about 3 ms before one refresh period after the previous present.
    int32_t period = 1000 / (RefreshRate > 0 ? RefreshRate : 60);
    // At 60 Hz the period is 16 ms. If the last present was 5 ms ago, 11 remain and the sleep is 8
    // ms; if it was 40 ms ago, the limit gives 1 and the sleep is 1 ms.
    int32_t remaining = period - int32_t(SysMilliseconds() - Unit->LastPresent);
    remaining = std::clamp(remaining, 1, std::max(1, period));
    Unit->LastPresent = SysMilliseconds();
    SysSleep(uint32_t(std::max(1, remaining - 3)));
    HRESULT hr;
    // Exclusive mode uses the discard effect, which allows no rectangles. Otherwise just the first
    // pair is used, whatever the count.
    if (Exclusive || count < 1 || source.empty() || dest.empty())
        hr = SwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    else
        hr = SwapChain->Present(&source[0], &dest[0], nullptr, nullptr, 0);
    Unit->LastPresent = SysMilliseconds();
    // The sleep and the present run without the lock so as not to hold up other threads; handling
    // the result needs it.
    std::lock_guard guard(DeviceLock());
    // Kept in a local because CheckDeviceLost may free this renderer.
    bool ok = Dx(hr);
    CheckDeviceLost();
    return ok;
}

bool T3DRenderer9::Clear(std::span<const TRect> rects, int32_t count, uint32_t color, float depth, uint32_t) {
    return DeviceCall([&](IDirect3DDevice9* device) {
        // The count is held to the rectangles given, so 3 with two rectangles clears two. A count
        // of 0 passes null, which clears the whole viewport.
        int32_t n = std::clamp(count, 0, int32_t(rects.size()));
        return Dx(device->Clear(uint32_t(n), n ? rects.data() : nullptr, D3DCLEAR_TARGET, color, depth, 0));
    });
}

bool T3DRenderer9::DrawFlushQuad() {
    return DeviceCall([&](IDirect3DDevice9* device) {
        // The chain stops at the first failure, so LastResult belongs to the call that failed. The
        // blend and fill states set here stay on the device for what is drawn next.
        return Dx(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE)) &&
               Dx(device->SetStreamSource(0, FlushQuad.get(), 0, 16)) &&
               Dx(device->SetRenderState(D3DRS_LIGHTING, 0)) &&
               Dx(device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD)) &&
               Dx(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID)) &&
               Dx(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1)) &&
               Dx(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)) &&
               Dx(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)) &&
               Dx(device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0)) &&
               Dx(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD)) &&
               Dx(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
    });
}

bool T3DRenderer9::SetRenderTarget(T3DSurface* surface) {
    auto* target = dynamic_cast<T3DSurface9*>(surface);
    ZV_ASSERT_MSG(!surface || target, "Not a Direct3D surface");
    return DeviceCall([&](IDirect3DDevice9* device) {
        if (!Dx(device->SetRenderTarget(0, target ? target->Surface.get() : nullptr)))
            return false;
        // Recorded only once the device has accepted it, since BeginScene sets this target again.
        CurrentTarget = target;
        return true;
    });
}

T3DSurface* T3DRenderer9::GetRenderTarget() {
    return CurrentTarget;
}

bool T3DRenderer9::GetBackBuffer(T3DSurface*& surface) {
    surface = nullptr;
    if (!SwapChain)
        return false;
    // The surface object is made on the first request and then reused; it belongs to the renderer,
    // and Dispose frees it.
    if (!BackBuffer) {
        std::lock_guard guard(DeviceLock());
        TComRef<IDirect3DSurface9> back;
        if (!Dx(SwapChain->GetBackBuffer(0, 0, back.Receive())))
            return false;
        BackBuffer = New<T3DSurfaceRT>();
        BackBuffer->Surface = std::move(back);
        BackBuffer->Renderer = this;
    }
    surface = BackBuffer;
    return true;
}

bool T3DRenderer9::SetViewport(const TRect& rect, float minDepth, float maxDepth) {
    return DeviceCall([&](IDirect3DDevice9* device) {
        D3DVIEWPORT9 viewport{uint32_t(std::max(0, rect.Left)),
                              uint32_t(std::max(0, rect.Top)),
                              uint32_t(std::max(0, rect.Right - rect.Left)),
                              uint32_t(std::max(0, rect.Bottom - rect.Top)),
                              minDepth,
                              maxDepth};
        return Dx(device->SetViewport(&viewport));
    });
}

bool T3DRenderer9::SetBlendMode(uint8_t mode) {
    // Only stored; no device state changes here.
    BlendMode = mode;
    return true;
}

bool T3DRenderer9::SetTransforms(uint8_t kind, const T3DMatrix& matrix) {
    ZV_ASSERT_MSG(kind <= kTransformProjection, "Unknown transform kind");
    // The kind is used as the index, so this order must match the transform constants, with
    // projection last.
    static constexpr D3DTRANSFORMSTATETYPE kKinds[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
    return DeviceCall([&](IDirect3DDevice9* device) {
        D3DMATRIX m;
        std::memcpy(m.m, matrix.data(), sizeof m.m);
        return Dx(device->SetTransform(kKinds[kind], &m));
    });
}

bool T3DRenderer9::SetCullNone(bool flag) {
    return DeviceCall([&](IDirect3DDevice9* device) {
        return Dx(device->SetRenderState(D3DRS_CULLMODE, flag ? D3DCULL_NONE : D3DCULL_CCW));
    });
}

void T3DRenderer9::GetPixelOffset(float& x, float& y) {
    // Direct3D 9 has pixel centres on whole coordinates but texel centres on halves, which makes a
    // shift of half a pixel necessary.
    x = 0.5f;
    y = 0.5f;
}

bool T3DRenderer9::SetShader(T3DShader* shader) {
    auto* s = dynamic_cast<T3DShader9*>(shader);
    return DeviceCall([&](IDirect3DDevice9* device) {
        // A pixel shader leaves the vertex shader as it was, and the other way round. Null, or a
        // shader object with neither, clears both.
        if (s && s->PixelShader)
            return Dx(device->SetPixelShader(s->PixelShader.get()));
        if (s && s->VertexShader)
            return Dx(device->SetVertexShader(s->VertexShader.get()));
        return Dx(device->SetVertexShader(nullptr)) && Dx(device->SetPixelShader(nullptr));
    });
}

bool T3DRenderer9::SetShaderConstants(int32_t first, std::span<const float> data, int32_t vectorCount, bool vertex) {
    // The count is in vectors of four floats, so 3 vectors need at least 12 values.
    ZV_ASSERT_MSG(data.size() >= size_t(vectorCount) * 4, "Too few shader constants");
    return DeviceCall([&](IDirect3DDevice9* device) {
        return Dx(vertex ? device->SetVertexShaderConstantF(uint32_t(first), data.data(), uint32_t(vectorCount))
                         : device->SetPixelShaderConstantF(uint32_t(first), data.data(), uint32_t(vectorCount)));
    });
}

void InitDXDev3D() {
    // The state must exist before the factory is set, because creating an engine already uses it.
    Unit = new TUnitState;
    T3DEngineFactory = CreateEngine9;
}

void DoneDXDev3D() {
    // Does nothing without an earlier InitDXDev3D or when called twice. Engines and renderers must
    // be gone by now, since their Dispose takes the lock that is deleted here.
    if (!Unit)
        return;
    if (Unit->ProbeWindow)
        win::DestroyWindow(Unit->ProbeWindow);
    delete Unit;
    Unit = nullptr;
}
