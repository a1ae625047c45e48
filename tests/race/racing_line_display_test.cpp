#include <gtest/gtest.h>

#include <cmath>

#include "race/ai_knowledge.h"
#include "race/racing_line_display.h"

namespace {

// A straight line of nodes 10 m apart along y (direction +y, normal up), each with its curvature.
AIKnowledge Line(std::initializer_list<float> curvatures) {
    AIKnowledge k;
    int i = 0;
    for (float c : curvatures) {
        KnowledgeNode n;
        n.position = {0, int32_t(i * 10 * 65536), 65536};
        n.curvature = c;
        n.length = 10;
        k.nodes.push_back(n);
        ++i;
    }
    return k;
}

float Distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

TEST(RacingLineDisplay, ColoursShowBrakingAcceleratingAndCoasting) {
    const struct {
        uint8_t brake, throttle;
        uint32_t colour;
    } cases[] = {
        {0, 0, 0x60FFFF00u},     // yellow
        {255, 0, 0x60FF0000u},   // full braking: red
        {55, 0, 0x60FFC800u},    // light braking: red with green 200
        {0, 255, 0x6000FF00u},   // full throttle: green
        {0, 100, 0x609BFF00u},   // part throttle: green with red 155
        {10, 100, 0x60FFF500u},  // braking wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(RacingLineColour(c.brake, c.throttle), c.colour) << int(c.brake) << " " << int(c.throttle);
}

// Half a metre wide across the line, centred on the node, at the node's height; one point per node on a straight.
TEST(RacingLineDisplay, RibbonIsHalfAMetreWideAcrossTheLine) {
    AIKnowledge k = Line({0, 0, 0, 0});
    std::vector<RibbonPoint> ribbon;
    BuildRacingLineRibbon(k, 1, 3, false, ribbon);
    ASSERT_EQ(ribbon.size(), size_t(3));
    for (size_t i = 0; i < ribbon.size(); ++i) {
        const RibbonPoint& p = ribbon[i];
        EXPECT_NEAR(Distance(p.left, p.right), 0.5f, 1e-5f);
        EXPECT_NEAR(p.left[0], -0.25f, 1e-5f);  // normal up crossed with +y points to -x: the left
        EXPECT_NEAR(p.right[0], 0.25f, 1e-5f);
        EXPECT_NEAR(p.left[1], 10.0f * float(i + 1), 1e-4f);
        EXPECT_NEAR(p.left[2], 1.0f, 1e-5f);
        EXPECT_EQ(p.colour, 0x60FFFF00u);
    }
}

// Bends get blended points: round((|c1| + |c2|) x length x 0.5 x 33.333336) between two nodes.
TEST(RacingLineDisplay, BendsGetBlendedPointsByTheirCurvature) {
    const struct {
        float c1, c2;
        size_t extra;
    } cases[] = {{0.0f, 0.0f, 0}, {0.01f, 0.01f, 3}, {0.02f, -0.01f, 5}, {0.0f, 0.006f, 1}, {0.1f, 0.1f, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c1);
        AIKnowledge k = Line({c.c1, c.c2});
        std::vector<RibbonPoint> ribbon;
        BuildRacingLineRibbon(k, 0, 1, false, ribbon);
        EXPECT_EQ(ribbon.size(), 2 + c.extra);
    }
}

// A closed line wraps from the last node to the first; an open one stops at its end.
TEST(RacingLineDisplay, ClosedLinesWrapAndOpenLinesStop) {
    AIKnowledge k = Line({0, 0, 0, 0, 0});
    std::vector<RibbonPoint> ribbon;
    BuildRacingLineRibbon(k, 3, 1, true, ribbon);
    ASSERT_EQ(ribbon.size(), size_t(4));  // nodes 3, 4, 0, 1
    EXPECT_NEAR(ribbon[2].left[1], 0.0f, 1e-5f);
    EXPECT_NEAR(ribbon[3].left[1], 10.0f, 1e-5f);
    BuildRacingLineRibbon(k, 3, 1, false, ribbon);
    EXPECT_EQ(ribbon.size(), size_t(2));  // nodes 3, 4
    BuildRacingLineRibbon(k, 0, 7, true, ribbon);
    EXPECT_TRUE(ribbon.empty());  // no such node
}
