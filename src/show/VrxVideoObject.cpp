/*
 * Shows a video on a slide: binds the object to a frame extractor, maps slide time to video time
 * and draws the matching frame with border, shadow and colour conversion. Timing comes either from
 * the object's own keys or from a clip of the show's tracks, which takes priority whenever FClip
 * is set. In each pass SendTimeMessage requests a frame, DrawSelf takes and holds it, and
 * AfterDraw gives it back. Layout follows the opened source, so the file name must be set before
 * sizes and durations mean anything. The object reaches the rest of the program through two
 * chained hooks.
 */
#include "show/VrxVideoObject.h"

#include "base/zvIni.h"
#include "base/zvLog.h"
#include "render/Dev3DColorGrade.h"
#include "show/VrxEffManager.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxObjectFactory.h"

#include <cmath>
#include <typeinfo>

namespace {

// The hooks that were installed before this unit's own; kinds and objects not handled here are
// passed on to them. Either may be null.
TVrxObjectFactory PreviousFactory = nullptr;
TVrxMainImageFinder PreviousFinder = nullptr;
// Marks a video without an image index; such a video is never reported as the main image.
constexpr int32_t kNoVideoIndex = -2147483647;

// The position of a name is the number kept in FDeinterlaceType and compared with the kDeinterlace
// constants, so the order must match them.
constexpr std::u16string_view kDeinterlaceNames[] = {u"Auto", u"Wave", u"BobEven", u"BobOdd"};

// A speed factor the time mapping can divide by.
double UsableMultiplier(double value) {
    // Zero, negative, infinite and NaN factors become 1, because VideoTimeAt divides by the
    // result.
    return std::isfinite(value) && value > 0 ? value : 1;
}

bool InRange(double ms, double length) {
    // Both ends count as inside, so a time equal to the length is accepted. NaN is rejected.
    return std::isfinite(ms) && ms >= 0 && ms <= length;
}

} // namespace

void TVrxVideo::Dispose() {
    // Done before the base class is disposed, since releasing the wrapper still asks for the host.
    ReleaseExtractorWrapper();
    FPlaceholder.Reset();
    FShadowPicture.Reset();
    TVrxObject::Dispose();
}

void TVrxVideo::SetDefaults() {
    // Holds just until the keys are read: there a missing Duration counts as 0, not as 10000.
    FDuration = 10000;
    FStartVRXTime = 0;
    FStartVideoTime = 0;
    FFPSMultiplier = 1;
    FAntialiasedBorder = true;
    FAspectFactor = 1;
    FBorder = TBorderParams();
    FBorderOffset = {};
    FImageIndex = kNoVideoIndex;
}

// ---- binding

void TVrxVideo::ReleaseExtractorWrapper() {
    // The held frame belongs to the wrapper, so it goes back before the wrapper itself is let go.
    if (FWrapper && FHeld.Image)
        FWrapper->ReleaseFrame();
    FHeld = {};
    FClip = nullptr;
    if (FWrapper) {
        if (TVrxSlideHost* host = GetHost())
            host->Extractors().Release(FWrapper);
        else
            Free(FWrapper);
    }
    FWrapper = nullptr;
}

void TVrxVideo::BindExtractorWrapper() {
    // Rebinding first gives up the old frame, clip and wrapper, so without a host the object ends
    // up unbound.
    ReleaseExtractorWrapper();
    TVrxSlideHost* host = GetHost();
    if (!host)
        return;
    const WideString key = FClipGUID.empty() ? Props()->Guid().ToWide() : FClipGUID;
    // Slides of one pass through the show share a wrapper; a later pass gets its own.
    FWrapper = host->Extractors().GetExtractor(MakeObjectPathKey(key, GetLoopIndex()));
    if (FClipGUID.empty())
        return;
    // Read before FindOrAddClip, after which a clip just added could not be told from one that was
    // already there. Only the latter is loaded here.
    const bool existed = FWrapper->Clip() != nullptr;
    FClip = FWrapper->FindOrAddClip();
    if (existed)
        FClip->Load();
}

// ---- keys

