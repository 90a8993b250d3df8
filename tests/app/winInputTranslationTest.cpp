/*
 * Checks how raw mouse, wheel and key messages become calls with shift state, position, button or
 * key, and kind. A translator returns true for a message it recognizes, even when it makes no call
 * from it, and false for one of another sort. Characters depend on the key down before them, so
 * the fixture keeps one key state across calls. The wheel remainder, the ToUnicode mode, the
 * injected keys and the keyboard layout live outside the fixture and have to be left as they were
 * found.
 */
#include "app/winInputTranslation.h"
#include "platform/winInput.h"
#include "platform/winNls.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace win;

namespace {

using MouseCall = std::tuple<uint8_t, int32_t, int32_t, int32_t, uint8_t>; // shift, x, y, button, kind
using WheelCall = std::tuple<uint8_t, int32_t, int32_t, int32_t>;          // shift, x, y, notches
using KeyCall = std::tuple<uint8_t, uint16_t, uint8_t>;                    // shift, key, kind

// Records the calls in order of arrival. The bound handlers keep this object's address, so it must
// outlive the translation call.
struct Calls {
    std::vector<MouseCall> Mouse;
    std::vector<WheelCall> Wheel;
    std::vector<KeyCall> Keys;
    uint16_t SwallowKey = 0; // a key down the handler sets to 0

