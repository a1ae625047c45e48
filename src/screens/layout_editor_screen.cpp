// The layout editor screen, its editing operations, its camera and its stored views.
#include "screens/layout_editor_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "interface/dialogs.h"
#include "interface/ground_markers.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/replay_bar.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/layout_packets.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/send_cycle.h"
#include "platform/window/virtual_keys.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/editor_view.h"
#include "scene/view_files.h"
#include "screens/screens_state.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/object_type.h"
#include "world/world.h"

// Runs the layout editor as a screen over the race: each frame takes back the slider values, lays
// out the click targets and panels again and acts on the edit keys. An edit is first tried against
// the world without changing it and then queued as packets, so the layout changes when those are
// carried out and not in the editing function itself. The selection therefore holds copies of
// records and is matched by key, while circles are selected by index. CreateLayoutEditorScreen and
// the closing part of LayoutEditorUpdate are a pair: what the first saves, attaches or switches
// on, the second must undo. Edits mark gLayoutEdit.changed, which the save button, the exit
// question and the cancelling of restarts read.
LayoutEditorServices gLayoutEditorServices;
LayoutEditState gLayoutEdit;

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr int KeyEsc = 27, KeySpace = 32, KeyComma = 188, KeyPeriod = 190, KeySlash = 191, PadDivide = 111;
constexpr char CharLeft[] = "\x8B", CharRight[] = "\x9B";
// RecallViewRecord and ApplyDiDivCamera have the same limits written out as 10 and 120; a change
// here must be made there too.
constexpr float ViewMinimum = 10.0f, ViewMaximum = 120.0f;

// The one open editor, or null. It is set on creation and cleared before the editor is deleted,
// and the camera's race services rely on that to see that there is nothing to do.
LayoutEditorScreen* gEditor = nullptr;

// Needs the Screen head to stay at the very start of LayoutEditorScreen, since the pointer is
// merely reinterpreted.
LayoutEditorScreen* AsEditor(Screen* s) { return reinterpret_cast<LayoutEditorScreen*>(s); }
World* TheWorld() { return gWorldPtr; }
bool Ctrl() { return gMainWindow.ctrlHeld != 0; }
bool Shift() { return gMainWindow.shiftHeld != 0; }
bool PanelOpen() { return (gConfig.screenFlags & EditorPanelOpen) != 0; }
bool InterfaceHidden() { return (gConfig.screenFlags & EditorHidden) != 0; }
// Edit keys act only where the user may edit, has the edit panel open and can see the interface.
bool EditKeys(const LayoutEditorScreen& e) { return e.editingEnabled && PanelOpen() && !InterfaceHidden(); }
bool AtSetup() { return gGame.gameState == GameStopped; }

// The layout's objects are the last ones in the world's list: with 500 objects, 20 of them from
// the layout, they start at index 480.
int FirstLayoutIndex(const World& w) { return int(w.objects.size()) - std::max(w.layoutObjectCount, 0); }

void Refuse() { InterfaceSound(3); }

// The edit keys: the key-state entry the frame reads and the code the key callback receives.
struct EditKey {
    int down, code;
};
// The position in this table is also the index into keyPressed and keyFlags and the case number in
// PollEditKeys, so the order must not change on its own.
constexpr EditKey EditKeyTable[EditKeyCount] = {{'O', 'O'}, {'M', 'M'}, {vk::Delete, KeyDelete}, {'S', 'S'},
                                                {'F', 'F'}, {'1', '1'}, {'2', '2'}, {'3', '3'}};

// A press of an edit key without Ctrl or Shift, seen by the key callback: the next frame reads it.
void NoteEditKey(LayoutEditorScreen& e, int code) {
    // Catches a tap that begins and ends between two frames, which the key state alone would miss.
    if (Ctrl() || Shift()) return;
    for (int i = 0; i < EditKeyCount; ++i)
        if (EditKeyTable[i].code == code) e.keyPressed[i] = 1;
}

// The point under the pointer on an object or the ground, 16.16.
bool PointerPoint(FixedVec3& out) {
    World* w = TheWorld();
    if (!w || !w->PickFromView(false) || !w->GetPickResult(false)) return false;
    out = w->pick.finalPoint;
    return true;
}

void FillRecordAt(LayoutObjectRecord& r, const FixedVec3& p) {
    // The record keeps x and y in sixteenths of a metre and z in quarters: 10.5 m becomes 168, and
    // a height of 3.3 m becomes 13, which is 3.25 m. The height is held between -20 m and 31.75 m,
    // while x and y must fit 16 bits, about 2048 m either way.
    r.x = int16_t(p.x >> 12);
    r.y = int16_t(p.y >> 12);
    r.z = int8_t(std::clamp(p.z >> 14, -80, 127));
}

// Queues edit packets of at most 30 records each: action 1 adds, 2 removes.
void QueueEdit(int action, const LayoutObjectRecord* records, int count) {
    // Seventy records go out as 30, 30 and 10; a count of 0 queues nothing. The records are copied
    // into the packet here, so the caller's array may change afterwards.
    for (int first = 0; first < count; first += LayoutChunkRecords) {
        const int n = std::min(LayoutChunkRecords, count - first);
        uint8_t packet[4 + LayoutRecordSize * LayoutChunkRecords] = {46, uint8_t(n), 0, uint8_t(action)};
        for (int i = 0; i < n; ++i) records[first + i].ToBytes(packet + 4 + LayoutRecordSize * i);
        QueueLayoutPacket(packet);
    }
}

void Changed() {
    // An edit cannot go on top of a running replay, so that is stopped before the layout is marked
    // as unsaved.
    StopReplayForEdit();
    gLayoutEdit.changed = 2;
}

// The records being moved: while their new places are checked the world takes them as gone, so that an object
// may move onto its own place and a start, finish or checkpoint may move at all.
LayoutObjectRecord gPending[MaxEditorSelection];
int gPendingCount = 0;

// Fills the list for one check and empties it when called with a count of 0. It has to be emptied
// right after the check, or the world would go on taking those objects as gone.
void SetPending(const LayoutObjectRecord* records, int count) {
    gPendingCount = std::clamp(count, 0, MaxEditorSelection);
    for (int i = 0; i < gPendingCount; ++i) gPending[i] = records[i];
}

// Asks the world whether it would take the record (as an addition, or as a move with the old places pending),
// without changing anything.
bool WorldAccepts(const LayoutObjectRecord& r, bool move = false) {
    World* w = TheWorld();
    if (!w) return false;
    LayoutReply check;
    // 254 and 255 mark the call as a trial, for a move and for an addition.
    check.packet[1] = move ? 254 : 255;
    bool startAdded = false, routeChanged = false;
    return AddLayoutObject(*w, r, &check, startAdded, routeChanged) != 0;
}

int LayoutCount() { return TheWorld() ? TheWorld()->layoutObjectCount : 0; }
int CircleCount() { return TheWorld() ? int(TheWorld()->layout.markers.size()) : 0; }

void SetSelection(LayoutEditorScreen& e, const LayoutObjectRecord* records, int count) {
    // Records beyond the selection's size are dropped.
    e.selectionCount = std::min(count, MaxEditorSelection);
    for (int i = 0; i < e.selectionCount; ++i) e.selection[i] = records[i];
}

// Copies of the selection moved to the pointer and turned by the change of heading about the first one.
bool MoveGroupToPointer(const LayoutEditorScreen& e, LayoutObjectRecord* out) {
    // Writes e.selectionCount records to out, which must hold MaxEditorSelection. Returns false,
    // with nothing written, when there is no selection or no point under the pointer.
    FixedVec3 p;
    if (e.selectionCount <= 0 || !PointerPoint(p)) return false;
    LayoutObjectRecord at;
    FillRecordAt(at, p);
    const LayoutObjectRecord& anchor = e.selection[0];
    // Headings count 256 to the full turn, and the casts wrap the difference to the shorter way
    // round: from 250 to 10 gives -240, which wraps to 16.
    const int turn = int8_t(uint8_t(PackLayoutHeading(e.heading) - anchor.heading));
    const double angle = turn * 2.0 * 3.14159265358979 / 256.0;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < e.selectionCount; ++i) {
        LayoutObjectRecord r = e.selection[i];
        double dx = double(r.x) - anchor.x, dy = double(r.y) - anchor.y;
        // Without a turn the whole-number offsets are left as they are, so a plain move keeps the
        // group's spacing exactly.
        if (turn != 0 && (dx != 0 || dy != 0)) {
            const double rx = dx * c - dy * s, ry = dx * s + dy * c;
            dx = rx;
            dy = ry;
        }
        r.x = int16_t(at.x + int(std::lround(dx)));
        r.y = int16_t(at.y + int(std::lround(dy)));
        // The whole group takes the pointer's height; differences of height within it are not
        // kept.
        r.z = at.z;
        r.heading = uint8_t(r.heading + turn);
        out[i] = r;
    }
    return true;
}

// ---- Camera ----

void SetFov(LayoutEditorScreen& e, float degrees) {
    // The angle lives in the screen, the settings and the view, and zoom is derived from it; going
    // through this function keeps the four in step.
    e.fov = std::clamp(degrees, ViewMinimum, ViewMaximum);
    gConfig.editorFov = e.fov;
    gEditorView.fov = e.fov;
    // Twice the tangent of half the angle, so 90 degrees give 2.
    gEditorView.zoom = float(2.0 * std::tan(e.fov * 3.14159265358979 / 360.0));
}

