/*
 * Composes a button's face from a style, one image for each state, and makes it wide enough for
 * the caption. SetTheme fetches the style's producer from the host and drops the old faces.
 * UpdateLayout and PrepareDevice then both go through LoadImage, which works out the width and
 * puts the face of FState into FPicture. FNeedsNewFace asks for that swap, while FUploaded records
 * which faces were already prepared for the device.
 */
#include "show/zvVrxButton.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "text/ButtonGenerator2.h"

#include <algorithm>
#include <cmath>

namespace {

TIniItem* Key(TVrxObjectProps* props, std::u16string_view name) {
    return props && props->Block() ? props->Block()->FindItem(name) : nullptr;
}

// A style names a folder under the buttons folder and nothing else.
bool IsPlainStyleName(const WideString& style) {
    // LoadStyle pastes the name into a path, so a separator, a colon or ".." would lead out of the
    // buttons folder: "aqua" passes, "a/b" and an empty name do not.
    return !style.empty() && style.find_first_of(u"\\/:") == WideString::npos && style.find(u"..") == WideString::npos;
}

} // namespace

void TVrxButton::Dispose() {
    for (TRef<TImage>& face : FFaces)
        face.Reset();
    FCaption = nullptr;
    TVrxImage::Dispose();
}

void TVrxButton::SetDefaults() {
    TVrxImage::SetDefaults();
    FState = 0;
    FButtonOpacity = 100;
    FCaptionOpacity = 100;
}

void TVrxButton::ReadProperties() {
    TVrxObjectProps* props = Props();
    const TIniItem* theme = Key(props, u"Theme");
    SetTheme(theme ? TIniItem::GetString(theme) : WideString(kDefaultButtonStyle));
    FButtonOpacity = float(TIniItem::GetFloat(Key(props, u"BtnOpacity"), 100));
    FCaptionOpacity = float(TIniItem::GetFloat(Key(props, u"TxtOpacity"), 100));
    SetColorAdjustments(TIniItem::GetInteger(Key(props, u"Hue"), 0), TIniItem::GetInteger(Key(props, u"Saturation"), 0),
                        TIniItem::GetInteger(Key(props, u"Lightness"), 0));
    // Read after SetTheme because the style's own minimum width serves as the default for the key
    // below.
    const float styleMinWidth = FProducer ? FProducer->BtnMinWidth : 0;
    FMinWidth = float(TIniItem::GetFloat(Key(props, u"BtnMinWidth"), styleMinWidth));
    FCaptionMargin = float(TIniItem::GetFloat(Key(props, u"BtnOffsetX"), 100));
    TVrxImage::ReadProperties();
    FMipBias = 0;
}

void TVrxButton::SetTime(double t, bool recursive) {
    FShowTime = t;
    TVrxImage::SetTime(t, recursive);
}

// ---- style

void TVrxButton::SetTheme(const WideString& style) {
    // The producer is tested too, so a style that could not be loaded is tried again when the same
    // name is set once more.
    if (FProducer && LowerCase(style) == LowerCase(FTheme))
        return;
    WideString wanted = style;
    if (!IsPlainStyleName(wanted)) {
        GetLog()->Write(u"Button style \"" + style + u"\" is not a folder name; the default style is used");
        wanted = WideString(kDefaultButtonStyle);
    }
    FTheme = wanted;
    // LoadStyle stores the name it really loaded in FTheme, so after a fallback the face keys name
    // the default style.
    if (!LoadStyle(wanted) && !LoadStyle(WideString(kDefaultButtonStyle)))
        return;
    AdoptStyle();
}

bool TVrxButton::LoadStyle(const WideString& style) {
    TVrxSlideHost* host = GetHost();
    if (!host)
        return false;
    // The stream is opened even for a producer that is loaded already, since its presence decides
    // whether the style exists.
    TRef<TStream> stream = host->Accessor()->OpenStream(host->ButtonsFolder() + style + u"\\btn.ini");
    if (!stream)
        return false;
    FTheme = style;
    FProducer = host->GetButtonProducer(style);
    if (!FProducer->Loaded)
        FProducer->LoadFromStream(stream.get(), style);
    return true;
}

