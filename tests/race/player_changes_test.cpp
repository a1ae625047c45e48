// The local driver's changes reach a single-player race through its packet loop: a gear-mode change turns the
// car's gearbox automatic a frame later, a new name and plate are taken and announced, the helmet skin is taken,
// the driving side waits until the car is off the track; a name another driver has is refused and nothing
// travels; in a replay nothing is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/network_subsystem.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"

namespace {

std::vector<std::string> gLines;
bool Shown(const std::string& part) {
    for (const std::string& s : gLines)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

const char* gProfileName = "Tester";
const char* gProfilePlate = "TST 0001";
void ProfileName(char nameAndPlate[32]) {
    std::memset(nameAndPlate, 0, 32);
    std::snprintf(nameAndPlate, 24, "%s", gProfileName);
    std::memcpy(nameAndPlate + 24, gProfilePlate, 8);
}

class PlayerChanges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.localHumanSlot = 0;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        gLines.clear();
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
        // The screens give the race the profile's name and plate; the connection holds the race's.
        gNetServices.localPlayerName = ProfileName;
        gProfileName = "Tester";
        gProfilePlate = "TST 0001";
        std::snprintf(gNet->connections[0].name, sizeof gNet->connections[0].name, "Tester");
        std::memcpy(gNet->connections[0].plate, "TST 0001", 8);
        savedProfile = gProfile;
        savedControlType = gConfig.controlType;
        gProfile = PlayerProfile{};
        std::snprintf(gProfile.helmetSkin, sizeof gProfile.helmetSkin, "%s", Own().record.helmetSkin);
        gConfig.controlType = 0;  // mouse or keyboard: the automatic gears are gearShift[1]
    }
    void TearDown() override {
        gMessageSink = nullptr;
        gNetServices.localPlayerName = nullptr;
        gProfile = savedProfile;
        gConfig.controlType = savedControlType;
    }
    PlayerSlot& Own() { return gRace->slots[0]; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) harness.Frame();
    }
    bool NothingQueued() const { return gNet->bundle[0] == EmptyBundleLength; }

    HeadlessRace harness{RaceContentFolder()};
    PlayerProfile savedProfile;
    int savedControlType = 0;
};

TEST_F(PlayerChanges, AGearModeChangeTurnsTheCarsGearboxAutomaticThroughThePacketLoop) {
    ASSERT_NE(Own().car, nullptr);
    // The driver started with manual gears and an automatic clutch.
    ASSERT_EQ(Own().record.flags & ControlFlagAutomatic, ControlFlagAutoClutch);
    ASSERT_EQ(Own().car->gearAssists[2], 0);

    // The profile agrees (manual gears, the automatic clutch of every gearbox kind): nothing is sent.
    gProfile.gearShift[1] = 0;
    gProfile.gearShift[2] = gProfile.gearShift[3] = 1;
    Network().SendPlayerControlFlags();
    EXPECT_TRUE(NothingQueued());

    // Shift+G asks for automatic gears; the end of the frame sends them, the race applies them in frame order.
    gProfile.gearShift[1] = 1;
    Network().SendPlayerControlFlags();
    EXPECT_FALSE(NothingQueued());
    EXPECT_EQ(Own().car->gearAssists[2], 0) << "not before the packet comes round";
    Frames(5);
    EXPECT_EQ(Own().record.flags & ControlFlagAutomatic, ControlFlagAutomatic);
    EXPECT_NE(Own().car->gearAssists[2], 0);
    EXPECT_NE(Own().car->autoClutch, 0);

    // And back to manual.
    gProfile.gearShift[1] = 0;
    Network().SendPlayerControlFlags();
    Frames(5);
    EXPECT_EQ(Own().record.flags & 0x8, 0);
    EXPECT_EQ(Own().car->gearAssists[2], 0);
}

TEST_F(PlayerChanges, ANewDriverNameSkinAndSideReachTheRaceAndANameInUseIsRefused) {
    // A name the other driver has: refused with the line, nothing travels.
    gProfileName = "Driver 2";
    SendPlayerChanges(0, false);
    EXPECT_TRUE(Shown("Can't have the same name as another driver"));
    EXPECT_TRUE(NothingQueued());

    gProfileName = "Newcomer";
    gProfilePlate = "NEW 0042";
    std::snprintf(gProfile.helmetSkin, sizeof gProfile.helmetSkin, "STRIPES");
    gProfile.driverPosition = 1;
    SendPlayerChanges(0, false);
    Frames(5);
    EXPECT_TRUE(Shown("Tester^8 renamed to Newcomer"));
    EXPECT_STREQ(gNet->connections[0].name, "Newcomer");
    EXPECT_EQ(std::string(Own().record.name), "Newcomer");
    EXPECT_EQ(std::string(Own().car->numberPlate, 8), "NEW 0042");
    EXPECT_STREQ(Own().record.helmetSkin, "STRIPES");
    EXPECT_STREQ(Own().car->helmetName, "STRIPES");
    // The side cannot change under a car on the track.
    EXPECT_TRUE(Shown("Can't swap side - car is on the track"));
    EXPECT_EQ(Own().record.flags & 1, 0);

    // Once the car is off the track the side follows; what already agrees is not sent again.
    gLines.clear();
    RemovePlayerCar(0);  // the driver went to the pits
    SendPlayerChanges(0, false);
    Frames(5);
    EXPECT_EQ(Own().record.flags & 1, 1);
    EXPECT_FALSE(Shown("renamed"));
    SendPlayerChanges(0, false);
    EXPECT_TRUE(NothingQueued());
}

// The figure picked on the driver page reaches the driver's record and car a frame later, goes into a
// single-player replay being recorded, and is not sent again once the race agrees.
TEST_F(PlayerChanges, TheDriversFigureReachesTheRaceAndTheRecording) {
    ASSERT_NE(Own().car, nullptr);
    std::vector<std::vector<uint8_t>> recorded;
    static std::vector<std::vector<uint8_t>>* sink;
    sink = &recorded;
    const auto keptRecorder = gNetServices.recordGamePacket;
    gNetServices.recordGamePacket = [](const uint8_t* p, int length, int) { sink->emplace_back(p, p + length); };
    const int before = Own().record.driverModel;
    gProfile.appearance = before + 3;
    SendPlayerChanges(0, false);
    EXPECT_EQ(Own().record.driverModel, before) << "not before the packet comes round";
    Frames(5);
    EXPECT_EQ(Own().record.driverModel, before + 3);
    EXPECT_EQ(Own().car->driverModelIndex, before + 3);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], (std::vector<uint8_t>{8, Own().record.playerId, uint8_t(before + 3), 0}));
    SendPlayerChanges(0, false);
    EXPECT_TRUE(NothingQueued());
    gNetServices.recordGamePacket = keptRecorder;
}

TEST_F(PlayerChanges, AReplayThatPlaysSendsNothing) {
    gGame.gameState = GameSprReplay;
    gProfile.gearShift[1] = 1;
    gProfileName = "Newcomer";
    Network().SendPlayerControlFlags();
    SendPlayerChanges(0, false);
    EXPECT_TRUE(NothingQueued());
    gGame.gameState = GameLive;
}

}  // namespace
