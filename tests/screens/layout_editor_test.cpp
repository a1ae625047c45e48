// The layout editor over a headless race: the pointer is a ray straight down onto chosen points of the track, keys
// go through the editor's own key callback, and the edits reach the world through the race's packet ring. A course
// built by editing is saved and loaded into a fresh session; the refusals (a track without layouts, the object
// and circle limits, a damaged file), the group move and the stored views; the camera's height floor, following a
// car, orbiting, double clicks and the glide of a recalled view, measured against the geometry of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "interface/dialogs.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "net/layout_packets.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_votes.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/editor_view.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"
#include "screens/layout_editor_screen.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "support/recording_draw_sink.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

GeneratedContent gContent;

// The pointer: a ray straight down onto a point.
class DownRay final : public PickView {
public:
    bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& view, float& scale) override {
        direction = {0, 0, -65536};
        camera = at;
        view = {0, 0, -1};
        scale = 1.0f;
        return true;
    }
    FixedVec3 at{0, 0, 0};
};

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> gLines;
void RecordLine(MessageKind, const char* text) { gLines.emplace_back(text); }

// A notice goes to the message list, other lines through the message sink.
bool Said(const char* text) {
    for (const std::string& l : gLines)
        if (l.find(text) != std::string::npos) return true;
    for (const MessageLine& l : gMessages.lines)
        if (l.Used() && std::strstr(l.text, text)) return true;
    return false;
}

// The control of this frame whose text is the given one, or none.
const InterfaceControl* ControlWithText(const char* text) {
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        // Only buttons and labels carry a text in that word.
        if (c.kind != KindButton && c.kind != KindLabel && c.kind != KindLabelLeft && c.kind != KindLabelRight) continue;
        const char* t = c.text.Ptr<const char>();
        if (t && std::strcmp(t, text) == 0) return &c;
    }
    return nullptr;
}

double Metres(int32_t v) { return v / 65536.0; }
int FirstLayoutIndexOf(const World& w) { return int(w.objects.size()) - w.layoutObjectCount; }
double Metres3(const FixedVec3& a, const FixedVec3& b) {
    return std::sqrt(std::pow(Metres(a.x - b.x), 2) + std::pow(Metres(a.y - b.y), 2) + std::pow(Metres(a.z - b.z), 2));
}

// The back buffer's size for the mouse's pixel rates, put back afterwards.
class ScreenSize {
public:
    ScreenSize(uint32_t w, uint32_t h)
        : w_(gDeviceState.present.backBufferWidth), h_(gDeviceState.present.backBufferHeight) {
        gDeviceState.present.backBufferWidth = w;
        gDeviceState.present.backBufferHeight = h;
    }
    ~ScreenSize() {
        gDeviceState.present.backBufferWidth = w_;
        gDeviceState.present.backBufferHeight = h_;
    }

private:
    uint32_t w_, h_;
};

class LayoutEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        std::snprintf(gHostOptions.lytSaveTemplate, sizeof gHostOptions.lytSaveTemplate, "%s/%%s.lyt",
                      layouts.Path().c_str());
        ASSERT_TRUE(StartSession());
        gConfig.screenFlags = EditorPanelOpen;
        gLayoutEdit = LayoutEditState{};
        for (StoredView& v : gStoredViews.slots) v = StoredView{};
    }
    void TearDown() override {
        CloseEditor();
        screen.reset();
        race.reset();
        gInterfaceServices.playInterfaceSound = nullptr;
        gMessageSink = nullptr;
        ResetLayoutSession();
        ResetHostOptions();
        gMainWindow.ctrlHeld = gMainWindow.shiftHeld = 0;
        gMainWindow.arrowUp = gMainWindow.arrowDown = 0;
        gMainWindow.keys = KeyStateTable{};
        gMainWindow.screenX = gMainWindow.screenY = 0;
        gSessionDisplay.viewClick = 0;
        gConfig.screenFlags = 0;
    }
    bool StartSession() {
        CloseEditor();
        race.reset();
        race = std::make_unique<HeadlessRace>(gContent.Root());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.worldName = "Quarrymere";
        std::string error;
        if (!race->Start(setup, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        ResetMessageList();
        gLines.clear();
        gMessageSink = RecordLine;
        sounds.clear();
        gInterfaceServices.playInterfaceSound = [this](int n) { sounds.push_back(n); };
        Frames(3);
        return true;
    }
    LayoutEditorScreen& OpenEditor() {
        editor = CreateLayoutEditorScreen(nullptr);
        World& w = *race->world();
        w.pickView = &ray;
        return *reinterpret_cast<LayoutEditorScreen*>(editor);
    }
    void CloseEditor() {
        if (!editor) return;
        CloseScreen(editor);
        LayoutEditorUpdate(editor);
        editor = nullptr;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) race->Frame();
    }
    // Aims the pointer `ahead` metres in front of the car and `aside` to its right, from 30 m up.
    void Aim(double ahead, double aside = 0) {
        const Car& car = *gRace->slots[0].car;
        const double h = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
        const double x = car.position.x / 65536.0 - std::sin(h) * ahead + std::cos(h) * aside;
        const double y = car.position.y / 65536.0 + std::cos(h) * ahead + std::sin(h) * aside;
        ray.at = {int32_t(x * 65536), int32_t(y * 65536), car.position.z + (30 << 16)};
    }
    // One frame of the editor, as the game's frame runs it: the interface of the frame, then its update.
    void EditorFrame() {
        ResetInterfaceFrame();
        LayoutEditorUpdate(editor);
    }
    // A key pressed and let go between two frames: the key callback sees it, the editor's next frame acts.
    void Key(int key) {
        LayoutEditorKey(editor, key);
        EditorFrame();
        Frames(2);
    }
    // The camera `ahead` metres along the car's direction (behind when negative) and `up` above it, turned the
    // car's way and pitched; the picture is there at once.
    void PlaceCamera(double ahead, double up, double pitch) {
        const Car& car = *gRace->slots[0].car;
        const FixedVec3 ref = car.GetReferencePoint();
        const double h = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
        gEditorView.position = {ref.x + int32_t(-std::sin(h) * ahead * 65536),
                                ref.y + int32_t(std::cos(h) * ahead * 65536), ref.z + int32_t(up * 65536)};
        gEditorView.yaw = float(h);
        gEditorView.pitch = float(pitch);
        gEditorView.roll = 0;
        ResetEditorGlide(gEditorView, nullptr);
    }
    // How far a point lies along the camera's view direction, as a share of its distance (the cosine).
    static double Along(const FixedVec3& p) {
        const FloatVec3 f = EditorViewForward(gEditorView);
        const double d[3] = {Metres(p.x - gEditorView.position.x), Metres(p.y - gEditorView.position.y),
                             Metres(p.z - gEditorView.position.z)};
        return (d[0] * f.x + d[1] * f.y + d[2] * f.z) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // The shown camera `up` metres above a point, looking down on it, its top edge towards the car's heading, drawing into a
    // 640 x 480 back buffer with a 60 degree field of view; what the frame lays out goes through it.
    void LookDownFrom(const FixedVec3& point, double up) {
        screen = std::make_unique<ScreenSize>(640, 480);
        LayoutScreens(640, 480);
        gMainLoop.heightToWidth = 480.0f / 640.0f;
        const Car& car = *gRace->slots[0].car;
        const double h = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
        // Tilted a little off the vertical, as a camera cannot say where its top is when it looks straight down,
        // and set back so that the point lies at the centre.
        constexpr double Tilt = 0.05;
        const double back = up * std::tan(Tilt);
        gEditorView.position = {point.x + int32_t(std::sin(h) * back * 65536), point.y - int32_t(std::cos(h) * back * 65536),
                                point.z + int32_t(up * 65536)};
        gEditorView.yaw = float(h);
        gEditorView.pitch = float(-3.14159265 / 2 + Tilt);
        gEditorView.roll = 0;
        gEditorView.fov = 60.0f;
        gEditorView.zoom = float(2 * std::tan(3.14159265 / 6));
        ResetEditorGlide(gEditorView, nullptr);
        PlaceEditorCamera(gEditorView);
        SetViewport3D(0, 0, 640, 480, 0, 0, gEditorView.zoom, 1.0f);
    }
    // A left click at a point of the screen (screen units) through the editor's mouse callback.
    void ClickAt(float x, float y, bool ctrl) {
        gMainWindow.screenX = x;
        gMainWindow.screenY = y;
        gMainWindow.ctrlHeld = ctrl;
        reinterpret_cast<LayoutEditorScreen*>(editor)->clockMs += 1000;  // never a double click
        ScreenMouseEvent press;
        press.press = 1;
        press.leftHeld = 1;
        LayoutEditorMouse(editor, press);
        ScreenMouseEvent release;
        release.release = 1;
        LayoutEditorMouse(editor, release);
        gMainWindow.ctrlHeld = 0;
    }
    std::multiset<std::tuple<int, int, int, int, int>> LayoutRecords() {
        std::multiset<std::tuple<int, int, int, int, int>> out;
        World& w = *race->world();
        for (int i = int(w.objects.size()) - w.layoutObjectCount; i < int(w.objects.size()); ++i) {
            LayoutObjectRecord r;
            PackLayoutObject(r, static_cast<const PlacedObject&>(*w.objects[size_t(i)]));
            out.insert({r.x, r.y, r.flags, r.index, r.heading});
        }
        for (const LayoutMarker& m : w.layout.markers)
            out.insert({m.record.x, m.record.y, m.record.flags, m.record.index, m.record.heading});
        return out;
    }

    std::unique_ptr<HeadlessRace> race;
    std::unique_ptr<ScreenSize> screen;
    Screen* editor = nullptr;
    DownRay ray;
    TempDir layouts;
    std::vector<int> sounds;
};

TEST_F(LayoutEditor, ACourseBuiltByEditingIsSavedAndLoadsIntoAFreshSession) {
    LayoutEditorScreen& e = OpenEditor();
    ASSERT_TRUE(e.editingEnabled);
    ResetInterfaceFrame();
    LayoutEditorUpdate(editor);
    ASSERT_NE(ControlWithText("edit"), nullptr);
    EXPECT_NE(ControlWithText("edit")->callback, nullptr);
    EXPECT_NE(ControlWithText("Cone Red"), nullptr);  // the cones of the palette with the edit panel open
    EXPECT_NE(ControlWithText("Load layout"), nullptr);
    e.category = CatCones;
    e.objectType = 20;
    for (double ahead : {40.0, 50.0, 60.0}) {
        Aim(ahead, ahead == 50.0 ? 3 : -3);
        Key('O');
    }
    World& w = *race->world();
    EXPECT_EQ(w.layoutObjectCount, 3);
    EXPECT_EQ(e.selectionCount, 1);  // the new cone
    Aim(0);
    Key('S');
    EXPECT_EQ(gNet->settings.raceLengthCode, 1);  // placing the start makes the route one lap
    e.width = 12;
    Aim(90);
    Key('1');
    Aim(130);
    Key('2');
    Aim(170);
    Key('3');
    Aim(210);
    Key('F');
    e.category = CatMarshall;
    e.objectType = 1;  // route checker
    e.width = 4;
    Aim(110);
    Key('O');
    EXPECT_EQ(w.layoutObjectCount, 8);
    ASSERT_EQ(w.layout.markers.size(), 1u);
    EXPECT_EQ(w.layout.markers[0].record.flags, 2 << 2);  // width number 2, an ordinary marker
    EXPECT_EQ(w.layout.markers[0].record.heading, 0);     // the first route index
    EXPECT_EQ(w.GetSplitCount(), 4);                      // finish and three checkpoints
    EXPECT_TRUE(LayoutHasStartPosition(w));
    EXPECT_EQ(gLayoutEdit.changed, 2);
    const auto built = LayoutRecords();

    EditorSaveLayout("QU1_edited");
    EXPECT_EQ(gLayoutEdit.changed, 0);
    const std::vector<uint8_t> file = Bytes(layouts.File("QU1_edited.lyt"));
    ASSERT_EQ(file.size(), 12u + 9u * 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "QZTLYT");
    EXPECT_EQ(file[8] | (file[9] << 8), 9);

    ASSERT_TRUE(StartSession());
    World& fresh = *race->world();
    EXPECT_EQ(fresh.layoutObjectCount, 0);
    OpenEditor();
    ASSERT_TRUE(EditorLoadLayout("QU1_edited"));
    Frames(5);
    EXPECT_EQ(fresh.layoutObjectCount, 8);
    EXPECT_EQ(fresh.GetSplitCount(), 4);
    EXPECT_EQ(LayoutRecords(), built);
    EXPECT_STREQ(gLayoutFile.name.c_str(), "QU1_edited");
}

TEST_F(LayoutEditor, ATrackWithoutLayoutsLeavesOnlyTheCamera) {
    race->world()->worldFlags &= ~16;
    LayoutEditorScreen& e = OpenEditor();
    EXPECT_FALSE(e.editingEnabled);
    ResetInterfaceFrame();
    LayoutEditorUpdate(editor);
    const InterfaceControl* edit = ControlWithText("edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->callback, nullptr);  // dim: it takes no click
    EXPECT_EQ(ControlWithText("Load layout"), nullptr);
    EXPECT_EQ(ControlWithText("Cone Red"), nullptr);  // no palette
    EditorButton(editor, 0, ButtonEdit);
    EXPECT_EQ(gConfig.screenFlags & EditorPanelOpen, EditorPanelOpen);  // untouched by the dim button
    e.objectType = 20;
    Aim(40);
    for (int key : {'O', 'S', 'F', '1'}) Key(key);
    EXPECT_EQ(race->world()->layoutObjectCount, 0);
}

TEST_F(LayoutEditor, LimitsOfObjectsAndCircles) {
    World& w = *race->world();
    LayoutEditorScreen& e = OpenEditor();
    // 899 flat chalk marks in a grid far from the car, laid straight into the world.
    const Car& car = *gRace->slots[0].car;
    bool started = false, changed = false;
    for (int i = 0; i < 899; ++i) {
        LayoutObjectRecord r;
        r.x = int16_t((car.position.x >> 12) + (i % 30) * 32 - 480);
        r.y = int16_t((car.position.y >> 12) + (i / 30) * 32 + 3200);
        r.z = int8_t(car.position.z >> 14);
        r.index = 4;
        AddLayoutObject(w, r, nullptr, started, changed);
    }
    ASSERT_EQ(w.layoutObjectCount, 899);
    e.objectType = 20;
    e.selectionCount = 3;  // with three selected, a copy of the group would pass the limit
    Aim(40);
    Key('O');
    EXPECT_TRUE(Said("Can't add more objects"));
    EXPECT_EQ(w.layoutObjectCount, 899);
    e.selectionCount = 0;
    Key('O');  // one more fits
    EXPECT_EQ(w.layoutObjectCount, 900);
    ResetMessageList();
    gLines.clear();
    Aim(60);
    Key('S');
    EXPECT_TRUE(Said("Can't add more objects"));
    EXPECT_FALSE(LayoutHasStartPosition(w));

    // 120 circles, then the next is refused.
    for (int i = 0; i < 120; ++i) {
        LayoutObjectRecord r;
        r.x = int16_t((car.position.x >> 12) + (i % 12) * 64);
        r.y = int16_t((car.position.y >> 12) - (i / 12) * 64 - 3200);
        r.flags = 0x80 | (1 << 2);
        r.index = LayoutMarkerIndex;
        AddLayoutMarker(w, r, nullptr);
    }
    ASSERT_EQ(w.layout.markers.size(), 120u);
    ResetMessageList();
    gLines.clear();
    e.category = CatMarshall;
    e.objectType = 0;
    Key('O');
    EXPECT_TRUE(Said("Can't add more circles"));
    EXPECT_EQ(w.layout.markers.size(), 120u);
}

TEST_F(LayoutEditor, ADamagedLayoutFileIsRefusedAndTheLayoutStays) {
    LayoutEditorScreen& e = OpenEditor();
    e.objectType = 20;
    Aim(40);
    Key('O');
    World& w = *race->world();
    ASSERT_EQ(w.layoutObjectCount, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // Five records announced, two there.
        {"QU1_short", {'Q', 'Z', 'T', 'L', 'Y', 'T', 0, 251, 5, 0, 1, 3, 0, 0, 0, 0, 0, 0, 20, 128, 16, 0, 0, 0, 0, 0,
                       20, 128}},
        {"QU1_header", {'Q', 'Z', 'T', 'X', 'X', 'X', 0, 251, 0, 0, 1, 3}},
        {"QU1_old", {'Q', 'Z', 'T', 'L', 'Y', 'T', 0, 245, 0, 0, 1, 3}},
    };
    const std::string nameBefore = gLayoutFile.name;
    const bool namedBefore = gLayoutFile.named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = layouts.File(std::string(c.name) + ".lyt");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        EXPECT_FALSE(EditorLoadLayout(c.name));
        Frames(4);
        EXPECT_EQ(w.layoutObjectCount, 1);
        EXPECT_EQ(Bytes(path), c.bytes);
        EXPECT_EQ(gLayoutSession.state, 0);
    }
    EXPECT_EQ(gLayoutFile.name, nameBefore);  // the refused files named nothing
    EXPECT_EQ(gLayoutFile.named, namedBefore);
}

TEST_F(LayoutEditor, MovingAGroupTurnsItAboutItsFirstObject) {
    LayoutEditorScreen& e = OpenEditor();
    e.objectType = 20;
    e.heading = 0;
    // Three cones 4 m apart along the car's direction.
    for (double ahead : {40.0, 44.0, 48.0}) {
        Aim(ahead);
        Key('O');
    }
    World& w = *race->world();
    ASSERT_EQ(w.layoutObjectCount, 3);
    std::vector<LayoutObjectRecord> cones;
    for (int i = int(w.objects.size()) - 3; i < int(w.objects.size()); ++i) {
        LayoutObjectRecord r;
        PackLayoutObject(r, static_cast<const PlacedObject&>(*w.objects[size_t(i)]));
        cones.push_back(r);
    }
    std::sort(cones.begin(), cones.end(), [&](const LayoutObjectRecord& a, const LayoutObjectRecord& b) {
        return std::hypot(a.x - cones[0].x, a.y - cones[0].y) < std::hypot(b.x - cones[0].x, b.y - cones[0].y);
    });
    e.selectionCount = 0;
    SelectLayoutObject(e, cones[0], false);
    SelectLayoutObject(e, cones[1], true);
    SelectLayoutObject(e, cones[2], true);
    ASSERT_EQ(e.selectionCount, 3);
    e.heading = UnpackLayoutHeading(cones[0].heading) + 3.14159265f / 2;  // a quarter turn anticlockwise
    Aim(80, 5);
    Key('M');
    ASSERT_EQ(w.layoutObjectCount, 3);
    ASSERT_EQ(e.selectionCount, 3);
    const LayoutObjectRecord& a = e.selection[0];
    EXPECT_EQ(a.x, int16_t(ray.at.x >> 12));
    EXPECT_EQ(a.y, int16_t(ray.at.y >> 12));
    for (int i = 1; i < 3; ++i) {
        // The old offset (dx, dy) turned a quarter turn anticlockwise is (-dy, dx).
        const int dx = cones[size_t(i)].x - cones[0].x, dy = cones[size_t(i)].y - cones[0].y;
        EXPECT_NEAR(e.selection[i].x - a.x, -dy, 1);
        EXPECT_NEAR(e.selection[i].y - a.y, dx, 1);
        EXPECT_EQ(uint8_t(e.selection[i].heading - cones[size_t(i)].heading), 64);
        EXPECT_EQ(e.selection[i].z, a.z);
        EXPECT_GE(FindLayoutObject(w, e.selection[i]), 0);
    }
    for (const LayoutObjectRecord& old : cones) EXPECT_LT(FindLayoutObject(w, old), 0);
}

TEST_F(LayoutEditor, KeysAndExitRules) {
    LayoutEditorScreen& e = OpenEditor();
    LayoutEditorKey(editor, 'G');
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.back(), 3);
    // E and W step the width by 2 m within 2..62; "," and "." the heading by a 256th of a turn.
    e.width = 60;
    LayoutEditorKey(editor, 'E');
    LayoutEditorKey(editor, 'E');
    EXPECT_FLOAT_EQ(e.width, 62);
    e.heading = 0;
    LayoutEditorKey(editor, 188);
    EXPECT_NEAR(e.heading, 2 * 3.14159265 / 256, 1e-5);
    // With unsaved changes Escape asks; the editor stays.
    gLayoutEdit.changed = 2;
    LayoutEditorKey(editor, 27);
    EXPECT_NE(editor->child, nullptr);
    EXPECT_TRUE(editor->alive);
    CloseScreen(editor->child);
    RunChildScreen(editor);
    // Saved: Escape closes it.
    gLayoutEdit.changed = 0;
    LayoutEditorKey(editor, 27);
    EXPECT_FALSE(editor->alive);
    EXPECT_EQ(LayoutEditorUpdate(editor), nullptr);  // the parent drops it
    editor = nullptr;
    EXPECT_EQ(CurrentLayoutEditor(), nullptr);
    EXPECT_FALSE(gEditorView.active);
}

