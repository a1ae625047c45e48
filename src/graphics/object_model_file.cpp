/*
 * Turns the bytes of an object file or an embedded object body into an ObjectModel tree, and
 * writes such a tree back in the same layout. Reading goes object by object: head, tail,
 * corrections for older versions and some kinds, index checks and tidying, then the children by
 * recursion. The data is sequential, so reader and writer must handle the fields in the same
 * order. A failure at any depth fails the stream and leaves the top model initialised and empty.
 * The car code, family codes and texture substitution come from a shared global, which must be
 * filled before reading; writing uses its car code again.
 */
#include "graphics/object_model_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/binary_stream.h"
#include "core/text_utils.h"
#include "graphics/object_model_ops.h"

ObjectModelReadContext gObjectModelRead;

void ResetObjectModelReadContext() { gObjectModelRead = ObjectModelReadContext{}; }

namespace {

// Record sizes in the file, not in memory: a texture has 16 name bytes here but 20 in
// ObjectTexture. They must match the read and write functions below, because counts are checked
// against them before the arrays are resized.
constexpr size_t PointBytes = 16;
constexpr size_t TriangleBytes = 12;
constexpr size_t TextureBytes = 20;
constexpr size_t SurfaceBytes = 24;
constexpr size_t MappingBytes = 44;
// 52 bytes up to and including the position, 4 for the group table size and 12 for the three
// counts of the tail.
constexpr size_t SmallestBodyBytes = 68;  // a body without levels, arrays or children
constexpr uint32_t MaxTriangles = 65535;
constexpr uint32_t MaxChildren = 65535;
// The section count is a signed 16-bit field, while the triangle and child counts are unsigned.
constexpr uint32_t MaxSections = 32767;

// A zero-filled name field equals a text, without regard to case.
bool NameIs(const char* field, size_t size, const char* text) {
    // Comparing the lengths first keeps "light" from matching "lights". A field with no closing
    // zero works too, since both calls stop at its size.
    return strnlen(field, size) == std::strlen(text) && strncasecmp(field, text, size) == 0;
}

// Stopping one byte short keeps the last byte zero, so a ten-byte group name takes at most nine
// characters.
void CopyName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// Used for bodies that store mirror mode 0. The kind is passed by reference because kind 4 is also
// rewritten to 3, and the later kind checks see the new value.
uint8_t DerivedMirrorMode(uint8_t& kind) {
    switch (kind) {
    case 2: return 3;
    case 4: kind = 3; return 2;
    case 10: return 2;
    default: return 1;
    }
}

// Gives the place of the code in the family table, counted from 1, or 0 for a missing or unknown
// code. A code must have exactly two characters; empty table entries are passed over.
int FamilyNumber(const char* familyCode) {
    if (!familyCode || !familyCode[0]) return 0;
    for (int i = 0; i < 6; ++i) {
        const char* code = gObjectModelRead.familyCodes[i];
        if (code[0] && strncasecmp(code, familyCode, 2) == 0 && std::strlen(familyCode) == 2) return i + 1;
    }
    return 0;
}

void ConvertLightName(ObjectGroup& group, int family) {
    struct Rule { int family; const char* from; const char* to; };
    static constexpr Rule rules[] = {
        {1, "l_rtail", "l_tail"}, {3, "l_rtail", "l_tail"}, {2, "r_rtail", "l_tail"}, {4, "l_tail", "l_rfog"},
        {5, "l_rtail", "l_tail"}, {5, "light", "l_rfog"},  {6, "l_rtail", "l_rfog"},
    };
    // The first rule that fits ends the search, so a name changes at most once. In family 1
    // "l_rtail" becomes "l_tail", while in family 4 "l_tail" itself becomes "l_rfog".
    for (const Rule& rule : rules) {
        if (rule.family == family && NameIs(group.name, sizeof group.name, rule.from)) {
            CopyName(group.name, sizeof group.name, rule.to);
            return;
        }
    }
}

void ReadPoint(BinaryStream& s, ObjectPoint& p) {
    p.flags = s.ReadByte();
    p.transformIndex = s.ReadByte();
    // Two filler bytes, which WriteHead writes as zero; without the skip the coordinates would be
    // read from the wrong place.
    s.Skip(2);
    p.x = s.ReadInt();
    p.y = s.ReadInt();
    p.z = s.ReadInt();
}

void ReadTriangle(BinaryStream& s, ObjectTriangle& t) {
    t.flags = s.ReadByte();
    t.part = s.ReadByte();
    t.group = s.ReadByte();
    t.smoothing = s.ReadByte();
    // The cast restores the sign: a stored 255 becomes -1, which puts the triangle in no level.
    t.lod = static_cast<int8_t>(s.ReadByte());
    t.section = s.ReadByte();
    for (uint16_t& corner : t.corner) corner = s.ReadUShort();
}

void ReadTexture(BinaryStream& s, ObjectTexture& t, int version) {
    t.flags = s.ReadByte();
    s.ReadBytes(t.kept, sizeof t.kept);
    // The 17th byte stays zero, so a name that fills all 16 file bytes is still terminated for the
    // formatting below.
    char fileName[17] = {};
    s.ReadBytes(fileName, 16);
    std::memset(t.name, 0, sizeof t.name);
    // A car-specific name is stored without its car: with car code "abc", the file's "body"
    // becomes "abc_body" in memory. FileTextureName takes the prefix off again when saving.
    if (t.flags & 1) {
        // The code, an underscore and 16 bytes need 21 places; the name keeps what fits.
        char full[24];
        std::snprintf(full, sizeof full, "%.3s_%.16s", gObjectModelRead.carCode, fileName);
        CopyFixedText(t.name, full, sizeof t.name);
    } else {
        std::memcpy(t.name, fileName, 16);
        // Older files may have a plain name replaced by the installed hook. It gets the whole
        // 20-byte field, and the last byte is zeroed afterwards so the name stays terminated
        // whatever the hook wrote.
        if (version < 252 && gObjectModelRead.substituteAdTexture) {
            gObjectModelRead.substituteAdTexture(t.name, sizeof t.name);
            t.name[sizeof t.name - 1] = 0;
        }
    }
}

void ReadSurface(BinaryStream& s, ObjectSurface& f) {
    s.ReadBytes(f.name, sizeof f.name);
    f.flags = s.ReadByte();
    f.orientation = s.ReadByte();
    f.textureIndex = s.ReadByte();
    f.option = s.ReadByte();
    f.uScale = s.ReadByte();
    f.vScale = s.ReadByte();
    f.uOffset = s.ReadByte();
    f.vOffset = s.ReadByte();
    // A pointer has no place in the file, so it stays null until the materials are prepared.
    f.material = nullptr;
}

void ReadMapping(BinaryStream& s, TextureMapping& m) {
    s.ReadBytes(m.name, sizeof m.name);
    m.projection = s.ReadByte();
    m.kept = s.ReadByte();
    m.mirror = s.ReadByte();
    m.rotation = s.ReadByte();
    m.uMin = s.ReadInt();
    m.uMax = s.ReadInt();
    m.vMin = s.ReadInt();
    m.vMax = s.ReadInt();
    m.firstSurface = s.ReadInt();
    m.secondSurface = s.ReadInt();
}

// A 32-bit count followed by items of itemBytes each.
bool ReadArrayCount(BinaryStream& s, uint32_t limit, size_t itemBytes, size_t& count) {
    int32_t n = s.ReadInt();
    // The sign is tested before the cast, as -1 would turn into 4294967295. On refusal the stream
    // is failed and count is left as it was.
    if (n < 0 || !s.CheckCount(static_cast<uint32_t>(n), limit, itemBytes)) {
        s.Fail();
        return false;
    }
    count = static_cast<size_t>(n);
    return true;
}

// Indices that the build and the operations follow: each must name an existing record.
bool IndicesValid(const ObjectModel& m) {
    size_t pointCount = m.points.size();
    for (const ObjectTriangle& t : m.triangles) {
        // With zero rows the group table is empty even if its column count is not, so a triangle
        // then has no group to name.
        if (t.part >= MaxModelParts || t.group >= m.groupColumns || m.groupRows == 0) return false;
        // The two top bits are flags and are masked off first: corner 0x8005 refers to point 5.
        for (uint16_t corner : t.corner)
            if ((corner & CornerIndexMask) >= pointCount) return false;
    }
    // Without mappings a group's index is not checked at all, so code that follows it must still
    // test the range.
    for (const ObjectGroup& g : m.groups)
        if (!m.mappings.empty() && g.mappingIndex >= m.mappings.size()) return false;
    // This also refuses a surface in a model that has no textures.
    for (const ObjectSurface& f : m.surfaces)
        if (f.textureIndex >= m.textures.size() || f.orientation > 7) return false;
    // Surface indices are signed in a mapping, hence the tests below zero as well. A mapping needs
    // at least one surface to pass.
    int32_t surfaceCount = static_cast<int32_t>(m.surfaces.size());
    for (const TextureMapping& map : m.mappings) {
        if (map.projection > 6) return false;
        if (map.firstSurface < 0 || map.firstSurface >= surfaceCount) return false;
        if (map.secondSurface < 0 || map.secondSurface >= surfaceCount) return false;
    }
    return true;
}

// Runs before IndicesValid, so a wheel body lacking these records can still pass. Missing arrays
// get one zeroed record each; where records exist, the first is overwritten in part and the rest
// stay.
void ApplyWheelDefaults(ObjectModel& m) {
    if (m.textures.empty()) m.textures.push_back(ObjectTexture{});
    if (m.surfaces.empty()) m.surfaces.push_back(ObjectSurface{});
    if (m.mappings.empty()) m.mappings.push_back(TextureMapping{});
    // Size and contents are set together to keep the rule that groups holds rows times columns
    // entries.
    if (m.groupRows == 0 || m.groupColumns == 0) {
        m.groupRows = m.groupColumns = 1;
        m.groups.assign(1, ObjectGroup{});
    }
    CopyName(m.textures[0].name, sizeof m.textures[0].name, "WHEEL");
    ObjectSurface& surface = m.surfaces[0];
    CopyName(surface.name, sizeof surface.name, "PLAIN SHINY");
    surface.textureIndex = 0;
    surface.uScale = 2;
    surface.vScale = 2;
    surface.uOffset = 0;
    surface.vOffset = 62;
    TextureMapping& mapping = m.mappings[0];
    CopyName(mapping.name, sizeof mapping.name, "RIM");
    mapping.projection = 3;
    // From -0.5 to 0.5 m in 16.16, so the mapping spans one metre each way around the centre.
    mapping.uMin = mapping.vMin = -32768;
    mapping.uMax = mapping.vMax = 32768;
    mapping.firstSurface = mapping.secondSurface = 0;
    CopyName(m.groups[0].name, sizeof m.groups[0].name, "M2spoke");
}

// Follows the file's links backwards, from the surface named "Disc" to a mapping that uses it, to
// a group column with that mapping, and drops that column's triangles. If any link is missing, no
// triangle is removed. Where several records fit, the last one counts.
void RemoveDiscTriangles(ObjectModel& m) {
    int disc = -1;
    for (size_t i = 0; i < m.surfaces.size(); ++i) {
        ObjectSurface& surface = m.surfaces[i];
        if (NameIs(surface.name, sizeof surface.name, "Disc")) {
            surface.uScale = surface.vScale = 64;
            surface.uOffset = surface.vOffset = 0;
            disc = static_cast<int>(i);
        }
        // Applies to each surface, whether or not a disc is found. Bit 0 makes the sort key even,
        // so with texture 3 the key is 6 instead of 7.
        surface.flags |= 1;
    }
    if (disc < 0) return;
    int mapping = -1;
    for (size_t i = 0; i < m.mappings.size(); ++i)
        if (m.mappings[i].firstSurface == disc || m.mappings[i].secondSurface == disc) mapping = static_cast<int>(i);
    if (mapping < 0) return;
    int group = -1;
    // Looks at the first row of the table. The row test matters because the column count can be
    // above zero while the table is empty.
    for (int column = 0; m.groupRows > 0 && column < m.groupColumns; ++column)
        if (m.groups[column].mappingIndex == mapping) group = column;
    if (group < 0) return;
    for (size_t i = 0; i < m.triangles.size();) {
        // The last triangle fills the gap, and the index stays put because the moved one has not
        // been tested yet. This avoids shifting the array but changes the triangle order.
        if (m.triangles[i].group == group) {
            m.triangles[i] = m.triangles.back();
            m.triangles.pop_back();
        } else {
            ++i;
        }
    }
}

void MarkBrandedRim(ObjectModel& m) {
    for (ObjectSurface& surface : m.surfaces) {
        bool named = NameIs(surface.name, sizeof surface.name, "top") ||
                     NameIs(surface.name, sizeof surface.name, RimMakerSurfaceName);
        if (named && surface.textureIndex < m.textures.size() &&
            strcasecmp(m.textures[surface.textureIndex].name, RimMakerTextureName) == 0)
            surface.flags |= 1;
    }
    // From here the first group must lead through the expected names, group "clock", mapping
    // "center", surface "clock" and then the dial texture, before its colour is changed. Group
    // returns null for an empty table.
    ObjectGroup* group = m.Group(0, 0);
    if (!group || !NameIs(group->name, sizeof group->name, "clock")) return;
    // Needed although IndicesValid has run, because that lets any index pass when there are no
    // mappings. The surface and texture indices used below were checked there.
    if (group->mappingIndex >= m.mappings.size()) return;
    const TextureMapping& mapping = m.mappings[group->mappingIndex];
    if (!NameIs(mapping.name, sizeof mapping.name, "center")) return;
    const ObjectSurface& surface = m.surfaces[mapping.firstSurface];
    if (!NameIs(surface.name, sizeof surface.name, "clock")) return;
    if (strcasecmp(m.textures[surface.textureIndex].name, DialTextureNames[3]) != 0) return;
    group->red = group->green = group->blue = 180;
}

// Must run after IndicesValid, since the corrections follow indices, and before TidyObjectModel,
// since they set the flag bit that the surface order depends on.
void ApplyKindCorrections(ObjectModel& m, int version) {
    if (m.kind == 1) {
        RemoveDiscTriangles(m);
    } else if (m.kind == 2 && version <= 250) {
        MarkBrandedRim(m);
    } else if (m.kind == 10) {
        for (ObjectSurface& surface : m.surfaces) surface.flags |= 1;
    }
}

bool ReadHead(ObjectModel& m, BinaryStream& s, uint32_t& childCount) {
    s.ReadBytes(m.name, sizeof m.name);
    m.flags = s.ReadShort();
    m.kind = s.ReadByte();
    m.mirrorMode = s.ReadByte();
    int16_t lodCount = s.ReadShort();
    int16_t sectionCount = s.ReadShort();
    // Checked before the loop below, as lodDistances has room for only MaxModelLods entries.
    if (lodCount < 0 || lodCount > MaxModelLods || sectionCount < 0) return false;
    m.lodCount = static_cast<uint16_t>(lodCount);
    m.sectionCount = static_cast<uint16_t>(sectionCount);
    // Clearing the low 16 bits drops the fraction of a metre: 50.5 m, 0x328000, becomes 0x320000,
    // which is 50 m.
    for (int i = 0; i < lodCount; ++i) m.lodDistances[i] = s.ReadInt() & ~0xFFFF;
    // The counts stand ahead of the group table but their arrays come after it, so they are held
    // until then. The child count goes back to ReadBody, because the children follow the tail.
    uint32_t pointCount = s.ReadUShort();
    uint32_t triangleCount = s.ReadUShort();
    childCount = s.ReadUShort();
    s.ReadUShort();
    for (int16_t& angle : m.angles) angle = s.ReadShort();
    for (int32_t& axis : m.position) axis = s.ReadInt();
    uint32_t rows = s.ReadUShort();
    uint32_t columns = s.ReadUShort();
    // Each side is limited on its own, as 512 rows by 2 columns would pass a test of the product
    // alone. It also keeps the product at 65536 or less.
    if (rows > MaxModelGroupRows || columns > MaxModelGroupColumns) return false;
    if (!s.CheckCount(rows * columns, MaxModelGroupRows * MaxModelGroupColumns, ObjectGroupBytes)) return false;
    m.groupRows = static_cast<uint16_t>(rows);
    m.groupColumns = static_cast<uint16_t>(columns);
    m.groups.resize(rows * columns);
    for (ObjectGroup& group : m.groups) ReadObjectGroup(s, group);
    if (!s.CheckCount(pointCount, MaxModelPoints, PointBytes)) return false;
    m.points.resize(pointCount);
    for (ObjectPoint& point : m.points) ReadPoint(s, point);
    if (!s.CheckCount(triangleCount, MaxTriangles, TriangleBytes)) return false;
    m.triangles.resize(triangleCount);
    for (ObjectTriangle& triangle : m.triangles) ReadTriangle(s, triangle);
    // Without flag 0x40 there is one 32-bit word per section. The words are skipped and only their
    // number is kept, so that WriteHead can fill the same space with zeros.
    if (!(m.flags & 0x40)) {
        if (!s.CheckCount(m.sectionCount, MaxSections, 4)) return false;
        s.Skip(4u * m.sectionCount);
    }
    return s.Ok();
}

// Each array is a count followed by its records, and the count is checked before the resize.
// Whether the indices inside point anywhere is left to IndicesValid, once all three arrays are
// there.
bool ReadTail(ObjectModel& m, BinaryStream& s, int version) {
    size_t count = 0;
    if (!ReadArrayCount(s, MaxModelTextures, TextureBytes, count)) return false;
    m.textures.resize(count);
    for (ObjectTexture& texture : m.textures) ReadTexture(s, texture, version);
    if (!ReadArrayCount(s, MaxModelSurfaces, SurfaceBytes, count)) return false;
    m.surfaces.resize(count);
    for (ObjectSurface& surface : m.surfaces) ReadSurface(s, surface);
    if (!ReadArrayCount(s, MaxModelMappings, MappingBytes, count)) return false;
    m.mappings.resize(count);
    for (TextureMapping& mapping : m.mappings) ReadMapping(s, mapping);
    return s.Ok();
}

bool ReadBody(ObjectModel& m, BinaryStream& s, int version, bool ignoreOrientation, int wheelMode, bool partNames,
              const char* familyCode, int depth) {
    // Limits the recursion: the top object has depth 0, so objects can be nested 16 deep.
    if (depth >= MaxModelDepth) return false;
    uint32_t childCount = 0;
    if (!ReadHead(m, s, childCount)) return false;
    if (m.mirrorMode == 0) m.mirrorMode = DerivedMirrorMode(m.kind);
    if (version < 252 && !(m.flags & 0x80)) {
        // The mark is set even when no family is known. It is saved with the model, so names are
        // not converted a second time when the file is read again.
        m.flags = static_cast<int16_t>(m.flags | 0x80);
        int family = FamilyNumber(familyCode);
        for (int column = 0; family != 0 && m.groupRows > 0 && column < m.groupColumns; ++column)
            ConvertLightName(m.groups[column], family);
    }
    if (!ReadTail(m, s, version)) return false;
    // Must come before the index check, which would refuse some of the incomplete bodies that
    // these defaults complete.
    if (wheelMode == 2 && version < 252 && (m.textures.empty() || m.textures[0].name[0] == 0))
        ApplyWheelDefaults(m);
    if (!IndicesValid(m)) return false;
    ApplyKindCorrections(m, version);
    if (partNames) {
        // Files from version 249 on hold the part names here, between the mappings and the
        // children. Older ones have no such bytes, so the first part is called "main" and nothing
        // is read.
        if (version >= 249) {
            s.ReadBytes(m.partNames, sizeof m.partNames);
        } else {
            std::memset(m.partNames, 0, sizeof m.partNames);
            CopyName(m.partNames[0], ModelPartNameLength, "main");
        }
    }
    // The fourth angle and the position keep their values from the file.
    if (ignoreOrientation) m.angles[0] = m.angles[1] = m.angles[2] = 0;
    if (!s.Ok()) return false;
    // Comes after the corrections, which rely on the file's order and set sort flags. Each child
    // tidies its own arrays in its own call.
    TidyObjectModel(m);
    if (!s.CheckCount(childCount, MaxChildren, SmallestBodyBytes)) return false;
    // Sized once before the recursion, so the reference to each child stays valid while its body
    // is read.
    m.children.resize(childCount);
    for (ObjectModel& child : m.children) {
        child.Init();
        // Children keep their own orientation and get no wheel defaults, part names or light name
        // conversion, whatever was asked for the top object.
        if (!ReadBody(child, s, version, false, 0, false, nullptr, depth + 1)) return false;
    }
    return true;
}

}  // namespace

