/*
 * Builds the key and mouse bindings of a show from its project options and answers lookups against
 * them. Create reads the options and then has AddDefaultKeys fill FKeyChains through AddKey;
 * FindKey walks one of those chains, and FindMouse chooses among the click actions. FScreenSaver
 * and FMoveDetector, both set up in Create, are consulted ahead of these bindings, so Create has
 * to run before lookups mean anything.
 */
#include "player/VrxInputMapping.h"

#include "app/winInputTranslation.h"
#include "base/zvIni.h"
#include "platform/winUser.h"

#include <initializer_list>

namespace {

// Media and browser keys the window layer does not name.
constexpr uint16_t kBrowserBack = 166;
constexpr uint16_t kBrowserForward = 167;
constexpr uint16_t kMediaNextTrack = 176;
constexpr uint16_t kMediaPrevTrack = 177;
constexpr uint16_t kMediaStop = 178;
constexpr uint16_t kMediaPlayPause = 179;
constexpr uint16_t kKeyP = 'P';

} // namespace

void TKeyMap::Dispose() {
    FreeAndNil(Next);
    TRefObject::Dispose();
}

void TInputMappingClass::Create(const TIniFile* project) {
    auto readString = [project](std::u16string_view key) {
        return project ? project->ReadString(u"main", key, u"") : WideString();
    };
    auto readBool = [project](std::u16string_view section, std::u16string_view key, bool defaultValue) {
        return project ? project->ReadBool(section, key, defaultValue) : defaultValue;
    };
    FLeftClick = ParseActionName(readString(u"opt_leftmouse"));
    FRightClick = ParseActionName(readString(u"opt_rightmouse"));
    FDoubleClick = ParseActionName(readString(u"opt_dblclick"));
    FScreenSaver = readBool(u"main", u"opt_ssaver", false);
    // FindKey hands out this one binding for whatever key arrives, without comparing modifiers or
    // event kind. It stands outside FKeyChains, so Dispose frees it separately.
    if (FScreenSaver) {
        FAnyKey = New<TKeyMap>();
        FAnyKey->EventKind = kKeyDown;
        FAnyKey->Action.Kind = akExit;
    }
    // FindMouse takes the presence of the detector as the switch for ending the show on movement;
    // there is no separate flag.
    if (FScreenSaver || readBool(u"main", u"opt_exitonmove", false))
        FMoveDetector = New<TMouseMoveDetector>();
    // Must be set before AddDefaultKeys runs, which reads it to decide on the pause, stop and
    // slide keys. Escape and F1 do not depend on it.
    FSynchPermitControl = readBool(u"main", u"opt_synchpermitcontrol", true);
    AddDefaultKeys(project);
}

void TInputMappingClass::AddDefaultKeys(const TIniFile* project) {
    AddKey(akExit, win::VK_ESCAPE, kDefaultMask, 0, kKeyDown);
    if (FSynchPermitControl) {
        for (uint16_t key : {win::VK_SPACE, win::VK_PAUSE, kMediaPlayPause})
            AddKey(akPause, key, kDefaultMask, 0, kKeyDown);
        // The masked modifiers must equal kShiftCtrl exactly, so P pressed alone finds no binding
        // here.
        AddKey(akPause, kKeyP, kDefaultMask, kShiftCtrl, kKeyDown);
        AddKey(akStop, kMediaStop, kDefaultMask, 0, kKeyDown);
        for (uint16_t key : {win::VK_LEFT, win::VK_PRIOR, kBrowserBack, kMediaPrevTrack, win::VK_UP})
            AddKey(akPrevSlide, key, kDefaultMask, 0, kKeyDown);
        for (uint16_t key : {win::VK_RIGHT, win::VK_NEXT, kBrowserForward, kMediaNextTrack, win::VK_DOWN})
            AddKey(akNextSlide, key, kDefaultMask, 0, kKeyDown);
        AddKey(akGoToSlide, win::VK_HOME, kDefaultMask, 0, kKeyDown, 0);
        // End carries the slide count as its action value where Home carries 0. Without a project
        // or the entry the count is 0 as well.
        const int32_t slideCount = project ? project->ReadInteger(u"Times", u"opt_slidescount", 0) : 0;
        AddKey(akGoToSlide, win::VK_END, kDefaultMask, 0, kKeyDown, slideCount);
    }
    if (!(project && project->ReadBool(u"Main", u"opt_lockf1", false)))
        AddKey(akHelp, win::VK_F1, kDefaultMask, 0, kKeyDown);
}

void TInputMappingClass::Dispose() {
    for (TKeyMap*& chain : FKeyChains)
        FreeAndNil(chain);
    FreeAndNil(FMoveDetector);
    FreeAndNil(FAnyKey);
    TRefObject::Dispose();
}

TKeyMap* TInputMappingClass::AddKey(TVrxActionKind kind, uint16_t key, uint8_t mask, uint8_t value, uint8_t eventKind,
                                    int32_t actionValue) {
    auto* map = New<TKeyMap>();
    map->ModifierMask = mask;
    map->ModifierValue = value;
    map->EventKind = eventKind;
    map->Action = MakeActionInfo(kind, actionValue, u"");
    // Next takes the old head before the slot is overwritten, otherwise the key's earlier bindings
    // would be lost.
    map->Next = FKeyChains[key & 0xFF];
    FKeyChains[key & 0xFF] = map;
    return map;
}

TKeyMap* TInputMappingClass::FindKey(uint8_t shift, uint16_t key, uint8_t eventKind) const {
    if (FScreenSaver)
        return FAnyKey;
    if (key >= FKeyChains.size())
        return nullptr;
    // With the default mask 14 (binary 1110) and value 0, a shift of 1 gives 1 & 14 = 0 and
    // matches, while a shift of 2 gives 2 and does not. The first match from the head ends the
    // search.
    for (TKeyMap* map = FKeyChains[key]; map; map = map->Next)
        if (map->EventKind == eventKind && (shift & map->ModifierMask) == map->ModifierValue)
            return map;
    return nullptr;
}

TVrxActionInfo TInputMappingClass::FindMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
    // The detector is asked on every kind of mouse event, before the clicks are looked at, so a
    // click that comes with a detected movement exits instead of running its own action.
    if ((FScreenSaver && shift != 0) || (FMoveDetector && FMoveDetector->MouseMove(x, y)))
        return MakeActionInfo(akExit, 0, u"");
    if (kind == kMouseUp && button == kButtonLeft)
        return FLeftClick;
    if (kind == kMouseUp && button == kButtonRight)
        return FRightClick;
    if (kind == kMouseDoubleClick && button == kButtonLeft)
        return FDoubleClick;
    return kNoAction;
}

TVrxActionInfo TInputMappingClass::ParseActionName(const WideString& name) {
    static const std::pair<std::u16string_view, TVrxActionKind> kNames[] = {
        {u"Exit", akExit}, {u"Prev. slide", akPrevSlide}, {u"Next slide", akNextSlide},
        {u"Help", akHelp}, {u"Pause", akPause},           {u"Go to first", akGoToSlide},
    };
    // The comparison is exact, including case. An unknown or absent option gives kNoAction, and
    // "Go to first" becomes akGoToSlide with the value 0.
    for (const auto& [text, kind] : kNames)
        if (std::u16string_view(name) == text)
            return MakeActionInfo(kind, 0, u"");
    return kNoAction;
}
