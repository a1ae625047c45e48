// AI knowledge: binding a racing line onto the track path, its geometry, speed planning, the fuel plan and the
// knowledge file.
#include "race/ai_knowledge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "net/race_settings.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

constexpr float G = 9.81f;
constexpr int CorneringIterations = 8;
constexpr int LoadIterations = 5;
struct KindInfo {
    bool loose;
    float drag;
};
constexpr KindInfo Kinds[12] = {{false, 0},    {false, 0},    {true, 0.05f}, {true, 0.03f},
                                {true, 0.3f},  {true, 0.02f}, {false, 0},    {false, 0},
                                {true, 0.5f},  {false, 0},    {false, 0},    {true, 0.05f}};

float TyreGrip(int tyreType, int kind, float pressure, float heat, float dirt, float share) {
    if (tyreType < 0 || tyreType >= TyreTypeCount) tyreType = 0;
    float grip = gTyreSurfaceGrip[tyreType][std::clamp(kind, 0, SurfaceKindCount - 1)];
    if (kind == 1) grip *= 0.92f;
    if (!IsLooseKind(kind)) grip *= 1 - dirt;
    grip *= heat;
    grip *= 960000.0625f / (pressure + 700000.0f);
    if (!IsLooseKind(kind)) grip *= 0.95f;
    return grip * share;
}

// The sideways lever of the cautious load transfer: the body's half width, or half the track where the wheels
// stand outside a narrower body (an open-wheeler pivots on its wheels, not on its tub: over the tub's half width a
// single-seater planned to brake in no bend at all). An axle whose wheels turn as one (a kart's) turns only by
// lifting its inner wheel: that car keeps the body's lever (over its track a kart braked on into bends and left
// the road).
float SideLever(const KnowledgeCapability& k) {
    return k.lockedAxle ? k.halfWidth : std::max(k.halfWidth, k.halfTrack);
}

// How high the car's frame stands above flat ground at rest (m). Each spring is pressed in by its corner's share
// of the sprung weight (the axles sharing it as the sprung mass's centre lies between them), the wheel takes the
// geometry that compression gives it, and its tyre is pressed in by the corner's whole weight as the tyre step
// presses it: load = pressure d^2 / (camber radius x radius / 1000 + d^2) x contact stiffness x d. A car raised
// on its springs (for the downforce it meets at speed) stands that much higher than the frame's own origin.
float FrameHeightAtRest(const Car& c) {
    float rearY = 0, frontY = 0;
    int counts[2] = {0, 0};
    float unsprung = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = c.wheels[i];
        (w.axleIndex == 1 ? frontY : rearY) += w.geometry.y;
        ++counts[w.axleIndex == 1 ? 1 : 0];
        unsprung += std::max(w.wheelMass, 0.0f);
    }
    if (!counts[0] || !counts[1]) return 0;
    rearY /= float(counts[0]);
    frontY /= float(counts[1]);
    if (!(frontY - rearY > 0.1f)) return 0;
    const float frontShare = ClampTo((c.sprungMassCentre.y - rearY) / (frontY - rearY), 0.0f, 1.0f);
    const float sprungWeight = std::max(c.mass - unsprung, 0.0f) * G;
    float sum = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        const int a = c.wheels[i].axleIndex == 1 ? 1 : 0;
        const Axle& axle = c.axles[a];
        Wheel w = c.wheels[i];
        const float spring = sprungWeight * (a == 1 ? frontShare : 1 - frontShare) / float(counts[a]);
        w.compression = w.springRate > 0 ? ClampTo(spring / w.springRate, 0.0f, std::max(w.maxTravel, 0.0f)) : 0.0f;
        w.bend = 0;
        w.UpdateGeometry(axle);
        // The tyre's squash under its load, found by halving between none and its rim.
        const float load = spring + std::max(w.wheelMass, 0.0f) * G;
        const float pressure = w.pressure > 0 ? w.pressure : w.setPressure;
        const float bend = axle.camberRadius * axle.tyreRadius * 0.001f;
        float lo = 0, hi = std::max(axle.tyreRadius - axle.rimRadius, 0.0f);
        for (int step = 0; step < 24 && pressure > 0 && axle.contactStiffness > 0; ++step) {
            const float d = 0.5f * (lo + hi);
            const float held = pressure * d * d / (bend + d * d) * axle.contactStiffness * d;
            (held < load ? lo : hi) = d;
        }
        const TreadSegment& tread = w.segments[0];
        const float thickness =
            (tread.zones[0].thickness + tread.zones[1].thickness + tread.zones[2].thickness) / 3.0f;
        // The tyre step counts a tyre pressed in by its tread's thickness less 3 % of its radius beyond where
        // its lowest point meets the ground.
        const float squash = 0.5f * (lo + hi) - thickness + 0.03f * axle.tyreRadius;
        sum += -(w.attachmentOffset.z + w.centreOffset.z) - squash;
    }
    return sum / float(c.wheelCount);
}

}  // namespace

