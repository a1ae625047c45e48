// The skid-mark ring and the particle list: adding, extending, stepping, clearing and their limits; the drawn
// geometry read back from the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/engine_fixture.h"
#include "graphics/transforms.h"
#include "scene/camera.h"
#include "scene/particles.h"
#include "scene/skid_marks.h"
#include "world/world.h"

namespace {

constexpr int32_t One = 65536;

FixedVec3 At(int i) { return {i * One, 0, 0}; }

TEST(SkidMarks, ChainsExtendAndRestartAsTheirCountSays) {
    ClearSkidMarks();
    // Step by step: the index kept by the wheel, the write index and the chain of the segment returned.
    struct Step {
        int kept, write, chain;
    };
    const Step expected[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {2, 3, 3}, {2, 3, 4}, {2, 3, 5}, {2, 3, 6},
                             {2, 3, 7}, {2, 3, 8}, {2, 3, 1}, {3, 4, 2}, {3, 4, 3}};
    int previous = -1;
    for (int i = 0; i < int(std::size(expected)); ++i) {
        previous = AddSkidMark(At(i), At(i), 0.5f, previous, 7);
        EXPECT_EQ(previous, expected[i].kept) << i;
        EXPECT_EQ(gSkidMarks.writeIndex, expected[i].write) << i;
        EXPECT_EQ(gSkidMarks.segments[previous].chain, expected[i].chain) << i;
    }
    const SkidMarkSegment* s = gSkidMarks.segments;
    EXPECT_EQ(s[0].intensity, 0) << "the first segment only gives the strip its start edge";
    EXPECT_EQ(s[1].intensity, 128);  // 0.5 x 255 rounded
    EXPECT_EQ(s[2].previous, 1);
    EXPECT_EQ(s[1].next, 2);
    EXPECT_EQ(s[2].right.x, 9 * One) << "an extended segment's end moves to the new points";
    EXPECT_EQ(s[3].previous, 2);
}

TEST(SkidMarks, IntensityIsClampedAndANewMarkStartsDark) {
    ClearSkidMarks();
    int p = AddSkidMark(At(0), At(0), 3.0f, -1, 0);
    p = AddSkidMark(At(1), At(1), 3.0f, p, 0);
    EXPECT_EQ(gSkidMarks.segments[p].intensity, 255);
    p = AddSkidMark(At(2), At(2), -1.0f, p, 0);
    EXPECT_EQ(gSkidMarks.segments[p].intensity, 0);
}

TEST(SkidMarks, RingWrapsAndBreaksOldStripsWhenOverwritten) {
    ClearSkidMarks();
    int first = AddSkidMark(At(0), At(0), 1, -1, 0);
    int second = AddSkidMark(At(1), At(1), 1, first, 0);
    ASSERT_EQ(second, 1);
    for (int i = 2; i < SkidMarkSegments; ++i) AddSkidMark(At(i), At(i), 1, -1, 0);
    EXPECT_EQ(gSkidMarks.writeIndex, 0);
    EXPECT_TRUE(gSkidMarks.wrapped);
    // Overwriting segment 0 cuts segment 1 loose: no strip joins old and new marks.
    AddSkidMark(At(0), At(0), 1, -1, 0);
    EXPECT_EQ(gSkidMarks.segments[1].previous, -1);
    EXPECT_EQ(gSkidMarks.segments[1].intensity, 0);
    ClearSkidMarks();
    EXPECT_EQ(gSkidMarks.writeIndex, 0);
    EXPECT_FALSE(gSkidMarks.wrapped);
}

TEST(SkidMarks, FadingOfTheOldest) {
    ClearSkidMarks();
    int p = -1;
    for (int i = 0; i < 7681; ++i) p = AddSkidMark(At(i % 100), At(i % 100), 1, i % 2 ? p : -1, 0);
    // 7681 held: only the oldest fades, by 1 - 1/512 (its stored intensity is 0 as a mark's start, so use one
    // that continues a mark).
    gSkidMarks.segments[0].intensity = 255;
    EXPECT_EQ(FadedSkidIntensity(0), int(std::lround(255 * (1 - 1.0 / 512))));
    EXPECT_EQ(FadedSkidIntensity(1), gSkidMarks.segments[1].intensity);
    // A full ring: the 512 oldest fade, the very oldest fully.
    for (int i = 7681; i < SkidMarkSegments; ++i) AddSkidMark(At(0), At(0), 1, -1, 0);
    ASSERT_TRUE(gSkidMarks.wrapped);
    for (SkidMarkSegment& s : gSkidMarks.segments) s.intensity = 200;
    EXPECT_EQ(FadedSkidIntensity(0), 0);
    EXPECT_EQ(FadedSkidIntensity(256), 100);
    EXPECT_EQ(FadedSkidIntensity(511), int(std::lround(200 * (511.0 / 512))));
    EXPECT_EQ(FadedSkidIntensity(512), 200);
}

TEST(SkidMarks, NodeRanges) {
    struct Case {
        uint16_t node;
        int a, b;
        bool drawn;
    };
    const Case cases[] = {
        {5, 0, 0, true},        {SkidMarkNoNode, 10, 20, true}, {10, 10, 20, true}, {20, 10, 20, false},
        {9, 10, 20, false},     {995, 990, 10, true},           {3, 990, 10, true},  {500, 990, 10, false},
        {10, 990, 10, false},   {990, 990, 10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkidMarkNodeDrawn(c.node, c.a, c.b), c.drawn) << c.node << " in " << c.a << ".." << c.b;
}

TEST(Particles, LimitStepAndRemoval) {
    ClearParticles();
    const uint8_t colour[4] = {200, 200, 200, 255};
    for (int i = 0; i < MaxParticles + 1; ++i) AddParticle(At(i), {0, 0, 0}, One, One, colour, 1000);
    EXPECT_EQ(gParticles.count, MaxParticles) << "the 1025th particle is ignored";
    EXPECT_EQ(gParticles.items[MaxParticles - 1].position.x, (MaxParticles - 1) * One);
    ClearParticles();
    EXPECT_EQ(gParticles.count, 0);

    // A life of 80 ms: removed at the 7th step (age 70 gives r = 1/8 and q = 1024).
    AddParticle(At(0), {0, 0, 0}, One, One, colour, 80);
    for (int step = 1; step <= 6; ++step) {
        UpdateParticles();
        ASSERT_EQ(gParticles.count, 1) << step;
    }
    UpdateParticles();
    EXPECT_EQ(gParticles.count, 0);
}

TEST(Particles, RemovalMovesTheLastIntoThePlaceAndStepsIt) {
    ClearParticles();
    const uint8_t colour[4] = {1, 2, 3, 4};
    AddParticle(At(0), {0, 0, 0}, One, One, colour, 10);          // dies at the first step
    AddParticle(At(5), {100 * One, 0, 0}, One, One, colour, 10000);  // moved into slot 0 and stepped
    UpdateParticles();
    ASSERT_EQ(gParticles.count, 1);
    const Particle& p = gParticles.items[0];
    EXPECT_EQ(p.age, 10);
    // Without wind the effective velocity is v x q, q = (1 - 10 / 10000)^2; moved 0.01 s.
    const double q = std::pow(1 - 0.001, 2);
    EXPECT_NEAR((p.position.x - 5 * One) / 65536.0, 100 * q * 0.01, 2e-3);
}

TEST(Particles, ALifeThatIsNoMultipleOfTheStepStillEnds) {
    ClearParticles();
    const uint8_t colour[4] = {1, 2, 3, 4};
    AddParticle(At(0), {0, 0, 0}, One, One, colour, 15);
    for (int i = 0; i < 5; ++i) UpdateParticles();
    EXPECT_EQ(gParticles.count, 0);
    AddParticle(At(0), {0, 0, 0}, One, One, colour, 0);
    UpdateParticles();
    EXPECT_EQ(gParticles.count, 0) << "a particle without life";
}

TEST(Particles, DriftsTowardsTheWind) {
    ClearParticles();
    World world;
    world.windX = 5.0f;
    world.windY = 0;
    World* saved = gWorldPtr;
    gWorldPtr = &world;
    const uint8_t colour[4] = {1, 2, 3, 4};
    AddParticle(At(0), {0, 0, 0}, One, One, colour, 1000);
    UpdateParticles();
    gWorldPtr = saved;
    // w + (0 - w) q with q = 0.99^2: the wind's share 1 - q of 5 m/s over 0.01 s.
    const double q = 0.99 * 0.99;
    EXPECT_NEAR(gParticles.items[0].position.x / 65536.0, 5 * (1 - q) * 0.01, 1e-4);
    ClearParticles();
}

TEST(Particles, OpacityNearTheCamera) {
    Particle p = {};
    p.colour[3] = 255;
    p.life = 1000;
    gParticleDimming = 0;
    EXPECT_EQ(ParticleAlpha(p, One), -1) << "exactly 1 m in front is not drawn";
    EXPECT_EQ(ParticleAlpha(p, 3 * One), 255);
    // At 1.5 m half the base opacity: 127 x 255 / 256 rounded up.
    EXPECT_EQ(ParticleAlpha(p, One + One / 2), (127 * 255 + 255) / 256);
    gParticleDimming = 1.0f;
    EXPECT_EQ(ParticleAlpha(p, 3 * One), (159 * 255 + 255) / 256);
    gParticleDimming = 0;
    p.age = 500;  // half its life gone
    EXPECT_EQ(ParticleAlpha(p, 3 * One), (128 * 255 + 255) / 256);
}

class SceneDrawing : public NullEngine {};

// Segment edges across the view at `ahead` metres in front of the camera (which looks along +y from the origin).
FixedVec3 LeftAt(int ahead) { return {-One, ahead * One, 0}; }
FixedVec3 RightAt(int ahead) { return {One, ahead * One, 0}; }

TEST_F(SceneDrawing, SkidMarkStripsAndParticleQuads) {
    MakeDevice();
    ResetCamera();
    gCamera->backward = {0, -One, 0};
    ApplyCameraView();
    SetViewport3D(0, 0, 800, 600, 0, 0, 2.0f, 1);
    ClearSkidMarks();
    int p = AddSkidMark(LeftAt(5), RightAt(5), 1, -1, 0);
    p = AddSkidMark(LeftAt(6), RightAt(6), 1, p, 0);
    p = AddSkidMark(LeftAt(7), RightAt(7), 1, p, 0);
    AddSkidMark(LeftAt(8), RightAt(8), 1, -1, 0);  // a second mark of one segment: no quad
    // Marks out of sight send nothing: one behind the camera and one beyond the far plane.
    p = AddSkidMark(LeftAt(-10), RightAt(-10), 1, -1, 0);
    p = AddSkidMark(LeftAt(-11), RightAt(-11), 1, p, 0);
    p = AddSkidMark(LeftAt(100000), RightAt(100000), 1, -1, 0);
    p = AddSkidMark(LeftAt(100001), RightAt(100001), 1, p, 0);
    state_->ClearRecord();
    DrawSkidMarks(0, 0);
    auto draws = state_->Find(gfx::NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->draw.indices.size(), 2u * 2 * 3) << "two quads";
    EXPECT_EQ(draws[0]->draw.vertexCount, 3u * 2) << "the three edges of the strip in view";

    ClearParticles();
    const uint8_t colour[4] = {10, 20, 30, 255};
    AddParticle({0, 10 * One, 0}, {0, 0, 0}, One, One, colour, 1000);   // 10 m ahead: drawn
    AddParticle({0, One / 2, 0}, {0, 0, 0}, One, One, colour, 1000);    // 0.5 m ahead: too near
    AddParticle({0, -10 * One, 0}, {0, 0, 0}, One, One, colour, 1000);  // behind
    state_->ClearRecord();
    DrawParticles();
    draws = state_->Find(gfx::NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->draw.indices.size(), 6u) << "one quad";
    ClearParticles();
    ClearSkidMarks();
}

// A mark's newest segment is stretched as the wheel goes on (from its third segment): a strip that began behind
// the camera and was stretched into view is drawn, and the segment after it starts from the stretched edge.
TEST_F(SceneDrawing, SkidMarkStretchedIntoViewIsDrawn) {
    MakeDevice();
    ResetCamera();
    gCamera->backward = {0, -One, 0};
    ApplyCameraView();
    SetViewport3D(0, 0, 800, 600, 0, 0, 2.0f, 1);
    ClearSkidMarks();
    int p = AddSkidMark(LeftAt(-12), RightAt(-12), 1, -1, 0);
    p = AddSkidMark(LeftAt(-11), RightAt(-11), 1, p, 0);
    const int head = AddSkidMark(LeftAt(-10), RightAt(-10), 1, p, 0);
    state_->ClearRecord();
    DrawSkidMarks(0, 0);
    EXPECT_TRUE(state_->Find(gfx::NullCall::DrawIndexedPrimitive).empty()) << "all behind the camera";
    ASSERT_EQ(AddSkidMark(LeftAt(5), RightAt(5), 1, head, 0), head) << "the head is stretched, not followed";
    state_->ClearRecord();
    DrawSkidMarks(0, 0);
    auto draws = state_->Find(gfx::NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->draw.indices.size(), 2u * 3) << "the stretched quad from behind into view";
    ClearSkidMarks();
}

}  // namespace
