// Position records parked in player slots (received live or played from a multiplayer replay): the multiplayer game
// frame hands each to its remote car once the race step reaches the record's step, never earlier and never to a car
// this machine drives; a dedicated host moves every car without physics each step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "race_fixture.h"
#include "vehicle/remote_car.h"

using namespace racetest;

namespace {

// A live multiplayer packet loop with nothing received: the network clock follows the game clock.
class ClockNet : public RaceNet {
public:
    bool IsMultiplayer() override { return true; }
    void UpdateNetTime() override { netTime_ = gameMs_ > initTime_ ? (gameMs_ - initTime_) / 10 : 0; }
};

class RemotePositions : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InstallRaceNet(&net_);
        Race& race = RaceOfPlayers(2);
        race.slots[0].car->isRemote = 1;  // driven elsewhere
        gGame.sessionPhase = 1;
        gGame.gameState = GameLive;
    }
    void TearDown() override { ResetRaceTestState(); }

    // Parks a record for the player in slot `slot`, due at `step`: the car placed at (x, 50, 1) m.
    std::vector<uint8_t> Park(int slot, uint32_t step, int32_t x) {
        Car source;
        source.position = {x * 65536, 50 * 65536, 65536};
        std::vector<uint8_t> record(RemoteRecordSize);
        WriteRemoteCarRecord(source, slot + 1, uint16_t(step), record.data());
        PlayerSlot& s = gRace->slots[slot];
        std::memcpy(s.pendingRemote, record.data(), RemoteRecordSize);
        s.pendingPositionStep = step;
        s.pendingPositionFlag = 1;
        return record;
    }
    // The session starts its clock a little ahead; the race runs from there.
    void Start() {
        ASSERT_NE(StartGameSession(nullptr, 0, 0), nullptr);
        net_.GameMs() = net_.InitTime();
    }
    void Frames(int steps) {
        for (int i = 0; i < steps; ++i) {
            net_.GameMs() += 10;
            GameSessionFrame(10, 10);
        }
    }
    Car& CarOf(int slot) { return *gRace->slots[slot].car; }

    ClockNet net_;
};

TEST_F(RemotePositions, ADueRecordDrivesItsRemoteCarAndNoEarlier) {
    Start();
    const std::vector<uint8_t> record = Park(0, 5, 120);
    Frames(4);
    ASSERT_EQ(gRace->step, 4u);
    EXPECT_EQ(gRace->slots[0].pendingPositionFlag, 1) << "not due before step 5";
    EXPECT_EQ(CarOf(0).lastRemoteStep, 0);
    Frames(2);
    EXPECT_EQ(gRace->slots[0].pendingPositionFlag, 0);
    EXPECT_EQ(CarOf(0).lastRemoteStep, 5);
    EXPECT_EQ(std::vector<uint8_t>(CarOf(0).remoteRecord, CarOf(0).remoteRecord + RemoteRecordSize), record);
    EXPECT_EQ(CarOf(0).position.x, 120 * 65536) << "placed where the record says";
    EXPECT_EQ(CarOf(0).position.y, 50 * 65536);
}

TEST_F(RemotePositions, ARecordForALocallyDrivenCarIsDroppedUnapplied) {
    Start();
    Park(1, 2, 300);
    Frames(3);
    EXPECT_EQ(gRace->slots[1].pendingPositionFlag, 0);
    EXPECT_EQ(CarOf(1).lastRemoteStep, 0);
    EXPECT_NE(CarOf(1).position.x, 300 * 65536);
}

TEST_F(RemotePositions, ADedicatedHostMovesEveryCarEachStepWithoutPhysics) {
    gGame.dedicatedHost = 1;
    Start();
    const int32_t before[2] = {CarOf(0).stepCount, CarOf(1).stepCount};
    Park(0, 3, 80);
    Frames(6);
    ASSERT_EQ(gRace->step, 6u);
    EXPECT_EQ(CarOf(0).stepCount, before[0] + 6);
    EXPECT_EQ(CarOf(1).stepCount, before[1] + 6);
    EXPECT_EQ(CarOf(0).lastRemoteStep, 3);
}

}  // namespace
