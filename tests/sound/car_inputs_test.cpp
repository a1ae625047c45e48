// What the sound source reads of a car: the touched byte and the hull points that touch a surface, with the
// speed each slides at from the car's motion.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/contact_points.h"
#include "sound/car_sound_source.h"
#include "vehicle/car.h"

namespace {

TEST(CarSoundInputs, TouchingHullPointsBecomeScrapesWithTheirSlidingSpeed) {
    Car car;
    ASSERT_TRUE(car.AllocatePoints(4, 0));
    // Point 0 on a hard surface at the right side, point 1 free, point 2 on a soft surface at the left rear,
    // point 3 touching nothing.
    car.points[0].local = {1.0f, 0.0f, 0.0f};
    car.points[0].state = 2;
    car.points[0].surfaceKind = 1;
    car.points[1].local = {-1.0f, 0.0f, 0.0f};
    car.points[2].local = {-0.5f, -2.0f, 0.0f};
    car.points[2].state = 1;
    car.points[2].surfaceKind = 2;
    car.points[3].state = 1;
    // Driving at 3 m/s along y while yawing left at 1 rad/s: a point at r slides at v + w x r.
    car.velocity = {0.0f, 3.0f, 0.0f};
    car.angularVelocity = {0.0f, 0.0f, 1.0f};
    CarSoundInputs in;
    ReadCarSoundInputs(car, in);
    ASSERT_EQ(in.contactCount, 2);
    EXPECT_FLOAT_EQ(in.contacts[0].across, 1.0f);
    EXPECT_EQ(in.contacts[0].kind, 1);
    EXPECT_NEAR(in.contacts[0].speed, 4.0f, 1e-5f);  // (0, 3 + 1, 0)
    EXPECT_FLOAT_EQ(in.contacts[1].across, -0.5f);
    EXPECT_EQ(in.contacts[1].kind, 0);
    // w x (-0.5, -2, 0) = (2, -0.5, 0): (2, 2.5, 0)
    EXPECT_NEAR(in.contacts[1].speed, std::sqrt(4.0f + 6.25f), 1e-5f);
    EXPECT_FALSE(in.touched);
    car.touched = 1;
    ReadCarSoundInputs(car, in);
    EXPECT_TRUE(in.touched);
}

}  // namespace
