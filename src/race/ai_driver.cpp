// The AI driver's step: waiting for the start, following the racing line at the planned speed, recovering
// from being stuck, parking, and turning the wanted pedals and steering into the car's control words.
#include "race/lesson_run.h"
#include "race/ai_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fixed_math.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// The speed over the planned one, as a share, and the distance wide of the line (m) past which a bend's line
// counts as lost under braking.
constexpr float OverPlanBraking = 1.1f;
constexpr float OverPlanWide = 0.5f;
// How hard the steering meets the body's turning off the line's, in multiples of the wheel angle that would turn
// the car at the difference. With 1, 2 or 3, cars alone left the road in 2 of 120 runs (6 without); 2 did best in
// 20-car fields.
constexpr float YawDamping = 2.0f;

float MetresX(const FixedVec3& a, const FixedVec3& b) { return float((double(b.x) - a.x) * FixedUnit); }
float MetresY(const FixedVec3& a, const FixedVec3& b) { return float((double(b.y) - a.y) * FixedUnit); }

FloatVec3 Column(const FloatMat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

uint16_t PedalWord(float v) { return uint16_t(std::lround(ClampTo(v, 0, 1) * 65535.0f)); }

int HighestGear(const Car& car) {
    int top = 1;
    for (int g = 2; g < car.drivetrain.gearSlotCount && g < MaxGearSlots; ++g)
        if (car.drivetrain.gearRatios[g] != 0) top = g;
    return top;
}

// The gearbox kind the car's own gear logic works by: the driver's requests must mean to it what the driver
// wants. Taken from the car's definition instead, a bike gearbox on a car whose gear logic is sequential had the
// driver shift down out of neutral, into reverse, and stand there in every race after its first spin.
int GearboxKind(const Car& car) { return car.pitLane.gearboxKind; }

bool ResetsAllowed() { return !Net().IsMultiplayer() || (Net().HostOptions() & 0x80) != 0; }

// A slipping clutch wears with every turn the engine gains on the wheels, and a worn one passes no more torque (a
// car revving at its limit in a gravel trap burns it out and never moves again): while it slips with the car
// crawling off the road, the engine is held at its best torque, not revved past it.
float SpareTheClutch(const Engine& eng, float throttle) {
    if (!eng.slipping || eng.speed <= eng.maxNetTorqueSpeed) return throttle;
    const float torque = eng.TorqueAt(eng.speed);
    return std::min(throttle, torque > 1 ? std::fabs(eng.FrictionTorqueAt(eng.speed) / torque) : 0.0f);
}

// A clutch carries (1 - wear) of what it was built for, 1.4 times the engine's best torque: past about 0.3 wear it
// no longer holds the engine at full throttle even when fully engaged, the engine races away from the wheels and
// the slip burns the clutch out within seconds (a kart, whose single gear slips to 40 km/h at every standing start,
// gets there in a few starts). The throttle is held to what the engaged clutch carries, so that it grips and cools.
float KeepTheClutchGripping(const Engine& eng, float throttle) {
    if (eng.clutchPedal > 0.05f) return throttle;  // slipping by design: a start or a gear change
    const float torque = eng.TorqueAt(eng.speed) * (eng.boost + 1);
    if (torque <= 1) return throttle;
    // A slipping clutch is held below what it carries while slipping (0.9 of its grip), so that it brings the
    // engine down to the wheels' speed and grips again; a gripping one keeps a tenth of its grip for the drive
    // line's swings. Held to the slipping share, a kart whose start had worn its clutch by a fifth ran every
    // straight at 0.85 throttle.
    const float share = eng.slipping ? 0.75f : 0.9f;
    const float carried = share * (1 - eng.clutchPedal) * (1 - eng.clutchWear) * eng.couplingLimit;
    return std::min(throttle, std::max(0.0f, (carried - eng.FrictionTorqueAt(eng.speed)) / torque));
}

}  // namespace

float AxleSlideUse(const Car& c, bool leaveOutDriven) {
    float use = 0;
    for (int axle = 0; axle < 2; ++axle) {
        float least = -1;
        for (int i = 0; i < c.wheelCount; ++i) {
            const Wheel& wh = c.wheels[i];
            if ((wh.axleIndex == 1 ? 1 : 0) != axle || !wh.onGround || wh.loosePeakSlip <= 0) continue;
            if (leaveOutDriven && wh.driveTorque > 0) continue;
            const float u = std::fabs(wh.slip) / wh.loosePeakSlip;
            least = least < 0 ? u : std::min(least, u);
        }
        use = std::max(use, least);
    }
    return use;
}

bool BrakesSliding(const Car& c) { return AxleSlideUse(c, false) > 1.5f; }

float LighterSideLoadShare(const Car& c) {
    float left = 0, right = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& wh = c.wheels[i];
        if (!wh.onGround) continue;
        if (wh.side < 0) left += wh.load;
        if (wh.side > 0) right += wh.load;
    }
    return left + right > 0 ? std::min(left, right) / (left + right) : 0.5f;
}

// A slide counts only where it costs the line: with the car running wide of it. Tyres sliding on the way out of a
// bend under power, or through a gear change, with the car on its line asked nothing of the plan; counted as well,
// they took a tenth or more off the planned grip of cars that held every bend, and their laps with it.
float NextGripTrust(float trust, float slideUse, bool runningWide, bool atPlannedSpeed, float ceiling) {
    if (slideUse > SlideAllowance && runningWide) return std::max(MinGripTrust, trust * 0.95f);
    if (slideUse < 0.6f && atPlannedSpeed) return std::max(trust, std::min(ceiling, trust * 1.002f));
    return trust;
}

float GripTrustCeiling(float skillFactor) { return skillFactor >= 1 ? MaxGripTrust : 1.0f; }

void MovePedals(float wantThrottle, float wantBrake, float dt, float& throttle, float& brake) {
    const float step = 10 * dt;
    const bool brakeReleased = brake <= 0, throttleReleased = throttle <= 0;
    if (brakeReleased) throttle += ClampTo(wantThrottle - throttle, -step, step);
    if (throttleReleased) brake += ClampTo(wantBrake - brake, -step, step);
    throttle = ClampTo(throttle, 0, 1);
    brake = ClampTo(brake, 0, 1);
}

float FullThrottleDriveForce(const Car& c, float driveFactor) {
    const Engine& eng = c.engine;
    const float w = std::max(eng.speed, 1.0f);
    const float net = eng.FrictionTorqueAt(w) + (1 + eng.boost) * eng.TorqueAt(w);
    return net * driveFactor * w / std::max(c.speed, 1.0f);
}

bool IsStuckHistory(const FixedVec3 h[4]) {
    for (int i = 0; i < 3; ++i) {
        double dx = double(h[i].x) - h[3].x, dy = double(h[i].y) - h[3].y;
        if (dx * dx + dy * dy > double(StuckRadius) * StuckRadius) return false;
    }
    return true;
}

int CountBlockedClutch(int steps, float speed, bool slipping, bool driving) {
    if (speed >= CreepSpeed) return 0;
    return slipping && driving ? steps + 1 : steps;
}