// Keys 4 to 7 change the sine of half the field of view per second.
void FovKeys(LayoutEditorScreen& e, float seconds) {
    // With a modifier held, the digits belong to the stored views.
    if (Ctrl() || Shift()) return;
    const auto down = [](char key) { return gMainWindow.keys.down[uint8_t(key)] != 0; };
    float rate = 0;
    // Two neighbouring keys together give a middle speed between the fast and the slow one. The
    // second group is tested later, so 4 or 5 wins over 6 or 7.
    if (down('6') && down('7')) rate = 0.1f;
    else if (down('7')) rate = 0.3f;
    else if (down('6')) rate = 0.0333f;
    if (down('4') && down('5')) rate = -0.1f;
    else if (down('4')) rate = -0.3f;
    else if (down('5')) rate = -0.0333f;
    if (rate == 0) return;
    // From 60 degrees the sine of the half angle is 0.5; a second of key 7 makes it 0.8, which is
    // about 106 degrees. The limits keep the arcsine defined.
    const float s = std::clamp(std::sin(e.fov * Pi / 360.0f) + rate * seconds, 0.05f, 0.95f);
    SetFov(e, std::asin(s) * 360.0f / Pi);
}

// ---- Panels ----

void Label(float x0, float y0, float x1, float y1, const char* text, int kind = KindLabelLeft,
           InterfaceColour* style = &gColours.textUnselected) {
    AddControl(nullptr, x0, y0, x1, y1, 0, text, 0, 0, kind, style, nullptr);
}

InterfaceControl* Button(LayoutEditorScreen& e, float x0, float y0, float x1, float y1, const char* text, int value,
                         ControlCallback callback, bool highlighted = false, bool enabled = true) {
    // A disabled button is given neither a screen nor a callback, so it is drawn but does nothing.
    InterfaceColour* style = !enabled ? &gColours.textUnavailable
                             : highlighted ? &gColours.textSelected
                                           : &gColours.textUnselected;
    return AddControl(enabled ? &e.head : nullptr, x0, y0, x1, y1, value, text, 0, 0, KindButton, style,
                      enabled ? callback : nullptr);
}

// The arrows and the bar get the address of the value and change it in place, so it must outlive
// the call: a member, a setting or a static, not a local variable.
void Slider(LayoutEditorScreen& e, const char* format, float y, float* value, float minimum, float maximum,
            int labelKind = KindFloatText, int sliderKind = KindFloatSlider) {
    constexpr float lx0 = -1.0f, lx1 = -0.62f, vx0 = -0.6f, vx1 = -0.3f, h = 0.045f;
    AddControl(nullptr, lx0, y, lx1, y + h, *value, format, 0, 0, labelKind, &gColours.textUnselected, nullptr);
    const float step = FormatStep(format, sliderKind);
    AddLatinControl(&e.head, vx0, y, vx0 + 0.03f, y + h, value, CharLeft, step, minimum, KindFloatMinus,
                    &gColours.textUnselected, DoNothing);
    AddLatinControl(&e.head, vx1 - 0.03f, y, vx1, y + h, value, CharRight, step, maximum, KindFloatPlus,
                    &gColours.textUnselected, DoNothing);
    AddControl(&e.head, vx0 + 0.03f, y, vx1 - 0.03f, y + h, value, minimum, maximum, format, sliderKind, &gColours.bigText,
               DoNothing);
}

void ChooseCategory(Screen* s, ControlWord, ControlWord value) {
    LayoutEditorScreen& e = *AsEditor(s);
    // The meaning of objectType depends on the category: a tool in the marshall category, an
    // object kind in the others. That is why the type and the selections are dropped with the
    // change.
    e.category = std::clamp(value.Int(), 0, 5);
    e.objectType = 0;
    e.selectionCount = 0;
    e.selectedCircle = -1;
}

void ChooseKind(Screen* s, ControlWord, ControlWord value) {
    LayoutEditorScreen& e = *AsEditor(s);
    // A second click on the chosen kind unselects it; 0 stands for no kind.
    e.objectType = e.objectType == value.Int() ? 0 : value.Int();
    e.selectionCount = 0;
}

void ChooseTool(Screen* s, ControlWord, ControlWord value) {
    LayoutEditorScreen& e = *AsEditor(s);
    // Tool 0 places restricted areas and tool 1 route checkers.
    e.objectType = value.Int();
    e.selectedCircle = -1;
}

// Two bits, as BuildEditorRecord packs them into the flags.
void ChooseMarshal(Screen* s, ControlWord, ControlWord value) { AsEditor(s)->marshalKind = value.Int() & 3; }
void ChooseTyreColour(Screen* s, ControlWord, ControlWord value) { AsEditor(s)->tyreColour = value.Int(); }
void ChooseChalkColour(Screen* s, ControlWord, ControlWord value) { AsEditor(s)->chalkColour = value.Int(); }

void ChooseView(Screen* s, ControlWord, ControlWord value) { RecallView(*AsEditor(s), value.Int()); }

void LapsArrow(Screen*, ControlWord, ControlWord value) {
    const int c = gNet->settings.raceLengthCode;
    // Keeps the code from 1 to 190: raising stops at 190, lowering at 1.
    if (value.Int() > 0 ? c >= 190 : c < 2) return;
    // The setting itself is not touched here; the label shows the new number once the packet has
    // been carried out.
    const uint8_t packet[4] = {52, uint8_t(c + value.Int()), 0, 0};
    QueueGamePacket(packet, 4);
    // The number of laps is saved with the layout, so changing it counts as an unsaved change.
    gLayoutEdit.changed = 2;
}

void SaveAnswer(Screen*, const char* text, int) { EditorSaveLayout(text); }
void LoadAnswer(Screen*, const char* text, int) { EditorLoadLayout(text); }
void ClearLayoutAnswer(Screen*, int, int) { EditorClearLayout(); }

// The start of a layout file's name for the current track: the code AB1 would give "AB1_".
std::string TrackPrefix() {
    char code[16] = {};
    GetCurrentTrackCode(code, sizeof code);
    return std::string(code) + "_";
}

void AskSave(Screen* s, ControlWord, ControlWord) {
    // An edited layout is offered under its own name; an unnamed or unchanged one gets just the
    // track's prefix, which the user completes.
    const std::string initial = gLayoutFile.named && gLayoutEdit.changed ? gLayoutFile.name : TrackPrefix();
    OpenTextEntry(s, SaveAnswer, Translate("Enter name of layout to SAVE"), 32, 0, initial.c_str(), 0,
                  EntryKindSaveFile, nullptr);
}

void AskLoad(Screen* s, ControlWord, ControlWord) {
    OpenTextEntry(s, LoadAnswer, Translate("Load Layout"), 32, 0, TrackPrefix().c_str(), 0, EntryKindOpenFile,
                  nullptr);
}

void AskClear(Screen* s, ControlWord, ControlWord) {
    OpenQuestionBox(s, ClearLayoutAnswer, Translate("Clear all objects from layout?"), "", 0, 0, 0);
}

void RouteIndexAnswer(Screen* s, const char* text, int) {
    char* end = nullptr;
    const long index = text ? std::strtol(text, &end, 10) : -1;
    // An end equal to the start means that no number was found, and the answer is dropped without
    // a message.
    if (!text || end == text) return;
    // The clamp only brings the number into int's range; SetRouteCheckerIndex decides whether it
    // is valid and tells the user.
    SetRouteCheckerIndex(*AsEditor(s), int(std::clamp(index, -1L, 1000L)));
}

void AskRouteIndex(Screen* s, ControlWord, ControlWord) {
    // Static, so that the text still exists after this function returns.
    static char prompt[64];
    std::snprintf(prompt, sizeof prompt, Translate("Enter new value for %s"), Translate("route index"));
    OpenTextEntry(s, RouteIndexAnswer, prompt, 16, 0, "", 0, EntryKindText, nullptr);
}

const char* const CategoryNames[6] = {"chalk", "cones", "tyres", "markers", "objects", "marshall"};

