/*
 * Replaces a curve by chords, halving the parameter interval until a chord fits. Build stores the
 * chords as pieces for FindPiece, which remembers its last position, while SolveAt halves towards
 * one x and keeps nothing. Both rely on ChordTest and expect x to grow with the parameter.
 */
#include "show/CurveLinearInterpolation.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "text/zvBezier.h"

#include <algorithm>

namespace {

double SquaredDistance(const TFloatPoint& p, const TFloatPoint& q) {
    double dx = double(p.X) - q.X;
    double dy = double(p.Y) - q.Y;
    return dx * dx + dy * dy;
}

double ChordSlope(const TFloatPoint& s, const TFloatPoint& e) {
    double dx = double(e.X) - s.X;
    if (dx == 0)
        throw EZeroDivide("Floating point division by zero");
    return (double(e.Y) - s.Y) / dx;
}

} // namespace

TFloatPoint PointLerp(const TFloatPoint& p, const TFloatPoint& q, double t) {
    return {float(p.X + (q.X - p.X) * t), float(p.Y + (q.Y - p.Y) * t)};
}

void TCurveSeparator::Dispose() {
    if (FPieces) {
        FPieces->ClearAndFree();
        FreeAndNil(FPieces);
    }
    TRefObject::Dispose();
}

TCurveSeparator::TChord TCurveSeparator::ChordTest(double a, double b, double tolerance) const {
    TChord chord;
    chord.Mid = (a + b) / 2;
    chord.S = PointAt(a);
    chord.E = PointAt(b);
    chord.M = PointAt(chord.Mid);
    // The quarter points are needed because an S-shaped curve can pass through the middle of its
    // chord and still bend away on both sides.
    TFloatPoint q1 = PointAt(0.75 * a + 0.25 * b);
    TFloatPoint q3 = PointAt(0.25 * a + 0.75 * b);
    chord.Passed = SquaredDistance(chord.M, PointLerp(chord.S, chord.E, 0.5)) <= tolerance &&
                   SquaredDistance(q1, PointLerp(chord.S, chord.E, 0.25)) <= tolerance &&
                   SquaredDistance(q3, PointLerp(chord.S, chord.E, 0.75)) <= tolerance;
    return chord;
}

void TCurveSeparator::Build(double start, double end, double tolerance) {
    if (FPieces)
        FPieces->ClearAndFree();
    else
        FPieces = New<TList>();
    Split(start, end, tolerance, 0);
}

void TCurveSeparator::Split(double a, double b, double tolerance, int depth) {
    TChord chord = ChordTest(a, b, tolerance);
    if (chord.Passed || depth >= kMaxSplitDepth) {
        double slope = ChordSlope(chord.S, chord.E);
        FPieces->Add(New<TKusochek>(chord.S.X, chord.E.X, slope, chord.S.Y));
        return;
    }
    // The left half goes first, so the pieces are stored in parameter order, which FindPiece needs
    // for its walk.
    Split(a, chord.Mid, tolerance, depth + 1);
    Split(chord.Mid, b, tolerance, depth + 1);
}

TKusochek* TCurveSeparator::FindPiece(double x) {
    int32_t count = PieceCount();
    ZV_ASSERT_MSG(count > 0, "TCurveSeparator.FindPiece Error: No Pieces");
    // The cursor survives a new Build, which may have left fewer pieces than before.
    FCursor = std::clamp(FCursor, 0, count - 1);
    TKusochek* piece = Piece(FCursor);
    if (x >= piece->X0) {
        while (x > piece->X1 && FCursor < count - 1)
            piece = Piece(++FCursor);
        return piece;
    }
    // Walking back stops at the first piece that starts at or before x, or at piece 0.
    while (FCursor > 0) {
        piece = Piece(--FCursor);
        if (x >= piece->X0)
            break;
    }
    return piece;
}

double TCurveSeparator::SolveAt(double x, double start, double end, double tolerance) const {
    for (int depth = 0;; ++depth) {
        TChord chord = ChordTest(start, end, tolerance);
        if (chord.Passed || depth >= kMaxSplitDepth)
            return chord.S.Y + (x - chord.S.X) * ChordSlope(chord.S, chord.E);
        // Keeps the half that contains x, comparing with the curve's own midpoint and not with the
        // chord's.
        if (x <= chord.M.X)
            end = chord.Mid;
        else
            start = chord.Mid;
    }
}

TFloatPoint TCubicBezier::PointAt(double t) const {
    return {float(CubicBezierValue(P0.X, P1.X, P2.X, P3.X, t)), float(CubicBezierValue(P0.Y, P1.Y, P2.Y, P3.Y, t))};
}
