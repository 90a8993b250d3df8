/*
 * Checks the transition filter that plays a project section as a slide of its own while one slide
 * gives way to another. The fixture loads a project from text and builds a source and a producer
 * on it; item slides come from that producer, and the filter is made from an item slide and the
 * section. Producer() therefore has to run before Slide(), Section() or Effect(). The slides
 * inside the filters come from a separate producer reached through SharedEffectProducer(), which
 * outlives single calls, so the tests read it straight after the filter they ask about.
 */
#include "show/VrxSlideEffect.h"

#include "base/zpExceptions.h"
#include "base/zvIni.h"
#include "render/Dev3DRTPool.h"
#include "render/DrawManager3D2.h"
#include "show/VrxTransitionFactory.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxImage.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/show/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const char kKeyPoint[] = "object :KeyPoint\nTime=0\nend\n";

// The body may hold plain keys or further Object() results, which nest because this block closes
// with its own "end" after them. The key point goes in before the body, so it belongs to this
// object and not to a nested one.
std::string Object(const std::string& name, const std::string& type, const std::string& body) {
    return "object " + name + ":" + type + "\nGUID={" + name + "}\n" + kKeyPoint + body + "end\n";
}

// Two slides and a custom transition section whose pictures show the two slides; a text and a
// picture inside a frame show them too.
std::string Show(const std::string& effectKeys) {
    // The caller's keys go directly under the section header, ahead of the first object, so they
    // are read as keys of the section. The order of the objects matters too: out, in, label and
    // group are children 0 to 3, and nested is child 0 of group, the numbers Picture() takes as a
    // path.
    return "[Main]\nopt_scr_width=800\nopt_scr_height=450\n[Times]\nopt_slidescount=2\nopt_synchpos1=3000\n"
           "opt_synchpos2=6000\n[Slide1]\n" +
           Object("Container", "Root", Object("pic", "Image", "")) + "[Slide2]\n" + Object("Container", "Root", "") +
           "[effect_custom]\n" + effectKeys + "CustomEffTime=1000\n" +
           Object("Container", "Root",
                  Object("out", "Image", "ReplaceWithEffectBuffer=1\n") +
                      Object("in", "Image", "ReplaceWithEffectBuffer=2\n") +
                      Object("label", "Text", "ReplaceWithEffectBuffer=1\nText=x\n") +
                      Object("group", "Frame", Object("nested", "Image", "ReplaceWithEffectBuffer=2\n")));
}

// A draw item that is no slide, for the check that an effect refuses such an item.
class TPlainItem : public TDrawItem {
public:
    void Draw(TDeviceDrawer*) override {}
};

// An executor that only hands out its two targets.
class TTargetsOnly : public TDrawerEffecter {
public:
    // Plain pointers that hold no reference, so the test must keep the textures alive, and its
    // final reference count is not raised by this executor.
    std::array<TRenderTargetTexture*, 2> Targets{};
    TRect GetRect() override { return {}; }
    void SetRect(const TRect&) override {}
    void SetClip(const TRect&) override {}
    void Acquire(bool) override {}
    void Release() override {}
    void SwapTargets() override {}
    TRenderTargetTexture* GetTarget(int32_t index) override { return Targets[size_t(index)]; }
    void RenderSlide(const TEffecterRenderCallback&, TDeviceDrawer*) override {}
    TEffController* RenderThrough(bool, const TEffecterRenderCallback&, TDeviceDrawer*) override { return nullptr; }
};

class SlideEffectTest : public testing::Test {
protected:
    // Replaces project, source and producer together, so a second call in one test starts another
    // show. The returned pointer is good until the next call or TearDown(). The window equals the
    // 800 x 450 show size written by Show(), at 100 percent both ways.
    TSlideProducer* Producer(const std::string& text, bool cover = false) {
        FProject = MakeRef<TIniFile>();
        FProject->LoadFromText(TByteString(text));
        FSource = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), FProject.get());
        FProducer = MakeRef<TSlideProducer>(FSource.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        FProducer->Configure({800, 450}, cover, 100, 100);
        return FProducer.get();
    }
    // Takes the scale in percent and hands it on as a factor: 50 becomes 0.5.
    TRef<TVrxSlide> Slide(int32_t index, float scaleX = 100, float scaleY = 100) {
        TRef<TVrxSlide> slide = FProducer->MakeSlide(index, 0);
        slide->SetOutputScale(FloatPoint(scaleX / 100, scaleY / 100));
        return slide;
    }
    TIniSection* Section() { return FProject->FindSection(u"effect_custom"); }
    // The shared reference is taken while the local one still holds the filter; returning the bare
    // pointer would leave it dangling once the local goes.
    TRef<TRealSlideFilter> Effect(TVrxSlide* item, bool fixedSize = false) {
        TRef<TDrawFilter> filter = CreateSlideEffect(item, Section(), fixedSize);
        auto* effect = dynamic_cast<TRealSlideFilter*>(filter.get());
        EXPECT_NE(effect, nullptr);
        return TRef<TRealSlideFilter>::Share(effect);
    }
    // Each character of the path is one child index, so "30" means child 3 of the slide and then
    // child 0 of that. The result is null when the object reached is not a picture.
    TVrxImage* Picture(TRealSlideFilter& filter, const char* path) {
        TVrxObject* object = filter.Slide();
        for (const char* name = path; *name; ++name)
            object = object->Child(*name - '0');
        return dynamic_cast<TVrxImage*>(object);
    }
    void TearDown() override { FProducer.Reset(); }

