/*
 * Turns one step's control record and car state into clutch, throttle, brake, handbrake, steering
 * and lamp values. The pedal functions run in sequence and share CarControls and the Engine: a
 * target is built from the pedal and the aids, moved there at a limited rate, and then overridden
 * by cuts or floors that take effect at once. Timers, the ABS reference and the traction factor
 * carry over between steps, so the call order decides whether a function sees this step's value or
 * the last one's. Traction control then scales the finished throttle, while steering is integrated
 * separately.
 */
#include "vehicle/car_controls.h"

#include <algorithm>
#include <cmath>

#include "vehicle/engine.h"
#include "vehicle/wheel.h"

namespace {

constexpr float DegToRad = 3.14159265358979323846f / 180.0f;
constexpr float AbsFallRate = 2.0f * 9.81f;  // m/s^2: the ABS reference falls at most by 2 g
constexpr float AbsMinReference = 5.0f;      // m/s
constexpr float BrakeHelpMinSpeed = 5.0f;    // m/s
constexpr float BrakeHelpTime = 0.2f;        // s

float Pedal(uint16_t value) { return float(value) * PedalScale; }

// Stops at exactly 0, which the callers rely on because they test their timers with != 0.
float CountDown(float timer, float dt) { return std::max(0.0f, timer - dt); }

bool InNeutral(const ControlInputs& in) { return in.gear == 1; }

}  // namespace

// The sign flips: word 0 gives plus full lock, 0x8000 gives zero, and 0xFFFF falls just short of
// minus full lock.
float ConvertSteerInput(uint16_t word, uint8_t maxLockDegrees) {
    return -(float(int32_t(word) - 0x8000) / 32768.0f) * float(maxLockDegrees) * DegToRad;
}

float MoveTowards(float value, float target, float maxStep) {
    // The slack lets five steps of 0.2 cover 0..1 exactly despite rounding.
    constexpr float Slack = 1e-6f;
    if (target > value + maxStep + Slack) return value + maxStep;
    if (target < value - maxStep - Slack) return value - maxStep;
    return target;
}

void BeginClutchShaping(CarControls& c, const ControlInputs& in, const Engine& engine, float dt) {
    // While the engine stays this slow the timer is reloaded each step, so the clutch remains
    // fully open until the engine recovers.
    if (in.autoClutch && !InNeutral(in) && engine.speed < 0.75f * engine.idleSpeed)
        c.shiftClutchTimer = in.shiftTime;
    float clutch = Pedal(in.controls.clutch);
    if (c.shiftClutchTimer != 0) {
        // Fully open for the first half of the gear change, closing linearly over the second half.
        float half = in.shiftTime * 0.5f;
        // With a shiftTime of 0.2, a timer of 0.15 gives 1 and 0.05 gives 0.5. A shiftTime of 0
        // takes the first branch, so there is no division by zero.
        float f = c.shiftClutchTimer >= half ? 1.0f : c.shiftClutchTimer / half;
        clutch = std::max(clutch, f);
        c.shiftClutchTimer = CountDown(c.shiftClutchTimer, dt);
    }
    c.clutchTarget = clutch;
}

// Reads the handbrake and clutch pedal left by the previous step, so it has to run before
// FinishClutchShaping moves the pedal.
void ApplyHandbrake(CarControls& c, const ControlInputs& in, const Engine& engine) {
    // A parked car keeps its handbrake on after the lever is released.
    if (in.stopped && c.handbrake > 0.1f && (InNeutral(in) || engine.clutchPedal > 0.9f))
        c.handbrake = 1.0f;
    else
        c.handbrake = Pedal(in.controls.handbrake);
}

