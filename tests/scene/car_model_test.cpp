// The car's display model without a device: damage replayed on two cars, lamp groups, corner slots, the kind
// table and level choice, section counts, tyre and rim profiles, and the skin decision over file times.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstring>

#include "interface/dashboard_layout.h"
#include "race/race_services.h"
#include "scene/car_drawing.h"
#include "scene/car_lights.h"
#include "scene/car_model.h"
#include "scene/skins.h"
#include "scene/tyre_profile.h"
#include "scene/scene_install.h"
#include "scene/wheel_drawing.h"
#include "support/drawn_car.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car_damage.h"
#include "vehicle/car_profile_curve.h"

namespace {

// Builds display models for roster cars on the CPU and compares their fixed-point vertices, and
// feeds the lamp, colour, level, wheel, skin and tube functions small tables with answers worked
// out by hand. In the car tests a change is made to the car first, then the model is asked for
// again through EnsureCarDisplayModel or a reload, and only then read. LevelWords copies a level's
// vertices out, so a state taken earlier can be held against a later one. The skin settings, the
// folder selector and the race services are globals, and the tests that change them put them back
// at their end.
std::vector<FixedVec3> LevelWords(const CarDisplayModel& d, int level) {
    std::vector<FixedVec3> out;
    for (const BuildVertex& v : d.lods[level]->vertices) {
        // Position and normal alternate, so vertex k sits at 2k and 2k + 1. The loops below that
        // step by two therefore look at positions alone.
        out.push_back(v.position);
        out.push_back(v.normal);
    }
    return out;
}

// Compares bytes with no tolerance: the fixed-point words must agree to the last bit. The sizes
// are compared first because memcmp reads a.size() elements from both lists.
bool SameWords(const std::vector<FixedVec3>& a, const std::vector<FixedVec3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(FixedVec3)) == 0;
}

// Car a has its model asked for before the hits and again after them, car b only after them. Equal
// words thus show that the result does not depend on when the model was first requested, only on
// the events and their order.
TEST(CarDisplayModel, DamageReplayedOnTwoCarsGivesIdenticalWords) {
    DrawnCar a, b;
    ASSERT_TRUE(MakeDrawnCar(3, a));
    ASSERT_TRUE(MakeDrawnCar(3, b));
    CarDisplayModel* da = EnsureCarDisplayModel(*a.car);
    ASSERT_NE(da, nullptr);
    ASSERT_GE(da->lodCount, 1);
    const std::vector<FixedVec3> rest = LevelWords(*da, 0);
    const float R = a.car->HalfWheelbase();
    ASSERT_GT(R, 0);
    // A hard push into the front corner, then a softer one into the side.
    const CarEvent hits[2] = {{0, 200, PackDamageDirection({0, -1, 0})}, {2, 120, PackDamageDirection({-1, 0, 0})}};
    // An event's first number is the index of the rest point that is hit (0 and 2 are looked up
    // again below), the second its strength. Both cars must get the events in the same order.
    for (const CarEvent& e : hits) {
        ASSERT_EQ(a.car->QueueEvent(e), 1);
        ASSERT_EQ(b.car->QueueEvent(e), 1);
    }
    da = EnsureCarDisplayModel(*a.car);
    CarDisplayModel* db = EnsureCarDisplayModel(*b.car);
    ASSERT_NE(db, nullptr);
    for (int l = 0; l < da->lodCount; ++l) EXPECT_TRUE(SameWords(LevelWords(*da, l), LevelWords(*db, l))) << l;
    // The dent is real and stays within reach R of the first hit point.
    const FloatVec3 hit = a.car->restPoints[0];
    int moved = 0;
    const std::vector<FixedVec3> dented = LevelWords(*da, 0);
    // Only vertices whose position changed are judged; an unmoved one is skipped, wherever it
    // lies.
    for (size_t i = 0; i < rest.size(); i += 2) {
        if (std::memcmp(&rest[i], &dented[i], sizeof(FixedVec3)) == 0) continue;
        ++moved;
        const double dx = rest[i].x / 65536.0 - hit.x, dy = rest[i].y / 65536.0 - hit.y, dz = rest[i].z / 65536.0 - hit.z;
        const FloatVec3 second = a.car->restPoints[2];
        const double ex = rest[i].x / 65536.0 - second.x, ey = rest[i].y / 65536.0 - second.y,
                     ez = rest[i].z / 65536.0 - second.z;
        // A moved vertex must lie near at least one of the two hits, measured from its rest
        // position. The distances are squared, so the allowances are too: with R = 1.3, R x R is
        // 1.69, and adding 0.01 reaches to about 1.304 while adding 0.5 reaches to about 1.48.
        EXPECT_TRUE(dx * dx + dy * dy + dz * dz < R * R + 0.01 || ex * ex + ey * ey + ez * ez < R * R + 0.5);
    }
    // Without this a body that took no dent would pass, since the loop above checks nothing unless
    // something moved.
    EXPECT_GT(moved, 0);
    // Repair puts the rest shape back.
    a.car->RepairBody();
    da = EnsureCarDisplayModel(*a.car);
    // Normals are compared along with positions here, so the repair has to restore both exactly.
    EXPECT_TRUE(SameWords(LevelWords(*da, 0), rest));
}

