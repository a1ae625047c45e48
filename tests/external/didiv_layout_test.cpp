// Programs that asked for layout loads or layout edits hear them as they apply in a headless race: the parts of a
// load with their records, the layout information after the last part, an edit with the sender's id, and a clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/command_line.h"
#include "external_fixture.h"
#include "net/layout_packets.h"
#include "net/send_cycle.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

GeneratedContent gContent;

class DiDivLayout : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_TRUE(gContent.Ok());
        harness = std::make_unique<HeadlessRace>(gContent.Root());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.worldName = "Quarrymere";
        std::string error;
        ASSERT_TRUE(harness->Start(setup, error)) << error;
        ASSERT_TRUE(Open());
        std::snprintf(gHostOptions.lytSaveTemplate, sizeof gHostOptions.lytSaveTemplate, "%s/%%s.lyt",
                      layouts.Path().c_str());
    }
    void TearDown() override {
        ResetExternal();
        harness.reset();
        ResetLayoutSession();
        ResetHostOptions();
        ExternalTest::TearDown();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clockMs += 10;
            harness->Frame();
            Pump();
        }
    }
    // Every packet of a type the client got, in order.
    static std::vector<ClientPacket> All(DiDivClient& c, uint8_t type) {
        std::vector<ClientPacket> out;
        ClientPacket p;
        while (c.Take(type, p)) out.push_back(p);
        return out;
    }
    // A cone `ahead` metres in front of the car, as file and packets carry it.
    LayoutObjectRecord Cone(double ahead) const {
        const Car& car = *gRace->slots[0].car;
        const double h = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
        LayoutObjectRecord r;
        r.x = int16_t(std::lround((car.position.x / 65536.0 - std::sin(h) * ahead) * 16));
        r.y = int16_t(std::lround((car.position.y / 65536.0 + std::cos(h) * ahead) * 16));
        r.z = int8_t(car.position.z >> 14);
        r.index = 20;
        r.heading = 128;
        return r;
    }

    std::unique_ptr<HeadlessRace> harness;
    TempDir layouts;
};

TEST_F(DiDivLayout, LoadsGoToLoadListenersEditsToEditListeners) {
    DiDivClient loads, edits;
    ASSERT_TRUE(loads.OpenUdp(gDiDiv.port));
    ASSERT_TRUE(edits.OpenUdp(gDiDiv.port));
    loads.SendInit(0x200, 0, 0, "Loads");
    edits.SendInit(0x400, 0, 0, "Edits");
    Frame(3);
    All(loads, 43);
    All(edits, 43);

    // A layout of two cones, read from its file in one part.
    const LayoutObjectRecord a = Cone(30), b = Cone(40);
    std::vector<uint8_t> file = {'Q', 'Z', 'T', 'L', 'Y', 'T', 0, 251, 2, 0, 1, 3};
    uint8_t bytes[8];
    for (const LayoutObjectRecord& r : {a, b}) {
        r.ToBytes(bytes);
        file.insert(file.end(), bytes, bytes + 8);
    }
    {
        std::FILE* f = std::fopen(layouts.File("QU1_two.lyt").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(LoadLayoutForSession("QU1_two"), 2);
    Frame(5);
    ASSERT_EQ(harness->world()->layoutObjectCount, 2);

    const std::vector<ClientPacket> loadParts = All(loads, 54);
    ASSERT_EQ(loadParts.size(), 1u);
    const ClientPacket& part = loadParts[0];
    ASSERT_EQ(part.size(), 24u);
    EXPECT_EQ(part[3], 2);  // records
    EXPECT_EQ(part[5], 0);  // a part of a load
    EXPECT_EQ(part[6] & 1, 1);  // the last part
    EXPECT_TRUE(std::equal(file.begin() + 12, file.end(), part.begin() + 8));
    // The clear that opens the load is an edit: only the edit listener hears it, and both hear the clear notice.
    const std::vector<ClientPacket> editsOfLoad = All(edits, 54);
    ASSERT_EQ(editsOfLoad.size(), 1u);
    EXPECT_EQ(editsOfLoad[0][5], 3);
    ClientPacket tiny;
    EXPECT_TRUE(loads.Take(3, tiny, 21));
    EXPECT_TRUE(edits.Take(3, tiny, 21));
    // After the last part, the layout information: no route, two objects, the name.
    ClientPacket info;
    ASSERT_TRUE(loads.Take(43, info));
    EXPECT_EQ(info[4], 0);
    EXPECT_EQ(ReadU16(info, 6), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 8), "QU1_two");

    // An edit of this machine (connection 0) adding one cone.
    uint8_t add[12] = {46, 1, 0, 1};
    Cone(50).ToBytes(add + 4);
    ASSERT_TRUE(QueueLayoutPacket(add));
    Frame(3);
    EXPECT_TRUE(All(loads, 54).empty());
    const std::vector<ClientPacket> added = All(edits, 54);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].size(), 16u);
    EXPECT_EQ(added[0][3], 1);
    EXPECT_EQ(added[0][4], 0);  // the host's connection id
    EXPECT_EQ(added[0][5], 1);
    EXPECT_TRUE(std::equal(add + 4, add + 12, added[0].begin() + 8));
}

}  // namespace