float SteadyBendGripShare(const KnowledgeCapability& k, float rearGrip, float frontGrip) {
    const float lowest = std::min(rearGrip, frontGrip);
    const TyreCurve& side = gTyreCurves[CurveLateralFirm];
    // The tyre step reads its curves at the slip over the peak slip times the along curve's peak.
    const float scale = gTyreCurves[CurveLongitudinalFirm].peakSlip * SlideAllowance;
    const float sliding = side.Lookup(scale);
    if (!(lowest > 0) || !(sliding > 0)) return 1;
    const float stiffness = k.rearRollStiffness + k.frontRollStiffness;
    float lever = std::max(k.comHeight, 0.0f);
    // The body leans by the roll moment over the springs' stiffness, its centre of mass that height times the
    // lean further out; springs too soft to hold it up at all count as twice the height.
    if (stiffness > 0) lever *= 1 + std::min(k.mass * G * lever / stiffness, 1.0f);
    const float rearPart = stiffness > 0 ? k.rearRollStiffness / stiffness : k.rearShare;
    struct BendAxle {
        float share, halfTrack, transferPart, grip;
    };
    const BendAxle axles[2] = {{k.rearShare, 0.5f * k.rearSpan, rearPart, rearGrip},
                               {1 - k.rearShare, 0.5f * k.frontSpan, 1 - rearPart, frontGrip}};
    // What the weaker axle holds (m/s^2) in a bend of sideways acceleration a.
    auto holds = [&](float a) {
        float least = G * std::max(rearGrip, frontGrip);
        for (const BendAxle& x : axles) {
            if (x.share <= 0) continue;
            // The load moved from the inner wheel to the outer one over the static load of each.
            const float u = std::min(a * lever * x.transferPart / (G * x.share * std::max(x.halfTrack, 0.05f)), 1.0f);
            const float outer = std::min(side.Lookup(scale * std::sqrt((1 - u) / (1 + u))) / sliding, 1.0f);
            least = std::min(least, G * x.grip * 0.5f * (1 - u + (1 + u) * outer));
        }
        return least;
    };
    // What the axles hold falls as the bend tightens: the bend they hold exactly lies between.
    float lo = 0, hi = G * std::max(rearGrip, frontGrip);
    for (int i = 0; i < 30; ++i) {
        const float mid = 0.5f * (lo + hi);
        (holds(mid) >= mid ? lo : hi) = mid;
    }
    return ClampTo(lo / (G * lowest), 0.05f, 1.0f);
}

bool IsLooseKind(int kind) { return kind >= 0 && kind < 12 && Kinds[kind].loose; }
float SurfaceKindDrag(int kind) { return kind >= 0 && kind < 12 ? Kinds[kind].drag : 0; }

void AIKnowledge::Allocate(int count) {
    nodes.assign(size_t(std::max(count, 0)), KnowledgeNode{});
}

void AIKnowledge::Free() {
    nodes.clear();
    segments.clear();
    car = nullptr;
    path = nullptr;
}

int AIKnowledge::SegmentOf(int node) const {
    if (!path || path->nodes.empty()) return -1;
    const int count = int(path->nodes.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        const PathSegment& s = segments[i];
        int span = s.Span(*path);
        if (span == 0 && segments.size() == 1) span = count;  // one segment round a closed loop
        int d = ((node - s.startNode) % count + count) % count;
        if (d < span) return int(i);
    }
    return -1;
}

bool AIKnowledge::Bind(const TrackPath& p, float halfWidth, GroundQuery* ground) {
    path = &p;
    const int count = int(p.nodes.size());
    if (count < 3 || segments.empty()) return false;
    for (const PathSegment& s : segments)
        if (s.startNode < 0 || s.startNode >= count || s.endNode < 0 || s.endNode >= count) return false;
    Allocate(count);
    std::vector<RacingLineNode> line(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        line[i].direction[0] = p.nodes[i].dir[0];
        line[i].direction[1] = p.nodes[i].dir[1];
    }
    for (PathSegment& s : segments) {
        const PathNode& n = p.nodes[s.endNode];
        float c = std::cos(s.headingOffset), sn = std::sin(s.headingOffset);
        line[s.endNode].direction[0] = n.dir[0] * c - n.dir[1] * sn;
        line[s.endNode].direction[1] = n.dir[0] * sn + n.dir[1] * c;
        float lo = n.trackLeft + halfWidth + 1, hi = n.trackRight - halfWidth - 1;
        s.lateralOffset = lo <= hi ? ClampTo(s.lateralOffset, lo, hi) : 0.5f * (lo + hi);
        line[s.endNode].lateralOffset = s.lateralOffset;
    }
    // A segment starts where the previous one ends; its start offset is that node's.
    for (PathSegment& s : segments)
        s.InitFromNodes(p, line.data(), s.startNode, s.endNode, line[s.startNode].lateralOffset,
                        line[s.endNode].lateralOffset, halfWidth);
    for (const PathSegment& s : segments) s.StoreLateralOffsets(p, line.data());

    for (int i = 0; i < count; ++i) {
        const PathNode& pn = p.nodes[i];
        KnowledgeNode& k = nodes[i];
        float off = line[i].lateralOffset;
        if (off < pn.trackLeft + halfWidth + 0.9f || off > pn.trackRight - halfWidth - 0.9f) return false;
        k.lateralOffset = off;
        const float rx = pn.dir[1], ry = -pn.dir[0];
        k.position = {pn.position.x + int32_t(std::lround(off * rx * 65536.0)),
                      pn.position.y + int32_t(std::lround(off * ry * 65536.0)), pn.position.z};
        // The normal input: from the left wheel's ground point to the right one's.
        k.normal[0] = rx;
        k.normal[1] = ry;
        k.normal[2] = 0;
        k.leftKind = k.rightKind = 0;
        if (ground) {
            auto probe = [&](float side, GroundHit& hit) {
                FixedVec3 at = {k.position.x + int32_t(std::lround(side * rx * 65536.0)),
                                k.position.y + int32_t(std::lround(side * ry * 65536.0)), k.position.z};
                FixedVec3 from = {at.x, at.y, at.z - 4 * 65536}, to = {at.x, at.y, at.z + 2 * 65536};
                return ground->Query(from, to, hit);
            };
            GroundHit left, right, centre;
            if (probe(-halfWidth, left) && probe(halfWidth, right)) {
                k.leftKind = uint8_t(left.surfaceKind >= 0 && left.surfaceKind <= 11 ? left.surfaceKind : 0);
                k.rightKind = uint8_t(right.surfaceKind >= 0 && right.surfaceKind <= 11 ? right.surfaceKind : 0);
                k.position.z = int32_t((int64_t(left.z) + right.z) / 2 + 2048);
                k.normal[0] = 2 * halfWidth * rx;
                k.normal[1] = 2 * halfWidth * ry;
                k.normal[2] = float((double(right.z) - left.z) * FixedUnit);
            } else if (probe(0, centre)) {
                int kind = centre.surfaceKind >= 0 && centre.surfaceKind <= 11 ? centre.surfaceKind : 0;
                k.leftKind = k.rightKind = uint8_t(kind);
                k.position.z = centre.z + 2048;
            }
        }
    }
    ComputeGeometry((p.flags & 1) != 0);
    return true;
}

