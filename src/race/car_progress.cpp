// Path progress of a car: the follower walks one node at a time in the direction the car moves, a car that moves
// forward onto the node of a timing point passes that timing point, and the car's place between two nodes gives
// its lap distance, lateral position and lane band. Also the car's own reports and the start-line check.
#include "race/car_progress.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/message_sink.h"
#include "physics/physics_services.h"
#include "race/ai_driver.h"
#include "race/braking_test.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/path_learning.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/raf_file.h"
#include "net/race_settings.h"
#include "vehicle/car.h"
#include "vehicle/car_packets.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

constexpr float PathEndMargin = 20.0f;        // m past an open path's end before the car is put back
constexpr float OutsideLimitMargin = 20.0f;   // m outside the outer limits before the car is held
constexpr int32_t ResetRequestGap = 200;      // steps between two reset requests
constexpr int32_t StartMoveSmall = 0x8000;    // 0.5 m, 16.16
constexpr double StartMoveLarge = 6.0;        // m
constexpr float SpeedLimitValue = 200.0f;     // the car's speed limit value once a setup is applied
constexpr float HeldLow = -20.0f, HeldHigh = 80.0f;  // m: the heights between which a held car may be reset
constexpr float LaterSpotReach = 50.0f;       // m along the path an automatic reset looks for a free spot
// An AI car stuck beside a busy track found no spot clear of 4 s of every car's approach for half a minute at a
// time in a field of 20, and one clear of 2 s for up to ten seconds while the field streamed past in the first
// laps. Its automatic reset asks for 1.5 s: still 75 m at 50 m/s for the car coming to see it and go round.
constexpr float AutomaticResetHorizon = 1.5f;

bool gFalseStart = false;

// Distance (m, horizontal) of a point ahead of a node's plane.
float AheadOf(const PathNode& node, const FixedVec3& p) {
    double dx = (double(p.x) - node.position.x) / 65536.0, dy = (double(p.y) - node.position.y) / 65536.0;
    return float(dx * node.dir[0] + dy * node.dir[1]);
}

float LateralOf(const PathNode& node, const FixedVec3& p) {
    double dx = (double(p.x) - node.position.x) / 65536.0, dy = (double(p.y) - node.position.y) / 65536.0;
    return float(dx * node.dir[1] - dy * node.dir[0]);
}

float AlongDir(const PathNode& node, const FloatVec3& v) { return node.dir[0] * v.x + node.dir[1] * v.y + node.dir[2] * v.z; }

int SlotOf(const Car& car) { return gRace ? FindSlotOfCar(*gRace, &car) : -1; }

int PlayerIdOf(const Car& car) {
    int slot = SlotOf(car);
    return slot >= 0 ? gRace->slots[slot].record.playerId : -1;
}

void PutLittle32(uint8_t* out, int32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(uint32_t(v) >> (8 * i));
}

void PutNodeAndPosition(uint8_t* packet, int32_t node, const FixedVec3& at) {
    PutLittle32(packet + 4, node);
    PutLittle32(packet + 12, at.x);
    PutLittle32(packet + 16, at.y);
    PutLittle32(packet + 20, at.z);
}

float CarHalfWidth(const Car& car) {
    float rear = 0, front = 0;
    car.GetAxleSpans(rear, front);
    float w = std::max(rear, front) * 0.5f;
    return w > 0 ? w : 0.9f;
}

// The race's side of the lap recording; the car adds its own reactions (status texts, the lap-time display).
class RaceTimingHooks final : public LapTimingHooks {
public:
    bool IsRaceSession() override { return ::IsRaceSessionOn(); }
    bool HotLapTimingOn() override { return gRace && gRace->hotLapTimingOn; }
    bool LayoutDefinesStart() override { return gWorldPtr && gWorldPtr->layoutRoute.definesStart; }
    int32_t SplitCount() override { return gWorldPtr ? gWorldPtr->GetSplitCount() : 0; }
    int32_t CurrentLapValidity() override { return gRace ? gRace->currentLapValidity : 0; }
    bool QualifyingTimeOver() override {
        return gRace && gGame.sessionPhase == 2 &&
               uint32_t(gRace->qualifyingMinutes) * 6000u < gRace->step - uint32_t(gRace->startSecond) * 100u;
    }
    int32_t TimingMode() override { return gWorldPtr ? gWorldPtr->GetTimingMode() : 0; }
    bool FinishRuleSaysFinished(int laps, int32_t totalTime) override {
        return RaceCompletedBy(laps, uint32_t(totalTime));
    }
    bool RaceHasResults() override { return gRace && gRace->resultCount > 0; }
    int32_t RaceLapCount() override { return ::RaceLapCount(); }
    void QueueGamePacket(const uint8_t* packet, int length) override { Net().QueueGamePacket(packet, length); }
    // The lap recording of the car passing its timing points starts and ends its analysis file.
    bool StartRaf() override { return timingCar && StartArmedRAF(*timingCar); }
    void FinishRaf() override {
        if (timingCar) FinishRAF(*timingCar);
    }
    Car* timingCar = nullptr;
    void PlanPitStopAtSplit(int playerId, int point) override {
        if (AIRacingDriver* ai = AIDriverOfPlayer(playerId)) ai->PlanPitStopAtSplit(point);
    }
    void DecidePitStop(int playerId) override {
        if (AIRacingDriver* ai = AIDriverOfPlayer(playerId)) ai->DecidePitStop();
    }
};