private:
    TRef<TIniFile> FProject;
    TRef<TVrxSource> FSource;
    TRef<TSlideProducer> FProducer;
};

// No creator is installed here, so getting this class instead of the crossfade shows that the unit
// has registered itself. The section has neither background key, hence the defaults at the end.
TEST_F(SlideEffectTest, TheFactoryMakesTheSlideEffectOnceTheUnitIsStarted) {
    Producer(Show(""));
    TRef<TVrxSlide> item = Slide(0);
    auto effect = MakeRef<TVrxEffect>(kEffectCustom);
    effect->CustomSection = TRef<TIniSection>::Share(Section());
    TRef<TDrawFilter> filter = TransitionFactory({800, 450}, *effect, item.get(), 1000, false);
    auto* slideEffect = dynamic_cast<TRealSlideFilter*>(filter.get());
    ASSERT_NE(slideEffect, nullptr);
    EXPECT_TRUE(slideEffect->Slide()->IsEffectSlide());
    EXPECT_EQ(slideEffect->EffectSlide(), slideEffect->Slide());
    EXPECT_FALSE(slideEffect->TransparentBg);
    EXPECT_EQ(slideEffect->BackgroundMode, 0);
}

TEST_F(SlideEffectTest, ASlideWithACustomTransitionPreparesItsEffectSlideEarly) {
    Producer(Show(""));
    TRef<TVrxSlide> slide = Slide(1);
    auto transition = MakeRef<TVrxFilter>();
    transition->Duration = 1000;
    transition->Effect = MakeRef<TVrxEffect>(kEffectCustom);
    transition->Effect->CustomSection = TRef<TIniSection>::Share(Section());
    slide->SetTransition(transition);
    RecordingDrawer drawer;
    // The slide has to make the filter of its transition here, since the test never calls the
    // factory itself.
    slide->PrepareDevice(&drawer);
    auto* effect = dynamic_cast<TRealSlideFilter*>(transition->DrawFilter.get());
    ASSERT_NE(effect, nullptr);
    TImage* picture = Picture(*effect, "0")->Picture();
    ASSERT_NE(picture, nullptr);
    // Searches the whole list because the slide's own pictures may be prepared as well, in
    // whatever order.
    EXPECT_TRUE(std::any_of(drawer.Calls.begin(), drawer.Calls.end(), [&](const TRecordedDraw& call) {
        return call.Call == "PrepareImage" && call.Image == picture;
    }));
}

TEST_F(SlideEffectTest, EffectSlideSizeAndScaleFollowTheItemSlide) {
    Producer(Show("opt_scr_width=1920\nopt_scr_height=1080\n"));
    TRef<TVrxSlide> item = Slide(0, 100, 50);
    // With a fixed size the section's own 1920 x 1080 counts, and the item's output scale shrinks
    // the window: 1080 * 0.5 = 540. Both producer scales stay at 100.
    Effect(item.get(), true);
    TSlideProducer* shared = SharedEffectProducer();
    EXPECT_EQ(shared->ShowSize(), (TSize{1920, 1080}));
    EXPECT_EQ(shared->WindowSize(), (TSize{1920, 540}));
    EXPECT_EQ(shared->HScale(), 100);
    EXPECT_EQ(shared->VScale(), 100);
    EXPECT_TRUE(shared->IsCoverMode()) << "a section without CoverMode counts as cover mode";

    // A size unlike the project's 800 x 450 proves that the window now comes from the item: 600 *
    // 0.5 = 300. This time the 0.5 also shows up as a vertical scale of 50.
    item->SetSize(800, 600);
    Effect(item.get(), false);
    EXPECT_EQ(shared->WindowSize(), (TSize{800, 300}));
    EXPECT_EQ(shared->HScale(), 100);
    EXPECT_EQ(shared->VScale(), 50);
}

