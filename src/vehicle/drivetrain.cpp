#include "vehicle/drivetrain.h"

#include <cmath>

#include "core/fixed_math.h"
#include "vehicle/engine.h"
#include "core/vector_maths.h"

using namespace vecmath;

namespace {

float AverageSpin(const Axle& axle) {
    if (!axle.left || !axle.right) return axle.left ? axle.left->spinSpeed : 0.0f;
    return (axle.left->spinSpeed + axle.right->spinSpeed) * 0.5f;
}

int AxleOf(const Wheel& w) { return w.axleIndex == 1 ? 1 : 0; }

}  // namespace

void Drivetrain::BeginStep(float steeringAngle) {
    steerAngle = steeringAngle;
    if (!axles) return;
    const float share = setup ? float(setup->parallelSteer) * 0.01f : 1.0f;
    // Radius of the turn about the rear axle's line, and the side it turns to.
    int turnSide = 0;
    float turnRadius = 0;
    if (steeringAngle > 0.00001f) {
        turnSide = 1;
        turnRadius = wheelbase / std::tan(steeringAngle);
    } else if (steeringAngle < -0.00001f) {
        turnSide = 2;
        turnRadius = wheelbase / std::tan(-steeringAngle);
    }
    const int n = StepWheelCount();
    for (int i = 0; i < n; ++i) {
        const Wheel& w = wheels[i];
        const int a = AxleOf(w);
        float turn = 0;
        if (a == 1 && w.side != 0) {
            float ackermann = 0;
            if (turnSide == 1) {
                float d = w.lateralPosition + turnRadius;
                ackermann = d != 0 ? std::atan(wheelbase / d) : PiFloat * 0.5f;
            } else if (turnSide == 2) {
                float d = turnRadius - w.lateralPosition;
                ackermann = d != 0 ? -std::atan(wheelbase / d) : -PiFloat * 0.5f;
            }
            turn = share * steeringAngle + (1.0f - share) * ackermann - steeringAngle;
        }
        steerOffsets[i] = turn;

        float b = brake * w.maxBrakeTorque + 0.1f;
        if (extraBrake[i]) b += float(extraBrake[i]) * w.maxBrakeTorque * 0.01f;
        if (absRelease[i]) b = float(100 - absRelease[i]) * brake * w.maxBrakeTorque * 0.01f + 0.1f;
        if (a == 0 && setup) b += setup->brakeTorque * handbrake;
        brakeTorques[i] = b;
    }
}

