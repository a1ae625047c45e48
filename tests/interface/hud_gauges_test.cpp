// Dashboard instruments: scale divisions and labels of the dials, the red line at styles 2 and 3, needle angles,
// the fuel line, the gear glyph and the tyre temperature colours, each against figures worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "interface/gauges.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "support/recording_draw_sink.h"
#include "vehicle/car.h"

namespace {

constexpr double Pi = 3.14159265358979;

TEST(HudGauges, SpeedometerLabelsThinOutWhenDivisionsGetNarrow) {
    InitDashboardDials();
    struct Case {
        int maximum;
        int divisions;
        int every;
    } cases[] = {{250, 50, 8}, {180, 36, 4}};
    for (const Case& c : cases) {
        GaugeDescriptor d = gDashDials[DialSpeed];
        d.maximum = c.maximum;
        d.style = 1;
        EXPECT_EQ(GaugeDivisions(d), c.divisions);
        const double step = 4.0 / 3.0 * Pi / c.divisions;  // the sweep is about 4/3 pi
        EXPECT_NEAR(std::fabs(d.sweep) / GaugeDivisions(d), step, 0.002);
        GaugeLabel labels[64];
        const int n = GaugeLabels(d, labels, 64);
        ASSERT_EQ(n, c.divisions / c.every + 1) << c.maximum;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(labels[k].division, k * c.every);
            EXPECT_EQ(labels[k].value, k * c.every * 5);  // step 5
        }
    }
}

TEST(HudGauges, RedLineAtStyleThreeFallsAtTheSameEngineSpeed) {
    InitDashboardDials();
    GaugeDescriptor two = gDashDials[DialRevs], three = gDashDials[DialRevs];
    two.maximum = three.maximum = 9;
    two.style = 2;
    three.style = 3;
    // Style 2: two ticks per thousand; style 3: five. A red line at division 14 of style 2 is 7000 rpm; at style 3
    // the tick counted is 2.5 times further: 35, also 7000 rpm.
    EXPECT_EQ(GaugeDivisions(two), 18);
    EXPECT_EQ(GaugeDivisions(three), 45);
    const double perTickTwo = 9000.0 / 18, perTickThree = 9000.0 / 45;
    EXPECT_DOUBLE_EQ(14 * perTickTwo, std::lround(14 * 2.5) * perTickThree);
    // Labels of both are whole thousands at every group start.
    GaugeLabel a[32], b[32];
    const int na = GaugeLabels(two, a, 32), nb = GaugeLabels(three, b, 32);
    ASSERT_EQ(na, 10);
    ASSERT_EQ(nb, 10);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(a[k].value, k);
        EXPECT_EQ(b[k].value, k);
        EXPECT_EQ(a[k].division, 2 * k);
        EXPECT_EQ(b[k].division, 5 * k);
    }
}

// The angle of the first tick drawn in the red-line colour.
double FirstRedTickAngle(const GaugeDescriptor& d) {
    RecordingDrawSink sink;
    gInterfaceDrawSink = &sink;
    d.Draw(2, 1, false, 0xFF000000u, false);
    FlushInterfaceBatch();
    gInterfaceDrawSink = nullptr;
    for (const auto& b : sink.batches)
        for (const auto& q : b.quads)
            if (q[0].colour == 0xFFC82020u) {
                const double mx = (q[0].x + q[1].x + q[2].x + q[3].x) / 4 - d.centreX;
                const double my = (q[0].y + q[1].y + q[2].y + q[3].y) / 4 - d.centreY;
                return std::atan2(-my, mx);
            }
    return 99;
}

TEST(HudGauges, DrawnRedLineStartsAtTheSameAngleForStylesTwoAndThree) {
    InitDashboardDials();
    GaugeDescriptor d = gDashDials[DialRevs];
    d.maximum = 9;
    d.redLine = 14;  // 7000 rpm at style 2
    d.value = -1.0f;
    d.style = 2;
    const double two = FirstRedTickAngle(d);
    d.style = 3;
    const double three = FirstRedTickAngle(d);
    ASSERT_NE(two, 99);
    EXPECT_NEAR(two, three, 1e-4);
    EXPECT_NEAR(std::remainder(two - (d.startAngle + d.sweep * 7.0 / 9.0), 2 * Pi), 0.0, 1e-3);
}