void FinishClutchShaping(CarControls& c, const ControlInputs& in, Engine& engine) {
    float clutch = c.clutchTarget;
    if (in.autoClutch && !InNeutral(in) && in.clutchSideSpeed < 1.1f * engine.speed) {
        float idle = engine.idleSpeed;
        // Engine speed at which the clutch is fully closed; more throttle raises it. The floor of
        // 1.5 times idle keeps the range below positive whenever idle is above zero.
        float m = std::max(Pedal(in.controls.throttle) * engine.maxNetTorqueSpeed * 0.667f, 1.5f * idle);
        float f;
        if (engine.speed - idle < 0.25f * idle) {
            f = 1.0f;
        } else {
            // With idle 100 and no throttle, m is 150 and the range 25, so an engine speed of 140
            // leaves the clutch 0.4 open.
            float range = m - 1.25f * idle;
            if (range > 0)
                f = std::clamp(1.0f - (engine.speed - 1.25f * idle) / range, 0.0f, 1.0f);
            else
                f = 0.0f;  // no idle speed: nothing to protect
        }
        clutch = std::max(clutch, f);
    }
    c.clutchTarget = clutch;
    engine.clutchPedal = MoveTowards(engine.clutchPedal, clutch, PedalRate);
}

void ShapeThrottle(CarControls& c, const ControlInputs& in, Engine& engine, float dt) {
    float t = 0;
    if (engine.running && engine.speed < engine.idleSpeed && engine.idleSpeed > 0)
        t = 1.0f - engine.speed / engine.idleSpeed;
    // The larger of idle throttle and pedal is taken, not their sum. At 80 with an idle speed of
    // 100, the idle part is 0.2.
    t = std::min(std::max(t, Pedal(in.controls.throttle)), 1.0f);

    if (in.speedLimit != 0) {
        float limit = float(in.speedLimit) * KmhToMs;
        // Throttle fades out over the last eighth below the limit: for 72 km/h (20 m/s) it starts
        // at 17.5 m/s and is halved at 18.75.
        float band = limit * 0.125f;
        if (in.speed > limit - band) t = std::max(0.0f, t * (1.0f - (in.speed - limit + band) / band));
    }

    engine.throttle = MoveTowards(engine.throttle, t, PedalRate);
    // The cut skips the pedal rate and drops the throttle at once. Afterwards the throttle climbs
    // back from 0 by at most PedalRate a step.
    if (c.throttleCutTimer != 0) {
        engine.throttle = 0;
        c.throttleCutTimer = CountDown(c.throttleCutTimer, dt);
    }
    // Lasts until the engine has slowed to the speed that the road speed implies, however long
    // that takes.
    if (c.upshiftThrottleCut) {
        if (engine.speed <= in.engineSpeedAtRoadSpeed)
            c.upshiftThrottleCut = 0;
        else
            engine.throttle = 0;
    }
    // Placed after the cuts so that a blip can still open the throttle. It starts at 0.5 and fades
    // with the timer: 0.1 s left of 0.2 gives 0.25.
    if (c.blipTimer != 0) {
        if (in.blipTime > 0) engine.throttle = std::max(engine.throttle, c.blipTimer / in.blipTime * 0.5f);
        c.blipTimer = CountDown(c.blipTimer, dt);
    }
    c.savedThrottle = engine.throttle;
}

