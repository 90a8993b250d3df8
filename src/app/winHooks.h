// The hook manager: handlers attached to the messages of a window, identified by the window's
// owner object (the application or a form controller), called by the owner's window procedure
// before its own handling and again after it. It also hands out private message numbers.
// One manager per process; GUI thread only, except NewMessageId.
#pragma once

#include "base/SysObj2.h"
#include "base/zvMethodRef.h"
#include "platform/winUser.h"

#include <atomic>
#include <initializer_list>
#include <span>
#include <vector>

struct TMessage {
    win::UINT Msg = 0;
    win::WPARAM WParam = 0;
    win::LPARAM LParam = 0;
    win::LRESULT Result = 0;
};

// handler(window, message record, handled): a handler that sets handled makes the window
// procedure skip its own and the default handling and answer the record's result.
using TMessageHandler = TMethodRef<win::HWND, TMessage&, bool&>;
// handler(window, message record) after the window's own handling; the result is in the record.
using TAfterHandler = TMethodRef<win::HWND, TMessage&>;
// handler(key message, key, handled) for every key before any window sees it; a handler that
// sets handled swallows the key.
using TKeyboardHandler = TMethodRef<win::UINT, const win::KBDLLHOOKSTRUCT*, bool&>;

class THookManager : public TRefObject {
public:
    virtual win::UINT NewMessageId() = 0;
    virtual win::UINT RegisterMessage(const WideString& name) = 0;
    virtual void AddHook(const void* owner, TMessageHandler handler) = 0;
    virtual void RemoveHook(const void* owner, TMessageHandler handler) = 0;
    virtual void AddMessageHooks(const void* owner, std::span<const win::UINT> messages, TMessageHandler handler) = 0;
    virtual void RemoveMessageHooks(const void* owner, std::span<const win::UINT> messages,
                                    TMessageHandler handler) = 0;
    virtual void Dispatch(const void* owner, win::HWND window, TMessage& message, bool& handled) = 0;
    virtual void AddAfterHook(const void* owner, TAfterHandler handler) = 0;
    virtual void RemoveAfterHook(const void* owner, TAfterHandler handler) = 0;
    virtual void DispatchAfter(const void* owner, win::HWND window, TMessage& message) = 0;
    virtual void AddKeyboardHook(TKeyboardHandler handler) = 0;
    virtual void RemoveKeyboardHook(TKeyboardHandler handler) = 0;
};

class TPrivateHookManager : public THookManager {
public:
    static constexpr win::UINT kFirstMessageId = 5121;

    win::UINT NewMessageId() override;
    win::UINT RegisterMessage(const WideString& name) override;
    // Hooks on every message of the owner's window, called before the message-specific ones.
    void AddHook(const void* owner, TMessageHandler handler) override;
    void RemoveHook(const void* owner, TMessageHandler handler) override;
    void AddMessageHooks(const void* owner, std::span<const win::UINT> messages, TMessageHandler handler) override;
    void RemoveMessageHooks(const void* owner, std::span<const win::UINT> messages, TMessageHandler handler) override;
    // Every matching hook runs, newest first, whether or not an earlier one set handled; a
    // handler may add or remove hooks (removed ones that have not run yet are skipped).
    void Dispatch(const void* owner, win::HWND window, TMessage& message, bool& handled) override;
    void AddAfterHook(const void* owner, TAfterHandler handler) override;
    void RemoveAfterHook(const void* owner, TAfterHandler handler) override;
    void DispatchAfter(const void* owner, win::HWND window, TMessage& message) override;
    // The first handler installs the window layer's low-level keyboard hook, the last removed
    // takes it away again. Every handler runs, newest first.
    void AddKeyboardHook(TKeyboardHandler handler) override;
    void RemoveKeyboardHook(TKeyboardHandler handler) override;
    void Dispose() override;

private:
    template <class H> struct THook : public TRefObject {
        THook(const void* owner, win::UINT message, H handler) : Owner(owner), Message(message), Handler(handler) {}
        const void* Owner;
        win::UINT Message;
        H Handler;
        bool Removed = false;
    };
    using TMsgHook = THook<TMessageHandler>;
    using TAfterHook = THook<TAfterHandler>;
    using TLLKbdHook = THook<TKeyboardHandler>;
    template <class H> using TChain = std::vector<THook<H>*>; // newest first

    template <class H> static void Add(TChain<H>& chain, const void* owner, win::UINT message, H handler);
    template <class H> static bool Remove(TChain<H>& chain, const void* owner, win::UINT message, H handler);
    // The hooks of the chain that match, each referenced for the dispatch.
    template <class H>
    static std::vector<TRef<THook<H>>> Matching(TChain<H>& chain, const void* owner, const win::UINT* message);
    template <class H> static void Clear(TChain<H>& chain);
    static win::LRESULT KeyboardProc(int32_t code, win::WPARAM wParam, win::LPARAM lParam);
    void Unhook();

    std::atomic<win::UINT> FMessageCounter{kFirstMessageId - 1};
    std::vector<std::pair<WideString, win::UINT>> FMessageNames;
    TChain<TMessageHandler> FBuckets[256];
    TChain<TMessageHandler> FAllMessages;
    TChain<TAfterHandler> FAfter;
    win::HHOOK FKeyboardHook = nullptr;
    TChain<TKeyboardHandler> FKeyboard;
};

// The process-wide manager.
THookManager* HookManager();

void InitHooks();
void DoneHooks();