void AIKnowledge::ComputeGeometry(bool closed) {
    const int count = int(nodes.size());
    if (count < 2) return;
    // The normal input of every node is kept in normal[] until the geometry replaces it.
    std::vector<float> inputs(size_t(count) * 3);
    for (int i = 0; i < count; ++i) std::copy(nodes[i].normal, nodes[i].normal + 3, &inputs[size_t(i) * 3]);
    for (int i = 0; i < count; ++i) {
        int pi = i - 1, ni = i + 1;
        if (closed) {
            pi = (pi + count) % count;
            ni %= count;
        } else {
            pi = std::max(pi, 0);
            ni = std::min(ni, count - 1);
        }
        KnowledgeNode& k = nodes[i];
        const FixedVec3 &p = nodes[pi].position, &n = nodes[ni].position, &c = k.position;
        double cx = (double(n.x) - p.x) * FixedUnit, cy = (double(n.y) - p.y) * FixedUnit, cz = (double(n.z) - p.z) * FixedUnit;
        double K = std::hypot(cx, cy);
        if (K < 1e-6) K = 1e-6;
        k.direction[0] = float(cx / K);
        k.direction[1] = float(cy / K);
        k.direction[2] = 0;
        // normal = input x chord
        const float* in = &inputs[size_t(i) * 3];
        double nx = in[1] * cz - in[2] * cy, ny = in[2] * cx - in[0] * cz, nz = in[0] * cy - in[1] * cx;
        double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (nl < 1e-9) {
            nx = ny = 0;
            nz = nl = 1;
        }
        k.normal[0] = float(nx / nl);
        k.normal[1] = float(ny / nl);
        k.normal[2] = float(nz / nl);
        k.bank = k.normal[1] * k.direction[0] - k.normal[0] * k.direction[1];
        k.incline = -(k.normal[0] * k.direction[0] + k.normal[1] * k.direction[1] + k.normal[2] * k.direction[2]);
        const FixedVec3& next = nodes[closed ? (i + 1) % count : std::min(i + 1, count - 1)].position;
        k.length = float(std::hypot((double(next.x) - c.x) * FixedUnit, (double(next.y) - c.y) * FixedUnit));
        // The node lies to the right of the chord in a left turn.
        double ix = (double(c.x) - p.x) * FixedUnit, iy = (double(c.y) - p.y) * FixedUnit;
        double across = ix * (cy / K) - iy * (cx / K);
        k.curvature = float(8 * across / (K * K));
        k.verticalCurvature = float(8 * ((double(p.z) + n.z) * 0.5 - c.z) * FixedUnit / (K * K));
        k.activeKind = k.curvature > 0 ? k.rightKind : k.leftKind;
        k.loose = IsLooseKind(k.activeKind) ? 1 : 0;
        k.surfaceDrag = SurfaceKindDrag(k.activeKind);
        float cb = k.curvature * k.bank;
        k.bankFactor = cb > 1e-6f ? 1 + std::fabs(k.bank) : cb < -1e-6f ? 1 - std::fabs(k.bank) : 1.0f;
    }
}