TEST_F(LayoutEditor, EachEditKeyActsOnceAsItGoesDownInTheFrame) {
    LayoutEditorScreen& e = OpenEditor();
    World& w = *race->world();
    e.objectType = 20;
    // Steps: d the O key goes down, u it comes up, p the key callback gets it (a press, or a repeat while
    // held), f a frame of the editor and the race, c a dialog opens over the editor, x the dialog closes.
    struct Case {
        const char* name;
        const char* steps;
        int screenFlags;
        bool shift, ctrl;
        int placed;
    } cases[] = {
        {"pressed and let go between frames", "dpu f f", EditorPanelOpen, false, false, 1},
        {"held over frames, the key repeating", "dp f p f p f p f", EditorPanelOpen, false, false, 1},
        {"let go and pressed again", "dp f f u f dp f f", EditorPanelOpen, false, false, 2},
        {"with Shift held", "dp f f u f", EditorPanelOpen, true, false, 0},
        {"with Ctrl held", "dp f f u f", EditorPanelOpen, false, true, 0},
        {"held as a dialog closes", "c dp f p f x f f", EditorPanelOpen, false, false, 0},
        {"held as a dialog closes, let go and pressed again", "c dp f x f f u f dp f", EditorPanelOpen, false, false,
         1},
        {"the editor's interface hidden", "dpu f f", EditorPanelOpen | EditorHidden, false, false, 0},
        {"the edit panel closed", "dpu f f", 0, false, false, 0},
    };
    double ahead = 30;  // every frame aims at a free place, so that a cone placed twice would be counted twice
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig.screenFlags = c.screenFlags;
        gMainWindow.shiftHeld = c.shift;
        gMainWindow.ctrlHeld = c.ctrl;
        const int before = w.layoutObjectCount;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'd': gMainWindow.keys.down['O'] = 1; break;
                case 'u': gMainWindow.keys.down['O'] = 0; break;
                case 'p': LayoutEditorKey(editor, 'O'); break;
                case 'f':
                    Aim(ahead += 3);
                    EditorFrame();
                    Frames(2);
                    break;
                case 'c':
                    ASSERT_NE(OpenQuestionBox(editor, [](Screen*, int, int) {}, "a dialog", "", 0, 0, 0), nullptr);
                    break;
                case 'x': CloseScreen(editor->child); break;
                default: break;
            }
        }
        gMainWindow.keys.down['O'] = 0;
        gMainWindow.shiftHeld = gMainWindow.ctrlHeld = 0;
        EditorFrame();
        Frames(2);
        EXPECT_EQ(editor->child, nullptr);
        EXPECT_EQ(w.layoutObjectCount - before, c.placed);
    }
    // DEL, whose key code and key-state entry differ, deletes the selected cone once.
    gConfig.screenFlags = EditorPanelOpen;
    ASSERT_EQ(e.selectionCount, 1);
    const LayoutObjectRecord last = e.selection[0];
    const int before = w.layoutObjectCount;
    gMainWindow.keys.down[0x2E] = 1;  // the delete key's virtual key
    LayoutEditorKey(editor, KeyDelete);
    for (int i = 0; i < 3; ++i) {
        EditorFrame();
        Frames(2);
    }
    gMainWindow.keys.down[0x2E] = 0;
    EXPECT_EQ(w.layoutObjectCount, before - 1);
    EXPECT_LT(FindLayoutObject(w, last), 0);
}

