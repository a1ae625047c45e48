// Reading and writing the path line file of the selected configuration.
#include "race/path_lines.h"

#include <algorithm>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "race/ai_knowledge.h"
#include "race/race_services.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_limits.h"
#include "world/world_services.h"

// Keeps the lap path's display lines in a file per track code, and supplies them from elsewhere
// when no file fits. LoadPathLineInfo, reached through the hook that InstallPathLineLoader sets,
// takes a file only if it matches the path's node count and otherwise falls back to default lines.
// SavePathLineInfo writes the same layout back, and SetPathLinesFromOffsets derives lines from AI
// knowledge instead. This flag marks lines that still need saving.
bool gPathLinesChanged = false;

namespace {

// Gives null unless the path has nodes and bit 0 of its flags set, so loading, saving and deriving
// all leave other paths alone.
TrackPath* ClosedLapPath(World& world) {
    TrackPath* p = world.lapPath;
    return p && (p->flags & 1) && !p->nodes.empty() ? p : nullptr;
}

void SetDefaultLines(TrackPath& path) {
    for (PathNode& n : path.nodes)
        for (int k = 0; k < 3; ++k) {
            // Gives offsets -1, 0 and 1 for k = 0, 1 and 2.
            n.display[k].offset = float(k - 1);
            n.display[k].intensity = 0;
        }
}

}  // namespace

std::string MakePathLineFileName(const World& world) {
    char code[16];
    FormatWorldTrackCode(world, code, sizeof code);
    return std::string("data/knw/") + code + ".trs";
}

void LoadPathLineInfo(World& world) {
    if (!world.CurrentConfig()) return;
    TrackPath* path = ClosedLapPath(world);
    if (!path) return;
    BinaryStream s;
    int version = 0;
    const std::string name = MakePathLineFileName(world);
    if (s.Open(name.c_str(), PathLineFileId, version, PathLineFileVersion) == nullptr) {
        const uint32_t count = s.ReadUInt();
        // Each node takes 24 bytes, three pairs of 4-byte floats. Checking the count and the
        // remaining bytes first keeps a damaged count from sizing the vector below.
        if (s.Ok() && count == path->nodes.size() && uint64_t(count) * 24 <= s.Remaining()) {
            // Values are gathered here and checked before any node is touched, so a bad file
            // cannot leave the path half overwritten.
            std::vector<float> values(size_t(count) * 6);
            // An offset is metres across the track and must keep its point in the world; an intensity is a
            // finite number. A file with any other value is unreadable.
            for (float& v : values) v = s.ReadFloat();
            const bool usable = std::all_of(values.begin(), values.end(), [](float v) { return WorldFigure(v); });
            if (s.Ok() && usable) {
                for (uint32_t i = 0; i < count; ++i)
                    for (int k = 0; k < 3; ++k) {
                        path->nodes[i].display[k].offset = values[i * 6 + k * 2];
                        path->nodes[i].display[k].intensity = values[i * 6 + k * 2 + 1];
                    }
                return;
            }
        } else if (s.Ok()) {
            ShowMessageLine(MessageKind::Line, "Path info changed");
        }
    }
    // Reached by every failure above, whether the file did not open, did not fit or held unusable
    // values; only a full load returns earlier.
    SetDefaultLines(*path);
}

bool SavePathLineInfo(World& world) {
    TrackPath* path = ClosedLapPath(world);
    if (!path) return false;
    const std::string name = MakePathLineFileName(world);
    BinaryStream s;
    if (!s.Create(nullptr, name.c_str(), PathLineFileId, PathLineFileVersion)) {
        ShowMessageLine(MessageKind::Error, "%s", name.c_str());
        return false;
    }
    s.WriteUInt(uint32_t(path->nodes.size()));
    for (const PathNode& n : path->nodes)
        for (int k = 0; k < 3; ++k) {
            s.WriteFloat(n.display[k].offset);
            s.WriteFloat(n.display[k].intensity);
        }
    // Success is reported only once the file has closed properly; on failure gPathLinesChanged
    // keeps its value.
    if (!s.Close()) {
        ShowMessageLine(MessageKind::Error, "%s", name.c_str());
        return false;
    }
    gPathLinesChanged = false;
    return true;
}

void InstallPathLineLoader() { gWorldServices.loadPathLines = LoadPathLineInfo; }

void SetPathLinesFromOffsets(World& world, const AIKnowledge& knowledge) {
    TrackPath* path = ClosedLapPath(world);
    if (!path || knowledge.nodes.size() != path->nodes.size()) return;
    const float half = knowledge.cap.halfWidth;
    for (size_t i = 0; i < path->nodes.size(); ++i) {
        const float middle = knowledge.nodes[i].lateralOffset;
        // With a middle of 1.5 and a half width of 0.8, the lines lie at 0.7, 1.5 and 2.3.
        const float offsets[3] = {middle - half, middle, middle + half}, intensity[3] = {0.25f, 0.5f, 0.25f};
        for (int k = 0; k < 3; ++k) {
            path->nodes[i].display[k].offset = offsets[k];
            path->nodes[i].display[k].intensity = intensity[k];
        }
    }
}
