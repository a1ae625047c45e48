/*
 * Turns one level of detail of a model into its own vertices and faces, and reduces the last level
 * to the small hull for physics. BuildCollisionGeometry makes three passes: it marks which points
 * the selected triangles need on each side, emits those vertices while noting their numbers in two
 * tables, then builds faces through the tables. The passes must keep this order and select the
 * same triangles. BuildCollisionMesh runs this without bones, checks the counts and only then
 * writes the hull.
 */
#include "graphics/collision_mesh.h"

#include <cmath>

namespace {

constexpr uint32_t NoVertex = UINT32_MAX;

FixedVec3 FaceNormal(const FixedVec3& a, const FixedVec3& b, const FixedVec3& c) {
    constexpr double m = 1.0 / 65536.0;
    // The corners are subtracted as doubles, because the difference of two distant 32-bit
    // coordinates would overflow an int32_t.
    double ux = (b.x - static_cast<double>(a.x)) * m, uy = (b.y - static_cast<double>(a.y)) * m,
           uz = (b.z - static_cast<double>(a.z)) * m;
    double vx = (c.x - static_cast<double>(a.x)) * m, vy = (c.y - static_cast<double>(a.y)) * m,
           vz = (c.z - static_cast<double>(a.z)) * m;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A cross product this short is converted to 16.16 without normalising, so three coinciding
    // corners give a zero normal instead of a division by zero.
    double scale = length > 0.000001 ? 65536.0 / length : 65536.0;
    return FixedVec3{static_cast<int32_t>(std::llround(nx * scale)), static_cast<int32_t>(std::llround(ny * scale)),
                     static_cast<int32_t>(std::llround(nz * scale))};
}

bool Selected(const ObjectTriangle& triangle, int level, uint32_t partMask) {
    // The limit on part must be tested before the shift, since shifting a 32-bit mask by 32 or
    // more is undefined. Parts from 32 up are thus never selected.
    return triangle.lod == level && triangle.part < 32 && ((partMask >> triangle.part) & 1);
}

}  // namespace

