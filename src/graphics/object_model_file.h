// 3D object files ("VQEOBJ", version at most 251) and the object bodies that other files embed.
// Every count and index of a body is checked before use; a body that fails leaves the model empty.
#pragma once

#include <cstddef>

#include "graphics/object_model.h"

class BinaryStream;
struct Screen;

constexpr const char* ObjectFileId = "VQEOBJ";
constexpr int ObjectFileVersion = 251;

// What the reader takes from the rest of the program while it reads.
struct ObjectModelReadContext {
    char carCode[4];              // the current car's three-character code: prefix of car-specific textures
    char familyCodes[6][3];       // two-letter car family codes selecting light-name conversions 1 to 6
    void (*substituteAdTexture)(char* name, size_t size);  // the loaded world's advertising variants, or none
};
extern ObjectModelReadContext gObjectModelRead;  // lives for the program; the car and world loaders set it
void ResetObjectModelReadContext();

// Texture names of the kind-2 correction of old files; content names of our own cars.
constexpr const char* RimMakerSurfaceName = "rimlogo";
constexpr const char* RimMakerTextureName = "s_rimlogo";

constexpr size_t ObjectGroupBytes = 16;  // one group row entry in a file
// One group entry (colour, flag byte, name, mapping index); the stream's failure flag tells whether it was there.
void ReadObjectGroup(BinaryStream& stream, ObjectGroup& group);
void WriteObjectGroup(BinaryStream& stream, const ObjectGroup& group);

// Reads one body and its children. wheelMode 2 enables the wheel defaults; familyCode (two letters or none)
// selects the light-name conversion. False when the body is short or a count or index is out of range.
bool ReadObjectModel(ObjectModel& model, BinaryStream& stream, int version, bool ignoreOrientation, int wheelMode,
                     bool partNames, const char* familyCode);
// Opens a 3D object file and reads it with part names; failures are shown over the screen (may be none).
bool LoadObjectModel(ObjectModel& model, Screen* screen, const char* path, bool ignoreOrientation,
                     const char* familyCode);

// The inverse of the reader: writes one body (and its children) as ReadObjectModel expects it. A count beyond
// what the reader accepts (or a group table that does not hold rows x columns) writes nothing and fails the
// stream; indices are written as they stand.
bool WriteObjectModel(BinaryStream& stream, const ObjectModel& model, int version, bool partNames);
// Writes a whole 3D object file with part names; false when the file could not be written.
bool SaveObjectModel(const ObjectModel& model, Screen* screen, const char* path, int version = ObjectFileVersion);
