// Learning the lap path's display lines from the cars that drive it.
#include "race/path_learning.h"

#include <algorithm>

#include "core/config_keys.h"
#include "race/game_session.h"
#include "race/path_lines.h"
#include "race/race.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Blends what a passing car's tyres do into the three display lines kept at each lap path node.
// SetPathRecording decides whether a car teaches, but LearnRacingLine does not look at that mark
// itself, so its caller must. LearnRacingLine changes one node in memory per call, NoteLearntLap
// sets gPathLinesChanged at a completed lap, and SaveLearntPathLines writes the lines only when
// that flag is set.
float MoveLineTowards(float value, float target, float rate) { return value + (target - value) * rate; }

}  // namespace

void SetPathRecording(int slot) {
    Race* race = gRace;
    if (!race || slot < 0 || slot >= race->playerCount) return;
    PlayerSlot& s = race->slots[slot];
    if (!s.car) return;
    // Cleared before the remaining checks, so a car that taught earlier stops teaching when one of
    // them returns.
    s.car->pathRecording = 0;
    const World* world = gWorldPtr;
    if (!gConfig.updatePath || IsReplaySession() || !world || !world->lapPath || world->lapPath->nodes.empty()) return;
    if (gConfig.updatePath == 2 || (gConfig.updatePath == 1 && s.record.kind == LocalHuman)) s.car->pathRecording = 1;
}

void LearnRacingLine(Car& car, World& world, int node) {
    TrackPath* path = world.lapPath;
    if (!path || node < 0 || node >= int(path->nodes.size())) return;
    PathNode& n = path->nodes[size_t(node)];
    const float w = std::max(0.3f, 0.5f * (car.extents[2] - car.extents[3]));
    const float lateral = car.progress.lateral;
    // A car still teaches up to two half-widths beyond a track edge: with w at 0.8, that is 1.6
    // past it.
    if (lateral < n.trackLeft - 2 * w || lateral > n.trackRight + 2 * w) return;
    // Each wheel's share of the car's static weight, and that share times how much of its peak grip it uses.
    const float staticLoad = std::max(car.mass, 1.0f) * 9.81f * 0.25f;
    float load[2] = {}, grip[2] = {};  // left, right
    for (int i = 0; i < car.wheelCount; ++i) {
        const Wheel& wheel = car.wheels[i];
        const int side = wheel.side < 0 ? 0 : 1;
        // As staticLoad is already a quarter of the weight, the extra 0.25 gives a fraction of the
        // whole: four equally loaded wheels yield 0.25 each, 0.5 a side.
        const float share = wheel.load * 0.25f / staticLoad;
        load[side] += share;
        if (wheel.peakSlip > 0) grip[side] += share * std::min(wheel.slip, wheel.peakSlip) / wheel.peakSlip;
    }
    for (int k = 0; k < 2; ++k) {
        load[k] = std::clamp(load[k], 0.0f, 1.0f);
        grip[k] = std::clamp(grip[k], 0.0f, 1.0f);
    }
    // Equal loads keep the centre at the car; loads of 0.2 left and 0.8 right with w at 1 shift it
    // 0.6 to the right.
    const float centre = std::clamp(lateral + (load[1] - load[0]) * w, n.outerLeft, n.outerRight);
    const float left = std::clamp(centre - w, n.outerLeft, n.outerRight);
    const float right = std::clamp(centre + w, n.outerLeft, n.outerRight);
    const float r = LearningRate;
    DisplayPoint* d = n.display;
    // The band widens four times as fast as it narrows: from -3, a target of -4 gives -3.1, but a
    // target of -2 gives -2.975.
    d[0].offset = MoveLineTowards(d[0].offset, left, (left > d[0].offset ? LearnInwardRate : LearnOutwardRate) * r);
    d[0].intensity = MoveLineTowards(d[0].intensity, grip[0] * grip[0], LearnCentreRate * r);
    d[1].offset = MoveLineTowards(d[1].offset, centre, LearnCentreRate * r);
    d[1].intensity = MoveLineTowards(d[1].intensity, grip[0] * grip[0] + grip[1] * grip[1], LearnCentreRate * r);
    d[2].offset = MoveLineTowards(d[2].offset, right, (right > d[2].offset ? LearnOutwardRate : LearnInwardRate) * r);
    d[2].intensity = MoveLineTowards(d[2].intensity, grip[1] * grip[1], LearnCentreRate * r);
    // Placing the points on the ground is for their drawing: without graphics there is nothing to place.
    if (!gWorldServices.graphicsOn) return;
    RefreshDisplayPoints(n, world.ground, std::clamp(gConfig.rubberDark, 0.0f, 1.0f));
}

void NoteLearntLap(const Car& car) {
    if (car.pathRecording) gPathLinesChanged = true;
}

void SaveLearntPathLines(World* world) {
    if (gPathLinesChanged && world && world->lapPath && !world->lapPath->nodes.empty()) SavePathLineInfo(*world);
    gPathLinesChanged = false;
}
