// The driving hints name the controls as they are bound now: the keys a driver rebound, the mouse or the wheel he
// drives with, the gears as his gear-shift choice has them, and the starter's key when the engine is off.
#include <gtest/gtest.h>

#include <string>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "interface/drive_hints.h"

namespace {

class DriveHints : public ::testing::Test {
protected:
    void SetUp() override {
        SetConfigDefaults();
        ResetPlayerProfile();
        ResetControls();
        SetDefaultControls();
        gProfile.gearShift[0] = 0;  // the wheel: automatic
        gProfile.gearShift[1] = 1;  // mouse and keys: automatic
    }
    void TearDown() override {
        ResetControls();
        SetConfigDefaults();
        ResetPlayerProfile();
    }
    static std::string Pedals() {
        char text[DriveHintSize];
        DescribePedalsAndSteering(text, sizeof text);
        return text;
    }
    static std::string Gears() {
        char text[DriveHintSize];
        DescribeGears(text, sizeof text, 0);
        return text;
    }
    static std::string Starter() {
        char text[DriveHintSize];
        DescribeStarter(text, sizeof text);
        return text;
    }
};

TEST_F(DriveHints, TheBuiltInControlsAreNamed) {
    EXPECT_EQ(Pedals(), "Mouse Left: throttle    Mouse Right: brake    Move the mouse to steer");
    EXPECT_EQ(Gears(), "Press S for first gear, then the gears change by themselves    S / X: shift up / down");
    EXPECT_EQ(Starter(), "The engine is off: press I to start it");
}

TEST_F(DriveHints, ReboundKeysAreNamedAsBound) {
    AssignKey(CtlShiftUp, 'A');
    AssignKey(CtlShiftDown, 'Z');
    AssignKey(CtlAccelerate, 'W');
    AssignKey(CtlBrake, 'D');
    AssignKey(CtlIgnition, 'U');
    EXPECT_EQ(Gears(), "Press A for first gear, then the gears change by themselves    A / Z: shift up / down");
    EXPECT_EQ(Pedals(), "W: throttle    D: brake    Move the mouse to steer");
    EXPECT_EQ(Starter(), "The engine is off: press U to start it");
    // Steering on the keys, and gears changed by hand.
    gConfig.steerKb = 1;
    gProfile.gearShift[1] = 0;
    EXPECT_EQ(Pedals(), "W: throttle    D: brake    J / K: steer left / right");
    EXPECT_EQ(Gears(), "Press A for first gear    A / Z: shift up / down");
    // Marks round each control's name, as the first start's tips colour them.
    char text[DriveHintSize];
    DescribeStarter(text, sizeof text, "^7", "^8");
    EXPECT_STREQ(text, "The engine is off: press ^7U^8 to start it");
}

TEST_F(DriveHints, AWheelNamesItsPedalsAndButtons) {
    gConfig.controlType = 1;
    EXPECT_EQ(Pedals(), "The pedals: throttle and brake    Turn the wheel to steer");
    // Its buttons come first; a control with no button has its key.
    AssignButton(CtlShiftUp, 4);
    AssignButton(CtlShiftDown, 5);
    EXPECT_EQ(Gears(), "Press button 4 for first gear, then the gears change by themselves    button 4 / button 5: "
                       "shift up / down");
    EXPECT_EQ(Starter(), "The engine is off: press I to start it");
    // Pedals on buttons, and the H-shifter.
    gControls.settings.pedalMode = PedalsButtons;
    AssignButton(CtlAccelerate, 0);
    EXPECT_EQ(Pedals(), "button 0: throttle    Mouse Right: brake    Turn the wheel to steer");
    gProfile.gearShift[0] = 2;
    EXPECT_EQ(Gears(), "Put the shifter in first gear to move off");
}

}  // namespace
