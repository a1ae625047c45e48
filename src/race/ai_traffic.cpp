// The AI driver's race craft: keeping clear of cars alongside, following or passing the car ahead, checking
// that an offset line stays on the track, and planning pit stops for penalties, damage, fuel and the end of a
// session.
#include "race/ai_driver.h"

#include <algorithm>
#include <cmath>

#include "core/main_loop.h"
#include "race/game_session.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr float JudgeRange = 100.0f;  // m: cars further away are not judged
constexpr int JudgeNodes = 20;        // nodes ahead beyond which no car is passed
constexpr float StandingSpeed = 1.0f; // m/s: a car slower than this is standing
constexpr int SlowCarMemorySteps = 200;  // a slow car judged ahead is manoeuvred round for 2 s
constexpr float PedalResponse = 0.25f;  // s from asking to brake to braking: off the throttle, on the brake
// m more kept beside a standing car, gone by at any speed: a few tenths of a metre off the pass line, or a tail swung
// out pulling away beside it, touched it at the usual berth.
constexpr float SlowCarBerth = 0.5f;
constexpr float DriftTurnTime = 1.0f;  // s the steering takes to turn a sideways drift round
constexpr float TailReachTime = 2.0f;  // s: a car behind this near, at its speed, is about to come alongside

// m more kept beside a standing car per m/s of this car's speed: passing one at 25 m/s through a bend, a car ran a
// metre off its pass line into it. Closer than that at speed, it slows for it.
constexpr float StandingRunWide = 0.02f;

// The room kept beside a standing car on top of the usual: the berth, and more at speed.
float StandingCarRoom(const TrafficCar& them, const TrafficCar& me) {
    return them.speed < StandingSpeed ? SlowCarBerth + StandingRunWide * std::max(me.speed, 0.0f) : 0.0f;
}

// The deceleration (m/s^2) the judge counts on for a car braking at this speed: six tenths of a g and its
// downforce's share.
float SheddingDecel(float speed, float frontDownforce) { return speed * speed * frontDownforce + 0.6f * 9.81f; }

}  // namespace

TrafficCar AIRacingDriver::Describe(const Car& other) const {
    TrafficCar t;
    t.node = other.follower.node;
    t.position = other.position;
    t.velocity[0] = other.velocity.x;
    t.velocity[1] = other.velocity.y;
    t.speed = other.speed;
    t.halfWidth = std::max(0.3f, 0.5f * (other.extents[2] - other.extents[3]));
    t.decelG = std::max(0.0f, -other.gForce.y);
    const float fx = other.orientation.m[0][1], fy = other.orientation.m[1][1], fl = std::hypot(fx, fy);
    if (fl > 1e-6f) t.forward[0] = fx / fl, t.forward[1] = fy / fl;
    t.front = other.extents[0];
    t.rear = other.extents[1];
    if (t.node >= 0 && t.node < int(racing.nodes.size())) t.lateral = LateralFromLine(other.position, t.node);
    return t;
}

bool AIRacingDriver::LineCheck(int startNode, float offset, float speed, float timeLimit) const {
    const TrackPath* path = follower.path;
    if (!path || racing.nodes.empty() || startNode < 0) return false;
    const int count = int(path->nodes.size());
    const float margin = racing.cap.halfWidth + 0.9f;
    float time = 0;
    const float v = std::max(speed, 0.1f);
    int node = startNode % count;
    // One lap of nodes at most: a slow car on a closed loop would otherwise walk for ever.
    for (int walked = 0; walked < count; ++walked) {
        const PathNode& n = path->nodes[node];
        const float line = racing.nodes[node].lateralOffset + offset;
        if (line - margin < n.trackLeft || line + margin > n.trackRight) return false;
        time += racing.nodes[node].length / v;
        if (time > timeLimit) return true;
        if (++node >= count) {
            if (!(path->flags & 1)) return true;
            node = 0;
        }
    }
    return true;
}

