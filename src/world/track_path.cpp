// Track paths: node records, limit smoothing, reversing, checkpoints and the Follower.
#include "world/track_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "world/world.h"
#include "world/world_limits.h"
#include "world/world_services.h"

namespace {

// Loads, stores and prepares the nodes of a track path, and finds where on it a point lies.
// Reading a path fills its node, toggle and lighting lists and then evens out the track limits.
// ComputeCheckpoints later walks the finished nodes, probes the ground under them for line markers
// and derives the finish node, split nodes, distances and map extent. That derived data holds
// indices and sums over the node list, so it has to be computed again once nodes are reversed or
// replaced. The Follower only reads the path; it keeps its own node index and object masks, which
// depend on the toggles of the nodes passed so far.
constexpr size_t NodeBytes = 60;  // with three empty toggle lists
constexpr float OuterMargin = 2.0f;

// An entry takes four bytes, which is what the count is checked against before the list is
// resized. A bad index only marks the stream as failed; the loop runs on and the final Ok() turns
// that into false, so callers must drop the list on false.
bool ReadToggles(std::vector<ToggleEntry>& list, BinaryStream& s) {
    uint32_t count = s.ReadUInt();
    if (!s.CheckCount(count, MaxWorldObjects * 8u, 4)) return false;
    list.resize(count);
    for (ToggleEntry& e : list) {
        e.objectIndex = s.ReadShort();
        e.mask = s.ReadByte();
        e.reserved = s.ReadByte();
        // Entries index byte arrays of the object slots.
        if (e.objectIndex < 0 || e.objectIndex >= MaxWorldObjects) s.Fail();
    }
    return s.Ok();
}

void WriteToggles(BinaryStream& s, const std::vector<ToggleEntry>& list) {
    s.WriteInt(static_cast<int32_t>(list.size()));
    for (const ToggleEntry& e : list) {
        s.WriteShort(e.objectIndex);
        s.WriteByte(e.mask);
        s.WriteByte(e.reserved);
    }
}

// The count arrives as a signed short, so a negative one is refused before the cast to unsigned
// would make it huge. The byte size per node is a minimum, since toggle lists add to it.
bool ReadNodeList(std::vector<PathNode>& nodes, int count, BinaryStream& s, int version, bool marking) {
    if (count < 0 || !s.CheckCount(static_cast<uint32_t>(count), 32767, marking ? NodeBytes + 128 : NodeBytes))
        return false;
    nodes.resize(count);
    for (PathNode& n : nodes)
        if (!ReadPathNode(n, s, version, marking)) return false;
    return true;
}

// Signed distance in metres of a point to the right of the node's direction, ignoring height. With
// direction (0, 1) a point 3 m further along x gives 3 * 1 - 0 = +3. PointAtOffset is its inverse
// and must keep the same signs.
float Lateral(const PathNode& n, double px, double py) {
    double dx = (px - n.position.x) / 65536.0, dy = (py - n.position.y) / 65536.0;
    return static_cast<float>(dx * n.dir[1] - dy * n.dir[0]);
}

// Zone bit i moves to bit 7 - i, so the mask 0x03 becomes 0xC0. Applying it twice gives the first
// mask back.
uint8_t MirrorBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= static_cast<uint8_t>(1 << (7 - i));
    return r;
}

}  // namespace