RaceTimingHooks gRaceTimingHooks;  // holds only the car passing its timing points

bool OnTrackPath() { return gWorldPtr && gWorldPtr->racePath && !gWorldPtr->layoutRoute.active; }

void PassTimingPointsAt(Car& car, int node) {
    if (!OnTrackPath()) return;
    int count = gWorldPtr->GetSplitCount();
    gRaceTimingHooks.timingCar = &car;
    for (int k = 1; k <= count; ++k)
        if (TimingPointNode(k) == node) {
            car.PassTimingPoint(k);
            NoteBrakingCheckpoint(car);
            if (k == 1) NoteLearntLap(car);
        }
    gRaceTimingHooks.timingCar = nullptr;
}

// Steps 1 of the progress: the smoothed place and look angle the views read.
void SmoothView(Car& car, float dt, bool fullSimulation) {
    static constexpr float LookAngles[4] = {PiFloat / 6, PiFloat / 3, -PiFloat / 6, -PiFloat / 3};
    uint16_t look = car.controls[15];
    float lookTarget = look >= 4 && look <= 7 ? LookAngles[look - 4] : 0.0f;
    float comHeight = car.centreOfMass.z;
    float target[3] = {float(car.position.x / 65536.0), float(car.position.y / 65536.0),
                       float(car.position.z / 65536.0) + comHeight};
    float rate[3] = {car.velocity.x, car.velocity.y, car.velocity.z};
    ValueInterpolator* v = car.progress.view;
    if (fullSimulation) {
        float lag = gGame.viewType == 0 ? gConfig.fvLag : gConfig.cameraDelay;
        for (int i = 0; i < 3; ++i) v[i].Start(target[i] + lag * rate[i], rate[i], lag);
        v[3].Start(lookTarget, 0, 0.15f);
        for (int i = 0; i < 4; ++i) v[i].Advance(dt);
    } else {
        for (int i = 0; i < 3; ++i) v[i].Init(target[i], rate[i]);
        v[3].Init(lookTarget, 0);
    }
}

// Step 4 failing: a lost car outside the world is reported once.
void ReportLostCar(Car& car) {
    if (!Net().IsMultiplayer() || car.isRemote || car.progress.leftWorldReported) return;
    if ((car.stepCount & 255) != 128 || !gWorldPtr) return;
    int32_t half = gWorldPtr->worldHalfSize;
    if (std::abs(int64_t(car.position.x)) > half || std::abs(int64_t(car.position.y)) > half) {
        SendCarEvent(car, 2);
        car.progress.leftWorldReported = 1;
    }
}

