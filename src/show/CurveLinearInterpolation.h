// Parametric curves read as functions y(x): a curve is replaced by linear pieces within a
// tolerance, either once for the whole parameter interval (Build, then ValueAt) or on the fly
// for one x (SolveAt).
//
// An interval of the parameter passes the chord test when the curve at its midpoint and at its
// quarter points lies within the tolerance (a squared distance) of the chord between its ends.
// Splitting stops at kMaxSplitDepth halvings, where the chord is taken as it is, so a wild
// curve costs a bounded amount of work.
#pragma once

#include "base/SysObj2.h"
#include "base/zvLists.h"
#include "imaging/zvGeometry.h"

#include <cstdint>

TFloatPoint PointLerp(const TFloatPoint& p, const TFloatPoint& q, double t);

// One linear piece: its value at x is (x - X0) * Slope + Y0.
class TKusochek : public TRefObject {
public:
    TKusochek(double x0, double x1, double slope, double y0) : X0(x0), X1(x1), Slope(slope), Y0(y0) {}
    double ValueAt(double x) const { return (x - X0) * Slope + Y0; }

    double X0;
    double X1;
    double Slope;
    double Y0;
};

class TCurveSeparator : public TRefObject {
public:
    static constexpr int kMaxSplitDepth = 16;

    void Dispose() override;
    virtual TFloatPoint PointAt(double t) const = 0;

    // Replaces the pieces by those of [start, end]. A piece whose ends share the same x raises
    // EZeroDivide.
    void Build(double start, double end, double tolerance);
    // The piece for x, walking from the last one found; an x before the first piece extends the
    // first, one after the last extends the last. Pieces must have been built.
    TKusochek* FindPiece(double x);
    double ValueAt(double x) { return FindPiece(x)->ValueAt(x); }
    // y at x by bisection of [start, end], storing nothing; raises EZeroDivide like Build.
    double SolveAt(double x, double start, double end, double tolerance) const;

    int32_t PieceCount() const { return FPieces ? FPieces->Count() : 0; }
    TKusochek* Piece(int32_t index) const { return static_cast<TKusochek*>(FPieces->Get(index)); }
    int32_t Cursor() const { return FCursor; }

private:
    struct TChord {
        TFloatPoint S, E, M;
        double Mid;
        bool Passed;
    };
    TChord ChordTest(double a, double b, double tolerance) const;
    void Split(double a, double b, double tolerance, int depth);

    TList* FPieces = nullptr;
    int32_t FCursor = 0;
};

// PointAt(t) = (1-t)^3 P0 + 3t(1-t)^2 P1 + 3t^2(1-t) P2 + t^3 P3.
class TCubicBezier : public TCurveSeparator {
public:
    TCubicBezier(TFloatPoint p0, TFloatPoint p1, TFloatPoint p2, TFloatPoint p3) : P0(p0), P1(p1), P2(p2), P3(p3) {}
    TFloatPoint PointAt(double t) const override;

    TFloatPoint P0, P1, P2, P3;
};
