// A loaded sample world for the layout tests, with a few built-in kinds marked usable, and an encoder of layout
// files written from the file format's byte table (not through the program's writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "world/layout.h"
#include "world/world.h"

namespace layouttest {

struct Rec {
    int x = 0, y = 0;  // 1/16 m
    int z = 0;         // 1/4 m
    int flags = 0, index = 0, heading = 0;
};

// "QZTLYT", version (big-endian), u16 count, laps, flags, then 8 bytes a record, little-endian.
inline std::vector<uint8_t> EncodeLayout(const std::vector<Rec>& recs, int laps = 1, int flags = 3, int version = 251,
                                         const char* id = "QZTLYT", int count = -1) {
    std::vector<uint8_t> b(id, id + 6);
    b.push_back(uint8_t(version >> 8));
    b.push_back(uint8_t(version & 255));
    const int n = count < 0 ? int(recs.size()) : count;
    b.push_back(uint8_t(n & 255));
    b.push_back(uint8_t((n >> 8) & 255));
    b.push_back(uint8_t(laps));
    b.push_back(uint8_t(flags));
    for (const Rec& r : recs) {
        b.push_back(uint8_t(r.x & 255));
        b.push_back(uint8_t((r.x >> 8) & 255));
        b.push_back(uint8_t(r.y & 255));
        b.push_back(uint8_t((r.y >> 8) & 255));
        b.push_back(uint8_t(r.z & 255));
        b.push_back(uint8_t(r.flags));
        b.push_back(uint8_t(r.index));
        b.push_back(uint8_t(r.heading));
    }
    return b;
}

inline LayoutObjectRecord ToRecord(const Rec& r) {
    LayoutObjectRecord o;
    o.x = int16_t(r.x);
    o.y = int16_t(r.y);
    o.z = int8_t(r.z);
    o.flags = uint8_t(r.flags);
    o.index = uint8_t(r.index);
    o.heading = uint8_t(r.heading);
    return o;
}

// Route objects: width in metres (0 a start position), number 0 finish, 1..3 checkpoints.
inline Rec Route(int x, int y, int width, int number, int heading = 128) {
    return Rec{x, y, 0, 0x80 | (width << 2) | number, 0, heading};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// The usable built-in kinds of the fixture world.
constexpr int ConeKind = 20, TyreKind = 50, BarrierKind = 4;

class LayoutWorld {
public:
    LayoutWorld();
    ~LayoutWorld();
    World world;
    TempDir dir;
    bool ok = false;
    std::vector<std::string>& Messages();

private:
    ScopedWorkingFolder* folder_ = nullptr;
};

}  // namespace layouttest
