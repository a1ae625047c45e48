// Small object models made in code for the graphics tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/object_model.h"

namespace fixtures {

// Clears the whole field first, so bytes after the text are zero, then copies at most size - 1
// bytes so the last one stays a terminator; longer text is cut. The size must be at least 1,
// because size - 1 would wrap at zero.
inline void SetName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size - 1));
}

// Converts to 16.16 fixed point, dropping any remainder toward zero: 0.5 becomes 32768. The
// magnitude must stay below 32768 for the result to fit.
inline int32_t M(double metres) { return static_cast<int32_t>(metres * 65536.0); }

// An empty model with one level, one section, no section words, and a single-row group table.
inline ObjectModel Empty(int groups = 1) {
    ObjectModel m;
    m.Init();
    SetName(m.name, sizeof m.name, "fixture");
    m.flags = 0x40 | 0x80;
    m.sectionCount = 1;
    // The same scale as M(): equal to M(100).
    m.lodDistances[0] = 100 << 16;
    m.groupRows = 1;
    m.groupColumns = static_cast<uint16_t>(groups);
    // One entry per cell of the group table, so the length must match groupRows * groupColumns,
    // here 1 * groups.
    m.groups.assign(groups, ObjectGroup{});
    for (int i = 0; i < groups; ++i) {
        // Gives the groups different reds, 0, 10, 20 and so on; from index 26 the value wraps (260
        // becomes 4).
        m.groups[i].red = static_cast<uint8_t>(10 * i);
        SetName(m.groups[i].name, sizeof m.groups[i].name, ("g" + std::to_string(i)).c_str());
    }
    return m;
}

inline void AddPoint(ObjectModel& m, double x, double y, double z, uint8_t flags = 0) {
    m.points.push_back(ObjectPoint{flags, 0, M(x), M(y), M(z)});
}

inline ObjectTriangle Tri(uint16_t a, uint16_t b, uint16_t c, uint8_t group = 0, uint8_t smoothing = 1,
                          uint8_t flags = 0) {
    return ObjectTriangle{flags, 0, group, smoothing, 0, 0, {a, b, c}};
}

inline void AddTexture(ObjectModel& m, const char* name, uint8_t flags = 0) {
    ObjectTexture t{};
    t.flags = flags;
    SetName(t.name, sizeof t.name, name);
    m.textures.push_back(t);
}

inline void AddSurface(ObjectModel& m, const char* name, uint8_t texture, uint8_t flags = 0) {
    ObjectSurface s{};
    SetName(s.name, sizeof s.name, name);
    s.textureIndex = texture;
    s.flags = flags;
    s.uScale = s.vScale = 64;
    m.surfaces.push_back(s);
}

// The u range is given in whole units and converted here, v always spans 0 to 1, and the two
// surface numbers are stored unscaled.
inline void AddMapping(ObjectModel& m, const char* name, uint8_t projection, double uMin, double uMax, int first,
                       int second) {
    TextureMapping t{};
    SetName(t.name, sizeof t.name, name);
    t.projection = projection;
    t.uMin = M(uMin);
    t.uMax = M(uMax);
    t.vMin = M(0);
    t.vMax = M(1);
    t.firstSurface = first;
    t.secondSurface = second;
    m.mappings.push_back(t);
}

// Unit cube from (0,0,0) to (1,1,1), triangles wound counter-clockwise seen from outside.
inline ObjectModel Cube(bool separateFaces) {
    // Separate faces give 24 points and a group per face; otherwise the faces share 8 points and
    // one group. Both forms have 12 triangles.
    ObjectModel m = Empty(separateFaces ? 6 : 1);
    AddTexture(m, "paint");
    AddSurface(m, "body", 0);
    AddMapping(m, "box", 5, 0, 1, 0, 0);
    static const int faces[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},  // bottom, -z
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // top, +z
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // -y
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},  // +y
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // -x
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},  // +x
    };
    // With shared points this only computes an index, x * 4 + y * 2 + z, so (1,0,1) is 5. With
    // separate faces each call also appends a point, so it must run exactly once per corner.
    auto pointOf = [&](const int* c) -> uint16_t {
        if (!separateFaces) return static_cast<uint16_t>(c[0] * 4 + c[1] * 2 + c[2]);
        AddPoint(m, c[0], c[1], c[2]);
        return static_cast<uint16_t>(m.points.size() - 1);
    };
    // Must run before the triangles are used and in this bit order, the inverse of the index in
    // pointOf: i = 5 gives (1,0,1).
    if (!separateFaces)
        for (int i = 0; i < 8; ++i) AddPoint(m, i >> 2, (i >> 1) & 1, i & 1);
    for (int f = 0; f < 6; ++f) {
        uint16_t q[4];
        for (int k = 0; k < 4; ++k) q[k] = pointOf(faces[f][k]);
        uint8_t group = separateFaces ? static_cast<uint8_t>(f) : 0;
        // Splits the quad along its q[0]-q[2] diagonal, keeping the winding of the table. The
        // shared top face has corners 1, 5, 7, 3 and becomes 1,5,7 and 1,7,3.
        m.triangles.push_back(Tri(q[0], q[1], q[2], group));
        m.triangles.push_back(Tri(q[0], q[2], q[3], group));
    }
    return m;
}

}  // namespace fixtures
