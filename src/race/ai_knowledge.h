// What an AI driver knows of one track configuration with one car: the racing line laid over the track path as
// a chain of path segments, its geometry node by node, the target speeds planned from the car's grip, brakes
// and power, and the fuel and setup figures the line was made with. Also the knowledge file that stores it.
// Curvature is positive in left turns; lateral offsets are metres to the right of the path node.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "vehicle/car_setup.h"
#include "world/path_segment.h"

class Car;
class GroundQuery;
struct TrackPath;
class World;

constexpr int KnowledgeFileVersion = 5;
constexpr const char* KnowledgeFileId = "QZTKNW";
constexpr int KnowledgeHeaderBytes = 28;  // the body before the segment records

// Within lo..hi (hi when the range is empty), as the driver and planner bound their figures.
inline float ClampTo(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// How far past its peak slip the driver lets a tyre slide in a bend before it trusts the plan less.
constexpr float SlideAllowance = 1.3f;

// The share of the tyres' whole grip the plan brakes with in a straight line (or the steady bend's share of it
// where that is more); the rest is kept for a driver who falls behind the plan's braking. (With 0.8 of it, 20-car
// fields collided and left the road twice as often; with 0.9 cars alone ran off the road.)
constexpr float PlannedStraightBraking = 0.75f;

struct KnowledgeNode {
    float lateralOffset = 0;
    float targetSpeed = 0;   // m/s
    float curvature = 0;     // 1/m, positive turning left
    float verticalCurvature = 0;
    float rearGrip = 0, frontGrip = 0;
    float bank = 0, incline = 0, bankFactor = 1;
    float length = 0;        // m to the next node, horizontal
    float surfaceDrag = 0;
    uint8_t leftKind = 0, rightKind = 0, activeKind = 0, loose = 0;
    uint8_t brakeLevel = 0, throttleLevel = 0;
    FixedVec3 position{0, 0, 0};
    float direction[3] = {0, 1, 0};
    float normal[3] = {0, 0, 1};
};

// The figures of the car that the planning uses (filled from the car when bound; tests fill them by hand).
struct KnowledgeCapability {
    float mass = 1000;            // kg
    float effectiveMass = 1000;   // with the wheels' spin inertia
    float maxBrakeDecel = 10;     // m/s^2
    float rearDownforce = 0, frontDownforce = 0;  // 1/m: downward acceleration per speed^2 over 9.81 m/s^2's share
    float rearSpan = 1.5f, frontSpan = 1.5f;      // m
    float rearShare = 0.5f;       // static share of the mass on the rear axle
    float comHeight = 0.45f;      // m above the ground the wheels stand on
    float halfWidth = 0.9f;       // m, the body's
    float halfTrack = 0.75f;      // m, half the mean axle span: the lever of the sideways load transfer
    bool lockedAxle = false;      // an axle whose two wheels turn as one
    bool rearBrakesOnly = false;  // a class whose brakes act on the rear wheels alone (its balance is fixed at 0)
    // What the springs and anti-roll bars of each axle hold against the body's roll, N m/rad (0: no springs).
    float rearRollStiffness = 0, frontRollStiffness = 0;
    // The share of its tyres' grip the car holds through a steady bend (SteadyBendGripShare of its figures).
    float gripShare = 0.8f;
    // Braking and the rear tyres' slip in a bend are planned with a cautious lever instead: this height (0.3 m
    // above the centre of mass) over the body's half width. With the true lever closed cars braked on into bends
    // they could not hold and left the road.
    float cautiousHeight = 0.75f; // m
    float wheelbase = 2.5f;       // m
    float dragCoefficient = 0.4f; // N per (m/s)^2
    float topSpeed = 60;          // m/s
    float maxPower = 100000;      // W
    float driveFactor = 1;
    float engineBrake = 0;        // N m at maxPowerSpeed (negative)
    float maxPowerSpeed = 600;    // rad/s
    int driveLayout = 1;          // 1 rear, 2 front, 3 both
    float rearLocking = 0, frontLocking = 0;  // clutch-pack locking shares
    float rollingResistance = 0.015f;
    int rearTyreType = 0, frontTyreType = 0;
    float rearPressure = 200000, frontPressure = 200000;  // Pa gauge
    // The tyres' state, mean over each axle's wheels: the grip their tread temperatures give (1 at the tyre's
    // optimum) and the dirt on their tread (firm surfaces only).
    float rearTyreHeat = 1, frontTyreHeat = 1;
    float rearTyreDirt = 0, frontTyreDirt = 0;
    // The rear tyres' slip under a side force (cornering drag): both rear wheels present, each one's gauge
    // pressure (Pa), the axle's patch factor and tyre radius.
    bool rearPair = false;
    float rearLeftPressure = 200000, rearRightPressure = 200000;
    float rearPatchFactor = 0, rearTyreRadius = 0.3f;
};

// The share of its tyres' grip a car holds through a steady bend: rearGrip and frontGrip are each axle's table
// grip on tarmac, the share is of the lower. The bend moves load onto the outer wheels: over the centre of mass
// height and each axle's track, shared between the axles as their roll stiffnesses share the body's roll, which
// moves the centre of mass outwards too. A tyre peaks at a slip growing with the square root of its load, so when the
// light inner tyre of an axle slides SlideAllowance past its peak the loaded outer one has not reached its own,
// and the axle holds less than its tyres' sum. The share is the bend's sideways acceleration at which the
// weaker axle holds just what it carries, over what the tyres' table grip would hold.
float SteadyBendGripShare(const KnowledgeCapability& car, float rearGrip, float frontGrip);

class AIKnowledge {
public:
    // File figures.
    uint8_t rearWing = 0, frontWing = 0;
    uint8_t kept0[2] = {};
    uint16_t finalDriveCode = 0;
    uint16_t kept1 = 0;
    float lapFuel = 0, maxSpeed = 0, lapTime = 0, tankCapacity = 0;
    std::vector<KnowledgeNode> nodes;
    std::vector<PathSegment> segments;

    // Binding.
    const Car* car = nullptr;
    KnowledgeCapability cap;
    const TrackPath* path = nullptr;

    void Allocate(int count);
    void Free();
    // Expands the segments onto the path (clamping their end offsets into the track), probes the ground when a
    // query is given, and computes the geometry. False when a node of the line lies outside the track limits
    // or a segment names a node the path does not have.
    bool Bind(const TrackPath& path, float halfWidth, GroundQuery* ground);
    void ComputeGeometry(bool closed);
    // From the car's present state (or its set-up figures with display planning).
    void ComputeCapability(const Car& car);
    // Target speeds: factor scales every grip limit; exitNode < 0 plans without an exit (an open line stops at
    // its end); join is the knowledge the exit node belongs to.
    void PlanSpeeds(bool display, float factor, int exitNode, bool closed, const AIKnowledge* join,
                    float pitSpeedLimit = 0, const World* world = nullptr);
    // What the tyres carry per kg of the car at speed^2 (m/s^2): its weight, pressed down or lifted by the road's
    // vertical curve, and its downforce. A bend moves load across the car by its sideways acceleration over this,
    // not over the weight alone: a winged car at speed, its tyres pressed by several times its weight, keeps its
    // inner wheels loaded in a bend that would lift them at a crawl.
    float TyreLoad(const KnowledgeNode& n, float speed2) const;
    float LateralLimit(const KnowledgeNode& n, float factor, float speed2) const;
    // The deceleration (m/s^2) the node's tyres give under braking at speed^2: straight ahead straightShare of
    // their whole grip, or the steady bend's share of it where that is more (the plan brakes with
    // PlannedStraightBraking, a driver catching up with the plan with all of it), in a bend less as the bend takes
    // their grip sideways. A factor above 1 counts as 1.
    float BrakingLimit(const KnowledgeNode& n, float factor, float speed2,
                       float straightShare = PlannedStraightBraking) const;
    float TractionLimit(const KnowledgeNode& n, float factor, float speed2, float rearWeight, float frontWeight,
                        float driveCap) const;
    float Resistance(const KnowledgeNode& n, float speed2) const;
    // The deceleration (m/s^2) the rear tyres' slip angle costs in the node's turn at speed^2.
    float CorneringDrag(const KnowledgeNode& n, float speed2) const;
    // Fuel percentage to start with; stints gets the number of stints the plan needs.
    int PlanFuel(bool qualifying, int& stints) const;
    // The setup has the wing angles and the final drive this knowledge was made with.
    bool SetupMatches(const CarSetup& setup) const {
        return setup.rearWingAngle == rearWing && setup.frontWingAngle == frontWing &&
               setup.finalDriveCode == finalDriveCode;
    }
    int SegmentOf(int node) const;  // the segment whose span holds the node, -1 none
    // Blends node a into b at t with the arc correction.
    static void Blend(KnowledgeNode& out, const KnowledgeNode& a, const KnowledgeNode& b, float t, bool arc);
    float PlannedLapTime() const;   // s, sum of node lengths over target speeds
    // The line from node first to node last as a ribbon over the track (racing_line_display.cpp).
    void DrawLine(int first, int last) const;
};

// What PlanFuel asks of the race; filled from the running race by default.
struct FuelPlanRace {
    bool hasRacePath = true;
    bool closedPath = true;
    bool hasPits = true;
    int raceLength = 0;       // the race length byte: 0 practice, 1..99 laps (decoded), hours from 191
    bool pitStopRequired = false;
};
int PlanFuelFor(const FuelPlanRace& race, float lapFuel, float lapTime, float tankCapacity, bool qualifying,
                int& stints);

// "data/knw/<code>_<car>.knw"
std::string MakeKnowledgeFileName(const char* trackCode, const char* carCode);
void FormatWorldTrackCode(const World& world, char* out, int size);
// Reads a knowledge file; false when missing, refused (version 4 or less, bad counts, a lap time that is not
// a positive number, a negative or non-finite lap fuel) or when its node count differs from nodeCount ("Wrong
// number of nodes" shown).
bool LoadAIKnowledge(AIKnowledge& k, const char* fileName, int nodeCount);
bool SaveAIKnowledge(const AIKnowledge& k, const char* fileName);
// The surface kind table shared with the tyre step.
bool IsLooseKind(int kind);
float SurfaceKindDrag(int kind);
