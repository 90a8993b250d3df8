/*
 * Picks a transition filter by effect kind and fills it from the effect's numbered options.
 * CreateTransitionFilter passes the rectangle's size to TransitionFactory, which reads the options
 * through a bounds-checked view and hands the harder kinds to a helper each; the resulting filter
 * is then set up with rectangle, duration and soft edge. A nil result means that no deciding
 * option was set, and it travels back to the caller without a setup. Custom effects go through a
 * creator pointer shared by the whole process, with a crossfade while it is null.
 */
#include "show/VrxTransitionFactory.h"

#include "render/zvDrawFilter2.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {
TCustomEffectCreator CustomCreator = nullptr;

// The options of one effect; options the show did not store read as off or 0.
class TEffectOptions {
public:
    explicit TEffectOptions(const TVrxEffect& effect) : FEffect(effect) {}

    bool B(size_t i) const { return i < FEffect.Booleans.size() && FEffect.Booleans[i] != 0; }
    int32_t I(size_t i) const { return i < FEffect.Integers.size() ? FEffect.Integers[i] : 0; }
    float F(size_t i) const { return i < FEffect.Reals.size() ? FEffect.Reals[i] : 0; }
    // The value paired with the first set option in the listed order; fallback when none is set.
    int32_t FirstOf(std::initializer_list<std::pair<size_t, int32_t>> choices, int32_t fallback = 0) const {
        // The order of the list decides when several options are set: in SideDirection, b0 and b2
        // together give 2, the value of b0.
        for (const auto& [option, value] : choices)
            if (B(option))
                return value;
        return fallback;
    }
    // The first of options b0 .. b(count - 1) that is set; -1 when none is.
    int32_t FirstSet(size_t count) const {
        // Gives the position itself, not a paired value: with b2 and b5 set the result is 2. The
        // -1 lands in the default case of Gates and Page, which return nil.
        for (size_t i = 0; i < count; ++i)
            if (B(i))
                return int32_t(i);
        return -1;
    }
    // The push, slide, flip and swap directions of b0 .. b3; 0 when none is set.
    int32_t SideDirection() const { return FirstOf({{0, 2}, {1, 4}, {2, 1}, {3, 3}}); }

private:
    // A reference, not a copy, so the view must not outlive the effect.
    const TVrxEffect& FEffect;
};

// Option 6 selects the clock filter ahead of all the broom kinds; option 1 modifies either of them
// and selects nothing alone.
TRef<TDrawFilter> Hourhand(const TEffectOptions& o, const TPoint& size) {
    if (o.B(6))
        return MakeRef<TClockEffect>(o.B(1), 0.5f, 0.5f);
    const int32_t kind = o.FirstOf({{2, 8}, {3, 1}, {4, 5}, {5, 4}, {7, 2}, {8, 7}, {9, 3}, {10, 6}});
    // Tested before the 8 is added: otherwise option 1 alone would give 8, the same number as
    // option 2 without option 1.
    if (kind == 0)
        return {};
    // With options 1 and 3 set the kind is 8 + 1 = 9. For 1920 x 1080 and a real option of 0.2,
    // the second value is 3000 * 0.5 * 0.2 = 300.
    return MakeRef<TBroomEffect>((o.B(1) ? 8 : 0) + kind, float(size.X + size.Y) * 0.5f * o.F(0));
}

TRef<TDrawFilter> Shapes(const TEffectOptions& o) {
    // The centre is stored in percent: 50 becomes 0.5.
    const float fx = float(o.I(0)) / 100, fy = float(o.I(1)) / 100;
    TRef<TDrawFilter> filter;
    // The circle takes the reverse flag in its constructor; the other two shapes get it through
    // their Reverse field below.
    if (o.B(2))
        return MakeRef<TCircleFilter>(o.B(0), fx, fy);
    if (o.B(3))
        filter = MakeRef<TRhombFilter>(fx, fy);
    else if (o.B(4))
        filter = MakeRef<TSquareFilter>(fx, fy);
    // The filter is still nil when none of options 2 to 4 is set.
    if (filter)
        filter->Reverse = o.B(0);
    return filter;
}

TRef<TDrawFilter> Lines(bool horizontal, float fx, float fy, bool reverse) {
    TRef<TDrawFilter> filter;
    if (horizontal)
        filter = MakeRef<THLines>(fx, fy);
    else
        filter = MakeRef<TVLines>(fx, fy);
    filter->Reverse = reverse;
    return filter;
}

// Options 0 and 1 use the same line filters as 4 and 5 and differ just in the reverse flag; the
// other four are diagonal kinds.
TRef<TDrawFilter> Gates(const TEffectOptions& o) {
    switch (o.FirstSet(8)) {
    case 0:
        return Lines(true, 0.5f, 0.5f, true);
    case 1:
        return Lines(false, 0.5f, 0.5f, true);
    case 2:
        return TDiagLines::CreateKind(8, 1);
    case 3:
        return TDiagLines::CreateKind(8, 3);
    case 4:
        return Lines(true, 0.5f, 0.5f, false);
    case 5:
        return Lines(false, 0.5f, 0.5f, false);
    case 6:
        return TDiagLines::CreateKind(8, 2);
    case 7:
        return TDiagLines::CreateKind(8, 4);
    default:
        return {};
    }
}

