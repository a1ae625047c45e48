// Object types: the world-file type record, the built-in kinds' constants and their block.
#include "world/object_type.h"

#include <cstring>
#include <strings.h>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "world/world.h"
#include "world/world_services.h"

BuiltInObjectBlock gBuiltInObjectBlock;

namespace {

std::vector<uint8_t> gBlockFileBytes;  // what gBuiltInObjectBlock points at once the file is read

}  // namespace

void ResetBuiltInObjectBlock() {
    // The block is reset before the bytes are released, so it never points at freed memory.
    gBuiltInObjectBlock = BuiltInObjectBlock{};
    gBlockFileBytes.clear();
    gBlockFileBytes.shrink_to_fit();
}

std::string BuiltInObjectBlockPath() { return std::string(gWorldDataFolder) + "/" + BuiltInBlockFile; }

namespace {

struct KindName {
    int index;
    const char* name;
};

const KindName KindNames[] = {
    {4, "Chalk Line"}, {5, "Chalk Line2"}, {6, "Chalk Ahead"}, {7, "Chalk Ahead2"}, {8, "Chalk Left"},
    {9, "Chalk Left2"}, {10, "Chalk Left3"}, {11, "Chalk Right"}, {12, "Chalk Right2"}, {13, "Chalk Right3"},
    {20, "Cone Red"}, {21, "Cone Red2"}, {22, "Cone Red3"}, {23, "Cone Blue"}, {24, "Cone Blue2"},
    {25, "Cone Green"}, {26, "Cone Green2"}, {27, "Cone Orange"}, {28, "Cone White"}, {29, "Cone Yellow"},
    {30, "Cone Yellow2"}, {40, "Cone Red Ptr"}, {41, "Cone Blue Ptr"}, {42, "Cone Green Ptr"},
    {43, "Cone Yellow Ptr"}, {48, "Tyre Single"}, {49, "Tyre Stack2"}, {50, "Tyre Stack3"}, {51, "Tyre Stack4"},
    {52, "Tyre Single Big"}, {53, "Tyre Stack2 Big"}, {54, "Tyre Stack3 Big"}, {55, "Tyre Stack4 Big"},
    {64, "Marker Curve L"}, {65, "Marker Curve R"}, {66, "Marker L"}, {67, "Marker R"}, {68, "Marker Hard L"},
    {69, "Marker Hard R"}, {70, "Marker L R"}, {71, "Marker R L"}, {72, "Marker S L"}, {73, "Marker S R"},
    {74, "Marker S2 L"}, {75, "Marker S2 R"}, {76, "Marker U L"}, {77, "Marker U R"}, {84, "Marker25"},
    {85, "Marker50"}, {86, "Marker75"}, {87, "Marker100"}, {88, "Marker125"}, {89, "Marker150"},
    {90, "Marker200"}, {91, "Marker250"}, {96, "Armco1"}, {97, "Armco3"}, {98, "Armco5"},
    {104, "Barrier Long"}, {105, "Barrier Red"}, {106, "Barrier White"}, {112, "Banner1"}, {113, "Banner2"},
    {120, "Ramp1"}, {121, "Ramp2"}, {128, "Speed Hump 10m"}, {129, "Speed Hump 6m"}, {136, "Post Green"},
    {137, "Post Orange"}, {138, "Post Red"}, {139, "Post White"}, {144, "Bale"}, {148, "Railing"},
    {160, "Sign Keep Left"}, {161, "Sign Keep Right"}, {168, "Sign Speed 80"}, {169, "Sign Speed 50"},
};

// Values in the order SetBuiltInKind copies them: movable class, the three contact constants, then
// the mass in kg.
struct KindConstants {
    int movableClass;
    float contact[3];
    float mass;
};

// The first matching range decides, so the order of the tests matters. Kinds 144 and 148 must be
// tested before the range below 160: 148 gets mass 20, while its neighbours such as 139 get 15.
// Indices without a name also receive the constants of their range.
KindConstants ConstantsOf(int index) {
    if (index < 20) return {0, {0, 0, 0}, 0};
    if (index < 48) return {2, {6000, 0.6f, 200}, 10};
    if (index < 64) return {2, {15000, 0.8f, 100}, 20};
    if (index < 96) return {2, {20000, 0.5f, 400}, 10};
    if (index < 136) return {1, {20000, 0.5f, 500}, 20};
    if (index == 144) return {2, {15000, 0.8f, 200}, 20};
    if (index == 148) return {2, {20000, 0.5f, 400}, 20};
    if (index < 160) return {2, {4000, 0.6f, 200}, 15};
    return {2, {20000, 0.5f, 400}, 15};
}

// A null result always goes with a failed stream, whether the reader is not installed or could not
// read the body. The callers therefore need to test only the pointer.
void* ReadModel(int modelKind, BinaryStream& s, int version) {
    if (!gWorldServices.readModel) {
        ShowMessageLine(MessageKind::Alarm, "Object models cannot be read");
        s.Fail();
        return nullptr;
    }
    void* model = gWorldServices.readModel(modelKind, s, version);
    if (!model) s.Fail();
    return model;
}

}  // namespace

const char* BuiltInKindName(int index) {
    for (const KindName& k : KindNames)
        if (k.index == index) return k.name;
    return nullptr;
}

// Leaves modelKind to the caller and only adds to the flags, so bits already set stay.
void SetBuiltInKind(ObjectType& type, void* model, int index) {
    KindConstants k = ConstantsOf(index);
    type.scale = 1.0f;
    type.movableClass = static_cast<uint8_t>(k.movableClass);
    for (int i = 0; i < 3; ++i) type.contact[i] = k.contact[i];
    type.mass = k.mass;
    type.builtIn = 1;
    type.model = model;
    // Kinds below 20 get the flat marking bit, the same one ReadObjectType sets for chalk by name.
    if (index < 20) type.flags |= 1;
}

