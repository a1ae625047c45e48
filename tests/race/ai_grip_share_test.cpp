// The share of its tyres' grip the planner lets a car use in a bend: the rule on cars made in code, and for two
// roster cars against what the physics step holds on a circle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../bench/ai_reference.h"
#include "core/car_tables.h"
#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "support/car_world.h"
#include "vehicle/tyre_curve.h"

namespace {

// A car of a tonne on 1.5 m tracks with even weight, springs and anti-roll bars of a road car.
KnowledgeCapability EvenCar(float comHeight) {
    KnowledgeCapability k;
    k.mass = 1000;
    k.rearShare = 0.5f;
    k.rearSpan = k.frontSpan = 1.5f;
    k.comHeight = comHeight;
    k.rearRollStiffness = k.frontRollStiffness = 40000;
    return k;
}

// Load moving onto the outer wheels costs grip: none without it, more the higher the car and the softer its
// springs, and more when one axle takes it all than when both share it. However good its tyres, no car holds
// more than its tipping point, g x half track / centre of mass height.
TEST(AIGripShare, TheShareFallsWithTheLoadTheBendMovesOntoTheOuterWheels) {
    BuildTyreCurves();
    EXPECT_FLOAT_EQ(SteadyBendGripShare(EvenCar(0), 1, 1), 1.0f);
    float previous = 1;
    for (float height : {0.25f, 0.45f, 0.65f, 0.85f}) {
        SCOPED_TRACE(height);
        const float share = SteadyBendGripShare(EvenCar(height), 1, 1);
        EXPECT_LT(share, previous);
        EXPECT_GT(share, 0.3f);
        previous = share;
        // Better tyres move more load at their limit and keep a smaller share of it.
        EXPECT_LT(SteadyBendGripShare(EvenCar(height), 1.4f, 1.4f), share);
        KnowledgeCapability soft = EvenCar(height);
        soft.rearRollStiffness = soft.frontRollStiffness = 15000;
        EXPECT_LT(SteadyBendGripShare(soft, 1, 1), share);
        KnowledgeCapability rearBar = EvenCar(height);
        rearBar.rearRollStiffness = 80000;
        rearBar.frontRollStiffness = 0.001f;
        EXPECT_LT(SteadyBendGripShare(rearBar, 1, 1), share);
        KnowledgeCapability wide = EvenCar(height);
        wide.rearSpan = wide.frontSpan = 1.8f;
        EXPECT_GT(SteadyBendGripShare(wide, 1, 1), share);
    }
    for (float grip : {1.0f, 1.5f, 3.0f}) {
        KnowledgeCapability tall = EvenCar(1.6f);
        tall.rearSpan = tall.frontSpan = 1.2f;
        const float tip = 9.81f * 0.6f / 1.6f;
        EXPECT_LE(SteadyBendGripShare(tall, grip, grip) * grip * 9.81f, tip) << grip;
    }
    // Without springs the car is rigid: it does not lean, and the axles take the load as they carry the weight.
    KnowledgeCapability rigid = EvenCar(0.45f);
    rigid.rearRollStiffness = rigid.frontRollStiffness = 0;
    EXPECT_GT(SteadyBendGripShare(rigid, 1, 1), SteadyBendGripShare(EvenCar(0.45f), 1, 1));
    EXPECT_LT(SteadyBendGripShare(rigid, 1, 1), 1.0f);
}

// The planned steady bend of a tall heavy pickup and of a low light single-seater against the best sideways
// acceleration each holds for half a second on a 30 m circle, driven by the test driver as the pace reference
// measures it. A single share for both left the first planning 8 % beyond its grip (it ran wide) and the second
// 19 % short of it. The plan may not exceed the circle by more than 6 %: beyond what a car holds it leaves the
// road. It may fall 12 % short: the rule counts the load transfer's cost as the driver's grip trust sees it (a
// tyre slid 1.3 times past its peak), while the test driver lifts only at 1.5 times, and its half-second figure
// scatters by several per cent from circle to circle.
TEST(AIGripShare, PlannedSteadyBendIsWhatTheCarHoldsOnACircle) {
    for (const char* code : {"BRG", "TSJ"}) {
        SCOPED_TRACE(code);
        const int model = CarIndexFromCode(code);
        ASSERT_GE(model, 0);
        constexpr double Radius = 30;
        const float held = ai_reference::MeasureFlatCircle(model, Radius).lateral;
        ASSERT_GT(held, 0.0f);
        std::unique_ptr<Car> car = ai_reference::WarmCar(model);
        ASSERT_TRUE(car);
        AIKnowledge k;
        k.Allocate(1);
        k.ComputeCapability(*car);
        KnowledgeNode& n = k.nodes[0];
        n.curvature = float(1 / Radius);
        n.length = 1;
        k.PlanSpeeds(false, 1.0f, -1, true, nullptr);
        const float planned = n.targetSpeed * n.targetSpeed / float(Radius);
        EXPECT_LE(planned, 1.06f * held);
        EXPECT_GE(planned, 0.88f * held);
        gPhysicsServices.world = nullptr;
    }
    ResetCarTestState();
}

// The plan's downforce on each axle is the winged car's own (its wings at their setup angle), levered onto the axles
// where each wing acts: with one wing alone, the axles' shares balance its moment about the other axle (the law of
// the lever), so a front wing ahead of the front axle presses it by more than the wing's force and lifts the rear,
// and a rear wing behind the rear axle does the same the other way round.
TEST(AIDownforce, EachWingPressesTheAxlesAsItsLeverSays) {
    const int model = CarIndexFromCode("HLQ");
    ASSERT_GE(model, 0);
    ResetCarTestState();
    std::unique_ptr<Car> car = ai_reference::WarmCar(model);
    ASSERT_TRUE(car);
    float rearY = 0, frontY = 0;
    int nr = 0, nf = 0;
    for (int i = 0; i < car->wheelCount; ++i)
        (car->wheels[i].axleIndex == 1 ? frontY : rearY) += car->wheels[i].geometry.y,
            ++(car->wheels[i].axleIndex == 1 ? nf : nr);
    ASSERT_GT(nr * nf, 0);
    rearY /= float(nr);
    frontY /= float(nf);
    const float wheelbase = frontY - rearY;
    for (int wing = 0; wing < 2; ++wing) {
        SCOPED_TRACE(wing == 0 ? "rear wing alone" : "front wing alone");
        uint32_t flags[4];
        for (int e = 0; e < 4; ++e) {
            flags[e] = car->aero[e].flags;
            if (e != wing) car->aero[e].flags &= ~1u;
        }
        const Car& alone = *car;
        const float down = -alone.StraightAheadLift(wing);  // N per (m/s)^2
        ASSERT_GT(down, 0.0f) << "the wing presses the car down";
        AIKnowledge k;
        k.ComputeCapability(alone);
        const KnowledgeCapability& c = k.cap;
        const float front = c.frontDownforce * c.mass * (1 - c.rearShare), rear = c.rearDownforce * c.mass * c.rearShare;
        EXPECT_NEAR(front + rear, down, 1e-3f * down);
        EXPECT_NEAR(front * wheelbase, down * (alone.aero[wing].position.y - rearY), 1e-3f * down * wheelbase);
        if (wing == 1) {
            EXPECT_GT(front, down);
            EXPECT_LT(rear, 0.0f);
        } else {
            EXPECT_GT(rear, down);
            EXPECT_LT(front, 0.0f);
        }
        for (int e = 0; e < 4; ++e) car->aero[e].flags = flags[e];
    }
    ResetCarTestState();
}

// The driver's sign of a car close to tipping over (its lighter side carrying under TippingLoadShare of the load,
// when its grip trust stops growing) against the car's own body on a 60 m circle, the speed rising until it rolls
// over or slides off: a tall four-wheel-drive estate, which rolls over, shows it a second or more before its body
// leans past 45 degrees; a low single-seater, which slides first, never shows it while it holds the circle.
TEST(AIGripShare, ACarAboutToTipOverShowsItBeforeItRolls) {
    constexpr double Radius = 60;
    struct Case {
        const char* code;
        bool rolls;
    } cases[] = {{"VKT", true}, {"TSJ", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int model = CarIndexFromCode(c.code);
        ASSERT_GE(model, 0);
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
        {
            ai_reference::CircleDrive drive(model, Radius);
            ASSERT_TRUE(drive.car);
            Car& car = *drive.car;
            int shown = -1, rolled = -1;
            for (int step = 0; step < 20000 && rolled < 0; ++step) {
                ASSERT_GE(drive.driver->Drive(car), 0);
                StepCar(car);
                if (step < 300) continue;  // settling at the start
                drive.driver->cruiseSpeed += 0.005f;
                const bool onCircle = std::fabs(drive.Distance() - Radius) < 2;
                if (shown < 0 && onCircle && LighterSideLoadShare(car) < TippingLoadShare) shown = step;
                if (car.orientation.m[2][2] < std::cos(0.25f * float(M_PI))) rolled = step;
                if (!onCircle && !c.rolls) break;
            }
            std::printf("%s: tipping shown at step %d, body past 45 degrees at %d (-1: never)\n", c.code, shown, rolled);
            if (c.rolls) {
                ASSERT_GE(rolled, 0) << "the car did not roll over";
                ASSERT_GE(shown, 0) << "it rolled over without warning";
                EXPECT_GE(rolled - shown, 100);
            } else {
                EXPECT_LT(rolled, 0);
                EXPECT_LT(shown, 0) << "a car that slides showed tipping at step " << shown;
            }
        }
        gPhysicsServices.world = nullptr;
    }
    ResetCarTestState();
}

}  // namespace