// Uses the line filters of Gates with 0 or 1 in place of 0.5, and never reversed.
TRef<TDrawFilter> Page(const TEffectOptions& o) {
    switch (o.FirstSet(8)) {
    case 0:
        return TDiagLines::CreateKind(10, 2);
    case 1:
        return Lines(false, 0, 1, false);
    case 2:
        return TDiagLines::CreateKind(10, 3);
    case 3:
        return Lines(true, 1, 0, false);
    case 4:
        return Lines(true, 0, 0, false);
    case 5:
        return TDiagLines::CreateKind(10, 4);
    case 6:
        return Lines(false, 0, 0, false);
    case 7:
        return TDiagLines::CreateKind(10, 1);
    default:
        return {};
    }
}

TRef<TDrawFilter> Mosaic(const TEffectOptions& o) {
    // The filter keeps columns and rows within 1 .. 256.
    auto filter = MakeRef<TRandomFilter>(o.I(0), o.I(1), o.I(3));
    // Values of 100 and more all become 1000: 99 stays 99, 100 gives 1000.
    filter->Spread = o.I(2) < 100 ? float(o.I(2)) : 1000.0f;
    return filter;
}

TRef<TDrawFilter> Curling(const TEffectOptions& o, const TPoint& size) {
    // Options 2 to 9 form pairs with equal directions, such as 2 and 5, which both give 3. The
    // mode tells the two of a pair apart: 15 for option 2, 14 for option 5.
    const int32_t mode = o.B(2) || o.B(4) || o.B(7) || o.B(9) ? 15 : 14;
    const int32_t direction =
        (o.B(1) ? 4 : 0) + o.FirstOf({{2, 3}, {3, 4}, {4, 4}, {5, 3}, {6, 1}, {7, 2}, {8, 2}, {9, 1}}, 1);
    auto roll = MakeRef<TRollEffect2>(mode, direction);
    roll->RollUp = o.I(0) == 1;
    // The fraction is cut off, not rounded: a width of 1366 and an option of 0.1 give 136.
    roll->Radius = int32_t(std::trunc(float(size.X) * o.F(0)));
    roll->BackColourFlag = o.B(10);
    const uint32_t colorRef = uint32_t(o.I(1)); // red in the low byte
    // The bytes go in from high to low, so red comes last: 0x00112233 gives 0x11, 0x22, 0x33. The
    // top byte is dropped.
    roll->BackColour = {uint8_t(colorRef >> 16), uint8_t(colorRef >> 8), uint8_t(colorRef)};
    roll->Lift = o.B(11);
    roll->DepthScale = o.F(1);
    return roll;
}

TRef<TDrawFilter> Custom(const TVrxEffect& effect, TDrawItem* item, bool fixedSize) {
    if (!CustomCreator)
        return MakeRef<TAlphaFilter>();
    // The section may be null, and the creator has to cope with that. The effect keeps owning it.
    return CustomCreator(item, effect.CustomSection.get(), fixedSize);
}
} // namespace

// Affects transitions made from now on; existing filters are untouched.
void SetCustomEffectCreator(TCustomEffectCreator creator) {
    CustomCreator = creator;
}

TCustomEffectCreator GetCustomEffectCreator() {
    return CustomCreator;
}

TRef<TDrawFilter> TransitionFactory(const TPoint& size, const TVrxEffect& effect, TDrawItem* item, double /*duration*/,
                                    bool fixedSize) {
    const TEffectOptions o(effect);
    switch (effect.Kind) {
    case kEffectHourhand:
        return Hourhand(o, size);
    case kEffectShapes:
        return Shapes(o);
    case kEffectGates:
        return Gates(o);
    case kEffectPage:
        return Page(o);
    case kEffectMosaic:
        return Mosaic(o);
    case kEffectPush:
        // Direction 0 means that none of b0 to b3 is set, and the result is nil instead of a
        // crossfade. Slide, flip and swap follow the same rule.
        if (const int32_t direction = o.SideDirection())
            return MakeRef<TPushFilter>(direction);
        return {};
    case kEffectSlide:
        if (const int32_t direction = o.SideDirection())
            return MakeRef<TSlideFilter>(direction);
        return {};
    case kEffectCurling:
        return Curling(o, size);
    case kEffectFlip:
        if (const int32_t direction = o.SideDirection())
            return MakeRef<TOverturnEffect>(direction, o.B(4), o.B(5), o.F(0));
        return {};
    case kEffectSwap:
        if (const int32_t direction = o.SideDirection())
            return MakeRef<TTwoSlidesEffect>(direction, o.F(0), o.F(1), o.F(2));
        return {};
    case kEffectCustom:
        return Custom(effect, item, fixedSize);
    // A kind not listed above still gives a visible transition, unlike a listed kind with no
    // option set.
    default:
        return MakeRef<TAlphaFilter>();
    }
}

TRef<TDrawFilter> CreateTransitionFilter(const TRect& rect, const TVrxEffect* effect, TDrawItem* item, double duration,
                                         double smoothness, bool fixedSize) {
    if (!effect)
        return {};
    const int32_t width = rect.Right - rect.Left;
    TRef<TDrawFilter> filter = TransitionFactory({width, rect.Bottom - rect.Top}, *effect, item, duration, fixedSize);
    // The soft edge depends on the width alone: a rectangle from 100 to 2020 with smoothness 0.1
    // gets an edge of 192.
    if (filter)
        filter->Setup(rect, float(duration), float(double(width) * smoothness));
    return filter;
}
