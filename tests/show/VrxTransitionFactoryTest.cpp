/*
 * Checks how the options of a transition become a filter. A table pairs sets of flags, integers
 * and reals with a check of the class and fields that TransitionFactory() gives for them. The
 * later tests go one layer up each time: the replaceable creator for custom transitions,
 * CreateTransitionFilter(), which also sets rectangle, duration and edge, and the slide's
 * transition object, which supplies those values itself. The custom creator is shared by the whole
 * process, so the test that changes it puts the old one back.
 */
#include "show/VrxTransitionFactory.h"

#include "render/zvDrawFilter2.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Some expected values depend on this size, such as the broom radius, which uses width plus
// height, and the roll radius, which uses the width.
constexpr TPoint kSize{800, 600};

// The set lists the positions of the flags to turn on, each below 12; its order means nothing, so
// {6, 1} equals {1, 6}. Integers and reals stay empty when not given, which also tests the
// defaults.
TRef<TVrxEffect> Effect(int32_t kind, std::vector<size_t> set, std::vector<int32_t> ints = {},
                        std::vector<float> reals = {}) {
    auto effect = MakeRef<TVrxEffect>(kind);
    effect->Booleans.assign(12, 0);
    for (size_t i : set)
        effect->Booleans[i] = 1;
    effect->Integers = std::move(ints);
    effect->Reals = std::move(reals);
    return effect;
}

template <class T> T* As(TDrawFilter* filter) {
    auto* typed = dynamic_cast<T*>(filter);
    // On a mismatch the message names the class that was made, or "nil" when there was no filter.
    EXPECT_NE(typed, nullptr) << (filter ? filter->ClassName() : std::string("nil"));
    return typed;
}

// One row of the table. The check gets a borrowed pointer, which is null when the options give no
// filter.
struct TFactoryCase {
    std::string Name;
    TRef<TVrxEffect> Options;
    std::function<void(TDrawFilter*)> Check;
};

void IsNil(TDrawFilter* filter) {
    EXPECT_EQ(filter, nullptr);
}