void ShapeBrake(CarControls& c, const ControlInputs& in, Engine& engine, const Wheel* wheels, int wheelCount,
                float dt) {
    float b = Pedal(in.controls.brake);
    if (in.brakeHelp && !in.isRemote) {
        CheckBrakeHelp(c, wheels, wheelCount, in.speed);
        if (c.brakeLimitTimer != 0) {
            // The cap falls from 1.0 at 0.2 s left through about 0.67 at 0.1 s towards 0.333. Once
            // the timer runs out, CheckBrakeHelp may start it again on the next step.
            b = std::min(b, c.brakeLimitTimer * 0.667f / 0.2f + 0.333f);
            c.brakeLimitTimer = CountDown(c.brakeLimitTimer, dt);
        }
    }
    c.brake = MoveTowards(c.brake, b, PedalRate);

    bool hold = in.isRemote ? in.remoteHoldBrake != 0 : in.holdBrake != 0;
    if (hold) {
        // Applied after the pedal rate, so the hold bites at once; reloading the shift timer opens
        // the clutch from the next BeginClutchShaping.
        c.brake = std::max(c.brake, in.stopped ? 0.125f : 0.5f);
        if (in.isRemote || in.pitState != 4) c.shiftClutchTimer = in.shiftTime;
    }

    // tcFactor still holds the previous step's result here, so this aid stays out when traction
    // control has just been cutting the throttle.
    if ((in.aidFlags & 4) && c.tcFactor == 1.0f && in.engineBrakingReduction != 0 && in.gear >= 2 &&
        engine.clutchPedal < 0.05f) {
        float torque = engine.TorqueAt(engine.speed);
        float friction = engine.FrictionTorqueAt(engine.speed);
        // Friction 40, torque 200 and a reduction of 50 percent give a throttle floor of 0.1. The
        // test avoids dividing by a torque near zero.
        if (torque > 1.0f)
            engine.throttle =
                std::max(engine.throttle, std::fabs(friction * float(in.engineBrakingReduction) * 0.01f / torque));
    }
    // Saved again because the engine-braking floor may have raised the throttle since
    // ShapeThrottle stored it.
    c.savedThrottle = engine.throttle;

    if (in.absEnabled) UpdateAbs(c, wheels, wheelCount, dt);

    if (in.vehicleClass != VehicleClassF1) c.brakeLamp = c.brake >= 0.05f ? 1 : 0;
    c.reversingLamp = in.gear == 0 ? 1 : 0;
    c.signalLamp = in.controls.signal != 0 ? 1 : 0;
}

// An axle stays marked unless one of its wheels is on the ground with slip below twice its
// loose-surface peak. One marked axle is enough to start the limit, and a running limit is not
// restarted.
void CheckBrakeHelp(CarControls& c, const Wheel* wheels, int wheelCount, float speed) {
    if (c.brakeLimitTimer != 0 || speed <= BrakeHelpMinSpeed) return;
    wheelCount = std::clamp(wheelCount, 0, ControlWheelLimit);
    bool marked[2] = {true, true};
    for (int i = 0; i < wheelCount; ++i) {
        const Wheel& w = wheels[i];
        if (w.onGround && std::fabs(w.slip) < 2.0f * w.loosePeakSlip) marked[w.axleIndex == 0 ? 0 : 1] = false;
    }
    if (wheelCount > 0 && !marked[0] && !marked[1]) return;
    c.brakeLimitTimer = BrakeHelpTime;
}

void UpdateAbs(CarControls& c, const Wheel* wheels, int wheelCount, float dt) {
    wheelCount = std::clamp(wheelCount, 0, ControlWheelLimit);
    // An exact test works because MoveTowards returns the target itself on its last step.
    if (c.brake == 0) {
        c.absReference = 0;
        for (uint8_t& r : c.absRelease) r = 0;
        return;
    }
    // The slow decay keeps a usable speed when all wheels lock together; any faster wheel lifts
    // the reference again just below.
    if (c.absReference != 0) c.absReference = std::max(0.0f, c.absReference - AbsFallRate * dt);
    for (int i = 0; i < wheelCount; ++i)
        c.absReference = std::max(c.absReference, std::fabs(wheels[i].spinSpeed * wheels[i].absRadius));
    for (int i = 0; i < wheelCount; ++i) {
        float tread = std::fabs(wheels[i].spinSpeed * wheels[i].absRadius);
        // With a reference of 30 m/s, a wheel under 24 m/s is released fully. Once it recovers,
        // the release fades by 20 a call and is gone after five.
        if (c.absReference > AbsMinReference && tread < 0.8f * c.absReference)
            c.absRelease[i] = 100;
        else if (c.absRelease[i] != 0)
            c.absRelease[i] = uint8_t(std::max(0, c.absRelease[i] - 20));
    }
}

bool TractionControlMayAct(CarControls& c, const ControlInputs& in, const Engine& engine) {
    c.tcFactor = 1.0f;
    if (!(in.aidFlags & 1) || in.tcOffRemote) return false;
    // Requiring the pedal as well as the shaped throttle keeps idle throttle or a blip alone from
    // bringing traction control in.
    if (engine.throttle > 0.1f && Pedal(in.controls.throttle) > 0.1f && engine.coupled > 1.0f &&
        engine.clutchPedal < 0.5f && in.speed > float(in.tcMinSpeed))
        return true;
    for (uint8_t& b : c.extraBrake) b = 0;
    return false;
}

