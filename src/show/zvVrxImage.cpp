/*
 * Shows a picture, or an animation stored as a grid of frames, as an object on a slide. Keys and
 * setters only record values and mark changes; the picture is fetched later, when the layout or
 * device step calls LoadImage, which builds the name for the file accessor. UpdateLayout then
 * works out the visible crop and mip level from the current zoom and pan and renews the shadow, in
 * that order, since each step uses the result of the one before. DrawSelf draws from those stored
 * results and loads nothing itself.
 */
#include "show/zvVrxImage.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColorLut.h"
#include "imaging/zvColorProfile.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// The position in this list is the value stored in FFiltering, so the order must not change; 2 is
// the default.
constexpr std::u16string_view kFilteringNames[] = {u"Nearest", u"Bilinear", u"Default"};

// Zero and negative counts become 1; columns and rows are divisors later on.
int32_t AtLeastOne(int32_t value) {
    return value > 0 ? value : 1;
}

// Nil when the object has no properties, no block or no such key; callers pass the result straight
// to the TIniItem getters together with a default.
TIniItem* Key(TVrxObjectProps* props, std::u16string_view name) {
    return props && props->Block() ? props->Block()->FindItem(name) : nullptr;
}

// The lookup of the picture's colour profile, or nil when its store carries none.
TRef<TSysBitmap> ColorLookupOf(TImage* picture) {
    TList* tags = picture->Store ? picture->Store->GetTags() : nullptr;
    for (int32_t i = 0; tags && i < tags->Count(); ++i)
        if (auto* profile = dynamic_cast<TColorProfile*>(tags->Get(i))) {
            // Starts from a table that maps each colour to itself and lets the profile alter it,
            // so the entries end up holding the converted colours. The 32 x 1024 pixels give 32768
            // entries, as many as a 32 x 32 x 32 cube. The first profile found is the one used.
            TRef<TSysBitmap> lut(CreateSysBitmap(32, 1024, PixelFormatR8G8B8));
            FillIdentityLut24(lut.get());
            profile->Apply(lut.get());
            return lut;
        }
    return {};
}

} // namespace

void TVrxImage::Dispose() {
    FShadowPicture.Reset();
    FColorLookup.Reset();
    FPicture.Reset();
    FPreviousPicture.Reset();
    TVrxObject::Dispose();
}

void TVrxImage::SetDefaults() {
    FAntialiased = true;
    FFiltering = 2;
    FBorder = TBorderParams();
    FAnimation = TImageAnimationParams();
    // Holds only until the keys are read: ReadProperties sets 0 when there is no "MipLodBias".
    FMipBias = -0.5f;
    FImageIndex = kNoImageIndex;
    // No lower limit yet; UpdateCropLayout applies this value only when it is above 0.
    FLeastMipLevel = -1;
}

// ---- keys and setters

