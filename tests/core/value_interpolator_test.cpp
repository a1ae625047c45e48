/*
 * Checks an interpolator that carries a value and its rate to a target along a quartic in time.
 * Init sets a resting state, Start fixes the target, duration and coefficients d, e and f, and
 * Advance adds a time step and updates value and rate, so the tests call them in that order.
 */
#include "core/value_interpolator.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ValueInterpolator, InitRestsAndClearZeroes) {
    ValueInterpolator v;
    v.Clear();
    // A stale non-zero value, so the zero expected below proves that Init resets it.
    v.spare = 5.0f;
    v.Init(3.0f, -1.5f);
    EXPECT_EQ(v.value, 3.0f);
    EXPECT_EQ(v.targetValue, 3.0f);
    EXPECT_EQ(v.startValue, 3.0f);
    EXPECT_EQ(v.rate, -1.5f);
    EXPECT_EQ(v.targetRate, -1.5f);
    EXPECT_EQ(v.startRate, -1.5f);
    EXPECT_EQ(v.spare, 0.0f);
    EXPECT_EQ(v.time, 0.0f);
    EXPECT_EQ(v.duration, 0.0f);
    EXPECT_EQ(v.d, 0.0f);
    EXPECT_EQ(v.f, 0.0f);
    v.Clear();
    EXPECT_EQ(v.value, 0.0f);
    EXPECT_EQ(v.rate, 0.0f);
}

TEST(ValueInterpolator, MoveFollowsTheQuarticAndEndsExactly) {
    ValueInterpolator v;
    v.Init(0.0f, 1.0f);
    v.Start(10.0f, 0.0f, 2.0f);
    v.Advance(1.0f);
    // Here d = 27, e = -55.5 and f = 42, so after one second 1 + 27/2 - 55.5/6 + 42/24 = 7.
    EXPECT_FLOAT_EQ(v.value, 7.0f);
    v.spare = 4.0f;
    v.Advance(1.0f);
    EXPECT_EQ(v.value, 10.0f);
    EXPECT_EQ(v.rate, 0.0f);
    EXPECT_EQ(v.spare, 0.0f);
    EXPECT_EQ(v.time, 2.0f);
    // Once time has reached the duration, further steps leave both time and value unchanged.
    v.Advance(5.0f);
    EXPECT_EQ(v.value, 10.0f);
    EXPECT_EQ(v.time, 2.0f);

    ValueInterpolator late;
    late.Init(0.0f, 1.0f);
    late.Start(10.0f, 0.0f, 2.0f);
    // One step past the end must clamp to time 2, not extrapolate the quartic.
    late.Advance(2.5f);
    EXPECT_EQ(late.value, 10.0f);
    EXPECT_EQ(late.time, 2.0f);
}

TEST(ValueInterpolator, MoveMeetsItsEndConditions) {
    struct Case {
        float v0, r0, v, r, t;
    };
    const Case cases[] = {{0, 1, 10, 0, 2}, {-3, 0, 4, 2, 0.5f}, {100, -20, 100, 5, 3}, {1, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        ValueInterpolator v;
        v.Init(c.v0, c.r0);
        v.Start(c.v, c.r, c.t);
        // Polynomials at the end: value and rate reach the targets, the acceleration is zero.
        float t = c.t;
        // d, e and f are the second, third and fourth derivatives at the start, hence the divisors
        // 2, 6 and 24.
        float value = c.v0 + c.r0 * t + v.d * t * t / 2 + v.e * t * t * t / 6 + v.f * t * t * t * t / 24;
        float rate = c.r0 + v.d * t + v.e * t * t / 2 + v.f * t * t * t / 6;
        float acceleration = v.d + v.e * t + v.f * t * t / 2;
        float scale = 1.0f + std::fabs(c.v) + std::fabs(c.v0);
        EXPECT_NEAR(value, c.v, 1e-4f * scale);
        EXPECT_NEAR(rate, c.r, 1e-4f * scale);
        EXPECT_NEAR(acceleration, 0.0f, 1e-3f * scale);

        // Just before the end the advanced state is near the target; at the start it is the start state.
        v.Advance(0.0f);
        EXPECT_FLOAT_EQ(v.value, c.v0);
        EXPECT_FLOAT_EQ(v.rate, c.r0);
        v.Advance(c.t * 0.999f);
        EXPECT_NEAR(v.value, c.v, 1e-2f * scale);
    }
}

TEST(ValueInterpolator, RestartingMidMoveKeepsValueAndRate) {
    ValueInterpolator v;
    v.Init(0.0f, 0.0f);
    v.Start(10.0f, 0.0f, 4.0f);
    v.Advance(1.0f);
    float value = v.value, rate = v.rate;
    EXPECT_GT(rate, 0.0f);
    // The new move begins from the current value and rate, so neither jumps.
    v.Start(-5.0f, 0.0f, 2.0f);
    EXPECT_EQ(v.startValue, value);
    EXPECT_EQ(v.startRate, rate);
    v.Advance(0.0f);
    EXPECT_FLOAT_EQ(v.value, value);
    EXPECT_FLOAT_EQ(v.rate, rate);
}

TEST(ValueInterpolator, ZeroDurationJumpsWithoutNaN) {
    ValueInterpolator v;
    v.Init(2.0f, 1.0f);
    v.Start(8.0f, 0.0f, 0.0f);
    EXPECT_FALSE(std::isnan(v.d) || std::isnan(v.e) || std::isnan(v.f));
    // With no duration, even a zero step completes the move.
    v.Advance(0.0f);
    EXPECT_EQ(v.value, 8.0f);
    EXPECT_EQ(v.rate, 0.0f);
}