// A local car on a layout's own route: the next checkpoint (the finish when every checkpoint is behind it) counts
// once the car crosses its line from behind within its span.
void CheckLayoutRoute(Car& car) {
    const LayoutRoute& route = gWorldPtr->layout.route;
    CarProgressState& pr = car.progress;
    const int n = route.count;
    if (n <= 0) return;
    const int next = car.timing.nextTimingPoint;
    const int k = next == n + 1 ? 0 : next - 1;
    if (k < 0 || k >= n) return;
    const LayoutRouteRecord& cp = route.records[k];
    const int64_t dx = int64_t(car.position.x) - cp.x, dy = int64_t(car.position.y) - cp.y;
    const int64_t d = (dx * cp.dirX + dy * cp.dirY) >> 16;
    if (d <= 0) {
        pr.behindCheckpoint = 1;
        return;
    }
    if (!pr.behindCheckpoint) return;
    pr.behindCheckpoint = 0;
    const int64_t side = (dx * cp.crossX + dy * cp.crossY) >> 16;
    if (d > cp.halfWidth || std::llabs(side) > cp.halfWidth) return;
    // The first crossing of the finish only starts the timing: no lap has been driven, so no checker was missed.
    if (k == 0 && next != 1 && pr.routeProgress != CountActiveMarkers(*gWorldPtr)) {
        ShowMessageLine(MessageKind::Line, "%s", "Wrong route");
        PenaliseRouteViolation(car, 2);
    }
    if (k == 0) {
        pr.routeProgress = 0;
        pr.lastRouteObject = 255;
    }
    gRaceTimingHooks.timingCar = &car;
    car.PassTimingPoint(k + 1);
    gRaceTimingHooks.timingCar = nullptr;
    pr.speedAtCheckpoint = car.speed;
    NoteBrakingCheckpoint(car);
}

// Restricted areas and route checkers are circles on the ground; entering one counts once until another is entered.
void CheckLayoutRestrictions(Car& car) {
    const std::vector<LayoutMarker>& markers = gWorldPtr->layout.markers;
    CarProgressState& pr = car.progress;
    for (size_t i = 0; i < markers.size() && i < 255; ++i) {
        if (i == pr.lastRouteObject) continue;
        const LayoutMarker& m = markers[i];
        const int64_t radius = int64_t((m.record.flags >> 2) & 31) << 16;
        const int64_t dx = int64_t(car.position.x) - m.position.x, dy = int64_t(car.position.y) - m.position.y;
        if (std::llabs(dx) >= radius || std::llabs(dy) >= radius) continue;
        if (((dx * dx + dy * dy) >> 16) >= ((radius * radius) >> 16)) continue;
        pr.lastRouteObject = uint8_t(i);
        if (m.record.flags & 0x80) {
            ShowMessageLine(MessageKind::Line, "%s", "Restricted area");
            PenaliseRouteViolation(car, 3);
            continue;
        }
        const int c = m.record.heading;
        if (c > pr.routeProgress) {
            ShowMessageLine(MessageKind::Line, "%s", "Wrong route");
            PenaliseRouteViolation(car, 2);
        } else if (c == pr.routeProgress) {
            ++pr.routeProgress;
        }
    }
}

bool LayoutHasRouteObjects(const World& w) {
    const LayoutRoute& r = w.layout.route;
    if (r.startPresent) return true;
    for (const LayoutRouteRecord& rec : r.records)
        if (rec.halfWidth != 0) return true;
    return false;
}

}  // namespace

void ArmWrongWayCheckAtRaceStart() {
    const World* world = gWorldPtr;
    gGame.wrongWayArmed = Net().IsLiveMultiplayerHost() && gConfig.autoKick != 0 && world && world->lapPath &&
                          gRace && gRace->raceLength != 0 && !world->layoutRoute.definesStart && !IsLessonRunning();
}

void ArmWrongWayAction(int action) {
    if (action == 0) {
        gGame.wrongWayArmed = 0;
        return;
    }
    const Race* race = gRace;
    if (!race || !gWorldPtr || !gWorldPtr->lapPath || gGame.gameState != GameLive) return;
    const int hours = DecodeRaceHours(race->raceLength);
    // One hour is 360000 steps of 10 ms.
    gGame.wrongWayArmed = hours > 0 ? race->step < uint32_t(hours) * 360000u : race->resultCount == 0;
}

void DisarmWrongWayCheck() { gGame.wrongWayArmed = 0; }

bool WrongWayWarningsActive() {
    if (!gGame.wrongWayArmed) return false;
    // Qualifying time over: no more warnings this session.
    if (gGame.sessionPhase == 2 && gRace && IsQualifyingOver(*gRace)) gGame.wrongWayArmed = 0;
    return gGame.wrongWayArmed && Net().IsLiveMultiplayerHost();
}

