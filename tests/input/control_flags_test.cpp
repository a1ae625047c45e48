/*
 * Checks how the control flag word is built from the car's code, the control type, the player's
 * gear and brake settings and the clutch flag of the input subsystem. The inputs are written
 * straight into the global profile and config, and the result is compared as a whole bit mask, so
 * an extra bit fails as surely as a lost one. A small input subsystem supplies the clutch flag and
 * has to be installed before the flags are computed. Fixture set-up and tear-down reset the
 * globals around the test.
 */
#include "input/control_flags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/player_profile.h"
#include "input/input_subsystem.h"

namespace {

// Supplies the clutch flag through a plain member; the other overrides exist because the interface
// demands them.
class ClutchInput final : public InputSubsystem {
public:
    int InitDirectInput() override { return 0; }
    int InitDirectInputFF() override { return 0; }
    void FreeDirectInput() override {}
    void LoadControls(const char*) override {}
    int LoadTrackIR() override { return 2; }
    void StartTrackIRData() override {}
    bool ControlsClutchFlag() override { return clutch; }
    bool clutch = false;
};

class ControlFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPlayerProfile();
        SetConfigDefaults();
    }
    void TearDown() override {
        ResetPlayerProfile();
        ResetConfig();
        // The installed object is a local of the test body and is already destroyed here, so the
        // global pointer must be dropped.
        InstallInputSubsystem(nullptr);
    }
};

TEST_F(ControlFlagsTest, FromTheDriversChoices) {
    ClutchInput input;
    InstallInputSubsystem(&input);
    // g1 to g5 land in gearShift[0] to gearShift[4], the settings 1 to 5 named in the row notes.
    // The brake rows show that the control type picks the entry: brake1 counts with type 0 and
    // brake2 with type 1, each adding 0x40.
    struct Case {
        int code, type;
        uint8_t g1, g2, g3, g4, g5, brake1, brake2;
        bool clutch, driverView;
        int flags;
    } cases[] = {
        {1, 0, 0, 1, 0, 0, 0, 0, 0, false, false, 0x208},          // keyboard, automatic
        {1, 0, 0, 0, 0, 1, 0, 0, 0, false, false, 0x200},          // setting 4 gives the auto clutch
        {1, 0, 0, 0, 0, 0, 0, 1, 0, false, false, 0x40},           // brake help 1 with keyboard
        {1, 1, 0, 0, 0, 0, 0, 0, 0, false, false, 0x208},          // wheel with setting 1 zero: automatic
        {1, 1, 2, 0, 0, 1, 0, 0, 0, false, false, 0x10 | 0x80},    // shifter: setting 5 decides
        {1, 1, 2, 0, 0, 0, 1, 0, 1, false, false, 0x10 | 0x200 | 0x40},
        {1, 1, 1, 0, 0, 0, 0, 0, 0, true, false, 0},               // clutch flag of the controls file
        {4, 1, 1, 0, 1, 0, 0, 0, 0, false, false, 0x200},
        {2, 1, 1, 0, 0, 1, 1, 0, 0, false, true, 0x2000 | 0x80},
        {5, 1, 1, 0, 0, 0, 0, 0, 0, false, false, 0x200},
        {5, 1, 0, 0, 0, 0, 0, 0, 0, false, false, 0x208},
    };
    for (const Case& c : cases) {
        gConfig.controlType = c.type;
        gConfig.driverPosView = c.driverView;
        uint8_t g[5] = {c.g1, c.g2, c.g3, c.g4, c.g5};
        std::memcpy(gProfile.gearShift, g, 5);
        gProfile.brakeHelp[0] = c.brake1;
        gProfile.brakeHelp[1] = c.brake2;
        input.clutch = c.clutch;
        // The rows have no names, so a failure reports the row's index, counted from 0.
        EXPECT_EQ(ComputeControlFlags(c.code), c.flags) << "case " << (&c - cases);
    }
    // The selected car's code, the driver's side and the keyboard steering mode.
    std::memset(gProfile.gearShift, 0, 5);
    // Repeats the keyboard automatic set-up of the first row, whose 0x208 is therefore part of the
    // result below.
    gProfile.gearShift[1] = 1;
    gProfile.brakeHelp[0] = 0;
    gConfig.controlType = 0;
    gConfig.driverPosView = 0;
    gConfig.steerKb = 2;
    gProfile.driverPosition = 1;
    std::strcpy(gConfig.selectedCar, CarModels[18].name);
    // The code -1 asks for the code of the car named in the config. Driver position 1 and steering
    // mode 2 account for the two extra bits.
    EXPECT_EQ(GetControlFlags(-1), 0x208 | 0x1 | 0x1000);
}

}  // namespace