// Takes 16 bytes: four single bytes, the ten-byte name and the mapping index. WriteObjectGroup
// must keep the same order.
void ReadObjectGroup(BinaryStream& s, ObjectGroup& g) {
    g.red = s.ReadByte();
    g.green = s.ReadByte();
    g.blue = s.ReadByte();
    g.flags = s.ReadByte();
    s.ReadBytes(g.name, sizeof g.name);
    g.mappingIndex = s.ReadUShort();
}

void WriteObjectGroup(BinaryStream& s, const ObjectGroup& g) {
    s.WriteByte(g.red);
    s.WriteByte(g.green);
    s.WriteByte(g.blue);
    s.WriteByte(g.flags);
    s.WriteBytes(g.name, sizeof g.name);
    s.WriteShort(g.mappingIndex);
}

// Fields that the body does not set, such as renderObject or the distances past lodCount, keep the
// caller's values on success, so a new model should have had Init called on it first.
bool ReadObjectModel(ObjectModel& model, BinaryStream& stream, int version, bool ignoreOrientation, int wheelMode,
                     bool partNames, const char* familyCode) {
    if (ReadBody(model, stream, version, ignoreOrientation, wheelMode, partNames, familyCode, 0) && stream.Ok())
        return true;
    // Failing the stream lets the code reading an enclosing file notice the error, and Init
    // discards whatever had been read so far.
    stream.Fail();
    model.Init();
    return false;
}