// A car beside or alongside can ask for room the road does not have: the offset never aims past the track limits
// of the node (with the room the line checks allow), so the driver keeps to the road and follows instead.
float AIRacingDriver::KeepOffsetOnTrack(int node, float offset) const {
    const TrackPath* path = follower.path;
    if (!path || node < 0 || node >= int(path->nodes.size()) || node >= int(racing.nodes.size())) return offset;
    const PathNode& pn = path->nodes[size_t(node)];
    const float margin = racing.cap.halfWidth + 0.9f, line = racing.nodes[size_t(node)].lateralOffset;
    const float lo = pn.trackLeft + margin - line, hi = pn.trackRight - margin - line;
    return lo <= hi ? ClampTo(offset, lo, hi) : offset;
}

bool AIRacingDriver::IsLineClear(int startNode, float offset, float speed, float timeLimit) const {
    return LineCheck(startNode, offset, speed, timeLimit);
}

bool AIRacingDriver::IsOffsetLineClear(int startNode, float offset, float speed, float timeLimit) const {
    return LineCheck(startNode, offset, speed, timeLimit);
}

void AIRacingDriver::JudgeCarAhead(int other, const TrafficCar& them, const TrafficCar& me) {
    AIPlayerRecord& r = records[other];
    const int count = follower.path ? int(follower.path->nodes.size()) : 0;
    if (count == 0 || them.node < 0 || me.node < 0) {
        r.passing = 0;
        r.countdown = 100;
        return;
    }
    int d = them.node - me.node;
    if (d > count / 2) d -= count;
    if (d < -count / 2) d += count;
    const float rx = float((double(them.position.x) - me.position.x) * FixedUnit);
    const float ry = float((double(them.position.y) - me.position.y) * FixedUnit);
    const float distance = std::hypot(rx, ry);
    // Whether this car closes on it: by its motion, or while it stands (setting off behind it) by the way it faces.
    const float towards = me.speed >= StandingSpeed ? me.velocity[0] * rx + me.velocity[1] * ry
                                                    : me.forward[0] * rx + me.forward[1] * ry;
    if (d < 0 || towards <= 0 || d >= JudgeNodes) {
        r.passing = 0;
        r.countdown = 100;
        return;
    }
    // A car standing ahead is gone round, not waited behind: it may stand there for good.
    const bool standing = them.speed < StandingSpeed;
    if (them.speed < ManoeuvreSpeed) slowCarSteps = SlowCarMemorySteps;
    if (!standing && me.speed <= them.speed + 0.001f) {
        r.passing = 0;
        if (distance >= 10) {
            r.countdown = 10;
        } else {
            following = true;
            followThrottle = 1;
            followCap = std::min(followCap, them.speed - 3);
            r.countdown = 0;
        }
        return;
    }
    const float h = 1.4f * (me.halfWidth + them.halfWidth) + StandingCarRoom(them, me);
    if (std::fabs(them.lateral - me.lateral) > h) {
        r.countdown = 10;
        return;
    }
    float m = 1;
    if (distance >= 10) {
        const float g = distance - 10, c = me.speed - them.speed;
        const float u = SheddingDecel(me.speed, racing.cap.frontDownforce);
        const float c2 = c - them.decelG * 9.81f * c / u;
        float v, B;
        if (std::fabs(c2) > 0.001f) v = c2 / u, B = g / c2;
        else v = c / u, B = g / c;
        if (v < B) {
            r.countdown = 10;
            return;
        }
        m = 1 - B / v;
    }
    const float closing = me.speed - them.speed;
    const float t = std::max(std::min(distance / std::max(closing, 0.001f), 12.0f), 2.0f);
    // The side this car already is on first. A car at walking pace whose line this car is already beside is gone
    // round on this side or waited for there: a pass on its far side crosses its line in front of it (taken at
    // 20 m/s where the near side's line narrowed, it ran into a car standing on the track).
    const bool leftFirst = them.lateral > me.lateral;
    const bool besideItsLine =
        them.speed < ManoeuvreSpeed && std::fabs(them.lateral - me.lateral) >= me.halfWidth + them.halfWidth;
    for (int k = 0; k < (besideItsLine ? 1 : 2); ++k) {
        const bool left = (k == 0) == leftFirst;
        const float offset = left ? them.lateral - h : them.lateral + h;
        if (IsLineClear(me.node, offset, me.speed, t)) {
            r.passing = 1;
            r.passOffset = offset;
            r.countdown = 0;
            KeepRoomToPass(them, me, offset);
            return;
        }
    }
    // Waiting beside its line, the car keeps to its side.
    r.passing = besideItsLine ? 1 : 0;
    r.passOffset = leftFirst ? them.lateral - h : them.lateral + h;
    following = true;
    followCap = std::min(followCap, them.speed - 3);
    followThrottle = std::max(followThrottle, m);
    if (them.speed < ManoeuvreSpeed) avoiding = true;
    r.countdown = 0;
}

