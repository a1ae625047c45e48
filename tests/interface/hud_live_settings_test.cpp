// Live settings and pit instructions: which items a car may change live, the limits of each step, the selection
// skipping what cannot change, the summary line, and the pit rows' availability and steps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "interface/live_settings.h"
#include "race/race.h"
#include "vehicle/car.h"

namespace {

class HudLiveSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarPanels();
        Race& race = *CreateRace();
        race.playerCount = 1;
        race.slots[0].car = std::make_unique<Car>();
        car = race.slots[0].car.get();
        car->definitionFlags = LiveBrakeBalanceFlag | LiveAntiRollFlag;
    }
    void TearDown() override { FreeRace(); }
    float BarMax() const {
        float a, b, c, d, e;
        car->GetSpringRanges(a, b, c, d, e);
        return e;
    }
    Car* car = nullptr;
};

TEST_F(HudLiveSettings, AdjustableItemsFollowTheDefinitionFlags) {
    struct Case {
        uint32_t flags;
        bool item[3];
    } cases[] = {
        {0, {false, false, false}},
        {LiveBrakeBalanceFlag, {true, false, false}},
        {LiveAntiRollFlag, {false, true, true}},
        {LiveAntiRollFlag | LiveNoFrontBarFlag, {false, false, true}},
        {LiveAntiRollFlag | LiveNoRearBarFlag | LiveBrakeBalanceFlag, {true, true, false}},
    };
    for (const Case& c : cases) {
        car->definitionFlags = c.flags;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(IsLiveAdjustable(*car, i), c.item[i]) << c.flags << " " << i;
        EXPECT_FALSE(IsLiveAdjustable(*car, 3));
    }
}

TEST_F(HudLiveSettings, BrakeBalanceStaysWithinFiveAndNinetyFive) {
    gCarPanels.selectedRow = 0;
    struct Case {
        int start, key, result;
    } cases[] = {{5, KeyDecrease, 5}, {95, KeyIncrease, 95}, {50, KeyIncrease, 51}, {50, KeyDecrease, 49},
                 {3, KeyEnter, 5}, {99, KeyEnter, 95}};
    for (const Case& c : cases) {
        car->ownSetup.brakeBalance = uint8_t(c.start);
        gCarPanels.liveCountdown = 0;
        LiveSettingsKey(*car, c.key);
        EXPECT_EQ(car->ownSetup.brakeBalance, c.result) << c.start;
        EXPECT_EQ(gCarPanels.liveCountdown, 100);
    }
}

TEST_F(HudLiveSettings, AntiRollBarsStayBetweenZeroAndTheirMaximum) {
    const float max = BarMax();
    ASSERT_GT(max, 1000.0f);
    gCarPanels.selectedRow = 1;
    car->ownSetup.axles[1].antiRollStiffness = max;
    LiveSettingsKey(*car, KeyIncrease);
    EXPECT_FLOAT_EQ(car->ownSetup.axles[1].antiRollStiffness, max);
    gCarPanels.selectedRow = 2;
    car->ownSetup.axles[0].antiRollStiffness = 0;
    LiveSettingsKey(*car, KeyDecrease);
    EXPECT_FLOAT_EQ(car->ownSetup.axles[0].antiRollStiffness, 0.0f);
    car->ownSetup.axles[0].antiRollStiffness = 5000;
    LiveSettingsKey(*car, KeyIncrease);
    EXPECT_FLOAT_EQ(car->ownSetup.axles[0].antiRollStiffness, 6000.0f);
}