bool LoadObjectModel(ObjectModel& model, Screen* screen, const char* path, bool ignoreOrientation,
                     const char* familyCode) {
    BinaryStream stream;
    int version = 0;
    if (!stream.OpenRead(screen, path, ObjectFileId, version, ObjectFileVersion)) return false;
    bool ok = ReadObjectModel(model, stream, version, ignoreOrientation, 0, true, familyCode);
    stream.Close();
    if (!ok) {
        // The message needs both a screen and an installed handler; without either, the false
        // result is the only sign.
        if (screen && gStreamErrorDialog) gStreamErrorDialog(screen, "File failed header check :", path);
        return false;
    }
    // Only the top object loses its mirrored twin bit; the children keep theirs.
    if (ignoreOrientation) model.flags = static_cast<int16_t>(model.flags & ~1);
    return true;
}

namespace {

// The 16 file bytes of a texture name: a car-specific name loses the prefix the reader gave it.
void FileTextureName(const ObjectTexture& texture, char out[16]) {
    const char* name = texture.name;
    if (texture.flags & 1) {
        size_t codeLength = strnlen(gObjectModelRead.carCode, 3);
        // The prefix is removed only if it matches the car code now set, so "abc_body" is saved as
        // "body" while the code is "abc". Under another code the name is saved with its prefix.
        if (std::strncmp(name, gObjectModelRead.carCode, codeLength) == 0 && name[codeLength] == '_')
            name += codeLength + 1;
    }
    std::memset(out, 0, 16);
    // A name of 16 characters fills the field with no closing zero, which ReadTexture allows for.
    std::memcpy(out, name, strnlen(name, 16));
}

void WriteHead(BinaryStream& s, const ObjectModel& m) {
    s.WriteBytes(m.name, sizeof m.name);
    s.WriteShort(m.flags);
    s.WriteByte(m.kind);
    s.WriteByte(m.mirrorMode);
    s.WriteShort(m.lodCount);
    s.WriteShort(m.sectionCount);
    for (int i = 0; i < m.lodCount; ++i) s.WriteInt(m.lodDistances[i]);
    // The 16-bit counts hold the true sizes because CountsWritable has checked them before any of
    // this runs.
    s.WriteShort(static_cast<int>(m.points.size()));
    s.WriteShort(static_cast<int>(m.triangles.size()));
    s.WriteShort(static_cast<int>(m.children.size()));
    s.WriteShort(0);
    for (int16_t angle : m.angles) s.WriteShort(angle);
    for (int32_t axis : m.position) s.WriteInt(axis);
    s.WriteShort(m.groupRows);
    s.WriteShort(m.groupColumns);
    for (const ObjectGroup& g : m.groups) WriteObjectGroup(s, g);
    for (const ObjectPoint& p : m.points) {
        s.WriteByte(p.flags);
        s.WriteByte(p.transformIndex);
        s.WriteShort(0);
        s.WriteInt(p.x);
        s.WriteInt(p.y);
        s.WriteInt(p.z);
    }
    for (const ObjectTriangle& t : m.triangles) {
        s.WriteByte(t.flags);
        s.WriteByte(t.part);
        s.WriteByte(t.group);
        s.WriteByte(t.smoothing);
        s.WriteByte(static_cast<uint8_t>(t.lod));
        s.WriteByte(t.section);
        for (uint16_t corner : t.corner) s.WriteShort(corner);
    }
    // Zeros take the place of the section words that reading skipped, so the tail starts where
    // ReadHead expects it to.
    if (!(m.flags & 0x40))
        for (int i = 0; i < m.sectionCount; ++i) s.WriteInt(0);
}

// Must mirror ReadTail field by field. The material pointer of a surface is left out.
void WriteTail(BinaryStream& s, const ObjectModel& m) {
    s.WriteInt(static_cast<int32_t>(m.textures.size()));
    for (const ObjectTexture& t : m.textures) {
        s.WriteByte(t.flags);
        s.WriteBytes(t.kept, sizeof t.kept);
        char name[16];
        FileTextureName(t, name);
        s.WriteBytes(name, sizeof name);
    }
    s.WriteInt(static_cast<int32_t>(m.surfaces.size()));
    for (const ObjectSurface& f : m.surfaces) {
        s.WriteBytes(f.name, sizeof f.name);
        s.WriteByte(f.flags);
        s.WriteByte(f.orientation);
        s.WriteByte(f.textureIndex);
        s.WriteByte(f.option);
        s.WriteByte(f.uScale);
        s.WriteByte(f.vScale);
        s.WriteByte(f.uOffset);
        s.WriteByte(f.vOffset);
    }
    s.WriteInt(static_cast<int32_t>(m.mappings.size()));
    for (const TextureMapping& map : m.mappings) {
        s.WriteBytes(map.name, sizeof map.name);
        s.WriteByte(map.projection);
        s.WriteByte(map.kept);
        s.WriteByte(map.mirror);
        s.WriteByte(map.rotation);
        s.WriteInt(map.uMin);
        s.WriteInt(map.uMax);
        s.WriteInt(map.vMin);
        s.WriteInt(map.vMax);
        s.WriteInt(map.firstSurface);
        s.WriteInt(map.secondSurface);
    }
}

}  // namespace

