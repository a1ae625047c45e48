// Layout objects in the world: packing, placing and removing them, the marker table and the layout route.
#include "world/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/fixed_math.h"
#include "core/message_sink.h"
#include "world/placed_body.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_services.h"

// Turns packed layout records into objects and markers of the world and back, and builds the
// timing route from them. Layout objects form the tail of world.objects, as many as
// layoutObjectCount says, while markers have a table of their own. An object is found by packing
// it again and comparing keys, so packing and unpacking must stay exact inverses for position and
// index. Adding and removing only report that the route changed; BuildLayoutRoute must then run to
// renew it.
LayoutServices gLayoutServices;

namespace {

constexpr uint16_t ObjectLayout = 0x10, ObjectStart = 0x40, ObjectCheckpoint = 0x100;

// Indexed by role number, so the order must follow the role values.
const char* const RoleNames[6] = {"object", "start position", "finish line", "1st checkpoint", "2nd checkpoint",
                                  "3rd checkpoint"};

void Show(const char* text, bool error) { ShowMessageLine(error ? MessageKind::Error : MessageKind::Line, "%s", text); }

// "Can't add :" (or "Can't move :") and the reason, in the error colour while only validating.
void ReplyMessage(const LayoutReply& reply, const char* reason) {
    char text[96];
    // packet[1] is the record count in LayoutReply::Add; the value 254 selects the wording for a
    // move instead.
    std::snprintf(text, sizeof text, "%s %s", reply.packet[1] == 254 ? "Can't move :" : "Can't add :", reason);
    Show(text, reply.ValidateOnly());
}

// With 12 objects of which 3 belong to the layout, the first is at 9. This holds only while the
// layout objects stay together at the end.
int FirstLayoutObject(const World& world) {
    return static_cast<int>(world.objects.size()) - std::max(world.layoutObjectCount, 0);
}

PlacedObject* LayoutObjectAt(const World& world, int index) {
    WorldObject& o = *world.objects[size_t(index)];
    return o.GetKind() == KindPlaced ? static_cast<PlacedObject*>(&o) : nullptr;
}

// On a marker the flag 0x80 has another use, so the index has to be tested as well.
bool IsRouteRecord(const LayoutObjectRecord& r) { return (r.flags & 0x80) && r.index != LayoutMarkerIndex; }

// The colour a kind keeps from a record: kinds 48 to 55 take six colours, kinds 4 to 13 four.
uint8_t ColourFor(int index, uint8_t flags) {
    // A variant outside the kind's range falls back to 0: flags 5 give colour 5 on kind 50 but
    // colour 0 on kind 5.
    const int variant = flags & 7;
    if (index >= 48 && index <= 55 && variant < 6) return uint8_t(variant);
    if (index >= 4 && index <= 13 && variant < 4) return uint8_t(variant);
    return 0;
}

bool HasBody(const PlacedObject& p) { return p.body != nullptr; }

// Two movable objects collide when their ground circles overlap; objects pending in the editor are absent.
bool CollidesWithMovable(const World& world, const PlacedObject& added) {
    // Fixed kinds are let through at once. For the rest, a sphere test rules out distant pairs
    // before the body's own circle is asked for.
    const ObjectType* type = added.Type();
    if (!type || type->movableClass == 0 || added.sphereRadius == 0) return false;
    for (const auto& owned : world.objects) {
        if (owned.get() == &added || owned->GetKind() != KindPlaced || !world.IsVisible(*owned)) continue;
        const auto& other = static_cast<const PlacedObject&>(*owned);
        const ObjectType* t = other.Type();
        if (!t || t->movableClass == 0 || !HasBody(other) || IsLayoutObjectPending(other)) continue;
        const double dx = (double(other.sphereCentre.x) - added.sphereCentre.x) / 65536.0;
        const double dy = (double(other.sphereCentre.y) - added.sphereCentre.y) / 65536.0;
        const double dz = (double(other.sphereCentre.z) - added.sphereCentre.z) / 65536.0;
        const double reach = (double(other.sphereRadius) + added.sphereRadius) / 65536.0;
        if (dx * dx + dy * dy + dz * dz >= reach * reach) continue;
        // Without a body maker there are no circles to compare, so overlapping spheres already
        // count as a collision.
        if (!gPlacedBodyMaker) return true;
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        float ar = 0, br = 0;
        gPlacedBodyMaker->Circle(*other.body, bx, by, br);
        // The added object has no body yet: its own circle is its sphere's ground circle.
        ax = added.sphereCentre.x;
        ay = added.sphereCentre.y;
        ar = float(added.sphereRadius) / 65536.0f;
        // The circle's centre is in 16.16 units and its radius in metres, so only the centres are
        // scaled.
        const double cx = (double(ax) - bx) / 65536.0, cy = (double(ay) - by) / 65536.0;
        if (cx * cx + cy * cy < double(ar + br) * double(ar + br)) return true;
    }
    return false;
}

// The body of a new layout object, entered into the moving grid; outside the grid it stays fixed.
void GiveBody(World& world, PlacedObject& p) {
    if (gWorldServices.dedicatedHost || !p.CreateBody()) return;
    // A body that covers no grid cell or is not accepted by the grid is freed again, and
    // CollidesWithMovable then passes over the object because it has none.
    if (world.CountBodyCells(p) == 0 || !world.AddToGrid(p)) p.FreeBody();
}

// Any earlier figure is freed before the choice is reset, since the reset drops the handle.
// Calling this again therefore replaces the person.
void MakeMarkerPerson(LayoutMarker& m) {
    if (m.person.figure && gPeopleServices.freeFigure) gPeopleServices.freeFigure(m.person);
    m.person = PersonChoice{};
    const int figure = m.record.flags & 3;
    // Only markers with flag 0x80 carry a person, and the value 0 in the two low bits means none.
    if (!(m.record.flags & 0x80) || figure == 0 || !gPeopleServices.makeFigure || !gPeopleServices.models) return;
    const std::vector<PersonModel>* models = gPeopleServices.models();
    if (!models || models->empty()) return;
    // Figures 1 to 3 are the first three models of the figure table.
    m.person.model = std::min(figure - 1, int(models->size()) - 1);
    m.person.pose = -1;
    m.person.poseMode = 2;
    m.person.position = m.position;
    m.person.heading = m.heading;
    m.person.keepLastLevel = true;
    gPeopleServices.makeFigure(m.person);
}

void FreeMarkerPerson(LayoutMarker& m) {
    if (m.person.figure && gPeopleServices.freeFigure) gPeopleServices.freeFigure(m.person);
    m.person.figure = nullptr;
}

}  // namespace

