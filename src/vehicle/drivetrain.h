// The drivetrain of a car: the torque that passes the clutch split between the axles and, by each axle's
// differential, between its wheels; suspension travel, Ackermann steering and brake torque per wheel; the tyre
// step of every wheel; locked axles; and the wheels' rotation fed back to the engine's clutch side.
// Gear bytes: 0 reverse, 1 neutral, 2 and up the forward gears. Torques in N m, speeds in rad/s.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "vehicle/car_setup.h"
#include "vehicle/wheel.h"

struct Engine;

constexpr int MaxGearSlots = 9;  // reverse, neutral and at most seven forward gears
constexpr int MaxCarWheels = 4;  // the per-wheel brake bytes have four entries
constexpr uint32_t BodyFlagWingToWheels = 0x2000;

// The two wheel torques of one axle's differential. Speeds are the signed spin speeds; "slower" is the smaller.
struct AxleTorques {
    float left, right;
};
AxleTorques SplitAxleTorque(const SetupAxle& diff, float axleTorque, float spinLeft, float spinRight,
                            float inertiaLeft, float inertiaRight, float h);

// What changes from step to step for the drivetrain's body: the placement and the forces the car hands to it.
struct DrivetrainInputs {
    FloatMat3 orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FloatVec3 floatOffset = {0, 0, 0};          // m the body moved since the step began
    FloatVec3 axleWingForce[2] = {};            // vertical force of each axle's aerodynamic element
    TyreStepCar tyre;                           // body contact values and the shared contact force total
    bool firstSubStep = true;                   // the tyre step's kept constants are found again
};

struct Drivetrain {
    // Figures
    uint8_t driveLayout = 0;           // 0 none, 1 rear axle driven, 2 front axle driven, 3 both
    int32_t drivenWheelCount = 0;
    float driveFactor = 1.0f;
    float axleShares[2] = {0, 0};      // rear, front
    float gearRatios[MaxGearSlots] = {};
    float finalDrive = 1.0f;
    int32_t gearSlotCount = 0;
    float wheelbase = 0;               // m
    uint32_t bodyFlags = 0;
    // Changing state
    uint8_t gear = 1;
    float clutchSideSpeed = 0;         // rad/s: the engine speed the wheels imply
    float drivePower = 0;
    float steerTorque = 0;             // N m of the current sub-step
    float steerTorqueSum = 0;
    float brake = 0, handbrake = 0;    // 0..1
    uint8_t extraBrake[MaxCarWheels] = {};  // percent
    uint8_t absRelease[MaxCarWheels] = {};  // percent
    float steerAngle = 0;              // rad
    // Set by BeginStep for the step: each wheel's Ackermann turn beyond the steering angle (its part that the
    // parallel steer leaves), and its brake torque (N m).
    float steerOffsets[MaxCarWheels] = {};
    float brakeTorques[MaxCarWheels] = {};
    bool isRemote = false;
    // The tyre step's values that stay through a step's sub-steps, found on its first.
    TyreLaneConstants tyreConstants = {};
    // The car's parts
    Engine* engine = nullptr;
    const CarSetup* setup = nullptr;
    int32_t wheelCount = 0;
    Wheel* wheels = nullptr;
    Axle* axles = nullptr;             // two: rear, front

    // Once a step, before its first sub-step, with the steering angle it starts at: the Ackermann geometry (a
    // tan and an atan a wheel) and the brake torques, whose inputs change once a step. The sub-steps' steering
    // moves every steered wheel by the same angle from there.
    void BeginStep(float steeringAngle);
    // The wheels the step works: the per-wheel records hold at most MaxCarWheels.
    int StepWheelCount() const { return wheels ? (wheelCount < MaxCarWheels ? wheelCount : MaxCarWheels) : 0; }
    // One sub-step (reduced: one pass per step with no steering torque).
    void Step(float h, bool reduced, float gravity, const DrivetrainInputs& in);
    // Road speed (m/s) x the engine's overall ratio / the rear tyre radius.
    float EngineSpeedAtRoadSpeed(float speed) const;
    // 0 keep, 1 change down, 2 change up.
    int ChooseGear(float engineSpeed) const;
};