AIRacingDriver::AIRacingDriver(int skillIndex, int slotIndex) : slot(slotIndex), skill(std::clamp(skillIndex, 0, 4)) {}

AIRacingDriver::~AIRacingDriver() {
    racing.Free();
    pit.Free();
}

void AIRacingDriver::Stop() {
    racing.Free();
    pit.Free();
    loadedKnowledge = false;
    mode = AIParked;
}

void AIRacingDriver::ClearOutputs() {
    throttle = brake = steer = 0;
    targetOffset = 0;
}

void AIRacingDriver::Reset(int start) {
    mode = start == 0 ? AIWaitStart : AIWaitPit;
    blockedClutchSteps = deadEngineSteps = 0;
    follower.node = -1;
    follower.gaveUp = false;
    pitPlan = 0;
    stopLap = 0;
    pitStage = 0;
    ClearOutputs();
    targetDir[0] = targetDir[2] = 0;
    targetDir[1] = 1;
    aligned = following = blocked = onPitPath = pulledOver = false;
    pitPathIndex = 0;
    ReleaseShiftRequests();
    gearTimer = 0;
    lookAhead = 0.1f;
    if (start == 0) countdown = 0;
    else if (start == 1) countdown = gGeneralRandom.Next() / 20 + 100;
    else countdown = 100;
    for (int i = 0; i < 4; ++i) stuckHistory[i] = {int32_t(i * 8192), 0, 0};
    slowSamples = 0;
    resetWanted = false;
    resetFromSet = false;
    starterPresses = 0;
    targetOffset = currentOffset = 0;
    for (AIPlayerRecord& r : records) r = AIPlayerRecord{};
    if (car) steerRate = std::sqrt(1500.0f / std::max(car->mass, 1.0f)) * 0.8f * PiFloat;
}

bool AIRacingDriver::LoadPathInfo(World& world) {
    racing.Free();
    pit.Free();
    loadedKnowledge = false;
    const TrackPath* path = world.racePath;
    if (!path || path->nodes.empty()) return false;
    knowledgeConfig = world.currentConfig;
    knowledgeVariant = world.variantFlags;
    hasPitPath = false;
    char code[16];
    FormatWorldTrackCode(world, code, sizeof code);
    const std::string name = MakeKnowledgeFileName(code, car->code);
    if (!LoadAIKnowledge(racing, name.c_str(), int(path->nodes.size()))) {
        ShowMessageLine(MessageKind::Error, "Could not load AI path info : %s", name.c_str());
        return false;
    }
    racing.ComputeCapability(*car);
    if (!racing.Bind(*path, racing.cap.halfWidth, world.ground)) {
        // The file is kept: a line that no longer fits is reported, never destroyed here.
        ShowMessageLine(MessageKind::Error, "AI path info must be regenerated");
        racing.Free();
        return false;
    }
    racing.tankCapacity = car->tankCapacity;
    plannedTrust = gripTrust;
    pitSpeedLimit = (float(world.GetMinZoneLimit()) - 1) / 3.6f;
    if (!path->pitNodes.empty()) BuildPitPath(world);
    racing.PlanSpeeds(false, AISkillTable[skill] * gripTrust, -1, (path->flags & 1) != 0, nullptr);
    if (hasPitPath) pit.PlanSpeeds(false, AISkillTable[skill] * 0.8f, pitExitNode, false, &racing, pitSpeedLimit, &world);
    const float lock = car->setup ? car->setup->maxSteeringLock * PiFloat / 180 : 0.5f;
    turningRadius = racing.cap.wheelbase / std::max(std::sin(lock), 0.05f);
    rearAxleDistance = racing.cap.wheelbase * racing.cap.rearShare;
    loadedKnowledge = true;
    return true;
}

void AIRacingDriver::ReplanRacing() {
    plannedTrust = gripTrust;
    float damage = 1;
    CheckDamage(damage);
    racing.ComputeCapability(*car);
    const TrackPath* path = follower.path;
    racing.PlanSpeeds(false, AISkillTable[skill] * damage * gripTrust, -1, path && (path->flags & 1), nullptr);
}

float AIRacingDriver::LateralFromLine(const FixedVec3& p, int node) const {
    if (node < 0 || node >= int(racing.nodes.size())) return 0;
    const KnowledgeNode& k = racing.nodes[node];
    float dx = MetresX(k.position, p), dy = MetresY(k.position, p);
    return dx * k.direction[1] - dy * k.direction[0];
}

void AIRacingDriver::Step(Car& c, bool) {
    car = &c;
    if (c.isHeld) return;
    World* world = gWorldPtr;
    if (mode != AIParked && follower.node < 0) {
        if (!world || !world->racePath) {
            follower.gaveUp = true;
            Stop();
            return;
        }
        bool justLoaded = false;
        if (!loadedKnowledge || world->currentConfig != knowledgeConfig || world->variantFlags != knowledgeVariant ||
            racing.nodes.size() != world->racePath->nodes.size()) {
            if (!LoadPathInfo(*world)) {
                Stop();
                return;
            }
            justLoaded = true;
        }
        if (follower.EnsurePosition(c.position)) {
            Stop();
            return;
        }
        segment = std::max(racing.SegmentOf(follower.node), 0);
        if (!justLoaded) ReplanRacing();
        targetOffset = currentOffset = LateralFromLine(c.position, follower.node);
        steerRate = std::sqrt(1500.0f / std::max(c.mass, 1.0f)) * 0.8f * PiFloat;
    }
    buttonsReleased = false;
    if (gearTimer > 0 && --gearTimer == 0) {
        ReleaseShiftRequests();
        waitForRevs = false;
    }
    const float dt = 0.01f;
    if (resetWanted) {
        // A car under way again has freed itself; one still stuck asks as soon as the spot is free.
        const bool driving = mode == AIRacing || mode == AIToPits || mode == AIStopping || mode == AIRecovering;
        if (!driving || c.speed > FreedSpeed || !ResetsAllowed()) {
            resetWanted = false;
        } else if (RequestReset()) {
            resetWanted = false;
            // Put back facing along the line: backing away meanwhile has nothing left to do.
            if (mode == AIRecovering) ResumeRacing();
        }
    }
    switch (mode) {
        case AIWaitStart: WaitForStart(); break;
        case AIWaitPit: WaitInPit(); break;
        case AIRacing:
        case AIToPits:
        case AIStopping: Drive(dt); break;
        case AIRecovering: Recover(); break;
        default: Park(); break;
    }
    ApplyControls(dt);
}

void AIRacingDriver::WaitForStart() {
    Car& c = *car;
    c.controls[ControlHandbrake] = 65535;
    brake = 0;
    World* world = gWorldPtr;
    const int state = world ? world->raceState : 4;
    float hold = 0;
    if (state == 1 || state == 2) hold = c.engine.maxNetTorqueSpeed;
    else if (state >= 3) hold = c.engine.maxPowerSpeed;
    throttle = 0;
    if (hold > 0) {
        float torque = c.engine.TorqueAt(hold);
        throttle = torque > 1 ? std::fabs(c.engine.FrictionTorqueAt(hold) / torque) : 0;
    }
    if (countdown > 0) {
        if (--countdown == 0) ResumeRacing();
    } else if (state == 4 && IsRaceSessionOn()) {
        countdown = (gGeneralRandom.Next() / 256 + 100) / 10;
    } else if (state == 4) {
        ResumeRacing();
    }
}

