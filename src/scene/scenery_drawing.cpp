// Trees, cloth flags, wind turbines and people drawn each frame through the immediate 3D batch (turbines as
// their own render objects), in world space under the world's view transform.
#include "scene/scenery_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fixed_math.h"
#include "core/vector_maths.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/object_model.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "physics/physics_services.h"
#include "scene/moving_objects.h"
#include "scene/world_drawing.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

using V3 = DoubleVec3;
using vecmath::operator+;
using vecmath::operator-;
using vecmath::operator*;
using vecmath::Cross;
using vecmath::Dot;
using vecmath::Length;
using vecmath::ToDouble;
using vecmath::ToDoubleMetres;
// The unit vector along a; `fallback` for lengths up to a nanometre.
V3 Direction(V3 a, V3 fallback) { return vecmath::Unit(a, fallback, 1e-9); }

// Lit from a world-space normal by the world's scene light, as its surfaces are.
uint32_t Lit(V3 n, const uint8_t colour[4]) {
    const V3 u = Direction(n, {0, 0, 1});
    const int32_t nn[3] = {int32_t(std::lround(u.x * FixedScale)), int32_t(std::lround(u.y * FixedScale)),
                           int32_t(std::lround(u.z * FixedScale))};
    InstanceVertex v;
    LightMeshVertex(v, ColourRecord{colour[0], colour[1], colour[2], 0}, nn, 0);
    return v.sunlit;
}

int AddVertex(V3 p, float u, float v, uint32_t colour) {
    return Add3DVertex(float(p.x), float(p.y), float(p.z), u, v, colour);
}

struct Frame {
    const float (*vm)[4];
    V3 eye;
    WorldDrawStats* stats;
    FixedPlacement camera;  // world to view space, for the skinned figures

    // The sphere (16.16 centre and radius) against the view; 256 outside.
    int Cull(const FixedVec3& centre, int32_t radius) const {
        const double p[3] = {centre.x / FixedScale, centre.y / FixedScale, centre.z / FixedScale};
        float c[3];
        for (int j = 0; j < 3; ++j) c[j] = float(p[0] * vm[0][j] + p[1] * vm[1][j] + p[2] * vm[2][j] + vm[3][j]);
        const int r = CullSphere(c, float(radius / FixedScale));
        if (r == 256) ++stats->culled;
        else ++stats->objectsVisible;
        return r;
    }
};

// Faces show when their corners, seen from the eye, run the other way round from their normal (the device culls
// the rest): a quad wound a, b, c, d shows from the side its cross product (b - a) x (c - a) points away from.
void AddFacingQuad(const V3 corners[4], const int index[4], V3 eye) {
    const V3 n = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    if (Dot(n, eye - corners[0]) > 0) Add3DQuad(index[0], index[3], index[2], index[1]);
    else Add3DQuad(index[0], index[1], index[2], index[3]);
}

// A quad from a to b, half-width w, turned across the view, lit from its normal towards the eye.
void AddStick(const Frame& f, V3 a, V3 b, double w, float v0, float v1, uint32_t colourIn, const uint8_t* colour) {
    const V3 along = b - a;
    const V3 mid = (a + b) * 0.5;
    const V3 side = Direction(Cross(along, f.eye - mid), {1, 0, 0}) * w;
    const uint32_t c = colour ? Lit(Cross(side, along), colour) : colourIn;
    const V3 corners[4] = {a - side, a + side, b + side, b - side};
    const int index[4] = {AddVertex(corners[0], 0, v0, c), AddVertex(corners[1], 1, v0, c),
                          AddVertex(corners[2], 1, v1, c), AddVertex(corners[3], 0, v1, c)};
    AddFacingQuad(corners, index, f.eye);
}

// Room in the open 3D batch for `quads` more quads; the batch is drawn and begun again with its Material when not.
void EnsureQuadRoom(int quads, Material* material) {
    const ImmediateBatch& b = g3DBatch;
    if (b.vertexCount + 4 * quads <= BatchCapacity && (b.triangleCount + 2 * quads) * 3 <= BatchCapacity) return;
    Flush3DBatch();
    Begin3DBatch(material, 0, 0);
}

