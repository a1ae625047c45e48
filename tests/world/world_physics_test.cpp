// The world connected to the real object-model readers and to the physics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/binary_stream.h"
#include "graphics/object_model_file.h"
#include "road_fixture.h"
#include "support/temp_dir.h"
#include "physics/box_body.h"
#include "physics/physics_services.h"
#include "world/world_collision.h"
#include "world_fixture.h"
#include "world/world_services.h"

namespace {

// The body bytes of a small object model, as the object writer makes them.
std::vector<uint8_t> ModelBody(TempDir& dir, const char* name) {
    // The model takes a round trip through a real file: WriteObjectModel fills it, the stream is
    // closed so the bytes are complete on disk, then the file is read back and its first 8 bytes
    // are cut off. What remains is what a type's modelBody holds inside a world file.
    ObjectModel model;
    model.Init();
    std::strncpy(model.name, name, sizeof model.name - 1);
    // The points come out as (0, 0, 3), (1, 2, 3) and (2, 4, 3) metres. The load test below checks
    // point 2 for x and y and point 0 for z, so changing these formulas means changing its
    // expectations.
    for (int i = 0; i < 3; ++i) {
        ObjectPoint p{};
        p.x = worldtest::M(i);
        p.y = worldtest::M(i * 2);
        p.z = worldtest::M(3);
        model.points.push_back(p);
    }
    std::string path = dir.File(std::string(name) + ".obj");
    BinaryStream s;
    EXPECT_TRUE(s.Create(nullptr, path.c_str(), ObjectFileId, ObjectFileVersion));
    EXPECT_TRUE(WriteObjectModel(s, model, ObjectFileVersion, false));
    EXPECT_TRUE(s.Close());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 8u);
    // The size check above does not stop the test, so this guard keeps the erase in range when the
    // file is too short.
    if (bytes.size() > 8) bytes.erase(bytes.begin(), bytes.begin() + 8);  // the file header
    return bytes;
}

// Road everywhere; the finish line lies across the straight at x = 50 m between y = -10 and 10 m.
class FinishLineGround : public GroundQuery {
public:
    // Answers from the start point alone. The x match is exact, and the y range takes in -10 m but
    // leaves out 10 m. The hit is reset first, so nothing carries over from an earlier query.
    bool Query(const FixedVec3& from, const FixedVec3&, GroundHit& hit) override {
        hit = GroundHit{};
        hit.marker = from.x == worldtest::M(50) && from.y >= worldtest::M(-10) && from.y < worldtest::M(10) ? 1 : 0;
        return true;
    }
};

class WorldPhysics : public ::testing::Test {
protected:
    // The services are installed after both resets, so each test starts from the same state with
    // the world's physics hooks in place.
    void SetUp() override {
        worldtest::ResetAll();
        ResetPhysicsServices();
        InstallWorldPhysicsServices();
        gWorldDataFolder = dir.Path().c_str();
    }
    // A World declared in a test body is already destroyed when this runs, so the physics is
    // detached from it before anything else is reset.
    void TearDown() override {
        DetachWorldFromPhysics();
        ResetPhysicsServices();
        worldtest::ResetAll();
    }
    TempDir dir;
};

// Returns the first type whose name matches exactly, case included, or null. The pointer leads
// into world.types, so it is good only until that vector changes.
const ObjectType* TypeNamed(const World& world, const char* name) {
    for (const ObjectType& t : world.types) {
        const char* n = GetObjectTypeName(t);
        if (n && std::strcmp(n, name) == 0) return &t;
    }
    return nullptr;
}

