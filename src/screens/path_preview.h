// Path preview files (data/smx/<track code><configuration>.pth): the outline of one configuration for the
// track selection screen. Header ID "QZTPTH"; a 32-bit node count and start node, then per node X, Y, Z in
// 16.16 metres and seven floats: the path direction (x, y), three unused, the left and the right width.
#pragma once

#include <cstdint>
#include <vector>

constexpr const char* PathPreviewId = "QZTPTH";
constexpr int PathPreviewVersion = 1;
constexpr int PathPreviewNodeBytes = 40;
constexpr int PathPreviewMaxNodes = 65536;

struct PathPreviewNode {
    int32_t x = 0, y = 0, z = 0;  // 16.16 metres
    float dirX = 0, dirY = 0;
    float left = 0, right = 0;    // widths, metres
};

struct PathPreview {
    int startNode = 0;
    double length = 0;  // metres, the closing segment from the last node to the first included
    std::vector<PathPreviewNode> nodes;
};

// False (preview left empty) when the file is missing or unreadable; the node count is checked against what the
// file holds before anything is allocated.
bool ReadPathPreview(const char* path, PathPreview& out);
bool WritePathPreview(const char* path, const PathPreview& preview);
double PathPreviewLength(const std::vector<PathPreviewNode>& nodes);
