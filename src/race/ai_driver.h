// The AI driver of a local AI slot: follows the racing line of its knowledge at the planned speeds, deals with
// the cars around it, plans pit stops, and works the car only through its control words and gear requests.
#pragma once

#include <cstdint>
#include <memory>

#include "race/ai_knowledge.h"
#include "race/race.h"
#include "world/track_path.h"

class Car;
class World;

constexpr float AISkillTable[5] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
constexpr int32_t StuckRadius = 8191;      // 16.16: just under 1/8 m
constexpr float CreepSpeed = 0.5f;         // m/s: slower than this at several stuck tests in a row is stuck too
constexpr float StandingSpin = 3.0f;       // m/s of tread over the road: a standing car's driven wheel spins
constexpr int ShiftUpTimerSteps = 100;
constexpr int ShiftDownTimerSteps = 20;
constexpr float OffsetRateNear = 0.08f;    // m per step
constexpr float OffsetRateReturn = 0.01f;  // m per step
constexpr float FreeSpeedCap = 200.0f;     // m/s
// The steering's lateral term: radians of heading toward the line per metre of lateral error.
constexpr float LateralTermPerMetre = 0.1f;
constexpr float ManoeuvreSpeed = 5.0f;  // m/s: slower than this the lateral term grows as the speed falls
// m kept between two cars: beside each other (on top of their half widths) and nose to tail.
constexpr float PassClearance = 0.5f;
// The steady-bend share the plan corners with is a cautious figure: on a circle many cars hold 5-15 % more than
// it. A driver who finds its tyres well short of their peak at the planned speed learns up to MaxGripTrust of it
// (bends only: the braking never counts on more than the plan's own grip, see AIKnowledge::BrakingLimit). Held to
// 1, cars lapped 5 % slower than their own measured limits allow.
constexpr float MinGripTrust = 0.6f, MaxGripTrust = 1.15f;
constexpr int StopGoWaitSteps = 1001;      // a stop-go stop the AI waits out, from the car's stop
constexpr int DeadEngineSteps = 20;        // steps an engine switched on stands still before it counts as stalled
constexpr int BlockedClutchSteps = 100;    // steps a clutch slips under a standing car before the throttle is let off
// Stuck tests in a row below CreepSpeed that make a car stuck: three (2.6 to 3.8 s of standing) leave time to put
// it back within ten seconds; in reverse, two.
constexpr int StandingSlowSamples = 3;
constexpr int RecoverySlowSamples = 2;
constexpr float WornClutch = 0.5f;         // clutch wear past which a stuck car is put back rather than backed away
constexpr float FreedSpeed = 3.0f;         // m/s: a car waiting for a reset that gets this fast has freed itself
constexpr float TrappedResetRadius = 5.0f;  // m: stuck again this near where the last reset was asked: a trap
constexpr float TrappedResetSkip = 10.0f;   // m along the path a car trapped at its reset spot is put beyond it
constexpr int HopelessStarts = 4;          // starter presses without getting under way before a reset is asked for
// m a car stuck facing along its line backs straight away before it drives on: room to steer round a car standing
// nose to tail ahead of it (at a gap of less than a metre it can turn its nose by no more than a few centimetres).
constexpr float BackAwayMetres = 8.0f;

enum AIMode : uint8_t { AIWaitStart = 1, AIWaitPit = 2, AIRacing = 3, AIToPits = 4, AIStopping = 5,
                        AIRecovering = 6, AIParked = 7 };

