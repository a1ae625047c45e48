#include "support/path_driver.h"

#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace {

constexpr double Unit = 1.0 / 65536.0;
constexpr float BrakingDeceleration = 4.0f;  // m/s^2 the speed for a bend ahead is planned with
constexpr int ShiftPause = 50;              // steps between gear changes
constexpr float LaunchOverIdle = 2.0f;      // the engine speed a launch is held at, at least this times idle
constexpr float LaunchOpenShare = 0.6f;     // of the launch speed, below which the clutch is fully open
constexpr float WheelspinAllowed = 1.0f;    // m/s the driven treads may run ahead of the road,
constexpr float WheelspinShare = 0.1f;      // and this share of the speed on top
constexpr float MinThrottleLimit = 0.1f;
constexpr float UndersteerSlip = 1.5f;      // front slip over its peak at which the car counts as running wide
constexpr int ShiftRequestSteps = 40;       // steps a gear request is kept up before it is given up
constexpr int AutomaticUpPause = 100, AutomaticDownPause = 20;  // steps, as the program's automatic gearbox

double Dx(const FixedVec3& a, const FixedVec3& b) { return (double(b.x) - a.x) * Unit; }
double Dy(const FixedVec3& a, const FixedVec3& b) { return (double(b.y) - a.y) * Unit; }

uint16_t PedalWord(float value) { return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535)); }

}  // namespace

float ForwardSpeed(const Car& car) {
    const FloatMat3& r = car.orientation;
    return car.velocity.x * r.m[0][1] + car.velocity.y * r.m[1][1] + car.velocity.z * r.m[2][1];
}

PathDriver::PathDriver(const TrackPath& path, float speed) : cruiseSpeed(speed), path_(path) {
    follower.path = &path;
}

// The point `metres` along the path from node's successor, or the path's last node when it ends sooner.
void PathDriver::PointAhead(int node, double metres, FixedVec3& point) const {
    const int count = static_cast<int>(path_.nodes.size());
    int a = follower.NodeAfter(node);
    double walked = 0;
    for (int i = 0; i < count && a >= 0; ++i) {
        int b = follower.NodeAfter(a);
        if (b < 0) break;
        const FixedVec3& p = path_.nodes[a].position;
        const FixedVec3& q = path_.nodes[b].position;
        double length = std::hypot(Dx(p, q), Dy(p, q));
        if (walked + length >= metres && length > 0) {
            double t = (metres - walked) / length;
            point = {p.x + static_cast<int32_t>(std::lround((double(q.x) - p.x) * t)),
                     p.y + static_cast<int32_t>(std::lround((double(q.y) - p.y) * t)), p.z};
            return;
        }
        walked += length;
        a = b;
    }
    point = path_.nodes[std::max(a, 0)].position;
}

// The highest speed now from which bends within `metres` ahead can be slowed for in time.
float PathDriver::SpeedForBendsAhead(int node, double metres) const {
    float limit = cruiseSpeed;
    int a = node;
    double walked = 0;
    for (size_t i = 0; i < path_.nodes.size() && walked < metres; ++i) {
        int b = follower.NodeAfter(a);
        if (b < 0) break;
        const PathNode& p = path_.nodes[a];
        const PathNode& q = path_.nodes[b];
        double length = std::hypot(Dx(p.position, q.position), Dy(p.position, q.position));
        double turn = std::fabs(std::atan2(double(p.dir[0]) * q.dir[1] - double(p.dir[1]) * q.dir[0],
                                           double(p.dir[0]) * q.dir[0] + double(p.dir[1]) * q.dir[1]));
        if (length > 0 && turn > 1e-6) {
            double bend = std::sqrt(cornerAcceleration * length / turn);
            limit = std::min(limit, static_cast<float>(std::sqrt(bend * bend + 2 * BrakingDeceleration * walked)));
        }
        walked += length;
        a = b;
    }
    return limit;
}

void PathDriver::ChangeGear(Car& car, int to) {
    if (!shiftByRequest) {
        car.drivetrain.gear = static_cast<uint8_t>(to);
        return;
    }
    requestedGear_ = to;
    requestSteps_ = ShiftRequestSteps;
}

