// SVG path data to paths, Bezier values and curve flattening.
#pragma once

#include "imaging/zvGeometry.h"
#include "text/zvBezier.h"
#include "text/zvRasterizerTypes.h"

#include <string_view>

// Sets Count to 0 and parses the path data into points; on any error Count is 0 again.
void SvgPathToPath(std::string_view data, TPath& path);
// Appends the points of the path data; 0 when the whole text was parsed, else the 1-based text
// position at which parsing stopped.
int ParseSvgPath(std::string_view data, TPath& path);
// position is 1-based. One number: blanks, then a maximal run of number characters that must
// convert as a whole; then past blanks and one ",". On a bad run the position stops at the
// first character that does not convert.
bool ReadSvgNumber(std::string_view text, int& position, float& value);
bool ReadSvgPoint(std::string_view text, int& position, TFloatPoint& point);

// c0 + 2t (c1 - c0) + t^2 (c0 - 2 c1 + c2).
inline long double QuadBezierValue(long double c0, long double c1, long double c2, long double t) {
    return c0 + 2 * t * (c1 - c0) + t * t * (c0 - 2 * c1 + c2);
}

// The flattener's point output and its flatness test of a chord (dx, dy), as function and data.
struct TCurveFlattener {
    void (*AddPoint)(void* data, const TFloatPoint& point) = nullptr;
    bool (*IsFlat)(void* data, float dx, float dy) = nullptr;
    void* Data = nullptr;
    TFloatPoint P0, P1, P2, P3; // P3 only for cubics
    // When set, pieces wholly outside this rectangle are not split: only their end point is output.
    const TFloatRect* Visible = nullptr;
};

// Emits the points after from up to to of the curve piece between tFrom and tTo. A piece is
// split while its chord is not flat or a control point of the piece lies more than a quarter
// pixel off the chord, so that a loop whose ends meet is not lost. A piece wholly outside the
// flattener's visible rectangle is not split, which bounds the output of huge curves.
void FlattenQuadBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                       double tTo, int depth);
void FlattenCubicBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                        double tTo, int depth);
