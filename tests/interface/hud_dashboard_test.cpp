// Dashboard tables: the segment speed read-out, rev lights of the layout and rev-bar dashboards, the layout
// bytes of a definition, and the roster's dashboards as the content generator writes them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "car_definitions.h"
#include "core/car_tables.h"
#include "dash_gen.h"
#include "interface/dashboard.h"
#include "interface/dashboard_layout.h"
#include "interface/gauges.h"
#include "core/binary_stream.h"
#include "support/generated_content.h"
#include "vehicle/car_definition.h"

namespace {

TEST(HudDashboard, SegmentSpeedInTenthsCappedAt999Point9) {
    struct Case {
        float speed;
        const char* text;
    } cases[] = {{123.44f, "123.4"}, {999.95f, "999.9"}, {5000, "999.9"}, {0, "000.0"}, {-3, "000.0"}, {7.25f, "007.3"}};
    for (const Case& c : cases) {
        char t[8];
        FormatSegmentSpeed(c.speed, 1.0f, t);
        EXPECT_STREQ(t, c.text) << c.speed;
    }
}

TEST(HudDashboard, RevBarLightsFrom7700Rpm) {
    struct Case {
        float rpm;
        bool shift;
        int lit;
    } cases[] = {{7700, false, 0}, {7700.5f, false, 1}, {7899, false, 1}, {7900, false, 2},
                 {9100, false, 8}, {12000, false, 8}, {3000, true, 9}};
    for (const Case& c : cases) EXPECT_EQ(RevBarLightsLit(c.rpm, c.shift), c.lit) << c.rpm;
}

TEST(HudDashboard, RevLightRowLightsOneEvery200Rpm) {
    // Ten lights below 8000 rpm: the first comes on above 8000 - 9 x 200 - 100 = 6100 rpm.
    struct Case {
        float rpm;
        int lit;
    } cases[] = {{6100, 0}, {6101, 1}, {6300, 2}, {7899, 9}, {7900, 10}, {9000, 10}};
    for (const Case& c : cases) EXPECT_EQ(RevLightsLit(c.rpm, 8000, 10), c.lit) << c.rpm;
}

TEST(HudDashboard, LayoutBytesRoundTripAndGiveTheLightMask) {
    DashboardLayout l;
    l.type = 3;
    l.flags = 0x304;
    l.panel[2] = 10;
    l.lights[0][2] = 5;
    l.lights[4][2] = 7;
    l.lights[10][2] = 1;
    l.lights[10][3] = 1;
    l.dials[7][4] = 42;
    CarDefinition d;
    WriteDashboardLayout(l, d);
    EXPECT_EQ(d.data.size(), size_t(DashboardLayoutBytes));
    EXPECT_EQ(d.dataHead[0], 3);
    EXPECT_EQ(d.dataHead[1], DashboardLayoutBytes);
    EXPECT_EQ(d.data[0], 0x04);  // little-endian flags first
    EXPECT_EQ(d.data[1], 0x03);
    EXPECT_EQ(d.data[143], 0);   // the last dial's spare byte
    EXPECT_EQ(d.data[140], 42);  // the last dial's radius: 80 + 7 x 8 + 4
    DashboardLayout back;
    ASSERT_TRUE(ReadDashboardLayout(d, back));
    EXPECT_EQ(back.type, 3);
    EXPECT_EQ(back.flags, 0x304u);
    EXPECT_EQ(back.dials[7][4], 42);
    EXPECT_EQ(DashboardLightMask(back), (1u << 0) | (1u << 4) | (1u << 10));
    // A block of another size is no layout.
    d.data.resize(100);
    EXPECT_FALSE(ReadDashboardLayout(d, back));
    EXPECT_EQ(back.type, 0);
}

TEST(HudDashboard, RosterCarsCarryTheirDashboards) {
    std::set<int> types;
    for (int i = 0; i < CarModelCount; ++i) {
        CarDefinition d;
        MakeDashboard(CarModels[i].code, i, d);
        DashboardLayout l;
        ASSERT_TRUE(ReadDashboardLayout(d, l)) << CarModels[i].code;
        EXPECT_GE(l.type, 1);
        EXPECT_LE(l.type, 6);
        types.insert(l.type);
        // Light 11 is never lit, so no car shows it; every car has the others.
        EXPECT_EQ(DashboardLightMask(l), 0x7FFu) << CarModels[i].code;
    }
    EXPECT_EQ(types.size(), 6u);  // every dashboard type is on some roster car
    // The four cars of the dashboard colour keys use the dashboards those colours paint.
    EXPECT_EQ(DashboardTypeOf("ORB", 0), 3);
    EXPECT_EQ(DashboardTypeOf("HLN", 6), 5);
    EXPECT_EQ(DashboardTypeOf("MRS", 10), 4);
    EXPECT_EQ(DashboardTypeOf("CDM", 4), 6);
}

TEST(HudDashboard, GeneratedCarFilesCarryTheirDashboard) {
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    struct Case {
        const char* code;
        int type;
    } cases[] = {{"ORB", 3}, {"HLN", 5}, {"MRS", 4}, {"CDM", 6}};
    for (const Case& c : cases) {
        BinaryStream s;
        int version = 0;
        const std::string path = content.Root() + "/data/veh/" + c.code + ".veh";
        ASSERT_EQ(s.Open(path.c_str(), CarDefinitionId, version, CarDefinitionVersion), nullptr) << path;
        CarDefinition d;
        ASSERT_TRUE(ReadCarDefinition(s, version, false, d)) << c.code;
        DashboardLayout l;
        ASSERT_TRUE(ReadDashboardLayout(d, l)) << c.code;
        EXPECT_EQ(l.type, c.type) << c.code;
    }
}

}  // namespace
