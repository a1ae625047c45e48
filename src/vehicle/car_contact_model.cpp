// The car's collision hull: contact points and faces from the lowest level of detail of its body model, with the
// rest positions that the damage replays start from.
#include <cmath>
#include <cstring>

#include "graphics/collision_mesh.h"
#include "core/vector_maths.h"
#include "vehicle/car.h"
#include "world/placed_body.h"

using namespace vecmath;

bool Car::BuildBodyHull(const ObjectModel* model) {
    bodyModel = model;
    FreePoints();
    restPoints.clear();
    hullResult = ": No physics - No model";
    if (!model) return false;
    int option = setup ? setup->ChosenBodyOption(bodyOptionCount < MaxBodyOptions ? bodyOptionCount : MaxBodyOptions)
                       : 0;
    uint32_t partMask = static_cast<uint32_t>(bodyOptions[option].value);
    CollisionHull hull;
    hullResult = BuildCollisionMesh(*model, hull, 1.0f, partMask);
    if (std::strcmp(hullResult, ": OK") != 0 || !TakeCollisionHull(hull, *this)) {
        FreePoints();
        return false;
    }
    // The extents follow the hull; the bounding radius keeps reaching the definition's open wheels.
    ApplyBodyExtents();
    restPoints.resize(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) restPoints[static_cast<size_t>(i)] = points[i].local;
    for (int i = 0; i < faceCount; ++i) faces[i].worldNormal = Mul(orientation, faces[i].localNormal);
    restAttachmentsSaved = 0;
    if (eventCount > 0) rebuildRequest = 1;  // damage already held shows on the new hull
    return true;
}
