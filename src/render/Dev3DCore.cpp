/*
 * Keeps the links between a draw device and its renderers, and creates the process engine on
 * demand. A renderer adds itself to the device's list in its constructor and removes itself in
 * Dispose; SetBounds walks that list to report changes. InitDev3DCore must run before GetEngine,
 * which asks the installed factory once and remembers the answer. Small helpers match capability
 * names and choose the rectangle with the largest overlap.
 */
#include "render/Dev3DCore.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <mutex>

T3DEngineFactoryFunc T3DEngineFactory = nullptr;

namespace {

struct TEngineSlot {
    std::mutex Lock;
    bool Asked = false;
    T3DEngine* Engine = nullptr;
};

TEngineSlot* EngineSlot = nullptr;

bool SameBounds(const TRect& a, const TRect& b) {
    return a == b || (IsRectEmpty(a) && IsRectEmpty(b));
}

int64_t OverlapArea(const TRect& a, const TRect& b) {
    int64_t w = int64_t(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
    int64_t h = int64_t(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
    // Both sides are tested because two negative ones would multiply to a positive area. {0, 0,
    // 100, 100} and {60, 50, 160, 150} share 40 x 50 = 2000.
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

bool FindCapName(std::u16string_view name, T3DCap& cap) {
    static constexpr std::pair<std::u16string_view, T3DCap> kNames[] = {
        {u"pixelshaderversion", T3DCap::PixelShaderVersion},
        {u"maxtexwidth", T3DCap::MaxTexWidth},
        {u"maxtexheight", T3DCap::MaxTexHeight},
        {u"maxanisotropy", T3DCap::MaxAnisotropy},
        {u"raster", T3DCap::Raster},
        {u"vendor", T3DCap::Vendor},
    };
    // Only name is lowered, so the table's own texts must stay in lower case.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (const auto& [text, value] : kNames)
        if (std::ranges::equal(name, text, {}, lower)) {
            cap = value;
            return true;
        }
    return false;
}

// An empty list also gives 0, so the caller must check the size before using the result as an
// index.
int32_t BestOverlapIndex(const TRect& rect, std::span<const TRect> candidates) {
    int32_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        int64_t area = OverlapArea(rect, candidates[i]);
        if (area > bestArea) {
            bestArea = area;
            best = int32_t(i);
        }
    }
    return best;
}

TDrawDevice::TDrawDevice(win::HWND window) : Window(window) {
    Renderers = New<TList>();
    Resources = New<TList>();
}

void TDrawDevice::Dispose() {
    if (Resources) {
        Resources->DetachAndFree();
        FreeAndNil(Resources);
    }
    if (Renderers) {
        // The list does not own the renderers; clearing their back pointer keeps a later
        // T3DRenderer::Dispose from touching the freed device.
        for (int32_t i = 0; i < Renderers->Count(); ++i)
            static_cast<T3DRenderer*>(Renderers->Get(i))->DrawDevice = nullptr;
        FreeAndNil(Renderers);
    }
    TRefObject::Dispose();
}

void TDrawDevice::SetBounds(const TRect& bounds, TPoint origin, bool fullScreen) {
    if (SameBounds(Bounds, bounds) && ScreenOrigin.X == origin.X && ScreenOrigin.Y == origin.Y &&
        FullScreen == fullScreen)
        return;
    {
        // The lock ends before the renderers are told, so BoundsChanged can call ReadBounds
        // without blocking on this mutex.
        std::lock_guard lock(FBoundsLock);
        Bounds = bounds;
        ScreenOrigin = origin;
    }
    FullScreen = fullScreen;
    for (int32_t i = 0; i < Renderers->Count(); ++i)
        static_cast<T3DRenderer*>(Renderers->Get(i))->BoundsChanged();
}

TRect TDrawDevice::ReadBounds() const {
    std::lock_guard lock(FBoundsLock);
    return Bounds;
}

bool TDrawDevice::IsActive() {
    return true;
}

TRect TDrawDevice::GetScreenRect() const {
    std::lock_guard lock(FBoundsLock);
    return {ScreenOrigin.X, ScreenOrigin.Y, ScreenOrigin.X + Bounds.Right - Bounds.Left,
            ScreenOrigin.Y + Bounds.Bottom - Bounds.Top};
}

bool T3DEngine::IsDeviceUsable() {
    return true;
}

T3DRenderer::T3DRenderer(TDrawDevice* device) : DrawDevice(device) {
    if (DrawDevice)
        DrawDevice->Renderers->Add(this);
}

void T3DRenderer::Dispose() {
    if (DrawDevice && DrawDevice->Renderers)
        DrawDevice->Renderers->Remove(this);
    DrawDevice = nullptr;
    TRefObject::Dispose();
}

T3DEngine* GetEngine() {
    ZV_ASSERT_MSG(EngineSlot, "Dev3DCore not started");
    std::lock_guard guard(EngineSlot->Lock);
    if (!EngineSlot->Asked) {
        // Set before the call, so a factory that throws or returns null is not asked again. It
        // runs under the lock and must not call GetEngine itself.
        EngineSlot->Asked = true;
        EngineSlot->Engine = T3DEngineFactory ? T3DEngineFactory() : nullptr;
    }
    return EngineSlot->Engine;
}

void InitDev3DCore() {
    EngineSlot = new TEngineSlot;
}

void DoneDev3DCore() {
    if (!EngineSlot)
        return;
    Free(EngineSlot->Engine);
    delete EngineSlot;
    EngineSlot = nullptr;
}
