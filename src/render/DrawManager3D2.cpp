/*
 * Draws slide items, pictures, filled quads, borders and video frames on a 3D device, and adds
 * blur, sharpening, masks and transitions. InitDeviceObjects attaches the device and builds the
 * shaders, BeginDraw sizes the pools and opens the scene, DrawItem chooses the way an item is
 * drawn, and Present or AbortDraw closes the scene. The effects share one pattern: borrow a
 * cleared target, draw the item into it, unbind it, then draw its content through a shader. They
 * also share the pass flag, the tracked bounds, the depth counters and the saved cameras, so their
 * order of steps matters.
 */
#include "render/DrawManager3D2.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "render/Dev3DBoxExt2.h"
#include "render/Dev3DExt2.h"
#include "render/Dev3DRTPool.h"
#include "render/DrawManager3D2Textures.h"
#include "render/UnsharpShaders.h"
#include "render/VideoShaders.h"
#include "render/zvDrawFilter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

// InitDeviceObjects stores the program of name i in FShaders[i], so moving a name here moves its
// program to another slot.
constexpr const char* kShaderNames[kDrawerShaderCount] = {"unsharp",
                                                          "videomask",
                                                          "color_grading",
                                                          "color_grade_linear",
                                                          "color_grade_video",
                                                          "color_grade_deinter",
                                                          "color_grade_chromakey",
                                                          "color_grade_chroma_deinter",
                                                          "premul",
                                                          "premul2",
                                                          "premul3",
                                                          "gauss_blur_h7",
                                                          "gauss_blur_v7",
                                                          "gauss_mix"};
// Major version in the high byte, minor in the low one; DrawVideo3D compares it with the low word
// of the device's answer.
constexpr uint32_t kPixelShader20 = 0x200;
constexpr uint32_t kAllEdges = kEdgeLeft | kEdgeTop | kEdgeRight | kEdgeBottom;
constexpr TVector3 kUnitX{1, 0, 0}, kUnitY{0, 1, 0};

// Null until installed. Without an effecter, DrawTransition shows the second item at once instead
// of running the filter.
TEffecterMaker gEffecterMaker = nullptr;
TColorChainHook gColorChainHook = nullptr;

// Alpha goes into the top byte over white, so 127 gives 0x7FFFFFFF. The limit of 255 keeps a
// larger value from losing its high bits in the shift.
uint32_t WhiteWithAlpha(uint32_t alpha) {
    return std::min<uint32_t>(alpha, 255) << 24 | 0xFFFFFF;
}
// Opacity in percent to a vertex alpha, truncated.
uint32_t TruncAlpha(float opacity) {
    // A negative opacity is raised to 0 first, because converting a negative float to an unsigned
    // integer is undefined. 50 percent gives alpha 127.
    return WhiteWithAlpha(uint32_t(std::max(0.0f, opacity * 2.55f)));
}
int32_t RoundToEven(double value) {
    return int32_t(std::nearbyint(value));
}
int32_t Width(const TRect& r) {
    return r.Right - r.Left;
}
int32_t Height(const TRect& r) {
    return r.Bottom - r.Top;
}
// An inverted rectangle counts as empty too; DrawItem starts FBounds that way to mean that nothing
// was drawn yet.
bool Empty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}
TFloatRect ToFloat(const TRect& r) {
    return {float(r.Left), float(r.Top), float(r.Right), float(r.Bottom)};
}
// The corner of the plane origin + edgeX (x - anchor x) + edgeY (y - anchor y).
TVector3 PlaneCorner(const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX, const TVector3& edgeY,
                     float x, float y) {
    return CombineVector3(origin, 1, edgeX, x - anchor.X, edgeY, y - anchor.Y);
}
// Corners run top left, top right, bottom right, bottom left.
std::array<TVector3, 4> RectCorners(const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                                    const TVector3& edgeY, const TFloatRect& r) {
    return {PlaneCorner(origin, anchor, edgeX, edgeY, r.Left, r.Top),
            PlaneCorner(origin, anchor, edgeX, edgeY, r.Right, r.Top),
            PlaneCorner(origin, anchor, edgeX, edgeY, r.Right, r.Bottom),
            PlaneCorner(origin, anchor, edgeX, edgeY, r.Left, r.Bottom)};
}
const char* FlagText(bool flag) {
    return flag ? "True" : "False";
}

// A target lent from a pool for the length of one operation.
class TLentTarget {
public:
    TLentTarget() = default;
    explicit TLentTarget(TRenderTargetTexture* target) : FTarget(target) {}
    // A copy would give the same target back to its pool twice.
    TLentTarget(const TLentTarget&) = delete;
    TLentTarget& operator=(const TLentTarget&) = delete;
    // Runs during an exception as well, so a draw that throws does not lose the target for the
    // pool.
    ~TLentTarget() { ReleaseRenderTarget(FTarget); }
    TRenderTargetTexture* get() const { return FTarget; }
    TRenderTargetTexture* operator->() const { return FTarget; }

private:
    TRenderTargetTexture* FTarget = nullptr;
};

} // namespace

