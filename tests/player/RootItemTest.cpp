/*
 * Checks which slides the root item selects for a given time and which calls it makes when drawn.
 * The fixture builds a two-slide show whose producer shares one timing object with the tests;
 * Prepare sets that time and hands the containers to the root, and Draw runs the root through a
 * recording drawer. Tests compare the item list and the recorded call names, so no graphics device
 * is needed. Drawing shows what the last Prepare selected, so Prepare has to come first.
 */
#include "player/RootItem.h"
#include "render/zvDrawFilter.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/player/RecordingFrameDrawer.h"
#include "tests/player/ShowFixture.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the overlay: it draws nothing, is recognised by its name in the recorded calls,
// and counts its AfterDraw calls.
class NamedItem : public TDrawItem {
public:
    explicit NamedItem(std::string name) : Name(std::move(name)) {}
    void Draw(TDeviceDrawer*) override {}
    void AfterDraw(TDeviceDrawer*) override { ++AfterDraws; }
    std::string Name;
    int AfterDraws = 0;
};

// The recorder asks this for items that are not slides; one of another type becomes "?" instead of
// failing.
std::string NameOfItem(TDrawItem* item) {
    auto* named = dynamic_cast<NamedItem*>(item);
    return named ? named->Name : "?";
}

class CountingFilter : public TDrawFilter {
public:
    void Draw(TEffController*) override {}
    void AfterDraw(TDeviceDrawer*) override { ++AfterDraws; }
    int AfterDraws = 0;
};

