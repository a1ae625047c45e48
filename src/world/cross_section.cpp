// Cross-sections (kind 8): the profiles that swept surfaces run between, and flat panels of their own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "world/world.h"

namespace {

// Places profile sections and answers queries about their points, which can be read from either
// end. A section with flag 1 is built from two other sections: Place copies heights from their
// matching points and lays itself between them, while GetPointPosition looks the points up in
// those sections each time. Place reads the linked sections as they stand, and their own Place can
// move points, so they need placing first. For sections with triangles, Place also works out
// facing, bounding sphere and texture coordinates.
constexpr double AngleUnitsPerRadian = 10430.0;

// A missing world, an index out of range and an object of another kind all give null, so callers
// can treat a bad link as no link.
const CrossSection* SectionAt(int index) {
    if (!gWorldPtr || index < 0 || index >= static_cast<int>(gWorldPtr->objects.size())) return nullptr;
    const WorldObject* o = gWorldPtr->objects[index].get();
    return o->GetKind() == KindCrossSection ? static_cast<const CrossSection*>(o) : nullptr;
}

// Position of a point on a section's own line: its offset along the heading, at its height.
FixedVec3 OnSectionLine(const CrossSection& c, const SectionPoint& p) {
    double h = c.heading;
    return {c.x + RoundToInt32(p.offset * std::cos(h)), c.y + RoundToInt32(p.offset * std::sin(h)), p.height};
}

// The name is read up to 16 characters and needs no terminator within them. Something must stand
// before the five-letter ending: "road_alpha" matches in any case of letters, "ALPHA" alone does
// not.
bool EndsWithAlphaName(const char* name) {
    size_t n = strnlen(name, 16);
    if (n <= 5) return false;
    const char* tail = name + n - 5;
    for (const char* s : {"ALPHA", "ALP15", "ALP24", "ATEST"})
        if (strncasecmp(tail, s, 5) == 0) return true;
    return false;
}

}  // namespace

