// A car's own drawable form, made from the body model all cars of its family share: the levels of detail with
// the car's skin and number plate, the rest shape that damage is replayed onto, the corner part slots the car
// drawing places itself, the lamp groups, and the wheel and rim objects of both axles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/render_object.h"
#include "scene/car_lighting.h"
#include "scene/car_lights.h"
#include "scene/car_shadow_receivers.h"
#include "scene/helmet.h"
#include "vehicle/car.h"

struct ObjectModel;

constexpr int CarDamageRecords = CarEventQueueSize;

// The saved rest shape of one level: every vertex's position and normal and every child's position.
struct SavedLevel {
    std::vector<FixedVec3> positions, normals, children;
};

class CarDisplayModel : public CarDrawingState {
public:
    const ObjectModel* model = nullptr;  // the family's body model the levels came from
    bool graphics = false;               // built with a device: its materials can be drawn
    const void* device = nullptr;        // the device whose materials the levels hold
    int lodCount = 0;
    std::unique_ptr<RenderObject> lods[MaxModelLods];
    SavedLevel saved[MaxModelLods];
    int32_t radius = 0;                  // 16.16: the largest of the levels
    // Corner part slots: [0] kind 1, [1] kind 5; index 0..2 rear (x < 0, = 0, > 0), 3..5 front.
    RenderObject* corners[2][6] = {};
    CarLightGroup lights[CarLightGroupCount];
    // Wheel model and rim objects of the rear and front axle (none without a device or a wheel model).
    bool wheelsBuilt = false;
    // The damage shown: the records last replayed onto the levels.
    int32_t shownDamageCount = 0;
    CarEvent shownDamage[CarDamageRecords] = {};
    // Skin: the texture name the levels use and whether it fell back to the default.
    char skinTexture[20] = {};
    bool skinMissing = false;
    // Skin jobs the session serves one at a time while the cars stand: the skin (with the plate and driver) to
    // be built again, the helmet skin to be loaded again (a finished download raises them).
    bool skinReload = false, helmetReload = false;
    int plateSlot = -1;
    uint8_t appliedColours[4][4] = {};
    // The driver's helmet skin, loaded when the driver is first drawn.
    HelmetSkin helmetSkin;
    bool helmetSkinLoaded = false;
    // The shadow of the last drawing and the name of the body's silhouette mesh.
    CarShadowState shadowState;
    char casterName[16] = {};
    // The mesh path: the names of the body, alpha body, lamp and helmet meshes (the mesh cache holds them), the lighting
    // record they draw with, the world matrix of the last drawing (view axes) and the level at which the alpha
    // body waits for the late parts (-1 none).
    char bodyMeshName[16] = {}, alphaMeshName[16] = {};
    char lampMeshNames[CarLightGroupCount][16] = {};
    char helmetMeshName[16] = {};
    CarShaderObject lighting;
    gfx::Matrix worldMatrix;
    int deferredAlphaLevel = -1;
};

// The car's display model, built (or rebuilt for a new body model) on demand; none when the car has no body
// model. With a device the skin is loaded (falling back to the default skin with its message).
CarDisplayModel* EnsureCarDisplayModel(Car& car);
CarDisplayModel* CarDisplayModelOf(const Car& car);  // none when not built
const char* ChosenSkin(const Car& car);  // the skin the car's player chose, else its colours' name, else the default

// A skin change: the number plate and the skin chosen again, the levels rebuilt for it with the damage kept, and
// the driver's moves freed (loaded again when he is next drawn). Nothing when the model is not built yet.
void ReloadSkinAndDriver(Car& car);
// After a device reset or a texture change: the wheel and rim objects go (built again when the wheels are next
// drawn), then the skin and driver are reloaded and the helmet skin with them.
void BuildAllParts(Car& car);

// Levels of detail from the model with the given skin texture name ("%s_%s" of the car code and the skin).
void BuildLodObjects(Car& car, CarDisplayModel& display, ObjectModel& model);
// Every child of level 0 of kind 1 or 5 goes into its corner slot by the signs of its position; its matrix
// becomes the identity and its position the signs.
void FindCornerParts(CarDisplayModel& display);
// Body colours into the groups named C, M, D or E with a digit 1..4 (D three fifths, E two fifths).
void ApplyBodyColours(std::vector<ObjectGroup>& groups, const uint8_t colours[4][4]);
// The number-plate surfaces of the model point at the plate slot's row of its plate texture.
void SetPlateSurfaces(ObjectModel& model, int plateSlot);

// Puts every level back to its saved rest shape and replays the car's damage records onto it; the hull
// positions the records are measured from are the car's saved rest points.
void RestoreAndDeform(Car& car, CarDisplayModel& display);
// Replays again when the car's damage records changed since the last replay.
void RefreshDamage(Car& car, CarDisplayModel& display);