void TVrxImage::ReadProperties() {
    TVrxObjectProps* props = Props();
    SetAntialiased(TIniItem::GetBoolean(Key(props, u"Antialiased"), true));
    SetFiltering(uint8_t(TIniItem::GetEnumIndex(Key(props, u"Filtering"), kFilteringNames, 2, true)));
    SetImageName(TIniItem::GetString(Key(props, u"ImageName")));
    SetMipBias(float(TIniItem::GetFloat(Key(props, u"MipLodBias"), 0)));
    FEffectBufferIndex = TIniItem::GetInteger(Key(props, u"ReplaceWithEffectBuffer"), 0);

    TBorderParams border;
    border.EnableBorder = TIniItem::GetBoolean(Key(props, u"EnableBorder"), false);
    border.EnableCrop = TIniItem::GetBoolean(Key(props, u"EnableCrop"), false);
    border.EnableAspect = TIniItem::GetBoolean(Key(props, u"EnableAspect"), false);
    border.BorderWidth = float(TIniItem::GetFloat(Key(props, u"BorderWidth"), 3.4));
    border.BorderColor = ParseColor(TIniItem::GetValueBytes(Key(props, u"BorderColor")), 0xFFFFFFFF);
    TCommaList crop;
    TIniItem::GetCommaList(Key(props, u"CropRect"), ',', crop);
    // A list with any other number of entries is ignored and the default crop stays.
    if (crop.Count() == 4)
        border.CropRect = {float(crop.GetFloat(0, 0)), float(crop.GetFloat(1, 0)), float(crop.GetFloat(2, 0)),
                           float(crop.GetFloat(3, 0))};
    border.Aspect = float(TIniItem::GetFloat(Key(props, u"Aspect"), 0));
    SetBorderParams(border);

    TImageAnimationParams animation;
    animation.Enable = TIniItem::GetBoolean(Key(props, u"AnimEnable"), false);
    animation.Columns = AtLeastOne(TIniItem::GetInteger(Key(props, u"AnimColumns"), 1));
    animation.Rows = AtLeastOne(TIniItem::GetInteger(Key(props, u"AnimRows"), 1));
    animation.RepeatCount = TIniItem::GetInteger(Key(props, u"AnimRepCount"), 0);
    animation.Offset = float(TIniItem::GetFloat(Key(props, u"AnimOffset"), 0));
    // The frame count is held to the cells of the grid: 4 columns and 2 rows with an AnimCount of
    // 10 give 8. The product is taken in 64 bits, since two large counts could overflow 32, and is
    // capped before it is narrowed.
    animation.FrameCount =
        std::min(AtLeastOne(TIniItem::GetInteger(Key(props, u"AnimCount"), 1)),
                 int32_t(std::min<int64_t>(int64_t(animation.Columns) * animation.Rows, kMaxAnimationFrames)));
    ParseFrameDurations(TIniItem::GetValueBytes(Key(props, u"AnimInterval")).View(), animation);
    SetAnimation(animation);

    FImageIndex = TIniItem::GetInteger(Key(props, u"ImageIndex"), kNoImageIndex);
    SetRestoreAlpha(TIniItem::GetBoolean(Key(props, u"RestoreAlpha"), false));
    TVrxObject::ReadProperties();
}

void TVrxImage::SetImageName(const WideString& name) {
    if (name == FImageName)
        return;
    FImageName = name;
    DropPicture();
}

// The flag changes the name under which the picture is requested, so the loaded one no longer
// fits.
void TVrxImage::SetRestoreAlpha(bool value) {
    if (value == FRestoreAlpha)
        return;
    FRestoreAlpha = value;
    DropPicture();
}

void TVrxImage::SetAntialiased(bool value) {
    if (value != FAntialiased)
        FChanged = true;
    FAntialiased = value;
}

void TVrxImage::SetFiltering(uint8_t value) {
    if (value != FFiltering)
        FChanged = true;
    FFiltering = value;
}

void TVrxImage::SetMipBias(float value) {
    if (value != FMipBias)
        FChanged = true;
    FMipBias = value;
}

void TVrxImage::SetBorderParams(const TBorderParams& params) {
    if (SameBorderParams(params, FBorder))
        return;
    FBorder = params;
    FChanged = true;
    // A new border or crop needs another layout but not another picture; without a picture this
    // does nothing and LoadImage does the work later.
    UpdateSourceRect();
}

void TVrxImage::SetAnimation(const TImageAnimationParams& params) {
    if (SameImageAnimationParams(params, FAnimation))
        return;
    // Has to be taken before FAnimation is overwritten, or the new state would be compared with
    // itself. Switching drops the picture because an animated GIF is loaded under another name
    // than a still one; other changes only need a new layout.
    const bool switched = (params.Enable != 0) != Animated();
    FAnimation = params;
    FChanged = true;
    if (switched)
        DropPicture();
    else
        UpdateSourceRect();
}

