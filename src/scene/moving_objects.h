// Objects a car has set in motion: drawn from their bodies' pose through their type's render object, in the
// world's light, until they come to rest. Also the pieces the world's other render objects share with them.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class World;
class PlacedObject;
class RenderObject;
struct ObjectType;
struct ObjectModel;

// The type's render object, made on first need and kept by the type: an object model's first level, or a solid
// hull turned through its own segment count, at the type's scale. None without a model or when nothing was built.
RenderObject* TypeRenderObject(World& world, ObjectType& type);
void FreeTypeRenderObjects(World& world);

// A render object of an object model's first level (children included) at a 16.16 scale, its materials resolved
// in the placed objects' way (plainMode) or the turbines'.
RenderObject* MakeModelRenderObject(ObjectModel& model, bool plainMode, int32_t scale);

// The colours of a coloured built-in kind (while the world's types hold the built-in kinds): tyres take the
// world's object colours, chalk lines a table of four; a colour beyond its table changes nothing. True when the
// model's alternative variant goes with the colour (tyres of colour 0).
bool ApplyObjectColours(const World& world, const PlacedObject& object, ObjectModel& model);

// Where a render object placed at (matrix, position) in the world is drawn from: the view's axes times the
// matrix, and the position relative to the eye turned into view space. viewMatrix as MakeWorldViewMatrix gives.
FixedPlacement CameraRelativePlacement(const float viewMatrix[4][4], const float eye[3], const FixedMat3& matrix,
                                       const FixedVec3& position);

// Render objects light their vertices in view space: this sets that lighting from the world's scene light (the
// ambient and sky from above, the sun from its direction) turned into the view's axes, so that they come out lit
// as the world's own surfaces are. The caller keeps and restores the lighting it replaces.
void SetWorldLightInView(const float viewMatrix[4][4]);

// Draws a struck object from its body's position and orientation; false without a type, a body or a drawable.
bool DrawMoving(World& world, PlacedObject& object, const float viewMatrix[4][4], const float eye[3]);
// Draws an object that stands at its own place (position, height and angles) in the current camera, as the layout
// editor shows what it would place; false without a type or a drawable.
bool DrawPlacedObjectInCamera(World& world, const PlacedObject& object);
// DrawMoving for every object of the moved-object list that has a body and has not come to rest; the count drawn.
int DrawMovedObjects(World& world, const float viewMatrix[4][4], const float eye[3]);