void TVrxVideo::ReadProperties() {
    auto key = [this](std::u16string_view name) { return FindKey(name); };
    FClipGUID = TIniItem::GetString(key(u"ClipGUID"));
    if (!FClipGUID.empty()) {
        TVrxSlideHost* host = GetHost();
        // A clip that the show's tracks do not list is ignored, and the object goes on as a plain
        // video keyed by its own Guid.
        if (!host || !FindVideoClip(host->GetSection(u"Tracks"), FClipGUID))
            FClipGUID.clear();
    }
    FMute = TIniItem::GetBoolean(key(u"Mute"), false);
    FStartVRXTime = TIniItem::GetFloat(key(u"StartVRXTime"), 0);
    FFPSMultiplier = UsableMultiplier(TIniItem::GetFloat(key(u"FPSMultiplier"), 1));
    // Binding comes before the file name and times, which are written through to the wrapper or
    // its clip.
    const WideString wanted = FClipGUID.empty() ? Props()->Guid().ToWide() : FClipGUID;
    if (!FWrapper || FWrapper->Key() != wanted)
        BindExtractorWrapper();
    if (FClip) {
        SetFileName(FClip->GetFileName());
        // Stored in the fields without the setters, which would write this object's values into
        // the clip.
        FDuration = TIniItem::GetFloat(key(u"Duration"), 0);
        FStartVideoTime = TIniItem::GetFloat(key(u"StartVideoTime"), 0);
    } else {
        // The order matters: SetFileName replaces the duration with that of the file, and
        // SetDuration and SetStartVideoTime check their values against it.
        SetLoadFromDisk(TIniItem::GetBoolean(key(u"LoadFromDisk"), false));
        SetFileName(TIniItem::GetString(key(u"FileName")));
        SetDuration(TIniItem::GetFloat(key(u"Duration"), 0));
        SetStartVideoTime(TIniItem::GetFloat(key(u"StartVideoTime"), 0));
    }
    SetAntialiasedBorder(TIniItem::GetBoolean(key(u"AntialiasedBorder"), true));

    TBorderParams border;
    border.EnableBorder = TIniItem::GetBoolean(key(u"EnableBorder"), false);
    border.EnableCrop = TIniItem::GetBoolean(key(u"EnableCrop"), false);
    border.EnableAspect = TIniItem::GetBoolean(key(u"EnableAspect"), false);
    border.BorderWidth = float(TIniItem::GetFloat(key(u"BorderWidth"), 3.4));
    border.BorderColor = ParseColor(TIniItem::GetValueBytes(key(u"BorderColor")), 0xFFFFFFFF);
    TCommaList crop;
    TIniItem::GetCommaList(key(u"CropRect"), ',', crop);
    // A list with any other number of parts is ignored and the default crop stays.
    if (crop.Count() == 4)
        border.CropRect = {float(crop.GetFloat(0, 0)), float(crop.GetFloat(1, 0)), float(crop.GetFloat(2, 0)),
                           float(crop.GetFloat(3, 0))};
    border.Aspect = float(TIniItem::GetFloat(key(u"Aspect"), 0));
    SetBorderParams(border);

    FDeinterlaceType = uint8_t(TIniItem::GetEnumIndex(key(u"DeinterlaceType"), kDeinterlaceNames, 0, true));
    FWaitForConvert = TIniItem::GetBoolean(key(u"WaitForConvert"), false);
    TVideoChroma chroma;
    chroma.Enable = TIniItem::GetBoolean(key(u"ChromaEnable"), false);
    TCommaList keyColour;
    TIniItem::GetCommaList(key(u"Chromakey"), ',', keyColour);
    // The key colour likewise needs exactly three parts.
    if (keyColour.Count() == 3)
        for (int i = 0; i < 3; ++i)
            chroma.Key[i] = float(keyColour.GetFloat(i, 0));
    chroma.Tolerance = float(TIniItem::GetFloat(key(u"ChromaDelta"), 0));
    FChroma = chroma;
    FChanged = true;
    FImageIndex = TIniItem::GetInteger(key(u"ImageIndex"), kNoVideoIndex);

    float ax = 0.01f, ay = 0.01f;
    const TFloatPoint natural = GetNaturalSize();
    const double a = border.Aspect;
    // One axis grows from its base of 0.01 and the other stays. For a 1920 x 1080 video, an aspect
    // of 1.3333 gives ax = 19.2 / 1440 = 0.01333, and an aspect of 2 gives ay = 21.6 / 1920 =
    // 0.01125. A video with no open source has size 0 and keeps both at 0.01.
    if (border.EnableAspect && a > 0 && natural.X > 0 && natural.Y > 0) {
        if (a < natural.X / natural.Y)
            ax = float(0.01 * natural.X / (a * natural.Y));
        else
            ay = float(0.01 * natural.Y * a / natural.X);
    }
    Props()->SetAspect(ax, ay);
    TVrxObject::ReadProperties();
}

