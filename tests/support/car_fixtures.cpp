/*
 * Supplies cars to tests in two ways: one filled in field by field from constants, the other read
 * from a definition on disk. The first describes engine, axles, wheels and body, then applies a
 * setup, sets the fuel, computes the masses and resets the state, in that order, because the later
 * steps build on the earlier ones. The second works inside the given folder and resets the car
 * tables around the load, so that lookups do not carry over from one folder to another. Both leave
 * the car enabled and awake.
 */
#include "car_fixtures.h"

#include <cmath>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "support/working_folder.h"
#include "vehicle/engine.h"

void BuildTestCar(Car& car) {
    car.carType = 2;
    car.driveMask = 1;
    // Init comes before the engine's figures so that it cannot undo them; InitForCarType follows
    // once they are in place, with the same type as carType.
    car.engine.Init();
    car.engine.displacement = 2000;
    car.engine.cylinders = 4;
    car.engine.revLimit = 785;
    car.engine.InitForCarType(2);
    car.reverseRatio = -3.4f;
    car.gearCount = 8;
    car.wheelCount = 4;
    car.stiffness = 100000;
    car.damping = 1000;
    car.friction = 1.0f;
    car.boundingRadius = 2.5f;
    car.extents[0] = 2.2f;
    car.extents[1] = -2.2f;
    car.extents[2] = 0.9f;
    car.extents[3] = -0.9f;
    car.extents[4] = 0.5f;
    car.drivetrain.wheelbase = 2.5f;
    // A stiff, nearly critically damped steering column.
    car.steerInertia = 0.1f;
    car.steerStiffness = 2000.0f;
    // Critical damping is 2 * sqrt(2000 * 0.1), about 28.3, so 28 lies just below it.
    car.steerDamping = 28.0f;
    for (int a = 0; a < 2; ++a) {
        Axle& axle = car.axles[a];
        axle.tyreWidth = 0.2f;
        axle.rimRadius = 0.2f;
        axle.rimWidth = 0.2f;
        axle.tyreRadius = 0.31f;
        axle.camberRadius = 0.1f;
        axle.brakeMass = 5.0f;
        axle.heatWidth = 0.2f;
        axle.sidewallFactor = 0.05f;
        axle.patchFactor = 1.0f;
        axle.contactStiffness = 1.5f;
        axle.tyreDamping = 50.0f;
        axle.probeLift = -32768;  // the probe starts 0.5 m above the tyre's lowest point
        // In 65536ths of a metre like the lift above, so the probe is 1 m long.
        axle.probeLength = 65536;
        // Wheels 0 and 1 belong to axle 0, wheels 2 and 3 to axle 1. This must agree with
        // axleIndex = i / 2 in the wheel loop.
        axle.left = &car.wheels[2 * a];
        axle.right = &car.wheels[2 * a + 1];
    }
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.wheels[i];
        w.axleIndex = i / 2;
        w.side = i % 2 ? 1.0f : -1.0f;
        w.lateralPosition = 0.75f * w.side;
        // The car faces +y, so axle 1 at y = 1.25 is the front one, and the two axles lie 2.5
        // apart, the wheelbase given above. Wheel 3, for example, sits at (0.75, 1.25).
        w.geometry = {0.75f * w.side, w.axleIndex == 1 ? 1.25f : -1.25f, 0};
        w.baseHeight = -0.05f;
        w.spinInertia = 1.0f;
        w.maxTravel = 0.25f;
        w.wheelMass = 15;
        w.airMass = 0.02f;
        w.suspensionType = 1;
        w.suspensionAxis = {0, 0, 1};
        w.spinAxis = {-1, 0, 0};  // positive spin rolls the car forward
        w.steeringAxis = {0, 0, 1};
        w.centreOffset = {0, 0, -0.31f};
    }
    // Body: 1000 kg, centre of mass at the body origin.
    CarMassBase base;
    base.mass = 1000;
    // The 1000 kg less four wheels of 15 kg each.
    base.sprungMass = 940;
    base.inertia = {{{1400, 0, 0}, {0, 500, 0}, {0, 0, 1600}}};
    car.massWithoutBallast = base;
    car.tankPosition = {0, -1.2f, 0};
    car.tankHalfSize = {0.3f, 0.2f, 0.15f};
    car.aero[3].flags = 1;
    car.aero[3].fixedDrag = 0.35f;
    car.aero[3].baseDrag = 0.5f;

    CarSetup s = {};
    s.brakeTorque = 1400;
    s.brakeBalance = 60;
    s.maxSteeringLock = 30;
    s.parallelSteer = 0;
    const uint16_t gears[7] = {30000, 20000, 14000, 10000, 8000, 6000, 5000};
    for (int g = 0; g < 7; ++g) s.gearCodes[g] = gears[g];
    s.finalDriveCode = 30000;
    for (SetupAxle& a : s.axles) {
        a.baseHeight = -0.05f;
        a.toe = 9;
        a.camberLeft = a.camberRight = 45;
        a.springRate = 40000;
        a.bumpDamping = 3000;
        a.reboundDamping = 4000;
        a.antiRollStiffness = 10000;
        a.tyreType = 1;
        a.pressureLeft = a.pressureRight = 200;
    }
    NamedSetup listed = {"TEST", s};
    car.setups.assign(1, listed);
    car.ApplySetup(s, 0, false);
    // The fuel is set before the mass properties are computed, so that they can take it into
    // account.
    car.fuel = 20;
    car.ComputeMassProperties();
    car.ResetState(0, false, 0);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.wheels[i];
        // Set after ResetState, so that the reset cannot change them.
        w.gripFactors[0] = w.gripFactors[1] = 1.0f;
    }
    car.enabled = 1;
    car.awake = 1;
}

bool LoadRosterCar(const std::string& folder, const char* code, Car& car, bool withDriver) {
    ScopedWorkingFolder here(folder);
    // Emptied before the lookup, so the code is looked up afresh in this folder and not in tables
    // an earlier load filled.
    ResetCarTables();
    int index = CarIndexFromCode(code);
    BinaryStream stream;
    int version = 0;
    // The order matters: the definition is opened only when the folder was entered and the code
    // was found.
    if (!here.Ok() || index < 0 || !OpenCarDefinition(index, stream, version)) return false;
    CarLoadRequest request;
    request.carCode = code;
    if (withDriver) request.driverModel = 0;
    bool ok = car.ReadDefinition(stream, version, request, false);
    // Done before ok is tested, so a failed read leaves no tables of this folder behind either.
    ResetCarTables();
    if (!ok) return false;
    car.SetFuelPercent(30);
    car.enabled = car.awake = 1;
    return true;
}
