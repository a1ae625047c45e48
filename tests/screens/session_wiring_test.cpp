// The local driver's record from the current profile: a start grid saved with another name, car and fuel for
// the local driver comes back with the profile's, keeping only the player id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/start_grid.h"
#include "screens/session_wiring.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

TEST(LocalDriverRecord, ALoadedGridGivesTheLocalDriverTheCurrentProfile) {
    TempDir content, grids;
    std::string error;
    // Four cars are written because the profile below picks CarModels[3], the fourth.
    ASSERT_TRUE(HeadlessRace::WriteContent(content.Path(), 4, error)) << error;
    HeadlessRace harness(content.Path());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    gGridFolder = grids.Path().c_str();
    Race& race = *gRace;
    PlayerRecord& saved = race.slots[0].record;
    // The kind marks slot 0 as the local driver, whose record is filled again on loading; slot 1
    // is left alone.
    saved.kind = LocalHuman;
    std::snprintf(saved.name, sizeof saved.name, "Saved Driver");
    // Differs from anything the profile sets, so finding 7 after the load shows that the id came
    // from the file.
    saved.playerId = 7;
    saved.fuelStart = 10;
    // Copied into a string, so the later comparison is by content.
    const std::string aiName = race.slots[1].record.name;
    ASSERT_TRUE(SaveGrid(race, "field"));

    std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Current Driver");
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[3].name);
    gConfig.fuelStart = 33;
    gConfig.tyreLimit = 44;
    gRaceServices.fillLocalHumanRecord = FillLocalHumanRecord;
    // Loading into a separate Race makes sure the checked values come from the file and the hook,
    // not from the race still in memory.
    Race copy;
    ASSERT_EQ(LoadGrid(copy, "field", nullptr, false), 1);
    ASSERT_EQ(copy.playerCount, 2);
    const PlayerRecord& local = copy.slots[0].record;
    EXPECT_STREQ(local.name, "Current Driver");
    EXPECT_EQ(local.playerId, 7);
    EXPECT_EQ(local.kind, LocalHuman);
    EXPECT_EQ(local.fuelStart, 33);
    EXPECT_EQ(local.tyreLimit, 44);
    EXPECT_STREQ(copy.slots[0].carBlock.carName, CarModels[3].name);
    EXPECT_EQ(copy.slots[1].record.name, aiName) << "the AI driver stays as saved";
    // Both globals outlast the test, so the folder and the hook are put back for the tests that
    // follow.
    gGridFolder = "data/grids";
    gRaceServices.fillLocalHumanRecord = nullptr;
}

}  // namespace
