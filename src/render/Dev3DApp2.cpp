/*
 * Connects a window's draw device to a 3D renderer and draws textured quads and soft-edged grids
 * through it. SetDevice and BeginScene compare the output rectangle, window and full-screen flag
 * with the stored ones and have InitRenderer replace the renderer when they differ. A frame runs
 * from a successful BeginScene, through drawing calls that gather triangles in the shared Buffer,
 * to EndScene, which flushes and can present. The target stack and the Camera state decide where
 * pixels land, and ApplyTarget brings them into line after a target change. Registered objects are
 * reached through one list, so that their device resources can be released together.
 */
#include "render/Dev3DApp2.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "platform/winDisplay.h"
#include "render/DXDev3D.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Two empty rectangles count as equal even if their coordinates differ, so a window without area
// does not cause a new renderer on each frame.
bool SameRect(const TRect& a, const TRect& b) {
    return a == b || (IsRectEmpty(a) && IsRectEmpty(b));
}

std::string RectText(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

T3DMatrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// A point of the plane through origin spanned by u and v at picture point (x, y).
TVector3 PlanePoint(const TVector3& origin, const TVector3& u, const TVector3& v, const TFloatPoint& anchor, float x,
                    float y) {
    // The anchor is the picture point that falls on origin. With anchor (10, 10), picture point
    // (12, 10) lies at origin + 2u.
    return CombineVector3(origin, 1, u, x - anchor.X, v, y - anchor.Y);
}

float Dot3(const TVector3& a, const TVector3& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

TFloatPoint Sub(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X - b.X, a.Y - b.Y};
}

TFloatPoint Add(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X + b.X, a.Y + b.Y};
}

float Length2(const TFloatPoint& a) {
    return a.X * a.X + a.Y * a.Y;
}

// Compares the cosine of the angle between two edges with 0.9, so edges less than about 26 degrees
// apart are too thin. Edges no longer than 0.1 are caught first, which also keeps the division
// away from zero.
bool TooThin(const TFloatPoint& a, const TFloatPoint& b) {
    float la = Length2(a), lb = Length2(b);
    if (la <= 0.01f || lb <= 0.01f)
        return true;
    return DotFloatVector(a, b) / std::sqrt(la * lb) > 0.9f;
}

} // namespace

T3DScreen::T3DScreen() {
    // Targets owns its wrappers and frees them; Objects is only a register of objects that belong
    // to others.
    Targets = New<TList>();
    Objects = New<TList>();
    Buffer = New<TVertexBuffer>(this);
}

void T3DScreen::Dispose() {
    if (Messenger) {
        // The messenger's link to the screen is cut before it is removed and freed, so that
        // nothing it does on the way out reaches a screen being taken down.
        TDeviceKilledMessenger* messenger = Messenger;
        Messenger = nullptr;
        messenger->Screen = nullptr;
        if (DrawDevice && DrawDevice->Resources)
            DrawDevice->Resources->Remove(messenger);
        Free(messenger);
    }
    // Freed directly and not through ReleaseRenderer, so OnDeviceLost is not called during
    // disposal.
    FreeAndNil(Renderer);
    FreeAndNil(Buffer);
    if (Targets)
        Targets->ClearAndFree();
    FreeAndNil(Targets);
    {
        std::lock_guard lock(ObjectsLock);
        // The registered objects may outlive the screen. Clearing their Screen pointers keeps them
        // from turning to it later; the objects themselves are not freed.
        for (int32_t i = 0; Objects && i < Objects->Count(); ++i) {
            TRefObject* object = Objects->Get(i);
            if (auto* b = dynamic_cast<TVertexBuffer*>(object))
                b->Screen = nullptr;
            else if (auto* t = dynamic_cast<TCustomTexture*>(object))
                t->Screen = nullptr;
            else if (auto* c = dynamic_cast<TCustomColoringTexture*>(object))
                c->Screen = nullptr;
            else if (auto* s = dynamic_cast<TShader*>(object))
                s->Screen = nullptr;
        }
        FreeAndNil(Objects);
    }
    TRefObject::Dispose();
}

void T3DScreen::Register(TRefObject* object) {
    std::lock_guard lock(ObjectsLock);
    if (Objects)
        Objects->Add(object);
}

void T3DScreen::Unregister(TRefObject* object) {
    std::lock_guard lock(ObjectsLock);
    if (Objects)
        Objects->Remove(object);
}

