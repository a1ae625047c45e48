/*
 * Loads, writes and places the objects that stand in a world. CreateWorldObject reads a shared
 * header, makes the class for the kind byte and lets its Load read the rest; WriteWorldObject
 * mirrors this, so a Load and its Write must agree on field order and widths. Versions below 251
 * have their own header and their own swept-surface layout. A bad value marks the stream as failed
 * while reading goes on, and the factory drops the object at the end. Place derives bounds, sines
 * and curves from the loaded fields, so it must run after Load and after a change to them.
 */
#include "world/world_object.h"

#include <algorithm>
#include <cmath>

#include "core/binary_stream.h"
#include "world/world.h"
#include "world/world_limits.h"
#include "world/world_services.h"

bool gCreatingWorldObjects = false;
uint16_t gSolidObjectMask = 0x41;

// The base object has neither height nor heading, so both come back as zero, and SetPlacement
// ignores the heading it is given.
void WorldObject::GetPlacement(FixedVec3& position, float& heading) const {
    position = {x, y, 0};
    heading = 0.0f;
}

void WorldObject::SetPlacement(const FixedVec3& position, float) {
    x = position.x;
    y = position.y;
}

// The bounds shrink to the single point of the position; the overrides of Place here call this
// first and then add their own values.
void WorldObject::Place() {
    boundsMinX = boundsMaxX = x;
    boundsMinY = boundsMaxY = y;
}

// Light records

namespace {

// Every figure and position of a record must fit the fixed-point world; one that does not fails the stream.
float Figure(BinaryStream& s) {
    // The value is returned even when it is refused, so a Load can read straight on and test the
    // stream once at its end.
    const float f = s.ReadFloat();
    if (!WorldFigure(f)) s.Fail();
    return f;
}

int32_t Coordinate(BinaryStream& s) {
    const int32_t v = s.ReadInt();
    if (!InWorld(v)) s.Fail();
    return v;
}

// With keep null the words are passed over but still consumed, which leaves the stream at the next
// field. The count is checked before the resize, and a negative one is refused before the cast
// could turn it into a huge number.
bool ReadWords(BinaryStream& s, std::vector<int32_t>* keep, int32_t count) {
    if (count < 0 || !s.CheckCount(static_cast<uint32_t>(count), 0x7FFFFFFF, 4)) {
        s.Fail();
        return false;
    }
    if (keep) {
        keep->resize(count);
        for (int32_t& v : *keep) v = s.ReadInt();
    } else {
        // The count is widened before the multiplication: 0x40000000 words make 4 GB, which a
        // 32-bit product cannot hold.
        s.Skip(size_t(count) * 4);
    }
    return s.Ok();
}

void WriteWords(BinaryStream& s, const std::vector<int32_t>& words) {
    s.WriteInt(static_cast<int32_t>(words.size()));
    for (int32_t w : words) s.WriteInt(w);
}

}  // namespace

// Bit 0 of the flags says that four levels follow. Their colours are all kept, but extra and table
// words are kept for level 0 alone and merely read past for the others. The record is reset first,
// so nothing of an earlier load survives.
bool ReadLightRecord(LightRecord& record, BinaryStream& s) {
    record = LightRecord{};
    record.flags = s.ReadInt();
    if (record.flags & 1) {
        bool any = false;
        for (int level = 0; level < 4; ++level) {
            LevelLight& l = record.levels[level];
            if (!ReadWords(s, &l.colours, s.ReadInt())) return false;
            if (!ReadWords(s, level == 0 ? &l.extra : nullptr, s.ReadInt())) return false;
            int32_t tableCount = s.ReadInt();
            // The parameter is stored only with a table, so a zero count is followed directly by
            // the next level. A negative count also enters here and is refused by ReadWords.
            if (tableCount != 0) {
                int32_t parameter = s.ReadInt();
                if (level == 0) l.tableParameter = parameter;
                if (!ReadWords(s, level == 0 ? &l.table : nullptr, tableCount)) return false;
            }
            if (!l.colours.empty() || !l.extra.empty()) any = true;
        }
        // Bit 1 is worked out from the data. When no level has colours or extra words, the levels
        // are cleared, a lone table included, and flags becomes 0, so the record is written back
        // as one zero and the factor.
        if (any) {
            record.flags |= 2;
        } else {
            for (LevelLight& l : record.levels) l = LevelLight{};
            record.flags = 0;
        }
    }
    record.factor = s.ReadFloat();
    return s.Ok();
}

void WriteLightRecord(BinaryStream& s, const LightRecord& record) {
    // Only bit 0 is stored, since reading works out bit 1 again.
    s.WriteInt(record.flags & 1);
    if (record.flags & 1) {
        for (const LevelLight& l : record.levels) {
            WriteWords(s, l.colours);
            WriteWords(s, l.extra);
            s.WriteInt(static_cast<int32_t>(l.table.size()));
            if (!l.table.empty()) {
                s.WriteInt(l.tableParameter);
                for (int32_t w : l.table) s.WriteInt(w);
            }
        }
    }
    s.WriteFloat(record.factor);
}

