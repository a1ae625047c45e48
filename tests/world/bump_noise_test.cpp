#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/temp_dir.h"
#include "world/world.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

// The first dent of a seed, from the generator as described: three steps of n -> 5n + 1 (mod 65536); depth from
// the first, the centre from the high bytes of the other two.
struct Dent {
    int depth, x, y;
};
Dent FirstDent(int seed) {
    const int a = (5 * seed + 1) % 65536, b = (5 * a + 1) % 65536, c = (5 * b + 1) % 65536;
    return {a % 65 - 32, b / 256, c / 256};
}

int Texel(const World& w, int x, int y) { return w.bumpTexture[size_t(((y % 256 + 256) % 256) * 256 + (x % 256 + 256) % 256)]; }

}  // namespace

// One dent: its depth at the centre, the smooth step 1 - 3t^2 + 2t^3 of t = (distance / radius)^2 inside, nothing
// at and beyond the radius, and the same across the tile's edges (the texture repeats).
TEST(BumpNoise, OneDentHasItsDepthAtTheCentreAndASmoothRim) {
    struct Case {
        int seed;
    } cases[] = {{30168}, {1}, {4242}, {65000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        World w;
        w.bumpSeed = c.seed;
        w.bumpDentCount = 1;
        w.bumpDentRadius = 48;
        w.BuildBumpNoise();
        ASSERT_EQ(w.bumpTexture.size(), size_t(65536));
        const Dent d = FirstDent(c.seed);
        EXPECT_EQ(Texel(w, d.x, d.y), d.depth);
        // Half the radius: t = 0.25, the step is 0.84375.
        EXPECT_EQ(Texel(w, d.x + 24, d.y), int(std::floor(d.depth * 0.84375)));
        EXPECT_EQ(Texel(w, d.x, d.y - 24), int(std::floor(d.depth * 0.84375)));
        EXPECT_EQ(Texel(w, d.x + 48, d.y), 0);
        EXPECT_EQ(Texel(w, d.x + 34, d.y + 34), 0);  // 48.08 texels away
        // Across the right edge of the tile the dent goes on from the left.
        EXPECT_EQ(Texel(w, d.x + 256 - 10, d.y), Texel(w, d.x - 10, d.y));
    }
}

TEST(BumpNoise, ManyDentsStayWithinTheLimitsAndRepeatForTheSameSeed) {
    World a, b, other;
    a.BuildBumpNoise();
    b.BuildBumpNoise();
    other.bumpSeed = a.bumpSeed + 1;
    other.BuildBumpNoise();
    EXPECT_EQ(a.bumpTexture, b.bumpTexture);
    EXPECT_NE(a.bumpTexture, other.bumpTexture);
    const auto [lo, hi] = std::minmax_element(a.bumpTexture.begin(), a.bumpTexture.end());
    EXPECT_GE(*lo, -32);
    EXPECT_LE(*hi, 32);
    EXPECT_LT(*lo, 0);  // the 32 dents of the default seed reach both ways
    EXPECT_GT(*hi, 0);
}

// The ramp: round(32 (1 - cos(2 pi k / 256))).
TEST(BumpNoise, RampRisesFromZeroToSixtyFourAndBack) {
    World w;
    w.BuildBumpNoise();
    const struct {
        int k, value;
    } cases[] = {{0, 0}, {32, 9}, {64, 32}, {128, 64}, {192, 32}, {255, 0}};
    for (const auto& c : cases) EXPECT_EQ(w.bumpRamp[c.k], c.value) << "entry " << c.k;
}

// The roads' bumps are part of the physics: a world loaded without graphics has them too.
TEST(BumpNoise, AWorldLoadedWithoutGraphicsHasItsBumps) {
    ResetAll();
    TempDir dir;
    gWorldDataFolder = dir.Path().c_str();
    WriteWorld(dir.Path(), "ab_ring", SampleWorld());
    World world;
    ASSERT_FALSE(gWorldServices.graphicsOn);
    ASSERT_EQ(world.Open("ab_ring", nullptr, 0, 0, 1, 0, 0), 1);
    LoadAll(world);
    World reference;
    reference.BuildBumpNoise();
    EXPECT_EQ(world.bumpTexture, reference.bumpTexture);
    EXPECT_EQ(world.bumpRamp[128], 64);
    ResetAll();
}
