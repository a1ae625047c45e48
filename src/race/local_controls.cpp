// The local driver's control words, once per game step before the physics.
#include "race/local_controls.h"

#include <algorithm>
#include <cmath>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace {

// Turns keys, mouse and controller axes into the control words of the local car. RunLocalControls
// has to run once per game step, because key ramps, shift timers and latches advance by one step
// on each call and keep their state in GameSession. Axis readings are spread over the steps left
// in the frame, which is why the readers get the car's previous word back. Pedal words run from 0
// to 65535, steering is centred on 32768, and 255 in the gear word means that no gear is asked
// for.
constexpr int HShifterMode = 2;        // the profile's gear-shift mode: an H-shifter
constexpr int HGearboxControlCode = 1;
constexpr float KeyboardMaxOffset = 0.016f;  // rad the keyboard steering may lead the car's own angle

bool Down(const GameSession& s, int control) { return IsControlDown(control, s.keyboardGate != 0); }

// This covers the keyboard as well: under control type 0, steerKb 1 or 2 selects the keys and
// other values the mouse.
bool MouseControl() { return gConfig.controlType == 0; }

uint16_t LevelWord(float level) { return uint16_t(std::lround(std::clamp(level, 0.0f, 1.0f) * 65535.0f)); }

// Keys press a pedal down gradually and let it up the same way.
uint16_t KeyPedal(float& level, bool held) {
    // A rate of 5 moves the pedal by 0.05 per step, so it is fully down after about 20 steps.
    const float rate = gConfig.thrBrkRate * 0.01f;
    level = held ? std::min(level + rate, 1.0f) : std::max(level - rate, 0.0f);
    return LevelWord(level);
}

// The first 5% of travel is dead. The scale sets where the pedal is full: 1.1111112 reaches 1 at
// an axis value of 0.95, and the clutch's 1.6666666 already at 0.65.
float AxisLevel(float axis, float scale) { return std::clamp((axis - 0.05f) * scale, 0.0f, 1.0f); }

bool PedalAxesInUse() { return !MouseControl() && gControls.settings.pedalMode != PedalsButtons; }

float SpeedReduction(float r, float speed, float halfSpeed) {
    if (r <= 0) return 1.0f;
    // Gives 1 at standstill and falls towards 1 - r with speed. With r = 0.5, a car at halfSpeed
    // gets 0.25 + 0.5 = 0.75. The lower bound of 1 on halfSpeed prevents a division by zero.
    return r / (speed / std::max(halfSpeed, 1.0f) + 1.0f) + 1.0f - r;
}

float MaxLock(const Car& car) {
    return car.setup ? float(car.setup->maxSteeringLock) * PiFloat / 180.0f : 0.0f;
}

uint16_t SteerWord(float s) {
    // -1, 0 and 1 become 1, 32768 and 65535, the same distance to both sides; 0 is not produced.
    long v = std::lround(s * 32767.0f) + 32768;
    return uint16_t(std::clamp(v, 1L, 65535L));
}

// The front axle's distance ahead of the centre of mass (m), from the front wheels' places.
float FrontAxleDistance(const Car& car) {
    float sum = 0;
    int n = 0;
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].axleIndex == 1) {
            sum += car.wheels[i].geometry.y;
            ++n;
        }
    return n ? sum / float(n) - car.centreOfMass.y : 0.0f;
}

float FrontPeakSlip(const Car& car) {
    float y = 0;
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].axleIndex == 1) y = std::max(y, car.wheels[i].peakSlip);
    return y;
}

// Steering angles in radians, positive to the left: hi is the goal for the left key and lo for the
// right. d is an offset taken off the goal before the key ramp and added back after it.
struct SteerTargets {
    float hi, lo, d;
};