// ---- file and timing

WideString TVrxVideo::GetFileName() const {
    if (FClip)
        return FClip->GetFileName();
    return FWrapper ? FWrapper->FileName() : WideString();
}

void TVrxVideo::SetFileName(const WideString& name) {
    // The name can arrive before any binding. If there is still no wrapper afterwards, as without
    // a host, the call does nothing.
    if (!FWrapper)
        BindExtractorWrapper();
    if (!FWrapper)
        return;
    if (FClip)
        FClip->SetFileName(name);
    else
        FWrapper->SetFileName(name);
    if (FImageIndex == kNoVideoIndex) {
        UpdateVideoLayout();
    } else {
        // Other videos in the tree may share the wrapper key or image index, so the new layout is
        // spread from the topmost object down. This object is reached on the way.
        TVrxObject* root = this;
        while (root->Parent())
            root = root->Parent();
        ResetVideos(root, FWrapper->Key(), FImageIndex);
    }
    // Replaces any duration set earlier; a caller that wants its own must set it after the name.
    FDuration = FWrapper->GetDuration();
    FPlaceholder.Reset();
    // The placeholder also gives the object its size, because the layout update does nothing
    // without a source.
    if (FWrapper->OpenState() != TExtractorWrapper::kOpen) {
        FPlaceholder = MakePlaceholderImage(name, FWrapper->OpenState() == TExtractorWrapper::kNoSource, true);
        if (FPlaceholder)
            SetSize(float(FPlaceholder->Params.Width), float(FPlaceholder->Params.Height));
    }
}

void TVrxVideo::SetLoadFromDisk(bool flag) {
    if (FClip)
        FClip->SetLoadFromDisk(flag);
    else if (FWrapper)
        FWrapper->LoadFromDisk = flag;
}

// A clip takes the value unchecked. Otherwise a value outside the file falls back to its full
// length: for a file of 8000 ms, 9000 becomes 8000 while 5000 and 0 stay.
void TVrxVideo::SetDuration(double ms) {
    FDuration = ms;
    if (FClip)
        FClip->SetDuration(ms);
    else if (FWrapper && !InRange(ms, FWrapper->GetDuration()))
        FDuration = FWrapper->GetDuration();
}

// Same rule as for the duration, except that a start outside the file falls back to 0.
void TVrxVideo::SetStartVideoTime(double ms) {
    FStartVideoTime = ms;
    if (FClip)
        FClip->SetStartVideoTime(ms);
    else if (FWrapper && !InRange(ms, FWrapper->GetDuration()))
        FStartVideoTime = 0;
}

void TVrxVideo::SetAntialiasedBorder(bool flag) {
    if (flag != FAntialiasedBorder)
        FChanged = true;
    FAntialiasedBorder = flag;
}

void TVrxVideo::SetBorderParams(const TBorderParams& params) {
    if (SameBorderParams(params, FBorder))
        return;
    FBorder = params;
    FChanged = true;
    UpdateVideoLayout();
}

// The clip's values win over the object's own fields in this and the next three getters.
double TVrxVideo::Duration() const {
    return FClip ? FClip->Duration : FDuration;
}
double TVrxVideo::StartVRXTime() const {
    return FClip ? FClip->StartVRXTime : FStartVRXTime;
}
double TVrxVideo::StartVideoTime() const {
    return FClip ? FClip->StartVideoTime : FStartVideoTime;
}
double TVrxVideo::FPSMultiplier() const {
    return UsableMultiplier(FClip ? FClip->FPSMultiplier : FFPSMultiplier);
}

// Maps slide time to video time. With start s = 1000, duration d = 6000, speed m = 2 and video
// start v = 500, time 3000 gives 2 * (2000 + 250) = 4500. Before the start the result stays at v.
double TVrxVideo::VideoTimeAt(double t) {
    const double d = Duration(), s = StartVRXTime(), m = FPSMultiplier(), v = StartVideoTime();
    if (t < std::max(Props()->DeltaTime1(), s))
        return v;
    double a = s;
    // A clip can begin before this slide does. With the slide starting at 20000, the clip at 15000
    // and s = 0, a is -5000, so at normal speed slide time 0 is already 5000 into the clip.
    if (FClip)
        a = s - (GetSlideTime(kSlideStart) - FClip->ClipStartTime);
    // The duration is video time, so it lasts d / m on the slide: 6000 at speed 2 ends 3000 after
    // the start. Later times hold at d + v, 6500 in the example above.
    if (t <= a + d / m)
        return m * ((t - a) + v / m);
    return m * (d / m + v / m);
}