bool ReadPathNode(PathNode& node, BinaryStream& s, int, bool withMarking) {
    node = PathNode{};
    node.flags = s.ReadByte();
    s.Skip(3);
    node.position.x = s.ReadInt();
    node.position.y = s.ReadInt();
    node.position.z = s.ReadInt();
    for (float& d : node.dir) d = s.ReadFloat();
    node.outerLeft = s.ReadFloat();
    node.outerRight = s.ReadFloat();
    node.trackLeft = s.ReadFloat();
    node.trackRight = s.ReadFloat();
    if (withMarking) s.ReadBytes(node.marking, 128);
    node.value = s.ReadInt();
    for (auto& list : node.toggles)
        if (!ReadToggles(list, s)) return false;
    // The display offsets are not stored in the file, so they start again at one metre left,
    // centre and one metre right on each read.
    node.display[0].offset = -1.0f;
    node.display[1].offset = 0.0f;
    node.display[2].offset = 1.0f;
    // The direction is a unit vector; positions and widths must fit the fixed-point world.
    bool fits = InWorld(node.position);
    // The comparisons are written so that a value that is not a number fails them and the node is
    // refused, which a test for being out of range would let through.
    for (float d : node.dir) fits = fits && d >= -2.0f && d <= 2.0f;
    for (float w : {node.outerLeft, node.outerRight, node.trackLeft, node.trackRight}) fits = fits && WorldFigure(w);
    if (!fits) s.Fail();
    return s.Ok();
}

// Must mirror ReadPathNode field by field. The zero byte and zero short are the three bytes the
// reader skips after the flags. Distance and display points are not written, as they are
// recomputed.
void WritePathNode(BinaryStream& s, const PathNode& node, bool withMarking) {
    s.WriteByte(node.flags);
    s.WriteByte(0);
    s.WriteShort(0);
    s.WriteInt(node.position.x);
    s.WriteInt(node.position.y);
    s.WriteInt(node.position.z);
    for (float d : node.dir) s.WriteFloat(d);
    s.WriteFloat(node.outerLeft);
    s.WriteFloat(node.outerRight);
    s.WriteFloat(node.trackLeft);
    s.WriteFloat(node.trackRight);
    if (withMarking) s.WriteBytes(node.marking, 128);
    s.WriteInt(node.value);
    for (const auto& list : node.toggles) WriteToggles(s, list);
}

void TrackPath::Clear() {
    nodes.clear();
    pitNodes.clear();
    lighting.clear();
    for (auto& list : globalToggles) list.clear();
    roadFraction = 0;
    finishNode = -1;
    for (int32_t& n : splitNodes) n = -1;
}

// The flags come first because bit 4 decides whether the main nodes carry a 128-byte marking
// block; pit nodes have none here whatever the flag says. On false the path can be left partly
// filled.
bool TrackPath::Read(BinaryStream& s, int version) {
    Clear();
    flags = s.ReadUInt();
    s.ReadInt();
    int nodeCount = s.ReadShort();
    int pitCount = s.ReadShort();
    if (!s.Ok()) return false;
    if (!ReadNodeList(nodes, nodeCount, s, version, (flags & 16) != 0)) return false;
    if (!ReadNodeList(pitNodes, pitCount, s, version, false)) return false;
    // The limits are narrowed in memory at this point, so a path that is read and written again
    // stores the smoothed limits and not those of the source file.
    SmoothTrackLimits(nodes, 1.0f);
    for (auto& list : globalToggles)
        if (!ReadToggles(list, s)) return false;
    uint32_t lightingCount = s.ReadUInt();
    if (!s.CheckCount(lightingCount, 0x7FFFFFFF, 8)) return false;
    lighting.resize(lightingCount);
    for (LightingRecord& l : lighting) {
        l.width = s.ReadInt();
        l.height = s.ReadInt();
        // The product is taken in 64 bits: 46341 x 46341 already exceeds a 32-bit int. One cell
        // takes 12 bytes, four of colour and eight of entry, and dividing the remaining bytes by
        // 12 bounds the count before memory is allocated.
        int64_t cells = int64_t(l.width) * l.height;
        if (l.width < 0 || l.height < 0 || !s.Ok() || cells > int64_t(s.Remaining() / 12)) {
            s.Fail();
            return false;
        }
        l.colours.resize(size_t(cells));
        for (uint32_t& c : l.colours) c = s.ReadUInt();
        l.entries.resize(size_t(cells));
        for (uint64_t& e : l.entries) {
            // The low half is read in its own statement because the order of two reads inside one
            // expression is not fixed by the language.
            uint64_t lo = s.ReadUInt();
            e = lo | uint64_t(s.ReadUInt()) << 32;
        }
    }
    return s.Ok();
}

