// The driver preview's choice of a standing pose: the 16-bit generator x = 5 x + 1 picks moves until one stands.
#include <gtest/gtest.h>

#include <cstdint>

#include "scene/driver_preview.h"
#include "scene/human_system.h"

namespace {

TEST(DriverPreviewPose, TheGeneratorStepsUntilAStandingMove) {
    const int32_t S = int32_t(MoveStanding);
    const int32_t oneStanding[4] = {0, 0, S, 0};
    const int32_t allStanding[3] = {S, S | 2, S};
    const int32_t noneStanding[3] = {0, 2, 0};
    struct Case {
        const int32_t* values;
        int count;
        uint16_t start;
        int move;         // expected choice
        uint16_t after;   // the generator afterwards
    } cases[] = {
        // 0 -> 1 (move 1, sitting) -> 6 (move 2, standing)
        {oneStanding, 4, 0, 2, 6},
        // 1 -> 6 (move 0 of 3, standing at once)
        {allStanding, 3, 1, 0, 6},
        // 65535 -> 65532 (move 0) -> 65517 (move 1) -> 65442 (move 2, standing), all mod 65536
        {oneStanding, 4, 65535, 2, 65442},
    };
    for (const Case& c : cases) {
        uint16_t generator = c.start;
        EXPECT_EQ(ChooseStandingMove(c.values, c.count, generator), c.move) << "from " << c.start;
        EXPECT_EQ(generator, c.after) << "from " << c.start;
    }
    // No standing move: one full period, then none (the rest pose is used).
    uint16_t generator = 7;
    EXPECT_EQ(ChooseStandingMove(noneStanding, 3, generator), -1);
    EXPECT_EQ(generator, 7) << "a full period brings the generator back";
    EXPECT_EQ(ChooseStandingMove(noneStanding, 0, generator), -1);
}

}  // namespace