int CrownCount(const TreeShape& shape) {
    int n = 0;
    for (const TreeNode& node : shape.nodes) n += node.crown ? 1 : 0;
    return n;
}

// The trunks and branches of the visible trees in one batch, then the crowns' cards of each leaf style in one
// batch: trunks are opaque and cards alpha-tested with depth written, so the order between trees does not show in
// the picture, while a batch per tree cost a buffer upload each.
void DrawTrees(const Frame& f, const std::vector<const Tree*>& trees) {
    if (trees.empty()) return;
    gSwayGrid.prepared = true;
    std::vector<TreeShape> shapes(trees.size());
    for (size_t i = 0; i < trees.size(); ++i) trees[i]->Generate(shapes[i]);
    Begin3DBatch(gBuiltIn.plainWhite, 0, 0);
    for (size_t i = 0; i < trees.size(); ++i) {
        const Tree& tree = *trees[i];
        const TreeShape& shape = shapes[i];
        EnsureQuadRoom(1 + int(shape.nodes.size()), gBuiltIn.plainWhite);
        AddStick(f, ToDouble(shape.foot), ToDouble(shape.root), tree.trunkRadius, 0, 1, 0, tree.trunkColour);
        for (const TreeNode& n : shape.nodes) {
            const V3 start = n.parent > 0 ? ToDouble(shape.nodes[size_t(n.parent - 1)].end) : ToDouble(shape.root);
            AddStick(f, start, ToDouble(n.end), n.width, 0, 1, 0, tree.trunkColour);
        }
    }
    Flush3DBatch();
    QueueRenderState(gfx::RsAlphaTestEnable, 1);
    QueueRenderState(gfx::RsAlphaRef, 128);
    QueueRenderState(gfx::RsAlphaFunc, gfx::CmpGreaterEqual);
    for (int style = 0; style < 4; ++style) {
        Material* leaves = gBuiltIn.leaves[style];
        bool begun = false;
        for (size_t i = 0; i < trees.size(); ++i) {
            const Tree& tree = *trees[i];
            if ((tree.leafStyle & 3) != style || !(tree.crownWidth > 0.01f && tree.crownHeight > 0.01f)) continue;
            const TreeShape& shape = shapes[i];
            if (!begun) Begin3DBatch(leaves, 0, 0);
            begun = true;
            EnsureQuadRoom(2 * CrownCount(shape), leaves);
            for (const TreeNode& n : shape.nodes) {
                if (!n.crown) continue;
                const SwayEntry& e = CrownEntry(tree, n);
                const V3 dir = Direction(ToDoubleMetres(e.unit), {0, 0, 1});
                const double along = tree.crownWidth * n.crownScale, half = tree.crownHeight * n.crownScale / 2;
                // The two cards stand across the entry's two side vectors.
                const V3 side1 = Direction({-dir.y, dir.x, 0}, {0.7071, 0.7071, 0});
                const V3 side2 = Direction(Cross(dir, side1), {0.7071, -0.7071, 0});
                const V3 base = ToDouble(n.end), tip = base + dir * along;
                for (V3 side : {side1, side2}) {
                    V3 normal = Cross(side, dir);
                    if (Dot(normal, f.eye - base) < 0) normal = normal * -1.0;
                    const uint32_t c = Lit(normal, tree.leafColour);
                    const V3 corners[4] = {base - side * half, base + side * half, tip + side * half, tip - side * half};
                    const int index[4] = {AddVertex(corners[0], 0, 1, c), AddVertex(corners[1], 1, 1, c),
                                          AddVertex(corners[2], 1, 0, c), AddVertex(corners[3], 0, 0, c)};
                    AddFacingQuad(corners, index, f.eye);
                }
            }
        }
        if (begun) Flush3DBatch();
    }
    QueueRenderState(gfx::RsAlphaTestEnable, 0);
}