void AIKnowledge::ComputeCapability(const Car& c) {
    car = &c;
    KnowledgeCapability& k = cap;
    k.mass = std::max(c.mass, 1.0f);
    float inertia = 0, brakeForce = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = c.wheels[i];
        float r = std::max(w.absRadius, c.axles[w.axleIndex & 1].tyreRadius);
        if (r > 0.05f) {
            inertia += w.spinInertia / (r * r);
            brakeForce += w.maxBrakeTorque / r;
        }
    }
    k.effectiveMass = k.mass + inertia;
    k.maxBrakeDecel = brakeForce > 0 ? brakeForce / k.effectiveMass : 8.0f;
    c.GetAxleSpans(k.rearSpan, k.frontSpan);
    k.halfTrack = std::max(0.25f * (k.rearSpan + k.frontSpan), 0.2f);
    k.lockedAxle = c.axles[0].locked || c.axles[1].locked;
    k.rearBrakesOnly = c.carType >= 0 && c.carType < VehicleClassCount && gVehicleClasses[c.carType].brakeBalance == 0;
    // A roll of the body by an angle compresses the springs on one side by half the span times it and lifts the
    // other: each spring pushes back that times its rate, the anti-roll bar twice its stiffness on each wheel.
    float springs[2] = {0, 0};
    int sprung[2] = {0, 0};
    for (int i = 0; i < c.wheelCount; ++i) {
        const int a = c.wheels[i].axleIndex == 1 ? 1 : 0;
        springs[a] += std::max(c.wheels[i].springRate, 0.0f);
        ++sprung[a];
    }
    for (int a = 0; a < 2; ++a) {
        const float half = 0.5f * (a == 0 ? k.rearSpan : k.frontSpan);
        const bool pair = c.axles[a].paired && c.axles[a].left && c.axles[a].right;
        const float bar = pair && c.setup ? std::max(c.setup->axles[a].antiRollStiffness, 0.0f) : 0.0f;
        const float spring = sprung[a] ? springs[a] / float(sprung[a]) : 0.0f;
        (a == 0 ? k.rearRollStiffness : k.frontRollStiffness) = pair ? 2 * half * half * (spring + 2 * bar) : 0.0f;
    }
    float rearY = 0, frontY = 0;
    int nr = 0, nf = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        if (c.wheels[i].axleIndex == 0) rearY += c.wheels[i].geometry.y, ++nr;
        else frontY += c.wheels[i].geometry.y, ++nf;
    }
    if (nr) rearY /= float(nr);
    if (nf) frontY /= float(nf);
    k.wheelbase = std::max(std::fabs(frontY - rearY), 0.5f);
    float comY = c.centreOfMass.y;
    k.rearShare = ClampTo((frontY - comY) / k.wheelbase, 0.05f, 0.95f);
    // Downforce per axle from the car's own wings and body at their present setting: each element's force with
    // the air straight ahead, shared between the axles as its place along the car levers it (a front wing ahead of
    // the front axle presses that axle by more than its own force and lifts the rear a little), over the mass each
    // axle carries. A body that lifts counts as negative. (One figure for the whole car from its load at top
    // speed planned an axle the wings press less than the car's mean with grip it did not have, and a lifting
    // body with none lost.)
    float frontDown = 0, rearDown = 0;  // N per (m/s)^2
    for (int e = 0; e < 4; ++e) {
        const AeroElement& a = c.aero[e];
        if (!(a.flags & 1)) continue;
        const float down = -c.StraightAheadLift(e);
        float toFront = ClampTo((a.position.y - rearY) / k.wheelbase, -1, 2);
        if (e < 2 && (a.flags & 6)) toFront = e == 1 ? 1.0f : 0.0f;  // pressing its own axle's wheels directly
        frontDown += down * toFront;
        rearDown += down * (1 - toFront);
    }
    k.frontDownforce = frontDown / (k.mass * (1 - k.rearShare));
    k.rearDownforce = rearDown / (k.mass * k.rearShare);
    // The centre of mass stands as high above the ground as the frame stands at rest, and that far again above
    // the frame; the sideways load transfer pivots on the outer wheels, half the track away. (With 0.3 m more and
    // the body's width, an open-wheeler's inner driven wheel seemed to lift at half the grip its tyres hold, and
    // the drive it planned for a bend fell below the air's drag. Taken from the frame alone, a car raised on its
    // springs for its downforce planned its load transfer on a centre of mass too low.)
    const float comHeight = c.centreOfMass.z + FrameHeightAtRest(c);
    k.comHeight = std::max(0.1f, comHeight);
    k.cautiousHeight = std::max(0.2f, comHeight + 0.3f);
    k.halfWidth = std::max(0.3f, 0.5f * (c.extents[2] - c.extents[3]));
    k.topSpeed = c.topSpeed > 1 ? c.topSpeed : 60.0f;
    k.maxPower = std::max(c.engine.maxPower, 1.0f);
    k.dragCoefficient = k.maxPower * c.handlingConstant / (k.topSpeed * k.topSpeed * k.topSpeed);
    // The drivetrain turns the engine with the sum of its driven wheels' turns, so the engine's speed already
    // counts the driven wheels that the drivetrain's drive factor multiplies its torque by: by the balance of
    // power the road feels the engine's torque x its speed / the road speed, and the factor is 1 here.
    k.driveFactor = 1.0f;
    k.maxPowerSpeed = std::max(c.engine.maxPowerSpeed, 1.0f);
    k.engineBrake = c.engine.FrictionTorqueAt(k.maxPowerSpeed);
    k.driveLayout = c.drivetrain.driveLayout ? c.drivetrain.driveLayout : 1;
    k.rearTyreType = c.axles[0].tyreType;
    k.frontTyreType = c.axles[1].tyreType;
    float pr = 0, pf = 0;
    int cr = 0, cf = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        float pressure = c.wheels[i].pressure > 0 ? c.wheels[i].pressure : c.wheels[i].setPressure;
        if (c.wheels[i].axleIndex == 0) pr += pressure, ++cr;
        else pf += pressure, ++cf;
    }
    k.rearPressure = cr ? pr / float(cr) : 200000.0f;
    k.frontPressure = cf ? pf / float(cf) : 200000.0f;
    // The share is the car's own, of its tyres warm and clean: their tread's state the planning counts itself.
    k.gripShare = SteadyBendGripShare(k, TyreGrip(k.rearTyreType, 0, k.rearPressure, 1, 0, 1),
                                      TyreGrip(k.frontTyreType, 0, k.frontPressure, 1, 0, 1));
    // The first tread segment's zones and dirt, as the tyre step grips with them.
    float heat[2] = {0, 0}, dirt[2] = {0, 0};
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = c.wheels[i];
        const int a = w.axleIndex == 1 ? 1 : 0;
        const Axle& axle = c.axles[a];
        const int type = std::clamp(axle.tyreType, 0, TyreTypeCount - 1);
        const float optimum = TyreTypes[type].optimumTemperature + 273.15f;
        float sum = 0;
        for (const TreadZone& z : w.segments[0].zones) {
            const float capacity = z.thickness * axle.heatWidth * TreadHeatCapacity;
            sum += ZoneGrip(capacity > 0 ? z.coreHeat / capacity : optimum, optimum);
        }
        heat[a] += sum / TreadZoneCount;
        dirt[a] += w.segments[0].dirt;
    }
    k.rearTyreHeat = cr ? heat[0] / float(cr) : 1.0f;
    k.frontTyreHeat = cf ? heat[1] / float(cf) : 1.0f;
    k.rearTyreDirt = cr ? dirt[0] / float(cr) : 0.0f;
    k.frontTyreDirt = cf ? dirt[1] / float(cf) : 0.0f;
    k.rearPair = false;
    int rearWheels = 0;
    for (int i = 0; i < c.wheelCount; ++i) {
        const Wheel& w = c.wheels[i];
        if (w.axleIndex != 0) continue;
        ++rearWheels;
        const float pressure = w.pressure > 0 ? w.pressure : w.setPressure;
        if (w.side > 0) k.rearRightPressure = pressure;
        else if (w.side < 0) k.rearLeftPressure = pressure;
    }
    k.rearPair = rearWheels >= 2;
    k.rearPatchFactor = c.axles[0].patchFactor;
    k.rearTyreRadius = std::max(c.axles[0].tyreRadius, 0.05f);
    k.rearLocking = k.frontLocking = 0;
    if (c.setup) {
        if (c.setup->axles[0].diffType == 3) k.rearLocking = c.setup->axles[0].diffPowerLocking * 0.01f;
        if (c.setup->axles[1].diffType == 3) k.frontLocking = c.setup->axles[1].diffPowerLocking * 0.01f;
    }
}