void AIRacingDriver::WaitInPit() {
    if (countdown > 0) --countdown;
    if (countdown <= 0) {
        ResumeRacing();
        StartOnPitPath();
    }
    throttle = 0;
    brake = 1;
}

void AIRacingDriver::ResumeRacing() {
    mode = AIRacing;
    blockedClutchSteps = 0;
    throttle = steer = 0;
    targetOffset = 0;
    if (car && car->drivetrain.gear < 2) ShiftUp();
}

void AIRacingDriver::EnterRecovery(bool facingOn) {
    mode = AIRecovering;
    blockedClutchSteps = 0;
    throttle = steer = 0;
    targetOffset = 0;
    aligned = false;
    backingStraight = facingOn;
    if (car) backingFrom = car->position;
    if (car && car->drivetrain.gear != 0) ShiftDown();
}

// Gear changes go through the car's shift buttons, as a player's do: the request is held until its timer runs
// out, and the car's own gear logic makes the change (so a replay of the controls repeats it). A held button is
// let go before the next press.
// A motorbike gearbox (kind 2) keeps neutral between first and second: up from reverse or neutral gives neutral,
// up from first gives neutral when nearly standing, down from reverse or neutral moves toward first.
void AIRacingDriver::ShiftUp() {
    Car& c = *car;
    if (gearTimer > 0 || buttonsReleased) return;
    const int gear = c.drivetrain.gear;
    if (gear >= HighestGear(c)) return;
    shiftUp = true;
    shiftDown = false;
    c.controls[ControlShiftUp] = 1;
    c.controls[ControlShiftDown] = 0;
    gearTimer = ShiftUpTimerSteps;
    waitForRevs = gear > 2;
    targetGear = gear + 1;
    if (GearboxKind(c) == 2) targetGear = gear <= 1 ? 1 : gear == 2 ? (c.speed < 2 ? 1 : 3) : gear + 1;
}

void AIRacingDriver::ShiftDown() {
    Car& c = *car;
    const int gear = c.drivetrain.gear;
    if (gearTimer > 0 || buttonsReleased || (gear == 0 && GearboxKind(c) != 2)) return;
    shiftDown = true;
    shiftUp = false;
    c.controls[ControlShiftDown] = 1;
    c.controls[ControlShiftUp] = 0;
    gearTimer = ShiftDownTimerSteps;
    targetGear = gear - 1;
    if (GearboxKind(c) == 2) targetGear = gear <= 1 ? gear + 1 : gear == 2 ? 2 : gear - 1;
}

// Out of reverse or neutral toward first: down on a bike gearbox (neutral lies below first there), else up.
void AIRacingDriver::SelectFirstGear() {
    if (GearboxKind(*car) == 2) ShiftDown();
    else ShiftUp();
}

// The car sees a press only after a step with the button up, so a released button stays up for this step.
void AIRacingDriver::ReleaseShiftRequests() {
    buttonsReleased = shiftUp || shiftDown;
    shiftUp = shiftDown = false;
    if (car) car->controls[ControlShiftUp] = car->controls[ControlShiftDown] = 0;
}

// Beyond the track limits of its node: on the run-off or in a trap.
bool AIRacingDriver::OffTheRoad(const Car& c) const {
    const TrackPath* path = c.follower.path;
    const int node = c.follower.node;
    if (!path || node < 0 || node >= int(path->nodes.size())) return false;
    const PathNode& n = path->nodes[size_t(node)];
    return c.progress.lateral < n.trackLeft || c.progress.lateral > n.trackRight;
}

// A reset back onto the track, on the racing line at the car's node: put back where it stood, a car stuck on a
// verge or a crest stood there again, and was reset there again and again. A car that stands fast again where it
// asked last time is put further on: a standing car can catch where a moving one passes (a car reset
// on its line stood there for the rest of the race).
bool AIRacingDriver::RequestReset() {
    Car& c = *car;
    if (gRaceServices.requestCarReset) {
        gRaceServices.requestCarReset(c, false);
        return true;
    }
    const float dx = MetresX(resetFrom, c.position), dy = MetresY(resetFrom, c.position);
    const bool trapped = resetFromSet && dx * dx + dy * dy < TrappedResetRadius * TrappedResetRadius;
    const int node = c.follower.node;
    const float* line = node >= 0 && node < int(racing.nodes.size()) ? &racing.nodes[size_t(node)].lateralOffset
                                                                      : nullptr;
    const bool asked = RequestCarReset(c, false, line, trapped ? TrappedResetSkip : 0.0f);
    if (asked) resetFrom = c.position, resetFromSet = true;
    return asked;
}

// A reset puts the car back on the track, on the racing line by the node it stood at: on its way into or out of
// the pits it leaves its pit path there. A stop it had not reached its box for is taken at the pit entry next time
// round; one made is done, as at the path's end. (Still steering for its pit path, a car stopped beside the pit
// lane drove off the track into the pit wall after every reset, a thousand times in a race.)
void AIRacingDriver::PutBackOnTrack() {
    if (onPitPath) LeavePitPath(true);
}

bool AIRacingDriver::StuckTest(int slowNeeded) {
    for (int i = 0; i < 3; ++i) stuckHistory[i] = stuckHistory[i + 1];
    stuckHistory[3] = {car->position.x, car->position.y, 0};
    // A car that only creeps (along a wall, wheels spinning on the verge) leaves the stuck radius, yet has made
    // no headway at `slowNeeded` samples in a row: it is as stuck as one standing.
    slowSamples = car->speed < CreepSpeed ? slowSamples + 1 : 0;
    if (!IsStuckHistory(stuckHistory) && slowSamples < slowNeeded) return false;
    slowSamples = 0;
    for (int i = 0; i < 4; ++i) stuckHistory[i] = {int32_t(i * 8192), 0, 0};
    ++stuckEvents;
    blockedClutchSteps = 0;  // what follows (backing away, a reset) may use the throttle again
    return true;
}

// What the stages of one driving step hand on to the next: the point the car is heading for, its target there,
// the speed it aims at, and how it stands against the line.
struct AIRacingDriver::DriveStep {
    FixedVec3 P{0, 0, 0};  // the predicted point: the car's position lookAhead seconds on
    KnowledgeNode target;  // the racing line blended at P, or the pit path's target
    const KnowledgeNode* targetNode = nullptr;  // the knowledge node whose planned speed the pedals keep to
    bool pitTarget = false;  // the target lies on the pit path
    float targetSpeed = 0;  // m/s
    bool cautious = false;  // pit lane or stopping: gears for pulling, not for speed
    float speed = 0;  // m/s
    bool inBend = false;
    float lateralError = 0;  // m right of the line
};

