// Driver toggles, control activity and impact damage of a car's step; the toggles also run the car's delayed
// reports first, so a parked car still reports.
#include "race/car_race_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "race/car_progress.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/game_session.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Half the wheelbase: the distance the deformation works with.
float HalfWheelbase(const Car& car) {
    float rear = 0, front = 0;
    bool haveRear = false, haveFront = false;
    for (int i = 0; i < car.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        if (w.axleIndex == 1) {
            front = w.geometry.y;
            haveFront = true;
        } else {
            rear = w.geometry.y;
            haveRear = true;
        }
    }
    float half = haveRear && haveFront ? std::fabs(front - rear) * 0.5f : 0.0f;
    return half > 0.1f ? half : 1.25f;
}

void Refuse(const char* text) {
    RaceShow(RaceMessageKind::Message, "%s", text);
    RaceSound(3);
}

}  // namespace

uint16_t PackContactNormal(const FloatVec3& n) {
    auto top5 = [](float c) {
        int v = int(std::lround(std::clamp(c, -1.0f, 1.0f) * 30720.0f));
        return uint16_t(uint16_t(int16_t(v)) >> 11);
    };
    return uint16_t((top5(n.x) << 11) | (top5(n.y) << 6) | (top5(n.z) << 1));
}

uint8_t ImpactStrength(float depth, float halfLimit) {
    if (!(halfLimit > 0)) return 0;
    float d = std::clamp(depth, 0.0f, halfLimit);
    return uint8_t(std::lround(d * 255.0f / halfLimit));
}

void HandleCarToggleRequests(Car& car) {
    SendPendingCarReports(car);
    CarPitLaneState& p = car.pitLane;
    auto handled = [&](uint8_t& request) {
        request = 0;
        p.lastActivityStep = car.stepCount;
        car.settleCounter = 0;
    };
    if (p.starterRequest) {
        handled(p.starterRequest);
        if (car.engine.running) {
            car.engine.Stop();
        } else if (car.carType == 10) {
            Refuse("This car does not have a starter motor");
        } else {
            car.engine.Restart();
        }
    }
    if (p.limiterRequest) {
        handled(p.limiterRequest);
        if (car.speedLimit != 0) {
            car.speedLimit = 0;
        } else if (!(car.definitionFlags & DefinitionZoneLimit)) {
            Refuse("This car does not have a pit lane speed limiter");
        } else if (!gWorldPtr || gWorldPtr->zoneCount == 0) {
            Refuse("There is no speed limit zone on this track");
        } else {
            car.speedLimit = uint8_t(std::clamp(gWorldPtr->GetMinZoneLimit(), 0, 255));
            if (car.carType == 10) car.progress.blinkTimerMs = 0;
        }
    }
    if (p.tractionRequest) {
        handled(p.tractionRequest);
        if (car.aidFlags & 1) {
            car.aidFlags &= ~1u;
        } else if (!(car.definitionFlags2 & 1)) {
            Refuse("This car does not have traction control");
        } else {
            car.aidFlags |= 1u;
            for (uint8_t& b : car.drivetrain.extraBrake) b = 0;
        }
    }
    if (p.lampRequest) {
        handled(p.lampRequest);
        car.lightState[0] = car.lightState[0] == 255 ? 0 : 255;
    }
    if (p.blinkRequest) {
        uint8_t lamp = uint8_t(p.blinkRequest - 1);
        handled(p.blinkRequest);
        if (car.progress.blinkLamp == 0) car.progress.blinkTimerMs = 0;
        car.progress.blinkLamp = lamp;
    }
}

void UpdateControlActivity(Car& car, int slot) {
    (void)slot;
    CarPitLaneState& p = car.pitLane;
    int sum = std::abs(int(p.lastSentSteer) - int(car.controls[ControlSteer])) / 8;
    sum += 2 * std::abs(int(p.lastSentThrottle) - int(car.controls[ControlThrottle] / 256));
    sum += 2 * std::abs(int(p.lastSentBrake) - int(car.controls[ControlBrake] / 256));
    p.controlChangeSum += sum;
    p.sendBudget -= p.controlChangeSum;
    if (p.sendBudget <= 0) p.sendBudget = p.controlChangeSum = 0;
    p.hotWheelCount = 0;
}

void ApplyImpactDamage(Car& car, int slot) {
    if (!car.points || car.pointCount <= 0 || !(car.mass > 0)) return;
    const float halfLimit = 0.5f * HalfWheelbase(car);
    bool queued = false;
    for (int i = 0; i < car.pointCount; ++i) {
        ContactPoint& pt = car.points[i];
        if (pt.state != 2) continue;
        pt.state = 3;
        const FloatVec3& nrm = pt.normal;
        float impact = pt.force.x * nrm.x + pt.force.y * nrm.y + pt.force.z * nrm.z;
        if (!(impact > car.massBase.mass * 9.81f)) continue;
        float depth = std::clamp(pt.lastDepth, 0.0f, halfLimit);
        RigidBody* other = pt.hitBody;
        if (other && (other->BodyKind() == 1 || SimulationRevision < 15) && other->mass > 0)
            depth *= other->mass / (car.mass + other->mass);
        uint8_t strength = ImpactStrength(depth, halfLimit);
        if (strength == 0) continue;
        // The normal in car axes: the orientation's transpose is its inverse.
        const FloatMat3& o = car.orientation;
        FloatVec3 local = {o.m[0][0] * nrm.x + o.m[1][0] * nrm.y + o.m[2][0] * nrm.z,
                           o.m[0][1] * nrm.x + o.m[1][1] * nrm.y + o.m[2][1] * nrm.z,
                           o.m[0][2] * nrm.x + o.m[1][2] * nrm.y + o.m[2][2] * nrm.z};
        CarEvent event{uint8_t(i), strength, PackContactNormal(local)};
        if (!car.QueueEvent(event)) continue;
        queued = true;
        if (Net().IsMultiplayer() && gGame.voteResult == 0 && gRace && slot >= 0 && slot < gRace->playerCount) {
            uint8_t packet[8] = {57, gRace->slots[slot].record.playerId, 0, 0, event.code, event.priority};
            std::memcpy(packet + 6, &event.data, 2);
            Net().QueueGamePacket(packet, 8);
        }
    }
    if (queued) gCarServices.draw->RebuildDamageMeshes(car);
}
