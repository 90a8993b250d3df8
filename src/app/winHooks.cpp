/*
 * Keeps chains of handlers for window messages, for the time after a window's own handling and for
 * low-level keyboard input, and calls those that match. A new hook goes to the front of its chain,
 * and a dispatch walks a referenced snapshot of the matches, skipping hooks marked as removed
 * meanwhile, so handlers can change the chains while they run. Message-specific hooks are spread
 * over buckets by the low byte of the message number. InitHooks creates the one manager, which the
 * keyboard callback finds through the same global because the system passes it no object.
 */
#include "app/winHooks.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <utility>

using win::HWND;
using win::UINT;

namespace {

THookManager* gHookManager = nullptr;

} // namespace

template <class H> void TPrivateHookManager::Add(TChain<H>& chain, const void* owner, UINT message, H handler) {
    chain.insert(chain.begin(), New<THook<H>>(owner, message, handler));
}

// Owner, message and handler must all be equal. When the same hook was added twice, one call takes
// out only the newest.
template <class H> bool TPrivateHookManager::Remove(TChain<H>& chain, const void* owner, UINT message, H handler) {
    auto found = std::find_if(chain.begin(), chain.end(), [&](THook<H>* hook) {
        return hook->Owner == owner && hook->Message == message && hook->Handler == handler;
    });
    if (found == chain.end())
        return false;
    THook<H>* hook = *found;
    chain.erase(found);
    // A dispatch in progress may still hold this hook in its snapshot, so the flag is what keeps
    // it from being called after its removal.
    hook->Removed = true;
    Free(hook);
    return true;
}

template <class H>
std::vector<TRef<TPrivateHookManager::THook<H>>> TPrivateHookManager::Matching(TChain<H>& chain, const void* owner,
                                                                               const UINT* message) {
    // A null message matches every hook of the owner. The chain holds plain pointers, so the
    // shared references keep the hooks alive while the caller runs them.
    std::vector<TRef<THook<H>>> found;
    for (THook<H>* hook : chain)
        if (hook->Owner == owner && (!message || hook->Message == *message))
            found.push_back(TRef<THook<H>>::Share(hook));
    return found;
}

template <class H> void TPrivateHookManager::Clear(TChain<H>& chain) {
    for (THook<H>* hook : chain) {
        hook->Removed = true;
        Free(hook);
    }
    chain.clear();
}

UINT TPrivateHookManager::NewMessageId() {
    // The counter starts one below kFirstMessageId, so the first number is 5121. The increment is
    // atomic, which lets other threads ask for numbers too.
    return ++FMessageCounter;
}

UINT TPrivateHookManager::RegisterMessage(const WideString& name) {
    // A name that is already known gets its earlier number back, so separate callers can agree on
    // a message by its name.
    for (auto& [known, number] : FMessageNames)
        if (known == name)
            return number;
    UINT number = NewMessageId();
    FMessageNames.emplace_back(name, number);
    return number;
}

void TPrivateHookManager::AddHook(const void* owner, TMessageHandler handler) {
    Add(FAllMessages, owner, 0, handler);
}

void TPrivateHookManager::RemoveHook(const void* owner, TMessageHandler handler) {
    ZV_ASSERT(Remove(FAllMessages, owner, 0, handler));
}

void TPrivateHookManager::AddMessageHooks(const void* owner, std::span<const UINT> messages, TMessageHandler handler) {
    for (UINT message : messages)
        Add(FBuckets[message & 0xFF], owner, message, handler);
}

void TPrivateHookManager::RemoveMessageHooks(const void* owner, std::span<const UINT> messages,
                                             TMessageHandler handler) {
    for (UINT message : messages)
        ZV_ASSERT_MSG(Remove(FBuckets[message & 0xFF], owner, message, handler), "UnHook error");
}

void TPrivateHookManager::Dispatch(const void* owner, HWND window, TMessage& message, bool& handled) {
    for (auto* chain : {&FAllMessages, &FBuckets[message.Msg & 0xFF]}) {
        bool all = chain == &FAllMessages;
        // The snapshot of the bucket is taken after the all-messages handlers ran, so a message
        // hook that one of them adds still sees this message. A hook added to the chain being
        // walked waits for the next one.
        for (auto& hook : Matching(*chain, owner, all ? nullptr : &message.Msg))
            if (!hook->Removed)
                hook->Handler(window, message, handled);
    }
}

void TPrivateHookManager::AddAfterHook(const void* owner, TAfterHandler handler) {
    Add(FAfter, owner, 0, handler);
}

void TPrivateHookManager::RemoveAfterHook(const void* owner, TAfterHandler handler) {
    ZV_ASSERT(Remove(FAfter, owner, 0, handler));
}

void TPrivateHookManager::DispatchAfter(const void* owner, HWND window, TMessage& message) {
    for (auto& hook : Matching(FAfter, owner, nullptr))
        if (!hook->Removed)
            hook->Handler(window, message);
}

void TPrivateHookManager::AddKeyboardHook(TKeyboardHandler handler) {
    // Thread id 0 covers the whole desktop, as a low-level hook requires. If the installation
    // fails, the handle stays null and the next added handler tries again.
    if (!FKeyboardHook)
        FKeyboardHook = win::SetWindowsHookExW(win::WH_KEYBOARD_LL, KeyboardProc, win::ProgramInstance(), 0);
    Add(FKeyboard, nullptr, 0, handler);
}

void TPrivateHookManager::RemoveKeyboardHook(TKeyboardHandler handler) {
    ZV_ASSERT(Remove(FKeyboard, nullptr, 0, handler));
    if (FKeyboard.empty())
        Unhook();
}

void TPrivateHookManager::Unhook() {
    // The handle is cleared as it is taken, so a further call, such as from Dispose after the last
    // handler was removed, does nothing.
    if (FKeyboardHook)
        win::UnhookWindowsHookEx(std::exchange(FKeyboardHook, nullptr));
}

win::LRESULT TPrivateHookManager::KeyboardProc(int32_t code, win::WPARAM wParam, win::LPARAM lParam) {
    auto* self = static_cast<TPrivateHookManager*>(gHookManager);
    bool handled = false;
    // Windows requires a negative code to be passed on without looking at the key.
    if (code >= 0 && self) {
        const auto* key = reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lParam);
        for (auto& hook : Matching(self->FKeyboard, nullptr, nullptr))
            if (!hook->Removed)
                hook->Handler(UINT(wParam), key, handled);
    }
    if (handled)
        return 1;
    return win::CallNextHookEx(self ? self->FKeyboardHook : nullptr, code, wParam, lParam);
}

void TPrivateHookManager::Dispose() {
    for (auto& bucket : FBuckets)
        Clear(bucket);
    Clear(FAllMessages);
    Clear(FAfter);
    Clear(FKeyboard);
    Unhook();
    THookManager::Dispose();
}

THookManager* HookManager() {
    return gHookManager;
}

void InitHooks() {
    gHookManager = New<TPrivateHookManager>();
}

void DoneHooks() {
    FreeAndNil(gHookManager);
}