void AIRacingDriver::Drive(float dt) {
    Car& c = *car;
    World* world = gWorldPtr;
    const TrackPath* path = follower.path;
    if (!world || !world->racePath || !path || racing.nodes.empty()) {
        mode = AIParked;
        return;
    }
    if (HandleBeingStuck(c)) return;
    RestartStalledEngine(c);
    if (SelectingFirstGear(c)) return;
    WatchTraffic(path, dt);
    c.controls[ControlHandbrake] = 0;
    throttle = 0;
    DriveStep s;
    if (!AdvanceAlongLine(c, path, s.P)) return;
    FindTarget(path, s);
    if (!ChooseTargetSpeed(c, s)) return;
    MeasureFromLine(c, s);
    LearnGripTrust(c, s);
    WorkPedals(c, path, s);
    SteerTowardLine(c, s);
    ShiftForRoadSpeed(c, s);
}

// The stuck test, every 128 steps. True when the step ends here: a reset asked for, backing away begun, or parked.
bool AIRacingDriver::HandleBeingStuck(Car& c) {
    const uint32_t step = gRace ? gRace->step : 0;
    if ((step & 127) == 0) {
        // Standing in the pit box is no sign of being stuck.
        const bool inBox = onPitPath && pitStage >= 4 && pitStage <= 6;
        if (!c.holdBrake && !inBox && StuckTest(StandingSlowSamples)) {
            if (c.follower.node >= 0) follower.node = c.follower.node;
            const float upZ = c.orientation.m[2][2];
            if (upZ < 0.5f || GearboxKind(c) == 2) {
                // A refused request (the car still moving, traffic coming) is asked again at every step; only a
                // race without resets parks the car.
                if (!ResetsAllowed()) mode = AIParked;
                else if (!RequestReset()) resetWanted = true;
                return true;
            }
            // Stuck again where backing away last time did not help (a wall ahead), beached off the road (a
            // gravel trap), stalled, or with a clutch too worn to pull away: put back on the track where the race
            // allows that. While traffic keeps the spot busy the request is asked again at every step, and a car
            // whose engine runs backs away meanwhile.
            const float sx = MetresX(lastStuckAt, c.position), sy = MetresY(lastStuckAt, c.position);
            stuckRepeats = sx * sx + sy * sy < 25 ? stuckRepeats + 1 : 0;
            lastStuckAt = c.position;
            // Backing away only turns a car round: one already facing along the line (blocked ahead, grounded on
            // a crest) would resume at once and stand there again.
            const KnowledgeNode& k = racing.nodes[size_t(follower.node) % racing.nodes.size()];
            const FloatVec3 fwd = Column(c.orientation, 1);
            const bool facingOn = fwd.x * k.direction[0] + fwd.y * k.direction[1] > 0.5f;
            const bool hopeless = stuckRepeats >= 1 || OffTheRoad(c) || !c.engine.running ||
                                  c.engine.clutchWear > WornClutch || facingOn;
            if (hopeless && ResetsAllowed()) {
                if (RequestReset()) {
                    stuckRepeats = 0;
                    return true;
                }
                resetWanted = true;
            }
            // Without a reset (a race that allows none, or one refused), a car facing along its line backs
            // straight away from what holds it: turned round at once, it stood nose to tail behind a car waiting
            // on the track for minutes, creeping into it again and again.
            if (c.engine.running) {
                EnterRecovery(facingOn);
                return true;
            }
        }
    }
    return false;
}

// A stalled engine is started again before anything else: a car left standing with its engine off would stay
// in the way of the field for the rest of the race, whatever gear it stalled in. Only a car without a starter
// gives up (below). An engine that has stopped turning (its wheels halted at once with the clutch in: a crash
// stops a light engine within a step) stays switched on without any torque to turn it again: the starter
// switches it off first, and the next press starts it.
void AIRacingDriver::RestartStalledEngine(const Car& c) {
    deadEngineSteps = c.engine.running && c.engine.speed <= 0 ? deadEngineSteps + 1 : 0;
    const bool stalled = !c.engine.running || deadEngineSteps >= DeadEngineSteps;
    if ((mode == AIRacing || mode == AIToPits) && stalled && c.carType != 10 && starterWait == 0) {
        // An engine that dies again after every start (damaged by over-revving) is put right by a reset; each
        // press holds the car while it settles, which kept the stuck test from ever seeing it stand.
        if (++starterPresses > HopelessStarts && ResetsAllowed() && !RequestReset()) resetWanted = true;
        starterPress = true;
        starterWait = 50;
    }
    if (c.engine.running && c.speed > FreedSpeed) starterPresses = 0;
}

// Out of reverse or neutral first, with the throttle off: true while the step ends here.
bool AIRacingDriver::SelectingFirstGear(const Car& c) {
    const Drivetrain& d = c.drivetrain;
    if (d.gear <= 1) {
        SelectFirstGear();
        throttle = 0;
        return true;
    }
    return false;
}

void AIRacingDriver::WatchTraffic(const TrackPath* path, float dt) {
    following = blocked = avoiding = false;
    followThrottle = 0;
    followCap = FreeSpeedCap;
    if (!onPitPath && !(path->flags & 2)) Traffic(dt);
}

// How far P lies past the plane across the line at a knowledge node (m, along the node's direction).
float AIRacingDriver::PastPlane(const FixedVec3& P, int node) const {
    const KnowledgeNode& k = racing.nodes[node];
    return MetresX(k.position, P) * k.direction[0] + MetresY(k.position, P) * k.direction[1];
}

// The predicted point, and the follower moved on to the node whose plane lies just behind it (entering the pit
// path and replanning a new segment on the way). False when an open path has ended: the car parks.
bool AIRacingDriver::AdvanceAlongLine(const Car& c, const TrackPath* path, FixedVec3& P) {
    const int count = int(path->nodes.size());
    const bool closed = (path->flags & 1) != 0;
    P = {c.position.x + int32_t(std::lround(c.velocity.x * lookAhead * 65536.0)),
         c.position.y + int32_t(std::lround(c.velocity.y * lookAhead * 65536.0)), c.position.z};
    int node = follower.node;
    for (int guard = 0; guard < 4; ++guard) {
        int next = node + 1;
        if (next >= count) {
            if (!closed) {
                mode = AIParked;
                return false;
            }
            next = 0;
        }
        if (PastPlane(P, next) <= 0) break;
        node = next;
        follower.node = node;
        if (node == pitEntryNode && pitPlan != 0 && !onPitPath && hasPitPath) EnterPitPath();
        if (racing.segments.size() >= 2) {
            int s = racing.SegmentOf(node);
            if (s >= 0 && s != segment) {
                segment = s;
                ReplanRacing();
            }
        }
    }
    if (PastPlane(P, node) < 0) {
        if (node == 0 && !closed) {
            mode = AIParked;
            return false;
        }
        node = node == 0 ? count - 1 : node - 1;
        follower.node = node;
    }
    return true;
}

