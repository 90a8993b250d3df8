/*
 * Turns control points into a 256-entry lookup table. ContourPreset packs a built-in curve into
 * bytes, and LoadPreset passes the point part through LoadFromStream, so presets and stored curves
 * share one parser. A successful load ends in Evaluate, which samples the spline into Table. Code
 * that changes the points directly has to call Evaluate itself, or Table keeps the old curve.
 */
#include "imaging/CurvesUnit.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

struct TPreset {
    const char* Name;
    std::initializer_list<TCurvePoint> Points;
};

// The position in this list is the preset index. Entry 0 has to stay the straight line, because
// TDropShadow uses no contour table for index 0.
const TPreset kPresets[TCurvesData::kPresetCount] = {
    {"Linear", {{0, 0}, {255, 255}}},
    {"Cone", {{0, 0}, {128, 255}, {255, 0}}},
    {"Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}},
    {"Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}},
    {"Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}},
    {"Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
    {"Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
    {"Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
    {"Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
    {"Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
};

void PutBE16(std::string& out, uint32_t value) {
    out += char(value >> 8);
    out += char(value);
}

bool ReadPoint(TStream* stream, TCurvePoint& point) {
    uint8_t bytes[4];
    if (stream->Read(bytes, 4, 4, 0) != 4)
        return false;
    // Values can reach 65535 here; LoadFromStream checks the end points and clamps the middle
    // ones.
    point = {bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3]};
    return true;
}

bool InRange(const TCurvePoint& point) {
    return point.X >= 0 && point.X <= 255 && point.Y >= 0 && point.Y <= 255;
}

// Catmull-Rom coefficients of t^3, t^2, t, 1 for one coordinate.
std::array<double, 4> Coefficients(double p0, double p1, double p2, double p3) {
    return {-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3, p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3, -0.5 * p0 + 0.5 * p2, p1};
}

// Forward differences of a cubic at step h: value, first, second and third differences.
struct TDifferences {
    double Value, D1, D2, D3;
    TDifferences(const std::array<double, 4>& c, double h)
        : Value(c[3]), D1(c[0] * h * h * h + c[1] * h * h + c[2] * h), D2(6 * c[0] * h * h * h + 2 * c[1] * h * h),
          D3(6 * c[0] * h * h * h) {}
    void Step() {
        // The order matters: each term adds the next one's old value. For t^2 at step 1 the
        // differences start as 1, 2, 0 and the values run 0, 1, 4, 9.
        Value += D1;
        D1 += D2;
        D2 += D3;
    }
};

int32_t Sample(double value) {
    // The spline can overshoot its control points, so the rounded value is clamped before it
    // serves as a table index or byte.
    return std::clamp(int32_t(std::nearbyint(value)), 0, 255);
}

} // namespace

std::string ContourPreset(int32_t index) {
    const TPreset& preset = kPresets[size_t(index)];
    std::string name(preset.Name);
    std::string out;
    // "Linear" becomes 06 00 00 00, its six letters, 00 02, then its four coordinates as 16-bit
    // values.
    for (int shift = 0; shift < 32; shift += 8)
        out += char(name.size() >> shift);
    out += name;
    PutBE16(out, uint32_t(preset.Points.size()));
    for (const TCurvePoint& point : preset.Points) {
        PutBE16(out, uint32_t(point.X));
        PutBE16(out, uint32_t(point.Y));
    }
    return out;
}

void TCurvesData::Reset() {
    First = {0, 0};
    Last = {255, 255};
    Middle.clear();
    for (size_t i = 0; i < Table.size(); ++i)
        Table[i] = uint8_t(i);
}

void TCurvesData::LoadPreset(int32_t index) {
    if (index < 0 || index >= kPresetCount) {
        PresetIndex = -1;
        Name.clear();
        return;
    }
    std::string stored = ContourPreset(index);
    // The two low bytes of the length are enough for the short preset names. The points follow the
    // 4 length bytes and the name, so for "Linear" they start at byte 10.
    uint32_t nameLength = uint32_t(uint8_t(stored[0])) | uint32_t(uint8_t(stored[1])) << 8;
    auto points = MakeRef<TStringStream>(std::string_view(stored).substr(4 + nameLength));
    ZV_ASSERT(LoadFromStream(points.get()));
    // LoadFromStream doesn't touch Name or PresetIndex, so both are set here once the points are
    // in.
    Name = stored.substr(4, nameLength);
    PresetIndex = index;
}

bool TCurvesData::LoadFromStream(TStream* stream) {
    uint8_t count[2];
    TCurvePoint first, last;
    if (stream->Read(count, 2, 2, 0) != 2 || !ReadPoint(stream, first)) {
        Reset();
        return false;
    }
    int32_t points = count[0] << 8 | count[1];
    std::vector<TCurvePoint> middle;
    // The count includes both end points. A count of 0 or 1 skips the loop and is refused below.
    for (int32_t i = 0; i < points - 2; ++i) {
        TCurvePoint point;
        if (!ReadPoint(stream, point))
            break;
        middle.push_back({std::clamp(point.X, 0, 255), std::clamp(point.Y, 0, 255)});
    }
    if (points < 2 || points > 255 || !ReadPoint(stream, last) || !InRange(first) || !InRange(last)) {
        Reset();
        return false;
    }
    // The members change only after every check has passed, so a refused stream gives the identity
    // and never a mixture of old and new points.
    First = first;
    Middle = std::move(middle);
    Last = last;
    Evaluate();
    return true;
}

void TCurvesData::Evaluate() {
    std::vector<TCurvePoint> control{First};
    // Of neighbours with the same X the first is kept, and a middle point at First's X gives way
    // to First.
    for (const TCurvePoint& point : Middle)
        if (point.X != control.back().X)
            control.push_back(point);
    control.push_back(Last);
    TCurvePoint previous{-1, -1};
    const size_t n = control.size();
    for (size_t j = 0; j + 1 < n; ++j) {
        const TCurvePoint& p1 = control[j];
        const TCurvePoint& p2 = control[j + 1];
        // The outer spans lack a neighbour on one side, so the end point stands in for it.
        const TCurvePoint& p0 = j == 0 ? p1 : control[j - 1];
        const TCurvePoint& p3 = j + 2 < n ? control[j + 2] : p2;
        // X is a spline too, since the points are unevenly spaced. With coordinates within 0..255,
        // a step of 0.001 moves X by less than one, so no table entry along the way is jumped
        // over.
        TDifferences x(Coefficients(p0.X, p1.X, p2.X, p3.X), 0.001);
        TDifferences y(Coefficients(p0.Y, p1.Y, p2.Y, p3.Y), 0.001);
        for (int step = 0; step <= 1000; ++step, x.Step(), y.Step()) {
            TCurvePoint sample{Sample(x.Value), Sample(y.Value)};
            // Runs of equal samples are written once. Where the curve doubles back in X, the later
            // value wins.
            if (sample.X != previous.X || sample.Y != previous.Y)
                Table[size_t(sample.X)] = uint8_t(sample.Y);
            previous = sample;
        }
    }
    // Outside the end points the table is flat: "Cove - Deep" gets 63 in entry 0 and 255 from
    // entry 192 on.
    std::fill(Table.begin(), Table.begin() + First.X, uint8_t(First.Y));
    std::fill(Table.begin() + Last.X, Table.end(), uint8_t(Last.Y));
    // Written last, so that the table passes exactly through the control points despite the
    // rounding of samples near them.
    for (const TCurvePoint& point : control)
        Table[size_t(point.X)] = uint8_t(point.Y);
}