// The old picture is held until the next LoadImage has fetched its successor. A second drop before
// that finds FPicture empty and leaves the held one alone.
void TVrxImage::DropPicture() {
    if (FPicture)
        FPreviousPicture = std::move(FPicture);
    FChanged = true;
}

// ---- loading

void TVrxImage::LoadImage() {
    // Safe to call from each layout and device step: a loaded picture is kept until DropPicture.
    // Without a host nothing is recorded, so a later call tries again.
    if (FPicture)
        return;
    TVrxSlideHost* host = GetHost();
    if (!host)
        return;
    WideString name;
    // An effect buffer takes precedence over the image name. Index and size are both part of the
    // name, for example "EffectResource3, 1920, 1080", so another size asks for another picture.
    if (FEffectBufferIndex > 0) {
        const TSize size = IsEffectSlide() ? host->GetSlideSize() : host->DesignSize;
        name = WideString(IsEffectSlide() ? u"SlideEffectBuffer" : u"EffectResource") + IntToStr(FEffectBufferIndex) +
               u", " + IntToStr(size.Width) + u", " + IntToStr(size.Height);
    } else {
        if (FImageName.empty())
            return;
        name = FRestoreAlpha ? u"Mask: " + FImageName : FImageName;
        // The extension is tested before the suffix is added, in any letter case: "Mask: a.GIF"
        // becomes "Mask: a.GIF|framesatlas".
        if (Animated() && LowerCase(ImageNameExtension(name)) == u".gif")
            name += u"|framesatlas";
    }
    FPicture = host->Accessor()->LoadImage(name);
    FPictureKey = name;
    FPreviousPicture.Reset();
    FColorLookup.Reset();
    // The old shadow belongs to the old picture, so UpdateShadow has to make a new one even if the
    // parameters compare equal.
    FShadowRebuild = true;
    if (FPicture) {
        FColorLookup = ColorLookupOf(FPicture.get());
        FPictureSize = {FPicture->Params.Width, FPicture->Params.Height};
        const TBorderParams& b = FBorder;
        const float w = float(FPictureSize.Width), h = float(FPictureSize.Height);
        // Only one axis is changed, to a factor of at least 0.01. For 1600 x 900 (ratio 1.78) an
        // Aspect of 1 sets X to 0.01 * 1600 / 900 = 0.0178; an Aspect of 2 sets Y to 0.01 * 900 *
        // 2 / 1600 = 0.01125.
        if (b.EnableAspect && b.Aspect > 0 && w > 0 && h > 0 && Props()) {
            if (b.Aspect < w / h)
                Props()->SetAspect(0.01f * w / (b.Aspect * h), Props()->AspectY());
            else
                Props()->SetAspect(Props()->AspectX(), 0.01f * h * b.Aspect / w);
        }
    }
    UpdateSourceRect();
}

// Works out the object's size and the crop at rest, with neutral zoom and pan; UpdateCropLayout
// does the same for the current moment. An animated object is as large as one cell: an 800 x 600
// atlas of 4 columns and 3 rows gives 200 x 200.
void TVrxImage::UpdateSourceRect() {
    if (!FPicture)
        return;
    const float w = float(FPictureSize.Width), h = float(FPictureSize.Height);
    if (Animated()) {
        SetSize(w / float(FAnimation.Columns), h / float(FAnimation.Rows));
        FBorderOffset = {};
        FPictureSource = {0, 0, w, h};
        return;
    }
    TBorderParams params = FBorder;
    params.Size = 100;
    params.Offset = {};
    float border = 0;
    CalcBorderLayout(params, FPictureSize.Width, FPictureSize.Height, border, FPictureSource, 1);
    // The border adds to both sides: a 400 x 300 crop with a border of 10 makes the object 420 x
    // 320.
    SetSize(FloatRectWidth(FPictureSource) + 2 * border, FloatRectHeight(FPictureSource) + 2 * border);
    FBorderOffset = {border, border};
}