// The target on the pit path, or on the racing line.
void AIRacingDriver::FindTarget(const TrackPath* path, DriveStep& s) {
    const int count = int(path->nodes.size());
    const FixedVec3& P = s.P;
    KnowledgeNode& target = s.target;
    const bool pitTarget = onPitPath && PitPathTarget(P, target);
    const int node = follower.node;
    const int next = node + 1 >= count ? 0 : node + 1;
    float t = 0;
    if (!pitTarget) {
        float d0 = PastPlane(P, node), d1 = PastPlane(P, next);
        t = std::fabs(d0 - d1) <= 0.001f ? 0 : ClampTo(d0 / (d0 - d1), 0, 1);
        AIKnowledge::Blend(target, racing.nodes[node], racing.nodes[next], t, true);
    }
    s.pitTarget = pitTarget;
    s.targetNode = pitTarget ? &pit.nodes[size_t(pitPathIndex)] : t < 0.5f ? &racing.nodes[node] : &racing.nodes[next];
}

// The speed to aim at: the line's plan under the traffic's and the pit approach's caps, held to the pit lane's
// limit where it applies. Running out of fuel or told to stop, the car stops: false once it stands, parked.
bool AIRacingDriver::ChooseTargetSpeed(const Car& c, DriveStep& s) {
    const KnowledgeNode& target = s.target;
    float targetSpeed = std::min({target.targetSpeed, followCap, PitApproachCap(), OffsetLineCap(c.speed)});
    bool cautious = false;
    if (mode == AIRacing || mode == AIToPits) {
        if (!c.engine.running) {
            if (c.carType == 10) mode = AIStopping;
        } else if (c.pitState != 0 || (mode == AIToPits && (onPitPath || gGame.sessionPhase != 2))) cautious = true;
        if (mode == AIToPits && countdown > 0 && --countdown == 0) mode = AIStopping;
    }
    if (mode == AIStopping) {
        if (c.speed < 0.1f) {
            mode = AIParked;
            return false;
        }
        cautious = true;
    }
    if (pitSpeedLimit < targetSpeed) {
        if (c.pitState != 0) targetSpeed = pitSpeedLimit;
        else if (cautious) targetSpeed = std::max(0.667f * targetSpeed, pitSpeedLimit);
    }
    s.targetSpeed = targetSpeed;
    s.cautious = cautious;
    return true;
}

// Off the racing line (passing, or making room) the car runs a line of its own: on the inside of a bend a
// tighter one than the plan's. Each bend ahead within braking reach asks its planned speed over the square root of
// the offset line's curvature over the racing line's, braked down to at the plan's straight-line braking; the
// outside of a bend asks no more than the plan. (Held to the racing line's speeds, cars passing on the inside ran
// wide across the road into the cars they passed or off it.)
float AIRacingDriver::OffsetLineCap(float speed) const {
    if (std::fabs(currentOffset) < 0.3f || follower.node < 0 || racing.nodes.empty()) return FreeSpeedCap;
    const int count = int(racing.nodes.size());
    KnowledgeNode straight = racing.nodes[size_t(follower.node) % size_t(count)];
    straight.curvature = 0;
    const float factor = AISkillTable[skill] * gripTrust;
    const float braking = std::max(racing.BrakingLimit(straight, factor, speed * speed), 1.0f);
    const float reach = speed * speed / (2 * braking) + 2 * speed;
    float cap = FreeSpeedCap, distance = 0;
    int node = follower.node;
    for (int k = 0; k < count && distance <= reach; ++k) {
        const KnowledgeNode& n = racing.nodes[size_t(node)];
        const float tighter = 1 + n.curvature * currentOffset;  // the racing line's curvature over the offset line's
        if (tighter < 1) {
            const float v = n.targetSpeed * std::sqrt(std::max(tighter, 0.25f));
            cap = std::min(cap, std::sqrt(v * v + 2 * braking * distance));
        }
        distance += n.length;
        node = node + 1 < count ? node + 1 : 0;
    }
    return cap;
}

void AIRacingDriver::MeasureFromLine(const Car& c, DriveStep& s) {
    const FixedVec3& P = s.P;
    const KnowledgeNode& target = s.target;
    s.speed = c.speed;
    s.inBend = std::fabs(target.curvature) > 0.003f;
    // How far the car is from its line, to the right of it.
    s.lateralError = MetresX(target.position, P) * target.direction[1] -
                     MetresY(target.position, P) * target.direction[0] - currentOffset;
}

// Grip trust, the share of the planned grip this car shows it has. In a bend with the brakes off, a wheel
// sliding well past its peak says the plan asks too much, so it comes down by a step; a bend taken at the
// planned speed with every tyre well short of its peak slip wins some of it back. Slides under braking are
// the brake's own business (it eases off below), and so are a driven wheel spinning under the throttle (the
// traction control's) and the jolt of a gear change.
void AIRacingDriver::LearnGripTrust(const Car& c, const DriveStep& s) {
    const KnowledgeNode& target = s.target;
    const float speed = s.speed;
    if (trustCooldown > 0) --trustCooldown;
    const bool planned = speed >= 0.95f * target.targetSpeed && target.targetSpeed < 0.98f * racing.cap.topSpeed;
    if (speed > 8 && pedalBrake <= 0 && gearTimer == 0 && s.inBend && !following) {
        // The axles' grip holds the line: the inner wheel alone, unloaded in the bend and past its small peak
        // early, is no sign of the car sliding (counted, it took a quarter off the planned grip on some circuits).
        const float use = AxleSlideUse(c, pedalThrottle > 0);
        const float outward = target.curvature > 0 ? 1.0f : -1.0f;
        const bool wide = outward * s.lateralError > OverPlanWide;
        // A tall car on soft springs tips before its tyres slide: its inner wheels unload while every tyre is
        // short of its peak. That is no sign of grip to spare (counted, a pickup trusted more and more grip
        // through a fast bend as it rolled over).
        const bool tipping = LighterSideLoadShare(c) < TippingLoadShare;
        if (trustCooldown == 0) {
            const float before = gripTrust;
            gripTrust = NextGripTrust(gripTrust, use, wide, planned && !tipping, GripTrustCeiling(AISkillTable[skill]));
            if (gripTrust < before) trustCooldown = 50;
        }
    }
    if (std::fabs(gripTrust - plannedTrust) > 0.02f * plannedTrust) ReplanRacing();
}

// Brake or throttle by the speed the car will be short of its target after lookAhead seconds, allowing for the
// drag of the bend, the road's incline and the air.
void AIRacingDriver::WorkPedals(const Car& c, const TrackPath* path, const DriveStep& s) {
    const KnowledgeNode& target = s.target;
    const KnowledgeNode& targetNode = *s.targetNode;
    const float speed = s.speed;
    const KnowledgeCapability& k = racing.cap;
    const float factor = AISkillTable[skill] * gripTrust;
    float e = s.targetSpeed - speed + racing.CorneringDrag(targetNode, speed * speed) * lookAhead +
              target.incline * lookAhead * 9.81f +
              k.dragCoefficient * lookAhead * speed * speed / k.effectiveMass;
    if (mode == AIStopping && ((path->flags & 2) || speed < 0.1f)) e = -speed;
    if (e <= 0 || mode == AIStopping) {
        BrakeForTarget(c, s, factor, e);
    } else {
        ThrottleForTarget(c, s, factor, e);
        CutThrottleForWheelspin(c, s);
    }
    if (following) throttle = std::min(throttle, std::max(1.0f - followThrottle, throttle * 0.5f));
}

