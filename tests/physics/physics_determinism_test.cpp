#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/rigid_fixtures.h"

namespace {

struct BodyState {
    FixedVec3 position;
    FloatMat3 orientation;
    FloatVec3 velocity, angularMomentum;
};

// Cubes dropped onto each other and the ground, spinning and sliding; the state after `steps` steps.
std::vector<BodyState> RunScene(int steps) {
    ResetPhysicsForTest();
    EmptyWorld ground;  // body contacts need a loaded world
    gPhysicsServices.world = &ground;
    PhysicsWorld world;
    SetActivePhysicsWorld(&world);
    std::vector<std::unique_ptr<RigidBody>> bodies;
    for (int i = 0; i < 6; ++i) {
        auto b = std::make_unique<RigidBody>();
        float fi = static_cast<float>(i);
        MakeCubeBody(*b, 1.0f - 0.1f * fi, 8.0f + fi, {0.35f * fi, 0.2f * (i % 3), 0.6f + 1.1f * fi});
        b->velocity = {0.5f - 0.2f * fi, 0.1f * fi, 0};
        b->angularMomentum = {0.3f * fi, -0.2f, 0.5f};
        world.Push(b.get());
        bodies.push_back(std::move(b));
    }
    for (int s = 0; s < steps; ++s) world.Step(0);
    std::vector<BodyState> out;
    for (auto& b : bodies) out.push_back({b->position, b->orientation, b->velocity, b->angularMomentum});
    ResetPhysicsForTest();
    return out;
}

TEST(PhysicsDeterminism, TwoRunsAgreeBitForBitAfterTenThousandSteps) {
    std::vector<BodyState> first = RunScene(10000);
    std::vector<BodyState> second = RunScene(10000);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(BodyState)), 0);
        EXPECT_TRUE(std::isfinite(first[i].velocity.x) && std::isfinite(first[i].orientation.m[2][2]));
        // Everything came down and settled on or above the ground.
        EXPECT_GT(first[i].position.z, 0);
        EXPECT_LT(first[i].position.z, RoundToInt32(8.0 * 65536));
    }
    // The runs are not trivially equal: the scene moved.
    std::vector<BodyState> start = RunScene(0);
    EXPECT_NE(std::memcmp(&start[5], &first[5], sizeof(BodyState)), 0);
}

}  // namespace
