// The global load callback: long loops on worker threads call it between steps. Depending on
// the mode chosen by the engine it lets the process breathe or stops the loops.
#pragma once

#include "base/SysObj2.h"

#include <cstdint>

// sender: the object running the loop; index: what the caller passes along (a row, a level).
// True to continue, false to stop.
using TLoadCallBack = bool (*)(TRefObject* sender, int32_t index);

// 0 continue at once; 1 yield the time slice after each 5 ms; 2 sleep 1 ms after each 5 ms,
// with the process at high priority while the mode lasts; 3 stop every loop that asks.
void SetLoadCallBackMode(uint8_t mode);
uint8_t LoadCallBackMode();
TLoadCallBack LoadCallBack();
// The program-clock time of the last yield.
uint32_t LoadCallBackYieldTime();