LodWorldObject::LodWorldObject(int32_t x_, int32_t y_) : WorldObject(x_, y_) {
    // Gives the object one light record for each condition of the world. Nothing is sized while
    // gCreatingWorldObjects is set or when there is no world, so code that indexes lightRecords
    // must allow for an empty list.
    if (!gCreatingWorldObjects && gWorldPtr) lightRecords.resize(gWorldPtr->conditions.size());
}

// Kind 4

bool PlacedObject::Load(BinaryStream& s, int) {
    // The record takes 26 bytes: four floats, then ten bytes of smaller fields. Three of those ten
    // are dropped here and written as zero, which keeps the fields after them in place.
    heading = Figure(s);
    pitch = Figure(s);
    roll = Figure(s);
    height = Figure(s);
    objectFlags = s.ReadUShort();
    colour = s.ReadByte();
    s.ReadByte();
    typeIndex = s.ReadShort();
    specialRole = s.ReadByte();
    specialWidth = s.ReadByte();
    s.Skip(2);
    return s.Ok();
}

void PlacedObject::Write(BinaryStream& s, int) const {
    s.WriteFloat(heading);
    s.WriteFloat(pitch);
    s.WriteFloat(roll);
    s.WriteFloat(height);
    s.WriteShort(objectFlags);
    s.WriteByte(colour);
    s.WriteByte(0);
    s.WriteShort(typeIndex);
    s.WriteByte(specialRole);
    s.WriteByte(specialWidth);
    s.WriteShort(0);
}

// A move drops the instance of an object that has a type; with typeIndex at -1 the instance is
// kept.
void PlacedObject::SetPlacement(const FixedVec3& position, float h) {
    Headed::SetPlacement(position, h);
    if (typeIndex != -1) FreeInstance();
}

// Kind 5

bool WindTurbine::Load(BinaryStream& s, int) {
    height = Figure(s);
    turbineValue = s.ReadInt();
    typeIndex = s.ReadInt();
    if (typeIndex != -1) FreeRenderObject();
    return s.Ok();
}

void WindTurbine::Write(BinaryStream& s, int) const {
    s.WriteFloat(height);
    s.WriteInt(turbineValue);
    s.WriteInt(typeIndex);
}

// Kind 6

bool StandingFigure::Load(BinaryStream& s, int) {
    figureFlags = s.ReadInt();
    heading = Figure(s);
    height = Figure(s);
    return s.Ok();
}

void StandingFigure::Write(BinaryStream& s, int) const {
    s.WriteInt(figureFlags);
    s.WriteFloat(heading);
    s.WriteFloat(height);
}

// Kind 7

bool TrackZone::Load(BinaryStream& s, int) {
    zoneFlags = s.ReadInt();
    limit = s.ReadByte();
    // These three bytes are not interpreted here but are kept, so that Write can give them back
    // unchanged.
    s.ReadBytes(kept, 3);
    heading = Figure(s);
    zoneValue = Figure(s);
    halfAlong = Figure(s);
    halfAcross = Figure(s);
    if (zoneFlags & 1) {
        referencePoint.x = Coordinate(s);
        referencePoint.y = Coordinate(s);
        referencePoint.z = Coordinate(s);
        referenceValue = Figure(s);
    }
    return s.Ok();
}

void TrackZone::Write(BinaryStream& s, int) const {
    // Bit 0 alone survives a write. It also decides whether the reference point and value follow,
    // so it must match the test further down.
    s.WriteInt(zoneFlags & 1);
    s.WriteByte(limit);
    s.WriteBytes(kept, 3);
    s.WriteFloat(heading);
    s.WriteFloat(zoneValue);
    s.WriteFloat(halfAlong);
    s.WriteFloat(halfAcross);
    if (zoneFlags & 1) {
        s.WriteInt(referencePoint.x);
        s.WriteInt(referencePoint.y);
        s.WriteInt(referencePoint.z);
        s.WriteFloat(referenceValue);
    }
}

void TrackZone::Place() {
    WorldObject::Place();
    sphereRadius = 0;
    sphereCentre = {x, y, 0};
    sinHeading = std::sin(heading);
    cosHeading = std::cos(heading);
    // The square of the half diagonal: half sides of 4 and 3 give 25, so no corner lies more than
    // 5 from the centre.
    radiusSquared = halfAlong * halfAlong + halfAcross * halfAcross;
}

// Turns the offset from the centre into the zone's own axes, using the sine and cosine stored by
// Place, and compares it with the half sides. At heading 0, along is x and across is y: with half
// sides 4 and 3, an offset of (3, 2) is inside, while (4, 0) is outside because the edges do not
// count.
bool TrackZone::Contains(int32_t px, int32_t py) const {
    float dx = float(px - x) / 65536.0f;
    float dy = float(py - y) / 65536.0f;
    return std::fabs(dx * cosHeading + dy * sinHeading) < halfAlong &&
           std::fabs(dy * cosHeading - dx * sinHeading) < halfAcross;
}

// Kind 8

