/*
 * Draws the flip, swap, curling, clock and broom effects into recording grids and checks the
 * triangles, depths and colours they emit. SetUpAt gives an effect its rectangle, clip and time,
 * MakeGrid supplies the cells, and Draw fills their records. Position checks then look up a corner
 * with PositionOf, while coverage checks gather the triangles of the cells with AllTriangles and
 * sample them with Rasterise. Time has to be set after Setup and before Draw.
 */
#include "render/zvDrawFilter2.h"

#include "base/zpExceptions.h"
#include "tests/render/EffTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr TRect kRect{0, 0, 200, 100};
constexpr float kPi = std::numbers::pi_v<float>;

void SetUpAt(TDrawFilter& filter, float p) {
    filter.Setup(kRect, 1000, 10);
    filter.ClipRect = kRect;
    // The duration above is 1000, so progress 0.1 is time 100.
    filter.SetTime(p * 1000);
}

// Where the mapped triangles put the texture point (x, y); fails when none maps it.
TEffPoint3D PositionOf(const TTileRecord& cell, float x, float y) {
    // Coordinates are compared exactly, so callers must pass a vertex the effect really emits,
    // such as a corner of the rectangle. A corner shared by two triangles is taken from the first.
    for (const auto& [texture, positions] : cell.Mapped3D)
        for (size_t i = 0; i < 3; ++i)
            if (texture[i].X == x && texture[i].Y == y)
                return positions[i];
    // Records a failure without ending the test, so the caller goes on with a zero point and may
    // report further mismatches.
    ADD_FAILURE() << "no vertex maps (" << x << ", " << y << ")";
    return {};
}

std::vector<TEffTriangle> AllTriangles(TRecordingController& c) {
    std::vector<TEffTriangle> all;
    for (auto& [cell, record] : c.Cells)
        all.insert(all.end(), record.Triangles.begin(), record.Triangles.end());
    return all;
}

TEST(FlipEffect, TheNearerEdgeStaysAtDepthZeroUnlessSymmetric) {
    // sin(0.1 x pi) is about 0.309, which makes back about 30.9. A symmetric flip splits this into
    // +15.45 and -15.45 around depth zero; otherwise one edge stays at 0 and the other takes all
    // of it.
    const float back = 2 * std::sin(0.1f * kPi) * 100 * 0.5f;
    struct {
        int32_t Direction;
        bool Symmetric;
        float LeftZ, RightZ;
    } const cases[] = {
        {2, false, back, 0}, {1, false, 0, back}, {2, true, back / 2, -back / 2}, // direction 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Direction << (c.Symmetric ? " symmetric" : ""));
        TRef<TOverturnEffect> flip = MakeRef<TOverturnEffect>(c.Direction, false, c.Symmetric, 0.5f);
        SetUpAt(*flip, 0.1f);
        auto grid = MakeGrid(200, 100);
        flip->Draw(grid.get());
        const TTileRecord& cell = grid->Cells[{0, 0}];
        EXPECT_NEAR(PositionOf(cell, 0, 0).Z, c.LeftZ, 1e-3f);
        EXPECT_NEAR(PositionOf(cell, 0, 100).Z, c.LeftZ, 1e-3f);
        EXPECT_NEAR(PositionOf(cell, 200, 0).Z, c.RightZ, 1e-3f);
    }
}

