// What a car of this machine drove since its last movement report reaches the host before the car leaves the
// race (its driver takes it to the garage), before it changes hands, and when the session ends; a car driven by
// the AI or on another machine reports nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/net_state.h"
#include "race/race_net_link.h"
#include "race/game_session.h"
#include "race_fixture.h"

void InstallRaceHooks();
void RemoveRaceHooks();

namespace {

using namespace racetest;
using Packet = std::vector<uint8_t>;

class HostLog final : public RaceNet {
public:
    bool IsMultiplayer() override { return true; }
    bool IsHost() override { return false; }
    void SendImmediateToHost(const uint8_t* p, int n) override { toHost.emplace_back(p, p + n); }
    std::vector<Packet> toHost;
};

class MovementReports : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetNetState();
        InstallRaceNet(&net_);
        InstallRaceHooks();
        race_ = &RaceOfPlayers(2, true, LocalHuman);
        race_->slots[1].record.kind = LocalAI;
        session_ = new GameSession();
        gSession = session_;
        gSession->localCar = race_->slots[0].car.get();
        gGame.gameState = GameLive;
        // 5.25 m and no fuel since the last report: the whole metres are reported.
        for (int i = 0; i < 2; ++i) {
            race_->slots[i].car->movement.distance = (5u << 16) + (1u << 14);
            race_->slots[i].car->movement.fuel = 0;
        }
    }
    void TearDown() override {
        delete session_;
        gSession = nullptr;
        RemoveRaceHooks();
        ResetNetState();
        ResetRaceTestState();
    }

    HostLog net_;
    Race* race_ = nullptr;
    GameSession* session_ = nullptr;
};

TEST_F(MovementReports, ACarTakenToTheGarageReportsWhatItDroveFirst) {
    uint8_t garage[4] = {18, 0, 0, 0};
    ASSERT_EQ(ApplyGamePacket(garage, 0, 4), 0);
    ASSERT_EQ(race_->slots[0].car, nullptr) << "the driver's car left the race";
    ASSERT_EQ(net_.toHost.size(), 1u);
    EXPECT_EQ(net_.toHost[0], (Packet{48, 0, 5, 0}));
}

TEST_F(MovementReports, TheSessionsEndReportsEveryLocalDriversCar) {
    EndGameSession(*gSession);
    ASSERT_EQ(net_.toHost.size(), 1u) << "the AI's car reports nothing";
    EXPECT_EQ(net_.toHost[0], (Packet{48, 0, 5, 0}));
    EXPECT_EQ(race_->slots[0].car->movement.distance, 0u) << "what was reported is taken off";
    EXPECT_NE(race_->slots[1].car->movement.distance, 0u);
}

}  // namespace