const char* LayoutRoleName(int role) { return role >= 0 && role < 6 ? RoleNames[role] : RoleNames[0]; }

// Coordinates are stored low byte first in two's complement: x = -2 becomes 254, 255.
void LayoutObjectRecord::ToBytes(uint8_t out[LayoutRecordSize]) const {
    out[0] = uint8_t(uint16_t(x) & 255);
    out[1] = uint8_t(uint16_t(x) >> 8);
    out[2] = uint8_t(uint16_t(y) & 255);
    out[3] = uint8_t(uint16_t(y) >> 8);
    out[4] = uint8_t(z);
    out[5] = flags;
    out[6] = index;
    out[7] = heading;
}

// Passing through uint16_t and then int16_t brings the sign back: 254, 255 reads as -2 again.
LayoutObjectRecord LayoutObjectRecord::FromBytes(const uint8_t in[LayoutRecordSize]) {
    LayoutObjectRecord r;
    r.x = int16_t(uint16_t(in[0] | (in[1] << 8)));
    r.y = int16_t(uint16_t(in[2] | (in[3] << 8)));
    r.z = int8_t(in[4]);
    r.flags = in[5];
    r.index = in[6];
    r.heading = in[7];
    return r;
}

// Records follow a four-byte header, and packet[1] is both their count and the next free slot. A
// full packet, or one that only validates, takes nothing and returns false.
bool LayoutReply::Add(const LayoutObjectRecord& record) {
    if (ValidateOnly() || packet[1] >= LayoutChunkRecords) return false;
    record.ToBytes(packet + 4 + LayoutRecordSize * packet[1]);
    ++packet[1];
    return true;
}