void AIRacingDriver::KeepRoomToPass(const TrafficCar& them, const TrafficCar& me, float passOffset) {
    const float need = me.halfWidth + them.halfWidth + PassClearance +
                       (them.speed < StandingSpeed ? StandingRunWide * std::max(me.speed, 0.0f) : 0.0f);
    const KnowledgeNode& here = racing.nodes[size_t(me.node) % racing.nodes.size()];
    const float rx = float((double(them.position.x) - me.position.x) * FixedUnit);
    const float ry = float((double(them.position.y) - me.position.y) * FixedUnit);
    const float gap = std::max(rx * me.forward[0] + ry * me.forward[1] - me.front + them.rear - PassClearance, 0.0f);
    const float closing = me.speed - them.speed;
    // A car already drifting sideways toward the other keeps drifting while the steering turns it round: where that
    // takes it before it gets there counts too. (Steering away from one standing on the grid, a car still heading
    // across toward it ran on a metre into its side.)
    const float toward = them.lateral > me.lateral ? 1.0f : -1.0f;
    const float sideways = me.velocity[0] * here.direction[1] - me.velocity[1] * here.direction[0];
    const float drift = std::max(toward * sideways, 0.0f);
    const float drifted = drift * (closing > 0.01f ? std::min(gap / closing, DriftTurnTime) : DriftTurnTime);
    const bool driftsClear = std::fabs(them.lateral - me.lateral) - drifted >= need;
    const bool thisSide = (me.lateral - them.lateral) * (passOffset - them.lateral) > 0;
    if (driftsClear && thisSide && need - std::fabs(them.lateral - me.lateral) <= 0 &&
        need - std::fabs(them.lateral - passOffset) <= 0)
        return;  // out of its way, and steering for a line out of its way on the same side too
    // The steering heads for a line at the lateral term's angle: the gap closes on what it leaves of the way there
    // as the car runs on, by this car's distance while it closes the gap. At speed it heads out no steeper than it
    // can straighten from on its line-change circle: turning out over half the run and back over the other half it
    // gains run^2 / 4R. (Counted at the lateral term's angle alone, a car closing at 40 m/s on one standing on the
    // grid moved out a metre where it counted on three, and hit it.) Where that leaves it when it gets there is
    // what counts: a car out of the way already that steers back onto its line in front of the other is in its way.
    // It goes on toward that line while it runs by the other car: where it is once its tail has cleared the other's
    // nose counts as well, and a line across the other car's (a pass on its far side) is no way round it.
    if (closing > 0.01f) {
        const float radius = LineChangeRadius(here, std::max(me.speed, 0.0f));
        const float way = passOffset - me.lateral;
        const auto lateralAfter = [&](float gapRun) {
            const float run = gapRun * std::max(me.speed, 0.0f) / closing;
            const float gained = std::min(std::fabs(way) * (1 - std::exp(-LateralTermPerMetre * run)),
                                          run * run / (4 * radius));
            return me.lateral + (way < 0 ? -gained : gained);
        };
        const float there = lateralAfter(gap);
        const float by = lateralAfter(gap + me.front - me.rear + them.front - them.rear + 2 * PassClearance);
        const bool sameSide = (there - them.lateral) * (by - them.lateral) > 0;
        if (std::fabs(them.lateral - there) >= need && std::fabs(them.lateral - by) >= need && sameSide &&
            (drift <= 0 || driftsClear))
            return;
    }
    // The closing speed v that stops in the gap after the pedals have gone over: v t + v^2 / 2u = gap.
    const float u = SheddingDecel(me.speed, racing.cap.frontDownforce);
    const float v = u * (std::sqrt(PedalResponse * PedalResponse + 2 * gap / u) - PedalResponse);
    const float cap = std::max(them.speed, 0.0f) + v;
    if (cap < me.speed) avoiding = true;
    followCap = std::min(followCap, cap);
}