TEST_F(HudLiveSettings, SelectionSkipsWhatCannotChange) {
    car->definitionFlags = LiveAntiRollFlag | LiveNoFrontBarFlag;  // only the rear bar
    gCarPanels.selectedRow = 2;
    LiveSettingsKey(*car, KeyUp);
    EXPECT_EQ(gCarPanels.selectedRow, 2);
    LiveSettingsKey(*car, KeyDown);
    EXPECT_EQ(gCarPanels.selectedRow, 2);
    car->definitionFlags = LiveBrakeBalanceFlag | LiveAntiRollFlag;
    LiveSettingsKey(*car, KeyDown);  // wraps from 2 to 0
    EXPECT_EQ(gCarPanels.selectedRow, 0);
    LiveSettingsKey(*car, KeyUp);
    EXPECT_EQ(gCarPanels.selectedRow, 2);
    // Nothing adjustable: nothing moves.
    car->definitionFlags = 0;
    gCarPanels.selectedRow = 1;
    LiveSettingsKey(*car, KeyDown);
    EXPECT_EQ(gCarPanels.selectedRow, 1);
}

TEST_F(HudLiveSettings, SummaryLineOfTheSelectedSetting) {
    car->ownSetup.brakeBalance = 58;
    car->ownSetup.axles[1].antiRollStiffness = 12500;
    car->ownSetup.axles[0].antiRollStiffness = 8000;
    struct Case {
        int row;
        const char* text;
    } cases[] = {{0, "Brake Bal Fr 58%"}, {1, "Front ARB   12.5"}, {2, "Rear ARB     8.0"}, {5, "kept"}};
    for (const Case& c : cases) {
        gCarPanels.selectedRow = c.row;
        char line[20] = "kept";
        FormatSetupSummary(*car, line, sizeof line);
        EXPECT_STREQ(line, c.text) << c.row;
        if (c.row < 3) {
            EXPECT_EQ(std::strlen(line), 16u);
        }
    }
}

TEST_F(HudLiveSettings, PitRowsStepWithinTheirLimits) {
    car->ownSetup.flags = 1;  // symmetric
    EXPECT_FALSE(IsPitRowAvailable(*car, 7));
    EXPECT_TRUE(IsPitRowAvailable(*car, 5));
    gCarPanels.selectedRow = 0;
    gCarPanels.fuelToAdd = 100;
    PitInstructionsKey(*car, KeyIncrease);
    EXPECT_EQ(gCarPanels.fuelToAdd, 100);
    EXPECT_EQ(gCarPanels.pitRequestCountdown, 100);
    gCarPanels.selectedRow = 1;
    gCarPanels.tyreChangeRule = 3;
    PitInstructionsKey(*car, KeyDecrease);
    EXPECT_EQ(gCarPanels.tyreChangeRule, 0);
    // Asymmetric wheels bring the left and right camber and pressure rows.
    gCarPanels.selectedRow = 3;
    PitInstructionsKey(*car, KeyIncrease);
    EXPECT_TRUE(IsPitRowAvailable(*car, 7));
    EXPECT_TRUE(IsPitRowAvailable(*car, 14));
    CarSetup* request = PitRequestOf(*car);
    ASSERT_NE(request, nullptr);
    request->axles[1].camberLeft = 90;
    gCarPanels.selectedRow = 5;
    PitInstructionsKey(*car, KeyIncrease);
    EXPECT_EQ(request->axles[1].camberLeft, 90);
    // Moving down from row 3 with symmetric wheels skips the right-hand rows.
    request->flags |= 1;
    gCarPanels.selectedRow = 6;
    PitInstructionsKey(*car, KeyDown);
    EXPECT_NE(gCarPanels.selectedRow, 7);
    EXPECT_NE(gCarPanels.selectedRow, 8);
    // The repair choice toggles only while no setup change is requested.
    gCarPanels.selectedRow = 2;
    const bool repair = gCarPanels.repair;
    PitInstructionsKey(*car, KeyIncrease);
    EXPECT_EQ(gCarPanels.repair, repair);  // the request differs (camber): unchanged
    *request = car->ownSetup;
    PitInstructionsKey(*car, KeyIncrease);
    EXPECT_EQ(gCarPanels.repair, !repair);
}

}  // namespace
