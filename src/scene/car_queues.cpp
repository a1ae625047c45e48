// The part queue and the late queue of car drawing, and one mesh instance drawn with a car's lighting.
#include "scene/car_queues.h"

#include "graphics/device_state.h"
#include "graphics/mesh.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/car_lighting.h"

namespace {

// From a car drawing's start to its end.
struct CarQueues {
    // Only the slots below the matching count are live. Emptying a queue resets the count and
    // leaves old pointers behind in the slots.
    QueuedInstance parts[PartQueueSize];
    int partCount = 0;
    QueuedInstance late[LateQueueSize];
    int lateCount = 0;
    // Until BeginCarQueues stores a view, right is world x, up is world z and forward is world y.
    float viewAxes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    CarShaderObject* lighting = nullptr;
};
CarQueues gQueues;

bool HasAlphaBatches(const RenderObject& o) {
    for (const RenderBatch& b : o.batches)
        if (b.flags & 32) return true;
    return false;
}

// Null meshes are refused here, which is why DrawPartQueue can dereference the mesh without a
// test.
bool AddPart(const QueuedInstance& entry) {
    if (!entry.mesh || gQueues.partCount >= PartQueueSize) return false;
    gQueues.parts[gQueues.partCount++] = entry;
    return true;
}

// A cleared entry at the end of the late queue, or null when it is full.
QueuedInstance* TakeLateEntry(bool flipCull) {
    if (gQueues.lateCount >= LateQueueSize) return nullptr;
    QueuedInstance& e = gQueues.late[gQueues.lateCount++];
    // The slot may still hold an entry of an earlier drawing. Clearing it leaves mesh and object
    // null until the caller sets one, and DrawLateQueue chooses its path by which one is set.
    e = QueuedInstance{};
    e.flipCull = flipCull;
    return &e;
}

// Any value other than the two winding modes comes back unchanged, so a state without culling
// stays that way.
uint32_t FlippedCull(uint32_t cull) {
    return cull == gfx::CullCW ? gfx::CullCCW : cull == gfx::CullCCW ? gfx::CullCW : cull;
}

}  // namespace

gfx::Matrix ConvertPlacementToMatrix(const FixedPlacement& p) {
    gfx::Matrix m;
    for (int i = 0; i < 3; ++i) {
        // Row i of the result is column i of the placement's rotation, so each row holds one axis
        // of the instance; 65536 becomes 1.0.
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(p.matrix.m[j][i] / 65536.0);
        m.m[i][3] = 0;
    }
    m.m[3][0] = float(p.position.x / 65536.0);
    m.m[3][1] = float(p.position.y / 65536.0);
    m.m[3][2] = float(p.position.z / 65536.0);
    m.m[3][3] = 1.0f;
    return m;
}

void BeginCarQueues(const float viewAxes[3][3], CarShaderObject* lighting) {
    ClearCarQueues();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) gQueues.viewAxes[i][j] = viewAxes[i][j];
    // The pointer is kept, not copied, so the record must outlive both queue draws.
    gQueues.lighting = lighting;
}

void ClearCarQueues() {
    gQueues.partCount = 0;
    gQueues.lateCount = 0;
}

bool QueuePartInstance(const FixedPlacement& carView, RenderObject& part) {
    return QueuePartInstanceAt(carView, part, part.ownPlacement);
}

bool QueuePartInstanceAt(const FixedPlacement& carView, RenderObject& part, const FixedPlacement& partPlacement) {
    if (gQueues.partCount >= PartQueueSize) return false;
    FixedPlacement placed;
    ComposePlacement(carView, partPlacement, placed);
    return QueueWheelInstance(part, ConvertPlacementToMatrix(placed));
}

bool QueueWheelInstance(RenderObject& part, const gfx::Matrix& matrix) {
    if (gQueues.partCount >= PartQueueSize) return false;
    QueuedInstance e;
    // A null mesh is not caught here but by AddPart, which then returns false and uses no slot.
    e.mesh = part.EnsureBatches();
    e.alpha = HasAlphaBatches(part);
    e.matrix = matrix;
    return AddPart(e);
}

