/*
 * Drives trees of frame controls on test frames and checks what they report. The fixture builds a
 * root control; tests add children with Child, then move the focus, send keys and mouse data or
 * free controls, and compare the tags that a recorder logged. Freeing works in two steps: Free
 * takes a control out of the tree at once, while its memory waits for FlushDeferredFrees, which
 * TearDown calls last. The application, its clock and the display come into play only in the
 * refresh test.
 */
#include "frames/zvFrameControls.h"

#include "app/winApplication.h"
#include "app/zvTimer2.h"
#include "base/zpExceptions.h"
#include "platform/winBackend.h"
#include "tests/common/AssertionMatch.h"
#include "tests/common/WindowTestKit.h"
#include "tests/frames/FrameTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Writes "name:tag" for every tag event of the controls it listens to; an optional action runs.
class TTagRecorder : public zvEvents::TEventHandler {
public:
    void HandleEvent(TRefObject* sender, int32_t tag, TRefObject*) override {
        // The numbers in the expected logs are the values of the ft tags. Listen stores the name
        // before it subscribes, so a sender is known by the time its first event arrives.
        Log.push_back(Names[sender] + ":" + std::to_string(tag));
        if (Action)
            Action(static_cast<TFrameControl*>(sender), tag);
    }
    void Listen(TFrameControl* control, const std::string& name, std::initializer_list<int32_t> tags) {
        Names[control] = name;
        for (int32_t tag : tags)
            control->GetTags()->Subscribe(tag, this);
    }
    std::map<TRefObject*, std::string> Names;
    Calls Log;
    std::function<void(TFrameControl*, int32_t)> Action;
};

class TKey : public TKeyboardData {
public:
    void Create(uint8_t kind, uint16_t key, uint8_t shift) {
        Kind = kind;
        Key = key;
        Shift = shift;
    }
    // Reports each key as up, so modifiers reach the control only through Shift.
    void GetKeyStates(uint16_t, int32_t count, bool* down) override { std::fill(down, down + count, false); }
};

// Takes the focus by Tab only.
class TTabOnlyControl : public TFrameControl {
public:
    uint32_t GetFocusKeys() override { return FocusKeyBit(kFocusByTab); }
};

// Counts the controls alive (memory not yet released).
class TCountedControl : public TFrameControl {
public:
    TCountedControl() { ++Alive; }
    ~TCountedControl() override { --Alive; }
    static inline int Alive = 0;
};

class FrameControlsTest : public testing::Test {
protected:
    void SetUp() override { root = New<TRootControl>(New<TTestFrame>()); }
    // The flush must follow the Free, which only queues the memory of the controls; otherwise they
    // would be carried into the next test.
    void TearDown() override {
        Free(root);
        FlushDeferredFrees();
    }
    // Adds a control as the last child of its parent, so a later call gives a later sibling. The
    // size of 10 by 10 gives it an area that can be hit, and the tab stop makes it a target for
    // focus moves. The result is a plain pointer, as the tree frees it with its parent.
    template <class T = TFrameControl> T* Child(TFrameControl* parent, bool tabStop = true) {
        T* control = New<T>(parent->NewChildFrame());
        control->SetTabStop(tabStop);
        control->SetSize(10, 10);
        return control;
    }
    // The cast relies on child frames made under a TTestFrame being of that class too.
    TTestFrame* FrameOf(TFrameControl* control) { return static_cast<TTestFrame*>(control->Frame()); }
    // Kind 1 is a key press and 2 a character, the values the Tab test names kDown and kChar. The
    // result tells whether some control handled the key.
    bool Press(uint8_t kind, uint16_t key, uint8_t shift = 0) {
        TRef<TKey> data = MakeRef<TKey>(kind, key, shift);
        root->DispatchKey(data.get());
        return data->Handled;
    }
    TRootControl* root = nullptr;
};