// Stabilised keyboard steering: the targets follow the front axle's slide so the keys catch a slide.
SteerTargets StabilisedTargets(const Car& car, float lock) {
    const FloatMat3& m = car.orientation;
    const float rx = m.m[0][0], ry = m.m[1][0];
    const float fx = m.m[0][1], fy = m.m[1][1];
    const float yawRate = car.angularVelocity.z;
    const float a = FrontAxleDistance(car);
    // The velocity of the front axle: that of the centre of mass plus what the car's rotation adds
    // at distance a ahead of it.
    const float vx = car.velocity.x - yawRate * a * rx, vy = car.velocity.y - yawRate * a * ry;
    const float f = car.velocity.x * fx + car.velocity.y * fy;
    const float len2 = vx * vx + vy * vy;
    // Below 1 m/s, or when not moving forwards, the slide angle means little and the length is too
    // small to divide by, so the full lock applies to both sides.
    if (len2 < 1.0f || f < 1.0f) return {lock, -lock, 0.0f};
    const float len = std::sqrt(len2);
    // The sine of the angle between the car's heading and the front axle's travel, positive to the
    // left. Rounding can push it to 1 or beyond, so the range is tested before asin.
    const float k = fx * (vy / len) - fy * (vx / len);
    const float c = k > -1.0f && k < 1.0f ? std::asin(k) : 0.0f;
    const float limit = gConfig.kbLimitMul * std::atan(FrontPeakSlip(car));
    // The range reaches one limit beyond the slide but does not shrink below the limit on either
    // side. With a limit of 0.1 and a slide of 0.2, hi is 0.3, lo stays at -0.1 and d is 0.1.
    SteerTargets t{std::max(limit, c + limit), std::min(-limit, c - limit), c / 2};
    if (f < 9.0f) {
        // Fades from full lock at 1 m/s to the stabilised targets at 9 m/s, so neither end gives a
        // jump; at 5 m/s the weight is 0.5.
        const float w = (f - 1.0f) * 0.125f;
        t.d *= w;
        t.lo = -lock + w * (t.lo + lock);
        t.hi = lock + w * (t.hi - lock);
    }
    return t;
}

uint16_t KeyboardSteering(GameSession& s, const Car& car) {
    const float lock = MaxLock(car);
    const bool left = Down(s, CtlSteerLeft), right = Down(s, CtlSteerRight);
    SteerTargets t = gConfig.steerKb == 2 ? StabilisedTargets(car, lock) : SteerTargets{lock, -lock, 0.0f};
    // With both keys held the angle stays where it is. With neither it returns to 0, which leaves
    // the wheels at the offset d.
    if (left != right || !left) {
        const float target = left ? t.hi - t.d : right ? t.lo - t.d : 0.0f;
        float rate = left || right ? gConfig.kbSteerRate : gConfig.kbReturnRate;
        if (Down(s, CtlSteerFast)) rate *= gConfig.kbFastMul;
        if (Down(s, CtlSteerSlow)) rate *= gConfig.kbSlowMul;
        rate *= SpeedReduction(gConfig.speedSteerReductionKb, car.speed, gConfig.halfReduceSpeedMSKb);
        const float step = rate * 0.01f;
        float& angle = s.kbSteerAngle;
        // The min and max stop the angle exactly on the target, so it cannot swing around it.
        angle = target > angle ? std::min(angle + step, target) : std::max(angle - step, target);
    }
    // Without a set-up the lock is 0 and the division below has to be avoided.
    if (lock <= 0) return 32768;
    const float now = car.aids.steerAngle;
    // The request stays close to the angle the car has actually reached. The ramp angle in the
    // session is not clamped and may run ahead.
    const float a = std::clamp(s.kbSteerAngle + t.d, now - KeyboardMaxOffset, now + KeyboardMaxOffset);
    return SteerWord(std::clamp(-a / lock, -1.0f, 1.0f));
}

}  // namespace

// Blends a straight line with a cubic curve while -1, 0 and 1 stay in place. With a = 0.5, an
// input of 0.5 becomes 0.0625 + 0.25 = 0.3125, which softens the centre.
float CubicBlend(float x, float a) { return a == 0 ? x : x * x * x * a + x * (1 - a); }

uint16_t AverageWord(float level, uint16_t previous, int stepsLeft) {
    const int n = std::max(stepsLeft, 1);
    // Covers an equal share of the remaining way on each step. From 0 to full with 4 steps left
    // the words are 16383, 32767, 49151 and 65535, so the last step lands on the reading.
    return uint16_t((int(LevelWord(level)) + int(previous) * (n - 1)) / n);
}

uint16_t ReadThrottle(GameSession& s, int stepsLeft, uint16_t previous) {
    // The stored key level is not touched here, so the ramp later resumes from where it stood.
    if (s.clearPushed || !s.localCar) return 0;
    if (PedalAxesInUse()) return AverageWord(AxisLevel(gControls.values.throttle, 1.1111112f), previous, stepsLeft);
    return KeyPedal(s.throttleLevel, Down(s, CtlAccelerate));
}

uint16_t ReadBrake(GameSession& s, int stepsLeft, uint16_t previous) {
    if (s.clearPushed || !s.localCar) return 0;
    if (PedalAxesInUse()) return AverageWord(AxisLevel(gControls.values.brake, 1.1111112f), previous, stepsLeft);
    return KeyPedal(s.brakeLevel, Down(s, CtlBrake));
}

