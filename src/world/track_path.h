// Track paths: the nodes laid along the driving surface of a configuration, the pit-lane nodes, the checkpoint
// nodes found under them, and the Follower that locates a point on a path.
// Positions are 16.16 fixed-point metres; directions are unit float vectors; lateral offsets are metres along
// the horizontal right-hand normal (dir.y, -dir.x), positive to the right; left limits are the smaller numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "world/world_object.h"

class BinaryStream;
class World;

struct ToggleEntry {
    int16_t objectIndex = 0;  // 0..MaxWorldObjects-1, checked on reading
    uint8_t mask = 0;         // one bit per lateral zone
    uint8_t reserved = 0;
};

struct DisplayPoint {
    float offset = 0, intensity = 0;
    FixedVec3 point{0, 0, 0};
    uint32_t colour = 0;  // only the top byte (alpha) is set
};

struct PathNode {
    uint8_t flags = 0;  // bit 3 (pit list): the AI's pit path begins here
    FixedVec3 position{0, 0, 0};
    float dir[3] = {0, 1, 0};
    float outerLeft = 0, outerRight = 0;  // m, drivable area
    float trackLeft = 0, trackRight = 0;  // m, racing area
    float distance = 0;                   // m along the path (computed)
    DisplayPoint display[3];
    uint8_t marking[128] = {};  // eight lateral entries of two 8-byte halves
    int32_t value = 0;
    std::vector<ToggleEntry> toggles[3];
};

struct LightingRecord {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> colours;  // width x height
    std::vector<uint64_t> entries;  // width x height 8-byte entries
};

struct TrackPath {
    uint32_t flags = 0;  // bit 0 closed, 1 no traffic handling, 2 race path, 3 reversible, 4 marking blocks
    std::vector<PathNode> nodes;
    std::vector<PathNode> pitNodes;
    std::vector<LightingRecord> lighting;  // one per conditions row
    std::vector<ToggleEntry> globalToggles[3];
    float roadFraction = 0;
    int32_t finishNode = -1;
    int32_t splitNodes[3] = {-1, -1, -1};

    void Clear();
    // A path record; false (stream failed) on a negative count, a toggle index outside the object slots or a
    // lighting size that does not fit in the file. Runs the track-limit smoothing over the main nodes.
    bool Read(BinaryStream& s, int version);
    void Write(BinaryStream& s) const;
};

bool ReadPathNode(PathNode& node, BinaryStream& s, int version, bool withMarking);
void WritePathNode(BinaryStream& s, const PathNode& node, bool withMarking);
void SmoothTrackLimits(std::vector<PathNode>& nodes, float step);
void ReversePathNodes(std::vector<PathNode>& nodes);
// Blends a into b at t (0 at a); returns 5 x the along-path distance in metres between them.
float InterpolatePathNode(PathNode& out, const PathNode& a, const PathNode& b, float t, bool withMarking);
void PointAtOffset(const PathNode& node, FixedVec3& out, float halfWidth, float offset);

// The pit nodes of an older world's path file ("VQPATH"); false (list untouched) when missing or unreadable.
bool ReadPathFile(const char* path, std::vector<PathNode>& pitNodes);
bool WritePathFile(const char* path, const std::vector<PathNode>& pitNodes, uint32_t flags);

// What a ground query under a path node reports.
struct GroundHit {
    int32_t z = 0;        // 16.16 height of the hit
    int surfaceKind = 0;  // of the hit material
    int marker = 0;       // 0 none, 1 finish line, 2.. split lines
};

// The world's vertical segment query; the real one is the world geometry's, tests give their own.
class GroundQuery {
public:
    virtual ~GroundQuery() = default;
    // A hit on the segment from `from` up to `to`; false when nothing is hit.
    virtual bool Query(const FixedVec3& from, const FixedVec3& to, GroundHit& hit) = 0;
    // While set, only the objects of the current configuration and direction count.
    virtual void RestrictToCurrentConfig(bool on) { (void)on; }
};

bool IsRoadSurfaceKind(int kind);
// The checkpoint marker under a node; clears onRoad when the surface is no road. With graphics on it also
// refreshes the node's display points.
int SampleGround(PathNode& node, GroundQuery* ground, bool& onRoad);
// The display points from their offsets and intensities: across the node at its height (lifted onto the road
// surface under them when there is ground), alpha 255 x rubberDark x the intensity (scaled down when the
// lines spread wider than 2 m); hidden where the ground under a point is no road.
void RefreshDisplayPoints(PathNode& node, GroundQuery* ground, float rubberDark);
// Road fraction, finish and split nodes, node distances and the map extent of a configuration's path.
void ComputeCheckpoints(TrackPath& path, World& world);

// The first node whose stretch (from it to the next node, within its outer limits and a margin) holds the point;
// -1 when none does.
int FindPathNode(const TrackPath& path, const FixedVec3& point);

class Follower {
public:
    Follower();
    void Reset();
    int FindPosition(const FixedVec3& point, bool applyToggles);  // node index or -1
    int EnsurePosition(const FixedVec3& point);                    // the gave-up flag
    void ApplyNodeToggles(int node);
    int NextNode() const { return NodeAfter(node); }
    int NodeAfter(int index) const;

    const TrackPath* path = nullptr;
    int node = -1;
    bool gaveUp = false;
    std::vector<uint8_t> masks[3];  // one byte per object slot
};
