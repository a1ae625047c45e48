// The helmet every driver wears: one model loaded at start-up, built into one drawable form per level with the
// batches of its car-specific texture marked as the skin slot, and drawn with each driver's helmet skin put into
// that slot for the draw. Also the helmet skins themselves.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "scene/skins.h"

struct Material;
struct ObjectModel;
class RenderObject;

// data/hmn/helmet.sre; without a device, or when the file fails, there is no helmet.
void LoadHelmet();
void BuildHelmet();    // the levels again (after a device reset)
void FreeHelmet();     // levels and model
bool HelmetLoaded();
int HelmetLevelCount();
int HelmetSkinSlotCount();  // batches that take the driver's skin (0: every driver shows the same helmet)
const RenderObject* HelmetLevel(int level);
// Names the car-specific textures of the helmet model "HEL_<skin>".
void SetHelmetTextureNames(ObjectModel& model, const char* skin);

// A driver's helmet skin: the texture name and its material (none: the helmet's own default).
struct HelmetSkin {
    char textureName[SkinTextureNameSize] = {};
    Material* material = nullptr;
};
// Resolves the skin (a local "HEL_<name>" file, else the default) and loads its material; "DEFAULT" and
// names that cannot be used keep the default. Nothing without a helmet.
void LoadHelmetSkin(HelmetSkin& skin, const char* name);
bool IsCustomHelmetPresent(const char* name);

// Draws the helmet at a placement in view axes with the skin in its slot (put back afterwards).
void DrawHelmet(const FixedPlacement& placement, int level, const HelmetSkin& skin);
