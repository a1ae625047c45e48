// Posed human figures: set-up from a move or the skeleton's pose, level choice and the skinned draw.
#include "scene/human_figure.h"

#include <algorithm>
#include <cstring>

#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "scene/human_system.h"

// Keeps a figure's placement and one key per box, and skins a level of its table entry over them.
// SetPose fills the keys and ChooseLevel picks the level; its -1 makes both drawing calls do
// nothing. Draw skins afresh on each call, while AddToWorldBatch reuses the cached vertices until
// CacheHolds finds a changed input.
HumanFigure::HumanFigure() { Reset(); }

HumanFigure::~HumanFigure() { Reset(); }

void HumanFigure::Reset() {
    matrix = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    position = {0, 0, 0};
    boneCount = 0;
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    std::vector<AnimationKey>().swap(pose);
    entry = nullptr;
    cache = SkinCache{};
}

// Starts from identity keys, so boxes beyond a short key set stay defined: with 31 boxes and 20
// keys, pose[20] to pose[30] keep the identity.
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

// Takes the first fit: farDistance is inclusive and empty levels are passed over. With limits of
// 10 m and 40 m, a distance of 25 m (1638400) gives level 1.
int HumanFigure::ChooseLevel(int32_t distance) const {
    if (!entry) return -1;
    for (int level = 0; level < HumanLevels; ++level) {
        const RenderObject* object = entry->levels[level].get();
        if (object && object->farDistance >= distance) return level;
    }
    return -1;
}

namespace {

FixedPlacement OwnPlacement(const FloatMat3& matrix, const FixedVec3& position) {
    FixedPlacement own;
    FloatToFixedMat3(matrix, own.matrix);
    own.position = position;
    return own;
}

std::vector<FixedPlacement> BonePlacements(const std::vector<AnimationKey>& pose) {
    std::vector<FixedPlacement> bones(pose.size());
    PoseBonePlacements(pose.data(), int(pose.size()), bones.data());
    return bones;
}

}  // namespace

void HumanFigure::Draw(const FixedPlacement& caller, int level) const {
    if (!entry || level < 0 || level >= HumanLevels || !entry->levels[level]) return;
    FixedPlacement placed;
    ComposePlacement(caller, OwnPlacement(matrix, position), placed);
    const std::vector<FixedPlacement> bones = BonePlacements(pose);
    entry->levels[level]->DrawSkinned(placed, bones.data(), int(bones.size()));
}

// The generation is compared besides the address because a rebuilt table may put a new render
// object where an old one was. Sizes are compared before keys so that memcmp stays inside both
// vectors.
bool HumanFigure::CacheHolds(const RenderObject* object) const {
    const SkinCache& c = cache;
    // Bitwise comparisons: a pose or light set again to the same values keeps the vertices.
    return c.object == object && c.figureGeneration == gFigureGeneration &&
           std::memcmp(&c.matrix, &matrix, sizeof matrix) == 0 &&
           std::memcmp(&c.position, &position, sizeof position) == 0 && c.pose.size() == pose.size() &&
           (pose.empty() || std::memcmp(c.pose.data(), pose.data(), pose.size() * sizeof(AnimationKey)) == 0) &&
           std::memcmp(&c.lighting, &gLighting, sizeof gLighting) == 0;
}

void HumanFigure::AddToWorldBatch(int level) {
    if (!entry || level < 0 || level >= HumanLevels || !entry->levels[level]) return;
    RenderObject& object = *entry->levels[level];
    SkinCache& c = cache;
    // Each level has its own render object: comparing it covers a change of level.
    if (!CacheHolds(&object)) {
        const std::vector<FixedPlacement> bones = BonePlacements(pose);
        object.SkinVertices(OwnPlacement(matrix, position), bones.data(), int(bones.size()), c.vertices);
        // Must record each input that CacheHolds compares: one left at its old value would force
        // the skinning again on the next call.
        c.object = &object;
        c.figureGeneration = gFigureGeneration;
        c.matrix = matrix;
        c.position = position;
        c.pose = pose;
        c.lighting = gLighting;
    }
    object.AddSkinnedToBatch(c.vertices);
}

void PoseBonePlacements(const AnimationKey* keys, int count, FixedPlacement* out) {
    for (int i = 0; i < count; ++i) out[i] = PlacementFromKey(keys[i]);
}