void AIRacingDriver::BrakeForTarget(const Car& c, const DriveStep& s, float factor, float e) {
    const KnowledgeNode& target = s.target;
    const KnowledgeNode& targetNode = *s.targetNode;
    const float speed = s.speed;
    const KnowledgeCapability& k = racing.cap;
    // The tyres brake where the car is: on the node it is crossing, as the plan braked from that node to the next
    // one. Taken from the node at the predicted point, in a tighter part of the bend and at the lower speed planned
    // there, the braking on the way into a hairpin came to half what the plan had counted on, and the car reached
    // the bend a few metres a second too fast, slid and lost its trust in the grip.
    const KnowledgeNode& here = s.pitTarget ? targetNode : racing.nodes[size_t(follower.node)];
    float v = std::min(speed, here.targetSpeed);
    // Behind the plan's braking (the pedal and the tyres come to it late) the whole grip catches up with it: held
    // to the plan's own braking, a car that fell behind it stayed behind into the bend.
    float decel = std::min(racing.BrakingLimit(here, factor, v * v, 1.0f), -e / lookAhead);
    // Far over the plan in a bend and already running wide of the line, nose first (turning no faster than
    // the line asks), the line is lost anyway: the grip goes into shedding speed, which narrows the run wide,
    // instead of coasting round at the entry speed. A car already turning faster than the line is left alone
    // (braking would spin it), and so is one still on its line, where traffic around it counts on the plan.
    const float over = speed / std::max(targetNode.targetSpeed, 1.0f);
    const float outward = target.curvature > 0 ? 1.0f : -1.0f;
    const float wide = outward * s.lateralError;
    if (over > OverPlanBraking && s.inBend && wide > OverPlanWide &&
        c.GetYawRate() * outward <= speed * std::fabs(target.curvature)) {
        KnowledgeNode straight = targetNode;
        straight.curvature = 0;
        const float share = ClampTo((over - OverPlanBraking) / 0.2f, 0, 1);
        decel = std::max(decel, std::min(share * racing.BrakingLimit(straight, factor, v * v), -e / lookAhead));
    }
    // A car standing or crawling in the way, or one closed on faster than the plan's braking sheds: the whole
    // straight-line grip goes into braking, in a bend too, where the plan's braking leaves next to none at the
    // planned speed (a car in a bend behind one standing on the grid came to it with its brakes off). Shedding
    // speed narrows the run wide it costs.
    if (avoiding) {
        KnowledgeNode straight = here;
        straight.curvature = 0;
        decel = std::max(decel, std::min(racing.BrakingLimit(straight, factor, v * v), -e / lookAhead));
    }
    brake = ClampTo(std::max(decel, 0.0f) / k.maxBrakeDecel, 0, 1);
    throttle = 0;
    // An axle sliding past its peak under braking loses the grip that holds the line (locked rear wheels spin
    // the car): the brake eases until it grips again. An inner wheel alone, unloaded as the car turns in, slides
    // past its small peak early; easing for it let cars run into hairpins several metres a second too fast.
    if (BrakesSliding(c)) brake = std::min(brake, pedalBrake * 0.7f);
}

void AIRacingDriver::ThrottleForTarget(const Car& c, const DriveStep& s, float factor, float e) {
    const KnowledgeNode& targetNode = *s.targetNode;
    const float speed = s.speed;
    const KnowledgeCapability& k = racing.cap;
    brake = 0;
    const Engine& eng = c.engine;
    if (speed < 5 && eng.speed < eng.maxNetTorqueSpeed) {
        throttle = 1;
    } else {
        const float w = std::max(eng.speed, 1.0f);
        const float torque = eng.TorqueAt(w), friction = eng.FrictionTorqueAt(w);
        const float F = FullThrottleDriveForce(c, k.driveFactor);
        // The plan's cautious grip share sets the speeds; the throttle may ask the tyres' whole grip, since
        // the traction control below cuts it where a driven wheel slips past its peak. Held to the share, a
        // car left every bend at a crawl, the bend's side force leaving the share next to nothing to drive.
        const float A = racing.TractionLimit(targetNode, factor / k.gripShare, speed * speed, k.rearShare,
                                             1 - k.rearShare, F / k.effectiveMass);
        if (A <= 0) throttle = 0;
        else if (F < 1) throttle = 1;
        else {
            float a = std::min(A, e / lookAhead);
            float b = torque > 1 ? std::fabs(friction / torque) : 0;
            throttle = std::min(b + (1 - b) * a / (F / k.effectiveMass), 1.0f);
        }
    }
    if (speed < 5 && OffTheRoad(c)) throttle = SpareTheClutch(eng, throttle);
    throttle = KeepTheClutchGripping(eng, throttle);
}

// Traction control: no throttle while every touching driven wheel of an axle slips past its peak; at speed the
// allowance shrinks as the car's heading strays from the line's, so that a car running wide under power is not
// pushed wider. A standing car's tyres report no slip, however fast they spin: there the tread's speed over the
// road counts (a car spinning its wheels where it stood, again after every reset, wore its tyres through).
void AIRacingDriver::CutThrottleForWheelspin(const Car& c, const DriveStep& s) {
    const KnowledgeNode& target = s.target;
    const float speed = s.speed;
    float hx = c.velocity.x, hy = c.velocity.y;
    if (std::hypot(hx, hy) < 0.001f) hx = c.orientation.m[0][1], hy = c.orientation.m[1][1];
    const float hl = std::max(std::hypot(hx, hy), 1e-6f);
    const float stray = (hx * target.direction[1] - hy * target.direction[0]) / hl;
    for (int axle = 0; axle < 2; ++axle) {
        if (!(c.drivetrain.driveLayout & (axle == 0 ? 1 : 2))) continue;
        bool all = true, any = false, pushing = false;
        for (int i = 0; i < c.wheelCount; ++i) {
            const Wheel& wh = c.wheels[i];
            if (wh.axleIndex != axle || !wh.onGround) continue;
            any = true;
            const float p = std::max(wh.loosePeakSlip, 1e-4f), q = stray / p;
            const float tread = std::fabs(wh.spinSpeed) * c.axles[wh.axleIndex & 1].tyreRadius;
            const bool spinning = speed < CreepSpeed && tread > speed + StandingSpin;
            if (!spinning && std::fabs(wh.slip) < p * (speed >= 5 ? 2 / (q * q + 1) : 1.0f)) all = false;
            if (wh.driveTorque > 0) pushing = true;
        }
        if (any && all && (pushing || speed < 5)) throttle = 0;
    }
}

float AIRacingDriver::LineChangeRadius(const KnowledgeNode& node, float speed) const {
    const float grip = 0.5f * racing.LateralLimit(node, AISkillTable[skill] * gripTrust, speed * speed);
    return std::max(speed * speed / std::max(grip, 0.1f), turningRadius);
}