void DrawPalette(LayoutEditorScreen& e, float top) {
    // The index here is the category number, so the order of CategoryNames must match both the
    // category constants and the order of words in EditorCategoryOfKind.
    for (int c = 0; c < 6; ++c)
        Button(e, -1.0f + 0.16f * float(c), top, -0.85f + 0.16f * float(c), top + 0.045f, Translate(CategoryNames[c]),
               c, ChooseCategory, e.category == c);
    float y = top + 0.06f;
    if (e.category == CatMarshall) {
        Button(e, -1.0f, y, -0.7f, y + 0.045f, Translate("Restricted area"), 0, ChooseTool, e.objectType == 0);
        Button(e, -0.68f, y, -0.38f, y + 0.045f, Translate("Route checker"), 1, ChooseTool, e.objectType == 1);
        y += 0.05f;
        const World* w = TheWorld();
        // Offered for a selected route checker only. Flag 0x80 marks a restricted area, whose
        // heading is a real direction, while a route checker keeps its route index in that field.
        if (e.objectType == 1 && w && e.selectedCircle >= 0 && e.selectedCircle < CircleCount() &&
            !(w->layout.markers[size_t(e.selectedCircle)].record.flags & 0x80)) {
            std::snprintf(e.routeIndexText, sizeof e.routeIndexText, Translate("route index : %d"),
                          w->layout.markers[size_t(e.selectedCircle)].record.heading);
            Button(e, -1.0f, y, -0.7f, y + 0.045f, e.routeIndexText, 0, AskRouteIndex);
        }
        if (e.objectType == 0) {
            static const char* const Kinds[4] = {"invisible", "marshall", "point left", "point right"};
            for (int k = 0; k < 4; ++k)
                Button(e, -1.0f + 0.16f * float(k), y, -0.85f + 0.16f * float(k), y + 0.045f, Translate(Kinds[k]), k,
                       ChooseMarshal, e.marshalKind == k);
        }
        // Circles of a loaded layout may lie where the ground is not found: they are counted, not lost.
        e.errorCount = 0;
        if (w)
            for (const LayoutMarker& m : w->layout.markers) {
                FixedVec3 at;
                float heading = 0;
                if (!GetLayoutObjectPosition(*w, m.record, at, heading)) ++e.errorCount;
            }
        if (e.errorCount > 0) {
            std::snprintf(e.errorsText, sizeof e.errorsText, Translate("Errors : %d"), e.errorCount);
            Label(-1.0f, y + 0.05f, -0.7f, y + 0.095f, e.errorsText);  // under the tools' row
        }
        return;
    }
    const World* w = TheWorld();
    if (!w) return;
    int n = 0;
    // Bounded by the types the world has loaded too, since that list may be shorter than the
    // built-in one.
    for (int kind = 0; kind < BuiltInKindCount && size_t(kind) < w->types.size(); ++kind) {
        const char* name = BuiltInKindName(kind);
        if (!name || !w->types[size_t(kind)].builtIn || EditorCategoryOfKind(kind) != e.category) continue;
        // Four to a row: the sixth button, n = 5, goes to column 1 of row 1.
        const float x0 = -1.0f + 0.24f * float(n % 4), y0 = y + 0.05f * float(n / 4);
        Button(e, x0, y0, x0 + 0.23f, y0 + 0.045f, name, kind, ChooseKind, e.objectType == kind);
        ++n;
    }
    // Rounds the number of rows up so that the colours start below the last one: 9 kinds take 3
    // rows.
    const float colourY = y + 0.05f * float((n + 3) / 4);
    if (e.category == CatTyres)
        for (int c = 0; c < 6; ++c) {
            // The labels count from 1 while the stored colour counts from 0.
            static const char* const Digits[6] = {"1", "2", "3", "4", "5", "6"};
            Button(e, -1.0f + 0.06f * float(c), colourY, -0.95f + 0.06f * float(c), colourY + 0.045f, Digits[c], c,
                   ChooseTyreColour, e.tyreColour == c);
        }
    if (e.category == CatChalk)
        for (int c = 0; c < 4; ++c) {
            static const char* const Names[4] = {"grey", "red", "blue", "yellow"};
            Button(e, -1.0f + 0.12f * float(c), colourY, -0.89f + 0.12f * float(c), colourY + 0.045f, Translate(Names[c]),
                   c, ChooseChalkColour, e.chalkColour == c);
        }
}

void DrawLayoutColumn(LayoutEditorScreen& e) {
    constexpr float x0 = 0.55f, x1 = 1.0f, h = 0.045f;
    // The row is moved on even when a button is left out, so the buttons below do not jump as
    // objects come and go.
    float y = -0.95f;
    const int objects = LayoutCount() + CircleCount();
    if (e.editingEnabled) {
        Label(x0, y, x1, y + h, gLayoutFile.named ? gLayoutFile.name.c_str() : Translate("[unnamed]"));
        y += 0.05f;
        static char count[32];
        std::snprintf(count, sizeof count, Translate("objects : %d"), objects);
        Label(x0, y, x1, y + h, objects > 0 ? count : Translate("[empty]"));
        y += 0.05f;
        if (gLayoutEdit.changed)
            Button(e, x0, y, x1, y + h, Translate("Save changes"), 0, AskSave);
        else if (objects > 0)
            Button(e, x0, y, x1, y + h, Translate("Save layout"), 0, AskSave);
        y += 0.05f;
        Button(e, x0, y, x1, y + h, Translate("Load layout"), 0, AskLoad);
        y += 0.05f;
        if (objects > 0) Button(e, x0, y, x1, y + h, Translate("Clear all"), 0, AskClear);
        y += 0.05f;
        const World* w = TheWorld();
        // Laps mean something only where the layout forms a route, and hot lapping has none to
        // set.
        if (PanelOpen() && w && w->layoutRoute.active && !(gRace && gRace->hotLapping)) {
            const int code = gNet->settings.raceLengthCode;
            // Codes outside 1 to 100 are not plain numbers of laps; the label then reads "error",
            // while the arrows still work.
            const int laps = code >= 1 && code <= 100 ? code : 0;
            if (laps > 0)
                std::snprintf(e.lapsText, sizeof e.lapsText, Translate("laps : %d"), laps);
            else
                std::snprintf(e.lapsText, sizeof e.lapsText, "%s", Translate("error"));
            AddLatinControl(&e.head, x0, y, x0 + 0.04f, y + h, -1, CharLeft, 0, 0, KindButton, &gColours.textUnselected,
                            LapsArrow);
            Label(x0 + 0.05f, y, x1 - 0.05f, y + h, e.lapsText, KindLabel);
            AddLatinControl(&e.head, x1 - 0.04f, y, x1, y + h, 1, CharRight, 0, 0, KindButton, &gColours.textUnselected,
                            LapsArrow);
        }
    } else if (objects > 0) {
        // A user who may not edit can still save what stands on the track.
        Button(e, x0, y, x1, y + h, Translate("Save layout"), 0, AskSave);
    }
}

void DrawKeysHelp(const LayoutEditorScreen& e) {
    static const char* const Keys[] = {"ESC - exit", "SPACE - hide / show", "arrow keys - move", "CTRL + arrow - height",
                                       "CTRL + arrow - roll"};
    static const char* const Mouse[] = {"left button - move", "right button - look", "left + right - rotate"};
    static const char* const Edit[] = {"O - object", "S - start position", "F - finish line", "1 / 2 / 3 - checkpoint",
                                       ", / . - rotate", "W / E - width", "DEL - delete", "M - move / modify",
                                       "C - clear selections"};
    // Both lambdas below share this height and move it on, so the blocks stack up whatever their
    // length.
    float y = -0.35f;
    auto title = [&](const char* t) {
        Label(-1.0f, y, -0.6f, y + 0.04f, Translate(t), KindLabelLeft, &gColours.titleGrey);
        y += 0.04f;
    };
    auto lines = [&](const char* const* l, int n) {
        for (int i = 0; i < n; ++i, y += 0.035f) Label(-1.0f, y, -0.6f, y + 0.035f, Translate(l[i]));
    };
    title("keys");
    // The numbers given to lines must match the lengths of the arrays above: 5, 3 and 9.
    lines(Keys, 5);
    title("mouse");
    lines(Mouse, 3);
    if (EditKeys(e)) {
        title("edit keys");
        lines(Edit, 9);
    }
}

void CameraButton(Screen* s, ControlWord, ControlWord value) {
    LayoutEditorScreen& e = *AsEditor(s);
    // The values 0 to 3 are the ones DrawCameraLine and the transition button in DrawPanels give
    // to their buttons.
    switch (value.Int()) {
        case 0: FollowNearestCar(e); return;
        case 1: StopFollowing(e); return;
        case 2: ToggleFollowLock(e); return;
        case 3: StopTransition(e); return;
        default: return;
    }
}

// Who the camera follows or could follow, and the buttons for it.
void DrawCameraLine(LayoutEditorScreen& e) {
    constexpr float y0 = 0.80f, y1 = 0.85f;
    static char line[96];
    // The first match wins: the followed car, then the one under the pointer, then the nearest in
    // view.
    const Car* viewed = gSession ? gSession->viewedCar : nullptr;
    auto named = [&](const char* title, const Car* car) {
        // A car without a slot gets an empty name; slots must not be read with -1.
        const int slot = car && gRace ? FindSlotOfCar(*gRace, car) : -1;
        std::snprintf(line, sizeof line, "%s %s", Translate(title), slot >= 0 ? gRace->slots[slot].record.name : "");
        Label(-1.0f, y0, -0.5f, y1, line);
    };
    if (gEditorView.state == CameraFollowing && viewed) {
        named(e.camera.followLock ? "Locked on :" : "Following :", viewed);
        Button(e, -0.48f, y0, -0.36f, y1, Translate("stop"), 1, CameraButton);
        Button(e, -0.34f, y0, -0.22f, y1, Translate(e.camera.followLock ? "unlock" : "lock"), 2, CameraButton,
               e.camera.followLock);
        return;
    }
    if (const Car* pointed = CarUnderPointer()) {
        named("Pointing at :", pointed);
        Label(-0.48f, y0, -0.1f, y1, Translate("click car to follow"));
        return;
    }
    if (const Car* nearest = FindNearestCar(false)) {
        named("Nearest car :", nearest);
        Button(e, -0.48f, y0, -0.3f, y1, Translate("follow car"), 0, CameraButton);
        return;
    }
    Label(-1.0f, y0, -0.5f, y1, Translate("no cars in view"));
}

// On the host a decided restart waits while the layout has unsaved changes or still loads: it is called off,
// at most once a second, so that the race does not restart over the edits.
void CancelRestartWhileUnsaved(LayoutEditorScreen& e) {
    // Only the host, index 0, calls the restart off, so that one machine alone sends the packet.
    if (!gNet || gNet->ownIndex != 0 || gGame.voteResult != 2) return;
    const bool loading = gLayoutSession.state == 2 && gLayoutFile.recordsToSend > 0;
    if (!gLayoutEdit.changed && !loading) return;
    const uint32_t now = gNet->gameClock;
    // 0 means that nothing was cancelled yet, which is why a clock of 0 is stored as 1 below.
    if (e.lastVoteCancelMs != 0 && now - e.lastVoteCancelMs < 1000) return;
    e.lastVoteCancelMs = now == 0 ? 1 : now;
    const uint8_t cancel[4] = {17, 8, 0, 0};
    QueueGamePacket(cancel, 4);
}

