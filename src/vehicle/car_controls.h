// Controls and driving aids: each step turns the car's 16-bit control record into the clutch, throttle, brake,
// handbrake and steering that the engine, drivetrain and wheels use, with the aids acting on the way (automatic
// clutch, idle throttle, pit speed limiter, gear-change timers, brake help, brake hold, engine-braking reduction,
// ABS, traction control). Pedals read value / 65535 and move at most 0.2 per step. Timers count seconds down to
// 0. Angles in radians, speeds in m/s, engine speeds in rad/s. Gear bytes: 0 reverse, 1 neutral, 2.. forward.
//
// The car embeds a CarControls record and, in the order of its step, calls:
//   BeginClutchShaping, ApplyHandbrake, (toggle requests, early exits), FinishClutchShaping, ShapeThrottle,
//   ShapeBrake; per sub-step TractionControl (when TractionControlMayAct) and SteeringStep.
#pragma once

#include <cstdint>

struct Engine;
struct Wheel;

constexpr float PedalRate = 0.2f;         // largest change of clutch, throttle and brake per step
constexpr float KmhToMs = 0.2777778f;
constexpr float PedalScale = 1.5259022e-05f;  // 1 / 65535
constexpr int ControlWheelLimit = 4;      // the per-wheel ABS and traction bytes have four entries
constexpr int VehicleClassBike = 0;
constexpr int VehicleClassF1 = 10;

struct ControlRecord {
    uint16_t steer = 0x8000;  // 0x8000 centre
    uint16_t throttle = 0;
    uint16_t brake = 0;
    uint16_t clutch = 0;
    uint16_t handbrake = 0;
    uint16_t signal = 0;      // non-zero: signal lamp on
};

// What the car hands to the shaping each step: its figures, setup values and the state of this step.
struct ControlInputs {
    ControlRecord controls;
    // Car figures and setup values
    int32_t vehicleClass = 2;
    float shiftTime = 0.2f;           // s
    float blipTime = 0.2f;            // s
    uint32_t autoClutch = 0;
    uint32_t brakeHelp = 0;
    uint8_t absEnabled = 0;
    uint32_t aidFlags = 0;            // bit 0 traction control, bit 2 engine-braking reduction
    uint8_t speedLimit = 0;           // km/h, 0 none
    uint8_t maxSteeringLock = 0;      // degrees
    uint8_t engineBrakingReduction = 0;  // percent
    uint8_t tcSlipTarget = 0;         // thousandths
    uint8_t tcMinSpeed = 0;           // m/s
    float tractionRatioFactor = 1.0f; // driven / undriven wheel radius
    float steeringInertia = 1.0f;     // kg m^2
    float steeringDamping = 0;
    float steeringStiffness = 0;
    // This step
    uint8_t gear = 1;
    float speed = 0;                  // m/s
    bool stopped = false;
    bool isRemote = false;
    uint8_t holdBrake = 0;            // a local car held in its pit box
    uint8_t remoteHoldBrake = 0;
    uint8_t pitState = 0;             // 0..4
    uint8_t tcOffRemote = 0;
    float clutchSideSpeed = 0;        // rad/s: the engine speed the wheels imply
    float engineSpeedAtRoadSpeed = 0; // rad/s
    float rollRate = 0;               // forward axis . angular velocity (rad/s)
    float rightAxisZ = 0;             // z of the car's right axis
    float interpolatedTarget = 0;     // steering target of this sub-step (rad)
};

struct CarControls {
    // Gear-change and aid timers (s)
    float shiftClutchTimer = 0;
    float throttleCutTimer = 0;
    float blipTimer = 0;
    float brakeLimitTimer = 0;
    uint8_t upshiftThrottleCut = 0;
    // Shaped values
    float clutchTarget = 0;           // clutch wanted this step, before the pedal rate
    float savedThrottle = 0;          // engine throttle after shaping, before traction control
    float brake = 0;                  // 0..1
    float handbrake = 0;              // 0..1
    // ABS and traction control (live for one step)
    float absReference = 0;           // m/s
    uint8_t absRelease[ControlWheelLimit] = {};    // percent of brake torque taken off
    uint8_t extraBrake[ControlWheelLimit] = {};    // traction-control brake bytes
    float tcFactor = 1.0f;
    // Steering system
    float steerTarget = 0;            // rad
    float steerTargetRate = 0;        // rad/s
    float steerAngle = 0;             // rad
    float steerRate = 0;              // rad/s
    float steerTorque = 0;            // N m, self-aligning torque of the previous sub-step
    float previousRollRate = 0;       // rad/s
    // Lamps
    uint8_t brakeLamp = 0;
    uint8_t reversingLamp = 0;
    uint8_t signalLamp = 0;

    void Reset() { *this = CarControls(); }
};

float ConvertSteerInput(uint16_t word, uint8_t maxLockDegrees);  // target angle (rad)
float MoveTowards(float value, float target, float maxStep);

// Clutch items before the toggle requests: the stall timer and the gear-change timer; sets clutchTarget.
void BeginClutchShaping(CarControls& c, const ControlInputs& in, const Engine& engine, float dt);
// Parking handbrake: a stopped car whose handbrake is above 0.1, in neutral or declutched, keeps it fully on.
void ApplyHandbrake(CarControls& c, const ControlInputs& in, const Engine& engine);
// Automatic clutch against stalling and the pedal-rate move of the engine clutch.
void FinishClutchShaping(CarControls& c, const ControlInputs& in, Engine& engine);
// Idle throttle, pit limiter, pedal rate, throttle cut, upshift cut, blip; stores savedThrottle.
void ShapeThrottle(CarControls& c, const ControlInputs& in, Engine& engine, float dt);
// Brake help, pedal rate, brake hold, engine-braking reduction, ABS and lamps.
void ShapeBrake(CarControls& c, const ControlInputs& in, Engine& engine, const Wheel* wheels, int wheelCount,
                float dt);

void CheckBrakeHelp(CarControls& c, const Wheel* wheels, int wheelCount, float speed);
void UpdateAbs(CarControls& c, const Wheel* wheels, int wheelCount, float dt);

// Called once per step after ShapeBrake: restores tcFactor to 1 and tells whether traction control may act this
// step; with bit 0 set and the remote flag clear but another condition failing, the extra brake bytes are cleared.
bool TractionControlMayAct(CarControls& c, const ControlInputs& in, const Engine& engine);
void TractionControl(CarControls& c, const ControlInputs& in, Engine& engine, const Wheel* wheels, int wheelCount,
                     float savedThrottle);

void SteeringStep(CarControls& c, const ControlInputs& in, float h);
void SnapSteering(CarControls& c, const ControlInputs& in);  // reduced simulation
