/*
 * Sets up box bodies, owns the body and joint arrays of a figure, and carries placements between
 * the live bodies and snapshots. The snapshot methods run over `bodyCount` entries, so an array
 * passed in must hold at least that many and belong to a set of the same size. Only orientation
 * and position travel; velocities and contact state stay as they were.
 */
#include "physics/box_body.h"


BoxBody::BoxBody() {
    InitBase(true, true, nullptr);
    stiffness = 18000.0f;
    friction = 0.5f;
    damping = 250.0f;
    AllocatePoints(BoxPointCount, 0);
    for (int i = 0; i < pointCount; ++i) points[i].Reset();
}

bool PhysicsObjectSet::Create(int bodyTotal, int jointTotal) {
    // Comes before the check, so a refused call drops the former arrays too.
    Free();
    if (bodyTotal < 0 || jointTotal < 0) return false;
    bodies = new BoxBody[bodyTotal];
    // The empty parentheses zero the joint records, which plain `new` would leave undefined.
    joints = new FigureJoint[jointTotal]();
    bodyCount = bodyTotal;
    jointCount = jointTotal;
    return true;
}

void PhysicsObjectSet::Free() {
    delete[] bodies;
    delete[] joints;
    // Null pointers and zero counts let the destructor run after an explicit Free without deleting
    // twice.
    bodies = nullptr;
    joints = nullptr;
    bodyCount = 0;
    jointCount = 0;
}

std::unique_ptr<FixedPlacement[]> PhysicsObjectSet::SaveSnapshot() const {
    auto snapshot = std::make_unique<FixedPlacement[]>(static_cast<size_t>(bodyCount));
    StoreSnapshot(snapshot.get());
    return snapshot;
}

void PhysicsObjectSet::StoreSnapshot(FixedPlacement* snapshot) const {
    for (int i = 0; i < bodyCount; ++i) {
        FloatToFixedMat3(bodies[i].orientation, snapshot[i].matrix);
        // Position is 16.16 in the body as well, so it comes back exactly; the orientation is
        // limited to 16.16 steps.
        snapshot[i].position = bodies[i].position;
    }
}

void PhysicsObjectSet::RestoreSnapshot(const FixedPlacement* snapshot) {
    for (int i = 0; i < bodyCount; ++i) {
        FixedToFloatMat3(snapshot[i].matrix, bodies[i].orientation);
        bodies[i].position = snapshot[i].position;
    }
}

void PhysicsObjectSet::InterpolateSnapshots(const FixedPlacement* a, const FixedPlacement* b, float t) {
    for (int i = 0; i < bodyCount; ++i) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The matrix is blended element by element and not made orthonormal again. Halfway
                // through a quarter turn an axis is (0.5, 0.5, 0), about 0.71 long.
                float ea = static_cast<float>(a[i].matrix.m[r][c]) * (1.0f / 65536.0f);
                float eb = static_cast<float>(b[i].matrix.m[r][c]) * (1.0f / 65536.0f);
                bodies[i].orientation.m[r][c] = ea + (eb - ea) * t;
            }
        auto blend = [t](int32_t va, int32_t vb) {
            // The difference is taken in double, since two far-apart int32 positions could
            // overflow it. From 0 to 65536 at t = 0.25 gives 16384.
            return RoundToInt32(va + (static_cast<double>(vb) - va) * static_cast<double>(t));
        };
        bodies[i].position = {blend(a[i].position.x, b[i].position.x), blend(a[i].position.y, b[i].position.y),
                              blend(a[i].position.z, b[i].position.z)};
    }
}