// The pedal moves of one step: at most 10 x dt toward the wanted value, and only while the other pedal is fully
// released. Values are 0..1; the result is what the car's control word gets (x 65535).
void MovePedals(float wantThrottle, float wantBrake, float dt, float& throttle, float& brake);
// The force (N) the engine puts on the road at full throttle at the car's present engine and road speeds, with the
// knowledge's drive factor.
float FullThrottleDriveForce(const Car& car, float driveFactor);
// Four position samples (16.16) taken 128 steps apart; stuck when each older one lies within StuckRadius of
// the newest.
bool IsStuckHistory(const FixedVec3 history[4]);
// How far past its peak slip the car's most used axle is: the slip over the peak slip of that axle's least used
// touching wheel. Wheels under drive are left out when `leaveOutDriven` (their spin is the traction control's).
float AxleSlideUse(const Car& car, bool leaveOutDriven);
// Under braking: every touching wheel of an axle slides past 1.5 times its peak slip. The driver eases the brake
// while this holds.
bool BrakesSliding(const Car& car);
// The share of the wheels' load the lighter side carries (0.5 level, 0 with one side's wheels in the air).
float LighterSideLoadShare(const Car& car);
// Below this share of the load on its lighter side a car is close to tipping over.
constexpr float TippingLoadShare = 0.08f;
// The grip trust after a step through a bend with the brakes off, from how far past its peak slip the car's most
// used axle is (AxleSlideUse): a step down (to no less than MinGripTrust) when it slides past SlideAllowance with
// the car running wide of its line, a little up (to no more than `ceiling`, GripTrustCeiling) when every axle is well
// short of its peak at the planned speed, else as it was.
float NextGripTrust(float trust, float slideUse, bool runningWide, bool atPlannedSpeed, float ceiling);
// How far a driver of this skill factor learns to trust the plan's grip: past the plan's own figure only a driver
// asked for all of it (MaxGripTrust). One asked for a share of it keeps its tyres short of their peak at every
// planned speed, whatever the car holds: it would learn the whole ceiling from no sign of grip at all.
float GripTrustCeiling(float skillFactor);
// Steps a clutch has slipped under a car that does not move (below CreepSpeed), counted on from `steps` while the
// driver is driving; a moving car starts again from 0. From BlockedClutchSteps on, the throttle is let off.
int CountBlockedClutch(int steps, float speed, bool slipping, bool driving);

// What JudgeCarAhead reads of the other car (filled from the race's cars; tests fill it by hand).
struct TrafficCar {
    int node = -1;         // path node
    FixedVec3 position{0, 0, 0};
    float velocity[2] = {0, 0};
    float speed = 0;
    float lateral = 0;     // m right of the racing line at its node
    float halfWidth = 0.9f;
    float decelG = 0;      // its present deceleration figure, in g
    float forward[2] = {0, 1};       // its forward axis on the ground
    float front = 2.0f, rear = -2.0f;  // m from its centre to its nose (ahead) and tail (behind, negative)
};

struct AIPlayerRecord {
    int32_t countdown = 0;
    uint8_t passing = 0;
    float passOffset = 0;
};

class AIRacingDriver final : public AIDriver {
public:
    AIRacingDriver(int skill, int slot);
    ~AIRacingDriver() override;

    void Step(Car& car, bool focus) override;
    void Reset(int start) override;
    void Stop();

    // Traffic.
    void JudgeCarAhead(int other, const TrafficCar& them, const TrafficCar& me);
    bool IsLineClear(int startNode, float offset, float speed, float timeLimit) const;
    bool IsOffsetLineClear(int startNode, float offset, float speed, float timeLimit) const;
    // On the way out of line to pass a car ahead, or on any line that leads into it: while steering for passOffset
    // would not leave this car clear of it when it got there, the follow speed cap keeps to a closing speed this car
    // can shed short of the other's tail.
    void KeepRoomToPass(const TrafficCar& them, const TrafficCar& me, float passOffset);
    // The closing-speed rule over every slower car ahead on the way, with the offset this car steers for.
    void KeepClearOfCarsAhead(const TrafficCar& me);
    // The radius the steering turns on toward a line beside it at this speed: half the node's sideways grip, or
    // the lock where that is the tighter circle.
    float LineChangeRadius(const KnowledgeNode& node, float speed) const;
    // The offset from the racing line pulled back inside the node's track limits.
    float KeepOffsetOnTrack(int node, float offset) const;
    // The speed (m/s) the bends ahead allow here on the line currentOffset beside the racing line, braked down to
    // at the plan's straight-line braking from `speed`; FreeSpeedCap on the racing line or outside every bend.
    float OffsetLineCap(float speed) const;
    // Pit planning, from the car's split and lap recording.
    void PlanPitStopAtSplit(int checkpoint);
    void DecidePitStop();
    bool CheckDamage(float& damageFactor) const;
    // The pit path: from the racing line through the pit lane and back (false: none). Needs the racing knowledge
    // bound.
    bool BuildPitPath(World& world);
    // On the pit path: the lateral error and target direction of the step, in the lane or into and out of a box;
    // may lower the throttle and set the brake.
    void SteerPitManoeuvre(const FixedVec3& P, const KnowledgeNode& line, float& lateralError);
    // The fuel plan of this driver's player as a message, and a fuel request when the player's differs.
    void ReportFuel(int player, bool qualifying);
    // Gear requests through the car's shift buttons, held for their timers (100 steps up, 20 down).
    void ShiftUp();
    void ShiftDown();
    void ReleaseShiftRequests();
    // Out of reverse or neutral toward first, by the gear logic the car's gearbox works by.
    void SelectFirstGear();
    // The race has put the car back on the track (a reset): off its pit path, back to the racing line.
    void PutBackOnTrack();