TRect T3DScreen::TargetRectFor(TDrawDevice* device) const {
    // A window draws into its own bounds, while full screen takes the bounds of the monitor that
    // BestOverlapIndex picks for the window's position. Without a monitor list there is nothing to
    // index, so the window's bounds serve again.
    if (!device->FullScreen)
        return device->ReadBounds();
    std::vector<TRect> monitors;
    for (const win::TDisplayMonitor& m : win::CurrentDisplay().Monitors)
        monitors.push_back(m.Bounds);
    if (monitors.empty())
        return device->ReadBounds();
    return monitors[size_t(BestOverlapIndex(device->GetScreenRect(), monitors))];
}

// One messenger follows the screen from device to device. DrawDevice must still name the old
// device here, or the messenger would stay in that device's Resources; SetDevice therefore calls
// this before it stores the new one.
void T3DScreen::MoveMessenger(TDrawDevice* device) {
    if (!Messenger)
        Messenger = New<TDeviceKilledMessenger>(this);
    else if (DrawDevice && DrawDevice->Resources)
        DrawDevice->Resources->Remove(Messenger);
    if (device->Resources->IndexOf(Messenger) < 0)
        device->Resources->Add(Messenger);
}

void T3DScreen::SetDevice(TDrawDevice* device) {
    ZV_ASSERT_MSG(device, "DrawDevice=nil");
    TRect rect = TargetRectFor(device);
    // Nothing relevant has changed, so the running renderer and its resources are kept.
    if (device == DrawDevice && device->FullScreen == FullScreen && SameRect(rect, OutputRect))
        return;
    MoveMessenger(device);
    // Moving or resizing a window on the same device keeps the registered objects' resources. A
    // different device, or full screen on either side of the change, releases them.
    if (device != DrawDevice || FullScreen || device->FullScreen)
        ReleaseDeviceObjects();
    // These fields are the record that BeginScene compares against, and InitRenderer reads
    // DrawDevice, so they are set before it is called.
    OutputRect = rect;
    DrawDevice = device;
    FullScreen = device->FullScreen;
    Window = device->Window;
    InitRenderer();
}

void T3DScreen::InitRenderer() {
    // The old renderer goes first, so each early return below leaves the screen without one.
    // BeginScene sees that and tries again on the next frame.
    ReleaseRenderer();
    if (!DrawDevice) {
        WriteLogLine("No window to draw");
        return;
    }
    T3DEngine* engine = GetEngine();
    if (!engine || !engine->IsDeviceUsable()) {
        WriteLogLine("Can't init");
        return;
    }
    Adapter = engine->GetAdapterForRect(DrawDevice->GetScreenRect());
    T3DRendererParams params;
    params.Adapter = Adapter;
    if (!engine->GetDisplayMode(params.Mode, Adapter)) {
        WriteLogLine("Can't GetDisplayMode");
        return;
    }
    T3DRenderer* renderer = engine->CreateRenderer(DrawDevice, params);
    // The callback is attached before the renderer becomes visible in the field, so a renderer
    // found there already reports a lost device.
    if (renderer)
        renderer->OnDeviceLost = [this] { ReleaseRenderer(); };
    auto hold = LockRenderer();
    Renderer = renderer;
}

// Uses the same lock as the device calls. It is recursive, so a thread already holding it can
// enter again.
std::unique_lock<std::recursive_mutex> T3DScreen::LockRenderer() const {
    return std::unique_lock(DeviceLock());
}

bool T3DScreen::IsRendererReady() const {
    auto hold = LockRenderer();
    // A renderer can exist before its device does; until then it is not fit for drawing.
    return Renderer && Renderer->State != kDxStateCreationPending;
}

void T3DScreen::FreeTargets() {
    if (Targets)
        Targets->ClearAndFree();
}

void T3DScreen::ReleaseRenderer() {
    T3DRenderer* renderer = nullptr;
    {
        // Once it is off the screen no other thread can still be using it.
        auto hold = LockRenderer();
        renderer = std::exchange(Renderer, nullptr);
    }
    // Turns the drawing methods into no-ops, and lets BeginScene notice the change back to ready
    // and renew the shaders.
    Ready = false;
    // Target entries and buffer contents refer to resources of the old renderer, so they are
    // dropped before it is freed.
    FreeTargets();
    if (Buffer)
        Buffer->Release();
    Free(renderer);
    // Called last, when the screen is already in its state without a renderer. It is called even
    // if there was no renderer to release.
    if (OnDeviceLost)
        OnDeviceLost(this);
}

