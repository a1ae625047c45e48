/*
 * Gives the car a material's surface kind and dust colour, with a defined answer when no material
 * is present.
 */
#include "vehicle/car_materials.h"

#include <cstring>

#include "world/track_material.h"

int MaterialSurfaceKind(const TrackMaterial* material) {
    if (!material || material->surfaceKind >= SurfaceKindCount) return 13;
    return material->surfaceKind;
}

bool MaterialDust(const TrackMaterial* material, uint8_t colour[4]) {
    if (!material) return false;
    // The colour is copied before the flag is tested, so a false result for an existing material
    // still overwrites colour.
    std::memcpy(colour, material->litColour, 4);
    return (material->flags & 1) != 0;
}
