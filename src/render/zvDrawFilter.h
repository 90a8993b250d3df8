// Transition filters: a slide drawn over the other through a mask that changes with time.
// A filter emits triangles in output pixels whose vertices carry an opacity (0 transparent,
// 255 opaque) into the tiles of the controller that holds the slide's texture.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"
#include "render/zvDrawManager2.h"
#include "render/zvTriController.h"

#include <cstdint>
#include <vector>

class TDrawerEffecter;

// How the drawer hands the two slides of a frame to a filter: Over draws the outgoing slide
// plainly and the incoming one through the filter; Overturn draws one of them through it (the
// outgoing in the first half); TwoSlides draws both through it; Push draws the outgoing slide
// shifted by the push.
enum class TTransitionOrder : uint8_t { Over, Overturn, TwoSlides, Push };

// The base of every transition filter: its timing, the rectangle it covers and how it draws.
class TDrawFilter : public TRefObject {
public:
    float Duration = 0; // ms
    double InvDuration = 0;
    float Time = 0; // ms, within 0 .. duration
    float EdgeWidth = 0;
    TRect Rect;
    bool Reverse = false;
    // The slide texture must have its last column and row repeated outward.
    bool ExtendEdges = false;
    // The area actually drawn; the drawer writes it before every draw.
    TRect ClipRect;

    virtual void Setup(const TRect& rect, float duration, float edgeWidth);
    // Clamped to 0 .. duration; NaN gives 0.
    virtual void SetTime(float time);
    // Draws the filtered slide through the controller's tiles; nothing without a controller.
    virtual void Draw(TEffController* controller) = 0;
    // Called after every top-level draw.
    virtual void AfterDraw(TDeviceDrawer* /*drawer*/) {}

    virtual TTransitionOrder Order() const { return TTransitionOrder::Over; }

    float Progress() const { return float(Time * InvDuration); }
};

// A slide's transition as the drawer reads it: the draw filter made for it on first use (owned
// from then on) and its current time.
class TTransitionParams : public TFilterParams {
public:
    TRef<TDrawFilter> DrawFilter;
    double LocalTime = 0; // ms since the slide's start

    // The draw filter for the frame rectangle, or nil when the transition draws none (the drawer
    // then shows the incoming slide and asks again next frame).
    [[nodiscard]] virtual TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem* first, bool fixedSize);
};

// A transition that is itself a slide: the drawer renders the two slides into the executor's
// targets, binds them as the effect slide's pictures and draws the effect slide.
class TSlideEffFilter : public TDrawFilter {
public:
    bool TransparentBg = false;

    virtual TDrawItem* EffectSlide() = 0;
    virtual void BindEffectImages(TDrawerEffecter* executor) = 0;
    virtual void UnbindEffectImages() = 0;
    virtual void PrepareDevice(TDeviceDrawer* drawer) = 0;
    virtual void SetProgress(float progress) = 0;
    virtual void SetSlides(TDrawItem* outgoing, TDrawItem* incoming) = 0;
    // Drawn as its effect slide, never through a controller.
    void Draw(TEffController*) override {}
};

// The crossfade (dissolve): the incoming slide over the outgoing one at an opacity that follows
// the progress.
class TAlphaFilter : public TDrawFilter {
public:
    void Draw(TEffController* controller) override;
};

// Shapes that grow from a centre (given as fractions of the rectangle) with a soft edge.
class TCommonFilter : public TDrawFilter {
public:
    TCommonFilter(float fx, float fy) : Fx(fx), Fy(fy) {}
    void Setup(const TRect& rect, float duration, float edgeWidth) override;
    void Draw(TEffController* controller) override;

    float Fx, Fy;
    TFloatPoint Centre;
    float Extent = 0;

protected:
    // How far the shape grows at the end; may store offsets of its own.
    virtual float GetExtent() = 0;
    // The band between distances d0 (opacity a0) and d1 (a1); index -1 is the solid core.
    virtual void DrawBand(int32_t index, float d0, float d1, float a0, float a1) = 0;