// Linked sections count the points of their two linked sections whose group matches, first section first.
namespace {

// Counts i down over the matching points of both sections. With three matches in the first
// section, i = 4 lands on the second match of the second. On false, owner and point are left
// untouched; on true, point refers into the owner's vector and lasts only while that vector is
// unchanged.
bool LinkedPoint(const CrossSection& c, int i, const CrossSection*& owner, const SectionPoint*& point) {
    const CrossSection* parts[2] = {SectionAt(c.linkA), SectionAt(c.linkB)};
    const uint8_t groups[2] = {c.linkGroupA, c.linkGroupB};
    for (int k = 0; k < 2; ++k) {
        if (!parts[k]) continue;
        for (const SectionPoint& p : parts[k]->points) {
            if (p.group != groups[k]) continue;
            if (i-- == 0) {
                owner = parts[k];
                point = &p;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int CrossSection::PointCount() const { return static_cast<int>(points.size()); }

// Any direction other than 1 reads from the far end: with five points, i = 0 gives point 4. An
// index out of range, or a linked point that is not found, gives the section's origin at height
// zero.
FixedVec3 CrossSection::GetPointPosition(int direction, int i) const {
    int n = PointCount();
    if (direction != 1) i = n - 1 - i;
    if (i < 0 || i >= n) return {x, y, 0};
    if (sectionFlags & 1) {
        const CrossSection* owner = nullptr;
        const SectionPoint* p = nullptr;
        if (!LinkedPoint(*this, i, owner, p)) return {x, y, 0};
        return OnSectionLine(*owner, *p);
    }
    const SectionPoint& p = points[i];
    // The angle is a 16-bit turn: a heading of 1.5708 becomes 16383, and the cast wraps -1.5708 to
    // 49153.
    FixedMat3 r = RotationZFixed(static_cast<uint16_t>(RoundToInt32(heading * AngleUnitsPerRadian)));
    FixedVec3 out;
    TransformFixed(r, {p.offset, 0, p.height}, out);
    out.x += x;
    out.y += y;
    return out;
}

// A linked section answers from the heights Place copied, so a later change in its linked sections
// shows here only after another Place.
int32_t CrossSection::GetPointHeight(int direction, int i) const {
    int n = PointCount();
    if (direction != 1) i = n - 1 - i;
    return i >= 0 && i < n ? points[i].height : 0;
}

// Seen from the other side left and right swap, so the sign flips along with the order: offsets
// -3, 1, 4 read backwards as -4, -1, 3 and still ascend.
int32_t CrossSection::GetPointOffset(int direction, int i) const {
    int n = PointCount();
    int k = direction != 1 ? n - 1 - i : i;
    if (k < 0 || k >= n) return 0;
    return direction != 1 ? -points[k].offset : points[k].offset;
}

// The slope is negated with the direction for the same reason as the offset; tilt and group keep
// their values.
float CrossSection::GetPointSlope(int direction, int i) const {
    int n = PointCount();
    int k = direction != 1 ? n - 1 - i : i;
    if (k < 0 || k >= n) return 0;
    return direction != 1 ? -points[k].slope : points[k].slope;
}

float CrossSection::GetPointTilt(int direction, int i) const {
    int n = PointCount();
    if (direction != 1) i = n - 1 - i;
    return i >= 0 && i < n ? points[i].tilt : 0.0f;
}

int CrossSection::GetPointGroup(int direction, int i) const {
    int n = PointCount();
    if (direction != 1) i = n - 1 - i;
    return i >= 0 && i < n ? points[i].group : 0;
}

void CrossSection::Place() {
    if (sectionFlags & 1) {
        // The copy stops at this section's own points, however many the linked sections match.
        const CrossSection* parts[2] = {SectionAt(linkA), SectionAt(linkB)};
        const uint8_t groups[2] = {linkGroupA, linkGroupB};
        size_t k = 0;
        size_t firstCount = 0;
        bool found[2] = {false, false};
        FixedVec3 last[2] = {};
        for (int s = 0; s < 2; ++s) {
            if (!parts[s]) continue;
            for (const SectionPoint& p : parts[s]->points) {
                if (p.group != groups[s]) continue;
                if (k < points.size()) points[k].height = p.height;
                ++k;
                // Each match overwrites the one before, so the last matching point of each section
                // decides the position and heading below.
                last[s] = OnSectionLine(*parts[s], p);
                found[s] = true;
            }
            if (s == 0) firstCount = k;
        }
        // Unless both sides supplied a point, the position, heading and offsets stay as they were,
        // though the heights are already copied.
        if (found[0] && found[1]) {
            x = static_cast<int32_t>((int64_t(last[0].x) + last[1].x) / 2);
            y = static_cast<int32_t>((int64_t(last[0].y) + last[1].y) / 2);
            // The origin goes midway between the two end points and the heading runs from the
            // first to the second. With the ends 10 m apart, points from the first section get
            // offset -5 m and those from the second +5 m.
            int32_t length = Length2D(last[1].x - last[0].x, last[1].y - last[0].y);
            for (size_t i = 0; i < std::min(k, points.size()); ++i)
                points[i].offset = i < firstCount ? -(length / 2) : length / 2;
            heading = static_cast<float>(std::atan2(double(last[1].y) - last[0].y, double(last[1].x) - last[0].x));
        }
    }
    WorldObject::Place();
    sphereRadius = 0;
    if (!points.empty()) {
        int32_t low = points[0].offset, high = low;
        for (const SectionPoint& p : points) {
            low = std::min(low, p.offset);
            high = std::max(high, p.offset);
        }
        // Group 1 is drawn out to the lowest offset and group 2 to the highest, so each side forms
        // a straight edge. The limits are taken before any point moves.
        for (SectionPoint& p : points) {
            if (p.group == 1 && p.offset > low) p.offset = low;
            if (p.group == 2 && p.offset < high) p.offset = high;
            p.u = p.v = 0;
        }
    }
    // Clears the bits this method sets again below (32, 64 and 128), so that placing a section
    // twice leaves no stale facing or alpha mark.
    sectionFlags &= ~0xE0;
    if (triangles.empty()) {
        sphereCentre = {x, y, 0};
        return;
    }
    int32_t minO = INT32_MAX, maxO = INT32_MIN, minH = INT32_MAX, maxH = INT32_MIN;
    for (SectionTriangle& t : triangles) {
        const SectionPoint& p0 = points[t.point[0]];
        const SectionPoint& p1 = points[t.point[1]];
        const SectionPoint& p2 = points[t.point[2]];
        // The sign gives the winding in the offset and height plane: clockwise sets 64,
        // anticlockwise or flat sets 128. Doubles are used because a product of two fixed-point
        // differences can exceed 32 bits.
        double cross = (double(p1.offset) - p0.offset) * (double(p2.height) - p0.height) -
                       (double(p1.height) - p0.height) * (double(p2.offset) - p0.offset);
        t.side = cross < 0 ? 64 : 128;
        sectionFlags |= t.side;
        for (uint8_t i : t.point) {
            minO = std::min(minO, points[i].offset);
            maxO = std::max(maxO, points[i].offset);
            minH = std::min(minH, points[i].height);
            maxH = std::max(maxH, points[i].height);
        }
    }
    // The difference is taken in 64 bits since two extreme 32-bit values could overflow. A panel 6
    // m by 8 m has halves 3 and 4, and so a radius of 5 m.
    int32_t halfW = static_cast<int32_t>((int64_t(maxO) - minO) / 2);
    int32_t halfH = static_cast<int32_t>((int64_t(maxH) - minH) / 2);
    sphereRadius = Length2D(halfW, halfH);
    SectionPoint centre;
    centre.offset = static_cast<int32_t>((int64_t(minO) + maxO) / 2);
    centre.height = static_cast<int32_t>((int64_t(minH) + maxH) / 2);
    FixedMat3 r = RotationZFixed(static_cast<uint16_t>(RoundToInt32(heading * AngleUnitsPerRadian)));
    TransformFixed(r, {centre.offset, 0, centre.height}, sphereCentre);
    sphereCentre.x += x;
    sphereCentre.y += y;
    // The extents must be positive because the mapping below divides by them.
    if (!(sectionFlags & 8) || maxO <= minO || maxH <= minH || !gWorldPtr ||
        materialIndex >= gWorldPtr->materials.size())
        return;
    const TrackMaterial& m = gWorldPtr->materials[materialIndex];
    if (EndsWithAlphaName(m.textureName)) sectionFlags |= 32;
    // The material's rectangle of its texture in 64ths: width, height, left, top. Textures are not transformed.
    const double W = m.kept[0] / 64.0, H = m.kept[1] / 64.0, U0 = m.kept[2] / 64.0, V0 = m.kept[3] / 64.0;
    // Height is flipped, so the lowest points get the largest v. With W = 0.5 and U0 = 0.25, the
    // left edge gets u = 16384 and the right edge 49151 of 65535.
    for (SectionPoint& p : points) {
        const double s = (double(p.offset) - minO) / (double(maxO) - minO) * W + U0;
        const double t = 1 - V0 - (double(p.height) - minH) / (double(maxH) - minH) * H;
        p.u = uint16_t(std::clamp<long>(std::lround(s * 65535), 0, 65535));
        p.v = uint16_t(std::clamp<long>(std::lround(t * 65535), 0, 65535));
    }
}