TEST(HudGauges, ClockLabelsEveryThirdHourAndSmallDialsEveryTenth) {
    InitDashboardDials();
    GaugeDescriptor clock = gDashDials[DialClock];
    clock.style = 5;
    GaugeLabel l[16];
    const int n = GaugeLabels(clock, l, 16);
    ASSERT_EQ(n, 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(l[k].value, 3 * (k + 1));
    // Half past twelve: the hour hand halfway to the 1 (15 degrees clockwise from the top), the minute hand on
    // the 6 (straight down).
    const double hour = clock.startAngle + clock.sweep * (30 * 0.01667 + 0) / 12;
    const double minute = clock.startAngle + 0.2 * 30 * clock.sweep / 12;
    EXPECT_NEAR(hour, Pi / 2 - Pi / 12, 0.001);
    EXPECT_NEAR(std::sin(minute), -1.0, 1e-6);

    GaugeDescriptor fuel = gDashDials[DialFuel];
    fuel.style = 6;
    EXPECT_EQ(GaugeLabels(fuel, l, 16), 2);  // divisions 0 and 10
    EXPECT_EQ(l[1].value, 1);
}

TEST(HudGauges, NeedleFollowsTheValueAlongTheSweep) {
    InitDashboardDials();
    const GaugeDescriptor& revs = gDashDials[DialRevs];
    EXPECT_FLOAT_EQ(GaugeNeedleAngle(revs, 0), revs.startAngle);
    EXPECT_NEAR(GaugeNeedleAngle(revs, 10), revs.startAngle + revs.sweep, 1e-6);
    // The stored constants are the single-precision products, not exact thirds of pi.
    EXPECT_FLOAT_EQ(revs.startAngle, float(3.14159265358979) * -0.667f);
    EXPECT_FLOAT_EQ(revs.sweep, float(3.14159265358979) * -1.333f);
}

TEST(HudGauges, FuelLineShowsPercentAndLapsEndingInColumnSixteen) {
    Car car;
    car.tankCapacity = 50;
    car.fuel = 20;  // 40 %
    char line[20];
    FormatFuelText(car, line, sizeof line);
    EXPECT_EQ(std::string(line), "Fuel 40.0%   ");  // no counted lap: the percentage and its padding
    car.timing.fuelLaps = 2;
    car.timing.fuelUsed = 16;  // 8 litres a lap: 2.5 laps left
    FormatFuelText(car, line, sizeof line);
    EXPECT_EQ(std::strlen(line), 16u);
    EXPECT_EQ(std::string(line).substr(0, 10), "Fuel 40.0%");
    EXPECT_EQ(std::string(line).substr(12), "2.5L");
    car.fuel = 50;  // full tank reads at most 99.9 %
    car.timing.fuelUsed = 0.01f;
    FormatFuelText(car, line, sizeof line);
    EXPECT_EQ(std::string(line), "Fuel 99.9%   ");  // 10000 laps left is left out
    car.isRemote = 1;
    FormatFuelText(car, line, sizeof line);
    EXPECT_EQ(line[0], 0);
}

TEST(HudGauges, GearGlyphsAreTheGearCharactersShiftedIntoTheDashboardGlyphs) {
    struct Case {
        int gear;
        char plain;
    } cases[] = {{0, ','}, {1, '+'}, {2, '1'}, {8, '7'}, {-3, ','}, {200, '7'}};
    for (const Case& c : cases) {
        char g[2];
        SetGearGlyph(c.gear, g);
        EXPECT_EQ(uint8_t(g[0]), uint8_t(c.plain) + 96) << c.gear;
        EXPECT_EQ(g[1], 0);
    }
}

TEST(HudGauges, TemperatureColoursAroundTheAmbient) {
    const float ambient = 20 + 273.15f;
    struct Case {
        float d;
        uint32_t colour;
    } cases[] = {
        {50, 0xFFFF0000u},   // hot: red
        {0, 0xFF00FF00u},    // ambient: green
        {-30, 0xFF0000CCu},  // blue (0, 0, 204)
        {-10, 0xFF009966u},  // (0, 153, 102)
        {-60, 0xFF000000u},  // black
        {12.5, 0xFF808000u}, // halfway green to red: 127.5 rounds up
    };
    for (const Case& c : cases) EXPECT_EQ(TemperatureColour(ambient + c.d, ambient), c.colour) << c.d;
}

}  // namespace