// Releases only the device side of the objects; they stay registered and can be used with the next
// renderer.
void T3DScreen::ReleaseDeviceObjects() {
    std::lock_guard lock(ObjectsLock);
    for (int32_t i = 0; Objects && i < Objects->Count(); ++i) {
        TRefObject* object = Objects->Get(i);
        if (auto* b = dynamic_cast<TVertexBuffer*>(object))
            b->Release();
        else if (auto* t = dynamic_cast<TCustomTexture*>(object))
            t->Release();
        else if (auto* c = dynamic_cast<TCustomColoringTexture*>(object))
            c->Release();
        else if (auto* s = dynamic_cast<TShader*>(object))
            s->Release();
    }
}

// Merely forgets the device and the messenger. Unlike CloseDevice it neither removes the messenger
// from Resources nor frees it, and it leaves the renderer alone.
void T3DScreen::DetachDevice() {
    DrawDevice = nullptr;
    Messenger = nullptr;
}

// Ends the tie to the device but not the life of the screen: a later SetDevice makes a fresh
// messenger and renderer.
void T3DScreen::CloseDevice() {
    ReleaseRenderer();
    ReleaseDeviceObjects();
    if (Messenger) {
        TDeviceKilledMessenger* messenger = Messenger;
        Messenger = nullptr;
        messenger->Screen = nullptr;
        if (DrawDevice && DrawDevice->Resources)
            DrawDevice->Resources->Remove(messenger);
        Free(messenger);
    }
    DrawDevice = nullptr;
}

bool T3DScreen::BeginScene() {
    if (DrawDevice) {
        TRect rect = TargetRectFor(DrawDevice);
        // A missing renderer is among the reasons, so a failed start is repeated here frame by
        // frame until it succeeds.
        if (!Renderer || !SameRect(rect, OutputRect) || DrawDevice->Window != Window ||
            DrawDevice->FullScreen != FullScreen) {
            WriteLogLine("T3DScreen.BeginScene, R= " + RectText(rect));
            if (FullScreen || DrawDevice->FullScreen)
                ReleaseDeviceObjects();
            FullScreen = DrawDevice->FullScreen;
            OutputRect = rect;
            Window = DrawDevice->Window;
            InitRenderer();
        }
    }
    bool ready = IsRendererReady();
    // Runs only on the step from not ready to ready, so the shaders are renewed once per new
    // device and not in each frame.
    if (ready && !Ready) {
        std::lock_guard lock(ObjectsLock);
        for (int32_t i = 0; i < Objects->Count(); ++i)
            if (auto* shader = dynamic_cast<TShader*>(Objects->Get(i)))
                shader->Renew();
    }
    Ready = ready;
    if (!Ready)
        return false;
    Renderer->SetCullNone(true);
    Buffer->Reserve(32, 2);
    int32_t w = OutputWidth(), h = OutputHeight();
    // An output without area gets 0 in place of a division by zero.
    Camera.InvViewWidth = w > 0 ? 1.0 / w : 0;
    Camera.InvViewHeight = h > 0 ? 1.0 / h : 0;
    // The stack is empty at the first frame and after ReleaseRenderer. The bottom entry stands for
    // the renderer's own target and stays while textures are stacked above it.
    if (Targets->Count() == 0) {
        T3DSurface* current = Renderer->GetRenderTarget();
        PushTarget({0, 0}, current, {w, h});
        // Dividing the size by the present scale keeps that scale: with w = 800 and ScaleX = 2 the
        // view width is 400, and SetCamera computes 800 / 400 = 2 again.
        SetCamera(OffsetX, OffsetY, float(w), float(h), float(w) / ScaleX, float(h) / ScaleY);
        SetViewport({0, 0, w, h}, 0, 1);
    }
    Camera.View = {0, 0, w, h};
    return Renderer->BeginScene();
}

