// The show object base and the slide host. A show object ties one TVrxObjectProps to a node of
// the object tree, turns its animated values into a world frame seen through the slide's camera,
// decides its visibility, draws itself and its children through the device drawer and answers
// hit tests. The slide host is the per-show service object all slides share: it resolves the
// generated picture names and holds the generators and callbacks objects reach.
//
// Objects are built on the slide loader thread and then used by the engine thread alone, so they
// hold no locks.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"
#include "imaging/BorderGenerator.h"
#include "imaging/MaskGenerator.h"
#include "imaging/ShadowGenerator2.h"
#include "imaging/zvGeometry.h"
#include "show/zvDrawItem.h"
#include "show/zvVrxExtractorWrapper.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxObjectProps.h"
#include "text/ButtonGenerator2.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVrxSlideHost;
class TColorGradeWrapper;
class TIniItem;
class TIniSection;
class TSysBitmap;

constexpr uint8_t kFitPlaceInto = 1;
constexpr uint8_t kFitCover = 2;
constexpr uint8_t kModeAbsolute = 0;
constexpr uint8_t kModePercent = 1;

// Slide times asked through GetSlideTime.
constexpr int kSlideStart = 0;
constexpr int kSlideInEnd = 1;
constexpr int kSlideEnd = 2;
constexpr int kSlideOutEnd = 3;

using TMatrix3 = std::array<float, 9>; // row by row

// min(bounds / size) per side; 0 when a side of the size is 0.
float FitScale(const TFloatPoint& bounds, const TFloatPoint& size);
int32_t FitScaleInt(const TSize& bounds, const TSize& size);
TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b);
TVector3 VectorTimesMatrix3(const TVector3& v, const TMatrix3& m);

struct TObjectShadow {
    bool Enabled = false;
    float Distance = 1.5f;
    double Angle = 45;
    uint32_t Color = 0; // 24-bit RGB
    float Opacity = 59;
    float Size = 16;
    int32_t SpreadIndex = 0;
    bool Shadow3D = false;
};

// The colour grade of one draw, as the draw records carry it: the lookups of the two key frames
// around the current time and the fraction between them.
struct TColorGrade {
    double Fraction = 0;
    TRefObject* TextureA = nullptr;
    TRefObject* TextureB = nullptr;
    uint8_t Mode = 0; // 0 none, 1 3D lookup volumes, 2 curves tables
};

// Copies the grade into an image or video draw record.
template <class TRecord> void CopyColorGrade(const TColorGrade& grade, TRecord& record) {
    record.ColorFraction = grade.Fraction;
    record.TextureA = grade.TextureA;
    record.TextureB = grade.TextureB;
    record.ColorMode = grade.Mode;
}

class TVrxObject;
// Decides whether a hit-tested object counts.
using THitFilter = std::function<bool(TVrxObject* object)>;
// Makes the object of a child's properties; nil for a kind it does not make.
using TVrxObjectFactory = TVrxObject* (*)(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props);
// The object factory in use; nil makes no objects.
extern TVrxObjectFactory VrxObjectFactoryHook;

class TVrxObject : public TDrawItem {
public:
    // Links to the properties (which must not have an object yet) and holds them, enters the parent's children,
    // which then hold the object's reference, and sets the kind's defaults. Made through New.
    void Create(TVrxObject* parent, TVrxObjectProps* props);
    // Out of line: the colour-grade wrappers are complete only in the unit.
    TVrxObject();
    ~TVrxObject() override;
    // Frees the children and the colour grades and unlinks from the properties and the parent.
    void Dispose() override;

    // ---- the draw item
    bool IsChanged() override;
    double GetBlur() override;
    // The engine's notification after each top-level pass: passed to every child.
    void AfterDraw(TDeviceDrawer* drawer) override;
    void Draw(TDeviceDrawer* drawer) override;