void SendWrongWayWarning(Car& car, int slot, const uint8_t* packet, int level) {
    const Race* race = gRace;
    if (!race || slot < 0 || slot >= race->playerCount) return;
    RaceNet& net = Net();
    const int connection = net.ConnectionIndexById(race->slots[slot].record.connectionId);
    if (level < 3) {
        if (connection == net.OwnConnectionIndex()) net.SendImmediateToHost(packet, WarningPacketSize);
        else if (connection > 0) net.HostSendImmediate(packet, WarningPacketSize, connection);
        return;
    }
    net.HostBroadcastImmediate(packet, WarningPacketSize);
    switch (packet[2]) {
        case 3: SendCarEvent(car, 0); break;
        case 1: net.WrongWayKick(connection, false); break;
        case 2: net.WrongWayKick(connection, true); break;
        default: break;
    }
}

LapTimingHooks& RaceLapTimingHooks() { return gRaceTimingHooks; }

int TimingPointNode(int k) {
    if (!gWorldPtr || !gWorldPtr->racePath) return -1;
    const TrackPath& path = *gWorldPtr->racePath;
    if (k == 1) return path.finishNode;
    if (k >= 2 && k <= 4) return path.splitNodes[k - 2];
    return -1;
}

float CarLapDistance(const Car& car) { return car.progress.lapDistance; }
float CarLateral(const Car& car) { return car.progress.lateral; }
int CarLaneBand(const Car& car) { return car.progress.laneBand; }
int CarPathNode(const Car& car) { return car.follower.node; }

bool CarWithinTrackLimits(const Car& car) {
    const PathNode& n = car.progress.interpolatedNode;
    return car.progress.lateral >= n.trackLeft && car.progress.lateral <= n.trackRight;
}

void UpdateCarProgress(Car& car, float dt, bool fullSimulation) {
    if (!gWorldPtr) return;
    SmoothView(car, dt, fullSimulation);
    if (car.timing.rafState == 2) WriteRAFBlock(car);
    if (car.isRemote && !car.placed) return;
    CarProgressState& pr = car.progress;
    if (!car.isRemote) {
        if (gWorldPtr->layoutRoute.active) CheckLayoutRoute(car);
        if ((IsRaceSessionOn() || gGame.sessionPhase == 2) && LayoutHasRouteObjects(*gWorldPtr))
            CheckLayoutRestrictions(car);
    }

    Follower& f = car.follower;
    if (f.EnsurePosition(car.position) || !f.path || f.node < 0) {
        ReportLostCar(car);
        return;
    }
    const TrackPath& path = *f.path;
    const int count = int(path.nodes.size());
    if (count < 2 || f.node >= count) return;
    const bool closed = (path.flags & 1) != 0;

    int cur = f.node, next = f.NextNode();
    if (next < 0 || next >= count) return;
    float dNext = AheadOf(path.nodes[next], car.position);
    float dCur = AheadOf(path.nodes[cur], car.position);
    const float vNext = AlongDir(path.nodes[next], car.velocity);

    if (vNext > 0) {
        car.wrongWay.Reset();
        pr.wrongWaySteps = 0;
        if (dNext > 0) {
            if (pr.backwardCrossings > 0) --pr.backwardCrossings;
            if (!closed && cur >= count - 2) {
                if (!car.isRemote && dNext > PathEndMargin) ResetCarToPathEnd(car, cur);
                return;
            }
            f.node = next;
            f.ApplyNodeToggles(next);
            cur = next;
            next = f.NextNode();
            if (next < 0 || next >= count) return;
            dNext = AheadOf(path.nodes[next], car.position);
            dCur = AheadOf(path.nodes[cur], car.position);
            if (&path == gWorldPtr->racePath) PassTimingPointsAt(car, cur);
        }
        // A teaching car moves the display lines of the node it is at, between its two nodes.
        if (fullSimulation && car.pathRecording && &path == gWorldPtr->lapPath) {
            if (dNext > 0) {
                pr.backwardCrossings = 0;
                return;
            }
            LearnRacingLine(car, *gWorldPtr, cur);
        }
    } else if (AlongDir(path.nodes[cur], car.velocity) < 0) {
        // Rolling backwards.
        float facing = path.nodes[cur].dir[0] * car.orientation.m[0][1] + path.nodes[cur].dir[1] * car.orientation.m[1][1] +
                       path.nodes[cur].dir[2] * car.orientation.m[2][1];
        bool lapPath = gWorldPtr->lapPath != nullptr && !gWorldPtr->layoutRoute.definesStart;
        if (facing < 0 && lapPath)
            ++pr.wrongWaySteps;
        else if (car.speed < 1.0f) {
            car.wrongWay.Reset();
            pr.wrongWaySteps = 0;
        }
        if (dCur < 0) {
            if (WrongWayWarningsActive()) {
                car.TickWarningCounter();
            } else if (gRace && gRace->hotLapTimingOn) {
                if (++pr.backwardCrossings == BackwardCrossingLimit) InvalidateHotLap(3);
            }
            if (cur == 0) {
                if (!closed) {
                    if (!car.isRemote && dCur < -PathEndMargin) ResetCarToPathEnd(car, 0);
                    return;
                }
                f.node = count - 1;
            } else {
                f.node = cur - 1;
            }
            f.ApplyNodeToggles(cur);
            cur = f.node;
            next = f.NextNode();
            if (next < 0 || next >= count) return;
            dNext = AheadOf(path.nodes[next], car.position);
            dCur = AheadOf(path.nodes[cur], car.position);
        }
    }

    // Between the two nodes only; a car more than a node away catches up over the next steps.
    if (dNext > 0 || dCur < 0) {
        pr.backwardCrossings = 0;
        return;
    }
    float span = dCur - dNext;
    float t = std::fabs(span) <= 0.001f ? 0.0f : std::clamp(dCur / span, 0.0f, 1.0f);
    const PathNode& a = path.nodes[cur];
    const PathNode& b = path.nodes[next];
    if (cur == path.finishNode)
        pr.lapDistance = t * b.distance;
    else
        pr.lapDistance = a.distance + t * (b.distance - a.distance);
    float spacing = InterpolatePathNode(pr.interpolatedNode, a, b, t, false);
    car.slowSpeedMark = 0.5f * std::min(spacing, SpeedLimitValue);
    const PathNode& n = pr.interpolatedNode;
    pr.lateral = LateralOf(n, car.position);
    float width = n.outerRight - n.outerLeft;
    int band = width > 0 ? int((pr.lateral - n.outerLeft) * 8.0f / width) : 0;
    pr.laneBand = std::clamp(band, 0, LaneBandCount - 1);
    if (!car.isRemote &&
        (pr.lateral < n.outerLeft - OutsideLimitMargin || pr.lateral > n.outerRight + OutsideLimitMargin)) {
        HoldCar(car);
        pr.backwardCrossings = 0;
    }
}