// A full turn is 256 steps from -pi: -pi gives 0, straight ahead gives 128, and +pi reaches 256,
// which wraps to 0.
uint8_t PackLayoutHeading(float heading) {
    const long v = std::lround((double(heading) + PiDouble) * 256.0 / (2.0 * PiDouble));
    return uint8_t(uint32_t(v) & 255u);
}

// The inverse of PackLayoutHeading: 128 gives 0 and 192 gives a quarter turn.
float UnpackLayoutHeading(uint8_t byte) { return float(double(byte) * 2.0 * PiDouble / 256.0 - PiDouble); }

void PackLayoutObject(LayoutObjectRecord& out, const PlacedObject& o) {
    out = LayoutObjectRecord{};
    // Shifting 16.16 by 12 leaves sixteenths of a metre: 1.5 m is 98304, which packs to 24.
    out.x = int16_t(o.x >> 12);
    out.y = int16_t(o.y >> 12);
    // The height comes from the original record and not from o.height, which AddLayoutObject has
    // moved onto the surface.
    out.z = int8_t(o.layoutHeight);
    if (o.objectFlags & (ObjectStart | ObjectCheckpoint)) {
        // Route objects pack their width into bits 2 to 6 and the role into the low two: width 5
        // with role bits 1 gives 0x95. A start has width 0.
        out.flags = uint8_t(0x80 | ((o.specialWidth & 31) << 2) | (o.specialRole & 3));
        out.index = 0;
    } else {
        out.flags = o.colour;
        out.index = uint8_t(o.typeIndex & 255);
    }
    out.heading = PackLayoutHeading(o.heading);
}

// Position units are 1/16 m across and 1/4 m in height. The object is dropped onto the surface
// found below it and tilted to the surface's normal. On false no surface was found, and the
// position keeps the packed height with pitch and roll at zero.
bool UnpackLayoutObject(const World& world, const LayoutObjectRecord& r, FixedVec3& position, float& height,
                        float& heading, float& pitch, float& roll) {
    position = {int32_t(r.x) * 4096, int32_t(r.y) * 4096, int32_t(r.z) * 16384};
    height = float(position.z / 65536.0);
    heading = UnpackLayoutHeading(r.heading);
    pitch = roll = 0;
    // A dedicated host accepts the packed height as it is and does no surface search.
    if (gWorldServices.dedicatedHost) return true;
    SurfaceHit hit;
    const FixedVec3 bottom{position.x, position.y, -20 * FixedOne};
    // The search line ends 20 m below zero and starts 2 m above the packed height; only if that
    // finds nothing is it tried from 6 m above.
    for (int32_t above : {2 * FixedOne, 6 * FixedOne}) {
        const FixedVec3 down{0, 0, bottom.z - (position.z + above)};
        hit = SurfaceHit{};
        if (const_cast<World&>(world).FindSurfaceUnder(bottom, down, hit) != 0) break;
        // Zeroing the depth marks a miss, so the test after the loop can tell that both tries
        // failed.
        hit.hitDepth = 0;
    }
    if (hit.hitDepth == 0) return false;
    position.z = hit.hitPoint.z;
    height = float(position.z / 65536.0);
    // Turning the normal by minus the heading expresses it in the object's own axes. A level
    // surface gives no tilt; with heading 0, a normal with x = 0.5 gives a roll of 30 degrees.
    const double c = std::cos(-double(heading)), s = std::sin(-double(heading));
    const double nx = hit.hitNormal.x * c - hit.hitNormal.y * s;
    const double ny = hit.hitNormal.x * s + hit.hitNormal.y * c;
    // The clamp keeps rounding just past 1 from making asin return NaN.
    pitch = float(std::asin(std::clamp(-ny, -1.0, 1.0)));
    roll = float(std::asin(std::clamp(nx, -1.0, 1.0)));
    return true;
}

