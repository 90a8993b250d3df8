/*
 * Turns a text's keys and lines into a picture and draws that picture like an image. SetDefaults
 * makes the parser and line list that the rest relies on; ReadProperties and Load then fill in
 * style and lines, and changes that affect the glyphs set FNeedsRender. Outside the preload,
 * UpdateLayout calls LoadImage, which either renders or, for a rasterized text, loads a ready
 * picture. Render measures the text at scale 1, chooses a scale for the screen, and asks the host
 * for the picture named by the finished key. The bounds and offsets it stores are what DrawSelf
 * and PointInside use to go from object to raster coordinates.
 */
#include "show/zvVrxText.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "base/zvIniInterfaces.h"
#include "base/zvIniValues.h"
#include "base/zvLists.h"
#include "base/zvLog.h"
#include "imaging/JpegExif.h"
#include "imaging/MtzExifIPTC.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"
#include "show/zvTextBitmapStore.h"
#include "show/zvVrxButton.h"
#include "text/zvTextParams.h"

#include <algorithm>
#include <cmath>

namespace {

// The order matters: the index of the matched name is stored as the alignment number, so Left is
// 0, Center 1 and Right 2.
constexpr std::u16string_view kAlignNames[] = {u"Left", u"Center", u"Right"};

// Null stands for a missing key as well as for missing props or block, so callers need no checks
// of their own before asking for a value with a fallback.
TIniItem* Key(TVrxObjectProps* props, std::u16string_view name) {
    return props && props->Block() ? props->Block()->FindItem(name) : nullptr;
}

// Fills the struct by position, starting with the low byte, so it depends on the order in which
// TFColorA declares its members. Alpha is fixed at 255 because the stored text colours have only
// 24 bits.
TFColorA OpaqueColor(uint32_t rgb) {
    return TFColorA{uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF), 255};
}

uint32_t ColorRGB(const TFColorA& c) {
    return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
}

// Strips spaces only; tabs and line breaks stay. For " ab " the first kept index is 1 and the last
// is 2, so the length is 2 - 1 + 1 = 2. Text made of spaces alone becomes empty.
WideString Trimmed(const WideString& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == WideString::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// IPTC datasets of application record 2 by macro.
struct TIptcMacro {
    std::u16string_view Macro;
    uint8_t Dataset;
};
// A macro must match an entry whole, delimiters and letter case included.
constexpr TIptcMacro kIptcMacros[] = {
    {u"<%MainImg.IPTC.DocumentTitle%>", 5},   {u"<%MainImg.IPTC.SpecialInstructions%>", 40},
    {u"<%MainImg.IPTC.AuthorByline%>", 80},   {u"<%MainImg.IPTC.AuthorTitle%>", 85},
    {u"<%MainImg.IPTC.City%>", 90},           {u"<%MainImg.IPTC.Sublocation%>", 92},
    {u"<%MainImg.IPTC.ProvinceState%>", 95},  {u"<%MainImg.IPTC.Country%>", 101},
    {u"<%MainImg.IPTC.OTR%>", 103},           {u"<%MainImg.IPTC.Headline%>", 105},
    {u"<%MainImg.IPTC.Credits%>", 110},       {u"<%MainImg.IPTC.Source%>", 115},
    {u"<%MainImg.IPTC.Copyright%>", 116},     {u"<%MainImg.IPTC.CaptionDescription%>", 120},
    {u"<%MainImg.IPTC.CaptionWriter%>", 122},
};

} // namespace

// Halves the scale until all three limits hold, so the result can lie well below them. A 1000 x
// 500 text at scale 10 would need 50 million pixels; scale 5 still needs 12.5 million, so 2.5 is
// returned.
double LimitRasterScale(double scale, double width, double height) {
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    while (scale * height > 30000 || scale * width > 30000 || height * width * scale * scale > 10000000)
        scale /= 2;
    return scale;
}

// The parser's callback captures this object, so the parser is let go before the base class is
// disposed of.
void TVrxText::Dispose() {
    FParser.Reset();
    FLines.Reset();
    TVrxImage::Dispose();
}

