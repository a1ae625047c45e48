// The AI driver in the pit lane: the pit path it builds from the track's pit nodes and two joins to the racing
// line, following that path, the manoeuvre into its box and back out, and the fuel plan it reports.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/car_setup.h"
#include "world/path_segment.h"
#include "world/world.h"
#include "world/world_object.h"

namespace {

constexpr float PitGravity = 9.81f;
constexpr float PitDecel = 0.7071f * PitGravity;  // 6.936651 m/s^2: the slowing and turning figure of the pit lane
constexpr int FirstJoin = 6;             // nodes before the pit start tried first

float DX(const FixedVec3& from, const FixedVec3& to) { return float((double(to.x) - from.x) * FixedUnit); }
float DY(const FixedVec3& from, const FixedVec3& to) { return float((double(to.y) - from.y) * FixedUnit); }
int32_t ToFixed(double metres) { return int32_t(std::lround(metres * 65536.0)); }

// Signed distance of p past the plane through `at` across direction d.
float Past(const FixedVec3& at, const float d[2], const FixedVec3& p) { return DX(at, p) * d[0] + DY(at, p) * d[1]; }
// Lateral distance of p right of the line through `at` along direction d.
float RightOf(const FixedVec3& at, const float d[2], const FixedVec3& p) { return DX(at, p) * d[1] - DY(at, p) * d[0]; }

// Slides a point along its own direction onto the cross-section plane of a path node.
bool SlideOntoPlane(FixedVec3& p, const float dir[2], const PathNode& n) {
    const float k = dir[0] * n.dir[0] + dir[1] * n.dir[1];
    if (std::fabs(k) < 0.1f) return false;
    const float s = Past(n.position, n.dir, p) / k;
    p.x -= ToFixed(s * dir[0]);
    p.y -= ToFixed(s * dir[1]);
    return true;
}

// The longest join the ground and the track accept, tried at 6, 7, ... nodes until one is refused: the longest
// that kept off surface kind 1, else the longest; 5 unchecked when already the first is refused. The lane end and
// the racing node are given by `make` for each length; false when the path has too few nodes.
template <class Make>
bool SearchJoin(const TrackPath& path, const std::vector<RacingLineNode>& line, float halfWidth, GroundQuery* ground,
                int allowedKind, Make make, PathSegment& out, int& length) {
    const int count = int(path.nodes.size());
    int best = -1, bestAny = -1;
    PathSegment seg, bestSeg, bestAnySeg;
    for (int d = FirstJoin; d < count - 1; ++d) {
        if (!make(d, seg)) break;
        bool touchedKind1 = false;
        if (seg.Evaluate(path, line.data(), touchedKind1, halfWidth, allowedKind, ground) != 0) break;
        bestAny = d;
        bestAnySeg = seg;
        if (!touchedKind1) {
            best = d;
            bestSeg = seg;
        }
    }
    if (best >= 0) {
        out = bestSeg;
        length = best;
    } else if (bestAny >= 0) {
        out = bestAnySeg;
        length = bestAny;
    } else {
        length = FirstJoin - 1;
        if (length >= count - 1 || !make(length, out)) return false;
    }
    return true;
}

}  // namespace

