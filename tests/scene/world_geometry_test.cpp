// The world's display geometry without a device: swept surfaces and solid hulls as lit triangles in world space,
// the vertex lighting of lit instances, and the mesh stage's batches on the null device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/message_sink.h"
#include "graphics/engine_fixture.h"
#include "graphics/immediate_batches.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/mesh.h"
#include "graphics/transforms.h"
#include "physics/solid_hull.h"
#include "scene/world_drawing.h"
#include "world/road_fixture.h"
#include "world/world_object.h"
#include "world/world_services.h"

// The road pieces of the world tests, built into this executable.
#include "world/road_fixture.cpp"

namespace {

double M(int32_t v) { return v / 65536.0; }

TEST(LitMeshVertex, SkyTermSunTermAndUnlitGroups) {
    const SceneLight saved = gSceneLight;
    const int savedOverBright = gOverBright;
    gOverBright = 0;
    gSceneLight = SceneLight{};
    for (int k = 0; k < 3; ++k) {
        gSceneLight.ambient[k] = 100;
        gSceneLight.sky[k] = 60;
        gSceneLight.sun[k] = 120;
    }
    gSceneLight.sunDirection[0] = 0;
    gSceneLight.sunDirection[1] = 0;
    gSceneLight.sunDirection[2] = 65536;
    struct Case {
        int32_t n[3];
        int sunlit, shaded;  // grey 255, shift 8: (light) x 255 / 256
    } cases[] = {
        {{0, 0, 65536}, (80 + 120) * 255 / 256, 80 * 255 / 256},  // up: sky 1.0, sun full
        {{0, 0, -65536}, 50 * 255 / 256, 50 * 255 / 256},           // down: sky 0, no sun
        {{65536, 0, 0}, 65 * 255 / 256, 65 * 255 / 256},            // across: half sky, the sun grazes
    };
    for (const Case& c : cases) {
        InstanceVertex v;
        LightMeshVertex(v, ColourRecord{255, 255, 255, 0}, c.n, 0);
        EXPECT_EQ(int(v.sunlit & 255), c.sunlit);
        EXPECT_EQ(int(v.shaded & 255), c.shaded);
    }
    // The darkening shift halves; an unlit group keeps its colour whatever the light.
    InstanceVertex v;
    const int32_t up[3] = {0, 0, 65536};
    LightMeshVertex(v, ColourRecord{255, 255, 255, 0}, up, 1);
    EXPECT_EQ(int(v.sunlit & 255), 200 * 255 / 512);
    LightMeshVertex(v, ColourRecord{12, 34, 56, 1}, up, 2);
    EXPECT_EQ(v.sunlit, 0xFF0C2238u);
    EXPECT_EQ(v.shaded, 0xFF0C2238u);
    gSceneLight = saved;
    gOverBright = savedOverBright;
}

class WorldGeometry : public NullEngine {
protected:
    // The world drawn once from `height` m above the origin looking along +y, pitched by `pitch`, on a cleared record.
    WorldDrawStats DrawFromAbove(float height, float pitch, float farZ) {
        WorldView v;
        v.position[2] = height;
        v.pitch = pitch;
        v.farZ = farZ;
        state_->ClearRecord();
        return DrawWorld(world_, v);
    }
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        ResetWorldServices();
        InstallWorldGraphics();
        gWorldServices.graphicsOn = true;
        roadtest::PrepareWorld(world_);
        // The road is textured, verges and walls are plain: untextured materials share one Material.
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry("ROADTEX", 4, 4, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
        std::snprintf(world_.materials[roadtest::RoadMaterial].textureName, 16, "ROADTEX");
    }
    void TearDown() override {
        FreeWorldMeshes();
        for (ObjectType& t : world_.types) t.model = nullptr;
        gWorldPtr = nullptr;
        ResetWorldServices();
        NullEngine::TearDown();
    }
    // A straight road along +y from the origin, placed: its one swept surface.
    SweptSurface& StraightRoad(double length) {
        const int a = roadtest::AddSection(world_, 0, 0, 0);
        const int b = roadtest::AddSection(world_, 0, length, 0);
        const int s = roadtest::AddSurface(world_, a, b);
        roadtest::PlaceAll(world_);
        return roadtest::Surface(world_, s);
    }
    World world_;
};

TEST_F(WorldGeometry, SweptSurfaceStripsFaceUpAndKeepTheirMaterials) {
    SweptSurface& s = StraightRoad(20);
    LitMeshInstance lit;
    ASSERT_TRUE(BuildSweptSurfaceInstance(world_, s, 0, lit));
    const int n = s.lods[0].segments;
    // Two verge strips share a Material, the textured road has its own: two batches, two triangles a step a strip.
    ASSERT_EQ(lit.batches.size(), 2u);
    EXPECT_EQ(lit.batches[0].triangleCount, 4 * n);
    EXPECT_EQ(lit.batches[1].triangleCount, 2 * n);
    EXPECT_EQ(lit.TriangleCount(), 6 * n);
    // Every road vertex lies on the road between x -5 and 5, facing straight up.
    size_t first = size_t(lit.batches[0].vertexCount);
    for (int i = 0; i < lit.batches[1].vertexCount; ++i) {
        const InstanceVertex& v = lit.vertices[first + size_t(i)];
        EXPECT_NEAR(std::fabs(M(v.x)), 5.0, 1e-3);
        EXPECT_NEAR(M(v.z), 0.0, 1e-3);
        EXPECT_NEAR(v.nz, 1.0f, 1e-4);
    }
    // Each triangle's winding agrees with its vertices' normals.
    for (size_t t = 0; t < size_t(lit.batches[1].triangleCount); ++t) {
        const auto& tri = lit.triangles[size_t(lit.batches[0].triangleCount) + t];
        const InstanceVertex& p = lit.vertices[first + tri[0]];
        const InstanceVertex& q = lit.vertices[first + tri[1]];
        const InstanceVertex& r = lit.vertices[first + tri[2]];
        const double e1[2] = {M(q.x) - M(p.x), M(q.y) - M(p.y)}, e2[2] = {M(r.x) - M(p.x), M(r.y) - M(p.y)};
        EXPECT_GT(e1[0] * e2[1] - e1[1] * e2[0], 0.0);
    }
}

// The straight 40 m road worked out from its sections: banks from x +-6 at 1 m down to the road edges at +-5, one
// ring every 2 m. Plain verges have no texture inset, so their texture shows the world mapping as it is.
TEST_F(WorldGeometry, SweptSurfaceVerticesLieOnTheRingsAndTheTextureRepeatsEveryFourMetres) {
    SweptSurface& s = StraightRoad(40);
    ASSERT_EQ(s.lods[0].segments, 20);
    LitMeshInstance lit;
    ASSERT_TRUE(BuildSweptSurfaceInstance(world_, s, 0, lit));
    // Each strip has both its ends on the 21 rings, and a ring of its own again where a 4 m repeat of the texture
    // ends and the next starts (at 4, 8, ... 36 m): 2 x (21 + 9) vertices a strip.
    ASSERT_EQ(lit.batches.size(), 2u);
    EXPECT_EQ(lit.batches[0].vertexCount, 2 * 60);
    EXPECT_EQ(lit.batches[1].vertexCount, 60);
    EXPECT_EQ(lit.batches[0].triangleCount, 2 * 40);
    EXPECT_EQ(lit.batches[1].triangleCount, 40);
    int seams = 0;
    for (int i = 0; i < lit.batches[0].vertexCount; ++i) {
        const InstanceVertex& v = lit.vertices[size_t(i)];
        const double x = M(v.x), y = M(v.y), z = M(v.z);
        const bool outer = std::fabs(std::fabs(x) - 6) < 1e-3;
        EXPECT_TRUE(outer || std::fabs(std::fabs(x) - 5) < 1e-3) << x;
        EXPECT_NEAR(z, outer ? 1.0 : 0.0, 1e-3);
        EXPECT_NEAR(y / 2, std::round(y / 2), 1e-3) << "off the rings: " << y;
        // The bank leans 45 degrees towards the road.
        EXPECT_NEAR(v.nx, x < 0 ? std::sqrt(0.5) : -std::sqrt(0.5), 1e-3);
        EXPECT_NEAR(v.nz, std::sqrt(0.5), 1e-3);
        // v runs a quarter of the texture a metre along; a seam ring ends one repeat at 1 and starts the next at 0.
        // (The rings lie within a millimetre of their places: the path is a fixed-point cubic.)
        const double off = v.v - y / 4 - std::floor(v.v - y / 4);
        EXPECT_LT(std::min(off, 1 - off), 1e-3) << "v " << v.v << " at " << y;
        seams += v.v > 1 - 1e-4;
        // u across: the bank is sqrt(2) m wide, a quarter of the texture a metre.
        const bool first = (x < 0) == outer;  // the left bank runs from its top in, the right from the road out
        EXPECT_NEAR(v.u, first ? 0.0 : std::sqrt(2.0) / 4, 1e-4);
    }
    // Repeats end at 4, 8, ... 40 m: ten rings with v at 1, both ends of both banks.
    EXPECT_EQ(seams, 10 * 2 * 2);
}

// Sub-parts marked smooth give the strip ends on them one normal: the mean of the flat road's and the 45 degree
// bank's, leaning 22.5 degrees; the outer bank tops keep the bank's own.
TEST_F(WorldGeometry, SmoothSubPartsShareTheMeanNormalOfTheirStrips) {
    SweptSurface& s = StraightRoad(40);
    s.subParts[1].subFlags |= 1;
    s.subParts[2].subFlags |= 1;
    LitMeshInstance lit;
    ASSERT_TRUE(BuildSweptSurfaceInstance(world_, s, 0, lit));
    const double tilt = std::sin(M_PI / 8), up = std::cos(M_PI / 8);
    int edges = 0;
    for (const InstanceVertex& v : lit.vertices) {
        const double x = M(v.x);
        if (std::fabs(std::fabs(x) - 5) < 1e-3) {
            ++edges;
            EXPECT_NEAR(v.nx, x < 0 ? tilt : -tilt, 1e-3) << x;
            EXPECT_NEAR(v.nz, up, 1e-3);
        } else {
            EXPECT_NEAR(v.nz, std::sqrt(0.5), 1e-3) << x;
        }
    }
    // The banks' inner ends and both of the road's: 4 strip ends on each of the 30 rings.
    EXPECT_EQ(edges, 4 * 30);
}

TEST_F(WorldGeometry, SolidHullTurnsItsProfileThroughTheSegments) {
    auto hull = std::make_unique<SolidHull>();
    hull->points = {{1.0f, 0.0f}, {1.0f, 2.0f}};
    hull->pointCount = 2;
    hull->edges = {HullEdge{roadtest::WallMaterial, 0, 0, 0, 1, 0}};  // top to bottom: faces outwards
    hull->edgeCount = 1;
    hull->segments = 8;
    world_.types.resize(1);
    world_.types[0].modelKind = 1;
    world_.types[0].scale = 1.0f;
    world_.types[0].model = hull.get();
    auto o = std::make_unique<PlacedObject>(10 * 65536, 20 * 65536);
    o->typeIndex = 0;
    o->lods[0].segments = 8;
    o->lodCount = 1;
    PlacedObject& placed = *o;
    world_.objects.push_back(std::move(o));
    LitMeshInstance lit;
    ASSERT_TRUE(BuildPlacedHullInstance(world_, placed, 0, lit));
    EXPECT_EQ(lit.TriangleCount(), 16);
    for (const InstanceVertex& v : lit.vertices) {
        EXPECT_NEAR(std::hypot(M(v.x) - 10, M(v.y) - 20), 1.0, 1e-3);
        // The normal points away from the axis.
        EXPECT_GT((M(v.x) - 10) * v.nx + (M(v.y) - 20) * v.ny, 0.99);
        EXPECT_NEAR(v.nz, 0.0f, 1e-4);
    }
    // Triangles wind counter-clockwise seen from outside.
    for (const auto& t : lit.triangles) {
        const InstanceVertex &p = lit.vertices[t[0]], &q = lit.vertices[t[1]], &r = lit.vertices[t[2]];
        const double e1[3] = {M(q.x) - M(p.x), M(q.y) - M(p.y), M(q.z) - M(p.z)};
        const double e2[3] = {M(r.x) - M(p.x), M(r.y) - M(p.y), M(r.z) - M(p.z)};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(n[0] * p.nx + n[1] * p.ny + n[2] * p.nz, 0.0);
    }
}

TEST_F(WorldGeometry, MeshStageMergesObjectsIntoWorldMeshesByMaterial) {
    roadtest::AddRing(world_, 50, 12, {});
    roadtest::PlaceAll(world_);
    world_.conditions.resize(1);
    StartWorldMeshRebuild(world_, 0);
    int steps = 0;
    while (WorldMeshStep(world_, 0) != 0 && steps < 1000) ++steps;
    EXPECT_STREQ(world_.progressText, "FINISHED");
    ASSERT_EQ(WorldMeshCount(), 1);
    Mesh* m = WorldMeshAt(0);
    EXPECT_STREQ(m->name, "World0");
    EXPECT_EQ(m->instanceCount, 12);
    EXPECT_EQ(m->parts.size(), 2u);  // plain verges and the textured road
    // Every surface knows its mesh and instance, and gave up its own instance.
    int instance = 0;
    for (auto& o : world_.objects) {
        if (o->GetKind() != KindSweptSurface) continue;
        auto& s = static_cast<SweptSurface&>(*o);
        EXPECT_EQ(s.lods[0].worldMesh, 0);
        EXPECT_EQ(s.lods[0].meshInstance, instance++);
        EXPECT_EQ(s.instance, nullptr);
    }
    // Drawing marks instances and draws each part's run in one call.
    SetProjection(1.0f, 0.5f, 500.0f, 0, 0);
    state_->ClearRecord();
    WorldView v;
    v.position[2] = 150;
    v.pitch = float(-M_PI / 2);
    v.zoom = 1.5f;
    v.farZ = 500;
    const WorldDrawStats stats = DrawWorld(world_, v);
    EXPECT_EQ(stats.meshInstances, 12);
    EXPECT_EQ(stats.immediate, 0);
    EXPECT_EQ(Count(gfx::NullCall::DrawIndexedPrimitive), 2);
    // Releasing the graphics frees every cached mesh: the world forgets its meshes and draws its surfaces alone.
    gWorldPtr = &world_;
    ReleaseGraphicsResources(1);
    EXPECT_EQ(WorldMeshCount(), 0);
    for (auto& o : world_.objects)
        if (o->GetKind() == KindSweptSurface) {
            EXPECT_EQ(static_cast<SweptSurface&>(*o).lods[0].worldMesh, -1);
        }
    EXPECT_EQ(DrawWorld(world_, v).immediate, 12);
}

// A long straight road whose pieces fill several world meshes, seen from beyond its far end looking back: the
// meshes draw from the nearest to the farthest, whatever order they were made in.
TEST_F(WorldGeometry, OpaqueWorldMeshesDrawFromTheNearestToTheFarthest) {
    constexpr int Pieces = 120;
    constexpr double Length = 50;
    int previous = roadtest::AddSection(world_, 0, 0, 0);
    for (int i = 1; i <= Pieces; ++i) {
        const int next = roadtest::AddSection(world_, 0, i * Length, 0);
        roadtest::AddSurface(world_, previous, next, 0, 0.25f);  // many steps: a few pieces fill a mesh
        previous = next;
    }
    roadtest::PlaceAll(world_);
    StartWorldMeshRebuild(world_, 0);
    for (int i = 0; i < 1000 && WorldMeshStep(world_, 0) != 0; ++i) {
    }
    ASSERT_GE(WorldMeshCount(), 3);
    WorldView v;
    v.position[1] = float(Pieces * Length + 10);
    v.position[2] = 5;
    v.heading = float(M_PI);  // looking along -y, back over the road
    v.pitch = -0.05f;
    v.farZ = 8000;
    v.zoom = 1.0f;
    state_->ClearRecord();
    const WorldDrawStats stats = DrawWorld(world_, v);
    ASSERT_GT(stats.meshInstances, Pieces / 2);
    // Each draw's nearest vertex to the eye (the largest y): never nearer than a draw before it. Both parts of a
    // mesh (verges, road) draw before the next mesh.
    std::vector<float> nearestY;
    for (const gfx::NullEvent& e : state_->record) {
        if (e.call != gfx::NullCall::DrawIndexedPrimitive || e.draw.stride < 12) continue;
        float top = -1e30f;
        for (size_t at = 0; at + 12 <= e.draw.vertices.size(); at += e.draw.stride) {
            float y;
            std::memcpy(&y, e.draw.vertices.data() + at + 4, 4);
            top = std::max(top, y);
        }
        nearestY.push_back(top);
    }
    ASSERT_GE(nearestY.size(), 3u);
    EXPECT_GT(nearestY.front(), float(Pieces * Length) - 1);  // the piece at the far end comes first
    for (size_t i = 1; i < nearestY.size(); ++i)
        EXPECT_LE(nearestY[i], nearestY[i - 1] + Length) << "draw " << i;
    // The farthest mesh, holding the road's start, comes last.
    float lowest = 1e30f;
    for (float y : nearestY) lowest = std::min(lowest, y);
    EXPECT_EQ(nearestY.back(), lowest);
}

TEST_F(WorldGeometry, BatchesCloseAtTheMaterialTriangleLimit) {
    // Long pieces of many steps: each has 2 x 2 x n verge triangles; the batch closes before passing 21845.
    roadtest::AddRing(world_, 2000, 40, {});
    for (auto& o : world_.objects)
        if (o->GetKind() == KindSweptSurface) static_cast<SweptSurface&>(*o).segmentLength = 1.0f;
    roadtest::PlaceAll(world_);
    StartWorldMeshRebuild(world_, 0);
    for (int i = 0; i < 1000 && WorldMeshStep(world_, 0) != 0; ++i) {
    }
    ASSERT_GT(WorldMeshCount(), 1);
    int instances = 0;
    for (int i = 0; i < WorldMeshCount(); ++i) {
        Mesh* m = WorldMeshAt(i);
        instances += m->instanceCount;
        for (const MeshPart& p : m->parts) EXPECT_LE(p.indexCount / 3, MaxBatchMaterialTriangles);
    }
    EXPECT_EQ(instances, 40);
}

// On a starved machine every call finds its deadline passed. The mesh stage still ends within a fixed number of
// calls, however many meshes and textures the world has: the conditions, the levels of detail, the batches in at
// most four calls, two more states and the textures in at most four, twelve at most.
TEST_F(WorldGeometry, MeshStageEndsWithinBoundedCallsWhenEveryCallIsOverTime) {
    roadtest::AddRing(world_, 3000, 120, {});
    for (auto& o : world_.objects)
        if (o->GetKind() == KindSweptSurface) static_cast<SweptSurface&>(*o).segmentLength = 0.5f;
    roadtest::PlaceAll(world_);
    const size_t first = world_.materials.size();
    world_.materials.resize(first + 30, world_.materials[roadtest::RoadMaterial]);
    for (size_t i = first; i < world_.materials.size(); ++i) {
        world_.materials[i].flags |= 4;  // preloaded
        std::snprintf(world_.materials[i].textureName, 16, "PRE%u", unsigned(i));  // fits: 10 digits at most
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry(world_.materials[i].textureName, 4, 4, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
    }
    StartWorldMeshRebuild(world_, 0);
    int calls = 0;
    int state = 1;
    while (state != 0 && calls < 500) {
        state = WorldMeshStep(world_, WorldClockMs());  // the deadline is now: already spent
        ++calls;
    }
    EXPECT_EQ(state, 0);
    EXPECT_STREQ(world_.progressText, "FINISHED");
    EXPECT_LE(calls, 12);
    EXPECT_GT(WorldMeshCount(), 3) << "a world of several meshes";
    int instances = 0;
    for (int i = 0; i < WorldMeshCount(); ++i) instances += WorldMeshAt(i)->instanceCount;
    EXPECT_EQ(instances, 120);
}

}  // namespace

namespace {

TEST_F(WorldGeometry, PreloadListHoldsEachNameOnceAndAtMost384) {
    std::vector<std::string> messages;
    static std::vector<std::string>* sink = nullptr;
    sink = &messages;
    gMessageSink = [](MessageKind, const char* text) { sink->push_back(text); };
    world_.materials.resize(400);
    for (size_t i = 0; i < world_.materials.size(); ++i) {
        world_.materials[i].flags = 4;
        std::snprintf(world_.materials[i].textureName, 16, "tex%u", unsigned(i));
    }
    std::snprintf(world_.materials[1].textureName, 16, "TEX0");  // the same name in other letters
    world_.materials[2].flags = 0;                               // not flagged for preloading
    ObjectModel model{};
    model.Init();
    model.textures.resize(3);
    std::snprintf(model.textures[0].name, 20, "s_sky");
    std::snprintf(model.textures[1].name, 20, "S_ENV");
    std::snprintf(model.textures[2].name, 20, "sign");
    gWorldServices.objectModel = [](const void* m) { return static_cast<const ObjectModel*>(m); };
    world_.types.resize(1);
    world_.types[0].model = &model;
    world_.objects.push_back(std::make_unique<Tree>(0, 0));
    static_cast<Tree&>(*world_.objects.back()).leafStyle = 6;
    std::vector<std::string> names;
    MakeTextureList(world_, names);
    ASSERT_EQ(names.size(), size_t(MaxPreloadTextures));
    EXPECT_EQ(names[0], "tex0");
    EXPECT_EQ(names[1], "tex3");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Too many textures"), 1);
    // With room, the model's own textures (not the sky or environment) and the trees' leaves follow.
    world_.materials.resize(10);
    messages.clear();
    MakeTextureList(world_, names);
    EXPECT_EQ(names.size(), 8u + 2u);
    EXPECT_EQ(names[8], "sign");
    EXPECT_EQ(names[9], "LEAF2ATEST");
    EXPECT_TRUE(messages.empty());
    world_.types[0].model = nullptr;
}

}  // namespace

namespace {

TEST_F(WorldGeometry, TransparentObjectsDrawFromTheFarthestToTheNearest) {
    Texture* glass = nullptr;
    ASSERT_EQ(CreateTextureEntry("GLASS", 4, 4, gfx::FmtA8R8G8B8, glass, false, 0, 1, 0), 0);
    glass->flags |= TextureBlendAlpha;
    std::snprintf(world_.materials[roadtest::RoadMaterial].textureName, 16, "GLASS");
    for (double y : {10.0, 50.0, 30.0}) {
        const int a = roadtest::AddSection(world_, 0, y, 0);
        const int b = roadtest::AddSection(world_, 0, y + 5, 0);
        roadtest::AddSurface(world_, a, b);
    }
    roadtest::PlaceAll(world_);
    const WorldDrawStats stats = DrawFromAbove(5, -0.1f, 500);
    EXPECT_EQ(stats.immediate, 3);
    EXPECT_EQ(stats.alphaDrawn, 3);
    // The draws after depth writing went off are the transparent road batches: their first vertex's y.
    std::vector<float> ys;
    bool depthOff = false;
    for (const gfx::NullEvent& e : state_->record) {
        if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsZWriteEnable) depthOff = e.value == 0;
        if (depthOff && (e.call == gfx::NullCall::DrawIndexedPrimitive || e.call == gfx::NullCall::DrawPrimitive) &&
            e.draw.vertices.size() >= 12) {
            float y;
            std::memcpy(&y, e.draw.vertices.data() + 4, 4);
            ys.push_back(y);
        }
    }
    ASSERT_EQ(ys.size(), 3u);
    EXPECT_GE(ys[0], 50.0f);
    EXPECT_GE(ys[1], 30.0f);
    EXPECT_LT(ys[1], 36.0f);
    EXPECT_LT(ys[2], 16.0f);
}

}  // namespace

