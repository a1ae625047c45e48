// Car drawing: one car for a view (culling, level of detail, the light that falls on it, the body with its skin
// and colours, the lit lamps added over it, the parts, the wheels) through the car's meshes or the immediate
// batches, with the queues of parts and axle objects drained before it returns; the alpha body is left for the
// late parts after the world. The caller owns the frame, the projection and the view transform.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "scene/car_queues.h"
#include "scene/scene_subsystem.h"

class Car;
class RenderObject;
struct WorldView;
class CarDisplayModel;
struct Texture;


// Drawing kinds.
enum CarDrawKind : int { DrawBodyOnly = 0, DrawPlain = 1, DrawInCar = 2, DrawOrdinary = 3, DrawCustomView = 4 };

// The view of a world view: its eye, axes and level-of-detail factor.
CarView MakeCarView(const WorldView& view);
// The camera's scene light on a view: start-up's colours once it has set them, the light's direction once the
// camera has one.
void ApplyCameraLight(CarView& view);
// The vertex lighting (gLighting) of what is drawn in the view's axes: ambient from above, the view's light.
void SetViewLighting(const CarView& view);

CarDrawOutcome DrawCar(Car& car, int kind, const CarView& view, int32_t* distanceOut = nullptr);

// Textures the caller sets for the car drawings that follow (none: the car's own): the skin shown on the body and
// the helmet skin shown on the driver's helmet in place of the car's own, for the drawing only; the car's
// materials hold their own textures again when DrawCar returns. The parts keep the car's own skin.
struct CarTextureOverrides {
    Texture* skin = nullptr;
    Texture* helmet = nullptr;
};
extern CarTextureOverrides gCarTextureOverrides;

// The garage's display car alone: the camera looks at (x, y, z) (m) from `distance` m away along the heading
// (16-bit angle), a little from above, with the light turned by `lightOffset` from the heading; no world light or
// shadow, the finest levels. The car's physics is first advanced by `frameMs`. The World pointer, the camera's
// light and the viewport are as they were afterwards. Nothing without a device.
CarDrawOutcome DrawCarPreview(Car& car, uint16_t heading, uint16_t lightOffset, float x, float y, float z,
                              float distance, float zoom, int32_t frameMs = 0);

// What the car's drawing left for after the world: the alpha body, the car's pending label (then cleared) and
// the rim faces its wheels marked (then unmarked); alpha blending is switched on around them when `blend`.
void DrawCarLateParts(Car& car, bool blend);

// The culling switch (on from start-up; the garage turns it off while it draws its display car) and the suppress
// flag: with culling on and the flag clear, cars of kinds above 0 are drawn through their meshes (the detail
// flag), otherwise through the immediate batches.
extern bool gCarCulling;
extern bool gCarDetailSuppressed;

// Which kinds draw wheels and parts (the kind table): wheels for kinds 1 to 4 (kind 3 not at the coarsest of
// several levels), parts for kinds 2 to 4 (kind 3 only at level 0).
bool KindDrawsWheels(int kind, int level, int levelCount);
bool KindDrawsParts(int kind, int level);
// The level for a level-of-detail distance (m): the number of switch distances strictly below it.
int LevelForDistance(const int32_t* switchDistances, int count, float metres);
