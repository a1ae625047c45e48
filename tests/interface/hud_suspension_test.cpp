// The suspension diagram and the wheel panels: read-outs and member positions against the geometry of arms laid
// out here (a parallel double wishbone and an inclined strut), the thick line's quads, the tread segment shown,
// the tyre panel's temperatures from heat, and the suspension panel's bars and warning flash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/main_loop.h"
#include "interface/hud.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/suspension_diagram.h"
#include "interface/text_draw.h"
#include "interface/wheel_panels.h"
#include "support/car_fixtures.h"
#include "support/recording_draw_sink.h"
#include "support/suspension_fixture.h"
#include "vehicle/car.h"

namespace {

constexpr double Deg = 180.0 / 3.14159265358979;
constexpr float Radius = 0.31f;  // the fixture's tyre radius
constexpr float Offset = ArmFixtureHubOffset;

class SuspensionDiagramTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMainLoop.aspect = 4.0f / 3.0f;
        ResetTextState();
        gInterfaceDrawSink = &sink;
        car = std::make_unique<Car>();
        BuildTestCar(*car);
        MakeArmSuspension(*car);
        setup = *car->setup;
        car->ApplySetup(setup, 0, false);
        car->orientation = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        // The contact points (0.14 - 0.31 below the position) stand on the ground at z = 0.
        car->position = {0, 0, int32_t(std::lround((Radius - 0.14f) * 65536))};
    }
    void TearDown() override {
        gInterfaceDrawSink = nullptr;
        FlushInterfaceBatch();
    }
    void SetCamber(int byte) {
        for (SetupAxle& a : setup.axles) a.camberLeft = a.camberRight = uint8_t(byte);
        car->ApplySetup(setup, 0, false);
    }

    RecordingDrawSink sink;
    std::unique_ptr<Car> car;
    CarSetup setup{};
};

TEST_F(SuspensionDiagramTest, ReadoutsFollowTheArmGeometryAndTheCamberSetting) {
    struct Case {
        int camberByte;
    } cases[] = {{45}, {65}, {25}};
    for (const Case& c : cases) {
        SetCamber(c.camberByte);
        const double delta = (c.camberByte - 45) * car->camberRange / 45.0;  // rad, top outward positive
        const SuspensionDiagram d = ComputeSuspensionDiagram(*car, 1, -0.2f, -0.96f, 0.9f, 0.66f);
        ASSERT_EQ(d.sideCount, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(d.sides[k].camber, delta * Deg, 1e-3) << c.camberByte << " side " << k;
            // A vertical upright across the car: no inclination; its lean back (the setup's) is the caster; the
            // contact sits outboard of it by the hub offset, less what the tilted wheel plane brings in.
            EXPECT_NEAR(d.sides[k].inclination, 0, 1e-4);
            EXPECT_NEAR(d.sides[k].caster, car->axles[1].uprightLean * Deg, 1e-3);
            EXPECT_NEAR(d.sides[k].scrub, Offset * std::cos(delta) - Radius * std::sin(delta), 1e-4);
        }
        EXPECT_NEAR(d.track, 2 * (0.70 + Offset * std::cos(delta) - Radius * std::sin(delta)), 1e-4);
        char want[32];
        std::snprintf(want, sizeof want, "Camber : %+.2f", delta * Deg);
        EXPECT_STREQ(d.readouts[0][0], want);
        EXPECT_STREQ(d.readouts[1][0], want);
        EXPECT_STREQ(d.caption, "FRONT : Double Wishbone");
    }
}