    void OnMouse(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind) {
        Mouse.emplace_back(shift, x, y, button, kind);
    }
    void OnWheel(uint8_t shift, int32_t x, int32_t y, int32_t notches) { Wheel.emplace_back(shift, x, y, notches); }
    void OnKey(uint8_t shift, uint16_t& key, uint8_t kind) {
        // Recorded before the key is cleared, so a swallowed key down still appears in Keys with
        // its original code.
        Keys.emplace_back(shift, key, kind);
        if (kind == kKeyDown && key == SwallowKey)
            key = 0;
    }
    TMouseHandler MouseRef() { return TMouseHandler::Of<&Calls::OnMouse>(this); }
    TWheelHandler WheelRef() { return TWheelHandler::Of<&Calls::OnWheel>(this); }
    TKeyHandler KeyRef() { return TKeyHandler::Of<&Calls::OnKey>(this); }
};

TMessage Message(UINT number, WPARAM wParam, LPARAM lParam = 0) {
    return {number, wParam, lParam, 0};
}

WPARAM WheelDelta(int32_t delta, WPARAM flags = 0) {
    // The delta sits in the high word and the key flags in the low one. Going through uint16_t
    // keeps the sign bits of a negative delta out of the rest: -240 becomes 0xFF10 and then
    // 0xFF100000.
    return (WPARAM(uint16_t(delta)) << 16) | flags;
}

class InputTranslationTest : public testing::Test {
protected:
    void TearDown() override {
        // Key state and layout outlast a test, so both go back to a known start, the layout to US
        // English.
        ResetInputState();
        ActivateKeyboardLayout(reinterpret_cast<HKL>(uintptr_t(0x04090409)), 0);
    }
    // Passes the same state each time, so a character is judged by the key messages sent before
    // it. The default lParam is a repeat count of 1 with the Alt bit clear.
    bool Key(UINT number, WPARAM wParam, LPARAM lParam = 1) {
        return TranslateKeyMessage(nullptr, Message(number, wParam, lParam), state, calls.KeyRef());
    }
    Calls calls;
    TKeyState state;
};

// A double click is reported as a press followed by the double click, so code that watches presses
// alone does not miss the second one.
TEST_F(InputTranslationTest, MouseMessagesGiveButtonAndKind) {
    struct Case {
        UINT Message;
        std::vector<std::pair<int32_t, uint8_t>> Calls; // button, kind
    } cases[] = {
        {WM_MOUSEMOVE, {{kButtonNone, kMouseMove}}},
        {WM_LBUTTONDOWN, {{kButtonLeft, kMouseDown}}},
        {WM_LBUTTONUP, {{kButtonLeft, kMouseUp}}},
        {WM_LBUTTONDBLCLK, {{kButtonLeft, kMouseDown}, {kButtonLeft, kMouseDoubleClick}}},
        {WM_RBUTTONDOWN, {{kButtonRight, kMouseDown}}},
        {WM_RBUTTONDBLCLK, {{kButtonRight, kMouseDown}, {kButtonRight, kMouseDoubleClick}}},
        {WM_MBUTTONUP, {{kButtonMiddle, kMouseUp}}},
        {WM_MBUTTONDBLCLK, {{kButtonMiddle, kMouseDown}, {kButtonMiddle, kMouseDoubleClick}}},
    };
    for (const Case& c : cases) {
        Calls seen;
        // The negative x checks that the packed 16-bit coordinate is read as signed: -5 must not
        // come out as 65531.
        ASSERT_TRUE(TranslateMouseMessage(nullptr, Message(c.Message, 0, MAKELPARAM(-5, 7)), seen.MouseRef()));
        std::vector<MouseCall> expected;
        for (auto [button, kind] : c.Calls)
            expected.emplace_back(0, -5, 7, button, kind);
        EXPECT_EQ(seen.Mouse, expected) << std::hex << c.Message;
    }
    // Wheel and key messages are refused without a call, which leaves them to the other
    // translators.
    EXPECT_FALSE(TranslateMouseMessage(nullptr, Message(WM_MOUSEWHEEL, 0), calls.MouseRef()));
    EXPECT_FALSE(TranslateMouseMessage(nullptr, Message(WM_KEYDOWN, 0), calls.MouseRef()));
    EXPECT_TRUE(calls.Mouse.empty());
}

TEST_F(InputTranslationTest, ShiftStatesComeFromFlagsKeysAndTheContextBit) {
    EXPECT_EQ(ShiftStateFromMouseFlags(MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_RBUTTON | MK_MBUTTON),
              kShiftShift | kShiftCtrl | kShiftLeft | kShiftRight | kShiftMiddle);
    EXPECT_EQ(ShiftStateFromKeyFlags(0), 0);
    // Alt comes from the message even when the key state does not show it.
    EXPECT_EQ(ShiftStateFromKeyFlags(LPARAM(1u << 29)), kShiftAlt);
    InjectKey(VK_SHIFT, 0x2A, false, true);
    InjectKey(VK_LWIN, 0x5B, true, true);
    EXPECT_EQ(ShiftStateFromKeyFlags(0), kShiftShift | kShiftWindows);
    // Shift is held here, yet it is missing from the result because MK_SHIFT is not among the
    // flags. The Windows and Alt keys have no such flag and are read from the key state.
    EXPECT_EQ(ShiftStateFromMouseFlags(0), kShiftWindows) << "mouse messages carry Shift in their flags";
    InjectKey(VK_MENU, 0x38, false, true);
    EXPECT_EQ(ShiftStateFromMouseFlags(0), kShiftWindows | kShiftAlt);
}

TEST_F(InputTranslationTest, WheelDeltasAddUpToWholeNotches) {
    // One notch is 120, and what falls short of it is carried over. 60 gives nothing and the next
    // 60 completes a notch; 100 is kept until -100 cancels it.
    struct Step {
        int32_t Delta;
        std::vector<int32_t> Notches;
    } steps[] = {
        {60, {}}, {60, {1}}, {-120, {-1}}, {240, {2}}, {100, {}}, {-100, {}},
    };
    // The remainder outlives the call that left it, so the sums below hold only when the start is
    // 0.
    ASSERT_EQ(WheelRemainder(), 0);
    for (const Step& step : steps) {
        Calls seen;
        ASSERT_TRUE(TranslateWheelMessage(nullptr, Message(WM_MOUSEWHEEL, WheelDelta(step.Delta)), seen.WheelRef()));
        std::vector<int32_t> notches;
        for (auto& call : seen.Wheel)
            notches.push_back(std::get<3>(call));
        EXPECT_EQ(notches, step.Notches) << "delta " << step.Delta;
    }
    EXPECT_EQ(WheelRemainder(), 0);
}

TEST_F(InputTranslationTest, WheelPointIsInClientCoordinatesOfTheWindow) {
    MessageRecorder recorder(u"TWheelWindow");
    // A popup without a border has its client area at the window's corner, (100, 200). The screen
    // point (110, 230) is therefore (10, 30) inside it, and -240 makes two notches backwards.
    HWND window = recorder.Create(WS_POPUP, nullptr, {100, 200, 300, 400});
    TMessage wheel = Message(WM_MOUSEWHEEL, WheelDelta(-240, MK_CONTROL), MAKELPARAM(110, 230));
    ASSERT_TRUE(TranslateWheelMessage(window, wheel, calls.WheelRef()));
    EXPECT_EQ(calls.Wheel, (std::vector<WheelCall>{{kShiftCtrl, 10, 30, -2}}));
    EXPECT_FALSE(TranslateWheelMessage(window, Message(WM_MOUSEMOVE, 0), calls.WheelRef()));
}

// One key down allows one character: 'a' is passed on, while 'b' and 'c' are recognized and
// dropped.
TEST_F(InputTranslationTest, KeysAndTheCharacterOfTheirKeyDown) {
    EXPECT_TRUE(Key(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(Key(WM_CHAR, 'a'));
    EXPECT_TRUE(Key(WM_CHAR, 'b')) << "recognized, but a second character of one key down is dropped";
    EXPECT_TRUE(Key(WM_KEYUP, 'A'));
    EXPECT_TRUE(Key(WM_CHAR, 'c')) << "no key down before it";
    // Alt is not injected here. It comes from bit 29 in the message, so the system key messages
    // report it as shift state.
    EXPECT_TRUE(Key(WM_SYSKEYDOWN, 'F', LPARAM(1u | 1u << 29)));
    EXPECT_TRUE(Key(WM_SYSCHAR, 'f', LPARAM(1u | 1u << 29)));
    EXPECT_TRUE(Key(WM_SYSKEYUP, 'F', LPARAM(1u << 29)));
    EXPECT_EQ(calls.Keys, (std::vector<KeyCall>{{0, 'A', kKeyDown},
                                                {0, 'a', kKeyChar},
                                                {0, 'A', kKeyUp},
                                                {kShiftAlt, 'F', kKeyDown},
                                                {kShiftAlt, 'f', kKeyChar},
                                                {kShiftAlt, 'F', kKeyUp}}));
    EXPECT_FALSE(Key(WM_MOUSEMOVE, 0));
}

TEST_F(InputTranslationTest, ASwallowedKeyDownSuppressesItsCharacter) {
    // Setting the key to 0 in the handler takes its character away too. The effect ends with the
    // next key down: Tab delivers its '\t' as usual.
    calls.SwallowKey = VK_RETURN;
    Key(WM_KEYDOWN, VK_RETURN);
    Key(WM_CHAR, '\r');
    Key(WM_KEYDOWN, VK_TAB);
    Key(WM_CHAR, '\t');
    EXPECT_EQ(calls.Keys, (std::vector<KeyCall>{{0, VK_RETURN, kKeyDown}, {0, VK_TAB, kKeyDown}, {0, '\t', kKeyChar}}));
}

TEST_F(InputTranslationTest, InToUnicodeModeCharactersComeFromTheKeyDowns) {
    // In this mode the character is worked out while the key down is translated, so a WM_CHAR that
    // still arrives would double it and has to be dropped.
    SetToUnicodeMode(true);
    calls.SwallowKey = 'X';
    // Shift goes into the key state as well as into the reported shift value, which is why the
    // character is a capital 'A'.
    InjectKey(VK_SHIFT, 0x2A, false, true);
    Key(WM_KEYDOWN, 'A', LPARAM(1u | 0x1Eu << 16));
    Key(WM_CHAR, 'A');
    InjectKey(VK_SHIFT, 0x2A, false, false);
    Key(WM_KEYDOWN, VK_OEM_2);
    Key(WM_KEYDOWN, 'X');
    Key(WM_KEYDOWN, VK_HOME);
    // Switched off again because the mode is not part of the fixture and would carry over to later
    // tests.
    SetToUnicodeMode(false);
    EXPECT_EQ(calls.Keys, (std::vector<KeyCall>{{kShiftShift, 'A', kKeyDown},
                                                {kShiftShift, 'A', kKeyChar},
                                                {0, VK_OEM_2, kKeyDown},
                                                {0, '/', kKeyChar},
                                                {0, 'X', kKeyDown},
                                                {0, VK_HOME, kKeyDown}}))
        << "WM_CHAR is dropped, a swallowed key and a key without a character give none";
}

// Such a character arrives as two WM_CHAR messages, a high and a low half. The low half directly
// after its high half counts as part of the same character, so 0xDE00 passes, while 0xDE01 is one
// too many.
TEST_F(InputTranslationTest, ACharacterAboveTheBasicPlaneKeepsBothHalves) {
    Key(WM_KEYDOWN, 'E');
    Key(WM_CHAR, 0xD83D);
    Key(WM_CHAR, 0xDE00);
    Key(WM_CHAR, 0xDE01);
    Key(WM_KEYDOWN, 'F');
    Key(WM_CHAR, 0xDE02); // a low half without its high half is a second character
    Key(WM_CHAR, 0xDE03);
    EXPECT_EQ(calls.Keys, (std::vector<KeyCall>{{0, 'E', kKeyDown},
                                                {0, 0xD83D, kKeyChar},
                                                {0, 0xDE00, kKeyChar},
                                                {0, 'F', kKeyDown},
                                                {0, 0xDE02, kKeyChar}}));
}

TEST_F(InputTranslationTest, CharactersBelow256AreInTheCodePageOfTheKeyboardLayout) {
    // Codes below 256 are bytes in the layout's code page and are converted: 0xE9 is U+00E9 under
    // 1252 but U+0439 under 1251. Codes from 256 up are taken as Unicode already, so 0x0439 and
    // 0x01E9 pass unchanged.
    struct Case {
        uintptr_t Layout;
        uint32_t CodePage;
        std::vector<std::pair<uint16_t, uint16_t>> Chars; // WM_CHAR code, character handed on
    } cases[] = {
        {0x04090409, 1252, {{0xE9, 0x00E9}, {0x80, 0x20AC}, {0x0439, 0x0439}, {'a', 'a'}}},
        {0x04190419, 1251, {{0xE9, 0x0439}, {0xC0, 0x0410}, {0x00E9 + 0x100, 0x01E9}}},
        {0x04080408, 1253, {{0xE1, 0x03B1}}},
        {0x04110411, 932, {{'A', 'A'}}},
        {0x00000000, 1252, {{0xE9, 0x00E9}}}, // a layout without a language: the system's code page
    };
    for (const Case& c : cases) {
        ActivateKeyboardLayout(reinterpret_cast<HKL>(c.Layout), 0);
        EXPECT_EQ(KeyboardCodePage(), c.CodePage) << std::hex << c.Layout;
        for (auto [code, expected] : c.Chars) {
            calls.Keys.clear();
            // The key down is needed for the character to be accepted at all. It takes entry 0, so
            // the converted character is entry 1.
            Key(WM_KEYDOWN, 'X');
            Key(WM_CHAR, code);
            ASSERT_EQ(calls.Keys.size(), 2u);
            EXPECT_EQ(std::get<1>(calls.Keys[1]), expected) << std::hex << c.Layout << " " << code;
        }
    }
}

} // namespace
