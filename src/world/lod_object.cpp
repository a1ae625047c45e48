// Level choice, light data and instances of objects with levels of detail.
#include <cmath>

#include "world/world.h"
#include "world/world_services.h"

// Widens the range by 5% at both ends, so neighbouring levels overlap and an object near a
// switching distance does not change level with every small move. With level distances 100 and
// 200, level 0 reaches to 105 and level 1 starts at 95.
void LodWorldObject::SetInstanceRange(MeshInstance& m, int level) const {
    m.farDistance = RoundToInt32(double(lods[level].distance) * 1.05);
    m.nearDistance = level > 0 ? RoundToInt32(double(lods[level - 1].distance) * 0.95) : 0;
}

MeshInstance* LodWorldObject::SelectInstance(int32_t distance, float lodFactor) {
    int32_t d = scaleDistance ? RoundToInt32(double(distance) * lodFactor) : 0;
    // The held instance stays while d lies within its range; a farDistance of -1 means there is no
    // far end.
    if (instance && (d < instance->nearDistance || (instance->farDistance != -1 && d > instance->farDistance)))
        instance.reset();
    if (instance) return instance.get();
    int count = lodCount < MaxLodLevels ? lodCount : MaxLodLevels;
    for (int level = 0; level < count; ++level) {
        // The first level that reaches d wins, so the levels must be in ascending distance.
        if (lods[level].distance >= d) {
            BuildLod(level, 0);
            return instance.get();
        }
    }
    // Past the last level an empty instance is held, so no level is built until d falls below the
    // last distance.
    auto empty = std::make_unique<EmptyMeshInstance>();
    empty->nearDistance = count > 0 ? lods[count - 1].distance : 0;
    empty->farDistance = -1;
    instance = std::move(empty);
    return instance.get();
}

const LevelLight* LodWorldObject::GetLevelLight(int level) const {
    if (!gWorldPtr || level < 0 || level >= MaxLodLevels) return nullptr;
    int row = gWorldPtr->currentConditions;
    if (row < 0 || row >= static_cast<int>(lightRecords.size())) return nullptr;
    const LightRecord& r = lightRecords[row];
    // The light counts only when both low flag bits are set.
    return (r.flags & 3) == 3 ? &r.levels[level] : nullptr;
}

void LodWorldObject::FreeLevelLight(int conditions) {
    if (conditions < 0 || conditions >= static_cast<int>(lightRecords.size())) return;
    LightRecord& r = lightRecords[conditions];
    for (LevelLight& l : r.levels) l = LevelLight{};
    r.flags = 0;
}

bool LodWorldObject::Reset(bool replace) {
    FreeInstance();
    for (int i = 0; i < static_cast<int>(lightRecords.size()); ++i) FreeLevelLight(i);
    if (replace) Place();
    return true;
}