TEST_F(FrameControlsTest, InheritingChildrenFollowADisabledParent) {
    TFrameControl* parent = Child(root);
    TFrameControl* inherit = Child(parent);
    TFrameControl* on = Child(parent);
    TFrameControl* off = Child(parent);
    on->SetEnabledMode(kEnabledOn);
    off->SetEnabledMode(kEnabledOff);
    parent->SetEnabled(false);
    EXPECT_FALSE(inherit->IsEnabled());
    EXPECT_TRUE(on->IsEnabled());
    inherit->SetEnabled(true);
    EXPECT_FALSE(inherit->IsEnabled()) << "enabling sets mode 0, which inherits";

    auto recorder = MakeRef<TTagRecorder>();
    recorder->Listen(parent, "P", {ftEnabledChanged});
    recorder->Listen(inherit, "I", {ftEnabledChanged});
    recorder->Listen(on, "E", {ftEnabledChanged});
    recorder->Listen(off, "D", {ftEnabledChanged});
    // Only the parent and the inheriting child change state, in that order. The other two have a
    // mode of their own, so the parent's change does not alter them and they send nothing.
    parent->SetEnabled(true);
    EXPECT_EQ(recorder->Log, (Calls{"P:6", "I:6"}));
    EXPECT_TRUE(inherit->IsEnabled());
}

TEST_F(FrameControlsTest, SizesAreNeverNegativeAndAnUnchangedSizeIsQuiet) {
    TFrameControl* control = Child(root);
    auto recorder = MakeRef<TTagRecorder>();
    recorder->Listen(control, "C", {ftBeforeResize, ftAfterResize});
    // The -5 is raised to 0, so the size goes from 10 by 10 to 0 by 20 with one pair of tags, 7
    // before and 8 after. The next call asks for that same size and must stay silent.
    control->SetSize(-5, 20);
    EXPECT_EQ(control->Width(), 0);
    EXPECT_EQ(control->Height(), 20);
    control->SetSize(0, 20);
    EXPECT_EQ(recorder->Log, (Calls{"C:7", "C:8"}));
}

TEST_F(FrameControlsTest, InvalidationsUniteUntilTheFrameTakesThem) {
    TFrameControl* control = Child(root);
    TRect taken;
    // Empties what creation and the first sizing left behind, so that the union below starts from
    // nothing.
    control->TakeInvalidRect(taken);
    const int before = FrameOf(control)->Invalidations;
    control->Invalidate({0, 0, 10, 10});
    control->Invalidate({20, 20, 30, 30});
    EXPECT_EQ(FrameOf(control)->Invalidations, before + 2);
    // Taking hands over the smallest rectangle around both areas and clears it. The later {5, 5,
    // 6, 6} therefore comes back alone, not united with the old area.
    control->TakeInvalidRect(taken);
    EXPECT_EQ(taken, (TRect{0, 0, 30, 30}));
    control->Invalidate({5, 5, 6, 6});
    control->TakeInvalidRect(taken);
    EXPECT_EQ(taken, (TRect{5, 5, 6, 6}));
}

