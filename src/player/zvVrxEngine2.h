// The data objects of the engine's inbox messages.
#pragma once

#include "base/SysObj2.h"
#include "base/zvStrings.h"
#include "show/VrxActionTypes.h"

#include <cstdint>

class TFileAccessor;
class TIniFile;

// The engine's own mouse message, apart from the form's mouse data of the same name.
namespace zvVrxEngine2 {

class TMouseData : public TRefObject {
public:
    uint8_t Shift = 0;
    int32_t X = 0, Y = 0;
    int32_t Button = 0;    // 0 none, 1 left, 4 right, 5 middle
    uint8_t Kind = 0;      // 0 move, 1 down, 2 up, 3 double click
    TVrxActionInfo Action; // kind akNone when the input mapping chose none
};

} // namespace zvVrxEngine2

// An open request (project text present) or a seek (no accessor, no project text).
class TOpenParams : public TRefObject {
public:
    // Frees accessor and project text.
    void Dispose() override;
    // Moves request number, accessor, project text and time from other; other keeps no accessor
    // and no project text.
    void Assign(TOpenParams* other);
    [[nodiscard]] TOpenParams* Clone();

    bool Paused = false;
    int32_t RequestNumber = 0;
    TFileAccessor* Accessor = nullptr; // owned
    TIniFile* ProjectText = nullptr;   // owned
    int32_t StartTime = 0;             // ms
};

class TModeData : public TRefObject {
public:
    bool Paused = false;
};

class TStrValue : public TRefObject {
public:
    explicit TStrValue(WideString value) : Value(std::move(value)) {}
    WideString Value;
};