TFloatPoint TVrxImage::GetNaturalSize() {
    return FPicture ? FloatPoint(float(FPictureSize.Width), float(FPictureSize.Height)) : TFloatPoint{};
}

// ---- time and layout

int32_t TVrxImage::CurrentFrame() {
    const TImageAnimationParams& a = FAnimation;
    const int32_t count = std::min<int32_t>(a.FrameCount, int32_t(a.Durations.size()));
    if (!Animated() || a.Columns * a.Rows <= 1 || count <= 0 || !Props())
        return 0;
    double cycle = 0;
    for (int32_t i = 0; i < count; ++i)
        cycle += std::max(0, a.Durations[size_t(i)]);
    if (cycle <= 0)
        return 0;
    const double x = std::max(0.0, Props()->CurrentTime() - a.Offset);
    const double cycles = std::floor(x / cycle);
    // After the last repeat the animation rests on its final frame; a RepeatCount of 0 or less
    // runs without end.
    if (a.RepeatCount > 0 && cycles >= a.RepeatCount)
        return count - 1;
    const double within = x - cycles * cycle;
    double end = 0;
    for (int32_t i = 0; i < count; ++i) {
        end += std::max(0, a.Durations[size_t(i)]);
        // An exact boundary still belongs to the earlier frame. The test for a sum above 0 skips
        // leading frames of zero length, which would otherwise match at the start of a cycle.
        if (end >= within && end > 0)
            return i;
    }
    return count - 1;
}

void TVrxImage::UpdateCropLayout() {
    if (!FPicture || !Props())
        return;
    if (Animated()) {
        FSourceRect = FPictureSource;
        FDrawnSize = Size();
        FMipLevel = 0;
        return;
    }
    TBorderParams layout = FBorder;
    const float zoom = Props()->Value(kFieldFrameS);
    // Cleared before the flag below may be forced on, so that zoom or pan does not bring a
    // switched-off ratio into effect.
    layout.Aspect = layout.EnableAspect ? layout.Aspect : 0;
    // A larger zoom shows a smaller part: 200 gives a size of 50, 100 gives 100. A zoom of 0 is
    // treated as 100 to avoid the division.
    layout.Size = zoom != 0 ? 100 / (zoom * 0.01f) : 100;
    layout.Offset = {Props()->Value(kFieldFrameX), Props()->Value(kFieldFrameY)};
    layout.EnableAspect = layout.EnableAspect || layout.Size != 100 || layout.Offset.X != 0 || layout.Offset.Y != 0;
    FLayoutBorder = layout;
    float border = 0;
    CalcBorderLayout(layout, FPictureSize.Width, FPictureSize.Height, border, FSourceRect, 1);
    FDrawnSize = {FloatRectWidth(FSourceRect) + 2 * border, FloatRectHeight(FSourceRect) + 2 * border};
    // Without known largest sizes the previous mip level stays. Otherwise the target is the
    // largest size times the oversampling, at least 1 pixel: 300 * 1.3333 rounds to 400.
    if (LargestWidth > 0 && LargestHeight > 0) {
        const double oversampling = GetHost() ? GetHost()->MipOversampling : 1.3333;
        const TSize source{int32_t(std::lround(FloatRectWidth(FSourceRect))),
                           int32_t(std::lround(FloatRectHeight(FSourceRect)))};
        FMipLevel = GetMipLevelForSize(source, std::max(1, int32_t(std::lround(oversampling * LargestWidth))),
                                       std::max(1, int32_t(std::lround(oversampling * LargestHeight))));
        // Keeps the level from becoming finer than the one PrepareDevice prepared the picture for.
        if (FLeastMipLevel > 0)
            FMipLevel = std::max(FMipLevel, FLeastMipLevel);
    }
}

void TVrxImage::UpdateLayout(bool recursive) {
    LoadImage();
    UpdateCropLayout();
    UpdateShadow();
    TVrxObject::UpdateLayout(recursive);
}

