// Layout files (data/layout/<name>.lyt, training layouts in data/training): header "QZTLYT", a record count,
// the race length byte, the flags byte and the 8-byte records. Every count is checked before records are used.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/world_services.h"

// Reads, converts and writes layout bodies, with gLayoutFile as the state that outlasts a call.
// OpenLayoutFile leaves its stream just past the body's four header fields' bytes, ready for
// records to be taken one by one, while ReadLayoutObjects consumes a whole body from a stream the
// caller owns. Both refuse a bad count first. Saving runs the other way: SaveLayout builds the
// path, writes the header and lets WriteLayoutBody add counts, flags and records. The remembered
// name changes only once an open, save or training load has got past its checks, or is cleared.
LayoutFileState gLayoutFile;

namespace {

constexpr size_t LayoutNameField = 32;
// Separate bits of the flags byte, tested on their own: 3 means current scale and built-in kinds,
// so neither conversion is needed.
constexpr uint8_t FlagCurrentScale = 1, FlagBuiltInKinds = 2;
// Our track groups were never rescaled and carry no table of old object indices (the mechanism stays).
constexpr int RescaledTrackGroup = -1;
constexpr double OldScale = 0.927;

struct IndexConversion {
    uint8_t oldIndex, newIndex, flags, headingAdd;
};

// Old layout object indices per built-in track group: none of our groups has any.
bool FindConversion(int group, uint8_t oldIndex, IndexConversion& out) {
    (void)group;
    (void)oldIndex;
    (void)out;
    return false;
}

// Replaces index and flags and adds a turn to the heading when a conversion is found; the heading
// byte wraps at 256, so 200 plus 100 gives 44.
void ConvertLayoutRecordIndex(LayoutObjectRecord& r, int group) {
    IndexConversion c{};
    if (FindConversion(group, r.index, c)) {
        r.index = c.newIndex;
        r.flags = c.flags;
        r.heading = uint8_t(r.heading + c.headingAdd);
        return;
    }
    // Without a conversion the record is kept with index 0 rather than dropped, so the number of
    // records read still matches the file's count.
    char text[48];
    std::snprintf(text, sizeof text, "COULD NOT CONVERT OBJECT (%d)", int(r.index));
    ShowMessageLine(MessageKind::Alarm, "%s", text);
    r.index = 0;
}

// Rounds to nearest before limiting, with halves away from zero: 100 becomes 92.7 and then 93. The
// limits are applied to the long, before the narrowing to int8_t could wrap.
int8_t ScaleByte(int v, int lo, int hi) {
    const long s = std::lround(v * OldScale);
    return int8_t(s < lo ? lo : s > hi ? hi : s);
}

// The track's default layout counts as unnamed: with track code "AB1", both "AB1_" and "ab1_"
// clear the name. A null track code skips that test and keeps the name as given.
void RememberName(const char* name, const char* trackCode) {
    char defaultName[16];
    std::snprintf(defaultName, sizeof defaultName, "%s_", trackCode ? trackCode : "");
    if (trackCode && strcasecmp(name, defaultName) == 0) {
        ClearLayoutName();
        return;
    }
    gLayoutFile.name = name;
    gLayoutFile.named = true;
}

// The flags of a file being read decide its conversions.
void TakeFlags(const World& world, uint8_t flags, bool withGroup) {
    gLayoutFile.scaled = (flags & FlagCurrentScale) != 0;
    if (!withGroup) return;
    // Group -1 makes ConvertLayoutRecord leave the record alone, whatever its scale bit says.
    gLayoutFile.conversionGroup = (flags & FlagBuiltInKinds) ? -1 : FindTrackIndex(world.worldName);
}

}  // namespace

bool LayoutPathFor(const char* name, char* out, size_t size, bool training) {
    if (!name || !platform::IsSafeName(name, LayoutNameField)) return false;
    int n = training ? std::snprintf(out, size, "data/training/%s.lyt", name)
                     : std::snprintf(out, size, gHostOptions.lytSaveTemplate, name);
    // snprintf returns the length it wanted, so a result equal to size already means the ending
    // was cut off; such a path is refused, though out has been written.
    return n > 0 && size_t(n) < size;
}

void ConvertLayoutRecord(LayoutObjectRecord& r, bool scaled, int conversionGroup) {
    if (!scaled && conversionGroup >= 0 && conversionGroup == RescaledTrackGroup) {
        r.x = int16_t(std::lround(r.x * OldScale));
        r.y = int16_t(std::lround(r.y * OldScale));
        r.z = ScaleByte(r.z, -128, 127);
    }
    // Only records with zero flags and an index below LayoutMarkerIndex are converted, so markers
    // keep their index.
    if (conversionGroup >= 0 && r.index < LayoutMarkerIndex && r.flags == 0) ConvertLayoutRecordIndex(r, conversionGroup);
}

