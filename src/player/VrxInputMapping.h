// The input mapping of one show: keys and mouse buttons to player actions. Keys are bound per
// virtual-key code in chains of bindings, each matching a combination of modifier keys and a key
// event kind; a later binding of the same key wins. In screen-saver mode every key, button and
// real mouse movement ends the show.
#pragma once

#include "base/SysObj2.h"
#include "player/MouseMoveDetector.h"
#include "show/VrxActionTypes.h"

#include <array>
#include <cstdint>

class TIniFile;

// One binding: matches when (shift and ModifierMask) = ModifierValue and the event kind equals.
class TKeyMap : public TRefObject {
public:
    // Frees the rest of the chain.
    void Dispose() override;

    TKeyMap* Next = nullptr; // owned
    uint8_t ModifierMask = 0;
    uint8_t ModifierValue = 0;
    uint8_t EventKind = 0; // 0 up, 1 down, 2 character
    TVrxActionInfo Action;
};

class TInputMappingClass : public TRefObject {
public:
    static constexpr uint8_t kDefaultMask = 14; // Shift, Alt, Ctrl; the Windows key is ignored

    // Reads the show's options from its project text (nil: the defaults).
    void Create(const TIniFile* project);
    void Dispose() override;

    // A new binding at the head of the key's chain.
    TKeyMap* AddKey(TVrxActionKind kind, uint16_t key, uint8_t mask, uint8_t value, uint8_t eventKind,
                    int32_t actionValue = 0);
    // The binding for the key, or nil; in screen-saver mode every key exits.
    TKeyMap* FindKey(uint8_t shift, uint16_t key, uint8_t eventKind) const;
    // The action of a mouse event, or the empty action.
    TVrxActionInfo FindMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind);
    static TVrxActionInfo ParseActionName(const WideString& name);

    bool SynchPermitControl() const { return FSynchPermitControl; }
    bool ScreenSaver() const { return FScreenSaver; }
    const TVrxActionInfo& LeftClick() const { return FLeftClick; }
    const TVrxActionInfo& RightClick() const { return FRightClick; }
    const TVrxActionInfo& DoubleClick() const { return FDoubleClick; }

private:
    void AddDefaultKeys(const TIniFile* project);

    std::array<TKeyMap*, 256> FKeyChains{};
    TVrxActionInfo FLeftClick, FRightClick, FDoubleClick;
    TMouseMoveDetector* FMoveDetector = nullptr; // screen-saver mode or opt_exitonmove
    bool FSynchPermitControl = true;
    bool FScreenSaver = false;
    TKeyMap* FAnyKey = nullptr;
};
