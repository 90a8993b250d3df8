#include "AppUnits.h"

#include "winAppEventList.h"
#include "winApplication.h"
#include "winDiagnostics.h"
#include "winHooks.h"
#include "winSessionInformation.h"
#include "zvTimer2.h"

// The hook manager hands out the private messages in this order: the application events take
// the first number (5121); the forms' free-form message, added after them, takes the second.
std::span<const TUnit> AppUnits() {
    static const TUnit kUnits[] = {
        {"winHooks", InitHooks, DoneHooks},
        {"winAppEventList", InitAppEventList, nullptr},
        {"winApplication", InitWinApplication, DoneWinApplication},
        {"zvTimer2", nullptr, DoneTimers},
        {"winSessionInformation", InitSessionInformation, DoneSessionInformation},
        {"winDiagnostics", InitDiagnosticsLog, DoneDiagnosticsLog},
    };
    return kUnits;
}
