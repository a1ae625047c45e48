// Posed human figures: set-up from a move or the skeleton's pose, level choice and the skinned draw.
#include "scene/human_figure.h"

#include <algorithm>

#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "scene/human_system.h"

HumanFigure::HumanFigure() { Reset(); }

HumanFigure::~HumanFigure() { Reset(); }

void HumanFigure::Reset() {
    matrix = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    position = {0, 0, 0};
    boneCount = 0;
    std::vector<AnimationKey>().swap(pose);
    entry = nullptr;
}

void HumanFigure::SetPose(const HumanMove* move, const PhysicsObjectSet& set) {
    boneCount = std::max(set.bodyCount, 0);
    pose.assign(size_t(boneCount), IdentityKey());
    if (move && !move->first.frames.empty()) {
        const std::vector<AnimationKey>& keys = move->first.frames[0].keys;
        for (size_t i = 0; i < pose.size() && i < keys.size(); ++i) pose[i] = keys[i];
        return;
    }
    StorePoseKeys(set, pose.data());
}

int HumanFigure::ChooseLevel(int32_t distance) const {
    if (!entry) return -1;
    for (int level = 0; level < HumanLevels; ++level) {
        const RenderObject* object = entry->levels[level].get();
        if (object && object->farDistance >= distance) return level;
    }
    return -1;
}

void HumanFigure::Draw(const FixedPlacement& caller, int level, bool joined) const {
    if (!entry || level < 0 || level >= HumanLevels || !entry->levels[level]) return;
    FixedPlacement own;
    FloatToFixedMat3(matrix, own.matrix);
    own.position = position;
    FixedPlacement placed;
    ComposePlacement(caller, own, placed);
    std::vector<FixedPlacement> bones(pose.size());
    PoseBonePlacements(pose.data(), int(pose.size()), bones.data());
    if (joined)
        entry->levels[level]->AddSkinnedToBatch(placed, bones.data(), int(bones.size()));
    else
        entry->levels[level]->DrawSkinned(placed, bones.data(), int(bones.size()));
}

void PoseBonePlacements(const AnimationKey* keys, int count, FixedPlacement* out) {
    for (int i = 0; i < count; ++i) out[i] = PlacementFromKey(keys[i]);
}