void TVrxText::SetDefaults() {
    TVrxImage::SetDefaults();
    FParser = MakeRef<TMTParser>();
    FParser->OnValue = [this](TMTParser*, const WideString& macro, WideString& value) { value = ExpandMacro(macro); };
    FLines = MakeRef<TStringList>();
    FState = kTextNormal;
    FAntialiased = false;
    const TTextParams defaults = DefaultTextParams();
    FFontName = defaults.FontName;
    FFontStyle = defaults.Style;
    FAlignment = defaults.Alignment;
    FLineSpacing = defaults.LineSpacing;
    const uint32_t color = ColorRGB(defaults.TextColor);
    FColors = {color, color, color};
    FShadow.Enabled = true;
    FIsComment = false;
    // Only child 0 of a button becomes its caption. FButton set here later limits the text to one
    // line, changes the raster scale and multiplies the opacity.
    if (auto* button = dynamic_cast<TVrxButton*>(Parent()); button && IndexInParent() == 0) {
        FButton = button;
        button->SetCaption(this);
        FTranspForClick = true;
        FShadow.Enabled = false;
        if (button->Producer()) {
            const uint32_t style = button->Producer()->TextColor;
            // ReadProperties takes FColors[0] as a caption's fallback colour, so the style colour
            // has to be in place before the keys are read.
            FColors = {style, style, style};
        }
    }
}

// ---- keys

void TVrxText::ReadProperties() {
    TVrxObjectProps* props = Props();
    // A caption keeps its button style's colour unless its keys say otherwise.
    const uint32_t fallback = FButton ? FColors[0] : ColorRGB(DefaultTextParams().TextColor);
    // Hover and click fall back to the normal colour, so a text with only TextColor gets three
    // equal colours. The mask drops the top byte, which would otherwise make equal colours compare
    // as different.
    const uint32_t normal = ParseColor(TIniItem::GetValueBytes(Key(props, u"TextColor")), fallback) & 0xFFFFFF;
    SetColors(normal, ParseColor(TIniItem::GetValueBytes(Key(props, u"TextColorHover")), normal) & 0xFFFFFF,
              ParseColor(TIniItem::GetValueBytes(Key(props, u"TextColorClick")), normal) & 0xFFFFFF);
    const TTextParams defaults = DefaultTextParams();
    const TIniItem* font = Key(props, u"FontName");
    const WideString fontName = font ? TIniItem::GetString(font) : defaults.FontName;
    const uint8_t style = Key(props, u"FontStyle") ? ReadIniFontStyle(Key(props, u"FontStyle")) : defaults.Style;
    const uint8_t alignment =
        uint8_t(TIniItem::GetEnumIndex(Key(props, u"TextAlign"), kAlignNames, defaults.Alignment, true));
    // These three fields are assigned directly, so the comparison has to come before the
    // assignments. Colours and line spacing set the mark in their own setters.
    if (fontName != FFontName || style != FFontStyle || alignment != FAlignment)
        FNeedsRender = true;
    FFontName = fontName;
    FFontStyle = style;
    FAlignment = alignment;
    SetLineSpacing(TIniItem::GetInteger(Key(props, u"LineSpacing"), defaults.LineSpacing));
    FRasterize = TIniItem::GetBoolean(Key(props, u"Rasterize"), false);
    FRasterizedGuid = TIniItem::GetString(Key(props, u"RasterizedGUID"));
    FIsComment = TIniItem::GetBoolean(Key(props, u"IsComment"), false);
    // The walk starts at the topmost parent so that texts in other branches are reached too. If
    // several texts have the key, the one read last keeps the flag.
    if (FIsComment) {
        TVrxObject* root = this;
        while (root->Parent())
            root = root->Parent();
        ClearOtherComments(root);
    }
    TVrxImage::ReadProperties();
    // Set after the base call so that nothing the base reads from the keys can override it; the
    // same goes for the caption settings below.
    FAntialiased = false;
    if (FButton) {
        FTranspForClick = true;
        FShadow.Enabled = false;
    }
}

// Visits the object itself and then its whole subtree, skipping only the text that started the
// walk.
void TVrxText::ClearOtherComments(TVrxObject* object) {
    if (auto* text = dynamic_cast<TVrxText*>(object); text && text != this)
        text->FIsComment = false;
    for (int i = 0; i < object->ChildCount(); ++i)
        ClearOtherComments(object->Child(i));
}