TEST_F(LayoutEditor, TheEditorsInterfaceTakesLeftPressesInTheViewOnlyWhileItShows) {
    LayoutEditorScreen& e = OpenEditor();
    e.objectType = 20;
    Aim(40);
    Key('O');
    World& w = *race->world();
    ASSERT_EQ(w.layoutObjectCount, 1);
    const LayoutObjectRecord cone = e.selection[0];
    const int at = FindLayoutObject(w, cone);
    ASSERT_GE(at, 0);
    const auto& placed = static_cast<const PlacedObject&>(*w.objects[size_t(at)]);
    LookDownFrom({placed.x, placed.y, RoundToInt32(double(placed.height) * 65536.0)}, 30);  // the cone at the centre
    struct Case {
        const char* name;
        bool hidden;
        float pointerY;  // screen units: 0.97 lies on the race's bottom strip
        bool selected, viewClick, cameraDrag;
    } cases[] = {
        {"shown: the cone's click target selects it", false, 0.0f, true, false, false},
        {"shown, on the ground: the camera moves", false, 0.5f, false, false, true},
        {"hidden: a click in the race's view", true, 0.0f, false, true, true},
        {"hidden, on the bottom strip: the strip takes it", true, 0.97f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig.screenFlags = EditorPanelOpen | (c.hidden ? EditorHidden : 0);
        EditorFrame();
        EXPECT_EQ(e.interfaceActive, !c.hidden);
        e.selectionCount = 0;
        e.clockMs += 1000;  // no double click
        gSessionDisplay.viewClick = 0;
        gMainWindow.screenX = 0;
        gMainWindow.screenY = c.pointerY;
        ScreenMouseEvent press;
        press.press = 1;
        press.leftHeld = 1;
        LayoutEditorMouse(editor, press);
        EXPECT_EQ(gSessionDisplay.viewClick != 0, c.viewClick);
        EXPECT_EQ(e.camera.drag == CameraDragMove, c.cameraDrag);
        ScreenMouseEvent release;
        release.release = 1;
        LayoutEditorMouse(editor, release);
        EXPECT_EQ(e.camera.drag, CameraDragNone);
        // A click target acts as the button comes up.
        EXPECT_EQ(e.selectionCount == 1 && GetLayoutObjectKey(e.selection[0]) == GetLayoutObjectKey(cone), c.selected);
    }
    // A dialog over the hidden editor has the interface again.
    ASSERT_NE(OpenQuestionBox(editor, [](Screen*, int, int) {}, "a dialog", "", 0, 0, 0), nullptr);
    EditorFrame();
    EXPECT_TRUE(e.interfaceActive);
    CloseScreen(editor->child);
    EditorFrame();
    EXPECT_FALSE(e.interfaceActive);
}

TEST_F(LayoutEditor, SwitchingMouseLookOrPauseReAnchorsTheCameraOnTheFollowedCarOrTurnsTheReplaysPicture) {
    LayoutEditorScreen& e = OpenEditor();
    Car& car = *gRace->slots[0].car;
    PlaceCamera(-12, 6, -0.45);
    ASSERT_TRUE(FollowCar(e, &car));
    const int showMouse = gConfig.showMouse;
    struct Case {
        const char* name;
        bool replay;
        void (*action)();
        bool reAnchored, turnReset;
    } cases[] = {
        {"nothing switched: the camera goes with the car", false, [] {}, false, false},
        {"Shift+Z shows or hides the mouse, which switches mouse look", false,
         [] {
             gMainWindow.shiftHeld = 1;
             GameSessionKey(*gSession, 'Z');
             gMainWindow.shiftHeld = 0;
         },
         true, false},
        {"pause", false, [] { TogglePause(); }, true, false},
        // A replay's cars glide: the camera keeps going with the car and the picture turns to it at once.
        {"pause in a replay", true, [] { TogglePause(); }, false, true},
        {"nothing switched in a replay", true, [] {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSession->isReplay = c.replay;
        UpdateEditorCamera();
        ASSERT_EQ(gEditorView.state, CameraFollowing);
        const FixedVec3 camera = gEditorView.position;
        // The car a metre on: less than a reset, so the camera would keep its offset from it.
        car.SetPosition({car.position.x + (1 << 16), car.position.y, car.position.z});
        // The camera turned a tenth of a turn: the picture glides after it over the smoothing time.
        gEditorView.yaw += 0.6f;
        c.action();
        UpdateEditorCamera();
        EXPECT_NEAR(Metres(gEditorView.position.x - camera.x), c.reAnchored ? 0.0 : 1.0, 0.001);
        EXPECT_EQ(gEditorView.position.y, camera.y);
        const FloatVec3 want = EditorViewForward(gEditorView);
        const double apart = std::hypot(std::hypot(gEditorView.shown[0].value - want.x, gEditorView.shown[1].value - want.y),
                                        gEditorView.shown[2].value - want.z);
        if (c.turnReset)
            EXPECT_LT(apart, 1e-4) << "the picture looks where the camera looks";
        else
            EXPECT_GT(apart, 0.1) << "the picture still turns towards the camera";
        ResetEditorGlide(gEditorView, nullptr);
    }
    gSession->isReplay = 0;
    Unpause();
    gConfig.showMouse = showMouse;
}

// The click targets laid this frame: solid buttons of the editor without a text, centre and style.
struct Target {
    float x, y;
    const InterfaceColour* style;
};
std::vector<Target> Targets() {
    std::vector<Target> out;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        const char* t = c.text.Ptr<const char>();
        if (c.kind != KindSolidButton || !c.owner || !t || t[0] != 0) continue;
        out.push_back({(c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2, c.style});
    }
    return out;
}

TEST_F(LayoutEditor, SelectedObjectsShowByTheirClickTargetsWhichSelectThem) {
    LayoutEditorScreen& e = OpenEditor();
    World& w = *race->world();
    e.objectType = 20;
    std::vector<LayoutObjectRecord> cones;
    for (double ahead : {40.0, 50.0, 60.0}) {
        Aim(ahead);
        Key('O');
        ASSERT_EQ(e.selectionCount, 1);
        cones.push_back(e.selection[0]);
    }
    ASSERT_EQ(w.layoutObjectCount, 3);
    e.selectionCount = 0;
    SelectLayoutObject(e, cones[0], false);
    SelectLayoutObject(e, cones[1], true);
    ASSERT_EQ(e.selectionCount, 2);

    // Straight above the middle cone, 60 m up: it shows at the centre, the others 10 m towards the top and the
    // bottom edge, that is 10 / 60 of the distance over tan 30 degrees, times the width over the height.
    const int middle = FindLayoutObject(w, cones[1]);
    ASSERT_GE(middle, 0);
    const auto& cone = static_cast<const PlacedObject&>(*w.objects[size_t(middle)]);
    LookDownFrom({cone.x, cone.y, RoundToInt32(double(cone.height) * 65536.0)}, 60);
    EditorFrame();
    const double edge = 10.0 / 60.0 / std::tan(3.14159265 / 6) * 640 / 480;
    const float expected[3] = {float(edge), 0.0f, float(-edge)};  // 40, 50 and 60 m ahead
    std::vector<Target> targets = Targets();
    ASSERT_EQ(targets.size(), 3u) << "a target for each cone; none for a circle outside the marshall tools";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto at = std::find_if(targets.begin(), targets.end(),
                                     [&](const Target& t) { return std::fabs(t.y - expected[i]) < 0.02f; });
        ASSERT_NE(at, targets.end());
        EXPECT_NEAR(at->x, 0.0f, 0.02f);
        // The selected two in the highlight style.
        EXPECT_EQ(at->style, i < 2 ? &gColours.textSelected : &gColours.textUnselected);
    }

    // Clicks on the targets: Ctrl adds the third cone, Ctrl on a selected one takes it away, a plain click on a
    // selected one empties the selection, and a click on the ground between them selects nothing.
    struct Click {
        const char* name;
        float y;
        bool ctrl;
        std::vector<int> selected;  // the cones selected afterwards
    } clicks[] = {
        {"Ctrl on the third", expected[2], true, {0, 1, 2}},
        {"Ctrl on the first", expected[0], true, {1, 2}},
        {"on the ground", expected[0] / 2, false, {1, 2}},
        {"on the second", expected[1], false, {}},
        {"on the first", expected[0], false, {0}},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        EditorFrame();
        ClickAt(0.0f, c.y, c.ctrl);
        std::vector<int> now;
        for (int k = 0; k < e.selectionCount; ++k)
            for (int i = 0; i < 3; ++i)
                if (GetLayoutObjectKey(e.selection[k]) == GetLayoutObjectKey(cones[size_t(i)])) now.push_back(i);
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, c.selected);
    }

    // In the marshall tools the circles have targets too: a click selects one, a second click lets it go.
    e.category = CatMarshall;
    e.objectType = 0;
    e.width = 4;
    Aim(70);
    Key('O');  // a restricted area 20 m ahead of the middle cone, which becomes the selected circle
    ASSERT_EQ(w.layout.markers.size(), 1u);
    ASSERT_EQ(e.selectedCircle, 0);
    EditorFrame();
    const float circleY = float(-20.0 / 60.0 / std::tan(3.14159265 / 6) * 640 / 480);
    targets = Targets();
    ASSERT_EQ(targets.size(), 4u);
    const auto circle = std::find_if(targets.begin(), targets.end(),
                                     [&](const Target& t) { return std::fabs(t.y - circleY) < 0.02f; });
    ASSERT_NE(circle, targets.end());
    EXPECT_EQ(circle->style, &gColours.textSelected);
    ClickAt(circle->x, circle->y, false);
    EXPECT_EQ(e.selectedCircle, -1);
    EditorFrame();
    ClickAt(circle->x, circle->y, false);
    EXPECT_EQ(e.selectedCircle, 0);

    // The selected circle's ring takes the highlight colour in the scene.
    RecordingDrawSink sink;
    InterfaceDrawSink* const savedSink = gInterfaceDrawSink;
    gInterfaceDrawSink = &sink;
    ASSERT_NE(gEditorView.drawMarkers, nullptr);
    gEditorView.drawMarkers();
    gInterfaceDrawSink = savedSink;
    const uint32_t highlight = PackColour(gColours.textSelected);
    int lit = 0;
    for (const auto& batch : sink.batches3D) {
        if (batch.empty() || batch[0].colour != highlight) continue;
        ++lit;
        for (const RecordedTriangle& t : batch)
            for (const auto& p : t.points)
                EXPECT_LT(std::hypot(p[0] - Metres(w.layout.markers[0].position.x),
                                     p[1] - Metres(w.layout.markers[0].position.y)),
                          2.01);  // half its width
    }
    EXPECT_EQ(lit, 1);

    // A circle where the ground is not found (as a layout file may hold one) is counted in the marshall tools.
    EditorFrame();
    EXPECT_EQ(e.errorCount, 0);
    EXPECT_EQ(ControlWithText("Errors : 1"), nullptr);
    LayoutObjectRecord far;
    far.x = 32000;  // 2 km out, beyond the track
    far.y = 32000;
    far.flags = 0x80 | (1 << 2);
    far.index = LayoutMarkerIndex;
    ASSERT_TRUE(AddLayoutMarker(w, far, nullptr));
    ASSERT_EQ(w.layout.markers.size(), 2u);
    EditorFrame();
    EXPECT_EQ(e.errorCount, 1);
    EXPECT_NE(ControlWithText("Errors : 1"), nullptr);
}

// The objects the scene was asked to draw where they would stand.
struct DrawnObject {
    int type, colour;
    double x, y, heading;
};
std::vector<DrawnObject> gDrawnObjects;
bool RecordObject(World&, const PlacedObject& p) {
    gDrawnObjects.push_back({p.typeIndex, p.colour, Metres(p.x), Metres(p.y), p.heading});
    return true;
}

TEST_F(LayoutEditor, ThePointerPreviewsWhatOOrMWouldPlace) {
    LayoutEditorScreen& e = OpenEditor();
    e.objectType = 20;
    std::vector<LayoutObjectRecord> cones;
    for (double ahead : {40.0, 44.0}) {
        Aim(ahead);
        Key('O');
        cones.push_back(e.selection[0]);
    }
    const double offset[2] = {(cones[1].x - cones[0].x) / 16.0, (cones[1].y - cones[0].y) / 16.0};
    const uint32_t red = PackColour(gPalette.red), green = PackColour(gColours.buttonGreen);
    struct Spot {
        double dx, dy, radius;  // from the point under the pointer, m
        uint32_t colour;
    };
    // An object's own model where it would stand: its kind, colour, place (from the pointer, m) and heading.
    struct Model {
        int type, colour;
        double dx, dy;
    };
    constexpr float Quarter = 3.14159265f / 2;
    struct Case {
        const char* name;
        int category, objectType, tyreColour;
        float width, heading;
        bool group, ctrl;
        std::vector<Spot> spots;    // marks drawn at the pointer
        std::vector<Model> models;  // models drawn at the pointer
    } cases[] = {
        {"a restricted area 6 m wide", CatMarshall, 0, 0, 6, 0, false, false, {{0, 0, 3, red}}, {}},
        {"a route checker 10 m wide", CatMarshall, 1, 0, 10, 0, false, false, {{0, 0, 5, green}}, {}},
        {"a new cone", CatCones, 20, 0, 6, 0, false, false, {}, {{20, 0, 0, 0}}},
        {"a new cone turned a quarter", CatCones, 20, 0, 6, Quarter, false, false, {}, {{20, 0, 0, 0}}},
        {"a tyre of the fourth colour", CatTyres, 48, 3, 6, 0, false, false, {}, {{48, 3, 0, 0}}},
        {"the selected pair of cones moved", CatCones, 20, 0, 6, 0, true, false, {},
         {{cones[0].index, 0, 0, 0}, {cones[1].index, 0, offset[0], offset[1]}}},
        {"nothing with Ctrl held", CatCones, 20, 0, 6, 0, false, true, {}, {}},
        {"nothing without an object type", CatCones, 0, 0, 6, 0, false, false, {}, {}},
    };
    Aim(100, 5);
    const double px = Metres(ray.at.x), py = Metres(ray.at.y);
    auto* const savedDraw = gEditorView.drawObject;
    gEditorView.drawObject = RecordObject;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.category = c.category;
        e.objectType = c.objectType;
        e.tyreColour = c.tyreColour;
        e.width = c.width;
        e.heading = c.heading;
        e.selectionCount = 0;
        if (c.group) {
            SelectLayoutObject(e, cones[0], false);
            SelectLayoutObject(e, cones[1], true);
            ASSERT_EQ(e.selectionCount, 2);
            e.heading = UnpackLayoutHeading(cones[0].heading);  // no turn of the group
        }
        gMainWindow.ctrlHeld = c.ctrl;
        RecordingDrawSink sink;
        InterfaceDrawSink* const savedSink = gInterfaceDrawSink;
        gInterfaceDrawSink = &sink;
        gDrawnObjects.clear();
        gEditorView.drawMarkers();
        gInterfaceDrawSink = savedSink;
        gMainWindow.ctrlHeld = 0;
        // The batches drawn about the pointer (the course lies 60 m and more away): centre, radius and colour.
        std::vector<Spot> near;
        for (const auto& batch : sink.batches3D) {
            if (batch.empty()) continue;
            double x = 0, y = 0;
            int n = 0;
            for (const RecordedTriangle& t : batch)
                for (const auto& p : t.points) x += p[0], y += p[1], ++n;
            Spot s{x / n - px, y / n - py, 0, batch[0].colour};
            if (std::hypot(s.dx, s.dy) > 20) continue;
            for (const RecordedTriangle& t : batch)
                for (const auto& p : t.points) s.radius = std::max(s.radius, std::hypot(p[0] - px - s.dx, p[1] - py - s.dy));
            near.push_back(s);
        }
        ASSERT_EQ(near.size(), c.spots.size());
        for (const Spot& want : c.spots) {
            const bool found = std::any_of(near.begin(), near.end(), [&](const Spot& s) {
                // The placed records hold 1/16 m.
                return std::hypot(s.dx - want.dx, s.dy - want.dy) < 0.07 && std::fabs(s.radius - want.radius) < 0.01 &&
                       s.colour == want.colour;
            });
            EXPECT_TRUE(found) << "nothing of radius " << want.radius << " at " << want.dx << ", " << want.dy;
        }
        ASSERT_EQ(gDrawnObjects.size(), c.models.size());
        for (const Model& want : c.models) {
            const bool found = std::any_of(gDrawnObjects.begin(), gDrawnObjects.end(), [&](const DrawnObject& d) {
                // A heading byte holds 1/256 of a turn.
                return d.type == want.type && d.colour == want.colour &&
                       std::hypot(d.x - px - want.dx, d.y - py - want.dy) < 0.07 &&
                       std::fabs(std::remainder(d.heading - e.heading, 2 * 3.14159265)) < 0.025;
            });
            EXPECT_TRUE(found) << "no model of kind " << want.type << " at " << want.dx << ", " << want.dy;
        }
    }
    gEditorView.drawObject = savedDraw;
}