// One press per gear: a button held while the gear changed is let go for a step before the next press.
void PathDriver::PressShiftButtons(Car& car) {
    const int gear = car.drivetrain.gear;
    if (requestSteps_ > 0 && (gear == requestedGear_ || --requestSteps_ == 0)) requestSteps_ = 0;
    bool up = false, down = false;
    if (requestSteps_ == 0 || (pressedAt_ >= 0 && gear != pressedAt_)) {
        pressedAt_ = -1;
    } else {
        up = requestedGear_ > gear;
        down = requestedGear_ < gear;
        pressedAt_ = gear;
    }
    car.controls[ControlShiftUp] = up ? 1 : 0;
    car.controls[ControlShiftDown] = down ? 1 : 0;
}

int PathDriver::Locate(const FixedVec3& point) {
    // The follower's own search would also clear and refill its object masks on every step, which this driver
    // never reads and which cost more than the search itself.
    // A world without a path (an open area) leaves the driver's own line to follow.
    follower.path = gWorldPtr && gWorldPtr->pathWithNodes ? gWorldPtr->pathWithNodes : &path_;
    follower.node = follower.path && !follower.path->nodes.empty() ? FindPathNode(*follower.path, point) : -1;
    follower.gaveUp = follower.node < 0;
    return follower.node;
}

// The arc through the point ahead, turned into a wheel angle by the wheelbase.
double PathDriver::Steer(Car& car, int node) {
    const FloatMat3& r = car.orientation;
    const double ahead = std::max(double(lookAheadMin), double(lookAheadTime) * std::fabs(ForwardSpeed(car)));
    FixedVec3 target;
    PointAhead(node, ahead, target);
    if (laneOffset != 0) {
        const PathNode& n = path_.nodes[node];
        target.x += static_cast<int32_t>(std::lround(laneOffset * n.dir[1] * 65536.0));
        target.y -= static_cast<int32_t>(std::lround(laneOffset * n.dir[0] * 65536.0));
    }
    const double dx = Dx(car.position, target), dy = Dy(car.position, target);
    const double right = dx * r.m[0][0] + dy * r.m[1][0];
    const double forward = dx * r.m[0][1] + dy * r.m[1][1];
    const double squared = right * right + forward * forward;
    const double curvature = squared > 0 ? 2 * right / squared : 0;
    // Positive wheel angles turn the car to the left.
    const double angle = -std::atan(car.drivetrain.wheelbase * curvature);
    const double lock = (car.setup ? car.setup->maxSteeringLock : 30) * 3.141592653589793 / 180.0;
    const double word = 0x8000 - angle / lock * 32768.0;
    car.controls[ControlSteer] = static_cast<uint16_t>(std::lround(std::clamp(word, 0.0, 65535.0)));
    return ahead;
}

// Whether the steered wheels slide past their peak: any one of them, or with liftForFrontAxle the axle as a whole,
// its tyres' slip and peak slip weighed by their loads.
bool PathDriver::RunsWide(const Car& car) const {
    double slip = 0, peak = 0;
    for (int w = 0; w < car.wheelCount; ++w) {
        const Wheel& wheel = car.wheels[w];
        if (wheel.axleIndex != 1 || !wheel.onGround) continue;
        if (!liftForFrontAxle && std::fabs(wheel.slip) > UndersteerSlip * wheel.loosePeakSlip) return true;
        slip += std::fabs(wheel.slip) * wheel.load;
        peak += wheel.loosePeakSlip * wheel.load;
    }
    return liftForFrontAxle && peak > 0 && slip > UndersteerSlip * peak;
}