    // State (public for the race's queries and tests).
    Car* car = nullptr;
    int slot = 0;
    uint8_t mode = AIWaitStart;
    bool aligned = false;
    int knowledgeConfig = -1, knowledgeVariant = -1;
    Follower follower;
    AIKnowledge racing, pit;
    float throttle = 0, steer = 0, brake = 0;
    float targetDir[3] = {0, 1, 0};
    FixedVec3 stuckHistory[4] = {};
    float lookAhead = 0.1f;
    int skill = 0;
    bool hasPitPath = false, onPitPath = false;
    uint8_t pitPlan = 0;
    int gearTimer = 0, targetGear = 0;
    bool waitForRevs = false;
    int pitBox = 0;
    int segment = 0;
    uint8_t pitStage = 0;
    uint16_t stopLap = 0;
    int pitPathIndex = 0, pitEntryNode = -1, pitExitNode = -1;
    int countdown = 0;
    float steerRate = 1;
    float turningRadius = 5, rearAxleDistance = 1.2f, pitSpeedLimit = 20;
    float targetOffset = 0, currentOffset = 0;
    int slowCarSteps = 0;  // steps left of manoeuvring round a car the traffic found ahead at walking pace
    bool following = false, blocked = false;
    bool avoiding = false;  // braking for a car in the way: the straight-line grip, in bends too
    float followThrottle = 0, followCap = FreeSpeedCap;
    int scanIndex = 0;
    AIPlayerRecord records[MaxRacePlayers];
    bool pulledOver = false;
    int stopSide = 0;
    float pedalThrottle = 0, pedalBrake = 0;  // the pedal values last written
    bool shiftUp = false, shiftDown = false;  // requests of this gear change
    bool buttonsReleased = false;             // a shift button was let go this step
    int stuckEvents = 0;                      // times the stuck test fired (for reports)
    bool loadedKnowledge = false;
    // The share of the planned grip this car has shown it can use, learnt from its tyres' slip in bends.
    float gripTrust = 1.0f;
    int trustCooldown = 0;
    float plannedTrust = 1.0f;  // the trust the present plan was made with
    FixedVec3 boxPoint{0, 0, 0}, aimPoint{0, 0, 0};  // the box (or own pit place) and the manoeuvre's next point
    float boxDir[3] = {0, 1, 0};
    float aimDir[2] = {0, 1};
    bool starterPress = false;  // the starter button this step
    int starterWait = 0;        // steps before the starter is pressed again
    int deadEngineSteps = 0;    // steps the engine has stood still while switched on
    int blockedClutchSteps = 0; // steps the clutch has slipped under a car that does not move
    FixedVec3 lastStuckAt{0, 0, 0};  // where the stuck test last fired, and how often in a row near there
    int stuckRepeats = 0;
    FixedVec3 resetFrom{0, 0, 0};  // where the car stood when its last reset was put through
    bool resetFromSet = false;
    int slowSamples = 0;  // stuck tests in a row that found the car below CreepSpeed
    bool resetWanted = false;  // a reset was refused (spot busy, car not yet at rest): asked again every step
    int starterPresses = 0;    // since the car was last under way with its engine running
    bool backingStraight = false;  // recovering from a stop facing along the line: straight back BackAwayMetres
    FixedVec3 backingFrom{0, 0, 0};

private:
    struct DriveStep;
    bool LoadPathInfo(World& world);
    void WaitForStart();
    void WaitInPit();
    // Driving on the line, in its stages in step order.
    void Drive(float dt);
    bool HandleBeingStuck(Car& c);          // true: the step ends (a reset asked for, backing away, parked)
    void RestartStalledEngine(const Car& c);
    bool SelectingFirstGear(const Car& c);  // true: the step ends (still in reverse or neutral)
    void WatchTraffic(const TrackPath* path, float dt);
    float PastPlane(const FixedVec3& P, int node) const;
    bool AdvanceAlongLine(const Car& c, const TrackPath* path, FixedVec3& P);  // false: parked, open path ended
    void FindTarget(const TrackPath* path, DriveStep& s);
    bool ChooseTargetSpeed(const Car& c, DriveStep& s);  // false: parked, stopped
    void MeasureFromLine(const Car& c, DriveStep& s);
    void LearnGripTrust(const Car& c, const DriveStep& s);
    void WorkPedals(const Car& c, const TrackPath* path, const DriveStep& s);
    void BrakeForTarget(const Car& c, const DriveStep& s, float factor, float e);
    void ThrottleForTarget(const Car& c, const DriveStep& s, float factor, float e);
    void CutThrottleForWheelspin(const Car& c, const DriveStep& s);
    void SteerTowardLine(const Car& c, DriveStep& s);
    void ShiftForRoadSpeed(const Car& c, const DriveStep& s);
    void Recover();
    void Park();
    void ApplyControls(float dt);
    bool StuckTest(int slowNeeded);
    bool RequestReset();
    bool OffTheRoad(const Car& c) const;
    void ResumeRacing();
    void EnterRecovery(bool facingOn = false);
    void ReplanRacing();
    void Traffic(float dt);
    TrafficCar Describe(const Car& other) const;
    float LateralFromLine(const FixedVec3& p, int node) const;
    bool LineCheck(int startNode, float offset, float speed, float timeLimit) const;
    void ClearOutputs();
    // Pit lane driving.
    void ReplanPit(float factor);
    void EnterPitPath();
    void StartOnPitPath();
    bool PitPathTarget(const FixedVec3& P, KnowledgeNode& target);  // false once the path is left
    // Back to the racing line: the pit path's stages and offsets given up; with keepWantedStop a stop not yet
    // reached is taken at the pit entry next time round.
    void LeavePitPath(bool keepWantedStop = false);
    void FollowPitLine(const FixedVec3& P, const KnowledgeNode& line, float& lateralError);
    void SlowForBox(float distance);
    bool SteerToPitBox(const FixedVec3& P, const KnowledgeNode& line, float& lateralError);
    bool SteerToOwnBox(const FixedVec3& P, const KnowledgeNode& line, float& lateralError);
    bool TakeOwnPitPlace();
    int ReachableBox(const World& world, int wanted) const;
    float PitApproachCap() const;
};

// The factory the race calls for a local AI slot; installs itself with InstallAIDrivers.
std::unique_ptr<AIDriver> CreateAIRacingDriver(Race& race, int slot);
void InstallAIDrivers();
AIRacingDriver* AIDriverOfSlot(int slot);  // the AI of a slot of the running race, or none
AIRacingDriver* AIDriverOfPlayer(int playerId);  // likewise by player id
// Every AI driver of the race reports its fuel plan (a restart or, with the flag, qualifying was voted).
void ReportAIFuelPlans(bool qualifying);
// An AI player's fuel plan from its knowledge: the pit strategy (game packet 56) when the player's differs, and
// the plan as a message line; withSetup adds the wings, final drive, top speed and lap time the knowledge was
// made with.
void ReportKnowledgeFuelPlan(const AIKnowledge& knowledge, const PlayerRecord& player, bool qualifying,
                             bool withSetup);