void DrawPanels(LayoutEditorScreen& e) {
    // Bottom bar.
    constexpr float by0 = 0.93f, by1 = 0.99f;
    Button(e, -1.0f, by0, -0.84f, by1, Translate("exit"), ButtonExit, EditorButton);
    Button(e, -0.82f, by0, -0.66f, by1, Translate("keys"), ButtonKeys, EditorButton,
           (gConfig.screenFlags & EditorKeysHidden) != 0);
    Button(e, -0.64f, by0, -0.48f, by1, Translate("edit"), ButtonEdit, EditorButton, PanelOpen(), e.editingEnabled);
    Button(e, -0.46f, by0, -0.30f, by1, Translate("more"), ButtonMore, EditorButton,
           (gConfig.screenFlags & EditorMoreShown) != 0);
    Button(e, 0.8f, by0, 1.0f, by1, Translate("Options"), ButtonOptions, EditorButton);
    // Stored views.
    Label(-0.28f, by0, 0.05f, by1, Translate("Stored views (V) :"), KindLabelRight);
    static const char* const Digits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i) {
        // The digits stand as on the keyboard: the first button is slot 1 and the last is slot 0.
        const int slot = (i + 1) % 10;
        // An empty slot is drawn but cannot be clicked, and the current slot is highlighted only
        // while it holds a view.
        Button(e, 0.07f + 0.06f * float(i), by0, 0.12f + 0.06f * float(i), by1, Digits[i], slot, ChooseView,
               slot == e.viewSlot && gStoredViews.slots[slot].inUse, gStoredViews.slots[slot].inUse != 0);
    }
    // The route check's warning.
    const World* w = TheWorld();
    if (w && w->layout.route.warningLevel != 0)
        Label(-0.6f, 0.86f, 0.6f, 0.91f, w->layout.route.warning, KindLabel,
              w->layout.route.warningLevel == 2 ? &gPalette.red : &gColours.textUnselected);
    // Options column.
    float y = 0.55f;
    // A program may ask (its state flag 64) for the editor without its options and key help.
    const bool programAsks = (gConfig.editorOptions & 8) != 0;
    if ((gConfig.screenFlags & EditorMoreShown) && !programAsks) {
        if (w) {
            // The layout objects merged into meshes (drawn together) of all of them; "optimise" merges the rest.
            int examined = 0;
            const int unlinked = w->CountUnlinkedLayoutObjects(&examined);
            // Objects already merged are those examined less those still single: 40 examined with
            // 10 single show "30 of 40".
            std::snprintf(e.optimisedText, sizeof e.optimisedText, Translate("Optimised objects : %d of %d"),
                          examined - unlinked, examined);
            Label(-1.0f, y - 0.25f, -0.62f, y - 0.205f, e.optimisedText);
            Button(e, -0.6f, y - 0.25f, -0.42f, y - 0.205f, Translate("optimise"), ButtonOptimise, EditorButton);
        }
        // The slider works on the speed that is in use: following a car has one of its own.
        Slider(e, Translate("Move speed %.1f m/s :"), y - 0.2f,
               gEditorView.state == CameraFollowing ? &gLayoutEdit.followSpeed : &gLayoutEdit.moveSpeed, 0.1f, 160.0f);
        Slider(e, Translate("Minimum height %.1f m :"), y - 0.15f, &gLayoutEdit.minimumHeight, 0.1f, 2.0f);
        Slider(e, Translate("Transition time %.1f s :"), y - 0.1f, &gConfig.transition, 0.0f, 4.0f);
        // During a transition the smoothing setting is overwritten in each camera step, so a
        // slider on it would fight with the glide; a button to end the transition stands in its
        // place.
        if (e.camera.transitionSteps > 0)
            Button(e, -1.0f, y - 0.05f, -0.62f, y - 0.005f, Translate("transition"), 3, CameraButton, true);
        else
            Slider(e, Translate("View smoothing %.1f s :"), y - 0.05f, &gConfig.viewSmooth, 0.1f, 1.0f);
    }
    // The slider works in degrees on this member; TakeSliderValues turns it back to radians at the
    // start of the next frame.
    e.rollDegrees = gEditorView.roll * 180.0f / Pi;
    Slider(e, Translate("Roll %.1f\xB0 :"), y, &e.rollDegrees, -90.0f, 90.0f, KindDegrees, KindAngleSlider);
    Slider(e, Translate("Field of view %.1f\xB0 :"), y + 0.05f, &e.fov, ViewMinimum, ViewMaximum);
    if (e.editingEnabled && PanelOpen()) {
        Slider(e, Translate("Checkpoint width %.0f m :"), y + 0.1f, &e.width, 2.0f, 62.0f);
        static float headingDegrees;
        headingDegrees = e.heading * 180.0f / Pi;
        Slider(e, Translate("Heading %.1f\xB0 :"), y + 0.15f, &headingDegrees, -180.0f, 180.0f, KindDegrees,
               KindAngleSlider);
        e.heading = headingDegrees * Pi / 180.0f;
        DrawPalette(e, -0.95f);
    }
    DrawCameraLine(e);
    DrawLayoutColumn(e);
    if (!(gConfig.screenFlags & EditorKeysHidden) && !programAsks) DrawKeysHelp(e);
    // State 2 means that both ends of the measured line are known.
    if (e.measureState == 2) {
        static char dist[32];
        const double dx = (e.measure[1].x - e.measure[0].x) / 65536.0, dy = (e.measure[1].y - e.measure[0].y) / 65536.0,
                     dz = (e.measure[1].z - e.measure[0].z) / 65536.0;
        std::snprintf(dist, sizeof dist, Translate("dist : %.2f m"), std::sqrt(dx * dx + dy * dy + dz * dz));
        Label(-0.2f, -0.98f, 0.2f, -0.93f, dist, KindLabel);
    }
}

// The slider values the user moved are taken back into the camera.
void TakeSliderValues(LayoutEditorScreen& e) {
    gEditorView.roll = std::clamp(e.rollDegrees, -90.0f, 90.0f) * Pi / 180.0f;
    // Passing the value through SetFov also updates the setting, the view and the zoom after a
    // slider has moved it.
    SetFov(e, e.fov);
    // Widths are whole even metres, because a record stores half the width: 7.3 becomes 8.
    e.width = std::clamp(std::round(e.width / 2.0f) * 2.0f, 2.0f, 62.0f);
}

// ---- Markers in the scene ----

// A record's own model where it would stand (a plain object), or the marker of a start, finish or checkpoint.
void DrawPreviewRecord(const LayoutObjectRecord& r, const int32_t at[3], float heading,
                       const InterfaceColour* const* roleColours) {
    int width = 0;
    const int role = GetLayoutRecordRole(r, &width);
    if (role == RoleStart) {
        // An arrow shows the direction in which a start position faces; a finish or checkpoint
        // spans its width instead.
        DrawMarkerArrow(at, heading, 1.0f, 2.0f, *roleColours[RoleStart]);
    } else if (role != RoleObject) {
        DrawMarkerSpan(at, heading, float(width), 0.5f, *roleColours[std::min(role, 5)]);
    } else if (World* w = TheWorld(); w && gEditorView.drawObject) {
        // The object exists for this one drawing only and is not entered in the world. If no
        // preview can be made from the record, nothing is drawn.
        PlacedObject shown(0, 0);
        if (MakeLayoutPreviewObject(*w, r, shown)) gEditorView.drawObject(*w, shown);
    }
}

// At the pointer, what O or M would place: a circle of the width, the moved group, the marker of a selected start,
// finish or checkpoint, or the selected object type in its colour.
void DrawEditorPreview(const LayoutEditorScreen& e, const InterfaceColour* const* roleColours) {
    FixedVec3 p;
    if (!PointerPoint(p)) return;
    // An eighth of a metre above the point (8192 / 65536), so that the marker does not sink into
    // the ground.
    const int32_t at[3] = {p.x, p.y, p.z + 8192};
    if (e.category == CatMarshall) {
        DrawMarkerPost(at, float(EditorWidthNumber(e.width)), e.objectType == 0 ? gPalette.red : gColours.buttonGreen);
        return;
    }
    if (e.selectionCount > 1) {
        LayoutObjectRecord moved[MaxEditorSelection];
        if (!MoveGroupToPointer(e, moved)) return;
        for (int i = 0; i < e.selectionCount; ++i) {
            // Back from sixteenths of a metre to 16.16. All spots share the pointer's height, as
            // MoveGroupToPointer gives it to the records.
            const int32_t spot[3] = {int32_t(moved[i].x) * 4096, int32_t(moved[i].y) * 4096, at[2]};
            DrawPreviewRecord(moved[i], spot, UnpackLayoutHeading(moved[i].heading), roleColours);
        }
        return;
    }
    // One selected start, finish or checkpoint moves as itself; otherwise O (or M on a plain object) places the
    // selected object type.
    const int role = e.selectionCount == 1 ? GetLayoutRecordRole(e.selection[0]) : int(RoleObject);
    LayoutObjectRecord r;
    if (!BuildEditorRecord(e, r, role == RoleObject ? int(RecObject) : role)) return;
    // With no kind chosen, the key would only bring up a message, so nothing is shown.
    if (role == RoleObject && e.objectType <= 0) return;
    DrawPreviewRecord(r, at, e.heading, roleColours);
}