TEST_F(SuspensionDiagramTest, StrutReadsTheInclinationAndCasterOfItsMount) {
    const SuspensionDiagram d = ComputeSuspensionDiagram(*car, 0, -0.2f, -0.28f, 0.9f, 0.66f);
    ASSERT_EQ(d.sideCount, 2);
    EXPECT_STREQ(d.caption, "REAR : MacPherson Strut");
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(d.sides[k].inclination, std::atan(0.1 / 0.6) * Deg, 1e-3);
        EXPECT_NEAR(d.sides[k].caster, std::atan(0.05 / 0.6) * Deg, 1e-3);
    }
    char want[32];
    std::snprintf(want, sizeof want, "Inclination : %.2f", std::atan(0.1 / 0.6) * Deg);
    EXPECT_STREQ(d.readouts[1][1], want);
    // Three members and three joint dots per strut, plus its steering axis.
    int red = 0, yellow = 0;
    for (const DiagramLine& l : d.lines) {
        red += l.colour == DiagramRed;
        yellow += l.colour == DiagramYellow;
    }
    EXPECT_EQ(red, 2);
    EXPECT_EQ(yellow, 2);
    EXPECT_EQ(d.dots.size(), 2u * 3 * 2);
}

TEST_F(SuspensionDiagramTest, MembersAreTheGeometryScaledIntoTheBoxAndMoveWithTheSuspension) {
    const float x = -0.2f, y = -0.96f, w = 0.9f, h = 0.66f;
    const float aspect = 4.0f / 3.0f;
    const float s = w * 0.4f / 0.70f;  // half track 0.70
    const float ox = x + w / 2;
    // The ground below the contact points is drawn at 90 % of the box.
    const float groundY = y + h * 0.9f;
    auto screenY = [&](double z) { return groundY - s * aspect * (z - (0.14 - Radius)); };
    SuspensionDiagram d = ComputeSuspensionDiagram(*car, 1, x, y, w, h);
    ASSERT_FALSE(d.lines.empty());
    const DiagramLine& arm = d.lines[0];  // the left wheel's lower arm, inner pivot to ball joint
    EXPECT_EQ(arm.colour, DiagramRed);
    EXPECT_NEAR(arm.x0, ox - s * 0.25f, 1e-5);
    EXPECT_NEAR(arm.x1, ox - s * 0.70f, 1e-5);
    EXPECT_NEAR(arm.y0, screenY(0), 1e-4);
    EXPECT_NEAR(arm.y1, screenY(0), 1e-4);
    EXPECT_NEAR(arm.halfWidth, w * 0.007f, 1e-7);
    // Compressed by 45 mm the arm turns by 0.1 rad about its pivot, in this very call.
    car->wheels[2].compression = 0.045f;
    d = ComputeSuspensionDiagram(*car, 1, x, y, w, h);
    EXPECT_NEAR(d.lines[0].x1, ox - s * (0.25 + 0.45 * std::cos(0.1)), 1e-4);
    EXPECT_NEAR(d.lines[0].y1, screenY(0.45 * std::sin(0.1)), 1e-4);
    // Drawn: one panel, then three quads per line and one per dot and contact triangle, in the disc batch.
    sink.batches.clear();
    DrawSuspensionDiagram(*car, 1, x, y, w, h);
    size_t quads = 0;  // of the last disc batch (the panel behind has its own)
    for (const RecordedInterfaceBatch& b : sink.batches)
        if (b.textureState == TexturePanel) quads = b.quads.size();
    EXPECT_EQ(quads, d.lines.size() * 3 + d.dots.size() / 2 + d.contacts.size());
}