// The item has the same 50 percent height as in the test before, but its producer is in cover
// mode, so the window stays at full height. The section names no size, and 1920 x 1080 is used
// although the project's main section says 800 x 450.
TEST_F(SlideEffectTest, AnItemProducerInCoverModeKeepsTheShowSize) {
    Producer(Show("CoverMode=0\n"), true);
    TRef<TVrxSlide> item = Slide(0, 100, 50);
    Effect(item.get(), true);
    EXPECT_EQ(SharedEffectProducer()->WindowSize(), (TSize{1920, 1080}));
    EXPECT_FALSE(SharedEffectProducer()->IsCoverMode());
}

TEST_F(SlideEffectTest, WithoutSectionACrossfadeAndWithoutSlideOrProducerAnAssertion) {
    Producer(Show(""));
    TRef<TVrxSlide> item = Slide(0);
    TRef<TDrawFilter> plain = CreateSlideEffect(item.get(), nullptr, false);
    EXPECT_NE(dynamic_cast<TAlphaFilter*>(plain.get()), nullptr);
    auto notASlide = MakeRef<TPlainItem>();
    EXPECT_THROW((void)CreateSlideEffect(notASlide.get(), Section(), false), EAbort);
    // Built directly on the host and not through a producer, so there is none to take the show
    // settings from.
    auto orphan = MakeRef<TVrxSlide>(item->GetHost(), 0);
    EXPECT_THROW((void)CreateSlideEffect(orphan.get(), Section(), false), EAbort);
}

TEST_F(SlideEffectTest, ProgressRunsTheEffectSlideFromItsStartToItsEnd) {
    Producer(Show(""));
    TRef<TVrxSlide> item = Slide(0);
    TRef<TRealSlideFilter> filter = Effect(item.get());
    filter->SetProgress(0);
    EXPECT_EQ(filter->Slide()->LocalTime(), 0);
    // The section's CustomEffTime of 1000 is the length of the effect slide: 0.25 * 1000 = 250.
    filter->SetProgress(0.25f);
    EXPECT_EQ(filter->Slide()->LocalTime(), 250);
    filter->SetProgress(1);
    EXPECT_EQ(filter->Slide()->LocalTime(), 1000);
    EXPECT_EQ(filter->LastProgress, 1);
}

