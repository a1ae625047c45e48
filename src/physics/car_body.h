// What the physics world reads and writes of a car: the step counter, the rest state that parks it, its wake
// and aerodynamic elements, and the operations of the car and its race logic that the world step calls.
// A body whose BodyKind() is 1 is a CarBody.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "physics/rigid_body.h"

// The air behind a car that slows down the air around a car following it.
struct CarWake {
    FloatVec3 velocity;   // m/s
    FloatVec3 direction;  // unit
    float halfWidth;      // m
    float lengthAhead;    // m
    float lengthBehind;   // m, negative
};

// One aerodynamic element: 0 rear wing (axle 0), 1 front wing (axle 1), 2 and 3 body elements (3 also measures
// the air speed). Lift and drag factors in N per (m/s)^2.
struct AeroElement {
    uint32_t flags;          // bit 0 active; bits 1-2 the vertical force goes to the wheels of its axle
    float wakeFactor;
    FloatVec3 airVelocity;   // m/s
    float zeroLiftAngle;     // rad, wings only
    float liftScale, dragScale, baseDrag;
    float fixedLift, fixedDrag;  // body elements
    FloatVec3 position;      // body axes, m
    FloatVec3 force;         // world axes, N, of the last computation
    FloatVec3 verticalForce; // the part along the up axis taken out of `force`
};

class CarBody : public RigidBody {
public:
    int32_t BodyKind() override { return 1; }
    bool ReportsImpacts() override { return isRemote == 0; }

    // Resting cars stay parked while this is false and the controls stay near their resting sum.
    virtual bool HasWakeReason() const = 0;  // a pending toggle request, speed or pedal input
    virtual int32_t SumControlInputs() const = 0;
    virtual void UpdateBlinkTimer() = 0;
    virtual void HandleCarToggleRequests() = 0;
    virtual void RestStep() = 0;  // engine, state checksum and wheels only
    virtual void WriteInfoRecord(uint8_t* out) const = 0;     // 16 bytes
    virtual void WriteCompactRecord(uint8_t* out) const = 0;  // 8 bytes
    virtual void ClearNearbyObjects() = 0;                    // the drawing list of nearby world objects
    virtual void OfferNearbyObject(WorldObject* object) = 0;

    uint32_t isRemote = 0;  // driven on another machine
    uint8_t settleCounter = 0;
    int32_t restingControlSum = 0;
    int32_t stepCount = 0;
    int32_t pendingTimingStep = -1;
    int32_t timingState = 0;
    int32_t timingStep = 0;
    CarWake wake = {};
    float wakeStrength = 0;
    AeroElement aero[4] = {};
    float wakeTotal = 0;
};