TEST(FlipEffect, StartsFlatAtFullBrightnessOverBlackAndTurnsEdgeOnAtHalfTime) {
    TRef<TOverturnEffect> flip = MakeRef<TOverturnEffect>(3, true, false, 0.5f);
    SetUpAt(*flip, 0);
    auto grid = MakeGrid(200, 100);
    flip->Draw(grid.get());
    const TTileRecord& start = grid->Cells[{0, 0}];
    EXPECT_EQ(start.BeginArgs, (std::vector<std::pair<int32_t, uint8_t>>{{0, 0}, {1, 1}}));
    // Two triangles form the one black rectangle under the picture.
    ASSERT_EQ(start.Coloured.size(), 2u);
    EXPECT_EQ(start.Coloured[0].second, EffectBlack);
    ASSERT_EQ(start.Mapped3D.size(), 2u);
    for (const auto& [texture, positions] : start.Mapped3D)
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(texture[i].V, 255);
            // At progress 0 each vertex must land on its own texture point with no depth, so the
            // slide looks undisturbed.
            EXPECT_EQ(positions[i], (TEffPoint3D{texture[i].X, texture[i].Y, 0}));
        }

    // Just short of half time, where the slide is nearly edge-on but still has a measurable
    // height. The same effect object is set up a second time, so Setup must work on a used effect.
    SetUpAt(*flip, 0.499f);
    auto late = MakeGrid(200, 100);
    flip->Draw(late.get());
    const TTileRecord& edgeOn = late->Cells[{0, 0}];
    // Brightness has fallen from 255 to about 100 by now.
    EXPECT_NEAR(edgeOn.Mapped3D[0].first[0].V, 100, 1);
    EXPECT_LT(std::fabs(PositionOf(edgeOn, 0, 100).Y - PositionOf(edgeOn, 0, 0).Y), 1.0f);
}

TEST(FlipEffect, AnInvalidDirectionIsAnAssertionFailure) {
    // The constructor and the setup accept the value 9; the failure is expected from Draw alone.
    TRef<TOverturnEffect> flip = MakeRef<TOverturnEffect>(9, false, false, 0.5f);
    SetUpAt(*flip, 0.5f);
    auto grid = MakeGrid(200, 100);
    EXPECT_THROW(flip->Draw(grid.get()), EAbort);
}

// The two draws of one frame: first the slide behind, then the other.
std::pair<TTileRecord, TTileRecord> SwapFrame(TTwoSlidesEffect& swap, float p) {
    SetUpAt(swap, p);
    auto first = MakeGrid(200, 100), second = MakeGrid(200, 100);
    swap.Draw(first.get());
    swap.Draw(second.get());
    return {first->Cells[{0, 0}], second->Cells[{0, 0}]};
}

TEST(SwapEffect, TheIncomingSlideStartsBackInDepthAndBothPassSidewaysAtHalfTime) {
    TRef<TTwoSlidesEffect> swap = MakeRef<TTwoSlidesEffect>(1, 0.5f, 0.25f, 0.0f);
    auto [incoming, outgoing] = SwapFrame(*swap, 0);
    EXPECT_EQ(incoming.Coloured.size(), 2u) << "black under the first slide of the frame";
    EXPECT_TRUE(outgoing.Coloured.empty());
    EXPECT_NEAR(PositionOf(incoming, 0, 0).Z, 50, 1e-3f);
    EXPECT_NEAR(PositionOf(incoming, 200, 100).X, 200, 1e-3f);
    // The outgoing slide is still exactly in place, so the change of slides begins without a jump.
    EXPECT_EQ(PositionOf(outgoing, 200, 100), (TEffPoint3D{200, 100, 0}));

    TRef<TTwoSlidesEffect> half = MakeRef<TTwoSlidesEffect>(1, 0.5f, 0.25f, 0.0f);
    // From half time on the outgoing slide is behind and drawn first.
    auto [leaving, arriving] = SwapFrame(*half, 0.5f);
    // The slides have moved 50 pixels in opposite directions, a quarter of the 200 pixel width
    // each.
    EXPECT_NEAR(PositionOf(leaving, 0, 0).X, 50, 1e-3f);
    EXPECT_NEAR(PositionOf(arriving, 0, 0).X, -50, 1e-3f);
}