bool QueueDriverInstance(Mesh* mesh, const FixedPlacement& placement, int level) {
    QueuedInstance e;
    e.mesh = mesh;
    e.level = level;
    e.matrix = ConvertPlacementToMatrix(placement);
    return AddPart(e);
}

bool QueueLateInstance(const gfx::Matrix& matrix, Mesh* mesh, int value, bool flipCull) {
    // The pointer is tested before a slot is taken, so a null mesh never uses up one of the late
    // entries.
    QueuedInstance* e = mesh ? TakeLateEntry(flipCull) : nullptr;
    if (!e) return false;
    e->mesh = mesh;
    e->level = value;
    e->matrix = matrix;
    return true;
}

bool QueueLateInstance(const FixedPlacement& placement, RenderObject* object, bool flipCull) {
    QueuedInstance* e = object ? TakeLateEntry(flipCull) : nullptr;
    if (!e) return false;
    e->object = object;
    e->placement = placement;
    return true;
}

int PartQueueCount() { return gQueues.partCount; }
int LateQueueCount() { return gQueues.lateCount; }
// The index is not checked: it must lie below the count, and the reference shows new contents once
// the slot is refilled.
const QueuedInstance& PartQueueEntry(int i) { return gQueues.parts[i]; }
const QueuedInstance& LateQueueEntry(int i) { return gQueues.late[i]; }

void DrawMeshInstance(Mesh& mesh, int level, const gfx::Matrix& matrix, CarShaderObject* lighting) {
    SetWorldTransform(matrix);
    if (lighting) {
        // The instance's axes in world axes: the view axes turn its view-axes rotation back.
        const float(&V)[3][3] = gQueues.viewAxes;
        // Using the transpose as the inverse needs view axes that are unit length and
        // perpendicular. The instance's axes end up in the columns: with the default view axes, a
        // matrix row j of (0, 0, 1), which is forward, gives column j = (0, 1, 0), world y.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                lighting->orientation[i][j] = V[0][i] * matrix.m[j][0] + V[1][i] * matrix.m[j][1] + V[2][i] * matrix.m[j][2];
        // The instance's origin from the car's place, turned back into world axes too.
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = matrix.m[3][k] - lighting->carInView[k];
        for (int i = 0; i < 3; ++i) lighting->instanceOffset[i] = V[0][i] * d[0] + V[1][i] * d[1] + V[2][i] * d[2];
        // The one record is rewritten for every instance, so its fields must be filled before it
        // is set and the mesh drawn before the next instance changes them.
        SetShaderObject(lighting);
    } else {
        ClearShaderObject();
    }
    mesh.SetInstanceLights(level, 0);
    mesh.DrawUnlitAll(false);
}

void DrawPartQueue() {
    for (int i = 0; i < gQueues.partCount; ++i) {
        const QueuedInstance& e = gQueues.parts[i];
        // Blending is switched to 0 afterwards rather than restored, so after an alpha part it is
        // off whatever the caller had set.
        if (e.alpha) QueueRenderState(gfx::RsAlphaBlendEnable, 1);
        DrawMeshInstance(*e.mesh, e.level, e.matrix, gQueues.lighting);
        if (e.alpha) QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    }
    gQueues.partCount = 0;
    ResetWorldTransform();
}

void DrawLateQueue() {
    for (int i = 0; i < gQueues.lateCount; ++i) {
        QueuedInstance& e = gQueues.late[i];
        // The mode is read for each entry and put back after its draw, so two flipped entries in a
        // row both start from the caller's mode instead of undoing each other.
        const uint32_t cull = RequestedRenderState(gfx::RsCullMode);
        if (e.flipCull) QueueRenderState(gfx::RsCullMode, FlippedCull(cull));
        if (e.mesh)
            DrawMeshInstance(*e.mesh, e.level, e.matrix, gQueues.lighting);
        else if (e.object)
            e.object->Draw(false, e.placement, 0);
        if (e.flipCull) QueueRenderState(gfx::RsCullMode, cull);
    }
    gQueues.lateCount = 0;
    ResetWorldTransform();
}
