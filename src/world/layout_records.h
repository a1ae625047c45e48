// The small records of a layout that the world keeps: the 8-byte object record, the marker table and the
// layout route (start, finish line and checkpoints that replace the track's own).
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "world/world_object.h"

constexpr int MaxLayoutObjects = 900;
constexpr int MaxLayoutMarkers = 120;
constexpr int LayoutChunkRecords = 30;   // records of one layout packet
constexpr int LayoutMarkerIndex = 255;   // object index of a marker
constexpr int LayoutRecordSize = 8;

// One layout object as files and packets carry it (little-endian bytes, see ToBytes).
struct LayoutObjectRecord {
    int16_t x = 0, y = 0;   // world X and Y >> 12 (1/16 m)
    int8_t z = 0;           // height in 1/4 m
    uint8_t flags = 0;      // bit 7: route object or special marker
    uint8_t index = 0;      // 0..191 a built-in kind, 255 a marker, 0 for route objects
    uint8_t heading = 0;    // 256ths of a turn from -pi

    void ToBytes(uint8_t out[LayoutRecordSize]) const;
    static LayoutObjectRecord FromBytes(const uint8_t in[LayoutRecordSize]);
    bool operator==(const LayoutObjectRecord& o) const {
        return x == o.x && y == o.y && z == o.z && flags == o.flags && index == o.index && heading == o.heading;
    }
};

struct LayoutMarker {
    LayoutObjectRecord record;
    FixedVec3 position{0, 0, 0};
    float heading = 0;
    bool rotated = false;            // flags bit 7: the marker keeps a rotation from its heading
    FixedMat3 rotation{};
    PersonChoice person;             // the figure of a special marker with a figure number, else none
};

struct LayoutRouteRecord {
    int32_t x = 0, y = 0, z = 0;             // 16.16
    int32_t dirX = 0, dirY = 0;              // (-sin h, cos h), 16.16
    int32_t crossX = 0, crossY = 0;          // (cos h, sin h), 16.16
    int32_t halfWidth = 0;                   // width << 16
};

struct LayoutRoute {
    FixedVec3 start{0, 0, 0};
    float startHeading = 0;
    bool startPresent = false;
    LayoutRouteRecord records[4];  // finish line, checkpoints 1 to 3
    int count = 0;                 // highest number + 1 used; 0 none
    char warning[81] = {};
    int warningLevel = 0;          // 0 none, 1 note, 2 problem
    bool rebuilding = false;
};

// What a layout keeps in the world besides its objects.
struct WorldLayout {
    std::vector<LayoutMarker> markers;
    LayoutRoute route;
    uint8_t meshRequest = 0;  // 1 requested, 2 being served
};
