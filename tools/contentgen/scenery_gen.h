// The living scenery of the circuits: trees of three kinds and bushes beyond the walls, flags over the main
// straight, sponsor boards along the straights, catch fences outside the tight corners, spectators on the
// grandstands, marshals and their posts at the corners and wind turbines in open ground, with the turbine model
// and the flag textures they draw with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "track_gen.h"

struct SceneryCounts {
    int trees = 0, bushes = 0, flags = 0, crowdRows = 0, figures = 0, turbines = 0, boards = 0, fences = 0, posts = 0;
};

constexpr int FlagTextureCount = 3;
constexpr int FlagTextureSide = 64;
// The flag textures: data/pic/FLAG<n>.raw colour files.
std::vector<uint8_t> PaintFlagTexture(int n);
bool GenerateSceneryTextures(const std::string& outDir);

// Adds the turbine and trackside types and the flag materials to a circuit world, then places the scenery of every
// configuration where it cannot touch any road: the grandstands of type grandstandType get a crowd row on each
// tier. The same world and seed always give the same scenery.
bool AddTrackScenery(WorldFileContent& world, const std::vector<TrackConfigLines>& configs, int grandstandType,
                     uint32_t seed, const std::string& scratchFolder, SceneryCounts& counts, std::string& error);