void TVrxText::SetColors(uint32_t normal, uint32_t hover, uint32_t pressed) {
    const std::array<uint32_t, 3> colors{normal, hover, pressed};
    if (colors == FColors)
        return;
    // Has to be asked before FColors is overwritten. Equal colours are rendered into the glyphs,
    // so going from three equal colours to three other equal ones also needs a new raster, while
    // {1, 2, 2} to {1, 3, 3} does not.
    const bool equalBefore = ColorsEqual();
    FColors = colors;
    // Unequal colours render white and tint at draw time; only a change between the two ways
    // needs a new raster.
    if (equalBefore || ColorsEqual())
        FNeedsRender = true;
    FChanged = true;
}

void TVrxText::SetLineSpacing(int32_t spacing) {
    if (spacing == FLineSpacing)
        return;
    FLineSpacing = spacing;
    // Spacing moves the lines themselves, so the picture is dropped here as well as marked, unlike
    // in SetColors.
    DropPicture();
    FNeedsRender = true;
}

// No new raster is requested: the state only selects the tint, so a layout flag is enough when the
// mouse moves on or off the text.
void TVrxText::SetState(uint8_t state) {
    if (state != FState)
        FLayoutChanged = true;
    FState = state;
}

// Each level halves the rounded line height. A height of 40 at level 1 gives 20 / 400 * 1.1 =
// 0.055. The clamp keeps the shift count valid for a 64-bit value.
float TVrxText::ShadowBlurScale(int32_t level) {
    const int64_t lineHeight = std::lround(FLineHeight);
    return float(double(lineHeight >> std::clamp(level, 0, 62)) / 400 * 1.1);
}

float TVrxText::ShadowSizeMeasure() {
    return float(std::lround(FLineHeight * 3));
}

uint32_t TVrxText::TintColor() {
    // The array order matches kTextNormal, kTextHover and kTextPressed; a state above 2 takes the
    // pressed colour rather than reading past the end.
    return FColors[std::min<size_t>(FState, 2)];
}

void TVrxText::Load(bool reuse) {
    const TByteString text = TIniItem::GetValueBytes(Key(Props(), u"Text"));
    // Compared with the text of the last render, not the last load, because that is what the
    // present picture shows.
    if (text.View() != FRenderedText.View())
        DropPicture();
    FText = text;
    FLines->Clear();
    ParseTextLines(UnescapeValueText(text), FLines.get());
    // A caption is a single line, so everything after the first is removed.
    if (FButton)
        while (FLines->Count() > 1)
            FLines->Delete(FLines->Count() - 1);
    bool allEmpty = true;
    for (int32_t i = 0; i < FLines->Count(); ++i)
        allEmpty = allEmpty && FLines->Get(i).empty();
    // A text with nothing in any line becomes one space, which leaves the renderer a line to
    // measure. Empty lines between filled ones are kept.
    if (allEmpty) {
        FLines->Clear();
        FLines->Add(u" ");
    }
    // Set even when the text is unchanged, since its macros may now expand to other values.
    FNeedsRender = true;
    TVrxImage::Load(reuse);
}

void TVrxText::SetTime(double t, bool recursive) {
    FShowTime = t;
    TVrxImage::SetTime(t, recursive);
}

// ---- macros

WideString TVrxText::ExpandMacro(const WideString& macro) {
    // Reached through the parser's OnValue callback while MakeKey expands the lines. The index
    // counts from 0, so the first slide shows as 1.
    if (macro == u"<%SlideIndex%>")
        return IntToStr(GetSlideIndex() + 1);
    if (macro == u"<%SlidesCount%>")
        return GetHost() ? IntToStr(GetHost()->SlideCount) : WideString(u"0");
    // The remaining macros all describe the main image; without one they expand to nothing.
    auto* main = dynamic_cast<TVrxImage*>(GetMainImage());
    if (!main)
        return {};
    if (macro == u"<%MainImg.PathNameExt%>")
        return main->ImageName();
    if (macro == u"<%MainImg.Width%>")
        return IntToStr(int32_t(main->GetNaturalSize().X));
    if (macro == u"<%MainImg.Height%>")
        return IntToStr(int32_t(main->GetNaturalSize().Y));
    return MainImageMetadata(macro);
}