bool AIRacingDriver::BuildPitPath(World& world) {
    pit.Free();
    hasPitPath = onPitPath = false;
    const TrackPath* pathPtr = world.racePath;
    if (!pathPtr || racing.nodes.empty() || !car) return false;
    const TrackPath& path = *pathPtr;
    const int count = int(path.nodes.size());
    const bool closed = (path.flags & 1) != 0;
    size_t first = 0;
    while (first < path.pitNodes.size() && !(path.pitNodes[first].flags & 8)) ++first;
    if (first >= path.pitNodes.size() || path.pitNodes.size() - first < 2 || count < 2 * FirstJoin + 2) return false;
    std::vector<PathNode> lane(path.pitNodes.begin() + long(first), path.pitNodes.end());

    Follower locate;
    const int start = locate.FindPosition(lane.front().position, false);
    if (start < 0 || !SlideOntoPlane(lane.front().position, lane.front().dir, path.nodes[size_t(start)])) return false;
    const int last = locate.FindPosition(lane.back().position, false);
    if (last < 0) return false;
    const int rejoin = last + 1 < count ? last + 1 : (closed ? 0 : -1);
    if (rejoin < 0 || !SlideOntoPlane(lane.back().position, lane.back().dir, path.nodes[size_t(rejoin)])) return false;

    std::vector<RacingLineNode> line(racing.nodes.size());
    for (size_t i = 0; i < line.size(); ++i) {
        line[i].position = racing.nodes[i].position;
        line[i].direction[0] = racing.nodes[i].direction[0];
        line[i].direction[1] = racing.nodes[i].direction[1];
        line[i].lateralOffset = racing.nodes[i].lateralOffset;
    }
    auto spacing = [](const PathNode& a, const PathNode& b) {
        return std::max(1, Length2D(b.position.x - a.position.x, b.position.y - a.position.y));
    };
    const float halfWidth = racing.cap.halfWidth;
    GroundQuery* ground = world.ground;

    // Entry: from the racing line d nodes before the lane's first node.
    PathSegment entry;
    int entryLength = 0;
    auto makeEntry = [&](int d, PathSegment& seg) {
        int from = start - d;
        if (from < 0) {
            if (!closed) return false;
            from += count;
        }
        const KnowledgeNode& k = racing.nodes[size_t(from)];
        return seg.InitFromPoints(path, from, start, k.position, lane.front().position, k.direction, lane.front().dir,
                                  std::max(1, ToFixed(k.length)), spacing(lane[0], lane[1]));
    };
    const int entryNode = start - FirstJoin >= 0 ? start - FirstJoin : start - FirstJoin + count;
    if (!SearchJoin(path, line, halfWidth, ground, racing.nodes[size_t(entryNode)].activeKind, makeEntry, entry,
                    entryLength))
        return false;
    // Exit: from the lane's last node to the racing line d nodes after the node it lies against.
    PathSegment exit;
    int exitLength = 0;
    auto makeExit = [&](int d, PathSegment& seg) {
        int to = rejoin + d;
        if (to >= count) {
            if (!closed) return false;
            to -= count;
        }
        const int before = to > 0 ? to - 1 : count - 1;
        const KnowledgeNode& k = racing.nodes[size_t(to)];
        return seg.InitFromPoints(path, rejoin, to, lane.back().position, k.position, lane.back().dir, k.direction,
                                  spacing(lane[lane.size() - 2], lane.back()),
                                  std::max(1, ToFixed(racing.nodes[size_t(before)].length)));
    };
    if (!SearchJoin(path, line, halfWidth, ground, racing.nodes[size_t(rejoin)].activeKind, makeExit, exit,
                    exitLength))
        return false;
    pitEntryNode = int(entry.startNode);
    pitExitNode = int(exit.endNode);

    // The node list: the entry node, the entry curve, the lane, the exit curve, the exit node.
    std::vector<KnowledgeNode> nodes;
    nodes.push_back(racing.nodes[size_t(pitEntryNode)]);
    auto addPoint = [&](int32_t x, int32_t y, int32_t z) {
        KnowledgeNode k;
        k.position = {x, y, z};
        nodes.push_back(k);
    };
    const int entrySpan = entry.Span(path), exitSpan = exit.Span(path);
    for (int k = 1; k < entrySpan; ++k) {
        int32_t x, y;
        entry.PointAt(path, k, x, y);
        addPoint(x, y, path.nodes[size_t((entry.startNode + k) % count)].position.z);
    }
    for (const PathNode& n : lane) addPoint(n.position.x, n.position.y, n.position.z);
    for (int k = 1; k < exitSpan; ++k) {
        int32_t x, y;
        exit.PointAt(path, k, x, y);
        addPoint(x, y, path.nodes[size_t((exit.startNode + k) % count)].position.z);
    }
    nodes.push_back(racing.nodes[size_t(pitExitNode)]);
    const size_t inner = nodes.size() - 1;
    for (size_t i = 1; i < inner; ++i) {
        KnowledgeNode& k = nodes[i];
        // The ground gives the height and the surface; the normal input lies flat across the local chord.
        const FixedVec3 &a = nodes[i - 1].position, &b = nodes[i + 1].position;
        float cx = DX(a, b), cy = DY(a, b), cl = std::max(std::hypot(cx, cy), 1e-4f);
        k.normal[0] = cy / cl;
        k.normal[1] = -cx / cl;
        k.normal[2] = 0;
        k.leftKind = k.rightKind = nodes[i - 1].activeKind;
        GroundHit hit;
        FixedVec3 from = {k.position.x, k.position.y, k.position.z - 20 * FixedOne}, to = from;
        to.z = k.position.z + 60 * FixedOne;
        if (ground && ground->Query(from, to, hit)) {
            k.position.z = hit.z + 2048;
            k.leftKind = k.rightKind = uint8_t(hit.surfaceKind >= 0 && hit.surfaceKind <= 11 ? hit.surfaceKind : 0);
        } else {
            k.position.z = nodes[i - 1].position.z;
        }
        k.activeKind = k.leftKind;
    }
    pit.nodes = std::move(nodes);
    pit.ComputeGeometry(false);
    pit.car = racing.car;
    pit.cap = racing.cap;
    pit.tankCapacity = racing.tankCapacity;
    hasPitPath = true;
    return true;
}