// Whatever the judge made of each car, no car ahead on the way is closed on faster than this car can shed before it
// gets there, unless the line it steers for takes it clear in time: a car hidden behind the one followed, a pass
// given up for a bend, a car standing far ahead at a closing speed the judge's range does not cover.
void AIRacingDriver::KeepClearOfCarsAhead(const TrafficCar& me) {
    Race* race = gRace;
    const int count = int(racing.nodes.size());
    if (!race || !car || count == 0 || me.node < 0) return;
    const float u = SheddingDecel(me.speed, racing.cap.frontDownforce);
    for (int i = 0; i < race->playerCount; ++i) {
        const Car* other = race->slots[i].car.get();
        if (!other || other == car || i == slot || other->follower.node < 0) continue;
        const float closing = me.speed - other->speed;
        if (closing <= 0) continue;
        const float range = std::max(JudgeRange, closing * (closing / (2 * u) + PedalResponse) + 10);
        // Ahead along the path within reach (a car on the far side of a hairpin is near, not ahead).
        const int d = ((other->follower.node - me.node) % count + count) % count;
        if (d > count / 2) continue;
        float along = 0;
        for (int k = 0; k < d && along <= range; ++k) along += racing.nodes[size_t((me.node + k) % count)].length;
        if (along > range) continue;
        const TrafficCar them = Describe(*other);
        const float rx = float((double(them.position.x) - me.position.x) * FixedUnit);
        const float ry = float((double(them.position.y) - me.position.y) * FixedUnit);
        if (rx * me.forward[0] + ry * me.forward[1] <= me.front) continue;  // not ahead of this car's nose
        KeepRoomToPass(them, me, targetOffset);
    }
}

