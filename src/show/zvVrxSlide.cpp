/*
 * Implements the slide, the root of one object tree. Load settles the slide's time span, its
 * background and its properties, then the base class builds on them. Each layout derives the depth
 * factor from the host's camera, and the first one also runs a preload that steps through the key
 * frame times to measure how large each object gets on screen. Drawing paints the background, or a
 * mix of two with their source slides, and passes the children to the drawer in order. Mouse
 * events are hit-tested against the same tree and answered with the action text to run. Create
 * must come first, because layout, preload and background loading all go through the host.
 */
#include "show/zvVrxSlide.h"

#include "base/zpAssertions.h"
#include "base/zvCaseFolding.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/zvPixelFormat.h"
#include "render/DrawManager3D2.h"
#include "show/VrxEffManager.h"
#include "show/zvVrxButton.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxObjectFactory.h"
#include "show/zvVrxText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// A show value must not make the background loop without end.
constexpr int kMaxTilesPerSide = 64;

TVector3 Sub(const TVector3& a, const TVector3& b) {
    return Vector3(a.X - b.X, a.Y - b.Y, a.Z - b.Z);
}

TVector3 Scaled(const TVector3& v, float k) {
    return Vector3(v.X * k, v.Y * k, v.Z * k);
}

float Distance(const TVector3& a, const TVector3& b) {
    return std::hypot(a.X - b.X, a.Y - b.Y, a.Z - b.Z);
}

// "bcolor" and its kin hold $RRGGBB as an integer, written in decimal or with a leading "$".
uint32_t ReadColor(TIniItem* item, uint32_t current) {
    // A missing or empty value keeps the current colour silently, while text with no leading
    // number, such as a lone "$", keeps it with a log line. "$FF8000" is read in base 16 from its
    // second character. Parsing ends at the first character that is not a digit, so "12abc" gives
    // 12.
    const TByteString text = TIniItem::GetValueBytes(item);
    const std::string_view v = text.View();
    if (v.empty())
        return current;
    uint32_t value = current;
    const bool hex = v[0] == '$';
    const char* first = v.data() + (hex ? 1 : 0);
    if (std::from_chars(first, v.data() + v.size(), value, hex ? 16 : 10).ec != std::errc{}) {
        GetLog()->Write(u"Not a background colour: " + item->Name().ToWide());
        return current;
    }
    // The colour must stay within 24 bits, because DrawBackground puts the alpha into the top byte
    // with an OR.
    return value & 0xFFFFFF;
}

// Gathers the distinct times of the whole property tree, relative to the slide's start. They come
// in tree order, not sorted, which is enough for Preload because it only takes maxima and minima
// over them.
void CollectKeyFrameTimes(TVrxObjectProps* props, std::vector<double>& times) {
    for (int i = 0; i < props->KeyFrameCount(); ++i) {
        const double t = props->KeyFrame(i)->Time();
        if (std::find(times.begin(), times.end(), t) == times.end())
            times.push_back(t);
    }
    for (int i = 0; i < props->ChildCount(); ++i)
        CollectKeyFrameTimes(props->Child(i), times);
}

// Sets the object's on-screen size; on a re-measure a changed size has the texts sized by it
// render anew: a text rasterizes at its parent's size, a caption at its button's parent's.
void SetPixelSize(TVrxObject* object, const TFloatPoint& size, bool remeasure) {
    // The new size is stored before the texts are marked, since they render from it. The first
    // measure marks nothing, and a difference of up to 0.000001 on both sides counts as no change.
    const TFloatPoint old = object->LargestPixelSize;
    object->LargestPixelSize = size;
    if (!remeasure || (std::fabs(old.X - size.X) <= 0.000001 && std::fabs(old.Y - size.Y) <= 0.000001))
        return;
    for (int i = 0; i < object->ChildCount(); ++i) {
        TVrxObject* child = object->Child(i);
        if (auto* text = dynamic_cast<TVrxText*>(child))
            text->MarkForRender();
        else if (auto* button = dynamic_cast<TVrxButton*>(child); button && button->Caption())
            button->Caption()->MarkForRender();
    }
}

