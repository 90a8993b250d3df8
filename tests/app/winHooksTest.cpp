/*
 * Checks how hooks are kept per owner and message number, in which order they run, and what
 * happens when they are removed, even during a dispatch. Handlers append their names to a shared
 * trace, so one string shows which ran and in what order. The HooksTest cases use a private
 * manager, while the keyboard case uses the global one, fed with injected keys, and has to remove
 * its hooks again.
 */
#include "app/winHooks.h"
#include "app/winAppEventList.h"
#include "base/zpExceptions.h"
#include "platform/winInput.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace win;

namespace {

// Trace is shared by the handlers of one test. Ref binds the handler's address, and the same
// binding is what later identifies the hook for removal.
struct Handler {
    std::string Name;
    std::string* Trace;
    THookManager* Manager = nullptr;
    bool RemoveSelf = false;
    bool Handle = false;

    void On(HWND, TMessage& message, bool& handled) {
        *Trace += Name;
        // The flag is only ever raised, so a handler cannot undo what an earlier one decided.
        handled = handled || Handle;
        // The handler passes itself as the owner, so this finds the hook only if it was added
        // under the handler's own address.
        if (RemoveSelf)
            Manager->RemoveMessageHooks(this, {&message.Msg, 1}, Ref());
    }
    void After(HWND, TMessage& message) { *Trace += Name + std::to_string(message.Result); }
    TMessageHandler Ref() { return TMessageHandler::Of<&Handler::On>(this); }
};

class HooksTest : public testing::Test {
protected:
    HooksTest() : manager(MakeRef<TPrivateHookManager>()) {}
    // Sends one message with an empty trace and returns the names of the handlers that ran. The
    // handled flag is dropped, so a test that needs it calls the manager directly.
    std::string Dispatch(const void* owner, UINT number) {
        trace.clear();
        TMessage message{number, 0, 0, 0};
        bool handled = false;
        manager->Dispatch(owner, nullptr, message, handled);
        return trace;
    }
    TRef<TPrivateHookManager> manager;
    std::string trace;
    // Their addresses serve as owner keys, and their values are not used.
    int owner1 = 0, owner2 = 0;
};

TEST_F(HooksTest, MessageNumbersStartAfter5120AndTheApplicationHasTheFirst) {
    EXPECT_EQ(manager->NewMessageId(), 5121u);
    EXPECT_EQ(manager->NewMessageId(), 5122u);
    // This number is not drawn from the manager under test, which has already given out 5121 and
    // 5122.
    EXPECT_EQ(AppEventMessage(), 5121u);
    UINT named = manager->RegisterMessage(u"Name");
    // Registering a name again gives its old number, so separate users of a name agree on the
    // message.
    EXPECT_EQ(manager->RegisterMessage(u"Name"), named);
}

TEST_F(HooksTest, LaterHooksRunFirstAndOnlyForTheirOwnerAndMessage) {
    Handler a{"a", &trace}, b{"b", &trace}, c{"c", &trace}, all{"*", &trace};
    const UINT timer = WM_TIMER, other = 0x213;
    manager->AddMessageHooks(&owner1, {&timer, 1}, a.Ref());
    manager->AddMessageHooks(&owner1, {&timer, 1}, b.Ref());
    manager->AddMessageHooks(&owner2, {&timer, 1}, c.Ref());
    manager->AddMessageHooks(&owner1, {&other, 1}, c.Ref());
    manager->AddHook(&owner1, all.Ref());
    // Timer hooks were added in the order a, b and the general one last, so they run as "*", "b",
    // "a". Hook c belongs to the other owner for this message.
    EXPECT_EQ(Dispatch(&owner1, WM_TIMER), "*ba");
    EXPECT_EQ(Dispatch(&owner2, WM_TIMER), "c");
    EXPECT_EQ(Dispatch(&owner1, 0x213), "*c");
    EXPECT_EQ(Dispatch(&owner2, 0x213), "");
    manager->RemoveHook(&owner1, all.Ref());
    EXPECT_EQ(Dispatch(&owner1, WM_TIMER), "ba");
}

TEST_F(HooksTest, EveryHookRunsWhenOneHandlesAndAHandlerMayRemoveItself) {
    // Handler b removes itself and marks the message as handled. The owner is &b because the
    // removal inside On uses the handler's own address.
    Handler a{"a", &trace}, b{"b", &trace, manager.get(), true, true};
    const UINT number = WM_USER;
    manager->AddMessageHooks(&b, {&number, 1}, a.Ref());
    manager->AddMessageHooks(&b, {&number, 1}, b.Ref());
    trace.clear();
    TMessage message{number, 0, 0, 0};
    bool handled = false;
    manager->Dispatch(&b, nullptr, message, handled);
    EXPECT_TRUE(handled);
    // b runs first and leaves the list during the dispatch, yet a still gets its turn. The next
    // dispatch finds a alone.
    EXPECT_EQ(trace, "ba");
    EXPECT_EQ(Dispatch(&b, number), "a");
    manager->RemoveMessageHooks(&b, {&number, 1}, a.Ref());
}

TEST_F(HooksTest, AHookRemovedByAnEarlierOneIsSkipped) {
    Handler a{"a", &trace}, b{"b", &trace};
    const UINT number = WM_USER;
    struct Remover {
        THookManager* Manager;
        Handler* Victim;
        void On(HWND, TMessage& message, bool&) {
            Manager->RemoveMessageHooks(Victim, {&message.Msg, 1}, Victim->Ref());
        }
    } remover{manager.get(), &a};
    manager->AddMessageHooks(&a, {&number, 1}, a.Ref());
    // Added after a and therefore run before it, so a is removed while the same dispatch still has
    // it ahead. The remover writes no name, which leaves the trace empty.
    manager->AddMessageHooks(&a, {&number, 1}, TMessageHandler::Of<&Remover::On>(&remover));
    EXPECT_EQ(Dispatch(&a, number), "");
}

TEST_F(HooksTest, AfterHooksSeeTheResult) {
    Handler a{"a", &trace};
    manager->AddAfterHook(&owner1, TAfterHandler::Of<&Handler::After>(&a));
    TMessage message{WM_USER, 0, 0, 42};
    manager->DispatchAfter(&owner1, nullptr, message);
    // The second call is for an owner without after hooks and adds nothing, so the trace holds the
    // name and the result 42 once.
    manager->DispatchAfter(&owner2, nullptr, message);
    EXPECT_EQ(trace, "a42");
    manager->RemoveAfterHook(&owner1, TAfterHandler::Of<&Handler::After>(&a));
}

TEST_F(HooksTest, RemovingAMissingHookIsAnAssertion) {
    DebugCapture capture;
    Handler a{"a", &trace};
    const UINT number = WM_USER;
    // Removal must match an existing hook. A miss means that adding and removing are out of
    // balance, so it aborts instead of being ignored.
    EXPECT_THROW(manager->RemoveMessageHooks(&owner1, {&number, 1}, a.Ref()), EAbort);
    EXPECT_TRUE(capture.lines().at(0).find("UnHook error") != std::string::npos);
    EXPECT_THROW(manager->RemoveHook(&owner1, a.Ref()), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "winHooks.cpp"));
}

} // namespace