double TVrxVideo::CurrentVideoTime() {
    return VideoTimeAt(Props()->CurrentTime());
}

void TVrxVideo::SetTime(double t, bool recursive) {
    // The given time counts from the show's start, the current time from the slide's. They are
    // compared before the base call gets the new time.
    if (t != GetSlideTime(kSlideStart) + Props()->CurrentTime())
        FLayoutChanged = true;
    TVrxObject::SetTime(t, recursive);
}

// ---- layout

TFloatPoint TVrxVideo::GetNaturalSize() {
    // The size is zero without a source, which callers test before dividing.
    TFrameSource* source = FWrapper ? FWrapper->Source() : nullptr;
    return source ? TFloatPoint{float(source->Params.Width), float(source->Params.Height)} : TFloatPoint{};
}

void TVrxVideo::UpdateVideoLayout() {
    TFrameSource* source = FWrapper ? FWrapper->Source() : nullptr;
    if (!source)
        return;
    const TVideoParams& p = source->Params;
    // The factor stretches the width to 4:3 or 16:9: a 720 x 576 source gets 576 * 1.333333 / 720
    // = 1.0667 for kind 1 and 1.4222 for kind 2. Other kinds keep the previous factor.
    if (p.AspectKind == 0)
        FAspectFactor = 1;
    else if (p.AspectKind == 1)
        FAspectFactor = p.Height * 1.333333 / p.Width;
    else if (p.AspectKind == 2)
        FAspectFactor = p.Height * 1.777778 / p.Width;
    // A copy, so that the fixed size and offset used for the layout do not end up in FBorder.
    TBorderParams params = FBorder;
    params.Size = 100;
    params.Offset = {};
    float border = 0;
    CalcBorderLayout(params, p.Width, p.Height, border, FVideoSource, float(FAspectFactor));
    // The border adds to both sides and is not stretched: 720 x 576 with factor 1.0667 and a
    // border of 10 gives 788 x 596.
    FDrawnSize = {float(FloatRectWidth(FVideoSource) * FAspectFactor + 2 * border),
                  FloatRectHeight(FVideoSource) + 2 * border};
    SetSize(FDrawnSize.X, FDrawnSize.Y);
    FBorderOffset = {border, border};
}

// ---- frames

void TVrxVideo::SendTimeMessage(TDeviceDrawer* drawer, double slideTime) {
    if (FWrapper) {
        // Buffers are offered before the request, in the same order as in DrawSelf.
        FWrapper->AddBuffers([drawer](int32_t w, int32_t h, bool rgb) { return drawer->CreateVideoImage(w, h, rgb); });
        FWrapper->Request(false, VideoTimeAt(slideTime));
    }
    TVrxObject::SendTimeMessage(drawer, slideTime);
}

// Returns 0 for no field selection, otherwise 1 or 2 for the field to show. The two halves of a
// frame's time show different fields.
uint8_t TVrxVideo::DeinterlaceMode(bool firstHalf) const {
    uint8_t type = FDeinterlaceType;
    if (type == kDeinterlaceAuto) {
        TFrameSource* source = FWrapper ? FWrapper->Source() : nullptr;
        if (!source || !source->Params.Interlaced)
            return 0;
        // Auto takes the field order from the source, and a source that is not interlaced has
        // already returned 0.
        type = source->Params.BottomFieldFirst ? kDeinterlaceBobOdd : kDeinterlaceBobEven;
    }
    if (type == kDeinterlaceWave)
        return 0;
    const bool even = type == kDeinterlaceBobEven;
    // BobEven gives 1 in the first half and 2 in the second; BobOdd gives them the other way
    // round.
    return even == firstHalf ? 1 : 2;
}

// Converts the origin from object units back to source pixels. An origin of 100 plus a border of
// 10 at scale 2 gives 55, and a factor of 1.375 turns that into 40 source pixels. The height has
// no aspect factor.
TFloatPoint TVrxVideo::TextureOffset(float sx, float sy) const {
    TFloatPoint p{LocalOrigin().X / sx, LocalOrigin().Y / sy};
    if (FBorder.EnableBorder) {
        p.X += FBorderOffset.X / sx;
        p.Y += FBorderOffset.Y / sy;
    }
    return {float(FVideoSource.Left - p.X / FAspectFactor), FVideoSource.Top - p.Y};
}