TEST_F(LayoutEditor, CtrlDownNeverTakesTheCameraBelowTheMinimumHeight) {
    OpenEditor();
    PlaceCamera(-10, 5, -0.3);
    // Held keys: their key-state entries and arrow flags, as the window keeps them from frame to frame.
    gMainWindow.ctrlHeld = 1;
    gMainWindow.keys.down[KeyArrowDown] = gMainWindow.arrowDown = 1;
    Frames(500);  // the camera steps with the game: five seconds
    const FixedVec3 p = gEditorView.position;
    const double ground = GroundHeightAt(p.x, p.y, p.z + (4 << 16), true) / 65536.0;
    EXPECT_NEAR(p.z / 65536.0 - ground, gLayoutEdit.minimumHeight, 0.01);
    gMainWindow.keys.down[KeyArrowDown] = gMainWindow.arrowDown = 0;
    gMainWindow.keys.down[KeyArrowUp] = gMainWindow.arrowUp = 1;
    Frames(100);  // one second: four times as high
    EXPECT_NEAR(gEditorView.position.z / 65536.0 - ground, 4 * gLayoutEdit.minimumHeight, 0.1);
}

TEST_F(LayoutEditor, AFollowedCarCarriesTheCameraAtItsOffset) {
    LayoutEditorScreen& e = OpenEditor();
    Car& car = *gRace->slots[0].car;
    PlaceCamera(-12, 6, -0.45);
    ASSERT_TRUE(FollowCar(e, &car));
    EXPECT_EQ(gEditorView.state, CameraFollowing);
    const FixedVec3 start = car.GetReferencePoint();
    const double offset[3] = {Metres(gEditorView.position.x - start.x), Metres(gEditorView.position.y - start.y),
                              Metres(gEditorView.position.z - start.z)};
    ASSERT_GE(race->RunToGreenLight(3000), 0);
    Frames(600);
    const FixedVec3 ref = car.GetReferencePoint();
    ASSERT_GT(Metres3(ref, start), 40.0) << "the car drove";
    EXPECT_EQ(gEditorView.state, CameraFollowing) << "the car stayed in view";
    EXPECT_NEAR(Metres(gEditorView.position.x - ref.x), offset[0], 0.01);
    EXPECT_NEAR(Metres(gEditorView.position.y - ref.y), offset[1], 0.01);
    EXPECT_NEAR(Metres(gEditorView.position.z - ref.z), offset[2], 0.01);
    // The picture keeps up with the car: it moves at the car's speed.
    FixedVec3 shown;
    FloatVec3 forward;
    float roll = 0, fov = 0;
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_LT(Metres3(shown, gEditorView.position), 0.5);

    // The car put 50 m away (a reset): the camera keeps its offset, and the picture glides there over the
    // transition time instead of jumping.
    const float savedTransition = gConfig.transition;
    gConfig.transition = 1.0f;
    car.SetPosition({car.position.x + (50 << 16), car.position.y, car.position.z});
    UpdateEditorCamera();
    const FixedVec3 moved = car.GetReferencePoint();
    EXPECT_NEAR(Metres(gEditorView.position.x - moved.x), offset[0], 0.01);
    EXPECT_NEAR(Metres(gEditorView.position.y - moved.y), offset[1], 0.01);
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_GT(Metres3(shown, gEditorView.position), 40.0);
    for (int i = 0; i < 100; ++i) UpdateEditorCamera();
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_LT(Metres3(shown, gEditorView.position), 0.01);
    gConfig.transition = savedTransition;
}

