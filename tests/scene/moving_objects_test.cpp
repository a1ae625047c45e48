// Struck objects on the null device: the world's draw sends an object that a car has set moving through its body's
// pose (checked against the hull worked out here from the profile and the pose), leaves a resting one out and
// draws an untouched one through its levels of detail; the type's render object and the built-in colours; a
// layout's cones merged into meshes of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#include "graphics/colours.h"
#include "graphics/engine_fixture.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/mesh.h"
#include "graphics/model_fixtures.h"
#include "graphics/object_model.h"
#include "graphics/render_object.h"
#include "physics/rigid_body.h"
#include "physics/solid_hull.h"
#include "scene/camera.h"
#include "scene/moving_objects.h"
#include "scene/world_drawing.h"
#include "world/placed_body.h"
#include "world/moving_cone.h"
#include "world/road_fixture.h"
#include "world/world_collision.h"
#include "world/world_object.h"
#include "world/world_services.h"

namespace {

constexpr double ConeHeight = 0.6, ConeRadius = 0.2;
using conetest::AxisRotation;

struct DrawnVertex {
    double x, y, z;
    uint32_t colour;
};

class MovingObjects : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        ResetWorldServices();
        InstallWorldGraphics();
        InstallWorldPhysicsServices();
        gWorldServices.graphicsOn = true;
        roadtest::PrepareWorld(world_);
        for (int k = 0; k < 3; ++k) world_.materials[roadtest::WallMaterial].colour[k] = uint8_t(200 - 40 * k);
        gWorldPtr = &world_;
        ApplyWorldConditions(world_);
        hull_ = conetest::Cone(ConeHeight, ConeRadius, 8, roadtest::WallMaterial, roadtest::WallMaterial);
        conetest::MakeConeType(world_, *hull_);
    }
    void TearDown() override {
        FreeWorldMeshes();
        conetest::ReleaseCones(world_);
        gWorldPtr = nullptr;
        gPlacedBodyMaker = nullptr;
        ResetWorldServices();
        NullEngine::TearDown();
    }

    PlacedObject& AddCone(double x, double y) {
        PlacedObject& p = conetest::AddCone(world_, x, y);
        EXPECT_NE(p.body, nullptr);
        return p;
    }

    // The camera 2 m up at the origin, looking along +y: view x is world x, view y world height, view z world y.
    static WorldView Camera() {
        WorldView v;
        v.position[2] = 2;
        v.nearZ = 0.5f;
        v.farZ = 500;
        return v;
    }

    // The 3D vertices of every draw of the frame, with the view transform in force at each draw.
    struct Frame {
        std::vector<DrawnVertex> viewSpace;   // drawn while the view transform was the identity
        std::vector<DrawnVertex> worldSpace;  // drawn under the camera's view transform
    };
    Frame DrawFrame() {
        state_->ClearRecord();
        stats_ = DrawWorld(world_, Camera());
        return Recorded();
    }
    Frame Recorded() {
        Frame f;
        bool identity = false;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformView && e.floats.size() == 16) {
                identity = true;
                for (int i = 0; i < 16; ++i) identity = identity && e.floats[size_t(i)] == (i % 5 == 0 ? 1.0f : 0.0f);
            }
            const bool draw = e.call == gfx::NullCall::DrawIndexedPrimitive || e.call == gfx::NullCall::DrawPrimitive;
            if (!draw || e.draw.stride != 24) continue;
            for (size_t at = 0; at + 24 <= e.draw.vertices.size(); at += 24) {
                float p[3];
                uint32_t c;
                std::memcpy(p, e.draw.vertices.data() + at, 12);
                std::memcpy(&c, e.draw.vertices.data() + at + 12, 4);
                (identity ? f.viewSpace : f.worldSpace).push_back({p[0], p[1], p[2], c});
            }
        }
        return f;
    }

    World world_;
    std::unique_ptr<SolidHull> hull_;
    WorldDrawStats stats_;
};

