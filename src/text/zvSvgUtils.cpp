#include "text/zvSvgUtils.h"

#include <charconv>

namespace {

bool IsBlank(char c) {
    return uint8_t(c) <= 32;
}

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
    size_t skip = run[0] == '+' ? 1 : 0;
    if (skip && run.size() > 1 && run[1] == '-') {
        bad = 1;
        return false;
    }
    auto res = std::from_chars(run.data() + skip, run.data() + run.size(), value);
    if (res.ec == std::errc() && res.ptr == run.data() + run.size())
        return true;
    bad = res.ec == std::errc() ? size_t(res.ptr - run.data()) : 0;
    return false;
}

enum class TReadMode { XY, X, Y };

struct TSvgCommand {
    int Points = 0; // n: 0 move, 1 line, 2 quadratic, 3 cubic
    TReadMode Mode = TReadMode::XY;
    bool Reflect = false;
};

struct TSvgCommandLetter {
    char Letter; // lower case
    TSvgCommand Command;
};

constexpr TSvgCommandLetter kCommands[] = {
    {'m', {0, TReadMode::XY, false}}, {'l', {1, TReadMode::XY, false}}, {'h', {1, TReadMode::X, false}},
    {'v', {1, TReadMode::Y, false}},  {'q', {2, TReadMode::XY, false}}, {'t', {2, TReadMode::XY, true}},
    {'c', {3, TReadMode::XY, false}}, {'s', {3, TReadMode::XY, true}},
};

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
    TFloatPoint FCurrent, FPrevious;
    char FLastLetter = 0;
    int FLastPoints = -1; // -1 at the start and after a close
    bool FExpectMove = true;
};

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
    point = FCurrent;
    float& axis = command.Mode == TReadMode::X ? point.X : point.Y;
    axis = relative ? value + (command.Mode == TReadMode::X ? start.X : start.Y) : value;
    return true;
}

