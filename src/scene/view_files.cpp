// Reading and writing the view files, with the defaults and the clamps of every value.
#include "scene/view_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/player_profile.h"
#include "core/window_subsystem.h"
#include "platform/system/files.h"
#include "world/world.h"

// Moves three sets of view settings between globals and small binary files. Every loader resets
// its global to defaults, reads into a local copy and copies that back once the stream reports Ok,
// so a failed open or short read leaves the defaults. Version checks choose which fields an older
// file holds, and readers and writers must keep the same field order. Car and stored view paths
// come from the current car code and loaded world, so a save has to run before those change.
StoredViews gStoredViews;
ScreenLayoutSettings gScreenLayouts[ScreenLayoutCount];

namespace {

constexpr const char* ViewSettingsPath = "data/misc/views.bin";
// The records stand 52 bytes apart in the file (at 12, 64 and 116); their named fields take 40 of them.
constexpr size_t ScreenRecordTail = 12;

// Older files held one more field of view or layout: it belongs to the triple-screen layout on a desktop at
// least 3.75 times as wide as it is high, else to the wide-screen one.
bool TripleDesktop() {
    int width = 0, height = 0;
    if (gWindowSubsystem.getDesktopSize) gWindowSubsystem.getDesktopSize(width, height);
    // A desktop 1080 high needs 4050 pixels of width: 5760 counts as triple, 3840 does not.
    // Without a size callback height stays 0 and the answer is false.
    return height > 0 && width >= static_cast<int>(std::lround(height * 3.75));
}

float Clamped(BinaryStream& s, float low, float high) { return s.ReadFloatClamped(low, high); }
// The values the file keeps unclamped; one that is not a number at all keeps its default.
float Finite(BinaryStream& s, float fallback) {
    const float v = s.ReadFloat();
    return std::isfinite(v) ? v : fallback;
}

// On false the path is left unwritten; loading then stays with the defaults and saving writes no
// file.
bool CarViewPath(char* path, size_t size) {
    if (!gCarViews.code[0] || !platform::IsSafeName(gCarViews.code)) return false;
    std::snprintf(path, size, "data/views/%s.cvw", gCarViews.code);
    return true;
}

// The configuration number follows the world name directly: world "abc" with configuration 2 gives
// data/views/abc2.tvw.
bool StoredViewPath(char* path, size_t size) {
    if (!gWorldPtr || !platform::IsSafeName(gWorldPtr->worldName)) return false;
    std::snprintf(path, size, "data/views/%s%d.tvw", gWorldPtr->worldName, gWorldPtr->currentConfig);
    return true;
}

// The record must hold usable defaults on entry, because fov and screenAngle fall back on what is
// already there.
void ReadScreenLayout(BinaryStream& s, ScreenLayoutSettings& r) {
    r.equalWidths = s.ReadByte();
    r.fullWidthExternal = s.ReadByte();
    s.Skip(2);
    r.leftScreens = std::clamp(s.ReadInt(), 0, 5);
    r.rightScreens = std::clamp(s.ReadInt(), 0, 5);
    s.Skip(4);
    r.fov = Finite(s, r.fov);
    r.bezel = Clamped(s, 0, 20);
    // Out-of-range sizes are pulled to the nearest limit, so a stored 0 becomes 1024.
    r.mainWidth = std::clamp(s.ReadInt(), 1024, 4096);
    r.sideWidth = std::clamp(s.ReadInt(), 1024, 4096);
    r.screenAngle = Finite(s, r.screenAngle);
    r.viewOffset = Clamped(s, -0.75f, 0.75f);
    s.Skip(ScreenRecordTail);
}

// Named fields and gaps come to 40 bytes and the tail to 12; a new field has to be taken out of
// the tail or the following records shift.
void WriteScreenLayout(BinaryStream& s, const ScreenLayoutSettings& r) {
    s.WriteByte(r.equalWidths);
    s.WriteByte(r.fullWidthExternal);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteInt(r.leftScreens);
    s.WriteInt(r.rightScreens);
    s.WriteInt(0);
    s.WriteFloat(r.fov);
    s.WriteFloat(r.bezel);
    s.WriteInt(r.mainWidth);
    s.WriteInt(r.sideWidth);
    s.WriteFloat(r.screenAngle);
    s.WriteFloat(r.viewOffset);
    s.WritePadding(ScreenRecordTail);
}

}  // namespace

bool HasCarViews() { return gCarViews.code[0] != 0; }

// The car code survives the reset because CarViewPath builds the file name from it.
void SetDefaultCarViews() {
    char code[4];
    std::memcpy(code, gCarViews.code, sizeof code);
    gCarViews = CarViewSettings{};
    std::memcpy(gCarViews.code, code, sizeof code);
}

