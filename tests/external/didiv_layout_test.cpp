// Programs that asked for layout loads or layout edits hear them as they apply in a headless race: the parts of a
// load with their records, the layout information after the last part, an edit with the sender's id, and a clear;
// a program's camera request moves the layout editor's camera and its report gives it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/byte_fields.h"
#include "core/command_line.h"
#include "external_fixture.h"
#include "interface/interface_controls.h"
#include "interface/screen_records.h"
#include "net/layout_packets.h"
#include "net/send_cycle.h"
#include "race/race.h"
#include "scene/editor_view.h"
#include "screens/layout_editor_screen.h"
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

// A camera request as a program sends it: 16.16 position, 16-bit angles, field of view, glide time and flags.
ClientPacket EditorCameraRequest(const FixedVec3& at, uint16_t heading, uint16_t pitch, float fov, uint16_t ms,
                                 uint16_t flags) {
    ClientPacket p(32, 0);
    p[0] = 32;
    p[1] = 9;
    PutU32(p.data() + 4, uint32_t(at.x));
    PutU32(p.data() + 8, uint32_t(at.y));
    PutU32(p.data() + 12, uint32_t(at.z));
    PutU16(p.data() + 16, heading);
    PutU16(p.data() + 18, pitch);
    p[22] = 255;  // the viewed car stays
    p[23] = 255;
    PutF32(p.data() + 24, fov);
    PutU16(p.data() + 28, ms);
    PutU16(p.data() + 30, flags);
    return p;
}

TEST_F(DiDivLayout, AProgramsCameraRequestMovesTheLayoutEditorsCamera) {
    DiDivClient program;
    ASSERT_TRUE(program.OpenUdp(gDiDiv.port));
    program.SendInit(0, 0, 0, "Camera");
    Pump(2);
    Screen* editor = CreateLayoutEditorScreen(nullptr);
    const FixedVec3 ref = gRace->slots[0].car->GetReferencePoint();
    const FixedVec3 before = gEditorView.position;

    // A free view 40 m off, a quarter turn left, looking an eighth of a turn down, gliding there in half a second.
    const FixedVec3 at = {ref.x + (40 << 16), ref.y - (25 << 16), ref.z + (15 << 16)};
    program.Send(EditorCameraRequest(at, 16384, uint16_t(-8192), 45.0f, 500, 0));
    Frame(2);
    EXPECT_EQ(gEditorView.state, CameraFree);
    EXPECT_EQ(gEditorView.position.x, at.x);
    EXPECT_EQ(gEditorView.position.y, at.y);
    EXPECT_NEAR(gEditorView.yaw, M_PI / 2, 1e-4);
    EXPECT_NEAR(gEditorView.pitch, -M_PI / 4, 1e-4);
    EXPECT_FLOAT_EQ(gEditorView.fov, 45.0f);
    FixedVec3 shown;
    FloatVec3 forward;
    float roll = 0, fov = 0;
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_GT(std::hypot((shown.x - at.x) / 65536.0, (shown.y - at.y) / 65536.0), 1.0) << "still gliding";
    EXPECT_NE(shown.x, before.x);
    Frame(50);
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_LT(std::hypot((shown.x - at.x) / 65536.0, (shown.y - at.y) / 65536.0), 0.001) << "there in half a second";
    EXPECT_NEAR(fov, 45.0f, 0.01f);

    // The program's report is the editor's camera.
    program.Send({4, 3, 9, 6});  // TINY_SCP
    ClientPacket reply;
    ASSERT_TRUE(Await(program, 9, reply));
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(int32_t(GetU32(reply.data() + 4)), at.x);
    EXPECT_EQ(int32_t(GetU32(reply.data() + 8)), at.y);
    EXPECT_NEAR(GetU16(reply.data() + 16), 16384, 1);

    // Flag 0x20: the position is beside the viewed car, which the camera then follows.
    const FixedVec3 beside = {0, -(10 << 16), 5 << 16};
    program.Send(EditorCameraRequest(beside, 0, uint16_t(-4096), 60.0f, 0, 0x20));
    Frame(2);
    EXPECT_EQ(gEditorView.state, CameraFollowing);
    const FixedVec3 now = gRace->slots[0].car->GetReferencePoint();  // the car settles on its springs meanwhile
    EXPECT_EQ(gEditorView.position.x, now.x + beside.x);
    EXPECT_EQ(gEditorView.position.y, now.y + beside.y);
    EXPECT_EQ(gEditorView.position.z, now.z + beside.z);

    CloseScreen(editor);
    LayoutEditorUpdate(editor);
    EXPECT_EQ(gEditorView.state, CameraClosed);
}

// The controls of this frame whose text is the given one.
int ControlsWithText(const char* text) {
    int n = 0;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        const int kinds[] = {KindButton, KindLabel, KindLabelLeft, KindPanelLeft, KindPanelRight, KindPanelCentre};
        if (std::find(std::begin(kinds), std::end(kinds), c.kind) == std::end(kinds)) continue;
        const char* t = c.text.Ptr<const char>();
        if (t && std::strcmp(t, text) == 0) ++n;
    }
    return n;
}

TEST_F(DiDivLayout, AProgramsButtonsShowOverTheLayoutEditorAloneWhenItsInterfaceHides) {
    DiDivClient program;
    ASSERT_TRUE(program.OpenUdp(gDiDiv.port));
    program.SendInit(0x04, 0, 0, "Buttons");  // local buttons
    Pump(2);
    const char text[] = "Lap timer";
    ClientPacket button(24, 0);  // a clickable button: 12 bytes, the text and its end, to a multiple of 4
    button[0] = 24;
    button[1] = 45;
    button[2] = 1;
    button[4] = 7;
    button[6] = 8 | 4;
    button[8] = 20, button[9] = 30, button[10] = 40, button[11] = 10;
    std::memcpy(button.data() + 12, text, sizeof text);
    program.Send(button);
    Pump(2);
    const int savedFlags = gConfig.screenFlags;
    gConfig.screenFlags = 0;
    Screen* editor = CreateLayoutEditorScreen(nullptr);
    struct Case {
        bool hidden;
        int exitButtons;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden ? "interface hidden" : "interface shown");
        gConfig.screenFlags = c.hidden ? EditorHidden : 0;
        ResetInterfaceFrame();
        LayoutEditorUpdate(editor);
        EXPECT_EQ(ControlsWithText(text), 1);
        EXPECT_EQ(ControlsWithText("exit"), c.exitButtons);
    }
    CloseScreen(editor);
    LayoutEditorUpdate(editor);
    gConfig.screenFlags = savedFlags;
}

}  // namespace
