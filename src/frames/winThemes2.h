// The theme services: a thin wrapper over the visual-styles library, with one cached theme
// handle per element and the mappers that turn a control's detail value into part and state.
#pragma once

#include "base/SysObj2.h"
#include "base/zpLibrary.h"
#include "base/zvMethodRef.h"
#include "platform/winUxTheme.h"

#include <array>

struct TMessage;

enum TThemedElement : uint8_t {
    teButton,
    teClock,
    teComboBox,
    teEdit,
    teExplorerBar,
    teHeader,
    teListView,
    teMenu,
    tePage,
    teProgress,
    teRebar,
    teScrollBar,
    teSpin,
    teStartPanel,
    teStatus,
    teTab,
    teTaskBand,
    teTaskBar,
    teToolBar,
    teToolTip,
    teTrackBar,
    teTrayNotify,
    teTreeview,
    teWindow,
};
constexpr int kThemedElementCount = 24;

// The arguments of one themed drawing call.
struct TThemeDetails {
    uint8_t Element = 0;
    int32_t Part = 0;
    int32_t State = 0;
    friend bool operator==(const TThemeDetails&, const TThemeDetails&) = default;
};

class TThemeServices {
public:
    TThemeServices();
    ~TThemeServices();
    TThemeServices(const TThemeServices&) = delete;
    TThemeServices& operator=(const TThemeServices&) = delete;

    bool ThemesEnabled() const;
    // The element's cached handle, opened while a theme is active; nullptr when never opened.
    win::HTHEME GetTheme(uint8_t element);
    void DrawElement(win::HDC dc, const TThemeDetails& details, const win::RECT& rect, const win::RECT* clip);
    win::HRESULT DrawElementUnclipped(win::HDC dc, const TThemeDetails& details, const win::RECT& rect);
    void ContentRect(win::HDC dc, const TThemeDetails& details, const win::RECT& bounds, win::RECT& content);
    void PartSize(win::HDC dc, const TThemeDetails& details, const win::RECT* rect, win::THEMESIZE kind,
                  win::SIZE& size);

    static TThemeDetails ButtonDetails(int32_t detail);
    static TThemeDetails ComboBoxDetails(int32_t detail);
    static TThemeDetails EditDetails(int32_t detail);
    static TThemeDetails ListViewDetails(int32_t detail);
    static TThemeDetails ScrollBarDetails(int32_t detail);
    static TThemeDetails SpinDetails(int32_t detail);
    static TThemeDetails TabDetails(int32_t detail);
    static TThemeDetails ToolBarDetails(int32_t detail);

    // Called after each theme change; unset unless a user sets it.
    TMethodRef<> OnThemeChange;

private:
    void ThemeChanged(win::HWND window, TMessage& message, bool& handled);
    void CloseThemes();

    bool FNewCommonControls = false;
    bool FThemesAvailable = false;
    win::HMODULE FLibrary = nullptr;
    std::array<win::HTHEME, kThemedElementCount> FThemes{};
};

// The singleton, made on first use.
TThemeServices& ThemeServices();

void InitThemes2();
void DoneThemes2();