bool CrossSection::Load(BinaryStream& s, int) {
    sectionFlags = s.ReadByte();
    extraByte = s.ReadByte();
    materialIndex = static_cast<uint16_t>(s.ReadShort());
    // Bit 1 announces one more float. Its value is checked and dropped, but it must be consumed or
    // the heading would be read from the wrong place.
    if (sectionFlags & 2) Figure(s);
    heading = Figure(s);
    uint8_t pointCount = s.ReadByte();
    uint8_t triangleCount = s.ReadByte();
    linkGroupA = s.ReadByte();
    linkGroupB = s.ReadByte();
    if (sectionFlags & 1) {
        linkA = s.ReadShort();
        linkB = s.ReadShort();
    }
    // A point takes 20 bytes: two ints, two floats, the group byte and three bytes kept for
    // writing.
    if (!s.CheckCount(pointCount, 255, 20)) return false;
    points.resize(pointCount);
    for (SectionPoint& p : points) {
        p.height = Coordinate(s);
        p.offset = Coordinate(s);
        p.slope = Figure(s);
        p.tilt = Figure(s);
        p.group = s.ReadByte();
        s.ReadBytes(p.unread, 3);
    }
    if (!s.CheckCount(triangleCount, 255, 4)) return false;
    triangles.resize(triangleCount);
    for (SectionTriangle& t : triangles) {
        s.ReadBytes(t.point, 3);
        t.side = s.ReadByte();
        // Corners index the points just read, so with 4 points only 0 to 3 pass; others fail the
        // stream before the triangle can be used.
        for (uint8_t p : t.point)
            if (p >= pointCount) s.Fail();
    }
    return s.Ok();
}

void CrossSection::Write(BinaryStream& s, int) const {
    // Bit 1 is cleared because the extra float is not written; left set, it would make Load take
    // the heading for that float.
    s.WriteByte(sectionFlags & ~2);
    s.WriteByte(extraByte);
    s.WriteShort(materialIndex);
    s.WriteFloat(heading);
    s.WriteByte(static_cast<uint8_t>(points.size()));
    s.WriteByte(static_cast<uint8_t>(triangles.size()));
    s.WriteByte(linkGroupA);
    s.WriteByte(linkGroupB);
    if (sectionFlags & 1) {
        s.WriteShort(linkA);
        s.WriteShort(linkB);
    }
    for (const SectionPoint& p : points) {
        s.WriteInt(p.height);
        s.WriteInt(p.offset);
        s.WriteFloat(p.slope);
        s.WriteFloat(p.tilt);
        s.WriteByte(p.group);
        s.WriteBytes(p.unread, 3);
    }
    for (const SectionTriangle& t : triangles) {
        s.WriteBytes(t.point, 3);
        s.WriteByte(t.side);
    }
}

// Kind 9

