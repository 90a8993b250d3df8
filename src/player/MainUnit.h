// The player's main form and its helpers: the command-line readers, the show file's resolution,
// the slide arithmetic that the actions seek by, and the form that opens the show, routes keys,
// mouse buttons and the wheel into actions and carries every action out.
#pragma once

#include "app/zvForms.h"
#include "base/zpTypes.h"
#include "show/VrxActionTypes.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

class TCommandsStorage;
class TImage;
class TInputMappingClass;
class TMouseMonitor;
class TStringList;
class TVrxShowLocator;
class TVrxShowViewer;
class TVrxSource;

inline constexpr char16_t kCantLoadShowText[] = u"Can`t Load Show";
inline constexpr char16_t kCantLoadProjectText[] = u"Can`t Load .vrx File";
inline constexpr char16_t kNoSlidesText[] = u"No Slides in Presentation";
inline constexpr char16_t kNotShowText[] = u"Not VrxShow Executable File or File Corrupted:\r";
inline constexpr char16_t kShowNotFoundText[] = u"VrxShow File not Found:\r";
inline constexpr char16_t kVersionMismatchText[] = u"VrxShow ExeFile Version Mismatch:\r";
inline constexpr char16_t kDefaultCaption[] = u"VrxViewer v5.6";

// The hooks the main form runs when it opens a show; start-up sets them.
struct TOpenShowHooks {
    void (*PrepareFFmpegLibrary)(TVrxShowLocator* locator) = nullptr;
    bool (*DecideExclusiveMode)(TVrxShowLocator* locator) = nullptr;
};
TOpenShowHooks& OpenShowHooks();

// One of the raw command-line words equals the text exactly.
bool HasRawArgument(TStringList* words, std::u16string_view text);
// Value number index of the switch (its name lowered first); false when the switch or the value
// is missing.
bool GetSwitchValue(TCommandsStorage* store, std::u16string_view name, int32_t index, WideString& value);
bool GetCommandLineValue(std::u16string_view name, int32_t index, WideString& value);
// The value of "slide", else of "time" (isTime then set), less 1; 0 for a value that is no
// integer or not above 0.
int32_t GetStartPosition(TCommandsStorage* store, bool& isTime);
bool SameFileName(std::u16string_view a, std::u16string_view b);
// Paths go to the file layer with "/" between their parts.
WideString NormalizePathDelimiters(const WideString& path);
// The file to open for a show file name: a bundle folder ".app" gives its stored show.
WideString ResolveShowPath(const WideString& file);
// The text when it begins with one of the prefixes (any letter case), else the first prefix + text.
WideString EnsurePrefix(std::initializer_list<std::u16string_view> prefixes, const WideString& text);

// Slide arithmetic over a show; times in ms.
bool IsEndIndex(const TVrxSource* source, int32_t index);
// The slide's start, 1 ms later when it has no transition-in (so the previous slide is not shown).
int32_t SlideStartTime(const TVrxSource* source, int32_t index);
int32_t FindSlideByName(const TVrxSource* source, const WideString& name);
// The next slide's start after t; paused, behind its transition-in (the paused picture shows the
// slide complete).
int32_t NextSlideTime(const TVrxSource* source, double t, bool paused);
// The previous slide's picture after its transition; one more back when that was entered less
// than 500 ms before t.
int32_t PrevSlideTime(const TVrxSource* source, double t);

// The player's one window.
class TMainForm : public TZvForm {
public:
    static constexpr uint32_t kMouseGuard = 1000; // ms after creation in which the mouse is ignored

    // Opens the show the command line names; closes the window when it cannot.
    void Create();
    void Dispose() override;

    bool OpenShow(const WideString& file, bool fromExecutable, int32_t start, bool taskbar, bool isTime);
    void CloseQuery(uint8_t& action) override;
    void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) override;
    void MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) override;
    void MouseWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches) override;
    // True when the action was carried out.
    bool DoAction(const TVrxActionInfo& action);

    int32_t CurrentSlideIndex() const;

    // The viewer's callbacks.
    void PositionChanged(TVrxShowViewer* viewer, int32_t time, bool endFlag);
    void ActionRequested(TVrxShowViewer* viewer, const TVrxActionInfo& action);
    void ImageCaptured(TVrxShowViewer* viewer, TImage* picture);
    // The mouse monitor's callbacks.
    void MouseIdle(TMouseMonitor* monitor);
    void MouseActivity(TMouseMonitor* monitor);
    void UpdateCursor(TMouseMonitor* monitor);

    TVrxShowViewer* Viewer() const { return FViewer; }
    TMouseMonitor* MouseMonitor() const { return FMouseMonitor; }
    TInputMappingClass* InputMapping() const { return FInputMapping; }
    const WideString& ShowFileName() const { return FShowFileName; }
    const WideString& ShowVersion() const { return FShowVersion; }
    size_t RunStackSize() const { return FRunStack.size(); }
    bool ExitRequested() const { return FExitRequested; }

private:
    TVrxSource* Source() const;
    bool OpenFromExecutable(const WideString& file);
    bool OpenFromProject(const WideString& file);
    bool HasSlides(TVrxShowLocator* locator);
    void ApplyShowOptions(TVrxShowLocator* locator);
    bool OpenShowAction(const TVrxActionInfo& action);
    // The target of an open-show action, looked for beside the show when it is not found.
    WideString FindShowTarget(const WideString& file) const;
    void ReleaseBarrier();
    bool AtBarrier() const;

    TVrxShowViewer* FViewer = nullptr;           // owned
    TMouseMonitor* FMouseMonitor = nullptr;      // frees itself with the form
    TInputMappingClass* FInputMapping = nullptr; // owned
    bool FWheelEnabled = true;
    WideString FProjectFileName;
    WideString FShowFileName;
    WideString FShowFolder;
    WideString FShowVersion;
    bool FProjectMode = false;
    bool FEndReached = false;
    bool FExitRequested = false;
    bool FInAction = false;
    std::vector<WideString> FRunStack; // command lines that reopen a previous show at its slide
    bool FStartupMode = false;
    bool FClosing = false;
    uint32_t FOpenedAt = 0;
};
