// Joining a running single-player race: a layout start within 6 m of a car (measured flat) blocks the join with
// its notice and no request goes out; a car that joins with tyres for the other kind of track is warned of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "net/net_services.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_votes.h"
#include "race/session_keys.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

std::vector<std::string> gLines;
int gJoinRequests = 0;
bool Shown(const std::string& part) {
    for (const std::string& s : gLines)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

class Joining : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.localHumanSlot = 0;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        gLines.clear();
        gJoinRequests = 0;
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
        gNetServices.requestJoin = [] { ++gJoinRequests; };
    }
    void TearDown() override {
        gMessageSink = nullptr;
        gNetServices.requestJoin = nullptr;
        if (gWorldPtr) gWorldPtr->layoutRoute = LayoutRouteState{};
    }
    HeadlessRace harness{RaceContentFolder()};
};

TEST_F(Joining, ALayoutStartWithinSixMetresOfACarBlocksTheJoin) {
    RemovePlayerCar(0);  // the driver waits in the pits to join
    const Car& other = *gRace->slots[1].car;
    LayoutRouteState& route = gWorldPtr->layoutRoute;
    route.active = true;
    route.definesStart = true;
    struct Case {
        double dx, dy, dz;  // m from the other car to the layout's start
        bool blocked;
    } cases[] = {{5.9, 0, 0, true}, {0, -5.9, 0, true}, {6.1, 0, 0, false}, {4.3, 4.3, 0, false},
                 {4.2, 4.2, 0, true}, {3, 0, 20, true}};  // height does not count
    for (const Case& c : cases) {
        route.startPosition = {other.position.x + int32_t(std::lround(c.dx * 65536)),
                               other.position.y + int32_t(std::lround(c.dy * 65536)),
                               other.position.z + int32_t(std::lround(c.dz * 65536))};
        EXPECT_EQ(IsStartBlocked(), c.blocked) << c.dx << " " << c.dy << " " << c.dz;
        gLines.clear();
        gJoinRequests = 0;
        SessionVoteAction(VoteJoin);
        EXPECT_EQ(Shown("Could not join : Start is blocked"), c.blocked) << c.dx << " " << c.dy;
        EXPECT_EQ(gJoinRequests, c.blocked ? 0 : 1) << c.dx << " " << c.dy;
    }
    // A route without a start of its own blocks nothing.
    route.definesStart = false;
    route.startPosition = other.position;
    EXPECT_FALSE(IsStartBlocked());
}

TEST_F(Joining, ACarJoiningWithTheOtherTracksTyresIsWarned) {
    struct Case {
        float roadFraction;  // of the race path
        int roughAxles;
        const char* warning;  // none when null
    } cases[] = {{1.0f, 2, "Rallycross tyres on road track"},
                 {1.0f, 1, nullptr},
                 {0.3f, 0, "Road tyres on rallycross track"},
                 {0.3f, 2, nullptr}};
    for (const Case& c : cases) {
        gWorldPtr->racePath->roadFraction = c.roadFraction;
        PlayerSlot& ai = gRace->slots[1];
        RemovePlayerCar(1);
        for (int axle = 0; axle < 2; ++axle) ai.carBlock.setup.axles[axle].tyreType = uint8_t(axle < c.roughAxles ? 6 : 1);
        uint8_t packet[PlayerInfoPacketSize];
        ASSERT_TRUE(BuildPlayerInfoPacket(ai, 0, packet));
        gLines.clear();
        QueueGamePacket(packet, PlayerInfoPacketSize);
        for (int i = 0; i < 5; ++i) harness.Frame();
        ASSERT_NE(ai.car, nullptr) << "the AI car joined";
        const bool road = Shown("Rallycross tyres on road track"), rough = Shown("Road tyres on rallycross track");
        if (c.warning) { EXPECT_TRUE(Shown(c.warning)) << c.roadFraction << " " << c.roughAxles; }
        else EXPECT_FALSE(road || rough) << c.roadFraction << " " << c.roughAxles;
    }
}

}  // namespace
