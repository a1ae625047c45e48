// The writers of world files, lights files and the built-in kinds' block.
#include "world/world_writer.h"

#include "graphics/object_model_file.h"

namespace {

// Writes a WorldFileContent as a stream of fields in fixed order, most lists preceded by their
// count. WriteWorldFile and WriteLightsFile each create the stream, run their body writer and
// return what Close reports. The lightsFile flag moves the configuration paths and object lighting
// from the world body to the lights body, so both files must come from the same content. The
// built-in block is separate and has a presence flag for each kind.
void WriteConditions(BinaryStream& s, const ConditionsRecord& c) {
    const uint8_t head[4] = {0, c.timeOfDay, c.weather, c.spare};
    s.WriteBytes(head, 4);
    s.WriteFixedString(c.sky, 16);
    s.WriteBytes(c.ambient, 4);
    s.WriteInt(0);
    s.WriteBytes(c.light, 4);
    s.WriteFloat(c.lightLevel);
    s.WriteFloat(c.ambientLevel);
    s.WriteInt(0);
    s.WriteFloat(c.sunHeading);
    s.WriteFloat(c.sunElevation);
    s.WriteFloat(c.level);
    s.WriteFloat(c.extra);
    s.WriteInt(0);
    s.WriteBytes(c.fog, 4);
}

void WriteObjectLighting(BinaryStream& s, const WorldFileContent& content) {
    for (size_t row = 0; row < content.conditions.size(); ++row) {
        size_t lod = 0;
        for (const auto& o : content.objects) {
            // Only objects with levels of detail advance lod. If the first and third of three
            // objects have them, the third uses lighting[row][1].
            if (!o->HasLod()) continue;
            LightRecord empty;
            empty.factor = 1.0f;
            const LightRecord* r = &empty;
            // A missing row or entry is written as the default record with factor 1, so the number
            // of records still matches conditions times such objects.
            if (row < content.lighting.size() && lod < content.lighting[row].size()) r = &content.lighting[row][lod];
            WriteLightRecord(s, *r);
            ++lod;
        }
    }
}

}  // namespace

void WriteWorldBody(BinaryStream& s, const WorldFileContent& content) {
    s.WritePadding(48);
    // The count takes one byte, so at most 255 configurations can be represented.
    s.WriteByte(static_cast<uint8_t>(content.configs.size()));
    s.WriteByte(content.longNames ? 1 : 0);
    s.WriteByte(content.lightsFile ? 1 : 0);
    s.WriteByte(0);
    for (const WorldFileConfig& c : content.configs) {
        // The longNames byte above announces this width; the two must agree or every later field
        // shifts.
        s.WriteFixedString(c.name, content.longNames ? 32 : 16);
        if (!content.lightsFile) c.path.Write(s);
        s.WriteShort(c.rotationRows);
        s.WriteShort(c.rotationColumns);
    }
    s.WriteInt(content.worldFlags);
    WriteMaterialTable(s, content.materials, content.materialFormat);
    s.WriteFloat(content.lightReference);
    s.WriteFloat(content.lightValue);
    s.WriteInt(static_cast<int32_t>(content.types.size()));
    for (const WorldFileType& t : content.types) WriteObjectType(s, t.type, t.modelBody);
    s.WriteInt(0);
    s.WriteInt(static_cast<int32_t>(content.conditions.size()));
    for (const ConditionsRecord& c : content.conditions) WriteConditions(s, c);
    s.WriteInt(static_cast<int32_t>(content.objects.size()));
    for (const auto& o : content.objects) WriteWorldObject(s, *o, content.version);
    s.WriteInt(static_cast<int32_t>(content.vertices.size()));
    for (const AreaVertex& v : content.vertices) {
        s.WriteInt(v.x);
        s.WriteInt(v.y);
    }
    s.WriteInt(static_cast<int32_t>(content.triangles.size()));
    for (const AreaTriangle& t : content.triangles) {
        for (int32_t v : t.vertex) s.WriteInt(v);
        s.WriteInt(t.area);
        s.WriteFloat(t.height);
    }
    for (const auto& c : content.startLightOn) s.WriteBytes(c, 4);
    // The colours are present only when bit 16 of the worldFlags written earlier is set. No count
    // precedes them.
    if (content.worldFlags & 16)
        for (const auto& c : content.objectColours) s.WriteBytes(c, 4);
    s.WriteInt(0);
    s.WriteInt(0);
    s.WriteFloat(content.crowdDensity);
    if (!content.lightsFile) WriteObjectLighting(s, content);
}

void WriteLightsBody(BinaryStream& s, const WorldFileContent& content) {
    for (const WorldFileConfig& c : content.configs) c.path.Write(s);
    WriteObjectLighting(s, content);
}

bool WriteWorldFile(const char* path, const WorldFileContent& content) {
    BinaryStream s;
    if (!s.Create(nullptr, path, "VQWORL", content.version)) return false;
    WriteWorldBody(s, content);
    return s.Close();
}

bool WriteLightsFile(const char* path, const WorldFileContent& content) {
    BinaryStream s;
    if (!s.Create(nullptr, path, "VQLGHT", content.version)) return false;
    WriteLightsBody(s, content);
    return s.Close();
}

bool WriteBuiltInObjectBlock(const char* path, const std::vector<const ObjectModel*>& kinds) {
    // Refused before the file is created, since the loop below would silently drop the extra
    // kinds.
    if (kinds.size() > static_cast<size_t>(BuiltInKindCount)) return false;
    BinaryStream s;
    if (!s.Create(nullptr, path, "QZTAXO", BuiltInBlockVersion)) return false;
    s.WriteInt(0);
    s.WriteInt(BuiltInKindCount);
    for (int i = 0; i < BuiltInKindCount; ++i) {
        // A short or null entry still fills its slot with a 0 flag, so a kind's position remains
        // its index.
        const ObjectModel* model = i < static_cast<int>(kinds.size()) ? kinds[i] : nullptr;
        s.WriteInt(model ? 1 : 0);
        if (model && !WriteObjectModel(s, *model, BuiltInBlockVersion, false)) {
            // A model that cannot be written abandons the stream instead of closing a partial
            // block.
            s.Discard();
            return false;
        }
    }
    return s.Close();
}