bool T3DScreen::EndScene(bool present) {
    if (!Ready || !Renderer)
        return false;
    // Triangles still waiting in the buffer belong to this scene and have to be drawn before it
    // closes.
    Buffer->Flush();
    T3DRenderer* renderer = Renderer;
    bool ok = renderer->EndScene();
    // Ending the scene may reveal a lost device, whose callback replaces or clears Renderer.
    // Comparing with the pointer kept from before avoids presenting through a renderer that is
    // gone.
    if (ok && present && Renderer == renderer) {
        TRect all{0, 0, OutputWidth(), OutputHeight()};
        ok = renderer->Present({&all, 1}, {&all, 1}, 1);
    }
    return ok;
}

bool T3DScreen::CanDraw() const {
    if (!Ready || !Renderer)
        return false;
    auto* top = Targets->Count() ? static_cast<TRenderTargetWrapper*>(Targets->Last()) : nullptr;
    // A top entry without a surface marks a target that could not be opened, and drawing into it
    // is dropped. An empty stack counts as drawable.
    return !top || top->Surface;
}

void T3DScreen::SetViewport(const TRect& rect, float minDepth, float maxDepth) {
    if (!Ready || !Renderer)
        return;
    Camera.Viewport = rect;
    Camera.MinDepth = minDepth;
    Camera.MaxDepth = maxDepth;
    Renderer->SetViewport(rect, minDepth, maxDepth);
}

// Unlike SetViewport, this also moves the view and clip areas and recomputes the camera, whose
// pixel correction depends on the view size. An empty rectangle is refused, which protects the
// divisions below.
void T3DScreen::SetViewportRect(const TRect& rect, float minDepth, float maxDepth) {
    if (!Ready || !Renderer || IsRectEmpty(rect))
        return;
    Camera.Viewport = Camera.View = Camera.Clip = rect;
    Camera.MinDepth = minDepth;
    Camera.MaxDepth = maxDepth;
    Camera.InvViewWidth = 1.0 / (rect.Right - rect.Left);
    Camera.InvViewHeight = 1.0 / (rect.Bottom - rect.Top);
    Renderer->SetViewport(rect, minDepth, maxDepth);
    SetCamera(OffsetX, OffsetY, ViewWidth * ScaleX, ViewHeight * ScaleY, ViewWidth, ViewHeight);
}

// Restores the saved camera values and the viewport but not the transforms, which are set only by
// SetCamera.
void T3DScreen::SetCameraState(const T3DCameraState& state) {
    Camera = state;
    if (Ready && Renderer)
        Renderer->SetViewport(Camera.Viewport, Camera.MinDepth, Camera.MaxDepth);
}

// Here width and height are the picture area to show, vw and vh the view it is measured against.
// Sizes of zero or less are ignored and the previous camera stays in force.
void T3DScreen::SetCamera(float ox, float oy, float width, float height, float vw, float vh) {
    if (!Ready || !Renderer || vw <= 0 || vh <= 0 || width <= 0 || height <= 0)
        return;
    float px = 0, py = 0;
    Renderer->GetPixelOffset(px, py);
    // Turns the renderer's pixel offset into clip units, where the full width spans 2: an offset
    // of 0.5 on 800 pixels gives -0.00125. The vertical sign is opposite because clip space points
    // upwards.
    auto t = float(-2 * px * Camera.InvViewWidth);
    auto s = float(2 * py * Camera.InvViewHeight);
    T3DMatrix world = Identity();
    // Moves depth 0 to depth 1, so that points in the picture plane come out of the perspective
    // division unchanged. The offsets are multiplied by the same depth and so shift near and far
    // points equally on screen.
    world[8] = t, world[9] = s, world[10] = 1, world[11] = 0;
    world[12] = t, world[13] = s, world[14] = 1, world[15] = 1;
    T3DMatrix view = Identity();
    // Keeps the left edge in place under scaling. With width 800 and vw 400 the shift is -1 and
    // the projection factor 0.5, so clip x -1 stays at -1 and clip x 1 moves to 0.
    view[8] = 1 - (width + 2 * ox) / vw;
    view[9] = (height + 2 * oy) / vh - 1;
    constexpr float n = 0.01f, f = 1000000.0f;
    T3DMatrix projection{};
    projection[0] = vw / width;
    projection[5] = vh / height;
    projection[10] = f / (f - n);
    // Copies depth into w for the perspective division, while the entries around it map depth n to
    // 0 and f to 1.
    projection[11] = 1;
    projection[14] = -n * f / (f - n);
    Renderer->SetTransforms(kTransformWorld, world);
    Renderer->SetTransforms(kTransformView, view);
    Renderer->SetTransforms(kTransformProjection, projection);
    OffsetX = ox;
    OffsetY = oy;
    ScaleX = width / vw;
    ScaleY = height / vh;
    ViewWidth = vw;
    ViewHeight = vh;
}

