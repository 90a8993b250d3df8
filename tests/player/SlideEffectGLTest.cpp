// A custom transition on OpenGL: the effect slide's picture shows the outgoing or the incoming
// slide, rendered into the executor's targets by the 3D drawer.
#include "base/zvIni.h"
#include "show/VrxSlideEffect.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/render/DrawerTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace render3dtest;

namespace {

const char kKeyPoint[] = "object :KeyPoint\nTime=0\nend\n";

// The body lands between the key point and the closing end, so passing one call's result as
// another's body nests the objects, as Show does with the picture inside the effect's Container.
std::string Object(const std::string& name, const std::string& type, const std::string& body) {
    return "object " + name + ":" + type + "\nGUID={" + name + "}\n" + kKeyPoint + body + "end\n";
}

// A show designed at the output size whose custom transition is one full-slide picture showing
// the slide of the role.
std::string Show(int32_t role) {
    // Both slides hold an empty Container, so their background colours are what they show. The
    // role ends up in ReplaceWithEffectBuffer: 1 asks for the outgoing slide, 2 for the incoming
    // one.
    return "[Main]\nopt_scr_width=64\nopt_scr_height=48\n[Times]\nopt_slidescount=2\nopt_synchpos1=3000\n"
           "opt_synchpos2=6000\n[Slide1]\n" +
           Object("Container", "Root", "") + "[Slide2]\n" + Object("Container", "Root", "") +
           "[effect_custom]\nopt_scr_width=64\nopt_scr_height=48\nCustomEffTime=1000\n" +
           Object("Container", "Root",
                  Object("shown", "Image", "ReplaceWithEffectBuffer=" + std::to_string(role) + "\n"));
}

class TransitionFrame : public TDrawItem {
public:
    void Draw(TDeviceDrawer* drawer) override {
        // Starting from opaque black, a transition that draws nothing leaves a centre pixel that
        // fails the red and the blue expectation alike.
        drawer->Clear(0xFF000000, kClearTarget);
        drawer->DrawTransition(Outgoing, Incoming, Transition);
    }
    // Borrowed pointers: the test's own references must keep the slides and the filter alive until
    // DrawItem returns.
    TDrawItem *Outgoing = nullptr, *Incoming = nullptr;
    TFilterParams* Transition = nullptr;
};

class SlideEffectGLTest : public DrawerFixture {};

TEST_F(SlideEffectGLTest, TheEffectSlidesPictureShowsTheSlideOfItsRole) {
    OpenDrawer();
    // A skip raised inside OpenDrawer leaves that call alone, so the test body has to return by
    // itself before it uses Drawer.
    if (IsSkipped())
        return;
    for (const auto& [role, expected] : {std::pair{1, 0xFFFF0000u}, std::pair{2, 0xFF0000FFu}}) {
        SCOPED_TRACE(role);
        auto project = MakeRef<TIniFile>();
        project->LoadFromText(TByteString(Show(role)));
        auto source = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), project.get());
        auto producer = MakeRef<TSlideProducer>(source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        producer->Configure({64, 48}, false, 100, 100);
        TRef<TVrxSlide> outgoing = producer->MakeSlide(0, 0), incoming = producer->MakeSlide(1, 0);
        outgoing->SetBackgroundColor(0xFF0000);
        incoming->SetBackgroundColor(0x0000FF);
        for (TVrxSlide* slide : {outgoing.get(), incoming.get()})
            slide->SetTimeAndLayout(0, true);
        auto transition = MakeRef<TVrxFilter>();
        transition->Duration = 1000;
        // Halfway through the 1000 ms, an even mix of the two slides would give about 0x80 in both
        // red and blue, far from either expected colour.
        transition->LocalTime = 500;
        transition->Effect = MakeRef<TVrxEffect>(kEffectCustom);
        transition->Effect->CustomSection = TRef<TIniSection>::Share(project->FindSection(u"effect_custom"));
        TransitionFrame frame;
        frame.Outgoing = outgoing.get();
        frame.Incoming = incoming.get();
        frame.Transition = transition.get();
        ASSERT_TRUE(Drawer->DrawItem(&frame));
        // The right colour could also come from another kind of filter, so the type shows that the
        // effect slide was the one drawn.
        ASSERT_NE(dynamic_cast<TRealSlideFilter*>(transition->DrawFilter.get()), nullptr);
        ASSERT_FALSE(Sink.Pixels.empty());
        // Row 24, column 32 is the middle of a 64 x 48 picture; at a width of 64 that is index 24
        // * 64 + 32 = 1568.
        const uint32_t centre = Sink.Pixels[size_t(24 * Sink.Width + 32)];
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int32_t((centre >> shift) & 0xFF), int32_t((expected >> shift) & 0xFF), 3)
                << std::hex << centre;
    }
}

} // namespace
