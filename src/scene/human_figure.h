// A posed human: the figure table entry it shows, its placement and one key per box of its skeleton. World
// objects hold them for the people beside the track; the car holds the driver's pose in its steering move.
#pragma once

#include <vector>

#include "core/fixed_math.h"
#include "graphics/colours.h"
#include "graphics/render_object.h"
#include "scene/animation.h"

class PhysicsObjectSet;
struct FigureEntry;
struct HumanMove;

class HumanFigure {
public:
    HumanFigure();
    ~HumanFigure();
    HumanFigure(const HumanFigure&) = delete;
    HumanFigure& operator=(const HumanFigure&) = delete;

    void Reset();  // identity placement, no pose, no entry
    // With a move: its first animation's first key set; without one (or a move without frames): the set's
    // current boxes.
    void SetPose(const HumanMove* move, const PhysicsObjectSet& set);
    // The entry's level of detail for a distance (16.16 m): the first whose switch distance is at least it;
    // -1 beyond the last or without an entry.
    int ChooseLevel(int32_t distance) const;
    // Draws one level skinned over the pose; the caller's placement is the camera's (figure in view axes).
    void Draw(const FixedPlacement& caller, int level) const;
    // Adds one level to the open 3D batch in world coordinates, to be drawn under the world view transform, lit by
    // the current lighting taken in world axes. The skinned vertices of the last level drawn are kept: they are
    // made again only when the level, pose, placement, lighting or the level's render object differ from those
    // they were made with.
    void AddToWorldBatch(int level);

    FloatMat3 matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FixedVec3 position = {0, 0, 0};
    int boneCount = 0;
    std::vector<AnimationKey> pose;
    const FigureEntry* entry = nullptr;

private:
    struct SkinCache {
        const RenderObject* object = nullptr;
        uint32_t figureGeneration = 0;
        FloatMat3 matrix{};
        FixedVec3 position{};
        std::vector<AnimationKey> pose;
        LightingEnvironment lighting;
        std::vector<SkinnedVertex> vertices;
    };
    bool CacheHolds(const RenderObject* object) const;
    SkinCache cache;
};

// The figure's bone placements for a skinned draw, in the figure's own axes.
void PoseBonePlacements(const AnimationKey* keys, int count, FixedPlacement* out);
