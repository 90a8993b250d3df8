// Every transition kind of the catalogue drawn on OpenGL through the 3D drawer and its effect
// executor, between a red outgoing and a blue incoming slide.
#include "render/Dev3DEffects2.h"
#include "render/zvDrawFilter2.h"
#include "tests/render/DrawerTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace render3dtest;

namespace {

// Red and blue share no channel, so Measure can tell the slides apart, and a blend of them, by two
// channel tests.
constexpr uint32_t kOutgoing = 0xFFFF0000;
constexpr uint32_t kIncoming = 0xFF0000FF;

class SolidSlide : public TDrawItem {
public:
    explicit SolidSlide(uint32_t colour) : Colour(colour) {}
    void Draw(TDeviceDrawer* drawer) override {
        const TRect r = drawer->GetOutputRect();
        DrawSolidQuad(drawer, {0, 0}, {float(r.Right), 0}, Colour, {0, float(r.Bottom)});
    }
    uint32_t Colour;
};

// The opaque black clear makes pixels that neither slide covers count for neither in Measure.
// Transition is borrowed and must be set before the frame is drawn.
class TransitionFrame : public TDrawItem {
public:
    void Draw(TDeviceDrawer* drawer) override {
        drawer->Clear(0xFF000000, kClearTarget);
        drawer->DrawTransition(&Outgoing, &Incoming, Transition);
    }
    SolidSlide Outgoing{kOutgoing}, Incoming{kIncoming};
    TFilterParams* Transition = nullptr;
};

// Wraps a factory so that one class serves the whole table. A new filter is made per call and then
// set up for the frame; the last Setup argument is 5% of the frame width, 3.2 for a width of 64.
class CatalogueTransition : public TTransitionParams {
public:
    std::function<TRef<TDrawFilter>()> Make;
    TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem*, bool) override {
        TRef<TDrawFilter> filter = Make();
        filter->Setup(frame, 1000, float(frame.Right - frame.Left) * 0.05f);
        return filter;
    }
};

// How the frame divides between the two slides: the share of pixels mostly of each colour.
struct TCoverage {
    double Outgoing = 0, Incoming = 0;
};

// A pixel counts only when one channel is strong and the other weak. An even blend, about 128 in
// both, counts for neither slide, and nor does black, so the two shares may add up to less than 1.
TCoverage Measure(const std::vector<uint32_t>& pixels) {
    TCoverage c;
    for (uint32_t p : pixels) {
        const uint32_t red = (p >> 16) & 0xFF, blue = p & 0xFF;
        c.Outgoing += red > 160 && blue < 96;
        c.Incoming += blue > 160 && red < 96;
    }
    // Keeps an empty frame from dividing by zero; it measures 0 for both slides.
    const double n = pixels.empty() ? 1 : double(pixels.size());
    return {c.Outgoing / n, c.Incoming / n};
}

struct TKind {
    std::string Name;
    std::function<TRef<TDrawFilter>()> Make;
    bool MixesAtHalfTime = true; // both slides cover part of the frame at p = 0.5
};

// The fields are set between construction and Setup, because MakeFilter calls Setup only after the
// factory returns.
TRef<TDrawFilter> Roll() {
    auto roll = MakeRef<TRollEffect2>(14, 1);
    roll->Radius = 8;
    roll->DepthScale = 1;
    return roll;
}

TRef<TDrawFilter> Mosaic() {
    auto mosaic = MakeRef<TRandomFilter>(4, 3, 7);
    mosaic->Spread = 1000;
    return mosaic;
}

class TransitionCatalogueGLTest : public DrawerFixture {};

TEST_F(TransitionCatalogueGLTest, EveryKindGoesFromTheOutgoingToTheIncomingSlide) {
    OpenDrawer();
    // A skip inside OpenDrawer leaves only that helper, so the test body has to return by itself.
    if (IsSkipped())
        return;

    const TKind kinds[] = {
        {"dissolve", [] { return TRef<TDrawFilter>(MakeRef<TAlphaFilter>()); }, false},
        {"hourhand clock", [] { return TRef<TDrawFilter>(MakeRef<TClockEffect>(false, 0.5f, 0.5f)); }},
        {"hourhand broom", [] { return TRef<TDrawFilter>(MakeRef<TBroomEffect>(3, 20)); }},
        {"shapes circle", [] { return TRef<TDrawFilter>(MakeRef<TCircleFilter>(false, 0.5f, 0.5f)); }},
        {"gates", [] { return TRef<TDrawFilter>(MakeRef<THLines>(0.5f, 0.5f)); }},
        {"page", [] { return TRef<TDrawFilter>(TDiagLines::CreateKind(10, 2)); }},
        {"mosaic", Mosaic},
        {"push", [] { return TRef<TDrawFilter>(MakeRef<TPushFilter>(2)); }},
        {"slide", [] { return TRef<TDrawFilter>(MakeRef<TSlideFilter>(3)); }},
        {"curling", Roll},
        {"flip", [] { return TRef<TDrawFilter>(MakeRef<TOverturnEffect>(2, false, false, 0.3f)); }, false},
        {"swap", [] { return TRef<TDrawFilter>(MakeRef<TTwoSlidesEffect>(1, 0.3f, 0.25f, 10.0f)); }},
    };
    // The transition and frame are new for each kind while the drawer is shared, so state left
    // behind by one kind would show in the next.
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        CatalogueTransition transition;
        transition.Make = kind.Make;
        TransitionFrame frame;
        frame.Transition = &transition;
        // Draws a whole frame at the given time and measures what the sink received last. The four
        // calls below run in order of rising time.
        auto at = [&](double time) {
            transition.LocalTime = time;
            EXPECT_TRUE(Drawer->DrawItem(&frame));
            return Measure(Sink.Pixels);
        };
        const TCoverage start = at(0), half = at(500), end = at(999), after = at(1000);
        // Without this the shares could come from some other executor and would prove nothing
        // about the real one.
        ASSERT_NE(dynamic_cast<TCustomD3DEffecter*>(Drawer->Effecter()), nullptr);
        EXPECT_GT(start.Outgoing, 0.9) << "p = 0";
        EXPECT_LT(start.Incoming, 0.05) << "p = 0";
        EXPECT_GT(end.Incoming, 0.85) << "p near 1";
        // Exact equality holds because the share is count / count once every pixel passes the blue
        // test.
        EXPECT_EQ(after.Incoming, 1) << "p = 1 draws the incoming slide plainly";
        if (kind.MixesAtHalfTime) {
            EXPECT_GT(half.Outgoing, 0.05) << "p = 0.5";
            EXPECT_GT(half.Incoming, 0.05) << "p = 0.5";
        } else {
            EXPECT_LT(half.Outgoing + half.Incoming, 0.2) << "p = 0.5: purple, or black behind a flip edge-on";
        }
    }
}

} // namespace