void TrackPath::Write(BinaryStream& s) const {
    s.WriteUInt(flags);
    s.WriteInt(0);
    s.WriteShort(static_cast<int>(nodes.size()));
    s.WriteShort(static_cast<int>(pitNodes.size()));
    for (const PathNode& n : nodes) WritePathNode(s, n, (flags & 16) != 0);
    for (const PathNode& n : pitNodes) WritePathNode(s, n, false);
    for (const auto& list : globalToggles) WriteToggles(s, list);
    s.WriteInt(static_cast<int32_t>(lighting.size()));
    for (const LightingRecord& l : lighting) {
        s.WriteInt(l.width);
        s.WriteInt(l.height);
        for (uint32_t c : l.colours) s.WriteUInt(c);
        for (uint64_t e : l.entries) {
            s.WriteUInt(static_cast<uint32_t>(e));
            s.WriteUInt(static_cast<uint32_t>(e >> 32));
        }
    }
}

namespace {

// Pulls the neighbour's limit to just inside one step beyond node k's. Left limits are the smaller numbers.
inline void PullLimit(const PathNode& k, PathNode& n, float step) {
    // The thousandth puts the new limit strictly within the step. With step 1, a left limit of -6
    // beside one of -3 becomes -3.999. Limits only move inwards, so the track never gets wider
    // than the file says.
    if (n.trackLeft < k.trackLeft - step) n.trackLeft = k.trackLeft - step + 0.001f;
    if (n.trackRight > k.trackRight + step) n.trackRight = k.trackRight + step - 0.001f;
}

}  // namespace

void SmoothTrackLimits(std::vector<PathNode>& nodes, float step) {
    // The path is a loop. A pull travels away from the node that starts it and shrinks by about a step per node,
    // so it never goes round more than once: two rounds forward settle every pull towards later nodes, two rounds
    // backward every pull towards earlier ones, and a backward pull leaves each forward pair within a step. The
    // work is four rounds whatever the limits hold (one far limit would otherwise creep back a node per pass).
    size_t count = nodes.size();
    if (count == 0) return;
    for (size_t i = 0; i < 2 * count; ++i) PullLimit(nodes[i % count], nodes[(i + 1) % count], step);
    // Adding count - 1 before the modulo steps back by one without going below zero in an unsigned
    // index: with four nodes, node 0 pulls node (0 + 3) % 4 = 3.
    for (size_t i = 2 * count; i-- > 0;) PullLimit(nodes[i % count], nodes[(i + count - 1) % count], step);
}

// Turns the node list round for driving the other way. Only the nodes are changed: checkpoint
// indices and distances still describe the old order until ComputeCheckpoints runs again, and a
// path's global toggles are not part of the list.
void ReversePathNodes(std::vector<PathNode>& nodes) {
    std::reverse(nodes.begin(), nodes.end());
    for (PathNode& n : nodes) {
        for (float& d : n.dir) d = -d;
        // Left and right swap and change sign together, which keeps left the smaller number:
        // limits -4 and 6 become -6 and 4. The old left values are saved because they are
        // overwritten before they are needed.
        float ol = n.outerLeft, tl = n.trackLeft;
        n.outerLeft = -n.outerRight;
        n.outerRight = -ol;
        n.trackLeft = -n.trackRight;
        n.trackRight = -tl;
        uint8_t reversed[128];
        // The eight entries run across the track, so their order reverses, and the two halves
        // inside an entry swap as well. A separate buffer is needed because source and target
        // overlap.
        for (int e = 0; e < 8; ++e) {
            const uint8_t* from = n.marking + (7 - e) * 16;
            std::memcpy(reversed + e * 16, from + 8, 8);
            std::memcpy(reversed + e * 16 + 8, from, 8);
        }
        std::memcpy(n.marking, reversed, 128);
        for (auto& list : n.toggles)
            for (ToggleEntry& t : list) t.mask = MirrorBits(t.mask);
    }
}