bool GetLayoutObjectPosition(const World& world, const LayoutObjectRecord& record, FixedVec3& position,
                             float& heading) {
    float height = 0, pitch = 0, roll = 0;
    const bool found = UnpackLayoutObject(world, record, position, height, heading, pitch, roll);
    // Raises the point by 8192, an eighth of a metre, whether or not a surface was found.
    position.z += 8192;
    return found;
}

// Only place and kind identify an object; heading, height and flags are left out, so a record with
// another heading still finds it. Route records all use index 0, as PackLayoutObject writes them.
LayoutObjectRecord GetLayoutObjectKey(const LayoutObjectRecord& record) {
    LayoutObjectRecord key;
    key.x = record.x;
    key.y = record.y;
    key.index = IsRouteRecord(record) ? 0 : record.index;
    return key;
}

int GetLayoutObjectRole(const PlacedObject& o) {
    if (o.objectFlags & ObjectStart) return RoleStart;
    if (o.objectFlags & ObjectCheckpoint) return RoleFinish + (o.specialRole & 3);
    return RoleObject;
}

// The width is handed out for ordinary records too, where it has no role. Flags 0x80 mean the
// start, since the width is 0; flags 0x95 mean the first checkpoint with width 5.
int GetLayoutRecordRole(const LayoutObjectRecord& r, int* width) {
    const int w = (r.flags >> 2) & 31;
    if (width) *width = w;
    if (!(r.flags & 0x80)) return RoleObject;
    if (w == 0) return RoleStart;
    return RoleFinish + (r.flags & 3);
}

// The object is packed again to get its key, as the editor knows pending objects by key and not by
// pointer.
bool IsLayoutObjectPending(const PlacedObject& o) {
    if (!gLayoutServices.isPending) return false;
    LayoutObjectRecord r;
    PackLayoutObject(r, o);
    return gLayoutServices.isPending(GetLayoutObjectKey(r));
}

// Searches the layout tail only and returns an index into world.objects, or -1. Removing an object
// can make the index stale.
int FindLayoutObject(const World& world, const LayoutObjectRecord& record) {
    const LayoutObjectRecord key = GetLayoutObjectKey(record);
    for (int i = FirstLayoutObject(world); i < int(world.objects.size()); ++i) {
        const PlacedObject* p = LayoutObjectAt(world, i);
        if (!p) continue;
        LayoutObjectRecord r;
        PackLayoutObject(r, *p);
        if (GetLayoutObjectKey(r) == key) return i;
    }
    return -1;
}

// Refuses route records and kinds that are not built in, leaving out untouched. A missing surface
// is no reason to refuse: the preview then stands at its packed height.
bool MakeLayoutPreviewObject(const World& world, const LayoutObjectRecord& record, PlacedObject& out) {
    if ((record.flags & 0x80) || record.index >= BuiltInKindCount || size_t(record.index) >= world.types.size() ||
        !world.types[record.index].builtIn)
        return false;
    FixedVec3 position;
    float height = 0, heading = 0, pitch = 0, roll = 0;
    UnpackLayoutObject(world, record, position, height, heading, pitch, roll);
    out.x = position.x;
    out.y = position.y;
    out.height = height;
    out.heading = heading;
    out.pitch = pitch;
    out.roll = roll;
    out.objectFlags |= ObjectLayout;
    out.typeIndex = record.index;
    out.colour = ColourFor(record.index, record.flags);
    return true;
}

