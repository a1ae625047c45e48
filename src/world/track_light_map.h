// The track's light map: cut from the lighting record of the path with nodes for the current conditions, or the
// flat default map when the path has none.
#pragma once

class World;
struct LightingRecord;

// The lighting record of the world's path with nodes for its current conditions row, when it has width and
// height and all its colours; none otherwise.
const LightingRecord* CurrentLightingRecord(const World& world);
// Frees the light map and makes the track's (tiles of 512 rows overlapping by 32) or, without a record (or
// without a world), the default one. True when the track's map was made. Needs a device.
bool CreateLightMap(const World* world);
