// Car damage: strong hull contacts become damage records, and the records are replayed onto the rest shape.
#include "vehicle/car_damage.h"

#include <algorithm>
#include <cmath>

#include "graphics/collision_mesh.h"
#include "core/message_sink.h"
#include "core/vector_maths.h"
#include "physics/physics_services.h"
#include "vehicle/car.h"

using namespace vecmath;

namespace {

// 30720 is 15 x 2048, so a component of 1.0 ends up as 15, the largest positive value five signed
// bits can hold, and dividing by 15 on the way back gives 1.0 again.
constexpr float DirectionScale = 30720.0f;
constexpr float FrontReach = 0.333f;     // of R: how far ahead of the hit point (along the push) the dent reaches
constexpr float RestShare = 0.12f;       // a hull point moves at most this share of its distance from the centre
constexpr int DamagePacketType = 57;
constexpr int DamagePacketSize = 8;

// The shift drops the low eleven bits towards minus infinity, so equal and opposite components
// need not give opposite codes: 0.5 becomes 15360 and then 7, while -0.5 becomes -15360 and then
// -8, stored as 24. The clamp keeps a component beyond the 16-bit range from wrapping to the other
// sign.
int TopFiveBits(float component) {
    int32_t v = RoundToInt32(static_cast<double>(component) * DirectionScale);
    v = std::clamp(v, -32768, 32767);
    return (v >> 11) & 31;  // arithmetic shift keeps the sign in the five bits
}

// Values 16 to 31 stand for -16 to -1, so a stored 24 reads as -8 and returns -8/15, about -0.533.
float SignedFive(uint16_t code, int shift) {
    int v = (code >> shift) & 31;
    if (v >= 16) v -= 32;
    return static_cast<float>(v) * (2048.0f / DirectionScale);
}

// The share of the push a place at offset o from the hit point takes; false when it is out of reach.
bool Falloff(const FloatVec3& o, const FloatVec3& d, float R, float& share) {
    // p is the distance ahead of the hit point along the push, o2 the squared distance in any
    // direction. With R = 1.5, a place at the hit point takes 1.0, one 0.25 behind it 0.97, and
    // one 0.25 ahead only 0.49, because the forward reach ends at 0.4995.
    float p = Dot(o, d);
    float o2 = LengthSquared(o);
    // Written as negated comparisons so that a NaN distance counts as out of reach. share stays
    // unset in that case, so callers must test the result first.
    if (!(p < FrontReach * R) || !(o2 < R * R)) return false;
    share = (1.0f - o2 / (R * R)) * (p < 0 ? 1.0f : 1.0f - p / (FrontReach * R));
    return true;
}

// Pushes one mesh's vertices and child positions for a single record. It works on the current
// positions, so the records must arrive in the same order to give the same shape.
void MoveMeshVertices(DamageMeshView& mesh, const FloatVec3& c, const FloatVec3& d, float R, float s) {
    for (int v = 0; v < mesh.vertexCount; ++v) {
        FixedVec3& w = mesh.positions[v];
        float share;
        if (!Falloff(Sub(ToMetres(w), c), d, R, share)) continue;
        // The low seven bits of the vertex's own coordinates serve as repeatable noise, which
        // crumples the surface without a random generator. k runs from 32768 to 65280, about 0.5
        // to 0.996 of the push in 16.16. The sum must be taken before w changes, and it is
        // unsigned so that overflow is well defined.
        uint32_t sum = static_cast<uint32_t>(w.x) + static_cast<uint32_t>(w.y) + static_cast<uint32_t>(w.z);
        float k = 32768.0f + 256.0f * static_cast<float>(sum & 127u);
        float f = share * s * k;
        w.x = WrapAdd(w.x, RoundToInt32(static_cast<double>(d.x * f)));
        w.y = WrapAdd(w.y, RoundToInt32(static_cast<double>(d.y * f)));
        w.z = WrapAdd(w.z, RoundToInt32(static_cast<double>(d.z * f)));
        // The flag and the zeroed normal belong together: RenewNormals adds triangle shares onto
        // whatever the normal holds, so a flagged vertex has to start from zero.
        if (mesh.moved) mesh.moved[v] = 1;
        if (mesh.normals) mesh.normals[v] = {0, 0, 0};
    }
    // Child positions take the full push, 65536 being one metre, without the per-vertex noise.
    for (int i = 0; i < mesh.childCount; ++i) {
        FixedVec3& w = mesh.childPositions[i];
        float share;
        if (!Falloff(Sub(ToMetres(w), c), d, R, share)) continue;
        float f = share * s * 65536.0f;
        w.x = WrapAdd(w.x, RoundToInt32(static_cast<double>(d.x * f)));
        w.y = WrapAdd(w.y, RoundToInt32(static_cast<double>(d.y * f)));
        w.z = WrapAdd(w.z, RoundToInt32(static_cast<double>(d.z * f)));
    }
}

// An edge of no length gives angle 0, so a collapsed triangle adds nothing. The clamp keeps
// rounding from pushing the cosine outside the domain of acos.
float AngleBetween(const FloatVec3& a, const FloatVec3& b) {
    float la = std::sqrt(LengthSquared(a)), lb = std::sqrt(LengthSquared(b));
    if (!(la > 0) || !(lb > 0)) return 0;
    float c = std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f);
    return std::acos(c);
}