float InterpolatePathNode(PathNode& out, const PathNode& a, const PathNode& b, float t, bool withMarking) {
    // The output is cleared before the inputs are read, so it must not be the same object as a or
    // b. Flags, distance and toggles stay at their defaults, as they are not blended.
    out = PathNode{};
    auto blendFixed = [t](int32_t p, int32_t q) {
        // The difference is formed in double, since two far apart 32-bit positions can differ by
        // more than an int32 holds.
        return p + static_cast<int32_t>(std::lround(double(t) * (double(q) - p)));
    };
    out.position = {blendFixed(a.position.x, b.position.x), blendFixed(a.position.y, b.position.y),
                    blendFixed(a.position.z, b.position.z)};
    auto lerp = [t](float p, float q) { return p + t * (q - p); };
    // The blended direction is not brought back to unit length; between nodes that point different
    // ways it comes out slightly shorter than one.
    for (int i = 0; i < 3; ++i) out.dir[i] = lerp(a.dir[i], b.dir[i]);
    out.outerLeft = lerp(a.outerLeft, b.outerLeft);
    out.outerRight = lerp(a.outerRight, b.outerRight);
    out.trackLeft = lerp(a.trackLeft, b.trackLeft);
    out.trackRight = lerp(a.trackRight, b.trackRight);
    if (withMarking) {
        out.display[0].offset = -1.0f;
        out.display[1].offset = 0.0f;
        out.display[2].offset = 1.0f;
        out.value = -1;
        for (int i = 0; i < 128; ++i)
            out.marking[i] = static_cast<uint8_t>(std::lround(lerp(a.marking[i], b.marking[i])));
    }
    float dx = float(b.position.x - a.position.x) / 65536.0f;
    float dy = float(b.position.y - a.position.y) / 65536.0f;
    return 5.0f * (dx * out.dir[0] + dy * out.dir[1]);
}

void PointAtOffset(const PathNode& node, FixedVec3& out, float halfWidth, float offset) {
    // Keeps the whole width plus one metre inside the racing area: limits of -5 and 5 with a half
    // width of 1 allow -3 to 3. On a track too narrow for that, low exceeds high and an offset
    // below low lands on low; std::clamp is undefined for such bounds, so the tests are written
    // out.
    float low = node.trackLeft + halfWidth + 1.0f, high = node.trackRight - halfWidth - 1.0f;
    if (offset < low)
        offset = low;
    else if (offset > high)
        offset = high;
    out.x = node.position.x + static_cast<int32_t>(std::lround(offset * node.dir[1] * 65536.0));
    out.y = node.position.y - static_cast<int32_t>(std::lround(offset * node.dir[0] * 65536.0));
    out.z = node.position.z;
}

bool ReadPathFile(const char* path, std::vector<PathNode>& pitNodes) {
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(nullptr, path, "VQPATH", version, 251)) return false;
    if (version < 250) return false;
    uint32_t flags = s.ReadUInt();
    s.ReadInt();
    int count = s.ReadShort();
    s.ReadShort();
    // Nodes are read into a local list and moved out only on success, which keeps the caller's pit
    // nodes as they were after any failure.
    std::vector<PathNode> nodes;
    if (!s.Ok() || !ReadNodeList(nodes, count, s, version, (flags & 16) != 0)) return false;
    pitNodes = std::move(nodes);
    return true;
}

bool WritePathFile(const char* path, const std::vector<PathNode>& pitNodes, uint32_t flags) {
    BinaryStream s;
    if (!s.Create(nullptr, path, "VQPATH", 251)) return false;
    // Only bit 4 is stored, as it is the one flag that changes the node layout ReadPathFile has to
    // follow. Unlike the pit list inside a path record, pit nodes here may carry marking blocks.
    s.WriteUInt(flags & 16);
    s.WriteInt(0);
    s.WriteShort(static_cast<int>(pitNodes.size()));
    s.WriteShort(0);
    for (const PathNode& n : pitNodes) WritePathNode(s, n, (flags & 16) != 0);
    return s.Close();
}

bool IsRoadSurfaceKind(int kind) {
    switch (kind) {
        case 0: case 1: case 6: case 7: case 12: case 14: case 15: case 16: return true;
        default: return false;
    }
}

