// Timed results, hot-lap validity, the skins in use, the slot checksums, player flag updates and the
// reset-flag race control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/checksums.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

class RaceRecords : public ::testing::Test {
protected:
    // Reset on both sides of a test, since the race, the settings and the service hooks are
    // globals that would otherwise carry over into the next test.
    void SetUp() override { ResetRaceTestState(); }
    void TearDown() override { ResetRaceTestState(); }
};

std::vector<std::string> Names(const Race& race) {
    std::vector<std::string> out;
    for (int i = 0; i < race.resultCount; ++i) out.push_back(race.results[i].playerName);
    return out;
}

TEST_F(RaceRecords, TimedResultsKeepEachPlayersBestInOrder) {
    // Static, so that the hook below reaches it without a capture. It outlives the test body,
    // hence the clear.
    static std::vector<int> voices;
    voices.clear();
    gRaceServices.playVoice = [](int v) { voices.push_back(v); };
    Race& race = RaceOfPlayers(3);
    AddTimedResult(race, 0, 6000, 0, 0);  // P1 60.00 s
    AddTimedResult(race, 1, 5900, 0, 0);  // P2 59.00 s: new first place
    AddTimedResult(race, 2, 6100, 0, 0);  // P3 last
    EXPECT_EQ(Names(race), (std::vector<std::string>{"P2", "P1", "P3"}));
    AddTimedResult(race, 2, 6200, 0, 0);  // worse than P3's own: nothing changes
    EXPECT_EQ(race.resultCount, 3);
    EXPECT_EQ(race.results[2].bestLap, 6100u);
    AddTimedResult(race, 2, 5800, 0, 0);  // P3 improves to first
    EXPECT_EQ(Names(race), (std::vector<std::string>{"P3", "P2", "P1"}));
    EXPECT_EQ(race.results[0].bestLap, 5800u);
    EXPECT_EQ(voices, (std::vector<int>{6, 5, 5}));
    // With a total time the total decides, whatever the best lap.
    ClearResults(race);
    // P1 has the faster lap, 50.00 s against 60.00 s, but the longer total, 300.00 s against
    // 290.00 s, so he comes second.
    AddTimedResult(race, 0, 5000, 30000, 0);
    AddTimedResult(race, 1, 6000, 29000, 0);
    EXPECT_EQ(Names(race), (std::vector<std::string>{"P2", "P1"}));
}

TEST_F(RaceRecords, AFullTimedTableTakesANewPlayerOnlyInPlaceOfAWorseLast) {
    Race& race = RaceOfPlayers(MaxRacePlayers);
    // Fills 31 rows from 50.00 s to 50.30 s, with P32 far behind at 90.00 s. The gap leaves room
    // for one time worse than the last row and one better than it that still ranks behind P31.
    for (int i = 0; i < MaxRacePlayers - 1; ++i) AddTimedResult(race, i, 5000 + uint32_t(i), 0, 0);
    AddTimedResult(race, MaxRacePlayers - 1, 9000, 0, 0);
    ASSERT_EQ(race.resultCount, MaxRacePlayers);
    EXPECT_STREQ(race.results[MaxRacePlayers - 1].playerName, "P32");
    // A name the table does not hold yet.
    std::snprintf(race.slots[0].record.name, PlayerNameSize, "Late");
    // Slot 0's earlier result stays in the table as P1. Rows belong to names, so the renamed
    // driver competes with the last row and not with his own 50.00 s.
    AddTimedResult(race, 0, 9500, 0, 0);
    EXPECT_STREQ(race.results[MaxRacePlayers - 1].playerName, "P32") << "worse than the last: refused";
    AddTimedResult(race, 0, 8000, 0, 0);
    EXPECT_EQ(race.resultCount, MaxRacePlayers);
    EXPECT_STREQ(race.results[MaxRacePlayers - 1].playerName, "Late");
    // The count alone would not show whether P32 was dropped or only moved to another row.
    for (int i = 0; i < race.resultCount; ++i) EXPECT_STRNE(race.results[i].playerName, "P32");
}

TEST_F(RaceRecords, HotLapValidityMovesFromNextToCurrentAtEachLapStart) {
    Race& race = RaceOfPlayers(1);
    race.currentLapValidity = 1;
    // The answer is held for the coming lap until AdvanceHotLapValidity makes it current and sets
    // the next one back to 0. False is stored as 2, because 0 is what an emptied next holds.
    SetNextLapValidity(race, false);
    AdvanceHotLapValidity(race);
    EXPECT_EQ(race.currentLapValidity, 2);
    EXPECT_EQ(race.nextLapValidity, 0);
    SetNextLapValidity(race, true);
    AdvanceHotLapValidity(race);
    EXPECT_EQ(race.currentLapValidity, 1);
}

TEST_F(RaceRecords, QualifyingEndsAfterItsMinutesFromTheStart) {
    Race& race = RaceOfPlayers(1);
    race.qualifyingMinutes = 10;
    race.startSecond = 12;
    // Steps are hundredths of a second: the start at 12 s is step 1200 and ten minutes are 60000
    // more. Step 61200 still belongs to qualifying; 61201 is the first one past it.
    race.step = 1200 + 60000;
    EXPECT_FALSE(IsQualifyingOver(race));
    race.step += 1;
    EXPECT_TRUE(IsQualifyingOver(race));
}

