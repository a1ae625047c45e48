// Start grid files and player cars from data/veh: round trips, refused files and records, unknown cars.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "interface/screen.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/start_grid.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

// Runs a headless three-car race for each test and uses it to check two paths: saving and loading
// start grid files, and building a player's car with AddCar. Grid tests save the running race into
// a temporary folder, sometimes patch the bytes on disk, then load into a fresh Race so that
// nothing from the source race can hide a missing field. Messages are gathered in this list, which
// has namespace scope so that the captureless lambdas can reach it. The hooks and the grid folder
// are globals, so they must be put back after use.
std::vector<std::string> gMessages;

class StartGrids : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 3;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        // Cleared after the race has started, so that only messages caused by the test itself are
        // counted.
        gMessages.clear();
        gMessageSink = [](MessageKind, const char* text) { gMessages.push_back(text); };
        gGridFolder = grids.Path().c_str();
    }
    // Runs before the fixture's members are destroyed, so the grid folder no longer refers to the
    // temporary directory when that goes.
    void TearDown() override {
        gGridFolder = "data/grids";
        gMessageSink = nullptr;
    }

    // Reads a whole grid file in binary; a file that cannot be opened gives an empty string, which
    // the callers' size or content checks then catch.
    std::string Bytes(const char* name) {
        std::ifstream f(grids.Path() + "/" + name + ".voz", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void Put(const char* name, const std::string& bytes) { grids.Write(std::string(name) + ".voz", bytes); }
    // Matches part of a message anywhere in the list, so neither order nor surrounding text
    // matters.
    bool Said(const std::string& text) {
        for (const std::string& m : gMessages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    HeadlessRace harness{RaceContentFolder()};
    TempDir grids;
};

TEST_F(StartGrids, AGridComesBackWithItsPlayersCarsAndSettings) {
    Race& race = *gRace;
    race.slots[1].carBlock.setup.brakeBalance = 61;
    std::strcpy(race.slots[2].carBlock.carName, CarModels[5].name);
    std::strcpy(race.slots[2].carBlock.colours.name, "BLUE");
    race.slots[2].record.fuelPit = 77;
    race.qualifyingMinutes = 12;
    race.wind = 2;
    ASSERT_TRUE(SaveGrid(race, "field"));
    std::string file = Bytes("field");
    // A 56-byte header and 260 bytes per player: 56 + 3 * 260 = 836.
    ASSERT_EQ(file.size(), 56u + 3 * 260);
    EXPECT_EQ(file.substr(0, 6), "QZTGSC");
    EXPECT_EQ(uint8_t(file[51]), 3);   // player count
    EXPECT_EQ(uint8_t(file[55]), 16);  // slot record version
    // The explicit length of 9 keeps the terminating zero in the comparison: eight characters of
    // name and the zero after them.
    EXPECT_EQ(file.substr(56, 9), std::string("Driver 1\0", 9));
    // The third record starts at 56 + 2 * 260 = 576 and its car name 60 bytes in, at 636.
    EXPECT_EQ(file.substr(56 + 2 * 260 + 60, std::strlen(CarModels[5].name)), CarModels[5].name);

    Race copy;
    // A value set beforehand shows up a load that leaves the race length alone, provided the saved
    // race's length is not 9 too.
    copy.raceLength = 9;
    ASSERT_EQ(LoadGrid(copy, "field", nullptr, true), 1);
    ASSERT_EQ(copy.playerCount, 3);
    EXPECT_EQ(copy.qualifyingMinutes, 12);
    EXPECT_EQ(copy.wind, 2);
    EXPECT_EQ(copy.raceLength, race.raceLength);
    EXPECT_EQ(copy.gridSet, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&copy.slots[i].record, &race.slots[i].record, sizeof(PlayerRecord)), 0) << i;
        EXPECT_EQ(std::memcmp(&copy.slots[i].carBlock.setup, &race.slots[i].carBlock.setup, sizeof(CarSetup)), 0);
        EXPECT_STREQ(copy.slots[i].carBlock.carName, race.slots[i].carBlock.carName);
    }
    EXPECT_STREQ(copy.slots[2].carBlock.colours.name, "BLUE");
    // Without the settings only the players come back.
    Race other;
    // The file holds wind 2, so a wind still at 0 after the load shows that the settings were
    // skipped.
    other.wind = 0;
    ASSERT_EQ(LoadGrid(other, "field", nullptr, false), 1);
    EXPECT_EQ(other.wind, 0);
    EXPECT_EQ(other.playerCount, 3);
}

TEST_F(StartGrids, SlotVersionsOutsideTwelveToSixteenLoadNobody) {
    ASSERT_TRUE(SaveGrid(*gRace, "field"));
    std::string file = Bytes("field");
    // The nearest values on either side of the accepted range; byte 55 is the only one changed.
    for (int version : {11, 17}) {
        SCOPED_TRACE(version);
        file[55] = char(version);
        Put("odd", file);
        gMessages.clear();
        Race copy;
        EXPECT_EQ(LoadGrid(copy, "odd", nullptr, true), 0);
        EXPECT_EQ(copy.playerCount, 0);
        EXPECT_TRUE(Said("Race load : wrong version"));
    }
}

TEST_F(StartGrids, AnUnknownCarDropsItsRecordAndTheOthersCloseUp) {
    std::strcpy(gRace->slots[1].carBlock.carName, "Nothing Like It");
    ASSERT_TRUE(SaveGrid(*gRace, "field"));
    Race copy;
    // One unknown car does not fail the load: it still returns 1, with Driver 3 moved from slot 2
    // into slot 1.
    ASSERT_EQ(LoadGrid(copy, "field", nullptr, true), 1);
    ASSERT_EQ(copy.playerCount, 2);
    EXPECT_STREQ(copy.slots[0].record.name, "Driver 1");
    EXPECT_STREQ(copy.slots[1].record.name, "Driver 3");
}

// Each case damages its own copy of one good file in a single way. The first cut, at 56 + 260 +
// 100 = 416 bytes, leaves one whole record and part of the second; the bad player kind sits at
// byte 33 of the first record.
TEST_F(StartGrids, CorruptedFilesAreRefusedWithAMessage) {
    ASSERT_TRUE(SaveGrid(*gRace, "field"));
    const std::string good = Bytes("field");
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut inside a record", good.substr(0, 56 + 260 + 100), "File failed header check"},
        {"more players than a race holds", [&] { std::string b = good; b[51] = char(40); return b; }(),
         "File failed header check"},
        {"a player kind that does not exist", [&] { std::string b = good; b[56 + 33] = char(9); return b; }(),
         "File failed header check"},
        {"a later file version", [&] { std::string b = good; b[6] = 1; b[7] = 0; return b; }(),
         "File was created by a later version"},
        {"another file's header", [&] { std::string b = good; b[0] = 'X'; return b; }(), "File failed header check"},
        {"cut inside the header", good.substr(0, 7), "File failed header check"},
    };
    // Opening failures are told over the screen that asked for the load, as a dialog.
    Screen setupScreen;
    // TearDown does not reset this hook, so it is cleared after the loop. The loop uses only
    // EXPECT checks, which do not return early and so cannot skip that. Dialog texts join the same
    // list as the sink's messages, so Said finds either.
    gStreamErrorDialog = [](Screen*, const char* text, const char*) { gMessages.push_back(text); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad", c.bytes);
        gMessages.clear();
        Race copy;
        EXPECT_EQ(LoadGrid(copy, "bad", &setupScreen, true), 0);
        EXPECT_TRUE(Said(c.message)) << (gMessages.empty() ? "no message" : gMessages.back());
        EXPECT_EQ(Bytes("bad"), c.bytes) << "the file is left as it was";
    }
    gStreamErrorDialog = nullptr;
    EXPECT_EQ(LoadGrid(*gRace, "../field", nullptr, true), 0);  // a name that leaves the grid folder
}