TEST(CarDisplayModel, ZeroDirectionMovesNothing) {
    DrawnCar a;
    ASSERT_TRUE(MakeDrawnCar(0, a));
    CarDisplayModel* d = EnsureCarDisplayModel(*a.car);
    ASSERT_NE(d, nullptr);
    const std::vector<FixedVec3> rest = LevelWords(*d, 0);
    // The strength, 255, is higher than in either hit of the test above, while the packed
    // direction is 0. Positions that stay put are therefore due to the direction and not to a weak
    // blow.
    ASSERT_EQ(a.car->QueueEvent({1, 255, 0}), 1);
    d = EnsureCarDisplayModel(*a.car);
    // Shows that the event was taken into the model. Otherwise unchanged positions could simply
    // mean that it had not been handled yet.
    EXPECT_EQ(d->shownDamageCount, 1);
    // Positions stay; the normals near the hit are worked out again from the faces.
    const std::vector<FixedVec3> after = LevelWords(*d, 0);
    ASSERT_EQ(after.size(), rest.size());
    for (size_t i = 0; i < rest.size(); i += 2)
        EXPECT_EQ(std::memcmp(&after[i], &rest[i], sizeof(FixedVec3)), 0) << i / 2;
}

// Everything but the name and red starts at zero. strncpy writes no terminator when the text fills
// the field, so names passed here must stay shorter than it.
ObjectGroup Named(const char* name) {
    ObjectGroup g{};
    std::strncpy(g.name, name, sizeof g.name);
    g.red = 200;
    return g;
}

TEST(CarLights, GroupsByNameWithTheTailFallingBackToBrakes) {
    ObjectModel m;
    m.Init();
    m.groupRows = 1;
    m.groups = {Named("L_BRK"), Named("l_head"), Named("l_find"), Named("C1")};
    // The model counts its groups as rows times columns, here 1 x 4, separately from the vector's
    // size. Whoever adds a group has to update the columns too, as is done below for the fifth.
    m.groupColumns = uint16_t(m.groups.size());
    CarLightGroup g[CarLightGroupCount];
    FindLights(m, g);
    EXPECT_TRUE(g[LampBrake].Holds(&m.groups[0]));
    EXPECT_TRUE(g[LampTail].Holds(&m.groups[0])) << "brake lamps double as tail lamps";
    EXPECT_TRUE(g[LampHead].Holds(&m.groups[1]));
    // One group serves both indicators, so its name alone cannot tell left from right; that is
    // left to the side test further down.
    EXPECT_TRUE(g[LampLeftIndicator].Holds(&m.groups[2]));
    EXPECT_TRUE(g[LampRightIndicator].Holds(&m.groups[2]));
    EXPECT_FALSE(g[LampReverse].found);
    EXPECT_FALSE(g[LampRearFog].found);
    // With its own tail group the tail does not take the brakes.
    m.groups.push_back(Named("l_tail"));
    m.groupColumns = uint16_t(m.groups.size());
    // The push_back may have moved the groups in memory, so addresses found by the first search
    // can no longer be relied on. The search has to run again before Holds is asked about the new
    // addresses.
    FindLights(m, g);
    EXPECT_FALSE(g[LampTail].Holds(&m.groups[0]));
    EXPECT_TRUE(g[LampTail].Holds(&m.groups[4]));
    // Indicator sides: the centre line belongs to neither.
    EXPECT_TRUE(LightSideKeeps(1, -1));
    // Side 1 keeps -1 and side 2 keeps 1, but neither keeps 0. Side 0 makes no such split and
    // keeps the centre line.
    EXPECT_FALSE(LightSideKeeps(1, 0));
    EXPECT_FALSE(LightSideKeeps(2, 0));
    EXPECT_TRUE(LightSideKeeps(2, 1));
    EXPECT_TRUE(LightSideKeeps(0, 0));
    m.Free();
}