// The body's pose from the physics: where every drawn corner must lie on the cone, and the colours of a lit draw.
TEST_F(MovingObjects, StruckObjectIsDrawnAtItsBodysPoseAndRestingOrUntouchedOnesAreNot) {
    struct Case {
        const char* name;
        bool moved;    // in the world's moved-object list
        bool hidden;   // taken out of the level-of-detail drawing
        bool resting;  // came to rest where it stopped
        bool body;
        int moving;     // drawn from its body
        int immediate;  // drawn through its level of detail
    };
    const Case cases[] = {
        {"struck and moving", true, true, false, true, 1, 0},
        {"come to rest after a knock", true, true, true, true, 0, 0},
        {"never struck", false, false, false, true, 0, 1},
        {"put back at its own place", true, false, false, true, 0, 1},
        {"listed without a body", true, true, false, false, 0, 0},
    };
    // Knocked over: lying on its side (a quarter turn about x and a bit more), turned 30 degrees, 1 m left of
    // where it stood and 0.2 m up.
    const FloatMat3 knocked = [] {
        FloatMat3 a = AxisRotation(1, 0, 0, M_PI / 2 + 0.2), b = AxisRotation(0, 0, 1, M_PI / 6), out;
        MultiplyMat3(b, a, out);
        return out;
    }();
    const double pos[3] = {-1.0, 8.0, 0.2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedObject& cone = AddCone(0, 8);
        ASSERT_NE(cone.body, nullptr);
        if (c.moved) {
            cone.body->orientation = knocked;
            cone.body->position = {roadtest::Fx(pos[0]), roadtest::Fx(pos[1]), roadtest::Fx(pos[2])};
            world_.AddMovedObject(cone);
        }
        if (std::strcmp(c.name, "put back at its own place") == 0) {
            // Knocked and come to rest, then restored: a new body at its placement, out of the list, flags clear.
            world_.RemoveMovedObject(cone);
            cone.FreeBody();
            ASSERT_TRUE(cone.CreateBody());
        }
        if (!c.body) cone.FreeBody();
        cone.hidden = c.hidden;
        cone.resting = c.resting;
        const Frame f = DrawFrame();
        EXPECT_EQ(stats_.moving, c.moving);
        EXPECT_EQ(stats_.immediate, c.immediate);
        if (c.moving) {
            // Back from view space to the world (the camera at (0, 0, 2) looking along +y), then into the body's
            // own axes: every corner is the apex, a point of the rim or the base's centre.
            ASSERT_FALSE(f.viewSpace.empty());
            EXPECT_TRUE(f.worldSpace.empty());
            int apex = 0, rim = 0, centre = 0;
            for (const DrawnVertex& v : f.viewSpace) {
                const double w[3] = {v.x - pos[0], v.z - pos[1], v.y + 2 - pos[2]};
                double local[3];
                for (int j = 0; j < 3; ++j)
                    local[j] = knocked.m[0][j] * w[0] + knocked.m[1][j] * w[1] + knocked.m[2][j] * w[2];
                const double r = std::hypot(local[0], local[1]);
                if (r < 2e-3 && std::fabs(local[2] - ConeHeight) < 2e-3) ++apex;
                else if (std::fabs(r - ConeRadius) < 2e-3 && std::fabs(local[2]) < 2e-3) ++rim;
                else if (r < 2e-3 && std::fabs(local[2]) < 2e-3) ++centre;
                else ADD_FAILURE() << "corner off the cone at " << local[0] << ", " << local[1] << ", " << local[2];
                EXPECT_NE(v.colour & 0xFFFFFFu, 0u) << "drawn unlit";
            }
            EXPECT_GT(apex, 0);
            EXPECT_GE(rim, 8);  // a rim corner at each of the 8 steps at least
            EXPECT_GT(centre, 0);
        } else if (c.immediate) {
            // Its level of detail, upright at its own place: corners within the cone's radius of (0, 8).
            ASSERT_FALSE(f.worldSpace.empty());
            EXPECT_TRUE(f.viewSpace.empty());
            for (const DrawnVertex& v : f.worldSpace) EXPECT_LE(std::hypot(v.x, v.y - 8), ConeRadius + 1e-3);
        } else {
            EXPECT_TRUE(f.viewSpace.empty());
            EXPECT_TRUE(f.worldSpace.empty());
        }
        world_.RemoveMovedObject(cone);
        cone.FreeBody();
        world_.objects.clear();
    }
}