// Called by the view through gEditorView.drawMarkers while the scene is drawn, not by the editor's
// own frame.
void DrawEditorMarkers() {
    LayoutEditorScreen* e = gEditor;
    World* w = TheWorld();
    if (!e || !w) return;
    // Measuring goes on while the panels are closed or hidden, so it stands before the check for
    // editing. The second end follows the pointer, and the state falls back to 1 while the pointer
    // meets nothing.
    if (e->measureState != 0) {
        FixedVec3 p;
        if (PointerPoint(p)) {
            e->measure[1] = p;
            e->measureState = 2;
        } else {
            e->measureState = 1;
        }
    }
    if (!e->editingEnabled || !PanelOpen() || InterfaceHidden()) return;
    // Indexed by role: plain object, start, finish and the three checkpoints.
    static const InterfaceColour* const RoleColours[6] = {&gColours.textUnselected, &gColours.buttonGreen,
                                                          &gPalette.red, &gColours.textSelected,
                                                          &gColours.textSelected, &gColours.textSelected};
    for (int i = FirstLayoutIndex(*w); i < int(w->objects.size()); ++i) {
        const WorldObject& o = *w->objects[size_t(i)];
        if (o.GetKind() != KindPlaced) continue;
        const auto& p = static_cast<const PlacedObject&>(o);
        const int role = GetLayoutObjectRole(p);
        // Plain objects are visible by themselves; the marked roles need a drawn sign.
        if (role == RoleObject) continue;
        const int32_t at[3] = {p.x, p.y, RoundToInt32(double(p.height) * 65536.0) + 8192};
        if (role == RoleStart)
            DrawMarkerArrow(at, p.heading, 1.0f, 2.0f, *RoleColours[1]);
        else
            DrawMarkerSpan(at, p.heading, float(p.specialWidth), 0.5f, *RoleColours[std::min(role, 5)]);
    }
    for (size_t i = 0; i < w->layout.markers.size(); ++i) {
        const LayoutMarker& m = w->layout.markers[i];
        const int32_t at[3] = {m.position.x, m.position.y, m.position.z + 8192};
        // The selected circle's colour goes before the colours of its type, red for a restricted
        // area and green for a route checker.
        const InterfaceColour& colour = int(i) == e->selectedCircle ? gColours.textSelected
                                        : (m.record.flags & 0x80)   ? gPalette.red
                                                                    : gColours.buttonGreen;
        // The width number lies in bits 2 to 6 of the flags, from 0 to 31.
        DrawMarkerPost(at, float((m.record.flags >> 2) & 31), colour);
    }
    // Holding Ctrl is for adding to the selection and for the height and roll keys, so the preview
    // steps aside.
    if (!Ctrl()) DrawEditorPreview(*e, RoleColours);
}

// ---- Selection by click ----

constexpr float TargetHalfWidth = 0.01f;  // screen units across; the height keeps the target square

void ClickObjectTarget(Screen* s, ControlWord, ControlWord value) {
    World* w = TheWorld();
    const int i = value.Int();
    // The layout may have changed since the target was laid: the object is looked up again.
    if (!w || i < FirstLayoutIndex(*w) || i >= int(w->objects.size()) || w->objects[size_t(i)]->GetKind() != KindPlaced)
        return;
    LayoutObjectRecord r;
    // The selection keeps a record and not the index, because the index shifts when an object
    // before it is removed.
    PackLayoutObject(r, static_cast<const PlacedObject&>(*w->objects[size_t(i)]));
    SelectLayoutObject(*AsEditor(s), r, Ctrl());
}

void ClickCircleTarget(Screen* s, ControlWord, ControlWord value) { SelectCircle(*AsEditor(s), value.Int()); }

// A small click target where a point of the world shows on the screen; none when it does not show.
void AddTarget(LayoutEditorScreen& e, const FixedVec3& at, int value, bool selected, ControlCallback callback) {
    float x = 0, y = 0;
    if (!ProjectToScreen(at, x, y)) return;
    // Screen units are not equally long across and down: with a height to width ratio of 0.75 the
    // half height becomes 0.0133.
    const float halfHeight = TargetHalfWidth / std::max(gMainLoop.heightToWidth, 0.01f);
    // A solid face in the text colour: the highlight colour for a selected one.
    AddControl(&e.head, x - TargetHalfWidth, y - halfHeight, x + TargetHalfWidth, y + halfHeight, value, "", 0, 0,
               KindSolidButton, selected ? &gColours.textSelected : &gColours.textUnselected, callback);
}

// The click targets of the layout's objects, and in the marshall tools of its circles, where they show through
// the camera; the selected ones in the highlight style.
void UpdateEditorObjects(LayoutEditorScreen& e) {
    const World* w = TheWorld();
    if (!w) return;
    // In the marshall category the circles' targets are laid first and the objects' targets after
    // them.
    if (e.category == CatMarshall)
        for (size_t i = 0; i < w->layout.markers.size(); ++i) {
            const LayoutMarker& m = w->layout.markers[i];
            AddTarget(e, m.position, int(i), int(i) == e.selectedCircle, ClickCircleTarget);
        }
    for (int i = FirstLayoutIndex(*w); i < int(w->objects.size()); ++i) {
        const WorldObject& o = *w->objects[size_t(i)];
        if (o.GetKind() != KindPlaced) continue;
        const auto& p = static_cast<const PlacedObject&>(o);
        LayoutObjectRecord r;
        PackLayoutObject(r, p);
        bool selected = false;
        // Compared by key and not by address or index, as the selection consists of copies.
        for (int k = 0; k < e.selectionCount && !selected; ++k)
            selected = GetLayoutObjectKey(e.selection[k]) == GetLayoutObjectKey(r);
        AddTarget(e, {p.x, p.y, RoundToInt32(double(p.height) * 65536.0)}, i, selected, ClickObjectTarget);
    }
}

}  // namespace

LayoutEditorScreen* CurrentLayoutEditor() { return gEditor; }

// The world asks this through gLayoutServices while a move is being checked. The argument must
// already be a key made by GetLayoutObjectKey. Outside a check the list is empty and the answer is
// false.
bool IsEditorPending(const LayoutObjectRecord& key) {
    for (int i = 0; i < gPendingCount; ++i)
        if (GetLayoutObjectKey(gPending[i]) == key) return true;
    return false;
}

// Half the width in metres, rounded: 8 m gives 4.1 and so 4. The limits 1 and 31 fit the five bits
// the record has for it.
int EditorWidthNumber(float width) { return std::clamp(int(std::lround(width * 0.5f + 0.1f)), 1, 31); }

// Goes by the words in the kind's name, and the index of the first word found is the category
// number. A name without any of them falls under objects, and -1 means that the kind has no name.
int EditorCategoryOfKind(int kind) {
    const char* name = BuiltInKindName(kind);
    if (!name) return -1;
    std::string lower(name);
    // The cast matters: tolower is not defined for negative values, which plain char can hold.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char* const Words[4] = {"chalk", "cone", "tyre", "marker"};
    for (int i = 0; i < 4; ++i)
        if (lower.find(Words[i]) != std::string::npos) return i;
    return CatObjects;
}

// Builds what a key press would place at the pointer from the editor's current settings. False,
// with the record untouched, when the pointer meets nothing.
bool BuildEditorRecord(const LayoutEditorScreen& e, LayoutObjectRecord& r, int kind) {
    FixedVec3 p;
    if (!PointerPoint(p)) return false;
    r = LayoutObjectRecord{};
    FillRecordAt(r, p);
    r.heading = PackLayoutHeading(e.heading);
    const int widthNumber = EditorWidthNumber(e.width);
    if (kind == RecObject) {
        r.index = uint8_t(e.objectType);
        // Only the tyre and chalk kinds carry a colour in their flags; the same two ranges are
        // read back in SelectLayoutObject and must stay equal there.
        if (e.objectType >= 48 && e.objectType <= 55) r.flags = uint8_t(e.tyreColour);
        else if (e.objectType >= 4 && e.objectType <= 13) r.flags = uint8_t(e.chalkColour);
    } else if (kind == RecStart) {
        r.flags = 0x80;
    } else if (kind >= RecFinish && kind <= RecFinish + 3) {
        // Bit 7 marks the special object, bits 2 to 6 hold the width number and bits 0 and 1 the
        // type. For a kind two above RecFinish and a width of 8 m this is 0x80 | 2 | (4 << 2) =
        // 0x92.
        r.flags = uint8_t(0x80 | (kind - RecFinish) | (widthNumber << 2));
    } else {
        r.index = LayoutMarkerIndex;
        if (e.objectType == 0) {
            r.flags = uint8_t(0x80 | (e.marshalKind & 3) | (widthNumber << 2));
        } else {
            r.flags = uint8_t(widthNumber << 2);
            // A new route checker goes to the end of the route: with three checkers present it
            // gets index 3.
            r.heading = uint8_t(TheWorld() ? CountActiveMarkers(*TheWorld()) : 0);
        }
    }
    return true;
}

