// Flag checks run every 32 steps per car, staggered: the blue flag when a faster car is about to lap it, the
// yellow flag when it stands or turns across the track; both with hysteresis so a flag does not flicker.
#include "race/race_flags.h"

#include <cmath>

#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Watches one car per call and queues game packets when a flag changes or a condition report falls
// due. UpdateCarReports is the entry: it holds a car outside the world limits, otherwise runs the
// blue check when step & 31 is 0 and the yellow check when it is 16, then considers the condition
// packet. Both checks turn a momentary yes or no into a FlagChange through a counter kept in
// car.pitLane. The checks index the race slots directly, so they rely on the slot having been
// validated first.
constexpr float MaxHeight = 80.0f, MinHeight = -20.0f;  // m
constexpr float MaxSpeed = 200.0f;                      // m/s

// The high bit of flagByte means on and the low bits select the flag: 0x81 and 0x01 switch blue on
// and off, 0x82 and 0x02 yellow. gRace must be set and slot valid.
void SendFlag(const Car& car, int slot, uint8_t flagByte, uint8_t cause) {
    (void)car;
    uint8_t packet[4] = {70, gRace->slots[slot].record.playerId, flagByte, cause};
    Net().QueueGamePacket(packet, 4);
}

bool InPitZone(const Car& car) { return gWorldPtr && gWorldPtr->FindZoneAt(car.position.x, car.position.y); }

bool FasterThanMark(const Car& car) { return car.speed > car.slowSpeedMark; }

}  // namespace

// From 0, the fifth lapped check in a row returns On; from 7, five clear checks (6, 5, 4, 3, 2)
// pass before Off. The gap between the two marks absorbs a single odd check.
FlagChange StepBlueCounter(uint8_t& counter, bool lapped, bool causeChanged) {
    if (lapped) {
        if (counter >= BlueCounterMax) return causeChanged ? FlagChange::On : FlagChange::None;
        ++counter;
        if (counter == BlueOnAt) return FlagChange::On;
        if (counter == BlueCounterMax && causeChanged) return FlagChange::On;
        return FlagChange::None;
    }
    if (counter == 0) return FlagChange::None;
    --counter;
    return counter == BlueOffAt ? FlagChange::Off : FlagChange::None;
}

// From the cap of 4, three clear checks (3, 2, 1) pass before Off.
FlagChange StepYellowCounter(uint8_t& counter, bool raised) {
    if (raised) {
        if (counter >= YellowCounterMax) return FlagChange::None;
        ++counter;
        return counter == YellowOnAt ? FlagChange::On : FlagChange::None;
    }
    if (counter == 0) return FlagChange::None;
    --counter;
    return counter == YellowOffAt ? FlagChange::Off : FlagChange::None;
}

int NodesBehind(int thisNode, int otherNode, int n, int limit) {
    if (n <= 0) return 0;
    // The distance wraps over the start of the path: with n = 100, this node 3 and the other 98 it
    // is 5. A car one node ahead gives 99, which the limit rejects.
    int d = ((thisNode + n - otherNode) % n + n) % n;
    return d > 0 && d <= limit ? d : 0;
}

// Constant acceleration over t = 3 s, since v*t + a*t*t/2 is 3v + 4.5a. Lateral -12, speed 2 and
// acceleration 1 predict -1.5.
float PredictedLateral(float lateral, float lateralSpeed, float lateralAcceleration) {
    return lateral + 3.0f * (lateralSpeed + 1.5f * lateralAcceleration);
}