// Moved vertices get the angle-weighted normals of the triangles around them.
void RenewNormals(DamageMeshView& mesh) {
    if (!mesh.moved || !mesh.normals) return;
    for (int t = 0; t < mesh.triangleCount; ++t) {
        const int32_t* corner = mesh.triangles[t];
        bool valid = true, any = false;
        for (int i = 0; i < 3; ++i) {
            // Once a corner is out of range valid stays false, and the test of valid on the next
            // line then keeps moved from being read with a bad index.
            valid = valid && corner[i] >= 0 && corner[i] < mesh.vertexCount;
            any = any || (valid && mesh.moved[corner[i]]);
        }
        if (!valid || !any) continue;
        FloatVec3 p[3];
        for (int i = 0; i < 3; ++i) p[i] = ToMetres(mesh.positions[corner[i]]);
        FloatVec3 e[3] = {Sub(p[1], p[0]), Sub(p[2], p[1]), Sub(p[0], p[2])};
        // The cross product is left unnormalised, so its length is twice the triangle's area and
        // larger triangles weigh more, on top of the corner angle. The minus sign below makes the
        // normals point against e[0] x e[1].
        FloatVec3 n = Cross(e[0], e[1]);
        for (int i = 0; i < 3; ++i) {
            if (!mesh.moved[corner[i]]) continue;
            // The two edges that meet at corner i, both leading away from it.
            float angle = AngleBetween(e[i], Scale(e[(i + 2) % 3], -1.0f));
            FloatVec3 add = Scale(n, -angle * 65536.0f);
            FixedVec3& out = mesh.normals[corner[i]];
            out.x = WrapAdd(out.x, RoundToInt32(add.x));
            out.y = WrapAdd(out.y, RoundToInt32(add.y));
            out.z = WrapAdd(out.z, RoundToInt32(add.z));
        }
    }
    // Normalising waits until all triangles have added their shares. Clearing the flags leaves the
    // scratch bytes ready for the next replay, which would otherwise add to normals that were not
    // reset.
    for (int v = 0; v < mesh.vertexCount; ++v) {
        if (!mesh.moved[v]) continue;
        NormaliseFixed(mesh.normals[v]);
        mesh.moved[v] = 0;
    }
}

}  // namespace

// For example (0.6, 0, -0.8) gives 9, 0 and -12; the last is stored as 20, so the code is 9 x 2048
// + 20 x 2 = 18472, and unpacking returns the same direction.
uint16_t PackDamageDirection(const FloatVec3& d) {
    return static_cast<uint16_t>((TopFiveBits(d.x) << 11) | (TopFiveBits(d.y) << 6) | (TopFiveBits(d.z) << 1));
}

// The result is not brought back to unit length. A diagonal of 0.707 and 0.707 comes back as 10/15
// and 10/15, about 0.943 long, and the push shrinks with it.
FloatVec3 UnpackDamageDirection(uint16_t code) { return {SignedFive(code, 11), SignedFive(code, 6), SignedFive(code, 1)}; }

