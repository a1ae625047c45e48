// The ground probe of a car's shadows against flat pieces of ground made in code: what is hit, the contact
// shadow's tone by the car's height above the ground, the receivers, and the projector records of the slots.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/light_projectors.h"
#include "scene/car_shadow_receivers.h"
#include "vehicle/car.h"
#include "world/world_object.h"

namespace {

constexpr int32_t M = 65536;

// A level square of ground: a segment crossing its height inside its rectangle hits it there.
class Ground : public LodWorldObject {
public:
    Ground(int32_t x0, int32_t x1, int32_t y0, int32_t y1, float z, int kind = 3) : LodWorldObject(0, 0), z_(z), kind_(kind) {
        boundsMinX = x0, boundsMaxX = x1, boundsMinY = y0, boundsMaxY = y1;
        sphereCentre = {(x0 + x1) / 2, (y0 + y1) / 2, int32_t(z * M)};
        sphereRadius = M;
    }
    int TestSegment(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState*) const override {
        const double top = (double(a.z) - v.z) / M, bottom = a.z / double(M);
        if (!(top >= z_ && bottom <= z_)) return 0;
        const int32_t depth = int32_t((z_ - bottom) * M);  // back from the segment's end
        if (depth <= hit.hitDepth) return 0;
        hit.hitDepth = depth;
        hit.hitPoint = {a.x, a.y, int32_t(std::lround(z_ * M))};
        return 1;
    }
    bool Load(BinaryStream&, int) override { return true; }
    void Write(BinaryStream&, int) const override {}
    int GetKind() const override { return kind_; }
    void BuildLod(int, int) override {}

private:
    float z_;
    int kind_;
};

ShadowProbe Probe(float carHeightAboveOrigin) {
    ShadowProbe p;
    p.point = {0, 0, int32_t(carHeightAboveOrigin * M)};
    p.height = 1.2f;  // K: T = 0.3996 m
    p.light = {0.6f, 0.0f, 0.8f};
    p.reach = p.point.z + int32_t(1.2f * M);
    p.radius = 3 * M;
    return p;
}

TEST(CarShadowProbe, OverEmptyGroundNothingIsCastAndTheListsStay) {
    Ground away(10 * M, 20 * M, -M, M, 0.0f);
    WorldObject* nearby[] = {&away};
    CarShadowState s;
    s.projected = s.contact = true;
    s.light.count = 3;
    EXPECT_FALSE(ProbeCarShadow(s, nearby, 1, Probe(0.0f), nullptr));
    EXPECT_FALSE(s.projected);
    EXPECT_FALSE(s.contact);
    EXPECT_EQ(s.light.count, 3);
}

// The tone by the height c above the hit, T = 0.333 K: g up to T / 2, then linearly to 1 at T, nothing from T.
TEST(CarShadowProbe, TheContactShadowFadesWithHeight) {
    const double T = 1.2 * 0.333;
    struct Case {
        double c;
        int lightingMode;
        bool contact;
        double tone;
    };
    for (const Case& k : {Case{0.0, 0, true, 0.6}, Case{T / 2, 0, true, 0.6}, Case{0.75 * T, 0, true, 0.8},
                          Case{0.0, 2, true, 0.4}, Case{0.75 * T, 2, true, 0.7}, Case{T + 0.001, 0, false, 0}}) {
        Ground ground(-5 * M, 5 * M, -5 * M, 5 * M, 0.0f);
        WorldObject* nearby[] = {&ground};
        CarShadowState s;
        ShadowProbe p = Probe(float(k.c));
        p.lightingMode = k.lightingMode;
        ASSERT_TRUE(ProbeCarShadow(s, nearby, 1, p, nullptr)) << k.c;
        EXPECT_FLOAT_EQ(s.groundHeight, 0.0f);
        EXPECT_EQ(s.contact, k.contact) << k.c;
        if (k.contact) {
            EXPECT_NEAR(s.tone, k.tone, 2e-4) << k.c << " mode " << k.lightingMode;
            // Its light lies 2c + K below the ground under the probe.
            EXPECT_NEAR(s.contactPoint.z, -(2 * k.c + 1.2), 2e-4);
        }
        // The projected shadow only outside lighting mode 2, its light 100 m along the light from the hit.
        EXPECT_EQ(s.projected, k.lightingMode != 2);
        if (s.projected) {
            EXPECT_NEAR(s.lightPoint.x, 60.0f, 1e-3);
            EXPECT_NEAR(s.lightPoint.z, 80.0f, 1e-3);
        }
        EXPECT_EQ(s.light.count, 1);
        EXPECT_EQ(s.bodyCasts, 1);
    }
}

// The higher of two surfaces under the car is its ground; receivers must pass the object mask and reach below the
// car's top; without a receiver there is no contact shadow.
TEST(CarShadowProbe, TheTopSurfaceIsTheGroundAndTheMaskPicksTheReceivers) {
    Ground low(-5 * M, 5 * M, -5 * M, 5 * M, -0.5f, 3), high(-5 * M, 5 * M, -5 * M, 5 * M, 0.1f, 4);
    Ground above(-5 * M, 5 * M, -5 * M, 5 * M, 5.0f, 3);  // a bridge far over the car: out of the ray
    WorldObject* nearby[] = {&low, &high, &above};
    uint8_t mask[256] = {};
    mask[4] = 2;
    CarShadowState s;
    ShadowProbe p = Probe(0.1f);
    p.objectMask = mask;
    p.maskBit = 2;
    ASSERT_TRUE(ProbeCarShadow(s, nearby, 3, p, nullptr));
    EXPECT_NEAR(s.groundHeight, 0.1f, 1e-4);
    ASSERT_EQ(s.light.count, 1);
    EXPECT_EQ(s.light.objects[0], &high);
    EXPECT_TRUE(s.contact);
    ASSERT_EQ(s.shadow.count, 1) << "the shadow receivers start as the light receivers";
    mask[4] = 1;
    ASSERT_TRUE(ProbeCarShadow(s, nearby, 3, p, nullptr));
    EXPECT_EQ(s.light.count, 0);
    EXPECT_FALSE(s.contact);
    EXPECT_FALSE(s.projected);
    // Without a mask every object reaching below the car's top (1.3 m) receives: the bridge does not.
    ASSERT_TRUE(ProbeCarShadow(s, nearby, 3, Probe(0.1f), nullptr));
    EXPECT_EQ(s.light.count, 2);
    EXPECT_FALSE(s.light.Holds(&above));
}

// The slot's projector and the receivers' bits: the contact kind lights the light receivers with the tone's grey,
// the projected kind the shadow receivers, turned against the light.
TEST(CarShadowProbe, ASlotMarksItsReceiversAndFillsItsProjector) {
    Ground a(-5 * M, 5 * M, -5 * M, 5 * M, 0.0f), b(-5 * M, 5 * M, -5 * M, 5 * M, -0.2f);
    CarShadowState s;
    s.light.count = 1, s.light.objects[0] = &a;
    s.shadow.count = 2, s.shadow.objects[0] = &a, s.shadow.objects[1] = &b;
    s.tone = 0.6f;
    s.contactPoint = {1, 2, -1.2f};
    s.lightPoint = {60, 0, 80};
    s.groundHeight = 0.25f;
    Car car;
    EXPECT_TRUE(SetLightBit(car, s, 5, 1, false));
    EXPECT_EQ(a.lightMask, 1u << 5);
    EXPECT_EQ(b.lightMask, 0u);
    const LightProjector& contact = gProjectors[5];
    EXPECT_EQ(contact.kind, 1);
    EXPECT_EQ(contact.colour[0], 153);  // 0.6 x 255
    EXPECT_FLOAT_EQ(contact.position[2], -1.2f);
    EXPECT_FLOAT_EQ(contact.baseHeight, 0.25f);
    EXPECT_EQ(contact.casterCount, 0) << "no silhouette without a device";
    EXPECT_TRUE(SetLightBit(car, s, 0, 0, true));
    EXPECT_EQ(a.lightMask, (1u << 5) | 1u);
    EXPECT_EQ(b.lightMask, 1u);
    const LightProjector& projected = gProjectors[0];
    EXPECT_EQ(projected.kind, 0);
    EXPECT_EQ(projected.allPoints, 1);
    EXPECT_NEAR(projected.direction[0], -1.0f, 1e-6);
    EXPECT_NEAR(projected.direction[1], 0.0f, 1e-6);
    EXPECT_FALSE(SetLightBit(car, s, MaxProjectors, 0, false));
    EXPECT_FALSE(SetLightBit(car, s, -1, 1, false));
}

}  // namespace