TEST(SwapEffect, TheMirrorImageLiesBelowWithItsGreyClampedAtBlack) {
    TRef<TTwoSlidesEffect> swap = MakeRef<TTwoSlidesEffect>(2, 0.5f, 0.25f, 10.0f);
    const TTileRecord outgoing = SwapFrame(*swap, 0.2f).second;
    // Two triangles for the slide and two for its mirror image; the loop below starts at 2 to look
    // at the mirror alone.
    ASSERT_EQ(outgoing.Mapped3D.size(), 4u);
    float brightest = 0;
    for (size_t t = 2; t < 4; ++t)
        for (size_t i = 0; i < 3; ++i) {
            const float v = outgoing.Mapped3D[t].first[i].V;
            EXPECT_GE(v, 0);
            brightest = std::max(brightest, v);
            // 100 is the bottom edge of the rectangle, so nothing of the mirror may reach up into
            // the slide; the small margin allows for rounding.
            EXPECT_GE(outgoing.Mapped3D[t].second[i].Y, 100 - 1e-3f);
        }
    EXPECT_FLOAT_EQ(brightest, 128);

    TRef<TTwoSlidesEffect> vertical = MakeRef<TTwoSlidesEffect>(3, 0.5f, 0.25f, 10.0f);
    EXPECT_EQ(SwapFrame(*vertical, 0.2f).second.Mapped3D.size(), 2u) << "no mirror for vertical swaps";
}

TEST(CurlingEffect, TheRollStepFollowsTheRadius) {
    // Each entry is the radius asked for, then the radius kept and the step. Radius 1 is raised to
    // 2, and the step stays at 8 for large radii and at 3 for small ones.
    const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {
        {150, {150, 8}}, {100, {100, 8}}, {40, {40, 4}}, {10, {10, 3}}, {1, {2, 3}}};
    for (const auto& [radius, expected] : cases) {
        SCOPED_TRACE(radius);
        TRef<TRollEffect2> roll = MakeRef<TRollEffect2>(14, 1);
        // Set before SetUpAt and read back after Draw, which shows whether the effect has
        // corrected it.
        roll->Radius = radius;
        SetUpAt(*roll, 0.5f);
        auto grid = MakeGrid(200, 100);
        roll->Draw(grid.get());
        EXPECT_EQ(roll->Radius, expected.first);
        EXPECT_EQ(roll->Roller()->Step, expected.second);
        EXPECT_FALSE((grid->Cells[{0, 0}].Mapped3D.empty()));
    }
}

TEST(CurlingEffect, RollerTypesByModeAndDirection) {
    // One row for mode 14 and one for mode 15, with directions 1 to 8 across. Mode 15 with
    // direction 3 is types[1][2], which is 8.
    const std::array<std::array<int32_t, 8>, 2> types = {{{1, 4, 2, 3, 2, 3, 1, 4}, {5, 7, 8, 6, 8, 6, 5, 7}}};
    for (int32_t mode = 14; mode <= 15; ++mode)
        for (int32_t direction = 1; direction <= 8; ++direction)
            EXPECT_EQ(TRollEffect2::RollerType(mode, direction), types[size_t(mode - 14)][size_t(direction - 1)])
                << mode << " " << direction;
    // Mode and direction are checked separately: 9 is past the last direction, 13 is below the
    // first mode.
    EXPECT_THROW(TRollEffect2::RollerType(14, 9), EAbort);
    EXPECT_THROW(TRollEffect2::RollerType(13, 1), EAbort);
    EXPECT_TRUE(MakeRef<TRollEffect2>(15, 6)->Reverse);
}

TEST(CurlingEffect, ABackColourShadesTheBackOfTheSheet) {
    TRef<TRollEffect2> roll = MakeRef<TRollEffect2>(14, 1);
    roll->Radius = 30;
    roll->BackColourFlag = true;
    roll->BackColour = {0x40, 0x80, 0xFF};
    SetUpAt(*roll, 0.5f);
    auto grid = MakeGrid(200, 100);
    roll->Draw(grid.get());
    const TTileRecord& cell = grid->Cells[{0, 0}];
    ASSERT_FALSE(cell.Coloured3D.empty());
    for (const auto& [points, colours] : cell.Coloured3D)
        for (uint32_t colour : colours) {
            EXPECT_EQ(colour >> 24, 0xFFu);
            // The first component of BackColour ends up in the lowest byte and the third in bits
            // 16 to 23. Shading may only darken, so 0x40 is the ceiling here.
            EXPECT_LE(colour & 0xFF, 0x40u);
            // 255 x 255 / 256 is 254 in integer arithmetic, so even the brightest shade stays one
            // below the full component.
            EXPECT_LE((colour >> 16) & 0xFF, 0xFFu * 255 / 256);
        }
}

