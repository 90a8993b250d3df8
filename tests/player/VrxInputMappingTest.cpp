/*
 * Builds key and mouse mappings from small project texts and checks which action each input finds.
 * The options in the text decide which default bindings exist, whether mouse buttons carry actions
 * and whether any input or movement ends the show. Key lookups do not depend on each other, but
 * mouse moves do: the mapping remembers an earlier position, so those calls must stay in their
 * order.
 */
#include "player/VrxInputMapping.h"

#include "app/winInputTranslation.h"
#include "tests/player/ProjectText.h"

#include <gtest/gtest.h>

namespace {

// FindKey gives null for an unbound key; turning that into akNone lets the tables compare plain
// action kinds.
TVrxActionKind KeyAction(const TInputMappingClass& mapping, uint8_t shift, uint16_t key, uint8_t eventKind = kKeyDown) {
    const TKeyMap* map = mapping.FindKey(shift, key, eventKind);
    return map ? map->Action.Kind : akNone;
}

TRef<TInputMappingClass> Mapping(const std::string& project) {
    // The reference to the project held here ends with this statement, once the constructor has
    // run.
    return MakeRef<TInputMappingClass>(ProjectFromText(project).get());
}

struct KeyCase {
    const char* Name;
    uint8_t Shift;
    uint16_t Key;
    uint8_t EventKind;
    TVrxActionKind Expected;
};

TEST(InputMapping, DefaultKeysHonourTheModifierMask) {
    // Shift and Alt stop a plain key from matching, while the Windows key and a held mouse button
    // are ignored. Ctrl+P needs Ctrl and no Shift. The last two rows guard against cutting the
    // code to a byte: 295 - 256 = 39 would otherwise act as Right.
    const KeyCase cases[] = {
        {"Esc", 0, 27, kKeyDown, akExit},
        {"Esc going up", 0, 27, kKeyUp, akNone},
        {"Right", 0, 39, kKeyDown, akNextSlide},
        {"Shift+Right", kShiftShift, 39, kKeyDown, akNone},
        {"Alt+Right", kShiftAlt, 39, kKeyDown, akNone},
        {"Win+Right", kShiftWindows, 39, kKeyDown, akNextSlide},
        {"Right with the left button held", kShiftLeft, 39, kKeyDown, akNextSlide},
        {"Page Down", 0, 34, kKeyDown, akNextSlide},
        {"Media next", 0, 176, kKeyDown, akNextSlide},
        {"Up", 0, 38, kKeyDown, akPrevSlide},
        {"Browser back", 0, 166, kKeyDown, akPrevSlide},
        {"Space", 0, 32, kKeyDown, akPause},
        {"Ctrl+P", kShiftCtrl, 'P', kKeyDown, akPause},
        {"P alone", 0, 'P', kKeyDown, akNone},
        {"Ctrl+Shift+P", kShiftCtrl | kShiftShift, 'P', kKeyDown, akNone},
        {"Media stop", 0, 178, kKeyDown, akStop},
        {"Home", 0, 36, kKeyDown, akGoToSlide},
        {"F1", 0, 112, kKeyDown, akHelp},
        {"key code 256", 0, 256, kKeyDown, akNone},
        {"key code 295 (39 + 256)", 0, 295, kKeyDown, akNone},
    };
    TRef<TInputMappingClass> mapping = Mapping("[Main]\n");
    for (const KeyCase& c : cases)
        EXPECT_EQ(KeyAction(*mapping, c.Shift, c.Key, c.EventKind), c.Expected) << c.Name;
}

TEST(InputMapping, EndGoesToTheSlideAfterTheLastAndHomeToTheFirst) {
    TRef<TInputMappingClass> mapping = Mapping("[Main]\n[Times]\nopt_slidescount=7\n");
    // With seven slides numbered from 0 the last one is 6, so End's value of 7 is one past it, and
    // Home's is 0.
    EXPECT_EQ(mapping->FindKey(0, 35, kKeyDown)->Action, MakeActionInfo(akGoToSlide, 7, u""));
    EXPECT_EQ(mapping->FindKey(0, 36, kKeyDown)->Action, MakeActionInfo(akGoToSlide, 0, u""));
}

TEST(InputMapping, WithoutPermittedControlOnlyEscAndF1AreBound) {
    TRef<TInputMappingClass> mapping = Mapping("[Main]\nopt_synchpermitcontrol=0\n");
    EXPECT_FALSE(mapping->SynchPermitControl());
    for (uint16_t key : {32, 19, 39, 37, 36, 35, 178})
        EXPECT_EQ(KeyAction(*mapping, 0, key), akNone) << key;
    EXPECT_EQ(KeyAction(*mapping, 0, 27), akExit);
    EXPECT_EQ(KeyAction(*mapping, 0, 112), akHelp);
    // F1 has its own switch: it outlives the loss of permitted control above, and opt_lockf1 alone
    // takes it away.
    EXPECT_EQ(KeyAction(*Mapping("[Main]\nopt_lockf1=1\n"), 0, 112), akNone);
}

TEST(InputMapping, ALaterBindingOfTheSameKeyWins) {
    TRef<TInputMappingClass> mapping = Mapping("[Main]\n");
    // Replaces the binding of key 39 only; Page Down (34) led to the same action and keeps it.
    mapping->AddKey(akPrint, 39, TInputMappingClass::kDefaultMask, 0, kKeyDown);
    EXPECT_EQ(KeyAction(*mapping, 0, 39), akPrint);
    EXPECT_EQ(KeyAction(*mapping, 0, 34), akNextSlide);
}

TEST(InputMapping, MouseButtonsRaiseTheirNamedActionOnRelease) {
    TRef<TInputMappingClass> mapping =
        Mapping("[Main]\nopt_leftmouse=Next slide\nopt_rightmouse=Prev. slide\nopt_dblclick=Go to first\n");
    // The press finds nothing and the release carries the action, so one click cannot act twice. A
    // double click is looked up as an event of its own.
    EXPECT_EQ(mapping->FindMouse(kShiftLeft, 5, 5, kButtonLeft, kMouseDown).Kind, akNone);
    EXPECT_EQ(mapping->FindMouse(0, 5, 5, kButtonLeft, kMouseUp).Kind, akNextSlide);
    EXPECT_EQ(mapping->FindMouse(0, 5, 5, kButtonRight, kMouseUp).Kind, akPrevSlide);
    EXPECT_EQ(mapping->FindMouse(0, 5, 5, kButtonLeft, kMouseDoubleClick), MakeActionInfo(akGoToSlide, 0, u""));
    EXPECT_EQ(mapping->FindMouse(0, 500, 500, kButtonNone, kMouseMove).Kind, akNone) << "no move detector";
}

// The comparison is case-sensitive, and an unknown or empty name gives akNone instead of an error.
TEST(InputMapping, ActionNamesCompareExactly) {
    EXPECT_EQ(TInputMappingClass::ParseActionName(u"Exit").Kind, akExit);
    EXPECT_EQ(TInputMappingClass::ParseActionName(u"Help").Kind, akHelp);
    EXPECT_EQ(TInputMappingClass::ParseActionName(u"Pause").Kind, akPause);
    EXPECT_EQ(TInputMappingClass::ParseActionName(u"exit").Kind, akNone);
    EXPECT_EQ(TInputMappingClass::ParseActionName(u"").Kind, akNone);
}

TEST(InputMapping, ScreenSaverModeExitsOnAnyKeyClickOrRealMove) {
    TRef<TInputMappingClass> mapping = Mapping("[Main]\nopt_ssaver=1\n");
    EXPECT_EQ(KeyAction(*mapping, 0, 'A'), akExit) << "the first key already exits";
    // Neither the Shift state nor a code above 255 matters in this mode, unlike in the table of
    // default keys.
    EXPECT_EQ(KeyAction(*mapping, kShiftShift, 300), akExit);
    // The first move only sets the position that later ones are measured from. Movement adds up
    // from there instead of starting anew with each event: the step from 102 to 103 is just 1 each
    // way, but the total of 3 right and 3 down exits.
    EXPECT_EQ(mapping->FindMouse(0, 100, 100, kButtonNone, kMouseMove).Kind, akNone) << "first position";
    EXPECT_EQ(mapping->FindMouse(0, 102, 102, kButtonNone, kMouseMove).Kind, akNone) << "jitter";
    EXPECT_EQ(mapping->FindMouse(0, 103, 103, kButtonNone, kMouseMove).Kind, akExit) << "3 right and 3 down";
    // Here the press already exits, without waiting for the release that ordinary button actions
    // need.
    EXPECT_EQ(mapping->FindMouse(kShiftLeft, 103, 103, kButtonLeft, kMouseDown).Kind, akExit);
}

TEST(InputMapping, ExitOnMoveWorksOutsideScreenSaverMode) {
    TRef<TInputMappingClass> mapping = Mapping("[Main]\nopt_exitonmove=1\n");
    EXPECT_EQ(KeyAction(*mapping, 0, 'A'), akNone);
    // Sets the starting position, so its result is not checked. The next move is 6 to the right
    // with no vertical part, which is enough to exit.
    mapping->FindMouse(0, 10, 10, kButtonNone, kMouseMove);
    EXPECT_EQ(mapping->FindMouse(0, 16, 10, kButtonNone, kMouseMove).Kind, akExit);
    // The option covers movement alone; keys and clicks do not exit as they do in screen saver
    // mode.
    EXPECT_EQ(mapping->FindMouse(kShiftLeft, 16, 10, kButtonLeft, kMouseDown).Kind, akNone);
}

} // namespace