uint16_t ReadClutch(GameSession& s, int stepsLeft, uint16_t previous) {
    if (s.clearPushed || !s.localCar) return 0;
    if (MouseControl() || gControls.settings.clutchByButton) {
        // Unlike the other pedals, the clutch goes down at once and is eased on the way up alone.
        if (Down(s, CtlClutch))
            s.clutchLevel = 1.0f;
        else
            s.clutchLevel = std::max(s.clutchLevel - gConfig.thrBrkRate * 0.01f, 0.0f);
        return LevelWord(s.clutchLevel);
    }
    return AverageWord(AxisLevel(gControls.values.clutch, 1.6666666f), previous, stepsLeft);
}

uint16_t ReadHandbrake(GameSession& s, int stepsLeft, uint16_t previous) {
    if (s.clearPushed || !s.localCar) return 0;
    if (!MouseControl() && !gControls.settings.handbrakeByButton)
        return AverageWord(AxisLevel(gControls.values.handbrake, 1.1111112f), previous, stepsLeft);
    return KeyPedal(s.handbrakeLevel, Down(s, CtlHandbrake));
}

uint16_t ReadSteering(GameSession& s, int stepsLeft, uint16_t previous) {
    if (s.clearPushed || !s.localCar) return 32768;
    const Car& car = *s.localCar;
    const bool mouse = MouseControl();
    if (mouse && (gConfig.steerKb == 1 || gConfig.steerKb == 2)) return KeyboardSteering(s, car);
    float input;
    if (mouse) {
        // The pointer belongs to the open screen, so its place must not steer the car.
        if (gGame.childScreenOpen) return 32768;
        input = std::clamp(gMainWindow.screenX, -1.0f, 1.0f);
    } else {
        input = gControls.values.steer;
    }
    const float smooth = gConfig.steerSmooth;
    float v = input * (1 - smooth) + smooth * s.steerInput;
    // Stored before the speed reduction, which would otherwise be applied again on every step
    // through the smoothing.
    s.steerInput = v;
    v *= SpeedReduction(gConfig.speedSteerReductionWm, car.speed, gConfig.halfReduceSpeedMSWm);
    if (mouse) {
        v = CubicBlend(v, gConfig.mouseNonLinear);
    } else if (gConfig.turnCompensation > 0) {
        // The car data holds no steering-wheel figure: the lock-to-lock angle is that of the road wheels.
        const float lockDeg = 2.0f * (car.setup ? float(car.setup->maxSteeringLock) : 0.0f);
        const float wheel = gControls.settings.wheelTurn;
        if (lockDeg > 0 && wheel >= lockDeg) {
            // With a lock of 36 degrees each way and a 720-degree wheel, the share is 72 / 720 =
            // 0.1, so a tenth of the wheel's travel already gives full lock.
            const float share = lockDeg / wheel;
            v = std::clamp(v, -share, share) / share;
        } else if (lockDeg > 0) {
            // A wheel that turns less than the car's lock gets a softer centre instead: half the
            // angle with a compensation of 1 gives a blend of 0.5.
            v = CubicBlend(v, (1 - wheel / lockDeg) * gConfig.turnCompensation);
        }
    }
    // Averaged here and not by AverageWord, which takes a level from 0 to 1 and has no centre.
    const int n = std::max(stepsLeft, 1);
    return uint16_t((int(SteerWord(v)) + int(previous) * (n - 1)) / n);
}

uint16_t ReadGearButtons(const GameSession& s) {
    const Car* car = s.localCar;
    if (!car || MouseControl() || gProfile.gearShift[0] != HShifterMode) return 255;
    const int index = CarIndexFromCode(car->code);
    if (index < 0 || CarModels[index].controlCode != HGearboxControlCode) return 255;
    if (Down(s, CtlReverse)) return 0;
    // The lowest gear wins when several are held. A gear the car lacks is capped: with a gearCount
    // of 6, the seventh gives 5.
    for (int n = 1; n <= 7; ++n)
        if (Down(s, CtlFirst + n - 1)) return uint16_t(std::max(1, std::min(n, car->gearCount - 1)));
    return 255;
}

// Sorts the angle into steps at 22.5 and 67.5 degrees: 30 gives 4, 80 gives 5, -30 gives 6 and -80
// gives 7.
int HeadDirectionCode(float d) {
    if (std::fabs(d) <= PiFloat / 8) return 0;
    if (d > 0) return d > 3 * PiFloat / 8 ? 5 : 4;
    return d < -3 * PiFloat / 8 ? 7 : 6;
}

uint16_t ReadHeadDirection(const GameSession& s) {
    if (!s.localCar || s.viewedCar != s.localCar) return 0;
    float yaw = s.lookAngle;
    if (gConfig.steerLook == 2 || gConfig.steerLook == 3) {
        const float x = std::clamp(-gConfig.steerLookAmount * gMainWindow.screenX, -1.0f, 1.0f);
        // Both parts are added as shares of half a turn and clamped together, so the sum stays
        // within half a turn to either side.
        yaw = std::clamp(CubicBlend(x, gConfig.steerLookReduce) + s.lookAngle / PiFloat, -1.0f, 1.0f) * PiFloat;
    } else if (gConfig.steerLook == 0 && !MouseControl()) {
        yaw += gControls.values.lookHeading * PiFloat;
    }
    return uint16_t(HeadDirectionCode(yaw));
}

