// The engine sound a loaded car takes, and the driver's animation moves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/player_profile.h"
#include "support/car_world.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"
#include "vehicle/definition_fixtures.h"
#include "vehicle/vehicle_test_support.h"

namespace {

class CarLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCarTables();
        ResetCarServices();
        ResetPlayerProfile();
    }
    void TearDown() override {
        ResetPlayerProfile();
        InstallDriverFigureServices(nullptr);
    }
};

// An engine file whose sound can be told apart by its exhaust pipe tone; its figures differ from the car's.
void WriteEngine(const TempDir& dir, const std::string& name, float tone) {
    Engine e;
    e.Init();
    e.displacement = 5000;
    e.cylinders = 8;
    e.revLimit = 700;
    e.spec.values[ExhaustPipeTone] = tone;
    e.waves[7].samples = {0.5f, -0.5f};
    std::string folder = dir.File("data/engine");
    dir.Write("data/engine/.keep", "");
    ASSERT_TRUE(WriteEngineFile((folder + "/" + name + ".eng").c_str(), e));
}

TEST_F(CarLoaderTest, ThePlayersEngineChoiceGivesOnlyItsSound) {
    TempDir dir;
    WriteEngine(dir, "VKL_default", 11);
    WriteEngine(dir, "sport", 22);
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    std::vector<uint8_t> file = DefinitionFile(DemoDefinition());
    struct Case {
        const char* choice;
        float tone;
        const char* nameAfter;  // the choice's name after loading
        bool message;
    };
    const Case cases[] = {
        {"", 11, "", false},
        {"sport", 22, "sport", false},
        {"missing", 11, "", true},     // unreadable: the choice is cleared
        {"../sport", 11, "", false},   // not a plain name: never read, cleared
        {"a/b", 11, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        PlayerCarChoice* choice = GetCarChoiceByCode("VKL");
        ASSERT_NE(choice, nullptr);
        std::memset(choice->engineName, 0, sizeof choice->engineName);
        std::strcpy(choice->engineName, c.choice);
        MessageRecorder recorder;
        Car car;
        ASSERT_TRUE(LoadDefinition(car, file));
        EXPECT_EQ(car.engine.spec.values[ExhaustPipeTone], c.tone);
        EXPECT_STREQ(choice->engineName, c.nameAfter);
        EXPECT_STREQ(car.engine.spec.name, c.nameAfter);
        EXPECT_EQ(car.engine.waves[7].samples.size(), 2u);
        // The figures stay the definition's.
        EXPECT_EQ(car.engine.displacement, 2000.0f);
        EXPECT_EQ(car.engine.cylinders, 4);
        EXPECT_EQ(!recorder.messages.empty(), c.message);
    }
}

// Driver figures that record what the car asks of them.
class FakeFigures : public DriverFigureServices {
public:
    bool loaded = true;
    std::vector<std::string> readable;  // paths that load
    std::vector<std::string> asked;
    int built = 0, freed = 0, posed = 0;

    bool Loaded() const override { return loaded; }
    int ModelCount() const override { return 2; }
    int BoneCount(int model) const override { return model == 1 ? 3 : 2; }
    bool UsesFemaleMoves(int model) const override { return model == 1; }
    const char* AnimationSetName(int) const override { return "std"; }
    DriverAnimation* LoadAnimation(const char* path, int) override {
        asked.push_back(path);
        for (const std::string& p : readable)
            if (p == path) return Make();
        return nullptr;
    }
    DriverAnimation* BuildFromPose(int) override {
        ++built;
        return Make();
    }
    void CopyFirstKeys(const DriverAnimation&, uint8_t* out, int bones) override {
        std::memset(out, 7, size_t(bones) * DriverKeyBytesPerBone);
    }
    void FreeAnimation(DriverAnimation*) override { ++freed; }
    void PoseDriverForSteering(Car&, const DriverAnimation&) override { ++posed; }

private:
    DriverAnimation* Make() { return reinterpret_cast<DriverAnimation*>(&tokens[next++ % 8]); }
    int tokens[8] = {};
    int next = 0;
};

TEST_F(CarLoaderTest, DriverMovesFollowTheSetupsPassengerBits) {
    CarDefinition d = DemoDefinition();
    d.flags |= DefinitionPassengerRow;
    d.figures.passengerRow = {0.4f, -1.0f, 0.35f};
    struct Case {
        uint32_t flags;      // definition flags besides the row
        float seatX;
        uint8_t bits;        // setup byte 36
        bool slots[DriverMoveSlots];
    };
    const Case cases[] = {
        {DefinitionDriverSeat, -0.37f, 0xFF, {true, true, true, true}},
        {DefinitionDriverSeat, -0.37f, 0x00, {false, false, false, false}},
        {DefinitionDriverSeat, -0.30f, 0x33, {true, false, false, false}},  // slot 3 needs a 0.35 m seat
        {0, -0.37f, 0x01, {false, false, false, false}},                  // no moves flag
        {DefinitionDriverSeat, -0.1f, 0x01, {false, false, false, false}},  // a centred driver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits) + 1000 * int(c.flags != 0));
        d.flags = (d.flags & ~DefinitionDriverSeat) | c.flags;
        d.figures.driverSeat.x = c.seatX;
        d.setups[0].setup.driverAnimation = c.bits;
        FakeFigures figures;
        InstallDriverFigureServices(&figures);
        CarLoadRequest request;
        request.driverModel = 1;
        Car car;
        ASSERT_TRUE(LoadDefinition(car, DefinitionFile(d), request));
        car.UpdateDriverMoves();
        ASSERT_TRUE(car.steerMove);
        EXPECT_EQ(car.steerMove->boneCount, 3);
        EXPECT_EQ(car.steerMove->keys, std::vector<uint8_t>(3 * DriverKeyBytesPerBone, 7));
        EXPECT_EQ(figures.asked.front(), "data/move/steer_std_F.ban");
        EXPECT_EQ(figures.posed, 1);
        for (int slot = 0; slot < DriverMoveSlots; ++slot)
            EXPECT_EQ(bool(car.passengerMoves[slot]), c.slots[slot]) << slot;
        InstallDriverFigureServices(nullptr);
        car.FreeDriverMoves();
    }
}

TEST_F(CarLoaderTest, MovesAreLoadedOnceAndFreedWithTheFigures) {
    CarDefinition d = DemoDefinition();
    d.setups[0].setup.driverAnimation = 0x01;  // slot 1; the lower bit set picks the second move of its pair
    FakeFigures figures;
    figures.readable = {"data/move/steer_std.ban"};
    InstallDriverFigureServices(&figures);
    CarLoadRequest request;
    request.driverModel = 5;  // beyond the model count: model 0
    auto car = std::make_unique<Car>();
    ASSERT_TRUE(LoadDefinition(*car, DefinitionFile(d), request));
    car->UpdateDriverMoves();
    EXPECT_EQ(figures.asked, (std::vector<std::string>{"data/move/steer_std.ban", "data/move/front_lean_std.ban"}));
    EXPECT_EQ(figures.built, 1);  // the missing move is built from the pose
    EXPECT_EQ(figures.freed, 1);  // and freed; the steering animation is held
    ASSERT_TRUE(car->steerMove);
    EXPECT_EQ(car->steerMove->boneCount, 2);
    car->UpdateDriverMoves();  // the steering move exists: nothing more
    EXPECT_EQ(figures.asked.size(), 2u);

    figures.loaded = false;
    car->UpdateDriverMoves();  // the figure data is gone: every move is freed
    EXPECT_FALSE(car->steerMove);
    EXPECT_FALSE(car->passengerMoves[0]);
    EXPECT_EQ(figures.freed, 2);
    car.reset();
    EXPECT_EQ(figures.freed, 2);

    // A car without a driver model loads nothing; destroying a car frees its held animation.
    figures.loaded = true;
    Car noDriver;
    ASSERT_TRUE(LoadDefinition(noDriver, DefinitionFile(d)));
    noDriver.UpdateDriverMoves();
    EXPECT_FALSE(noDriver.steerMove);
    {
        Car held;
        ASSERT_TRUE(LoadDefinition(held, DefinitionFile(d), request));
        held.UpdateDriverMoves();
    }
    EXPECT_EQ(figures.freed, 4);
}

}  // namespace