void T3DScreen::PushTarget(TPoint origin, T3DSurface* surface, TSize size) {
    Targets->Add(New<TRenderTargetWrapper>(origin, surface, size));
}

void T3DScreen::SetRenderTargetAt(TCustomTexture* texture, int32_t x, int32_t y) {
    if (!Ready || !Renderer)
        return;
    // Triangles gathered so far were meant for the old target, so they are drawn before it
    // changes.
    Buffer->Flush();
    if (Targets->Count() == 0)
        PushTarget({0, 0}, Renderer->GetRenderTarget(), {OutputWidth(), OutputHeight()});
    if (texture) {
        T3DTexture* device = texture->GetTexture();
        T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
        if (!surface)
            WriteLogLine("Render target without device texture: drawing into it is discarded");
        TargetOrigin = {x, y};
        // The entry is pushed even without a surface, so that the later call with a null texture
        // takes off the matching one. Until then CanDraw refuses to draw.
        PushTarget(TargetOrigin, surface, {texture->ExtentWidth, texture->ExtentHeight});
        if (surface)
            Renderer->SetRenderTarget(surface);
    } else if (Targets->Count() > 1) {
        auto* top = dynamic_cast<TRenderTargetWrapper*>(Targets->Last());
        ZV_ASSERT_MSG(top, "Render target stack top is not a wrapper");
        // A null texture returns to the previous target. The bottom entry is never taken off here,
        // since this branch needs more than one.
        Targets->Delete(Targets->Count() - 1);
        Free(top);
        auto* now = static_cast<TRenderTargetWrapper*>(Targets->Last());
        if (now->Surface)
            Renderer->SetRenderTarget(now->Surface);
        TargetOrigin = now->Origin;
    }
    ApplyTarget();
}

void T3DScreen::ApplyTarget() {
    TRect target;
    GetOutputRect(target);
    // The output rectangle is in picture coordinates, the viewport in those of the target. A 256 x
    // 128 texture at (40, 30) gives (40, 30, 296, 158), which moves to (0, 0, 256, 128).
    MoveRect(target, -TargetOrigin.X, -TargetOrigin.Y);
    int32_t w = OutputWidth(), h = OutputHeight();
    Camera.View = {0, 0, w, h};
    Camera.Viewport = target;
    Camera.InvViewWidth = w > 0 ? 1.0 / w : 0;
    Camera.InvViewHeight = h > 0 ? 1.0 / h : 0;
    if (CanDraw())
        Renderer->SetViewport(target, Camera.MinDepth, Camera.MaxDepth);
    // Passing the target's size against the output's size keeps one picture pixel per target
    // pixel, and the origin brings the picture point at that place to the target's corner.
    SetCamera(float(TargetOrigin.X), float(TargetOrigin.Y), float(target.Right - target.Left),
              float(target.Bottom - target.Top), float(w), float(h));
}

void T3DScreen::GetOutputRect(TRect& rect) {
    rect = {0, 0, OutputWidth(), OutputHeight()};
    if (!Ready || !Renderer || Targets->Count() == 0)
        return;
    auto* top = static_cast<TRenderTargetWrapper*>(Targets->Last());
    TSize size = top->Size;
    // The surface's real size takes precedence over the recorded one, which serves only when there
    // is no surface.
    if (top->Surface)
        top->Surface->GetSize(size.Width, size.Height);
    rect = {top->Origin.X, top->Origin.Y, top->Origin.X + size.Width, top->Origin.Y + size.Height};
}

void T3DScreen::GetClipRect(TRect& rect) const {
    // An empty clip rectangle means no clipping, so the whole output is returned.
    rect = IsRectEmpty(Camera.Clip) ? TRect{0, 0, OutputWidth(), OutputHeight()} : Camera.Clip;
}

void T3DScreen::Clear(uint32_t color, bool depth) {
    if (!CanDraw())
        return;
    // Flushing first keeps the order of calls: earlier shapes are drawn and then cleared, and do
    // not appear on top afterwards.
    Buffer->Flush();
    TRect all{-1, -1, OutputWidth() + 1, OutputHeight() + 1};
    Renderer->Clear({&all, 1}, 1, color, 1.0f, depth ? kClearTarget | kClearDepth : kClearTarget);
}