void PlaceObject(LayoutEditorScreen& e) {
    // Tries the placement first and queues it only when everything is accepted. With several
    // objects selected, copies of the whole group are placed; otherwise one object of the chosen
    // kind.
    World* w = TheWorld();
    if (!w) return;
    if (e.category == CatMarshall) {
        if (CircleCount() >= MaxLayoutMarkers) {
            ShowNoticeMessage(Translate("Can't add more circles"));
            return;
        }
        LayoutObjectRecord r;
        LayoutReply check;
        check.packet[1] = 255;
        if (!BuildEditorRecord(e, r, RecCircle) || !AddLayoutMarker(*w, r, &check)) {
            Refuse();
            return;
        }
        QueueEdit(1, &r, 1);
        Changed();
        // The packet is only queued, so the new circle is not in the list yet; this is the index
        // it will get. Until then the index is out of range, and the checks against CircleCount()
        // treat it as no selection.
        e.selectedCircle = CircleCount();
        return;
    }
    // Counts the whole group in advance, so that a group is not placed in part.
    if (w->layoutObjectCount + std::max(1, e.selectionCount) > MaxLayoutObjects) {
        ShowNoticeMessage(Translate("Can't add more objects"));
        return;
    }
    LayoutObjectRecord records[MaxEditorSelection];
    int count = 0;
    if (e.selectionCount > 1) {
        if (!MoveGroupToPointer(e, records)) {
            Refuse();
            return;
        }
        count = e.selectionCount;
        // One refusal stops the group. Each record is tried against the layout as it stands now.
        for (int i = 0; i < count; ++i)
            if (!WorldAccepts(records[i])) {
                Refuse();
                return;
            }
    } else {
        if (e.objectType <= 0) {
            ShowNoticeMessage(Translate("No object type is selected"));
            return;
        }
        if (!BuildEditorRecord(e, records[0], RecObject) || !WorldAccepts(records[0])) {
            Refuse();
            return;
        }
        count = 1;
    }
    QueueEdit(1, records, count);
    Changed();
    // The copies become the selection, so pressing the key again elsewhere places the same group
    // once more.
    SetSelection(e, records, count);
}

void PlaceControl(LayoutEditorScreen& e, int kind) {
    World* w = TheWorld();
    // Start, finish and checkpoints are objects and have no place among the circles.
    if (!w || e.category == CatMarshall) return;
    if (w->layoutObjectCount >= MaxLayoutObjects) {
        ShowNoticeMessage(Translate("Can't add more objects"));
        return;
    }
    LayoutObjectRecord r;
    if (!BuildEditorRecord(e, r, kind) || !WorldAccepts(r)) {
        Refuse();
        return;
    }
    QueueEdit(1, &r, 1);
    // A start position makes the layout a race, so the number of laps is set to 1 with it, by the
    // same packet as in LapsArrow.
    if (kind == RecStart) {
        const uint8_t laps[4] = {52, 1, 0, 0};
        QueueGamePacket(laps, 4);
    }
    Changed();
    SetSelection(e, &r, 1);
    // The placed marker is now the selection, and no object kind is left chosen beside it.
    e.objectType = 0;
}

// A move is a removal and an addition. The record is built anew from the editor's settings, so the
// same key also applies a changed width, heading, colour or kind to a single selected object.
void MoveObjects(LayoutEditorScreen& e) {
    World* w = TheWorld();
    if (!w) return;
    if (e.category == CatMarshall) {
        if (e.selectedCircle < 0 || e.selectedCircle >= CircleCount()) {
            ShowNoticeMessage(Translate("No object is selected to move"));
            e.selectedCircle = -1;
            return;
        }
        // A copy, since the record is needed after the checks, for the removal.
        const LayoutObjectRecord old = w->layout.markers[size_t(e.selectedCircle)].record;
        LayoutObjectRecord r;
        if (!BuildEditorRecord(e, r, RecCircle)) {
            Refuse();
            return;
        }
        if (!(old.flags & 0x80) && !(r.flags & 0x80)) r.heading = old.heading;  // a route checker keeps its index
        LayoutReply check;
        check.packet[1] = 254;
        // The old circle counts as gone during the check. The list is emptied before the result is
        // looked at, so that no way out of the function leaves it filled.
        SetPending(&old, 1);
        const bool accepted = AddLayoutMarker(*w, r, &check) != 0;
        SetPending(nullptr, 0);
        if (!accepted) {
            Refuse();
            return;
        }
        QueueEdit(2, &old, 1);
        QueueEdit(1, &r, 1);
        Changed();
        // One goes and one comes, and the new circle is put last: with five circles it ends at
        // index 4.
        e.selectedCircle = CircleCount() - 1;
        return;
    }
    if (e.selectionCount <= 0) {
        ShowNoticeMessage(Translate("No object is selected to move"));
        return;
    }
    LayoutObjectRecord records[MaxEditorSelection];
    if (e.selectionCount == 1) {
        const int role = GetLayoutRecordRole(e.selection[0]);
        if (role == RoleObject && e.objectType <= 0) {
            ShowNoticeMessage(Translate("No object type is selected"));
            return;
        }
        // The role is passed on as the record kind, so the numbers for start, finish and
        // checkpoints must be the same in both enumerations.
        if (!BuildEditorRecord(e, records[0], role == RoleObject ? RecObject : role)) {
            Refuse();
            return;
        }
    } else if (!MoveGroupToPointer(e, records)) {
        Refuse();
        return;
    }
    const int count = e.selectionCount;
    // Checked before anything goes out: a refused record would otherwise be added and taken out again on every
    // machine, and the object it moved would be lost.
    SetPending(e.selection, count);
    bool accepted = true;
    for (int i = 0; i < count && accepted; ++i) accepted = WorldAccepts(records[i], true);
    SetPending(nullptr, 0);
    if (!accepted) {
        Refuse();
        return;
    }
    // Removals go first, as the check assumed: the new places may overlap the old ones, and a
    // start could clash with itself.
    QueueEdit(2, e.selection, count);
    QueueEdit(1, records, count);
    Changed();
    SetSelection(e, records, count);
}

void DeleteObjects(LayoutEditorScreen& e) {
    World* w = TheWorld();
    if (!w) return;
    if (e.category == CatMarshall) {
        if (e.selectedCircle < 0 || e.selectedCircle >= CircleCount()) {
            ShowNoticeMessage(Translate("No object is selected to delete"));
            return;
        }
        // The removal carries the whole record and not an index.
        QueueEdit(2, &w->layout.markers[size_t(e.selectedCircle)].record, 1);
        gLayoutEdit.changed = 2;
        e.selectedCircle = -1;
        return;
    }
    if (e.selectionCount <= 0) {
        ShowNoticeMessage(Translate("No object is selected to delete"));
        return;
    }
    QueueEdit(2, e.selection, e.selectionCount);
    gLayoutEdit.changed = 2;
    // The records in the selection no longer stand for objects, so it is emptied at once.
    e.selectionCount = 0;
}

// A click on an unselected object selects it alone, or adds it with Ctrl. A click on a selected
// one clears the selection, or with Ctrl and several selected takes out just that one.
void SelectLayoutObject(LayoutEditorScreen& e, const LayoutObjectRecord& clicked, bool ctrl) {
    World* w = TheWorld();
    // The layout may have lost the object since the click target was laid.
    if (!w || FindLayoutObject(*w, clicked) < 0) return;
    const LayoutObjectRecord key = GetLayoutObjectKey(clicked);
    int at = -1;
    for (int i = 0; i < e.selectionCount; ++i)
        if (GetLayoutObjectKey(e.selection[i]) == key) at = i;
    // Others can edit the same layout, so records whose object has gone are weeded out whenever
    // the selection is extended or reduced.
    auto dropGone = [&] {
        int n = 0;
        for (int i = 0; i < e.selectionCount; ++i)
            if (FindLayoutObject(*w, e.selection[i]) >= 0) e.selection[n++] = e.selection[i];
        e.selectionCount = n;
    };
    if (at < 0) {
        if (ctrl)
            dropGone();
        else
            e.selectionCount = 0;
        if (e.selectionCount >= MaxEditorSelection) {
            Refuse();
            return;
        }
        // Objects beyond the built-in kinds that are not marked as special cannot be edited here;
        // a sound is the answer. Without Ctrl the old selection has been cleared by then.
        if (clicked.index >= BuiltInKindCount && !(clicked.flags & 0x80)) {
            InterfaceSound(4);
            return;
        }
        e.selection[e.selectionCount++] = clicked;
    } else if (ctrl && e.selectionCount > 1) {
        // Closing the gap keeps the order, which matters because the first record is the anchor
        // for group moves.
        for (int i = at; i + 1 < e.selectionCount; ++i) e.selection[i] = e.selection[i + 1];
        --e.selectionCount;
        dropGone();
        return;
    } else {
        e.selectionCount = 0;
        return;
    }
    // The editor takes over the clicked object's settings.
    e.heading = UnpackLayoutHeading(clicked.heading);
    int width = 0;
    const int role = GetLayoutRecordRole(clicked, &width);
    // For a plain object the kind, category and colour are taken over as well, so the next O
    // places another one like it.
    if (role == RoleObject) {
        e.objectType = clicked.index;
        const int category = EditorCategoryOfKind(clicked.index);
        if (category >= 0) e.category = category;
        // The three bits could hold up to 7, but there are only six colours.
        if (clicked.index >= 48 && clicked.index <= 55) e.tyreColour = std::min(clicked.flags & 7, 5);
        if (clicked.index >= 4 && clicked.index <= 13) e.chalkColour = clicked.flags & 3;
    } else {
        e.objectType = 0;
        // The record holds half the width; a start position has none, so the editor's width stays
        // as it was.
        if (role != RoleStart) e.width = float(std::max(2 * width, 2));
    }
}

void SelectCircle(LayoutEditorScreen& e, int index) {
    World* w = TheWorld();
    // A click on the selected circle unselects it, and an index that is no longer valid has the
    // same effect.
    if (!w || index == e.selectedCircle || index < 0 || index >= CircleCount()) {
        e.selectedCircle = -1;
        return;
    }
    e.selectedCircle = index;
    const LayoutObjectRecord& r = w->layout.markers[size_t(index)].record;
    e.width = float(2 * std::max((r.flags >> 2) & 31, 1));
    if (r.flags & 0x80) {
        e.objectType = 0;
        e.marshalKind = r.flags & 3;
        // Only here, because a route checker's heading field is its route index and not a
        // direction.
        e.heading = UnpackLayoutHeading(r.heading);
    } else {
        e.objectType = 1;
    }
}