// On a short read the caller's record stays untouched, because the bytes go through a local buffer
// first.
bool ReadLayoutRecord(BinaryStream& stream, LayoutObjectRecord& record) {
    uint8_t bytes[LayoutRecordSize];
    stream.ReadBytes(bytes, sizeof bytes);
    if (!stream.Ok()) return false;
    record = LayoutObjectRecord::FromBytes(bytes);
    return true;
}

void WriteLayoutObjects(const World& world, BinaryStream& s, bool sorted) {
    // Layout objects are the tail of world.objects: with 500 objects, 20 of them from the layout,
    // the walk starts at 480. A negative count is treated as none.
    const int first = int(world.objects.size()) - std::max(world.layoutObjectCount, 0);
    std::vector<const PlacedObject*> order;
    std::vector<bool> written(world.objects.size(), false);
    if (sorted) {
        // Groups by type index while keeping world order inside a group: types 2, 0, 2 come out as
        // 0, 2, 2.
        for (int type = 0; type < int(world.types.size()); ++type)
            for (int i = first; i < int(world.objects.size()); ++i) {
                const WorldObject& o = *world.objects[size_t(i)];
                if (o.GetKind() != KindPlaced || static_cast<const PlacedObject&>(o).typeIndex != type) continue;
                order.push_back(static_cast<const PlacedObject*>(&o));
                written[size_t(i)] = true;
            }
    }
    // Unsorted output takes everything here. Sorted output picks up placed objects whose type
    // index matched no entry in world.types, so the number written still equals the count
    // WriteLayoutBody stored.
    for (int i = first; i < int(world.objects.size()); ++i) {
        const WorldObject& o = *world.objects[size_t(i)];
        if (!written[size_t(i)] && o.GetKind() == KindPlaced) order.push_back(static_cast<const PlacedObject*>(&o));
    }
    uint8_t bytes[LayoutRecordSize];
    for (const PlacedObject* p : order) {
        LayoutObjectRecord r;
        PackLayoutObject(r, *p);
        r.ToBytes(bytes);
        s.WriteBytes(bytes, sizeof bytes);
    }
    for (const LayoutMarker& m : world.layout.markers) {
        m.record.ToBytes(bytes);
        s.WriteBytes(bytes, sizeof bytes);
    }
}

void WriteLayoutBody(const World& world, BinaryStream& s, int laps, bool sorted) {
    // The count precedes the records, so it must be worked out with the same range and kind test
    // as WriteLayoutObjects, plus one per marker. Change both together, or readers will expect the
    // wrong number of records.
    int count = 0;
    const int first = int(world.objects.size()) - std::max(world.layoutObjectCount, 0);
    for (int i = first; i < int(world.objects.size()); ++i)
        if (world.objects[size_t(i)]->GetKind() == KindPlaced) ++count;
    count += int(world.layout.markers.size());
    s.WriteShort(count);
    s.WriteByte(uint8_t(laps));
    s.WriteByte(uint8_t(FlagCurrentScale | ((world.worldFlags & 16) ? FlagBuiltInKinds : 0)));
    WriteLayoutObjects(world, s, sorted);
}

bool SaveLayout(World& world, const char* name, int laps, Screen* screen) {
    char path[128];
    if (!LayoutPathFor(name, path, sizeof path)) {
        ShowMessageLine(MessageKind::Alarm, "Invalid layout name");
        return false;
    }
    if (const char* slash = std::strrchr(path, '/')) platform::CreateFolder(std::string(path, size_t(slash - path)));
    BinaryStream s;
    if (!s.Create(screen, path, LayoutFileId, LayoutFileVersion)) return false;
    WriteLayoutBody(world, s, laps, true);
    // Success is reported, and the name taken over, only after Close succeeds; a failed save
    // leaves the earlier name in place.
    if (!s.Close()) {
        ShowMessageLine(MessageKind::Alarm, "Could not save layout");
        return false;
    }
    gLayoutFile.name = name;
    gLayoutFile.named = true;
    return true;
}

bool WriteEmptyLayout(const char* path, int laps) {
    BinaryStream s;
    if (!s.Create(nullptr, path, LayoutFileId, LayoutFileVersion)) return false;
    // Same field order as WriteLayoutBody, with a count of zero and no records after the flags.
    s.WriteShort(0);
    s.WriteByte(uint8_t(laps));
    s.WriteByte(FlagCurrentScale | FlagBuiltInKinds);
    return s.Close();
}