// A pending object counts as absent, so a start or checkpoint being moved can be put down again.
bool LayoutRoleExists(const World& world, int role) {
    for (int i = FirstLayoutObject(world); i < int(world.objects.size()); ++i) {
        const PlacedObject* p = LayoutObjectAt(world, i);
        if (p && GetLayoutObjectRole(*p) == role && !IsLayoutObjectPending(*p)) return true;
    }
    return false;
}

bool LayoutHasStartPosition(const World& world) { return LayoutRoleExists(world, RoleStart); }

// Returns 1 for success, but 0 does not always mean that nothing was added. With a reply that is
// not a mere check, an object that collides or has no surface is still added, and its record goes
// into the reply. Without a reply neither condition is tested.
int AddLayoutObject(World& world, const LayoutObjectRecord& record, LayoutReply* reply, bool& startAdded,
                    bool& routeChanged) {
    if (record.index == LayoutMarkerIndex) return AddLayoutMarker(world, record, reply);
    const bool route = (record.flags & 0x80) != 0;
    if (!route && (record.index >= BuiltInKindCount || size_t(record.index) >= world.types.size())) return 0;
    const bool validate = reply && reply->ValidateOnly();
    // A check alone skips this limit, though the limit on world objects below still applies.
    if (!validate && world.layoutObjectCount >= MaxLayoutObjects) return 0;
    if (world.objects.size() >= size_t(MaxWorldObjects)) return 0;
    const int existing = FindLayoutObject(world, record);
    if (existing >= 0 && !IsLayoutObjectPending(*LayoutObjectAt(world, existing))) {
        if (reply) ReplyMessage(*reply, "intersecting object");
        return 0;
    }
    FixedVec3 position;
    float height = 0, heading = 0, pitch = 0, roll = 0;
    const bool onSurface = UnpackLayoutObject(world, record, position, height, heading, pitch, roll);
    if (!route && !world.types[record.index].builtIn) return 0;

    auto object = std::make_unique<PlacedObject>(position.x, position.y);
    PlacedObject& p = *object;
    p.height = height;
    p.heading = heading;
    p.pitch = pitch;
    p.roll = roll;
    if (route) {
        p.typeIndex = -1;
        p.specialRole = record.flags & 3;
        p.specialWidth = (record.flags >> 2) & 31;
        // The same rule as in GetLayoutRecordRole: width 0 makes a start, any other a finish line
        // or checkpoint. The flag must be set before the role is read back from the object.
        p.objectFlags |= p.specialWidth > 0 ? ObjectCheckpoint : ObjectStart;
        const int role = GetLayoutObjectRole(p);
        if (LayoutRoleExists(world, role)) {
            if (reply) {
                char text[64];
                std::snprintf(text, sizeof text, "A %s has already been created", LayoutRoleName(role));
                Show(text, validate);
            }
            return 0;
        }
        if (p.specialWidth == 0) startAdded = true;
        routeChanged = true;
    } else {
        p.objectFlags |= ObjectLayout;
        p.typeIndex = record.index;
        p.colour = ColourFor(record.index, record.flags);
    }
    // Placing comes before the collision test, which reads the object's sphere.
    p.Place();
    int result = 1;
    if (validate && route) return 1;
    if (reply && !route) {
        const bool collides = CollidesWithMovable(world, p);
        if (onSurface && !collides) {
            if (validate) return 1;
        } else {
            ReplyMessage(*reply, collides ? "intersecting object" : "invalid position");
            if (validate) return 0;
            reply->Add(record);
            result = 0;
        }
    }
    // Kept for PackLayoutObject, whose cast back restores the sign: -4 is stored as 252 and read
    // as -4.
    p.layoutHeight = uint8_t(record.z);
    // Only ownership moves into the list, so p still refers to the same object for GiveBody.
    world.objects.push_back(std::move(object));
    ++world.layoutObjectCount;
    if (gPlacedBodyMaker) GiveBody(world, p);
    return result;
}