int FindLappingCar(Car& car, int slot) {
    if (!gRace) return -1;
    Race& race = *gRace;
    const bool raceSession = IsRaceSessionOn();
    int limit = raceSession ? BlueLimitRace : BlueLimitOther;
    const TrackPath* lap = gWorldPtr ? gWorldPtr->lapPath : nullptr;
    const int n = lap ? int(lap->nodes.size()) : 0;
    const PlayerSlot& me = race.slots[slot];
    int best = -1;
    // Accepting a car shrinks limit to its distance, so later candidates must be at least as close
    // and the nearest one remains in best.
    auto consider = [&](int other) {
        if (other == slot || other < 0 || other >= race.playerCount) return;
        const PlayerSlot& s = race.slots[other];
        const Car* oc = s.car.get();
        if (!oc) return;
        if (lap) {
            if (oc->follower.path != lap || oc->follower.node < 0 || car.follower.node < 0) return;
            int d = NodesBehind(car.follower.node, oc->follower.node, n, limit);
            if (d == 0 || !CarWithinTrackLimits(*oc) || !FasterThanMark(*oc)) return;
            best = other;
            limit = d;
            return;
        }
        // Without a lap path the gap is measured along the other car's direction of travel; a
        // near-zero speed would spoil the division below.
        if (oc->speed <= 1.0f) return;
        FloatVec3 u = {oc->velocity.x / oc->speed, oc->velocity.y / oc->speed, oc->velocity.z / oc->speed};
        if (u.x * car.velocity.x + u.y * car.velocity.y + u.z * car.velocity.z <= 0) return;
        float dx = float((double(car.position.x) - oc->position.x) / 65536.0);
        float dy = float((double(car.position.y) - oc->position.y) / 65536.0);
        float dz = float((double(car.position.z) - oc->position.z) / 65536.0);
        float along = u.x * dx + u.y * dy + u.z * dz;
        float t = along / oc->speed;
        // Here limit counts fifths of a second: 30 m behind at 50 m/s gives t = 0.6 and k = 3.
        int k = int(std::lround(5.0f * t));
        if (k <= 0 || k > limit) return;
        float px = dx - u.x * along, py = dy - u.y * along, pz = dz - u.z * along;
        float perpendicular = std::sqrt(px * px + py * py + pz * pz);
        // The allowed sideways miss widens with time to reach this car: 6.6 m at t = 0.6.
        if (perpendicular >= 10.0f * t * t + 3.0f) return;
        best = other;
        limit = k;
    };
    if (raceSession) {
        int myPlace = -1;
        for (int i = 0; i < race.runningOrderLength; ++i)
            if (race.runningOrder[i] == slot) myPlace = i;
        // Cars placed ahead are the candidates. A slot absent from the running order leaves
        // myPlace at -1, so the loop does not run.
        for (int i = 0; i < myPlace; ++i) {
            int other = race.runningOrder[i];
            if (other >= race.playerCount) continue;
            const PlayerSlot& s = race.slots[other];
            if (s.reportedLaps > me.reportedLaps && !s.finished) consider(other);
        }
    } else if (me.reportedLaps == 0) {
        for (int other = 0; other < race.playerCount; ++other)
            if (race.slots[other].reportedLaps >= 1) consider(other);
    }
    return best;
}

void CheckBlueFlag(Car& car, int slot) {
    // An early return leaves the counter untouched, so the flag keeps its present state instead of
    // counting down.
    if (InPitZone(car) || gGame.voteResult != 0) return;
    if (gWorldPtr && gWorldPtr->lapPath) {
        if (!FasterThanMark(car) || !CarWithinTrackLimits(car)) return;
    } else if (car.speed <= 1.0f) {
        return;
    }
    CarPitLaneState& p = car.pitLane;
    int best = FindLappingCar(car, slot);
    uint8_t cause = best >= 0 ? gRace->slots[best].record.playerId : 0;
    FlagChange change = StepBlueCounter(p.blueCounter, best >= 0, best >= 0 && cause != p.blueCar);
    // blueCar changes only when On is sent, so a new lapping car seen at count 6 still differs
    // from it at 7 and gets announced.
    if (best >= 0 && change == FlagChange::On) p.blueCar = cause;
    if (change == FlagChange::On) SendFlag(car, slot, 0x81, cause);
    if (change == FlagChange::Off) SendFlag(car, slot, 0x01, 0);
}