// Visits parents before their children and leaves out the object itself, so a caller that needs
// the root must handle it separately, as Preload does.
template <class F> void ForEachDescendant(TVrxObject* object, const F& f) {
    for (int i = 0; i < object->ChildCount(); ++i) {
        f(object->Child(i));
        ForEachDescendant(object->Child(i), f);
    }
}

// The picture's pixels, decoded now; nil (with a log line) when it cannot be decoded.
TBitmap* LoadedBitmap(TImage* image, const WideString& file) {
    // The decoding happens inside GetBitmap, so a damaged file shows up here as an exception.
    // Catching it lets the caller fall back to a placeholder instead of losing the frame.
    try {
        if (TBitmap* bitmap = image ? image->GetBitmap() : nullptr)
            return bitmap;
    } catch (const std::exception& e) {
        GetLog()->Write(u"Slide background cannot be decoded: " + file + u": " + OSTextToWide(e.what()));
        return nullptr;
    }
    GetLog()->Write(u"Slide background not loaded: " + file);
    return nullptr;
}

} // namespace

void TVrxSlide::Create(TVrxSlideHost* host, int32_t loopIndex) {
    ZV_ASSERT_MSG(host != nullptr, "A slide needs its host");
    FHost = TRef<TVrxSlideHost>::Share(host);
    FLoopIndex = loopIndex;
    // The slide starts with empty properties of its own, which Load fills later. The base object
    // takes its own hold on them, so the local reference may end with this method.
    TRef<TVrxObjectProps> props = MakeRef<TVrxObjectProps>();
    TVrxObject::Create(nullptr, props.get());
    FPosMode = kModeAbsolute;
    SetCentre({0, 0});
}

// The order matters: the host outlives the base class's Dispose because the children freed there
// reach it through the slide, and the section copies go after the properties that were loaded from
// them.
void TVrxSlide::Dispose() {
    FTransition.Reset();
    FProducer.Reset();
    ClearSourceSlides();
    FBackgroundImages.clear();
    TVrxObject::Dispose();
    FHost.Reset();
    FMainCopy.Reset();
    FSectionCopy.Reset();
    FTimesCopy.Reset();
}