void SwitchCarViews(const char* code) {
    // Zero filling and copying at most three characters keep the code terminated and make the
    // four-byte comparison exact.
    char next[4] = {};
    std::strncpy(next, code ? code : "", 3);
    if (std::memcmp(next, gCarViews.code, 4) == 0) return;
    // Must come before the new code is copied in, or the old car's settings would go into the new
    // car's file.
    SaveCarViews();
    // A null or short code ends here, with the previous car's code and views still in place.
    if (!code || std::strlen(code) < 3) return;
    std::memcpy(gCarViews.code, next, 4);
    LoadCarViews();
}

void LoadCarViews() {
    SetDefaultCarViews();
    char path[64];
    if (!CarViewPath(path, sizeof path)) return;
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(nullptr, path, "QZTCVW", version, CarViewFileVersion)) return;
    // Starting from the defaults gives sensible values to fields that the file's version lacks.
    CarViewSettings v = gCarViews;
    if (version >= 3) {
        v.customDraw = std::min<uint8_t>(s.ReadByte(), 2);
        s.Skip(3);
        v.clocksMode = std::min<uint8_t>(s.ReadByte(), 3);
        v.driverAndWheel = std::min<uint8_t>(s.ReadByte(), 2);
        v.mirrorMode = std::min<uint8_t>(s.ReadByte(), 3);
        v.accelerationShift = std::min<uint8_t>(s.ReadByte(), 1);
        if (version >= 5) {
            v.lookFunction = std::min<uint8_t>(s.ReadByte(), 3);
            s.Skip(3);
            v.fovSingle = Finite(s, v.fovSingle);
            if (version >= 7) {
                v.fovWide = Finite(s, v.fovWide);
                v.fovTriple = Finite(s, v.fovTriple);
            } else {
                // Versions 5 and 6 hold a single value here; the field not chosen keeps its
                // default.
                float& fov = TripleDesktop() ? v.fovTriple : v.fovWide;
                fov = Finite(s, fov);
            }
        }
        v.customOffset[0] = Clamped(s, -2, 2);
        v.customOffset[1] = Clamped(s, -3, 3);
        v.customOffset[2] = Clamped(s, -0.6f, 0.6f);
        v.customPitch = Finite(s, 0);
        v.customRotate = Finite(s, 0);
        // Version 6 put the mirror values ahead of the in-car ones and added the in-car offset.
        // Older files have pitch and rotation first, and version 3 ends before the in-car mirror
        // values.
        if (version >= 6) {
            v.customMirrorLateral = Clamped(s, 0, 0.4f);
            v.customMirrorVertical = Clamped(s, -0.02f, 0.1f);
            v.inCarOffset[0] = Clamped(s, -0.05f, 0.05f);
            v.inCarOffset[1] = Clamped(s, 0, 0.2f);
            v.inCarOffset[2] = Clamped(s, -0.05f, 0.05f);
            v.inCarPitch = Finite(s, 0);
            v.inCarRotate = Finite(s, 0);
            v.inCarMirrorLateral = Clamped(s, 0, 0.4f);
            v.inCarMirrorVertical = Clamped(s, 0, 0.1f);
        } else {
            v.inCarPitch = Finite(s, 0);
            v.inCarRotate = Finite(s, 0);
            v.customMirrorLateral = Finite(s, 0);
            v.customMirrorVertical = Finite(s, 0);
            if (version >= 4) {
                v.inCarMirrorLateral = Finite(s, 0);
                v.inCarMirrorVertical = Finite(s, 0);
            }
        }
    }
    // A file cut short keeps the defaults rather than half of its values.
    if (s.Ok()) gCarViews = v;
    s.Close();
}

void SaveCarViews() {
    if (!gCarViews.changed) return;
    gCarViews.changed = 0;
    char path[64];
    if (!CarViewPath(path, sizeof path)) return;
    platform::CreateFolder("data/views");
    BinaryStream s;
    if (!s.Create(nullptr, path, "QZTCVW", CarViewFileVersion)) return;
    const CarViewSettings& v = gCarViews;
    s.WriteByte(v.customDraw);
    s.WriteByte(0);
    // The reader skips the three bytes after customDraw, this one included.
    s.WriteByte(1);
    s.WriteByte(0);
    s.WriteByte(v.clocksMode);
    s.WriteByte(v.driverAndWheel);
    s.WriteByte(v.mirrorMode);
    s.WriteByte(v.accelerationShift);
    s.WriteByte(v.lookFunction);
    for (int i = 0; i < 3; ++i) s.WriteByte(0);
    // The list order is the file format: 17 floats, 68 bytes, in the sequence LoadCarViews reads
    // for version 7.
    for (float f : {v.fovSingle, v.fovWide, v.fovTriple, v.customOffset[0], v.customOffset[1], v.customOffset[2],
                    v.customPitch, v.customRotate, v.customMirrorLateral, v.customMirrorVertical, v.inCarOffset[0],
                    v.inCarOffset[1], v.inCarOffset[2], v.inCarPitch, v.inCarRotate, v.inCarMirrorLateral,
                    v.inCarMirrorVertical})
        s.WriteFloat(f);
    s.Close();
}

