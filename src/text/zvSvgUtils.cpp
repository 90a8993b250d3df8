/*
 * Turns SVG path data into the points of a TPath and, separately, breaks quadratic and cubic
 * curves into chord end points. The parser walks the text with one 1-based position that the
 * number readers move forward, so after a failure that position also tells where reading stopped.
 * The flattener halves a parameter interval recursively and hands the end of each finished piece
 * to a callback. The two halves share no state.
 */
#include "text/zvSvgUtils.h"

#include <charconv>

namespace {

// The cast keeps bytes from 128 up from counting as blanks where char is signed and they would be
// negative.
bool IsBlank(char c) {
    return uint8_t(c) <= 32;
}

// A sign does not end a run, so "10-5" is taken as one run and ConvertRun rejects it at offset 2.
// Two numbers need a blank or a comma between them.
bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// position is 1-based: text[position - 1] is the next character.
void SkipBlanks(std::string_view text, int& position) {
    while (position <= int(text.size()) && IsBlank(text[size_t(position - 1)]))
        ++position;
}

// Converts the whole run or reports the offset of the first character that does not convert.
bool ConvertRun(std::string_view run, float& value, size_t& bad) {
    // The run must not be empty. from_chars takes a leading minus but no leading plus, so the plus
    // is stepped over here.
    size_t skip = run[0] == '+' ? 1 : 0;
    // Without this test "+-5" would pass as -5 once the plus is skipped.
    if (skip && run.size() > 1 && run[1] == '-') {
        bad = 1;
        return false;
    }
    auto res = std::from_chars(run.data() + skip, run.data() + run.size(), value);
    if (res.ec == std::errc() && res.ptr == run.data() + run.size())
        return true;
    // A partial conversion reports where it ended: "1.5.2" converts 1.5 and gives offset 3. When
    // nothing converts or the number is out of range, the offset is 0 and value is unchanged.
    bad = res.ec == std::errc() ? size_t(res.ptr - run.data()) : 0;
    return false;
}

enum class TReadMode { XY, X, Y };

struct TSvgCommand {
    int Points = 0; // n: 0 move, 1 line, 2 quadratic, 3 cubic
    // X and Y read a single number and keep the other coordinate of the current point.
    TReadMode Mode = TReadMode::XY;
    // The first control point is computed and not read from the text, so "s" reads two points
    // where "c" reads three.
    bool Reflect = false;
};

struct TSvgCommandLetter {
    char Letter; // lower case
    TSvgCommand Command;
};

// A letter that is not in this table stops the parse at that letter.
constexpr TSvgCommandLetter kCommands[] = {
    {'m', {0, TReadMode::XY, false}}, {'l', {1, TReadMode::XY, false}}, {'h', {1, TReadMode::X, false}},
    {'v', {1, TReadMode::Y, false}},  {'q', {2, TReadMode::XY, false}}, {'t', {2, TReadMode::XY, true}},
    {'c', {3, TReadMode::XY, false}}, {'s', {3, TReadMode::XY, true}},
};

// Setting bit 0x20 folds upper case to lower for the lookup alone. The caller keeps the letter as
// written, because its case selects relative or absolute coordinates.
bool CommandOf(char letter, TSvgCommand& command) {
    for (const TSvgCommandLetter& entry : kCommands)
        if (entry.Letter == (letter | 0x20)) {
            command = entry.Command;
            return true;
        }
    return false;
}

class TSvgParser {
public:
    TSvgParser(std::string_view text, TPath& path) : FText(text), FPath(path) {}
    int Run();

private:
    bool ReadCommandPoint(const TSvgCommand& command, bool relative, const TFloatPoint& start, TFloatPoint& point);
    bool ReadCommand(char letter, const TSvgCommand& command);