void ReplayDamage(const CarEvent* records, int count, float R, DamageTargets& t) {
    if (!(R > 0)) return;
    bool anyVertex = false;
    for (int r = 0; r < count; ++r) {
        const CarEvent& record = records[r];
        if (record.code >= t.pointCount) continue;
        FloatVec3 d = UnpackDamageDirection(record.data);
        // c is a copy of the point before this record moves it, so meshes and wheels are measured
        // from the same place. The point itself moves last, and a later record on the same point
        // starts from the dented position.
        FloatVec3 c = t.points[record.code];
        // Strength 255 stands for a push of R; with R = 1.5 a strength of 51 is 0.3 m.
        float s = static_cast<float>(record.priority) * R / 255.0f;
        for (int m = 0; m < t.meshCount; ++m) {
            MoveMeshVertices(t.meshes[m], c, d, R, s);
            anyVertex = anyVertex || t.meshes[m].vertexCount > 0;
        }
        for (int w = 0; w < t.wheelCount; ++w) {
            float share;
            if (Falloff(Sub(t.attachments[w], c), d, R, share))
                t.attachments[w] = Add(t.attachments[w], Scale(d, share * s));
        }
        t.points[record.code] = Add(c, Scale(d, s));
    }
    // Normals wait until all records are applied, because they depend on the final positions and
    // RenewNormals clears the flags it works from.
    if (anyVertex)
        for (int m = 0; m < t.meshCount; ++m) RenewNormals(t.meshes[m]);
}

// ---- The car ----

float Car::HalfWheelbase() const { return drivetrain.wheelbase * 0.5f; }

// Each half is skipped when its rest data is missing or does not match: restAttachments counts
// only once DeformBody has saved it, and restPoints only when it has one entry per hull point.
void Car::RestoreRestPose() {
    if (restAttachmentsSaved)
        for (int i = 0; i < wheelCount && i < MaxCarWheels; ++i) wheels[i].attachmentOffset = restAttachments[i];
    if (static_cast<int>(restPoints.size()) == pointCount)
        for (int i = 0; i < pointCount; ++i) points[i].local = restPoints[static_cast<size_t>(i)];
}

// Adds the whole event queue to the pose the car has now, so the car must be in its rest pose
// first; a second call without RestoreRestPose would deepen the same dents.
void Car::DeformBody() {
    if (eventCount <= 0 || eventCount > CarEventQueueSize) return;
    if (pointCount > MaxHullPoints || static_cast<int>(restPoints.size()) != pointCount) return;
    int wheelTotal = std::min(wheelCount, MaxCarWheels);
    // Saved only before the first deformation. Saving again later would take bent offsets for the
    // rest pose.
    if (!restAttachmentsSaved) {
        for (int i = 0; i < wheelTotal; ++i) restAttachments[i] = wheels[i].attachmentOffset;
        restAttachmentsSaved = 1;
    }
    FloatVec3 hull[MaxHullPoints];
    FloatVec3 attachments[MaxCarWheels];
    for (int i = 0; i < pointCount; ++i) hull[i] = points[i].local;
    for (int i = 0; i < wheelTotal; ++i) attachments[i] = wheels[i].attachmentOffset;
    DamageTargets targets;
    targets.points = hull;
    targets.pointCount = pointCount;
    targets.attachments = attachments;
    targets.wheelCount = wheelTotal;
    ReplayDamage(events, eventCount, HalfWheelbase(), targets);
    for (int i = 0; i < pointCount; ++i) points[i].local = hull[i];
    for (int i = 0; i < wheelTotal; ++i) wheels[i].attachmentOffset = attachments[i];
}

// The order matters: RestoreRestPose needs the saved flag still set, and clearing it afterwards
// lets the next DeformBody save the attachments afresh.
bool Car::RepairBody() {
    bool damaged = eventCount > 0;
    eventCount = 0;
    RestoreRestPose();
    restAttachmentsSaved = 0;
    if (damaged) rebuildRequest = 1;
    return damaged;
}

// Copies spring and damper rates from the setup, with zero for a wheel whose bend state is
// DamageBroken. Any axle index other than 1 counts as axle 0.
void Car::ResetWheelOffsets() {
    if (!setup) return;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        const int a = w.axleIndex == 1 ? 1 : 0;
        const SetupAxle& x = setup->axles[a];
        const bool off = w.damage[DamageBend] == DamageBroken;
        w.springRate = off ? 0.0f : x.springRate;
        w.bumpDamping = off ? 0.0f : x.bumpDamping;
        w.reboundDamping = off ? 0.0f : x.reboundDamping;
        w.UpdateGeometry(axles[a]);
    }
}

void Car::MarkWheelByKey(int axle) {
    for (int i = 0; i < wheelCount; ++i)
        if ((wheels[i].axleIndex == 1 ? 1 : 0) == axle) wheels[i].newTyreMark = 1;
}