void TVrxButton::AdoptStyle() {
    FFaceWidth = FProducer->ArtWidth;
    FFaceHeight = FProducer->ArtHeight;
    FFiltering = FProducer->Filtering;
    // Only a button that has had no picture yet starts from the style's values; a later change of
    // theme keeps its margin and minimum width.
    if (!FPicture) {
        FCaptionMargin = 100;
        FMinWidth = FProducer->BtnMinWidth;
    }
    AdoptCaption();
    FNeedsNewFace = true;
    FFaces = {};
    FUploaded = {};
    // Cleared last, because the test above and the one in AdoptCaption take an existing picture as
    // the sign of a button already in use. Cleared earlier, a change of theme would overwrite the
    // caption's scale.
    FPicture.Reset();
}

void TVrxButton::AdoptCaption() {
    if (!FCaption || !FProducer)
        return;
    TVrxObjectProps* props = FCaption->Props();
    // The scale is touched only before the first picture and only with a single key frame, so an
    // animated caption keeps its own sizes. A BtnOffset of 30 gives a scale of 70 in both
    // directions. The colour is set in either case.
    if (!FPicture && props && props->KeyFrameCount() == 1) {
        TVrxKeyFrame* key = props->KeyFrame(0);
        const float scale = 100 - FProducer->BtnOffset;
        for (int field : {kFieldScaleX, kFieldScaleY})
            if (key->Value(field) != scale)
                props->SetFieldValue(key, field, scale);
        FCaption->MarkForRender();
    }
    FCaption->SetColors(FProducer->TextColor, FProducer->TextColor, FProducer->TextColor);
}

void TVrxButton::Load(bool reuse) {
    TVrxImage::Load(reuse);
    // The caption is built with the children, after the style was read.
    AdoptCaption();
}

void TVrxButton::SetColorAdjustments(int32_t hue, int32_t saturation, int32_t lightness) {
    if (hue == FHue && saturation == FSaturation && lightness == FLightness)
        return;
    FHue = hue;
    FSaturation = saturation;
    FLightness = lightness;
    FChanged = true;
    FNeedsNewFace = true;
    // The colours are part of the composed images, so every face is out of date. FPicture keeps
    // the old one until LoadImage replaces it.
    FFaces = {};
    FUploaded = {};
}

void TVrxButton::SetState(uint8_t state) {
    if (state == FState)
        return;
    FState = state;
    // The faces stay, since each state has its own slot; LoadImage only has to pick another.
    FNeedsNewFace = true;
    FLayoutChanged = true;
}

// ---- faces

int32_t TVrxButton::WantedFaceWidth() {
    const int32_t fh = FFaceHeight;
    if (fh <= 0)
        return FFaceWidth;
    double r = 0, m = 0;
    if (FCaption) {
        TVrxObjectProps* props = FCaption->Props();
        // Turns the caption's scale back into the inset that AdoptCaption made from the style:
        // scale 70 gives 30.
        m = props && props->KeyFrameCount() > 0 ? 100 - props->KeyFrame(0)->Value(kFieldScaleX) : 0;
        // Until the caption has a picture, its text is measured instead; only the ratio of the
        // sides is used.
        const TFloatPoint size = FCaption->Picture() ? FCaption->Size() : FCaption->KeyTextSize();
        r = size.Y > 0 ? size.X / size.Y : 0;
    }
    // With face height 100, inset 30, a caption of 200 by 50 and margin 100, this is (100 - 30) *
    // 4 + 100 = 380. Without a caption only the margin part remains.
    const int32_t captionWidth =
        int32_t(std::lround((fh - std::lround(m * fh / 100)) * r + fh * FCaptionMargin / 100.0));
    return std::max({fh, int32_t(std::lround(fh * FMinWidth / 100.0)), captionWidth});
}

float TVrxButton::ShadowBlurScale(int32_t level) {
    // Halves with each level: a picture 400 high gives 1.1 at level 0 and 0.55 at level 1.
    return float(std::ldexp(1.0, -level) * FPictureSize.Height / 400 * 1.1);
}

TRef<TImage> TVrxButton::MakeFace(uint8_t state) {
    const size_t s = std::min<size_t>(state, 2);
    // Width is the only thing compared because a change of theme or colours empties the array.
    // Anything new that enters the key must empty it as well.
    if (FFaces[s] && FFaces[s]->Params.Width == FFaceWidth)
        return FFaces[s];
    TVrxSlideHost* host = GetHost();
    if (!host || !FProducer)
        return {};
    FFaces[s] = host->Accessor()->LoadImage(MakeButtonKey(FTheme, state, FFaceWidth, FHue, FSaturation, FLightness));
    // The image in this slot is new, so PrepareDevice has to prepare it again.
    FUploaded[s] = false;
    return FFaces[s];
}

