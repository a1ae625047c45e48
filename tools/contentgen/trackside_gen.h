// Trackside furniture of the circuits: advertising boards of made-up sponsors, catch fences and marshal posts as
// world types, and the pictures they and the grandstands wear (sponsor names, a seated crowd).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/world_writer.h"

constexpr int SponsorCount = 4;
constexpr int BoardTextureSide = 256;
constexpr int CrowdTextureSide = 128;

// The sponsor's name as its board shows it.
const char* SponsorName(int n);
// Texture names: "ADS<n>" and "CROWD" (data/pic/<name>.raw).
std::string SponsorTextureName(int n);
extern const char* const CrowdTextureName;

// side x side pixels of r, g, b: the sponsor's name in its colours across a board; a row of seated spectators.
std::vector<uint8_t> PaintSponsorBoard(int n);
std::vector<uint8_t> PaintCrowd();
bool GenerateTracksideTextures(const std::string& outDir);

// The world types of the furniture, by their index in the world's type table.
struct TracksideTypes {
    int board[SponsorCount] = {};
    int fence = 0, marshalPost = 0;
};
// Board length and fence section length along the road, m.
constexpr double BoardLength = 6.0, FenceLength = 6.0;
bool AddTracksideTypes(WorldFileContent& world, const std::string& scratchFolder, TracksideTypes& types);
