// The system's input codes: the shift state, mouse buttons and kinds, key kinds. The window
// layer makes them from its messages; the forms, the show's hit tests and the player read them.
#pragma once

#include <cstdint>

// Shift state bits.
constexpr uint8_t kShiftWindows = 0x01;
constexpr uint8_t kShiftShift = 0x02;
constexpr uint8_t kShiftAlt = 0x04;
constexpr uint8_t kShiftCtrl = 0x08;
constexpr uint8_t kShiftLeft = 0x10;
constexpr uint8_t kShiftRight = 0x20;
constexpr uint8_t kShiftMiddle = 0x40;
constexpr uint8_t kShiftButtons = kShiftLeft | kShiftRight | kShiftMiddle;

// Mouse buttons and kinds.
constexpr int32_t kButtonNone = 0;
constexpr int32_t kButtonLeft = 1;
constexpr int32_t kButtonRight = 4;
constexpr int32_t kButtonMiddle = 5;
constexpr uint8_t kMouseMove = 0;
constexpr uint8_t kMouseDown = 1;
constexpr uint8_t kMouseUp = 2;
constexpr uint8_t kMouseDoubleClick = 3;

// Key kinds.
constexpr uint8_t kKeyUp = 0;
constexpr uint8_t kKeyDown = 1;
constexpr uint8_t kKeyChar = 2;