TEST(CarLights, LitGroupsFollowTheCarState) {
    DrawnCar a;
    ASSERT_TRUE(MakeDrawnCar(1, a));
    Car& car = *a.car;
    bool lit[CarLightGroupCount];
    // These values sit just on the unlit side: brake 0.04 stays dark where 0.05 lights up, gear 2
    // shows no reverse lamp where gear 0 does, and blinkLamp 0 means no indicator.
    car.drivetrain.brake = 0.04f;
    car.drivetrain.gear = 2;
    car.progress.blinkLamp = 0;
    GetLitLightGroups(car, lit);
    for (bool b : lit) EXPECT_FALSE(b);
    car.drivetrain.brake = 0.05f;
    car.drivetrain.gear = 0;
    // Zero is the value that lights the head lamps here, and the tail lamps with them.
    car.lightState[0] = 0;
    car.progress.blinkLamp = 2;
    // The blink is lit at 499 ms and dark at 500 ms, so the change falls exactly on 500. blinkLamp
    // stays 2 throughout: the timer alone turns the lamp off.
    car.progress.blinkTimerMs = 499;
    GetLitLightGroups(car, lit);
    EXPECT_TRUE(lit[LampBrake] && lit[LampHead] && lit[LampTail] && lit[LampReverse] && lit[LampLeftIndicator]);
    EXPECT_FALSE(lit[LampRightIndicator]);
    car.progress.blinkTimerMs = 500;
    GetLitLightGroups(car, lit);
    EXPECT_FALSE(lit[LampLeftIndicator]);
}

TEST(CarDisplayModel, BodyColoursByGroupName) {
    std::vector<ObjectGroup> groups = {Named("C1"), Named("m2"), Named("D1"), Named("e3"), Named("C5"), Named("X1")};
    // Starting every channel at 7 makes an untouched group recognisable. C5 has no fifth colour
    // row and X1 no known letter, so both must still read 7.
    for (ObjectGroup& g : groups) g.red = g.green = g.blue = 7;
    const uint8_t colours[4][4] = {{100, 50, 25, 9}, {10, 20, 30, 0}, {200, 150, 101, 0}, {1, 2, 3, 4}};
    // The digit picks the row, counted from 1, and the letter the shade: D1 takes 100 from row 0
    // and gives 100 x 3 / 5 = 60, e3 takes 200 from row 2 and gives 200 x 2 / 5 = 80. The row's
    // fourth byte goes into the group's flags.
    ApplyBodyColours(groups, colours);
    EXPECT_EQ(groups[0].red, 100);
    EXPECT_EQ(groups[0].flags, 9);
    EXPECT_EQ(groups[1].blue, 30);
    EXPECT_EQ(groups[2].red, 60);   // three fifths
    EXPECT_EQ(groups[2].blue, 15);
    EXPECT_EQ(groups[3].red, 80);   // two fifths
    EXPECT_EQ(groups[3].blue, 40);  // 101 x 2 / 5 rounded down
    EXPECT_EQ(groups[4].red, 7);
    EXPECT_EQ(groups[5].red, 7);
}