// Steering toward the line.
void AIRacingDriver::SteerTowardLine(const Car& c, DriveStep& s) {
    const KnowledgeNode& target = s.target;
    const float speed = s.speed;
    const KnowledgeCapability& k = racing.cap;
    float& lateralError = s.lateralError;
    targetDir[0] = target.direction[0];
    targetDir[1] = target.direction[1];
    targetDir[2] = 0;
    if (s.pitTarget) SteerPitManoeuvre(s.P, target, lateralError);
    const FloatVec3 right = Column(c.orientation, 0), fwd = Column(c.orientation, 1);
    float hx = c.velocity.x, hy = c.velocity.y, hl = std::hypot(hx, hy);
    if (hl < 0.001f) {
        hx = fwd.x, hy = fwd.y, hl = std::hypot(hx, hy);
    }
    if (hl > 0) hx /= hl, hy /= hl;
    const float e1 = hx * targetDir[1] - hy * targetDir[0];
    // Manoeuvring round a car at walking pace below ManoeuvreSpeed (pulling out from behind one that stands, edging
    // round it) the car heads for its line more steeply, as the lock allows at walking pace: at a tenth of a radian
    // a metre a car pulling out from behind a car standing on the grid gained half a metre in the ten it had. With
    // no such car near it keeps the gentle heading (pulling away alone with more lock, a kart scrubbed its engine
    // below idle).
    const bool edging = slowCarSteps > 0 && !s.pitTarget;
    const float gain = LateralTermPerMetre * (edging ? std::max(1.0f, ManoeuvreSpeed / std::max(speed, 0.5f)) : 1.0f);
    float e2 = gain * (hx * targetDir[0] + hy * targetDir[1]) * lateralError;
    // Far from the line (back from a run wide, a spin or a pass) the car heads for it at no steeper an angle than
    // it can straighten from by the time it gets there, turning with half its grip (or on its lock where that is
    // the tighter circle). Heading back at a tenth of a radian a metre, a car eight metres out crossed the road
    // at 45 degrees and ran off the far side.
    if (!s.pitTarget) {
        const float radius = LineChangeRadius(target, speed);
        const float steepest = std::acos(ClampTo(1 - std::fabs(lateralError) / radius, 0, 1));
        e2 = ClampTo(e2, -steepest, steepest);
    }
    const float yaw = c.GetYawRate();
    const float frontDistance = k.wheelbase * k.rearShare;
    const float vx = c.velocity.x - frontDistance * yaw * right.x, vy = c.velocity.y - frontDistance * yaw * right.y;
    const float vl2 = vx * vx + vy * vy;
    float wantSteer = 0;
    if (vl2 >= 0.01f) {
        const float vl = std::sqrt(vl2);
        float fl = std::hypot(fwd.x, fwd.y);
        float fx = fl > 0 ? fwd.x / fl : 0, fy = fl > 0 ? fwd.y / fl : 1;
        float sb = (fx * vy - fy * vx) / vl;
        const float beta = sb > -1 && sb < 1 ? std::asin(sb) : 0;
        float pf = 0, pr = 0;
        for (int i = 0; i < c.wheelCount; ++i) {
            if (c.wheels[i].axleIndex == 1) pf = std::max(pf, c.wheels[i].loosePeakSlip);
            else pr = std::max(pr, c.wheels[i].loosePeakSlip);
        }
        if (pf <= 0) pf = 0.15f;
        const float lo = beta - std::atan(pf), hi = beta + std::atan(pf);
        const float turn = yaw * lookAhead;
        const float pfx = fx * std::cos(turn) - fy * std::sin(turn), pfy = fx * std::sin(turn) + fy * std::cos(turn);
        float s3 = pfx * hy - pfy * hx;
        const float e3 = s3 > -1 && s3 < 1 ? std::asin(s3) : 0;
        const float limit = racing.LateralLimit(target, 1.0f, speed * speed);
        const float u = limit > 0 ? speed * speed * target.curvature / limit : 0;
        const float ang = u * pr;
        const float dpx = targetDir[0] * std::cos(ang) - targetDir[1] * std::sin(ang);
        const float dpy = targetDir[0] * std::sin(ang) + targetDir[1] * std::cos(ang);
        float a = -(dpx * right.x + dpy * right.y) * std::fabs(u) + e1 + e2 + e3;
        // The body turning faster than the line (speed x curvature), or the wrong way, is met at once: the wheels
        // come back by YawDamping times the angle that turns a car of this wheelbase at the difference. At speed a
        // small wheel angle turns the body fast and a soft car's yaw lags its wheels; steered by its heading alone,
        // a tall pickup braking into a fast bend swung its wheels to a third of their lock one way, then as far the
        // other, slid sideways and rolled over. A body turning slower than the line is left alone: the car is
        // sliding at the front, and more lock only scrubs its front tyres hotter (met too, a front-braked saloon
        // turning in under braking spun, and a winged car's front slicks ran 18 K past their working heat). Below
        // 5 m/s (pulling away, manoeuvring) the yaw says little of the line and the term fades out.
        const float perSpeed = speed < 5 ? speed / 25 : 1 / speed;
        const float excess = yaw - speed * target.curvature;
        if (excess * yaw > 0) a -= YawDamping * k.wheelbase * perSpeed * excess;
        if (speed > 5 && ((a > hi && a > 1.5f * hi) || a < 1.5f * lo)) throttle = 0;
        a = ClampTo(a, lo, hi);
        const float lock = (c.setup ? c.setup->maxSteeringLock : 30) * PiFloat / 180;
        wantSteer = ClampTo(-a / std::max(lock, 0.01f), -1, 1);
    }
    steer = wantSteer;
}

// Gears by the engine speed the road speed gives. Braking, a change down only with clutch-pack differentials
// on the driven wheels, in a straight line, with no axle sliding so far past its peak that the brake eases for
// it, and the lower gear's engine speed below its best torque, where the engine brakes the driven wheels least:
// an open differential splits the engine's braking evenly and locks the wheel the bend unloads (road cars
// changing down under braking spun or ran wide into bends), yet a car that kept its gear through the whole
// braking zone left every slow bend four or five gears too high. A driver behind its plan brakes with the
// tyres' whole grip, at their peak: held to changing down short of the peak, a single-seater late on its plan
// kept its top gear to the bend and left it at under a third of its best torque's speed. Never a change down
// off the throttle in a bend, where it would take the grip the driven wheels need to hold the line. No change up
// while the line's plan is below the car's speed: braking comes next, and the delay after a change up kept the
// car from changing down through it (a single-seater changed into its top gear at the end of a straight, braked
// into a long bend in it and left the bend at a third of its best torque's speed).
void AIRacingDriver::ShiftForRoadSpeed(const Car& c, const DriveStep& s) {
    const Drivetrain& d = c.drivetrain;
    const KnowledgeCapability& k = racing.cap;
    const float speed = s.speed;
    const bool inBend = s.inBend;
    const bool braking = brake > 0 && pedalBrake > 0;
    if (gearTimer == 0) {
        float wanted = std::max(d.EngineSpeedAtRoadSpeed(speed), c.engine.speed) * (s.cautious ? 1.5f : 1.0f);
        int choice = d.ChooseGear(wanted);
        bool downAllowed = !(throttle <= 0 && inBend);
        if (choice == 1 && braking) {
            const int g = d.gear;
            const float lower = d.gearRatios[g] != 0 ? wanted * d.gearRatios[g - 1] / d.gearRatios[g] : wanted;
            const bool held =
                (!(k.driveLayout & 1) || k.rearLocking > 0) && (!(k.driveLayout & 2) || k.frontLocking > 0);
            downAllowed = held && !inBend && !BrakesSliding(c) && lower < c.engine.maxNetTorqueSpeed;
        }
        if (choice == 1 && downAllowed) ShiftDown();
        else if (choice == 2 && !braking && s.target.targetSpeed > speed) ShiftUp();
    }
}

