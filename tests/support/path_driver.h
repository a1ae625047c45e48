// A plain driver for tests that drive cars round a track: it steers by pure pursuit towards a point on the path's
// nodes a little ahead, holds a set speed with throttle and brake, eases off on wheelspin and when the front runs
// wide, changes gear by engine speed, and starts from neutral with the clutch down, slipping it until the car has
// caught up with the engine. It works the car's control words only, so any car will do; on a bare car, where no race
// logic takes shift requests, it puts the gear in itself. The physics step stays with the caller.
#pragma once

#include "vehicle/car.h"
#include "world/track_path.h"

class PathDriver {
public:
    PathDriver(const TrackPath& path, float cruiseSpeed);

    // Sets the controls for the coming step; returns the path node the car is at (-1 when the follower lost it).
    int Drive(Car& car);
    // Only the steering toward the path ahead of the node the car is at; returns the metres looked ahead.
    double Steer(Car& car, int node);
    // The path node the point lies at, as the follower finds it (-1 when none); the follower keeps it.
    int Locate(const FixedVec3& point);

    Follower follower;
    float cruiseSpeed;                // m/s on straights
    float cornerAcceleration = 5.0f;  // m/s^2 sideways, the most that bends are taken at
    float lookAheadTime = 0.5f;       // s of travel to the point steered at, and at least lookAheadMin metres
    float lookAheadMin = 8.0f;
    float laneOffset = 0.0f;          // m to the right of the path that the car keeps
    // Gear changes through the car's shift buttons, held until the car's gear logic has made them (a car in a
    // race, whose replay must repeat them); otherwise straight into the gearbox.
    bool shiftByRequest = false;
    // The gears chosen as the program's automatic gearbox chooses them (the drivetrain's own gear choice, a
    // second after a change up and a fifth of one after a change down) instead of by the engine speed alone.
    bool automaticGearbox = false;
    // The engine speed a launch is held at: at least this share of the net torque peak's speed (and twice idle).
    float launchShareOfTorquePeak = 0.5f;
    // How fast the throttle the driver allows falls per step while the driven wheels spin and comes back while
    // they grip: quick to fall and slow to come back suits most cars; a car with far more power than grip
    // launches faster on a throttle that follows the grip in smaller steps.
    float throttleEaseOff = 0.1f, throttleComeBack = 0.02f;
    // The driver lifts off when the front axle as a whole slides past its peak, not when any one front tyre does:
    // on a long steady bend the unloaded inner tyre passes its own small peak well before the axle reaches its
    // grip.
    bool liftForFrontAxle = false;

private:
    void PointAhead(int node, double metres, FixedVec3& point) const;
    float SpeedForBendsAhead(int node, double metres) const;
    void ChangeGear(Car& car, int to);
    void PressShiftButtons(Car& car);
    bool RunsWide(const Car& car) const;

    const TrackPath& path_;
    int shiftPause_ = 0;  // steps until the next gear change is allowed
    bool launching_ = false;       // the clutch slips until the car has caught up with the engine
    float throttleLimit_ = 1.0f;   // the most throttle the driver gives while easing off on wheelspin
    int requestedGear_ = -1;       // the gear the shift buttons work toward, -1 none
    int requestSteps_ = 0;         // steps the request is kept up before it is given up
    int pressedAt_ = -1;           // the gear a shift button went down in, -1 with both released
};

// Forward speed of a car along its own nose, m/s.
float ForwardSpeed(const Car& car);
