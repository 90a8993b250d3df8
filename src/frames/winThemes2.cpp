/*
 * Wraps the Windows visual-styles API in one lazily made object that caches a theme handle per
 * element. A control turns its detail value into element, part and state with a static mapper,
 * then passes that record to a drawing or measuring call, which fetches the handle through
 * GetTheme. When Windows reports a theme change, the handles are closed and the listener is told,
 * so the cache refills on demand. The application object must exist before the first ThemeServices
 * call, because the constructor hooks its messages.
 */
#include "frames/winThemes2.h"

#include "app/winApplication.h"
#include "app/winHooks.h"
#include "base/zpAssertions.h"
#include "base/zpLibrary.h"
#include "base/zvFileAPI.h"

#include <memory>

namespace {

// Indexed by TThemedElement, so the order must match the enum: teScrollBar is 11 and picks the
// twelfth name.
constexpr const char16_t* kElementNames[kThemedElementCount] = {
    u"button",   u"clock",    u"combobox", u"edit",      u"explorerbar", u"header",     u"listview", u"menu",
    u"page",     u"progress", u"rebar",    u"scrollbar", u"spin",        u"startpanel", u"status",   u"tab",
    u"taskband", u"taskbar",  u"toolbar",  u"tooltip",   u"trackbar",    u"traynotify", u"treeview", u"window",
};

// Major number 6 in the high word and minor 0 in the low word, so a plain integer comparison
// orders versions: 5.82 would be 0x00050052, which is smaller.
constexpr int32_t kCommonControlsV6 = 0x00060000;

std::unique_ptr<TThemeServices> gThemeServices;

struct TRange {
    int32_t Part, First, Last;
};

// A detail value in [First, Last] gives that part with state d - First + 1; any other value part
// 0 and state d + 1.
TThemeDetails MapDetails(uint8_t element, std::initializer_list<TRange> ranges, int32_t detail) {
    // The first range that holds the value wins, so the tables keep their ranges apart. In the
    // button table 10 falls in {2, 8, 15} and gives part 2, state 3; 0 falls in no range and gives
    // part 0, state 1.
    for (const TRange& range : ranges)
        if (detail >= range.First && detail <= range.Last)
            return {element, range.Part, detail - range.First + 1};
    return {element, 0, detail + 1};
}

} // namespace

TThemeServices::TThemeServices() {
    FNewCommonControls = FileAPI().GetFileVersion(u"comctl32.dll") >= kCommonControlsV6;
    if (FNewCommonControls)
        FLibrary = LoadLibraryExeDirW(u"uxtheme.dll");
    // The library is only loaded beside new enough common controls, so this flag stays false with
    // older ones even if the library exists.
    FThemesAvailable = FLibrary != nullptr;
    if (!WinApplication())
        AssertFailed("TThemeServices: no application", __FILE__, __LINE__);
    WinApplication()->AddMessageHook({win::WM_THEMECHANGED}, TMessageHandler::Of<&TThemeServices::ThemeChanged>(this));
}

TThemeServices::~TThemeServices() {
    // At shutdown the application may already be gone, and its hook goes with it.
    if (WinApplication())
        WinApplication()->RemoveMessageHook({win::WM_THEMECHANGED},
                                            TMessageHandler::Of<&TThemeServices::ThemeChanged>(this));
    // The handles are closed while the library is still loaded.
    CloseThemes();
    if (FLibrary)
        win::FreeLibrary(FLibrary);
}

bool TThemeServices::ThemesEnabled() const {
    // The two stored flags come first, so Windows is not asked about themes when the library could
    // not be loaded.
    return FNewCommonControls && FThemesAvailable && win::IsAppThemed() && win::IsThemeActive();
}

win::HTHEME TThemeServices::GetTheme(uint8_t element) {
    if (element >= kThemedElementCount)
        return nullptr;
    // A failed open leaves the slot null, so the next call tries again. An open handle is returned
    // without asking whether a theme is still active; it is ThemeChanged that retires it.
    if (!FThemes[element] && win::IsAppThemed() && win::IsThemeActive())
        FThemes[element] = win::OpenThemeData(nullptr, kElementNames[element]);
    return FThemes[element];
}

// Drops the result of the call; a caller that must know whether the element was drawn uses
// DrawElementUnclipped.
void TThemeServices::DrawElement(win::HDC dc, const TThemeDetails& details, const win::RECT& rect,
                                 const win::RECT* clip) {
    win::DrawThemeBackground(GetTheme(details.Element), dc, details.Part, details.State, &rect, clip);
}