bool TSvgParser::ReadCommand(char letter, const TSvgCommand& command) {
    bool relative = letter >= 'a';
    TFloatPoint start = FCurrent;
    int count = command.Points > 0 ? command.Points : 1;
    for (int k = 0; k < count; ++k) {
        TFloatPoint point;
        if (command.Reflect && k == 0) {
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
        AddPathPointAt(FPath, point.X, point.Y, command.Points - k);
    }
    FLastLetter = letter;
    FLastPoints = command.Points;
    FExpectMove = false;
    return true;
}

int TSvgParser::Run() {
    for (;;) {
        SkipBlanks(FText, FPosition);
        if (FPosition > int(FText.size()))
            return 0;
        char letter = FText[size_t(FPosition - 1)];
        ++FPosition;
        TSvgCommand command;
        if ((letter | 0x20) == 'z') {
            if (FExpectMove)
                return FPosition;
            FExpectMove = true;
            FLastPoints = -1;
            continue;
        }
        if (!CommandOf(letter, command)) {
            --FPosition;
            bool numberStart = letter == '-' || letter == '.' || (letter >= '0' && letter <= '9');
            if (FExpectMove || !numberStart)
                return FPosition;
            letter = FLastPoints == 0 ? (FLastLetter == 'm' ? 'l' : 'L') : FLastLetter;
            CommandOf(letter, command);
        }
        if (FExpectMove && command.Points != 0)
            return FPosition;
        if (command.Reflect && (FLastPoints < 1 || FLastPoints > 3))
            return FPosition;
        if (!ReadCommand(letter, command))
            return FPosition;
    }
}

float DistanceToChordSquared(const TFloatPoint& p, const TFloatPoint& a, const TFloatPoint& b) {
    double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    double px = double(p.X) - a.X, py = double(p.Y) - a.Y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double ex = px - t * dx, ey = py - t * dy;
    return float(ex * ex + ey * ey);
}

// The curve of degree 2 or 3 given by the flattener's control points.
struct TCurve {
    const TCurveFlattener& F;
    int Degree;

    long double Value(const float TFloatPoint::*axis, long double t) const {
        if (Degree == 2)
            return QuadBezierValue(F.P0.*axis, F.P1.*axis, F.P2.*axis, t);
        return CubicBezierValueExt(F.P0.*axis, F.P1.*axis, F.P2.*axis, F.P3.*axis, t);
    }
    TFloatPoint PointAt(double t) const {
        return FloatPoint(float(Value(&TFloatPoint::X, t)), float(Value(&TFloatPoint::Y, t)));
    }
    double Derivative(const float TFloatPoint::*axis, double t) const {
        double s = 1 - t;
        double d0 = double(F.P1.*axis) - F.P0.*axis, d1 = double(F.P2.*axis) - F.P1.*axis;
        if (Degree == 2)
            return 2 * (s * d0 + t * d1);
        double d2 = double(F.P3.*axis) - F.P2.*axis;
        return 3 * (s * s * d0 + 2 * t * s * d1 + t * t * d2);
    }
    // The control point of the piece tFrom..tTo next to the end at t, reached along the tangent.
    TFloatPoint InnerControl(const TFloatPoint& end, double t, double step) const {
        double h = step / Degree;
        return FloatPoint(float(end.X + h * Derivative(&TFloatPoint::X, t)),
                          float(end.Y + h * Derivative(&TFloatPoint::Y, t)));
    }
    // The control points of the piece: from, one or two inner ones, to.
    int PieceControls(const TFloatPoint& from, const TFloatPoint& to, double tFrom, double tTo,
                      TFloatPoint (&points)[4]) const {
        double step = tTo - tFrom;
        points[0] = from;
        points[1] = InnerControl(from, tFrom, step);
        if (Degree == 3)
            points[2] = InnerControl(to, tTo, -step);
        points[Degree] = to;
        return Degree + 1;
    }
    // points, count: the piece's control points from PieceControls.
    static bool ControlsOnChord(const TFloatPoint (&points)[4], int count) {
        constexpr float kQuarterPixel2 = 1.0f / 16;
        for (int k = 1; k + 1 < count; ++k)
            if (DistanceToChordSquared(points[k], points[0], points[count - 1]) > kQuarterPixel2)
                return false;
        return true;
    }
    // True when the piece lies wholly beyond one side of the visible rectangle (with a pixel to
    // spare): its chord then changes the coverage inside the rectangle no more than it does.
    bool PieceOutside(const TFloatPoint (&points)[4], int count) const {
        if (!F.Visible)
            return false;
        const TFloatRect& v = *F.Visible;
        bool left = true, right = true, above = true, below = true;
        for (int k = 0; k < count; ++k) {
            left = left && points[k].X < v.Left - 1;
            right = right && points[k].X > v.Right + 1;
            above = above && points[k].Y < v.Top - 1;
            below = below && points[k].Y > v.Bottom + 1;
        }
        return left || right || above || below;
    }
};

void FlattenCurve(const TCurve& curve, const TFloatPoint& from, const TFloatPoint& to, double tFrom, double tTo,
                  int depth) {
    if (depth <= 1)
        return;
    const TCurveFlattener& f = curve.F;
    bool split = false;
    if (tTo - tFrom > 0) {
        TFloatPoint points[4];
        int count = curve.PieceControls(from, to, tFrom, tTo, points);
        split = (!f.IsFlat(f.Data, to.X - from.X, to.Y - from.Y) || !TCurve::ControlsOnChord(points, count)) &&
                !curve.PieceOutside(points, count);
    }
    if (!split) {
        f.AddPoint(f.Data, to);
        return;
    }
    double tm = (tFrom + tTo) * 0.5;
    TFloatPoint mid = curve.PointAt(tm);
    FlattenCurve(curve, from, mid, tFrom, tm, depth - 1);
    FlattenCurve(curve, mid, to, tm, tTo, depth - 1);
}

} // namespace

bool ReadSvgNumber(std::string_view text, int& position, float& value) {
    SkipBlanks(text, position);
    int first = position;
    while (position <= int(text.size()) && IsNumberChar(text[size_t(position - 1)]))
        ++position;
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

bool ReadSvgPoint(std::string_view text, int& position, TFloatPoint& point) {
    return ReadSvgNumber(text, position, point.X) && ReadSvgNumber(text, position, point.Y);
}

int ParseSvgPath(std::string_view data, TPath& path) {
    return TSvgParser(data, path).Run();
}

void SvgPathToPath(std::string_view data, TPath& path) {
    ClearPath(path);
    if (ParseSvgPath(data, path) != 0)
        ClearPath(path);
}

void FlattenQuadBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                       double tTo, int depth) {
    FlattenCurve(TCurve{f, 2}, from, to, tFrom, tTo, depth);
}

void FlattenCubicBezier(const TCurveFlattener& f, const TFloatPoint& from, const TFloatPoint& to, double tFrom,
                        double tTo, int depth) {
    FlattenCurve(TCurve{f, 3}, from, to, tFrom, tTo, depth);
}