TEST_F(SuspensionDiagramTest, EdgeCases) {
    // Not simulated here: members only; no tyre, contact, read-outs or track.
    car->isRemote = 1;
    SuspensionDiagram d = ComputeSuspensionDiagram(*car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    EXPECT_EQ(d.sideCount, 2);
    EXPECT_TRUE(d.contacts.empty());
    EXPECT_EQ(d.readouts[0][0][0], 0);
    EXPECT_EQ(d.trackText[0], 0);
    for (const DiagramLine& l : d.lines) {
        EXPECT_NE(l.colour, DiagramLightGrey);
        EXPECT_NE(l.colour, DiagramTeal);
    }
    car->isRemote = 0;
    d = ComputeSuspensionDiagram(*car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    EXPECT_EQ(d.contacts.size(), 2u);
    EXPECT_STRNE(d.trackText, "");

    // A front fork: one wheel on the axle, one side and no track width.
    car->wheelCount = 3;
    car->wheels[2].side = 0;
    car->wheels[2].suspensionType = 2;
    d = ComputeSuspensionDiagram(*car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    EXPECT_EQ(d.sideCount, 1);
    EXPECT_EQ(d.trackText[0], 0);
    EXPECT_STREQ(d.caption, "FRONT : Front Fork");
    // A wheel type without arms draws no members and no steering axis.
    for (const DiagramLine& l : d.lines) {
        EXPECT_NE(l.colour, DiagramRed);
        EXPECT_NE(l.colour, DiagramBlue);
    }
}

TEST(ThickLine, CapsBodyAndPerpendicularFollowTheAspect) {
    RecordingDrawSink sink;
    gInterfaceDrawSink = &sink;
    sink.BeginBatch(TexturePanel);
    struct Case {
        float x1, y1;
        // expected start-cap start, perpendicular
        float capX, capY, px, py;
    } cases[] = {
        {0.1f, 0, -0.01f, 0, 0, 0.02f},  // horizontal: caps along x, thickness grows with the aspect
        {0, 0.1f, 0, -0.02f, -0.01f, 0},  // vertical: caps grow with the aspect, thickness does not
    };
    for (const Case& c : cases) {
        sink.open.quads.clear();
        DrawThickLine(0.01f, 2.0f, 0, 0, c.x1, c.y1, 0xFF123456u);
        ASSERT_EQ(sink.open.quads.size(), 3u);
        const auto& cap = sink.open.quads[0];
        EXPECT_NEAR(cap[0].x, c.capX - c.px, 1e-6);
        EXPECT_NEAR(cap[0].y, c.capY - c.py, 1e-6);
        EXPECT_NEAR(cap[3].x, c.capX + c.px, 1e-6);
        EXPECT_NEAR(cap[3].y, c.capY + c.py, 1e-6);
        const float us[3][2] = {{0, 0.5f}, {0.5f, 0.5f}, {0.5f, 1}};
        for (int k = 0; k < 3; ++k) {
            const auto& q = sink.open.quads[size_t(k)];
            EXPECT_FLOAT_EQ(q[0].u, us[k][0]);
            EXPECT_FLOAT_EQ(q[1].u, us[k][1]);
            EXPECT_FLOAT_EQ(q[0].v, 0);
            EXPECT_FLOAT_EQ(q[3].v, 1);
            EXPECT_EQ(q[2].colour, 0xFF123456u);
        }
        // The end cap ends half a width (scaled like the cap) past the line's end.
        EXPECT_NEAR(sink.open.quads[2][1].x, c.x1 - c.capX - c.px, 1e-6);
        EXPECT_NEAR(sink.open.quads[2][1].y, c.y1 - c.capY - c.py, 1e-6);
    }
    gInterfaceDrawSink = nullptr;
}

TEST(WheelPanels, ShownSegmentAndTemperatureLimits) {
    constexpr double Pi = 3.14159265358979;
    struct Case {
        double angle;
        bool local;
        int segment;
    } cases[] = {{0, true, 8},           {2 * Pi, true, 8},       {Pi / 8, true, 9},  {-Pi / 8, true, 7},
                 {-3 * Pi, true, 0},     {1.5 * Pi, true, 4},     {1.0, false, 0},    {-20.0, true, 5}};
    for (const Case& c : cases) {
        // Sixteenths of a turn, to the nearest, less eight, wrapped into 0..15.
        EXPECT_EQ(ShownTreadSegment(float(c.angle), c.local), c.segment) << c.angle;
    }
    EXPECT_FLOAT_EQ(PanelCelsius(1300 + 273.15f), 999);
    EXPECT_FLOAT_EQ(PanelCelsius(-150 + 273.15f), -99);
    EXPECT_NEAR(PanelCelsius(373.15f), 100, 1e-4);
}

class WheelPanelTest : public SuspensionDiagramTest {
protected:
    // Heat that gives a tread zone of the wheel this temperature: volume x 2000 x 910 J/(m^3 K).
    void SetZoneTemperature(Wheel& w, int segment, int zone, double celsius) {
        TreadZone& z = w.segments[segment].zones[zone];
        const Axle& axle = car->axles[w.axleIndex == 1 ? 1 : 0];
        z.coreHeat = float((celsius + 273.15) * z.thickness * axle.heatWidth * 2000.0 * 910.0);
    }
};

TEST_F(WheelPanelTest, TyrePanelShowsTheShownSegmentsTemperaturesLoadsAndActivity) {
    Wheel& w = car->wheels[3];  // right front
    w.angle = 0;                // segment 8
    const double temps[3] = {80, 95, 110};
    for (int z = 0; z < 3; ++z) SetZoneTemperature(w, 8, z, temps[z]);
    for (int z = 0; z < 3; ++z) SetZoneTemperature(w, 0, z, 30);
    const float reference = car->mass * 9.81f / 4;
    w.zoneLoads[0] = 0.1f * reference;
    w.zoneLoads[1] = 0.2f * reference;
    w.zoneLoads[2] = 2.0f * reference;
    TyrePanel p = ComputeTyrePanel(1.0f, *car, 3, false, false);
    EXPECT_FLOAT_EQ(p.x, 0.88f);
    EXPECT_FLOAT_EQ(p.y, 1.0f - 0.08f - 0.18f);
    EXPECT_EQ(p.segment, 8);
    EXPECT_STREQ(p.temperatures[0], "80");
    EXPECT_STREQ(p.temperatures[1], "95");
    EXPECT_STREQ(p.temperatures[2], "110");
    EXPECT_NEAR(p.loadBars[0], 0.0108f, 1e-6);
    EXPECT_NEAR(p.loadBars[1], 0.0216f, 1e-6);
    EXPECT_NEAR(p.loadBars[2], 0.036f, 1e-6);  // capped
    EXPECT_EQ(p.overrideColour, 0u);
    EXPECT_EQ(p.tractionBar, 0);
    // Traction control acting: yellow over everything and a bar of its activity; ABS wins over it.
    car->drivetrain.extraBrake[3] = 60;
    p = ComputeTyrePanel(1.0f, *car, 3, false, false);
    EXPECT_EQ(p.overrideColour, 0xFFE0E000u);
    EXPECT_EQ(p.zoneColours[1], 0xFFE0E000u);
    EXPECT_NEAR(p.tractionBar, 60 * 0.01f * 0.152f, 1e-6);
    car->drivetrain.absRelease[3] = 100;
    EXPECT_EQ(ComputeTyrePanel(1.0f, *car, 3, false, false).overrideColour, 0xFFE07000u);

    // Not simulated here: segment 0 whatever the angle, and no loads or temperatures.
    car->drivetrain.extraBrake[3] = car->drivetrain.absRelease[3] = 0;
    car->isRemote = 1;
    w.angle = 2.0f;
    p = ComputeTyrePanel(1.0f, *car, 3, false, false);
    EXPECT_EQ(p.segment, 0);
    EXPECT_EQ(p.temperatures[0][0], 0);
    EXPECT_EQ(p.loadBars[2], 0);
    // The cross-section of segment 0 is still coloured: 30 C against the 20 C ambient.
    EXPECT_EQ(p.zoneColours[0], 0xFF669900u);  // 10 K above: 0.4 of the way from green to red
}

TEST_F(WheelPanelTest, PanelCentresFollowTheWheelsPlaces) {
    struct Case {
        int wheel;
        bool narrow, inset;
        float x, y;
    } cases[] = {{0, false, false, -0.88f, 0.92f}, {1, false, false, 0.88f, 0.92f}, {2, false, false, -0.88f, 0.74f},
                 {3, true, false, 0.48f, 0.74f},   {3, false, true, 0.8f, 0.74f}};
    for (const Case& c : cases) {
        float x, y;
        WheelPanelCentre(car->wheels[c.wheel], 1.0f, c.narrow, c.inset, x, y);
        EXPECT_NEAR(x, c.x, 1e-6) << c.wheel;
        EXPECT_NEAR(y, c.y, 1e-6) << c.wheel;
    }
}

TEST_F(WheelPanelTest, SuspensionBarsFillByDamageAndFlashOnceWhenItGrows) {
    ResetSuspensionWarnings();
    Wheel& w = car->wheels[3];  // right front, double wishbone
    const float armLimit = 0.333f * 0.45f;
    w.armBends[0] = 0.5f * armLimit;
    w.damage[DamageFirstArm] = DamageBent;
    w.bend = 0.5f * 0.03f * Radius;
    w.damage[DamageBend] = DamageBent;
    SuspensionPanel p = ComputeSuspensionPanel(1.0f, *car, 3, false, false);
    EXPECT_EQ(p.states[0], 1);
    EXPECT_EQ(p.states[2], 1);  // first sight: present, no flash
    EXPECT_EQ(p.states[1], 0);
    EXPECT_EQ(p.states[3], 0);
    // Half the limit: the bars are filled to their middle.
    EXPECT_NEAR(p.bars[0].split, p.y, 1e-6);
    EXPECT_NEAR(p.bars[0].x0 + 0.008f, p.x - 0.1f, 1e-6);  // towards the middle of the screen
    EXPECT_NEAR(p.bars[2].split, p.x, 1e-6);
    EXPECT_NEAR(p.bars[1].split, p.x, 1e-6);  // no toe damage: nothing filled
    EXPECT_TRUE(p.bars[3].shown);
    EXPECT_EQ(p.bars[2].unfilled, 0xFF808080u);
    EXPECT_EQ(p.bars[2].filled, 0xFFFF8000u);

    // The arm bends further: yellow for one frame, then grey again.
    w.armBends[0] = 0.75f * armLimit;
    sink.batches.clear();
    DrawSuspensionPanel(1.0f, *car, 3, false, false);
    auto hasColour = [&](uint32_t colour) {
        for (const RecordedInterfaceBatch& b : sink.batches)
            for (const auto& q : b.quads)
                if (q[0].colour == colour) return true;
        return false;
    };
    EXPECT_TRUE(hasColour(0xFFFFFF00u));
    sink.batches.clear();
    DrawSuspensionPanel(1.0f, *car, 3, false, false);
    EXPECT_FALSE(hasColour(0xFFFFFF00u));
    p = ComputeSuspensionPanel(1.0f, *car, 3, false, false);
    EXPECT_EQ(p.states[2], 1);
    EXPECT_NEAR(p.bars[2].split, p.x - 0.06f + 0.75f * 0.12f, 1e-6);

    // Broken: red; a left wheel fills from the right.
    w.damage[DamageFirstArm] = DamageBroken;
    p = ComputeSuspensionPanel(1.0f, *car, 3, false, false);
    EXPECT_EQ(p.states[2], 3);
    EXPECT_EQ(p.bars[2].filled, 0xFFFF0000u);
    Wheel& left = car->wheels[2];
    left.armBends[0] = 0.25f * armLimit;
    left.damage[DamageFirstArm] = DamageBent;
    p = ComputeSuspensionPanel(1.0f, *car, 2, false, false);
    EXPECT_NEAR(p.bars[2].split, p.x + 0.06f - 0.25f * 0.12f, 1e-6);
    // A strut has no upper arm; a slider has neither arm.
    EXPECT_FALSE(ComputeSuspensionPanel(1.0f, *car, 0, false, false).bars[3].shown);
    EXPECT_TRUE(ComputeSuspensionPanel(1.0f, *car, 0, false, false).bars[2].shown);
    car->wheels[0].suspensionType = 1;
    EXPECT_FALSE(ComputeSuspensionPanel(1.0f, *car, 0, false, false).bars[2].shown);
}

}  // namespace
