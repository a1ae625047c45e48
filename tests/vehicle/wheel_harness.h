// One wheel on flat ground, built in code: a slider suspension on a car that does not move unless the test moves
// the attachment point. Tyre type 0 (optimum 70 C), radius 0.31 m on a 0.2 m rim, 200 kPa.
#pragma once

#include "vehicle/surface_kinds.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/wheel.h"

struct SingleWheel {
    Axle axle;
    Wheel wheel;
    FloatMat3 orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FloatVec3 attachment = {0, 0, 0};
    FloatVec3 contactTotal = {0, 0, 0};
    TyreStepCar car;
    float sink = 0;
    static constexpr float H = 0.0005f;
    static constexpr float Gravity = -9.81f;

    // The attachment stands `depth` m lower than a tyre just touching the ground at z = 0.
    explicit SingleWheel(float depth = 0.01f, int tyreType = 0) {
        BuildTyreCurves();
        InitTyreSurfaceGrip();
        axle.tyreWidth = 0.2f;
        axle.rimRadius = 0.2f;
        axle.rimWidth = 0.2f;
        axle.tyreType = tyreType;
        axle.tyreRadius = 0.31f;
        axle.camberRadius = 0.1f;
        axle.brakeMass = 5.0f;
        axle.heatWidth = 0.2f;
        axle.sidewallFactor = 0.05f;
        axle.patchFactor = 1.0f;
        axle.contactStiffness = 1.5f;
        axle.tyreDamping = 50.0f;
        axle.left = &wheel;
        Wheel& w = wheel;
        w.springRate = 30000;
        w.bumpDamping = 2000;
        w.reboundDamping = 3000;
        w.spinInertia = 1.0f;
        w.maxBrakeTorque = 1000;
        w.maxTravel = 0.2f;
        w.wheelMass = 15;
        w.side = 1;
        w.lateralPosition = 0.7f;
        w.setPressure = 200000;
        w.airMass = 0.02f;
        w.suspensionType = 1;
        w.suspensionAxis = {0, 0, 1};
        w.spinAxis = {1, 0, 0};
        w.steeringAxis = {0, 0, 1};
        w.centreOffset = {0, 0, -axle.tyreRadius};
        w.InitThermal(axle, false);
        SetAllTreadTemperatures(TyreTypes[tyreType].optimumTemperature + 273.15f);
        w.gripFactors[0] = w.gripFactors[1] = gTyreSurfaceGrip[tyreType][0];
        w.surfaceKind = 0;
        attachment = {0, 0, axle.tyreRadius - depth};
        car.stiffness = 100000;
        car.damping = 1000;
        car.friction = 1.0f;
        car.contactForceTotal = &contactTotal;
        car.catchUp = true;  // no heating or wear unless a test asks for it
        // One step in the air puts the centre memory at the wheel; then the ground is there.
        Step(0);
        w.groundValid = 1;
        w.ground.point = {0, 0, 0};
        w.ground.normal = {0, 0, 1};
    }

    void SetAllTreadTemperatures(float kelvin) {
        for (TreadSegment& s : wheel.segments)
            for (TreadZone& z : s.zones) z.coreHeat = kelvin * z.thickness * axle.heatWidth * TreadHeatCapacity;
    }
    void SetAirTemperature(float kelvin) { wheel.airHeat = kelvin * wheel.airMass * AirHeatCapacity; }

    void Step(float brake, bool reduced = false, FloatVec3 extra = {0, 0, 0}) {
        wheel.TyreForceStep(axle, orientation, attachment, brake, reduced ? nullptr : &sink, H, 1.0f / H, Gravity,
                            car, extra, false);
    }
    // Moves the car by `move` (m) in this sub-step while the tread turns by `treadTravel` (m) along r.
    void Roll(FloatVec3 move, float treadTravel, bool reduced = false) {
        attachment = {attachment.x + move.x, attachment.y + move.y, attachment.z + move.z};
        wheel.angleIncrement = treadTravel / axle.tyreRadius;
        wheel.spinSpeed = wheel.angleIncrement / H;
        Step(0, reduced);
    }
};