// Each case writes a model under one name and looks it up under the name it should have after
// loading: "Cone POINTER" must come back as "cone red ptr". The flat case must also have bit 0 of
// its flags set and the height of its first point replaced by 640.
TEST_F(WorldPhysics, WorldWithModelTypesLoadsThroughTheModelReader) {
    WorldFileContent content = worldtest::SampleWorld();
    struct Case {
        const char* written;
        const char* loaded;
        bool flat;
    };
    const Case cases[] = {{"barrier", "barrier", false}, {"Chalk Line", "Chalk Line", true},
                          {"Cone POINTER", "cone red ptr", false}};
    for (const Case& c : cases) {
        WorldFileType t;
        t.type.modelKind = 0;
        t.type.scale = 1.0f;
        t.modelBody = ModelBody(dir, c.written);
        // The new types follow those of the sample world, which is why they are found by name
        // later and not by index.
        content.types.push_back(std::move(t));
    }
    worldtest::WriteWorld(dir.Path(), "ab_model", content);

    FinishLineGround ground;
    World world;
    world.ground = &ground;
    // Open must return 1 before the load is driven to its end by LoadAll; a failure during loading
    // shows up in loadFailed, and the last recorded message is printed with it.
    ASSERT_EQ(world.Open("ab_model", nullptr, 0, 0, 1, 0, 0), 1);
    worldtest::LoadAll(world);
    ASSERT_FALSE(world.loadFailed) << (worldtest::gRecorder.messages.empty() ? "" : worldtest::gRecorder.messages.back());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const ObjectType* type = TypeNamed(world, c.loaded);
        ASSERT_NE(type, nullptr);
        const ObjectModel* model = gWorldServices.objectModel(type->model);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->points.size(), 3u);
        EXPECT_EQ(model->points[2].x, worldtest::M(2));
        EXPECT_EQ(model->points[2].y, worldtest::M(4));
        EXPECT_EQ(model->points[0].z, c.flat ? 640 : worldtest::M(3));
        EXPECT_EQ((type->flags & 1) != 0, c.flat);
    }
}

// Open still succeeds here, since the bad model is met only in LoadAll. After the refusal the
// world must hold no types or objects at all, not even the sound ones from the sample.
TEST_F(WorldPhysics, ModelWithImpossibleCountsFailsTheLoad) {
    WorldFileContent content = worldtest::SampleWorld();
    WorldFileType t;
    t.type.modelKind = 0;
    t.type.scale = 1.0f;
    t.modelBody.assign(256, 0xFF);  // every count and index far out of range
    content.types.push_back(std::move(t));
    worldtest::WriteWorld(dir.Path(), "ab_bad", content);
    FinishLineGround ground;
    World world;
    world.ground = &ground;
    ASSERT_EQ(world.Open("ab_bad", nullptr, 0, 0, 1, 0, 0), 1);
    worldtest::LoadAll(world);
    bool refused = false;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The message may stand anywhere among those recorded.
    for (const std::string& m : worldtest::gRecorder.messages) refused |= m.rfind("File failed header check :", 0) == 0;
    EXPECT_TRUE(refused);
    EXPECT_TRUE(world.types.empty());
    EXPECT_TRUE(world.objects.empty());
}

// A unit cube of eight points with the mass and inertia of a solid cube.
void MakeBox(BoxBody& box, float mass, double x, double y, double z) {
    // The corners are filled with z changing fastest: point 0 is (-0.5, -0.5, -0.5), point 1 is
    // (-0.5, -0.5, 0.5) and point 7 is (0.5, 0.5, 0.5).
    int i = 0;
    for (float dx : {-0.5f, 0.5f})
        for (float dy : {-0.5f, 0.5f})
            for (float dz : {-0.5f, 0.5f}) box.points[i++].local = {dx, dy, dz};
    box.mass = mass;
    // A cube of side 1 has inertia m(1 + 1)/12 = m/6 about each axis. A mass of 10 gives about
    // 1.667, and 0.6 for the inverse. The mass must not be zero, as the inverse divides by this
    // value.
    float inertia = mass / 6.0f;
    box.inertia = {{{inertia, 0, 0}, {0, inertia, 0}, {0, 0, inertia}}};
    box.inverseInertia = {{{1 / inertia, 0, 0}, {0, 1 / inertia, 0}, {0, 0, 1 / inertia}}};
    box.ComputeExtents();
    // Both positions start equal, so the first step sees no movement that did not happen.
    box.position = box.predictedPosition = {roadtest::Fx(x), roadtest::Fx(y), roadtest::Fx(z)};
    box.ResetMotion();
}