// Returns 0 without adding when the table is full or the circles overlap. A marker without a
// surface is still inserted unless the reply only validates; its 0 then comes with the record
// added to the reply. Without a reply the missing surface is ignored.
int AddLayoutMarker(World& world, const LayoutObjectRecord& record, LayoutReply* reply, int index) {
    auto& markers = world.layout.markers;
    // A marker pending in the editor (being moved) is taken as gone.
    auto pending = [](const LayoutMarker& m) {
        return gLayoutServices.isPending && gLayoutServices.isPending(GetLayoutObjectKey(m.record));
    };
    const auto counted =
        std::count_if(markers.begin(), markers.end(), [&](const LayoutMarker& m) { return !pending(m); });
    if (int(counted) >= MaxLayoutMarkers) return 0;
    const double width = double((record.flags >> 2) & 31);
    for (const LayoutMarker& m : markers) {
        if (pending(m)) continue;
        const double dx = (double(m.record.x) - record.x) / 16.0, dy = (double(m.record.y) - record.y) / 16.0;
        // Bits 2 to 6 of the flags are each marker's radius in metres. Radii 3 and 2 need centres
        // at least 5 m apart, and exactly 5 m is accepted.
        const double reach = width + double((m.record.flags >> 2) & 31);
        if (std::sqrt(dx * dx + dy * dy) < reach) {
            if (reply) ReplyMessage(*reply, "intersecting object");
            return 0;
        }
    }
    LayoutMarker m;
    m.record = record;
    float height = 0, pitch = 0, roll = 0;
    const bool onSurface = UnpackLayoutObject(world, record, m.position, height, m.heading, pitch, roll);
    int result = 1;
    if (!onSurface && reply) {
        ReplyMessage(*reply, "invalid position");
        if (reply->ValidateOnly()) return 0;
        reply->Add(record);
        result = 0;
    }
    // A check only: the marker would be accepted, and nothing changes.
    if (reply && reply->ValidateOnly()) return result;
    if (record.flags & 0x80) {
        m.rotated = true;
        // 10430 units per radian make a 16-bit turn, and the cast wraps negative angles.
        RotationZYXFixed(m.rotation, uint16_t(int32_t(std::lround(double(m.heading) * 10430.0))),
                         uint16_t(int32_t(std::lround(double(pitch) * 10430.0))),
                         uint16_t(int32_t(std::lround(double(roll) * 10430.0))));
    } else {
        // Ordinary markers number themselves uniquely: a taken number moves the rest up.
        bool taken = false;
        // For ordinary markers the heading byte is the marker's number. Inserting 1 among 0, 1, 2
        // turns the old ones into 0, 2, 3; if the number is free, nothing moves.
        for (const LayoutMarker& o : markers)
            if (!(o.record.flags & 0x80) && o.record.heading == record.heading) taken = true;
        if (taken)
            for (LayoutMarker& o : markers)
                if (!(o.record.flags & 0x80) && o.record.heading >= record.heading) ++o.record.heading;
    }
    MakeMarkerPerson(m);
    // An index outside the table appends the marker.
    const size_t at = index >= 0 && size_t(index) <= markers.size() ? size_t(index) : markers.size();
    markers.insert(markers.begin() + std::ptrdiff_t(at), std::move(m));
    return result;
}

