/*
 * Implements the base behaviour of a tree of show objects, and the slide host that turns image
 * names into pictures. Loading builds one object per child of the animated properties and keeps
 * objects whose properties survived a reload. After that, time comes first and layout second: the
 * evaluated fields become a world matrix, a 3D frame and a local rectangle, each built on the
 * parent's. Drawing, hit testing and change detection read that result, and drawing ends by saving
 * the state the next layout is compared with. The host resolves prefixed names to buttons,
 * shadows, texts, masks and placeholders through a hook in the file source.
 */
#include "show/zvVrxObjects4.h"

#include "base/zpAssertions.h"
#include "base/zpLoadCallBack.h"
#include "base/zvIni.h"
#include "base/zvIniValues.h"
#include "base/zvLog.h"
#include "imaging/ShadowGenerator2.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysResizeRect.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"
#include "show/zvShadow.h"
#include "show/zvTextBitmapStore.h"
#include "show/zvVrxObjectFactory.h"
#include "text/zvTextProducer2.h"
#include "text/zvTextVectorizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// While this is nil, BuildChildren creates no new objects and can keep only those that exist
// already.
TVrxObjectFactory VrxObjectFactoryHook = nullptr;

// The largest uniform scale at which size still fits into bounds: 400 x 300 in 1920 x 1080 gives
// min(4.8, 3.6) = 3.6. An empty size gives 0 instead of a division by zero.
float FitScale(const TFloatPoint& bounds, const TFloatPoint& size) {
    if (size.X == 0 || size.Y == 0)
        return 0;
    return std::min(bounds.X / size.X, bounds.Y / size.Y);
}

// Integer division makes this a whole factor, rounded down: 300 x 300 in 1000 x 700 gives min(3,
// 2) = 2. A size larger than the bounds gives 0.
int32_t FitScaleInt(const TSize& bounds, const TSize& size) {
    if (size.Width == 0 || size.Height == 0)
        return 0;
    return std::min(bounds.Width / size.Width, bounds.Height / size.Height);
}

