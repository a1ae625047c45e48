/*
 * Tests how a tyre stores, moves and loses heat, and which levels and punctures follow from that.
 * Heat sits in the core and surface of each tread zone, in the two walls of each segment, in the
 * air and in the brake. InitThermal fills these stores from a start temperature; UpdateThermal
 * then moves heat between them over a time step, sets the puncture flag and refreshes the display
 * and wear levels. Tests change the stored heat directly and read it back as a temperature, which
 * for a core also depends on its thickness. The last tests cover switching between one and sixteen
 * segments and the wheel's repair, reset and break.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wheel_harness.h"

namespace {

// Sums in double because well over a hundred float stores are added; rounding in a float sum could
// hide the small drift the conservation test looks for.
double TotalHeat(const Wheel& w) {
    double sum = double(w.airHeat) + double(w.brakeHeat);
    for (const TreadSegment& s : w.segments) {
        for (const TreadZone& z : s.zones) sum += double(z.coreHeat) + double(z.surfaceHeat);
        sum += double(s.innerWallHeat) + double(s.outerWallHeat);
    }
    return sum;
}

}  // namespace

TEST(TyreThermal, ANewTyreStartsTwentyDegreesBelowItsOptimum) {
    struct Case {
        int type;
        uint8_t level;  // display level of 20 C below the optimum
    };
    // Type 0 optimum 70 C -> 323.15 K -> round(30 x 63 / 180) = round(10.5) = 10; type 7 optimum 40 C -> 293.15;
    // type 3 optimum 115 C -> round(75 x 63 / 180) = round(26.25) = 26.
    const Case cases[] = {{0, 10}, {7, 0}, {3, 26}};
    for (const Case& c : cases) {
        SingleWheel sw(0.01f, c.type);
        Wheel& w = sw.wheel;
        w.InitThermal(sw.axle, false);
        float t = TyreTypes[c.type].optimumTemperature - 20 + 273.15f;
        // Samples from opposite ends of the tread, last segment and first, show that the whole
        // tyre was filled.
        EXPECT_NEAR(w.ZoneCoreTemperature(sw.axle, 15, 2), t, 1e-3f);
        EXPECT_NEAR(w.ZoneSurfaceTemperature(sw.axle, 0, 0), t, 1e-3f);
        EXPECT_NEAR(w.AirTemperature(), t, 1e-3f);
        EXPECT_NEAR(w.BrakeTemperature(sw.axle), t, 1e-3f);
        for (uint8_t level : w.displayLevels) EXPECT_EQ(level, c.level) << c.type;
        for (uint8_t level : w.wearLevels) EXPECT_EQ(level, 7);
        EXPECT_EQ(w.punctured, 0);
    }
    // A hot-lap session starts at the axle's own temperature.
    SingleWheel hot;
    hot.axle.startTemperature = 90;
    // The value 16 selects the axle's 90 C, giving 363.15 K. With 15, one below, the tyre falls
    // back to 20 below its optimum, 50 C or 323.15 K.
    hot.wheel.InitThermal(hot.axle, false, true, 16);
    EXPECT_NEAR(hot.wheel.AirTemperature(), 363.15f, 1e-3f);
    hot.wheel.InitThermal(hot.axle, false, true, 15);
    EXPECT_NEAR(hot.wheel.AirTemperature(), 323.15f, 1e-3f);
}

TEST(TyreThermal, HeatIsConservedWithoutAmbientConductance) {
    for (bool single : {false, true}) {
        SingleWheel sw;
        Wheel& w = sw.wheel;
        // Uneven temperatures everywhere so that heat flows between every pair of stores.
        for (int s = 0; s < TreadSegmentCount; ++s) {
            for (int z = 0; z < TreadZoneCount; ++z) {
                TreadZone& zone = w.segments[s].zones[z];
                // The factors run from 1.0 to 1.2 and repeat every three segments, so neighbouring
                // zones as well as neighbouring segments differ.
                zone.coreHeat *= 1.0f + 0.05f * float(z + s % 3);
                zone.surfaceHeat *= 1.3f - 0.1f * float(z);
            }
            w.segments[s].innerWallHeat *= 1.2f;
            w.segments[s].outerWallHeat *= 0.9f;
        }
        w.brakeHeat *= 2.0f;
        double before = TotalHeat(w);
        float air = w.AirTemperature();
        // A hundred updates of 0.01 s; the zero is the conductance to the surroundings, which
        // closes the system.
        for (int i = 0; i < 100; ++i) w.UpdateThermal(sw.axle, 0.01f, 0.0f, single);
        double after = TotalHeat(w);
        // The tolerance is relative, two millionths of the total, and leaves room for float
        // rounding in the stores but not for a leak.
        EXPECT_NEAR(after, before, before * 2e-6) << single;
        // Something did flow: the hot brake warmed the air.
        EXPECT_GT(w.AirTemperature(), air + 1.0f);
    }
}

TEST(TyreThermal, AmbientCoolingPullsTowardsAmbient) {
    SingleWheel sw;
    sw.SetAllTreadTemperatures(400);
    sw.SetAirTemperature(400);
    // Two seconds of cooling; the checks ask for the direction, not the rate.
    for (int i = 0; i < 200; ++i) sw.wheel.UpdateThermal(sw.axle, 0.01f, 2.0f, false);
    EXPECT_LT(sw.wheel.AirTemperature(), 400.0f);
    EXPECT_LT(sw.wheel.ZoneCoreTemperature(sw.axle, 3, 1), 400.0f);
}

TEST(TyreThermal, AZoneMeanAbove47315KelvinPunctures) {
    struct Case {
        float kelvin;
        bool single;
        uint8_t punctured;
    };
    // The limit itself still holds: 473.15 K does not puncture, a hundredth above does, with one
    // segment as with sixteen.
    const Case cases[] = {{473.16f, false, 1}, {473.15f, false, 0}, {473.16f, true, 1}, {473.15f, true, 0}};
    for (const Case& c : cases) {
        SingleWheel sw;
        Wheel& w = sw.wheel;
        // The heat whose temperature is exactly the case's value.
        TreadZone& first = w.segments[0].zones[1];
        first.coreHeat = c.kelvin * first.thickness * sw.axle.heatWidth * TreadHeatCapacity;
        // Multiplying the factors and dividing them out again can miss the wanted temperature by a
        // rounding step. The heat is therefore moved by one float at a time, up or down, until it
        // reads back exactly.
        for (int i = 0; i < 8 && w.ZoneCoreTemperature(sw.axle, 0, 1) != c.kelvin; ++i) {
            float t = w.ZoneCoreTemperature(sw.axle, 0, 1);
            first.coreHeat = std::nextafter(first.coreHeat, t < c.kelvin ? 1e30f : 0.0f);
        }
        // Giving all segments the same zone makes the mean around the tyre equal to the value of
        // one.
        for (TreadSegment& s : w.segments) s.zones[1] = first;
        ASSERT_EQ(w.ZoneCoreTemperature(sw.axle, 5, 1), c.kelvin);
        w.UpdateThermal(sw.axle, 0.01f, 1.0f, c.single);
        EXPECT_EQ(w.punctured, c.punctured) << c.kelvin << " " << c.single;
    }
    // Only a new thermal start clears it.
    SingleWheel sw;
    // The flag is set by hand on a cool tyre: an update may set a puncture but must not take one
    // back.
    sw.wheel.punctured = 1;
    sw.wheel.UpdateThermal(sw.axle, 0.01f, 1.0f, false);
    EXPECT_EQ(sw.wheel.punctured, 1);
    sw.wheel.InitThermal(sw.axle, false);
    EXPECT_EQ(sw.wheel.punctured, 0);
}

TEST(TyreThermal, DisplayLevelsStayWithinTheirByteRange) {
    struct Case {
        float kelvin;
        uint8_t level;
    };
    // The level is the rise above 293.15 K times 63 / 180, rounded: 90 x 0.35 = 31.5 becomes 32.
    // The outer cases are clamped, as a negative or larger result would not fit the range of 0 to
    // 63.
    const Case cases[] = {{200, 0}, {293.15f, 0}, {383.15f, 32}, {473.15f, 63}, {900, 63}};
    for (const Case& c : cases) EXPECT_EQ(TemperatureDisplayLevel(c.kelvin), c.level) << c.kelvin;

    SingleWheel sw;
    sw.SetAllTreadTemperatures(900);
    sw.SetAirTemperature(150);
    sw.wheel.UpdateThermal(sw.axle, 0.01f, 1.0f, false);
    EXPECT_EQ(sw.wheel.displayLevels[0], 63);
    // Entry 3 follows the air, whose 150 K lies below the scale and stays at 0 despite the hot
    // tread around it.
    EXPECT_EQ(sw.wheel.displayLevels[3], 0);
}

TEST(TyreThermal, WearLevelsAndIsWorn) {
    SingleWheel sw;
    Wheel& w = sw.wheel;
    float fresh = 0.03f * sw.axle.tyreRadius;
    struct Case {
        float share;  // of the new thickness, zone 2 of every segment
        uint8_t level;
    };
    // The scale runs from 0 at 30 % of the new thickness to 7 at full thickness: 0.7 gives 7 x 0.4
    // / 0.7 = 4. Below 30 % the level stays at 0.
    const Case cases[] = {{1.0f, 7}, {0.3f, 0}, {0.1f, 0}, {0.7f, 4}};
    for (const Case& c : cases) {
        for (TreadSegment& s : w.segments) s.zones[2].thickness = c.share * fresh;
        w.UpdateThermal(sw.axle, 0.01f, 1.0f, false);
        EXPECT_EQ(w.wearLevels[2], c.level) << c.share;
        // The levels are kept per zone, so wear in zone 2 leaves zone 0 at full.
        EXPECT_EQ(w.wearLevels[0], 7);
    }
    // IsWorn(percent): a level at most round((100 - percent) x 0.07), or a puncture; 100 is the puncture only.
    struct WornCase {
        uint8_t level;
        uint8_t punctured;
        int percent;
        bool worn;
    };
    // For 50 the limit is round(3.5) = 4, so level 4 is worn and 5 is not. For 99 it is
    // round(0.07) = 0, and for 0 it is 7, which even a new tyre meets. At 100 the level no longer
    // counts, so level 0 without a puncture is not worn.
    const WornCase worn[] = {
        {0, 0, 100, false}, {7, 1, 100, true}, {4, 0, 50, true}, {5, 0, 50, false},
        {7, 1, 50, true},   {7, 0, 0, true},   {0, 0, 99, true}, {1, 0, 99, false},
    };
    for (const WornCase& c : worn) {
        // The outer zones stay new, which shows that one worn zone is enough.
        w.wearLevels[0] = w.wearLevels[2] = 7;
        w.wearLevels[1] = c.level;
        w.punctured = c.punctured;
        EXPECT_EQ(w.IsWorn(c.percent), c.worn) << int(c.level) << " " << int(c.punctured) << " " << c.percent;
    }
}

TEST(TyreThermal, SegmentSwitchRoundTripIsExact) {
    SingleWheel sw;
    Wheel& w = sw.wheel;
    w.segments[0].zones[1].coreHeat *= 1.37f;
    w.segments[0].outerWallHeat *= 0.71f;
    w.segments[0].dirt = 0.05f;
    // Segment 0 now differs from the rest; its copy is the reference, since the switch spreads
    // this segment's state over all the others.
    TreadSegment first = w.segments[0];
    w.ToSingleSegment();
    // Heat is an amount and is split into sixteenths; dirt and thickness are carried over
    // undivided. Dividing by 16 just lowers a float's exponent, which is why the way back can be
    // compared without tolerance.
    EXPECT_EQ(w.segments[0].zones[1].coreHeat, first.zones[1].coreHeat / 16);
    EXPECT_EQ(w.segments[9].zones[1].coreHeat, w.segments[0].zones[1].coreHeat);
    EXPECT_EQ(w.segments[15].dirt, 0.05f);
    w.ToSixteenSegments();
    for (const TreadSegment& s : w.segments) {
        for (int z = 0; z < TreadZoneCount; ++z) {
            EXPECT_EQ(s.zones[z].coreHeat, first.zones[z].coreHeat);
            EXPECT_EQ(s.zones[z].surfaceHeat, first.zones[z].surfaceHeat);
            EXPECT_EQ(s.zones[z].thickness, first.zones[z].thickness);
        }
        EXPECT_EQ(s.innerWallHeat, first.innerWallHeat);
        EXPECT_EQ(s.outerWallHeat, first.outerWallHeat);
    }
}

TEST(WheelLifeCycle, ResetRepairAndBreak) {
    SingleWheel sw;
    Wheel& w = sw.wheel;
    w.baseGeometry = {0.7f, 1.2f, 0.1f};
    w.geometry = {0, 0, 0};
    w.bend = 0.01f;
    w.armBends[1] = 0.02f;
    w.damage[DamageSteering] = DamageBroken;
    w.punctured = 1;
    w.spinSpeed = 12;
    w.skidMarkIndex = 4;
    // Undoes the damage: bends, damage levels and the puncture are cleared, and the geometry is
    // taken back from the base geometry.
    w.Repair();
    EXPECT_EQ(w.bend, 0.0f);
    EXPECT_EQ(w.armBends[1], 0.0f);
    EXPECT_EQ(w.damage[DamageSteering], 0);
    EXPECT_EQ(w.punctured, 0);
    EXPECT_EQ(w.geometry.y, 1.2f);
    // Puts the running state back to its start. An index of -1 means no skid mark, as 0 could be a
    // real one, and the pressure becomes the same 101387 the gas law uses for the atmosphere.
    w.Reset();
    EXPECT_EQ(w.spinSpeed, 0.0f);
    EXPECT_EQ(w.skidMarkIndex, -1);
    EXPECT_FLOAT_EQ(w.angle, 3.14159265f);
    EXPECT_EQ(w.pressure, 101387.0f);
    EXPECT_EQ(w.peakSlip, 1.0f);
    // A broken wheel keeps no spring rate and no rebound damping, so its suspension no longer
    // pushes back that way.
    w.Break();
    EXPECT_EQ(w.damage[DamageBend], DamageBroken);
    EXPECT_EQ(w.springRate, 0.0f);
    EXPECT_EQ(w.reboundDamping, 0.0f);
}
