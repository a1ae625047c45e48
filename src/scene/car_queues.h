// The deferred instances of a car drawing: the part queue (the car's detailed parts, the corner parts at the
// wheels and the driver's pieces, drawn as meshes with the car's lighting before the body) and the late queue
// (the axle objects of detailed tyres, drawn after the body). Both are emptied when a car drawing starts and
// drained before it returns; a full queue drops the new entry.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "platform/gfx/gfx_types.h"

struct Mesh;
class RenderObject;
class CarShaderObject;

constexpr int PartQueueSize = 64;
constexpr int LateQueueSize = 16;

// One queued instance: a mesh at a level (its instance) with its world matrix (view axes), or, on the immediate
// path, a render object at its placement.
struct QueuedInstance {
    Mesh* mesh = nullptr;
    int level = 0;
    bool alpha = false;      // part queue: alpha blending around it
    bool flipCull = false;   // late queue: the cull mode flipped around it
    gfx::Matrix matrix;
    RenderObject* object = nullptr;
    FixedPlacement placement{};
};

// The 4 x 4 world matrix of a placement: rotation transposed and scaled by 1/65536, position / 65536 in the last
// row, 1.0 in the corner.
gfx::Matrix ConvertPlacementToMatrix(const FixedPlacement& placement);

// The view of the car being drawn: the view axes (rows: right, up, forward in world axes) that turn a queued
// matrix's axes back into world axes for the lighting, and the car's lighting record the meshes draw with.
void BeginCarQueues(const float viewAxes[3][3], CarShaderObject* lighting);
void ClearCarQueues();

// The part's mesh with the car's view placement composed with the part's own (or the given) placement.
bool QueuePartInstance(const FixedPlacement& carView, RenderObject& part);
bool QueuePartInstanceAt(const FixedPlacement& carView, RenderObject& part, const FixedPlacement& partPlacement);
// A corner part at a wheel's matrix.
bool QueueWheelInstance(RenderObject& part, const gfx::Matrix& matrix);
// A driver's piece (the helmet) at a placement in view axes, at a level of its mesh.
bool QueueDriverInstance(Mesh* mesh, const FixedPlacement& placement, int level);
// The late queue: a mesh at a matrix (value: its level), flagged when the cull mode must be flipped.
bool QueueLateInstance(const gfx::Matrix& matrix, Mesh* mesh, int value, bool flipCull);
// The immediate path's late entry: a render object placed in view axes.
bool QueueLateInstance(const FixedPlacement& placement, RenderObject* object, bool flipCull);

int PartQueueCount();
int LateQueueCount();
const QueuedInstance& PartQueueEntry(int i);
const QueuedInstance& LateQueueEntry(int i);

// Draws and empties the queues. The world transform is left at the identity.
void DrawPartQueue();
void DrawLateQueue();

// Draws one mesh instance at a world matrix (view axes) with the lighting record as the shader object, its
// orientation in world axes taken from the matrix and the queue's view axes.
void DrawMeshInstance(Mesh& mesh, int level, const gfx::Matrix& matrix, CarShaderObject* lighting);
