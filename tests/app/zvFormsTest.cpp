/*
 * Drives a form through a controller without a real window and checks which events each change
 * fires, in what order, and what state a handler sees. The fixture subscribes one recorder to the
 * whole range of event ids once the form is made, so events during construction are not in its
 * list. The controller gives fixed default bounds, frame and client origin, from which the
 * expected rectangles can be worked out by hand. Other tests cover batched updates, key and mouse
 * input, misuse that must assert, and the device that follows the form's size.
 */
#include "app/zvForms.h"
#include "app/winInputTranslation.h"
#include "base/zpExceptions.h"
#include "tests/common/AssertionMatch.h"
#include "tests/common/WindowlessController.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The call fails an assertion of the forms unit.
template <class F> void ExpectFormAssertion(F&& call) {
    // The capture must be in place before the call, because EAbort alone does not tell which
    // source file asserted.
    DebugCapture capture;
    EXPECT_THROW(call(), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvForms.cpp"));
}

// The windowless controller with this file's figures: its own default bounds, an 8 x 27 frame, a
// client origin at (1000, 2000) and a hook called when it is disposed.
class FormsTestController : public WindowlessController {
public:
    static constexpr TRect kDefaultBounds{241, 124, 1678, 915};

    void Create(TZvForm* form) { WindowlessController::Create(form, {8, 27}); }
    void GetDefaultBounds(TRect& rect) override { rect = kDefaultBounds; }
    TPoint ClientToScreen(TPoint point) override { return {point.X + 1000, point.Y + 2000}; }
    TPoint ScreenToClient(TPoint point) override { return point; }
    void Dispose() override {
        // The hook runs before the base class disposes the controller, so it is called while the
        // object is still whole.
        if (OnDispose)
            OnDispose();
        WindowlessController::Dispose();
    }
    std::function<void()> OnDispose;
};

TRef<TFormController> MakeWindowless(TZvForm* form) {
    return TRef<TFormController>(New<FormsTestController>(form));
}

// Records the events of a form, with the bounds each one saw.
struct FormEvents {
    std::vector<int32_t> Ids;
    std::vector<TRect> Bounds;
    // Extra handler of a test, run after the id and bounds are noted; it may change the data or
    // look at the form. Empty means none.
    std::function<void(int32_t, TRefObject*)> Also;

    void On(TRefObject* sender, int32_t id, TRefObject* data) {
        Ids.push_back(id);
        // The cast is unchecked, so this recorder may be subscribed to forms only.
        Bounds.push_back(static_cast<TZvForm*>(sender)->Bounds());
        if (Also)
            Also(id, data);
    }
    TEventHandler Ref() { return TEventHandler::Of<&FormEvents::On>(this); }
};

class FormTest : public testing::Test {
protected:
    void SetUp() override {
        form = TRef<TZvForm>(New<TZvForm>(&MakeWindowless));
        // Relies on the event ids being consecutive, with feDestroy the lowest and feAdjustBounds
        // the highest one wanted.
        for (int32_t id = feDestroy; id <= feAdjustBounds; ++id)
            form->Events()->Subscribe(id, events.Ref());
    }
    FormEvents events; // outlives the form, which fires feDestroy as it goes
    TRef<TZvForm> form;
};

TEST_F(FormTest, AFreshFormHasTheDefaults) {
    EXPECT_EQ(form->Bounds(), FormsTestController::kDefaultBounds);
    EXPECT_EQ(form->BorderStyle(), 1);
    EXPECT_EQ(form->BorderIcons(), kIconSystemMenu | kIconMinimize | kIconMaximize);
    EXPECT_EQ(form->WindowState(), kStateNormal);
    EXPECT_EQ(form->StayOnTop(), 0);
    EXPECT_EQ(form->CursorIndex(), 0);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(form->ShowInTaskbar());
    EXPECT_FALSE(form->Active());
    EXPECT_EQ(form->Caption(), u"");
    EXPECT_TRUE(events.Ids.empty());
}

TEST_F(FormTest, EachSetterFiresItsEventOnlyWhenTheValueChanges) {
    form->SetCaption(u"Show");
    form->SetCaption(u"Show");
    form->SetCursor(-3);
    form->SetVisible(true);
    form->SetVisible(true);
    form->SetShowInTaskbar(true);
    form->SetStayOnTop(1);
    form->SetWindowState(kStateMaximized);
    form->SetBorderStyle(0);
    form->SetBorderIcons(kIconSystemMenu);
    form->SetBorderIcons(kIconSystemMenu);
    // Eleven calls leave eight events: the second caption, visible and border icon calls repeat
    // the current value and stay silent.
    EXPECT_EQ(events.Ids, (std::vector<int32_t>{feCaption, feCursor, feVisible, feTaskbar, feStayOnTop, feWindowState,
                                                feBorderStyle, feBorderIcons}));
    EXPECT_EQ(form->Caption(), u"Show");
    EXPECT_EQ(form->CursorIndex(), -3);
    EXPECT_TRUE(form->Visible() && form->ShowInTaskbar());
    EXPECT_EQ(form->StayOnTop(), 1);
    EXPECT_EQ(form->WindowState(), kStateMaximized);
    EXPECT_EQ(form->BorderStyle(), 0);
    EXPECT_EQ(form->BorderIcons(), kIconSystemMenu);
}

TEST_F(FormTest, SetBoundsFiresSizeBeforePositionOnceBothAreApplied) {
    int resized = 0;
    struct Counting : TZvForm {
        int* Count = nullptr;
        void Resized() override { ++*Count; }
    };
    // Hears size and position only, so the adjust event does not show up in the list. It is
    // declared before the form and thus outlives it.
    FormEvents sizes;
    TRef<Counting> form(New<Counting>(&MakeWindowless));
    // Resized writes through this pointer, so it must be set before the first change of size.
    form->Count = &resized;
    for (int32_t id : {feSize, fePosition})
        form->Events()->Subscribe(id, sizes.Ref());

    form->SetBounds({10, 20, 110, 220});
    EXPECT_EQ(form->Bounds(), (TRect{10, 20, 110, 220}));
    EXPECT_EQ(sizes.Ids, (std::vector<int32_t>{feSize, fePosition}));
    // Had the corner been applied later, the handler of feSize would still see the default one at
    // (241, 124).
    EXPECT_EQ(sizes.Bounds[0], (TRect{10, 20, 110, 220})) << "the size is measured from the new corner";
    EXPECT_EQ(resized, 1);
    // The same rectangle again changes neither size nor position, so no event and no Resized call
    // follows.
    form->SetBounds({10, 20, 110, 220});
    EXPECT_EQ(sizes.Ids.size(), 2u);
    EXPECT_EQ(resized, 1);
}

TEST_F(FormTest, AnAdjustBoundsHandlerChangesWhatSetBoundsApplies) {
    // The event hands out the requested bounds before they are applied. Moving Right from 110 to
    // 300 here widens the form, while the other three sides stay as asked.
    events.Also = [](int32_t id, TRefObject* data) {
        if (id == feAdjustBounds)
            static_cast<TAdjustBoundsData*>(data)->Bounds.Right = 300;
    };
    form->SetBounds({10, 20, 110, 220});
    EXPECT_EQ(form->Bounds(), (TRect{10, 20, 300, 220}));
    EXPECT_EQ(events.Ids, (std::vector<int32_t>{feAdjustBounds, feSize, fePosition}));
}

TEST_F(FormTest, SetClientSizeKeepsTheCornerAndTheFrame) {
    form->SetBounds({10, 20, 110, 220});
    form->SetClientSize(400, 300);
    // The frame adds 8 to the width and 27 to the height: 10 + 400 + 8 = 418 and 20 + 300 + 27 =
    // 347.
    EXPECT_EQ(form->Bounds(), (TRect{10, 20, 418, 347}));
}

TEST_F(FormTest, UpdatesApplyLastToFirstAndNotifyFirstToLast) {
    // Four records but three events, because the window state is already normal and that record
    // changes nothing.
    const TFormUpdate updates[] = {TFormUpdate::Of(kUpdateVisible, 1), TFormUpdate::CaptionOf(u"A"),
                                   TFormUpdate::Of(kUpdateWindowState, kStateNormal),
                                   TFormUpdate::Of(kUpdateActivated)};
    std::vector<bool> visibleSeen;
    // The first event belongs to the first record, yet Active is set by the last one. Seeing both
    // true in that event proves that applying and notifying are separate passes.
    events.Also = [&](int32_t, TRefObject*) { visibleSeen.push_back(form->Active() && form->Visible()); };
    form->ApplyUpdates(updates);
    EXPECT_EQ(events.Ids, (std::vector<int32_t>{feVisible, feCaption, feActivated}));
    EXPECT_EQ(visibleSeen, (std::vector<bool>{true, true, true})) << "every record is applied before the first event";
    // The handler writes to a local vector and would run once more when the fixture's form fires
    // feDestroy, after that vector is gone.
    events.Also = nullptr;
}

TEST_F(FormTest, ACaptureUpdateOrAnUnknownKindIsAnAssertion) {
    const TFormUpdate capture[] = {TFormUpdate::Of(kUpdateCapture)};
    const TFormUpdate unknown[] = {TFormUpdate::Of(13)};
    ExpectFormAssertion([&] { form->ApplyUpdates(capture); });
    ExpectFormAssertion([&] { form->ApplyUpdates(unknown); });
    // An empty list is refused just like a bad kind, so a caller must have at least one update to
    // apply.
    ExpectFormAssertion([&] { form->ApplyUpdates({}); });
    EXPECT_TRUE(events.Ids.empty());
}

TEST_F(FormTest, InputReachesTheHandlersWhoMayChangeTheKey) {
    events.Also = [](int32_t id, TRefObject* data) {
        if (id == feKey && static_cast<TKeybordData*>(data)->Key == 'Q')
            static_cast<TKeybordData*>(data)->Key = 0;
    };
    // The key is passed by reference: the handler's zero comes back in swallowed, while 'W'
    // returns untouched.
    uint16_t swallowed = 'Q', kept = 'W';
    form->KeyEvent(kShiftCtrl, swallowed, kKeyDown);
    form->KeyEvent(0, kept, kKeyDown);
    EXPECT_EQ(swallowed, 0);
    EXPECT_EQ(kept, 'W');
    TMouseData* mouse = nullptr;
    TMouseWheelData* wheel = nullptr;
    events.Also = [&](int32_t id, TRefObject* data) {
        if (id == feMouse)
            mouse = static_cast<TMouseData*>(data);
        if (id == feWheel)
            wheel = static_cast<TMouseWheelData*>(data);
    };
    form->MouseEvent(kShiftLeft, 3, 4, kButtonLeft, kMouseDown);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(std::tuple(mouse->Shift, mouse->X, mouse->Y, mouse->Button, mouse->Kind),
              std::tuple(kShiftLeft, 3, 4, kButtonLeft, kMouseDown));
    form->MouseWheel(0, 5, 6, -2);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(std::tuple(wheel->X, wheel->Y, wheel->Notches), std::tuple(5, 6, -2));
}

TEST_F(FormTest, MinimizeOnAHiddenFormShowsIt) {
    form->Minimize();
    EXPECT_EQ(form->WindowState(), kStateMinimized);
    EXPECT_TRUE(form->Visible());
    // The state changes before the form is shown, so a handler of feVisible already finds it
    // minimized.
    EXPECT_EQ(events.Ids, (std::vector<int32_t>{feWindowState, feVisible}));
}

TEST_F(FormTest, DisposeFiresDestroyWhileTheControllerStillExists) {
    bool controllerGone = false;
    // The flag turns true only when the controller is disposed. The value noted at feDestroy
    // therefore tells which of the two came first.
    static_cast<FormsTestController*>(form->Controller())->OnDispose = [&] { controllerGone = true; };
    std::vector<bool> goneAtDestroy;
    events.Also = [&](int32_t id, TRefObject*) {
        if (id == feDestroy)
            goneAtDestroy.push_back(controllerGone);
    };
    form.Reset();
    EXPECT_EQ(goneAtDestroy, (std::vector<bool>{false}));
    EXPECT_TRUE(controllerGone);
}

TEST_F(FormTest, AFormWithoutAFactoryIsAnAssertion) {
    ExpectFormAssertion([] { Free(New<TZvForm>()); });
}

TEST_F(FormTest, TheDeviceFollowsTheSizeAndLetsGoOfTheActivation) {
    // Making the device is enough to set the form's activation callback, which the test then calls
    // directly instead of activating the form.
    auto* device = New<TZvFormDevice>(form.get());
    int activated = 0;
    device->OnActivate = [&](TRefObject* sender) {
        // The callback receives the form, but the handler is given the device as its sender.
        EXPECT_EQ(sender, device);
        ++activated;
    };
    ASSERT_TRUE(form->ActivationCallback());
    form->ActivationCallback()(form.get());
    EXPECT_EQ(activated, 1);

    form->SetBounds({10, 20, 110, 220});
    // The form is 100 wide and 200 high; less the frame this leaves a client area of 92 x 173,
    // placed at the origin.
    EXPECT_EQ(device->Bounds, (TRect{0, 0, 100 - 8, 200 - 27})) << "the client area, not the frame on the screen";
    // This is client point (0, 0) on the screen, which the test controller puts there whatever the
    // form's bounds are.
    EXPECT_EQ(device->ScreenOrigin, (TPoint{1000, 2000}));
    EXPECT_FALSE(device->FullScreen);

    Free(device);
    EXPECT_FALSE(form->ActivationCallback()) << "the form must not call a freed device";
    // Has no expectation of its own: if the device were still subscribed, this resize would reach
    // freed memory.
    form->SetBounds({0, 0, 50, 50});
}

} // namespace