bool TVrxImage::IsChanged() {
    // An animation counts as changed only when its frame differs from the one SaveState recorded,
    // so time passing within a frame causes no change.
    return TVrxObject::IsChanged() || CurrentFrame() != FSavedFrame;
}

void TVrxImage::SaveState(bool recursive) {
    FSavedFrame = CurrentFrame();
    TVrxObject::SaveState(recursive);
}

// ---- drawing

void TVrxImage::FillDrawParams(TDeviceDrawer* drawer, TImageDrawParams& record) {
    record.Filtering = FAntialiased && !Animated();
    record.Reserved = 0;
    record.Opacity = GetOpacityValue();
    record.FilterMode = FFiltering;
    record.Flag = 1;
    record.TintColor = TintColor();
    record.MipLevel = FMipLevel;
    record.MipBias = FMipBias;
    record.Atlas = Animated();
    record.AtlasColumns = Animated() ? FAnimation.Columns : 1;
    record.AtlasRows = Animated() ? FAnimation.Rows : 1;
    if (FBorder.EnableBorder && !Animated())
        record.BorderColor = FBorder.BorderColor;
    CopyColorGrade(ColorGradeParams(drawer), record);
}

TFloatRect TVrxImage::DrawSource() {
    if (!Animated())
        return FSourceRect;
    const int32_t frame = CurrentFrame();
    // Frames run along the rows: with 4 columns frame 5 is column 1, row 1.
    const int32_t column = frame % FAnimation.Columns, row = frame / FAnimation.Columns;
    TFloatRect cell = AnimationCellRect(float(FPictureSize.Width), float(FPictureSize.Height), FAnimation.Columns,
                                        FAnimation.Rows, column, row);
    // The device uploads an atlas as framed cells, one pixel of gutter around each.
    OffsetFloatRect(cell, 2 * column + 1, 2 * row + 1);
    return cell;
}

void TVrxImage::DrawSelf(TDeviceDrawer* drawer) {
    const float opacity = GetOpacityValue();
    if (opacity == 0 || !FPicture)
        return;
    const TFloatPoint size = Size();
    const bool animated = Animated();
    // Stretches the current crop to the object's size at rest, so zooming changes the content and
    // not the rectangle: a size of 400 with a drawn crop of 200 gives 2. A drawn size of 0 falls
    // back to 1.
    const float fx = animated || FDrawnSize.X == 0 ? 1 : size.X / FDrawnSize.X;
    const float fy = animated || FDrawnSize.Y == 0 ? 1 : size.Y / FDrawnSize.Y;
    const TFrame3D& frame = Frame();
    const TVector3 axisX = ScaleVector3(frame.AxisX, fx), axisY = ScaleVector3(frame.AxisY, fy);
    const TFloatPoint border = animated ? TFloatPoint{} : FBorderOffset;
    // The shadow is cast by the picture at rest, the object's whole rectangle.
    DrawShadow(drawer, frame.AxisX, frame.AxisY, FloatPoint(-FLeft, -FTop));
    TImageDrawParams record;
    FillDrawParams(drawer, record);
    const TFloatRect source = DrawSource();
    if (FBorder.EnableBorder && !animated)
        drawer->DrawBorder3D(frame.Origin, FloatPoint(-FLeft, -FTop), border, size, FBorder.BorderColor, opacity,
                             record.Filtering);
    // The picture point that lands on the pivot.
    const TFloatPoint offset = FloatPoint(source.Left - border.X - FLeft / fx, source.Top - border.Y - FTop / fy);
    drawer->DrawImage3D(FPicture.get(), frame.Origin, offset, axisX, axisY, source, record);
}

