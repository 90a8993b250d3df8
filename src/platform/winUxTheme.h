// The visual-styles service ("uxtheme.dll") and the common-controls library ("comctl32.dll",
// version 6.0). The looks are drawn here: each element class has a table of parts, each part a
// shape computed at the size asked for, its content margins, its true size and its colours per
// state. A 32-bit target gets premultiplied alpha, a 24-bit one the colours only.
#pragma once

#include "platform/winGdi.h"
#include "platform/winGdiFonts.h"
#include "platform/winUser.h"

#include <functional>
#include <string>

namespace win {

using HRESULT = int32_t;
constexpr HRESULT E_HANDLE_THEME = int32_t(0x80070006);
constexpr HRESULT E_INVALIDARG_THEME = int32_t(0x80070057);
constexpr HRESULT E_PART_NOT_DEFINED = int32_t(0x80070490);

struct TThemeData;
using HTHEME = TThemeData*;

enum THEMESIZE { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 };

// Metric properties.
constexpr int TMT_PROGRESSCHUNKSIZE = 2411;
constexpr int TMT_PROGRESSSPACESIZE = 2412;

// nullptr for a class the service does not know, or while no theme is active.
[[nodiscard]] HTHEME OpenThemeData(HWND window, const char16_t* classList);
HRESULT CloseThemeData(HTHEME theme);
bool IsAppThemed();
bool IsThemeActive();
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC dc, int part, int state, const RECT* bounds, RECT* content);
HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int state, const RECT* rect, THEMESIZE kind, SIZE* size);
HRESULT GetThemeMetric(HTHEME theme, HDC dc, int part, int state, int property, int* value);
bool IsThemePartDefined(HTHEME theme, int part, int state);
void InitCommonControls();

// The shape a part is drawn as.
enum class TThemeShape {
    Box,        // 1-pixel border around a two-stop fill
    RoundedBox, // a box whose corner pixels stay transparent
    FlatBorder, // 1-pixel border around the window colour
    Tab,        // a box without its bottom edge
    Pane,       // the fill only
    Chunk,      // one solid colour
    Arrow,      // glyphs on a transparent ground
    Check,
    Dot,
    Gripper,
};

// The colours of one state, 0x00RRGGBB.
struct TThemeColors {
    uint32_t Border = 0;
    uint32_t FillTop = 0;
    uint32_t FillBottom = 0;
    uint32_t Glyph = 0;
};

struct TThemePartLook {
    TThemeShape Shape = TThemeShape::Box;
    RECT Margins;                     // content margins: left, top, right, bottom
    SIZE TrueSize;                    // 0 x 0: the rectangle asked for
    std::vector<TThemeColors> States; // state 1 first; later states reuse the last
};

// Adds or replaces a part of an element class (for tests and new looks).
void DefineThemePart(const std::u16string& className, int part, const TThemePartLook& look);

// One drawing call as the service saw it.
struct TThemeDraw {
    std::u16string ClassName;
    int Part = 0;
    int State = 0;
    RECT Rect;
};
// Called for each DrawThemeBackground; nullptr stops it.
void SetThemeDrawObserver(std::function<void(const TThemeDraw&)> observer);
// Switches the active theme; a change sends WM_THEMECHANGED to every top-level window.
void SetThemeActive(bool active);
// False: 32-bit targets get the colours only, as if they had no alpha.
void SetThemeAlphaDrawing(bool withAlpha);
// The built-in tables, active, with alpha and no observer.
void ResetThemeEngine();

// Registers the two modules.
void InitUxTheme();
void DoneUxTheme();

} // namespace win