class RootItemTest : public testing::Test {
protected:
    void SetUp() override {
        // The hook is static and shared by all recorders in the process, so TearDown has to clear
        // it again.
        RecordingFrameDrawer::NameOf = &NameOfItem;
        // Slide 0 shows from 0 to 5000 ms and stays visible until 6000 ms; slide 1 comes in
        // from 5000 ms through a 1000 ms dissolve.
        source = showfixture::Source(showfixture::Show({5000, 9000}));
        producer = MakeRef<TSlideProducer>(source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        // Set before the containers are made; the tests later change the time inside this same
        // object instead of replacing it.
        producer->CurrentTiming = timing;
        producer->Configure({800, 450}, false, 100, 100);
        a = producer->MakeContainer(0);
        b = producer->MakeContainer(1);
        // The tests reach through these pointers unchecked. A fatal failure in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(a->Slide && b->Slide && b->Transition && b->Transition->Effect);
        root = MakeRef<TRootItem>(true);
        // The bytes are in the order blue, green, red, so this becomes FF102030 in the recorded
        // fill.
        root->BackgroundColor = {0x30, 0x20, 0x10};
        overlay = MakeRef<NamedItem>("overlay");
        drawer.Screen->OutputRect = {0, 0, 800, 450};
    }
    void TearDown() override { RecordingFrameDrawer::NameOf = nullptr; }
    bool Prepare(double now, std::vector<TDrawContainer*> containers, TDrawItem* over) {
        timing->Time = now;
        return root->Prepare(containers, over);
    }
    std::vector<std::string> Items() {
        std::vector<std::string> names;
        // An empty entry is listed as "nil", so it shows up in a comparison instead of crashing
        // the test.
        for (int32_t i = 0; i < root->Count(); ++i)
            names.push_back(root->GetItem(i) ? RecordingFrameDrawer::Name(root->GetItem(i)) : "nil");
        return names;
    }
    // The root is drawn at the top level, which opens a new frame, so the result holds the calls
    // of this draw alone and not the root itself.
    std::vector<std::string> Draw() {
        drawer.DrawItem(root.get());
        return drawer.Frames.back();
    }
    TRef<TTiming> timing = MakeRef<TTiming>();
    TRef<TVrxSource> source;
    TRef<TSlideProducer> producer;
    TRef<TDrawContainer> a, b;
    TRef<TRootItem> root;
    TRef<NamedItem> overlay;
    RecordingFrameDrawer drawer;
};

using Names = std::vector<std::string>;

TEST_F(RootItemTest, OneSlideUnderTheTimeWithTheOverlayAndNoTransition) {
    ASSERT_TRUE(Prepare(1000, {a.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 0", "overlay"}));
    EXPECT_FALSE(root->HasTransition());
    EXPECT_EQ(Draw(), (Names{"item slide 0", "item overlay"}));
}

TEST_F(RootItemTest, TwoSlidesInATransitionDrawOneTransitionWithTheFirstOutgoing) {
    ASSERT_TRUE(Prepare(5500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 0", "slide 1", "overlay"}));
    EXPECT_TRUE(root->HasTransition());
    // Slide 1 starts at 5000 ms, so at 5500 ms its transition has run for 500.
    EXPECT_EQ(b->Transition->LocalTime, 500);
    EXPECT_EQ(Draw(), (Names{"transition slide 0 slide 1", "item overlay"}));
}

TEST_F(RootItemTest, AfterTheFirstSlidesVisibleTimeOnlyTheSecondShowsWithItsTimeClamped) {
    ASSERT_TRUE(Prepare(6500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 1", "overlay"}));
    // Slide 1 ends at 9000 ms and stays visible 1000 ms longer. The time 10500 is cut to 10000,
    // and 10000 - 5000 gives 5000.
    ASSERT_TRUE(Prepare(10500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(b->Transition->LocalTime, 5000) << "clamped to its visible-until time, 10000 ms";
}

// Without an effect there is nothing to blend with, so slide 1 stays hidden at 5500 ms, although
// its transition time is still updated.
TEST_F(RootItemTest, ATransitionWithoutEffectShowsTheEarlierSlideAlone) {
    b->Transition->Effect.Reset();
    ASSERT_TRUE(Prepare(5500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 0", "overlay"}));
    EXPECT_EQ(b->Transition->LocalTime, 500);
}

TEST_F(RootItemTest, ATransitionWithOneOfItsSlidesMissingDrawsTheSlideThatExists) {
    // This reference keeps the slide alive while its container is emptied, so it can be put back
    // for the second half.
    TRef<TVrxSlide> outgoing = a->Slide;
    a->Slide.Reset();
    ASSERT_TRUE(Prepare(5500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 1", "overlay"}));
    EXPECT_EQ(Draw(), (Names{"item slide 1", "item overlay"}));
    a->Slide = outgoing;
    TRef<TVrxSlide> incoming = b->Slide; // keeps the transition the container points to
    b->Slide.Reset();
    ASSERT_TRUE(Prepare(5500, {a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"slide 0", "overlay"}));
}

TEST_F(RootItemTest, ASlideWithoutItsSectionIsAnEmptySlideForItsTime) {
    std::string text = showfixture::Text(showfixture::Show({5000, 9000}));
    // Sections count from 1, so [Slide2] is slide index 1. The text is cut from there to its end;
    // if the section were not found, erase would throw.
    text.erase(text.find("[Slide2]"));
    auto project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString(text));
    source = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), project.get());
    producer = MakeRef<TSlideProducer>(source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
    producer->CurrentTiming = timing;
    producer->Configure({800, 450}, false, 100, 100);
    TRef<TDrawContainer> missing = producer->MakeContainer(1);
    // With two slides, index 2 is slide 0 again in the second pass. It comes in at 9000 ms while
    // slide 1 stays visible until 10000, so 9500 lies inside the transition.
    TRef<TDrawContainer> again = producer->MakeContainer(2);
    ASSERT_TRUE(missing->Slide);
    EXPECT_EQ(missing->Slide->Props()->ChildCount(), 0);
    EXPECT_EQ(missing->Transition, missing->Slide->Transition());
    // Back from the missing slide into the first one of the next pass, through its transition.
    ASSERT_TRUE(Prepare(9500, {missing.get(), again.get()}, overlay.get()));
    EXPECT_EQ(Draw().front(), "transition slide 1 slide 0");
}

// Slide 1 starts at 5000 ms, so 3000 is too early for it. A Prepare that finds nothing returns
// false and leaves the item list empty, overlay included.
TEST_F(RootItemTest, NothingToShowBeforeTheFirstStartOrWithoutContainers) {
    EXPECT_FALSE(Prepare(3000, {b.get()}, overlay.get()));
    EXPECT_EQ(root->Count(), 0);
    EXPECT_FALSE(Prepare(3000, {}, overlay.get()));
    EXPECT_EQ(root->Count(), 0);
}

TEST_F(RootItemTest, AnUnchangedFrameSetsNoChangeFlagAndAMovingTransitionDoes) {
    Prepare(1000, {a.get()}, overlay.get());
    EXPECT_TRUE(root->IsChanged()) << "new items";
    Prepare(1000, {a.get()}, overlay.get());
    // Saving the slide's state settles its own changes, so what IsChanged reports next comes from
    // the root's items and transition.
    a->Slide->SaveState(true);
    EXPECT_FALSE(root->IsChanged());

    Prepare(5500, {a.get(), b.get()}, overlay.get());
    // The first call brings in slide 1 and counts as a change; the repeat at the same time is the
    // unchanged frame under test.
    Prepare(5500, {a.get(), b.get()}, overlay.get());
    a->Slide->SaveState(true);
    b->Slide->SaveState(true);
    EXPECT_FALSE(root->IsChanged()) << "same slides, same transition time";
    Prepare(5600, {a.get(), b.get()}, overlay.get());
    EXPECT_TRUE(root->IsChanged());
}

TEST_F(RootItemTest, WithoutOverlayTheOutsideIsFilledOnlyWhenAsked) {
    Prepare(1000, {a.get()}, nullptr);
    // The clip leaves out the lowest 50 of the 450 rows. The recorder logs each fill call whatever
    // its rectangle, so strips without area are counted too.
    drawer.SetClipRect({0, 0, 800, 400});
    const std::string fill = "fill FF102030";
    EXPECT_EQ(Draw(), (Names{"item slide 0", fill, fill, fill, fill})) << "the four strips around the clip";
    // The constructor's flag decides about the fill: the same slide and clip with false give no
    // fill calls.
    root = MakeRef<TRootItem>(false);
    Prepare(1000, {a.get()}, nullptr);
    EXPECT_EQ(Draw(), (Names{"item slide 0"}));
}

// Just a positive amount starts the pass; 0 and -1 leave the calls as they are. One Prepare serves
// all cases because the amount is read at drawing time.
TEST_F(RootItemTest, TheUnsharpPassWrapsTheSlidesButNotTheOverlay) {
    Prepare(5500, {a.get(), b.get()}, overlay.get());
    const std::pair<float, Names> cases[] = {
        {0, {"transition slide 0 slide 1", "item overlay"}},
        {-1, {"transition slide 0 slide 1", "item overlay"}},
        {40, {"begin unsharp", "transition slide 0 slide 1", "end unsharp 40", "item overlay"}},
    };
    for (const auto& [amount, calls] : cases) {
        root->UnsharpAmount = amount;
        EXPECT_EQ(Draw(), calls) << amount;
    }
}

TEST_F(RootItemTest, AfterDrawReachesEveryItemAndTheTransitionsDrawFilter) {
    Prepare(5500, {a.get(), b.get()}, overlay.get());
    root->AfterDraw(&drawer);
    // The transition's reference keeps the filter alive, so this plain pointer stays valid for
    // reading the count.
    auto* filter = New<CountingFilter>();
    b->Transition->DrawFilter = TRef<TDrawFilter>(filter);
    root->AfterDraw(&drawer);
    // The first AfterDraw ran before the filter was attached, so the filter counts one call and
    // the overlay two.
    EXPECT_EQ(filter->AfterDraws, 1);
    EXPECT_EQ(overlay->AfterDraws, 2);
}

} // namespace
