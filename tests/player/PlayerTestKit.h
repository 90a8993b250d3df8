// Helpers of the player's form tests: a switch of the process's command line for one test, and
// the message loop run until a condition holds.
#pragma once

#include "app/winApplication.h"
#include "base/zvCommandLine.h"
#include "platform/winUser.h"

#include <chrono>
#include <functional>
#include <thread>

class SwitchScope {
public:
    SwitchScope(std::u16string_view name, const WideString& value) : FName(name) {
        FItem = New<TCommandItem>(value);
        Commands()->FindOrAdd(FName)->Add(FItem);
    }
    ~SwitchScope() {
        Commands()->Remove(FName);
        Free(FItem);
    }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    WideString FName;
    TCommandItem* FItem;
};

// The GUI thread's messages are handled until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        WinApplication()->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