void TVrxButton::LoadImage() {
    if (!FProducer)
        return;
    // Worked out on each call, as the caption may have changed its text or size since the last
    // one.
    const int32_t width = WantedFaceWidth();
    if (width != FFaceWidth) {
        FFaceWidth = width;
        FNeedsNewFace = true;
    }
    if (FPicture && !FNeedsNewFace)
        return;
    FPicture = MakeFace(FState);
    FPictureKey = MakeButtonKey(FTheme, FState, FFaceWidth, FHue, FSaturation, FLightness);
    // Cleared even when no face could be made; the empty FPicture alone makes the next call try
    // again.
    FNeedsNewFace = false;
    FShadowRebuild = true;
    if (!FPicture)
        return;
    FPictureSize = {FPicture->Params.Width, FPicture->Params.Height};
    FPictureSource = {0, 0, float(FPictureSize.Width), float(FPictureSize.Height)};
    FSourceRect = FPictureSource;
    SetSize(float(FPictureSize.Width), float(FPictureSize.Height));
    FDrawnSize = Size();
    FChanged = true;
}

float TVrxButton::GetOpacityValue() {
    return float(GetOpacity()) * FButtonOpacity / 100;
}

// ---- layout and device

void TVrxButton::UpdateLayout(bool recursive) {
    // Comes first because the size used below is taken from the face.
    LoadImage();
    const double ph = GetParentSize().Y, h = Size().Y;
    // Turns percentages of the parent's height into factors on the face: parent 600 and face 100
    // give 0.06, so a scale of 50 becomes 3, which makes 300, half the parent.
    const double unit = h > 0 ? ph / h * 0.01 : 0;
    const double scaleX = Props() ? Props()->Value(kFieldScaleX) : 100;
    const double scaleY = Props() ? Props()->Value(kFieldScaleY) : 100;
    if (LargestWidth > 0 && LargestHeight > 0 && FPicture) {
        const double oversampling = GetHost() ? GetHost()->MipOversampling : 1.3333;
        FMipLevel = GetMipLevelForSize(FPictureSize, std::max(1, int32_t(std::lround(oversampling * LargestWidth))),
                                       std::max(1, int32_t(std::lround(oversampling * LargestHeight))));
    }
    const TFloatPoint parent = GetParentSize();
    // Compares the shapes: a button of 300 by 100 in a parent of 800 by 600 is the wider one (3
    // against 1.33) and gets kFitCover. A height of 0 on either side leads there too, without a
    // division.
    SetFitMode(parent.Y > 0 && h > 0 && parent.X / parent.Y >= Size().X / h ? kFitPlaceInto : kFitCover);
    LayoutWithScales(scaleX * unit, scaleY * unit);
    UpdateShadow();
    if (recursive)
        for (int i = 0; i < ChildCount(); ++i)
            Child(i)->UpdateLayout(true);
}

void TVrxButton::PrepareDevice(TDeviceDrawer* drawer) {
    if (drawer->IsReady() && FProducer) {
        LoadImage();
        // All three faces are prepared, so a change of state finds its image ready. LoadImage has
        // to run before this loop, as it settles the width MakeFace builds to.
        for (uint8_t state : {uint8_t(1), uint8_t(2), uint8_t(0)}) {
            TRef<TImage> face = MakeFace(state);
            if (!face || FUploaded[state])
                continue;
            TImageDrawParams record;
            FillDrawParams(drawer, record);
            drawer->PrepareImage(face.get(), record);
            FUploaded[state] = true;
        }
    }
    PrepareShadow(drawer);
    TVrxObject::PrepareDevice(drawer);
}

void TVrxButton::ReleaseDeviceResources(TDeviceDrawer* drawer) {
    for (size_t s = 0; s < FFaces.size(); ++s) {
        // FPicture is normally one of these faces, so it is skipped here and left to the base call
        // below.
        if (FFaces[s] && FFaces[s].get() != FPicture.get())
            drawer->ReleaseImage(FFaces[s].get());
        // Makes the next PrepareDevice prepare the face again; the images themselves are kept.
        FUploaded[s] = false;
    }
    TVrxImage::ReleaseDeviceResources(drawer);
}
