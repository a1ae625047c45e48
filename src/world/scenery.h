// What the track's scenery shares: the sway grid every tree hangs its branches on, the shape a tree's seed
// gives, and the services through which the people of crowd rows and standing figures reach the human system.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class World;
class Tree;
class CrowdRow;
class StandingFigure;
struct PersonChoice;

// ---- sway grid

constexpr int SwayRings = 16, SwayDirections = 24;

struct SwayEntry {
    FixedVec3 rest{0, 0, 0};     // unit direction at rest (16.16)
    FixedVec3 current{0, 0, 0};  // moved by the wind; not kept at unit length
    FixedVec3 unit{0, 0, 0};     // current, normalised after every move
    FloatVec3 velocity{0, 0, 0};
};

struct SwayGrid {
    SwayEntry entries[SwayRings][SwayDirections];
    bool prepared = false;  // the per-frame preparation of the drawing has run
};
extern SwayGrid gSwayGrid;

// Every entry back at its rest direction with no velocity (start-up and the end of every game session).
void BuildTreeMesh();
// Sub-steps for a frame's game time: ms / 10, limited to 1..4.
int TreeSwaySubSteps(int frameMs);
// Moves the grid with the wind (m/s) for one frame.
void AnimateTreeMesh(int frameMs, float windX, float windY);

// ---- tree shape

struct TreeNode {
    int parent = 0;   // node number of the parent; 0 the trunk's end
    int level = 0;    // 1 for the first branches
    int ring = 0, direction = 0;
    float length = 0, width = 0;  // m
    FloatVec3 end{0, 0, 0};       // m, world
    bool crown = false;
    float crownScale = 1.0f;      // 0.7937 on the deeper of two crown levels
};

struct TreeShape {
    FloatVec3 foot{0, 0, 0}, root{0, 0, 0};  // m
    std::vector<TreeNode> nodes;               // node number n at nodes[n - 1]
    int levels = 0;
};

// Halvings of leafCount down to 1 (a count of 0 or less is taken as 1).
int TreeLevels(int leafCount);
// Grid entry of a crown: the node's own, or its direction at crownRing when treeFlags bit 0 is set.
const SwayEntry& CrownEntry(const Tree& tree, const TreeNode& node);

// ---- people

// What the world needs to know of one human model and its poses to choose a crowd.
struct PersonPose {
    uint32_t groupMask = 0;
    uint32_t flags = 0;  // 0 matches any size; bit 2 blends its two keys
    float lowerSize = 0, upperSize = 0;
};

struct PersonModel {
    uint32_t flags = 0;  // bit 1 may stand in a crowd
    float size = 1.0f;
    std::vector<PersonPose> poses;
};

// Installed by the human system once its models are loaded. Every hook may be left empty: then the world makes
// no people.
struct PeopleServices {
    // The models as the crowd logic sees them; empty when none are loaded.
    const std::vector<PersonModel>* (*models)() = nullptr;
    int (*defaultModel)() = nullptr;  // -1 none
    // Builds the posed figure of a choice (stored in choice.figure), and frees it.
    void (*makeFigure)(PersonChoice& choice) = nullptr;
    void (*freeFigure)(PersonChoice& choice) = nullptr;
    // Draws a figure at the view distance d (m, already scaled by the level-of-detail factor) under the camera's
    // placement (world to view space); false past the model's last level.
    bool (*drawFigure)(const PersonChoice& choice, const FixedPlacement& camera, float distance) = nullptr;
    // Around a run of drawFigure calls that may share their draws (optional): the figures between them are only
    // sure to be drawn once the run ends.
    void (*beginFigureRun)() = nullptr;
    void (*endFigureRun)() = nullptr;
};
extern PeopleServices gPeopleServices;

// Frees and makes again the people of every crowd row and standing figure, with gStepRandom set to the race's
// seed and put back afterwards, so that every player sees the same crowd.
void CreateWorldPeople(World& world, uint16_t raceSeed);
void FreeWorldPeople(World& world);

// ---- wind turbines

struct TurbineServices {
    // Bounds of a type's object model: local centre (m) and radius (m); false when it has none.
    bool (*modelBounds)(const void* model, FloatVec3& centre, float& radius) = nullptr;
    void (*freeRenderObject)(void* renderObject) = nullptr;
};
extern TurbineServices gTurbineServices;