// Acts on the marks left by MarkWheelByKey as well as on wear, and clears the mark on each wheel
// so that a request is served once.
void Car::UpdateWheelMeshes(int tyrePercent) {
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        if (w.newTyreMark || w.IsWorn(tyrePercent)) w.InitThermal(axles[w.axleIndex == 1 ? 1 : 0], isRemote != 0);
        w.newTyreMark = 0;
    }
}

void Car::RepairWheels() {
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.Repair();
        // A knock turned the toe away from the setup's.
        if (setup) w.steerOffset = (float(setup->axles[w.axleIndex == 1 ? 1 : 0].toe) - 9.0f) * PiFloat / 1800.0f;
    }
    ResetWheelOffsets();
}

void Car::RepairMesh(int tyrePercent) {
    if (RepairBody()) ShowMessageLine(MessageKind::NetReport, "Repaired Mesh");
    UpdateWheelMeshes(tyrePercent);
    RepairWheels();
}

// Turns fresh hull contacts into queued records and returns how many were queued. Moving the state
// from 2 to 3 happens before any test, so a contact is judged once even when it proves too weak.
int Car::TakeImpactDamage(int slot) {
    float L = HalfWheelbase();  // half the car's deformation limit, the wheelbase
    if (!(L > 0) || pointCount <= 0) return 0;
    // The threshold is the car's own weight in newtons: 9810 for 1000 kg.
    float threshold = (massBase.mass > 0 ? massBase.mass : mass) * 9.81f;
    int queued = 0;
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        if (p.state != 2) continue;
        p.state = 3;
        float impact = Dot(p.force, p.normal);
        if (!(impact > threshold)) continue;
        float depth = std::clamp(p.lastDepth, 0.0f, L);
        // Against another body the dent is shared by mass: two equal cars take half the depth
        // each, while a light body dents a heavy car little. From revision 15 this holds only for
        // bodies of kind 1.
        RigidBody* other = p.hitBody;
        if (other && (other->BodyKind() == 1 || SimulationRevision < 15) && mass + other->mass > 0)
            depth *= other->mass / (mass + other->mass);
        FloatVec3 n = MulTransposed(orientation, p.normal);
        // Keeps repeated hits from pushing a point ever further. A rest point 2 m from the centre
        // of mass may move 0.24 m; if this push would bring it to 0.30 m, the extra 0.06 comes off
        // the depth, down to zero at the least.
        if (static_cast<size_t>(i) < restPoints.size()) {
            const FloatVec3& rest = restPoints[static_cast<size_t>(i)];
            FloatVec3 m = Add(p.local, Scale(n, depth));
            float limit = RestShare * std::sqrt(LengthSquared(Sub(rest, centreOfMass)));
            float moved = std::sqrt(LengthSquared(Sub(m, rest)));
            if (moved > limit) depth = std::clamp(depth - (moved - limit), 0.0f, L);
        }
        // The inverse of the scale in ReplayDamage: 0.3 m with L = 1.5 gives 51. A depth that
        // rounds to 0 makes no record.
        int strength = RoundToInt32(static_cast<double>(depth) * 255.0 / L);
        strength = std::clamp(strength, 0, 255);
        if (strength == 0) continue;
        CarEvent event{static_cast<uint8_t>(i), static_cast<uint8_t>(strength), PackDamageDirection(n)};
        if (!QueueEvent(event)) continue;
        ++queued;
        PhysicsRace* race = gPhysicsServices.race;
        if (slot >= 0 && race && gCarServices.race->IsMultiplayer() && !race->IsVotePending()) {
            // The last four bytes are the record itself, with the direction code low byte first.
            uint8_t packet[DamagePacketSize] = {DamagePacketType, static_cast<uint8_t>(race->PlayerIdOf(this)), 0, 0,
                                                event.code, event.priority,
                                                static_cast<uint8_t>(event.data & 0xFF),
                                                static_cast<uint8_t>(event.data >> 8)};
            gPhysicsServices.queueGamePacket(packet, DamagePacketSize);
        }
    }
    // The queue also holds the earlier hits, so the car goes back to rest before the replay;
    // otherwise the old dents would be added twice.
    if (queued > 0) {
        RestoreRestPose();
        DeformBody();
    }
    return queued;
}

void CarRaceHooks::ApplyImpactDamage(Car& car, int slot) { car.TakeImpactDamage(slot); }