// An object that is not placed yet (what the layout editor would place) drawn at its own place in the current
// camera: every corner lies on the upright cone standing there, whatever its heading; without a type nothing.
TEST_F(MovingObjects, AnObjectNotPlacedYetIsDrawnWhereItWouldStandInTheCurrentCamera) {
    const ::Camera savedCamera = *gCamera;
    const gfx::Matrix savedView = gCameraState.viewTransform;
    gCamera->position = {0, 0, roadtest::Fx(2)};
    MakeWorldViewMatrix(Camera(), gCameraState.viewTransform.m);
    struct Case {
        const char* name;
        double x, y, height, heading;
        int type;
        bool drawn;
    } cases[] = {
        {"ahead on the ground", 1.0, 8.0, 0.0, 0.0, 0, true},
        {"turned, 0.3 m up and to the left", -2.0, 12.0, 0.3, 2.2, 0, true},
        {"without a type", 1.0, 8.0, 0.0, 0.0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedObject cone(roadtest::Fx(c.x), roadtest::Fx(c.y));
        cone.typeIndex = int16_t(c.type);
        cone.height = float(c.height);
        cone.heading = float(c.heading);
        DrawFrame();  // as in the program, after the scene
        state_->ClearRecord();
        EXPECT_EQ(DrawPlacedObjectInCamera(world_, cone), c.drawn);
        const Frame f = Recorded();
        EXPECT_TRUE(f.worldSpace.empty());
        if (!c.drawn) {
            EXPECT_TRUE(f.viewSpace.empty());
            continue;
        }
        ASSERT_FALSE(f.viewSpace.empty());
        int apex = 0, rim = 0;
        for (const DrawnVertex& v : f.viewSpace) {
            // Back to the world: the camera at (0, 0, 2) looking along +y.
            const double r = std::hypot(v.x - c.x, v.z - c.y), up = v.y + 2 - c.height;
            if (r < 2e-3 && std::fabs(up - ConeHeight) < 2e-3) ++apex;
            else if (std::fabs(r - ConeRadius) < 2e-3 && std::fabs(up) < 2e-3) ++rim;
            else if (!(r < 2e-3 && std::fabs(up) < 2e-3)) ADD_FAILURE() << "corner off the cone: " << r << " out, " << up << " up";
        }
        EXPECT_GT(apex, 0);
        EXPECT_GE(rim, 8);
    }
    *gCamera = savedCamera;
    gCameraState.viewTransform = savedView;
}

// The render object is the type's, made once for all its moving instances, and goes when the graphics are released
// (its Materials go with them) or the world's meshes are freed; the next draw makes it again.
TEST_F(MovingObjects, TypeRenderObjectIsSharedAndRemadeAfterARelease) {
    PlacedObject& a = AddCone(-1, 8);
    PlacedObject& b = AddCone(1, 8);
    for (PlacedObject* p : {&a, &b}) {
        p->hidden = 1;
        world_.AddMovedObject(*p);
    }
    DrawFrame();
    EXPECT_EQ(stats_.moving, 2);
    ASSERT_NE(world_.types[0].renderObject, nullptr);
    const auto* ro = static_cast<const RenderObject*>(world_.types[0].renderObject);
    // 8 segments: the side one triangle a step, the base one; the hull's own count, not a level's.
    EXPECT_EQ(ro->GetTriangleCount(), 16);
    EXPECT_NEAR(ro->radius / 65536.0, ConeHeight, 1e-3);  // from the origin at the base to the apex
    ReleaseGraphicsResources(1);
    EXPECT_EQ(world_.types[0].renderObject, nullptr);
    DrawFrame();
    EXPECT_EQ(stats_.moving, 2);
    EXPECT_NE(world_.types[0].renderObject, nullptr);
    FreeWorldMeshes();
    EXPECT_EQ(world_.types[0].renderObject, nullptr);
    // A type without a model draws nothing and keeps no render object.
    world_.types[0].model = nullptr;
    DrawFrame();
    EXPECT_EQ(stats_.moving, 0);
    EXPECT_EQ(world_.types[0].renderObject, nullptr);
    world_.types[0].model = hull_.get();
}

// An object-model type (a built-in tyre kind, the unit cube at a scale of 2) moves as its render object, in the
// world's object colour of its own colour choice; a turbine of the same model is lit by the world's light as well.
TEST_F(MovingObjects, ModelTypeMovesInItsObjectColourAndTurbinesAreLitLikeIt) {
    ObjectModel cube = fixtures::Cube(false);
    gWorldServices.objectModel = [](const void* m) { return static_cast<const ObjectModel*>(m); };
    world_.types.resize(49);
    ObjectType& tyre = world_.types[48];
    tyre.modelKind = 0;
    tyre.scale = 2.0f;
    tyre.movableClass = 2;
    tyre.contact[0] = 15000;
    tyre.contact[1] = 0.8f;
    tyre.contact[2] = 100;
    tyre.mass = 20;
    tyre.model = &cube;
    world_.worldFlags = 0x18;
    const uint8_t green[4] = {20, 220, 40, 0};
    std::memcpy(world_.objectColours[3], green, 4);
    auto o = std::make_unique<PlacedObject>(roadtest::Fx(0), roadtest::Fx(8));
    o->typeIndex = 48;
    o->colour = 3;
    PlacedObject& placed = *o;
    world_.objects.push_back(std::move(o));
    placed.Place();
    ASSERT_TRUE(placed.CreateBody());
    // Turned a quarter about the vertical and moved 1 m right.
    placed.body->orientation = AxisRotation(0, 0, 1, M_PI / 2);
    placed.body->position = {roadtest::Fx(1), roadtest::Fx(8), 0};
    placed.hidden = 1;
    world_.AddMovedObject(placed);
    Frame f = DrawFrame();
    EXPECT_EQ(stats_.moving, 1);
    ASSERT_FALSE(f.viewSpace.empty());
    for (const DrawnVertex& v : f.viewSpace) {
        // The cube's corners at twice the size, turned: x from 1 - 2 to 1, y from 8 to 10, height 0 to 2.
        const double w[3] = {v.x, v.z, v.y + 2};
        EXPECT_TRUE(std::fabs(w[0] + 1) < 1e-3 || std::fabs(w[0] - 1) < 1e-3) << w[0];
        EXPECT_TRUE(std::fabs(w[1] - 8) < 1e-3 || std::fabs(w[1] - 10) < 1e-3) << w[1];
        EXPECT_TRUE(std::fabs(w[2]) < 1e-3 || std::fabs(w[2] - 2) < 1e-3) << w[2];
        const int r = int((v.colour >> 16) & 255), g = int((v.colour >> 8) & 255), b = int(v.colour & 255);
        EXPECT_GT(g, 2 * r);
        EXPECT_GT(g, 2 * b);
    }
    // A turbine of the same model: lit, not left black by the light the last car drew with.
    world_.RemoveMovedObject(placed);
    placed.FreeBody();
    world_.objects.clear();
    auto t = std::make_unique<WindTurbine>(roadtest::Fx(0), roadtest::Fx(8));
    t->typeIndex = 48;
    t->Place();
    world_.objects.push_back(std::move(t));
    f = DrawFrame();
    ASSERT_FALSE(f.viewSpace.empty());
    for (const DrawnVertex& v : f.viewSpace) EXPECT_NE(v.colour & 0xFFFFFFu, 0u);
    world_.objects.clear();
    tyre.model = nullptr;
}

// Built-in tyres take the world's six object colours, chalk lines the table of four, only while the world's types
// hold the built-in kinds; tyres of colour 0 switch the alternative variant on; a colour past its table changes
// nothing, and the groups keep their flags.
TEST(ObjectColours, BuiltInKindsTakeTheirColourTables) {
    World world;
    world.worldFlags = 0x18;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) world.objectColours[i][k] = uint8_t(10 * i + k + 1);
    struct Case {
        int type, colour;
        bool flagSet;
        int rgb[3];  // -1: unchanged
        bool variant;
    };
    const Case cases[] = {
        {48, 0, true, {1, 2, 3}, true},         {55, 5, true, {51, 52, 53}, false},
        {50, 6, true, {-1, -1, -1}, false},     {4, 0, true, {140, 140, 140}, false},
        {13, 1, true, {120, 40, 30}, false},    {9, 2, true, {30, 70, 150}, false},
        {10, 3, true, {140, 120, 30}, false},   {11, 4, true, {-1, -1, -1}, false},
        {20, 0, true, {-1, -1, -1}, false},     {48, 0, false, {-1, -1, -1}, false},
        {56, 1, true, {-1, -1, -1}, false},     {14, 1, true, {-1, -1, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " colour " << c.colour);
        world.worldFlags = c.flagSet ? 0x18 : 0x08;
        ObjectModel model{};
        model.Init();
        model.groupRows = 2;
        model.groupColumns = 2;
        model.groups.assign(4, ObjectGroup{7, 8, 9, 4, {}, 0});
        PlacedObject o(0, 0);
        o.typeIndex = int16_t(c.type);
        o.colour = uint8_t(c.colour);
        EXPECT_EQ(ApplyObjectColours(world, o, model), c.variant);
        for (int column = 0; column < 2; ++column) {
            const ObjectGroup& g = model.groups[size_t(column)];
            const int expect[3] = {c.rgb[0] < 0 ? 7 : c.rgb[0], c.rgb[1] < 0 ? 8 : c.rgb[1], c.rgb[2] < 0 ? 9 : c.rgb[2]};
            EXPECT_EQ(g.red, expect[0]);
            EXPECT_EQ(g.green, expect[1]);
            EXPECT_EQ(g.blue, expect[2]);
            EXPECT_EQ(g.flags, 4);
        }
        // The second row is another colour set of the model: left alone.
        EXPECT_EQ(model.groups[2].red, 7);
    }
}

// A layout of cones merged into meshes of its own after the world's: the same corners drawn in fewer calls; a struck
// cone leaves its mesh's drawing; freed, every cone draws alone again.
TEST_F(MovingObjects, LayoutConesMergeIntoMeshesOfTheirOwn) {
    constexpr int Cones = 24;
    for (int i = 0; i < Cones; ++i) AddCone(-3.0 + 0.25 * i, 8 + (i % 3));  // all in view
    world_.layoutObjectCount = Cones;
    int examined = 0;
    ASSERT_EQ(world_.CountUnlinkedLayoutObjects(&examined), Cones);
    ASSERT_EQ(examined, Cones);
    // The triangle corners of every indexed draw of a frame (whatever the vertex layout), sorted.
    auto corners = [this] {
        DrawFrame();
        std::vector<std::tuple<float, float, float>> out;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call != gfx::NullCall::DrawIndexedPrimitive || e.draw.stride < 12) continue;
            for (uint32_t index : e.draw.indices) {
                const size_t at = size_t(index - e.draw.minIndex) * e.draw.stride;
                if (index < e.draw.minIndex || at + 12 > e.draw.vertices.size()) {
                    ADD_FAILURE() << "an index outside the draw's vertices";
                    continue;
                }
                float p[3];
                std::memcpy(p, e.draw.vertices.data() + at, 12);
                out.emplace_back(p[0], p[1], p[2]);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto alone = corners();
    const int aloneCalls = Count(gfx::NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(stats_.immediate, Cones);

    RebuildLayoutMeshes(world_);
    EXPECT_EQ(world_.CountUnlinkedLayoutObjects(), 0);
    ASSERT_GE(WorldMeshCount(), 1);
    const auto merged = corners();
    EXPECT_EQ(stats_.immediate, 0);
    EXPECT_EQ(stats_.meshInstances, Cones);
    EXPECT_LT(Count(gfx::NullCall::DrawIndexedPrimitive), aloneCalls);
    ASSERT_EQ(merged.size(), alone.size());
    ASSERT_FALSE(merged.empty());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_NEAR(std::get<0>(merged[i]), std::get<0>(alone[i]), 1e-4);
        EXPECT_NEAR(std::get<1>(merged[i]), std::get<1>(alone[i]), 1e-4);
        EXPECT_NEAR(std::get<2>(merged[i]), std::get<2>(alone[i]), 1e-4);
    }

    // Struck: the cone is hidden from the level-of-detail drawing, its mesh instance with it.
    auto& struck = static_cast<PlacedObject&>(*world_.objects[5]);
    struck.hidden = 1;
    DrawFrame();
    EXPECT_EQ(stats_.meshInstances, Cones - 1);
    struck.hidden = 0;

    // A rebuild after an edit makes the layout's meshes anew, leaving none of the old ones behind.
    const int meshes = WorldMeshCount();
    RebuildLayoutMeshes(world_);
    EXPECT_EQ(WorldMeshCount(), meshes);
    FreeLayoutMeshes(world_);
    EXPECT_EQ(WorldMeshCount(), 0);
    EXPECT_EQ(world_.CountUnlinkedLayoutObjects(), Cones);
    DrawFrame();
    EXPECT_EQ(stats_.immediate, Cones);
}

}  // namespace
