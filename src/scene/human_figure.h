// A posed human: the figure table entry it shows, its placement and one key per box of its skeleton. World
// objects hold them for the people beside the track; the car holds the driver's pose in its steering move.
#pragma once

#include <vector>

#include "core/fixed_math.h"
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
    // Joined: the figure goes into the open 3D batch (RenderObject::AddSkinnedToBatch), under an identity view
    // transform that the caller set.
    void Draw(const FixedPlacement& caller, int level, bool joined = false) const;

    FloatMat3 matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FixedVec3 position = {0, 0, 0};
    int boneCount = 0;
    std::vector<AnimationKey> pose;
    const FigureEntry* entry = nullptr;
};

// The figure's bone placements for a skinned draw, in the figure's own axes.
void PoseBonePlacements(const AnimationKey* keys, int count, FixedPlacement* out);