void CloseLayoutFile() {
    if (gLayoutFile.stream.IsOpen()) gLayoutFile.stream.Close();
    gLayoutFile.recordsToSend = 0;
}

bool OpenLayoutFile(const World& world, const char* name, const char* trackCode) {
    // The previous file is dropped before the new name is even checked, so a failed open also ends
    // any streaming in progress.
    CloseLayoutFile();
    char path[128];
    if (!LayoutPathFor(name, path, sizeof path)) return false;
    int version = 0;
    BinaryStream& s = gLayoutFile.stream;
    if (!s.OpenRead(nullptr, path, LayoutFileId, version, LayoutFileVersion)) return false;
    if (version < OldestLayoutFileVersion) {
        s.Close();
        return false;
    }
    gLayoutFile.version = version;
    const int count = s.ReadUShort();
    const int laps = s.ReadByte();
    const uint8_t flags = s.ReadByte();
    // The records must all be there: a count beyond the file is refused before anything is streamed.
    if (!s.Ok() || !s.CheckCount(uint32_t(count), MaxLayoutObjects + MaxLayoutMarkers, LayoutRecordSize)) {
        ShowMessageLine(MessageKind::Alarm, "File failed header check :");
        s.Close();
        return false;
    }
    RememberName(name, trackCode);  // a refused file leaves the current layout's name alone
    gLayoutFile.recordsToSend = count;
    // A stored race length of 0 is raised to 1.
    gLayoutFile.pendingLaps = laps < 1 ? 1 : laps;
    TakeFlags(world, flags, true);
    // With no records to stream there is nothing left to read, so the file is closed at once and
    // the call still succeeds.
    if (count == 0) s.Close();
    return true;
}

// The stream must stand just after the file header and is left open for the caller. With add false
// the records are still read and converted, but the world is unchanged.
int ReadLayoutObjects(World& world, BinaryStream& s, int version, bool setLaps, bool add, int* lapsOut) {
    (void)version;
    const int count = s.ReadUShort();
    const int laps = s.ReadByte();
    const uint8_t flags = s.ReadByte();
    if (!s.Ok() || !s.CheckCount(uint32_t(count), MaxLayoutObjects + MaxLayoutMarkers, LayoutRecordSize)) {
        ShowMessageLine(MessageKind::Alarm, "File failed header check :");
        return -1;
    }
    if (setLaps && lapsOut) *lapsOut = laps;
    const bool scaled = (flags & FlagCurrentScale) != 0;
    // setLaps also governs index conversion: without it the group is -1 and records keep their
    // indices even if the built-in flag is clear.
    const int group = setLaps && !(flags & FlagBuiltInKinds) ? FindTrackIndex(world.worldName) : -1;
    bool routeChanged = false;
    for (int i = 0; i < count; ++i) {
        LayoutObjectRecord r;
        if (!ReadLayoutRecord(s, r)) return -1;
        ConvertLayoutRecord(r, scaled, group);
        bool startAdded = false;
        if (add) AddLayoutObject(world, r, nullptr, startAdded, routeChanged);
    }
    // The flag gathers over all records, so the route is built once from the complete set instead
    // of after each object.
    if (add && routeChanged) BuildLayoutRoute(world);
    return count;
}

bool LoadTrainingLayout(World& world, const char* name) {
    char path[128];
    BinaryStream s;
    int version = 0;
    // Tested left to right: the file is opened only with a valid path, and version is compared
    // only after OpenRead has succeeded.
    if (!LayoutPathFor(name, path, sizeof path, true) ||
        !s.OpenRead(nullptr, path, LayoutFileId, version, LayoutFileVersion) || version < OldestLayoutFileVersion) {
        ClearLayoutName();
        return false;
    }
    int laps = 0;
    const int read = ReadLayoutObjects(world, s, version, true, true, &laps);
    s.Close();
    if (read < 0) {
        ClearLayoutName();
        return false;
    }
    gLayoutFile.pendingLaps = laps;
    gLayoutFile.name = name;
    gLayoutFile.named = true;
    return true;
}

void FormatLayoutPrefix(char* out, size_t size, const char* trackCode) {
    std::snprintf(out, size, gHostOptions.lytListTemplate, trackCode);
}

void ClearLayoutName() {
    gLayoutFile.name.clear();
    gLayoutFile.named = false;
}