void T3DScreen::FillRect(uint32_t color, const TRect& rect) {
    if (!CanDraw())
        return;
    Buffer->Flush();
    Renderer->Clear({&rect, 1}, 1, color, 0, kClearTarget);
}

void T3DScreen::DrawColorQuad(const std::array<TVector3, 4>& p, const std::array<uint32_t, 4>& c) {
    Buffer->BeginBatch({}, 0);
    // The corners run around the quad, and both triangles share the diagonal from corner 1 to
    // corner 3. DrawQuad3D splits its quad in the same way.
    Buffer->AddTriangle3D({p[0], p[1], p[3]}, 0, {c[0], c[1], c[3]}, {});
    Buffer->AddTriangle3D({p[1], p[2], p[3]}, 0, {c[1], c[2], c[3]}, {});
    Buffer->Flush();
}

void T3DScreen::DrawQuad3D(std::span<TCustomTexture* const> textures, const std::array<uint32_t, 4>& c,
                           std::span<const TFloatRect> rects, const TVector3& u, const TVector3& v,
                           const TFloatPoint& anchor, const TVector3& origin, int32_t count) {
    ZV_ASSERT_MSG(count >= 1 && rects.size() >= size_t(count), "A textured quad needs a rectangle per texture");
    // The first rectangle gives the quad's shape as well as the coordinates of texture 0; the
    // others only say which part of their texture is laid over the same shape.
    const TFloatRect& r = rects[0];
    std::array<TVector3, 4> p = {
        PlanePoint(origin, u, v, anchor, r.Left, r.Top), PlanePoint(origin, u, v, anchor, r.Right, r.Top),
        PlanePoint(origin, u, v, anchor, r.Right, r.Bottom), PlanePoint(origin, u, v, anchor, r.Left, r.Bottom)};
    // coords[corner][texture]
    std::array<std::vector<TFloatPoint>, 4> coords;
    for (int32_t i = 0; i < count; ++i) {
        const TFloatRect& t = rects[size_t(i)];
        coords[0].push_back({t.Left, t.Top});
        coords[1].push_back({t.Right, t.Top});
        coords[2].push_back({t.Right, t.Bottom});
        coords[3].push_back({t.Left, t.Bottom});
    }
    Buffer->ForceModulate = true;
    Buffer->BeginBatch(textures, count);
    Buffer->AddTriangle3D({p[0], p[1], p[3]}, count, {c[0], c[1], c[3]}, {coords[0], coords[1], coords[3]});
    Buffer->AddTriangle3D({p[1], p[2], p[3]}, count, {c[1], c[2], c[3]}, {coords[1], coords[2], coords[3]});
    Buffer->Flush();
    // Reset only after the flush, so the setting is still in force when the batch is drawn and
    // does not leak into the next one.
    Buffer->ForceModulate = false;
}

void T3DScreen::DrawRenderTarget(TCustomTexture* texture, const TVector3& origin, const TFloatRect& rect,
                                 const TVector3& u, const TVector3& v, const TFloatPoint& anchor) {
    ZV_ASSERT_MSG(texture, "No render target to draw");
    if (texture->Opacity == 0)
        return;
    // Opacity goes into the alpha byte over white, so the texture keeps its colours and only
    // fades: 128 gives 0x80FFFFFF.
    uint32_t color = uint32_t(texture->Opacity) << 24 | 0xFFFFFF;
    TCustomTexture* one[] = {texture};
    DrawQuad3D(one, {color, color, color, color}, {&rect, 1}, u, v, anchor, origin, 1);
}

TVector3 T3DScreen::ToClipSpace(const TVector3& p) const {
    TRect view = Camera.View;
    if (IsRectEmpty(view))
        return p;
    float vw = float(view.Right - view.Left), vh = float(view.Bottom - view.Top);
    // Maps the view to -1..1 with y pointing up, so (400, 300) in an 800 x 600 view becomes (0,
    // 0). Depth is divided by the height, which fits the eye that BuildEdgeGrid places one output
    // height in front of the picture.
    return {2 * (p.X - float(view.Left)) / vw - 1, 1 - 2 * (p.Y - float(view.Top)) / vh, p.Z / vh};
}