void TVrxSlide::SetCentre(const TFloatPoint& centre) {
    FCentre = centre;
    InitFrame3D(FCentreFrame, Vector3(centre.X, centre.Y, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
}

void TVrxSlide::SetTiming(double start, double end, double inLength, double outLength) {
    FStart = start;
    FEnd = end;
    FInLength = inLength;
    FOutLength = outLength;
}

// ---- loading

namespace {

// A null section gives an empty reference, so Load's checks for missing sections work alike on
// copies and originals.
TRef<TIniSection> CopyOf(TIniSection* section) {
    return TRef<TIniSection>(section ? static_cast<TIniSection*>(section->Clone()) : nullptr);
}

} // namespace

void TVrxSlide::Load(TIniSection* main, TIniSection* section, TIniSection* times, bool copy, int32_t index,
                     double inLength, double outLength, bool keepTimes) {
    // From here on the local pointers mean the copies, which the slide holds until Dispose.
    // Without copying, the caller's sections are read directly.
    if (copy) {
        FMainCopy = CopyOf(main);
        FSectionCopy = CopyOf(section);
        FTimesCopy = CopyOf(times);
        main = FMainCopy.get();
        section = FSectionCopy.get();
        times = FTimesCopy.get();
    }
    FSlideIndex = index;
    const int32_t count = times ? TIniItem::GetInteger(times->FindItem(u"opt_slidescount"), 0) : 0;
    if (!keepTimes) {
        auto synch = [&](int32_t n, double fallback) {
            return times ? TIniItem::GetFloat(times->FindIndexedItem(u"opt_synchpos", n), fallback) : fallback;
        };
        // Slide n runs from sync position n to position n + 1, and slide 0 starts at 0. With
        // positions 5000 and 12000 for 1 and 2, slide 1 runs from 5000 to 12000. A slide at or
        // past the count, or one whose next position is missing, ends where it starts.
        FStart = index == 0 || index > count ? 0 : synch(index, 0);
        FEnd = index < 0 || index >= count ? FStart : synch(index + 1, FStart);
    }
    FInLength = inLength;
    FOutLength = outLength;

    // Body and out transition are rounded separately and then added, so the total always agrees
    // with the rounded out length: a span of 6999.6 with 1500 out gives 7000 + 1500 = 8500.
    const TObjectTiming real{int32_t(std::lround(FEnd - FStart) + std::lround(outLength)),
                             int32_t(std::lround(inLength)), int32_t(std::lround(outLength))};
    TObjectTiming authored = real;
    double factor = 0;
    const int32_t scaleMode = section ? TIniItem::GetInteger(section->FindItem(u"ScaleMode"), 0) : 0;
    if (scaleMode == 1 || scaleMode == 2) {
        TCommaList list;
        TIniItem::GetCommaList(section->FindItem(u"ScaleTimes"), ',', list);
        const int32_t a = list.GetInteger(0, 0), b = list.GetInteger(1, 0), c = list.GetInteger(2, 0);
        // ScaleTimes holds the authored body, in and out lengths. Mode 2 compares the bodies
        // alone, mode 1 the bodies with their out transitions. For "5000,1000,1000" on a slide of
        // 10000 with 500 out, mode 2 gives 10000 / 5000 = 2 and mode 1 gives 10500 / 6000 = 1.75.
        // A zero divisor leaves the factor at 0, which means no scaling.
        const double divisor = scaleMode == 2 ? a : a + c;
        if (divisor != 0) {
            factor = (scaleMode == 2 ? FEnd - FStart : real.SlideLength) / divisor;
            authored = {a + c, b, c};
        }
    }

    ReadBackground(main, section);
    TIniObject* root = FindRootContainer(section);
    if (section)
        FName = section->Name();
    if (!root) {
        GetLog()->Write(u"A slide section without a block of type \"Root\" shows no objects");
    } else if (factor != 0) {
        // The properties are first read against the lengths they were written for and only then
        // stretched. Reading them with the real lengths and scaling afterwards would apply the
        // change of length twice.
        FProps->Load(root, authored);
        FProps->ScaleTimes(real, factor);
    } else {
        FProps->Load(root, real);
    }
    // Runs even without a root block. The two modes are assigned after it so that the slide ends
    // up with them whatever the load stored.
    TVrxObject::Load(false);
    FPosMode = kModeAbsolute;
    FFitMode = kFitPlaceInto;
}

void TVrxSlide::ReadBackground(TIniSection* main, TIniSection* section) {
    FBackground = {};
    TIniSection* source = section;
    std::u16string prefix;
    // A slide whose own style is 0 or missing takes the show's common background, where the same
    // keys carry the prefix, as in "opt_bcolor1". With neither section the default background
    // stays.
    if (!section || TIniItem::GetInteger(section->FindItem(u"bstyle"), 0) == 0) {
        source = main;
        prefix = u"opt_";
    }
    if (!source)
        return;
    auto key = [&](std::u16string_view name) { return source->FindItem(prefix + std::u16string(name)); };
    switch (TIniItem::GetInteger(key(u"bstyle"), 0)) {
    case 1:
        FBackground.Style = kBackgroundSolid;
        FBackground.Color1 = ReadColor(key(u"bcolor"), FBackground.Color1);
        break;
    case 2: {
        // An image style without a file name keeps the default style, so no empty name is ever
        // loaded from here.
        FBackground.File = TIniItem::GetString(key(u"bfn"));
        if (!FBackground.File.empty())
            FBackground.Style = kBackgroundImage;
        // A percentage of the size that covers the slide. Zero and negative values become 100, as
        // the tiling divides by the resulting size.
        const double size = TIniItem::GetFloat(key(u"bsize"), 100);
        FBackground.Size = size > 0 ? float(size) : 100;
        break;
    }
    case 3: {
        // A kind other than 1 or 2 leaves the style at its default, though both colours are still
        // read.
        const int32_t kind = TIniItem::GetInteger(key(u"bcolorstyle"), 0);
        if (kind == 1)
            FBackground.Style = kBackgroundVGradient;
        else if (kind == 2)
            FBackground.Style = kBackgroundHGradient;
        FBackground.Color1 = ReadColor(key(u"bcolor1"), FBackground.Color1);
        FBackground.Color2 = ReadColor(key(u"bcolor2"), FBackground.Color2);
        break;
    }
    default:
        break;
    }
}

// ---- background setters

void TVrxSlide::SetBackgroundStyle(uint8_t style) {
    // The flag is OR-ed in, so setting an equal value does not wipe out a change that is still
    // pending.
    FChanged |= FBackground.Style != style;
    FBackground.Style = style;
}

void TVrxSlide::SetBackgroundColor(uint32_t color) {
    FChanged |= FBackground.Color1 != (color & 0xFFFFFF);
    FBackground.Color1 = color & 0xFFFFFF;
}

void TVrxSlide::SetBackgroundColor2(uint32_t color) {
    FChanged |= FBackground.Color2 != (color & 0xFFFFFF);
    FBackground.Color2 = color & 0xFFFFFF;
}

void TVrxSlide::SetBackgroundFile(const WideString& file) {
    // Names that differ only in case count as the same file, so the spelling stored first stays
    // and nothing is marked as changed.
    if (SameTextFolded(FBackground.File, file))
        return;
    FBackground.File = file;
    FChanged = true;
}

void TVrxSlide::SetBackgroundSize(float size) {
    FChanged |= FBackground.Size != size;
    FBackground.Size = size;
}

// ---- time and layout

double TVrxSlide::GetSlideTime(int type) {
    // With a start of 5000, an end of 12000, 1000 in and 1500 out, the four answers are 5000,
    // 6000, 12000 and 13500. The in transition lies inside the slide's span, the out transition
    // after it.
    switch (type) {
    case kSlideStart:
        return FStart;
    case kSlideInEnd:
        return FStart + FInLength;
    case kSlideEnd:
        return FEnd;
    case kSlideOutEnd:
        return FEnd + FOutLength;
    default:
        ReportAssertion("Unknown slide time", __FILE__, __LINE__);
        return 0;
    }
}

void TVrxSlide::SetTime(double t, bool recursive) {
    // The time passed in is show time. The local time counts from the slide's start, and the saved
    // one is what Preload returns the tree to.
    FLocalTime = t - FStart;
    FSavedTime = t;
    TVrxObject::SetTime(t, recursive);
}

void TVrxSlide::SetTimeAndLayout(double t, bool recursive) {
    // Skips a repeated layout only while nothing has changed. The layout time is recorded after
    // the base call, so a layout that throws is not taken for a finished one.
    if (t == FLayoutTime && !IsChanged())
        return;
    TVrxObject::SetTimeAndLayout(t, recursive);
    FLayoutTime = t;
}

void TVrxSlide::UpdateLayout(bool recursive) {
    TViewRecord view;
    FHost->GetView(view);
    // The camera stands in output pixels.
    const double d = -double(view.Camera.Z);
    const double height = double(FHeight) * FOutputScale.Y;
    // The factor grows with the camera's distance in relation to the output height: at a distance
    // equal to the height it is the default, at twice the height it is double. A camera on or
    // behind the screen plane, or a slide without height, gets the default. It is set before
    // Preload, whose layouts use it.
    FDepthFactor = d > 0 && height > 0 ? float(d * kDefaultDepthFactor / height) : kDefaultDepthFactor;
    // Preload lays out the tree itself, and the flag keeps those layouts from starting it again.
    if (!FInsidePreload)
        Preload(false);
    TVrxObject::UpdateLayout(recursive);
}

TVrxObject* TVrxSlide::GetMainImage() {
    WideString name;
    TSize size;
    return FindMainImageOf(this, name, size);
}

// ---- preload

void TVrxSlide::Preload(bool remeasure) {
    if (FPreloaded && !remeasure)
        return;
    // Set before any work, so a nested call without remeasure returns at once.
    FPreloaded = true;
    const double saved = FSavedTime;
    std::vector<double> times;
    if (FProps)
        CollectKeyFrameTimes(FProps.get(), times);
    // The measures only ever grow, and the depth only shrinks, so a re-measure has to start from
    // fresh values to notice smaller objects.
    ForEachDescendant(this, [](TVrxObject* o) {
        o->LargestWidth = 0;
        o->LargestHeight = 0;
        o->SmallestDepth = 1000000;
    });
    FInsidePreload = true;
    for (double t : times) {
        // Called on the base class, because the slide's own override could skip the pass when the
        // time matches the last layout. Key frame times are relative, hence the added start.
        TVrxObject::SetTimeAndLayout(t + FStart, true);
        // A stop request ends only the measuring. The tree is still put back to its saved time,
        // and the sizes found so far are used.
        if (FHost->ShouldStop())
            break;
        ForEachDescendant(this, [this](TVrxObject* o) { MeasureTree(o); });
    }
    TVrxObject::SetTimeAndLayout(saved, true);
    FInsidePreload = false;
    // The base call does not record the layout time, so it is noted here and the next request for
    // the same time need not lay out again.
    FLayoutTime = saved;

    const double scaleX = FProps ? FProps->Value(kFieldScaleX) : 0;
    const double scaleY = FProps ? FProps->Value(kFieldScaleY) : 0;
    // The slide is not among its own descendants. Scales are percentages: scale 100, output scale
    // 1.5 and width 1280 give 1920 pixels.
    SetPixelSize(
        this,
        FloatPoint(float(scaleX * FOutputScale.X * FWidth * 0.01), float(scaleY * FOutputScale.Y * FHeight * 0.01)),
        remeasure);
    TViewRecord view;
    FHost->GetView(view);
    ForEachDescendant(this, [&](TVrxObject* o) { ApplyPixelSizes(o, view.Camera.Z, remeasure); });
}

// Measures this one object at the current time; Preload does the walking. The longer of two
// opposite edges counts, reduced by the frame percentage, and the smallest z is that of the corner
// nearest the camera. An object without properties keeps a size of 0.
void TVrxSlide::MeasureTree(TVrxObject* object) {
    const std::array<TVector3, 4> c = object->CornerPoints();
    const double frame = object->Props() ? object->Props()->Value(kFieldFrameS) * 0.01 : 0;
    object->LargestWidth = std::max(object->LargestWidth, frame * std::max(Distance(c[0], c[1]), Distance(c[2], c[3])));
    object->LargestHeight =
        std::max(object->LargestHeight, frame * std::max(Distance(c[0], c[3]), Distance(c[1], c[2])));
    for (const TVector3& corner : c)
        object->SmallestDepth = std::min(object->SmallestDepth, double(corner.Z));
}

// Turns world sizes into pixels at the object's nearest depth. With the camera at -1000, a depth
// of -500 gives 1 / (1 - 0.5) = 2, and a depth of 500 gives 1 / 1.5, about 0.67. An object
// reaching the camera's plane keeps factor 1, which avoids a division by zero or a negative size.
void TVrxSlide::ApplyPixelSizes(TVrxObject* object, float cameraZ, bool remeasure) {
    // A camera on the screen plane or behind it gives no perspective.
    const double factor =
        cameraZ < 0 && object->SmallestDepth > cameraZ ? 1 / (1 - object->SmallestDepth / cameraZ) : 1;
    SetPixelSize(object, FloatPoint(float(object->LargestWidth * factor), float(object->LargestHeight * factor)),
                 remeasure);
}

// ---- drawing

void TVrxSlide::SetSecondBackground(const TSlideBackground& background, float mix) {
    FSecondBackground = background;
    FSecondMix = mix;
    FChanged = true;
}

void TVrxSlide::SetSourceSlides(TVrxSlide* first, TVrxSlide* second) {
    // A null argument keeps the source set before; it does not clear it.
    if (first)
        FSources[0] = first;
    if (second)
        FSources[1] = second;
}

void TVrxSlide::DrawSource(TDeviceDrawer* drawer, TVrxSlide* source) {
    if (!source)
        return;
    const TFloatPoint shift = drawer->Shift();
    // On an effect slide the sources are drawn without the drawer's shift, which is put back
    // afterwards for the items that follow. Only the source's children are drawn, since its
    // background is painted by DrawBackgrounds.
    if (FEffectSlide)
        drawer->SetShift({0, 0});
    for (int i = 0; i < source->ChildCount(); ++i)
        drawer->DrawItem(source->Child(i));
    if (FEffectSlide)
        drawer->SetShift(shift);
}

void TVrxSlide::DrawBackgrounds(TDeviceDrawer* drawer) {
    // A mix of 0.25 gives 255 - 191 = 64. The clamp keeps the result within a byte.
    const auto alpha2 = uint8_t(255 - std::lround((1 - std::clamp(FSecondMix, 0.0f, 1.0f)) * 255));
    // The second source goes into a layer with its background, mixed in over the first; a drawer
    // without layers mixes in the second background alone.
    auto* layers = FSources[1] ? dynamic_cast<T3DDrawer*>(drawer) : nullptr;
    TRenderTargetTexture* layer = layers ? layers->BeginLayer() : nullptr;
    if (layer) {
        DrawBackground(drawer, FSecondBackground, 255);
        DrawSource(drawer, FSources[1]);
        // Ends drawing into the layer. Without this the first background would land in the layer
        // too.
        layers->Screen()->SetRenderTarget(nullptr);
    }
    DrawBackground(drawer, FBackground, 255);
    DrawSource(drawer, FSources[0]);
    if (layer)
        layers->DrawLayer(layer, alpha2);
    else
        DrawBackground(drawer, FSecondBackground, alpha2);
}

void TVrxSlide::Draw(TDeviceDrawer* drawer) {
    if (!TransparentBg())
        DrawBackgrounds(drawer);
    SaveState(false);
    int first = 0;
    // In an effect pass over a transparent background, drawing starts after the first stopper:
    // with five children and the third a stopper, only the last two are drawn. Without a stopper
    // all are drawn.
    if (drawer->IsEffectPass() && TransparentBg()) {
        for (int i = 0; i < ChildCount(); ++i)
            if (Child(i)->DrawToFoneStopper()) {
                first = i + 1;
                break;
            }
    }
    for (int i = first; i < ChildCount(); ++i)
        drawer->DrawItem(Child(i));
}

void TVrxSlide::DrawBackground(TDeviceDrawer* drawer, const TSlideBackground& background, uint8_t alpha) {
    // Returns before the picture is looked up, so a second background at mix 0 costs no decoding.
    if (alpha == 0)
        return;
    if (background.Style == kBackgroundImage) {
        TFloatPoint drawn;
        TImage* image = BackgroundImage(background, drawn);
        if (!image || drawn.X <= 0 || drawn.Y <= 0)
            return;
        const float pw = float(image->Params.Width), ph = float(image->Params.Height);
        TImageDrawParams record;
        record.Opacity = alpha / 255.0f * 100;
        // The scaled axes are the world size of one picture pixel, so a 640-pixel picture drawn
        // 1280 wide gets a factor of 2.
        const TVector3 axisX = Scaled(FFrame.AxisX, drawn.X / pw);
        const TVector3 axisY = Scaled(FFrame.AxisY, drawn.Y / ph);
        // The count is of tiles on either side of a centred one. A width of 1000 with tiles of 300
        // gives 1.67, rounded up to 2, so five tiles span 1500. The limit is applied before the
        // conversion to int, which a tiny tile size could otherwise overflow.
        const int nx = int(std::min<double>(kMaxTilesPerSide, std::ceil(FWidth / drawn.X / 2)));
        const int ny = int(std::min<double>(kMaxTilesPerSide, std::ceil(FHeight / drawn.Y / 2)));
        const float cx = FLeft + FWidth / 2, cy = FTop + FHeight / 2;
        for (int j = -ny; j <= ny; ++j)
            for (int i = -nx; i <= nx; ++i)
                drawer->DrawImage3D(image, Frame3DToWorld(FFrame, Vector3(cx + i * drawn.X, cy + j * drawn.Y, 0)),
                                    FloatPoint(pw / 2, ph / 2), axisX, axisY, TFloatRect{0, 0, pw, ph}, record);
        return;
    }
    // The margin of 2 carries the fill past the slide's edges.
    const std::array<TVector3, 4> c = CornerPoints(2);
    TQuadFill fill;
    // Any style other than solid and horizontal gradient is filled as a vertical gradient.
    fill.Kind = background.Style == kBackgroundSolid       ? kFillSolid
                : background.Style == kBackgroundHGradient ? kFillHGradient
                                                           : kFillVGradient;
    // Alpha 64 over colour $102030 makes $40102030.
    fill.Color1 = uint32_t(alpha) << 24 | background.Color1;
    fill.Color2 =
        uint32_t(alpha) << 24 | (background.Style == kBackgroundSolid ? background.Color1 : background.Color2);
    drawer->DrawFilledQuad3D(c[0], FloatPoint(0, 0), Sub(c[1], c[0]), Sub(c[3], c[0]), fill);
}

TImage* TVrxSlide::BackgroundImage(const TSlideBackground& background, TFloatPoint& drawnSize) {
    char size[32];
    // The size is part of the cache name because the stored picture may have been halved to suit
    // it: the same file at 50 and at 100 needs two entries.
    std::snprintf(size, sizeof size, "%.6g", double(background.Size));
    const WideString name = WideString(u"SlideBg: ") + WideString(size, size + std::char_traits<char>::length(size)) +
                            u":" + background.File;
    // At 100 the picture covers the slide and keeps its proportions. An 800 x 600 picture on a
    // 1600 x 900 slide is fitted by width and drawn 1600 x 1200; at size 50 it is 800 x 600 and
    // gets tiled.
    auto drawn = [&](float iw, float ih) {
        if (iw <= 0 || ih <= 0 || FHeight <= 0)
            return FloatPoint(0, 0);
        if (FWidth / FHeight >= iw / ih) {
            const float w = FWidth * background.Size / 100;
            return FloatPoint(w, w * ih / iw);
        }
        const float h = FHeight * background.Size / 100;
        return FloatPoint(h * iw / ih, h);
    };
    for (auto& [cachedName, image] : FBackgroundImages)
        if (cachedName == name) {
            // An empty entry records a picture that has no placeholder either. The drawn size is
            // left untouched whenever nil is returned.
            if (!image)
                return nullptr;
            drawnSize = drawn(float(image->Params.Width), float(image->Params.Height));
            return image.get();
        }
    TRef<TImage> loaded = FHost->Accessor()->LoadImage(background.File);
    TBitmap* bitmap = LoadedBitmap(loaded.get(), background.File);
    if (!bitmap) {
        // Its placeholder stands for it until the slide is loaded again, so that a damaged
        // picture is not decoded again on every frame.
        loaded = MakePlaceholderImage(background.File, true, false);
        bitmap = loaded ? loaded->GetBitmap() : nullptr;
        if (!bitmap) {
            RememberBackground(name, {});
            return nullptr;
        }
    }
    drawnSize = drawn(float(bitmap->Width), float(bitmap->Height));
    auto halvable = [&](int32_t w, int32_t h) {
        // Halving stops before either side drops below the drawn size: 4000 x 3000 drawn at 1600 x
        // 1200 becomes 2000 x 1500 and stays there. The tests against 1 end the loop when the
        // drawn size is 0, since a side of 1 halves to 1 again.
        return w > 1 && h > 1 && w >= 2 * drawnSize.X && h >= 2 * drawnSize.Y;
    };
    // A picture at its drawn size is used as the accessor decoded it; only a halved one is copied.
    if (halvable(bitmap->Width, bitmap->Height)) {
        TRef<TSysBitmap> picture(CreateSysBitmap(bitmap->Width, bitmap->Height, PixelFormatR8G8B8));
        picture->Draw(TRect{0, 0, bitmap->Width, bitmap->Height}, bitmap, 0, 0, 0);
        while (halvable(picture->Width, picture->Height)) {
            TRef<TSysBitmap> half(
                CreateSysBitmap((picture->Width + 1) / 2, (picture->Height + 1) / 2, PixelFormatR8G8B8));
            StretchBilinear24(picture.get(), half.get());
            picture = std::move(half);
        }
        // Detach hands the bitmap on instead of releasing it at the end of the block.
        loaded.Reset(BitmapToImageHook(picture.Detach(), true, name));
    }
    return RememberBackground(name, std::move(loaded));
}

TImage* TVrxSlide::RememberBackground(const WideString& name, TRef<TImage> image) {
    // Two entries let both backgrounds of a mix stay cached; with one they would push each other
    // out on every frame. The oldest entry goes first, and a returned image belongs to this list,
    // so it may be gone once two further names have been added.
    if (FBackgroundImages.size() >= 2)
        FBackgroundImages.pop_front();
    FBackgroundImages.emplace_back(name, std::move(image));
    return FBackgroundImages.back().second.get();
}

// ---- devices

void TVrxSlide::PrepareDevice(TDeviceDrawer* drawer) {
    if (!drawer->IsReady() || FPreparedOn == drawer)
        return;
    try {
        // The layout comes first because the background's drawn size depends on the slide's size.
        UpdateLayout(true);
        if (FBackground.Style == kBackgroundImage) {
            TFloatPoint drawn;
            if (TImage* image = BackgroundImage(FBackground, drawn))
                drawer->PrepareImage(image, TImageDrawParams{});
        }
        TVrxObject::PrepareDevice(drawer);
        PrepareCustomTransition(drawer);
    } catch (...) {
        LogCurrentException("Preparing a slide");
    }
    // Set after a failure as well, so a slide that cannot be prepared is not tried again on each
    // call for the same drawer.
    FPreparedOn = drawer;
}

void TVrxSlide::PrepareCustomTransition(TDeviceDrawer* drawer) {
    if (!FTransition || !FTransition->Effect || FTransition->Effect->Kind != kEffectCustom)
        return;
    const TRect clip = drawer->GetClipRect();
    // The filter is made once and kept with the transition; later calls only give it the current
    // clip rectangle.
    if (!FTransition->DrawFilter)
        FTransition->DrawFilter = FTransition->MakeFilter(clip, this, drawer->FixedSizeMode);
    auto* effect = dynamic_cast<TSlideEffFilter*>(FTransition->DrawFilter.get());
    if (!effect)
        return;
    effect->ClipRect = clip;
    effect->SetProgress(effect->Progress());
    effect->PrepareDevice(drawer);
}

void TVrxSlide::ReleaseDeviceResources(TDeviceDrawer* drawer) {
    for (auto& entry : FBackgroundImages)
        drawer->ReleaseImage(entry.second.get());
    TVrxObject::ReleaseDeviceResources(drawer);
    // Lets the next PrepareDevice do its work again, even on the same drawer.
    FPreparedOn = nullptr;
}

// ---- mouse

namespace {

void ResetStates(TVrxObject* object) {
    if (auto* button = dynamic_cast<TVrxButton*>(object))
        button->SetState(0);
    else if (auto* text = dynamic_cast<TVrxText*>(object))
        text->SetState(kTextNormal);
}

// The button and the texts it holds.
void SetButtonState(TVrxButton* button, uint8_t state) {
    button->SetState(state);
    for (int i = 0; i < button->ChildCount(); ++i)
        if (auto* text = dynamic_cast<TVrxText*>(button->Child(i)))
            text->SetState(state);
}

} // namespace

void TVrxSlide::ResetHover() {
    ForEachDescendant(this, ResetStates);
}

TVrxObject* TVrxSlide::MouseEvent(uint32_t shift, float x, float y, int32_t kind, int32_t button, WideString& action,
                                  bool enabled) {
    // Comes before every return, so an object the pointer has left loses its highlight even when
    // the event is then ignored.
    ResetHover();
    action.clear();
    if (!enabled || (shift != 0 && shift != kShiftLeftHeld))
        return nullptr;
    TFloatPoint local;
    // Objects transparent for clicks are passed over, and the search goes on to those beneath
    // them.
    TVrxObject* hit = FindObjectAt(
        FloatPoint(x, y), [](TVrxObject* o) { return !o->TranspForClick(); }, local);
    if (!hit)
        return nullptr;
    const bool hasAction = ParseActionText(hit->Action()).Kind != akNone;
    auto* asButton = dynamic_cast<TVrxButton*>(hit);
    auto* asText = dynamic_cast<TVrxText*>(hit);
    if (hasAction && (asButton || asText)) {
        auto setState = [&](uint8_t state) {
            if (asButton)
                SetButtonState(asButton, state);
            else
                asText->SetState(state);
        };
        if (kind == kMouseMove) {
            setState(shift == kShiftLeftHeld ? 2 : 1);
        } else if (kind == kMouseDown && button == kMouseLeft) {
            setState(2);
            hit->SetPressed(true);
        } else if (kind == kMouseUp && button == kMouseLeft) {
            setState(1);
            // The action is given only when the object under the release was also the one pressed.
            // Pressing one object and releasing over another that was not pressed yields none.
            if (hit->Pressed())
                action = hit->Action();
            hit->SetPressed(false);
        }
        return hit;
    }
    // Objects without button or text states, or without an action, only track the press, and here
    // every mouse button counts.
    if (kind == kMouseDown) {
        hit->SetPressed(true);
    } else if (kind == kMouseUp) {
        if (hit->Pressed())
            action = hit->Action();
        hit->SetPressed(false);
    }
    return hit;
}