// ---- Reports ----

void PenaliseRouteViolation(Car& car, int eventCode) {
    RaceSound(3);
    if (IsLessonRunning()) {
        OnLessonWrongRoute();
        return;
    }
    int id = PlayerIdOf(car);
    if (id < 0) return;
    uint8_t packet[4] = {50, uint8_t(id), 45, 2};
    Net().QueueGamePacket(packet, 4);
    if (Net().IsMultiplayer()) SendCarEvent(car, eventCode);
}

void SendCarEvent(const Car& car, int code) {
    int id = PlayerIdOf(car);
    if (id < 0) return;
    uint8_t packet[4] = {17, 9, uint8_t(id), uint8_t(code)};
    Net().QueueGamePacket(packet, 4);
}

static bool OutOfWorldHeight(const Car& car) {
    const float z = float(car.position.z / 65536.0);
    return z < HeldLow || z > HeldHigh;
}

void SendCarStateOnce(Car& car) {
    if (car.isRemote || car.isHeld != 1) return;
    // Alone, a car that has fallen out of the world (through the ground at a wall) is put back on the track too:
    // left held there, it would be out of the race for good.
    if (OutOfWorldHeight(car) && Net().IsMultiplayer()) return;
    if (Net().IsMultiplayer() && !(Net().HostOptions() & 0x80)) {
        SendCarEvent(car, 2);
        car.isHeld = 2;
    } else {
        RequestCarReset(car, false);
    }
}

