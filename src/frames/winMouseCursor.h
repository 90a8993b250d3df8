// The cursor table through which frames choose the mouse cursor: cursors loaded by name or made
// from pictures get ids from 1000 on; smaller ids name system cursors.
#pragma once

#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"
#include "platform/winDef.h"

#include <cstdint>

class TImage;

constexpr int32_t kFirstTableCursor = 1000;
// System cursor ids; any other id below the table's is the arrow.
constexpr int32_t crSizeWE = 1;
constexpr int32_t crSizeNS = 2;
constexpr int32_t crIBeam = 3;
constexpr int32_t crHand = 4;
constexpr int32_t crCross = 5;
constexpr int32_t crSizeNESW = 6;
constexpr int32_t crSizeNWSE = 7;
constexpr int32_t crSizeAll = 8;
constexpr int32_t crNone = -1;

// "@name": the program's cursor resource of that name; anything else a cursor file. Each name is
// loaded once; 0 when it cannot be.
int32_t LoadCursorByName(const WideString& name);
// A cursor from the image's picture with the hot spot; 0 when it cannot be made.
int32_t CursorFromImage(TImage* image, TPoint hotSpot);
win::HCURSOR GetCursorHandle(int32_t id);
// True when the cursor is current now.
bool SetCursorById(int32_t id);
// Destroys the made cursors and forgets every entry.
void ClearCursors();

void InitMouseCursor();
void DoneMouseCursor();