int PathDriver::Drive(Car& car) {
    const int node = Locate(car.position);
    const float speed = ForwardSpeed(car);
    if (node < 0) {
        car.controls[ControlThrottle] = 0;
        car.controls[ControlBrake] = PedalWord(1);
        return -1;
    }

    const double ahead = Steer(car, node);

    // Speed: throttle or brake on the error, looking far enough ahead to brake for the next bend.
    const double brakingDistance = cruiseSpeed * cruiseSpeed / (2 * BrakingDeceleration) + ahead;
    const float wanted = SpeedForBendsAhead(node, brakingDistance);
    const float error = wanted - speed;
    float throttle = error >= 0 ? 0.2f + 0.4f * error : 0.2f + 0.2f * error;

    // Wheelspin: the throttle the driver allows falls quickly while the driven wheels run ahead of the road and
    // comes back slowly once they grip.
    float spin = 0;
    for (int w = 0; w < car.wheelCount; ++w)
        if (car.wheels[w].driven && car.wheels[w].onGround)
            spin = std::max(spin, car.wheels[w].spinSpeed * car.wheels[w].absRadius - speed);
    if (spin > WheelspinAllowed + WheelspinShare * std::fabs(speed))
        throttleLimit_ = std::max(MinThrottleLimit, throttleLimit_ - throttleEaseOff);
    else
        throttleLimit_ = std::min(1.0f, throttleLimit_ + throttleComeBack);
    throttle = std::min(throttle, throttleLimit_);
    // Understeer: while the steered wheels slide the car runs wide, so the driver lifts off.
    if (RunsWide(car) && speed > 5.0f) throttle = 0;
    car.controls[ControlBrake] = PedalWord(-0.25f * (error + 1.0f));

    Drivetrain& d = car.drivetrain;
    const Engine& e = car.engine;
    const float idle = std::max(e.idleSpeed, 1.0f);
    if (shiftPause_ > 0) --shiftPause_;
    if (d.gear < 2) {
        // From neutral: the clutch goes right down before first gear goes in, with the engine left at idle.
        car.controls[ControlThrottle] = 0;
        car.controls[ControlClutch] = PedalWord(1);
        if (e.clutchPedal >= 1.0f) {
            ChangeGear(car, 2);
            shiftPause_ = ShiftPause;
            launching_ = true;
        }
        PressShiftButtons(car);
        return node;
    }
    car.controls[ControlThrottle] = PedalWord(throttle);

    if (automaticGearbox) {
        if (shiftPause_ == 0) {
            const int choice = d.ChooseGear(std::max(e.speed, d.EngineSpeedAtRoadSpeed(speed)));
            if (choice == 2 && d.gear + 1 < d.gearSlotCount) {
                ChangeGear(car, d.gear + 1);
                shiftPause_ = AutomaticUpPause;
            } else if (choice == 1 && d.gear > 2) {
                ChangeGear(car, d.gear - 1);
                shiftPause_ = AutomaticDownPause;
            }
        }
    } else if (shiftPause_ == 0 && d.gear + 1 < d.gearSlotCount && d.gearRatios[d.gear + 1] != 0 &&
        e.speed > 0.85f * e.revLimit) {
        ChangeGear(car, d.gear + 1);
        shiftPause_ = ShiftPause;
    } else if (shiftPause_ == 0 && d.gear > 2 && d.gearRatios[d.gear] != 0 && e.speed < 0.45f * e.revLimit &&
               e.speed * d.gearRatios[d.gear - 1] / d.gearRatios[d.gear] < 0.75f * e.revLimit) {
        ChangeGear(car, d.gear - 1);
        shiftPause_ = ShiftPause;
    }
    PressShiftButtons(car);

    // The clutch slips, fully open near idle and closed at the launch speed, until the wheels have brought the
    // clutch side up to the engine; it slips the same way whenever the engine labours near idle.
    const float launch = std::max(LaunchOverIdle * idle, launchShareOfTorquePeak * e.maxNetTorqueSpeed);
    if (e.speed < 1.1f * idle) launching_ = true;
    if (launching_ && d.clutchSideSpeed >= 0.95f * e.speed && e.speed >= 1.1f * idle) launching_ = false;
    float clutch = 0;
    const float open = std::max(idle, LaunchOpenShare * launch);
    if (launching_) clutch = std::clamp((launch - e.speed) / (launch - open), 0.0f, 1.0f);
    car.controls[ControlClutch] = PedalWord(clutch);
    return node;
}