TEST_F(RaceRecords, SkinsInUseAreListedOnceAndStayWithinTheirEntry) {
    Race& race = RaceOfPlayers(3);
    const char* car = CarModels[0].name;
    for (int i = 0; i < 3; ++i) std::snprintf(race.slots[i].carBlock.carName, 32, "%s", car);
    std::snprintf(race.slots[0].carBlock.colours.name, sizeof race.slots[0].carBlock.colours.name, "RED");
    std::snprintf(race.slots[1].carBlock.colours.name, sizeof race.slots[1].carBlock.colours.name, "RED");
    // A name that fills its whole field without a terminator.
    std::memset(race.slots[2].carBlock.colours.name, 'B', sizeof race.slots[2].carBlock.colours.name);
    race.slots[0].carBlock.carSkinFlag = 1;
    std::snprintf(race.slots[1].record.helmetSkin, sizeof race.slots[1].record.helmetSkin, "STRIPES");
    race.slots[1].record.helmetSkinFlag = 1;
    SkinInUse list[MaxCarsAndSkinsInUse];
    const int n = ListCarsAndSkinsInUse(race, list, MaxCarsAndSkinsInUse);
    // Slots 0 and 1 share one car skin entry, slot 1 adds his helmet and slot 2 his own car skin.
    // The empty helmet skins of slots 0 and 2 add nothing.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(list[0].name), std::string(CarModels[0].code) + "_RED");
    EXPECT_EQ(list[0].skinFlag, 1u);
    EXPECT_EQ(std::string(list[1].name), "HEL_STRIPES");
    // Three code letters, the underscore and fifteen of the B's make 19 characters, which leaves
    // the last byte for the terminator.
    EXPECT_EQ(std::strlen(list[2].name), sizeof list[2].name - 1) << "cut to its 20-byte entry";
    EXPECT_EQ(std::strncmp(list[2].name, CarModels[0].code, 3), 0);
}

TEST_F(RaceRecords, SlotChecksumsCoverWhoColoursAndSetupSeparately) {
    Race& race = RaceOfPlayers(1);
    PlayerSlot& s = race.slots[0];
    // Zeros here and in the second array match the start value of the expected sum, so a
    // difference can only come from the slot's contents.
    uint32_t base[3] = {0, 0, 0};
    HashPlayerSlot(s, base);
    // The first checksum is the CRC of the record's bytes in the listed order.
    uint32_t expected = CrcAddBytes(0, s.record.name, 32);
    expected = CrcAddByte(expected, s.record.connectionId);
    expected = CrcAddShort(expected, s.record.flags);
    // A CRC depends on the order of its input: swapping two of these bytes, or two of the calls,
    // gives another sum for the same record.
    const uint8_t four[4] = {s.record.driverModel, s.record.playerId, s.record.gridPosition, s.record.joinedLate};
    expected = CrcAddBytes(expected, four, 4);
    expected = CrcAddBytes(expected, s.carBlock.carName, 32);
    EXPECT_EQ(base[0], expected);
    s.carBlock.colours.name[0] = 'X';
    uint32_t colours[3] = {0, 0, 0};
    HashPlayerSlot(s, colours);
    // Only the second sum moves with the colours, so comparing the three tells which part of a
    // slot differs.
    EXPECT_EQ(colours[0], base[0]);
    EXPECT_NE(colours[1], base[1]);
    EXPECT_EQ(colours[2], base[2]);
}

TEST_F(RaceRecords, PlayerFlagUpdatesKeepTheFixedBitsAndAnnounceByTheDriverModel) {
    Race& race = RaceOfPlayers(1);
    // 0xC127 is the exact complement of 0x3ED8: every fixed bit starts set and every changeable
    // bit clear. Sending 0xFFFF therefore gives 0xFFFF, and sending 0 later brings back 0xC127.
    race.slots[0].record.flags = 0xC127;  // bits outside 0x3ED8 stay
    UpdatePlayerFlags(race, 0, 0xFFFF, false);
    EXPECT_EQ(race.slots[0].record.flags, uint16_t(0xC127 | 0x3ED8));
    EXPECT_TRUE(gRecorder.messages.empty());
    struct Case {
        int kind;
        const char* text;
    };
    static int kind;
    gRaceServices.humanModelKind = [](int) { return kind; };
    // Kind 7 stands for a value that is neither 0 nor 1 and gets the wording without a pronoun.
    // From the second round on the flags no longer change, yet the message still comes: it follows
    // the last argument, not a difference in the flags.
    for (Case c : {Case{0, "P1^8 updated his controls"}, Case{1, "P1^8 updated her controls"},
                   Case{7, "P1^8 updated controls"}}) {
        kind = c.kind;
        UpdatePlayerFlags(race, 0, 0, true);
        EXPECT_TRUE(HasMessage(c.text)) << c.kind;
    }
    EXPECT_EQ(race.slots[0].record.flags, uint16_t(0xC127 & ~0x3ED8));
}

TEST_F(RaceRecords, TheHostClearsTheResetMarksOfOneOrEveryPlayer) {
    Race& race = RaceOfPlayers(3);
    for (int i = 0; i < 3; ++i) race.slots[i].car->recentlyReset = 1;
    // The third byte is a player id, not a slot: ids start at 1 here, so 2 means slot 1, and 0 is
    // free to mean everyone.
    const uint8_t one[4] = {17, 12, 2, 0}, all[4] = {17, 12, 0, 0};
    // The second argument is the connection the packet came from; the host is connection 0, so the
    // same packet from 1 changes nothing.
    HandleRaceControl(nullptr, 1, one);  // only the host may
    EXPECT_EQ(race.slots[1].car->recentlyReset, 1);
    HandleRaceControl(nullptr, 0, one);
    EXPECT_EQ(race.slots[0].car->recentlyReset, 1);
    EXPECT_EQ(race.slots[1].car->recentlyReset, 0);
    EXPECT_EQ(race.slots[2].car->recentlyReset, 1);
    HandleRaceControl(nullptr, 0, all);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(race.slots[i].car->recentlyReset, 0) << i;
}

}  // namespace