WideString TVrxText::MainImageMetadata(const WideString& macro) {
    auto* main = dynamic_cast<TVrxImage*>(GetMainImage());
    TVrxSlideHost* host = GetHost();
    // Metadata is read from the image's file, so the main object must be of the image kind and a
    // host must be there to open the stream.
    if (!main || !host || !main->Props() || main->Props()->Kind() != kObjectImage)
        return {};
    try {
        TRef<TStream> stream = host->Accessor()->OpenStream(main->ImageName());
        if (!stream)
            return {};
        TExif exif;
        exif.LoadFromStream(stream.get());
        if (macro == u"<%MainImg.Exif.Date%>" || macro == u"<%MainImg.Exif.Time%>")
            return exif.DateTime;
        if (macro == u"<%MainImg.Exif.Comment%>")
            return Trimmed(exif.UserComment);
        if (macro == u"<%MainImg.Exif.Description%>")
            return Trimmed(exif.Description);
        for (const TIptcMacro& iptc : kIptcMacros) {
            if (macro != iptc.Macro)
                continue;
            // The Exif reader has already used this stream, so it goes back to the start for the
            // IPTC reader to see the whole JPEG.
            stream->SetPosition(0);
            TRef<TIPTCData> data = MakeRef<TIPTCData>();
            data->LoadFromJPEG(stream.get());
            // Several values: the first one.
            return Trimmed(data->GetAppString(iptc.Dataset));
        }
    } catch (...) {
        // A damaged or unreadable picture costs only the macro's value: the error is logged, the
        // result is empty and rendering goes on.
        LogCurrentException("Reading the main picture's metadata");
    }
    return {};
}

// ---- rendering

TTextParams TVrxText::RenderParams() {
    // Scale and pixel offsets are not set here; KeyTextSize and Render add them before making a
    // key.
    TTextParams params = DefaultTextParams();
    params.FontName = FFontName;
    params.Style = FFontStyle;
    params.Alignment = FAlignment;
    params.LineSpacing = FLineSpacing;
    params.TextColor = OpaqueColor(ColorsEqual() ? FColors[0] : 0xFFFFFF);
    return params;
}

// Macros are expanded before the key is formatted, so the key carries the visible text and a
// changed macro value leads to a different key.
WideString TVrxText::MakeKey(const TTextParams& params) {
    TRef<TStringList> expanded = MakeRef<TStringList>();
    for (int32_t i = 0; i < FLines->Count(); ++i) {
        WideString line;
        FParser->ReplaceMacros(FLines->Get(i), line);
        expanded->Add(line);
    }
    TRef<TStringList> encoded(EncodeCaseMarkers(expanded.get()));
    return FormatTextParams(encoded.get(), params);
}

// Measures through a store of its own without loading a picture or touching the object's state, so
// it can be called before any render. Without a host the size is zero.
TFloatPoint TVrxText::KeyTextSize() {
    TVrxSlideHost* host = GetHost();
    if (!host)
        return {};
    TTextParams params = RenderParams();
    params.Scale = 1;
    TRef<TTextBitmapStore> store =
        MakeRef<TTextBitmapStore>(MakeKey(params), host->Accessor(), nullptr, nullptr, PixelFormatA8R8G8B8);
    return store->GetTextSize();
}

// Takes absolute values because a negative scale mirrors but needs just as many pixels: -150
// counts as 150. If no keyframe defines a scale the result is 0, which LimitRasterScale later
// turns into 1.
double TVrxText::LargestScale(TVrxObjectProps* props) {
    double m = 0;
    for (int i = 0; props && i < props->KeyFrameCount(); ++i) {
        const TVrxKeyFrame* key = props->KeyFrame(i);
        if (key->DefinesGroup(kGroupScale))
            m = std::max({m, std::fabs(double(key->Value(kFieldScaleX))), std::fabs(double(key->Value(kFieldScaleY)))});
    }
    return m;
}

// Scales are percentages of the parent's height. A plain text 54 high with largest scale 50 on a
// 1080 pixel parent gets 50 * 1080 / 100 / 54 = 10. A caption multiplies its own percentage by its
// button's, hence the 10000: 80 and 25 give 80 * 25 * 1080 / 10000 / 54 = 4. The height must be
// above zero, which Render checks first.
double TVrxText::WantedRasterScale(double textHeight) {
    if (FButton) {
        TVrxObject* buttonParent = FButton->Parent();
        const double screen = buttonParent ? buttonParent->LargestPixelSize.Y : 0;
        const double scaleY = Props() ? Props()->Value(kFieldScaleY) : 100;
        return scaleY * LargestScale(FButton->Props()) * screen / 10000 / textHeight;
    }
    const double screen = Parent() ? Parent()->LargestPixelSize.Y : 0;
    return LargestScale(Props()) * screen / 100 / textHeight;
}