void RefreshDisplayPoints(PathNode& node, GroundQuery* ground, float rubberDark) {
    // Lines learned over a narrow spread show at full strength; a wide spread thins them.
    const float scale = std::min(2.0f / (node.display[2].offset - node.display[0].offset), 1.0f);
    for (DisplayPoint& d : node.display) {
        d.point = {node.position.x + int32_t(std::lround(node.dir[1] * d.offset * 65536.0f)),
                   node.position.y - int32_t(std::lround(node.dir[0] * d.offset * 65536.0f)), node.position.z};
        // A product that is not a positive number (lines crossed over, a negative intensity, not a number) gives
        // no strength.
        const float product = scale * d.intensity;
        const float strength = product > 0 ? std::min(product, 1.0f) : 0.0f;
        // Alpha goes into the top byte: a darkness of 0.5 at full strength gives 127, or
        // 0x7F000000. The darkness must lie in 0 to 1, because a larger product would lose its
        // upper bits in the shift; SampleGround clamps it for that.
        d.colour = uint32_t(255.0f * rubberDark * strength) << 24;
        if (!ground) continue;
        FixedVec3 from = d.point, to = d.point;
        // The probe reaches from 4 m below the point to 2 m above it, as a point out to the side
        // can lie well off the node's own height.
        from.z -= 4 * FixedOne;
        to.z += 2 * FixedOne;
        GroundHit hit;
        // The point is set 1/32 m above the hit so that it does not coincide with the road
        // surface.
        if (ground->Query(from, to, hit) && IsRoadSurfaceKind(hit.surfaceKind))
            d.point.z = hit.z + FixedOne / 32;
        else
            d.colour = 0;  // off the road the line is not shown
    }
}

// Display points are refreshed before the test for ground, so they also follow the node when there
// is none. With no ground or no hit the result is marker 0 and onRoad stays true; only a hit on a
// kind that is no road clears it.
int SampleGround(PathNode& node, GroundQuery* ground, bool& onRoad) {
    onRoad = true;
    if (gWorldServices.graphicsOn) RefreshDisplayPoints(node, ground, std::clamp(gConfig.rubberDark, 0.0f, 1.0f));
    if (!ground) return 0;
    FixedVec3 from = node.position, to = node.position;
    from.z -= 2 * FixedOne;
    to.z += FixedOne;
    GroundHit hit;
    if (!ground->Query(from, to, hit)) return 0;
    if (!IsRoadSurfaceKind(hit.surfaceKind)) onRoad = false;
    return hit.marker;
}