namespace {

bool IsTimingNode(const TrackPath* path, int node) {
    if (path != (gWorldPtr ? gWorldPtr->racePath : nullptr)) return false;
    for (int t = 1; t <= gWorldPtr->GetSplitCount(); ++t)
        if (TimingPointNode(t) == node) return true;
    return false;
}

// The first free spot `direction` (+1 on, -1 back) from the car's own node, from `nearest` to LaterSpotReach along
// the path.
// A spot may not lie past a timing point ahead (its crossing would be skipped, the lap or split uncounted) nor
// behind one the car has crossed (it would be crossed again).
bool FindResetSpotAlong(const Car& car, int slot, float lateral, int direction, float nearest, CarResetSpot& spot) {
    const TrackPath* path = car.follower.path;
    const int count = path ? int(path->nodes.size()) : 0;
    const int from = car.follower.node;
    if (count < 2 || from < 0 || from >= count) return false;
    const bool closed = (path->flags & 1) != 0;
    float along = 0;
    for (int k = 1; k < count; ++k) {
        int node = from + direction * k;
        if (node >= count || node < 0) {
            if (!closed) return false;
            node = (node + count) % count;
        }
        const int passed = (node - direction + count) % count;  // the node between the car and this spot
        const PathNode& a = path->nodes[size_t(passed)];
        const PathNode& b = path->nodes[size_t(node)];
        along += std::hypot(float((double(b.position.x) - a.position.x) * FixedUnit),
                            float((double(b.position.y) - a.position.y) * FixedUnit));
        if (along > LaterSpotReach) return false;
        if (IsTimingNode(path, node) || (direction < 0 && IsTimingNode(path, passed))) return false;
        if (along < nearest) continue;
        spot = CarResetSpot{};
        spot.node = node;
        spot.offset = lateral;
        spot.moved = 1;
        if (car.CheckResetSpot(spot, slot, AutomaticResetHorizon) == ResetFree) return true;
    }
    return false;
}

}  // namespace

bool FindFreeResetSpot(const Car& car, int slot, float lateral, CarResetSpot& spot, float nearest) {
    return FindResetSpotAlong(car, slot, lateral, 1, nearest, spot) ||
           FindResetSpotAlong(car, slot, lateral, -1, nearest, spot);
}

bool RequestCarReset(Car& car, bool byUser, const float* lateral, float further) {
    CarProgressState& pr = car.progress;
    int32_t step = int32_t(RaceStep());
    if (!car.IsAtRest() || step - pr.lastResetStep < ResetRequestGap || gGame.voteResult != 0) return false;
    int slot = SlotOf(car);
    if (slot < 0 || car.follower.node < 0) return false;
    if (byUser && Net().IsMultiplayer() && !(Net().HostOptions() & 0x80)) {
        ShowMessageLine(MessageKind::Line, "Car reset is not allowed on this host");
        return false;
    }
    // A request the spot check refuses here stands only for the user's: an automatic one is asked again as soon as
    // the spot clears. Counted from a refusal too, the gap let a stuck AI car ask only every other stuck test, and
    // a car beached beside a busy track waited for a free spot for half a minute.
    if (byUser || Net().IsMultiplayer()) pr.lastResetStep = step;
    uint8_t packet[PositionReportSize] = {80};
    car.FillPositionReport(packet, slot);
    packet[0] = 80;
    if (Net().IsMultiplayer()) {
        Net().SendImmediateToHost(packet, PositionReportSize);
        return true;
    }
    const bool named = lateral && !byUser;  // put back across the road where the request says
    CarResetSpot spot;
    spot.node = car.follower.node;
    spot.offset = named ? *lateral : pr.lateral;
    spot.position = car.position;  // where the request asks to be put back, unless the check moves it
    spot.moved = OutOfWorldHeight(car) || named ? 1 : 0;  // back up at the node's height
    int reason = car.CheckResetSpot(spot, slot, byUser ? ResetSpotHorizon : AutomaticResetHorizon);
    const bool trapped = !byUser && further > 0;
    if (trapped || (!byUser && (reason == ResetHitsCar || reason == ResetHitsResetCar))) {
        // Two cars stuck against each other each find the other on their own spot and would refuse each other
        // for as long as they stand there: an automatic reset takes a free spot a little further on or back. So
        // does one whose own spot held it fast again (with no such spot it tries its own once more).
        CarResetSpot later;
        if (FindFreeResetSpot(car, slot, spot.offset, later, trapped ? further : 0.0f)) {
            spot = later;
            reason = ResetFree;
        }
    }
    if (spot.moved) {
        // The place the check moved the car to, on the drivable width, is where it is put back.
        PutNodeAndPosition(packet, spot.node, spot.position);
    }
    if (reason == ResetFree) {
        pr.lastResetStep = step;
        // Until the reset is carried out the spot is taken: a second car asking in the same step (the AI's stuck
        // tests all fall on one step) would be put on top of this one.
        car.MarkResetPending(spot.moved ? spot.position : car.position);
        Net().QueueGamePacketRecorded(packet, PositionReportSize, 0);
        return true;
    }
    if (reason <= ResetYellowFlag && byUser) AnnounceCarEvent(reason);
    return false;
}

void MarkCarStartPoint(Car& car) {
    car.progress.startPoint = car.position;
    car.progress.startPointSet = 1;
}