float AIKnowledge::TyreLoad(const KnowledgeNode& n, float s) const {
    const float down = cap.rearShare * cap.rearDownforce + (1 - cap.rearShare) * cap.frontDownforce;
    return std::max(0.1f * G, G + s * (n.verticalCurvature + down));
}

float AIKnowledge::LateralLimit(const KnowledgeNode& n, float factor, float s) const {
    float front = std::max(1.0f, (s * (n.verticalCurvature + cap.frontDownforce) + G) * n.frontGrip);
    float rear = std::max(1.0f, (s * (n.verticalCurvature + cap.rearDownforce) + G) * n.rearGrip);
    return factor * n.bankFactor * std::min(front, rear);
}

float AIKnowledge::BrakingLimit(const KnowledgeNode& n, float factor, float s, float straightShare) const {
    // Grip trust past the plan's own figure is learned in steady bends, with the brakes off: it says nothing of
    // the tyres under braking. (Braking on it as well, cars alone ran off the road where they braked into bends.)
    factor = std::min(factor, 1.0f);
    const float a = std::fabs(n.curvature) * s;
    const float h = std::min(1.0f, a * cap.cautiousHeight / (SideLever(cap) * TyreLoad(n, s)));
    const float l = n.loose ? 1.0f : 1.15f / 0.95f;
    const float A = (1 - 2 * cap.frontSpan / (cap.frontSpan + cap.rearSpan) * h) * l;
    auto L = [&](float x) {
        float lf = std::max(1.0f, (s * (n.verticalCurvature + cap.frontDownforce) + G + x) * n.frontGrip);
        float lr = std::max(1.0f, (s * (n.verticalCurvature + cap.rearDownforce) + G - x) * n.rearGrip);
        return factor * n.bankFactor * std::min(lf, lr);
    };
    // Straight ahead the tyres brake with their whole grip, both axles at once (the brakes are balanced by the
    // axles' grip): the steady bend's share, the load the bend moves onto the outer wheels, asks nothing of them
    // there (planned with it, cars braked at two thirds of what they can). The more of the grip the bend takes
    // sideways, the nearer the braking comes to the weaker axle's share.
    const float whole = straightShare / std::max(cap.gripShare, 0.05f);
    const float straight = factor * n.bankFactor * whole *
                           (cap.rearShare * std::max(0.0f, s * (n.verticalCurvature + cap.rearDownforce) + G) * n.rearGrip +
                            (1 - cap.rearShare) * std::max(0.0f, s * (n.verticalCurvature + cap.frontDownforce) + G) *
                                n.frontGrip);
    auto braking = [&](float M) {
        const float u = a / M;
        return A * (M + std::max(straight - M, 0.0f) * (1 - u) * (1 - u)) * std::sqrt(1 - u * u);
    };
    float limit = L(0);
    if (limit <= a) return 0;
    limit = braking(limit);
    for (int i = 0; i < LoadIterations; ++i) {
        float x = cap.cautiousHeight * std::min(limit, cap.maxBrakeDecel) / cap.wheelbase;
        float M = L(x);
        if (M <= a) return 0;
        limit = braking(M);
    }
    if (cap.rearBrakesOnly) {
        // Brakes on the rear wheels alone stop the car with the rear tyres' grip only, on the load the braking
        // itself moves off them and what their share of the bend's sideways force leaves. (Planned with both
        // axles, a kart asked its rear tyres for nearly twice what they hold, locked them into every hairpin and
        // reached the bend metres a second over its plan.)
        const float rearLoad = cap.rearShare * std::max(0.0f, s * (n.verticalCurvature + cap.rearDownforce) + G);
        const float side = cap.rearShare * a;
        auto rearBraking = [&](float d) {
            const float held = std::max(0.0f, rearLoad - cap.cautiousHeight * d / cap.wheelbase);
            const float most = factor * n.bankFactor * n.rearGrip * held;
            if (most <= side) return 0.0f;
            const float u = side / most;
            const float force = most * (1 + std::max(whole - 1, 0.0f) * (1 - u) * (1 - u));
            return A * std::sqrt(force * force - side * side);
        };
        // The more it brakes the less the rear carries: the braking it gives at its own deceleration.
        if (rearBraking(limit) < limit) {
            float lo = 0, hi = limit;
            for (int i = 0; i < 16; ++i) {
                const float mid = 0.5f * (lo + hi);
                (rearBraking(mid) >= mid ? lo : hi) = mid;
            }
            limit = lo;
        }
    }
    return std::min(limit, cap.maxBrakeDecel * std::min(factor, 1.0f));  // the brakes themselves do not grow with trust
}

