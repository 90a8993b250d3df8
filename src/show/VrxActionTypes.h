// Actions: the command texts that buttons, images, texts, panel buttons and input mappings carry
// ("nextslide", "gotoslide(3)", "openwebsite("...")"), parsed into the record that travels to the
// engine and the main form. Parsing only reads the text; what a kind does is up to its receivers
// (launching goes through posix_spawn without a shell).
#pragma once

#include "base/zpTypes.h"

#include <cstdint>

enum TVrxActionKind : uint8_t {
    akNone = 0,
    akExit = 1,
    akPrevSlide = 2,
    akNextSlide = 3,
    akHelp = 4,
    akPause = 5,
    akPrint = 6,
    akGoToSlide = 7,
    akOpenUrl = 8,
    akSendMail = 9,
    akRunApp = 10,
    akRunAppAndExit = 11,
    akOpenShow = 12,
    akStop = 13,
    akOpenShowAndReturn = 14,
    akShowDialog = 15,
    akExitCode1 = 16,
    akSaveSlide = 17,
    akChangePrinter = 18,
    akGoToTime = 19,
    akPanelEvent = 20, // a mouse event the navigation panel took; the slides do not see it
};

struct TVrxActionInfo {
    TVrxActionKind Kind = akNone;
    int32_t Value = 0;
    WideString Text;
    friend bool operator==(const TVrxActionInfo&, const TVrxActionInfo&) = default;
};

inline const TVrxActionInfo kNoAction{};

// The command's kind and its argument as written (letter case kept); akNone for an unknown text.
TVrxActionKind ParseActionCode(const WideString& text, WideString& argument);
TVrxActionInfo ParseActionText(const WideString& text);
TVrxActionInfo MakeActionInfo(TVrxActionKind kind, int32_t value, const WideString& text);