TEST_F(FrameControlsTest, TabAndArrowsMoveTheFocusAmongFocusableControls) {
    constexpr uint8_t kChar = 2, kDown = 1;
    constexpr uint8_t kShift = 2, kCtrl = 8;
    struct Case {
        const char* name;
        const char* focused; // "" for nothing
        uint8_t kind;
        uint16_t key;
        uint8_t shift;
        const char* expected;
        bool handled;
    };
    // Tab arrives as character 9, the arrows as key presses 37 to 40. B accepts the focus by Tab
    // only, so Right goes from A straight to C and Up from C straight back to A, while Tab does
    // stop at B. Keys that are no focus move leave both the focus and Handled as they were.
    const Case cases[] = {
        {"Tab on the last wraps to the first", "C", kChar, 9, 0, "A", true},
        {"Tab moves on", "A", kChar, 9, 0, "B", true},
        {"Shift+Tab on the first wraps to the last", "A", kChar, 9, kShift, "C", true},
        {"Tab with nothing focused", "", kChar, 9, 0, "A", true},
        {"Shift+Tab with nothing focused", "", kChar, 9, kShift, "C", true},
        {"Ctrl+Tab is no focus move", "A", kChar, 9, kCtrl, "A", false},
        {"Right skips a Tab-only control", "A", kDown, 39, 0, "C", true},
        {"Up goes back", "C", kDown, 38, 0, "A", true},
        {"a plain key is no focus move", "A", kDown, 65, 0, "A", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own tree, so no focus is left over from the case before.
        auto* r = New<TRootControl>(New<TTestFrame>());
        std::map<std::string, TFrameControl*> controls;
        controls["A"] = New<TFrameControl>(r->NewChildFrame());
        controls["B"] = New<TTabOnlyControl>(r->NewChildFrame());
        controls["C"] = New<TFrameControl>(r->NewChildFrame());
        for (auto& [name, control] : controls)
            control->SetTabStop(true);
        if (*test.focused)
            controls[test.focused]->SetFocus();
        TRef<TKey> key = MakeRef<TKey>(test.kind, test.key, test.shift);
        r->DispatchKey(key.get());
        EXPECT_EQ(key->Handled, test.handled);
        TFrameControl* focused = r->FocusedChild();
        // Stays "?" if the focus went to a control outside the map, which then matches no expected
        // name.
        std::string name = focused ? "?" : "";
        for (auto& [n, control] : controls)
            if (control == focused)
                name = n;
        EXPECT_EQ(name, test.expected);
        Free(r);
    }
}

TEST_F(FrameControlsTest, FocusMovesSkipDisabledAndInvisibleSubtrees) {
    TFrameControl* a = Child(root);
    TFrameControl* disabled = Child(root);
    TFrameControl* panel = Child(root, false);
    TFrameControl* hidden = Child(panel);
    TFrameControl* last = Child(root);
    disabled->SetEnabled(false);
    // Hides the panel and not the tab stop inside it. The child must be skipped because of its
    // parent, so Tab goes from a past the disabled control and the whole panel to last.
    FrameOf(panel)->Hide();
    a->SetFocus();
    Press(2, 9);
    EXPECT_EQ(root->FocusedChild(), last);
    EXPECT_FALSE(hidden->Active());
    Press(2, 9);
    EXPECT_EQ(root->FocusedChild(), a);
}

TEST_F(FrameControlsTest, OneFocusableControlKeepsTheFocus) {
    TFrameControl* only = Child(root);
    Child(root, false);
    only->SetFocus();
    EXPECT_TRUE(only->Active());
    // The search comes round to the control it started from. It must neither drop the focus nor
    // clear the active flag on the way.
    Press(2, 9);
    EXPECT_EQ(root->FocusedChild(), only);
    Press(2, 9, 2);
    EXPECT_EQ(root->FocusedChild(), only);
    EXPECT_TRUE(only->Active());
}

TEST_F(FrameControlsTest, FocusingRunsTheActiveFlagDownTheFocusPath) {
    TFrameControl* a = Child(root);
    TFrameControl* inner = Child(a);
    TFrameControl* b = Child(root);
    inner->SetFocus();
    EXPECT_TRUE(root->IsActive());
    EXPECT_TRUE(a->Active());
    EXPECT_TRUE(inner->Active());
    auto recorder = MakeRef<TTagRecorder>();
    recorder->Listen(a, "A", {ftLostFocus, ftActiveChanged});
    recorder->Listen(b, "B", {ftGotFocus, ftActiveChanged});
    recorder->Listen(root, "R", {ftBeforeFocusChange, ftAfterFocusChange});
    // The root reports before the change (19) and after it (18). In between, the old control loses
    // the focus (4) and its active flag (5) before the new one gains both (3, then 5).
    b->SetFocus();
    EXPECT_EQ(recorder->Log, (Calls{"R:19", "A:4", "A:5", "B:3", "B:5", "R:18"}));
    EXPECT_FALSE(inner->Active()) << "deactivation runs down the old path";
    // A keeps its own focused child although it is no longer active, so the path below it is
    // remembered.
    EXPECT_EQ(a->FocusedChild(), inner);
}

TEST_F(FrameControlsTest, KeysGoDeepestFirstThenUpThroughKey) {
    TFrameControl* a = Child(root);
    TFrameControl* inner = Child(a);
    inner->SetFocus();
    auto recorder = MakeRef<TTagRecorder>();
    for (auto [control, name] : {std::pair{static_cast<TFrameControl*>(root), "R"}, {a, "A"}, {inner, "I"}})
        recorder->Listen(control, name, {ftKeyPreview, ftKey});
    // Only the focused control gets the preview (14), though the other two listen for it as well.
    // The key itself (15) then climbs from there to the root.
    Press(1, 65);
    EXPECT_EQ(recorder->Log, (Calls{"I:14", "I:15", "A:15", "R:15"}));
    recorder->Log.clear();
    auto handledByA = MakeRef<TKey>(uint8_t(1), uint16_t(65), uint8_t(0));
    // Marking the key as handled in A's own event ends the climb, so R no longer appears in the
    // log.
    recorder->Action = [&](TFrameControl* control, int32_t tag) {
        if (control == a && tag == ftKey)
            handledByA->Handled = true;
    };
    root->DispatchKey(handledByA.get());
    EXPECT_EQ(recorder->Log, (Calls{"I:14", "I:15", "A:15"}));
}

TEST_F(FrameControlsTest, TheLaterOfOverlappingSiblingsIsHit) {
    root->SetSize(100, 100);
    root->SetPosition(50, 50);
    TFrameControl* under = Child(root);
    TFrameControl* over = Child(root);
    under->SetPosition(10, 10);
    over->SetPosition(15, 15);
    TFrameControl* inner = Child(over);
    inner->SetSize(2, 2);
    struct Case {
        TPoint at; // outer coordinates
        TFrameControl* expected;
        TPoint local;
    };
    // Local positions are the outer ones less the offsets on the way down. 61 - 50 - 10 = 1 hits
    // under. 66 lies in both siblings, the later one wins, and 66 - 50 - 15 = 1 falls in its small
    // child. At 68 the local 3 is outside that child's 2 by 2, so over itself is hit. 40 lies left
    // of the root and finds nothing.
    const Case cases[] = {
        {{61, 61}, under, {1, 1}}, {{66, 66}, inner, {1, 1}}, {{68, 68}, over, {3, 3}},
        {{55, 55}, root, {5, 5}},  {{40, 40}, nullptr, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.at.X << "," << test.at.Y);
        bool inside = false;
        TPoint local;
        EXPECT_EQ(root->ControlAtPos(test.at.X, test.at.Y, inside, local), test.expected);
        if (test.expected) {
            EXPECT_EQ(local, test.local);
        }
    }
}

TEST_F(FrameControlsTest, AControlFreedByItsOwnClickStaysReadableUntilTheFlush) {
    TFrameControl* button = Child(root);
    button->TextBaseline = 7;
    auto recorder = MakeRef<TTagRecorder>();
    recorder->Listen(button, "B", {ftClick, ftDestroying});
    recorder->Action = [](TFrameControl* control, int32_t tag) {
        // Runs while Click is still at work on the control. The destroying event (0) comes back
        // through this same action, and the tag check keeps it from freeing the control twice.
        if (tag == ftClick)
            Free(control);
    };
    button->Click();
    EXPECT_EQ(recorder->Log, (Calls{"B:13", "B:0"}));
    // Free has already cut the control from its frame and its parent, but its fields can still be
    // read because the memory is only queued. After the flush the pointer must not be used.
    EXPECT_EQ(button->TextBaseline, 7);
    EXPECT_EQ(button->Width(), 10);
    EXPECT_EQ(button->Frame(), nullptr);
    EXPECT_EQ(root->FirstChild(), nullptr);
    EXPECT_EQ(DeferredFreeCount(), 1u);
    FlushDeferredFrees();
    EXPECT_EQ(DeferredFreeCount(), 0u);
}

TEST_F(FrameControlsTest, NestedFreesLeaveNothingAlive) {
    TCountedControl* outer = Child<TCountedControl>(root);
    TCountedControl* other = Child<TCountedControl>(root);
    // Three pairs of child and grandchild under outer make 6; with outer and other that is 8.
    for (int i = 0; i < 3; ++i)
        Child<TCountedControl>(Child<TCountedControl>(outer));
    // Freeing one control frees another from its destroying event.
    auto recorder = MakeRef<TTagRecorder>();
    recorder->Listen(outer, "O", {ftDestroying});
    // Starts a second Free while the first is under way. The recorder listens to outer alone, so
    // this runs once and other is freed once.
    recorder->Action = [&](TFrameControl*, int32_t) { Free(other); };
    EXPECT_EQ(TCountedControl::Alive, 8);
    Free(outer);
    EXPECT_EQ(TCountedControl::Alive, 8) << "memory waits for the flush";
    FlushDeferredFrees();
    EXPECT_EQ(TCountedControl::Alive, 0);
    EXPECT_EQ(root->FirstChild(), nullptr);
}

TEST_F(FrameControlsTest, RefreshTicksFollowTheScreenRateWhileSubscribed) {
    ManualClock clock{1000};
    TZvApplication* app = CreateApplication();
    app->Initialize();
    struct Case {
        int32_t rate;
        uint32_t interval;
    };
    // The interval is 1000 ms divided by the rate, rounded down: 1000 / 60 gives 16 and 1000 / 75
    // gives 13. A rate of 0 must not be divided by and yields the same 16 as 60 does.
    for (const Case test : {Case{60, 16}, Case{75, 13}, Case{0, 16}}) {
        SCOPED_TRACE(test.rate);
        win::TDisplay display;
        display.RefreshRate = test.rate;
        // Has to be set before StartRefresh, as the new timer takes its interval from the screen
        // rate. The timer of the round before is gone by then, since its last subscriber has
        // stopped.
        win::SetNullDisplay(display);
        TFrameControl* a = Child(root);
        TFrameControl* b = Child(root);
        auto* notifier = static_cast<TTimeRefreshNotifier*>(root->RefreshNotifier());
        a->StartRefresh();
        b->StartRefresh();
        ASSERT_NE(notifier->Timer(), nullptr);
        EXPECT_EQ(notifier->Timer()->Interval, test.interval);
        auto recorder = MakeRef<TTagRecorder>();
        recorder->Listen(a, "A", {ftRefreshTick});
        // One millisecond short of the interval nothing may tick; the next one brings exactly one
        // tick.
        clock.Advance(test.interval - 1);
        app->ProcessMessages();
        EXPECT_EQ(recorder->Log, Calls{});
        clock.Advance(1);
        app->ProcessMessages();
        EXPECT_EQ(recorder->Log, (Calls{"A:2"}));
        // Both controls share one timer, which lives on until the last of them stops.
        a->StopRefresh();
        EXPECT_NE(notifier->Timer(), nullptr);
        b->StopRefresh();
        EXPECT_EQ(notifier->Timer(), nullptr);
        Free(a);
        Free(b);
    }
    // The display is not part of the fixture, so TearDown would not put it back.
    win::SetNullDisplay({});
    app->Finalize();
    Free(app);
}

TEST_F(FrameControlsTest, CreationOnAWrongFrameIsAnAssertionFailure) {
    TFrameControl* taken = Child(root);
    // A frame below a control's frame, used for the case of a root that is not at the top.
    TDrawFrame* under = taken->NewChildFrame();
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"without frame", [] { Free(New<TFrameControl>(nullptr)); }},
        {"on a frame with a handler", [&] { Free(New<TFrameControl>(taken->Frame())); }},
        {"a root under a control", [&] { Free(New<TRootControl>(under)); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Must exist before the control is made, so that it catches the assertion's output.
        DebugCapture capture;
        // The failed assertion surfaces as EAbort out of New, so the Free around it is not
        // reached.
        EXPECT_THROW(test.make(), EAbort);
        EXPECT_TRUE(HasAssertionFrom(capture, "zvFrameControls.cpp"));
    }
    // The refused second control must not have taken the frame away from its handler.
    EXPECT_EQ(taken->Frame()->Handler(), taken);
}

// Records the local position of every mouse event it receives.
class TMouseProbe : public zvEvents::TEventHandler {
public:
    void HandleEvent(TRefObject*, int32_t, TRefObject* data) override {
        auto* mouse = static_cast<zvDrawFrames::TMouseData*>(data);
        // The numbers are copied because the sender puts the old local position back after the
        // event.
        Seen.push_back({mouse->LocalX, mouse->LocalY});
    }
    std::vector<TPoint> Seen;
};

TEST_F(FrameControlsTest, MouseEventsSeeClientCoordinatesOnlyWhileHandled) {
    root->SetPosition(100, 100);
    TFrameControl* parent = Child(root);
    parent->SetPosition(10, 20);
    TFrameControl* child = Child(parent);
    child->SetPosition(1, 2);
    auto probe = MakeRef<TMouseProbe>();
    child->GetTags()->Subscribe(ftMouseEvent, probe.get());
    parent->GetTags()->Subscribe(ftMouseEvent, probe.get());
    auto mouse = MakeRef<zvDrawFrames::TMouseData>();
    mouse->AbsX = 115;
    mouse->AbsY = 125;
    // A marker that matches neither control's coordinates, so the last check can tell that the old
    // value was restored.
    mouse->LocalX = -7;
    child->SendMouseEvent(mouse.get());
    child->PassMouseToParent(mouse.get());
    // The child starts at 100 + 10 + 1 = 111 and 100 + 20 + 2 = 122, so 115, 125 is 4, 3 inside
    // it. Its parent starts at 110, 120, which gives 5, 5.
    EXPECT_EQ(probe->Seen, (std::vector<TPoint>{{4, 3}, {5, 5}}));
    EXPECT_EQ(mouse->LocalX, -7);
}

// Notes each font change that reaches it; a stopper keeps it from its children.
class TFontListener : public TFrameControl {
public:
    // Told is used without a null test, so it must be set before a font change can reach the
    // control.
    void ParentFontChanged(bool& passOn) override {
        Told->push_back(this);
        passOn = !Stop;
    }
    std::vector<TFrameControl*>* Told = nullptr;
    bool Stop = false;
};

TEST_F(FrameControlsTest, FontChangesPassDownUnlessAControlStopsThem) {
    std::vector<TFrameControl*> told;
    auto* a = Child<TFontListener>(root);
    auto* stopper = Child<TFontListener>(root);
    auto* belowA = Child<TFontListener>(a);
    auto* belowStopper = Child<TFontListener>(stopper);
    for (TFontListener* c : {a, stopper, belowA, belowStopper})
        c->Told = &told;
    stopper->Stop = true;
    root->FontChanged();
    // The change goes down depth first, with belowA before stopper. The control below stopper is
    // missing, since its parent turned passOn off.
    EXPECT_EQ(told, (std::vector<TFrameControl*>{a, belowA, stopper}));

    ControlStyles->DefaultFont.Name = u"Sans";
    TFontParams font;
    // Stop blocks only the notice of a change. Asking for the font still climbs through the
    // stopper to the root.
    belowStopper->GetFont(font);
    EXPECT_EQ(font.Name, u"Sans") << "the root takes the global styles' default font";
    EXPECT_EQ(belowA->GetStyles(), ControlStyles);
    // These styles are global, so the name set above would show up in other tests.
    ControlStyles->DefaultFont = {};
}

TEST(ControlStyles, AssignSharesTheBrushAndKeepsScales) {
    class TBrush : public TFrameBrush {
    public:
        uint32_t GetColor() override { return 0xFF102030; }
        void FillClipped(TDrawSurface*, const TRect&, const TRect&) override {}
    };
    auto* brush = New<TBrush>();
    auto source = MakeRef<TControlStyles>(brush);
    source->FaceColor = 0xFFC0C0C0;
    source->HorzScale = 1.25;
    // This and the scale differ from the defaults on purpose, so that the checks below can show
    // that Assign leaves both alone.
    source->LightFaceColor = 0xFF000000;
    auto a = MakeRef<TControlStyles>();
    auto b = MakeRef<TControlStyles>();
    a->Assign(source.get());
    b->Assign(source.get());
    // One reference each for source, a and b. The plain pointer adds none, so the three share a
    // single brush.
    EXPECT_EQ(brush->RefCount(), 3);
    EXPECT_EQ(a->GetBrush(), brush);
    EXPECT_EQ(a->FaceColor, 0xFFC0C0C0u);
    EXPECT_EQ(a->HorzScale, 1.0);
    EXPECT_EQ(a->LightFaceColor, 0xFFFFFFFFu);
    EXPECT_EQ(a->BorderColor, 0xFF7F9DB9u);
    EXPECT_EQ(a->InfoColor, 0xFFFFFFE1u);
}

} // namespace