void BuildCollisionGeometry(const ObjectModel& model, CollisionGeometry& geometry, int level, uint32_t partMask,
                            const BuildBones* bones) {
    geometry = CollisionGeometry{};
    geometry.kind = model.kind;
    RotationZYXFixed(geometry.placement.matrix, static_cast<uint16_t>(model.angles[2]),
                     static_cast<uint16_t>(model.angles[0]), static_cast<uint16_t>(model.angles[1]));
    geometry.placement.position = FixedVec3{model.position[0], model.position[1], model.position[2]};
    // A level outside the table leaves both distances at 0. Otherwise a level begins where the one
    // before it ends, and level 0 begins at 0.
    if (level >= 0 && level < MaxModelLods) {
        geometry.farDistance = model.lodDistances[level];
        geometry.nearDistance = level > 0 ? model.lodDistances[level - 1] : 0;
    }
    size_t pointCount = model.points.size();
    std::vector<uint8_t> use(pointCount, 0);  // bit 0 own vertex, bit 1 twin vertex
    for (const ObjectTriangle& triangle : model.triangles) {
        if (!Selected(triangle, level, partMask)) continue;
        for (uint16_t corner : triangle.corner) {
            uint32_t index = corner & CornerIndexMask;
            if (index >= pointCount) continue;
            uint8_t pointFlags = model.points[index].flags;
            // A point on the mirror plane is one vertex for both sides, as in the render build.
            if (pointFlags & 2) {
                use[index] |= 1;
                continue;
            }
            use[index] |= (corner & CornerUsesTwin) ? 2 : 1;
            // The mirrored copy of this triangle, built in the last pass, looks up the twin of
            // each corner.
            if (triangle.flags & 1) use[index] |= 2;
            // This bit of a point asks for a twin vertex even if no selected triangle refers to
            // it.
            if (pointFlags & 1) use[index] |= 2;
        }
    }
    std::vector<uint32_t> own(pointCount, NoVertex), twin(pointCount, NoVertex);
    for (size_t i = 0; i < pointCount; ++i) {
        const ObjectPoint& point = model.points[i];
        for (int side = 0; side < 2; ++side) {
            // The own vertex is emitted for a point used in any way, even through its twin alone,
            // so such a point adds two vertices to the count.
            if (!use[i] || (side == 1 && !(use[i] & 2))) continue;
            CollisionVertex vertex{};
            // Negating in unsigned arithmetic avoids the signed overflow that INT32_MIN would
            // cause.
            FixedVec3 position{side ? static_cast<int32_t>(0u - static_cast<uint32_t>(point.x)) : point.x, point.y,
                               point.z};
            vertex.position = position;
            if (bones) {
                int bone = point.transformIndex;
                // The twin of a point on a mirrored bone belongs to the following bone: a point on
                // bone 4 puts its twin on bone 5. The range check comes after this step so that it
                // covers the raised index too.
                if (side == 1 && bone < bones->count && bones->mirrored && bones->mirrored[bone]) ++bone;
                // A skipped vertex keeps NoVertex in its table, which makes addFace drop the faces
                // that use it.
                if (bone >= bones->count) continue;
                InverseTransformPoint(bones->placements[bone], position, vertex.position);
                vertex.transformIndex = static_cast<uint8_t>(bone);
            }
            (side ? twin : own)[i] = static_cast<uint32_t>(geometry.vertices.size());
            geometry.vertices.push_back(vertex);
        }
        // The loop emitted no twin for a point on the mirror plane, so the mirrored faces are
        // pointed at the shared vertex.
        if (point.flags & 2) twin[i] = own[i];
    }
    auto addFace = [&](const ObjectTriangle& triangle, const uint32_t corners[3]) {
        for (int i = 0; i < 3; ++i)
            if (corners[i] == NoVertex) return;
        CollisionFace face{};
        for (int i = 0; i < 3; ++i) face.corner[i] = corners[i];
        face.group = triangle.group;
        face.part = triangle.part;
        face.normal = FaceNormal(geometry.vertices[corners[0]].position, geometry.vertices[corners[1]].position,
                                 geometry.vertices[corners[2]].position);
        geometry.faces.push_back(face);
    };
    for (const ObjectTriangle& triangle : model.triangles) {
        if (!Selected(triangle, level, partMask)) continue;
        uint32_t corners[3] = {NoVertex, NoVertex, NoVertex};
        bool inRange = true;
        for (int i = 0; i < 3; ++i) {
            uint32_t index = triangle.corner[i] & CornerIndexMask;
            if (index >= pointCount) inRange = false;
            else corners[i] = (triangle.corner[i] & CornerUsesTwin) ? twin[index] : own[index];
        }
        if (!inRange) continue;
        addFace(triangle, corners);
        // For example, a mirrored triangle with one corner on the plane yields five vertices and
        // two faces.
        if (triangle.flags & 1) {
            uint32_t mirrored[3];
            // Mirroring reverses the winding, so the corners are taken backwards to keep the
            // normal on the matching side: corners 5, 6, 7 become the twins of 7, 6, 5.
            for (int i = 0; i < 3; ++i) mirrored[i] = twin[triangle.corner[2 - i] & CornerIndexMask];
            addFace(triangle, mirrored);
        }
    }
}

const char* BuildCollisionMesh(const ObjectModel& model, CollisionHull& hull, float scale, uint32_t partMask) {
    CollisionGeometry geometry;
    BuildCollisionGeometry(model, geometry, static_cast<int>(model.lodCount) - 1, partMask, nullptr);
    if (geometry.vertices.empty()) return ": No physics - No points in lowest LOD";
    if (geometry.faces.empty()) return ": No physics - No triangles in lowest LOD";
    // Both limits must be checked before the hull is touched: they keep the writes below inside
    // its fixed arrays and let corner indices fit in a byte.
    if (geometry.vertices.size() > MaxHullPoints) return ": No physics - More than 24 vertices in lowest LOD";
    if (geometry.faces.size() > MaxHullTriangles) return ": No physics - More than 42 triangles in lowest LOD";
    hull.pointCount = static_cast<int>(geometry.vertices.size());
    for (int i = 0; i < hull.pointCount; ++i) {
        const FixedVec3& p = geometry.vertices[i].position;
        // A raw coordinate of 98304 is 1.5 in 16.16, so a scale of 2 stores 3.0.
        hull.points[i] = HullPoint{p.x * scale / 65536.0f, p.y * scale / 65536.0f, p.z * scale / 65536.0f};
    }
    hull.triangleCount = static_cast<int>(geometry.faces.size());
    for (int i = 0; i < hull.triangleCount; ++i) {
        const CollisionFace& face = geometry.faces[i];
        HullTriangle& out = hull.triangles[i];
        // Normals take no scale, as a uniform positive scale leaves directions unchanged.
        out.normal[0] = face.normal.x / 65536.0f;
        out.normal[1] = face.normal.y / 65536.0f;
        out.normal[2] = face.normal.z / 65536.0f;
        for (int c = 0; c < 3; ++c) out.corner[c] = static_cast<uint8_t>(face.corner[c]);
    }
    return ": OK";
}