// The box centre starts at 4 m, so its bottom is 0.5 m above the road. The 400 steps of 0.01 s
// give 4 s to fall and settle.
TEST_F(WorldPhysics, BoxDroppedOnARoadRestsOnTheRoadSurface) {
    World world;
    roadtest::PrepareWorld(world);
    const double roadHeight = 3.0;
    int a = roadtest::AddSection(world, 0, -20, 0, 0, roadHeight);
    int b = roadtest::AddSection(world, 0, 20, 0, 0, roadHeight);
    roadtest::AddSurface(world, a, b);
    roadtest::PlaceAll(world);
    // The grid starts at -80 m with 10 m cells, so the box at x = 1 m is 81 m from its origin, in
    // the ninth cell. The sections are placed before the grid is built, and the world is attached
    // once the grid exists.
    world.staticGridOrigin[0] = world.staticGridOrigin[1] = roadtest::Fx(-80);
    world.staticGridCell[0] = world.staticGridCell[1] = roadtest::Fx(10);
    world.BuildStaticGrid();
    AttachWorldToPhysics(world);

    BoxBody box;
    MakeBox(box, 10.0f, 1.0, 0.0, roadHeight + 1.0);
    for (int i = 0; i < 400; ++i) {
        box.PrepareStep(0.01f);
        box.FindWorldContacts(0.01f, 0);
        box.Step(0.01f, gPhysicsServices.world->Gravity());
    }
    double bottom = roadtest::Metres(box.position.z) - 0.5;
    EXPECT_NEAR(bottom, roadHeight, 0.02);
    EXPECT_LT(std::fabs(box.velocity.z), 0.01f);

    // Without the world the same drop ends on the plane z = 0.
    DetachWorldFromPhysics();
    BoxBody free;
    MakeBox(free, 10.0f, 1.0, 0.0, roadHeight + 1.0);
    for (int i = 0; i < 400; ++i) {
        // From the same start the bottom now falls 3.5 m, about 0.85 s at this gravity, which
        // leaves some 3 s to come to rest.
        free.PrepareStep(0.01f);
        free.FindWorldContacts(0.01f, 0);
        free.Step(0.01f, -9.81f);
    }
    EXPECT_NEAR(roadtest::Metres(free.position.z) - 0.5, 0.0, 0.02);
}

// The stored form of a solid hull: a profile of (radius, height) points and the edges between them, every
// edge part of the physics hull.
std::vector<uint8_t> HullBytes(const char* name, const std::vector<std::pair<float, float>>& profile) {
    // The layout is a 16-byte name, three 32-bit integers ending with the point count, two floats
    // per point, a 32-bit edge count and 8 bytes per edge. The four-point post takes 16 + 12 + 32
    // + 4 + 24 = 88 bytes.
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    char field[16] = {};
    // At most 15 characters are copied into a zeroed field, so the name stays terminated.
    std::strncpy(field, name, 15);
    put(field, 16);
    const int32_t head[3] = {8, 0, static_cast<int32_t>(profile.size())};
    put(head, sizeof head);
    for (const auto& [r, h] : profile) {
        put(&r, 4);
        put(&h, 4);
    }
    int32_t edges = static_cast<int32_t>(profile.size()) - 1;
    put(&edges, 4);
    for (int32_t i = 0; i < edges; ++i) {
        // The last two bytes join point i to point i + 1. Being single bytes, they limit a profile
        // to 256 points.
        const uint8_t edge[8] = {0, 0, 1, 0, 0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)};
        put(edge, 8);
    }
    return out;
}

