// Dashboard layout bytes: little-endian flags word, then the places in their fixed order.
#include "interface/dashboard_layout.h"

#include <cstring>

#include "vehicle/car_definition.h"

namespace {

// Take does no bounds check; the exact size test in ReadDashboardLayout is what keeps every read
// inside the block.
struct Cursor {
    const uint8_t* p;
    void Take(void* to, size_t n) {
        std::memcpy(to, p, n);
        p += n;
    }
};

}  // namespace

bool ReadDashboardLayout(const CarDefinition& d, DashboardLayout& out) {
    out = DashboardLayout{};
    if (d.data.size() != size_t(DashboardLayoutBytes)) return false;
    Cursor c{d.data.data()};
    uint8_t f[4];
    c.Take(f, 4);
    // Built byte by byte so the result doesn't depend on host byte order: bytes 84 01 00 00 (hex)
    // give 0x184.
    out.flags = uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
    // The takes must mirror the puts in WriteDashboardLayout in order and size; together with the
    // flags they add up to 144 bytes.
    c.Take(out.panel, 8);
    c.Take(out.textColour, 4);
    c.Take(out.lights, sizeof out.lights);
    c.Take(out.gear, 4);
    c.Take(out.speed, 4);
    c.Take(out.panelRect, 4);
    c.Take(out.boost, 4);
    c.Take(out.dials, sizeof out.dials);
    out.type = d.dataHead[0];
    return true;
}

void WriteDashboardLayout(const DashboardLayout& l, CarDefinition& d) {
    std::vector<uint8_t> b;
    b.reserve(DashboardLayoutBytes);
    auto put = [&](const void* p, size_t n) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    };
    // Lowest byte first, the order the reader reassembles.
    const uint8_t f[4] = {uint8_t(l.flags), uint8_t(l.flags >> 8), uint8_t(l.flags >> 16), uint8_t(l.flags >> 24)};
    put(f, 4);
    put(l.panel, 8);
    put(l.textColour, 4);
    put(l.lights, sizeof l.lights);
    put(l.gear, 4);
    put(l.speed, 4);
    put(l.panelRect, 4);
    put(l.boost, 4);
    put(l.dials, sizeof l.dials);
    d.data = b;
    d.dataHead[0] = l.type;
    // The length, 144, still fits this single byte; a layout over 255 bytes would be truncated
    // here.
    d.dataHead[1] = uint8_t(b.size());
}

uint32_t DashboardLightMask(const DashboardLayout& l) {
    uint32_t mask = 0;
    // Bit k stands for place k, so sizes set only at places 0 and 3 give 9.
    for (int k = 0; k < DashLightPlaces; ++k)
        if (l.lights[k][2]) mask |= 1u << k;
    return mask;
}
