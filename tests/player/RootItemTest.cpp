#include "player/RootItem.h"
#include "show/zvVrxTypes2.h"
#include "tests/player/FakeFrameDrawer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class NamedItem : public TDrawItem {
public:
    explicit NamedItem(std::string name) : Name(std::move(name)) {}
    void Draw(TDeviceDrawer*) override {}
    void AfterDraw(TDeviceDrawer*) override { ++AfterDraws; }
    std::string Name;
    int AfterDraws = 0;
};

std::string NameOfItem(TDrawItem* item) {
    auto* named = dynamic_cast<NamedItem*>(item);
    return named ? named->Name : "?";
}

// A produced slide with a fixed timing read from a shared show time.
class FakeContainer : public TCustomDrawContainer {
public:
    FakeContainer(const double* now, std::string name, double start, double visibleUntil, bool effect)
        : Item(New<NamedItem>(std::move(name))), FNow(now), FStart(start), FVisibleUntil(visibleUntil) {
        if (effect) {
            FTransition = MakeRef<TVrxFilter>();
            FTransition->Effect = MakeRef<TVrxEffect>();
        } else if (start > 0) {
            FTransition = MakeRef<TVrxFilter>(); // a transition without effect
        }
    }
    void Dispose() override {
        Free(Item);
        TCustomDrawContainer::Dispose();
    }
    double GetTime() override { return *FNow; }
    double StartTime() override { return FStart; }
    double VisibleUntil() override { return FVisibleUntil; }
    TVrxFilter* Transition() override { return FTransition.get(); }
    TDrawItem* Slide() override { return Item; }
    void SetTime(double t) override {
        SetTimes.push_back(t);
        if (FTransition)
            FTransition->LocalTime = t - FStart;
    }

    NamedItem* Item;
    std::vector<double> SetTimes;

private:
    const double* FNow;
    double FStart, FVisibleUntil;
    TRef<TVrxFilter> FTransition;
};

class RootItemTest : public testing::Test {
protected:
    void SetUp() override {
        FakeFrameDrawer::NameOf = &NameOfItem;
        root = MakeRef<TRootItem>(true);
        root->BackgroundColor = 0x102030;
        overlay = MakeRef<NamedItem>("overlay");
        // Slide a until 5000 ms; slide b starts at 4000 ms with a transition.
        a = MakeRef<FakeContainer>(&now, "a", 0, 5000, false);
        b = MakeRef<FakeContainer>(&now, "b", 4000, 9000, true);
    }
    void TearDown() override { FakeFrameDrawer::NameOf = nullptr; }
    bool Prepare(std::vector<TCustomDrawContainer*> containers, TDrawItem* over) {
        return root->Prepare(containers, over);
    }
    std::vector<std::string> Items() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < root->Count(); ++i)
            names.push_back(root->GetItem(i) ? NameOfItem(root->GetItem(i)) : "nil");
        return names;
    }
    std::vector<std::string> Draw() {
        FakeFrameDrawer drawer;
        root->Draw(&drawer);
        return drawer.Calls;
    }
    double now = 0;
    TRef<TRootItem> root;
    TRef<NamedItem> overlay;
    TRef<FakeContainer> a, b;
};

using Names = std::vector<std::string>;

TEST_F(RootItemTest, OneSlideUnderTheTimeWithTheOverlayAndNoTransition) {
    now = 1000;
    ASSERT_TRUE(Prepare({a.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"a", "overlay"}));
    EXPECT_FALSE(root->HasTransition());
    EXPECT_EQ(a->SetTimes, std::vector<double>{1000});
    EXPECT_EQ(Draw(), (Names{"item a", "item overlay"}));
}

TEST_F(RootItemTest, TwoSlidesInATransitionDrawOneTransitionWithTheFirstOutgoing) {
    now = 4500;
    ASSERT_TRUE(Prepare({a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"a", "b", "overlay"}));
    EXPECT_TRUE(root->HasTransition());
    EXPECT_EQ(b->Transition()->LocalTime, 500);
    EXPECT_EQ(Draw(), (Names{"transition a b", "item overlay"}));
}