void AIRacingDriver::ReplanPit(float factor) {
    if (!hasPitPath || !car) return;
    pit.ComputeCapability(*car);
    pit.PlanSpeeds(false, factor, pitExitNode, false, &racing, pitSpeedLimit, gWorldPtr);
}

void AIRacingDriver::EnterPitPath() {
    onPitPath = true;
    pitPathIndex = 1;
    float damage = 1;
    CheckDamage(damage);
    ReplanPit(damage * 0.8f * AISkillTable[skill]);
    pitStage = 0;
    if (pitPlan == 2 || pitPlan == 3) {
        pitStage = 1;
        int place = slot;
        if (Race* race = gRace)
            for (int i = 0; i < race->runningOrderLength; ++i)
                if (race->runningOrder[i] == slot) place = i;
        World* world = gWorldPtr;
        pitBox = world && world->pitBoxCount > 0 ? place % world->pitBoxCount : 0;
        if (world) pitBox = ReachableBox(*world, pitBox);
    }
}

// The first box from `wanted` on (wrapping) that lies far enough along the pit path to be stopped in from the
// car's present speed; a box just past the lane's start cannot be reached from the racing line's pace.
int AIRacingDriver::ReachableBox(const World& world, int wanted) const {
    const int boxes = world.pitBoxCount;
    if (boxes <= 0 || pit.nodes.size() < 2) return wanted;
    const float v = std::max(car->speed, pitSpeedLimit);
    const float needed = v * v / (2 * PitDecel) + 5;
    for (int k = 0; k < boxes; ++k) {
        const int b = (wanted + k) % boxes;
        const PlacedObject* box = world.pitBoxes[b];
        if (!box) continue;
        const FixedVec3 at = {box->x, box->y, 0};
        // Along the path: the node lengths up to the node nearest the box.
        float along = 0, walked = 0, best = -1;
        for (size_t i = 0; i + 1 < pit.nodes.size(); ++i) {
            const float dx = DX(pit.nodes[i].position, at), dy = DY(pit.nodes[i].position, at), d2 = dx * dx + dy * dy;
            if (best < 0 || d2 < best) best = d2, along = walked;
            walked += pit.nodes[i].length;
        }
        if (along >= needed) return b;
    }
    return wanted;
}

// A car that will take the pit path slows on the racing line so that it arrives at the pit entry no faster than
// the pit path's own plan allows there.
float AIRacingDriver::PitApproachCap() const {
    if (!hasPitPath || onPitPath || pitPlan == 0 || pit.nodes.empty() || follower.node < 0 || pitEntryNode < 0)
        return FreeSpeedCap;
    const int count = int(racing.nodes.size());
    float distance = 0;
    int node = follower.node;
    for (int k = 0; k < count && node != pitEntryNode; ++k) {
        distance += racing.nodes[size_t(node)].length;
        if (distance > 400) return FreeSpeedCap;
        node = node + 1 < count ? node + 1 : 0;
    }
    const float v0 = pit.nodes.front().targetSpeed;
    return std::sqrt(v0 * v0 + 2 * PitDecel * distance);
}

