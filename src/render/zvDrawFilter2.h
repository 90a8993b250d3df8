// Transition filters that move or bend the slide in space (flip, swap, curling) or sweep it in with
// a turning edge (clock hand, broom). They draw through the tiles' 3D triangle operations; texture
// points and positions are output pixels, and a texture point's value is its grey level in the
// mapped operations and its opacity in plain triangles.
#pragma once

#include "render/ArrowGenerator.h"
#include "render/BroomGenerator.h"
#include "render/RollTriangles3.h"
#include "render/zvDrawFilter.h"

#include <array>
#include <cstdint>
#include <vector>

// 2x² below 0.5, else 1 - 2(1 - x)².
float EaseInOut(float x);

// The vertex colours of every black fill triangle.
extern const TEffColours EffectBlack;

// The flip: the slide turns about its vertical (directions 1, 2) or horizontal (3, 4) centre line over
// black; 5 .. 8 turn the same ways with both edges moving in depth.
class TOverturnEffect : public TDrawFilter {
public:
    TOverturnEffect(int32_t direction, bool smooth, bool symmetric, float depthFactor);
    void Draw(TEffController* controller) override;
    TTransitionOrder Order() const override { return TTransitionOrder::Overturn; }

    // The corners Q0 .. Q3 of the turned slide over the bounds at the angle.
    std::array<TEffPoint3D, 4> TurnedQuad(const TRect& bounds, float angle) const;

    int32_t Direction;
    bool Smooth;
    float DepthFactor;

private:
    bool VerticalAxis() const { return (Direction - 1) % 4 < 2; }
};

// The swap: the two slides change places, passing each other in depth; drawn twice a frame, first for the
// slide behind. Directions 1 and 2 move sideways and show a mirror image below, 3 and 4 move up
// and down.
class TTwoSlidesEffect : public TDrawFilter {
public:
    TTwoSlidesEffect(int32_t direction, float depthFactor, float lateralFactor, float tiltDegrees);
    void Draw(TEffController* controller) override;
    TTransitionOrder Order() const override { return TTransitionOrder::TwoSlides; }

    int32_t Direction;
    float DepthFactor, LateralFactor;
    float Tilt; // radians
    int32_t DrawCount = 0;
};

// The curl: a slide rolls up or unrolls like a sheet of paper; mode 14 straight, 15 diagonal; directions
// 5 .. 8 roll the outgoing slide up instead of unrolling the incoming one.
class TRollEffect2 : public TDrawFilter {
public:
    struct TBackColour {
        uint8_t Blue = 0, Green = 0, Red = 0;
    };

    TRollEffect2(int32_t mode, int32_t direction);
    void Dispose() override;
    void Draw(TEffController* controller) override;

    // The roller type of the mode and direction.
    static int32_t RollerType(int32_t mode, int32_t direction);
    const TRoller3* Roller() const { return FRoller; }

    bool RollUp = false;
    int32_t Mode;
    int32_t Direction;
    int32_t Radius = 0; // pixels
    bool BackColourFlag = false;
    TBackColour BackColour;
    bool Lift = false;
    float DepthScale = 1;
    float StartPosition = 0, EndPosition = 0;

private:
    void PrepareCells();
    void CreateRoller();
    void AddTriangle(const TEffPoint& a, const TEffPoint& b, bool back, const TEffPoint& c);
    void DrawCell(const T2DSeparator& separator, int32_t i, int32_t j, bool back);

    TRoller3* FRoller = nullptr;
    T2DSeparator* FBack = nullptr;
    T2DSeparator* FFront = nullptr;
    std::vector<int32_t> FColumnMap, FRowMap;
    TEffController* FController = nullptr; // the one of the last draw
};

// A clock hand turning about a centre (fractions of the rectangle) uncovers the slide.
class TClockEffect : public TDrawFilter {
public:
    TClockEffect(bool counterClockwise, float centreX, float centreY);
    void Dispose() override;
    void Draw(TEffController* controller) override;

    float CentreX, CentreY;
    bool CounterClockwise;

private:
    void Emit(TEffPoint a, TEffPoint b, TEffPoint c);

    TArrow* FHand = nullptr;
    TEffTile* FTile = nullptr; // during one draw
};

// A soft-edged line turning about a pivot outside the picture sweeps the slide in; kinds 9 .. 16
// are kinds 1 .. 8 reversed.
class TBroomEffect : public TDrawFilter {
public:
    TBroomEffect(int32_t kind, float radius);
    void Dispose() override;
    void Draw(TEffController* controller) override;

    float Radius; // how far the pivot lies outside the picture
    int32_t Kind; // 1 .. 8
    float StartAngle = 0, AngleSpan = 0;
    const TBroom* Broom() const { return FBroom; }

private:
    void Emit(TEffPoint a, TEffPoint b, TEffPoint c);

    TBroom* FBroom = nullptr;
    TEffTile* FTile = nullptr; // during one draw
};