TFloatPoint T3DScreen::ProjectPoint(const TVector3& point, const TVector3& camera) const {
    TFloatPoint s = ProjectToScreenPlane(point, camera);
    return {s.X / ScaleX - OffsetX, s.Y / ScaleY - OffsetY};
}

TVector3 T3DScreen::UnprojectPoint(const TFloatPoint& point, const TVector3& planeOrigin, const TVector3& edge1,
                                   const TVector3& edge2, const TVector3& camera) const {
    // Undoes the scale and offset of ProjectPoint in reverse order; the two have to be changed
    // together.
    TFloatPoint s{(point.X + OffsetX) * ScaleX, (point.Y + OffsetY) * ScaleY};
    return ScreenPointToPlane(s, planeOrigin, edge1, edge2, camera);
}

// Fills a 4 x 4 grid, numbered row by row, whose inner points 5, 6, 9 and 10 are the rectangle's
// corners. The outer points are found by stepping outwards on the screen and going back to the
// plane, so the border keeps its screen width however the plane is tilted.
void T3DScreen::BuildEdgeGrid(const TVector3& origin, const TFloatPoint& anchor, T3DEdgeGrid& grid, uint32_t flags,
                              const TFloatRect& r, const TVector3& u, const TVector3& v) {
    TVector3 normal = CrossVector3(u, v);
    TFrame3D frame;
    InitFrame3D(frame, origin, u, normal, v);
    TVector3 camera{float(OutputWidth()) / 2, float(OutputHeight()) / 2, -float(OutputHeight())};
    auto& g = grid.Points;
    g[5] = PlanePoint(origin, u, v, anchor, r.Left, r.Top);
    g[6] = PlanePoint(origin, u, v, anchor, r.Right, r.Top);
    g[9] = PlanePoint(origin, u, v, anchor, r.Left, r.Bottom);
    g[10] = PlanePoint(origin, u, v, anchor, r.Right, r.Bottom);
    std::array<TFloatPoint, 16> s{};
    for (int i : {5, 6, 9, 10})
        s[size_t(i)] = ProjectPoint(g[size_t(i)], camera);
    // The four edges run around the shape in one direction, so a single sense of rotation points
    // outwards for all of them.
    TFloatPoint left = Sub(s[5], s[9]), top = Sub(s[6], s[5]), right = Sub(s[10], s[6]), bottom = Sub(s[9], s[10]);
    // Where neighbouring edges nearly coincide, outward steps are no longer meaningful. Dropping
    // the flags leaves the outer points on the inner ones, and the border cells have no area.
    if (TooThin(left, top) || TooThin(right, top) || TooThin(left, bottom) || TooThin(right, bottom))
        flags = 0;
    // Outward is a quarter turn whose sense depends on the side of the plane the camera is on.
    bool front = Dot3(Vector3Delta(origin, camera), normal) < 0;
    auto outward = [&](const TFloatPoint& edge, uint32_t flag) {
        if (!(flags & flag))
            return TFloatPoint{0, 0};
        return NormalizeFloatVectorMax(front ? FloatVectorRotateMinus90(edge) : FloatVectorRotate90(edge));
    };
    TFloatPoint ol = outward(left, kEdgeLeft), ot = outward(top, kEdgeTop), orr = outward(right, kEdgeRight),
                ob = outward(bottom, kEdgeBottom);
    s[1] = Add(s[5], ot), s[2] = Add(s[6], ot), s[4] = Add(s[5], ol), s[7] = Add(s[6], orr);
    s[8] = Add(s[9], ol), s[11] = Add(s[10], orr), s[13] = Add(s[9], ob), s[14] = Add(s[10], ob);
    TVector3 edge1 = Vector3Delta(g[5], g[6]), edge2 = Vector3Delta(g[5], g[9]);
    for (int i : {1, 2, 4, 7, 8, 11, 13, 14})
        g[size_t(i)] = UnprojectPoint(s[size_t(i)], g[5], edge1, edge2, camera);
    // Completes the fourth point of a border corner from its three neighbours: point 0 is point 1
    // plus point 4 minus point 5.
    auto parallelogram = [&](int corner, int a, int b) {
        const TVector3& c = g[size_t(corner)];
        return CombineVector3(g[size_t(a)], 1, g[size_t(b)], 1, c, -1);
    };
    g[0] = parallelogram(5, 1, 4);
    g[3] = parallelogram(6, 2, 7);
    g[12] = parallelogram(9, 13, 8);
    g[15] = parallelogram(10, 14, 11);
    for (size_t i = 0; i < 16; ++i) {
        // The frame was built from u, the normal and v, so X and Z are the directions within the
        // plane. Adding the anchor turns them back into picture coordinates, which lets the border
        // continue the texture beyond the rectangle.
        TVector3 local = WorldToFrame3D(frame, g[i]);
        grid.TexCoords[i] = {local.X + anchor.X, local.Z + anchor.Y};
    }
}