void TVrxImage::PrepareDevice(TDeviceDrawer* drawer) {
    LoadImage();
    if (FPicture && Size().X > 0 && Size().Y > 0 && drawer->IsReady()) {
        // Recorded before the upload as the limit for later layouts.
        FLeastMipLevel = FMipLevel;
        TImageDrawParams record;
        FillDrawParams(drawer, record);
        drawer->PrepareImage(FPicture.get(), record);
    }
    PrepareShadow(drawer);
    TVrxObject::PrepareDevice(drawer);
}

// Frees only what the device holds; the decoded picture stays, so a later PrepareDevice needs no
// new decode.
void TVrxImage::ReleaseDeviceResources(TDeviceDrawer* drawer) {
    if (FPicture)
        drawer->ReleaseImage(FPicture.get());
    if (FShadowPicture)
        FShadowPicture->Unload(drawer);
    TVrxObject::ReleaseDeviceResources(drawer);
}

// ---- shadow

float TVrxImage::ShadowBlurScale(int32_t level) {
    const double quarter = std::ldexp(1.0, -2 * level);
    return float(std::sqrt(quarter * FPictureSize.Width * FPictureSize.Height) / 400);
}

float TVrxImage::ShadowSizeMeasure() {
    return std::sqrt(Size().X * Size().Y);
}

void TVrxImage::UpdateShadow() {
    TVrxSlideHost* host = GetHost();
    // The preload's sizes pick the mip level the shadow is made for.
    if (!FShadow.Enabled || !FPicture || !host || !(Size().X > 0) || !(Size().Y > 0) || IsInsidePreload())
        return;
    // Keeps the shifts below within the width of a 32-bit integer.
    const int32_t level = std::clamp(FMipLevel, 0, 30);
    const float scale = std::ldexp(1.0f, -level);
    TShadowParams params = ShadowKeyParams();
    params.MipLevel = uint32_t(level);
    if (ShadowOfWholePicture()) {
        params.SourceRect = {0, 0, float(FPictureSize.Width >> level) / float(FAnimation.Columns),
                             float(FPictureSize.Height >> level) / float(FAnimation.Rows)};
    } else {
        // The crop at rest: an animated zoom would make a new shadow every frame.
        params.SourceRect = {FPictureSource.Left * scale, FPictureSource.Top * scale, FPictureSource.Right * scale,
                             FPictureSource.Bottom * scale};
        params.MarginX = FBorderOffset.X * scale;
        params.MarginY = FBorderOffset.Y * scale;
    }
    // A matching shadow is reused; only its Shadow3D value is refreshed, which needs no new shadow
    // picture.
    if (FShadowPicture && !FShadowRebuild && FShadowPicture->SameParams(params)) {
        TShadowParams kept = FShadowPicture->Params();
        kept.Shadow3D = params.Shadow3D;
        FShadowPicture->SetParams(kept);
        return;
    }
    FShadowPicture = CreateImageShadow(FPicture.get(), FPictureKey, params, host->Accessor(), ShadowBlurScale(level));
    FShadowRebuild = false;
    FChanged = true;
}

void TVrxImage::PrepareShadow(TDeviceDrawer* drawer) {
    if (!drawer->IsReady())
        return;
    // Brings the shadow up to date with the current mip level before it is preloaded.
    UpdateShadow();
    if (FShadow.Enabled && FShadowPicture)
        FShadowPicture->Preload(drawer);
}

void TVrxImage::DrawShadow(TDeviceDrawer* drawer, const TVector3& axisX, const TVector3& axisY,
                           const TFloatPoint& offset) {
    if (!FShadow.Enabled || !FShadowPicture)
        return;
    FShadowPicture->SizeMeasure = ShadowSizeMeasure();
    // Distance, angle, colour and opacity are handed over at each draw. The shadow's percentage
    // scales the object's opacity: 0.5 with 60 gives 0.3.
    FShadowPicture->Draw(drawer, Frame().Origin, offset, axisX, axisY, FShadow.Distance, FShadow.Angle,
                         GetOpacityValue() * FShadow.Opacity / 100, FShadow.Color);
}