void SetRouteCheckerIndex(LayoutEditorScreen& e, int index) {
    World* w = TheWorld();
    // Works on the selected circle, and only if that is a route checker: a restricted area has no
    // index.
    if (!w || e.selectedCircle < 0 || e.selectedCircle >= CircleCount()) return;
    const LayoutObjectRecord old = w->layout.markers[size_t(e.selectedCircle)].record;
    if (old.flags & 0x80) return;
    const int checkers = CountActiveMarkers(*w);
    // With five checkers the valid indices are 0 to 4.
    if (index < 0 || index > checkers - 1) {
        ShowMessageLine(MessageKind::Line, Translate("Index must be between 0 and %d"), checkers - 1);
        return;
    }
    if (index == old.heading) return;
    LayoutObjectRecord moved = old;
    moved.heading = uint8_t(index);
    // There is no packet for changing a record, so the checker is removed and added with the new
    // index in its heading field.
    QueueEdit(2, &old, 1);
    QueueEdit(1, &moved, 1);
    Changed();
    e.selectedCircle = CircleCount() - 1;  // the checker comes back last
}

// ---- Files ----

void EditorSaveLayout(const char* name) {
    World* w = TheWorld();
    if (!w || !name || !name[0]) return;
    // Outside a running session there is no track to which the layout would belong.
    if (AtSetup()) {
        ShowNoticeMessage(Translate("Can't save layout from entry screen"));
        return;
    }
    // If saving fails, the unsaved mark stays, so the exit question and the cancelling of restarts
    // keep protecting the edits.
    if (!SaveLayout(*w, name, gNet->settings.raceLengthCode)) return;
    gLayoutEdit.changed = 0;
    ShowMessageLine(MessageKind::Log, "Layout saved: %s (%d objects, %d circles)", name, LayoutCount(), CircleCount());
}

bool EditorLoadLayout(const char* name) {
    if (!TheWorld() || !name || !name[0]) return false;
    if (AtSetup()) {
        ShowNoticeMessage(Translate("Can't load layout from entry screen"));
        return false;
    }
    char path[128];
    if (!LayoutPathFor(name, path, sizeof path)) {
        ShowMessageLine(MessageKind::Alarm, "Invalid layout name");
        return false;
    }
    // The chosen file becomes the newest of the track's layouts, which the track screen offers first.
    std::error_code error;
    // The error code keeps a missing file from throwing; OpenLayout below then reports the
    // failure.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), error);
    // Circles are selected by index, and the index means nothing in the new layout.
    if (gEditor) gEditor->selectedCircle = -1;
    StopReplayForEdit();
    if (!OpenLayout(name)) {
        ShowMessageLine(MessageKind::Error, "%s %s", Translate("Can't load layout :"), name);
        return false;
    }
    // State 2 together with records still to send is what the other functions here read as
    // loading. The first chunk goes out at once, the others follow outside this function.
    gLayoutSession.state = 2;
    SendLayoutChunk();
    // Cleared only after the file has been opened, so a failed load leaves the mark for the
    // current edits.
    gLayoutEdit.changed = 0;
    return true;
}

void EditorClearLayout() {
    // Cleared on purpose: an emptied layout does not bring up the question about unsaved changes.
    gLayoutEdit.changed = 0;
    SendClearLayout();
    // Without its name, the next save starts from the track's prefix and does not offer to
    // overwrite the old file.
    ClearLayoutName();
    if (gEditor) gEditor->selectedCircle = -1;
    StopReplayForEdit();
    char path[128];
    // An empty layout is also written to a file under the bare track prefix.
    if (LayoutPathFor(TrackPrefix().c_str(), path, sizeof path)) WriteEmptyLayout(path);
}

// ---- The screen ----

Screen* CreateLayoutEditorScreen(Screen* parent) {
    auto* e = new LayoutEditorScreen();
    // Set before the rest, because the camera functions and the marker drawing look the editor up
    // through it.
    gEditor = e;
    InitScreen(&e->head, parent, LayoutEditorUpdate, LayoutEditorKey, LayoutEditorMouse, nullptr, 1, 0);
    // The camera starts where the race placed it, looking 12 degrees down.
    gEditorView.active = true;
    gEditorView.position = gEditorCamera.position;
    // The race camera's heading is a 16-bit angle with 32768 for a half turn.
    gEditorView.yaw = float(gEditorCamera.heading * 3.14159265358979 / 32768.0);
    // 2185 of the 65536 units of a full turn are 12.0 degrees.
    gEditorView.pitch = -float(2185 * 2 * 3.14159265358979 / 65536.0);
    gEditorView.roll = 0;
    gEditorView.drawMarkers = DrawEditorMarkers;
    // A setting of 0 means that none was saved, and 60 degrees are taken.
    SetFov(*e, gConfig.editorFov > 0 ? gConfig.editorFov : 60.0f);
    // Comes after the place, angles and field of view are set, as it resets the picture's glide on
    // them.
    EditorCameraOpened(*e);
    gLayoutServices.isPending = IsEditorPending;
    const World* w = TheWorld();
    const bool multiplayer = gNet->multiplayerMode != 0;
    const bool admin = gNet->hostFlag || gNet->connections[gNet->ownIndex].admin != 0;
    // In single player the world's flag is enough; in multiplayer the user must also be the host
    // or an admin. Everyone else gets the camera and the saving.
    e->editingEnabled = w && (w->worldFlags & 16) && (!multiplayer || admin);
    // The game's own texts give way to the editor's while its interface shows.
    e->savedShowTexts = gSessionDisplay.displayMode;
    if (!InterfaceHidden()) gSessionDisplay.displayMode = HudHidden;
    e->savedShowMouse = gConfig.showMouse != 0;
    gConfig.showMouse = 1;
    e->interfaceActive = !InterfaceHidden();
    AttachEditorPickView();
    FocusScreen(&e->head);
    ShowMessageLine(MessageKind::Log, "Layout editor opened: %d layout objects, %d circles", LayoutCount(),
                    CircleCount());
    return &e->head;
}

namespace {

// One frame of the open editor.
void EditorFrame(LayoutEditorScreen& e) {
    Screen* screen = &e.head;
    // A child, such as a question or the options, runs first. While it is open, the editor draws
    // no controls and takes no edit keys.
    RunChildScreen(screen);
    if (screen->child) {
        // A key held as the child closes acts only once it has been let go and pressed again.
        std::fill(std::begin(e.keyFlags), std::end(e.keyFlags), uint8_t(1));
        e.interfaceActive = true;
        return;
    }
    const uint32_t frameMs = ScreenFrameMs();
    // The clock stands still while a child is open; the camera's double click is timed by it.
    e.clockMs += frameMs;
    // A long frame counts as a tenth of a second at most, so the field of view does not leap after
    // a pause.
    const float seconds = std::clamp(float(frameMs) * 0.001f, 0.0f, 0.1f);
    // Comes before anything changes or draws these values again, so what the user moved since the
    // last frame is not lost.
    TakeSliderValues(e);
    FovKeys(e, seconds);
    // No panels, targets or edit keys until the last chunk has gone out: an edit in between would
    // mix with the records still being sent.
    if (gLayoutSession.state == 2 && gLayoutFile.recordsToSend > 0) {
        Label(-0.2f, -0.05f, 0.2f, 0.05f, Translate("Loading"), KindLabel, &gColours.textSelected);
        return;
    }
    // Programs' buttons show over the editor, alone while its interface is hidden.
    if (!gRace || InterfaceHidden() || gGame.seekActive) {
        // LayoutEditorMouse reads this to decide whether a press in the view belongs to the race's
        // own display.
        e.interfaceActive = false;
        AddFrontScreenDiDivButtons(screen, true);
        return;
    }
    e.interfaceActive = true;
    // The objects' click targets go first: the panels' controls over them take the clicks there.
    if (EditKeys(e)) UpdateEditorObjects(e);
    DrawPanels(e);
    if (EditKeys(e)) PollEditKeys(e);
    AddFrontScreenDiDivButtons(screen, true);
}

}  // namespace

// Turns key states into single presses: keyFlags stays set while a key is held, so holding it acts
// once. Keys noted by the key callback count too, even if they are already up again.
void PollEditKeys(LayoutEditorScreen& e) {
    const bool modifier = Ctrl() || Shift();
    for (int i = 0; i < EditKeyCount; ++i) {
        const bool held = gMainWindow.keys.down[EditKeyTable[i].down] != 0;
        if ((held || e.keyPressed[i]) && !e.keyFlags[i]) {
            // Set with a modifier as well, so letting go of Ctrl while the key is still down does
            // not place or delete anything.
            e.keyFlags[i] = 1;
            if (!modifier) {
                switch (i) {
                    case 0: PlaceObject(e); break;
                    case 1: MoveObjects(e); break;
                    case 2: DeleteObjects(e); break;
                    case 3: PlaceControl(e, RecStart); break;
                    case 4: PlaceControl(e, RecFinish); break;
                    // Entries 5 to 7 of the table are the three checkpoints.
                    default: PlaceControl(e, RecCheckpoint1 + (i - 5)); break;
                }
            }
        }
        // For a quick tap the flag is set above and cleared here in the same pass, which leaves
        // the key ready for the next press.
        if (!held) e.keyFlags[i] = 0;
    }
    std::fill(std::begin(e.keyPressed), std::end(e.keyPressed), uint8_t(0));
}