    // ---- the object's operations
    virtual double GetOpacity();
    virtual void UpdateLayout(bool recursive);
    virtual double GetSlideTime(int type);
    virtual TFloatPoint GetParentSize();
    virtual const TFrame3D& GetParentTransform();
    // The local point when the screen point lies inside the object's rectangle.
    virtual bool PointInside(const TFloatPoint& point, TFloatPoint& local);
    virtual void DrawSelf(TDeviceDrawer* drawer);
    // The colour lookup the object's colours pass through before grading; nil for none.
    virtual TSysBitmap* GetColorLookup() { return nullptr; }
    virtual void BuildChildren();
    virtual void ReadProperties();
    virtual void Load(bool reuse);
    virtual void SetTime(double t, bool recursive);
    virtual void SetDefaults() {}
    virtual TFloatPoint GetNaturalSize() { return {}; }
    virtual void SetPressed(bool pressed) { FPressed = pressed; }
    virtual TVrxSlideHost* GetHost();
    virtual void PrepareDevice(TDeviceDrawer* drawer);
    virtual void SendTimeMessage(TDeviceDrawer* drawer, double slideTime);
    virtual void ReleaseDeviceResources(TDeviceDrawer* drawer);
    // The topmost object under the screen point: children last to first, then this object.
    virtual TVrxObject* FindObjectAt(const TFloatPoint& point, const THitFilter& filter, TFloatPoint& local);
    virtual TVrxObject* HitTest(const TFloatPoint& point, bool recursive, TFloatPoint& local);
    virtual void SetTimeAndLayout(double t, bool recursive);
    virtual void SaveState(bool recursive);
    // What the slide answers for the whole tree: its opacity scale (100 on a normal slide) and
    // the depth factor that scales the z components of every axis.
    virtual double GetOpacityScale();
    virtual float GetDepthFactor();
    // The factor of this object's own layout beyond its key frames: a slide's output size over
    // its design size, (1, 1) for every other object.
    virtual TFloatPoint OutputScale() { return FloatPoint(1, 1); }
    // True for the objects of a custom transition's effect slide.
    virtual bool IsEffectSlide();
    // The slide's index in the show, its main picture (nil without one), and its preload, which
    // measures the on-screen sizes of the objects.
    virtual int32_t GetSlideIndex();
    // How many times the show had wrapped when the slide was made.
    virtual int32_t GetLoopIndex();
    virtual TVrxObject* GetMainImage();
    virtual bool IsInsidePreload();
    virtual void RunPreload();

    // ---- tree
    int ChildCount() const { return int(FChildren.size()); }
    TVrxObject* Child(int i) const { return FChildren[size_t(i)].get(); }
    int IndexInParent() const;
    TVrxObject* Parent() const { return FParent; }
    TVrxObjectProps* Props() const { return FProps.get(); }
    const TByteString& Name() const { return FName; }

    // ---- placement
    void SetSize(float width, float height);
    TFloatPoint Size() const { return {FWidth, FHeight}; }
    const TFrame3D& Frame() const { return FFrame; }
    bool FrameValid() const { return FFrameValid; }
    const TMatrix3& WorldMatrix() const { return FWorldMatrix; }
    TFloatPoint LocalOrigin() const { return {FLeft, FTop}; }
    bool Visible() const { return FVisible; }
    bool HiddenByAncestor() const { return FHiddenByAncestor; }
    // Whether Draw draws this object itself now.
    bool WouldDraw();
    // The rectangle's corners in world coordinates, enlarged by margin along the axes:
    // top-left, top-right, bottom-right, bottom-left.
    std::array<TVector3, 4> CornerPoints(float margin = 0);
    std::array<TFloatPoint, 4> ScreenCornerPoints(float margin = 0);
    // The grade of the colour filters (or the colour lookup) of the key frames around the current
    // time, with their lookup textures prepared on the drawer; mode 0 without grading.
    TColorGrade ColorGradeParams(TDeviceDrawer* drawer);
    // The camera of the slide host's view; (0, 0, -1) without host.
    TVector3 CameraPosition();
    bool FaceShown();

    uint8_t FitMode() const { return FFitMode; }
    void SetFitMode(uint8_t mode) { FFitMode = mode; }
    bool TranspForClick() const { return FTranspForClick; }
    bool DrawToFoneStopper() const { return FDrawToFoneStopper; }
    const WideString& Action() const { return FAction; }
    const TObjectShadow& Shadow() const { return FShadow; }
    // The shadow keys' parameters of a uniform, fully opaque shadow; the kinds add what it casts.
    TShadowParams ShadowKeyParams() const;
    bool Pressed() const { return FPressed; }