void DrawFlag(const Frame& f, World& world, ClothFlag& flag, uint32_t stepCounter) {
    if (f.Cull(flag.sphereCentre, flag.sphereRadius) == 256) return;
    flag.Simulate(stepCounter, world.windX, world.windY);
    const TrackMaterial* m = flag.materialIndex < world.materials.size() ? &world.materials[flag.materialIndex] : nullptr;
    // Texture rectangle in 64ths of the texture: width, height, left, top.
    const float W = m ? m->kept[0] : 64, H = m ? m->kept[1] : 64, U0 = m ? m->kept[2] : 0, V0 = m ? m->kept[3] : 0;
    static const uint8_t white[4] = {255, 255, 255, 0};
    Begin3DBatch(TrackMaterialMaterial(world, flag.materialIndex), 0, 0);
    int front[ClothGridNodes], back[ClothGridNodes];
    for (int i = 0; i < ClothRows; ++i)
        for (int j = 0; j < ClothColumns; ++j) {
            const ClothNode& n = flag.nodes[i * ClothColumns + j];
            const V3 p = ToDoubleMetres(n.position), normal = ToDouble(n.normal);
            const float s = U0 / 64 + j * W / 256, t = 1 - (V0 + H) / 64 + i * H / 192;
            const float sBack = (flag.flagFlags & 1) ? s : (U0 + W) / 64 - j * W / 256;
            front[i * ClothColumns + j] = AddVertex(p, s, t, Lit(normal, white));
            back[i * ClothColumns + j] = AddVertex(p, sBack, t, Lit(normal * -1.0, white));
        }
    // The front shows from the side its normals point to, the back from the other.
    for (int i = 0; i + 1 < ClothRows; ++i)
        for (int j = 0; j + 1 < ClothColumns; ++j) {
            const int a = i * ClothColumns + j, b = a + 1, c = a + ClothColumns + 1, d = a + ClothColumns;
            Add3DQuad(front[a], front[b], front[c], front[d]);
            Add3DQuad(back[a], back[d], back[c], back[b]);
        }
    Flush3DBatch();
}

void DrawTurbine(const Frame& f, World& world, WindTurbine& t, uint32_t stepCounter) {
    if (t.typeIndex == -1) return;
    if (f.Cull(t.sphereCentre, t.sphereRadius) == 256) return;
    if (t.typeIndex < 0 || t.typeIndex >= int(world.types.size())) return;
    ObjectType& type = world.types[size_t(t.typeIndex)];
    if (!t.renderObject) {
        const ObjectModel* model = type.modelKind == 0 && type.model && gWorldServices.objectModel
                                       ? gWorldServices.objectModel(type.model)
                                       : nullptr;
        if (!model) return;
        t.renderObject = MakeModelRenderObject(const_cast<ObjectModel&>(*model), false, FixedOne);
    }
    auto* ro = static_cast<RenderObject*>(t.renderObject);
    t.placement.matrix = RotationZFixed(WindTurbine::HeadingAngle(world.windBaseDirection));
    if (!ro->children.empty()) {
        t.AdvanceRotor(stepCounter, world.windBaseSpeedRoot);
        ro->children[0]->ownPlacement.matrix = RotationYFixed(t.rotorAngle);
    }
    const float eye[3] = {float(f.eye.x), float(f.eye.y), float(f.eye.z)};
    const FixedPlacement caller = CameraRelativePlacement(f.vm, eye, t.placement.matrix, t.placement.position);
    // Lit as the world's surfaces are, not by whatever light the last car left.
    const LightingEnvironment saved = gLighting;
    SetWorldLightInView(f.vm);
    ro->Draw(true, caller, 0);
    gLighting = saved;
}