TSysBitmap* TVrxVideo::GetColorLookup() {
    TFrameSource* source = FWrapper ? FWrapper->Source() : nullptr;
    // RGB sources need no conversion table, so they get null.
    return source && !source->Params.RGBSource ? GetYuvToRgbLut() : nullptr;
}

void TVrxVideo::UpdateShadow() {
    TVrxSlideHost* host = GetHost();
    const TFloatPoint size = Size();
    // Written as a negated comparison so that a NaN size is refused too.
    if (!FShadow.Enabled || !host || !(size.X > 0) || !(size.Y > 0))
        return;
    TShadowParams params = ShadowKeyParams();
    // The picture without its border, which takes up both sides: 788 with a border of 10 leaves
    // 768.
    params.SourceRect = {0, 0, size.X - 2 * FBorderOffset.X, size.Y - 2 * FBorderOffset.Y};
    params.MarginX = FBorderOffset.X;
    params.MarginY = FBorderOffset.Y;
    params.FillAlpha = uint8_t(FBorder.BorderColor >> 24);
    // The shadow is rebuilt only when a parameter has changed, as this runs with every draw.
    if (FShadowPicture && FShadowPicture->SameParams(params))
        return;
    FShadowPicture = CreateGenericShadow(params, host->Accessor());
}

void TVrxVideo::DrawShadow(TDeviceDrawer* drawer) {
    UpdateShadow();
    // UpdateShadow leaves an earlier picture in place when shadows are switched off, so the switch
    // is tested here again.
    if (!FShadow.Enabled || !FShadowPicture)
        return;
    const std::array<TVector3, 4> c = CornerPoints();
    const TFloatRect& source = FShadowPicture->Params().SourceRect;
    // The geometric mean of the sides: 400 x 225 gives 300.
    FShadowPicture->SizeMeasure = std::sqrt(FloatRectWidth(source) * FloatRectHeight(source));
    // The edges from corner 0 to corners 1 and 3 span the shadow. Its opacity is a percentage of
    // the object's: 0.5 with 40 gives 0.2.
    FShadowPicture->Draw(drawer, c[0], {}, Vector3Delta(c[0], c[1]), Vector3Delta(c[0], c[3]), FShadow.Distance,
                         FShadow.Angle, float(GetOpacity()) * FShadow.Opacity / 100, FShadow.Color);
}

void TVrxVideo::ReleaseDeviceResources(TDeviceDrawer* drawer) {
    // Gives up the device side and keeps the picture object, so it need not be created again.
    if (FShadowPicture)
        FShadowPicture->Unload(drawer);
    TVrxObject::ReleaseDeviceResources(drawer);
}