// Matrices are stored row by row and applied to row vectors, so in the product a acts first and b
// second. LayoutWithScales relies on this when it passes the object's own matrix before the
// parent's.
TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b) {
    TMatrix3 result{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[size_t(i * 3 + j)] = a[size_t(i * 3)] * b[size_t(j)] + a[size_t(i * 3 + 1)] * b[size_t(3 + j)] +
                                        a[size_t(i * 3 + 2)] * b[size_t(6 + j)];
    return result;
}

// The vector stands on the left, so the rows of m are the images of the axes: (1, 0, 0) yields
// m[0], m[1], m[2].
TVector3 VectorTimesMatrix3(const TVector3& v, const TMatrix3& m) {
    return Vector3(v.X * m[0] + v.Y * m[3] + v.Z * m[6], v.X * m[1] + v.Y * m[4] + v.Z * m[7],
                   v.X * m[2] + v.Y * m[5] + v.Z * m[8]);
}

namespace {

// Stands in for the parent frame of a root object. It is static because GetParentTransform returns
// a reference, which must outlive the call.
const TFrame3D& IdentityFrame() {
    static const TFrame3D frame = [] {
        TFrame3D f;
        InitFrame3D(f, {}, Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
        return f;
    }();
    return frame;
}

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

bool SameRect(const TFloatRect& a, const TFloatRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The object's own rotation and scale, as row vectors.
TMatrix3 OwnMatrix(double sx, double sy, double ax, double ay, double az) {
    const double sX = std::sin(Radians(ax)), cX = std::cos(Radians(ax));
    const double sY = std::sin(Radians(ay)), cY = std::cos(Radians(ay));
    const double sZ = std::sin(Radians(az)), cZ = std::cos(Radians(az));
    // Each row is the image of one axis. The X row is scaled by sx, the Y and Z rows both by sy.
    // With only az = 90 the X axis becomes (0, sx, 0) and the Y axis (-sy, 0, 0).
    return {float(sx * cY * cZ),
            float(sx * cY * sZ),
            float(sx * sY),
            float(sy * (sX * sY * cZ - cX * sZ)),
            float(sy * (sX * sY * sZ + cX * cZ)),
            float(-sy * sX * cY),
            float(-sy * (cX * sY * cZ + sX * sZ)),
            float(sy * (sX * cZ - cX * sY * sZ)),
            float(sy * cX * cY)};
}

// The colour group's fraction, and whether it moves between two key frames with filters.
double ColorFraction(TVrxObjectProps* props, bool& graded) {
    // Set before the early return, so the caller finds a defined value without props too.
    graded = false;
    if (!props)
        return 0;
    const TGroupSegment& segment = props->Group(kGroupColor);
    const int n = props->KeyFrameCount();
    // The index checks must stay in front of the KeyFrame calls: a segment may lie outside the
    // present key frames, and the short circuit keeps such an index from being used. First <= Last
    // means that at least one key frame defines the group.
    graded = segment.First <= segment.Last && segment.Lower != segment.Upper && segment.Lower >= 0 &&
             segment.Upper >= 0 && segment.Lower < n && segment.Upper < n &&
             props->KeyFrame(segment.Lower)->Filters() && props->KeyFrame(segment.Upper)->Filters();
    return segment.T;
}

// The order is significant: ReadProperties stores the index found here directly as the mode.
constexpr std::u16string_view kFitNames[] = {u"None", u"PlaceInto", u"Cover"};
constexpr std::u16string_view kModeNames[] = {u"Absolute", u"Percent"};

} // namespace

// ---- TVrxObject

void TVrxObject::Create(TVrxObject* parent, TVrxObjectProps* props) {
    // The props are shared, while the object enters the parent's list itself; that is why
    // BuildChildren does not append what the factory returns. SetDefaults comes last, when parent,
    // props and name are already in place.
    FParent = parent;
    FProps = TRef<TVrxObjectProps>::Share(props);
    if (props)
        props->SetObject(this);
    if (parent)
        parent->FChildren.emplace_back(this);
    if (props)
        FName = props->Name();
    SetDefaults();
}

TVrxObject::TVrxObject() = default;
TVrxObject::~TVrxObject() = default;

void TVrxObject::Dispose() {
    FColorGrades.clear();
    // The children are moved out and lose their parent link before they are released. Otherwise a
    // child disposed here would look for itself in the list that is being taken apart.
    std::vector<TRef<TVrxObject>> children = std::move(FChildren);
    for (TRef<TVrxObject>& child : children)
        child->FParent = nullptr;
    children.clear();
    // The back link is cleared only while it still points here; another object may have taken over
    // the display of these props.
    if (FProps && FProps->Object() == this)
        FProps->SetObject(nullptr);
    FProps.Reset();
    if (FParent) {
        // Only reached when someone else held the last reference: the parent's entry is ours.
        auto& siblings = FParent->FChildren;
        // Detach empties the entry without releasing a reference. Erasing it as it is would
        // release this object again in the middle of its own disposal.
        for (TRef<TVrxObject>& sibling : siblings)
            if (sibling.get() == this)
                sibling.Detach();
        std::erase_if(siblings, [](const TRef<TVrxObject>& entry) { return !entry; });
        FParent = nullptr;
    }
    TDrawItem::Dispose();
}

// Looks at the object and its descendants without resetting anything; the flags stay set until
// SaveState clears them.
bool TVrxObject::IsChanged() {
    if (FChanged || FLayoutChanged)
        return true;
    return std::any_of(FChildren.begin(), FChildren.end(), [](const TRef<TVrxObject>& c) { return c->IsChanged(); });
}

// The field is a fraction of the slide width, so the blur grows with the output: 0.01 on a slide
// 1920 wide gives 19.2.
double TVrxObject::GetBlur() {
    TVrxSlideHost* host = GetHost();
    return host && FProps ? host->GetSlideSize().Width * double(FProps->Value(kFieldBlur)) : 0;
}

void TVrxObject::AfterDraw(TDeviceDrawer* drawer) {
    for (TRef<TVrxObject>& child : FChildren)
        child->AfterDraw(drawer);
}

// The field is a percentage of the scale handed down from above: 50 at a scale of 100 gives 50.
// The parent's own opacity field does not enter here, because GetOpacityScale passes on the
// parent's scale and not its opacity.
double TVrxObject::GetOpacity() {
    return FProps ? GetOpacityScale() * FProps->Value(kFieldOpacity) / 100 : 0;
}

// This query and the similar ones below climb the parent chain and end in a neutral value at a
// root. Any other answer has to come from an ancestor whose class answers for itself.
double TVrxObject::GetOpacityScale() {
    return FParent ? FParent->GetOpacityScale() : 100;
}

float TVrxObject::GetDepthFactor() {
    return FParent ? FParent->GetDepthFactor() : 1;
}

bool TVrxObject::IsEffectSlide() {
    return FParent && FParent->IsEffectSlide();
}

int32_t TVrxObject::GetSlideIndex() {
    return FParent ? FParent->GetSlideIndex() : 0;
}

int32_t TVrxObject::GetLoopIndex() {
    return FParent ? FParent->GetLoopIndex() : 0;
}

TVrxObject* TVrxObject::GetMainImage() {
    return FParent ? FParent->GetMainImage() : nullptr;
}

bool TVrxObject::IsInsidePreload() {
    return FParent && FParent->IsInsidePreload();
}

void TVrxObject::RunPreload() {
    if (FParent)
        FParent->RunPreload();
}

double TVrxObject::GetSlideTime(int type) {
    return FParent ? FParent->GetSlideTime(type) : 0;
}

TFloatPoint TVrxObject::GetParentSize() {
    return FParent ? FParent->Size() : TFloatPoint{};
}

const TFrame3D& TVrxObject::GetParentTransform() {
    return FParent ? FParent->FFrame : IdentityFrame();
}

TVrxSlideHost* TVrxObject::GetHost() {
    return FParent ? FParent->GetHost() : nullptr;
}

int TVrxObject::IndexInParent() const {
    if (!FParent)
        return -1;
    for (size_t i = 0; i < FParent->FChildren.size(); ++i)
        if (FParent->FChildren[i].get() == this)
            return int(i);
    return -1;
}

// Nil when the props, their block or the key is absent. ReadProperties hands that nil to the value
// readers together with the default for the key.
TIniItem* TVrxObject::FindKey(std::u16string_view key) const {
    TIniObject* block = FProps ? FProps->Block() : nullptr;
    return block ? block->FindItem(key) : nullptr;
}

// An unchanged size must not set FChanged, or repeated calls with the same size would keep
// IsChanged true.
void TVrxObject::SetSize(float width, float height) {
    if (width == FWidth && height == FHeight)
        return;
    FWidth = width;
    FHeight = height;
    FChanged = true;
}

// ---- loading

void TVrxObject::ReadProperties() {
    int fit = TIniItem::GetEnumIndex(FindKey(u"FitMode"), kFitNames, kFitPlaceInto, true);
    if (fit == 0) {
        GetLog()->Write(u"FitMode \"None\" is not supported; the object is placed into its parent");
        fit = kFitPlaceInto;
    }
    FFitMode = uint8_t(fit);
    FPosMode = uint8_t(TIniItem::GetEnumIndex(FindKey(u"PosMode"), kModeNames, kModePercent, true));
    FCenterMode = uint8_t(TIniItem::GetEnumIndex(FindKey(u"CenterMode"), kModeNames, kModePercent, true));
    if (FCenterMode == kModeAbsolute) {
        GetLog()->Write(u"CenterMode \"Absolute\" is not supported; the centre is read in percent");
        FCenterMode = kModePercent;
    }
    // An object named "Splitter" has this set even when its key says no.
    FDrawToFoneStopper = TIniItem::GetBoolean(FindKey(u"DrawToFoneStopper"), false) || FName.View() == "Splitter";
    FTranspForClick = TIniItem::GetBoolean(FindKey(u"TranspForClick"), false);
    FTreeNode = TIniItem::GetBoolean(FindKey(u"TreeNode"), true);
    const bool isText = FProps && FProps->Kind() == kObjectText;
    // Text objects have a shadow unless the block turns it off; other kinds need the key to get
    // one.
    FShadow.Enabled = TIniItem::GetBoolean(FindKey(u"ShadowEnable"), isText);
    FShadow.Size = float(TIniItem::GetFloat(FindKey(u"ShadowSize"), 16));
    // Drops the top byte, so 0xFF102030 is kept as 0x102030. The shadow's opacity has its own key.
    FShadow.Color = ParseColor(TIniItem::GetValueBytes(FindKey(u"ShadowColor")), 0) & 0xFFFFFF;
    FShadow.Opacity = float(TIniItem::GetFloat(FindKey(u"ShadowOpacity"), 59));
    FShadow.Distance = float(TIniItem::GetFloat(FindKey(u"ShadowDistance"), 1.5));
    FShadow.Angle = TIniItem::GetFloat(FindKey(u"ShadowAngle"), 45);
    FShadow.SpreadIndex = TIniItem::GetInteger(FindKey(u"ShadowSpreadIndex"), 0);
    FShadow.Shadow3D = TIniItem::GetBoolean(FindKey(u"3DShadow"), false);
    // Bit 0 hides the front, any value above 1 hides the back: 0 shows both sides, 1 hides the
    // front, 2 the back and 3 both.
    const int32_t hideMode = TIniItem::GetInteger(FindKey(u"HideMode"), 0);
    FHideFront = (hideMode & 1) != 0;
    FHideBack = hideMode > 1;
    FChildInvis = TIniItem::GetBoolean(FindKey(u"ChildInvis"), false);
    FAction = TIniItem::GetString(FindKey(u"Action"));
}

void TVrxObject::BuildChildren() {
    // The old list keeps the existing objects alive while the new one is filled in the order of
    // the props. That order matters beyond loading, since it is also the order of drawing and,
    // reversed, of hit testing.
    std::vector<TRef<TVrxObject>> old = std::move(FChildren);
    FChildren.clear();
    for (int i = 0; FProps && i < FProps->ChildCount(); ++i) {
        TVrxObjectProps* childProps = FProps->Child(i);
        if (TVrxObject* existing = childProps->Object()) {
            // An object is reused only if it was a child of this one. When the props are displayed
            // by an object from elsewhere, the code falls through and creates a new one.
            auto found =
                std::find_if(old.begin(), old.end(), [&](const TRef<TVrxObject>& o) { return o.get() == existing; });
            if (found != old.end()) {
                // Moving the reference leaves an empty entry behind, so the old list releases just
                // the objects that were not taken over.
                FChildren.push_back(std::move(*found));
                existing->Load(true);
                continue;
            }
        }
        // Props of an unknown kind get no object, so indexes in FChildren may differ from those of
        // the props' children.
        if (childProps->Kind() == kObjectNone || !VrxObjectFactoryHook)
            continue;
        if (TVrxObject* child = VrxObjectFactoryHook(childProps->Kind(), this, childProps))
            child->Load(false);
    }
    // Objects whose properties left the tree go with the old list.
}

void TVrxObject::Load(bool /*reuse*/) {
    // Building the children loads them as well, so one call on the root loads the whole tree, each
    // object's own properties before those of its children.
    ReadProperties();
    BuildChildren();
}

// ---- time and layout

void TVrxObject::SetTime(double t, bool recursive) {
    // t is on the clock of the show, while the props count from the slide start. They are
    // evaluated without their children because each child object evaluates its own props in the
    // loop below.
    const double start = GetSlideTime(kSlideStart);
    if (FProps)
        FProps->Evaluate(t - start, false);
    if (recursive)
        for (TRef<TVrxObject>& child : FChildren)
            child->SetTime(t, true);
    const double delta1 = FProps ? FProps->DeltaTime1() : 0;
    const double delta2 = FProps ? FProps->DeltaTime2() : 0;
    // The tolerance makes both ends inclusive despite rounding. With a start of 5000, deltas of
    // 200 and 500 and an out end of 9000 the object is visible from 5200 to 8500.
    const bool visible = t - (start + delta1) > -0.00001 && t - (GetSlideTime(kSlideOutEnd) - delta2) < 0.00001;
    // LayoutWithScales does not compare the visibility, so a change has to be noted here or an
    // appearing object would not count as changed.
    if (visible != FVisible)
        FLayoutChanged = true;
    FVisible = visible;
}

double TVrxObject::FitFactor() {
    const TFloatPoint parent = GetParentSize();
    if (FWidth == 0 || FHeight == 0)
        return 0;
    if (FFitMode == kFitCover) {
        // The inverse of the smaller ratio is the larger scale, which fills the parent in both
        // directions. A 400 x 300 object in an 800 x 450 parent gets 1 / min(0.5, 0.667) = 2,
        // where placing it inside gives min(2, 1.5) = 1.5. The check turns the infinite ratio of
        // an empty parent into 0.
        const double m = std::min(double(FWidth) / parent.X, double(FHeight) / parent.Y);
        return m > 0 && std::isfinite(m) ? 1 / m : 0;
    }
    return FitScale(parent, FloatPoint(FWidth, FHeight));
}

void TVrxObject::UpdateLayout(bool recursive) {
    // Needs the field values of a preceding SetTime and a parent that is already laid out, which
    // is why the recursion goes from parent to child. The scale fields are percentages: 50 with a
    // fit of 1.5 and an output scale of 1 gives 0.75.
    const double k = FitFactor();
    const TFloatPoint output = OutputScale();
    const double sx = FProps ? FProps->Value(kFieldScaleX) * k * output.X * 0.01 : 0;
    const double sy = FProps ? FProps->Value(kFieldScaleY) * k * output.Y * 0.01 : 0;
    LayoutWithScales(sx, sy);
    if (recursive)
        for (TRef<TVrxObject>& child : FChildren)
            child->UpdateLayout(true);
}

void TVrxObject::LayoutWithScales(double sx, double sy) {
    FScaleX = sx;
    FScaleY = sy;
    auto value = [this](int field) { return double(FProps ? FProps->Value(field) : 0); };
    const TMatrix3 own = OwnMatrix(sx, sy, value(kFieldAngleX), value(kFieldAngleY), value(kFieldAngle));
    // The matrix is stored without the depth factor, which goes only into the frame axes below.
    // Children multiply by this matrix, so a factor stored in it would be applied again at each
    // level.
    FWorldMatrix = FParent ? MultiplyMatrix3(own, FParent->FWorldMatrix) : own;
    const float depth = GetDepthFactor();
    auto axis = [&](int row) {
        return Vector3(FWorldMatrix[size_t(row * 3)], FWorldMatrix[size_t(row * 3 + 1)],
                       FWorldMatrix[size_t(row * 3 + 2)] * depth);
    };
    const TFloatPoint parent = GetParentSize();
    // In percent mode 100 means half the parent's size from the origin of its frame: 100 * 800 *
    // 0.005 = 400 for a parent 800 wide.
    TVector3 position = FPosMode == kModePercent ? Vector3(float(value(kFieldPosX) * parent.X * 0.005),
                                                           float(value(kFieldPosY) * parent.Y * 0.005), 0)
                                                 : Vector3(float(value(kFieldPosX)), float(value(kFieldPosY)), 0);
    // Z does not depend on the position mode; it is a percentage of half the parent's height, so
    // 100 in a parent 450 high gives 225.
    position.Z = float(value(kFieldPosZ) * parent.Y / 200);
    const TFrame3D oldFrame = FFrame;
    const float oldLeft = FLeft, oldTop = FTop;
    FFrameValid = InitFrame3D(FFrame, Frame3DToWorld(GetParentTransform(), position), axis(0), axis(1), axis(2));
    // The frame's origin is the point the object turns around, and the centre fields place the
    // rectangle about it. At 0 it is the middle; at 100 a width of 400 gives -200 - 200 = -400, so
    // the origin lies on the right edge.
    FLeft = float(-value(kFieldCenterX) * FWidth * 0.005 - FWidth / 2);
    FTop = float(-value(kFieldCenterY) * FHeight * 0.005 - FHeight / 2);
    // Has to follow InitFrame3D, since FaceShown reads the new frame. The parent's flag is taken
    // over, so a hidden face can hide the whole subtree below it.
    FHiddenByAncestor = (FChildInvis && !FaceShown()) || (FParent && FParent->FHiddenByAncestor);
    bool graded = false;
    const double fraction = ColorFraction(FProps.get(), graded);
    // Frame and rectangle are compared with the previous layout, the other values with those of
    // the last SaveState. The flag is only ever raised here, so a change survives further layouts
    // until it is saved. The colour fraction counts only while it blends two filter chains.
    if (GetOpacity() != FSavedOpacity || GetBlur() != FSavedBlur || !SameFrame3D(oldFrame, FFrame) ||
        oldLeft != FLeft || oldTop != FTop || !SameRect(FSourceRect, FSavedSource) ||
        (graded && fraction != FSavedColorFraction))
        FLayoutChanged = true;
}

void TVrxObject::SetTimeAndLayout(double t, bool recursive) {
    // The times of the subtree are set before any layout, because layout reads the evaluated
    // fields.
    SetTime(t, recursive);
    UpdateLayout(recursive);
}

void TVrxObject::SaveState(bool recursive) {
    // These are the reference values for the next LayoutWithScales. A value that is added to the
    // comparison there must be saved here too, or the object would keep reporting a change.
    FSavedOpacity = GetOpacity();
    FSavedBlur = GetBlur();
    FSavedSource = FSourceRect;
    bool graded = false;
    FSavedColorFraction = ColorFraction(FProps.get(), graded);
    FChanged = false;
    FLayoutChanged = false;
    if (FProps)
        FProps->MarkKeyFramesSeen();
    if (recursive)
        for (TRef<TVrxObject>& child : FChildren)
            child->SaveState(true);
}

// ---- shadow and colour grading

TShadowParams TVrxObject::ShadowKeyParams() const {
    // Colour, opacity, distance and angle of the shadow are left out, so objects that differ only
    // in these get equal parameters. A negative spread is clamped before the conversion, as -1
    // would become 4294967295 unsigned.
    TShadowParams params;
    params.FillAlpha = 255;
    params.AlphaFrom = params.AlphaTo = 255;
    params.GradientKind = 8;
    params.Blur = FShadow.Size;
    params.SpreadIndex = uint32_t(std::max(0, FShadow.SpreadIndex));
    params.Shadow3D = FShadow.Shadow3D;
    return params;
}

TColorGrade TVrxObject::ColorGradeParams(TDeviceDrawer* drawer) {
    TColorGrade grade;
    const int n = FProps ? FProps->KeyFrameCount() : 0;
    if (n == 0)
        return grade;
    const TGroupSegment& segment = FProps->Group(kGroupColor);
    if (segment.Lower < 0 || segment.Upper < 0 || segment.Lower >= n || segment.Upper >= n)
        return grade;
    // Without a key frame of the colour group no chain applies, only the lookup.
    const bool defined = segment.First <= segment.Last;
    auto chain = [&](int i) { return defined ? FProps->KeyFrame(i)->Filters() : nullptr; };
    TSysBitmap* lut = GetColorLookup();
    // A lookup bitmap takes precedence over the filters. Otherwise both ends of the segment use
    // the higher of their two kinds, so that their textures have the same form and can be blended
    // by the fraction.
    const int32_t mode = lut ? 3
                             : std::max(TObjectFilter::GetChainKind(chain(segment.Lower)),
                                        TObjectFilter::GetChainKind(chain(segment.Upper)));
    if (mode < kFilterPerChannel)
        return grade;
    // One slot per key frame, addressed by its index. Wrappers are kept between calls and given
    // the current chain, since the key frame at an index may have changed.
    FColorGrades.resize(size_t(n));
    auto prepared = [&](int i) {
        TRef<TColorGradeWrapper>& wrapper = FColorGrades[size_t(i)];
        if (!wrapper)
            wrapper = MakeRef<TColorGradeWrapper>(chain(i));
        else
            wrapper->SetFilter(chain(i));
        wrapper->Prepare(drawer, mode, lut);
        return wrapper->Texture();
    };
    grade.TextureA = prepared(segment.Lower);
    grade.TextureB = prepared(segment.Upper);
    grade.Fraction = segment.T;
    grade.Mode = mode == 3 ? 1 : 2;
    return grade;
}

// ---- geometry

TVector3 TVrxObject::CameraPosition() {
    // The view used when there is no host to replace it.
    TViewRecord view{Vector3(0, 0, -1)};
    if (TVrxSlideHost* host = GetHost())
        host->GetView(view);
    return view.Camera;
}

bool TVrxObject::FaceShown() {
    // The sign of the product of the normal and the line between origin and camera tells which
    // side is seen. It uses the camera's position and not a fixed direction, so an object may show
    // its other face just by moving sideways. Edge-on, at 0, counts as the front.
    const TVector3 normal = CrossVector3(FFrame.AxisX, FFrame.AxisY);
    const TVector3 toCamera = Vector3Delta(FFrame.Origin, CameraPosition());
    const double s = double(normal.X) * toCamera.X + double(normal.Y) * toCamera.Y + double(normal.Z) * toCamera.Z;
    return s >= 0 ? !FHideFront : !FHideBack;
}

// Draw and FindObjectAt share this test, so that an object takes clicks only where it is drawn.
bool TVrxObject::WouldDraw() {
    return FVisible && !FHiddenByAncestor && FaceShown();
}

std::array<TVector3, 4> TVrxObject::CornerPoints(float margin) {
    // The margin is given in world units but added to local coordinates, so it is divided by the
    // axis length: 10 along an axis of length 2 is 5 locally. The lower bound avoids a division by
    // zero when the object is scaled to nothing.
    const float dx = margin / std::max(1e-20f, std::hypot(FFrame.AxisX.X, FFrame.AxisX.Y, FFrame.AxisX.Z));
    const float dy = margin / std::max(1e-20f, std::hypot(FFrame.AxisY.X, FFrame.AxisY.Y, FFrame.AxisY.Z));
    const float l = FLeft - dx, t = FTop - dy, r = FLeft + FWidth + dx, b = FTop + FHeight + dy;
    return {Frame3DToWorld(FFrame, Vector3(l, t, 0)), Frame3DToWorld(FFrame, Vector3(r, t, 0)),
            Frame3DToWorld(FFrame, Vector3(r, b, 0)), Frame3DToWorld(FFrame, Vector3(l, b, 0))};
}

std::array<TFloatPoint, 4> TVrxObject::ScreenCornerPoints(float margin) {
    const TVector3 camera = CameraPosition();
    std::array<TFloatPoint, 4> result;
    const std::array<TVector3, 4> corners = CornerPoints(margin);
    for (size_t i = 0; i < 4; ++i)
        result[i] = ProjectToScreenPlane(corners[i], camera);
    return result;
}

// ---- drawing and devices

void TVrxObject::DrawSelf(TDeviceDrawer* /*drawer*/) {}

void TVrxObject::Draw(TDeviceDrawer* drawer) {
    if (WouldDraw()) {
        // A failure stays with this object: it is logged, and the children and the rest of the
        // slide are still drawn.
        try {
            DrawSelf(drawer);
        } catch (...) {
            LogCurrentException("Drawing a show object");
        }
    }
    // Also done for an object that was not drawn, or its change flags would stay set. It is not
    // recursive because the children go to the drawer one by one below, after their parent and
    // therefore on top of it.
    SaveState(false);
    for (TRef<TVrxObject>& child : FChildren)
        drawer->DrawItem(child.get());
}

void TVrxObject::PrepareDevice(TDeviceDrawer* drawer) {
    if (!drawer->IsReady())
        return;
    for (TRef<TVrxObject>& child : FChildren)
        child->PrepareDevice(drawer);
}

void TVrxObject::SendTimeMessage(TDeviceDrawer* drawer, double slideTime) {
    if (!drawer->IsReady())
        return;
    for (TRef<TVrxObject>& child : FChildren)
        child->SendTimeMessage(drawer, slideTime);
}

// Does not ask IsReady, unlike the two methods above, so the release reaches the children even
// when the drawer cannot draw.
void TVrxObject::ReleaseDeviceResources(TDeviceDrawer* drawer) {
    for (TRef<TVrxObject>& child : FChildren)
        child->ReleaseDeviceResources(drawer);
}

// ---- hit testing

bool TVrxObject::PointInside(const TFloatPoint& point, TFloatPoint& local) {
    if (!FFrameValid)
        return false;
    const TVector3 camera = CameraPosition();
    if (camera.Z == 0)
        return false;
    // The screen point is carried along the line of sight onto the object's plane and then into
    // its frame, so rotation, scale and perspective need no further handling. The local point is
    // written for a miss as well; the early returns leave it untouched.
    const TVector3 onPlane = ScreenPointToPlane(point, FFrame.Origin, FFrame.AxisX, FFrame.AxisY, camera);
    const TVector3 uv = WorldToFrame3D(FFrame, onPlane);
    local = FloatPoint(uv.X, uv.Y);
    return FLeft <= uv.X && uv.X <= FLeft + FWidth && FTop <= uv.Y && uv.Y <= FTop + FHeight;
}

TVrxObject* TVrxObject::FindObjectAt(const TFloatPoint& point, const THitFilter& filter, TFloatPoint& local) {
    // Runs against the drawing order, so the topmost object is found first: later children before
    // earlier ones, and children before their parent. An object the filter rejects does not end
    // the search; what lies beneath is still tried.
    for (auto child = FChildren.rbegin(); child != FChildren.rend(); ++child)
        if (TVrxObject* hit = (*child)->FindObjectAt(point, filter, local))
            return hit;
    // Only what is drawn takes a click; the children of an undrawn object are drawn and tested.
    if (FTranspForClick || !WouldDraw())
        return nullptr;
    if (PointInside(point, local) && (!filter || filter(this)))
        return this;
    return nullptr;
}

TVrxObject* TVrxObject::HitTest(const TFloatPoint& point, bool recursive, TFloatPoint& local) {
    // The plain test looks at the rectangle alone and ignores visibility, hidden faces and
    // TranspForClick; the recursive search respects them.
    if (recursive)
        return FindObjectAt(point, {}, local);
    return PointInside(point, local) ? this : nullptr;
}

// ---- TVrxSlideHost

void TVrxSlideHost::Create(TFileAccessor* accessor, bool ownsAccessor, const WideString& buttonsFolder,
                           TSlideSizeProc slideSize, TViewProc view, TSectionProc section,
                           TEffectResourceProc effectResource) {
    // The effect resource callback may be empty; MakeEffectResource checks for it.
    ZV_ASSERT(slideSize && view && section && accessor);
    FAccessor = TRef<TFileAccessor>::Share(accessor);
    FOwnsAccessor = ownsAccessor;
    FButtonsFolder = buttonsFolder;
    FSlideSize = std::move(slideSize);
    FView = std::move(view);
    FSection = std::move(section);
    FEffectResource = std::move(effectResource);
    FButtons = MakeRef<TButtonProducerHost>();
    // The callbacks and the image hook hold a bare pointer to the host, so Dispose has to drop
    // them.
    FButtons->OnPicture = [this](const WideString& name) { return LoadButtonImage(name); };
    FButtons->OnStop = [this] { return ShouldStop(); };
    FMaskGenerator = MakeRef<TMaskGenerator>();
    FMaskGenerator->OnStop = [this] { return ShouldStop(); };
    FHookHandle = accessor->Source()->AddImageHook(&TVrxSlideHost::ImageHook, this);
    if (accessor->OpenStream(u"ExeGUID"))
        SetGlyphCacheShow(accessor, {});
}

void TVrxSlideHost::Dispose() {
    FExtractors.reset(); // the wrappers still listed go before the accessor they read through
    // The hook goes before the button and mask producers, because ResolveImageName, which it
    // calls, uses both.
    FHookHandle.Reset();
    FButtons.Reset();
    FMaskGenerator.Reset();
    FAccessor.Reset();
    TRefObject::Dispose();
}

// The callback answers whether to go on, so false means stop. Without a callback nothing is
// interrupted.
bool TVrxSlideHost::ShouldStop() {
    TLoadCallBack callback = LoadCallBack();
    return callback && !callback(this, 0);
}

// data is the host that Create registered with the hook. Detach passes the reference on to the
// caller; a name that is not recognised yields nil.
TImage* TVrxSlideHost::ImageHook(void* data, TFileSource* /*source*/, const WideString& fileName) {
    return static_cast<TVrxSlideHost*>(data)->ResolveImageName(fileName).Detach();
}

TRef<TImage> TVrxSlideHost::LoadButtonImage(const WideString& name) {
    // The two parts are joined as they are, with no separator added.
    return FAccessor->LoadImage(FButtonsFolder + name);
}

namespace {

TRef<TImage> ImageOfBitmap(TSysBitmap* bitmap, const WideString& name) {
    return TRef<TImage>(BitmapToImageHook(bitmap, true, name));
}

constexpr uint32_t kSizedTextLight = 0xFFAAAAAA;
constexpr uint32_t kSizedTextDark = 0xFF646464;

// The text in the default font, as large as fits 90 % of the width and 20 % of the height,
// centred; nothing without a vectorizer or for a text without extent.
void DrawSizedTextCaption(TSysBitmap* bitmap, const WideString& text) {
    if (text.empty() || !CreateVectorizer())
        return;
    TRef<TStringList> lines = MakeRef<TStringList>();
    lines->Add(text);
    TRef<TTextProducer> producer = MakeRef<TTextProducer>();
    producer->SetText(CreateSimpleVectorText(DefaultFontParams(), lines.get()).Detach(), true);
    const TFloatPoint extent = GetVectorTextSize(producer->Text, 1, 0);
    if (!(extent.X > 0) || !(extent.Y > 0))
        return;
    // For an 800 x 600 bitmap and a text of 100 x 20 this is min(7.2, 6) = 6.
    const double scale = std::min(0.9 * bitmap->Width / extent.X, 0.2 * bitmap->Height / extent.Y);
    TRef<TImage> raster =
        producer->ProduceEx(kSizedTextLight, kSizedTextDark, scale, false, false, {}, u"Text Zaglushka");
    TBitmap* pixels = raster ? raster->GetBitmap() : nullptr;
    if (!pixels)
        return;
    const int32_t x = (bitmap->Width - pixels->Width) / 2, y = (bitmap->Height - pixels->Height) / 2;
    // The target is cut to the bitmap and the source offset makes up for it: at x = -10 drawing
    // starts at column 0 with column 10 of the text.
    TRect target{std::max(0, x), std::max(0, y), std::min(bitmap->Width, x + pixels->Width),
                 std::min(bitmap->Height, y + pixels->Height)};
    bitmap->Draw(target, pixels, target.Left - x, target.Top - y, 0);
}

bool StartsWith(const WideString& name, std::u16string_view prefix) {
    return name.size() >= prefix.size() && std::u16string_view(name).substr(0, prefix.size()) == prefix;
}

} // namespace

// The prefix selects the producer, with case respected. None of the prefixes begins another, so
// the order of the tests is free. An unknown name gives an empty reference.
TRef<TImage> TVrxSlideHost::ResolveImageName(const WideString& name) {
    if (StartsWith(name, u"Button: ")) {
        const TButtonKey key = ParseButtonKey(name);
        TButtonProducer* producer = GetButtonProducer(key.Style);
        if (!producer->Loaded)
            return {};
        return producer->Produce(key.State, key.Width, key.Hue, key.Saturation, key.Lightness);
    }
    if (StartsWith(name, u"Shadow: ")) {
        TShadowParams params;
        ParseShadowKey(name, params);
        TRef<TShadowGenerator> generator = MakeRef<TShadowGenerator>([this] { return ShouldStop(); });
        return MakeShadowImage(generator.get(), params, FAccessor.get());
    }
    if (StartsWith(name, u"Text: ")) {
        TRef<TTextBitmapStore> store =
            MakeRef<TTextBitmapStore>(name, FAccessor.get(), nullptr, nullptr, PixelFormatA8R8G8B8);
        return MakeRef<TImage>(store.get());
    }
    if (StartsWith(name, u"Mask: "))
        return MakeMask(name);
    if (StartsWith(name, u"PresetedMask:")) {
        TMaskParams params;
        ParseMaskKey(name, params);
        return TRef<TImage>(FMaskGenerator->RenderMask(params));
    }
    if (StartsWith(name, u"SlideEffectBuffer")) {
        const TSize size = GetSlideSize();
        if (size.Width <= 0 || size.Height <= 0)
            return {};
        return ImageOfBitmap(CreateSysBitmapOfSize(size, PixelFormatR8G8B8), u"zaglushka for slide-effect buffer");
    }
    if (StartsWith(name, u"EffectResource"))
        return MakeEffectResource(name);
    if (StartsWith(name, u"TextWithSize:"))
        return MakeSizedText(name);
    return {};
}

TRef<TImage> TVrxSlideHost::MakeMask(const WideString& name) {
    // 6 is the length of "Mask: "; the rest is the name of the picture.
    TRef<TImage> picture = FAccessor->LoadImage(name.substr(6));
    TBitmap* source = picture ? picture->GetBitmap() : nullptr;
    if (!source)
        return {};
    TRef<TSysBitmap> mask(CreateSysBitmap(source->Width, source->Height, PixelFormatA8R8G8B8));
    mask->Draw(TRect{0, 0, source->Width, source->Height}, source, 0, 0, 0);
    // Without an alpha channel, or with one that is opaque throughout, alpha would carry no shape,
    // so the brightness supplies the mask instead.
    if (!source->Format->HasAlpha || IsBitmapOpaque(mask.get()))
        LuminanceToAlpha(mask.get());
    return ImageOfBitmap(mask.Detach(), name);
}

TRef<TImage> TVrxSlideHost::MakeEffectResource(const WideString& name) {
    // The index is every digit up to the "," that follows it.
    size_t end = 14;
    // Parsing starts at 14, the length of "EffectResource", so "EffectResource12,..." gives 12.
    // The limit keeps the index at 999999 or below and so prevents an overflow. If end is still 14
    // there was no digit, and the result is empty.
    int index = 0;
    while (end < name.size() && name[end] >= u'0' && name[end] <= u'9' && index < 100000)
        index = index * 10 + (name[end++] - u'0');
    if (end == 14 || !FEffectResource || DesignSize.Width <= 0 || DesignSize.Height <= 0)
        return {};
    TRef<TImage> resource = FEffectResource(index);
    TBitmap* bitmap = resource ? resource->GetBitmap() : nullptr;
    if (!bitmap)
        return {};
    TRef<TSysBitmap> source(CreateSysBitmap(bitmap->Width, bitmap->Height, PixelFormatR8G8B8));
    source->Draw(TRect{0, 0, bitmap->Width, bitmap->Height}, bitmap, 0, 0, 0);
    TRef<TSysBitmap> result(CreateSysBitmapOfSize(DesignSize, PixelFormatR8G8B8));
    // Stretched to the design size in each direction separately, so the proportions of the
    // resource are not kept.
    ResizeRect24(result.get(), source.get(), TRect{0, 0, DesignSize.Width, DesignSize.Height},
                 TRect{0, 0, bitmap->Width, bitmap->Height});
    return ImageOfBitmap(result.Detach(), u"effect resource");
}

TRef<TImage> TVrxSlideHost::MakeSizedText(const WideString& name) {
    std::array<int32_t, 2> size{0, 0};
    WideString text;
    ParseTextWithSize(name, size, text);
    // Checked before the bitmap is created; an unusable size is logged with the name and gives an
    // empty reference.
    if (size[0] <= 0 || size[1] <= 0) {
        GetLog()->Write(u"A sized text placeholder needs a positive size: " + name);
        return {};
    }
    TRef<TSysBitmap> bitmap(CreateSysBitmap(size[0], size[1], PixelFormatR8G8B8));
    bitmap->FillRect(TRect{0, 0, size[0], size[1]}, kSizedTextLight);
    // The light border is 2 % of the height on all four sides: 12 pixels at 600. At a height of 20
    // it rounds to 0 and the border disappears.
    const int32_t inset = int32_t(std::lround(size[1] * 0.02));
    bitmap->FillRect(TRect{inset, inset, size[0] - inset, size[1] - inset}, kSizedTextDark);
    DrawSizedTextCaption(bitmap.get(), text);
    return ImageOfBitmap(bitmap.Detach(), u"Sized Text Zaglushka");
}