void AIRacingDriver::Traffic(float) {
    Car& c = *car;
    Race* race = gRace;
    if (slowCarSteps > 0) --slowCarSteps;
    if (!race) return;
    const int myNode = follower.node;
    if (myNode < 0) return;
    TrafficCar me = Describe(c);
    me.node = myNode;
    me.lateral = LateralFromLine(c.position, myNode);
    const int count = int(racing.nodes.size());
    float besideLeft = -256, besideRight = 256, alongLeft = -256, alongRight = 256;
    bool besideMoving = false;  // a car beside that will move on: worth waiting for
    const float fx = c.orientation.m[0][1], fy = c.orientation.m[1][1];
    const float fl = std::max(std::hypot(fx, fy), 1e-6f);
    const KnowledgeNode& here = racing.nodes[myNode];
    for (int i = 0; i < race->playerCount; ++i) {
        const Car* other = race->slots[i].car.get();
        if (!other || other == &c || i == slot) continue;
        scanIndex = i;
        int d = other->follower.node - myNode;
        if (other->follower.node >= 0 && (std::abs(d) <= 1 || std::abs(d) == count - 1)) {
            const float rx = float((double(other->position.x) - c.position.x) * FixedUnit);
            const float ry = float((double(other->position.y) - c.position.y) * FixedUnit);
            const float a = (rx * fx + ry * fy) / fl;
            if (a < c.extents[0] - other->extents[1]) {
                const float pc = float((double(other->position.x) - here.position.x) * FixedUnit) * here.direction[1] -
                                 float((double(other->position.y) - here.position.y) * FixedUnit) * here.direction[0];
                // Its end nearest this car counts: a car angled toward it reaches across by its nose or its tail (a
                // crawler heading across touched the rear corner of a car its centre was clear of).
                const float across = other->orientation.m[0][1] * here.direction[1] -
                                     other->orientation.m[1][1] * here.direction[0];
                const float nose = pc + across * other->extents[0], tail = pc + across * other->extents[1];
                const bool onLeft = pc <= me.lateral;
                const float p = onLeft ? std::max({pc, nose, tail}) : std::min({pc, nose, tail});
                const float bothHalves = racing.cap.halfWidth + 0.5f * (other->extents[2] - other->extents[3]);
                const float w = 1.4f * bothHalves + (other->speed < StandingSpeed ? SlowCarBerth : 0.0f);
                const float front = a + other->extents[0];
                // At walking pace (it may stop any moment, in a queue) a car coming up beside it counts as alongside
                // while its nose is still short of this car's tail: stepping back onto the line in front of it and
                // stopping there, the car was run into from behind.
                const bool comingUp = c.speed < ManoeuvreSpeed && std::fabs(pc - me.lateral) > bothHalves;
                const float reach = comingUp ? other->speed * TailReachTime : 0.0f;
                const bool beside = front > 0, alongside = front + reach > c.extents[1];
                if (beside && other->speed >= StandingSpeed) besideMoving = true;
                if (onLeft) {
                    if (beside) besideLeft = std::max(besideLeft, p + w);
                    if (alongside) alongLeft = std::max(alongLeft, p + w);
                } else {
                    if (beside) besideRight = std::min(besideRight, p - w);
                    if (alongside) alongRight = std::min(alongRight, p - w);
                }
            }
        }
        AIPlayerRecord& r = records[i];
        if (--r.countdown > 0) continue;
        const float dist = float(std::hypot((double(other->position.x) - c.position.x) * FixedUnit,
                                            (double(other->position.y) - c.position.y) * FixedUnit));
        if (dist >= JudgeRange) {
            r.passing = 0;
            r.countdown = 100;
        } else {
            JudgeCarAhead(i, Describe(*other), me);
        }
    }

    // Pass decision: passes to both sides mean following instead. A pass round a car at walking pace holds while
    // this car follows another (one just ahead on the same way round): steering back to the line meanwhile, it ran
    // into the car it was passing.
    bool passActive = false, bothSides = false;
    float passOffset = 0, passByRight = 0;
    if (mode == AIRacing) {
        const bool followingOther = following;
        for (int i = 0; i < race->playerCount; ++i) {
            const AIPlayerRecord& r = records[i];
            if (!r.passing) continue;
            if (followingOther && !(race->slots[i].car && race->slots[i].car->speed < ManoeuvreSpeed)) continue;
            const float side = r.passOffset - me.lateral;
            // Which side of its car the line goes by: one car passed on its left and another on its right is no
            // single line either (taken as the one further out, the line ran into the car passed on its left).
            const Car* passed = race->slots[i].car.get();
            const float byRight = passed && r.passOffset > Describe(*passed).lateral ? 1.0f : -1.0f;
            if (!passActive) {
                passActive = true;
                passOffset = r.passOffset;
                passByRight = byRight;
            } else if ((passOffset - me.lateral) * side > 0 && byRight == passByRight) {
                passOffset = byRight > 0 ? std::max(passOffset, r.passOffset) : std::min(passOffset, r.passOffset);
            } else {
                bothSides = true;
            }
        }
        // At walking pace a pass line through the room of a car alongside or coming up beside it is no pass: the
        // car keeps to the room the cars alongside leave it and waits. Cutting across in front of a car crawling up
        // beside it, a car stopped in its way; sent to the far side of the car beside, it crossed in front of the
        // car it was passing.
        const bool squeezed = passActive && !bothSides && c.speed < ManoeuvreSpeed &&
                              (passOffset < alongLeft || passOffset > alongRight);
        if (bothSides || squeezed) {
            // Follow the slower of the two at its speed less 3 m/s.
            following = true;
            for (int i = 0; i < race->playerCount; ++i)
                if (records[i].passing && race->slots[i].car)
                    followCap = std::min(followCap, race->slots[i].car->speed - 3);
            followThrottle = 1;
        }
        if (passActive && !bothSides)
            targetOffset = !squeezed ? passOffset : alongLeft <= alongRight ? ClampTo(passOffset, alongLeft, alongRight)
                                                                            : currentOffset;
    }
    // The offset line must stay on the track for 2 s.
    if (mode != AIStopping && currentOffset != 0 && !IsOffsetLineClear(myNode, currentOffset, c.speed, 2.0f)) {
        blocked = true;
        following = true;
        for (AIPlayerRecord& r : records) r.passing = 0;
        passActive = false;
    }
    // Offset movement.
    float limit = OffsetRateNear;
    if (!blocked && !passActive && mode == AIRacing) {
        targetOffset = 0;
        limit = OffsetRateReturn;
        if (alongLeft > 0) targetOffset = alongLeft, limit = OffsetRateNear;
        else if (alongRight < 0) targetOffset = alongRight, limit = OffsetRateNear;
    } else if (blocked) {
        float t = besideLeft > 0 ? besideLeft : besideRight < 0 ? besideRight : 0;
        targetOffset = t;
        if (t != 0 && besideMoving) {
            following = true;
            followThrottle = 1;
            followCap = 0;
        }
    }
    targetOffset = KeepOffsetOnTrack(myNode, targetOffset);
    currentOffset += ClampTo(targetOffset - currentOffset, -limit, limit);
    KeepClearOfCarsAhead(me);
}