TEST_F(LayoutEditor, AFollowedCarOutOfViewIsLetGoAfterThreeSecondsUnlessLocked) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "not locked");
        LayoutEditorScreen& e = OpenEditor();
        PlaceCamera(-12, 6, -0.45);
        ASSERT_TRUE(FollowCar(e, gRace->slots[0].car.get()));
        if (locked) ToggleFollowLock(e);
        // Turned away from the car, at once.
        gEditorView.yaw += 3.14159265f;
        ResetEditorGlide(gEditorView, nullptr);
        for (int i = 0; i < 299; ++i) UpdateEditorCamera();
        EXPECT_EQ(gEditorView.state, CameraFollowing);
        UpdateEditorCamera();
        EXPECT_EQ(gEditorView.state, locked ? CameraFollowing : CameraFree);
        for (int i = 0; i < 100; ++i) UpdateEditorCamera();
        EXPECT_EQ(gEditorView.state, locked ? CameraFollowing : CameraFree);
        CloseEditor();
    }
}

TEST_F(LayoutEditor, OrbitingTurnsAboutThePointUnderThePointerAtItsDistance) {
    LayoutEditorScreen& e = OpenEditor();
    ScreenSize screen(1280, 720);
    PlaceCamera(-25, 12, -0.45);
    Aim(5);
    FixedVec3 pivot;
    World& w = *race->world();
    ASSERT_TRUE(w.PickFromView(false) && w.GetPickResult(false));
    pivot = w.pick.finalPoint;
    const double distance = Metres3(gEditorView.position, pivot);
    const double along = Along(pivot);
    ScreenMouseEvent press;
    press.leftHeld = press.rightHeld = 1;
    press.press = 1;
    LayoutEditorMouse(editor, press);
    // Each drag from where the last left off: a quarter of the view across turns the camera an eighth of a turn.
    struct Move {
        int dx, dy;
    } moves[] = {{320, 0}, {-640, 0}, {0, 60}, {200, -90}};
    float yaw = gEditorView.yaw, pitch = gEditorView.pitch;
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << m.dx << "," << m.dy);
        ScreenMouseEvent drag;
        drag.leftHeld = drag.rightHeld = 1;
        drag.dx = m.dx;
        drag.dy = m.dy;
        LayoutEditorMouse(editor, drag);
        UpdateEditorCamera();
        yaw += float(m.dx * 3.14159265 / 1280);
        pitch -= float(m.dy * 3.14159265 / 2 / 720);
        EXPECT_NEAR(gEditorView.yaw, yaw, 1e-4);
        EXPECT_NEAR(gEditorView.pitch, pitch, 1e-4);
        EXPECT_NEAR(Metres3(gEditorView.position, pivot), distance, 0.01);
        EXPECT_NEAR(Along(pivot), along, 1e-4) << "the point stays where it was in the view";
    }
    (void)e;
}

TEST_F(LayoutEditor, ADoubleClickFollowsACarOrJumpsTowardsTheGround) {
    LayoutEditorScreen& e = OpenEditor();
    Car& car = *gRace->slots[0].car;
    PlaceCamera(-60, 30, -0.45);
    ScreenMouseEvent press;
    press.press = 1;
    press.leftHeld = 1;
    ScreenMouseEvent release;
    release.release = 1;
    auto click = [&](uint32_t gapMs) {
        e.clockMs += gapMs;
        LayoutEditorMouse(editor, press);
        LayoutEditorMouse(editor, release);
    };
    // Two clicks further apart than a double click move nothing.
    Aim(40);
    FixedVec3 before = gEditorView.position;
    click(1000);
    click(300);
    UpdateEditorCamera();
    EXPECT_EQ(gEditorView.position.x, before.x);
    EXPECT_EQ(gEditorView.position.y, before.y);
    EXPECT_EQ(gEditorView.state, CameraFree);
    // On the ground: the camera comes to ten metres from the point, along the line to it.
    World& w = *race->world();
    ASSERT_TRUE(w.PickFromView(false) && w.GetPickResult(false));
    const FixedVec3 point = w.pick.finalPoint;
    const double far = Metres3(before, point);
    click(1000);
    click(100);
    UpdateEditorCamera();
    EXPECT_NEAR(Metres3(gEditorView.position, point), 10.0, 0.02);
    EXPECT_NEAR(Metres3(gEditorView.position, before) + 10.0, far, 0.02) << "straight towards the point";
    EXPECT_EQ(gEditorView.state, CameraFree);
    // On the car: the camera follows it.
    const FixedVec3 ref = car.GetReferencePoint();
    ray.at = {ref.x, ref.y, ref.z + (30 << 16)};
    click(1000);
    click(100);
    EXPECT_EQ(gEditorView.state, CameraFollowing);
    EXPECT_EQ(gSession->viewedCar, &car);
}

