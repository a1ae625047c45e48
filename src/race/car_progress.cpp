// Path progress of a car: the follower walks one node at a time in the direction the car moves, and a car that
// moves forward onto the node of a timing point passes that timing point.
#include "race/car_progress.h"

#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Distance (m, horizontal) of the car ahead of a node's plane.
float AheadOf(const PathNode& node, const FixedVec3& p) {
    double dx = (double(p.x) - node.position.x) / 65536.0, dy = (double(p.y) - node.position.y) / 65536.0;
    return float(dx * node.dir[0] + dy * node.dir[1]);
}

float AlongDir(const PathNode& node, const FloatVec3& v) { return node.dir[0] * v.x + node.dir[1] * v.y + node.dir[2] * v.z; }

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
};

RaceTimingHooks gRaceTimingHooks;  // stateless

void PassTimingPointsAt(Car& car, int node) {
    if (!gWorldPtr || !gWorldPtr->racePath || gWorldPtr->layoutRoute.active) return;
    int count = gWorldPtr->GetSplitCount();
    for (int k = 1; k <= count; ++k)
        if (TimingPointNode(k) == node) car.PassTimingPoint(k);
}

}  // namespace

LapTimingHooks& RaceLapTimingHooks() { return gRaceTimingHooks; }

int TimingPointNode(int k) {
    if (!gWorldPtr || !gWorldPtr->racePath) return -1;
    const TrackPath& path = *gWorldPtr->racePath;
    if (k == 1) return path.finishNode;
    if (k >= 2 && k <= 4) return path.splitNodes[k - 2];
    return -1;
}

void UpdateCarProgress(Car& car) {
    if (!gWorldPtr) return;
    if (car.isRemote && !car.placed) return;
    Follower& f = car.follower;
    if (f.EnsurePosition(car.position) || !f.path || f.node < 0) return;
    const TrackPath& path = *f.path;
    const int count = int(path.nodes.size());
    const bool closed = (path.flags & 1) != 0;
    int cur = f.node;
    int next = f.NextNode();
    if (cur >= count || next < 0 || next >= count) return;
    float dNext = AheadOf(path.nodes[next], car.position);
    float vNext = AlongDir(path.nodes[next], car.velocity);
    if (vNext > 0) {
        if (dNext <= 0) return;
        // Past the next node: one node forward.
        if (!closed && cur >= count - 2) return;
        f.node = next;
        f.ApplyNodeToggles(next);
        if (&path == gWorldPtr->racePath) PassTimingPointsAt(car, next);
        return;
    }
    if (AlongDir(path.nodes[cur], car.velocity) >= 0) return;
    if (AheadOf(path.nodes[cur], car.position) >= 0) return;
    // Rolling backwards behind the current node: one node back, and no timing point counts.
    if (cur == 0) {
        if (!closed) return;
        f.node = count - 1;
    } else {
        f.node = cur - 1;
    }
    f.ApplyNodeToggles(cur);
}
