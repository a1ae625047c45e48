// Layouts: a user's extra objects on a track (cones, tyres, signs... of the built-in kinds), route objects (a
// start position, a finish line, up to three checkpoints) and markers. This part packs and places them, keeps
// the marker table and the layout route, and reads and writes layout files. Streaming them through the packet
// loop belongs to the network side (net/layout_packets.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/binary_stream.h"
#include "world/layout_records.h"

class World;
class PlacedObject;

constexpr int LayoutFileVersion = 251;
constexpr int OldestLayoutFileVersion = 246;
constexpr char LayoutFileId[] = "QZTLYT";

// Roles of a record or a placed layout object.
enum LayoutRole : int {
    RoleObject = 0,
    RoleStart = 1,
    RoleFinish = 2,
    RoleCheckpoint1 = 3,
    RoleCheckpoint2 = 4,
    RoleCheckpoint3 = 5,
};
const char* LayoutRoleName(int role);

// Outgoing remove packet of an add: records that could not be placed properly are collected in it. Its count
// byte (packet[1]) of 254 (a move) or 255 (an add) asks only to validate.
struct LayoutReply {
    uint8_t packet[4 + LayoutRecordSize * LayoutChunkRecords] = {46, 0, 0, 2};
    bool ValidateOnly() const { return packet[1] >= 254; }
    int Count() const { return ValidateOnly() ? 0 : packet[1]; }
    bool Add(const LayoutObjectRecord& record);  // false when full
};

// What the layout code asks of the rest of the program; each hook may stay empty.
struct LayoutServices {
    uint32_t (*hostOptionWord)() = nullptr;           // bit 0x200: no warning for a track without checkpoints
    void (*startPositionSet)() = nullptr;             // the qualifying minutes and the automatic-kick check to 0
    // The layout editor's pending list: the world treats objects whose key is in it as absent.
    bool (*isPending)(const LayoutObjectRecord& key) = nullptr;
};
extern LayoutServices gLayoutServices;

// Records and placed objects.
void PackLayoutObject(LayoutObjectRecord& out, const PlacedObject& object);
uint8_t PackLayoutHeading(float heading);
float UnpackLayoutHeading(uint8_t byte);
// Position (16.16), height (m) and angles of a record, dropped onto the surface under it; false when no
// surface was found (the stored height is kept).
bool UnpackLayoutObject(const World& world, const LayoutObjectRecord& record, FixedVec3& position, float& height,
                        float& heading, float& pitch, float& roll);
bool GetLayoutObjectPosition(const World& world, const LayoutObjectRecord& record, FixedVec3& position,
                             float& heading);
LayoutObjectRecord GetLayoutObjectKey(const LayoutObjectRecord& record);  // X, Y and object index only
int GetLayoutObjectRole(const PlacedObject& object);
int GetLayoutRecordRole(const LayoutObjectRecord& record, int* width = nullptr);

// The plain object a record would place (its kind, colour, place on the ground and angles), not added to the
// world, so that it can be shown before it is placed; false for a start, finish, checkpoint or circle, or a kind
// the world has no built-in type for.
bool MakeLayoutPreviewObject(const World& world, const LayoutObjectRecord& record, PlacedObject& out);

int FindLayoutObject(const World& world, const LayoutObjectRecord& record);  // object index or -1
bool IsLayoutObjectPending(const PlacedObject& object);

// Editing. Without a reply nothing is reported and nothing refused for a missing surface.
int AddLayoutObject(World& world, const LayoutObjectRecord& record, LayoutReply* reply, bool& startAdded,
                    bool& routeChanged);
int AddLayoutMarker(World& world, const LayoutObjectRecord& record, LayoutReply* reply, int index = -1);
void RemoveLayoutObject(World& world, const LayoutObjectRecord& record, bool& routeChanged);
int CountActiveMarkers(const World& world);
void FreeLayoutMarkers(World& world);
// Figures of the markers that show a person (made once the human system is there).
void MakeLayoutMarkerPeople(World& world);

// The route.
void ResetLayoutRoute(World& world);
void BuildLayoutRoute(World& world);
void ReportLayoutRouteProblem(const World& world);
bool LayoutHasStartPosition(const World& world);
bool LayoutRoleExists(const World& world, int role);

// Files. Layout file names go through the program's safe-name check before they become paths.
struct LayoutFileState {
    std::string name;          // the current layout's name
    bool named = false;
    BinaryStream stream;       // the layout being read while records remain
    int version = 0;
    int recordsToSend = 0;
    int pendingLaps = 1;       // race length byte of the layout
    bool scaled = true;        // flags bit 0: positions in the current scale
    int conversionGroup = -1;  // built-in group whose old indices are converted; -1 none
};
extern LayoutFileState gLayoutFile;

bool LayoutPathFor(const char* name, char* out, size_t size, bool training = false);
// Writes the current layout as data/layout/<name>.lyt; laps is the race length byte stored with it.
bool SaveLayout(World& world, const char* name, int laps, Screen* screen = nullptr);
bool WriteEmptyLayout(const char* path, int laps = 1);
void WriteLayoutObjects(const World& world, BinaryStream& stream, bool sorted);
// The current layout as a whole body: count, laps, flags and the records, sorted by kind or in the world's own
// order (which a replay keeps, so the objects are added back as they were).
void WriteLayoutBody(const World& world, BinaryStream& stream, int laps, bool sorted);
// Opens data/layout/<name>.lyt for streaming: header, count, laps and flags are read; the name is kept unless
// it is the track's default layout ("<track code>_"). False (nothing open) for a missing or refused file.
bool OpenLayoutFile(const World& world, const char* name, const char* trackCode);
void CloseLayoutFile();
bool ReadLayoutRecord(BinaryStream& stream, LayoutObjectRecord& record);
// Converts a record as the file's flags ask (scale and old object indices).
void ConvertLayoutRecord(LayoutObjectRecord& record, bool scaled, int conversionGroup);
// Reads a whole layout body after its header: count, laps (into *lapsOut when setLaps), flags, the records;
// with add they are added. The number of records, or -1 when the stream is refused (nothing added then).
int ReadLayoutObjects(World& world, BinaryStream& stream, int version, bool setLaps, bool add, int* lapsOut = nullptr);
bool LoadTrainingLayout(World& world, const char* name);
// "data/layout/<track code>_*.lyt"
void FormatLayoutPrefix(char* out, size_t size, const char* trackCode);
void ClearLayoutName();