void ComputeCheckpoints(TrackPath& path, World& world) {
    bool racePath = world.racePath != nullptr;
    path.roadFraction = racePath ? 0.0f : 1.0f;
    path.finishNode = -1;
    for (int32_t& n : path.splitNodes) n = -1;
    int count = static_cast<int>(path.nodes.size());
    if (count == 0) {
        world.mapCentreX = world.mapCentreY = 0;
        world.mapRadius = 0;
        return;
    }
    int timing = world.GetSplitCount();
    bool reversed = (world.variantFlags & 1) != 0;
    // The restriction is a state of the shared ground object, so it has to be lifted again after
    // the loop. A return added in between would leave later queries restricted.
    if (racePath && world.ground) world.ground->RestrictToCurrentConfig(true);
    int remembered = 0;
    int32_t minX = path.nodes[0].position.x, maxX = minX, minY = path.nodes[0].position.y, maxY = minY;
    for (int i = 0; i < count; ++i) {
        PathNode& n = path.nodes[i];
        int marker = 0;
        bool onRoad = true;
        if (racePath) marker = SampleGround(n, world.ground, onRoad);
        // Adds up to the share of nodes that are not known to be off the road: 90 of 100 nodes
        // give about 0.9. Without a race path it keeps the value 1 set above.
        if (onRoad && racePath) path.roadFraction += 1.0f / count;
        // Several nodes in a row can lie over the same line, and only the first of such a run is
        // recorded. A gap without a marker ends the run, so a later run of the same marker
        // replaces the earlier node.
        if (marker == 0) {
            remembered = 0;
        } else if (marker != remembered) {
            if (marker == 1) {
                path.finishNode = i;
            } else {
                // Markers from 2 up are splits. Driven in reverse they are met in the opposite
                // order: with a split count of 3, markers 2 and 3 fill slots 1 and 2 forwards but
                // 2 and 1 in reverse.
                int slot = reversed ? timing - marker + 1 : marker - 1;
                // Slots 1..3 hold the splits; a marker outside them names no split of this path.
                if (slot >= 1 && slot <= 3) path.splitNodes[slot - 1] = i;
            }
            remembered = marker;
        }
        minX = std::min(minX, n.position.x);
        maxX = std::max(maxX, n.position.x);
        minY = std::min(minY, n.position.y);
        maxY = std::max(maxY, n.position.y);
    }
    if (racePath && world.ground) world.ground->RestrictToCurrentConfig(false);
    if (racePath && timing > 0) {
        bool missing = false;
        // Checkpoint 1 in the message is the finish line, and 2 to 4 are the three split slots.
        // The alarm follows once, however many are missing.
        for (int j = 0; j < timing && j < 4; ++j) {
            int32_t node = j == 0 ? path.finishNode : path.splitNodes[j - 1];
            if (node != -1) continue;
            char text[64];
            std::snprintf(text, sizeof text, "Checkpoint %d path node not found", j + 1);
            ShowMessageLine(MessageKind::Line, "%s", text);
            missing = true;
        }
        if (missing) ShowMessageLine(MessageKind::Alarm, "Lap timing error");
    }
    auto step = [&](int from, int to) {
        const FixedVec3& a = path.nodes[from].position;
        const FixedVec3& b = path.nodes[to].position;
        double dx = (double(b.x) - a.x) / 65536.0, dy = (double(b.y) - a.y) / 65536.0;
        double dz = (double(b.z) - a.z) / 65536.0;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    };
    // On a closed path distances count from the finish node, or from node 0 if none was found. The
    // start node is visited last and so holds the full lap length, not zero: with four nodes and
    // the finish at 2 the order is 3, 0, 1, 2.
    if (path.flags & 1) {
        int start = path.finishNode < 1 ? 0 : path.finishNode;
        float sum = 0;
        int prev = start;
        for (int k = 1; k <= count; ++k) {
            int i = (start + k) % count;
            sum += step(prev, i);
            path.nodes[i].distance = sum;
            prev = i;
        }
    } else {
        float sum = 0;
        path.nodes[0].distance = 0;
        for (int i = 1; i < count; ++i) {
            sum += step(i - 1, i);
            path.nodes[i].distance = sum;
        }
    }
    world.mapCentreX = static_cast<int32_t>((int64_t(minX) + maxX) / 2);
    world.mapCentreY = static_cast<int32_t>((int64_t(minY) + maxY) / 2);
    double hx = (double(maxX) - minX) / 2 / 65536.0, hy = (double(maxY) - minY) / 2 / 65536.0;
    // The radius is in whole metres while the centre is 16.16. It is half the diagonal of the
    // bounding box plus 20: half sides of 300 and 400 give 520, while 100 and 100 give 161, which
    // is raised to 384.
    world.mapRadius = std::max<int32_t>(384, static_cast<int32_t>(std::lround(std::hypot(hx, hy))) + 20);
    if (gWorldServices.setTrackMap) gWorldServices.setTrackMap(world.mapCentreX, world.mapCentreY, world.mapRadius);
}

// The masks get their full size once here, and later code only overwrites their contents. This is
// why a toggle index checked on reading can be used without another range test.
Follower::Follower() {
    for (auto& m : masks) m.assign(MaxWorldObjects, 0);
}

void Follower::Reset() {
    path = nullptr;
    node = -1;
    gaveUp = false;
    for (auto& m : masks) std::fill(m.begin(), m.end(), 0);
}

