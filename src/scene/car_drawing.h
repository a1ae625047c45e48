// Car drawing: one car for a view (culling, level of detail, the light that falls on it, the body with its skin
// and colours, the lit lamps added over it, the wheels) and the late queue of the axle objects of detailed tyres,
// drained before it returns. The caller owns the frame, the projection and the view transform.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "scene/scene_services.h"

class Car;
class RenderObject;
struct WorldView;
class CarDisplayModel;

constexpr int PartQueueSize = 64;
constexpr int LateQueueSize = 16;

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

// The garage's display car alone: the camera looks at (x, y, z) (m) from `distance` m away along the heading
// (16-bit angle), a little from above, with the light turned by `lightOffset` from the heading; no world light or
// shadow, the finest levels. The car's physics is first advanced by `frameMs`. The World pointer, the camera's
// light and the viewport are as they were afterwards. Nothing without a device.
CarDrawOutcome DrawCarPreview(Car& car, uint16_t heading, uint16_t lightOffset, float x, float y, float z,
                              float distance, float zoom, int32_t frameMs = 0);

// The late queue: render objects placed in view axes, drawn after the world; a full queue drops the entry.
bool QueueLateInstance(const FixedPlacement& placement, RenderObject* object, bool flipCull);
int LateQueueCount();
void ClearCarQueues();

// Which kinds draw wheels and parts (the kind table): wheels for kinds 1 to 4 (kind 3 not at the coarsest of
// several levels), parts for kinds 2 to 4 (kind 3 only at level 0).
bool KindDrawsWheels(int kind, int level, int levelCount);
bool KindDrawsParts(int kind, int level);
// The level for a level-of-detail distance (m): the number of switch distances strictly below it.
int LevelForDistance(const int32_t* switchDistances, int count, float metres);
