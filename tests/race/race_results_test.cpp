// The classification: where finishers land, when results are confirmed, renumbering on removal, the position
// texts, the player info packet and the player table's limits.
#include <gtest/gtest.h>

#include <cstring>

#include "core/car_tables.h"
#include "race_fixture.h"
#include "world/world.h"

using namespace racetest;

namespace racetest {
// Tests read this recorder directly: one clears its messages between two rounds of results, and
// checks the last entry of its sounds.
Recorder gRecorder;
}

namespace {

// Race, session and net state live in globals such as gGame, so the reset runs on both sides of a
// test: before it, against what an earlier test left, and after it, so nothing reaches the next.
class RaceResults : public ::testing::Test {
protected:
    void SetUp() override { ResetRaceTestState(); }
    void TearDown() override { ResetRaceTestState(); }
};

// Reads the first resultCount entries only, since whatever lies beyond the count is no result. The
// ids are one higher than the slot index: slot 0 appears as 1.
std::vector<int> ResultIds(const Race& race) {
    std::vector<int> ids;
    for (int i = 0; i < race.resultCount; ++i) ids.push_back(race.results[i].playerId);
    return ids;
}

// Laps decide before time, and time only among equal laps. The third case shows it: 9 laps in 1000
// is as quick as the leader's 1000, yet lands behind both ten-lap results and ahead only of the
// nine-lap 3000.
TEST_F(RaceResults, FinishersLandByLapsThenTime) {
    struct Case {
        const char* what;
        int laps;
        uint32_t time;
        std::vector<int> order;  // ids: 1, 2, 3 hold 10, 10 and 9 laps; 4 is the new finisher
    } cases[] = {
        {"ten laps, faster than the second", 10, 1500, {1, 4, 2, 3}},
        {"ten laps, slower than both", 10, 2500, {1, 2, 4, 3}},
        {"nine laps, faster than the nine-lap result", 9, 1000, {1, 2, 4, 3}},
        {"nine laps, slower than the nine-lap result", 9, 5000, {1, 2, 3, 4}},
        {"equal time goes after", 10, 2000, {1, 2, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty table, or the results of the case before would still take up
        // places.
        ResetRaceTestState();
        Race& race = RaceOfPlayers(4);
        AddRaceResult(race, 0, 1000, 10);
        AddRaceResult(race, 1, 2000, 10);
        AddRaceResult(race, 2, 3000, 9);
        // The new finisher comes last on purpose, so it has to be inserted among three standing
        // results. In the first case 1500 goes between 1000 and 2000 and pushes ids 2 and 3 down
        // one place.
        AddRaceResult(race, 3, c.time, c.laps);
        EXPECT_EQ(ResultIds(race), c.order);
    }
}

TEST_F(RaceResults, TimesCompareUnsignedAndDisqualifiedGoLast) {
    Race& race = RaceOfPlayers(4);
    AddRaceResult(race, 0, 0x80000000u, 5);  // a time with the top bit set is late, not early
    AddRaceResult(race, 1, 100, 5);
    EXPECT_EQ(ResultIds(race), (std::vector<int>{2, 1}));
    race.slots[2].pendingPenalty = 3;  // an unserved stop-go
    // Six laps in a time of 1 would lead on both counts. Only the disqualification puts this car
    // last.
    AddRaceResult(race, 2, 1, 6);
    race.slots[3].pendingPenalty = 6;  // 45 s added: 90 becomes 4590, behind 100, ahead of 0x80000000
    AddRaceResult(race, 3, 90, 5);
    EXPECT_EQ(ResultIds(race), (std::vector<int>{2, 4, 1, 3}));
    // Times are in hundredths of a second, so 45 s adds 4500 and 90 becomes 4590. The stored total
    // includes the penalty, and the seconds are also kept apart in penaltySeconds.
    EXPECT_EQ(race.results[1].totalTime, 4590u);
    EXPECT_EQ(race.results[1].penaltySeconds, 45);
    EXPECT_EQ(race.results[3].flags & ResultDisqualifiedMask, ResultStopGoDq);
}

// Three separate refusals: a slot whose car is gone, an index past the two players, and a table
// already full.
TEST_F(RaceResults, AFullTableOrACarlessSlotAddsNothing) {
    Race& race = RaceOfPlayers(2);
    race.slots[1].car.reset();
    AddRaceResult(race, 1, 100, 1);
    AddRaceResult(race, 5, 100, 1);
    EXPECT_EQ(race.resultCount, 0);
    // The count is set by hand, without real entries. Slot 0 still has its car, so only the full
    // table can be the reason for the last refusal.
    race.resultCount = MaxRacePlayers;
    AddRaceResult(race, 0, 100, 1);
    EXPECT_EQ(race.resultCount, MaxRacePlayers);
}

TEST_F(RaceResults, ResultsStayProvisionalWhileACarCouldStillCatchThem) {
    Race& race = RaceOfPlayers(3);
    race.raceLength = 3;
    gGame.sessionPhase = 1;
    race.slots[1].reportedLaps = 3;  // unfinished with as many laps as the winner: could still beat him
    race.slots[2].reportedLaps = 1;
    AddRaceResult(race, 0, 5000, 3);
    // Adding a result sets a frame 100 ahead for the confirmation. The test calls ConfirmResults
    // itself and lets no frames pass.
    EXPECT_EQ(race.resultConfirmFrame, Net().LocalFrame() + 100);
    ConfirmResults(race);
    // Compared as a whole, not masked: the provisional bit must be the only one set, so neither a
    // confirmation nor a disqualification slipped in.
    EXPECT_EQ(race.results[0].flags, ResultProvisionalShown);
    EXPECT_TRUE(race.resultsPending);
    EXPECT_TRUE(HasMessage("P1^8 finished"));
    // Once that car is classified too, both are confirmed; the first keeps its provisional line only.
    AddRaceResult(race, 1, 5100, 3);
    // Drops the lines of the first round, so that the checks below can be met only by what the
    // second ConfirmResults says.
    gRecorder.messages.clear();
    ConfirmResults(race);
    EXPECT_EQ(race.results[0].flags & ResultConfirmed, ResultConfirmed);
    EXPECT_EQ(race.results[1].flags & ResultConfirmed, ResultConfirmed);
    EXPECT_FALSE(race.resultsPending);
    EXPECT_TRUE(HasMessage("P1^8 won the race"));
    EXPECT_TRUE(HasMessage("P2^8 finished 2nd"));
    EXPECT_EQ(gRecorder.sounds.back(), 2);
}

// The penalty widens the circle of cars that can still beat a finisher. With 30 s added to his
// time, a car on 2 of 3 laps keeps the result open, while one on 1 lap does not.
TEST_F(RaceResults, ATimePenaltyKeepsTheResultOpenForACarOneLapBehind) {
    Race& race = RaceOfPlayers(2);
    race.raceLength = 3;
    gGame.sessionPhase = 1;
    race.slots[0].pendingPenalty = 5;
    race.slots[1].reportedLaps = 2;
    AddRaceResult(race, 0, 5000, 3);
    ConfirmResults(race);
    EXPECT_FALSE(race.results[0].flags & ResultConfirmed);
    race.slots[1].reportedLaps = 1;  // two laps behind: it cannot make up 30 s within the race
    ConfirmResults(race);
    EXPECT_TRUE(race.results[0].flags & ResultConfirmed);
}

// The other car has as many laps as the finisher, which would normally keep his result
// provisional. A disqualified result has no place left to defend, so it does not wait.
TEST_F(RaceResults, ADisqualifiedResultIsConfirmedAtOnceWithItsLine) {
    Race& race = RaceOfPlayers(2);
    race.raceLength = 3;
    gGame.sessionPhase = 1;
    race.slots[0].pendingPenalty = 4;
    race.slots[1].reportedLaps = 3;
    AddRaceResult(race, 0, 5000, 3);
    ConfirmResults(race);
    EXPECT_TRUE(race.results[0].flags & ResultConfirmed);
    EXPECT_TRUE(HasMessage("P1^8 is disqualified"));
}

// A single AddRaceResult call can classify more than one car. Slot 1 crossed at 4200, after the
// winner's 4000, and gets its result in the same call; slot 2 crossed at 3900, before him, and
// races on.
TEST_F(RaceResults, TheFirstFinisherClassifiesCarsReportedAfterHisTime) {
    Race& race = RaceOfPlayers(3);
    race.raceLength = 2;
    race.slots[1].lastLineTime = 4200;  // crossed after the winner's 4000 but was reported first
    race.slots[1].reportedLaps = 2;
    race.slots[2].lastLineTime = 3900;
    race.slots[2].reportedLaps = 1;
    AddRaceResult(race, 0, 4000, 2);
    EXPECT_EQ(ResultIds(race), (std::vector<int>{1, 2}));
    EXPECT_TRUE(race.slots[1].finished);
    EXPECT_FALSE(race.slots[2].finished);
}

// Removing slot 3 closes the gap: later slots move down one, and every stored index above 3 must
// drop with them. The order 5 3 0 4 1 2 loses its 3 and becomes 4 0 3 1 2, and the own index goes
// from 4 to 3.
TEST_F(RaceResults, RemovingASlotRenumbersTheRunningOrder) {
    Race& race = RaceOfPlayers(6);
    const uint8_t order[6] = {5, 3, 0, 4, 1, 2};
    std::memcpy(race.runningOrder, order, 6);
    race.runningOrderLength = 6;
    race.ownPlayerIndex = 4;
    RemovePlayer(race, 3);
    EXPECT_EQ(race.playerCount, 5);
    EXPECT_EQ(std::vector<int>(race.runningOrder, race.runningOrder + race.runningOrderLength),
              (std::vector<int>{4, 0, 3, 1, 2}));
    EXPECT_EQ(race.ownPlayerIndex, 3);
    // The former slot 4 has moved into the gap, which its name proves.
    EXPECT_STREQ(race.slots[3].record.name, "P5");
}

// Valid positions run from 1 to 32, and both neighbours of that range, 0 and 33, give the fallback
// text. 11 ends in 1 but takes "th", while 21, 22 and 23 follow their last digit.
TEST_F(RaceResults, PositionTexts) {
    struct Case {
        int position;
        const char* text;
    } cases[] = {{0, "unclassified"}, {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"},
                 {21, "21st"},        {22, "22nd"}, {23, "23rd"}, {32, "32nd"}, {33, "unclassified"}, {-1, "unclassified"}};
    for (const Case& c : cases) EXPECT_STREQ(PositionText(c.position), c.text) << c.position;
}

TEST_F(RaceResults, PlayerInfoPacketRoundTripsAndHidesTheSetup) {
    Race& race = RaceOfPlayers(1);
    PlayerSlot& from = race.slots[0];
    from.record.flags = 0x1234;
    from.record.driverModel = 3;
    std::strcpy(from.carBlock.carName, CarModels[2].name);
    std::strcpy(from.carBlock.colours.name, "RED");
    // A pattern that changes from byte to byte shows up shifted or swapped bytes, which a setup of
    // equal bytes would hide.
    for (size_t i = 0; i < sizeof(CarSetup); ++i) reinterpret_cast<uint8_t*>(&from.carBlock.setup)[i] = uint8_t(i * 7 + 1);
    uint8_t packet[PlayerInfoPacketSize];
    ASSERT_TRUE(BuildPlayerInfoPacket(from, 0x5A5A0001u, packet));
    EXPECT_EQ(packet[0], 5);
    EXPECT_EQ(packet[1], from.record.playerId);
    EXPECT_NE(std::memcmp(packet + 84 + 8, &from.carBlock.setup, sizeof(CarSetup)), 0);  // enciphered
    PlayerSlot to;
    // The receiver must hold the sender's record before the packet is read, because deciphering
    // the setup depends on it. The second copy below, with another player id, shows this.
    to.record = from.record;
    to.updateFlags = 1;
    CopyPlayerSetupBlocks(to, packet);
    EXPECT_EQ(std::memcmp(&to.carBlock, &from.carBlock, sizeof(PlayerCarBlock)), 0);
    // Reading the packet also clears bit 0 of updateFlags, which was set above so that the change
    // can be seen.
    EXPECT_EQ(to.updateFlags & 1, 0);
    // The receiver with another record (a different player id) gets garbage, not the setup.
    to.record.playerId = 99;
    CopyPlayerSetupBlocks(to, packet);
    EXPECT_NE(std::memcmp(&to.carBlock.setup, &from.carBlock.setup, sizeof(CarSetup)), 0);
}

TEST_F(RaceResults, ReceivedNamesAreEndedAndPathCharactersRefused) {
    Race& race = RaceOfPlayers(1);
    std::strcpy(race.slots[0].carBlock.carName, CarModels[0].name);
    uint8_t packet[PlayerInfoPacketSize];
    // Starts from a properly built packet, so that the two fields overwritten next are all that is
    // wrong with it.
    ASSERT_TRUE(BuildPlayerInfoPacket(race.slots[0], 0, packet));
    std::memset(packet + 12, 'A', 32);              // a car name without an end
    std::memcpy(packet + 44, "../../etc/x\0", 12);  // a colour name that would climb out of the skin folder
    PlayerSlot to;
    to.record = race.slots[0].record;
    CopyPlayerSetupBlocks(to, packet);
    // The car name has 32 bytes, from 12 to 43. The last one is given up for the terminator, which
    // leaves 31 letters.
    EXPECT_EQ(std::strlen(to.carBlock.carName), 31u);
    // The refused colour name is emptied as a whole, not cut down to its harmless part.
    EXPECT_EQ(to.carBlock.colours.name[0], 0);
}

TEST_F(RaceResults, AnUnknownCarSendsNoPlayerInfo) {
    Race& race = RaceOfPlayers(1);
    std::strcpy(race.slots[0].carBlock.carName, "No Such Car");
    uint8_t packet[PlayerInfoPacketSize];
    EXPECT_FALSE(BuildPlayerInfoPacket(race.slots[0], 0, packet));
}

// The order separates the two reasons for -1. The first refusal meets a full table; after one
// removal there is room, so the second can only come from the kind. The valid kind then gets the
// last index, as new players are appended.
TEST_F(RaceResults, ThePlayerTableRefusesTheThirtyThirdAndBadKinds) {
    Race& race = RaceOfPlayers(MaxRacePlayers, false);
    PlayerRecord r = {};
    r.playerId = 200;
    EXPECT_EQ(AddPlayerSlot(race, r), -1);
    RemovePlayer(race, 0);
    r.kind = 4;
    EXPECT_EQ(AddPlayerSlot(race, r), -1);
    r.kind = RemoteAI;
    EXPECT_EQ(AddPlayerSlot(race, r), MaxRacePlayers - 1);
    // Both sides are cut to their low byte, so that a difference in width or sign between the
    // return value and the field does not matter.
    EXPECT_EQ(RemovePlayer(race, 40) & 0xFF, race.ownPlayerIndex & 0xFF);  // out of range: nothing removed
    EXPECT_EQ(race.playerCount, MaxRacePlayers);
}

// One byte holds both kinds of length, and each kind ignores the other measure. At 110 laps a huge
// time does not end the race; at two hours, 2 * 3600 * 100 = 720000 hundredths, 99 laps do not end
// it one hundredth early.
TEST_F(RaceResults, TheFinishRuleFollowsTheLengthCode) {
    Race& race = RaceOfPlayers(1);
    race.raceLength = 101;  // 110 laps
    EXPECT_FALSE(RaceCompletedBy(109, 1u << 30));
    EXPECT_TRUE(RaceCompletedBy(110, 0));
    race.raceLength = 192;  // two hours
    EXPECT_FALSE(RaceCompletedBy(99, 719999));
    EXPECT_TRUE(RaceCompletedBy(1, 720000));
}

// When the time is up, an unfinished car with as many laps as the finisher holds the race open: 30
// against 30 does, 29 does not. The third argument is the finisher's own slot, which is left out
// of the comparison.
TEST_F(RaceResults, ATimedRaceWaitsForAnotherCarOnTheSameLap) {
    Race& race = RaceOfPlayers(2);
    race.raceLength = 192;  // two hours
    race.slots[1].reportedLaps = 30;
    EXPECT_FALSE(RaceCompletedBy(30, 720000, 0)) << "the other car still races on this lap";
    race.slots[1].reportedLaps = 29;
    EXPECT_TRUE(RaceCompletedBy(30, 720000, 0));
    race.slots[1].reportedLaps = 31;
    race.slots[1].finished = 1;
    EXPECT_TRUE(RaceCompletedBy(30, 720000, 0)) << "a finished car no longer holds the race open";
    race.slots[0].reportedLaps = 30;
    EXPECT_TRUE(RaceCompletedBy(30, 720000, 0)) << "the finishing car does not hold itself up";
}


// A finisher who made no pit stop in a race that requires one is disqualified (flags 64, "MISSED PIT STOP"): a
// race (phase 1) longer than one lap, timed races included, on a track with pits whose host asks for a stop
// (option 0x40; in single player the setup screen's row). A car already disqualified keeps its own
// disqualification.
TEST_F(RaceResults, AFinisherWithoutTheRequiredPitStopIsDisqualified) {
    // Stands in for the net, so that each case can choose single or multiplayer and the host's
    // options.
    struct PitNet : RaceNet {
        bool multiplayer = true;
        uint32_t options = 0x40;
        bool IsMultiplayer() override { return multiplayer; }
        uint32_t HostOptions() override { return options; }
    } net;
    World world;
    struct Case {
        const char* what;
        bool multiplayer;
        uint32_t options;
        int phase, length, pits, pitStops, pendingPenalty;
        int flags;  // the result's disqualification flags
    } cases[] = {
        {"no stop made", true, 0x40, 1, 5, 4, 0, 0, 64},
        {"the stop made", true, 0x40, 1, 5, 4, 1, 0, 0},
        {"a two-hour race", true, 0x40, 1, 192, 4, 0, 0, 64},
        {"one lap", true, 0x40, 1, 1, 4, 0, 0, 0},
        {"the host does not ask", true, 0x01, 1, 5, 4, 0, 0, 0},
        {"single player with the setup screen's row on", false, 0x40, 1, 5, 4, 0, 0, 64},
        {"single player with the row off", false, 0x00, 1, 5, 4, 0, 0, 0},
        {"no pits", true, 0x40, 1, 5, 0, 0, 0, 0},
        {"qualifying", true, 0x40, 2, 5, 4, 0, 0, 0},
        {"between races", true, 0x40, 0, 5, 4, 0, 0, 0},
        {"an unserved stop-go decides", true, 0x40, 1, 5, 4, 0, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the net, world, phase and race are set up, so each case depends
        // on its own row alone.
        ResetRaceTestState();
        InstallRaceNet(&net);
        gWorldPtr = &world;
        net.multiplayer = c.multiplayer;
        net.options = c.options;
        world.pitPositionCount = c.pits;
        gGame.sessionPhase = c.phase;
        Race& race = RaceOfPlayers(1);
        race.raceLength = uint8_t(c.length);
        race.slots[0].pitStops = uint8_t(c.pitStops);
        race.slots[0].pendingPenalty = uint8_t(c.pendingPenalty);
        AddRaceResult(race, 0, 5000, 5);
        ASSERT_EQ(race.resultCount, 1);
        // The last row has both faults, a stop-go not served and no pit stop. It must show 8
        // alone, without 64 added.
        EXPECT_EQ(race.results[0].flags & ResultDisqualifiedMask, c.flags);
        // Checks both directions: the text appears with flag 64 and is absent in every other case.
        EXPECT_EQ(std::string(race.slots[0].car->statusText) == "MISSED PIT STOP", c.flags == 64);
    }
    // The world and the net are locals of this test, and TearDown runs after they are gone, so the
    // globals must let go of them here.
    gWorldPtr = nullptr;
    InstallRaceNet(nullptr);
}

}  // namespace

namespace {

// The game packets the race queues.
struct QueueNet : RaceNet {
    std::vector<std::vector<uint8_t>> packets;
    // Copies the bytes, since the pointer need not stay valid after the call.
    void QueueGamePacket(const uint8_t* p, int n) override { packets.emplace_back(p, p + n); }
};

TEST_F(RaceResults, ACarStandingStillBehindAnOpenResultIsSentOutOnce) {
    QueueNet net;
    InstallRaceNet(&net);
    Race& race = RaceOfPlayers(3);
    race.raceLength = 3;
    gGame.sessionPhase = 1;
    race.slots[1].reportedLaps = 3;  // keeps the winner's result open
    AddRaceResult(race, 0, 5000, 3);
    for (int i = 1; i < 3; ++i) {
        Car& car = *race.slots[i].car;
        car.isStopped = 1;
        car.stoppedSinceStep = 0;
        // The steps are hundredths of a second, and the limit must be passed, not just reached:
        // 800 sends nothing, 801 does.
        car.stepCount = 800;  // exactly 8 s: not yet
    }
    CheckStoppedCarsAfterFinish(race);
    EXPECT_TRUE(net.packets.empty());
    race.slots[1].car->stepCount = race.slots[2].car->stepCount = 801;
    CheckStoppedCarsAfterFinish(race);
    ASSERT_EQ(net.packets.size(), 1u);
    // The third byte is the player id, here 2 for slot 1, whose 3 laps keep the result open. Slot
    // 2 has stood just as long and gets no packet.
    EXPECT_EQ(net.packets[0], (std::vector<uint8_t>{17, 9, 2, 1}));
    InstallRaceNet(nullptr);
}

TEST_F(RaceResults, ARemoteCarIsSentOutForStandingOnlyOnCurrentNews) {
    QueueNet net;
    InstallRaceNet(&net);
    Race& race = RaceOfPlayers(2);
    race.raceLength = 3;
    gGame.sessionPhase = 1;
    race.slots[1].reportedLaps = 3;  // keeps the winner's result open
    AddRaceResult(race, 0, 5000, 3);
    Car& car = *race.slots[1].car;
    car.SetRemoteMode();
    car.isStopped = 1;
    car.stoppedSinceStep = 0;
    // Already past the 800-step limit, so in both checks below remoteState alone decides.
    car.stepCount = 801;
    car.remoteState = 1;  // its owner's records stopped coming in time: it may be racing on
    CheckStoppedCarsAfterFinish(race);
    EXPECT_TRUE(net.packets.empty());
    car.remoteState = 0;  // current news of a car standing for more than 8 s
    CheckStoppedCarsAfterFinish(race);
    ASSERT_EQ(net.packets.size(), 1u);
    EXPECT_EQ(net.packets[0], (std::vector<uint8_t>{17, 9, race.slots[1].record.playerId, 1}));
    InstallRaceNet(nullptr);
}

}  // namespace