float AIKnowledge::TractionLimit(const KnowledgeNode& n, float factor, float s, float rw, float fw, float D) const {
    const float a = std::fabs(n.curvature) * s;
    const float h = std::min(1.0f, a * cap.comHeight / (cap.halfTrack * TyreLoad(n, s)));
    const float l = n.loose ? 1.0f : 1.15f / 0.95f;
    auto Lr = [&](float x) { return std::max(1.0f, (s * (n.verticalCurvature + cap.rearDownforce) + G + x) * n.rearGrip); };
    auto Lf = [&](float x) { return std::max(1.0f, (s * (n.verticalCurvature + cap.frontDownforce) + G - x) * n.frontGrip); };
    const int layout = cap.driveLayout;
    float o = 1, k = 0;
    if (layout == 1) o = 2 * cap.rearSpan / (cap.rearSpan + cap.frontSpan), k = cap.rearLocking;
    else if (layout == 2) o = 2 * cap.frontSpan / (cap.frontSpan + cap.rearSpan), k = cap.frontLocking;
    float T = 0;
    auto evaluate = [&](float x) {
        float lr = Lr(x), lf = Lf(x), M, q;
        if (layout == 1) M = factor * n.bankFactor * lr, q = rw * lr / (rw * lr + fw * lf);
        else if (layout == 2) M = factor * n.bankFactor * lf, q = fw * lf / (fw * lf + rw * lr);
        else M = factor * n.bankFactor * std::min(lf, lr), q = 1;
        if (M <= a) return false;
        float u = M * std::sqrt(1 - (a / M) * (a / M)) * q * l;
        T = (1 - o * h) * u;
        if (k > 0) T = std::min(T * (1 + 0.5f * k), u);
        return true;
    };
    if (!evaluate(0)) return 0;
    for (int i = 0; i < LoadIterations; ++i) {
        T = std::min(T, D);
        if (!evaluate(T * cap.comHeight / cap.wheelbase)) return 0;
    }
    return std::min(T, D);
}

float AIKnowledge::Resistance(const KnowledgeNode& n, float s) const {
    float rear = cap.rearShare * std::max(0.0f, s * (n.verticalCurvature + cap.rearDownforce) + G) *
                 (cap.rollingResistance + n.surfaceDrag);
    float front = (1 - cap.rearShare) * std::max(0.0f, s * (n.verticalCurvature + cap.frontDownforce) + G) *
                  (cap.rollingResistance + n.surfaceDrag);
    return rear + front + s * cap.dragCoefficient / cap.effectiveMass + n.incline * G;
}

float AIKnowledge::CorneringDrag(const KnowledgeNode& n, float s) const {
    if (!cap.rearPair || cap.rearPatchFactor <= 0) return 0;
    const float a = std::fabs(n.curvature) * s;
    if (a <= 0) return 0;
    const float h = std::min(1.0f, a * cap.cautiousHeight / (SideLever(cap) * TyreLoad(n, s)));
    const float g = (2 * cap.rearSpan / (cap.rearSpan + cap.frontSpan) * h + 1) * 0.5f;
    const float p = n.curvature > 0 ? cap.rearRightPressure : cap.rearLeftPressure;
    const float o = n.bankFactor * std::max(1.0f, (s * (n.verticalCurvature + cap.rearDownforce) + G) * n.rearGrip);
    const float k = cap.rearPatchFactor * p * 1.8f / 2.0f;
    if (k <= 0) return 0;
    const float slope = gTyreCurves[n.loose ? CurveLongitudinalLoose : CurveLongitudinalFirm].initialSlope;
    return a * (a / o) * std::sqrt(o * cap.mass * cap.rearShare * g / (2.0f * cap.rearTyreRadius * k)) * slope * 0.35f;
}