TEST_F(WorldPhysics, MovableSolidHullObjectsGetBodiesInTheMovingGrid) {
    // A post: 14 points and 24 triangles. A stack of rings: more than 42 triangles, refused.
    const std::vector<std::pair<float, float>> post = {{0, 0}, {0.3f, 0}, {0.3f, 1}, {0, 1}};
    // The post's counts follow from six points per ring: two tips and two rings make 14 points,
    // and 6 + 12 + 6 = 24 triangles. Four rings between two tips give 6 + 3 * 12 + 6 = 48, over
    // the limit of 42.
    std::vector<std::pair<float, float>> stack = {{0, 0}};
    for (int i = 0; i < 4; ++i) stack.push_back({0.3f, float(i)});
    stack.push_back({0, 4});
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> profile;
        bool body;
    };
    const Case cases[] = {{"post", post, true}, {"stack", stack, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the refused hull is expected to leave exactly one
        // message.
        worldtest::gRecorder.messages.clear();
        World world;
        roadtest::PrepareWorld(world);
        world.staticGridOrigin[0] = world.staticGridOrigin[1] = roadtest::Fx(-80);
        world.staticGridCell[0] = world.staticGridCell[1] = roadtest::Fx(10);

        std::vector<uint8_t> bytes = HullBytes(c.name, c.profile);
        BinaryStream s;
        s.OpenBody(bytes.data(), bytes.size());
        ObjectType type;
        type.modelKind = 1;
        type.scale = 1.0f;
        type.movableClass = 2;
        type.contact[0] = 20000;
        type.contact[1] = 0.5f;
        type.contact[2] = 400;
        type.mass = 10;
        type.model = gWorldServices.readModel(1, s, 251);
        ASSERT_NE(type.model, nullptr);
        world.types.push_back(type);

        auto object = std::make_unique<PlacedObject>(roadtest::Fx(12), roadtest::Fx(-7));
        object->typeIndex = 0;
        object->height = 2.0f;
        // The reference stays valid after the move below, which hands over the pointer and leaves
        // the object where it is.
        PlacedObject& placed = *object;
        world.objects.push_back(std::move(object));
        placed.Place();
        world.BuildMovableGrid();

        WorldCollision collision(world);
        std::vector<WorldObject*> met;
        // The lambda captures nothing; the result vector reaches it through the context pointer.
        auto record = [](void* context, WorldObject* o) { static_cast<std::vector<WorldObject*>*>(context)->push_back(o); };
        collision.WalkMovingObjects({roadtest::Fx(12), roadtest::Fx(-7), 0}, roadtest::Fx(1), record, &met);
        if (!c.body) {
            EXPECT_EQ(placed.body, nullptr);
            EXPECT_TRUE(met.empty());
            ASSERT_EQ(worldtest::gRecorder.messages.size(), 1u);
            EXPECT_EQ(worldtest::gRecorder.messages[0], "stack : No physics - More than 42 triangles");
            continue;
        }
        ASSERT_NE(placed.body, nullptr);
        EXPECT_EQ(collision.BodyOf(&placed), placed.body);
        EXPECT_EQ(placed.body->owner, &placed);
        EXPECT_EQ(placed.body->pointCount, 14);
        EXPECT_EQ(placed.body->faceCount, 24);
        EXPECT_EQ(placed.body->solid, 1);
        EXPECT_EQ(placed.body->awake, 0);
        EXPECT_GT(placed.body->mass, 0.0f);
        EXPECT_GT(placed.body->boundingRadius, 0.3f);
        EXPECT_EQ(placed.body->position.x, roadtest::Fx(12));
        EXPECT_EQ(placed.body->position.z, roadtest::Fx(2));
        // The top of the post, at rest where the object stands.
        bool top = false;
        for (int i = 0; i < placed.body->pointCount; ++i) {
            const ContactPoint& p = placed.body->points[i];
            // The post's points lie at local height 0 or 1, so this picks the upper ones. With the
            // object standing at 2 m they belong at 3 m. The flag proves that the loop checked at
            // least one point.
            if (p.local.z > 0.5f) {
                EXPECT_EQ(p.predicted.z, roadtest::Fx(3));
                top = true;
            }
        }
        EXPECT_TRUE(top);
        EXPECT_EQ(met, std::vector<WorldObject*>{&placed});
        met.clear();
        // This spot is 48 m from the post in x and 67 m in y, far beyond the 1 m asked for, so the
        // walk must not report it.
        collision.WalkMovingObjects({roadtest::Fx(60), roadtest::Fx(60), 0}, roadtest::Fx(1), record, &met);
        EXPECT_TRUE(met.empty());
    }
}

}  // namespace