// Wraps to node 0 after the last one, on open paths too. An index of -1 gives node 0, and without
// a path the result is -1.
int Follower::NodeAfter(int index) const {
    if (!path || path->nodes.empty()) return -1;
    int next = index + 1;
    return next >= static_cast<int>(path->nodes.size()) ? 0 : next;
}

// The masks are flipped, not set, so applying the same node twice undoes it. Call it once for each
// time a node is passed.
void Follower::ApplyNodeToggles(int index) {
    if (!path || index < 0 || index >= static_cast<int>(path->nodes.size())) return;
    const PathNode& n = path->nodes[index];
    for (int i = 0; i < 3; ++i)
        for (const ToggleEntry& e : n.toggles[i]) masks[i][e.objectIndex] ^= e.mask;
}

int FindPathNode(const TrackPath& path, const FixedVec3& point) {
    const int count = static_cast<int>(path.nodes.size());
    // The last node of an open path starts no stretch. With no nodes last is negative and the loop
    // does not run.
    const int last = (path.flags & 1) ? count - 1 : count - 2;
    for (int i = 0; i <= last; ++i) {
        const PathNode& a = path.nodes[i];
        const PathNode& b = path.nodes[i + 1 < count ? i + 1 : 0];
        double ax = (double(point.x) - a.position.x) / 65536.0, ay = (double(point.y) - a.position.y) / 65536.0;
        double bx = (double(point.x) - b.position.x) / 65536.0, by = (double(point.y) - b.position.y) / 65536.0;
        // The stretch includes the plane through a and excludes the one through b, so a point
        // exactly on a node's plane belongs to the stretch that begins there. Height plays no
        // part: where a path crosses over itself, the lower index wins.
        if (ax * a.dir[0] + ay * a.dir[1] < 0) continue;
        if (bx * b.dir[0] + by * b.dir[1] >= 0) continue;
        float lateral = Lateral(a, point.x, point.y);
        if (lateral > a.outerLeft - OuterMargin && lateral < a.outerRight + OuterMargin) return i;
    }
    return -1;
}

int Follower::FindPosition(const FixedVec3& point, bool applyToggles) {
    Reset();
    World* world = gWorldPtr;
    if (world) {
        int first = static_cast<int>(world->objects.size()) - world->layoutObjectCount;
        // Layout objects are the last ones in the list, so with 500 objects and 20 of them in the
        // layout, slots from 480 to the end are switched on in all zones. This has to precede the
        // toggles, which may change those same slots.
        for (auto& m : masks) std::fill(m.begin() + std::clamp(first, 0, MaxWorldObjects), m.end(), 255);
    }
    path = world ? world->pathWithNodes : nullptr;
    if (!path || path->nodes.empty()) {
        gaveUp = true;
        return -1;
    }
    // Global toggles assign the starting masks and node toggles then flip bits in them, so the two
    // steps cannot change places.
    if (applyToggles)
        for (int i = 0; i < 3; ++i)
            for (const ToggleEntry& e : path->globalToggles[i]) masks[i][e.objectIndex] = e.mask;
    const int found = FindPathNode(*path, point);
    if (applyToggles) {
        // Toggles take effect for every node up to the one found, as if the car had driven there.
        const int count = static_cast<int>(path->nodes.size());
        // When no node holds the point, the toggles of the whole path are applied before the
        // search is given up.
        const int last = found >= 0 ? found : (path->flags & 1) ? count - 1 : count - 2;
        for (int i = 0; i <= last; ++i) ApplyNodeToggles(i);
    }
    if (found >= 0) {
        node = found;
        return found;
    }
    if (applyToggles) ShowMessageLine(MessageKind::Line, "Follower could not find position");
    gaveUp = true;
    return -1;
}

// Returns 1 after giving up and 0 once a node is known. A failed search is not repeated on later
// calls; it takes Reset or a direct FindPosition to try again.
int Follower::EnsurePosition(const FixedVec3& point) {
    if (gaveUp) return 1;
    if (node == -1) FindPosition(point, true);
    return gaveUp ? 1 : 0;
}