bool AIRacingDriver::CheckDamage(float& damageFactor) const {
    damageFactor = 1;
    if (!car) return false;
    const Car& c = *car;
    float sum = 0;
    bool forced = false;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = c.wheels[i];
        const Axle& a = c.axles[w.axleIndex & 1];
        if (w.bend != 0 && a.tyreRadius > 0) {
            float x = w.bend / (0.03f * a.tyreRadius);
            sum += std::fabs(x * x * x);
        }
        if (a.armLength > 0) sum += std::fabs(w.armBends[0]) / (0.333f * a.armLength);
        if (a.secondArmLength > 0) sum += std::fabs(w.armBends[1]) / (0.333f * a.secondArmLength);
        sum += std::max(0.0f, std::fabs(w.steerOffset) - 3.14159265f / 200) / (3.14159265f / 8);
        if (w.punctured) {
            sum += 2;
            forced = true;
        }
        if (w.wearLevels[0] <= 2 && w.wearLevels[1] <= 2 && w.wearLevels[2] <= 2) forced = true;
    }
    damageFactor = 1 - std::min(sum / 4, 0.5f);
    return forced || sum >= 1;
}

void AIRacingDriver::PlanPitStopAtSplit(int checkpoint) {
    World* world = gWorldPtr;
    Race* race = gRace;
    if (mode != AIRacing || !hasPitPath || pitPlan != 0 || !world || !race || !car) return;
    if (checkpoint != world->GetSplitCount()) return;
    PlayerSlot& s = race->slots[slot];
    if (s.pendingPenalty == 1 || s.pendingPenalty == 2) {
        pitPlan = 1;
        return;
    }
    const int raceLaps = RaceLapCount();
    const int laps = car->timing.laps;
    if ((raceLaps > 0 && laps >= raceLaps - 1) || world->pitBoxCount == 0) return;
    if (s.pendingPenalty == 3 || s.pendingPenalty == 4) {
        pitPlan = 2;
        return;
    }
    float damage;
    bool stop = CheckDamage(damage);
    if (!stop && follower.path) {
        // Until a lap has been counted the knowledge's lap fuel stands for the car's own figure.
        float perLap = racing.lapFuel;
        if (laps > 0) perLap = std::max(perLap, car->timing.fuelUsed / float(laps));
        const int count = int(follower.path->nodes.size());
        const int from = follower.path->splitNodes[std::clamp(checkpoint - 1, 0, 2)];
        const int finish = follower.path->finishNode;
        int n = from >= 0 && finish >= 0 ? ((finish - from) % count + count) % count : 0;
        if (perLap > 0 && (n * 1.1f / float(count) + 1) > car->fuel / perLap) stop = true;
    }
    if (stop) {
        pitPlan = 3;
        stopLap = uint16_t(laps + 1);
    }
}

void AIRacingDriver::DecidePitStop() {
    if (!car || !follower.path) return;
    const bool closed = (follower.path->flags & 1) != 0;
    if (mode == AIRacing) {
        bool back = false;
        if (gGame.sessionPhase == 2) back = int(car->timing.laps) - stopLap >= (closed ? 3 : 1);
        if (gRace && gRace->slots[slot].finished) back = true;
        if (!back) return;
        if (!closed) {
            mode = AIStopping;
            return;
        }
        mode = AIToPits;
        if (TakeOwnPitPlace()) pitPlan = 4;
    } else if (mode == AIToPits && pitPlan == 4) {
        // Without its pit place to go to the car would stop on the racing line, where the cars still racing
        // queue behind it: it keeps going at its cautious pace instead.
        countdown = gGeneralRandom.Next() / 40 + 100;
    }
}
