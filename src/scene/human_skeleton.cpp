// Building a skeleton's body set (boxes at their rest placements, joints) and the figure table's render objects.
#include <cmath>
#include <cstring>

#include "graphics/object_model_ops.h"
#include "core/fixed_math.h"
#include "graphics/render_build.h"
#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "scene/human_system.h"

namespace {

// Turns skeleton records into boxes and joints, then builds the models' render objects over those
// boxes. BuildFigureTable makes all body sets first, because each model is bound to the rest
// placements of its kind's set. Within a set the boxes come before the joints: BuildJoint reads
// the box numbers and orientations that BuildSkeletonBodySet and PlaceBox have just stored.
// Mirrored records go through the same code a second time with x negated.
FloatMat3 Transpose(const FloatMat3& m) {
    FloatMat3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = m.m[c][r];
    return t;
}

FloatMat3 RotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return FloatMat3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// A point of the figure in a box's own axes, metres.
void PointInBox(const BoxBody& box, const FixedVec3& point, float out[3]) {
    const FloatVec3 d{FixedMetres(point.x - box.position.x), FixedMetres(point.y - box.position.y),
                      FixedMetres(point.z - box.position.z)};
    FloatVec3 local;
    // The transpose of a rotation is its inverse, so this turns the offset from figure axes into
    // box axes.
    MultiplyMat3Vec(Transpose(box.orientation), d, local);
    out[0] = local.x;
    out[1] = local.y;
    out[2] = local.z;
}

void PlaceBox(BoxBody& box, const HumanBody& body, bool mirror, float density) {
    const float hx = body.half[0], hy = body.half[1], hz = body.half[2];
    // The sizes are halves, hence the 8: halves of 0.1, 0.1 and 0.2 m at 1000 kg/m^3 give 16 kg.
    box.mass = 8.0f * hx * hy * hz * density;
    // Bits 0, 1 and 2 of the index choose the signs of x, y and z: point 5 is (hx, -hy, hz).
    for (int i = 0; i < BoxPointCount; ++i)
        box.points[i].local = FloatVec3{(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz};
    box.boundingRadius = std::sqrt(hx * hx + hy * hy + hz * hz);
    const float third = box.mass / 3.0f;
    const float diagonal[3] = {third * (hy * hy + hz * hz), third * (hx * hx + hz * hz), third * (hx * hx + hy * hy)};
    box.inertia = FloatMat3{};
    box.inverseInertia = FloatMat3{};
    for (int a = 0; a < 3; ++a) {
        box.inertia.m[a][a] = diagonal[a];
        // A half size of 0 passes the file checks and gives a mass of 0; the inverse then stays 0
        // instead of dividing by it.
        box.inverseInertia.m[a][a] = diagonal[a] > 0 ? 1.0f / diagonal[a] : 0.0f;
    }
    box.position = body.position;
    float a = body.angles[0], b = body.angles[1], c = body.angles[2];
    // Mirroring in x reverses turns about y and z but not about x, so a and c change sign and b
    // stays.
    if (mirror) {
        box.position.x = -box.position.x;
        a = -a;
        c = -c;
    }
    box.orientation = BodyAnglesMatrix(a, b, c);
    box.predictedPosition = box.position;
    box.predictedOrientation = box.orientation;
    box.ComputeExtents();
}

BuiltJoint BuildJoint(const Skeleton& k, const HumanJoint& joint, bool mirror) {
    // The zeroed start also covers the cleared fields, which are copied into the joint record with
    // the rest.
    BuiltJoint j{};
    j.kind = joint.kind;
    for (int i = 0; i < 2; ++i) {
        const HumanBody& body = k.bodies[size_t(joint.bodies[i])];
        // Only a mirrored body has a second box. On the mirrored side a body with firstBox 5 gives
        // box 6, while an unmirrored one serves both sides with its single box.
        j.boxes[i] = body.firstBox + ((mirror && (body.flags & BodyMirrored)) ? 1 : 0);
    }
    FixedVec3 point = joint.position;
    float a = joint.angles[0], c = joint.angles[2];
    if (mirror) {
        point.x = -point.x;
        a = -a;
        c = -c;
    }
    // The point is mirrored by now, as the boxes of that side are, so both local points describe
    // the same place in the figure.
    const BoxBody& first = k.set->bodies[j.boxes[0]];
    PointInBox(first, point, j.pointA);
    PointInBox(k.set->bodies[j.boxes[1]], point, j.pointB);
    // Relative to the first box: a hinge turns about the box's own x axis; other joints carry their own axes.
    FloatMat3 reference = RotationX(joint.angles[1]);
    if (joint.kind != JointHinge) MultiplyMat3(Transpose(first.orientation), BodyAnglesMatrix(a, joint.angles[1], c), reference);
    std::memcpy(j.reference, reference.m, sizeof j.reference);
    // Dividing by 360 rather than 180 halves the angle while converting degrees to radians: a
    // limit of 90 gives 2 sin(45 degrees), about 1.414.
    for (int i = 0; i < 2; ++i) j.limits[i] = 2.0f * std::sin(joint.limits[i] * PiFloat / 360.0f);
    return j;
}

}  // namespace

// The product of a turn about z by a, about x by b and about y by c; a column vector takes the c
// turn first.
FloatMat3 BodyAnglesMatrix(float a, float b, float c) {
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                cc = std::cos(c);
    return FloatMat3{{{ca * cc - sa * sb * sc, -sa * cb, sa * sb * cc + ca * sc},
                      {sa * cc + ca * sb * sc, ca * cb, sa * sc - ca * sb * cc},
                      {-cb * sc, sb, cb * cc}}};
}

void BuildSkeletonBodySet(Skeleton& k) {
    // Create needs the totals up front, so this count must follow the same mirrored rule as the
    // filling loop below.
    int jointTotal = 0;
    for (const HumanJoint& j : k.joints) jointTotal += (j.flags & BodyMirrored) ? 2 : 1;
    k.set = std::make_unique<PhysicsObjectSet>();
    k.set->Create(k.BoxCount(), jointTotal);
    k.boxColours.assign(size_t(k.BoxCount()), {});
    int box = 0;
    for (HumanBody& body : k.bodies) {
        // Set before the joints are built, as they find their boxes through it. A plain, a
        // mirrored and a plain body get first boxes 0, 1 and 3.
        body.firstBox = box;
        for (int side = 0; side < ((body.flags & BodyMirrored) ? 2 : 1); ++side, ++box) {
            PlaceBox(k.set->bodies[box], body, side == 1, k.density);
            std::memcpy(k.boxColours[size_t(box)].data(), body.colour, 4);
        }
    }
    int index = 0;
    for (const HumanJoint& joint : k.joints)
        for (int side = 0; side < ((joint.flags & BodyMirrored) ? 2 : 1); ++side, ++index) {
            const BuiltJoint built = BuildJoint(k, joint, side == 1);
            static_assert(sizeof built == sizeof k.set->joints[index].data);
            std::memcpy(k.set->joints[index].data, &built, sizeof built);
        }
}

void BuildFigureTable(HumanSystem& system) {
    system.figures.clear();
    for (auto& k : system.skeletons) BuildSkeletonBodySet(*k);
    for (size_t m = 0; m < system.models.size(); ++m) {
        HumanModel& model = system.models[m];
        // Indexed without a check: the kind must name a skeleton, which ReadHumanSystem makes sure
        // of for models from a file.
        Skeleton& k = *system.skeletons[size_t(model.kind)];
        std::unique_ptr<FixedPlacement[]> rest = k.set->SaveSnapshot();
        // A vertex on the mirrored side of a mirrored box belongs to the box after it.
        std::vector<uint8_t> mirrored(size_t(k.set->bodyCount), 0);
        for (const HumanBody& body : k.bodies)
            if (body.flags & BodyMirrored) mirrored[size_t(body.firstBox)] = 1;
        const BuildBones bones{k.set->bodyCount, rest.get(), mirrored.data()};
        PrepareObjectModelMaterials(model.model, true, false, 0, 0xFFFFFFFFu);
        // One entry per colour row, in model order: models with 2 and 3 rows fill figures 0 to 1
        // and 2 to 4. Figure indices depend on this order.
        for (int row = 0; row < model.model.groupRows; ++row) {
            FigureEntry entry;
            entry.flags = model.flags;
            entry.kind = model.kind;
            entry.value = model.value;
            entry.model = int(m);
            entry.colourRow = row;
            for (int level = 0; level < HumanLevels; ++level) {
                RenderGeometry geometry;
                BuildRenderObject(model.model, geometry, nullptr, level, 0, row, &bones, 65536, 65536, 0xFFFFFFFFu);
                entry.levels[level] = std::make_unique<RenderObject>();
                entry.levels[level]->Adopt(std::move(geometry));
            }
            model.model.renderObject = nullptr;  // the geometry it pointed at was handed over
            system.figures.push_back(std::move(entry));
            // Makes vertices cached from earlier entries stale, even if a new render object gets
            // an old address.
            ++gFigureGeneration;
        }
    }
}