void CheckStartLine(Car& car) {
    CarProgressState& pr = car.progress;
    if (!pr.startPointSet) MarkCarStartPoint(car);
    double dx = (double(car.position.x) - pr.startPoint.x) / 65536.0;
    double dy = (double(car.position.y) - pr.startPoint.y) / 65536.0;
    double moved = std::sqrt(dx * dx + dy * dy);
    const double small = StartMoveSmall / 65536.0;
    const int raceState = gWorldPtr ? gWorldPtr->raceState : 4;
    if (gWorldPtr && gWorldPtr->layoutRoute.definesStart && !(gRace && gRace->hotLapping)) {
        if (raceState == 4 && car.stepCount >= car.timing.raceStartStep) return;
        if (moved >= small && pr.startMoveState == 0) car.SendMoveOff();
        return;
    }
    if (raceState == 4 || !IsRaceSessionOn() || pr.startMoveState >= 2) return;
    // With bit 0 of the race options (single player) a far move is the same false start as a short one.
    const bool startCheckBit = (gGame.raceOptionFlags & 1) != 0;
    if (moved >= StartMoveLarge && !startCheckBit) {
        SendCarEvent(car, 4);
        pr.startMoveState = 2;
        gFalseStart = true;
    } else if (moved >= small && pr.startMoveState == 0) {
        car.SendMoveOff();
        pr.startMoveState = 1;
        gFalseStart = true;
    }
}

bool FalseStartMarked() { return gFalseStart; }
void ClearFalseStart() { gFalseStart = false; }

void SendPendingCarReports(Car& car) {
    CarProgressState& pr = car.progress;
    int id = PlayerIdOf(car);
    if (pr.assistReportCountdown > 0 && --pr.assistReportCountdown == 0 && id >= 0) {
        uint8_t packet[16] = {69, uint8_t(id), 0, 0};
        for (int i = 0; i < 3; ++i) std::memcpy(packet + 4 + 4 * i, &pr.assistReportValues[i], 4);
        Net().QueueGamePacketRecorded(packet, 16, 0);
    }
    if (pr.pitReportCountdown > 0 && --pr.pitReportCountdown == 0 && id >= 0) {
        const PlayerRecord& r = gRace->slots[SlotOf(car)].record;
        uint8_t packet[8] = {56, uint8_t(id), 0, 0, r.fuelStart, r.fuelPit, r.tyreLimit, r.pitStrategy};
        Net().QueueGamePacketRecorded(packet, 8, 0);
    }
    if (pr.byteReportCountdown > 0 && --pr.byteReportCountdown == 0 && id >= 0) {
        uint8_t packet[4] = {81, uint8_t(id), pr.byteReportValue, 0};
        Net().QueueGamePacketRecorded(packet, 4, 0);
    }
    CheckStartLine(car);
}

// ---- Small per-step parts ----

void UpdateBlinkTimer(Car& car) {
    CarProgressState& pr = car.progress;
    if (pr.blinkLamp) {
        pr.blinkTimerMs += 10;
        if (pr.blinkTimerMs >= 1000) pr.blinkTimerMs = 0;
    }
    if (car.carType == 10 && car.speedLimit != 0) {
        pr.blinkTimerMs += 10;
        if (pr.blinkTimerMs >= 300) pr.blinkTimerMs = 0;
    }
}

int CheckCarSettled(Car& car) {
    CarProgressState& pr = car.progress;
    const FloatVec3& g = car.gForce;
    bool atRest = !car.engine.running && car.speed < 0.05f && car.engine.speed < 1.0f && std::fabs(g.x) < 0.2f &&
                  std::fabs(g.y) < 0.2f && std::fabs(g.z) < 0.2f &&
                  car.pitState != 2;
    if (!atRest) {
        pr.restCount = 0;
        return 0;
    }
    if (++pr.restCount < CarSettleSteps) return 0;
    pr.restCount = 0;
    return 1;
}

void ClearCarMotion(Car& car) {
    car.speed = 0;
    car.progress.filteredWheelSpeed = 0;
    car.progress.engineLoadRatio = 0;
    car.engine.speed = 0;
    car.velocity = car.angularMomentum = {0, 0, 0};
    car.forceSum = car.torqueSum = {0, 0, 0};
    car.reportFlags = 0;
    car.stateHash = car.HashState();
}