void AIRacingDriver::Recover() {
    Car& c = *car;
    if (follower.node < 0) {
        ResumeRacing();
        return;
    }
    if (c.drivetrain.gear != 0) {
        ShiftDown();
        return;
    }
    const uint32_t step = gRace ? gRace->step : 0;
    if ((step & 127) == 0) {
        // In reverse (this runs only once it is engaged), two samples without headway are enough: waiting for the
        // full stuck test left a car that could go neither way standing for ten seconds before it asked for help.
        if (StuckTest(RecoverySlowSamples)) {
            // Backing away did not free the car either (a gravel trap, a wall, another car): it is put back on
            // the track where the race allows that, rather than left in the way for the rest of the race.
            if (ResetsAllowed() && !RequestReset()) resetWanted = true;
            ResumeRacing();
            return;
        }
        const KnowledgeNode& k = racing.nodes[size_t(follower.node) % racing.nodes.size()];
        targetDir[0] = k.direction[0];
        targetDir[1] = k.direction[1];
        const FloatVec3 fwd = Column(c.orientation, 1);
        float dot = fwd.x * targetDir[0] + fwd.y * targetDir[1];
        if (dot > 0.01f && dot > 0.5f && !backingStraight) aligned = true;
    }
    if (backingStraight) {
        const float bx = MetresX(backingFrom, c.position), by = MetresY(backingFrom, c.position);
        if (bx * bx + by * by < BackAwayMetres * BackAwayMetres) {
            throttle = KeepTheClutchGripping(c.engine, SpareTheClutch(c.engine, 0.5f));
            brake = steer = 0;
            return;
        }
        backingStraight = false;
        aligned = true;
    }
    if (!aligned) throttle = KeepTheClutchGripping(c.engine, SpareTheClutch(c.engine, 0.5f)), brake = 0;
    else throttle = 0, brake = 1;
    const float speed = c.speed;
    if (speed < 0.5f) {
        steer = 0;
        if (aligned) ResumeRacing();
        return;
    }
    float vl = std::hypot(c.velocity.x, c.velocity.y);
    float cross = vl > 0 ? (c.velocity.x * targetDir[1] - c.velocity.y * targetDir[0]) / vl : 0;
    const float lock = (c.setup ? c.setup->maxSteeringLock : 30) * PiFloat / 180;
    steer = ClampTo(cross / -std::max(lock, 0.01f), -1, 1);
}

void AIRacingDriver::Park() {
    Car& c = *car;
    const int gear = c.drivetrain.gear;
    if (GearboxKind(c) == 2) {
        if (c.speed < 2 && gearTimer == 0) {
            if (gear == 2) ShiftUp();
            else if (gear > 2) ShiftDown();
        }
    } else if (c.speed < 5 && gearTimer == 0) {
        if (gear == 0) ShiftUp();
        else if (gear > 1) ShiftDown();
    }
    throttle = 0;
    steer = 0;
    if (c.speed < 0.1f) {
        brake = 0;
        c.controls[ControlHandbrake] = 65535;
    } else {
        brake = loadedKnowledge ? std::min(5 / std::max(racing.cap.maxBrakeDecel, 0.1f), 1.0f) : 1.0f;
    }
}

void AIRacingDriver::ApplyControls(float dt) {
    Car& c = *car;
    float wantThrottle = throttle;
    // A clutch slipping under a car that does not move (its wheels held by a wall, another car or a trap) wears
    // with every turn and gains nothing; a light car's clutch burns out within a minute of it. After a second the
    // throttle is let off, the clutch opens at idle, and the stuck test decides what comes next (it lifts the cut,
    // as does the car moving again).
    blockedClutchSteps = CountBlockedClutch(blockedClutchSteps, c.speed, c.engine.slipping != 0,
                                            mode == AIRacing || mode == AIToPits || mode == AIRecovering);
    if (blockedClutchSteps >= BlockedClutchSteps) wantThrottle = 0;
    const int kind = GearboxKind(c);
    if (gearTimer > 0 && (kind == 2 || kind == 3) && c.drivetrain.gear != targetGear)
        wantThrottle = 0;
    MovePedals(wantThrottle, brake, dt, pedalThrottle, pedalBrake);
    c.controls[ControlThrottle] = PedalWord(pedalThrottle);
    c.controls[ControlBrake] = PedalWord(pedalBrake);
    const float now = (float(c.controls[ControlSteer]) - 32768.0f) / 32767.0f;
    // The rate is an angle of the front wheels per second (0.8 pi rad/s for a car of 1500 kg); the control word
    // measures the angle in shares of the full lock. Taken as shares, a car with a small lock steered three times
    // slower than it should and, always at that limit behind its own wish, swung from lock to lock at speed. The
    // pit lane's slow manoeuvres into and out of the box keep the gentler rate they were laid out with.
    const float lock = (c.setup ? c.setup->maxSteeringLock : 30) * PiFloat / 180;
    const float rate = onPitPath ? steerRate : steerRate / std::max(lock, 0.05f);
    const float moved = now + ClampTo(steer - now, -dt * rate, dt * rate);
    c.controls[ControlSteer] = uint16_t(std::lround(ClampTo(32768.0f + moved * 32767.0f, 1.0f, 65535.0f)));
    // The starter button, pressed for one step (the race releases it while the car settles after the press), so
    // that replays see it among the controls.
    c.controls[ControlIgnition] = starterPress ? 1 : 0;
    starterPress = false;
    if (starterWait > 0) --starterWait;
}

std::unique_ptr<AIDriver> CreateAIRacingDriver(Race& race, int slot) {
    // A lesson's three drivers race at three levels: the first at the top skill, the second at the middle one.
    const int skill = IsLessonRunning() ? (slot == 0 ? 4 : slot == 1 ? 2 : 0) : race.aiSkill;
    auto d = std::make_unique<AIRacingDriver>(skill, slot);
    d->Reset(0);
    return d;
}

void InstallAIDrivers() { gRaceServices.createAIDriver = CreateAIRacingDriver; }

AIRacingDriver* AIDriverOfPlayer(int playerId) {
    if (!gRace || playerId < 0) return nullptr;
    for (int i = 0; i < gRace->playerCount && i < MaxRacePlayers; ++i)
        if (gRace->slots[i].record.playerId == playerId) return AIDriverOfSlot(i);
    return nullptr;
}

AIRacingDriver* AIDriverOfSlot(int slot) {
    if (!gRace || slot < 0 || slot >= MaxRacePlayers) return nullptr;
    return dynamic_cast<AIRacingDriver*>(gRace->slots[slot].ai.get());
}
