// Object types: one model placed many times. A world may hold the 192 built-in kinds (cones, tyres, chalk,
// markers...) in indices 0..191 ahead of its own types; layouts place only built-in kinds.
// Contact constants and masses go to the rigid body of each movable instance (mass in kilograms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BinaryStream;

constexpr int BuiltInKindCount = 192;

struct ObjectType {
    uint8_t modelKind = 0;  // 0 object model, 1 solid hull, other: no model
    uint8_t byte1 = 0;      // kept
    uint8_t flags = 0;      // bit 0 flat marking; bit 1 only in the file (two extra floats)
    uint8_t byte3 = 0;      // kept
    float scale = 0.0f;
    float contact[3] = {};  // the first and third combine by the smaller; the second scales friction
    float mass = 0.0f;      // kg
    uint8_t keptByte = 0;
    uint8_t movableClass = 0;  // 0 static, 1 movable, 2 movable and light
    uint8_t builtIn = 0;       // 1 for built-in kinds; marks world types to be replaced while converting
    uint8_t pitBox = 0;
    uint8_t colourVariant = 0;  // conversion only: the colour an object takes when re-pointed to this type
    void* model = nullptr;      // owned through the model hooks
    void* renderObject = nullptr;  // drawable of moved instances, made by the graphics engine on first need
};

// One world-file type record; false (stream failed) when it cannot be read, including a model body with no
// model reader installed.
bool ReadObjectType(ObjectType& type, BinaryStream& s, int version);
// The inverse; modelBody holds the model's bytes as its own writer made them (empty for no model).
void WriteObjectType(BinaryStream& s, const ObjectType& type, const std::vector<uint8_t>& modelBody);
void FreeObjectType(ObjectType& type);
void FreeTypeRenderObject(ObjectType& type);  // the model stays
const char* GetObjectTypeName(const ObjectType& type);  // null without a model

// Constants and name of a built-in kind; the name is null for an unused index.
void SetBuiltInKind(ObjectType& type, void* model, int index);
const char* BuiltInKindName(int index);

// The program's block of built-in kind models (ID "QZTAXO", version 251): a spare int, the kind count, then per
// kind an int present flag and, when set, an object model body. The content generator writes it to
// data/misc/objects.qzt; the world reads it from there on first use.
constexpr int BuiltInBlockVersion = 251;
constexpr char BuiltInBlockFile[] = "misc/objects.qzt";  // under the world's data folder
struct BuiltInObjectBlock {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
extern BuiltInObjectBlock gBuiltInObjectBlock;  // the file's bytes once read; tests may set their own
void ResetBuiltInObjectBlock();                 // forgets the block, so the next use reads the file again
std::string BuiltInObjectBlockPath();
// Fills types[0..191] from the block (read from its file when none is held): each present kind gets its model
// and constants. False when the block is missing or unreadable (the kinds read so far are kept).
bool ReadBuiltInObjectTypes(ObjectType* types);
