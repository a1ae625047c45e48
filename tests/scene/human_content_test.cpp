// The generated human models through the program's own paths: start-up's human-system step, what the content
// promises the rest of the program, and the driver of a roster car posed from the generated move files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/player_profile.h"
#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "race/race_services.h"
#include "scene/human_driver.h"
#include "scene/human_system.h"
#include "scene/scene_install.h"
#include "scene/scene_subsystem.h"
#include "support/car_fixtures.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "platform/system/files.h"
#include "vehicle/car.h"

namespace {

GeneratedContent gContent;

class HumanContent : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        ResetHumanSystem();
        InstallScene();
    }
    void TearDown() override {
        Scene().FreeHumanSystem();
        InstallSceneSubsystem(nullptr);
        InstallDriverFigureServices(nullptr);
        gRaceServices.humanModelKind = nullptr;
        ResetHumanSystem();
    }
};

TEST_F(HumanContent, StartupsHumanStepLoadsTheGeneratedFile) {
    ScopedWorkingFolder here(gContent.Root());
    ASSERT_TRUE(here.Ok());
    ASSERT_TRUE(Scene().LoadHumanSystem());
    const HumanSystem& s = gHumanSystem;
    ASSERT_TRUE(s.loaded);
    ASSERT_FALSE(s.figures.empty());

    // What the rest of the program relies on: skeletons that read in step, one key per box everywhere.
    for (const auto& k : s.skeletons) {
        if (k->bodies.empty()) continue;
        EXPECT_GE(k->BoxCount(), MinSkeletonBoxes);
        EXPECT_LE(k->animationCount, SkeletonAnimationSlots);
        EXPECT_GE(k->animationCount, 1);  // slot 0: the driver's steering
        EXPECT_GE(k->animations[0].FrameCount(), 2);
        for (int i = 0; i < k->animationCount; ++i) EXPECT_EQ(k->animations[i].BoneCount(), k->BoxCount());
        for (const HumanMove& m : k->moves) EXPECT_EQ(m.first.BoneCount(), k->BoxCount()) << m.name;
    }
    // Entry 0 is no driver (a failed driver look-up answers 0); drivers of both kinds and one default model.
    EXPECT_FALSE(s.figures[0].flags & HumanDriverModel);
    EXPECT_NE(FindHumanModelByKey(0), 0);
    EXPECT_NE(FindHumanModelByKey(1), 0);
    int defaults = 0;
    for (const HumanModel& m : s.models) defaults += (m.flags & HumanDefaultModel) ? 1 : 0;
    EXPECT_EQ(defaults, 1);
    ASSERT_NE(FindDefaultHumanModel(), nullptr);
    // A new driver's figure is a driver of the shipped list, which the race knows the length of.
    ASSERT_LT(size_t(DefaultDriverFigure), s.figures.size());
    EXPECT_TRUE(s.figures[size_t(DefaultDriverFigure)].flags & HumanDriverModel);
    ASSERT_TRUE(gRaceServices.humanFigureCount);
    EXPECT_EQ(gRaceServices.humanFigureCount(), int(s.figures.size()));
    for (const FigureEntry& e : s.figures) {
        EXPECT_GT(e.levels[0]->GetTriangleCount(), 100);
        EXPECT_GT(e.levels[3]->GetTriangleCount(), 0);
        EXPECT_LT(e.levels[3]->GetTriangleCount(), e.levels[0]->GetTriangleCount());
    }
    // The race reaches the kinds through its services.
    ASSERT_TRUE(gRaceServices.humanModelKind);
    EXPECT_EQ(gRaceServices.humanModelKind(FindHumanModelByKey(1)), 1);
    EXPECT_EQ(gRaceServices.humanModelKind(-1), 2);

    // A standing person is about as tall as the model says: the head's top over the feet.
    const FigureEntry& marshal = *FindDefaultHumanModel();
    const Skeleton& k = *s.skeletons[size_t(marshal.kind)];
    float top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < k.set->bodyCount; ++i) {
        const BoxBody& b = k.set->bodies[i];
        top = std::max(top, float(b.position.z) / 65536.0f + b.extents[4]);
        bottom = std::min(bottom, float(b.position.z) / 65536.0f - b.extents[4]);
    }
    EXPECT_NEAR(top - bottom, marshal.value, 0.1);
}