    std::string_view FText;
    TPath& FPath;
    int FPosition = 1;
    // FCurrent is the last point added and FPrevious the one before it, so after a curve FPrevious
    // is its last control point, which a smooth command reflects.
    TFloatPoint FCurrent, FPrevious;
    char FLastLetter = 0;
    int FLastPoints = -1; // -1 at the start and after a close
    bool FExpectMove = true;
};

// start is the current point from before the command. All points of a relative curve are offsets
// from it, not from the control point read just before.
bool TSvgParser::ReadCommandPoint(const TSvgCommand& command, bool relative, const TFloatPoint& start,
                                  TFloatPoint& point) {
    if (command.Mode == TReadMode::XY) {
        if (!ReadSvgPoint(FText, FPosition, point))
            return false;
        if (relative)
            point = AddFloatPoints(point, start);
        return true;
    }
    float value;
    if (!ReadSvgNumber(FText, FPosition, value))
        return false;
    // Copying the current point first keeps the axis that is not read: an absolute "H 10" at (3,
    // 4) gives (10, 4).
    point = FCurrent;
    float& axis = command.Mode == TReadMode::X ? point.X : point.Y;
    axis = relative ? value + (command.Mode == TReadMode::X ? start.X : start.Y) : value;
    return true;
}

bool TSvgParser::ReadCommand(char letter, const TSvgCommand& command) {
    bool relative = letter >= 'a';
    TFloatPoint start = FCurrent;
    // A move has Points 0 but still reads one point.
    int count = command.Points > 0 ? command.Points : 1;
    for (int k = 0; k < count; ++k) {
        TFloatPoint point;
        if (command.Reflect && k == 0) {
            // Mirrors the previous control point through the current point: with FPrevious (2, 3)
            // and FCurrent (5, 5) the result is (8, 7).
            point = FloatPoint(2 * FCurrent.X - FPrevious.X, 2 * FCurrent.Y - FPrevious.Y);
            FPrevious = start;
        } else {
            if (!ReadCommandPoint(command, relative, start, point))
                return false;
            FPrevious = FCurrent;
        }
        // The reflected control point becomes current too, so that a following smooth curve
        // reflects it and not the point before it.
        FCurrent = point;
        // The last argument counts down to the end of the segment: 3, 2, 1 for a cubic, 2, 1 for a
        // quadratic, 1 for a line and 0 for a move. If a later point fails to read, the points
        // added so far stay in the path.
        AddPathPointAt(FPath, point.X, point.Y, command.Points - k);
    }
    FLastLetter = letter;
    FLastPoints = command.Points;
    FExpectMove = false;
    return true;
}

// Handles one command in each pass. The loop ends because a pass that goes on has consumed a
// letter or at least one number. Empty or blank text gives 0 and adds nothing.
int TSvgParser::Run() {
    for (;;) {
        SkipBlanks(FText, FPosition);
        if (FPosition > int(FText.size()))
            return 0;
        char letter = FText[size_t(FPosition - 1)];
        ++FPosition;
        TSvgCommand command;
        if ((letter | 0x20) == 'z') {
            // A close is refused at the start and directly after another close.
            if (FExpectMove)
                return FPosition;
            FExpectMove = true;
            FLastPoints = -1;
            continue;
        }
        if (!CommandOf(letter, command)) {
            // No command letter here, so the character is given back to be read as part of a
            // number, and the last command is repeated.
            --FPosition;
            bool numberStart = letter == '-' || letter == '.' || (letter >= '0' && letter <= '9');
            if (FExpectMove || !numberStart)
                return FPosition;
            // Coordinates that follow a move are lines: "m 1 2 3 4" is read as "m 1 2 l 3 4", and
            // the case is carried over. FLastLetter is set by now, since FExpectMove is cleared
            // only by a completed command.
            letter = FLastPoints == 0 ? (FLastLetter == 'm' ? 'l' : 'L') : FLastLetter;
            CommandOf(letter, command);
        }
        if (FExpectMove && command.Points != 0)
            return FPosition;
        // A smooth command is accepted only after a line or curve; directly after a move or close
        // the parse stops.
        if (command.Reflect && (FLastPoints < 1 || FLastPoints > 3))
            return FPosition;
        if (!ReadCommand(letter, command))
            return FPosition;
    }
}

// Measures to the segment and not to the endless line, so a control point that overshoots an end
// is noticed. For the chord (0, 0) to (10, 0) and p (13, 4), t is cut from 1.3 to 1 and the result
// is 25, not 16. A chord of no length gives the distance to a.
float DistanceToChordSquared(const TFloatPoint& p, const TFloatPoint& a, const TFloatPoint& b) {
    double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    double px = double(p.X) - a.X, py = double(p.Y) - a.Y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double ex = px - t * dx, ey = py - t * dy;
    return float(ex * ex + ey * ey);
}

// The curve of degree 2 or 3 given by the flattener's control points, with the differences of
// its control points computed once.
template <int Degree> struct TCurve {
    // Held by reference, so the flattener must outlive the curve object.
    const TCurveFlattener& F;
    double D0X, D0Y, D1X, D1Y, D2X, D2Y;        // P1 - P0, P2 - P1, P3 - P2 (cubic only)
    long double QuadAX, QuadAY, QuadBX, QuadBY; // c1 - c0 and c0 - 2 c1 + c2 (quadratic only)

    explicit TCurve(const TCurveFlattener& f)
        : F(f), D0X(double(f.P1.X) - f.P0.X), D0Y(double(f.P1.Y) - f.P0.Y), D1X(double(f.P2.X) - f.P1.X),
          D1Y(double(f.P2.Y) - f.P1.Y), D2X(double(f.P3.X) - f.P2.X), D2Y(double(f.P3.Y) - f.P2.Y),
          QuadAX((long double)f.P1.X - f.P0.X), QuadAY((long double)f.P1.Y - f.P0.Y),
          QuadBX((long double)f.P0.X - 2 * (long double)f.P1.X + f.P2.X),
          QuadBY((long double)f.P0.Y - 2 * (long double)f.P1.Y + f.P2.Y) {}

    // As QuadBezierValue and CubicBezierValueExt give it.
    TFloatPoint PointAt(double t) const {
        const long double lt = t;
        if constexpr (Degree == 2)
            return {float(F.P0.X + 2 * lt * QuadAX + lt * lt * QuadBX),
                    float(F.P0.Y + 2 * lt * QuadAY + lt * lt * QuadBY)};
        else
            return {float(CubicBezierValueExt(F.P0.X, F.P1.X, F.P2.X, F.P3.X, lt)),
                    float(CubicBezierValueExt(F.P0.Y, F.P1.Y, F.P2.Y, F.P3.Y, lt))};
    }
    static double Derivative(double d0, double d1, double d2, double t) {
        double s = 1 - t;
        if constexpr (Degree == 2)
            return 2 * (s * d0 + t * d1);
        else
            return 3 * (s * s * d0 + 2 * t * s * d1 + t * t * d2);
    }
    // The control point of the piece tFrom..tTo next to the end at t, reached along the tangent.
    TFloatPoint InnerControl(const TFloatPoint& end, double t, double step) const {
        // For a Bezier piece the inner control point lies step / Degree times the derivative away
        // from its end. With quadratic values 0, 10, 0 and the piece 0..0.5, the derivative at 0
        // is 20 and h is 0.25, which gives 5, the midpoint of the first two control values.
        double h = step / Degree;
        return {float(end.X + h * Derivative(D0X, D1X, D2X, t)), float(end.Y + h * Derivative(D0Y, D1Y, D2Y, t))};
    }
    // The control points of the piece: from, one or two inner ones, to.
    void PieceControls(const TFloatPoint& from, const TFloatPoint& to, double tFrom, double tTo,
                       TFloatPoint (&points)[Degree + 1]) const {
        double step = tTo - tFrom;
        points[0] = from;
        points[1] = InnerControl(from, tFrom, step);
        if constexpr (Degree == 3)
            points[2] = InnerControl(to, tTo, -step);
        points[Degree] = to;
    }
    static bool ControlsOnChord(const TFloatPoint (&points)[Degree + 1]) {
        // The square of 0.25, to be compared with squared distances.
        constexpr float kQuarterPixel2 = 1.0f / 16;
        for (int k = 1; k < Degree; ++k)
            if (DistanceToChordSquared(points[k], points[0], points[Degree]) > kQuarterPixel2)
                return false;
        return true;
    }
    // True when the piece lies wholly beyond one side of the visible rectangle (with a pixel to
    // spare): its chord then changes the coverage inside the rectangle no more than it does.
    bool PieceOutside(const TFloatPoint (&points)[Degree + 1]) const {
        if (!F.Visible)
            return false;
        const TFloatRect& v = *F.Visible;
        // A Bezier curve stays within the hull of its control points, so it is beyond a side when
        // all of them are. Points beyond different sides do not count, as the piece may still
        // cross the rectangle.
        bool left = true, right = true, above = true, below = true;
        for (const TFloatPoint& p : points) {
            left = left && p.X < v.Left - 1;
            right = right && p.X > v.Right + 1;
            above = above && p.Y < v.Top - 1;
            below = below && p.Y > v.Bottom + 1;
        }
        return left || right || above || below;
    }
};

// Outputs to but not from, so the caller supplies the first point and the shared middle point is
// not output twice. depth falls by one with each split, which bounds the recursion.
template <int Degree>
void FlattenCurve(const TCurve<Degree>& curve, const TFloatPoint& from, const TFloatPoint& to, double tFrom, double tTo,
                  int depth) {
    if (depth <= 1)
        return;
    const TCurveFlattener& f = curve.F;
    bool split = false;
    // An empty or reversed interval is not split.
    if (tTo - tFrom > 0) {
        TFloatPoint points[Degree + 1];
        curve.PieceControls(from, to, tFrom, tTo, points);
        split = (!f.IsFlat(f.Data, to.X - from.X, to.Y - from.Y) || !TCurve<Degree>::ControlsOnChord(points)) &&
                !curve.PieceOutside(points);
    }
    if (!split) {
        f.AddPoint(f.Data, to);
        return;
    }
    double tm = (tFrom + tTo) * 0.5;
    // The middle is computed from the original curve, so rounding to float does not build up from
    // level to level.
    TFloatPoint mid = curve.PointAt(tm);
    FlattenCurve(curve, from, mid, tFrom, tm, depth - 1);
    FlattenCurve(curve, mid, to, tm, tTo, depth - 1);
}

} // namespace