win::HRESULT TThemeServices::DrawElementUnclipped(win::HDC dc, const TThemeDetails& details, const win::RECT& rect) {
    return win::DrawThemeBackground(GetTheme(details.Element), dc, details.Part, details.State, &rect, nullptr);
}

void TThemeServices::ContentRect(win::HDC dc, const TThemeDetails& details, const win::RECT& bounds,
                                 win::RECT& content) {
    win::GetThemeBackgroundContentRect(GetTheme(details.Element), dc, details.Part, details.State, &bounds, &content);
}

void TThemeServices::PartSize(win::HDC dc, const TThemeDetails& details, const win::RECT* rect, win::THEMESIZE kind,
                              win::SIZE& size) {
    win::GetThemePartSize(GetTheme(details.Element), dc, details.Part, details.State, rect, kind, &size);
}

// The cached handles belong to the theme that was active: they are closed so that the next
// GetTheme opens the new theme's.
void TThemeServices::ThemeChanged(win::HWND, TMessage&, bool&) {
    // Closing comes before the callback, so a listener that repaints or measures at once gets
    // handles of the new theme.
    CloseThemes();
    if (OnThemeChange)
        OnThemeChange();
}

void TThemeServices::CloseThemes() {
    for (win::HTHEME& theme : FThemes)
        if (theme) {
            win::CloseThemeData(theme);
            // An empty slot is what makes GetTheme open the handle again, and it keeps a second
            // CloseThemes from closing the same handle twice.
            theme = nullptr;
        }
}

TThemeDetails TThemeServices::ButtonDetails(int32_t d) {
    return MapDetails(teButton, {{1, 2, 7}, {2, 8, 15}, {3, 16, 27}, {4, 28, 29}, {5, 30, 30}}, d);
}

TThemeDetails TThemeServices::ComboBoxDetails(int32_t d) {
    return MapDetails(teComboBox, {{1, 2, 5}}, d);
}

TThemeDetails TThemeServices::EditDetails(int32_t d) {
    return MapDetails(teEdit, {{1, 2, 8}, {2, 9, 9}}, d);
}

TThemeDetails TThemeServices::ListViewDetails(int32_t d) {
    return MapDetails(teListView, {{1, 2, 6}, {2, 7, 7}, {3, 8, 8}, {4, 9, 9}, {5, 10, 10}}, d);
}

// Part 1 has two separate ranges: 2..17 give states 1..16 and 60..63 give 17..20. Without the
// early test the latter would match no range and end up as part 0.
TThemeDetails TThemeServices::ScrollBarDetails(int32_t d) {
    // 60..63 continue the arrow button's states after 16 (first taken as 44).
    if (d >= 60 && d <= 63)
        return {teScrollBar, 1, d - 44 + 1};
    return MapDetails(teScrollBar,
                      {{1, 2, 17},
                       {2, 18, 22},
                       {3, 23, 27},
                       {4, 28, 32},
                       {5, 33, 37},
                       {6, 38, 42},
                       {7, 43, 47},
                       {8, 48, 52},
                       {9, 53, 57},
                       {10, 58, 59}},
                      d);
}

TThemeDetails TThemeServices::SpinDetails(int32_t d) {
    return MapDetails(teSpin, {{1, 2, 5}, {2, 6, 9}, {3, 10, 13}, {4, 14, 17}}, d);
}

TThemeDetails TThemeServices::TabDetails(int32_t d) {
    return MapDetails(teTab,
                      {{1, 2, 6},
                       {2, 7, 11},
                       {3, 12, 16},
                       {4, 17, 21},
                       {5, 22, 26},
                       {6, 27, 31},
                       {7, 32, 36},
                       {8, 37, 41},
                       {9, 42, 42},
                       {10, 43, 43}},
                      d);
}

// Six states for each of six parts: 20 is the first value of part 4 and gives state 1, 25 gives
// state 6.
TThemeDetails TThemeServices::ToolBarDetails(int32_t d) {
    return MapDetails(teToolBar, {{1, 2, 7}, {2, 8, 13}, {3, 14, 19}, {4, 20, 25}, {5, 26, 31}, {6, 32, 37}}, d);
}

TThemeServices& ThemeServices() {
    if (!gThemeServices)
        gThemeServices = std::make_unique<TThemeServices>();
    return *gThemeServices;
}

void InitThemes2() {
    win::InitCommonControls();
}

// Runs the destructor, so references obtained from ThemeServices end here; a later call would
// build a new object.
void DoneThemes2() {
    gThemeServices.reset();
}
