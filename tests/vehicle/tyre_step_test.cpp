/*
 * Puts a wheel into a known state, advances it by sub-steps of the tyre force step and compares
 * the pressure, grip, slip, force and spin it ends with against hand-worked values. A test writes
 * its inputs straight into the wheel, axle or car, then calls Step, which leaves the wheel's place
 * and spin to the test, or Roll, which prescribes the road and tread travel of the sub-step. State
 * carries over from one sub-step to the next, so inputs the step itself changes are written again
 * before each call. The last two tests compare two ways of stepping bit for bit instead of against
 * worked values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "wheel_harness.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;
// r = spin axis x ground normal = -y, l = n x r = +x for the harness wheel.
constexpr FloatVec3 AlongR = {0, -1, 0};
constexpr float Travel = 0.01f;  // m per sub-step: 20 m/s, well above the low-speed threshold

FloatVec3 Scaled(FloatVec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Dot(FloatVec3 a, FloatVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

TEST(TyreStep, PressureFollowsTheIdealGasAndAPunctureLeavesATenth) {
    struct Case {
        float airKelvin;
        bool punctured;
        float expected;
    };
    // The gas law works on absolute pressure: doubling 293.15 K doubles 200000 + 101387, and
    // taking the atmosphere off again leaves 501387. The punctured case is just as hot and still
    // gives 0.1 x 200000, so a puncture overrides the temperature.
    const Case cases[] = {
        {293.15f, false, 200000.0f},
        {586.3f, false, 2 * 200000.0f + 101387.0f},
        {586.3f, true, 20000.0f},
    };
    for (const Case& c : cases) {
        SingleWheel sw;
        sw.SetAirTemperature(c.airKelvin);
        sw.wheel.punctured = c.punctured;
        sw.Step(0);
        EXPECT_NEAR(sw.wheel.pressure, c.expected, 0.5f) << c.airKelvin << " " << c.punctured;
        // The reciprocal follows the pressure found in the same step: 200000 gives 1 / 180000 =
        // 5.56e-6, so the tolerance is about 0.02 % of the value.
        EXPECT_NEAR(sw.wheel.inversePatchStiffness, 1.0f / (c.expected * 0.9f), 1e-9f);
    }
}

TEST(TyreStep, ZoneGripPeaksAtTheOptimumTemperature) {
    const float opt = 343.15f;
    EXPECT_FLOAT_EQ(ZoneGrip(opt, opt), 1.0f);
    // A zone 60 K off the optimum loses a quarter of its grip, whether too hot or too cold.
    EXPECT_FLOAT_EQ(ZoneGrip(opt + 60, opt), 0.75f);
    EXPECT_FLOAT_EQ(ZoneGrip(opt - 60, opt), 0.75f);
    // Far from the optimum the grip nears 0.5 from above without reaching it; together the two
    // checks allow values above 0.5 and up to 0.5001.
    EXPECT_NEAR(ZoneGrip(opt + 6000, opt), 0.5f, 1e-4f);
    EXPECT_GT(ZoneGrip(opt + 6000, opt), 0.5f);

    // Through the reduced step: three zones at the optimum give mu = 3 x grip factor x 0.333.
    const float offsets[] = {0.0f, 60.0f};
    // Paired by index with the offsets: the grip ZoneGrip gives at the optimum and 60 K above it.
    const float grips[] = {1.0f, 0.75f};
    for (int i = 0; i < 2; ++i) {
        SingleWheel sw;
        sw.SetAllTreadTemperatures(opt + offsets[i]);
        sw.Step(0, true);
        float mu = 3 * grips[i] * sw.wheel.gripFactors[1] * 0.333f;
        // The pressure term is 1 at about 260000 and 1.0667 at 200000, so a softer tyre grips
        // better. The wheel's own pressure after the step is used, which keeps this check
        // independent of the air temperature.
        float expected = mu * 960000.06f / (sw.wheel.pressure + 700000.0f);
        EXPECT_NEAR(sw.wheel.pressureGrip, expected, expected * 1e-5f) << offsets[i];
    }
}

TEST(TyreStep, SlipAtThePeakUsesThePeakOfTheCurves) {
    // Longitudinal slip exactly at the peak on firm ground: 1.15; lateral: 0.95.
    for (bool lateral : {false, true}) {
        SingleWheel sw;
        // A first step at rest finds the peak slip for this wheel and load; the second sub-step is
        // then built from it.
        sw.Step(0);
        float peak = sw.wheel.peakSlip;
        // Everything below scales with the peak, so at zero the wheel would roll freely and
        // nothing would be tested.
        ASSERT_GT(peak, 0.001f);
        // For a peak of 0.1 the wheel moves 0.001 sideways per 0.01 forward, a slip of 0.1.
        // Lengthways the tread runs just 5 % faster than the road, because that difference is
        // expected to count twice in the slip.
        if (lateral) sw.Roll({-peak * Travel, -Travel, 0}, Travel);
        else sw.Roll(Scaled(AlongR, Travel), Travel * (1 + peak / 2));
        // The peak must stay where the first step found it, or the slip prepared from it would no
        // longer lie on the peak.
        EXPECT_NEAR(sw.wheel.peakSlip, peak, peak * 1e-5f);
        EXPECT_NEAR(sw.wheel.slip, peak, peak * 1e-3f);
        EXPECT_NEAR(sw.wheel.frictionCoefficient, lateral ? 0.95f : 1.15f, 1e-3f) << lateral;
    }
}

TEST(TyreStep, ForceSigns) {
    struct Case {
        const char* name;
        FloatVec3 move;     // per sub-step
        float treadTravel;  // along r per sub-step
        int alongR;         // sign of force . r
        int alongL;         // sign of force . l
        int torque;         // sign of the drive torque the tyre leaves
    };
    const FloatVec3 roll = Scaled(AlongR, Travel);
    // The tyre pushes against the sliding of its tread over the road. With 0.011 of tread over
    // 0.010 of road the push is forward along r and its reaction slows the wheel, hence the
    // opposite signs of force and torque. The last two cases cover low speed: 0.0005 per sub-step
    // is 1 m/s, once with a locked wheel and once with no road speed at all to relate the slip to.
    const Case cases[] = {
        {"driven wheel", roll, Travel * 1.1f, +1, 0, -1},
        {"braked wheel", roll, Travel * 0.9f, -1, 0, +1},
        {"sliding to +l", {0.001f, -Travel, 0}, Travel, 0, -1, 0},
        {"sliding to -l", {-0.001f, -Travel, 0}, Travel, 0, +1, 0},
        {"locked at walking pace", Scaled(AlongR, 0.0005f), 0.0f, -1, 0, +1},
        {"spinning on the spot", {0, 0, 0}, 0.0005f, +1, 0, -1},
    };
    for (const Case& c : cases) {
        SingleWheel sw;
        for (int i = 0; i < 20; ++i) {
            // The step leaves the tyre's torque in this field, so clearing it each time makes the
            // final value that of the last sub-step.
            sw.wheel.driveTorque = 0;
            sw.Roll(c.move, c.treadTravel);
        }
        const FloatVec3& f = sw.wheel.force;
        float r = Dot(f, AlongR), l = f.x;
        // A dead band turns small leftovers into 0: 1 N for forces, 0.01 for torque. Without it
        // the cases that expect no force along one axis would fail on rounding.
        auto sign = [](float v, float eps) { return v > eps ? 1 : v < -eps ? -1 : 0; };
        EXPECT_EQ(sign(r, 1.0f), c.alongR) << c.name << " r " << r;
        EXPECT_EQ(sign(l, 1.0f), c.alongL) << c.name << " l " << l;
        EXPECT_EQ(sign(sw.wheel.driveTorque, 0.01f), c.torque) << c.name << " torque " << sw.wheel.driveTorque;
        EXPECT_GT(f.z, 0.0f) << c.name;
        EXPECT_EQ(sw.wheel.onGround, 1) << c.name;
    }
}

TEST(TyreStep, BrakeTorqueStopsTheWheelButNeverReversesIt) {
    struct Case {
        float spin, brake, expected;
    };
    // b = brake x h / inertia; inertia 1, h 0.0005.
    const Case cases[] = {
        {5.0f, 1e6f, 0.0f}, {-5.0f, 1e6f, 0.0f}, {5.0f, 2000.0f, 4.0f}, {-5.0f, 2000.0f, -4.0f},
        {1.0f, 2000.0f, 0.0f}, {0.0f, 2000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SingleWheel sw;
        // Without ground no road force acts on the spin, so the brake alone decides the result.
        sw.wheel.groundValid = 0;
        sw.wheel.spinSpeed = c.spin;
        sw.Step(c.brake);
        EXPECT_FLOAT_EQ(sw.wheel.spinSpeed, c.expected) << c.spin << " " << c.brake;
        // The turn of this sub-step uses the spin after braking: 4 rad/s gives 0.002 rad, not
        // 0.0025.
        EXPECT_FLOAT_EQ(sw.wheel.angleIncrement, c.expected * SingleWheel::H);
    }
    // On the road at speed, a locked wheel stays at 0 while the road pushes it.
    SingleWheel sw;
    for (int i = 0; i < 50; ++i) {
        // The attachment is moved by hand because Roll would prescribe the tread travel; here the
        // spin must come out of the step itself.
        sw.attachment.y -= Travel;
        sw.Step(1e6f);
        ASSERT_EQ(sw.wheel.spinSpeed, 0.0f) << i;
    }
}

TEST(TyreStep, TreadWornToTheFloorPuncturesTheTyre) {
    SingleWheel sw;
    // Wear is suspended during catch-up, so it has to be off here.
    sw.car.catchUp = false;
    // The floor is 0.009 of the tyre radius; the zones start a tenth of a micrometre above it so
    // that a short slide reaches it.
    float floor = 0.009f * sw.axle.tyreRadius;
    for (TreadSegment& s : sw.wheel.segments)
        for (TreadZone& z : s.zones) z.thickness = floor + 1e-7f;
    // This has to follow the change of thickness: a zone stores heat, and its core temperature is
    // that heat divided by its thickness among other factors. Thinning the tread afterwards would
    // make it read far hotter.
    sw.SetAllTreadTemperatures(343.15f);
    // Zero tread travel is a locked wheel at 20 m/s, the hardest wear; the loop ends with the
    // sub-step that punctures.
    for (int i = 0; i < 40 && !sw.wheel.punctured; ++i) sw.Roll(Scaled(AlongR, Travel), 0.0f);
    ASSERT_EQ(sw.wheel.punctured, 1);
    int worn = 0;
    for (const TreadSegment& s : sw.wheel.segments)
        for (const TreadZone& z : s.zones) {
            EXPECT_GE(z.thickness, floor);
            // Exact equality is meant: wear stops at the floor value itself. At least one zone
            // must be there, which ties the puncture to wear.
            worn += z.thickness == floor;
        }
    EXPECT_GT(worn, 0);
    // One more step finds the pressure anew with the puncture set.
    sw.Step(0);
    EXPECT_FLOAT_EQ(sw.wheel.pressure, 0.1f * sw.wheel.setPressure);
}

TEST(TyreStep, CatchUpNeitherHeatsNorWears) {
    // The harness car starts with catch-up on, which this first half relies on; the second wheel
    // turns it off.
    SingleWheel sw;
    TreadSegment before[TreadSegmentCount];
    std::copy(std::begin(sw.wheel.segments), std::end(sw.wheel.segments), before);
    for (int i = 0; i < 20; ++i) sw.Roll(Scaled(AlongR, Travel), 0.0f);
    for (int s = 0; s < TreadSegmentCount; ++s)
        for (int z = 0; z < TreadZoneCount; ++z) {
            // Compared without tolerance, since catch-up must leave these values untouched, not
            // merely change them little.
            EXPECT_EQ(sw.wheel.segments[s].zones[z].thickness, before[s].zones[z].thickness);
            EXPECT_EQ(sw.wheel.segments[s].zones[z].coreHeat, before[s].zones[z].coreHeat);
        }
    // The same run without catch-up heats the tread.
    SingleWheel live;
    live.car.catchUp = false;
    for (int i = 0; i < 20; ++i) live.Roll(Scaled(AlongR, Travel), 0.0f);
    // A locked wheel does not turn, so the segment on the ground at the end has taken the heat of
    // the whole slide. Comparing it with the other wheel's start works because both are built
    // alike.
    int seg = live.wheel.ContactSegment(false);
    EXPECT_GT(live.wheel.segments[seg].zones[1].surfaceHeat, before[seg].zones[1].surfaceHeat);
}

TEST(TyreStep, WheelAngleStaysWithin32Pi) {
    SingleWheel sw;
    sw.wheel.groundValid = 0;
    sw.wheel.angle = 32 * Pi - 0.001f;
    sw.wheel.spinSpeed = 100;
    sw.Step(0);
    // The step adds 100 x 0.0005 = 0.05 rad, which overshoots 32 Pi by 0.049. The angle then drops
    // by 64 Pi, 32 whole turns, so the wheel's position does not jump.
    EXPECT_NEAR(sw.wheel.angle, -32 * Pi - 0.001f + 0.05f, 1e-4f);
    // Backwards at 2 rad per sub-step the angle meets the lower limit instead, some fifty times in
    // this loop.
    sw.wheel.spinSpeed = -4000;
    for (int i = 0; i < 5000; ++i) {
        sw.Step(0);
        ASSERT_LE(std::fabs(sw.wheel.angle), 32 * Pi) << i;
    }
}

TEST(TyreStep, ATyreWithoutPressureCarriesLoadButNoFriction) {
    struct Case {
        const char* name;
        float setPressure, patchFactor, airKelvin;
        bool punctured;
    };
    // Three ways to lose the patch spring: a tenth of nothing is nothing, a zero patch factor
    // cancels a healthy 200000, and cold air falls below the atmosphere, 101387 x 150 / 293.15 -
    // 101387 = about -49500.
    const Case cases[] = {
        {"punctured, set pressure 0", 0, 1, 293.15f, true},
        {"patch factor 0", 200000, 0, 293.15f, false},
        {"air below atmospheric pressure", 0, 1, 150.0f, false},
    };
    for (const Case& c : cases) {
        for (bool reduced : {false, true}) {
            // Starts pressed 0.1 deep into the ground, so that there is load to carry even without
            // a patch spring.
            SingleWheel sw(0.1f);
            sw.wheel.setPressure = c.setPressure;
            sw.axle.patchFactor = c.patchFactor;
            sw.wheel.punctured = c.punctured;
            sw.SetAirTemperature(c.airKelvin);
            // Locked and drifting sideways, a tyre with pressure would show friction along both
            // axes.
            for (int i = 0; i < 10; ++i) sw.Roll({0.001f, -Travel, 0}, 0.0f, reduced);
            const FloatVec3& f = sw.wheel.force;
            // Zero stands for "no spring" here; the plain reciprocal would be infinite or
            // negative.
            EXPECT_EQ(sw.wheel.inversePatchStiffness, 0.0f) << c.name;
            EXPECT_EQ(f.x, 0.0f) << c.name << " " << reduced;
            EXPECT_EQ(f.y, 0.0f) << c.name << " " << reduced;
            // Checked separately because an infinite load would pass the comparison with 0 below.
            EXPECT_TRUE(std::isfinite(f.z)) << c.name;
            EXPECT_GT(f.z, 0.0f) << c.name << " " << reduced;
            EXPECT_TRUE(std::isfinite(sw.wheel.spinSpeed)) << c.name;
        }
    }
}

TEST(TyreStep, ReducedSimulationCompressesTheSuspensionQuasiStatically) {
    SingleWheel sw(0.02f);
    sw.Step(0, true);
    EXPECT_NEAR(sw.wheel.compression, 0.02f, 1e-6f);
    // Spring plus weight: 30000 x 0.02 + 9.81 x 15 = 600 + 147.15 = 747.15.
    EXPECT_NEAR(sw.wheel.load, 30000 * sw.wheel.compression + 9.81f * 15, 1e-2f);
    // The tyre counts as rigid in the reduced step: the suspension takes the whole 0.02, and the
    // tyre width serves as the contact length.
    EXPECT_EQ(sw.wheel.deflection, 0.0f);
    EXPECT_EQ(sw.wheel.contactLength, sw.axle.tyreWidth);
    // Lifted clear of the ground the suspension extends again.
    sw.attachment.z += 0.5f;
    sw.Step(0, true);
    // The compression is gone after a single step, since it follows from the position alone with
    // no damped return.
    EXPECT_EQ(sw.wheel.compression, 0.0f);
    EXPECT_EQ(sw.wheel.onGround, 0);
    EXPECT_EQ(sw.wheel.contactLength, 0.0f);
}

TEST(TyreStep, BodyProbePushesTheWheelOutOfAWall) {
    SingleWheel sw;
    sw.wheel.groundValid = 0;
    sw.wheel.bodyProbeValid = 1;
    // A wall facing -x, 2 cm inside the probe point at the tyre's outer side.
    float edge = sw.axle.tyreWidth * 0.5f;
    sw.wheel.bodyProbe.point = {edge - 0.02f, 0, 0};
    sw.wheel.bodyProbe.normal = {-1, 0, 0};
    sw.wheel.bodyProbe.friction = 1.0f;
    sw.Step(0);
    EXPECT_EQ(sw.wheel.bodyContact, 1);
    // N = k p + speed x damping, speed clamped to 4 m/s on the first touch.
    float n = 100000 * 0.02f + 4 * 1000;
    EXPECT_NEAR(sw.contactTotal.x, -n, 1.0f);
    // With the ground switched off the wall is the one contact, and its normal has no upward part.
    EXPECT_EQ(sw.contactTotal.z, 0.0f);
    EXPECT_LT(sw.wheel.force.x, -1000.0f);
    sw.wheel.bodyProbe.point = {edge + 0.02f, 0, 0};
    sw.Step(0);
    EXPECT_EQ(sw.wheel.bodyContact, 0);
    // The stored depth is cleared on leaving the wall, so that the next touch does not take its
    // speed from an old depth.
    EXPECT_EQ(sw.wheel.bodyProbe.previousDepth, 0.0f);
}

TEST(TyreStep, SteeringTorqueComesFromTheFrontAxleOnly) {
    for (int axleIndex : {0, 1}) {
        SingleWheel sw;
        sw.wheel.axleIndex = axleIndex;
        // A tread that keeps up with the road while the wheel drifts sideways gives the lateral
        // force needed for a steering torque.
        for (int i = 0; i < 20; ++i) sw.Roll({0.001f, -Travel, 0}, Travel);
        // Axle index 1 feeds the sink; index 0 must leave it at exactly zero.
        if (axleIndex == 0) { EXPECT_EQ(sw.sink, 0.0f); }
        else EXPECT_NE(sw.sink, 0.0f);
    }
}

TEST(SurfaceKinds, TableRowsAndFallback) {
    // 204 bytes are 17 rows of 12, so the valid kinds run from 0 to 16.
    EXPECT_EQ(sizeof(SurfaceKinds), 204u);
    EXPECT_EQ(GetSurfaceKind(4).drag, 0.3f);
    EXPECT_EQ(GetSurfaceKind(4).loose, 1);
    EXPECT_EQ(GetSurfaceKind(4).dirtAmount, 16);
    EXPECT_EQ(GetSurfaceKind(13).valueA, 0.01f);
    // Kinds just past either end give row 13. Addresses are compared to show that the row itself
    // is returned and not an equal copy.
    EXPECT_EQ(&GetSurfaceKind(17), &SurfaceKinds[13]);
    EXPECT_EQ(&GetSurfaceKind(-1), &SurfaceKinds[13]);
}

TEST(TyreStep, SurfaceDragHoldsAWheelBackOnSand) {
    float pull[2];
    const int kinds[2] = {0, 4};
    for (int i = 0; i < 2; ++i) {
        SingleWheel sw;
        sw.wheel.surfaceKind = kinds[i];
        // The tread travels exactly as far as the road, so there is next to no slip force and the
        // difference between the two kinds comes from the surface.
        for (int s = 0; s < 20; ++s) sw.Roll(Scaled(AlongR, Travel), Travel);
        pull[i] = Dot(sw.wheel.force, AlongR);
    }
    EXPECT_LT(pull[1], pull[0] - 10.0f);
}

// Wheels stepped together share the stages up to their peak slip side by side, four to a block; each must end
// every sub-step with the very bits it gets when it steps alone. The six wheels (two blocks) differ in every
// choice those stages make: steered or not, punctured, without gauge pressure, in the air, leant onto its
// shoulder, another tyre type on loose ground.
TEST(TyreStep, WheelsSteppedTogetherGetTheBitsEachGetsAlone) {
    // Six leaves the second block with two wheels, so a partly filled block is covered too.
    constexpr int Count = 6;
    auto make = [](int kind) {
        auto sw = std::make_unique<SingleWheel>(0.01f + 0.004f * float(kind));
        Wheel& w = sw->wheel;
        sw->car.catchUp = false;  // heating and wear as in a race
        sw->attachment.x = 0.8f * float(kind);
        if (kind == 1 || kind == 4) {
            w.steerAngle = kind == 1 ? 0.2f : -0.35f;
            // Both this axis and the leaning spin axis below have unit length: 0.01 + 0.99 and
            // 0.09 + 0.91.
            w.steeringAxis = {0.1f, 0, 0.99498744f};
        }
        if (kind == 2) w.punctured = 1;
        // The absolute pressure is then -1000, so no air temperature can lift the gauge pressure
        // above zero.
        if (kind == 3) w.setPressure = -AtmosphericPressure - 1000;  // below atmospheric: no patch spring
        if (kind == 4) w.spinAxis = {0.3f, 0, 0.9539392f};           // leant far over: it rides on its shoulder
        if (kind == 5) {
            w.surfaceKind = 4;  // loose
            sw->axle.tyreType = 7;
        }
        return sw;
    };
    std::unique_ptr<SingleWheel> together[Count], alone[Count];
    for (int i = 0; i < Count; ++i) {
        together[i] = make(i);
        alone[i] = make(i);
    }
    // A yawed and slightly rolled car.
    const FloatMat3 orientation = {{{0.8f, -0.6f, 0}, {0.59f, 0.7866667f, 0.18f}, {-0.108f, -0.144f, 0.9836f}}};
    // Each route adds into its own sums. Float addition depends on its order, so equal bits also
    // mean that the block route adds the wheels' shares in wheel order.
    float sinkTogether = 0, sinkAlone = 0;
    FloatVec3 totalTogether = {0, 0, 0}, totalAlone = {0, 0, 0};
    // Patterns are compared because == takes +0 and -0 for equal and never matches a NaN with
    // itself.
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    for (int step = 0; step < 40; ++step) {
        // This holds for sub-steps 9, 19, 29 and 39, so wheel 0 also ends the run in the air; the
        // closing checks look at other wheels.
        const bool inAir = step % 10 == 9;  // one wheel leaves the ground now and then
        TyreStepWheel tyres[Count];
        for (int i = 0; i < Count; ++i) {
            for (SingleWheel* sw : {together[i].get(), alone[i].get()}) {
                sw->attachment.y -= 0.01f;
                // The tread runs 0.0105 per 0.01 of road, a driven wheel with 5 % excess.
                // Increment and spin are set together so that they agree.
                sw->wheel.angleIncrement = 0.0105f / sw->axle.tyreRadius;
                sw->wheel.spinSpeed = sw->wheel.angleIncrement / SingleWheel::H;
                if (i == 0) sw->wheel.groundValid = !inAir;
                sw->car.contactForceTotal = sw == together[i].get() ? &totalTogether : &totalAlone;
            }
            // Brake torque and extra force grow with the index, from 0 to 250 and from 0 to -50,
            // so values swapped between wheels would show.
            tyres[i] = {&together[i]->wheel, &together[i]->axle, together[i]->attachment, 50.0f * float(i),
                        {0, 0, -10.0f * float(i)}};
        }
        // One car serves the whole group, whereas a lone wheel brings its own; both must hold the
        // same settings for the bits to agree.
        TyreForceSteps(tyres, Count, orientation, &sinkTogether, SingleWheel::H, 1.0f / SingleWheel::H,
                       SingleWheel::Gravity, together[0]->car, false);
        for (int i = 0; i < Count; ++i) {
            SingleWheel& sw = *alone[i];
            sw.wheel.TyreForceStep(sw.axle, orientation, sw.attachment, 50.0f * float(i), &sinkAlone, SingleWheel::H,
                                   1.0f / SingleWheel::H, SingleWheel::Gravity, sw.car, {0, 0, -10.0f * float(i)},
                                   false);
        }
        for (int i = 0; i < Count; ++i) {
            const Wheel& a = together[i]->wheel;
            const Wheel& b = alone[i]->wheel;
            const float pairs[][2] = {
                {a.force.x, b.force.x},         {a.force.y, b.force.y},         {a.force.z, b.force.z},
                {a.forcePoint.x, b.forcePoint.x}, {a.forcePoint.y, b.forcePoint.y}, {a.forcePoint.z, b.forcePoint.z},
                {a.patch.x, b.patch.x},         {a.patch.y, b.patch.y},         {a.patch.z, b.patch.z},
                {a.centreMemory.x, b.centreMemory.x}, {a.centreMemory.z, b.centreMemory.z},
                {a.pressure, b.pressure},       {a.inversePatchStiffness, b.inversePatchStiffness},
                {a.camberCosine, b.camberCosine}, {a.deflection, b.deflection}, {a.load, b.load},
                {a.slip, b.slip},               {a.spinSpeed, b.spinSpeed},     {a.angle, b.angle},
                {a.compression, b.compression}, {a.suspensionVelocity, b.suspensionVelocity},
                {a.zoneLoads[0], b.zoneLoads[0]}, {a.zoneLoads[1], b.zoneLoads[1]}, {a.zoneLoads[2], b.zoneLoads[2]},
                {a.frictionLimit, b.frictionLimit}, {a.frictionCoefficient, b.frictionCoefficient},
                {a.peakSlip, b.peakSlip},       {a.loosePeakSlip, b.loosePeakSlip},
                {a.contactLength, b.contactLength}, {a.pressureGrip, b.pressureGrip},
                {a.driveTorque, b.driveTorque}, {a.cappedSlip, b.cappedSlip},
            };
            // The run stops at the first difference, since the wheels feed their state forward and
            // all later values would drift apart too.
            for (size_t p = 0; p < std::size(pairs); ++p)
                ASSERT_EQ(bits(pairs[p][0]), bits(pairs[p][1])) << "wheel " << i << " value " << p << " step " << step;
            for (int t = 0; t < TreadSegmentCount; ++t) {
                const TreadSegment& x = a.segments[t];
                const TreadSegment& y = b.segments[t];
                const float tread[][2] = {
                    {x.zones[0].coreHeat, y.zones[0].coreHeat}, {x.zones[1].coreHeat, y.zones[1].coreHeat},
                    {x.zones[2].coreHeat, y.zones[2].coreHeat}, {x.zones[0].surfaceHeat, y.zones[0].surfaceHeat},
                    {x.zones[2].thickness, y.zones[2].thickness}, {x.innerWallHeat, y.innerWallHeat},
                    {x.outerWallHeat, y.outerWallHeat},       {x.dirt, y.dirt},
                };
                for (size_t p = 0; p < std::size(tread); ++p)
                    ASSERT_EQ(bits(tread[p][0]), bits(tread[p][1]))
                        << "wheel " << i << " segment " << t << " value " << p << " step " << step;
            }
        }
        ASSERT_EQ(bits(sinkTogether), bits(sinkAlone)) << "step " << step;
    }
    // The cases did what they were meant to: a spring-less tyre, a wheel in the air, loaded wheels on the ground.
    EXPECT_EQ(together[3]->wheel.inversePatchStiffness, 0.0f);
    EXPECT_GT(together[2]->wheel.load, 0.0f);
    EXPECT_GT(together[4]->wheel.load, 0.0f);
    // 0.866 is the cosine of 30 degrees; the lean set above starts from 0.954.
    EXPECT_GT(std::fabs(together[4]->wheel.camberCosine), 0.866f);
    EXPECT_NE(together[1]->wheel.force.x, 0.0f);
    EXPECT_GT(together[5]->wheel.load, 0.0f);
    EXPECT_EQ(together[5]->wheel.loosePeakSlip, 2.0f * together[5]->wheel.peakSlip);
}

// The drivetrain keeps the tyre step's per-step values from a step's first sub-step: a wheel stepped so gets the
// bits of one whose values are found every sub-step, also when its surface, brake torque, set pressure and extra
// force change between steps (five sub-steps each here).
TEST(TyreStep, KeptValuesAreFoundAgainOnEveryStepsFirstSubStep) {
    SingleWheel kept, fresh;
    for (SingleWheel* sw : {&kept, &fresh}) sw->car.catchUp = false;
    // The caller owns these values and must keep them for all sub-steps of a step; the flag passed
    // with them says when to fill them anew.
    TyreLaneConstants constants = {};
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    for (int subStep = 0; subStep < 60; ++subStep) {
        // Sixty sub-steps make 12 steps, enough for the cycles of 2, 3 and 4 used below to meet in
        // all their combinations.
        const int step = subStep / 5;
        const bool first = subStep % 5 == 0;
        // Inputs change here and nowhere else within a step: a change on a later sub-step would
        // reach the fresh wheel but not the kept values.
        if (first) {
            for (SingleWheel* sw : {&kept, &fresh}) {
                sw->wheel.surfaceKind = step % 3 == 2 ? 4 : 0;  // loose now and then
                // The wheel holds its grip factor apart from the surface kind, so both have to be
                // changed together.
                sw->wheel.gripFactors[1] = gTyreSurfaceGrip[0][sw->wheel.surfaceKind];
                sw->wheel.setPressure = 150000.0f + 20000.0f * float(step % 4);
            }
        }
        const float brake = 40.0f * float(step % 3);
        const FloatVec3 extra = {0, 0, -50.0f * float(step % 2)};
        for (SingleWheel* sw : {&kept, &fresh}) {
            sw->attachment.y -= Travel;
            // The tread covers 95 % of the road travel, so both wheels run with braking slip.
            sw->wheel.angleIncrement = 0.95f * Travel / sw->axle.tyreRadius;
            sw->wheel.spinSpeed = sw->wheel.angleIncrement / SingleWheel::H;
        }
        const TyreStepWheel one{&kept.wheel, &kept.axle, kept.attachment, brake, extra};
        TyreForceSteps(&one, 1, kept.orientation, &kept.sink, SingleWheel::H, 1.0f / SingleWheel::H,
                       SingleWheel::Gravity, kept.car, false, &constants, first);
        // This route is given no kept values and therefore finds them on each sub-step.
        fresh.Step(brake, false, extra);
        const Wheel& a = kept.wheel;
        const Wheel& b = fresh.wheel;
        const float pairs[][2] = {{a.force.x, b.force.x},     {a.force.y, b.force.y},   {a.force.z, b.force.z},
                                  {a.pressure, b.pressure},   {a.slip, b.slip},         {a.spinSpeed, b.spinSpeed},
                                  {a.frictionCoefficient, b.frictionCoefficient},     {a.load, b.load},
                                  {a.suspensionVelocity, b.suspensionVelocity},       {a.driveTorque, b.driveTorque},
                                  {a.segments[0].dirt, b.segments[0].dirt}};
        for (size_t p = 0; p < std::size(pairs); ++p)
            ASSERT_EQ(bits(pairs[p][0]), bits(pairs[p][1])) << "value " << p << " sub-step " << subStep;
    }
    // The loose steps ran on loose ground: the tyre picked up dirt there.
    float dirt = 0;
    for (const TreadSegment& s : kept.wheel.segments) dirt += s.dirt;
    EXPECT_GT(dirt, 0.0f);
}