void AIKnowledge::PlanSpeeds(bool display, float factor, int exitNode, bool closed, const AIKnowledge* join,
                             float pitSpeedLimit, const World* world) {
    const int count = int(nodes.size());
    if (count == 0) return;
    const float top = cap.topSpeed, top2 = top * top;
    int slowest = 0, lastKind = -1;
    float rearGrip = 0, frontGrip = 0;
    for (int i = 0; i < count; ++i) {
        KnowledgeNode& n = nodes[i];
        if (n.activeKind != lastKind) {
            rearGrip = TyreGrip(cap.rearTyreType, n.activeKind, cap.rearPressure, cap.rearTyreHeat, cap.rearTyreDirt,
                                cap.gripShare);
            frontGrip = TyreGrip(cap.frontTyreType, n.activeKind, cap.frontPressure, cap.frontTyreHeat,
                                 cap.frontTyreDirt, cap.gripShare);
            lastKind = n.activeKind;
        }
        n.rearGrip = rearGrip;
        n.frontGrip = frontGrip;
        n.brakeLevel = n.throttleLevel = 0;
        const float c = std::fabs(n.curvature);
        if (LateralLimit(n, factor, 0) / top2 >= c) {
            n.targetSpeed = top;
        } else {
            float s = LateralLimit(n, factor, 0) / c;
            bool atTop = false;
            for (int it = 0; it < CorneringIterations; ++it) {
                if (s >= top2) {
                    atTop = true;
                    break;
                }
                s = LateralLimit(n, factor, s) / c;
            }
            n.targetSpeed = atTop || s >= top2 ? top : std::sqrt(s);
        }
        if (exitNode >= 0 && world && pitSpeedLimit > 0 && world->FindZoneAt(n.position.x, n.position.y)) {
            n.targetSpeed = std::min(n.targetSpeed, pitSpeedLimit);
            if (i > 0) nodes[i - 1].targetSpeed = std::min(nodes[i - 1].targetSpeed, pitSpeedLimit);
        }
        if (n.targetSpeed < nodes[slowest].targetSpeed) slowest = i;
    }
    int start = slowest;
    if (!closed) {
        start = count - 1;
        if (exitNode < 0 || !join || exitNode >= int(join->nodes.size())) {
            nodes[count - 1].targetSpeed = 1;
            nodes[0].targetSpeed = 1;
        } else {
            nodes[count - 1].targetSpeed = join->nodes[exitNode].targetSpeed;
        }
    }
    auto engineDrag = [&](float v) {
        return cap.engineBrake * cap.maxPowerSpeed / cap.driveFactor / std::max(v, 1.0f) / cap.effectiveMass;
    };
    // Braking backwards from the start node.
    bool lowered = true;
    for (int round = 0; lowered && round < 8; ++round) {
        lowered = false;
        int e = start;
        const int steps = closed ? count : count - 1;
        for (int k = 0; k < steps; ++k) {
            int r = e - 1;
            if (r < 0) {
                if (!closed) break;
                r = count - 1;
            }
            KnowledgeNode &E = nodes[e], &R = nodes[r];
            if (E.targetSpeed < R.targetSpeed) {
                float v = std::max(E.targetSpeed, 0.5f);
                float s = v * v;
                float t = R.length / v;
                float resist = Resistance(R, s) + CorneringDrag(R, s);
                float b = BrakingLimit(R, factor, s);
                float entry = E.targetSpeed + t * (b + resist);
                // The bend asks its sideways grip at the speed the car has along the node, above the exit's: judged
                // at the exit alone, the braking into a hairpin counted on grip the bend had already taken. The entry
                // speed is the one whose braking still comes down to the exit's; as the braking falls with the speed,
                // it lies between the exit's and the first guess, and halving finds it (a guess past the bend's
                // limit leaves no braking at all, so the guess itself is no answer).
                if (entry > v && R.curvature != 0) {
                    float lo = v, hi = entry;
                    for (int it = 0; it < 10; ++it) {
                        const float mid = 0.5f * (lo + hi);
                        (E.targetSpeed + t * (BrakingLimit(R, factor, mid * mid) + resist) >= mid ? lo : hi) = mid;
                    }
                    entry = lo;
                    b = BrakingLimit(R, factor, lo * lo);
                }
                if (R.targetSpeed > entry) {
                    R.targetSpeed = std::max(entry, 0.5f);
                    R.brakeLevel = uint8_t(ClampTo(b / cap.maxBrakeDecel * 255, 0, 255));
                    lowered = closed;
                } else {
                    float q = R.targetSpeed - (E.targetSpeed + t * (resist + engineDrag(v)));
                    R.brakeLevel = q > 0 ? uint8_t(255 * std::min(1.0f, q / t / cap.maxBrakeDecel)) : 0;
                }
            }
            e = r;
        }
    }
    if (!display) return;
    // Accelerating forwards, for the line display.
    int n0 = closed ? slowest : 0;
    const int steps = closed ? count : count - 1;
    for (int k = 0; k < steps; ++k) {
        int si = n0 + 1;
        if (si >= count) {
            if (!closed) break;
            si = 0;
        }
        KnowledgeNode &N = nodes[n0], &S = nodes[si];
        float v = std::max(N.targetSpeed, 0.5f), s = v * v, t = N.length / v;
        float D = cap.driveFactor * cap.maxPower / v / cap.effectiveMass;
        float T = TractionLimit(N, factor, s, cap.rearShare, 1 - cap.rearShare, D);
        float resist = Resistance(N, s) + CorneringDrag(N, s);
        float exitSpeed = v + t * (T - resist);
        float level;
        if (S.targetSpeed > exitSpeed) {
            S.targetSpeed = exitSpeed;
            level = D > 0 ? T / D : 0;
        } else {
            float q = S.targetSpeed - (v + t * (resist + engineDrag(v)));
            level = q > 0 && D > 0 ? std::min(1.0f, q / t / D) : 0;
        }
        if (level > 0) {
            N.brakeLevel = 0;
            N.throttleLevel = uint8_t(std::lround(ClampTo(level, 0, 1) * 255));
        }
        n0 = si;
    }
}

float AIKnowledge::PlannedLapTime() const {
    double t = 0;
    for (const KnowledgeNode& n : nodes) t += n.length / std::max(n.targetSpeed, 0.5f);
    return float(t);
}

void AIKnowledge::Blend(KnowledgeNode& out, const KnowledgeNode& a, const KnowledgeNode& b, float t, bool arc) {
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    out.lateralOffset = mix(a.lateralOffset, b.lateralOffset);
    out.targetSpeed = mix(a.targetSpeed, b.targetSpeed);
    out.curvature = mix(a.curvature, b.curvature);
    out.verticalCurvature = mix(a.verticalCurvature, b.verticalCurvature);
    out.rearGrip = mix(a.rearGrip, b.rearGrip);
    out.frontGrip = mix(a.frontGrip, b.frontGrip);
    out.bank = mix(a.bank, b.bank);
    out.incline = mix(a.incline, b.incline);
    out.bankFactor = mix(a.bankFactor, b.bankFactor);
    out.position = {a.position.x + int32_t(std::lround((double(b.position.x) - a.position.x) * t)),
                    a.position.y + int32_t(std::lround((double(b.position.y) - a.position.y) * t)),
                    a.position.z + int32_t(std::lround((double(b.position.z) - a.position.z) * t))};
    float dl = 0, nl = 0;
    for (int i = 0; i < 3; ++i) {
        out.direction[i] = mix(a.direction[i], b.direction[i]);
        out.normal[i] = mix(a.normal[i], b.normal[i]);
        dl += out.direction[i] * out.direction[i];
        nl += out.normal[i] * out.normal[i];
    }
    dl = dl > 0 ? 1 / std::sqrt(dl) : 0;
    nl = nl > 0 ? 1 / std::sqrt(nl) : 0;
    for (int i = 0; i < 3; ++i) out.direction[i] *= dl, out.normal[i] *= nl;
    out.brakeLevel = uint8_t(std::lround(mix(a.brakeLevel, b.brakeLevel)));
    out.throttleLevel = uint8_t(std::lround(mix(a.throttleLevel, b.throttleLevel)));
    out.leftKind = out.rightKind = out.activeKind = out.loose = 0;
    out.length = out.surfaceDrag = 0;
    if (!arc) return;
    const bool same = (a.curvature > 0.0005f && b.curvature > 0.0005f) || (a.curvature < -0.0005f && b.curvature < -0.0005f);
    if (!same) return;
    // Onto the circle of the mean radius through both points, keeping the blend's direction from the centre.
    double R = 0.5 / a.curvature + 0.5 / b.curvature;
    double ax = a.position.x * FixedUnit, ay = a.position.y * FixedUnit, bx = b.position.x * FixedUnit, by = b.position.y * FixedUnit;
    double chx = bx - ax, chy = by - ay, chord = std::hypot(chx, chy);
    double r = std::fabs(R);
    if (chord < 1e-6 || r < chord / 2) return;
    double h = std::sqrt(r * r - chord * chord / 4);
    // Left turns have their centre on the left of the chord.
    double lx = -chy / chord, ly = chx / chord;
    double side = R > 0 ? 1 : -1;
    double cx = (ax + bx) / 2 + side * lx * h, cy = (ay + by) / 2 + side * ly * h;
    double px = out.position.x * FixedUnit - cx, py = out.position.y * FixedUnit - cy, pl = std::hypot(px, py);
    if (pl < 1e-9) return;
    out.position.x = int32_t(std::lround((cx + px / pl * r) * 65536.0));
    out.position.y = int32_t(std::lround((cy + py / pl * r) * 65536.0));
}

