/*
 * Checks World by filling its fields by hand, calling one routine and comparing the result with
 * worked-out values. The tests share process-wide state: the gStepRandom generator, gWorldPtr, the
 * translation table and the installed hooks. Tests that draw random numbers therefore seed the
 * generator first where the outcome depends on it, and tests that point gWorldPtr at a local World
 * clear it before that World goes out of scope. Where zones, grids or pits are queried, the
 * objects go into world.objects first and RunStartData then collects them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/translations.h"
#include "physics/solid_hull.h"
#include "world/world_model_hooks.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

constexpr float Pi = 3.14159265f;

class WorldModel : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
};

}  // namespace

TEST_F(WorldModel, WindWalkStaysInItsBand) {
    // The seeds include both ends of the 16-bit range, 0 and 65535.
    for (uint16_t seed : {0, 1234, 65535}) {
        World world;
        gStepRandom.value = seed;
        world.SetWind(5.0f, 0.5f);
        float lowest = 1e9f, highest = 0, left = 1e9f, right = -1e9f;
        for (int i = 0; i < 1000; ++i) {
            world.UpdateWind();
            lowest = std::min(lowest, world.windSpeed);
            highest = std::max(highest, world.windSpeed);
            left = std::min(left, world.windDirection);
            right = std::max(right, world.windDirection);
            // The vector must agree with windSpeed after every step, not just at the end, so a
            // step that updates one without the other is caught at once.
            ASSERT_NEAR(std::hypot(world.windX, world.windY), world.windSpeed, 1e-4);
        }
        // For a base of 5 the speed band is 3.335 to 6.665, and for a base direction of 0.5 the
        // angle band is about -0.024 to 1.024. The 1e-5 allows for float rounding.
        EXPECT_GE(lowest, 0.667f * 5.0f - 1e-5f);
        EXPECT_LE(highest, 1.333f * 5.0f + 1e-5f);
        EXPECT_GE(left, 0.5f - Pi / 6 - 1e-5f);
        EXPECT_LE(right, 0.5f + Pi / 6 + 1e-5f);
        EXPECT_LT(lowest, highest);  // it does walk
        // The walk moves around the base values and must leave them untouched; otherwise the band
        // itself would drift.
        EXPECT_FLOAT_EQ(world.windBaseSpeed, 5.0f);
        EXPECT_FLOAT_EQ(world.windBaseDirection, 0.5f);
    }
    // The same seed gives the same walk.
    World a, b;
    gStepRandom.value = 77;
    a.SetWind(3, 0);
    for (int i = 0; i < 100; ++i) a.UpdateWind();
    // The first hundred updates have moved the generator on, so it is set back before SetWind.
    // Both worlds then see the same draws in the same order, which is why exact equality is
    // expected below.
    gStepRandom.value = 77;
    b.SetWind(3, 0);
    for (int i = 0; i < 100; ++i) b.UpdateWind();
    EXPECT_EQ(a.windSpeed, b.windSpeed);
    EXPECT_EQ(a.windDirection, b.windDirection);
}

TEST_F(WorldModel, RandomWindSpeeds) {
    World world;
    for (int setting : {1, 2}) {
        // Steps of 37 give 55 seeds per setting, 0 to 1998.
        for (uint16_t seed = 0; seed < 2000; seed += 37) {
            gStepRandom.value = seed;
            float speed = 0, direction = 0;
            world.PickRandomWind(setting, speed, direction);
            // The two settings split the speeds at BaseWindSpeed: setting 1 stays below it,
            // setting 2 starts at it and stays below twice its value.
            if (setting == 2) {
                EXPECT_GE(speed, BaseWindSpeed);
                EXPECT_LT(speed, 2 * BaseWindSpeed);
            } else {
                EXPECT_GE(speed, 1.0f);
                EXPECT_LT(speed, BaseWindSpeed);
            }
            EXPECT_GE(direction, -Pi - 1e-4f);
            EXPECT_LE(direction, Pi);
        }
    }
}

namespace {

// Clock readings in ms at which raceState changed: on[0] to on[2] for states 1 to 3, racing for
// state 4. A value of -1 means the change was not seen.
struct LightTimes {
    int on[3] = {-1, -1, -1};
    int racing = -1;
};

// Runs the start sequence until raceState reaches 4. UpdateWind is the only call in the loop, so
// it is what advances the lights and stepClock as well as the wind. The limit of 3000 steps of 10
// ms is 30 s, well past the longest countdown used here, and ends the loop if the race never
// starts.
LightTimes RunStart(World& world, const RaceStartInfo& race) {
    LightTimes t;
    world.PrepareRaceStart(&race);
    for (int step = 0; step < 3000 && world.raceState < 4; ++step) {
        // State and clock are read before the step because UpdateWind changes both; a light that
        // comes on in the very first step is thus recorded at 0.
        int before = world.raceState;
        uint32_t clock = world.stepClock;
        world.UpdateWind();
        // The new state picks the slot, so state 1 goes to on[0]. If one step skipped a state,
        // that state's slot would stay -1 and the comparison would fail.
        if (world.raceState != before) {
            if (world.raceState < 4)
                t.on[world.raceState - 1] = static_cast<int>(clock);
            else
                t.racing = static_cast<int>(clock);
        }
    }
    return t;
}

}  // namespace

TEST_F(WorldModel, StartLightTimeline) {
    struct Case {
        // The countdown is in seconds, the four expected times in ms. The reds fall 3, 2 and 1 s
        // before the green: 6 gives 3000, 4000, 5000 and 6000. With 0 all those times have already
        // passed, and the lights still change one per step, 10 ms apart.
        int countdown;
        int red1, red2, red3, green;
    } cases[] = {
        {3, 0, 1000, 2000, 3000},
        {6, 3000, 4000, 5000, 6000},
        {12, 9000, 10000, 11000, 12000},
        {0, 0, 10, 20, 30},  // a countdown below 3 s still starts the race, at once
    };
    for (const Case& c : cases) {
        World world;
        RaceStartInfo race;
        race.countdownSeconds = c.countdown;
        race.multiplayer = true;  // no random delay
        LightTimes t = RunStart(world, race);
        EXPECT_EQ(t.on[0], c.red1) << c.countdown;
        EXPECT_EQ(t.on[1], c.red2) << c.countdown;
        EXPECT_EQ(t.on[2], c.red3) << c.countdown;
        EXPECT_EQ(t.racing, c.green) << c.countdown;
        EXPECT_EQ(world.raceState, 4);
    }
    // A race (not practice) draws a delay: the reds come earlier, the green stays at the countdown.
    World world;
    RaceStartInfo race;
    race.countdownSeconds = 6;
    race.raceLength = 3;
    gStepRandom.value = 4321;
    LightTimes t = RunStart(world, race);
    int delay = world.randomStartDelay;
    // The delay may not exceed 3000 because the first red of a 6 s countdown is due at 3000; a
    // longer one would put it before the clock starts.
    EXPECT_GT(delay, 0);
    EXPECT_LE(delay, 3000);
    // Lights change on the first 10 ms step at or after their time.
    EXPECT_GE(t.on[0], 3000 - delay);
    // With a delay of 1234, for example, the first red is due at 1766 and shows at 1770, inside
    // the 10 ms window.
    EXPECT_LT(t.on[0], 3000 - delay + 10);
    // The third red moves by the same delay as the first, so the reds keep their spacing and the
    // wait before the green grows.
    EXPECT_GE(t.on[2], 5000 - delay);
    EXPECT_LT(t.on[2], 5000 - delay + 10);
    EXPECT_EQ(t.racing, 6000);
    // With a 3 s countdown the first red is at 0 and no delay can be drawn.
    World short3;
    race.countdownSeconds = 3;
    RunStart(short3, race);
    EXPECT_EQ(short3.randomStartDelay, 0);
}

TEST_F(WorldModel, ConfigurationMaskTable) {
    // Variant 0 gives the bit of the configuration number and variant 1 the same bit 16 places
    // higher. Variants 2 and 3 give bits 0 and 16 whatever the configuration: configuration 2
    // yields neither bit 2 nor bit 18.
    struct Case {
        int config, variant;
        uint32_t bit;
    } cases[] = {
        {1, 0, 1u << 1}, {3, 0, 1u << 3}, {1, 1, 1u << 17}, {15, 1, 1u << 31}, {2, 2, 1u << 0}, {2, 3, 1u << 16},
    };
    for (const Case& c : cases) {
        World world;
        world.currentConfig = c.config;
        world.variantFlags = c.variant;
        EXPECT_EQ(world.GetConfigBit(), c.bit) << c.config << "/" << c.variant;
    }
}

TEST_F(WorldModel, VariantsOfAConfiguration) {
    World world;
    gWorldPtr = &world;
    world.configCount = 2;
    world.configs[0].path = LoopPath(5);      // not reversible
    world.configs[1].path = LoopPath(5 | 8);  // reversible
    // The parameter names run crosswise: flags fills the object's objectFlags, and objectFlags
    // fills its flags. The order of the calls below matters, since the checks use the indices 0 to
    // 4.
    auto placeObject = [&](uint32_t mask, uint16_t flags, uint8_t objectFlags) {
        auto o = std::make_unique<PlacedObject>(0, 0);
        o->configMask = mask;
        o->objectFlags = flags;
        o->flags = objectFlags;
        world.objects.push_back(std::move(o));
    };
    placeObject(AllConfigBits, 8, 0);
    // 0x00050005 sets bits 0, 2, 16 and 18; 0x00030003 further down sets bits 0, 1, 16 and 17.
    // Every object therefore starts with both open-variant bits, 0 and 16.
    placeObject(0x00050005u, 8, 0);     // configurations 2 (and 0) only
    placeObject(0x00050005u, 0x48, 0);  // a start position of configuration 2
    placeObject(0x00030003u, 0x48, 0);  // a start position of configuration 1 only
    placeObject(0x00030003u, 8, 2);     // stays in open variants
    world.currentConfig = 1;
    world.SelectConfig(1, 1);
    EXPECT_EQ(world.variantFlags, 0);  // not reversible: the plain configuration
    world.SelectConfig(2, 1);
    EXPECT_EQ(world.variantFlags, 1);
    EXPECT_FLOAT_EQ(world.configs[1].path.nodes[0].dir[0], -1.0f);  // the last node, turned round
    world.SelectConfig(2, 2);
    EXPECT_EQ(world.variantFlags, 2);
    EXPECT_EQ(world.GetConfigBit(), 1u);
    EXPECT_EQ(world.objects[0]->configMask, AllConfigBits);
    // Selecting the open variant rewrites bits 0 and 16. An ordinary object loses them, while a
    // start position takes them from bits 2 and 18 of configuration 2: object 2 has those and
    // keeps the pair, object 3 lacks them and loses it.
    EXPECT_EQ(world.objects[1]->configMask & 0x00010001u, 0u);
    EXPECT_EQ(world.objects[2]->configMask & 0x00010001u, 0x00010001u);  // bits of configuration 2
    EXPECT_EQ(world.objects[3]->configMask & 0x00010001u, 0u);
    EXPECT_EQ(world.objects[4]->configMask & 0x00010001u, 0x00010001u);
    EXPECT_EQ(world.drawnPath, nullptr);  // no drawn path in the open variant
    world.SelectConfig(2, 0);
    // Leaving the open variant must bring back the bits that were cleared, or objects would stay
    // missing the next time it is chosen.
    for (auto& o : world.objects) EXPECT_EQ(o->configMask & 0x00010001u, 0x00010001u);
    EXPECT_EQ(world.drawnPath, &world.configs[1].path);
    gWorldPtr = nullptr;
}

TEST_F(WorldModel, ReversingTwiceRestoresPathAndLighting) {
    World world;
    world.configCount = 1;
    world.configs[0].path = LoopPath();
    // 2 and 3 multiply to 6, the number of entries moved in the reversed order below.
    world.configs[0].rotationRows = 2;
    world.configs[0].rotationColumns = 3;
    LightingRecord& l = world.configs[0].path.lighting[0];
    l.width = 4;
    l.height = 2;
    for (uint32_t i = 0; i < 8; ++i) {
        l.colours.push_back(i);
        l.entries.push_back(100 + i);
    }
    world.configs[0].path.globalToggles[0].push_back({5, 0x01, 0});
    world.ReverseConfig();
    EXPECT_EQ(world.variantFlags, 1);
    // Reversed (7..0), then the first 6 entries move to the end.
    EXPECT_EQ(l.colours, (std::vector<uint32_t>{1, 0, 7, 6, 5, 4, 3, 2}));
    // The toggle mask is turned round as well: bit 0 becomes bit 7.
    EXPECT_EQ(world.configs[0].path.globalToggles[0][0].mask, 0x80);
    // The same two steps undo themselves: 1 0 7 6 5 4 3 2 reversed is 2 3 4 5 6 7 0 1, and moving
    // the first six to the end gives 0 to 7 again.
    world.ReverseConfig();
    EXPECT_EQ(l.colours, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(world.variantFlags, 0);
    World empty;
    // With no configuration there is no path to turn, yet the variant flags must still be cleared.
    empty.currentConfig = 0;
    empty.variantFlags = 3;
    empty.ReverseConfig();
    EXPECT_EQ(empty.variantFlags, 0);
    EXPECT_STREQ(empty.GetTrackName(), "unknown");
}

TEST_F(WorldModel, ZonesAndTriangleAreas) {
    World world;
    world.configCount = 1;
    auto zone = [&](double x, double y, float along, float across, int limit) {
        auto z = std::make_unique<TrackZone>(M(x), M(y));
        z->halfAlong = along;
        z->halfAcross = across;
        z->limit = static_cast<uint8_t>(limit);
        z->Place();
        world.objects.push_back(std::move(z));
    };
    zone(0, 0, 10, 2, 80);
    zone(100, 0, 10, 5, 60);
    zone(50, 50, 10, 8, 0);  // no limit: never listed
    world.RunStartData();
    ASSERT_EQ(world.zoneCount, 2);
    EXPECT_EQ(world.zones[0], world.objects[1].get());  // wider first
    // The zone without a limit must not count as a limit of 0 here.
    EXPECT_EQ(world.GetMinZoneLimit(), 60);
    EXPECT_EQ(world.FindZoneAt(M(9.99), M(0)), world.objects[0].get());
    EXPECT_EQ(world.FindZoneAt(M(10), M(0)), nullptr);  // exactly halfAlong: outside
    EXPECT_EQ(world.FindZoneAt(M(100), M(-4.9)), world.objects[1].get());
    EXPECT_EQ(world.FindZoneAt(M(50), M(50)), nullptr);

    world.areaVertices = {{M(0), M(0)}, {M(10), M(0)}, {M(0), M(10)}};  // the winding whose edges keep the inside
    AreaTriangle low, high;
    low.vertex[0] = high.vertex[0] = 0;
    low.vertex[1] = high.vertex[1] = 1;
    low.vertex[2] = high.vertex[2] = 2;
    low.area = 1;
    low.height = 0;
    high.area = 2;
    high.height = 5;
    world.areaTriangles = {low, high};
    // Both triangles cover the same ground, so height decides. From 6 m both lie below and the
    // higher one, area 2, wins; from 1 m only the one at 0 lies below, giving area 1.
    EXPECT_EQ(world.FindTriangleArea({M(1), M(1), M(6)}), 2);
    EXPECT_EQ(world.FindTriangleArea({M(1), M(1), M(1)}), 1);
    EXPECT_EQ(world.FindTriangleArea({M(20), M(20), 0}), -1);
    world.areaTriangles = {high};
    EXPECT_EQ(world.FindTriangleArea({M(1), M(1), M(1)}), 2);  // only an area above contains it
}

TEST_F(WorldModel, GridPlacesAndSizes) {
    World world;
    world.configCount = 1;
    auto grid = std::make_unique<StartGrid>(M(0), M(0));
    // Two columns of 20 rows make 40 places, but the reported size stops at 32.
    grid->columns = 2;
    grid->rows = 20;
    grid->width = 10;
    grid->rowSpacing = 8;
    grid->stagger = 0;
    grid->Place();
    StartGrid* g = grid.get();
    world.objects.push_back(std::move(grid));
    world.RunStartData();
    EXPECT_EQ(world.gridObject, g);
    EXPECT_EQ(world.GetMaxGridSize(), 32);
    FixedVec3 p0, p1, p2;
    // Starts at a wrong value so that the check for 0 proves the heading was written.
    float h = 1;
    world.GetGridPosition(p0, h, 0, false);
    world.GetGridPosition(p1, h, 1, false);
    world.GetGridPosition(p2, h, 2, false);
    // A width of 10 puts the columns at -5 and 5. Place 2 opens the second row, 8 m behind the
    // first.
    EXPECT_EQ(p0.x, M(-5));
    EXPECT_EQ(p1.x, M(5));
    EXPECT_EQ(p2.y, p0.y - M(8));
    EXPECT_FLOAT_EQ(h, 0);
    // The flag swaps the sides, so place 0 moves from -5 to 5. The grid is changed after
    // RunStartData, so positions must be worked out from its current fields.
    g->gridFlags = 1;
    world.GetGridPosition(p0, h, 0, false);
    EXPECT_EQ(p0.x, M(5));
    g->columns = 1;
    world.GetGridPosition(p0, h, 3, false);
    EXPECT_EQ(p0.x, 0);
    // Without a grid: start positions, at least one place.
    World plain;
    plain.configCount = 1;
    plain.RunStartData();
    EXPECT_EQ(plain.GetMaxGridSize(), 1);
    world.layoutObjectCount = 0;
    EXPECT_EQ(world.GetTimingMode(), 3);  // no split count
}

TEST_F(WorldModel, PitPositionsTurnTowardThePath) {
    World world;
    gWorldPtr = &world;
    world.configCount = 1;
    world.configs[0].path = LoopPath();
    world.configs[0].path.nodes[5].outerRight = 20;
    auto pit = std::make_unique<PlacedObject>(M(60), M(5));
    pit->objectFlags = 0xC8;
    pit->specialRole = 1;
    pit->heading = 0.25f;
    world.objects.push_back(std::move(pit));
    world.RunStartData();
    FixedVec3 p;
    float h = 0;
    world.GetPitPosition(p, h, 0, nullptr, false);
    EXPECT_FLOAT_EQ(h, 0.25f);  // its own heading without a car
    Follower follower;
    // Given a follower, the call also finds the path node beside the pit and replaces the pit's
    // own heading of 0.25.
    world.GetPitPosition(p, h, 0, &follower, false);
    EXPECT_EQ(follower.node, 5);
    // Right of a path heading +y (direction angle 0): plus 30 degrees.
    EXPECT_NEAR(h, Pi / 6, 1e-5);
    // Flag 0x200 keeps the object's own heading even when a follower is given.
    static_cast<PlacedObject&>(*world.objects[0]).objectFlags |= 0x200;
    world.GetPitPosition(p, h, 0, &follower, false);
    EXPECT_FLOAT_EQ(h, 0.25f);
    gWorldPtr = nullptr;
}

TEST_F(WorldModel, ConfigNameOfBuiltInGroupsAndOtherWorlds) {
    ResetTranslations();
    // A translated configuration name shows in the current language.
    gTranslations.slots[TX_3g_cfg_nati] = "Nationale";
    struct Case {
        const char* world;
        int configCount;
        int current;
        const char* expected;
    };
    const Case cases[] = {
        {"Harrowvale", 3, 1, "Nationale"},  // a name with a translation row
        {"Harrowvale", 3, 3, "Sprint"},     // a name without one stays English
        {"thornwick", 2, 2, "Old Town"},    // group names match without case
        {"Harrowvale", 4, 4, "own 4"},      // beyond the group's configurations: the world's own name
        {"Mytrack", 2, 1, "own 1"},         // not a built-in group
        {"Mytrack", 0, 1, "unknown"},       // no configuration yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.world) + " " + std::to_string(c.current));
        World world;
        std::snprintf(world.worldName, sizeof world.worldName, "%s", c.world);
        world.configCount = c.configCount;
        for (int i = 0; i < c.configCount; ++i)
            std::snprintf(world.configs[i].name, sizeof world.configs[i].name, "own %d", i + 1);
        world.currentConfig = c.current;
        EXPECT_STREQ(world.GetConfigName(), c.expected);
    }
    // Removes the translated name so that later tests do not see it.
    ResetTranslations();
}

TEST_F(WorldModel, MaterialsInUseAreThoseOfSurfacesFlagsAndHulls) {
    InstallWorldModelHooks();
    World world;
    for (int i = 0; i < 7; ++i) world.materials.push_back(Material("m", 0));
    // Flag 4 is the in-use mark. Material 0 starts at 5 and nothing refers to it, so marking must
    // clear the old 4 and keep the unrelated 1.
    world.materials[0].flags = 4 | 1;  // marked by an earlier world state
    auto section = std::make_unique<CrossSection>(0, 0);
    section->materialIndex = 1;
    world.objects.push_back(std::move(section));
    auto flag = std::make_unique<ClothFlag>(0, 0);
    flag->materialIndex = 2;
    world.objects.push_back(std::move(flag));
    auto surface = std::make_unique<SweptSurface>();
    surface->strips.resize(2);
    surface->strips[0].material = 3;
    surface->strips[1].material = 3;
    world.objects.push_back(std::move(surface));
    auto* hull = new SolidHull;
    hull->edges.resize(2);
    hull->edges[0].a = 4;
    hull->edges[1].a = 40;  // no such material: marks nothing
    hull->edgeCount = 2;
    ObjectType hullType;
    hullType.modelKind = 1;
    hullType.model = hull;
    world.types.push_back(hullType);
    ObjectType unknownKind;
    // A type of an unknown kind has to be passed over, without its model being read as a hull.
    unknownKind.modelKind = 7;
    world.types.push_back(unknownKind);

    MarkUsedMaterials(world);
    // Materials 1 to 4 are marked by the section, the flag, the surface and the hull in turn; 5
    // and 6 have no user and stay 0.
    const uint16_t expected[7] = {1, 4, 4, 4, 4, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(world.materials[i].flags, expected[i]) << i;
}