TEST_F(StartGrids, ACarThatCannotBeLoadedLeavesTheSlotWithoutACarAndNamesThePlayer) {
    Race& race = *gRace;
    std::strcpy(race.slots[1].carBlock.carName, "Nothing Like It");
    race.slots[1].car.reset();
    // Set so that the check below can see the failed AddCar clear it.
    race.restart = 1;
    EXPECT_FALSE(AddCar(1));
    EXPECT_EQ(race.slots[1].car, nullptr);
    EXPECT_EQ(race.restart, 0);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0], "Could not load Driver 2^8's car");
    // A slot index out of range or an empty car name builds nothing and says nothing more.
    EXPECT_FALSE(AddCar(40));
    // Slot 1 still names the unknown car here, so the name must be emptied before the next call to
    // test that case by itself.
    EXPECT_FALSE(AddCar(-1));
    race.slots[1].carBlock.carName[0] = 0;
    EXPECT_FALSE(AddCar(1));
    EXPECT_EQ(gMessages.size(), 1u);
    // The roster car loads from data/veh.
    std::strcpy(race.slots[1].carBlock.carName, CarModels[3].name);
    EXPECT_TRUE(AddCar(1));
    ASSERT_NE(race.slots[1].car, nullptr);
    EXPECT_STREQ(race.slots[1].car->code, CarModels[3].code);
    EXPECT_NE(race.slots[1].ai, nullptr);  // a local AI slot gets its driver
}

// The player flags' bit 0 (the profile's driving side) reaches the car that AddCar builds, so the model is built
// with the driver on that side; a car whose driver sits in the middle has no side to change.
TEST_F(StartGrids, TheCarIsBuiltWithTheDriverOnTheSideThePlayerFlagsSay) {
    Race& race = *gRace;
    std::strcpy(race.slots[1].carBlock.carName, CarModels[0].name);
    // Bit 0 is set, clear and set again; 0x0208 and 0x0209 carry other bits as well, which must
    // not reach controlFlag: the expected values are 1, 0 and 1.
    for (uint16_t flags : {uint16_t(0x0001), uint16_t(0x0208), uint16_t(0x0209)}) {
        race.slots[1].record.flags = flags;
        // The previous car goes first, so the one examined is built under the new flags.
        race.slots[1].car.reset();
        ASSERT_TRUE(AddCar(1));
        const Car& car = *race.slots[1].car;
        // Guards the test's premise: with a centred seat there would be no side to choose. The
        // absolute value accepts a seat on either side.
        ASSERT_GE(std::fabs(car.figures.driverSeat.x), 0.2f) << "the roster's first car seats its driver off centre";
        EXPECT_EQ(car.controlFlag, flags & 1u) << flags;
    }
}

}  // namespace