// A seated driver's head is 0.6 to 1.0 m above the seat and over it, whichever way the wheel is turned.
void ExpectSeatedHead(const FloatVec3& head) {
    EXPECT_GT(head.z, 0.6f);
    EXPECT_LT(head.z, 1.0f);
    EXPECT_LT(std::fabs(head.x), 0.15f);
    EXPECT_LT(std::fabs(head.y), 0.35f);
}

TEST_F(HumanContent, TheDriverTakesTheGeneratedSteeringMoves) {
    ScopedWorkingFolder here(gContent.Root());
    ASSERT_TRUE(Scene().LoadHumanSystem());
    const int female = FindHumanModelByKey(1);
    HumanDriverServices& figures = static_cast<HumanDriverServices&>(DriverFigures());
    EXPECT_TRUE(figures.UsesFemaleMoves(female));
    EXPECT_FALSE(figures.UsesFemaleMoves(FindHumanModelByKey(0)));
    EXPECT_STREQ(figures.AnimationSetName(female), "suit");
    EXPECT_STREQ(figures.AnimationSetName(99), "");

    Car car;
    ASSERT_TRUE(LoadRosterCar(gContent.Root(), CarModels[0].code, car));
    car.driverModelIndex = female;
    car.UpdateDriverMoves();
    ASSERT_TRUE(car.steerMove);
    ASSERT_TRUE(car.steerAnimation);
    const int boxes = figures.BoneCount(female);
    EXPECT_EQ(car.steerMove->boneCount, boxes);
    // The held animation is the move file's, which is the skeleton's steering slot.
    Animation file;
    ASSERT_TRUE(file.Load("data/move/steer_suit_F.ban", nullptr, boxes));
    const Animation& held = *car.steerAnimation;
    ASSERT_EQ(held.FrameCount(), file.FrameCount());
    EXPECT_EQ(std::memcmp(held.frames.back().keys.data(), file.frames.back().keys.data(), size_t(boxes) * 48), 0);
    EXPECT_EQ(std::memcmp(car.steerMove->keys.data(), file.frames[0].keys.data(), size_t(boxes) * 48), 0);

    // Straight ahead poses the middle key set; full lock the first.
    ASSERT_TRUE(car.setup);
    const float lock = float(car.setup->maxSteeringLock) * 3.14159265f / 180.0f;
    ASSERT_GT(lock, 0);
    const int middle = (file.FrameCount() - 1) / 2;
    ASSERT_EQ(middle * 2, file.FrameCount() - 1);
    FloatVec3 head{};
    car.aids.steerAngle = 0;
    ASSERT_TRUE(PoseDriverForSteering(car, head));
    EXPECT_EQ(std::memcmp(car.steerMove->keys.data(), file.frames[size_t(middle)].keys.data(), size_t(boxes) * 48), 0);
    ExpectSeatedHead(head);
    EXPECT_NEAR(head.z, file.frames[size_t(middle)].keys[0].position.z / 65536.0f - 0.02f, 1e-5);
    car.aids.steerAngle = lock;
    ASSERT_TRUE(PoseDriverForSteering(car, head));
    EXPECT_EQ(std::memcmp(car.steerMove->keys.data(), file.frames[0].keys.data(), size_t(boxes) * 48), 0);
    ExpectSeatedHead(head);
    car.FreeDriverMoves();
}

TEST_F(HumanContent, WithoutMoveFilesTheDriverKeepsTheRestPose) {
    TempDir dir;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(gContent.Root() + "/" + HumanFilePath, bytes));
    ASSERT_TRUE(platform::CreateFolder(dir.File("data/hmn")));
    ASSERT_TRUE(platform::AtomicWriteFile(dir.File(HumanFilePath), bytes.data(), bytes.size()));
    Car car;
    ASSERT_TRUE(LoadRosterCar(gContent.Root(), CarModels[0].code, car));
    ScopedWorkingFolder here(dir.Path());
    ASSERT_TRUE(Scene().LoadHumanSystem());
    const int male = FindHumanModelByKey(0);
    car.driverModelIndex = male;
    car.UpdateDriverMoves();
    ASSERT_TRUE(car.steerMove);
    ASSERT_TRUE(car.steerAnimation);
    EXPECT_EQ(car.steerAnimation->FrameCount(), 1);
    const Skeleton& k = *GetFigureSkeleton(male);
    AnimationKey first;
    std::memcpy(&first, car.steerMove->keys.data(), sizeof first);
    EXPECT_EQ(first.position.z, k.bodies[0].position.z);  // the head where the standing skeleton has it
    EXPECT_EQ(first.position.y, k.bodies[0].position.y);
    car.FreeDriverMoves();
}

}  // namespace
