/*
 * Exercises the window API table: stacked subclass procedures, show commands by index, rectangles
 * relative to the parent, and replacement of the table itself. In the subclass tests each Layer
 * adds its name to a shared trace as WM_USER passes down, and Send appends "0" when the message
 * reached the recorder's own window procedure. The resulting string gives both the procedures that
 * ran and their order. SubclassCount shows which bookkeeping records outlive a removal.
 */
#include "app/winWndAPI.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace win;

namespace {

// A subclass that notes its name and passes every message on.
struct Layer {
    std::string Name;
    std::string* Trace;
    WNDPROC Previous = nullptr;

    static LRESULT Proc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<Layer*>(object);
        if (message == WM_USER)
            *self->Trace += self->Name;
        return CallWindowProcW(self->Previous, window, message, wParam, lParam);
    }
    // Proc forwards through Previous, so a layer can pass messages on only once this assignment is
    // done.
    void Install(HWND window) { Previous = SubclassWindow(WndAPI(), window, &Proc, this); }
    void Remove(HWND window) { UnsubclassWindow(WndAPI(), window, Previous, &Proc, this); }
};

class WndAPITest : public testing::Test {
protected:
    std::string Send(HWND window) {
        trace.clear();
        SendMessageW(window, WM_USER, 0, 0);
        // The recorder keeps the messages of earlier sends, so one more than sent must be there. A
        // test raises sent between two calls of Send.
        return trace + (recorder.Of(WM_USER).size() == sent + 1 ? "0" : "");
    }
    std::string trace;
    size_t sent = 0;
    MessageRecorder recorder{u"TSubclassTest"};
    Layer a{"A", &trace}, b{"B", &trace};
};

TEST_F(WndAPITest, SubclassesRemovedInTheOrderTheyWereMade) {
    HWND window = recorder.Create();
    a.Install(window);
    b.Install(window);
    // The layer installed last runs first, hence B before A.
    EXPECT_EQ(Send(window), "BA0");
    sent++;
    // B still holds the procedure it was given at its own installation, so A cannot just vanish
    // from the middle of the chain.
    a.Remove(window);
    EXPECT_EQ(Send(window), "B0") << "A's procedure now forwards to the original one";
    sent++;
    b.Remove(window);
    EXPECT_EQ(Send(window), "0");
    EXPECT_EQ(SubclassCount(), 1) << "the forwarding record lives until the window goes";
    DestroyWindow(window);
    EXPECT_EQ(SubclassCount(), 0);
}

TEST_F(WndAPITest, SubclassesRemovedInReverseOrder) {
    HWND window = recorder.Create();
    a.Install(window);
    b.Install(window);
    // B is the outermost layer and nothing forwards to it, so no record has to stay behind, unlike
    // in the test above.
    b.Remove(window);
    EXPECT_EQ(Send(window), "A0");
    sent++;
    a.Remove(window);
    EXPECT_EQ(Send(window), "0");
    EXPECT_EQ(SubclassCount(), 0);
    DestroyWindow(window);
}

TEST_F(WndAPITest, ForwardingRecordGoesWithTheWindowWhileAnotherSubclassStays) {
    HWND window = recorder.Create();
    a.Install(window);
    b.Install(window);
    a.Remove(window);
    DestroyWindow(window);
    EXPECT_EQ(SubclassCount(), 1) << "only B's record is left";
    // B's record survives the window and is still removed by the handle of the destroyed window.
    b.Remove(window);
    EXPECT_EQ(SubclassCount(), 0);
}

TEST_F(WndAPITest, ShowIndexesNameTheCommandsAlphabetically) {
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW, nullptr, {10, 20, 110, 220});
    EXPECT_TRUE(WndAPI()->ShowWindow(window, 6, false));
    EXPECT_TRUE(IsZoomed(window));
    EXPECT_TRUE(WndAPI()->ShowWindow(window, 2, true));
    EXPECT_TRUE(IsIconic(window));
    RECT rect;
    WndAPI()->GetWindowRectInParent(window, rect);
    EXPECT_EQ(rect, (RECT{10, 20, 110, 220})) << "a minimized window gives its normal rectangle";
    // Indexes past either end of the command list are refused with false.
    EXPECT_FALSE(WndAPI()->ShowWindow(window, 12, true));
    EXPECT_FALSE(WndAPI()->ShowWindow(window, -1, true));
}

TEST_F(WndAPITest, ChildRectanglesAreInTheParentsClientCoordinates) {
    HWND parent = recorder.Create(WS_OVERLAPPEDWINDOW, nullptr, {100, 100, 500, 400});
    // On the screen the child lies beyond (100, 100) with its parent; the expected result keeps
    // the figures given here.
    HWND child = recorder.Create(WS_CHILD, parent, {5, 6, 25, 36});
    RECT rect;
    WndAPI()->GetWindowRectInParent(child, rect);
    EXPECT_EQ(rect, (RECT{5, 6, 25, 36}));
}

TEST_F(WndAPITest, TheTableCanBeReplaced) {
    struct CountingAPI : TWndAPI {
        int Texts = 0;
        bool SetWindowText(HWND window, const WideString& text) override {
            Texts++;
            return TWndAPI::SetWindowText(window, text);
        }
    } counting;
    // The replacement is a local object, so the old table must be back before the test returns.
    TWndAPI* old = SetWndAPI(&counting);
    HWND window = recorder.Create();
    WndAPI()->SetWindowText(window, u"x");
    SetWndAPI(old);
    EXPECT_EQ(counting.Texts, 1);
    EXPECT_EQ(WndAPI(), old);
}

} // namespace
