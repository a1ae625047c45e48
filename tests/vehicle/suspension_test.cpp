#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/wheel.h"

namespace {

float Length3(FloatVec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Distance2(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

// A front-right double-arm corner: lower arm 0.35 m, upper arm 0.28 m, upright 0.12 m (half of the pivot span).
struct Corner {
    Axle axle;
    Wheel wheel;
    explicit Corner(int type, float side = 1) {
        axle.tyreRadius = 0.31f;
        axle.uprightOffset = 0.03f;
        axle.armLength = 0.35f;
        axle.secondArmLength = 0.28f;
        axle.uprightLength = 0.12f;
        axle.uprightLean = 0.1f;
        wheel.suspensionType = uint8_t(type);
        wheel.side = side;
        wheel.geometry = {0.7f * side, 1.3f, 0};
        wheel.lowerArmPivot = {0.25f * side, 1.3f, 0.1f};
        wheel.upperArmPivot = {0.32f * side, 1.3f, 0.34f};
        wheel.upperMount = {0.55f * side, 1.25f, 0.6f};
        wheel.instantCentreDirection = {-side, 0, 0.2f};
        wheel.baseSpinDirection[0] = 0;
        wheel.baseSpinDirection[1] = side;
        wheel.baseArmAngle = 0;
        wheel.baseHeight = 0.3f;
        wheel.suspensionAxis = {0, 0.1f, 0.995f};
    }
};

}  // namespace

TEST(Suspension, SliderMovesTheAttachmentAlongItsAxis) {
    for (int type : {1, 2, 5}) {
        Corner c(type);
        c.wheel.compression = 0.05f;
        c.wheel.bend = 0.01f;
        c.wheel.UpdateGeometry(c.axle);
        EXPECT_FLOAT_EQ(c.wheel.attachmentOffset.x, 0.7f);
        EXPECT_FLOAT_EQ(c.wheel.attachmentOffset.y, 1.3f + 0.06f * 0.1f);
        EXPECT_FLOAT_EQ(c.wheel.attachmentOffset.z, 0.3f + 0.06f * 0.995f);
    }
    Corner fixed(0);
    fixed.wheel.compression = 0.05f;
    fixed.wheel.UpdateGeometry(fixed.axle);
    EXPECT_FLOAT_EQ(fixed.wheel.attachmentOffset.z, 0.3f);
}

TEST(Suspension, ArmsKeepTheirLengthsAndTheAxesStayUnit) {
    for (int type : {3, 4}) {
        for (float side : {-1.0f, 1.0f}) {
            for (float s : {-0.05f, 0.0f, 0.04f, 0.09f}) {
                Corner c(type, side);
                Wheel& w = c.wheel;
                w.compression = s;
                w.UpdateGeometry(c.axle);
                const FloatVec3& a = w.attachmentOffset;
                const FloatVec3& k = w.steeringAxis;
                float u = c.axle.uprightLength;
                // Lower arm end: the attachment less u along the steering axis (for two arms the attachment is
                // the middle of an upright 2u long).
                float ex = a.x - u * k.x, ez = a.z - u * k.z;
                EXPECT_NEAR(Distance2(ex, ez, w.lowerArmPivot.x, w.lowerArmPivot.z), c.axle.armLength, 1e-5f)
                    << type << " " << side << " " << s;
                if (type == 4) {
                    float ux = a.x + u * k.x, uz = a.z + u * k.z;
                    EXPECT_NEAR(Distance2(ux, uz, w.upperArmPivot.x, w.upperArmPivot.z), c.axle.secondArmLength,
                                1e-5f);
                    EXPECT_NEAR(Distance2(ux, uz, ex, ez), 2 * u * std::cos(c.axle.uprightLean), 1e-5f);
                }
                EXPECT_NEAR(Length3(k), 1.0f, 1e-5f);
                EXPECT_NEAR(Length3(w.spinAxis), 1.0f, 1e-5f);
                EXPECT_NEAR(Length3(w.suspensionAxis), 1.0f, 1e-5f);
                // The spin axis is square to the steering axis's x-z direction.
                EXPECT_NEAR(w.spinAxis.x * k.x + w.spinAxis.z * k.z, 0.0f, 1e-5f);
                // The centre offset is the radius away from the upright.
                EXPECT_NEAR(Length3(w.centreOffset), std::hypot(0.31f, 0.03f), 1e-5f);
            }
        }
    }
}

TEST(Suspension, DoubleArmsThatCannotCloseKeepThePreviousAxes) {
    Corner c(4);
    Wheel& w = c.wheel;
    w.UpdateGeometry(c.axle);
    FloatVec3 attachment = w.attachmentOffset, steering = w.steeringAxis, spin = w.spinAxis;
    FloatVec3 centre = w.centreOffset, force = w.suspensionAxis;
    // A bent upper arm too short to reach the upright.
    w.armBends[1] = 0.2f;
    w.UpdateGeometry(c.axle);
    EXPECT_EQ(w.attachmentOffset.x, attachment.x);
    EXPECT_EQ(w.attachmentOffset.z, attachment.z);
    EXPECT_EQ(w.steeringAxis.x, steering.x);
    EXPECT_EQ(w.spinAxis.z, spin.z);
    EXPECT_EQ(w.centreOffset.x, centre.x);
    EXPECT_EQ(w.suspensionAxis.z, force.z);
    // Straightened again, the geometry solves once more.
    w.armBends[1] = 0;
    w.compression = 0.03f;
    w.UpdateGeometry(c.axle);
    EXPECT_NE(w.attachmentOffset.z, attachment.z);
}

TEST(Suspension, ForceAxisWithoutAnInstantCentreIsSquareToTheArm) {
    // Arm and steering axis lined up (|C| <= 0.001): the force axis is square to the arm.
    Corner c(3);
    Wheel& w = c.wheel;
    w.baseArmAngle = 0;
    w.lowerArmPivot = {0.35f, 1.3f, 0.1f};
    w.upperMount = {0.7f, 1.3f, 0.6f};
    w.compression = 0;
    w.UpdateGeometry(c.axle);
    EXPECT_NEAR(w.suspensionAxis.x, 0.0f, 1e-6f);
    EXPECT_NEAR(w.suspensionAxis.z, 1.0f, 1e-6f);
}