void TractionControl(CarControls& c, const ControlInputs& in, Engine& engine, const Wheel* wheels, int wheelCount,
                     float savedThrottle) {
    wheelCount = std::clamp(wheelCount, 0, ControlWheelLimit);
    // A target of 100 gives lo 1.1 and hi 1.15, so a ratio of 1.125 halves the throttle. With a
    // target of 0 both are 1, and any excess takes the full cut without dividing by zero.
    float s = float(in.tcSlipTarget) * 0.001f;
    float lo = 1.0f + s;
    float hi = 1.0f + 1.5f * s;

    float w = 0;
    for (int i = 0; i < wheelCount; ++i)
        if (!wheels[i].driven) w = std::max(w, wheels[i].spinSpeed);
    // Without an undriven wheel turning forwards there is no road-speed reference, so the throttle
    // is left as it is.
    if (w <= 0.001f || engine.coupled == 0) return;

    float r = in.tractionRatioFactor * engine.speed / (w * engine.coupled);
    if (r <= lo) return;
    float f = r <= hi ? (r - lo) / (hi - lo) : 1.0f;
    float minSpeed = float(in.tcMinSpeed);
    // Fades the cut in above the minimum speed: with a minimum of 10 m/s, 12 m/s applies 0.4 of
    // it. TractionControlMayAct has already ensured that the speed exceeds the minimum.
    if (in.speed < 1.5f * minSpeed && minSpeed > 0) f *= (in.speed - minSpeed) / (0.5f * minSpeed);
    c.tcFactor = 1.0f - f;
    // Scales the saved throttle, not the current one, so repeated sub-steps do not compound the
    // cut.
    engine.throttle = (1.0f - f) * savedThrottle;
}

void SteeringStep(CarControls& c, const ControlInputs& in, float h) {
    float lock = float(in.maxSteeringLock) * DegToRad;
    if (in.vehicleClass == VehicleClassBike && in.speed > 2.0f) {
        // Balance law: steer into the lean to hold the bike up, towards the rider's wish.
        float rr = in.rollRate;
        // The gain falls with speed, for example 0.5 at 25 m/s; the 2 m/s threshold above keeps
        // both divisions by speed well away from zero.
        float k = 2.5f / std::sqrt(in.speed);
        float previous = c.previousRollRate;
        c.previousRollRate = rr;
        float wish = lock > 0 ? 2.0f * c.steerTarget / lock : 0.0f;
        float rollAcceleration = h > 0 ? (rr - previous) / h : 0.0f;
        c.steerAngle += k * (in.rightAxisZ - rr * k - k * k * rollAcceleration * 0.5f - wish) * 0.01f / in.speed;
        c.steerAngle = std::clamp(c.steerAngle, -lock, lock);
    } else {
        // A spring and damper pull the angle towards the target, with the tyre torque added. The
        // rate is updated first and the angle then uses the new rate.
        if (in.steeringInertia > 0) {
            float torque = (in.interpolatedTarget - c.steerAngle) * in.steeringStiffness -
                           (c.steerRate - c.steerTargetRate) * in.steeringDamping + c.steerTorque;
            c.steerRate += h * torque / in.steeringInertia;
        }
        c.steerAngle += h * c.steerRate;
        if (c.steerAngle > lock || c.steerAngle < -lock) {
            c.steerAngle = std::clamp(c.steerAngle, -lock, lock);
            // Clearing the rate at the stop lets the steering leave it as soon as the torque
            // reverses.
            c.steerRate = 0;
        }
    }
}

// Bypasses the steering dynamics, and zeroes the rate so that a later SteeringStep does not
// continue an old motion.
void SnapSteering(CarControls& c, const ControlInputs& /*in*/) {
    c.steerAngle = c.steerTarget;
    c.steerRate = 0;
}
