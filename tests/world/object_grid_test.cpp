/*
 * Checks how a World files objects into its static and moving grids, makes and frees their bodies,
 * keeps the moved list and picks a hull's detail level. The fixture points the global world and
 * body maker at its own members and lays out 10 m cells from the origin, 16 to a row. Tests add
 * objects, call the world, then compare cell lists, pool counters and the live body count with
 * values worked out separately. Bodies are plain circles, so the cells an object should cover
 * follow from its position and radius alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "road_fixture.h"
#include "world/placed_body.h"
#include "world_fixture.h"

using namespace roadtest;

namespace {

// Bodies that are only a circle: position and radius from a table keyed by owner.
class CircleBodies final : public PlacedBodyMaker {
public:
    struct Body {
        int32_t x, y;
        float radius;
    };
    // The returned pointer really addresses a Body, so only Free and Circle of this class may look
    // behind it. The spec is stored before the refusal check, so a refused request still shows in
    // last.
    RigidBody* Create(const PlacedBodySpec& spec, const char*& reason) override {
        last = spec;
        if (refuse) {
            reason = ": No physics - test";
            return nullptr;
        }
        auto* b = new Body{spec.position.x, spec.position.y, radius};
        ++live;
        return reinterpret_cast<RigidBody*>(b);
    }
    void Free(RigidBody* body) override {
        delete reinterpret_cast<Body*>(body);
        --live;
    }
    void Circle(const RigidBody& body, int32_t& x, int32_t& y, float& r) const override {
        const Body& b = reinterpret_cast<const Body&>(body);
        x = b.x;
        y = b.y;
        r = b.radius;
    }
    float radius = 1.0f;
    bool refuse = false;
    int live = 0;
    PlacedBodySpec last;
};

class Grids : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::ResetAll();
        PrepareWorld(world);
        gPlacedBodyMaker = &bodies;
        world.staticGridOrigin[0] = world.staticGridOrigin[1] = 0;
        world.staticGridCell[0] = world.staticGridCell[1] = Fx(10);
        // This becomes type 0, the default of AddPlaced. Its contact values 100 and 7 come back as
        // stiffness and damping in the body spec, which the movable grid test checks.
        ObjectType movable;
        movable.modelKind = 1;
        movable.movableClass = 2;
        movable.scale = 1.0f;
        movable.contact[0] = 100;
        movable.contact[1] = 0.5f;
        movable.contact[2] = 7;
        movable.mass = 12;
        movable.model = &hull;
        world.types.push_back(movable);
        // The model pointer is the address of hull, so Place reads the segment count from that
        // member and can write a corrected count back through out.segments.
        gWorldServices.hullProfile = [](void* model, HullProfile& out) {
            out.points = {{0.5f, 0.0f}, {0.5f, 1.0f}};
            out.segments = static_cast<int32_t*>(model);
            return true;
        };
    }
    // The objects go first, while the body maker is still set: bodies is declared after world, so
    // it would otherwise be destroyed before the objects that world holds.
    void TearDown() override {
        world.objects.clear();
        world.types.clear();
        gWorldPtr = nullptr;
        gPlacedBodyMaker = nullptr;
    }
    // The reference stays valid as the list grows, because the vector moves the owning pointers
    // and not the objects.
    PlacedObject& AddPlaced(double x, double y, int type = 0) {
        auto o = std::make_unique<PlacedObject>(Fx(x), Fx(y));
        o->typeIndex = static_cast<int16_t>(type);
        world.objects.push_back(std::move(o));
        return static_cast<PlacedObject&>(*world.objects.back());
    }
    // Follows the cell's chain of pool indices from its head until -1. Collecting into a set
    // ignores order, but it also hides an object listed twice in one cell.
    std::set<WorldObject*> MovingCell(int cell) {
        std::set<WorldObject*> found;
        for (int32_t e = world.grids.heads[cell]; e != -1; e = world.grids.pool[e].next) found.insert(world.grids.pool[e].object);
        return found;
    }

    World world;
    CircleBodies bodies;
    int32_t hull = 5;
};

TEST_F(Grids, GridCellsTruncateTowardZeroAndClamp) {
    struct Case {
        double x, y, r;
        bool inside;
        int c0, c1, r0, r1;
    } cases[] = {
        {5, 5, 1, true, 0, 0, 0, 0},
        {-0.5, 5, 1, true, 0, 0, 0, 0},  // straddles the origin: (-1.5) / 10 truncates to 0
        {-15, 5, 1, false, 0, 0, 0, 0},
        {165, 5, 1, false, 0, 0, 0, 0},
        {155, 155, 10, true, 14, 15, 14, 15},
        {20, 35, 6, true, 1, 2, 2, 4},
    };
    // The range is centre minus and plus radius, divided by the cell size. For {20, 35, 6}, x runs
    // 14..26 and gives columns 1..2, while y runs 29..41 and gives rows 2..4. For 155 with radius
    // 10, 145..165 gives 14..16, clamped to 15. At x = -15 or 165 the whole span lies off the
    // grid, and the outputs are not compared.
    for (const Case& c : cases) {
        int c0 = -9, c1 = -9, r0 = -9, r1 = -9;
        ASSERT_EQ(world.GetGridCells(c0, c1, r0, r1, Fx(c.x), Fx(c.y), Fx(c.r)), c.inside) << c.x;
        if (!c.inside) continue;
        EXPECT_EQ(c0, c.c0);
        EXPECT_EQ(c1, c.c1);
        EXPECT_EQ(r0, c.r0);
        EXPECT_EQ(r1, c.r1);
    }
    // A zero cell size on one axis must give false, not a division by zero.
    world.staticGridCell[0] = 0;
    int c0, c1, r0, r1;
    EXPECT_FALSE(world.GetGridCells(c0, c1, r0, r1, Fx(5), Fx(5), Fx(1)));
}

TEST_F(Grids, StaticGridListsSolidSurfacesAndContactSquares) {
    int a = AddSection(world, 15, 0, 0), b = AddSection(world, 15, 20, 0);
    int s = AddSurface(world, a, b);
    auto pole = std::make_unique<CameraPosition>(Fx(55), Fx(55));
    pole->contactRadius = 100;  // a 1 m square: 655 units a centimetre
    world.objects.push_back(std::move(pole));
    PlaceAll(world);
    world.BuildStaticGrid();
    auto contains = [](WorldObject* const* list, int count, const WorldObject* o) {
        return list && std::find(list, list + count, o) != list + count;
    };
    for (int cell = 0; cell < GridCells; ++cell) {
        int column = cell % 16, row = cell / 16, n = 0;
        WorldObject* const* solid = world.SolidEntries(cell, n);
        // The surface spans x 9..21 and y 0..20: columns 0..2 (inclusive edges), rows 0..2.
        EXPECT_EQ(contains(solid, n, world.objects[s].get()), column <= 2 && row <= 2) << column << "," << row;
        WorldObject* const* contact = world.ContactEntries(cell, n);
        bool near = (column == 5 || column == 4 || column == 6) && (row == 5 || row == 4 || row == 6);
        // Only column 5, row 5 (cell 85) passes: column 4 ends at 50, short of 54, and column 6
        // starts at 60, past 56.
        bool expected = near && std::abs(column * 10 + 5 - 55) <= 10 && std::abs(row * 10 + 5 - 55) <= 10 &&
                        column * 10 <= 56 && column * 10 + 10 >= 54 && row * 10 <= 56 && row * 10 + 10 >= 54;
        EXPECT_EQ(contains(contact, n, world.objects.back().get()), expected) << column << "," << row;
    }
    EXPECT_GT(world.worldRadius, Fx(200));
}

TEST_F(Grids, PoolGrowthKeepsEveryList) {
    std::map<int, std::set<WorldObject*>> expected;
    // 300 objects of 4 cells each need more than the first pool's 512 entries.
    for (int i = 0; i < 300; ++i) {
        // A centre on a multiple of 10 with radius 1 straddles a cell edge on both axes, hence
        // four cells: x = 10 covers 9..11, columns 0 and 1. After 196 objects the 14 by 14 pattern
        // repeats, shifted by 1 cm.
        double x = 10 + 10 * (i % 14), y = 10 + 10 * ((i / 14) % 14);
        PlacedObject& o = AddPlaced(x + 0.01 * (i / 196), y);
        ASSERT_TRUE(o.CreateBody());
        ASSERT_TRUE(world.AddToGrid(o));
        int c0, c1, r0, r1;
        ASSERT_TRUE(world.GetGridCells(c0, c1, r0, r1, o.x, o.y, Fx(1)));
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) expected[r * 16 + c].insert(&o);
    }
    EXPECT_GE(world.grids.pool.size(), 1200u);
    EXPECT_EQ(world.grids.pool.size() % GridPoolBlock, 0u);
    // Indexing the map creates an empty set for a cell no object touched, so cells that should be
    // empty are compared too.
    for (int cell = 0; cell < GridCells; ++cell) EXPECT_EQ(MovingCell(cell), expected[cell]) << cell;
    // Removal frees exactly the object's entries.
    int used = world.grids.used;
    WorldObject& gone = *world.objects[17];
    // Object 17 stands at (40, 20) and covers columns 3..4 and rows 1..2, so four entries should
    // go back.
    int cells = world.CountBodyCells(gone);
    world.RemoveFromGrid(gone);
    EXPECT_EQ(world.grids.used, used - cells);
    for (auto& [cell, set] : expected) set.erase(&gone);
    for (int cell = 0; cell < GridCells; ++cell) EXPECT_EQ(MovingCell(cell), expected[cell]) << cell;
}

TEST_F(Grids, MovableGridGivesBodiesOnlyInsideTheGrid) {
    AddPlaced(20, 20);
    AddPlaced(-50, -50);     // outside every cell: stays static
    AddPlaced(30, 30, -1);   // no type
    world.BuildMovableGrid();
    auto& inside = static_cast<PlacedObject&>(*world.objects[0]);
    EXPECT_NE(inside.body, nullptr);
    EXPECT_EQ(static_cast<PlacedObject&>(*world.objects[1]).body, nullptr);
    EXPECT_EQ(static_cast<PlacedObject&>(*world.objects[2]).body, nullptr);
    EXPECT_EQ(bodies.live, 1);
    EXPECT_EQ(world.grids.pool.size(), 2u * GridPoolBlock);
    EXPECT_EQ(bodies.last.stiffness, 100.0f);
    EXPECT_EQ(bodies.last.damping, 7.0f);
    EXPECT_TRUE(bodies.last.solid);
    world.AddMovedObject(inside);
    world.AddMovedObject(inside);
    EXPECT_EQ(world.grids.moved.size(), 1u);
    // Set by hand so that the reset has something to clear.
    inside.hidden = inside.resting = 1;
    world.ResetObjectGrid();
    EXPECT_EQ(bodies.live, 0);
    EXPECT_EQ(inside.hidden + inside.resting, 0);
    EXPECT_TRUE(world.grids.moved.empty());
    // A dedicated host makes no bodies.
    gWorldServices.dedicatedHost = true;
    // The live count is already 0 after the reset, so a body made here would show.
    world.BuildMovableGrid();
    EXPECT_EQ(bodies.live, 0);
}

TEST_F(Grids, RefusedShapeLeavesNoBodyAndSaysWhy) {
    gWorldServices.modelName = [](int, const void*) { return "barrel"; };
    bodies.refuse = true;
    PlacedObject& o = AddPlaced(20, 20);
    EXPECT_FALSE(o.CreateBody());
    EXPECT_EQ(o.body, nullptr);
    ASSERT_FALSE(worldtest::gRecorder.messages.empty());
    EXPECT_EQ(worldtest::gRecorder.messages.back(), "barrel : No physics - test");
}

TEST_F(Grids, MovedListAndObjectRemoval) {
    PlacedObject& a = AddPlaced(10, 10);
    PlacedObject& b = AddPlaced(20, 10);
    PlacedObject& c = AddPlaced(30, 10);
    world.AddMovedObject(a);
    world.AddMovedObject(b);
    world.AddMovedObject(c);
    world.RemoveMovedObject(a);
    // The last entry fills the hole: {a, b, c} without a becomes {c, b}, so the list does not keep
    // its order.
    EXPECT_EQ(world.grids.moved, (std::vector<WorldObject*>{&c, &b}));
    world.layoutObjectCount = 1;
    world.RemoveObject(2);  // the last: only shortens the list
    ASSERT_EQ(world.objects.size(), 2u);
    EXPECT_EQ(world.objects[1].get(), &b);
    EXPECT_EQ(world.layoutObjectCount, 0);
    world.RemoveObject(0);  // the last moves into the hole
    ASSERT_EQ(world.objects.size(), 1u);
    EXPECT_EQ(world.objects[0].get(), &b);
    // An index past the end changes nothing.
    world.RemoveObject(5);
    EXPECT_EQ(world.objects.size(), 1u);
}

TEST_F(Grids, SolidHullLevelTable) {
    struct Case {
        int32_t segments;
        int levels;
        int steps[3];
        int radii[3];  // distance in sphere radii
    } cases[] = {{5, 2, {5, 3, 0}, {32, 256, 0}},
                 {10, 3, {10, 5, 3}, {32, 128, 256}},
                 {12, 3, {12, 6, 3}, {32, 128, 256}},
                 {2, 2, {5, 3, 0}, {32, 256, 0}}};
    // In these rows each level has half the segments of the one before, rounded down but not below
    // 3: 10 gives 10, 5, 3 and 12 gives 12, 6, 3. A count of 2 is first raised to 5 in hull
    // itself.
    for (const Case& c : cases) {
        hull = c.segments;
        PlacedObject& o = AddPlaced(10, 10);
        o.Place();
        EXPECT_GE(hull, 5);
        // Profile points (0.5, 0) and (0.5, 1): centre height 0.5, radius sqrt(0.5)
        EXPECT_EQ(o.sphereRadius, RoundToInt32(std::sqrt(0.5) * 65536));
        EXPECT_EQ(o.sphereCentre.z, Fx(0.5));
        ASSERT_EQ(o.lodCount, c.levels) << c.segments;
        for (int i = 0; i < c.levels; ++i) {
            EXPECT_EQ(o.lods[i].segments, c.steps[i]) << c.segments << " " << i;
            // The distance is an exact multiple of the rounded radius: 46341 * 256 = 11863296,
            // about 181 m.
            EXPECT_EQ(o.lods[i].distance, o.sphereRadius * c.radii[i]) << c.segments << " " << i;
        }
        EXPECT_EQ(o.scaleDistance, 0);
    }
}

// Builds a level that knows which level it is.
class LevelInstance final : public MeshInstance {
public:
    explicit LevelInstance(int l) : level(l) {}
    int level;
};

TEST_F(Grids, LevelChoiceKeepsAnInstanceWithinItsHysteresis) {
    gWorldServices.buildLodMesh = [](LodWorldObject& o, int level) -> MeshInstance* {
        (void)o;
        return new LevelInstance(level);
    };
    PlacedObject& o = AddPlaced(10, 10);
    o.Place();
    // These values must be set after Place, which fills in the levels and sets scaleDistance
    // itself.
    o.scaleDistance = 1;
    o.lodCount = 3;
    o.lods[0].distance = Fx(10);
    o.lods[1].distance = Fx(20);
    o.lods[2].distance = Fx(40);
    // Returns -2 for no instance and -1 for the empty one, which is tested before the cast because
    // it need not be a LevelInstance.
    auto level = [&](double d) {
        MeshInstance* m = o.SelectInstance(Fx(d), 1.0f);
        if (!m) return -2;
        return m->IsEmpty() ? -1 : static_cast<LevelInstance*>(m)->level;
    };
    struct Step {
        double distance;
        int level;
    } steps[] = {{5, 0}, {10.4, 0}, {10.6, 1}, {9.6, 1}, {9.4, 0}, {39, 2}, {41, 2}, {42.5, -1}, {41, -1}, {39.9, 2}};
    // The order of the steps matters, as each starts from the instance the previous one left. With
    // a boundary at 10, level 0 holds at 10.4 and gives way at 10.6, and level 1 holds at 9.6 and
    // gives way at 9.4. A distance of 41 gives level 2 when coming from 39, but the empty instance
    // when coming from 42.5.
    for (const Step& s : steps) EXPECT_EQ(level(s.distance), s.level) << s.distance;
    // Without scaling the distance is always 0: the first level.
    o.scaleDistance = 0;
    EXPECT_EQ(level(1000), 0);
}

}  // namespace
