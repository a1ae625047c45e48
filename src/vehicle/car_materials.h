// What the car reads of a track material; kept apart so the car code need not see the world's material table.
#pragma once

#include <cstdint>

struct TrackMaterial;

int MaterialSurfaceKind(const TrackMaterial* material);  // 0..16; 13 for a kind outside the table
// The material's lit colour; true when its flags ask for dust (bit 0).
bool MaterialDust(const TrackMaterial* material, uint8_t colour[4]);