// Emptying a slot counts as a change, so the next save writes it; a slot out of range is ignored.
void ClearStoredView(int slot) {
    if (slot < 0 || slot >= StoredViewCount) return;
    gStoredViews.slots[slot] = StoredView{};
    gStoredViews.changed = 1;
}

// This also resets the changed flag, so a cleared set does not overwrite the file by itself.
void ClearStoredViews() { gStoredViews = StoredViews{}; }

void LoadStoredViews() {
    ClearStoredViews();
    char path[96];
    if (!StoredViewPath(path, sizeof path)) return;
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(nullptr, path, "QZTTVW", version, StoredViewFileVersion)) return;
    s.Skip(1);
    // A count of 14 is cut to ten; with a count of 3 the other seven slots stay empty.
    const int count = std::min<int>(s.ReadByte(), StoredViewCount);
    s.Skip(2);
    StoredViews read;
    // Slots are read as raw bytes, so the layout of StoredView is the file format.
    for (int i = 0; i < count; ++i) s.ReadBlock(&read.slots[i], sizeof(StoredView));
    // Copying the slots alone leaves the changed flag at 0, as freshly loaded views need no
    // saving.
    if (s.Ok()) std::memcpy(gStoredViews.slots, read.slots, sizeof read.slots);
    s.Close();
}

// The slots are emptied at the end whether or not a file was written; to go on using them, call
// LoadStoredViews again.
void SaveStoredViews() {
    char path[96];
    if (gStoredViews.changed && StoredViewPath(path, sizeof path)) {
        platform::CreateFolder("data/views");
        BinaryStream s;
        if (s.Create(nullptr, path, "QZTTVW", StoredViewFileVersion)) {
            s.WriteByte(0);
            s.WriteByte(StoredViewCount);
            s.WriteByte(0);
            s.WriteByte(0);
            s.WriteBytes(gStoredViews.slots, sizeof gStoredViews.slots);
            s.Close();
        }
    }
    ClearStoredViews();
}

void SetDefaultViewSettings() {
    for (ScreenLayoutSettings& r : gScreenLayouts) r = ScreenLayoutSettings{};
    const bool regional = gProfile.driverPosition != 0;
    // One row per layout: no side screens, one side screen (right when driverPosition is nonzero,
    // else left), and one on both sides with a narrower view.
    const struct {
        int left, right;
        float fov;
    } defaults[ScreenLayoutCount] = {{0, 0, 90}, {regional ? 0 : 1, regional ? 1 : 0, 90}, {1, 1, 60}};
    for (int i = 0; i < ScreenLayoutCount; ++i) {
        ScreenLayoutSettings& r = gScreenLayouts[i];
        r.equalWidths = 1;
        r.leftScreens = defaults[i].left;
        r.rightScreens = defaults[i].right;
        r.fov = defaults[i].fov;
        r.mainWidth = r.sideWidth = 1024;
        r.screenAngle = 30;
    }
}

void LoadViewSettings() {
    SetDefaultViewSettings();
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(nullptr, ViewSettingsPath, "QZTVSF", version, ViewSettingsFileVersion)) return;
    if (version >= 1) {
        ScreenLayoutSettings read[ScreenLayoutCount];
        // Copies the defaults in first, since ReadScreenLayout falls back on them.
        std::copy(gScreenLayouts, gScreenLayouts + ScreenLayoutCount, read);
        s.Skip(4);
        ReadScreenLayout(s, read[LayoutSingle]);
        if (version >= 2) {
            ReadScreenLayout(s, read[LayoutWide]);
            ReadScreenLayout(s, read[LayoutTriple]);
        } else {
            // A version 1 file has two records; the second goes to the layout that suits this
            // desktop and the other keeps its defaults.
            ReadScreenLayout(s, read[TripleDesktop() ? LayoutTriple : LayoutWide]);
        }
        if (s.Ok()) std::copy(read, read + ScreenLayoutCount, gScreenLayouts);
    }
    s.Close();
}

void SaveViewSettings() {
    platform::CreateFolder("data/misc");
    BinaryStream s;
    if (!s.Create(nullptr, ViewSettingsPath, "QZTVSF", ViewSettingsFileVersion)) return;
    s.WriteInt(0);
    // The array order, single, wide, triple, is the record order a version 2 file is read in.
    for (const ScreenLayoutSettings& r : gScreenLayouts) WriteScreenLayout(s, r);
    s.Close();
}