// A corner at 12.3 gives 0.3, and floor keeps negatives in the same range, so -0.25 gives 0.75.
// UpdateLayout renders before it lays out, so this reads the frame already present, or returns
// zero if that is not valid.
TFloatPoint TVrxText::PixelAlignment() {
    if (!FrameValid())
        return {};
    const TVector3 corner = Frame3DToWorld(Frame(), Vector3(FLeft, FTop, 0));
    return {corner.X - std::floor(corner.X), corner.Y - std::floor(corner.Y)};
}

void TVrxText::Render() {
    TVrxSlideHost* host = GetHost();
    if (!host)
        return;
    // WantedRasterScale reads sizes that the preload gathers. Inside the preload UpdateLayout
    // skips LoadImage, so the two do not call each other in circles.
    if (!IsInsidePreload())
        RunPreload();
    TTextParams params = RenderParams();
    params.Scale = 1;
    const TFloatPoint size = KeyTextSize();
    // Written as a negated comparison so that NaN is caught too; the height is a divisor in the
    // scale below.
    if (!(size.Y > 0)) {
        GetLog()->Write(u"A text without height is not shown: " + MakeKey(params));
        FNeedsRender = false;
        return;
    }
    FScaleRatio = FPreviousHeight > 0 && !FButton ? size.Y / FPreviousHeight : 1;
    FPreviousHeight = size.Y;
    params.Scale = LimitRasterScale(WantedRasterScale(size.Y), size.X, size.Y);
    FRasterScale = params.Scale;
    FAlignOffset = PixelAlignment();
    params.OffsetX = FAlignOffset.X;
    params.OffsetY = FAlignOffset.Y;
    // Built only once scale and offsets are final, because the key names the picture to load. The
    // earlier key at scale 1 served for measuring.
    FTextKey = MakeKey(params);
    FParams = params;
    FPicture = host->Accessor()->LoadImage(FTextKey);
    FPictureKey = FTextKey;
    FShadowRebuild = true;
    FPreviousPicture.Reset();
    FNeedsRender = false;
    FRenderedText = FText;
    auto* store = FPicture ? dynamic_cast<TTextBitmapStore*>(FPicture->Store) : nullptr;
    if (!store)
        return;
    // Read back from the store that made the picture, so the shift applied in DrawSelf and
    // PointInside belongs to this raster.
    FKeyOffset = {store->TextParams.OffsetX, store->TextParams.OffsetY};
    FTextBounds = store->GetTextBounds(0);
    FLineHeight = store->GetLineHeight();
    FPictureSize = {FPicture->Params.Width, FPicture->Params.Height};
    FPictureSource = {0, 0, float(FPictureSize.Width), float(FPictureSize.Height)};
    FSourceRect = FPictureSource;
    SetSize(FloatRectWidth(FTextBounds), FloatRectHeight(FTextBounds));
    if (!FButton) {
        const TFloatPoint parent = GetParentSize();
        const TFloatPoint own = Size();
        // Both choices let the height decide, as UpdateLayout does. In a 1600 x 900 parent, a 400
        // x 100 text is relatively wider and covers with max(4, 9) = 9; a 100 x 100 text is placed
        // inside with min(16, 9) = 9.
        SetFitMode(parent.Y > 0 && own.Y > 0 && parent.X / parent.Y >= own.X / own.Y ? kFitPlaceInto : kFitCover);
    }
}

void TVrxText::LoadRasterized() {
    TVrxSlideHost* host = GetHost();
    // A picture already loaded is kept; marks set through FNeedsRender have no effect on this
    // path.
    if (FPicture || !host || ImageName().empty())
        return;
    FPicture = host->Accessor()->LoadImage(ImageName());
    FPictureKey = ImageName();
    FShadowRebuild = true;
    if (!FPicture)
        return;
    FPictureSize = {FPicture->Params.Width, FPicture->Params.Height};
    if (Size().X == 0 && Size().Y == 0)
        SetSize(float(FPictureSize.Width), float(FPictureSize.Height));
    const int32_t lines = std::max(1, FLines->Count());
    // Solves height = lines * h + (lines - 1) * h * spacing / 200 for h. Three lines at spacing
    // 100 and height 400 give 400 / (1 + 3) = 100. Counting at least one line keeps the divisor
    // from being zero.
    FLineHeight = Size().Y / ((lines - 1) * FLineSpacing / 200.0 + lines);
    UpdateSourceRect();
}