    // Maps the points from the rectangle into the clip rectangle around the centre.
    void EmitTriangle(TEffPoint a, TEffPoint b, TEffPoint c);
    // Corners (x1, y1), (x2, y1), (x2, y2), (x1, y2) with their opacities.
    void EmitRect(float x1, float y1, float x2, float y2, float a1, float a2, float a3, float a4);
    void EmitQuad(const TEffPoint& p, const TEffPoint& q, const TEffPoint& r, const TEffPoint& s);
    float Left() const { return float(Rect.Left); }
    float Top() const { return float(Rect.Top); }
    float Right() const { return float(Rect.Right); }
    float Bottom() const { return float(Rect.Bottom); }
    float Width() const { return float(Rect.Right - Rect.Left); }
    float Height() const { return float(Rect.Bottom - Rect.Top); }

private:
    // Opaque up to inner, easing out to transparent at outer.
    void DrawBands(float inner, float outer);

    TEffTile* FTile = nullptr; // during one draw
};

// A circle growing from the centre (shrinking when reversed).
class TCircleFilter : public TCommonFilter {
public:
    TCircleFilter(bool reverse, float fx, float fy) : TCommonFilter(fx, fy) { Reverse = reverse; }
    float Offset = 0, Farthest = 0;
    int32_t Segments = 128;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// Bars opening from a vertical line through the centre (THLines) or a horizontal one (TVLines).
class THLines : public TCommonFilter {
public:
    using TCommonFilter::TCommonFilter;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

class TVLines : public TCommonFilter {
public:
    using TCommonFilter::TCommonFilter;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// Mode 0: a diagonal wipe from one corner; 2: from the opposite corner; 1: opening from the
// diagonal through the middle. Flip selects the other diagonal direction.
class TDiagLines : public TCommonFilter {
public:
    TDiagLines(uint8_t mode, bool flip) : TCommonFilter(0, 0), Mode(mode), Flip(flip) {}
    // The diagonal filters of the transition types 8 and 10 by kind.
    [[nodiscard]] static TRef<TDiagLines> CreateKind(int32_t type, int32_t kind);

    uint8_t Mode;
    bool Flip;
    float TopShift = 0, BottomShift = 0;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// A diamond growing from the centre.
class TRhombFilter : public TCommonFilter {
public:
    using TCommonFilter::TCommonFilter;
    float Offset = 0;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// A rectangle of the slide's proportions growing from the centre.
class TSquareFilter : public TCommonFilter {
public:
    using TCommonFilter::TCommonFilter;
    float Ratio = 1; // height to width
    float Offset = 0;

protected:
    float GetExtent() override;
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override;
};

// Blocks fading in in a reproducible random order.
class TRandomFilter : public TDrawFilter {
public:
    // Columns and rows are kept within 1 .. 256.
    TRandomFilter(int32_t columns, int32_t rows, int32_t seed);
    void Setup(const TRect& rect, float duration, float edgeWidth) override;
    void Draw(TEffController* controller) override;

    int32_t Columns, Rows;
    std::vector<int32_t> Delays; // row x columns + column
    int32_t Seed;
    float Spread = 0;
};

// The incoming slide slides in from a side (1 left, 2 right, 3 top, 4 bottom).
class TSlideFilter : public TDrawFilter {
public:
    explicit TSlideFilter(int32_t direction) : Direction(direction) { ExtendEdges = true; }
    void Draw(TEffController* controller) override;
    int32_t Direction;
};

// A slide-in that pushes the other slide out by the same amount.
class TPushFilter : public TSlideFilter {
public:
    using TSlideFilter::TSlideFilter;
    // The displacement of the slide pushed out.
    TFloatPoint GetShift(const TRect& rect) const;
    TTransitionOrder Order() const override { return TTransitionOrder::Push; }
};