namespace {

// A wood seen from above: every trunk quad, branch quad and leaf card of every tree reaches the device (a tree of
// 32 leaves has 62 branch nodes and 32 crowns of two cards), in draws that stay within the immediate batch's room,
// and in a few draws per leaf style rather than two for each tree.
TEST_F(WorldGeometry, ManyTreesDrawEveryQuadInFewBatchesWithinTheirRoom) {
    constexpr int Trees = 120;
    for (int i = 0; i < Trees; ++i) {
        auto t = std::make_unique<Tree>(((i % 12) - 6) * 3 * 65536, ((i / 12) * 3 - 10) * 65536);
        t->leafCount = 32;
        t->trunkHeight = 3.0f;
        t->trunkRadius = 0.2f;
        t->crownWidth = t->crownHeight = 1.0f;
        t->seed = i;
        t->leafStyle = i % 2;
        t->Place();
        world_.objects.push_back(std::move(t));
    }
    const WorldDrawStats stats = DrawFromAbove(100, -1.5f, 1000);
    ASSERT_EQ(stats.objectsVisible, Trees) << "the whole wood lies in view";
    int draws = 0;
    long triangles = 0;
    for (const gfx::NullEvent* e : state_->Find(gfx::NullCall::DrawIndexedPrimitive)) {
        ++draws;
        triangles += e->draw.primitiveCount;
        EXPECT_LE(e->draw.primitiveCount * 3, uint32_t(BatchCapacity));
        EXPECT_LE(e->draw.vertexCount, uint32_t(BatchCapacity));
    }
    const long quadsPerTree = 1 + 62 + 2 * 32;
    EXPECT_EQ(triangles, Trees * quadsPerTree * 2);
    EXPECT_LE(draws, 2 * 3 + 2 * 2) << "trunks and each style's cards in a few full batches";
}

}  // namespace