void CheckYellowFlag(Car& car, int slot) {
    if (gGame.voteResult != 0 || InPitZone(car) || !gRace) return;
    // At 100 steps a second this skips the first 12 seconds after the start: with startSecond 5,
    // checks begin after step 1700.
    if (gRace->step <= (uint32_t(gRace->startSecond) + 12u) * 100u) return;
    const PathNode& n = car.progress.interpolatedNode;
    const float lateral = car.progress.lateral;
    bool tested;
    if (CarWithinTrackLimits(car)) {
        tested = true;
    } else if (car.isStopped) {
        // An untested car counts as clear, so its yellow counter runs down.
        tested = false;
    } else {
        // Off the track: tested only when about to come back across the limit it crossed.
        const float rx = n.dir[1], ry = -n.dir[0];
        // (rx, ry) points to the right of the node direction: direction (0, 1) gives (1, 0).
        // Lateral therefore grows rightwards and trackLeft is the lower limit.
        float lateralSpeed = car.velocity.x * rx + car.velocity.y * ry;
        float lateralAccel = (car.smoothedAcceleration.x * rx + car.smoothedAcceleration.y * ry);
        float predicted = PredictedLateral(lateral, lateralSpeed, lateralAccel);
        tested = lateral < n.trackLeft ? predicted >= n.trackLeft : predicted <= n.trackRight;
    }
    bool raised = false;
    if (tested) {
        float facing = car.orientation.m[0][1] * n.dir[0] + car.orientation.m[1][1] * n.dir[1] +
                       car.orientation.m[2][1] * n.dir[2];
        float along = car.velocity.x * n.dir[0] + car.velocity.y * n.dir[1] + car.velocity.z * n.dir[2];
        // For unit vectors, 0.5 is the cosine of 60 degrees, so a car turned further than that
        // from the track direction raises the flag even at speed.
        raised = facing < 0.5f || along < car.slowSpeedMark;
    }
    FlagChange change = StepYellowCounter(car.pitLane.yellowCounter, raised);
    if (change == FlagChange::On) SendFlag(car, slot, 0x82, 0);
    if (change == FlagChange::Off) SendFlag(car, slot, 0x02, 0);
}

void UpdateCarReports(Car& car, int slot) {
    if (!gRace || slot < 0 || slot >= gRace->playerCount) return;
    float z = float(car.position.z / 65536.0);
    if (z < MinHeight || z > MaxHeight || car.speed > MaxSpeed) {
        HoldCar(car);
        return;
    }
    const uint32_t step = gRace->step;
    // Host option 0x200 allows driving the wrong way, so neither flag is checked under it.
    if (gWorldPtr && !(Net().HostOptions() & 0x200)) {
        if ((step & 31) == 0) CheckBlueFlag(car, slot);
        if ((step & 31) == 16 && gWorldPtr->lapPath) CheckYellowFlag(car, slot);
    }
    CarPitLaneState& p = car.pitLane;
    if (Net().IsMultiplayer() && !p.announced) {
        uint32_t mask = car.pitState == 2 ? 255u : 1023u;
        uint32_t players = uint32_t(std::max(1, gRace->playerCount));
        // Spreads the slots over the period so reports do not coincide: with 4 players and mask
        // 1023 the phases are 0, 255, 511 and 767.
        uint32_t phase = uint32_t(slot) * mask / players;
        bool due = p.hotWheelCount != p.reportedHotWheelCount || (step & mask) == phase;
        // While a vote result stands, the reported count stays old, so a changed wheel count
        // remains due and goes out afterwards.
        if (due && gGame.voteResult == 0) {
            p.reportedHotWheelCount = p.hotWheelCount;
            uint8_t packet[ConditionPacketSize];
            car.FillConditionPacket(packet, gRace->slots[slot].record.playerId);
            Net().QueueGamePacket(packet, ConditionPacketSize);
        }
    }
}