namespace {

void ReadSubPartFloats(SubPart& p, BinaryStream& s) {
    p.startSlope = Figure(s);
    p.startTilt = Figure(s);
    p.endSlope = Figure(s);
    p.endTilt = Figure(s);
}

void WriteSubPartFloats(const SubPart& p, BinaryStream& s) {
    s.WriteFloat(p.startSlope);
    s.WriteFloat(p.startTilt);
    s.WriteFloat(p.endSlope);
    s.WriteFloat(p.endTilt);
}

// The sub-parts must be loaded first, since their number bounds the two indexes of a strip.
bool ReadStrips(std::vector<Strip>& strips, uint32_t count, size_t subParts, BinaryStream& s) {
    if (!s.CheckCount(count, 255, 8)) return false;
    strips.resize(count);
    for (Strip& t : strips) {
        t.material = s.ReadUShort();
        t.stripFlags = s.ReadByte();
        t.textureMode = s.ReadByte();
        t.textureParameter = s.ReadUShort();
        t.subPartA = s.ReadByte();
        t.subPartB = s.ReadByte();
        // Equal bytes announce a longer entry: two ints follow and replace them, which takes the
        // strip from 8 bytes to 16. Only the low byte of either int is kept.
        if (t.subPartA == t.subPartB) {
            t.subPartA = static_cast<uint8_t>(s.ReadInt());
            t.subPartB = static_cast<uint8_t>(s.ReadInt());
        }
        if (t.subPartA >= subParts || t.subPartB >= subParts) s.Fail();
    }
    return s.Ok();
}

void WriteStrips(const std::vector<Strip>& strips, BinaryStream& s) {
    for (const Strip& t : strips) {
        s.WriteShort(t.material);
        s.WriteByte(t.stripFlags);
        s.WriteByte(t.textureMode);
        s.WriteShort(t.textureParameter);
        s.WriteByte(t.subPartA);
        s.WriteByte(t.subPartB);
        // A strip with the same sub-part twice has to use the long form, because the reader
        // expects two ints after equal bytes: 5 and 5 are followed by the ints 5 and 5.
        if (t.subPartA == t.subPartB) {
            s.WriteInt(t.subPartA);
            s.WriteInt(t.subPartB);
        }
    }
}

// A count stored as an int that the record keeps in 8 bits: larger values are refused.
uint32_t ReadByteCount(BinaryStream& s) {
    int32_t v = s.ReadInt();
    if (v < 0 || v > 255) s.Fail();
    // A failed stream gives 0, so a refused negative value never reaches a resize as a huge count.
    return s.Ok() ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

bool SweptSurface::Load(BinaryStream& s, int version) {
    // The index comes from the world's loading position, not from the stream, and is 0 when there
    // is no world.
    objectIndex = static_cast<int16_t>(gWorldPtr ? gWorldPtr->loadPosition : 0);
    surfaceFlags = s.ReadUShort();
    spareWord = s.ReadUShort();
    if (version >= 251) {
        startDirection = s.ReadShort();
        endDirection = s.ReadShort();
        startSection = s.ReadShort();
        endSection = s.ReadShort();
        marker = s.ReadByte();
        extraMarker = s.ReadByte();
        uint8_t subPartCount = s.ReadByte();
        uint8_t stripCount = s.ReadByte();
        // The mask is stored only beside a nonzero marker; without one the surface takes all
        // configuration bits. Write makes the same test.
        markerMask = marker != 0 ? s.ReadUInt() : AllConfigBits;
        if (!s.CheckCount(subPartCount, 255, 20)) return false;
        subParts.resize(subPartCount);
        for (SubPart& p : subParts) {
            p.joinKind = s.ReadByte();
            p.subFlags = s.ReadByte();
            p.startIndex = s.ReadByte();
            p.endIndex = s.ReadByte();
            ReadSubPartFloats(p, s);
        }
        if (!ReadStrips(strips, stripCount, subParts.size(), s)) return false;
        segmentLength = Figure(s);
        textureScale = Figure(s);
        return s.Ok();
    }
    // The older layout holds these as full ints and in another order, with a section after its
    // direction, where the newer one stores both directions first. Only the low 16 bits are kept.
    startDirection = static_cast<int16_t>(s.ReadInt());
    startSection = static_cast<int16_t>(s.ReadInt());
    endDirection = static_cast<int16_t>(s.ReadInt());
    endSection = static_cast<int16_t>(s.ReadInt());
    segmentLength = Figure(s);
    textureScale = Figure(s);
    uint32_t subPartCount = ReadByteCount(s);
    // An older sub-part takes 28 bytes: two int indexes, two bytes, two bytes of filling and four
    // floats.
    if (!s.CheckCount(subPartCount, 255, 28)) return false;
    subParts.resize(subPartCount);
    for (SubPart& p : subParts) {
        int32_t a = s.ReadInt();
        int32_t b = s.ReadInt();
        // The indexes are checked as ints because the casts below would wrap: 256 would otherwise
        // become sub-part 0.
        if (a < 0 || a > 255 || b < 0 || b > 255) s.Fail();
        p.startIndex = static_cast<uint8_t>(a);
        p.endIndex = static_cast<uint8_t>(b);
        p.joinKind = s.ReadByte();
        p.subFlags = s.ReadByte();
        s.Skip(2);
        ReadSubPartFloats(p, s);
    }
    uint32_t stripCount = ReadByteCount(s);
    if (!ReadStrips(strips, stripCount, subParts.size(), s)) return false;
    marker = s.ReadByte();
    uint8_t maskFlags = s.ReadByte();
    uint16_t value = s.ReadUShort();
    markerMask = 0;
    // One 16-bit value can fill either half of the mask. A value of 5 gives 0x00050005 with both
    // bits set, 0x00000005 with bit 0 alone, and an empty mask with neither.
    if (maskFlags & 1) markerMask |= value;
    if (maskFlags & 2) markerMask |= uint32_t(value) << 16;
    extraMarker = static_cast<uint8_t>(s.ReadInt());
    s.ReadInt();
    return s.Ok();
}

void SweptSurface::Write(BinaryStream& s, int version) const {
    s.WriteShort(surfaceFlags);
    s.WriteShort(spareWord);
    if (version >= 251) {
        s.WriteShort(startDirection);
        s.WriteShort(endDirection);
        s.WriteShort(startSection);
        s.WriteShort(endSection);
        s.WriteByte(marker);
        s.WriteByte(extraMarker);
        s.WriteByte(static_cast<uint8_t>(subParts.size()));
        s.WriteByte(static_cast<uint8_t>(strips.size()));
        if (marker != 0) s.WriteUInt(markerMask);
        for (const SubPart& p : subParts) {
            const uint8_t head[4] = {p.joinKind, p.subFlags, p.startIndex, p.endIndex};
            s.WriteBytes(head, 4);
            WriteSubPartFloats(p, s);
        }
        WriteStrips(strips, s);
        s.WriteFloat(segmentLength);
        s.WriteFloat(textureScale);
        return;
    }
    s.WriteInt(startDirection);
    s.WriteInt(startSection);
    s.WriteInt(endDirection);
    s.WriteInt(endSection);
    s.WriteFloat(segmentLength);
    s.WriteFloat(textureScale);
    s.WriteInt(static_cast<int32_t>(subParts.size()));
    for (const SubPart& p : subParts) {
        s.WriteInt(p.startIndex);
        s.WriteInt(p.endIndex);
        const uint8_t bytes[4] = {p.joinKind, p.subFlags, 0, 0};
        s.WriteBytes(bytes, 4);
        WriteSubPartFloats(p, s);
    }
    s.WriteInt(static_cast<int32_t>(strips.size()));
    WriteStrips(strips, s);
    s.WriteByte(marker);
    // The old layout holds one 16-bit value for either half; a mask whose halves differ keeps its low half.
    uint16_t low = static_cast<uint16_t>(markerMask), high = static_cast<uint16_t>(markerMask >> 16);
    // Mask 0x00050005 is stored as 3 with value 5 and reads back whole. Mask 0x00030005 is stored
    // as 1 with value 5 and reads back as 0x00000005.
    s.WriteByte(static_cast<uint8_t>(low == high ? 3 : 1));
    s.WriteShort(low);
    s.WriteInt(extraMarker);
    s.WriteInt(0);
}

void SweptSurface::SetPlacement(const FixedVec3& position, float) {
    x = position.x;
    y = position.y;
}

// Kind 10

namespace {

// An odd zoom is pulled into 0.05 to 4 rather than replaced by a default: 0 becomes 0.05 and 10
// becomes 4. The lower limit also keeps a loaded zoom above zero.
float ClampZoom(float z) {
    if (!(z >= 0.05f)) return 0.05f;  // NaN too
    return z > 4.0f ? 4.0f : z;
}

}  // namespace

bool CameraPosition::Load(BinaryStream& s, int) {
    cameraFlags = s.ReadInt();
    height = Figure(s);
    heading = Figure(s);
    pitch = Figure(s);
    zoom = ClampZoom(Figure(s));
    // Bit 2 says that the second zoom and both distances are stored; without it these three fields
    // keep the values they had.
    if (cameraFlags & 4) {
        farDistance = Figure(s);
        nearZoom = ClampZoom(Figure(s));
        nearDistance = Figure(s);
    }
    return s.Ok();
}

void CameraPosition::Write(BinaryStream& s, int) const {
    s.WriteInt(cameraFlags);
    s.WriteFloat(height);
    s.WriteFloat(heading);
    s.WriteFloat(pitch);
    s.WriteFloat(zoom);
    if (cameraFlags & 4) {
        s.WriteFloat(farDistance);
        s.WriteFloat(nearZoom);
        s.WriteFloat(nearDistance);
    }
}

void CameraPosition::Place() {
    WorldObject::Place();
    sphereRadius = 0;
    sphereCentre = {x, y, 0};
}

// Picks the zoom by camera mode. Fixed and constant-zoom cameras ignore the distance, and distance
// cameras blend between two zooms. The remaining ones zoom in inverse proportion to the distance,
// which needs a placed camera and a distance above zero.
float CameraPosition::ZoomFor(float distance, bool placed) const {
    if (IsFixed() || FollowsAtConstantZoom()) return zoom;
    if (ZoomsByDistance()) {
        if (distance >= farDistance) return zoom;
        if (distance < nearDistance) return nearZoom;
        float band = farDistance - nearDistance;
        if (!(band > 0)) return zoom;  // a band of no width holds no blend
        // Blends from nearZoom at nearDistance to zoom at farDistance. With distances 20 and 100,
        // nearZoom 3 and zoom 1, a distance of 60 is halfway and gives 2.
        return nearZoom + (distance - nearDistance) / band * (zoom - nearZoom);
    }
    if (!placed || !(distance > 0)) return zoom;
    // With zoom 1 a distance of 30 gives 0.5. A distance of 2 would give 7.5 and is held to 6, so
    // this result may pass the limit of 4 that applies to loaded zooms.
    return std::min(15.0f * zoom / distance, 6.0f);
}

// Kind 11

Tree::Tree(int32_t x_, int32_t y_) : WorldObject(x_, y_) {
    // A new tree gets a random seed from 0 to 63; Load replaces it with the stored one. Without
    // the hook the member keeps its default.
    if (gWorldServices.nextGeneralRandom) seed = gWorldServices.nextGeneralRandom() & 63;
}

bool Tree::Load(BinaryStream& s, int) {
    leafStyle = s.ReadInt();
    crownRing = s.ReadInt();
    trunkHeight = Figure(s);
    trunkRadius = Figure(s);
    branchRatio = Figure(s);
    spread = s.ReadInt();
    seed = s.ReadInt();
    leafCount = s.ReadInt();
    crownWidth = Figure(s);
    crownHeight = Figure(s);
    baseHeight = Figure(s);
    // This int is read only to keep the place in the stream, and Write puts a zero there.
    s.ReadInt();
    treeFlags = s.ReadInt();
    s.ReadBytes(trunkColour, 4);
    s.ReadBytes(leafColour, 4);
    // Every tree is generated again each frame it is drawn: a count beyond these makes a world that cannot run.
    if (leafCount > TreeLeafLimit || spread > TreeSpreadLimit) s.Fail();
    return s.Ok();
}

void Tree::Write(BinaryStream& s, int) const {
    s.WriteInt(leafStyle);
    s.WriteInt(crownRing);
    s.WriteFloat(trunkHeight);
    s.WriteFloat(trunkRadius);
    s.WriteFloat(branchRatio);
    s.WriteInt(spread);
    s.WriteInt(seed);
    s.WriteInt(leafCount);
    s.WriteFloat(crownWidth);
    s.WriteFloat(crownHeight);
    s.WriteFloat(baseHeight);
    s.WriteInt(0);
    s.WriteInt(treeFlags);
    s.WriteBytes(trunkColour, 4);
    s.WriteBytes(leafColour, 4);
}

// Kind 13

bool CrowdRow::Load(BinaryStream& s, int) {
    rowFlags = s.ReadInt();
    poseBit = s.ReadInt();
    heading = Figure(s);
    length = Figure(s);
    startHeight = Figure(s);
    endHeight = Figure(s);
    startSize = Figure(s);
    endSize = Figure(s);
    return s.Ok();
}

void CrowdRow::Write(BinaryStream& s, int) const {
    s.WriteInt(rowFlags);
    s.WriteInt(poseBit);
    // The order of this list is the stored layout and must stay that of the reads in Load.
    for (float f : {heading, length, startHeight, endHeight, startSize, endSize}) s.WriteFloat(f);
}

// Kind 14

bool ClothFlag::Load(BinaryStream& s, int) {
    flagFlags = s.ReadInt();
    poleTop = Figure(s);
    width = Figure(s);
    // The negated test also catches NaN, which a plain less-than would let through.
    if (!(width >= 1.0f)) width = 1.0f;
    height = Figure(s);
    if (!(height >= 0.5f)) height = 0.5f;
    materialIndex = static_cast<uint16_t>(s.ReadShort());
    s.ReadShort();
    // A flag that is too wide shrinks in proportion: 8 by 5 becomes 4 by 2.5. The upper limit on
    // height is applied after this step; applied before it, the same flag would end at 4 by 1.5.
    if (width > 4.0f) {
        height *= 4.0f / width;
        width = 4.0f;
    }
    // The rescale of a wide flag can take the height under its minimum; clamping again keeps a written flag
    // reading back the same.
    if (height < 0.5f) height = 0.5f;
    if (height > 3.0f) height = 3.0f;
    return s.Ok();
}

void ClothFlag::Write(BinaryStream& s, int) const {
    s.WriteInt(flagFlags);
    s.WriteFloat(poleTop);
    s.WriteFloat(width);
    s.WriteFloat(height);
    s.WriteShort(materialIndex);
    s.WriteShort(0);
}

// Kind 15

namespace {

// A grid of 32 places takes a few hundred metres. Held to 2 km across, along, and from its pole to its curve's
// end, its places stay within 32-bit 16.16 and so do its curve's coefficients (six times the chord at most).
constexpr double GridReachLimit = 2000.0;

// Adds up the farthest a place can lie from the pole. With 16 rows 8 apart, 2 columns staggered by
// 4 and a width of 10, the reach is 128 + 8 + 10 = 146. Absolute values keep negative spacings
// from cancelling out, and the negated comparison refuses NaN.
bool GridFitsTheWorld(const StartGrid& g) {
    const double reach = double(g.rows) * std::fabs(g.rowSpacing) + double(g.columns) * std::fabs(g.stagger) +
                         std::fabs(g.width);
    if (!(reach <= GridReachLimit)) return false;
    if (!(g.gridFlags & 2)) return true;
    // The curve's end is stored in 16.16, hence the division. The subtraction is done in doubles,
    // since the difference of two far positions may not fit 32 bits.
    return std::hypot(double(g.curveEndX) - g.x, double(g.curveEndY) - g.y) / 65536.0 <= GridReachLimit;
}

}  // namespace

bool StartGrid::Load(BinaryStream& s, int) {
    gridFlags = s.ReadInt();
    columns = s.ReadByte();
    rows = s.ReadByte();
    straightRows = s.ReadByte();
    spareByte = s.ReadByte();
    heading = Figure(s);
    height = Figure(s);
    width = Figure(s);
    rowSpacing = Figure(s);
    stagger = Figure(s);
    // Cleared first so that a grid without a curve keeps nothing from an earlier load; Place then
    // works out an end for it.
    curveEndX = curveEndY = 0;
    curveEndHeading = 0;
    if (gridFlags & 2) {
        curveEndX = Coordinate(s);
        curveEndY = Coordinate(s);
        curveEndHeading = Figure(s);
    }
    // Runs once all fields are in, and only on a good stream. It measures from x and y, which the
    // constructor has already set.
    if (s.Ok() && !GridFitsTheWorld(*this)) s.Fail();
    return s.Ok();
}

void StartGrid::Write(BinaryStream& s, int) const {
    s.WriteInt(gridFlags);
    const uint8_t bytes[4] = {columns, rows, straightRows, spareByte};
    s.WriteBytes(bytes, 4);
    for (float f : {heading, height, width, rowSpacing, stagger}) s.WriteFloat(f);
    // Place also fills the curve end of a straight grid, but that derived end is not stored.
    if (gridFlags & 2) {
        s.WriteInt(curveEndX);
        s.WriteInt(curveEndY);
        s.WriteFloat(curveEndHeading);
    }
}

namespace {

int32_t RoundToInt(double v) { return static_cast<int32_t>(std::lround(v)); }

// Gives the coefficients, highest power first, of the cubic that is a at t = 0 and b at t = 1 with
// slopes c and d there. From 0 to 100 with both slopes 100 they are 0, 0, 100, 0, a straight line.
// The 64-bit arguments keep the sums from overflowing before the casts, and the results must fit
// 32 bits.
void Hermite(int32_t out[4], int64_t a, int64_t b, int64_t c, int64_t d) {
    out[0] = static_cast<int32_t>(2 * (a - b) + c + d);
    out[1] = static_cast<int32_t>(3 * (b - a) - 2 * c - d);
    out[2] = static_cast<int32_t>(c);
    out[3] = static_cast<int32_t>(a);
}

// Evaluates the cubic with t in 16.16, where 65536 stands for 1, shifting back after each product.
// The products need 64 bits. Coefficients 0, 0, 100, 0 at t = 32768 give 50.
int32_t Cubic(const int32_t k[4], int64_t t) {
    int64_t v = k[0];
    v = (v * t >> 16) + k[1];
    v = (v * t >> 16) + k[2];
    v = (v * t >> 16) + k[3];
    return static_cast<int32_t>(v);
}

// Here t is a plain fraction from 0 to 1, not the 16.16 value that Cubic takes.
double CubicSlope(const int32_t k[4], double t) { return 3.0 * k[0] * t * t + 2.0 * k[1] * t + k[2]; }

}  // namespace

void StartGrid::Place() {
    WorldObject::Place();
    sphereRadius = 0;
    sphereCentre = {x, y, 0};
    // Heading 0 faces positive y, and the vector is one unit long in 16.16. GetGridPlace depends
    // on it, so Place must run first.
    forward = {RoundToInt(-std::sin(heading) * 65536.0), RoundToInt(std::cos(heading) * 65536.0), 0};
    int32_t sx = x, sy = y;
    if (gridFlags & 2) {
        // The curve starts behind the straight rows: 5 of them at a spacing of 8 put its start 40
        // behind the grid's position.
        double back = double(straightRows) * rowSpacing;
        sx = x - RoundToInt(forward.x * back);
        sy = y - RoundToInt(forward.y * back);
    } else {
        // A straight grid gets a curve too, running straight back past all its rows with an
        // unchanged heading. This overwrites the curve end fields.
        curveEndHeading = heading;
        double back = double(rows) * rowSpacing;
        curveEndX = sx - RoundToInt(forward.x * back);
        curveEndY = sy - RoundToInt(forward.y * back);
    }
    curveStartX = sx;
    curveStartY = sy;
    double chord = std::hypot(double(sx) - curveEndX, double(sy) - curveEndY);  // 16.16
    double endFx = -std::sin(curveEndHeading), endFy = std::cos(curveEndHeading);
    // The curve runs from its far end at t = 0 to its start at t = 1, so its slope points the way
    // the grid faces. Slopes as long as the chord make t follow distance evenly on a straight
    // line.
    Hermite(curveX, curveEndX, sx, std::llround(endFx * chord), std::llround(forward.x / 65536.0 * chord));
    Hermite(curveY, curveEndY, sy, std::llround(endFy * chord), std::llround(forward.y / 65536.0 * chord));
}

void StartGrid::GetGridPlace(int p, FixedVec3& position, float& h) const {
    // A grid without columns is taken as one column: the place computation divides by the count.
    int cols = columns > 0 ? columns : 1;
    // Places are numbered across a row before going back: with 2 columns, place 5 is column 1 of
    // row 2.
    int k = p % cols, r = p / cols;
    // Spreads the columns evenly about the centre line: 3 columns over a width of 10 stand at -5,
    // 0 and 5. A single column is centred, which also avoids dividing by zero. Bit 0 of the flags
    // swaps the sides.
    double f = cols == 1 ? 0.0 : width * (double(k) / (cols - 1) - 0.5);
    if (gridFlags & 1) f = -f;
    if (!(gridFlags & 2) || r < straightRows) {
        h = heading;
        // Negative means behind the pole, and a higher column stands further back by the stagger.
        // Row 2, column 1 with spacing 8 and stagger 4 gives -20.
        double o = -(double(r) * rowSpacing) - k * double(stagger);
        // The sideways direction is (forward.y, -forward.x), to the right of the heading, so a
        // positive f stands on the right.
        position.x = x + RoundToInt(o * forward.x) + RoundToInt(f * forward.y);
        position.y = y + RoundToInt(o * forward.y) - RoundToInt(f * forward.x);
        position.z = 0;
        return;
    }
    double chord = std::hypot(double(curveStartX) - curveEndX, double(curveStartY) - curveEndY) / 65536.0;
    // The distance back from the curve's start, turned into a parameter that falls from 1: 25
    // along a chord of 100 gives t = 0.75. The chord stands in for the true length of the curve,
    // so spacing on a bend is approximate.
    double d = double(rowSpacing) * (r - straightRows) + k * double(stagger);
    double t = chord > 0.0 ? (chord - d) / chord : 1.0;  // a zero chord puts every place at the start
    // A place past either end of the curve stands at that end: beyond them the cubic leaves the track, and far
    // beyond them 16.16.
    t = std::clamp(t, 0.0, 1.0);
    int64_t tf = std::llround(t * 65536.0);
    // Converted back from the rounded value so that heading and position are taken at the same
    // point of the curve.
    double tt = double(tf) / 65536.0;
    // Reverses the rule in Place: forward is (-sin, cos), so the x slope is negated. The sideways
    // step below then points right of this local heading.
    h = static_cast<float>(std::atan2(-CubicSlope(curveX, tt), CubicSlope(curveY, tt)));
    position.x = Cubic(curveX, tf) + RoundToInt(f * std::cos(h) * 65536.0);
    position.y = Cubic(curveY, tf) + RoundToInt(f * std::sin(h) * 65536.0);
    position.z = 0;
}

// Factory

namespace {

// An unknown kind gives null. A swept surface is made without a position because its header holds
// none.
std::unique_ptr<WorldObject> MakeObject(int kind, int32_t x, int32_t y) {
    switch (kind) {
        case KindPlaced: return std::make_unique<PlacedObject>(x, y);
        case KindWindTurbine: return std::make_unique<WindTurbine>(x, y);
        case KindStandingFigure: return std::make_unique<StandingFigure>(x, y);
        case KindZone: return std::make_unique<TrackZone>(x, y);
        case KindCrossSection: return std::make_unique<CrossSection>(x, y);
        case KindSweptSurface: return std::make_unique<SweptSurface>();
        case KindCamera: return std::make_unique<CameraPosition>(x, y);
        case KindTree: return std::make_unique<Tree>(x, y);
        case KindCrowdRow: return std::make_unique<CrowdRow>(x, y);
        case KindClothFlag: return std::make_unique<ClothFlag>(x, y);
        case KindStartGrid: return std::make_unique<StartGrid>(x, y);
        default: return nullptr;
    }
}

}  // namespace

// Null means a bad record or an unknown kind. An unknown kind alone does not fail the stream, and
// its body is left unread, so the stream then stands just after the header.
std::unique_ptr<WorldObject> CreateWorldObject(BinaryStream& s, int version) {
    uint8_t kind = s.ReadByte();
    uint8_t headerFlags = s.ReadByte();
    uint8_t objectFlags = 0, contact = 0;
    uint32_t mask = AllConfigBits;
    if (version >= 251) {
        contact = s.ReadByte();
        s.ReadByte();
        // From version 251 on, bit 7 announces a mask; in older headers the same bit announces the
        // contact block. The lowest bit of both halves is forced on, so 0x00040002 becomes
        // 0x00050003.
        if (headerFlags & 0x80) mask = s.ReadUInt() | 0x00010001u;
        objectFlags = headerFlags & 0x06;
    } else {
        uint16_t value = s.ReadUShort();
        if (headerFlags & 0x80) {
            contact = s.ReadByte();
            s.Skip(3);
        }
        mask = 0x00010001u;
        // Bits 0 and 1 choose the halves that receive the value: 6 gives 0x00070007 with both and
        // 0x00010007 with bit 0 alone. As those bits are taken, only bit 2 passes into the
        // object's flags.
        if (headerFlags & 1) mask |= value;
        if (headerFlags & 2) mask |= uint32_t(value) << 16;
        objectFlags = headerFlags & 0x04;
    }
    int32_t x = 0, y = 0;
    if (kind != KindSweptSurface) {
        x = s.ReadInt();
        y = s.ReadInt();
    }
    if (!s.Ok() || !InWorld(x) || !InWorld(y)) {
        s.Fail();
        return nullptr;
    }
    std::unique_ptr<WorldObject> object = MakeObject(kind, x, y);
    if (!object) return nullptr;
    object->contactRadius = contact;
    object->configMask = mask;
    object->flags = objectFlags;
    // The header fields are set before Load runs. The stream is tested again here, so an object
    // whose stream has failed is never handed out.
    if (!object->Load(s, version) || !s.Ok()) return nullptr;
    return object;
}

void WriteWorldObject(BinaryStream& s, const WorldObject& object, int version) {
    int kind = object.GetKind();
    s.WriteByte(static_cast<uint8_t>(kind));
    if (version >= 251) {
        // A mask with all bits set is what the reader assumes without one, so it is left out and
        // bit 7 stays clear.
        bool withMask = object.configMask != AllConfigBits;
        s.WriteByte(static_cast<uint8_t>((object.flags & 0x06) | (withMask ? 0x80 : 0)));
        s.WriteByte(object.contactRadius);
        s.WriteByte(0);
        if (withMask) s.WriteUInt(object.configMask);
    } else {
        // One 16-bit value serves both halves; a mask whose halves differ keeps its low half.
        uint16_t low = static_cast<uint16_t>(object.configMask);
        uint16_t high = static_cast<uint16_t>(object.configMask >> 16);
        bool withContact = object.contactRadius != 0;
        // Mask 0x00070003 is stored as bit 0 with value 3 and reads back as 0x00010003. Bit 7 has
        // to match the four-byte contact block below, which is left out for a zero radius.
        s.WriteByte(static_cast<uint8_t>((low == high ? 3 : 1) | (object.flags & 0x04) | (withContact ? 0x80 : 0)));
        s.WriteShort(low);
        if (withContact) {
            s.WriteByte(object.contactRadius);
            s.WriteByte(0);
            s.WriteShort(0);
        }
    }
    // The reader makes the same test, so a kind without a position has to be excluded in both
    // places.
    if (kind != KindSweptSurface) {
        s.WriteInt(object.x);
        s.WriteInt(object.y);
    }
    object.Write(s, version);
}