void Drivetrain::Step(float h, bool reduced, float gravity, const DrivetrainInputs& in) {
    if (!axles || !(h > 0)) return;
    steerTorque = 0;

    // Torque of each axle.
    float t = 0;
    if (engine && driveLayout != 0 && gear != 1) t = driveFactor * engine->loadTorque * engine->coupled;
    float axleTorque[2] = {0, 0};
    if (driveLayout == 1) {
        axleTorque[0] = t;
    } else if (driveLayout == 2) {
        axleTorque[1] = t;
    } else if (driveLayout == 3) {
        axleTorque[0] = t * 0.5f * axleShares[0];
        axleTorque[1] = t * 0.5f * axleShares[1];
        if (setup && setup->centreDiffType == 1) {
            float w = (AverageSpin(axles[1]) - AverageSpin(axles[0])) * float(setup->centreViscousFactor);
            axleTorque[0] += w;
            axleTorque[1] -= w;
        }
    }

    // Anti-roll bars and differentials.
    for (int a = 0; a < 2; ++a) {
        Axle& axle = axles[a];
        if (!axle.paired) {
            if (axle.left) axle.left->driveTorque = axleTorque[a];
            continue;
        }
        if (!axle.left || !axle.right) continue;
        Wheel& left = *axle.left;
        Wheel& right = *axle.right;
        float antiRoll = setup ? setup->axles[a].antiRollStiffness : 0.0f;
        float c = (right.compression - left.compression) * antiRoll;
        left.antiRollForce = c;
        right.antiRollForce = -c;
        if (!left.driven) {
            left.driveTorque = right.driveTorque = 0;
            continue;
        }
        SetupAxle open = {};
        AxleTorques split = SplitAxleTorque(setup ? setup->axles[a] : open, axleTorque[a], left.spinSpeed,
                                            right.spinSpeed, left.spinInertia, right.spinInertia, h);
        left.driveTorque = split.left;
        right.driveTorque = split.right;
    }

    // Every wheel: suspension travel, steering, brakes and the tyre.
    // The clutch side turns at the driven wheels' speeds weighted by their parts of the drive torque: each wheel's
    // axle share over the sum of the driven wheels' shares. That is the mean of an open differential's two wheels
    // and of an axle's weights under a fixed centre split, so the engine turns at wheel speed x the overall ratio
    // and the power through the drivetrain is kept. (The plain sum turned the engine at twice that speed with one
    // driven axle and four times with both.)
    float driveSum = 0, driveShares = 0;
    // The tyres step in blocks of side-by-side wheels once each block's inputs are known.
    TyreStepWheel tyres[TyreLaneCount];
    int count = 0;
    const int n = StepWheelCount();
    for (int i = 0; i < n; ++i) {
        Wheel& w = wheels[i];
        int a = AxleOf(w);
        const Axle& axle = axles[a];
        if (!reduced && w.suspensionType != 0) {
            w.compression += h * w.suspensionVelocity;
            if (w.compression < 0) {
                w.compression = 0;
                w.suspensionVelocity = 0;
            } else if (w.compression > w.maxTravel) {
                w.compression = w.maxTravel;
                w.suspensionVelocity = 0;
            }
            w.UpdateGeometry(axle);
        }

        // Steered wheels hold the step's Ackermann offsets; the others' offsets are zero.
        w.steerAngle = a == 0 ? 0.0f : steerAngle + steerOffsets[i];
        w.steerAngle += w.steerOffset * w.side;
        const float b = brakeTorques[i];

        FloatVec3 extra = {0, 0, 0};
        if (bodyFlags & BodyFlagWingToWheels) extra = in.axleWingForce[a] * 0.5f;

        FloatVec3 attachment = Mul(in.orientation, w.attachmentOffset) + in.floatOffset;
        tyres[count++] = {&w, &axle, attachment, b, extra};
        if (count == TyreLaneCount || i == n - 1) {
            TyreForceSteps(tyres, count, in.orientation, reduced ? nullptr : &steerTorque, h, 1.0f / h, gravity,
                           in.tyre, isRemote, &tyreConstants, in.firstSubStep);
            count = 0;
        }
    }
    for (int i = 0; i < n; ++i) {
        const Wheel& w = wheels[i];
        const int a = AxleOf(w);
        if (w.driven) {
            driveSum += axleShares[a] * w.angleIncrement;
            driveShares += axleShares[a];
        }
    }
    steerTorqueSum += steerTorque;

    // Locked axles turn their wheels as one.
    for (int a = 0; a < 2; ++a) {
        Axle& axle = axles[a];
        if (!axle.locked || !axle.left || !axle.right) continue;
        Wheel& left = *axle.left;
        Wheel& right = *axle.right;
        left.spinSpeed = right.spinSpeed = (left.spinSpeed + right.spinSpeed) * 0.5f;
        left.angleIncrement = right.angleIncrement = (left.angleIncrement + right.angleIncrement) * 0.5f;
        left.angle = WrapWheelAngle(left.angle + left.angleIncrement);
        right.angle = left.angle;
    }

    // The wheels' rotation back to the clutch side.
    if (driveShares > 0) driveSum /= driveShares;
    drivePower = std::fabs(driveSum * finalDrive / h);
    if (!engine) return;
    if (gear == 1) {
        engine->drivenAngle = engine->crankAngle;
        return;
    }
    float x = driveSum * engine->coupled;
    engine->drivenAngle += x;
    clutchSideSpeed = x / h;
    if (reduced && engine->clutchPedal < 0.5f) {
        engine->crankAngle += x;
        engine->speed = Max(0.0f, x / h);
    }
}

float Drivetrain::EngineSpeedAtRoadSpeed(float speed) const {
    if (!engine || !axles || !(axles[0].tyreRadius > 0)) return 0;
    return speed * engine->coupled / axles[0].tyreRadius;
}

int Drivetrain::ChooseGear(float w) const {
    if (!engine) return 0;
    const Engine& e = *engine;
    if (w < 0.75f * e.idleSpeed && gear > 2 && e.throttle > 0.5f) return 1;
    if (gear == 1 || e.clutchPedal > 0.75f) return 0;
    if (gear >= gearSlotCount || gear >= MaxGearSlots) return 0;  // a gear the car does not have
    float boost = e.IsTurbocharged() ? 1.0f + e.maxBoost : 1.0f;
    auto power = [&](float speed) { return (e.TorqueAt(speed) * boost + e.FrictionTorqueAt(speed)) * speed; };
    float ratio = gearRatios[gear];
    if (gear > 1 && gear < gearSlotCount - 1 && w > e.maxPowerSpeed) {
        if (e.clutchPedal > 0.05f) return 0;
        // At the rev limit this gear gives no more speed, slipping or not: the next one's smaller torque at the
        // wheels lets them grip again. (A car whose driven wheels slipped all the way up to its limit stayed in a
        // middle gear for good.)
        if (w > 0.99f * e.revLimit) return 2;
        // Below it, wheelspin rather than road speed may have raised the engine: the gear waits for grip.
        for (int i = 0; i < wheelCount; ++i) {
            const Wheel& wheel = wheels[i];
            if (wheel.driven && (wheel.slip > wheel.loosePeakSlip || !wheel.onGround)) return 0;
        }
        if (ratio == 0) return 0;
        float up = w * gearRatios[gear + 1] / ratio;
        return power(up) > power(w) ? 2 : 0;
    }
    if (gear <= 2 || w >= e.maxPowerSpeed || ratio == 0) return 0;
    float down = w * gearRatios[gear - 1] / ratio;
    return power(down) > power(w) && down < e.maxPowerSpeed ? 1 : 0;
}
