// The lighting records of the circuits' paths: for every conditions row a grid of columns across the drivable
// width and one row per path node, each cell in the row's sunlight or in the shade of a tree, a grandstand or a
// pit garage that stands between it and the sun. The program lights the cars from the grid and cuts its colours
// into the track's light map, which the cars' bodies show.
#pragma once

#include <cstdint>
#include <vector>

#include "world/world_writer.h"

constexpr int LightingColumns = 8;

// A placed type's extent in its own axes (m): the box that shades.
struct ShadeBox {
    int type = -1;
    float lo[3] = {}, hi[3] = {};
};

// The colours of one cell: the light map's colour (bytes red, green, blue, 0 from the lowest) and the grid
// entry (the sun's direction as three bytes, 127 meaning 0, then the light colour's three bytes).
struct LightingCell {
    uint32_t colour = 0;
    uint64_t entry = 0;
};
// A cell in the light of conditions row `c`, or in shade.
LightingCell MakeLightingCell(const ConditionsRecord& c, bool shaded);

// Whether the point (m) lies in the shade of the objects of configuration `config` (1-based) that cast shade:
// trees by their crowns, placed objects of the listed types by their boxes; the sun's direction is unit, up.
bool InShade(const WorldFileContent& world, int config, const std::vector<ShadeBox>& boxes, const double point[3],
             const double sun[3]);

// Fills every configuration path's lighting records (one per conditions row).
void AddTrackLighting(WorldFileContent& world, const std::vector<ShadeBox>& boxes);