int PlanFuelFor(const FuelPlanRace& race, float lapFuel, float lapTime, float tankCapacity, bool qualifying,
                int& stints) {
    stints = 1;
    if (!race.hasRacePath) return 0;
    if (race.raceLength == 0 && !qualifying) return 50;
    int laps;
    const int hours = DecodeRaceHours(race.raceLength);
    if (qualifying) laps = race.closedPath ? 3 : 1;
    else if (hours > 0) {
        // A lap time far below any real lap would count more laps than an int holds; past a million laps the
        // plan is the same (no stint count fits), so the count is held there.
        const double timed = lapTime > 0 ? hours * 3600.0 / lapTime - 0.499999 : 1.0;
        laps = timed < 1.0e6 ? int(std::lround(timed)) : 1000000;
    }
    else laps = DecodeRaceLaps(race.raceLength);
    if (race.hasPits && tankCapacity > 0) {
        int i = (!qualifying && laps > 1 && race.pitStopRequired) ? 2 : 1;
        for (; i <= 99; ++i) {
            if (laps < i) return 1;
            double percent = std::round(lapFuel * (laps / i + 1) * 1.05 * 100 / tankCapacity + 0.5);
            if (percent <= 100) {
                stints = i;
                return int(percent);
            }
        }
    }
    stints = 1;
    return 100;
}

int AIKnowledge::PlanFuel(bool qualifying, int& stints) const {
    FuelPlanRace r;
    World* w = gWorldPtr;
    r.hasRacePath = w && w->racePath;
    r.closedPath = r.hasRacePath && (w->racePath->flags & 1);
    r.hasPits = r.hasRacePath && !w->racePath->pitNodes.empty();
    r.raceLength = gRace ? gRace->raceLength : 0;
    return PlanFuelFor(r, lapFuel, lapTime, tankCapacity, qualifying, stints);
}

std::string MakeKnowledgeFileName(const char* trackCode, const char* carCode) {
    char name[64];
    std::snprintf(name, sizeof name, "data/knw/%s_%.3s.knw", trackCode, carCode);
    return name;
}

void FormatWorldTrackCode(const World& world, char* out, int size) {
    char group[3] = {'X', 'X', 0};
    for (int i = 0; i < 2 && world.groupCode[i]; ++i)
        group[i] = char(world.groupCode[i] >= 'a' && world.groupCode[i] <= 'z' ? world.groupCode[i] - 32 : world.groupCode[i]);
    FormatTrackCode(out, size, group, world.currentConfig, world.variantFlags & 3);
}

bool LoadAIKnowledge(AIKnowledge& k, const char* fileName, int nodeCount) {
    k.Free();
    BinaryStream s;
    int version = 0;
    if (s.Open(fileName, KnowledgeFileId, version, KnowledgeFileVersion) != nullptr) return false;
    if (version <= 4) return false;
    k.rearWing = s.ReadByte();
    k.frontWing = s.ReadByte();
    s.ReadBytes(k.kept0, 2);
    k.finalDriveCode = s.ReadUShort();
    k.kept1 = s.ReadUShort();
    k.lapFuel = s.ReadFloat();
    k.maxSpeed = s.ReadFloat();
    k.lapTime = s.ReadFloat();
    k.tankCapacity = s.ReadFloat();
    const int nodes = s.ReadUShort();
    const int count = s.ReadUShort();
    if (!s.Ok()) return false;
    if (!(std::isfinite(k.lapTime) && k.lapTime > 0)) return false;
    if (!(std::isfinite(k.lapFuel) && k.lapFuel >= 0)) return false;  // the fuel plan takes it as it stands
    if (nodes != nodeCount) {
        ShowMessageLine(MessageKind::Error, "Wrong number of nodes");
        return false;
    }
    if (count == 0 || size_t(count) * PathSegmentBytes > s.Remaining()) return false;
    k.segments.resize(size_t(count));
    for (PathSegment& seg : k.segments)
        if (!seg.Read(s)) {
            k.Free();
            return false;
        }
    for (const PathSegment& seg : k.segments)
        if (seg.startNode < 0 || seg.startNode >= nodeCount || seg.endNode < 0 || seg.endNode >= nodeCount) {
            k.Free();
            return false;
        }
    k.Allocate(nodeCount);
    return true;
}

bool SaveAIKnowledge(const AIKnowledge& k, const char* fileName) {
    BinaryStream s;
    if (!s.Create(nullptr, fileName, KnowledgeFileId, KnowledgeFileVersion)) return false;
    s.WriteByte(k.rearWing);
    s.WriteByte(k.frontWing);
    s.WriteBytes(k.kept0, 2);
    s.WriteShort(k.finalDriveCode);
    s.WriteShort(k.kept1);
    s.WriteFloat(k.lapFuel);
    s.WriteFloat(k.maxSpeed);
    s.WriteFloat(k.lapTime);
    s.WriteFloat(k.tankCapacity);
    s.WriteShort(int(k.nodes.size()));
    s.WriteShort(int(k.segments.size()));
    for (const PathSegment& seg : k.segments) seg.Write(s);
    return s.Close();
}
