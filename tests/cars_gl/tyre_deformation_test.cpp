// A tyre's profile deformed against the ground for one ring: the tread pulled onto the plane, the sidewalls
// bulging by what was pulled in, the lateral deflection fading from the ground to the top of the tyre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/tyre_profile.h"

namespace {

// W 0.2 m, aspect 0.5, rim 0.2 m: R = 0.3 m; square shoulders, so the crown points 3 and 4 reach R and the
// shoulder points 2 and 5 stand 0.02 W lower.
WheelDescriptionData Tyre() {
    WheelDescriptionData d;
    d.tyreWidth = 0.2f;
    d.aspectRatio = 0.5f;
    d.rimRadius = 0.2f;
    d.rimWidth = 0.15f;
    BuildTyreProfile(d, 0.0f, nullptr, false, false);
    EXPECT_TRUE(BuildWheelProfile(d, nullptr, false, false, false));
    return d;
}

std::vector<ProfilePoint> Deformed(const WheelDescriptionData& d, float h0, float acrossRadial, float shift) {
    std::vector<ProfilePoint> q(d.points, d.points + d.firstRimPoint);
    RingPlane plane;
    plane.h0 = h0;
    plane.acrossRadial = acrossRadial;
    DeformTyreRing(d, plane, shift, q.data());
    return q;
}

// The axle 0.28 m above flat ground: the ring pointing down has its tread clipped to 0.28 m from the axle; the
// deepest tread point (the crown, 2 cm in) pushes the sidewalls out by 1 cm and in by 1.4 cm.
TEST(TyreDeformation, TheTreadIsPulledOntoTheGroundAndTheSidewallsBulge) {
    const WheelDescriptionData d = Tyre();
    ASSERT_NEAR(d.tyreRadius, 0.3f, 1e-6);
    const std::vector<ProfilePoint> q = Deformed(d, 0.28f, -1.0f, 0.0f);
    for (int j = 2; j <= 5; ++j) {
        EXPECT_NEAR(q[size_t(j)].distance, std::min(d.points[j].distance, 0.28f), 1e-6) << j;
        EXPECT_FLOAT_EQ(q[size_t(j)].lateral, d.points[j].lateral) << j;
    }
    const float P = 0.02f;  // R - 0.28
    EXPECT_NEAR(q[1].lateral, d.points[1].lateral - 0.5f * P, 1e-6);
    EXPECT_NEAR(q[1].distance, d.points[1].distance - 0.3f * P, 1e-6);
    EXPECT_NEAR(q[6].lateral, d.points[6].lateral + 0.5f * P, 1e-6);
    EXPECT_NEAR(q[6].distance, d.points[6].distance - 0.3f * P, 1e-6);
    for (int j : {8, 10}) {
        EXPECT_NEAR(q[size_t(j)].lateral, -0.1f - 0.5f * P, 1e-6) << j;
        EXPECT_NEAR(q[size_t(j)].distance, d.points[8].distance - 0.7f * P, 1e-6) << j;
    }
    for (int j : {9, 11}) {
        EXPECT_NEAR(q[size_t(j)].lateral, 0.1f + 0.5f * P, 1e-6) << j;
        EXPECT_NEAR(q[size_t(j)].distance, d.points[9].distance - 0.7f * P, 1e-6) << j;
    }
    // The beads stay on the rim.
    for (int j : {0, 7}) EXPECT_EQ(std::memcmp(&q[size_t(j)], &d.points[j], sizeof(ProfilePoint)), 0) << j;
    // The bulged sidewall point 1 faces along its neighbours 0 and 8, a unit normal.
    const float a = -(q[8].distance - q[0].distance), b = q[8].lateral - q[0].lateral;
    EXPECT_NEAR(q[1].normal[0], a / std::hypot(a, b), 1e-5);
    EXPECT_NEAR(q[1].normal[1], b / std::hypot(a, b), 1e-5);
}

// The ring pointing up is 0.28 m above the axle plus its own reach off the ground: nothing touches, nothing moves.
TEST(TyreDeformation, ARingClearOfTheGroundKeepsItsShape) {
    const WheelDescriptionData d = Tyre();
    const std::vector<ProfilePoint> q = Deformed(d, 0.28f, 1.0f, 0.0f);
    for (int j = 0; j < d.firstRimPoint; ++j)
        EXPECT_EQ(std::memcmp(&q[size_t(j)], &d.points[j], sizeof(ProfilePoint)), 0) << j;
}

// A deflection of 1 cm: the crown touching the ground moves the whole centimetre, the crown at the top (2R above
// the ground) not at all, and halfway up half of it; sidewalls take 0.3 and 0.7 of it.
TEST(TyreDeformation, TheLateralDeflectionFadesTowardsTheTop) {
    const WheelDescriptionData d = Tyre();
    struct Case {
        float acrossRadial;  // the ring's radial direction against the ground normal
        float crownShift;    // expected at point 3, whose height is 0.3 + 0.3 acrossRadial
    };
    for (const Case& c : {Case{-1.0f, 0.01f}, Case{1.0f, 0.0f}, Case{0.0f, 0.005f}}) {
        const std::vector<ProfilePoint> q = Deformed(d, 0.3f, c.acrossRadial, 0.01f);
        EXPECT_NEAR(q[3].lateral - d.points[3].lateral, c.crownShift, 1e-6) << c.acrossRadial;
        EXPECT_NEAR(q[3].distance, d.points[3].distance, 1e-6) << "touching is not penetrating";
        const float h1 = 0.3f + c.acrossRadial * d.points[1].distance;
        EXPECT_NEAR(q[1].lateral - d.points[1].lateral, 0.3f * (0.6f - h1) / 0.6f * 0.01f, 1e-6) << c.acrossRadial;
        const float h9 = 0.3f + c.acrossRadial * d.points[9].distance;
        EXPECT_NEAR(q[9].lateral - d.points[9].lateral, 0.7f * (0.6f - h9) / 0.6f * 0.01f, 1e-6) << c.acrossRadial;
    }
}

}  // namespace