TEST_F(LayoutEditor, ARecalledViewGlidesThereOverTheTransitionTime) {
    LayoutEditorScreen& e = OpenEditor();
    gConfig.transition = 1.0f;
    gConfig.viewSmooth = 0.2f;
    PlaceCamera(-20, 10, -0.3);
    StoredViewKey(e, 1, false, true);
    const FixedVec3 a = gEditorView.position;
    PlaceCamera(60, 25, -0.5);
    const FixedVec3 b = gEditorView.position;
    const double apart = Metres3(a, b);
    ASSERT_TRUE(RecallView(e, 1));
    FixedVec3 shown;
    FloatVec3 forward;
    float roll = 0, fov = 0;
    for (int i = 0; i < 50; ++i) UpdateEditorCamera();
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_GT(Metres3(shown, a), 0.1 * apart) << "half way through the picture is still on its way";
    EXPECT_LT(Metres3(shown, a), 0.9 * apart);
    EXPECT_NEAR(gConfig.viewSmooth, 0.5f, 0.011f) << "the smoothing is the time left";
    for (int i = 0; i < 50; ++i) UpdateEditorCamera();
    ShownEditorCamera(gEditorView, shown, forward, roll, fov);
    EXPECT_LT(Metres3(shown, a), 0.001);
    EXPECT_FLOAT_EQ(gConfig.viewSmooth, 0.2f);

    // Escape during a transition only ends the transition.
    PlaceCamera(60, 25, -0.5);
    ASSERT_TRUE(RecallView(e, 1));
    for (int i = 0; i < 10; ++i) UpdateEditorCamera();
    LayoutEditorKey(editor, 27);
    EXPECT_TRUE(editor->alive);
    EXPECT_FLOAT_EQ(gConfig.viewSmooth, 0.2f);
    // A click the game waits for in the 3D view is the next thing Escape cancels.
    int cleared = 0;
    gInterfaceServices.clearPendingClick = [&] {
        ++cleared;
        gSessionDisplay.clickWaiting = 0;
    };
    gSessionDisplay.clickWaiting = 1;
    LayoutEditorKey(editor, 27);
    gInterfaceServices.clearPendingClick = nullptr;
    EXPECT_TRUE(editor->alive);
    EXPECT_EQ(cleared, 1);
    LayoutEditorKey(editor, 27);
    EXPECT_FALSE(editor->alive);
}

TEST_F(LayoutEditor, ARouteCheckerTakesAnotherPlaceInTheOrder) {
    LayoutEditorScreen& e = OpenEditor();
    e.category = CatMarshall;
    e.objectType = 1;
    e.width = 4;
    Aim(40);
    Key('O');
    Aim(80);
    Key('O');
    World& w = *race->world();
    ASSERT_EQ(w.layout.markers.size(), 2u);
    const int16_t secondX = w.layout.markers[1].record.x;
    EXPECT_EQ(w.layout.markers[0].record.heading, 0);
    EXPECT_EQ(w.layout.markers[1].record.heading, 1);
    EXPECT_EQ(e.selectedCircle, 1);  // the new circle is selected: clicking it deselects it, clicking again selects
    SelectCircle(e, 1);
    EXPECT_EQ(e.selectedCircle, -1);
    SelectCircle(e, 1);
    ASSERT_EQ(e.selectedCircle, 1);
    SetRouteCheckerIndex(e, 2);
    EXPECT_TRUE(Said("Index must be between 0 and 1"));
    SetRouteCheckerIndex(e, 0);
    Frames(2);
    ASSERT_EQ(w.layout.markers.size(), 2u);
    // The second checker is now the first of the route; the other moved up to 1.
    EXPECT_EQ(w.layout.markers[1].record.x, secondX);
    EXPECT_EQ(w.layout.markers[1].record.heading, 0);
    EXPECT_EQ(w.layout.markers[0].record.heading, 1);
    EXPECT_EQ(e.selectedCircle, 1);
}

TEST_F(LayoutEditor, StoredViewsStoreRecallAndClear) {
    LayoutEditorScreen& e = OpenEditor();
    gMainWindow.shiftHeld = 1;
    LayoutEditorKey(editor, '5');
    gMainWindow.shiftHeld = 0;
    EXPECT_TRUE(Said("Stored view in slot 5"));
    const FixedVec3 stored = gEditorView.position;
    gEditorView.position.x += 100 << 16;
    gMainWindow.ctrlHeld = 1;
    LayoutEditorKey(editor, '7');
    EXPECT_TRUE(Said("No view in slot 7 (SHIFT + NUMBER to store a view)"));
    LayoutEditorKey(editor, '5');
    EXPECT_EQ(gEditorView.position.x, stored.x);
    EXPECT_EQ(e.viewSlot, 5);
    gMainWindow.shiftHeld = 1;
    LayoutEditorKey(editor, '5');
    EXPECT_TRUE(Said("Cleared view in slot 5"));
    gMainWindow.ctrlHeld = gMainWindow.shiftHeld = 0;
    LayoutEditorKey(editor, 'V');
    EXPECT_TRUE(Said("No stored views (SHIFT + NUMBER to store a view)"));
    // A slot of an unknown mode is refused.
    gStoredViews.slots[2].inUse = 1;
    gStoredViews.slots[2].mode = 3;
    EXPECT_FALSE(RecallView(e, 2));
}

TEST_F(LayoutEditor, TheGamesTextsGiveWayToTheEditorsWhileItsInterfaceShows) {
    gSessionDisplay.displayMode = HudShown;
    LayoutEditorScreen& e = OpenEditor();
    EXPECT_EQ(gSessionDisplay.displayMode, HudHidden);
    LayoutEditorKey(editor, ' ');  // the editor's interface hidden: the game's texts as they were
    EXPECT_EQ(gSessionDisplay.displayMode, HudShown);
    LayoutEditorKey(editor, ' ');
    EXPECT_EQ(gSessionDisplay.displayMode, HudHidden);
    CloseEditor();
    EXPECT_EQ(gSessionDisplay.displayMode, HudShown);
    (void)e;
    // Opened with its interface hidden, the editor leaves the texts alone.
    gConfig.screenFlags |= EditorHidden;
    gSessionDisplay.displayMode = HudNothing;
    OpenEditor();
    EXPECT_EQ(gSessionDisplay.displayMode, HudNothing);
    CloseEditor();
    EXPECT_EQ(gSessionDisplay.displayMode, HudNothing);
    gSessionDisplay.displayMode = HudShown;
}