void T3DScreen::DrawEdgeGrid(std::span<TCustomTexture* const> textures, uint32_t flags,
                             const std::array<uint32_t, 4>& c, const T3DEdgeGrid& grid, int32_t count) {
    ZV_ASSERT_MSG(count == 0 || count == 1 || count == 3, "A grid cell takes 0, 1 or 3 textures");
    std::array<uint32_t, 16> colors{};
    std::array<std::array<TFloatPoint, 3>, 16> coords{};
    for (int i = 0; i < 16; ++i) {
        int row = i / 4, column = i % 4;
        // Each quarter of the grid takes the colour of its corner, in the order top left, top
        // right, bottom right, bottom left.
        uint32_t color = row < 2 ? (column < 2 ? c[0] : c[1]) : (column < 2 ? c[3] : c[2]);
        bool inner = i == 5 || i == 6 || i == 9 || i == 10;
        // The outer points keep their colour but lose their alpha, so 0xFF204060 becomes
        // 0x00204060 and the border fades out smoothly.
        colors[size_t(i)] = inner ? color : color & 0x00FFFFFF;
        TFloatPoint t = grid.TexCoords[size_t(i)];
        // The second and third textures are addressed at half scale: grid coordinate (100, 60)
        // reads them at (50, 30).
        coords[size_t(i)] = {t, ScaleFloatVector(t, 0.5f), ScaleFloatVector(t, 0.5f)};
    }
    Buffer->ForceModulate = true;
    Buffer->BeginBatch(textures, count);
    auto cell = [&](int a, int b, int cc, int d) {
        // Cuts the cell along the diagonal from b to d. The order of the corners passed in
        // therefore decides which way the cut runs.
        for (auto [x, y, z] : {std::array<int, 3>{a, b, d}, std::array<int, 3>{d, b, cc}}) {
            auto span = [&](int k) { return std::span<const TFloatPoint>(coords[size_t(k)].data(), size_t(count)); };
            Buffer->AddTriangle3D({grid.Points[size_t(x)], grid.Points[size_t(y)], grid.Points[size_t(z)]}, count,
                                  {colors[size_t(x)], colors[size_t(y)], colors[size_t(z)]},
                                  {span(x), span(y), span(z)});
        }
    };
    bool l = flags & kEdgeLeft, t = flags & kEdgeTop, r = flags & kEdgeRight, b = flags & kEdgeBottom;
    int n = int(l) + int(t) + int(r) + int(b);
    // With no soft edge or just one, the corner cells would have no area, so only the centre and
    // the one strip are drawn.
    if (n == 0)
        cell(9, 5, 6, 10);
    else if (n == 1) {
        if (l)
            cell(8, 4, 5, 9), cell(9, 5, 6, 10);
        else if (t)
            cell(1, 2, 6, 5), cell(5, 6, 10, 9);
        else if (r)
            cell(7, 11, 10, 6), cell(6, 10, 9, 5);
        else
            cell(14, 13, 9, 10), cell(10, 9, 5, 6);
    } else {
        // A corner cell is needed when either of its sides is soft. If only one is, the cell
        // collapses to a line, because the other side's outer points lie on the inner ones.
        if (l || t)
            cell(4, 0, 1, 5);
        if (t)
            cell(5, 1, 2, 6);
        if (t || r)
            cell(6, 2, 3, 7);
        if (l)
            cell(8, 4, 5, 9);
        cell(9, 5, 6, 10);
        if (r)
            cell(10, 6, 7, 11);
        if (l || b)
            cell(12, 8, 9, 13);
        if (b)
            cell(13, 9, 10, 14);
        if (r || b)
            cell(14, 10, 11, 15);
    }
    Buffer->Flush();
    Buffer->ForceModulate = false;
}