TEST_F(RootItemTest, AfterTheFirstSlidesVisibleTimeOnlyTheSecondShowsWithItsTimeClamped) {
    now = 9500;
    ASSERT_TRUE(Prepare({a.get(), b.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"b", "overlay"}));
    EXPECT_EQ(b->SetTimes, std::vector<double>{9000});
    EXPECT_TRUE(a->SetTimes.empty());
}

TEST_F(RootItemTest, ATransitionWithoutEffectShowsTheEarlierSlideAlone) {
    auto plain = MakeRef<FakeContainer>(&now, "c", 4000, 9000, false);
    now = 4500;
    ASSERT_TRUE(Prepare({a.get(), plain.get()}, overlay.get()));
    EXPECT_EQ(Items(), (Names{"a", "overlay"}));
    EXPECT_EQ(a->SetTimes, std::vector<double>{4500});
    EXPECT_EQ(plain->SetTimes, std::vector<double>{4500});
}

TEST_F(RootItemTest, NothingToShowBeforeTheFirstStartOrWithoutContainers) {
    now = 3000;
    EXPECT_FALSE(Prepare({b.get()}, overlay.get()));
    EXPECT_EQ(root->Count(), 0);
    EXPECT_FALSE(Prepare({}, overlay.get()));
    EXPECT_EQ(root->Count(), 0);
}

TEST_F(RootItemTest, AnUnchangedFrameSetsNoChangeFlagAndAMovingTransitionDoes) {
    now = 1000;
    Prepare({a.get()}, overlay.get());
    EXPECT_TRUE(root->IsChanged()) << "new items";
    Prepare({a.get()}, overlay.get());
    EXPECT_FALSE(root->IsChanged());

    now = 4500;
    Prepare({a.get(), b.get()}, overlay.get());
    Prepare({a.get(), b.get()}, overlay.get());
    EXPECT_FALSE(root->IsChanged()) << "same slides, same transition time";
    now = 4600;
    Prepare({a.get(), b.get()}, overlay.get());
    EXPECT_TRUE(root->IsChanged());
}

TEST_F(RootItemTest, WithoutOverlayTheOutsideIsFilledOnlyWhenAsked) {
    now = 1000;
    Prepare({a.get()}, nullptr);
    EXPECT_EQ(Draw(), (Names{"item a", "fill outside " + std::to_string(0x102030)}));
    root = MakeRef<TRootItem>(false);
    Prepare({a.get()}, nullptr);
    EXPECT_EQ(Draw(), (Names{"item a"}));
}

TEST_F(RootItemTest, TheUnsharpPassWrapsTheSlidesButNotTheOverlay) {
    now = 4500;
    Prepare({a.get(), b.get()}, overlay.get());
    const std::pair<float, Names> cases[] = {
        {0, {"transition a b", "item overlay"}},
        {-1, {"transition a b", "item overlay"}},
        {40, {"begin unsharp", "transition a b", "end unsharp 40", "item overlay"}},
    };
    for (const auto& [amount, calls] : cases) {
        root->UnsharpAmount = amount;
        EXPECT_EQ(Draw(), calls) << amount;
    }
}

TEST_F(RootItemTest, AfterDrawReachesEveryItemAndTheTransitionsDrawFilter) {
    now = 4500;
    Prepare({a.get(), b.get()}, overlay.get());
    FakeFrameDrawer drawer;
    root->AfterDraw(&drawer);
    EXPECT_TRUE(drawer.Calls.empty()) << "no draw filter made yet";
    b->Transition()->DrawFilter = MakeRef<TAlphaFilter>();
    root->AfterDraw(&drawer);
    EXPECT_EQ(drawer.Calls, (Names{"after draw filter"}));
    EXPECT_EQ(a->Item->AfterDraws, 2);
    EXPECT_EQ(overlay->AfterDraws, 2);
}

} // namespace