void TVrxText::LoadImage() {
    if (FRasterize)
        LoadRasterized();
    else if (!FPicture || FNeedsRender)
        Render();
}

// Both values are percentages, so a caption at 50 on a button at 80 is drawn at 40.
float TVrxText::GetOpacityValue() {
    const float own = float(GetOpacity());
    return FButton ? own * FButton->GetOpacityValue() / 100 : own;
}

// ---- layout, drawing, hit test

void TVrxText::UpdateLayout(bool recursive) {
    if (FRasterize) {
        TVrxImage::UpdateLayout(recursive);
        return;
    }
    // The preload measures the on-screen sizes the raster is made for: it renders nothing.
    if (!IsInsidePreload()) {
        // Comes before the scales below because Render sets the size they divide by, and before
        // the shadow, which is built from the picture.
        LoadImage();
        UpdateShadow();
    }
    const double ph = GetParentSize().Y, th = Size().Y;
    const double scaleX = Props() ? Props()->Value(kFieldScaleX) : 100;
    const double scaleY = Props() ? Props()->Value(kFieldScaleY) : 100;
    // Scale 100 makes the text as tall as its parent. With a parent 900 high, a text 100 high and
    // scale 50, the factor is 50 * 0.09 = 4.5, so the text is 450 high. Width normally uses the
    // same unit, which keeps the proportions at equal scales.
    const double unit = th > 0 ? ph / th / 100 : 0;
    const double sx =
        std::fabs(scaleY) < 0.0001 ? scaleX * (scaleY / 100 * (th > 0 ? ph / th : 0)) * 0.0001 : scaleX * unit;
    LayoutWithScales(sx, scaleY * unit);
    if (recursive)
        for (int i = 0; i < ChildCount(); ++i)
            Child(i)->UpdateLayout(true);
}

void TVrxText::DrawSelf(TDeviceDrawer* drawer) {
    if (FRasterize) {
        TVrxImage::DrawSelf(drawer);
        return;
    }
    const float opacity = GetOpacityValue();
    if (!FPicture || opacity == 0)
        return;
    // The raster's origin is the bounds' origin moved by the key's offset.
    const TFloatPoint offset{FTextBounds.Left + FKeyOffset.X - FLeft, FTextBounds.Top + FKeyOffset.Y - FTop};
    // Drawn first so that it lies beneath the glyphs, with the same offset as the picture.
    DrawShadow(drawer, Frame().AxisX, Frame().AxisY, offset);
    TImageDrawParams record;
    FillDrawParams(drawer, record);
    drawer->DrawImage3D(FPicture.get(), Frame().Origin, offset, Frame().AxisX, Frame().AxisY,
                        FloatRect(0, 0, float(FPictureSize.Width), float(FPictureSize.Height)), record);
}

bool TVrxText::PointInside(const TFloatPoint& point, TFloatPoint& local) {
    if (!TVrxImage::PointInside(point, local))
        return false;
    // FTextBounds and FKeyOffset are filled by Render alone, so a rasterized text is tested by its
    // box only.
    TList* tags = FPicture && !FRasterize && FPicture->Store ? FPicture->Store->GetTags() : nullptr;
    for (int32_t i = 0; tags && i < tags->Count(); ++i) {
        auto* rects = dynamic_cast<TRectListWrapper*>(tags->Get(i));
        if (!rects || rects->List.Count == 0)
            continue;
        // The raster pixel under the local point, as drawn.
        const int32_t x = int32_t(std::lround(local.X + FTextBounds.Left + FKeyOffset.X - FLeft));
        const int32_t y = int32_t(std::lround(local.Y + FTextBounds.Top + FKeyOffset.Y - FTop));
        // Right and bottom edges are exclusive: a rectangle from 10 to 20 contains 10 but not 20.
        // The first non-empty list decides; later tags are not consulted.
        for (int32_t r = 0; r < rects->List.Count; ++r) {
            const TRect& rect = rects->List.Items[size_t(r)];
            if (x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom)
                return true;
        }
        return false;
    }
    return true;
}
