// The dashboard layout a car definition carries (its item-12 bytes): the dashboard type in the first head byte,
// then 144 bytes placing the panel, lights, gear, read-outs and dials. The content generator writes it, the
// dashboard painters read it.
#pragma once

#include <cstdint>
#include <vector>

struct CarDefinition;

constexpr int DashboardLayoutBytes = 144;
constexpr int DashLightPlaces = 12;
constexpr int DashDialPlaces = 8;  // speedometer, rev counter, boost, clock, small A, fuel, small B, small C

enum DashLayoutFlag : uint32_t {
    DashGearRedGhost = 1u << 0, DashRevLights = 1u << 2, DashRevStyle3 = 1u << 3, DashNoClock = 1u << 4,
    DashNoBoost = 1u << 5, DashNoGear = 1u << 7, DashSmallB = 1u << 8, DashSmallC = 1u << 9,
};

struct DashboardLayout {
    uint8_t type = 0;               // 1..6; anything else draws nothing
    uint32_t flags = 0;
    uint8_t panel[8] = {};          // types 1, 2: kind, three spare, r, g, b, spare; type 3: the rev-light row
    uint8_t textColour[4] = {};     // r, g, b, spare
    uint8_t lights[DashLightPlaces][4] = {};  // x, y, size, state glyph index (0: a light spot)
    uint8_t gear[4] = {};           // x, y, character width, character height
    uint8_t speed[4] = {};          // type 3: the speed place; type 2: the black backing rectangle (1/32 units)
    uint8_t panelRect[4] = {};      // types 1, 2: panel rectangle (1/32 units); type 3: the text-line place
    uint8_t boost[4] = {};          // type 3: the boost read-out place
    uint8_t dials[DashDialPlaces][8] = {};  // centre x, y, start (5 degrees), sweep (-5 degrees), radius, 3 spare
};

// From a definition's item 12; false (layout cleared, type 0) when the block is not a whole layout.
bool ReadDashboardLayout(const CarDefinition& definition, DashboardLayout& out);
// Into a definition's item 12.
void WriteDashboardLayout(const DashboardLayout& layout, CarDefinition& definition);
// Which of the twelve lights the car has: those with a place of nonzero size.
uint32_t DashboardLightMask(const DashboardLayout& layout);