namespace {

// 1 only on the step where the control becomes held.
uint16_t Edge(const GameSession& s, int control, uint8_t& latch) {
    const bool held = Down(s, control);
    const bool pressed = held && !latch;
    // Updated on each call, pressed or not, so a control needs a latch of its own.
    latch = held ? 1 : 0;
    return pressed ? 1 : 0;
}

void ShiftButtons(GameSession& s, uint16_t* c) {
    if (s.clearPushed) {
        c[ControlShiftUp] = c[ControlShiftDown] = 0;
        return;
    }
    const int controls[2] = {CtlShiftUp, CtlShiftDown};
    for (int i = 0; i < 2; ++i) {
        const bool held = Down(s, controls[i]);
        int& timer = s.shiftTimers[i];
        // Loaded on a press that finds the timer at 0. A short tap thus lasts the whole debounce
        // time, and a contact that bounces within it does not give a second shift.
        if (held && timer == 0) timer = gConfig.debounce;
        // While held, the timer stops at 1, so the word stays set and the timer is not loaded
        // again before release.
        timer = std::max(held ? 1 : 0, timer - ControlStepMs);
        c[ControlShiftUp + i] = timer > 0 ? 1 : 0;
    }
}

void SendStatePackets(GameSession& s, bool horn, bool flash) {
    RaceNet& net = Net();
    if (!net.IsMultiplayer() || net.IsMprPlayback()) return;
    // A packet goes out when the state differs from the one last sent, not on every step.
    if (uint8_t(horn) != s.hornSent) {
        const uint8_t packet[4] = {30, uint8_t(horn ? gGame.hornType + 1 : 0), 0, 0};
        net.QueueGamePacket(packet, 4);
        s.hornSent = horn ? 1 : 0;
        s.hornQueued = 1;
    }
    if (uint8_t(flash) != s.flashSent) {
        const uint8_t packet[4] = {31, uint8_t(flash ? 1 : 0), 0, 0};
        net.QueueGamePacket(packet, 4);
        s.flashSent = flash ? 1 : 0;
        s.flashQueued = 1;
    }
}

}  // namespace

void RunLocalControls(GameSession& s, int stepsLeft) {
    Car* car = s.localCar;
    if (!car) return;
    uint16_t* c = car->controls;
    // Each word is both the old value and the target, so the previous step's words must still be
    // in place on entry.
    c[ControlSteer] = ReadSteering(s, stepsLeft, c[ControlSteer]);
    c[ControlThrottle] = ReadThrottle(s, stepsLeft, c[ControlThrottle]);
    c[ControlBrake] = ReadBrake(s, stepsLeft, c[ControlBrake]);
    c[ControlClutch] = ReadClutch(s, stepsLeft, c[ControlClutch]);
    c[ControlHandbrake] = ReadHandbrake(s, stepsLeft, c[ControlHandbrake]);
    ShiftButtons(s, c);
    if (Edge(s, CtlResetCar, s.controlLatches[0])) {
        // The race's own reset unless a test put another in its place.
        if (gRaceServices.requestCarReset)
            gRaceServices.requestCarReset(*car, true);
        else
            RequestCarReset(*car, true);
    }
    c[ControlLimiter] = Edge(s, CtlSpeedLimiter, s.controlLatches[1]);
    c[ControlTraction] = Edge(s, CtlTractionControl, s.controlLatches[2]);
    c[ControlIgnition] = Edge(s, CtlIgnition, s.controlLatches[3]);
    c[ControlRequest1] = s.oneStepRequests[0];
    c[ControlRequest2] = s.oneStepRequests[1];
    c[ControlGearSelect] = ReadGearButtons(s);
    c[ControlHead] = ReadHeadDirection(s);
    // With mouse control, an open screen also silences the horn and the lights.
    const bool screenBlocks = MouseControl() && gGame.childScreenOpen;
    const bool horn = Down(s, CtlHorn) && car->HasStandardBody() && !screenBlocks;
    const bool flash = Down(s, CtlFlash) && !screenBlocks;
    c[ControlHorn] = horn ? uint16_t(gGame.hornType + 1) : 0;
    c[ControlSignal] = flash ? 1 : 0;
    SendStatePackets(s, horn, flash);
    // Cleared once copied, so a request stands in the control words for a single step.
    s.oneStepRequests[0] = s.oneStepRequests[1] = 0;
}