TEST_F(SlideEffectTest, PlainPicturesShowTheSlideTargetsAndGiveBackOneTextureEach) {
    Producer(Show(""));
    TRef<TVrxSlide> item = Slide(0);
    TRef<TRealSlideFilter> filter = Effect(item.get());
    filter->SetProgress(0);
    TRef<T3DScreen> screen = MakeRef<T3DScreen>();
    TTargetsOnly executor;
    TRef<TRenderTargetTexture> a = MakeRef<TRenderTargetTexture>(screen.get(), true, TSize{64, 64});
    TRef<TRenderTargetTexture> b = MakeRef<TRenderTargetTexture>(screen.get(), true, TSize{64, 64});
    executor.Targets = {a.get(), b.get()};
    // Reports a failure when there is no picture, because the empty list returned then would
    // otherwise pass for a picture that has no texture bound.
    auto tags = [&](const char* path) {
        TVrxImage* picture = Picture(*filter, path);
        std::vector<TRefObject*> held;
        if (!picture || !picture->Picture()) {
            ADD_FAILURE() << "no picture at " << path;
            return held;
        }
        TList* list = picture->Picture()->GetTags();
        for (int32_t i = 0; i < list->Count(); ++i)
            held.push_back(list->Get(i));
        return held;
    };
    filter->BindEffectImages(&executor);
    EXPECT_EQ(tags("0"), (std::vector<TRefObject*>{a.get()}));
    EXPECT_EQ(tags("1"), (std::vector<TRefObject*>{b.get()}));
    EXPECT_EQ(tags("30"), (std::vector<TRefObject*>{b.get()}));
    EXPECT_TRUE(tags("2").empty()) << "a text is never bound";
    // A second bind without an unbind between stacks another entry on each picture, so it takes
    // two unbinds to empty the list.
    filter->BindEffectImages(&executor);
    filter->UnbindEffectImages();
    EXPECT_EQ(tags("0"), (std::vector<TRefObject*>{a.get()})) << "one texture taken out per unbind";
    filter->UnbindEffectImages();
    EXPECT_TRUE(tags("0").empty());
    // Only the local reference is left, so every bind was matched by a release.
    EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(SlideEffectTest, TheBackgroundModeCopiesBackgroundsAndSourcesForOneFrame) {
    Producer(Show("CustomEffBg=3\nTransparentBg=1\n"));
    TRef<TVrxSlide> outgoing = Slide(0), incoming = Slide(1);
    outgoing->SetBackgroundStyle(kBackgroundHGradient);
    outgoing->SetBackgroundColor(0x112233);
    incoming->SetBackgroundColor2(0x445566);
    incoming->SetBackgroundFile(u"in.jpg");
    TRef<TRealSlideFilter> filter = Effect(outgoing.get());
    EXPECT_TRUE(filter->TransparentBg);
    filter->SetProgress(0.4f);
    // The outgoing slide fills the first background and the incoming one the second. The mix is
    // the progress set just before, 0.4.
    filter->SetSlides(outgoing.get(), incoming.get());
    TVrxSlide* slide = filter->Slide();
    EXPECT_EQ(slide->Background().Style, kBackgroundHGradient);
    EXPECT_EQ(slide->Background().Color1, 0x112233u);
    EXPECT_EQ(slide->SecondBackground().File, u"in.jpg");
    EXPECT_EQ(slide->SecondBackground().Color2, 0x445566u);
    EXPECT_FLOAT_EQ(slide->SecondMix(), 0.4f);
    EXPECT_EQ(slide->SourceSlide(0), outgoing.get());
    EXPECT_EQ(slide->SourceSlide(1), incoming.get());
    filter->UnbindEffectImages();
    EXPECT_EQ(slide->SourceSlide(0), nullptr);
    EXPECT_THROW(filter->SetSlides(outgoing.get(), nullptr), EAbort);
}

// Notes the shift each item was drawn with.
class ShiftRecordingDrawer : public RecordingDrawer {
public:
    std::vector<std::pair<TDrawItem*, TFloatPoint>> Drawn;
    bool DrawItem(TDrawItem* item) override {
        // Noted before the call is passed on, so that the shift is the one in force when the item
        // was asked to draw and a parent comes ahead of whatever it draws itself.
        Drawn.emplace_back(item, Shift());
        return RecordingDrawer::DrawItem(item);
    }
};

TEST_F(SlideEffectTest, TheEffectSlideDrawsItsSourceSlidesObjectsUnshiftedOverTheBackground) {
    Producer(Show("CustomEffBg=1\n"));
    TRef<TVrxSlide> outgoing = Slide(0), incoming = Slide(1);
    TRef<TRealSlideFilter> filter = Effect(outgoing.get());
    filter->SetProgress(0);
    filter->SetSlides(outgoing.get(), incoming.get());
    ShiftRecordingDrawer drawer;
    drawer.SetShift({5, 7});
    // The second slide has no objects, so the first item drawn is the picture of the outgoing
    // slide. It is drawn at shift 0,0, and the shift of 5,7 has to be back for the effect slide's
    // own objects and after the call.
    filter->Slide()->Draw(&drawer);
    ASSERT_FALSE(drawer.Calls.empty());
    EXPECT_EQ(drawer.Calls[0].Call, "DrawFilledQuad3D") << "the background first";
    ASSERT_GE(drawer.Drawn.size(), 1u);
    EXPECT_EQ(drawer.Drawn[0].first, outgoing->Child(0));
    EXPECT_EQ(drawer.Drawn[0].second.X, 0);
    EXPECT_EQ(drawer.Drawn[0].second.Y, 0);
    EXPECT_EQ(drawer.Drawn.back().second.X, 5) << "the effect slide's own objects keep the shift";
    EXPECT_EQ(drawer.Shift().Y, 7);
}

TEST_F(SlideEffectTest, WithoutABackgroundModeNothingIsCopied) {
    Producer(Show(""));
    TRef<TVrxSlide> outgoing = Slide(0), incoming = Slide(1);
    outgoing->SetBackgroundColor(0x112233);
    TRef<TRealSlideFilter> filter = Effect(outgoing.get());
    // Read before the slides are set, so the test does not depend on what the default colour is.
    const uint32_t before = filter->Slide()->Background().Color1;
    filter->SetSlides(outgoing.get(), incoming.get());
    EXPECT_EQ(filter->Slide()->Background().Color1, before);
    EXPECT_EQ(filter->Slide()->SourceSlide(0), nullptr);
}

TEST_F(SlideEffectTest, AnOlderEffectSlideKeepsTheProducerThatMadeItWhenAnotherShowAsks) {
    Producer(Show(""));
    TRef<TVrxSlide> first = Slide(0);
    TRef<TRealSlideFilter> older = Effect(first.get());
    TSlideProducer* before = SharedEffectProducer();
    EXPECT_EQ(older->Slide()->Producer(), before);
    // The new section turns cover mode off. Had the shared producer been reconfigured in place,
    // the older slide's producer would have lost its cover mode as well; it has to be replaced
    // instead.
    Producer(Show("CoverMode=0\n"));
    TRef<TVrxSlide> other = Slide(0);
    Effect(other.get());
    EXPECT_NE(SharedEffectProducer(), before);
    auto* kept = dynamic_cast<TSlideProducer*>(older->Slide()->Producer());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsCoverMode());
}

} // namespace
