// The track's light map from the path's lighting record.
#include "world/track_light_map.h"

#include <algorithm>
#include <vector>

#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/light_map.h"
#include "world/world.h"

namespace {
constexpr int TrackTile = 512, TrackOverlap = 32;
}  // namespace

// Walks from the path to the record and gives null as soon as a step fails. The pointer leads into
// the path's own lighting list, so it goes stale if that list changes.
const LightingRecord* CurrentLightingRecord(const World& world) {
    const TrackPath* path = world.pathWithNodes;
    if (!path || path->nodes.empty() || path->lighting.empty() || world.conditions.empty()) return nullptr;
    // The clamp needs a non-empty conditions list, checked above; with none its upper bound would
    // be -1, below the lower.
    const int row = std::clamp(world.currentConditions, 0, int(world.conditions.size()) - 1);
    if (row >= int(path->lighting.size())) return nullptr;
    const LightingRecord& r = path->lighting[size_t(row)];
    if (r.width <= 0 || r.height <= 0 || r.colours.size() < size_t(r.width) * size_t(r.height)) return nullptr;
    return &r;
}

bool CreateLightMap(const World* world) {
    FreeLightMap();
    if (!Dev()) return false;
    const LightingRecord* r = world ? CurrentLightingRecord(*world) : nullptr;
    if (r) {
        // Each colour's bytes from the lowest: red, green, blue, unused.
        std::vector<uint8_t> pixels(size_t(r->width) * size_t(r->height) * 4);
        // A colour of 0x00332211 becomes the bytes 0x11, 0x22, 0x33, 0.
        for (size_t i = 0; i < pixels.size() / 4; ++i)
            for (int k = 0; k < 4; ++k) pixels[i * 4 + size_t(k)] = uint8_t(r->colours[i] >> (8 * k));
        // A failed Create falls through to the default map and a false result.
        if (gLightMap.Create(gOverBright == 0, r->width, r->height, pixels.data(), TrackTile, TrackOverlap)) {
            gLightMap.trackMap = true;
            return true;
        }
    }
    CreateDefaultLightMap();
    return false;
}