    // Measured by the slide's preload: the largest projected size and the smallest depth.
    double LargestWidth = 0;
    double LargestHeight = 0;
    double SmallestDepth = 1000000;
    TFloatPoint LargestPixelSize;

protected:
    // The fit factor and effective scales of the layout; then matrix, frame, pivot and face.
    void LayoutWithScales(double sx, double sy);
    double FitFactor();
    TIniItem* FindKey(std::u16string_view key) const;

    std::vector<TRef<TVrxObject>> FChildren;
    TByteString FName;
    bool FTranspForClick = false;
    WideString FAction;
    TObjectShadow FShadow;
    double FScaleX = 0;
    double FScaleY = 0;
    bool FHideFront = false;
    bool FHideBack = false;
    bool FChildInvis = false;
    bool FTreeNode = true;
    bool FDrawToFoneStopper = false;
    TMatrix3 FWorldMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float FWidth = 0;
    float FHeight = 0;
    TFrame3D FFrame;
    bool FFrameValid = false;
    TVrxObject* FParent = nullptr;
    TRef<TVrxObjectProps> FProps; // kept alive as long as the object shows it
    float FLeft = 0;
    float FTop = 0;
    bool FVisible = false;
    double FSavedOpacity = -1;
    double FSavedBlur = 0;
    TFloatRect FSavedSource;
    double FSavedColorFraction = 0;
    bool FPressed = false;
    bool FHiddenByAncestor = false;
    std::vector<TRef<TColorGradeWrapper>> FColorGrades; // by key frame
    TFloatRect FSourceRect;
    uint8_t FFitMode = kFitPlaceInto;
    uint8_t FPosMode = kModePercent;
    uint8_t FCenterMode = kModePercent;
};

// The per-show services of all slides.
class TVrxSlideHost : public TRefObject, public TExtractorHost {
public:
    using TSlideSizeProc = std::function<TSize()>;
    using TViewProc = std::function<void(TViewRecord& view)>;
    using TSectionProc = std::function<TIniSection*(const WideString& name)>;
    using TEffectResourceProc = std::function<TRef<TImage>(int index)>;

    // The slide size, view and section callbacks must be set. Registers the generated names with
    // the accessor's file source.
    void Create(TFileAccessor* accessor, bool ownsAccessor, const WideString& buttonsFolder, TSlideSizeProc slideSize,
                TViewProc view, TSectionProc section, TEffectResourceProc effectResource);
    void Dispose() override;

    // A generated picture for the name, or nil to let the accessor decode a file.
    [[nodiscard]] TRef<TImage> ResolveImageName(const WideString& name);
    [[nodiscard]] TRef<TImage> LoadButtonImage(const WideString& name);
    // The producer of a button style, made on first use.
    TButtonProducer* GetButtonProducer(const WideString& style) { return FButtons->GetProducer(style); }
    TSize GetSlideSize() { return FSlideSize(); }
    void GetView(TViewRecord& view) { FView(view); }
    TIniSection* GetSection(const WideString& name) { return FSection(name); }
    // True when the global load callback asks long work to stop.
    bool ShouldStop();

    TFileAccessor* Accessor() const { return FAccessor.get(); }
    // The video clips' wrappers, shared by the video objects of every slide.
    TExtractorList& Extractors() { return *FExtractors; }
    TFileAccessor* FileAccessor() override { return FAccessor.get(); }
    TIniSection* ProjectSection(std::u16string_view name) override { return GetSection(WideString(name)); }
    const WideString& ButtonsFolder() const { return FButtonsFolder; }
    int32_t SlideCount = 0;
    double MipOversampling = 1.3333;
    TSize DesignSize;

private:
    static TImage* ImageHook(void* data, TFileSource* source, const WideString& fileName);
    TRef<TImage> MakeMask(const WideString& name);
    TRef<TImage> MakeEffectResource(const WideString& name);
    TRef<TImage> MakeSizedText(const WideString& name);

    TRef<TButtonProducerHost> FButtons;
    TRef<TMaskGenerator> FMaskGenerator;
    TSlideSizeProc FSlideSize;
    TEffectResourceProc FEffectResource;
    TRef<TCallbackHandle> FHookHandle;
    TRef<TFileAccessor> FAccessor;
    bool FOwnsAccessor = false;
    WideString FButtonsFolder;
    TViewProc FView;
    TSectionProc FSection;
    std::unique_ptr<TExtractorList> FExtractors = std::make_unique<TExtractorList>(this);
};