// A std::mutex is not recursive: code that runs under it, such as GetMultiTexture called from
// PrepareImage or UpdateDeviceObjects called from InitDeviceObjects, must not lock it again.
std::mutex& TextureMutex() {
    // Never freed: textures may be released while the process ends.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Returns the previous maker so that a caller can put it back. An effecter that already exists is
// kept, since UpdateDeviceObjects calls the maker while FEffecter is empty.
TEffecterMaker SetEffecterMaker(TEffecterMaker maker) {
    return std::exchange(gEffecterMaker, maker);
}

TColorChainHook SetColorChainHook(TColorChainHook hook) {
    return std::exchange(gColorChainHook, hook);
}

// The unsharp table is searched before the video table, so it wins for a name found in both. An
// unknown name is logged and yields empty code.
TByteString ResolveShaderCode(std::string_view name) {
    if (const TByteString* code = FindUnsharpShader(name))
        return *code;
    if (const TByteString* code = FindVideoShader(name))
        return *code;
    WriteLogLine("T3DDrawer: no shader named " + std::string(name));
    return {};
}

// Turns a blur radius into passes for DrawBlurred. A radius from 0.00001 up to 1 blends the sharp
// and the half-size picture; up to 7 one final pass grows from strength 0 to 1, so 4 gives (4 - 1)
// / 6 = 0.5; above 7 full passes with doubling steps come first.
TBlurPlan PlanBlur(double g) {
    TBlurPlan plan;
    if (g >= 0.00001 && g < 1) {
        plan.Mix = true;
        plan.Strength = (g - 0.00001) / 0.99999;
        return plan;
    }
    if (g > 7) {
        // Each doubling beyond 7 adds a full pass. A radius of 10 gives l = 0.51 and k = 0: one
        // full pass, then a final one at strength 0.51 and step 2.
        const double l = std::log2(g / 7);
        const auto k = int32_t(l);
        plan.Strength = l - k;
        if (plan.Strength > 0) {
            plan.Passes = k + 1;
        } else {
            // An exact power would leave a final pass of strength 0. For 14, l = 1, so one full
            // pass and a final pass at strength 1 and step 2 are planned instead of two full
            // passes and an idle one.
            plan.Strength += 1;
            plan.Passes = k;
        }
    } else {
        plan.Strength = g > 1 ? (g - 1) / 6 : 0;
    }
    plan.FinalStep = 1 << plan.Passes;
    return plan;
}

// --- colour grades ---

T3DColorGrade::T3DColorGrade(T3DScreen* screen, int32_t kind) : Texture(New<TCustomColorGradeTexture>()) {
    Texture->Create(screen, kind);
}

void T3DColorGrade::Dispose() {
    FreeAndNil(Texture);
    TColorGradeTexture::Dispose();
}

int32_t T3DColorGrade::Kind() {
    return Texture->Kind;
}

void T3DColorGrade::SetLutBitmap(TSysBitmap* table) {
    Texture->SetLutBitmap(table, false);
}

void T3DColorGrade::SetFilter(TObjectFilter* chain) {
    // A null chain resets the grade to a default filter, while a chain without an installed hook
    // leaves the previous filter in place.
    if (!chain) {
        Texture->SetFilter({});
        return;
    }
    if (!gColorChainHook) {
        WriteLogLine("T3DColorGrade.SetFilter: no colour-chain hook installed, the chain is not applied");
        return;
    }
    Texture->SetFilter(gColorChainHook(chain));
}

// --- the drawer ---

T3DDrawer::T3DDrawer() : FScreen(New<T3DScreen>()), FVideoImages(New<TList>()), FShaderStack(New<TList>()) {}

// Tears down under the texture lock. The screen goes last, because the shaders, pools and effecter
// freed before it were made with it.
void T3DDrawer::Dispose() {
    {
        std::lock_guard lock(TextureMutex());
        // Images are unlinked from the end of the list before their textures are released.
        // DrawerImages is cleared because FVideoImages is freed just below and an image may still
        // be held elsewhere.
        while (FVideoImages->Count() > 0) {
            auto* image = static_cast<T3DYUV*>(FVideoImages->Last());
            FVideoImages->Delete(FVideoImages->Count() - 1);
            image->ReleaseTextures();
            image->DrawerImages = nullptr;
        }
        FreeAndNil(FShaderStack);
        FreeAndNil(FVideoImages);
        for (TShader*& shader : FShaders)
            FreeAndNil(shader);
        FEffecter = {};
        FreeAndNil(FYuvLookup);
        FreeAndNil(FFullPool);
        FreeAndNil(FHalfPool);
        FreeAndNil(FAntialiaser);
        FreeAndNil(FTextureManager);
        FreeAndNil(FScreen);
    }
    TDeviceDrawer::Dispose();
}

// Runs on device setup and again at the start of a frame, so it creates what is missing and adapts
// the rest to the current output size.
void T3DDrawer::UpdateDeviceObjects() {
    const TRect output = GetOutputRect();
    const int32_t w = Width(output), h = Height(output);
    // The eye sits over the middle of the output, one output height in front of the plane z = 0:
    // 1920 by 1080 gives (960, 540, -1080). TrackBounds projects with it.
    FCamera = {float(w) * 0.5f, float(h) * 0.5f, -float(h)};
    if (!FFullPool) {
        FFullPool = New<TRenderTargetManager>();
        FFullPool->Create(true);
    }
    FFullPool->SetSize(w, h);
    if (!FHalfPool) {
        FHalfPool = New<TRenderTargetManager>();
        FHalfPool->Create(true);
    }
    // An output of 1920 by 1080 asks for 960 by 540 here, which the pool rounds up to 1024 by
    // 1024. DrawBlurred does its passes at this size.
    FHalfPool->SetSize(w / 2, h / 2);
    // Tried again on later frames while there is no effecter, so a maker may be installed after
    // the device. The effecter borrows from the same full-size pool as the drawer.
    if (!FEffecter && gEffecterMaker)
        FEffecter = gEffecterMaker(FScreen, FFullPool);
    if (!FEffecter)
        return;
    const TRect current = FEffecter->GetRect();
    // Two empty rectangles count as equal even if their coordinates differ, which spares the
    // effecter a pointless change.
    if (current != output && !(Empty(current) && Empty(output)))
        FEffecter->SetRect(output);
    FEffecter->SetClip(GetClipRect());
}

// The pools and the effecter must fit the output before the scene opens. The frame defaults to the
// clip rectangle first, because SetFixedSize leaves FFrameRect alone when the clip is empty.
void T3DDrawer::BeginDraw() {
    UpdateDeviceObjects();
    FScreen->BeginScene();
    FFrameRect = GetClipRect();
    if (FixedSizeMode)
        SetFixedSize(FFixedSize);
    TDeviceDrawer::BeginDraw();
}

bool T3DDrawer::Present() {
    return FScreen->EndScene(!CaptureMode);
}

bool T3DDrawer::IsReady() {
    return FScreen->IsRendererReady();
}

TRect T3DDrawer::GetOutputRect() {
    return {0, 0, FScreen->OutputWidth(), FScreen->OutputHeight()};
}

// Brings the drawer back to its idle state after an interrupted draw, at whatever nesting level it
// stopped.
void T3DDrawer::AbortDraw() {
    while (FScreen->GetTargetDepth() > 1)
        FScreen->SetRenderTarget(nullptr);
    // Given back after the loop above has unbound the nested targets, so the pool does not receive
    // a target that is still being drawn into.
    ReleaseRenderTarget(FUnsharpTarget);
    FShaderStack->Clear();
    if (FScreen->IsRendererReady()) {
        FScreen->Renderer->SetShader(nullptr);
        FScreen->Renderer->SetBlendMode(kBlendNormal);
    }
    if (FEffecter)
        FEffecter->Release();
    FScreen->EndScene(false);
    FPass = FEffectPass = false;
    FItemToRender = nullptr;
    // DrawMasked lowers these counters by plain statements that an exception skips, so they have
    // to be reset here.
    FStencilDepth = FContentDepth = 0;
    SetShift({0, 0});
}

void T3DDrawer::InitDeviceObjects(TDrawDevice* device) {
    std::lock_guard lock(TextureMutex());
    FScreen->SetDevice(device);
    // Slots that are filled already are kept, so a repeated call builds the missing shaders alone.
    for (int32_t i = 0; i < kDrawerShaderCount; ++i) {
        if (FShaders[size_t(i)])
            continue;
        auto* shader = New<TShader>();
        shader->Create(FScreen, ResolveShaderCode(kShaderNames[i]), false);
        FShaders[size_t(i)] = shader;
    }
    UpdateDeviceObjects();
}

void T3DDrawer::Close() {
    std::lock_guard lock(TextureMutex());
    WriteLogLine("T3DDrawer.Close");
    // Closes the device but keeps the drawer's shaders, pools and lookups, which Dispose frees.
    FScreen->CloseDevice();
}

// Finds or builds the tiled texture of one picture level in the picture's own store. The caller
// must keep the returned structure while it uses Texture, because its Hold belongs to that store.
TPictureTexture T3DDrawer::GetMultiTexture(TImage* image, const TImageDrawParams& params) {
    if (!image || !image->Store)
        return {};
    TPictureTexture result{nullptr, HoldTextureStore(image->Store)};
    TTextureStore2* store = result.Hold.Store();
    const bool premultiplied = params.Reserved != 0;
    // The key covers the parameters passed to the texture's construction, for example "MultiTexID:
    // 0:1:1:False:True". Opacity, tint and filtering are missing on purpose, since DrawImage3D
    // sets them on the cached texture before drawing. A new parameter that changes the texels must
    // join the key, or a wrong texture is found.
    const std::string key = "MultiTexID: " + std::to_string(params.MipLevel) + ":" +
                            std::to_string(params.AtlasColumns) + ":" + std::to_string(params.AtlasRows) + ":" +
                            FlagText(premultiplied) + ":" + FlagText(params.Atlas);
    // Widening character by character is correct because the key holds ASCII alone.
    const std::u16string wideKey(key.begin(), key.end());
    if (TTextureWrapper* found = store->Find(wideKey)) {
        result.Texture = found->Texture;
        return result;
    }
    auto* bitmap = dynamic_cast<TSysBitmap*>(
        image->Store->GetLevelBitmap(params.MipLevel, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    // The failure is not stored, so the next call tries the level again; DrawImage3D draws nothing
    // for a null Texture.
    if (!bitmap) {
        WriteLogLine("T3DDrawer.GetMultiTexture: the picture has no level " + std::to_string(params.MipLevel));
        return result;
    }
    result.Texture = CreateMultiTexture3D(FTextureManager, FScreen, bitmap, params.Atlas, premultiplied,
                                          params.AtlasRows, params.AtlasColumns);
    store->Add(New<TTextureWrapper>(result.Texture, wideKey));
    return result;
}

void T3DDrawer::PrepareImage(TImage* image, const TImageDrawParams& params) {
    std::lock_guard lock(TextureMutex());
    // Declared in the condition so that the hold lasts until the tiles are loaded.
    if (TPictureTexture picture = GetMultiTexture(image, params); picture.Texture)
        picture.Texture->PreloadTiles();
}

void T3DDrawer::ReleaseImage(TImage* image) {
    if (!image || !image->Store)
        return;
    std::lock_guard lock(TextureMutex());
    DropTextureStores(image->Store);
}

// Centres the frame in the clip rectangle: a width of 1280 in a clip from 0 to 1920 starts at 320.
// With an empty clip the size is still remembered, and BeginDraw applies it again.
void T3DDrawer::SetFixedSize(const TSize& size) {
    FixedSizeMode = true;
    FFixedSize = size;
    const TRect c = GetClipRect();
    if (Empty(c))
        return;
    const int32_t left = RoundToEven((c.Left + c.Right - size.Width) / 2.0);
    const int32_t top = RoundToEven((c.Top + c.Bottom - size.Height) / 2.0);
    FFrameRect = {left, top, left + size.Width, top + size.Height};
}

void T3DDrawer::DrawFlushQuad() {
    if (FScreen->IsRendererReady())
        FScreen->Renderer->DrawFlushQuad();
}

void T3DDrawer::Clear(uint32_t colour, int32_t flags) {
    FScreen->Clear(colour, (uint32_t(flags) & kClearDepth) != 0);
}

void T3DDrawer::FillRect(uint32_t colour, const TRect& rect) {
    FScreen->FillRect(colour, rect);
}

// View units per frame pixel: a view 960 wide over a frame of 1920 gives 0.5. An empty frame or
// view gives 1, which avoids a division by zero.
double T3DDrawer::ViewScale() {
    const TFloatPoint size = GetViewSize();
    if (Empty(FFrameRect) || size.X <= 0)
        return 1.0;
    return size.X / Width(FFrameRect);
}

// Sends a positive blur to DrawBlurred and a negative one through the unsharp target; the rest
// goes straight to the base class. Inside a pass nested items are drawn plainly, and so is a
// negative blur while an unsharp target is already in use.
bool T3DDrawer::DrawItem(TDrawItem* item) {
    const double blur = item->GetBlur();
    if (FPass || (blur < 0.00001 && (blur >= 0 || FUnsharpTarget)))
        return TDeviceDrawer::DrawItem(item);
    // DrawBlurred calls DrawItem again for the same item, and this flag ends that recursion. The
    // guard clears it on an exception too.
    struct TPassGuard {
        bool& Flag;
        explicit TPassGuard(bool& flag) : Flag(flag) { Flag = true; }
        ~TPassGuard() { Flag = false; }
    } pass(FPass);
    OnDraw(this, item, 1);
    if (blur > 0) {
        // Starts inverted so that the first tracked shape sets the limits; if nothing is tracked
        // the bounds stay empty and DrawBlurred composes nothing.
        FBounds = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        DrawBlurred(item, blur / 1000 * ViewScale());
        return true;
    }
    BeginUnsharp();
    const bool result = TDeviceDrawer::DrawItem(item);
    // The sign is turned round, so a blur of -50 at view scale 1 becomes an amount of 0.5.
    EndUnsharp(float(-(blur / 100) * ViewScale()));
    return result;
}

// --- cameras, targets and shaders ---

void T3DDrawer::SetCameraMoved(float dx, float dy) {
    const TFloatRect view = GetViewRect();
    const TFloatPoint size = GetViewSize();
    FScreen->SetCamera(view.Left + dx, view.Top + dy, FloatRectWidth(view), FloatRectHeight(view), size.X, size.Y);
}

void T3DDrawer::RestoreView(const TRect& target) {
    TRect r{0, 0, Width(target), Height(target)};
    // Both rectangles start at 0, 0, so the camera returns to the view's own origin.
    if ((FEffectPass || FixedSizeMode) && FStencilDepth == 0 && FContentDepth == 0)
        r = GetOutputRect();
    SetCameraMoved(float(r.Left), float(r.Top));
}

void T3DDrawer::SetView(const TFloatRect& viewRect, const TFloatPoint& viewSize, const TVector3& camera,
                        bool resetViewport) {
    TDeviceDrawer::SetView(viewRect, viewSize, camera, resetViewport);
    // Inside a borrowed target the new view is recorded by the base class, but the viewport and
    // camera set up by the running effect stay in force.
    if (FScreen->GetTargetDepth() > 1)
        return;
    if (resetViewport)
        FScreen->SetViewport(GetOutputRect(), 0, 1);
    SetCameraMoved(0, 0);
}

// The target is still bound on return; the caller unbinds it with SetRenderTarget(nullptr) before
// sampling it.
TRenderTargetTexture* T3DDrawer::TakeCleared(TRenderTargetManager* pool, uint32_t colour) {
    TRenderTargetTexture* target = pool->Acquire(FScreen);
    FScreen->SetRenderTarget(target);
    FScreen->Clear(colour, false);
    return target;
}

TRenderTargetTexture* T3DDrawer::BeginLayer() {
    return TakeCleared(FFullPool, 0x00000000);
}

// Takes over the target and returns it to the pool. The pointer is passed by value, so the
// caller's copy is not cleared and must not be used afterwards.
void T3DDrawer::DrawLayer(TRenderTargetTexture* target, uint8_t opacity) {
    if (!target)
        return;
    const uint8_t saved = target->Opacity;
    target->Opacity = opacity;
    FScreen->DrawRenderTarget(target, {0, 0, 0}, {0, 0, float(target->Width), float(target->Height)}, kUnitX, kUnitY,
                              {0, 0});
    // The target goes back to the pool, and the next borrower would inherit a changed opacity.
    target->Opacity = saved;
    ReleaseRenderTarget(target);
}

// Buffered geometry is flushed first so that it is drawn with the shader it was queued for. A null
// shader also takes a place on the stack, which keeps pushes and pops paired.
void T3DDrawer::PushShader(TShader* shader) {
    FScreen->Buffer->Flush();
    FShaderStack->Add(shader);
    if (FScreen->IsRendererReady())
        FScreen->Renderer->SetShader(shader ? shader->DeviceShader : nullptr);
}

// Flushes under the current shader, then returns to the one beneath it, or to none when the stack
// is empty.
void T3DDrawer::PopShader() {
    FScreen->Buffer->Flush();
    if (FShaderStack->Count() > 0)
        FShaderStack->Delete(FShaderStack->Count() - 1);
    auto* top = FShaderStack->Count() > 0 ? static_cast<TShader*>(FShaderStack->Last()) : nullptr;
    if (FScreen->IsRendererReady())
        FScreen->Renderer->SetShader(top ? top->DeviceShader : nullptr);
}

// Writes one register of four floats without flushing, so constants belong after PushShader and
// before the quads that use them.
void T3DDrawer::SetConstant(int32_t index, float x, float y, float z, float w) {
    if (!FScreen->IsRendererReady())
        return;
    const float data[4] = {x, y, z, w};
    FScreen->Renderer->SetShaderConstants(index, data, 1, false);
}

// Accepts either kind of grade object. Null or another type ends with a null texture, which
// empties the stage; quads queued earlier are flushed so that they still see the old one.
void T3DDrawer::SetTextureStage(int32_t stage, TRefObject* lookup) {
    if (!FScreen->IsRendererReady())
        return;
    FScreen->Buffer->Flush();
    TBaseTexture* texture = nullptr;
    if (auto* grade = dynamic_cast<T3DColorGrade*>(lookup))
        texture = grade->Texture->GetTexture();
    else if (auto* custom = dynamic_cast<TCustomColorGradeTexture*>(lookup))
        texture = custom->GetTexture();
    FScreen->Renderer->SetTexture(stage, texture);
}

// Built on first use and kept until Dispose; DrawVideo3D binds the same table to two stages.
TCustomColorGradeTexture* T3DDrawer::YuvLookup() {
    if (!FYuvLookup) {
        FYuvLookup = New<TCustomColorGradeTexture>();
        FYuvLookup->Create(FScreen, kGradeTable3D);
        FYuvLookup->SetLutBitmap(GetYuvToRgbLut(), false);
    }
    return FYuvLookup;
}

int32_t T3DDrawer::GetQualityLevel() {
    T3DEngine* engine = GetEngine();
    // Without an engine the level is 0, which turns off masks, sharpening and the video shaders.
    return engine ? engine->GetQualityLevel(FScreen->Adapter) : 0;
}

TRef<TColorGradeTexture> T3DDrawer::MakeColorGradeTexture(int32_t kind) {
    return MakeRef<T3DColorGrade>(FScreen, kind);
}

bool T3DDrawer::ReadPixels(TBitmap* bitmap) {
    // Outside capture mode this succeeds without touching the bitmap, so a true result alone does
    // not mean that pixels were copied.
    if (!CaptureMode)
        return true;
    T3DSurface* back = nullptr;
    auto* target = dynamic_cast<TSysBitmap*>(bitmap);
    if (!target || !FScreen->Renderer || !FScreen->Renderer->GetBackBuffer(back) || !back)
        return false;
    return back->ReadToBitmap(target);
}

// Draws the textures together (texture i sampled over rects[i]) on the rectangle of rects[0]
// scaled by the factors and placed with its top-left corner at the point.
void T3DDrawer::DrawTexturesOver(std::span<TCustomTexture* const> textures, std::span<const TFloatRect> rects,
                                 const TFloatPoint& at, const TFloatPoint& scale, uint32_t colour) {
    // The first rectangle's corner serves as the anchor, so rects must hold at least one entry.
    FScreen->DrawQuad3D(textures, {colour, colour, colour, colour}, rects, ScaleVector3(kUnitX, scale.X),
                        ScaleVector3(kUnitY, scale.Y), {rects[0].Left, rects[0].Top}, {at.X, at.Y, 0},
                        int32_t(textures.size()));
}

// --- bounds, blur and unsharp ---

void T3DDrawer::TrackBounds(const std::array<TVector3, 4>& corners) {
    // Bounds matter during a blur or unsharp pass alone, so other draws skip the projection.
    if (!FPass)
        return;
    const TFloatRect view = GetViewRect();
    const TFloatPoint size = GetViewSize();
    const TRect output = GetOutputRect();
    const float sx = FloatRectWidth(view) / size.X, sy = FloatRectHeight(view) / size.Y;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const TVector3& p = corners[i];
        float x, y;
        // A corner level with the eye or behind it cannot be projected. It is moved to the output
        // edge on its side, which makes the bounds too large rather than too small.
        if (p.Z > FCamera.Z) {
            const TFloatPoint s = ProjectToScreenPlane(p, FCamera);
            x = s.X / sx - view.Left;
            y = s.Y / sy - view.Top;
        } else {
            x = float(p.X > FCamera.X ? output.Right : output.Left);
            y = float(p.Y > FCamera.Y ? output.Bottom : output.Top);
        }
        // The first corner sets the limits; starting from the zeros above would pull the origin
        // into the bounds.
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    // Left and top round down and right and bottom round up, so partly covered pixels count: 10.7
    // to 20.2 becomes 10 to 21. The result is then held inside the output.
    FBounds.Left = std::max(0, std::min(FBounds.Left, int32_t(minX)));
    FBounds.Top = std::max(0, std::min(FBounds.Top, int32_t(minY)));
    FBounds.Right = std::min(output.Right, std::max(FBounds.Right, int32_t(std::ceil(maxX))));
    FBounds.Bottom = std::min(output.Bottom, std::max(FBounds.Bottom, int32_t(std::ceil(maxY))));
}

// Draws the item into a full-size target, shrinks the part it covers to half size, blurs that and
// draws it back enlarged. It needs FPass set, since that makes the inner DrawItem plain and fills
// FBounds.
void T3DDrawer::DrawBlurred(TDrawItem* item, double radius) {
    // Saved before a new target changes it; DrawMasked reads this state as well when a mask lies
    // inside the blurred item.
    FScreen->GetCameraState(FBlurCamera);
    TRect t;
    FScreen->GetOutputRect(t);
    const TFloatPoint size = GetViewSize();
    const float sx = Width(t) < 1 ? 1.0f : size.X / float(Width(t));
    const float sy = Height(t) < 1 ? 1.0f : size.Y / float(Height(t));

    TLentTarget a(TakeCleared(FFullPool, 0x00000000));
    FScreen->SetViewport({0, 0, Width(t), Height(t)}, 0, 1);
    SetCameraMoved(float(t.Left) * sx, float(t.Top) * sy);
    DrawItem(item);
    // BlurPass needs the bounds relative to the borrowed target, so they are shifted here and the
    // original values are put back at the end.
    const TRect tracked = FBounds;
    FBounds.Left -= RoundToEven(t.Left * sx), FBounds.Right -= RoundToEven(t.Left * sx);
    FBounds.Top -= RoundToEven(t.Top * sy), FBounds.Bottom -= RoundToEven(t.Top * sy);
    FScreen->SetRenderTarget(nullptr);
    if (!Empty(FBounds)) {
        const TFloatRect bounds = ToFloat(FBounds);
        TLentTarget b(TakeCleared(FHalfPool, 0x00000000));
        const float bw = FloatRectWidth(bounds) / 2, bh = FloatRectHeight(bounds) / 2;
        // Centres the half-size content on whole pixels: 300 wide in a 1024 target starts at 362.
        // BlurPass repeats this calculation, and both must agree.
        const TFloatPoint at{float(int32_t((float(b->Width) - bw) / 2)), float(int32_t((float(b->Height) - bh) / 2))};
        const TFloatRect half{at.X, at.Y, at.X + bw, at.Y + bh};
        TCustomTexture* fromA[] = {a.get()};
        DrawTexturesOver(fromA, {&bounds, 1}, at, {0.5f, 0.5f}, 0xFFFFFFFF);
        FScreen->SetRenderTarget(nullptr);
        // The radius is halved because the passes work on a half-size picture.
        const TBlurPlan plan = PlanBlur(radius * 0.5);
        if (!plan.Mix) {
            TLentTarget d(FHalfPool->Acquire(FScreen));
            int32_t step = 1;
            // A round goes across into d and down back into b, so b holds the result again. Two
            // rounds use steps 1 and 2, and the final pass then uses 4.
            for (int32_t i = 0; i < plan.Passes; ++i, step *= 2) {
                BlurPass(b.get(), d.get(), 1, false, step, t);
                BlurPass(d.get(), b.get(), 1, true, step, t);
            }
            BlurPass(b.get(), d.get(), plan.Strength, false, plan.FinalStep, t);
            // On the base target the saved camera is needed before the visible draw; inside
            // another target it is put back at the end of the method instead.
            if (FScreen->GetTargetDepth() <= 1)
                FScreen->SetCameraState(FBlurCamera);
            BlurPass(d.get(), nullptr, plan.Strength, true, plan.FinalStep, t);
        } else {
            if (FScreen->GetTargetDepth() <= 1)
                FScreen->SetCameraState(FBlurCamera);
            // For a small radius no blur pass runs: the sharp picture and its half-size copy are
            // sampled together, with the strength as the shader's constant.
            PushShader(Shader(T3DShaderId::GaussMix));
            SetConstant(0, float(plan.Strength));
            TCustomTexture* both[] = {a.get(), b.get()};
            const TFloatRect rects[] = {bounds, half};
            DrawTexturesOver(both, rects, {bounds.Left + float(t.Left), bounds.Top + float(t.Top)}, {1, 1}, 0xFFFFFFFF);
            PopShader();
        }
    }
    RestoreView(t);
    if (FScreen->GetTargetDepth() > 1)
        FScreen->SetCameraState(FBlurCamera);
    FBounds = tracked;
}

// One direction of the blur, across or down. With a null dest it draws to the current target at
// double size, which undoes the halving done by DrawBlurred.
void T3DDrawer::BlurPass(TRenderTargetTexture* source, TRenderTargetTexture* dest, double strength, bool vertical,
                         int32_t step, const TRect& target) {
    PushShader(Shader(vertical ? T3DShaderId::GaussBlurV7 : T3DShaderId::GaussBlurH7));
    const auto e = float(strength);
    // With the three outer weights counted on both sides the sum is 2 * 0.352728 + 0.294544 = 1.
    // The term 1 - e keeps that sum at lower strengths, so brightness holds, and strength 0 is a
    // plain copy.
    SetConstant(0, e * 0.065722f, e * 0.108356f, e * 0.17865f, e * 0.294544f + (1 - e));
    // Distance between samples in texture coordinates: step 2 on an extent of 1024 gives 2 / 1024.
    SetConstant(1, float(step) / float(vertical ? source->ExtentHeight : source->ExtentWidth));
    // The half-size content lies centred in the source; only it and its blur margin are drawn.
    const float bw = float(Width(FBounds)) / 2, bh = float(Height(FBounds)) / 2;
    const float left = float(int32_t((float(source->Width) - bw) / 2));
    const float top = float(int32_t((float(source->Height) - bh) / 2));
    // Grows with the step because the samples spread further: step 4 gives 28 pixels. The area is
    // then cut to the source.
    const float margin = 7.0f * float(step);
    TFloatRect area{left - margin, top - margin, left + bw + margin, top + bh + margin};
    IntersectFloatRect(area, area, {0, 0, float(source->Width), float(source->Height)});
    TCustomTexture* one[] = {source};
    if (dest) {
        FScreen->SetRenderTarget(dest);
        FScreen->Clear(0x00000000, false);
        DrawTexturesOver(one, {&area, 1}, {area.Left, area.Top}, {1, 1}, 0xFFFFFFFF);
        FScreen->SetRenderTarget(nullptr);
    } else {
        // The margin counts twice at double size. With bounds from 50, content at 362 and the area
        // starting at 355, the quad begins at 50 - 7 * 2 = 36, and the content still lands on 50.
        const TFloatPoint at{float(FBounds.Left + target.Left) + (area.Left - left) * 2,
                             float(FBounds.Top + target.Top) + (area.Top - top) * 2};
        DrawTexturesOver(one, {&area, 1}, at, {2, 2}, 0xFFFFFFFF);
    }
    PopShader();
}

// Redirects drawing into a borrowed target until EndUnsharp. Below quality level 2 both methods do
// nothing, so the item is drawn unsharpened.
void T3DDrawer::BeginUnsharp() {
    if (GetQualityLevel() < 2 || FUnsharpTarget)
        return;
    // Camera and rectangle must be read before TakeCleared binds the new target.
    FScreen->GetCameraState(FSavedCamera);
    FScreen->GetOutputRect(FSavedTargetRect);
    FUnsharpTarget = TakeCleared(FFullPool, 0x00000000);
    FScreen->SetViewport(FSavedTargetRect, 0, 1);
    SetCameraMoved(float(FSavedTargetRect.Left), float(FSavedTargetRect.Top));
}

void T3DDrawer::EndUnsharp(float amount) {
    if (GetQualityLevel() < 2 || !FUnsharpTarget)
        return;
    ApplyUnsharp(amount);
    ReleaseRenderTarget(FUnsharpTarget);
}

void T3DDrawer::ApplyUnsharp(float amount) {
    if (!IsReady())
        return;
    // Unbinds the sharpening target first, since it is sampled as a texture below.
    FScreen->SetRenderTarget(nullptr);
    if (FScreen->GetTargetDepth() <= 1)
        FScreen->SetCameraState(FSavedCamera);
    PushShader(Shader(T3DShaderId::Unsharp));
    // The size of one texel, taken from the full texture extent rather than from the part in use.
    SetConstant(0, 1.0f / float(FUnsharpTarget->ExtentWidth), 1.0f / float(FUnsharpTarget->ExtentHeight));
    SetConstant(1, 0);
    SetConstant(2, amount / 100);
    TCustomTexture* one[] = {FUnsharpTarget};
    const TFloatRect all{0, 0, float(FUnsharpTarget->Width), float(FUnsharpTarget->Height)};
    DrawTexturesOver(one, {&all, 1}, {0, 0}, {1, 1}, 0xFFFFFFFF);
    PopShader();
    RestoreView(FSavedTargetRect);
    if (FScreen->GetTargetDepth() > 1)
        FScreen->SetCameraState(FSavedCamera);
}

// --- masks ---

void T3DDrawer::DrawMasked(TDrawItem* stencil, TDrawItem* content, int32_t /*pattern*/, double opacity) {
    if (GetQualityLevel() == 0 || !IsReady())
        return;
    T3DCameraState saved;
    FScreen->GetCameraState(saved);
    TRect t;
    FScreen->GetOutputRect(t);
    const TFloatPoint size = GetViewSize();
    TFloatPoint offset{0, 0};
    // Inside a blur pass the surrounding target is shifted by the view saved in FBlurCamera, and
    // the mask's targets take the same offset.
    if (FPass && !FUnsharpTarget) {
        const float sx = Width(t) < 1 ? 1.0f : size.X / float(Width(t));
        const float sy = Height(t) < 1 ? 1.0f : size.Y / float(Height(t));
        offset = {float(FBlurCamera.View.Left) * sx, float(FBlurCamera.View.Top) * sy};
    }
    // Binding a target changes the viewport and camera, so this is repeated after each of the two
    // TakeCleared calls.
    auto place = [&] {
        FScreen->SetViewport(t, 0, 1);
        SetCameraMoved(offset.X, offset.Y);
    };
    TLentTarget k(TakeCleared(FFullPool, 0x00000000));
    place();
    ++FContentDepth;
    DrawItem(content);
    --FContentDepth;
    FScreen->SetRenderTarget(nullptr);
    {
        // The stencil starts on opaque black, unlike the transparent black under the content.
        TLentTarget s(TakeCleared(FFullPool, 0xFF000000));
        place();
        ++FStencilDepth;
        DrawItem(stencil);
        --FStencilDepth;
        FScreen->SetRenderTarget(nullptr);
        // Quads already queued must be drawn before the blend mode changes.
        FScreen->Buffer->Flush();
        FScreen->Renderer->SetBlendMode(kBlendSeparateAlpha);
        PushShader(Shader(T3DShaderId::Premul3));
        if (FScreen->GetTargetDepth() <= 1)
            FScreen->SetCameraState(saved);
        TCustomTexture* both[] = {s.get(), k.get()};
        const TFloatRect all{0, 0, float(Width(t)), float(Height(t))};
        const TFloatRect rects[] = {all, all};
        // Rounded, unlike TruncAlpha: 25 percent is 63.75 and gives 64 here, but 63 there.
        DrawTexturesOver(both, rects, {0, 0}, {1, 1}, WhiteWithAlpha(uint32_t(RoundToEven(opacity * 2.55))));
        PopShader();
        // Reset after PopShader, whose flush draws the combined quad while the separate alpha mode
        // is still on.
        FScreen->Renderer->SetBlendMode(kBlendNormal);
    }
    RestoreView(t);
    if (FScreen->GetTargetDepth() > 1)
        FScreen->SetCameraState(saved);
}

// --- pictures, quads and frames ---

void T3DDrawer::DrawImage3D(TImage* image, const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                            const TVector3& edgeY, const TFloatRect& source, const TImageDrawParams& params) {
    if (!image || !IsReady())
        return;
    const TVector3 at = AddVector3(origin, {Shift().X, Shift().Y, 0});
    TCustomTexture* device = nullptr;
    TList* tags = image->GetTags();
    for (int32_t i = 0; i < tags->Count() && !device; ++i)
        device = dynamic_cast<TCustomTexture*>(tags->Get(i));
    // Held to the end of the draw: the slide loader may prepare the same picture meanwhile.
    const TPictureTexture picture = device ? TPictureTexture{} : GetMultiTexture(image, params);
    TMultiTexture6* multi = picture.Texture;
    TFloatPoint drawAnchor = anchor;
    TVector3 u = edgeX, v = edgeY;
    TFloatRect rect = source;
    const uint32_t colour = TruncAlpha(params.Opacity);
    if (device) {
        device->PointSampling = params.FilterMode == 0;
        if (IsFloatRectEmpty(rect))
            rect = {0, 0, float(device->Width), float(device->Height)};
    } else {
        if (!multi)
            return;
        // A level is smaller by a power of two, so anchor and source shrink by s while the edges
        // grow by it, and the picture keeps its place. At level 2, s is 4: an anchor of 200
        // becomes 50. The clamp keeps the shift within an int.
        const auto s = float(1 << std::clamp(params.MipLevel, 0, 30));
        drawAnchor = {anchor.X / s, anchor.Y / s};
        u = ScaleVector3(edgeX, s);
        v = ScaleVector3(edgeY, s);
        // The texture is shared through the store, so these settings are written again before a
        // draw instead of trusting what the previous one left.
        multi->ColorFlag = params.Flag != 0 || params.ColorMode != 0;
        multi->ColorR = uint8_t(params.TintColor >> 16);
        multi->ColorG = uint8_t(params.TintColor >> 8);
        multi->ColorB = uint8_t(params.TintColor);
        multi->Opacity = std::clamp(RoundToEven(params.Opacity * 2.55), 0, 255);
        multi->Nearest = params.FilterMode == 0;
        multi->LodBias = params.MipBias;
        multi->SmoothEdges = params.Filtering;
        // ContentRect is already in pixels of the chosen level and must not be divided by s.
        if (IsFloatRectEmpty(rect))
            rect = ToFloat(multi->ContentRect);
        else
            rect = {rect.Left / s, rect.Top / s, rect.Right / s, rect.Bottom / s};
    }
    TrackBounds(RectCorners(at, drawAnchor, u, v, rect));
    const bool grading = params.ColorMode != 0;
    if (grading) {
        PushShader(Shader(params.ColorMode == 1 ? T3DShaderId::ColorGrading : T3DShaderId::ColorGradeLinear));
        SetTextureStage(1, params.TextureA);
        SetTextureStage(2, params.TextureB);
        SetConstant(0, float(params.ColorFraction));
    }
    if (multi) {
        multi->Draw(at, drawAnchor, rect, u, v);
    } else if (params.Filtering) {
        T3DEdgeGrid grid;
        FScreen->BuildEdgeGrid(at, drawAnchor, grid, kAllEdges, rect, u, v);
        TCustomTexture* one[] = {device};
        FScreen->DrawEdgeGrid(one, kAllEdges, {colour, colour, colour, colour}, grid, 1);
    } else {
        TCustomTexture* one[] = {device};
        FScreen->DrawQuad3D(one, {colour, colour, colour, colour}, {&rect, 1}, u, v, drawAnchor, at, 1);
    }
    if (grading) {
        // PopShader flushes the picture while its lookups are still bound; after that the stages
        // are emptied so that later draws do not keep them.
        PopShader();
        SetTextureStage(1, nullptr);
        SetTextureStage(2, nullptr);
    }
}

void T3DDrawer::DrawFilledQuad3D(const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                                 const TVector3& edgeY, const TQuadFill& fill) {
    if (fill.Opacity <= 0)
        return;
    const std::array<uint32_t, 4> colours = QuadCornerColours(fill);
    // Steps back from the origin by the anchor to reach the top-left corner: origin (100, 100) and
    // anchor (10, 20) with unit edges give (90, 80).
    const TVector3 o =
        CombineVector3(AddVector3(origin, {Shift().X, Shift().Y, 0}), 1, edgeX, -anchor.X, edgeY, -anchor.Y);
    const TVector3 a = ScaleVector3(edgeX, fill.ScaleX), b = ScaleVector3(edgeY, fill.ScaleY);
    const std::array<TVector3, 4> corners = {o, AddVector3(o, a), AddVector3(AddVector3(o, a), b), AddVector3(o, b)};
    TrackBounds(corners);
    if (!IsReady())
        return;
    // Edge i sets bit i, so smoothing edges 0, 1 and 3 gives 1 + 2 + 8 = 11.
    uint32_t flags = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (fill.EdgeAntialias[i])
            flags |= 1u << i;
    if (flags) {
        if (!FAntialiaser)
            FAntialiaser = New<TBoxAntialiaser>(FScreen);
        FAntialiaser->Draw(o, a, flags, colours, b);
    } else {
        FScreen->DrawColorQuad(corners, colours);
    }
}

void T3DDrawer::DrawBorder3D(const TVector3& origin, const TFloatPoint& anchor, const TFloatPoint& widths,
                             const TFloatPoint& size, uint32_t colour, float opacity, bool antialias) {
    const float w = widths.X, h = widths.Y;
    // One missing width suppresses the whole border, not just the two strips it belongs to.
    if (w <= 0 || h <= 0)
        return;
    struct TStrip {
        TFloatPoint Anchor;
        float ScaleX, ScaleY;
        std::array<bool, 4> Edges; // left, top, right, bottom
    };
    // The upright strips take the full height and the flat ones fit between them, so a translucent
    // border does not paint its corners twice. For 100 by 60 with widths 4 and 3 they measure 4 by
    // 60 and 92 by 3. A smaller anchor moves a strip right or down. Sides that face inwards or
    // touch another strip are not smoothed.
    const TStrip strips[] = {
        {{anchor.X, anchor.Y}, w, size.Y, {true, true, false, true}},
        {{anchor.X - size.X + w, anchor.Y}, w, size.Y, {false, true, true, true}},
        {{anchor.X - w, anchor.Y}, size.X - 2 * w, h, {false, true, false, false}},
        {{anchor.X - w, anchor.Y - size.Y + h}, size.X - 2 * w, h, {false, false, false, true}},
    };
    for (const TStrip& strip : strips) {
        TQuadFill fill;
        fill.Color1 = colour;
        fill.Opacity = opacity;
        fill.ScaleX = strip.ScaleX;
        fill.ScaleY = strip.ScaleY;
        for (size_t i = 0; i < 4; ++i)
            fill.EdgeAntialias[i] = antialias && strip.Edges[i];
        DrawFilledQuad3D(origin, strip.Anchor, kUnitX, kUnitY, fill);
    }
}

// The points are opposite corners of a filled rectangle, so the thickness comes from their
// difference: (10, 10) to (200, 12) is a bar of 190 by 2.
void T3DDrawer::DrawLine3D(const TFloatPoint& from, const TFloatPoint& to, uint32_t colour) {
    if (!IsReady())
        return;
    const float dx = Shift().X, dy = Shift().Y;
    FScreen->DrawColorQuad({TVector3{from.X + dx, from.Y + dy, 0}, TVector3{to.X + dx, from.Y + dy, 0},
                            TVector3{to.X + dx, to.Y + dy, 0}, TVector3{from.X + dx, to.Y + dy, 0}},
                           {colour, colour, colour, colour});
}

// --- video ---

TYUVImage* T3DDrawer::CreateVideoImage(int32_t width, int32_t height, bool rgba) {
    return CreateVideoImage3D(FScreen, GetQualityLevel(), this, FVideoImages, width, height, rgba);
}

// Draws planar frames through a shader that combines the three planes, and other frames from one
// texture. A foreign image, an empty source or an unknown deinterlace mode is reported and draws
// nothing.
void T3DDrawer::DrawVideo3D(TYUVImage* image, const TVector3& origin, const TFloatPoint& anchor, const TVector3& edgeX,
                            const TVector3& edgeY, const TVideoDrawRecord& record) {
    auto* frame = dynamic_cast<T3DYUV*>(image);
    if (!frame) {
        ReportAssertion("The video image is not a device frame image", "DrawManager3D2", 1075);
        return;
    }
    if (IsFloatRectEmpty(record.Source)) {
        ReportAssertion("Empty video source rectangle", "DrawManager3D2", 1084);
        return;
    }
    if (record.Deinterlace > 2) {
        ReportAssertion("Unknown deinterlace mode", "DrawManager3D2", record.Chroma.Enable ? 1110 : 1130);
        return;
    }
    const uint32_t colour = TruncAlpha(record.Opacity);
    const std::array<uint32_t, 4> colours{colour, colour, colour, colour};
    const TVector3 at = AddVector3(origin, {Shift().X, Shift().Y, 0});
    const TFloatRect& source = record.Source;
    TrackBounds(RectCorners(at, anchor, edgeX, edgeY, source));
    if (!IsReady())
        return;
    // The quality test must come first: a level other than 0 implies that GetEngine returned an
    // engine, which the second operand uses without a check.
    const bool shaders =
        GetQualityLevel() != 0 &&
        uint32_t(GetEngine()->GetCaps(u"PixelShaderVersion", FScreen->Adapter) & 0xFFFF) >= kPixelShader20;
    T3DEdgeGrid grid;
    if (record.Antialiased)
        FScreen->BuildEdgeGrid(at, anchor, grid, kAllEdges, source, edgeX, edgeY);
    // Gives both paths below the same choice between smoothed edges and a plain quad.
    auto draw = [&](std::span<TCustomTexture* const> textures, std::span<const TFloatRect> rects) {
        if (record.Antialiased)
            FScreen->DrawEdgeGrid(textures, kAllEdges, colours, grid, int32_t(textures.size()));
        else
            FScreen->DrawQuad3D(textures, colours, rects, edgeX, edgeY, anchor, at, int32_t(textures.size()));
    };
    if (!frame->RGBA && shaders && frame->Planes[0]) {
        T3DShaderId id = T3DShaderId::ColorGradeVideo;
        if (record.Chroma.Enable)
            id = record.Deinterlace == 0 ? T3DShaderId::ColorGradeChromaKey : T3DShaderId::ColorGradeChromaDeinter;
        else if (record.Deinterlace != 0)
            id = T3DShaderId::ColorGradeDeinter;
        PushShader(Shader(id));
        // Mode 1 sends 0 and 0, mode 2 sends 1 and -1.
        if (record.Deinterlace != 0)
            SetConstant(2, record.Deinterlace == 2 ? 1.0f : 0.0f, record.Deinterlace == 2 ? -1.0f : 0.0f);
        if (record.Chroma.Enable) {
            const float tolerance = record.Chroma.Tolerance;
            // The reciprocal is replaced by 0 for a tolerance of 0, which avoids the division;
            // 0.25 sends 4.
            SetConstant(3, tolerance, tolerance > 0 ? 1 / tolerance : 0);
            SetConstant(4, record.Chroma.Key[0], record.Chroma.Key[1]);
        }
        const auto height = float(frame->Planes[0]->ExtentHeight);
        SetConstant(0, 0);
        SetConstant(1, height, 1 / height);
        SetTextureStage(3, YuvLookup());
        SetTextureStage(4, YuvLookup());
        // The second and third planes are sampled at half the size both ways: a source of 720 by
        // 576 reads 360 by 288 there.
        const TFloatRect half{source.Left / 2, source.Top / 2, source.Right / 2, source.Bottom / 2};
        TCustomTexture* planes[] = {frame->Planes[0], frame->Planes[1], frame->Planes[2]};
        const TFloatRect rects[] = {source, half, half};
        draw(planes, rects);
        PopShader();
        SetTextureStage(3, nullptr);
        SetTextureStage(4, nullptr);
        return;
    }
    // Also reached by a planar frame when the shaders are unavailable; it then uses its grey
    // texture, if it has one.
    TCustomTexture* texture = frame->RGBA ? static_cast<TCustomTexture*>(frame->RGBATexture) : frame->GreyTexture;
    if (!texture)
        return;
    TCustomTexture* one[] = {texture};
    draw(one, {&source, 1});
}

// --- transitions ---

TEffController* T3DDrawer::RenderThrough(TDrawItem* item, bool extendEdges) {
    FItemToRender = item;
    TEffController* controller = FEffecter->RenderThrough(
        extendEdges,
        [this](TDeviceDrawer*, const TRect&) {
            if (FItemToRender)
                DrawItem(FItemToRender);
        },
        this);
    FItemToRender = nullptr;
    return controller;
}

void T3DDrawer::DrawThrough(TDrawItem* item, TDrawFilter* filter) {
    if (TEffController* controller = RenderThrough(item, filter->ExtendEdges))
        filter->Draw(controller);
}

// Shows the first item when the parameters are not a transition, and the second when the time lies
// outside 0 up to the duration or no filter or effecter is available.
void T3DDrawer::DrawTransition(TDrawItem* first, TDrawItem* second, TFilterParams* params) {
    auto* transition = dynamic_cast<TTransitionParams*>(params);
    if (!transition) {
        DrawItem(first);
        return;
    }
    // Made once and kept in the parameters, so the frame and mode of the first draw stay with the
    // filter; clip and time are renewed on later draws.
    if (!transition->DrawFilter)
        transition->DrawFilter = transition->MakeFilter(FFrameRect, first, FixedSizeMode);
    TDrawFilter* filter = transition->DrawFilter.get();
    const double time = transition->LocalTime;
    if (filter) {
        filter->ClipRect = GetClipRect();
        filter->SetTime(float(time));
    }
    if (!filter || !FEffecter || time < 0 || time >= filter->Duration) {
        DrawItem(second);
        return;
    }
    // Releases the effecter on normal exits and on exceptions from either kind of transition.
    struct TReleaseGuard {
        TDrawerEffecter* Effecter;
        ~TReleaseGuard() { Effecter->Release(); }
    } release{FEffecter.get()};
    if (auto* slide = dynamic_cast<TSlideEffFilter*>(filter))
        DrawEffectSlide(first, second, slide);
    else
        DrawFilterTransition(first, second, filter);
}

// Renders both slides into the effecter's targets, then draws the filter's own effect slide with
// those targets bound as its images.
void T3DDrawer::DrawEffectSlide(TDrawItem* first, TDrawItem* second, TSlideEffFilter* filter) {
    struct TEffectPassGuard {
        T3DDrawer& Drawer;
        TDrawItem *First, *Second;
        ~TEffectPassGuard() {
            Drawer.FItemToRender = nullptr;
            Drawer.FEffectPass = false;
            First->SetTransparentBg(false);
            Second->SetTransparentBg(false);
        }
    };
    {
        // The inner scope ends before the effect slide is drawn, so the pass flag and the
        // transparent backgrounds do not affect it.
        TEffectPassGuard guard{*this, first, second};
        first->SetTransparentBg(filter->TransparentBg);
        second->SetTransparentBg(filter->TransparentBg);
        FEffectPass = true;
        FEffecter->Acquire(true);
        const TEffecterRenderCallback render = [this](TDeviceDrawer*, const TRect&) {
            if (FItemToRender)
                DrawItem(FItemToRender);
        };
        // Swapping after a slide keeps the second one from being drawn over the first.
        for (TDrawItem* item : {first, second}) {
            FItemToRender = item;
            FEffecter->RenderSlide(render, this);
            FEffecter->SwapTargets();
        }
    }
    filter->SetProgress(filter->Progress());
    filter->SetSlides(first, second);
    FScreen->Clear(0xFF000000, false);
    filter->BindEffectImages(FEffecter.get());
    const TRect clip = GetClipRect();
    // Moves the effect slide to the corner of the clip rectangle. The shift is drawer state, so
    // the exception path must reset it too, or later draws would be displaced.
    SetShift({float(clip.Left), float(clip.Top)});
    try {
        DrawItem(filter->EffectSlide());
    } catch (...) {
        SetShift({0, 0});
        filter->UnbindEffectImages();
        throw;
    }
    SetShift({0, 0});
    filter->UnbindEffectImages();
}

// Chooses which slide is drawn plainly, which goes through the filter and in what order. Reverse
// swaps the roles of the two slides.
void T3DDrawer::DrawFilterTransition(TDrawItem* first, TDrawItem* second, TDrawFilter* filter) {
    FEffecter->Acquire(false);
    const bool early = filter->Progress() < 0.5f;
    TDrawItem* incoming = filter->Reverse ? first : second;
    TDrawItem* outgoing = filter->Reverse ? second : first;
    switch (filter->Order()) {
    // One slide is visible at a time: the outgoing one below progress 0.5, the incoming one from
    // there on.
    case TTransitionOrder::Overturn:
        DrawThrough(early ? outgoing : incoming, filter);
        break;
    // Both slides go through the filter and the later draw lies on top: the outgoing one in the
    // first half, the incoming one in the second.
    case TTransitionOrder::TwoSlides:
        DrawThrough(early ? incoming : outgoing, filter);
        DrawThrough(early ? outgoing : incoming, filter);
        break;
    case TTransitionOrder::Push:
        // A forward push also moves the outgoing slide by the filter's shift; in reverse it stays
        // in place.
        if (auto* push = dynamic_cast<TPushFilter*>(filter); push && !filter->Reverse) {
            SetShift(push->GetShift(GetClipRect()));
            try {
                DrawItem(outgoing);
            } catch (...) {
                SetShift({0, 0});
                throw;
            }
            SetShift({0, 0});
        } else {
            DrawItem(outgoing);
        }
        DrawThrough(incoming, filter);
        break;
    // The outgoing slide stays unfiltered underneath while the incoming one is drawn over it
    // through the filter.
    case TTransitionOrder::Over:
        DrawItem(outgoing);
        DrawThrough(incoming, filter);
        break;
    }
}