namespace {

// The counts that the reader accepts: a model beyond them would be written cut short or unreadable.
bool CountsWritable(const ObjectModel& m, int depth) {
    if (depth >= MaxModelDepth || m.lodCount > MaxModelLods || m.sectionCount > MaxSections) return false;
    if (m.points.size() > MaxModelPoints || m.triangles.size() > MaxTriangles || m.children.size() > MaxChildren)
        return false;
    // WriteHead writes every entry of the vector, while the reader works out the number from rows
    // and columns. If the two differed, everything after the table would be misread.
    if (m.groupRows > MaxModelGroupRows || m.groupColumns > MaxModelGroupColumns ||
        m.groups.size() != static_cast<size_t>(m.groupRows) * m.groupColumns)
        return false;
    if (m.textures.size() > MaxModelTextures || m.surfaces.size() > MaxModelSurfaces ||
        m.mappings.size() > MaxModelMappings)
        return false;
    for (const ObjectModel& child : m.children)
        if (!CountsWritable(child, depth + 1)) return false;
    return true;
}

void WriteBody(BinaryStream& stream, const ObjectModel& model, int version, bool partNames) {
    WriteHead(stream, model);
    WriteTail(stream, model);
    if (partNames && version >= 249) stream.WriteBytes(model.partNames, sizeof model.partNames);
    // Children are written without part names because ReadBody does not look for them there.
    for (const ObjectModel& child : model.children) WriteBody(stream, child, version, false);
}

}  // namespace

bool WriteObjectModel(BinaryStream& stream, const ObjectModel& model, int version, bool partNames) {
    // The whole tree is checked before its first byte is written, so a refused model leaves no
    // partial body in the stream.
    if (!CountsWritable(model, 0)) {
        stream.Fail();
        return false;
    }
    WriteBody(stream, model, version, partNames);
    return !stream.Failed();
}

bool SaveObjectModel(const ObjectModel& model, Screen* screen, const char* path, int version) {
    BinaryStream stream;
    if (!stream.Create(screen, path, ObjectFileId, version)) return false;
    // Part names are asked for because LoadObjectModel expects them. Below version 249 they are
    // left out, and loading then names just the first part.
    WriteObjectModel(stream, model, version, true);
    return stream.Close();
}