TEST(ClockEffect, CoversNothingAtTheStartAndEverythingAtTheEnd) {
    TRef<TClockEffect> clock = MakeRef<TClockEffect>(false, 0.5f, 0.5f);
    SetUpAt(*clock, 0);
    auto start = MakeGrid(200, 100, 2, 2);
    clock->Draw(start.get());
    EXPECT_TRUE(AllTriangles(*start).empty());

    SetUpAt(*clock, 1);
    auto end = MakeGrid(200, 100, 2, 2);
    clock->Draw(end.get());
    const std::vector<TEffTriangle> all = AllTriangles(*end);
    // The points lie in different cells of the 2 x 2 grid, so a cell left out would show. The
    // fallback of -1 makes an uncovered point fail.
    for (float x : {5.0f, 60.0f, 150.0f, 195.0f})
        for (float y : {5.0f, 30.0f, 80.0f})
            EXPECT_NEAR(Rasterise(all, x, y).value_or(-1), 255, 0.5f) << x << ", " << y;
}

TEST(ClockEffect, CounterClockwiseIsTheMirrorImage) {
    auto sample = [](bool counterClockwise) {
        TRef<TClockEffect> clock = MakeRef<TClockEffect>(counterClockwise, 0.5f, 0.5f);
        SetUpAt(*clock, 0.3f);
        auto grid = MakeGrid(200, 100, 2, 2);
        clock->Draw(grid.get());
        return AllTriangles(*grid);
    };
    const auto clockwise = sample(false), mirrored = sample(true);
    EXPECT_NEAR(Rasterise(clockwise, 170, 20).value_or(-1), 255, 0.5f) << "swept";
    EXPECT_NEAR(Rasterise(clockwise, 30, 20).value_or(0), 0, 0.5f) << "not yet swept";
    // Each point is compared with its reflection about x = 100, the centre given by 0.5; x = 30 is
    // matched with 170.
    for (float x = 7; x < 200; x += 23)
        for (float y = 6; y < 100; y += 17)
            EXPECT_NEAR(Rasterise(clockwise, x, y).value_or(0), Rasterise(mirrored, 200 - x, y).value_or(0), 0.5f)
                << x << ", " << y;
}

TEST(BroomEffect, KindsAboveEightAreTheFirstEightReversed) {
    TRef<TBroomEffect> broom = MakeRef<TBroomEffect>(13, 50);
    // 13 - 8 leaves kind 5, with the direction of time turned round.
    EXPECT_EQ(broom->Kind, 5);
    EXPECT_TRUE(broom->Reverse);
    SetUpAt(*broom, 0.5f);
    auto grid = MakeGrid(200, 100);
    broom->Draw(grid.get());
    // The cast gives null for another broom class, so this ties kind 5 to its sweep.
    EXPECT_NE(dynamic_cast<const TBroomUpRight*>(broom->Broom()), nullptr);
}

TEST(BroomEffect, TheSweepUncoversTheSlideFromStartToEnd) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        auto at = [&](float p) {
            TRef<TBroomEffect> broom = MakeRef<TBroomEffect>(reverse ? 11 : 3, 50);
            // Kind 11 is kind 3 reversed. A new broom for each call keeps one progress from
            // affecting the next.
            SetUpAt(*broom, p);
            auto grid = MakeGrid(200, 100, 2, 1);
            broom->Draw(grid.get());
            return Rasterise(AllTriangles(*grid), 100, 50).value_or(0);
        };
        // A reversed sweep starts with the slide fully shown and ends with it gone.
        EXPECT_NEAR(at(0), reverse ? 255 : 0, 0.5f);
        EXPECT_NEAR(at(1), reverse ? 0 : 255, 0.5f);
    }
}

} // namespace