// Does nothing when no object or marker matches. Markers are matched by place alone, and
// routeChanged is set only for starts, finish lines and checkpoints, never cleared.
void RemoveLayoutObject(World& world, const LayoutObjectRecord& record, bool& routeChanged) {
    if (record.index == LayoutMarkerIndex) {
        auto& markers = world.layout.markers;
        for (size_t i = 0; i < markers.size(); ++i) {
            if (markers[i].record.x != record.x || markers[i].record.y != record.y) continue;
            const LayoutObjectRecord gone = markers[i].record;
            // The person must be freed before the erase, which destroys the only handle to it.
            FreeMarkerPerson(markers[i]);
            markers.erase(markers.begin() + std::ptrdiff_t(i));
            // Closes the gap in the numbering: removing 1 from 0, 1, 2 leaves 0 and 1.
            if (!(gone.flags & 0x80))
                for (LayoutMarker& o : markers)
                    if (!(o.record.flags & 0x80) && o.record.heading > gone.heading) --o.record.heading;
            return;
        }
        return;
    }
    const int index = FindLayoutObject(world, record);
    if (index < 0) return;
    PlacedObject& p = *LayoutObjectAt(world, index);
    // The role is read while the object still exists.
    if (GetLayoutObjectRole(p) != RoleObject) routeChanged = true;
    if (p.body) {
        // The body goes last, after the moved list and the grid have let go of the object; a
        // resting object is not taken out of the grid.
        world.RemoveMovedObject(p);
        if (!p.resting) world.RemoveFromGrid(p);
        p.FreeBody();
    }
    // The last object takes the slot, so the layout objects stay last.
    world.RemoveObject(index);
}

int CountActiveMarkers(const World& world) {
    int n = 0;
    for (const LayoutMarker& m : world.layout.markers)
        if (!(m.record.flags & 0x80)) ++n;
    return n;
}

// The people are freed first, because clearing the table would lose their handles.
void FreeLayoutMarkers(World& world) {
    for (LayoutMarker& m : world.layout.markers) FreeMarkerPerson(m);
    world.layout.markers.clear();
}

void MakeLayoutMarkerPeople(World& world) {
    for (LayoutMarker& m : world.layout.markers) MakeMarkerPerson(m);
}

// Meshes are freed while the objects still exist, and the first index is taken before the count is
// reset. Objects are popped from the end, so those of the world itself keep their indices.
void World::ClearLayout() {
    if (gWorldServices.freeLayoutMeshes) gWorldServices.freeLayoutMeshes(*this);
    ResetObjectGrid();
    const int first = FirstLayoutObject(*this);
    for (int i = int(objects.size()) - 1; i >= first && i >= 0; --i) {
        if (objects[size_t(i)]->GetKind() == KindPlaced) {
            auto& p = static_cast<PlacedObject&>(*objects[size_t(i)]);
            RemoveMovedObject(p);
            p.FreeBody();
        }
        objects.pop_back();
    }
    FreePickList();
    layoutObjectCount = 0;
    FreeLayoutMarkers(*this);
    ResetLayoutRoute(*this);
    layoutRoute = LayoutRouteState{};
    layout.meshRequest = 0;
}

// Route objects have type -1 and are left out. A worldMesh of -1 in the first detail level counts
// as unlinked; examined may be null.
int World::CountUnlinkedLayoutObjects(int* examined) const {
    int unlinked = 0, seen = 0;
    for (int i = FirstLayoutObject(*this); i < int(objects.size()); ++i) {
        const PlacedObject* p = LayoutObjectAt(*this, i);
        if (!p || p->typeIndex == -1) continue;
        ++seen;
        if (p->lods[0].worldMesh == -1) ++unlinked;
    }
    if (examined) *examined = seen;
    return unlinked;
}

// Leaves the warning text and level alone; BuildLayoutRoute clears those itself.
void ResetLayoutRoute(World& world) {
    LayoutRoute& r = world.layout.route;
    r.start = {0, 0, 0};
    r.startHeading = 0;
    r.startPresent = false;
    for (LayoutRouteRecord& rec : r.records) rec = LayoutRouteRecord{};
    r.count = 0;
}

