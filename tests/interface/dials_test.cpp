// The dial and the level bars as recorded 2D geometry: arc ends, needle directions, bar heights and caps.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "interface/dials.h"
#include "interface/font_file.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/recording_backend.h"
#include "interface/text_draw.h"
#include "support/recording_draw_sink.h"

namespace {

class Dials : public ::testing::Test {
protected:
    void SetUp() override {
        SetConfigDefaults();
        savedBackend_ = gTextBackend;
        savedSink_ = gInterfaceDrawSink;
        gTextBackend = &backend_;
        gInterfaceDrawSink = &sink_;
        savedImage_ = gCharImages[DialSolidImage];
        gCharImages[DialSolidImage].fontPage = 0;
        gCharImages[DialSolidImage].leftU = 0.25f;
        gCharImages[DialSolidImage].rightU = 0.5f;
        gCharImages[DialSolidImage].topV = 0.0f;
        gCharImages[DialSolidImage].bottomV = 0.5f;
        savedPage_ = gFont.pageMaterial[0];
        gFont.pageMaterial[0] = 7;
        gText.imagePage = -1;
        gText.widthFactor = 1.0f;
    }
    void TearDown() override {
        gTextBackend = savedBackend_;
        gInterfaceDrawSink = savedSink_;
        gCharImages[DialSolidImage] = savedImage_;
        gFont.pageMaterial[0] = savedPage_;
    }
    RecordingBackend backend_;
    RecordingDrawSink sink_;
    TextBackend* savedBackend_ = nullptr;
    InterfaceDrawSink* savedSink_ = nullptr;
    CharacterImage savedImage_;
    int savedPage_ = -1;
};

TEST_F(Dials, ArcOfTwentyStepsAndTwoNeedles) {
    DialRecord d;
    d.first = 100;   // full scale: the left end of the arc
    d.second = -100;  // its negative: the right end
    d.fullScale = 100;
    DrawDial(d, 0.0f);
    ASSERT_EQ(backend_.batches.size(), 1u);
    const RecordedBatch& b = backend_.batches[0];
    EXPECT_EQ(b.material, 7);
    ASSERT_EQ(b.quads.size(), 22u);  // 20 arc steps, then the two needles
    const float cy = 1.1f - 0.19f;
    // The arc's first outer corner at -0.1 pi, its last at +0.1 pi, on radius 1.1 about (0, cy).
    const RecordedVertex& first = b.vertices[size_t(b.quads[0][0])];
    EXPECT_NEAR(first.x, std::sin(-0.1 * M_PI) * 1.1, 1e-5);
    EXPECT_NEAR(first.y, cy - std::cos(-0.1 * M_PI) * 1.1, 1e-5);
    const RecordedVertex& last = b.vertices[size_t(b.quads[19][1])];
    EXPECT_NEAR(last.x, std::sin(0.1 * M_PI) * 1.1, 1e-5);
    // Outer points take the image's first u, inner points its second; v is the middle of the image.
    EXPECT_FLOAT_EQ(first.u, 0.25f);
    EXPECT_FLOAT_EQ(b.vertices[size_t(b.quads[0][3])].u, 0.5f);
    EXPECT_FLOAT_EQ(first.v, 0.25f);
    // The second value's needle first, in black, at the right end; then the first value's at the left end.
    const RecordedVertex& n0 = b.vertices[size_t(b.quads[20][0])];
    const RecordedVertex& n1 = b.vertices[size_t(b.quads[21][0])];
    EXPECT_EQ(n0.colour, 0xFF000000u);
    EXPECT_NE(n1.colour, 0xFF000000u);
    EXPECT_NEAR(std::atan2(n0.x, cy - n0.y), 0.1 * M_PI - 0.009424779, 1e-4);
    EXPECT_NEAR(std::atan2(n1.x, cy - n1.y), -0.1 * M_PI - 0.009424779, 1e-4);
    EXPECT_NEAR(std::hypot(n1.x, cy - n1.y), 1.1004, 1e-5);
    EXPECT_FLOAT_EQ(NeedleAngle(5, 0), -0.009424779f);  // a zero full scale leaves the needle at rest
}

TEST_F(Dials, LevelBarsFromRightToLeftWithACapOnlyAtOne) {
    DrawLevelBars(0.5f, 0.0f, 0.999f, 1.0f, 0.9f, 0.8f);
    std::vector<InterfaceVertex> corners;
    std::vector<RecordedInterfaceBatch> batches = sink_.batches;
    if (sink_.batchOpen) batches.push_back(sink_.open);
    for (const RecordedInterfaceBatch& b : batches)
        for (const auto& q : b.quads)
            for (const InterfaceVertex& v : q) corners.push_back(v);
    // Four bars and one cap, four corners each.
    ASSERT_EQ(corners.size(), 20u);
    auto quad = [&](int i) { return &corners[size_t(i) * 4]; };
    // Bar 1: d = 1.0, light green, 0.88 .. 0.90, from 0.65 to 0.8; then its white cap.
    EXPECT_NEAR(quad(0)[0].x, 0.88f, 1e-6);
    EXPECT_NEAR(quad(0)[0].y, 0.65f, 1e-6);
    EXPECT_EQ(quad(0)[0].colour & 0xFFFFFF, 0xA0FFA0u);
    EXPECT_EQ(quad(1)[0].colour & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(quad(1)[2].y, 0.656f, 1e-6);
    // Bar 2: c = 0.999 gets no cap; bar 3: b = 0 has zero height; bar 4: a = 0.5, grey.
    EXPECT_EQ(quad(2)[0].colour & 0xFFFFFF, 0xFA8C78u);
    EXPECT_NEAR(quad(3)[0].y, quad(3)[2].y, 1e-6);
    EXPECT_EQ(quad(3)[0].colour & 0xFFFFFF, 0xA0A0FFu);
    EXPECT_NEAR(quad(4)[0].x, 0.82f, 1e-6);
    EXPECT_NEAR(quad(4)[0].y, 0.725f, 1e-6);
    EXPECT_EQ(quad(4)[0].colour & 0xFFFFFF, 0x949494u);
}

}  // namespace