const char* GetObjectTypeName(const ObjectType& type) {
    if (!type.model || type.modelKind > 1 || !gWorldServices.modelName) return nullptr;
    return gWorldServices.modelName(type.modelKind, type.model);
}

bool ReadObjectType(ObjectType& type, BinaryStream& s, int version) {
    type.modelKind = s.ReadByte();
    type.byte1 = s.ReadByte();
    type.flags = s.ReadByte();
    type.byte3 = s.ReadByte();
    type.scale = s.ReadFloat();
    for (float& c : type.contact) c = s.ReadFloat();
    type.mass = s.ReadFloat();
    // The two extra floats are dropped but bit 1 stays set. WriteObjectType sees the bit and
    // writes two zeros in their place, so the record keeps its layout.
    if (type.flags & 2) s.Skip(8);
    type.keptByte = s.ReadByte();
    type.movableClass = s.ReadByte();
    type.builtIn = s.ReadByte();
    type.pitBox = s.ReadByte();
    // Checked before modelKind is used, since after a failed read the value means nothing.
    if (!s.Ok()) return false;
    // Other model kinds have no body in the stream; the record ends here and is complete.
    if (type.modelKind > 1) return true;
    type.model = ReadModel(type.modelKind, s, version);
    if (!type.model) return false;
    const char* name = GetObjectTypeName(type);
    // Case is ignored. "pitbox" must match as a whole, while for chalk the first five letters are
    // enough, so "Chalk Left2" counts too. Only object models, kind 0, are flattened as well.
    if (name && (strcasecmp(name, "pitbox") == 0 || strncasecmp(name, "chalk", 5) == 0)) {
        type.flags |= 1;
        if (type.modelKind == 0 && gWorldServices.flattenModel) gWorldServices.flattenModel(type.model);
    }
    // The new name is that of built-in kind 40 apart from case.
    if (name && strcasecmp(name, "cone pointer") == 0 && gWorldServices.renameModel)
        gWorldServices.renameModel(type.modelKind, type.model, "cone red ptr");
    return s.Ok();
}

// Writes the fields in exactly the order ReadObjectType reads them; a change to one needs the same
// change to the other. The model bytes come last, and only for the kinds that ReadObjectType
// expects a body for.
void WriteObjectType(BinaryStream& s, const ObjectType& type, const std::vector<uint8_t>& modelBody) {
    const uint8_t head[4] = {type.modelKind, type.byte1, type.flags, type.byte3};
    s.WriteBytes(head, 4);
    s.WriteFloat(type.scale);
    for (float c : type.contact) s.WriteFloat(c);
    s.WriteFloat(type.mass);
    if (type.flags & 2) {
        s.WriteFloat(0.0f);
        s.WriteFloat(0.0f);
    }
    const uint8_t tail[4] = {type.keptByte, type.movableClass, type.builtIn, type.pitBox};
    s.WriteBytes(tail, 4);
    if (type.modelKind <= 1 && !modelBody.empty()) s.WriteBytes(modelBody.data(), modelBody.size());
}

// The drawable goes first, while the model still exists. Both pointers end as null, so a second
// call frees nothing twice.
void FreeObjectType(ObjectType& type) {
    FreeTypeRenderObject(type);
    if (type.model && gWorldServices.freeModel) gWorldServices.freeModel(type.modelKind, type.model);
    type.model = nullptr;
}

void FreeTypeRenderObject(ObjectType& type) {
    if (type.renderObject && gWorldServices.freeRenderObject) gWorldServices.freeRenderObject(type.renderObject);
    type.renderObject = nullptr;
}

// The types are filled in place as the block is read, so a failure halfway leaves the earlier
// kinds set and the later ones untouched.
bool ReadBuiltInObjectTypes(ObjectType* types) {
    if (!gBuiltInObjectBlock.data) {
        // A missing or empty file leaves no block held, so the next call tries the file again.
        if (!platform::ReadWholeFile(BuiltInObjectBlockPath(), gBlockFileBytes) || gBlockFileBytes.empty()) {
            gBlockFileBytes.clear();
            return false;
        }
        gBuiltInObjectBlock = {gBlockFileBytes.data(), gBlockFileBytes.size()};
    }
    BinaryStream s;
    int version = 0;
    s.OpenMemory(gBuiltInObjectBlock.data, gBuiltInObjectBlock.size, version);
    // Older versions are accepted and handed on to the model reader; only a version newer than
    // this constant is refused.
    if (s.Failed() || std::memcmp(gBuiltInObjectBlock.data, "QZTAXO", 6) != 0 || version > BuiltInBlockVersion)
        return false;
    s.ReadInt();
    int32_t count = s.ReadInt();
    if (count < 0 || !s.Ok()) return false;
    // Cut to the 192 places the caller provides, so a larger count cannot write past the end of
    // types.
    if (count > BuiltInKindCount) count = BuiltInKindCount;
    for (int i = 0; i < count; ++i) {
        int32_t present = s.ReadInt();
        if (!s.Ok()) return false;
        // An absent kind takes up only its flag. With the flags 0, 0, 0, 0, 1 the first model
        // belongs to kind 4, and types 0 to 3 stay as they were.
        if (present == 0) continue;
        void* model = ReadModel(0, s, version);
        // The bodies follow each other without a stored length, so after a failed one the start of
        // the next kind is unknown and reading must end.
        if (!model) return false;
        types[i].modelKind = 0;
        SetBuiltInKind(types[i], model, i);
    }
    return true;
}