// Runs the frame while the screen lives; otherwise undoes what CreateLayoutEditorScreen set up and
// frees the editor. After a null result the pointer must not be used again.
Screen* LayoutEditorUpdate(Screen* screen) {
    LayoutEditorScreen& e = *AsEditor(screen);
    // Closing waits while a child screen is open, and so does the check for the world below.
    if (AtSetup() && !screen->child) CloseScreen(screen);
    if (!TheWorld() && !screen->child) CloseScreen(screen);
    CancelRestartWhileUnsaved(e);
    if (screen->alive) {
        EditorFrame(e);
        // Presses of edit keys count for the frame that follows them only.
        std::fill(std::begin(e.keyPressed), std::end(e.keyPressed), uint8_t(0));
        return screen;
    }
    ShowMessageLine(MessageKind::Log, "Layout editor closed");
    // Restores the smoothing setting if a transition is still running, so it has to come while the
    // editor's camera fields exist.
    EditorCameraClosed(e);
    gEditorView.active = false;
    gEditorView.drawMarkers = nullptr;
    gSessionDisplay.displayMode = e.savedShowTexts;
    gConfig.showMouse = e.savedShowMouse ? 1 : 0;
    DetachEditorPickView();
    // The editor may be closing because the world has gone.
    if (TheWorld()) TheWorld()->FreePickList();
    // Cleared before the deletion, so the services that stay set find no editor instead of a freed
    // one.
    gEditor = nullptr;
    delete &e;
    return nullptr;  // the parent drops its child and takes the screen back
}

// Goes through the reasons to stay in turn and closes the screen only when none applies. The exit
// button takes the same way as the keys.
void RequestEditorExit(LayoutEditorScreen& e) {
    if (StopTransition(e)) return;  // Escape first ends a glide between views
    // Escape while the game waits for a click in the 3D view only cancels that wait.
    if (gSessionDisplay.clickWaiting && gInterfaceServices.clearPendingClick) {
        gInterfaceServices.clearPendingClick();
        return;
    }
    // Matters only for a user who may edit; a mere viewer can leave during loading.
    if (e.editingEnabled && gLayoutSession.state == 2 && gLayoutFile.recordsToSend > 0) {
        ShowNoticeMessage(Translate("Can't exit while loading"));
        return;
    }
    if (e.editingEnabled && gLayoutEdit.changed) {
        OpenQuestionBox(&e.head, [](Screen* s, int, int) { CloseScreen(s); }, Translate("Changes are not saved"),
                        Translate("Exit anyway?"), 0, 0, 0);
        return;
    }
    CloseScreen(&e.head);
}

void EditorButton(Screen* screen, ControlWord, ControlWord kind) {
    LayoutEditorScreen& e = *AsEditor(screen);
    switch (kind.Int()) {
        case ButtonExit: RequestEditorExit(e); return;
        case ButtonEdit:
            // The panel flag lies in the settings, so it outlasts this editor; a user without
            // editing rights cannot switch it.
            if (e.editingEnabled) gConfig.screenFlags ^= EditorPanelOpen;
            return;
        case ButtonMore: gConfig.screenFlags ^= EditorMoreShown; return;
        case ButtonKeys: gConfig.screenFlags ^= EditorKeysHidden; return;
        case ButtonOptions:
            if (gLayoutEditorServices.createOptionsScreen)
                SetChildScreen(screen, gLayoutEditorServices.createOptionsScreen(screen, 0));
            return;
        case ButtonOptimise:
            // The game frame shows "Generating", then merges the layout's objects into meshes.
            if (TheWorld() && TheWorld()->layoutObjectCount > 0) TheWorld()->layout.meshRequest = 1;
            return;
        default: return;
    }
}

void LayoutEditorKey(Screen* screen, int key) {
    LayoutEditorScreen& e = *AsEditor(screen);
    const bool ctrl = Ctrl(), shift = Shift();
    // Hands a key to the race screen beneath, for functions that the editor leaves to it.
    auto toParent = [&] {
        if (screen->parent && screen->parent->key) screen->parent->key(screen->parent, key);
    };
    // Comes before everything else, because the plain digits have other uses: 1 to 3 place
    // checkpoints and 4 to 7 change the field of view.
    if (key >= '0' && key <= '9' && (ctrl || shift)) {
        StoredViewKey(e, key - '0', ctrl, shift);
        return;
    }
    const bool edit = EditKeys(e) && !ctrl && !shift;
    // The edit keys act in the frame (PollEditKeys): here their presses are only noted.
    NoteEditKey(e, key);
    switch (key) {
        case KeyEsc:
        case 'X': RequestEditorExit(e); return;
        case KeySpace:
            if (shift) {
                // Does the same as ChooseCategory, for the same reason: the object type has
                // another meaning in the next category.
                e.category = (e.category + 1) % 6;
                e.objectType = 0;
                e.selectionCount = 0;
                e.selectedCircle = -1;
            } else {
                gConfig.screenFlags ^= EditorHidden;
                // Hidden, the game's texts come back as they were; shown again, they give way.
                if (InterfaceHidden()) {
                    gSessionDisplay.displayMode = e.savedShowTexts;
                } else {
                    // Taken again, since the texts may have been switched while the interface was
                    // hidden.
                    e.savedShowTexts = gSessionDisplay.displayMode;
                    gSessionDisplay.displayMode = HudHidden;
                }
            }
            return;
        case 'C':
            e.selectedCircle = -1;
            e.selectionCount = 0;
            return;
        case 'D':
            // Ends a measurement or fixes its first end at the pointer; DrawEditorMarkers then
            // moves the second end along.
            if (e.measureState != 0) {
                e.measureState = 0;
            } else if (PointerPoint(e.measure[0])) {
                e.measureState = 1;
            } else {
                Refuse();
            }
            return;
        case 'E':
        case 'W':
            // Steps of 2 m, the smallest change that a record can hold.
            if (edit) e.width = std::clamp(e.width + (key == 'E' ? 2.0f : -2.0f), 2.0f, 62.0f);
            return;
        case KeyComma:
        case KeyPeriod:
            if (!EditKeys(e)) {
                toParent();
                return;
            }
            // One 256th of a turn, about 1.4 degrees, is the unit in which a record stores its
            // heading. The two lines below keep the angle within half a turn either way.
            e.heading += (key == KeyComma ? 1 : -1) * 2 * Pi / 256;
            if (e.heading > Pi) e.heading -= 2 * Pi;
            if (e.heading < -Pi) e.heading += 2 * Pi;
            return;
        case 'V': NextStoredView(e, shift); return;
        case 'T': OpenCommandPrompt(screen, ""); return;
        case PadDivide:
        case KeySlash: OpenCommandPrompt(screen, "/"); return;
        case 'O':
            if (shift && gLayoutEditorServices.createOptionsScreen)
                SetChildScreen(screen, gLayoutEditorServices.createOptionsScreen(screen, 0));
            return;
        case 'F':
            if (!shift) {
                // As an edit key, F is handled in the frame, so it goes to the parent only when
                // the edit keys are off.
                if (!EditKeys(e)) toParent();
            } else if (InterfaceHidden()) {
                toParent();
                e.savedShowTexts = gSessionDisplay.displayMode;  // the user's own choice of texts
            }
            return;
        case 'N':
            if (shift) {
                toParent();
            } else if (InterfaceHidden()) {
                toParent();
                e.savedShowTexts = gSessionDisplay.displayMode;
            }
            return;
        case 'P':
            if (!shift) toParent();
            return;
        case 'B': case 'I': case 'K': case 'Q': case 'R': case 'Z':
            if (shift) toParent();
            return;
        case 9: case 'H': case KeyF2: case KeyF3: toParent(); return;
        // These keys act elsewhere, through the key states read in the frame and the camera's
        // step. They are listed so that they do not sound as refused.
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
        case 'M': case 'S': case KeyDelete:
        case KeyArrowUp: case KeyArrowDown: case KeyArrowLeft: case KeyArrowRight:
            return;
        default: Refuse(); return;
    }
}

void LayoutEditorMouse(Screen* screen, const ScreenMouseEvent& event) {
    LayoutEditorScreen& e = *AsEditor(screen);
    if (gGame.seekActive) return;
    // A click the game waits for in the 3D view takes the press and nothing else.
    if (gSessionDisplay.clickWaiting) {
        // Bits 0 and 1 are the left and right buttons. The press only ends the wait, so the same
        // click does not also start a drag.
        if (event.press & 3) gSessionDisplay.clickWaiting = 0;
        return;
    }
    // The panels and click targets have the first choice; the camera gets what they do not take.
    if (HandleInterfaceMouse(screen, event)) return;
    // Objects are selected by their click targets, which the interface has had; a press elsewhere in the view
    // moves the camera.
    if ((event.press & 3) == 1 && !event.rightHeld && !e.interfaceActive) {
        if (IsPointerOnBottomBar()) {
            // The race's bottom strip takes it as it does without the editor (a replay seeks).
            if (gSessionKeys.replayBarPress) gSessionKeys.replayBarPress();
            return;
        } else {
            gSessionDisplay.viewClick = 1;  // what the race display reads (a car picked on the map)
        }
    }
    // A press passed on to the view as a click also reaches the camera, where it can begin a drag.
    EditorCameraMouse(e, event);
}

void OpenLayoutEditorOverSession() {
    Screen* host = SessionHostScreen();
    // One editor at a time, and not over another child screen: gEditor can hold a single editor,
    // and the host screen has one child.
    if (!host || host->child || gEditor) return;
    SetChildScreen(host, CreateLayoutEditorScreen(host));
}