// In "M 10,20" with position 2 the run starts at 3 and ends before 5, value becomes 10, and
// position moves past the comma to 6.
bool ReadSvgNumber(std::string_view text, int& position, float& value) {
    SkipBlanks(text, position);
    int first = position;
    while (position <= int(text.size()) && IsNumberChar(text[size_t(position - 1)]))
        ++position;
    // At the end of the text or on a letter nothing is read, value is unchanged and position has
    // moved past the blanks only.
    if (position == first)
        return false;
    size_t bad = 0;
    if (!ConvertRun(text.substr(size_t(first - 1), size_t(position - first)), value, bad)) {
        position = first + int(bad);
        return false;
    }
    SkipBlanks(text, position);
    if (position <= int(text.size()) && text[size_t(position - 1)] == ',')
        ++position;
    return true;
}

// When Y fails, point.X has already been overwritten.
bool ReadSvgPoint(std::string_view text, int& position, TFloatPoint& point) {
    return ReadSvgNumber(text, position, point.X) && ReadSvgNumber(text, position, point.Y);
}

// On an error the points read before it stay in the path.
int ParseSvgPath(std::string_view data, TPath& path) {
    return TSvgParser(data, path).Run();
}

void SvgPathToPath(std::string_view data, TPath& path) {
    ClearPath(path);
    // The parser leaves its points behind on an error, so they are dropped here to avoid half a
    // shape.
    if (ParseSvgPath(data, path) != 0)
        ClearPath(path);
}

// from and to must be the curve's points at tFrom and tTo, since the inner control points are
// computed from them.
void FlattenQuadBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                       double tTo, int depth) {
    FlattenCurve(TCurve<2>(f), from, to, tFrom, tTo, depth);
}

void FlattenCubicBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                        double tTo, int depth) {
    FlattenCurve(TCurve<3>(f), from, to, tFrom, tTo, depth);
}