TEST(CarDrawing, KindTableAndLevels) {
    struct Case {
        int kind, level, levels;
        bool wheels, parts;
    };
    // Kind 3 loses its wheels on the coarsest level, so level 1 of 2 has none while level 1 of 3
    // still does. A model with a single level keeps them, although that level is also its
    // coarsest. Kind 1 draws wheels even on the last level. Parts appear in this table at level 0
    // only.
    const Case cases[] = {{0, 0, 2, false, false}, {1, 1, 2, true, false}, {2, 0, 2, true, true},
                          {3, 0, 2, true, true},   {3, 1, 2, false, false}, {3, 0, 1, true, true},
                          {4, 0, 3, true, true},   {3, 1, 3, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(KindDrawsWheels(c.kind, c.level, c.levels), c.wheels) << c.kind << " " << c.level;
        EXPECT_EQ(KindDrawsParts(c.kind, c.level), c.parts) << c.kind << " " << c.level;
    }
    const int32_t switches[2] = {80 << 16, 2000 << 16};
    EXPECT_EQ(LevelForDistance(switches, 2, 80.0f), 0) << "a distance counts only when exceeded";
    EXPECT_EQ(LevelForDistance(switches, 2, 80.01f), 1);
    // 2001 m exceeds both switches, so the answer is 2, the number of switch distances passed.
    EXPECT_EQ(LevelForDistance(switches, 2, 2001.0f), 2);
}

TEST(WheelDrawing, SectionCountsByDistance) {
    struct Case {
        int replication;
        float L, side;
        int n;
        bool low;
    };
    const float S = 8.0f;  // side factor 0
    // With replication 2 the count falls from 30 to 12 to 8 as L goes from 1 to 16 to 28, and the
    // low form comes with 8. Close up, replications 13 and 7 get multiples of themselves, 2 x 13 =
    // 26 and 4 x 7 = 28, while 25 gets the full 30.
    const Case cases[] = {{2, 1, 0, 30, false},        {13, 1, 0, 26, false},       {13, 2 * S, 0, 12, false},
                          {2, 2 * S, 0, 12, false},     {2, 3.5f * S, 0, 8, true},   {2, 20, 1, 16, false},
                          {7, S, 0, 28, false},         {25, 1, 0, 30, false}};
    for (const Case& c : cases) {
        bool low = false;
        EXPECT_EQ(WheelSectionCount(c.replication, c.L, c.side, false, low), c.n) << c.replication << " " << c.L;
        EXPECT_EQ(low, c.low);
    }
    // Starts true so that the call has to clear it; a function that left the flag alone would fail
    // below.
    bool low = true;
    EXPECT_EQ(WheelSectionCount(2, 500, 0, true, low), 30) << "orthographic views keep the close count";
    EXPECT_FALSE(low);
}

WheelDescriptionData Tyre(float W, float h, float m, float u) {
    WheelDescriptionData d;
    d.tyreWidth = W;
    d.aspectRatio = h;
    d.rimRadius = m;
    d.rimWidth = u;
    return d;
}

TEST(TyreProfile, DerivedValuesAndBead) {
    WheelDescriptionData d = Tyre(0.2f, 0.5f, 0.2f, 0.15f);
    // Has to run before BuildWheelProfile, which lays out its points from the values derived here.
    // The tyre radius is the rim radius plus width times aspect ratio: 0.2 + 0.2 x 0.5 = 0.3.
    BuildTyreProfile(d, 0.0f, nullptr, false, false);
    EXPECT_NEAR(d.tyreRadius, 0.3f, 1e-6);
    ASSERT_TRUE(BuildWheelProfile(d, nullptr, false, false, false));
    EXPECT_NEAR(d.points[0].distance, 0.215f, 1e-6);
    EXPECT_NEAR(d.points[3].distance, 0.3f, 1e-6) << "the square crown reaches the tyre radius";
    // Bounding radius: sqrt(R^2 + A^2).
    EXPECT_NEAR(d.boundingRadius / 65536.0, std::sqrt(0.09 + 0.01), 1e-4);
    // Round shoulder: crown radius 1.4142 A.
    WheelDescriptionData r = Tyre(0.2f, 0.5f, 0.2f, 0.15f);
    BuildTyreProfile(r, 0.0f, nullptr, true, false);
    EXPECT_NEAR(r.crownRadius, 0.14142f, 1e-5);
}

TEST(TyreProfile, NoBulgePointsAndRimStart) {
    WheelDescriptionData d = Tyre(0.2f, 0.5f, 0.2f, 0.15f);
    d.noBulge = 1;
    BuildTyreProfile(d, 0.0f, nullptr, false, false);
    ASSERT_TRUE(BuildWheelProfile(d, nullptr, false, false, false));
    // w is the bead distance, f the tyre radius less 4 mm. An eighth of the way between them is
    // 0.215 + 0.081 x 0.125 = 0.225125, where all four points checked below must lie.
    const float w = 0.215f, f = 0.3f - 0.004f;
    const float expect = w + (f - w) * 0.125f;
    EXPECT_NEAR(d.points[1].distance, expect, 1e-6);
    EXPECT_NEAR(d.points[6].distance, expect, 1e-6);
    EXPECT_NEAR(d.points[12].distance, expect, 1e-6);
    EXPECT_NEAR(d.points[13].distance, expect, 1e-6);
    EXPECT_EQ(d.firstRimPoint, 14);
    EXPECT_EQ(d.faces[0].second, 12);
    EXPECT_EQ(d.faces[8].first, 13);
}

TEST(TyreProfile, LipFacesAndRimSweep) {
    WheelDescriptionData d = Tyre(0.2f, 0.5f, 0.2f, 0.15f);
    BuildTyreProfile(d, 0.0f, nullptr, false, false);
    ASSERT_TRUE(BuildWheelProfile(d, nullptr, false, false, false));
    EXPECT_EQ(d.faceCount, 11);
    d.rimLipDepth = 5;
    // Built again on the same description: the count goes to 13 and not 24, so each build starts
    // its points and faces afresh.
    ASSERT_TRUE(BuildWheelProfile(d, nullptr, false, false, false));
    EXPECT_EQ(d.faceCount, 13);
    EXPECT_NEAR(d.points[d.firstRimPoint + 4].distance, 0.215f - 0.005f, 1e-6);
    // Two outline segments that share nothing: four new rim points and two faces more.
    CarProfileCurve rim;
    // Points 0 and 1 only set the scale; the links join 2 with 3 and 4 with 5. A link holds two
    // point indices, then a key, then a group index.
    rim.points = {{-1, 4}, {1, 4}, {-0.5f, 3}, {0.5f, 3}, {-0.5f, 1}, {0.5f, 1}};
    ObjectGroup g{};
    g.red = 90;
    rim.groups = {g};
    rim.links = {{2, 3, 0, 0}, {4, 5, 0, 0}};
    ASSERT_TRUE(BuildWheelProfile(d, &rim, false, false, false));
    EXPECT_EQ(d.faceCount, 15);
    // Outline x is scaled so points 0 and 1 land on the mounting edges, y in quarters of the rim radius.
    const ProfilePoint& p = d.points[d.firstRimPoint + 6];
    EXPECT_NEAR(p.lateral, -0.5f * (0.075f + 0.005f), 1e-6);
    EXPECT_NEAR(p.distance, 3 * 0.2f / 4, 1e-6);
    WheelPartObject object;
    BuildRimMesh(d, object, 30, nullptr, 1.0f, nullptr);
    // 30 sections of the 10 points from firstRimPoint on (4 of the rim, 2 of the lip, 4 of the
    // outline) make 300 vertices. The 360 triangles are 30 sections x 6 faces x 2.
    EXPECT_EQ(object.object.vertices.size(), 300u);
    EXPECT_EQ(object.object.triangles.size(), 360u);
}

TEST(TyreProfile, SharedOutlinePointsAndSpokeGroup) {
    WheelDescriptionData d = Tyre(0.2f, 0.5f, 0.2f, 0.15f);
    BuildTyreProfile(d, 0.0f, nullptr, false, false);
    CarProfileCurve rim;
    rim.points = {{-1, 4}, {1, 4}, {0, 2}, {0, 0}};
    ObjectGroup a{}, spoke{};
    a.red = 100;
    std::strcpy(spoke.name, "m2SPOKE");
    spoke.red = 120;
    rim.groups = {a, spoke};
    // The second link runs over the first one's points backwards and adds none. The third uses the
    // same points again with key 5 and group 1, so it gets its own copies, and the last point
    // belongs to the spoke group.
    rim.links = {{2, 3, 0, 0}, {3, 2, 0, 0}, {2, 3, 5, 1}};
    ASSERT_TRUE(BuildWheelProfile(d, &rim, false, false, false));
    // Same point, key and group shared; another key and group doubled: 2 + 2 points.
    EXPECT_EQ(d.pointCount, d.firstRimPoint + 4 + 4);
    const ProfilePoint& last = d.points[d.pointCount - 1];
    EXPECT_EQ(last.colour[0], 120) << "spoke points keep their colour unshaded";
}

TEST(TyreProfile, ShadingByStrengthAndGradient) {
    ProfileShading off;
    off.strength = 0;
    off.halfWidth = 0.1f;
    ProfilePoint p;
    const uint8_t c[4] = {200, 100, 50, 0};
    InitProfilePoint(p, off, -0.05f, 0.2f, c, 0, 0, 0, 0);
    EXPECT_EQ(p.colour[0], 200);
    ProfileShading gradient = off;
    gradient.gradient = true;
    // With a half width of 0.1 the black zone begins at -0.098, and -0.099 lies just inside it.
    // The strength is still 0 here, so the darkening comes from the gradient alone.
    InitProfilePoint(p, gradient, -0.099f, 0.2f, TyreDarkGrey, 0, 0, 0, 0);
    EXPECT_EQ(p.colour[0], 0) << "black from -0.98 L inwards";
    InitProfilePoint(p, gradient, 0.0f, 0.2f, TyreDarkGrey, 0, 0, 0, 0);
    EXPECT_EQ(p.colour[0], std::lround(TyreDarkGrey[0] * 0.5));
    ProfileShading strong = off;
    strong.strength = 0.5f;
    InitProfilePoint(p, strong, 0.0f, 0.2f, c, 0, 0, 0, 0);
    EXPECT_EQ(p.colour[0], 100);
}

// Writes a file and sets its write time (Unix seconds).
void WriteAged(TempDir& dir, const std::string& name, int64_t seconds) {
    // The time is set after the write, because writing the file stamps it with the present.
    const std::string path = dir.Write(name, "x");
    utimbuf t{time_t(seconds), time_t(seconds)};
    utime(path.c_str(), &t);
}

TEST(Skins, DecisionOverFileTimes) {
    TempDir dir;
    // The skin folders are looked up relative to the working folder, so the test moves into the
    // temporary one for its duration.
    ScopedWorkingFolder here(dir.Path());
    ASSERT_TRUE(here.Ok());
    // Put back by hand on the last lines. Checks in between should stay EXPECT, since a failing
    // ASSERT would return early and leave the changed settings to later tests.
    const SkinSettings saved = gSkinSettings;
    // File times count from 1601, which is 11644473600 seconds before the Unix epoch. The sum,
    // 13344473600 seconds, needs 64 bits; divided by 60 it is 222407893 minutes and fits in 32.
    const int64_t base = 1700000000;
    // Minutes of a Unix time as the file times count them.
    const int32_t minutes = int32_t((base + 11644473600LL) / 60);
    WriteAged(dir, "data/skins/ORB_LOCAL.jpg", base);
    WriteAged(dir, "data/skins_dds/ORB_DDS.dds", base);
    WriteAged(dir, "data/skins_x/ORB_OLD.dds", base);
    gSkinSettings = SkinSettings{};
    gSkinSettings.carSkinSize = 1;
    gSkinSettings.startMinutes = minutes + 1000;
    struct Case {
        const char* skin;
        bool downloadsOff, jpeg;
        int32_t announced;
        int answer, selector;
    };
    // Answer 0 goes with a skin that can be used now, DEFAULT included though it has no file, and
    // selector 2 with one taken from skins_x. The copy there is refused when a newer one is
    // announced, but with downloads off it is used all the same.
    const Case cases[] = {
        {"", true, true, 0, 1, 1},           {"DEFAULT", false, true, 0, 0, 1},
        {"LOCAL", false, true, 0, 0, 1},     {"LOCAL", false, false, 0, 1, 1},   // JPEG skins off: only skins_dds
        {"DDS", false, false, 0, 0, 1},      {"OLD", false, true, minutes + 5, 1, 1},  // older than announced
        {"OLD", true, true, minutes + 5, 0, 2},  {"OLD", false, true, minutes, 0, 2},
        {"MISSING", true, true, 0, 1, 1},    {"../x", true, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        gSkinSettings.downloadsOff = c.downloadsOff;
        gSkinSettings.jpegSkins = c.jpeg;
        EXPECT_EQ(CheckSkinFile("ORB", c.skin, c.announced), c.answer) << c.skin;
        // OLD leaves the selector at 2 and MISSING must then read 1, so the call has to set it
        // even when it finds nothing.
        EXPECT_EQ(gSkinFolderSelector, c.selector) << c.skin;
    }
    gSkinSettings.jpegSkins = true;
    EXPECT_EQ(FindCarSkinFile("ORB", "LOCAL"), minutes);
    EXPECT_EQ(FindCarSkinFile("ORB", "NONE"), 0);
    char name[SkinTextureNameSize];
    FormatSkinName(name, "ORB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The skin name alone has 26 letters, so the result must have been cut, and cut with its
    // terminator in place.
    EXPECT_EQ(std::strlen(name), 19u);
    gSkinSettings = saved;
    gSkinFolderSelector = 1;
}

}  // namespace

#include "scene/car_shadow.h"

namespace {

TEST(CarTubes, CircleTables) {
    BuildWheelCircleTables();
    // Entry i is (i + 1) x 45 degrees.
    EXPECT_EQ(gCircleTables.sine[1], 65536);
    EXPECT_EQ(gCircleTables.cosine[7], 65536);
    EXPECT_EQ(gCircleTables.cosine[3], -65536);
    EXPECT_NEAR(gCircleTables.sine[0], 46341, 1);
    // The flattened normal at 45 degrees: (2, 0.5) / |(2, 0.5)|.
    const double n = std::sqrt(4.25);
    // At 45 degrees sine and cosine are equal and cancel out, leaving (2, 0.5) of length
    // sqrt(4.25): about 63579 and 15895 in fixed point.
    EXPECT_NEAR(gCircleTables.flatX[0], 2 / n * 65536, 1);
    EXPECT_NEAR(gCircleTables.flatY[0], 0.5 / n * 65536, 1);
    EXPECT_EQ(gCircleTables.flatX[7], 65536);
}

TEST(CarTubes, RoundAndFlatRings) {
    TubeRing ring;
    ASSERT_TRUE(MakeTubeRing({0, 0, 0}, {1, 0, 0}, 0.1f, false, true, ring));
    ASSERT_EQ(ring.offsets.size(), 8u);
    for (const FloatVec3& o : ring.offsets) {
        EXPECT_NEAR(std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z), 0.1, 1e-4);
        EXPECT_NEAR(o.x, 0, 1e-6) << "the ring stands across the tube";
    }
    ASSERT_TRUE(MakeTubeRing({0, 0, 0}, {1, 0, 0}, 0.1f, false, false, ring));
    // The ring still held eight offsets from the call before, so four shows that they are replaced
    // and not added to.
    EXPECT_EQ(ring.offsets.size(), 4u);
    // Flat: twice the radius across the car's y axis, half of it in height.
    ASSERT_TRUE(MakeTubeRing({0, 0, 0}, {1, 0, 0}, 0.1f, true, true, ring));
    float wide = 0, high = 0;
    for (const FloatVec3& o : ring.offsets) wide = std::max(wide, std::fabs(o.y)), high = std::max(high, std::fabs(o.z));
    EXPECT_NEAR(wide, 0.2, 1e-4);
    EXPECT_NEAR(high, 0.05, 1e-4);
    // A flat tube along y has no width across y: not drawn. Nor is a tube of no length.
    EXPECT_FALSE(MakeTubeRing({0, 0, 0}, {0, 1, 0}, 0.1f, true, true, ring));
    EXPECT_FALSE(MakeTubeRing({1, 1, 1}, {1, 1, 1}, 0.1f, false, true, ring));
}

}  // namespace

namespace {

// Gives the first texture whose name begins with s_clock, whichever face it is, or an empty string
// if there is none. The pointer leads into the body's own texture, so it must be read before the
// body changes.
const char* CockpitDialName(const ObjectModel& body) {
    for (const ObjectModel& child : body.children)
        if (child.kind == 3)
            for (const ObjectTexture& t : child.textures)
                if (std::strncmp(t.name, "s_clock", 7) == 0) return t.name;
    return "";
}

}  // namespace

// The model is built with the dial face of the car's dashboard type (1 plain, 2 white, 3 formula); a type outside
// 1..6 leaves the face the model had.
TEST(CarDisplayModel, TheDialFaceFollowsTheDashboardType) {
    DrawnCar a;
    ASSERT_TRUE(MakeDrawnCar(0, a));
    ASSERT_NE(EnsureCarDisplayModel(*a.car), nullptr);
    const struct {
        int type;
        const char* face;
    } cases[] = {{2, "s_clock_white"}, {3, "s_clock_formula"}, {1, "s_clock"}, {0, "s_clock"}, {7, "s_clock"}};
    // The order of the rows matters, as all of them work on one car: types 0 and 7 expect s_clock
    // because the row for type 1 left it there.
    for (const auto& c : cases) {
        DashboardLayout layout;
        // The layout is read first so that writing it back changes the type and nothing else.
        ReadDashboardLayout(a.car->definition, layout);
        layout.type = uint8_t(c.type);
        WriteDashboardLayout(layout, a.car->definition);
        ReloadSkinAndDriver(*a.car);
        EXPECT_STREQ(CockpitDialName(a.body), c.face) << "type " << c.type;
    }
}

// A car driven from the model's other side is built flipped, and the shared model is given back unflipped.
TEST(CarDisplayModel, AFlippedBuildLeavesTheSharedModelAsItWas) {
    DrawnCar a;
    ASSERT_TRUE(MakeDrawnCar(0, a));
    ASSERT_NE(EnsureCarDisplayModel(*a.car), nullptr);
    // One triangle of level 0 marked as belonging to the driver's side.
    for (ObjectTriangle& t : a.body.triangles)
        if (t.lod == 0) {
            t.flags |= 16;
            break;
        }
    // Rebuilt after the marking, so that the unflipped words and the copies of the body both
    // include the marked triangle and differ from the next build only by controlFlag.
    ReloadSkinAndDriver(*a.car);
    const std::vector<FixedVec3> unflipped = LevelWords(*CarDisplayModelOf(*a.car), 0);
    const std::vector<ObjectTriangle> triangles = a.body.triangles;
    const std::vector<ObjectPoint> points = a.body.points;
    a.car->controlFlag = 1;
    ReloadSkinAndDriver(*a.car);
    EXPECT_FALSE(SameWords(LevelWords(*CarDisplayModelOf(*a.car), 0), unflipped)) << "the marked triangle moved";
    EXPECT_EQ(a.body.triangles, triangles);
    EXPECT_EQ(a.body.points, points);
}

// The session's skin jobs as the scene serves them: a reload of the skin first, then the helmet.
TEST(CarDisplayModel, SkinJobsAreServedOneAtATime) {
    DrawnCar a;
    ASSERT_TRUE(MakeDrawnCar(0, a));
    CarDisplayModel* d = EnsureCarDisplayModel(*a.car);
    ASSERT_NE(d, nullptr);
    InstallRaceView();
    ASSERT_NE(gRaceServices.carSkinJob, nullptr);
    EXPECT_EQ(gRaceServices.carSkinJob(*a.car), 0);
    // Both jobs are asked for at once: 1 is the skin reload and is reported first, 2 the helmet, 0
    // nothing to do. The 2 after the reload shows that the helmet request outlives it.
    d->skinReload = d->helmetReload = true;
    EXPECT_EQ(gRaceServices.carSkinJob(*a.car), 1);
    gRaceServices.reloadCarSkin(*a.car);
    // Fetched again because the reload may have replaced the display model.
    d = CarDisplayModelOf(*a.car);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gRaceServices.carSkinJob(*a.car), 2);
    gRaceServices.loadCarSkin(*a.car);
    EXPECT_EQ(gRaceServices.carSkinJob(*a.car), 0);
    // Takes the scene's functions out of the global table again, so that later tests do not call
    // them.
    ResetRaceServices();
}