// When several choosing flags are set, the first one the factory tests wins. With none set, push,
// hourhand, shapes, page, flip and swap give no filter, while curling still makes a roll with
// direction 1 and an unknown kind becomes a crossfade.
TEST(TransitionFactory, ChoosesTheFilterOfTheKindAndTheFirstSetOption) {
    const TFactoryCase cases[] = {
        {"dissolve", Effect(kEffectDissolve, {}), [](TDrawFilter* f) { As<TAlphaFilter>(f); }},
        {"unknown kind", Effect(42, {}), [](TDrawFilter* f) { As<TAlphaFilter>(f); }},
        {"push none", Effect(kEffectPush, {}), IsNil},
        {"push b0 before b2", Effect(kEffectPush, {0, 2}),
         [](TDrawFilter* f) { EXPECT_EQ(As<TPushFilter>(f)->Direction, 2); }},
        {"slide b3", Effect(kEffectSlide, {3}),
         [](TDrawFilter* f) {
             EXPECT_EQ(As<TSlideFilter>(f)->Direction, 3);
             // The slide filter must not derive from the push filter, or a check for a push would
             // accept it too.
             EXPECT_EQ(dynamic_cast<TPushFilter*>(f), nullptr);
         }},
        {"clock counter-clockwise", Effect(kEffectHourhand, {6, 1}),
         [](TDrawFilter* f) {
             // Flag 6 picks the clock and flag 1 only turns it round; flag 1 alone gives no
             // filter, as a later row shows. With no reals given, the centre is the middle.
             auto* clock = As<TClockEffect>(f);
             EXPECT_TRUE(clock->CounterClockwise);
             EXPECT_EQ(clock->CentreX, 0.5f);
             EXPECT_EQ(clock->CentreY, 0.5f);
         }},
        {"broom b2 and b1", Effect(kEffectHourhand, {2, 1}, {}, {0.25f}),
         [](TDrawFilter* f) {
             auto* broom = As<TBroomEffect>(f);
             EXPECT_EQ(broom->Kind, 8); // kind 16 is kind 8 reversed
             EXPECT_TRUE(broom->Reverse);
             // The real is a share of the mean of width and height: 1400 * 0.5 * 0.25 = 175.
             EXPECT_FLOAT_EQ(broom->Radius, (800 + 600) * 0.5f * 0.25f);
         }},
        {"broom b10", Effect(kEffectHourhand, {10}),
         [](TDrawFilter* f) {
             EXPECT_EQ(As<TBroomEffect>(f)->Kind, 6);
             EXPECT_FALSE(f->Reverse);
         }},
        {"hourhand none", Effect(kEffectHourhand, {1}), IsNil},
        {"circle", Effect(kEffectShapes, {2, 0}, {30, 70}),
         [](TDrawFilter* f) {
             // Flag 2 picks the circle and flag 0 reverses it. The integers are percentages of the
             // centre, so 30 and 70 become 0.3 and 0.7.
             auto* circle = As<TCircleFilter>(f);
             EXPECT_TRUE(circle->Reverse);
             EXPECT_FLOAT_EQ(circle->Fx, 0.3f);
             EXPECT_FLOAT_EQ(circle->Fy, 0.7f);
         }},
        {"diamond reversed", Effect(kEffectShapes, {3, 0}, {50, 50}),
         [](TDrawFilter* f) { EXPECT_TRUE(As<TRhombFilter>(f)->Reverse); }},
        {"square", Effect(kEffectShapes, {4}, {10, 20}),
         [](TDrawFilter* f) { EXPECT_FALSE(As<TSquareFilter>(f)->Reverse); }},
        {"shapes none", Effect(kEffectShapes, {0}), IsNil},
        {"gates b0", Effect(kEffectGates, {0, 4}), [](TDrawFilter* f) { EXPECT_TRUE(As<THLines>(f)->Reverse); }},
        {"gates b5", Effect(kEffectGates, {5}), [](TDrawFilter* f) { EXPECT_FALSE(As<TVLines>(f)->Reverse); }},
        {"gates b7", Effect(kEffectGates, {7}),
         [](TDrawFilter* f) {
             auto* lines = As<TDiagLines>(f);
             EXPECT_EQ(lines->Mode, 1);
             EXPECT_TRUE(lines->Flip);
         }},
        {"page b1", Effect(kEffectPage, {1}),
         [](TDrawFilter* f) {
             // A page uses the same line filters as the gates, here with a count field of 1.
             auto* lines = As<TVLines>(f);
             EXPECT_EQ(lines->Fy, 1);
             EXPECT_FALSE(lines->Reverse);
         }},
        {"page b3", Effect(kEffectPage, {3}), [](TDrawFilter* f) { EXPECT_EQ(As<THLines>(f)->Fx, 1); }},
        {"page none", Effect(kEffectPage, {}), IsNil},
        {"mosaic i2 = 99", Effect(kEffectMosaic, {}, {8, 6, 99, 5}),
         [](TDrawFilter* f) {
             // The integers are read in the order columns, rows, spread, seed. A spread of 99 is
             // passed on as it is.
             auto* mosaic = As<TRandomFilter>(f);
             EXPECT_EQ(mosaic->Columns, 8);
             EXPECT_EQ(mosaic->Rows, 6);
             EXPECT_EQ(mosaic->Seed, 5);
             EXPECT_EQ(mosaic->Spread, 99.0f);
         }},
        {"mosaic i2 = 100, sizes out of range", Effect(kEffectMosaic, {}, {-5, 100000, 100, 0}),
         [](TDrawFilter* f) {
             // Columns and rows are held within 1 to 256, so -5 becomes 1 and 100000 becomes 256.
             // A spread of 100 does not follow the row above but jumps to 1000.
             auto* mosaic = As<TRandomFilter>(f);
             EXPECT_EQ(mosaic->Columns, 1);
             EXPECT_EQ(mosaic->Rows, 256);
             EXPECT_EQ(mosaic->Spread, 1000.0f);
         }},
        {"curling b1 and b6", Effect(kEffectCurling, {1, 6, 10, 11}, {1, 0x00336699}, {0.1f, 2.5f}),
         [](TDrawFilter* f) {
             auto* roll = As<TRollEffect2>(f);
             EXPECT_EQ(roll->Direction, 5);
             EXPECT_EQ(roll->Mode, 14);
             EXPECT_TRUE(roll->Reverse);
             EXPECT_TRUE(roll->ExtendEdges);
             EXPECT_TRUE(roll->RollUp);
             // The first real is a share of the width: 0.1 * 800 = 80. The height would have given
             // 60.
             EXPECT_EQ(roll->Radius, 80);
             EXPECT_TRUE(roll->BackColourFlag);
             // Red sits in the lowest byte of the integer and blue in the third, so 0x00336699
             // splits into 0x99, 0x66 and 0x33.
             EXPECT_EQ(roll->BackColour.Red, 0x99);
             EXPECT_EQ(roll->BackColour.Green, 0x66);
             EXPECT_EQ(roll->BackColour.Blue, 0x33);
             EXPECT_TRUE(roll->Lift);
             EXPECT_EQ(roll->DepthScale, 2.5f);
         }},
        {"curling diagonal b7", Effect(kEffectCurling, {7}, {0}),
         [](TDrawFilter* f) {
             auto* roll = As<TRollEffect2>(f);
             EXPECT_EQ(roll->Mode, 15);
             EXPECT_EQ(roll->Direction, 2);
             EXPECT_FALSE(roll->RollUp);
         }},
        {"curling none", Effect(kEffectCurling, {}),
         [](TDrawFilter* f) { EXPECT_EQ(As<TRollEffect2>(f)->Direction, 1); }},
        {"flip b1 smooth symmetric", Effect(kEffectFlip, {1, 4, 5}, {}, {0.3f}),
         [](TDrawFilter* f) {
             auto* flip = As<TOverturnEffect>(f);
             // The direction comes from flag 1, since flag 4 without it makes no filter in the
             // next row.
             EXPECT_EQ(flip->Direction, 8);
             EXPECT_TRUE(flip->Smooth);
             EXPECT_EQ(flip->DepthFactor, 0.3f);
         }},
        {"flip none", Effect(kEffectFlip, {4}), IsNil},
        {"swap b2", Effect(kEffectSwap, {2}, {}, {0.5f, 0.25f, 90}),
         [](TDrawFilter* f) {
             auto* swap = As<TTwoSlidesEffect>(f);
             EXPECT_EQ(swap->Direction, 1);
             EXPECT_EQ(swap->DepthFactor, 0.5f);
             EXPECT_EQ(swap->LateralFactor, 0.25f);
             // The third real is in degrees and is stored in radians: 90 becomes half of pi.
             EXPECT_FLOAT_EQ(swap->Tilt, 1.5707964f);
         }},
        {"swap none", Effect(kEffectSwap, {}), IsNil},
    };
    for (const TFactoryCase& c : cases) {
        // Adds the row's name to a failure, which would otherwise point only at a line shared by
        // many rows.
        SCOPED_TRACE(c.Name);
        TRef<TDrawFilter> filter = TransitionFactory(kSize, *c.Options, nullptr, 1000, false);
        c.Check(filter.get());
    }
}