TEST_F(LayoutEditor, ARestartWaitsForUnsavedChangesOnTheHost) {
    struct Case {
        int changed;
        bool cancelled;
    } cases[] = {{2, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        ASSERT_TRUE(StartSession());
        OpenEditor();
        HostVoteRestart();
        Frames(2);
        ASSERT_EQ(gGame.voteResult, 2) << "the restart was decided";
        gLayoutEdit.changed = c.changed;
        LayoutEditorUpdate(editor);
        Frames(2);
        EXPECT_EQ(Said("Vote cancelled"), c.cancelled);
        CloseEditor();
    }
}

TEST_F(LayoutEditor, AMoveIsCheckedAgainstEverythingButWhatMoves) {
    LayoutEditorScreen& e = OpenEditor();
    World& w = *race->world();
    e.width = 10;
    Aim(60);
    Key('F');
    Aim(30);
    e.objectType = 20;
    Key('O');
    const LayoutObjectRecord coneA = e.selection[0];
    Aim(40);
    Key('O');
    const LayoutObjectRecord coneB = e.selection[0];
    e.category = CatMarshall;
    e.objectType = 0;
    e.width = 4;
    Aim(80);
    Key('O');
    ASSERT_EQ(w.layoutObjectCount, 3);
    ASSERT_EQ(w.layout.markers.size(), 1u);
    sounds.clear();

    // The finish line four metres on: the one finish line is the one that moves.
    e.category = CatCones;
    LayoutObjectRecord finish;
    for (int i = FirstLayoutIndexOf(w); i < int(w.objects.size()); ++i) {
        LayoutObjectRecord r;
        PackLayoutObject(r, static_cast<const PlacedObject&>(*w.objects[size_t(i)]));
        if (GetLayoutRecordRole(r) == RoleFinish) finish = r;
    }
    SelectLayoutObject(e, finish, false);
    ASSERT_EQ(e.selectionCount, 1);
    Aim(64);
    Key('M');
    EXPECT_LT(FindLayoutObject(w, finish), 0);
    ASSERT_EQ(e.selectionCount, 1);
    EXPECT_GE(FindLayoutObject(w, e.selection[0]), 0);
    EXPECT_EQ(w.layoutObjectCount, 3);
    EXPECT_FALSE(Said("has already been created"));

    // The restricted area one metre on, across its own old place.
    e.category = CatMarshall;
    e.selectedCircle = -1;
    SelectCircle(e, 0);
    ASSERT_EQ(e.selectedCircle, 0);
    const int16_t circleX = w.layout.markers[0].record.x, circleY = w.layout.markers[0].record.y;
    Aim(81);
    Key('M');
    ASSERT_EQ(w.layout.markers.size(), 1u);
    EXPECT_NE(std::make_pair(w.layout.markers[0].record.x, w.layout.markers[0].record.y),
              std::make_pair(circleX, circleY));

    // A cone onto the other cone's place: refused before anything goes out, and both cones stay.
    e.category = CatCones;
    e.objectType = 20;
    e.selectionCount = 0;
    SelectLayoutObject(e, coneA, false);
    Aim(40);
    Key('M');
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), 3), sounds.end());
    EXPECT_GE(FindLayoutObject(w, coneA), 0);
    EXPECT_GE(FindLayoutObject(w, coneB), 0);
    EXPECT_EQ(w.layoutObjectCount, 3);
}

TEST_F(LayoutEditor, OptimiseHasTheFrameMergeTheLayoutAfterShowingGenerating) {
    LayoutEditorScreen& e = OpenEditor();
    e.objectType = 20;
    Aim(40);
    Key('O');
    World& w = *race->world();
    ASSERT_EQ(w.layoutObjectCount, 1);
    ResetMessageList();
    EditorButton(editor, 0, ButtonOptimise);
    EXPECT_EQ(w.layout.meshRequest, 1);
    Frames(1);
    EXPECT_TRUE(Said("Generating"));
    EXPECT_EQ(w.layout.meshRequest, 2);  // the merge comes a frame after the notice is on screen
    Frames(1);
    EXPECT_EQ(w.layout.meshRequest, 0);
}

TEST_F(LayoutEditor, TheOptionsAndKeyHelpGiveWayWhenAProgramAsks) {
    OpenEditor();
    struct Case {
        const char* name;
        int screenFlags;
        int editorOptions;
        bool options, keyHelp;
    } cases[] = {
        {"more shown", EditorMoreShown, 0, true, true},
        {"more shown, a program asks", EditorMoreShown, 8, false, false},
        {"more not shown", 0, 0, false, true},
        {"key help hidden", EditorMoreShown | EditorKeysHidden, 0, true, false},
    };
    const int savedOptions = gConfig.editorOptions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig.screenFlags = c.screenFlags;
        gConfig.editorOptions = c.editorOptions;
        ResetInterfaceFrame();
        LayoutEditorUpdate(editor);
        EXPECT_EQ(ControlWithText("optimise") != nullptr, c.options);
        EXPECT_EQ(ControlWithText("ESC - exit") != nullptr, c.keyHelp);
        EXPECT_NE(ControlWithText("exit"), nullptr) << "the bottom bar stays";
    }
    gConfig.editorOptions = savedOptions;
}

// The pointer seen from a fixed eye: the ray from the eye through a point.
class EyeRay final : public PickView {
public:
    bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& view, float& scale) override {
        const double d[3] = {Metres(through.x - eye.x), Metres(through.y - eye.y), Metres(through.z - eye.z)};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        direction = {int32_t(d[0] / l * 65536), int32_t(d[1] / l * 65536), int32_t(d[2] / l * 65536)};
        camera = eye;
        view = {float(d[0] / l), float(d[1] / l), float(d[2] / l)};
        scale = 1.0f;
        return true;
    }
    FixedVec3 eye{0, 0, 0}, through{0, 0, 0};
};

TEST_F(LayoutEditor, DraggingKeepsTheGroundPointUnderThePointerAndTheWheelGoesTowardsIt) {
    OpenEditor();
    PlaceCamera(-30, 15, -0.45);
    EyeRay pointer;
    race->world()->pickView = &pointer;
    const FixedVec3 eye = gEditorView.position;
    pointer.eye = eye;
    // The pointer on the road 20 m ahead: where the ray meets the ground is the drag's point.
    const Car& car = *gRace->slots[0].car;
    const double h = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
    auto ahead = [&](double metres, double aside) {
        const FixedVec3 ref = car.GetReferencePoint();
        return FixedVec3{ref.x + int32_t((-std::sin(h) * metres + std::cos(h) * aside) * 65536),
                         ref.y + int32_t((std::cos(h) * metres + std::sin(h) * aside) * 65536), ref.z};
    };
    pointer.through = ahead(20, 0);
    World& w = *race->world();
    ASSERT_TRUE(w.PickFromView(false) && w.GetPickResult(false));
    const FixedVec3 grabbed = w.pick.finalPoint;
    ScreenMouseEvent press;
    press.press = 1;
    press.leftHeld = 1;
    LayoutEditorMouse(editor, press);
    // Dragged to a point 8 m further and 5 m aside: the new ray meets the grabbed point's level (the camera is
    // well above it) at `met`; the camera moves by grabbed - met, so that the ray from there meets the grabbed point.
    pointer.through = ahead(28, 5);
    const double d[3] = {Metres(pointer.through.x - eye.x), Metres(pointer.through.y - eye.y),
                         Metres(pointer.through.z - eye.z)};
    const double t = Metres(grabbed.z - eye.z) / d[2];
    const double met[2] = {Metres(eye.x) + d[0] * t, Metres(eye.y) + d[1] * t};
    ScreenMouseEvent drag;
    drag.leftHeld = 1;
    drag.dx = 40;
    drag.dy = -25;
    LayoutEditorMouse(editor, drag);
    UpdateEditorCamera();
    EXPECT_NEAR(Metres(gEditorView.position.x), Metres(eye.x) + Metres(grabbed.x) - met[0], 0.002);
    EXPECT_NEAR(Metres(gEditorView.position.y), Metres(eye.y) + Metres(grabbed.y) - met[1], 0.002);
    EXPECT_NEAR(Metres(gEditorView.position.z), Metres(eye.z), 0.002) << "parallel to the ground";
    ScreenMouseEvent release;
    release.release = 1;
    LayoutEditorMouse(editor, release);

    // The wheel: a fifth of the way to the point under the pointer, or a quarter further away.
    struct Turn {
        int wheel;
        double factor;
    } turns[] = {{1, 0.8}, {2, 1.25}};
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.wheel);
        pointer.eye = gEditorView.position;
        pointer.through = ahead(20, 0);
        ASSERT_TRUE(w.PickFromView(false) && w.GetPickResult(false));
        const FixedVec3 target = w.pick.finalPoint;
        const double before = Metres3(gEditorView.position, target);
        ScreenMouseEvent wheel;
        wheel.wheel = turn.wheel;
        LayoutEditorMouse(editor, wheel);
        UpdateEditorCamera();
        EXPECT_NEAR(Metres3(gEditorView.position, target), before * turn.factor, 0.01);
    }
}

}  // namespace