void AIRacingDriver::StartOnPitPath() {
    if (!hasPitPath || !car || pit.nodes.empty()) return;
    size_t nearest = 0;
    double best = -1;
    for (size_t i = 0; i < pit.nodes.size(); ++i) {
        double dx = DX(car->position, pit.nodes[i].position), dy = DY(car->position, pit.nodes[i].position);
        if (best < 0 || dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = i;
    }
    onPitPath = true;
    pitPathIndex = int(nearest);
}

void AIRacingDriver::LeavePitPath(bool keepWantedStop) {
    onPitPath = false;
    targetOffset = currentOffset = 0;
    const bool stopStillWanted = keepWantedStop && (pitPlan == 2 || pitPlan == 3) && pitStage < 4;
    if (pitPlan != 4 && !stopStillWanted) pitPlan = 0;
    pitStage = 0;
}

bool AIRacingDriver::PitPathTarget(const FixedVec3& P, KnowledgeNode& target) {
    const int count = int(pit.nodes.size());
    while (pitPathIndex < count && Past(pit.nodes[size_t(pitPathIndex)].position, pit.nodes[size_t(pitPathIndex)].direction, P) > 0)
        ++pitPathIndex;
    if (pitPathIndex >= count) {
        // Back on the racing line where the exit join ends.
        LeavePitPath();
        if (pitExitNode >= 0) follower.node = pitExitNode;
        return false;
    }
    const KnowledgeNode& b = pit.nodes[size_t(pitPathIndex)];
    target = b;
    if (pitPathIndex > 0) {
        const KnowledgeNode& a = pit.nodes[size_t(pitPathIndex - 1)];
        const float d0 = Past(a.position, a.direction, P), d1 = Past(b.position, b.direction, P);
        if (d0 >= 0) {
            const float t = std::fabs(d0 - d1) <= 0.001f ? 0 : ClampTo(d0 / (d0 - d1), 0, 1);
            AIKnowledge::Blend(target, a, b, t, true);
        }
    }
    return true;
}

void AIRacingDriver::FollowPitLine(const FixedVec3& P, const KnowledgeNode& line, float& lateralError) {
    const float e = RightOf(line.position, line.direction, P);
    const float speed = car->speed;
    const float reduced = throttle * std::max(3 - speed, 0.0f);
    if (std::fabs(e) >= turningRadius) {
        // Far off the line: straight at it, slowly.
        const float side = e > 0 ? 1.0f : -1.0f;
        targetDir[0] = -line.direction[1] * side;
        targetDir[1] = line.direction[0] * side;
        lateralError = 0;
        if (speed > 1) throttle = reduced;
        return;
    }
    targetDir[0] = line.direction[0];
    targetDir[1] = line.direction[1];
    lateralError = e;
    if (speed > 1 && std::fabs(e) > 0.1f)
        throttle += (reduced - throttle) * ClampTo((std::fabs(e) - 0.1f) / std::max(turningRadius - 0.1f, 0.01f), 0, 1);
}

void AIRacingDriver::SteerPitManoeuvre(const FixedVec3& P, const KnowledgeNode& line, float& lateralError) {
    Car& c = *car;
    World* world = gWorldPtr;
    bool active = (pitPlan >= 2 && pitPlan <= 4) && world;
    if (active && c.pitState == 0) {
        active = false;
        if (const StartGrid* grid = world->gridObject) {
            const float gx = -std::sin(grid->heading), gy = std::cos(grid->heading);
            active = line.direction[0] * gx + line.direction[1] * gy >= 0.7071f;
        }
    }
    if (!active || (pitPlan == 4 ? !SteerToOwnBox(P, line, lateralError) : !SteerToPitBox(P, line, lateralError)))
        FollowPitLine(P, line, lateralError);
}

// Slows for a stop `distance` ahead: the brake above 3 m/s, a trickle of throttle below. The brake comes on once
// stopping there asks half the pit lane's figure, and asks half as much again as the stop needs (a pedal's share of
// the brakes' most gives less than that share of their deceleration). Braked at the lane's figure from the point
// that figure just stops the car, a nimble car that came down the box road quickly reached its box at 9 m/s and ran
// past it.
void AIRacingDriver::SlowForBox(float distance) {
    const float speed = car->speed;
    if (speed > 3) {
        const float needed = (speed * speed - 9) / (2 * std::max(distance, 0.5f));
        if (needed < 0.5f * PitDecel) return;
        throttle = 0;
        brake = std::min(1.5f * needed / std::max(racing.cap.maxBrakeDecel, 0.1f), 1.0f);
    } else if (speed > 1 && distance <= 0) {
        throttle *= 3 - speed;
    }
}

bool AIRacingDriver::SteerToPitBox(const FixedVec3& P, const KnowledgeNode& line, float& lateralError) {
    Car& c = *car;
    World& world = *gWorldPtr;
    const PlacedObject* box = pitBox >= 0 && pitBox < world.pitBoxCount ? world.pitBoxes[pitBox] : nullptr;
    if (!box) {
        pitPlan = 1;
        pitStage = 0;
        return false;
    }
    const FixedVec3 boxPoint = {box->x, box->y, c.position.z};
    const float L = pitSpeedLimit * pitSpeedLimit / PitDecel;
    const float boxBrake = std::min(PitDecel / std::max(racing.cap.maxBrakeDecel, 0.1f), 1.0f);
    const float O = std::hypot(DX(P, boxPoint), DY(P, boxPoint)) - 1.5f;
    switch (pitStage) {
        case 1: {
            FollowPitLine(P, line, lateralError);
            if (2 * L > O) {
                const float S = RightOf(line.position, line.direction, boxPoint);
                const float U = L * std::fabs(S) - S * S / 4;
                if (U < 0) {
                    pitPlan = 1;
                    pitStage = 0;
                    return false;
                }
                const float along = Past(P, line.direction, boxPoint);
                if (2 * std::sqrt(U) > along) {
                    aimPoint = {int32_t((int64_t(P.x) + boxPoint.x) / 2), int32_t((int64_t(P.y) + boxPoint.y) / 2),
                                c.position.z};
                    // Turned toward the box's side: to the right for a box right of the line.
                    const float a = std::asin(ClampTo(std::sqrt(U) / std::max(L, 0.01f), 0, 1)) * (S > 0 ? -1.0f : 1.0f);
                    aimDir[0] = line.direction[0] * std::cos(a) - line.direction[1] * std::sin(a);
                    aimDir[1] = line.direction[0] * std::sin(a) + line.direction[1] * std::cos(a);
                    boxDir[0] = line.direction[0];
                    boxDir[1] = line.direction[1];
                    pitStage = 2;
                }
            }
            SlowForBox(O);
            return true;
        }
        case 2:
        case 3: {
            if (pitStage == 2 && Past(aimPoint, aimDir, P) > -1.5f) pitStage = 3;
            if (pitStage == 3 && Past(boxPoint, boxDir, P) > 0) {
                pitStage = 4;
                break;
            }
            const FixedVec3& at = pitStage == 2 ? aimPoint : boxPoint;
            const float* d = pitStage == 2 ? aimDir : boxDir;
            targetDir[0] = d[0];
            targetDir[1] = d[1];
            lateralError = RightOf(at, d, P);
            SlowForBox(O);
            return true;
        }
        default: break;
    }
    const bool held = c.holdBrake || c.pitState == 2;
    switch (pitStage) {
        case 4:
            if (c.isStopped) pitStage = held || pitPlan == 2 ? 5 : 6;
            break;
        case 5:
            if (pitPlan == 2 ? c.stepCount - c.pitLane.stopStartStep >= StopGoWaitSteps : (!held || c.pitState == 4))
                pitStage = 6;
            break;
        case 6: {
            float damage = 1;
            CheckDamage(damage);
            ReplanPit(AISkillTable[skill] * damage * 0.8f);
            const float e = RightOf(line.position, line.direction, c.position);
            const float half = std::fabs(e) / 2;
            const float U = half * 2 * L - half * half;
            if (U < 0) {
                pitPlan = 1;
                pitStage = 0;
                return false;
            }
            const float ahead = 2 * std::sqrt(U) + 1.5f;
            const float along = Past(line.position, line.direction, c.position) + ahead;
            aimPoint = {line.position.x + ToFixed(along * line.direction[0]),
                        line.position.y + ToFixed(along * line.direction[1]), c.position.z};
            aimDir[0] = line.direction[0];
            aimDir[1] = line.direction[1];
            pitStage = 7;
            break;
        }
        case 7: {
            if (Past(aimPoint, aimDir, P) > 0) {
                pitPlan = 1;
                pitStage = 0;
                return false;
            }
            // Straight for the point on the lane; slowly, as the car leaves from standing.
            const float dx = DX(P, aimPoint), dy = DY(P, aimPoint), l = std::max(std::hypot(dx, dy), 0.01f);
            targetDir[0] = dx / l;
            targetDir[1] = dy / l;
            lateralError = 0;
            return true;
        }
        default:
            pitStage = 0;
            return false;
    }
    if (pitStage >= 4 && pitStage <= 5) {
        throttle = 0;
        brake = boxBrake;
        targetDir[0] = boxDir[0];
        targetDir[1] = boxDir[1];
        lateralError = 0;
    } else {
        targetDir[0] = line.direction[0];
        targetDir[1] = line.direction[1];
        lateralError = 0;
    }
    return true;
}

bool AIRacingDriver::SteerToOwnBox(const FixedVec3& P, const KnowledgeNode& line, float& lateralError) {
    Car& c = *car;
    const float fx = c.orientation.m[0][1], fy = c.orientation.m[1][1];
    const FixedVec3 rear = {c.position.x - ToFixed(fx * rearAxleDistance), c.position.y - ToFixed(fy * rearAxleDistance),
                            c.position.z};
    const float speed = c.speed;
    const float F = std::max(speed - 3, 0.0f) / PitDecel;
    const float e = RightOf(boxPoint, boxDir, rear);
    const float facing = fx * boxDir[0] + fy * boxDir[1];
    if (std::fabs(e) >= turningRadius * std::max(1 - facing, 0.5f) + (speed + 3) * F / 2) return false;
    if (Past(boxPoint, boxDir, rear) > 0) {
        mode = AIParked;
        return true;
    }
    targetDir[0] = boxDir[0];
    targetDir[1] = boxDir[1];
    lateralError = e;
    (void)P;
    (void)line;
    SlowForBox(-Past(boxPoint, boxDir, rear));
    return true;
}

bool AIRacingDriver::TakeOwnPitPlace() {
    World* world = gWorldPtr;
    Race* race = gRace;
    if (!world || !race || !hasPitPath) return false;
    const int place = race->slots[slot].record.gridPosition;
    const PlacedObject* p = place >= 0 && place < MaxStartPlaces ? world->pitPositions[place] : nullptr;
    if (!p) return false;
    boxPoint = {p->x, p->y, 0};
    // The place's own heading: the way a car parked there faces.
    boxDir[0] = -std::sin(p->heading);
    boxDir[1] = std::cos(p->heading);
    boxDir[2] = 0;
    return true;
}

void AIRacingDriver::ReportFuel(int player, bool qualifying) {
    Race* race = gRace;
    if (!race || player < 0 || player >= race->playerCount) return;
    if (!car) car = race->slots[player].car.get();
    if (!car) return;
    if (racing.nodes.empty()) {
        World* world = gWorldPtr;
        if (!world || !LoadPathInfo(*world)) return;
    }
    ReportKnowledgeFuelPlan(racing, race->slots[player].record, qualifying, false);
}

void ReportKnowledgeFuelPlan(const AIKnowledge& k, const PlayerRecord& r, bool qualifying, bool withSetup) {
    int stints = 1;
    const int total = k.PlanFuel(qualifying, stints);
    if (r.fuelStart != total || r.fuelPit != total || r.tyreLimit != 30 || r.pitStrategy != 1) {
        const uint8_t packet[8] = {56, r.playerId, 0, 0, uint8_t(total), uint8_t(total), 30, 1};
        Net().QueueGamePacket(packet, 8);
    }
    const double lapShare = k.tankCapacity > 0 ? double(k.lapFuel) * 100 / double(k.tankCapacity) : 0;
    const char* plural = PluralSuffix(stints);
    if (!withSetup) {
        ShowMessageLine(MessageKind::Line, "%s : lap fuel %.1f%% - total %d%% (%d stint%s)", r.name, lapShare, total,
                        stints, plural);
        return;
    }
    char lap[24];
    FormatLapTime(lap, sizeof lap, "", false, int(std::lround(double(k.lapTime) * 100)));
    ShowMessageLine(MessageKind::Line,
                    "^L%s : R %d\xB0 - F %d\xB0 - fdr %.3f - max %.1f m/s - lap %s - lap fuel %.1f%% - total %d%% "
                    "(%d stint%s)",
                    r.name, int(k.rearWing), int(k.frontWing), double(GearCodeToRatio(k.finalDriveCode)),
                    double(k.maxSpeed), lap, lapShare, total, stints, plural);
}

void ReportAIFuelPlans(bool qualifying) {
    if (!gRace) return;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (AIRacingDriver* ai = AIDriverOfSlot(i)) ai->ReportFuel(i, qualifying);
}