void TVrxVideo::DrawSelf(TDeviceDrawer* drawer) {
    const float opacity = float(GetOpacity());
    if (opacity == 0)
        return;
    // Drawn first so that it lies beneath the border and the video.
    DrawShadow(drawer);
    const TFrame3D& frame = Frame();
    const TFloatPoint negatedOrigin{-LocalOrigin().X, -LocalOrigin().Y};
    if (!FWrapper || !FWrapper->Source()) {
        if (FPlaceholder)
            drawer->DrawImage3D(FPlaceholder.get(), frame.Origin, negatedOrigin, frame.AxisX, frame.AxisY,
                                SizeToFloatRect(FPlaceholder->Params.Width, FPlaceholder->Params.Height),
                                TImageDrawParams());
        return;
    }
    FWrapper->AddBuffers([drawer](int32_t w, int32_t h, bool rgb) { return drawer->CreateVideoImage(w, h, rgb); });
    const double v = CurrentVideoTime();
    // A frame taken by an earlier draw of the same pass is used again; AfterDraw clears it.
    // Repeated draws therefore show the same picture.
    if (!FHeld.Image) {
        if (drawer->IsCapture())
            FWrapper->Request(true, v);
        FHeld = FWrapper->TakeFrame(kPrefetchRate, v);
    }
    // With no frame ready the shadow is all that has been drawn.
    if (!FHeld.Image)
        return;
    double start, end;
    FWrapper->GetFrameTimes(FHeld.HeldFrame, start, end);
    TVideoDrawRecord record;
    record.Opacity = opacity;
    record.Antialiased = FAntialiasedBorder;
    // The frame's midpoint splits its two fields: for a frame from 1000 to 1040, time 1010 is in
    // the first half and 1030 in the second.
    record.Deinterlace = DeinterlaceMode(v < (start + end) * 0.5);
    record.Source = FVideoSource;
    record.Chroma = FChroma;
    record.YuvLookup = !FWrapper->Source()->Params.RGBSource;
    CopyColorGrade(ColorGradeParams(drawer), record);
    // How far the object was resized since the layout, 1 when the layout has no size yet.
    // TextureOffset divides by the same scales.
    const float sx = FDrawnSize.X > 0 ? Size().X / FDrawnSize.X : 1;
    const float sy = FDrawnSize.Y > 0 ? Size().Y / FDrawnSize.Y : 1;
    const TVector3 axisX = ScaleVector3(frame.AxisX, sx), axisY = ScaleVector3(frame.AxisY, sy);
    if (FBorder.EnableBorder) {
        drawer->DrawBorder3D(frame.Origin, negatedOrigin, FBorderOffset, Size(), FBorder.BorderColor, opacity,
                             FAntialiasedBorder);
        drawer->DrawFlushQuad();
    }
    // The horizontal axis also carries the aspect factor, which TextureOffset takes out of the X
    // offset.
    drawer->DrawVideo3D(FHeld.Image, frame.Origin, TextureOffset(sx, sy), ScaleVector3(axisX, float(FAspectFactor)),
                        axisY, record);
}

void TVrxVideo::AfterDraw(TDeviceDrawer* drawer) {
    if (FHeld.Image && FWrapper) {
        // Without a source the rate is 0 and any lag asks for another draw. A positive rate up to
        // kPrefetchRate rounds up to 1, so a lag of 2 frames is needed. The flag is assigned, so a
        // frame on time also clears it.
        const double rate = FWrapper->Source() ? FWrapper->Source()->Params.FrameRate : 0;
        // A frame lagging by more than one display refresh's worth of frames draws again.
        FLayoutChanged = std::llabs(int64_t(FHeld.HeldFrame) - FHeld.WantedFrame) > std::ceil(rate / kPrefetchRate);
        FWrapper->ReleaseFrame();
    }
    // Emptied even without a wrapper, so that the next DrawSelf takes a new frame.
    FHeld = {};
    TVrxObject::AfterDraw(drawer);
}

// ---- the factory

TVrxObject* CreateVideoObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    if (kind == kObjectVideo)
        return New<TVrxVideo>(parent, props);
    return PreviousFactory ? PreviousFactory(kind, parent, props) : nullptr;
}

// Name and size are written only for a video with an image index, and the size only once its
// source is open. Everything else goes to the previous finder.
TVrxObject* FindMainVideo(TVrxObject* object, WideString& name, TSize& size) {
    if (typeid(*object) == typeid(TVrxVideo)) {
        auto* video = static_cast<TVrxVideo*>(object);
        if (video->ImageIndex() != kNoVideoIndex) {
            name = video->GetFileName();
            if (TFrameSource* source = video->Wrapper() ? video->Wrapper()->Source() : nullptr)
                size = {source->Params.Width, source->Params.Height};
            return video;
        }
    }
    return PreviousFinder ? PreviousFinder(object, name, size) : nullptr;
}

void ResetVideos(TVrxObject* object, const WideString& key, int32_t index) {
    if (typeid(*object) == typeid(TVrxVideo)) {
        auto* video = static_cast<TVrxVideo*>(object);
        const bool sameClip = video->Wrapper() && video->Wrapper()->Key() == key;
        // The index test leaves out kNoVideoIndex, or all videos without an index would match one
        // another.
        if (sameClip || (index != kNoVideoIndex && video->ImageIndex() == index)) {
            video->UpdateVideoLayout();
            video->UpdateLayout(true);
        }
    }
    for (int i = 0; i < object->ChildCount(); ++i)
        ResetVideos(object->Child(i), key, index);
}

// Must run just once: a second call would save this unit's own functions as the previous hooks,
// and passing an object on would then never end.
void InitVideoObject() {
    PreviousFactory = VrxObjectFactoryHook;
    VrxObjectFactoryHook = CreateVideoObject;
    PreviousFinder = VrxMainImageHook;
    VrxMainImageHook = FindMainVideo;
}