// A person inside the view joins the frame's list of people to draw.
void CollectPerson(const Frame& f, const PersonChoice& p, std::vector<const PersonChoice*>& people) {
    if (!gPeopleServices.drawFigure || !p.figure) return;
    if (f.Cull(p.position, 2 * FixedOne) == 256) return;
    people.push_back(&p);
}

// The people in one run, so that figures sharing a Material share their draws.
void DrawPeople(const Frame& f, const std::vector<const PersonChoice*>& people, float lodFactor) {
    if (people.empty() || !gPeopleServices.drawFigure) return;
    const bool run = gPeopleServices.beginFigureRun && gPeopleServices.endFigureRun;
    if (run) gPeopleServices.beginFigureRun();
    for (const PersonChoice* p : people) {
        const double d = Length(ToDoubleMetres(p->position) - f.eye) * lodFactor;
        gPeopleServices.drawFigure(*p, f.camera, float(d));
    }
    if (run) gPeopleServices.endFigureRun();
}

}  // namespace

void InstallSceneryGraphics() {
    gTurbineServices.modelBounds = [](const void* handle, FloatVec3& centre, float& radius) {
        const ObjectModel* model = gWorldServices.objectModel ? gWorldServices.objectModel(handle) : nullptr;
        if (!model) return false;
        FixedVec3 c;
        int32_t r = 0;
        ComputeObjectModelBounds(*model, c, r);
        centre = {float(c.x / FixedScale), float(c.y / FixedScale), float(c.z / FixedScale)};
        radius = float(r / FixedScale);
        return true;
    };
    gTurbineServices.freeRenderObject = [](void* ro) { delete static_cast<RenderObject*>(ro); };
}

ScenerySwitches ScenerySwitchesFor(int noTrees, int noFlags, bool mirrorPass, int windSetting) {
    const int trees = mirrorPass ? noTrees * 2 : noTrees, flags = mirrorPass ? noFlags * 2 : noFlags;
    return {(trees & 6) == 0, (flags & 6) == 0 && windSetting != 0};
}

void DrawWorldScenery(World& world, const WorldView& view, const float vm[4][4], WorldDrawStats& stats) {
    Frame f{vm, {view.position[0], view.position[1], view.position[2]}, &stats, {}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) f.camera.matrix.m[i][j] = int32_t(std::lround(vm[j][i] * FixedScale));
        (&f.camera.position.x)[i] = int32_t(std::lround(vm[3][i] * FixedScale));
    }
    const uint32_t step = gPhysicsServices.race ? gPhysicsServices.race->StepCount() : 0;
    gSwayGrid.prepared = false;
    std::vector<const Tree*> trees;
    std::vector<const PersonChoice*> people;
    for (auto& owned : world.objects) {
        WorldObject& o = *owned;
        if (!world.IsVisible(o)) continue;
        switch (o.GetKind()) {
            case KindTree:
                if (view.scenery.trees && f.Cull(o.sphereCentre, o.sphereRadius) != 256)
                    trees.push_back(&static_cast<const Tree&>(o));
                break;
            case KindClothFlag:
                if (view.scenery.flags) DrawFlag(f, world, static_cast<ClothFlag&>(o), step);
                break;
            case KindWindTurbine: DrawTurbine(f, world, static_cast<WindTurbine&>(o), step); break;
            case KindStandingFigure: {
                auto& s = static_cast<StandingFigure&>(o);
                if (s.hasFigure) CollectPerson(f, s.person, people);
                break;
            }
            case KindCrowdRow: {
                auto& row = static_cast<CrowdRow&>(o);
                if (row.figures.empty()) break;
                if (f.Cull(row.sphereCentre, row.sphereRadius) == 256) break;
                for (const PersonChoice& p : row.figures) CollectPerson(f, p, people);
                break;
            }
            default: break;
        }
    }
    // The people of the layout's special markers.
    for (const LayoutMarker& m : world.layout.markers)
        if (m.person.figure) CollectPerson(f, m.person, people);
    DrawPeople(f, people, view.lodFactor);
    DrawTrees(f, trees);
}