void UpdateSpeedAndDistance(Car& car, float dt) {
    CarProgressState& pr = car.progress;
    float sum = 0;
    int n = 0;
    for (int i = 0; i < car.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        if (!w.driven) continue;
        sum += w.spinSpeed * car.axles[w.axleIndex == 1 ? 1 : 0].tyreRadius;
        ++n;
    }
    float wheelSpeed = n ? std::fabs(sum / float(n)) : 0.0f;
    pr.wheelSpeed = wheelSpeed;
    pr.distance += std::llround(double(wheelSpeed) * dt * 65536.0);
    pr.filteredWheelSpeed = 0.95f * pr.filteredWheelSpeed + 0.05f * wheelSpeed;
    float idle = car.engine.idleSpeed;
    float range = car.engine.revLimit - idle;
    if (car.engine.speed <= idle)
        pr.engineLoadRatio = idle > 0 ? 2.0f * car.engine.speed / idle : 0.0f;
    else
        pr.engineLoadRatio = range > 0 ? (car.engine.speed - idle) * 5.0f / range + 2.0f : 2.0f;
}

bool AreWheelsOnTrack(const Car& car) {
    int off = 0;
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].surfaceKind == 3 || car.wheels[i].surfaceKind == 4) ++off;
    return off < 3;
}

bool IsWheelOffSurface(const Car& car) {
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].surfaceKind == 4 || car.wheels[i].surfaceKind == 8) return true;
    return false;
}

bool IsTimeDisplayActive(const Car& car) {
    int32_t e = car.stepCount - car.timing.lapStartStep;
    if (e < 1200) return car.timing.laps > 0;
    return e - car.timing.lastTime < 1200;
}

bool HasNoWings(const Car& car) { return !(car.aero[0].flags & 1) && !(car.aero[1].flags & 1); }

float ComputePathAngle(const PathNode& node, float lateral) {
    float base = std::atan2(-node.dir[0], node.dir[1]);
    const float q = PiFloat / 4;
    float correction;
    if (lateral < 0) {
        float track = node.trackLeft, outer = node.outerLeft;
        if (lateral >= track && track < 0)
            correction = lateral / track * q;
        else if (!(outer < track))
            correction = q;
        else if (lateral >= outer)
            correction = q + (lateral - track) / (outer - track) * q;
        else
            correction = 2 * q;
        return base - correction;
    }
    float track = node.trackRight, outer = node.outerRight;
    if (lateral <= track && track > 0)
        correction = lateral / track * q;
    else if (!(outer > track))
        correction = q;
    else if (lateral <= outer)
        correction = q + (lateral - track) / (outer - track) * q;
    else
        correction = 2 * q;
    return base + correction;
}

void ResetCarToPathEnd(Car& car, int node) {
    const TrackPath* path = car.follower.path;
    if (!path || node < 0 || node >= int(path->nodes.size())) return;
    const PathNode& n = path->nodes[node];
    const float w = CarHalfWidth(car);
    float lateral = LateralOf(n, car.position);
    bool moved = false;
    if (IsWheelOffSurface(car) || lateral < n.outerLeft + w || lateral > n.outerRight - w) {
        lateral = std::clamp(lateral, n.trackLeft + w, std::max(n.trackLeft + w, n.trackRight - w));
        FixedVec3 at = n.position;
        at.x += int32_t(std::lround(double(lateral) * n.dir[1] * 65536.0));
        at.y -= int32_t(std::lround(double(lateral) * n.dir[0] * 65536.0));
        car.SetPosition(at);
        moved = true;
    }
    car.follower.node = node;
    car.ResetState(ComputePathAngle(n, lateral), true, moved ? 1 : 0);
    car.engine.ResetState();
}

void HoldCar(Car& car) {
    car.speed = 0;
    car.velocity = car.angularMomentum = {0, 0, 0};
    car.isHeld = 1;
}

void InvalidateHotLap(int reason) {
    if (!gRace) return;
    static const char* const Reasons[5] = {"ground", "wall", "object", "wrong way", "speeding"};
    bool changed = false;
    if (gRace->currentLapValidity == 1) {
        gRace->currentLapValidity = 2;
        changed = true;
    }
    if (reason != 3 && gRace->nextLapValidity == 1) {
        gRace->nextLapValidity = 2;
        changed = true;
    }
    if (changed && reason >= 0 && reason < 5)
        ShowMessageLine(MessageKind::Line, "Hot lap invalid (%s)", Reasons[reason]);
}
