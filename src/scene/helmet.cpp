// The helmet: loading, the per-level drawable form with its skin slot, helmet skins, and drawing.
#include "scene/helmet.h"

#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "graphics/device_state.h"
#include "graphics/object_material.h"
#include "graphics/object_model.h"
#include "graphics/object_model_file.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_build.h"
#include "graphics/render_object.h"

namespace {

// Holds the one helmet model and the drawable levels built from it, shared by all drivers. Loading
// reads the model and then builds the levels, which can be rebuilt from the kept model without
// reading the file again. A driver's skin is a separate record with a texture name and a material;
// drawing puts that material into the shared batches for one draw and then restores them. The
// model can be loaded while no level exists, so drawing checks the level count and not the model.
struct HelmetRecord {
    std::unique_ptr<ObjectModel> model;
    std::unique_ptr<RenderObject> levels[MaxModelLods];
    int levelCount = 0;
    int skinSlots = 0;
};
HelmetRecord gHelmet;

void FreeHelmetLevels() {
    for (auto& l : gHelmet.levels) l.reset();
    gHelmet.levelCount = 0;
    gHelmet.skinSlots = 0;
}

}  // namespace

// Textures without flag 1 keep the name they have in the model.
void SetHelmetTextureNames(ObjectModel& model, const char* skin) {
    char name[SkinTextureNameSize];
    FormatSkinName(name, HelmetSkinCode, skin);
    for (ObjectTexture& t : model.textures)
        if (t.flags & 1) {
            CopyFixedText(t.name, name, sizeof t.name);
        }
}

void LoadHelmet() {
    // The old helmet goes first, so a missing device or a failed load leaves no helmet rather than
    // the previous one.
    FreeHelmet();
    if (!Dev()) return;
    auto model = std::make_unique<ObjectModel>();
    model->Init();
    if (!LoadObjectModel(*model, nullptr, "data/hmn/helmet.sre", false, nullptr)) {
        model->Free();
        return;
    }
    gHelmet.model = std::move(model);
    BuildHelmet();
}

void BuildHelmet() {
    FreeHelmetLevels();
    if (!gHelmet.model || !Dev()) return;
    ObjectModel& m = *gHelmet.model;
    // The names have to be set before the materials are prepared, so that these are made for the
    // default skin's texture.
    SetHelmetTextureNames(m, DefaultSkinName);
    char name[SkinTextureNameSize];
    FormatSkinName(name, HelmetSkinCode, DefaultSkinName);
    LoadSkinTexture(name);
    PrepareObjectModelMaterials(m, false, true, 0, 0xFFFFFFFFu);
    // Every level slot the model has takes the finest level.
    const int levels = std::min<int>(std::max<int>(m.lodCount, 1), MaxModelLods);
    for (int l = 0; l < levels; ++l) {
        RenderGeometry geometry;
        BuildRenderObject(m, geometry, nullptr, 0, 0, 0, nullptr, FixedOne, FixedOne, 0xFFFFFFFFu);
        // The geometry lives for one pass of the loop and is moved into the level, so the model is
        // left without a render object.
        m.renderObject = nullptr;
        gHelmet.levels[l] = std::make_unique<RenderObject>();
        gHelmet.levels[l]->Adopt(std::move(geometry));
    }
    gHelmet.levelCount = levels;
    // Counting level 0 is enough because the levels are all built with the same arguments.
    for (const RenderBatch& b : gHelmet.levels[0]->batches) gHelmet.skinSlots += (b.flags & 128) != 0;
}

void FreeHelmet() {
    FreeHelmetLevels();
    if (gHelmet.model) gHelmet.model->Free();
    gHelmet.model.reset();
}

bool HelmetLoaded() { return gHelmet.model != nullptr; }
int HelmetLevelCount() { return gHelmet.levelCount; }
int HelmetSkinSlotCount() { return gHelmet.skinSlots; }
const RenderObject* HelmetLevel(int level) {
    return level >= 0 && level < gHelmet.levelCount ? gHelmet.levels[level].get() : nullptr;
}

bool IsCustomHelmetPresent(const char* name) {
    // The default's name in upper or lower case, like a null name, is not custom, and no file is
    // looked for.
    if (!name || strcasecmp(name, DefaultSkinName) == 0) return false;
    return FindCarSkinFile(HelmetSkinCode, name) != 0;
}

void LoadHelmetSkin(HelmetSkin& skin, const char* name) {
    skin = HelmetSkin{};
    if (!HelmetLoaded()) return;
    const char* resolved = IsCustomHelmetPresent(name) ? name : DefaultSkinName;
    FormatSkinName(skin.textureName, HelmetSkinCode, resolved);
    gSkinFolderSelector = 1;
    // On failure the material stays null and the name goes back to the default, so DrawHelmet
    // leaves the helmet's own materials in place.
    if (!LoadSkinTexture(skin.textureName)) {
        FormatSkinName(skin.textureName, HelmetSkinCode, DefaultSkinName);
        return;
    }
    uint8_t sky = 0;
    skin.material = GetObjectMaterial(skin.textureName, MaterialLookupReflective, true, 0, sky);
}

void DrawHelmet(const FixedPlacement& placement, int level, const HelmetSkin& skin) {
    if (level < 0 || level >= gHelmet.levelCount || !Dev()) return;
    RenderObject& o = *gHelmet.levels[level];
    std::vector<Material*> kept;
    if (skin.material)
        for (RenderBatch& b : o.batches) {
            // Materials are kept for all batches, not just the skin slots, so that index i below
            // matches batch i. Without a skin material the list stays empty and nothing is put
            // back.
            kept.push_back(b.material);
            if (b.flags & 128) b.material = skin.material;
        }
    o.Draw(false, placement, 0);
    for (size_t i = 0; i < kept.size(); ++i) o.batches[i].material = kept[i];
}
