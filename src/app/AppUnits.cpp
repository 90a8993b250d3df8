#include "app/AppUnits.h"

#include "app/winAppEventList.h"
#include "app/winApplication.h"
#include "app/winClipbrd.h"
#include "app/winDeviceHooks.h"
#include "app/winDiagnostics.h"
#include "app/winForms.h"
#include "app/winHooks.h"
#include "app/winInputTranslation.h"
#include "app/winPrinters.h"
#include "app/winScreenResolution.h"
#include "app/winSessionInformation.h"
#include "app/zvForms.h"
#include "app/zvTimer2.h"

// The hook manager hands out the private messages in this order: the
// application events take the first number (5121); the forms' free-form
// message, added after them, takes the second.
std::span<const TUnit> AppUnits() {
    static const TUnit kUnits[] = {
        {"winHooks", InitHooks, DoneHooks},
        {"winAppEventList", InitAppEventList, nullptr},
        {"winForms", InitWinForms, DoneWinForms},
        {"zvForms", nullptr, DoneForms},
        {"winInputTranslation", InitInputTranslation, nullptr},
        {"winApplication", InitWinApplication, DoneWinApplication},
        {"zvTimer2", nullptr, DoneTimers},
        {"winSessionInformation", InitSessionInformation, DoneSessionInformation},
        {"winDiagnostics", InitDiagnosticsLog, DoneDiagnosticsLog},
        {"winDeviceHooks", InitDeviceHooks, DoneDeviceHooks},
        {"winScreenResolution", InitScreenResolution, nullptr},
        {"winPrinters", nullptr, DonePrinters},
        {"winClipbrd", InitClipbrd, DoneClipbrd},
    };
    return kUnits;
}