// Collects the start, finish line and checkpoints from the layout objects, checks that they form a
// complete course, then publishes the result in world.layoutRoute. An incomplete course sets the
// count to 0, which makes the route inactive, while a start position still takes effect.
void BuildLayoutRoute(World& world) {
    LayoutRoute& r = world.layout.route;
    r.rebuilding = true;
    r.warningLevel = 0;
    r.warning[0] = 0;
    ResetLayoutRoute(world);
    for (int i = FirstLayoutObject(world); i < int(world.objects.size()); ++i) {
        const PlacedObject* p = LayoutObjectAt(world, i);
        if (!p) continue;
        const int role = GetLayoutObjectRole(*p);
        if (role == RoleStart) {
            r.start = {p->x, p->y, RoundToInt32(double(p->height) * 65536.0)};
            r.startHeading = p->heading;
            r.startPresent = true;
            if (gLayoutServices.startPositionSet) gLayoutServices.startPositionSet();
        } else if (role >= RoleFinish) {
            // Slot 0 is the finish line and the following slots are the checkpoints in order.
            LayoutRouteRecord& rec = r.records[role - RoleFinish];
            const double h = p->heading;
            rec.x = p->x;
            rec.y = p->y;
            rec.z = RoundToInt32(double(p->height) * 65536.0);
            // The crossing direction is a quarter turn anticlockwise from the heading, and the
            // cross vector lies along it: heading 0 gives (0, 1) and (1, 0).
            rec.dirX = RoundToInt32(-std::sin(h) * 65536.0);
            rec.dirY = RoundToInt32(std::cos(h) * 65536.0);
            rec.crossX = RoundToInt32(std::cos(h) * 65536.0);
            rec.crossY = RoundToInt32(std::sin(h) * 65536.0);
            // A width of 0 never gets here, since such an object is a start. A zero half width
            // therefore marks a slot nobody filled in the checks below.
            rec.halfWidth = int32_t(p->specialWidth) << 16;
            // The highest role decides the count, finish line included. A finish line and second
            // checkpoint alone give 3, and the empty slot 1 is then reported as missing.
            r.count = std::max(r.count, role - 1);
        }
    }
    const char* lapsUntimed = "- laps will not be timed";
    if (r.count == 0) {
        const uint32_t options = gLayoutServices.hostOptionWord ? gLayoutServices.hostOptionWord() : 0;
        // No warning is needed when the world has splits of its own or the host option is set.
        if (world.splitCount == 0 && !(options & 0x200)) {
            std::snprintf(r.warning, sizeof r.warning, "%s %s", "No checkpoints", lapsUntimed);
            r.warningLevel = 1;
        }
    } else if (r.records[0].halfWidth == 0) {
        std::snprintf(r.warning, sizeof r.warning, "%s %s", "No finish line", lapsUntimed);
        r.count = 0;
        r.warningLevel = 2;
    } else if (r.count == 1) {
        std::snprintf(r.warning, sizeof r.warning, "Finish line but no checkpoints");
        r.count = 0;
        r.warningLevel = 2;
    } else {
        int missing = 0;
        for (int i = 1; i < r.count && !missing; ++i)
            if (r.records[i].halfWidth == 0) missing = i;
        if (missing) {
            std::snprintf(r.warning, sizeof r.warning, "Checkpoint %d not found", missing);
            r.count = 0;
            r.warningLevel = 2;
        } else if (r.count == 2) {
            std::snprintf(r.warning, sizeof r.warning, "Autocross : 1 checkpoint");
            r.warningLevel = 1;
        } else {
            // The count includes the finish line, so four records are three checkpoints.
            std::snprintf(r.warning, sizeof r.warning, "Autocross : %d checkpoints", r.count - 1);
            r.warningLevel = 1;
        }
    }
    // What the race and the world's own queries read of the route.
    world.layoutRoute.active = r.count > 0;
    // Copied only after the checks, which may have set the count back to 0.
    world.layoutRoute.splitCount = r.count;
    world.layoutRoute.definesStart = r.startPresent;
    world.layoutRoute.startPosition = r.start;
    world.layoutRoute.startHeading = r.startHeading;
    r.rebuilding = false;
}

// Level 1 is shown as an ordinary line and level 2 as an error; level 0 shows nothing.
void ReportLayoutRouteProblem(const World& world) {
    const LayoutRoute& r = world.layout.route;
    if (r.warningLevel != 0) Show(r.warning, r.warningLevel == 2);
}