TEST(TransitionFactory, ACustomTransitionIsACrossfadeUntilACreatorIsInstalled) {
    auto custom = Effect(kEffectCustom, {});
    custom->CustomSection = MakeRef<TIniSection>();
    // Kept so that the creator registered for the real effect can be restored below; tests that
    // run later in the same process need it.
    const TCustomEffectCreator installed = GetCustomEffectCreator();
    SetCustomEffectCreator(nullptr);
    TRef<TDrawFilter> plain = TransitionFactory(kSize, *custom, nullptr, 1000, false);
    EXPECT_NE(dynamic_cast<TAlphaFilter*>(plain.get()), nullptr);

    // Static, so that the lambda can reach them without a capture.
    static TIniSection* seen = nullptr;
    static bool seenFixed = false;
    SetCustomEffectCreator([](TDrawItem*, TIniSection* section, bool fixedSize) -> TRef<TDrawFilter> {
        seen = section;
        seenFixed = fixedSize;
        // A class that the crossfade fallback cannot be confused with.
        return MakeRef<TSlideFilter>(4);
    });
    TRef<TDrawFilter> made = TransitionFactory(kSize, *custom, nullptr, 1000, true);
    SetCustomEffectCreator(installed);
    EXPECT_NE(dynamic_cast<TSlideFilter*>(made.get()), nullptr);
    EXPECT_EQ(seen, custom->CustomSection.get());
    EXPECT_TRUE(seenFixed);
}

TEST(TransitionFactory, CreateTransitionFilterSetsTheFilterUpForTheRectangle) {
    // No options and options that choose nothing both give null, so callers must test the result
    // before use.
    EXPECT_EQ(CreateTransitionFilter({0, 0, 800, 600}, nullptr, nullptr, 1000, 0.1, false).get(), nullptr);
    EXPECT_EQ(CreateTransitionFilter({0, 0, 800, 600}, Effect(kEffectPush, {}).get(), nullptr, 1000, 0.1, false).get(),
              nullptr);
    TRef<TDrawFilter> filter =
        CreateTransitionFilter({10, 20, 810, 620}, Effect(kEffectDissolve, {}).get(), nullptr, 1500, 0.25, false);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->Rect, (TRect{10, 20, 810, 620}));
    EXPECT_EQ(filter->Duration, 1500);
    // The smoothness is a share of the rectangle's width: 0.25 * (810 - 10) = 200. The offset
    // rectangle makes sure that the width is used and not the right edge.
    EXPECT_EQ(filter->EdgeWidth, 200);
    EXPECT_EQ(filter->Time, 0);
}

TEST(TransitionFactory, TheSlidesTransitionMakesItsFilterWithItsDurationAndSmoothness) {
    auto transition = MakeRef<TVrxFilter>();
    transition->Duration = 1000;
    transition->Smoothness = 0.5f;
    transition->Effect = Effect(kEffectPush, {});
    // The flagless push gives no filter on this path either; the transition then has nothing to
    // set up.
    EXPECT_EQ(transition->MakeFilter({0, 0, 100, 100}, nullptr, false).get(), nullptr);
    transition->Effect = Effect(kEffectPush, {1});
    TRef<TDrawFilter> made = transition->MakeFilter({0, 0, 100, 100}, nullptr, false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Rect, (TRect{0, 0, 100, 100}));
    EXPECT_EQ(made->Duration, 1000);
    // Smoothness 0.5 of the width 100.
    EXPECT_EQ(made->EdgeWidth, 50);
}

} // namespace