namespace {

// Writes each key as message and virtual key: 256 is WM_KEYDOWN, 257 is WM_KEYUP and 81 is 'Q'. A
// Swallow of 0 matches no real key.
struct KeyWatcher {
    std::string Trace;
    DWORD Swallow = 0;
    void On(UINT message, const KBDLLHOOKSTRUCT* key, bool& handled) {
        Trace += std::to_string(message) + ":" + std::to_string(key->vkCode) + " ";
        handled = handled || key->vkCode == Swallow;
    }
    TKeyboardHandler Ref() { return TKeyboardHandler::Of<&KeyWatcher::On>(this); }
};

TEST(KeyboardHookTest, EveryHandlerSeesTheKeyAndOneMaySwallowIt) {
    KeyWatcher first, second;
    second.Swallow = 'Q';
    HookManager()->AddKeyboardHook(first.Ref());
    HookManager()->AddKeyboardHook(second.Ref());
    InjectKey('Q', 0x10, false, true);
    // The sign bit of GetKeyState tells whether a key is down. A swallowed press must not change
    // it.
    EXPECT_FALSE(GetKeyState('Q') < 0) << "swallowed";
    EXPECT_EQ(first.Trace, "256:81 ") << "the earlier handler still runs";
    EXPECT_EQ(second.Trace, "256:81 ");
    HookManager()->RemoveKeyboardHook(second.Ref());
    InjectKey('Q', 0x10, false, true);
    EXPECT_TRUE(GetKeyState('Q') < 0);
    InjectKey('Q', 0x10, false, false);
    HookManager()->RemoveKeyboardHook(first.Ref());
    InjectKey('W', 0x11, false, true);
    InjectKey('W', 0x11, false, false);
    // Three entries: the swallowed press, then the press and the release of Q after the second
    // watcher left. W comes after the removal and leaves no trace.
    EXPECT_EQ(first.Trace, "256:81 256:81 257:81 ") << "no handler after the last is removed";
    DebugCapture capture;
    EXPECT_THROW(HookManager()->RemoveKeyboardHook(first.Ref()), EAbort);
    ResetInputState();
}

} // namespace
