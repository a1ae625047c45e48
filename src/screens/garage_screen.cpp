// The garage screen: its display car, the Setups and Colours panels with the player's own files, the view
// panel and the turntable and suspension views.
#include "screens/garage_screen.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "interface/dialogs.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "interface/suspension_diagram.h"
#include "interface/translate.h"
#include "net/send_cycle.h"
#include "platform/system/files.h"
#include "race/ai_knowledge.h"
#include "race/car_info_file.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "race/race_votes.h"
#include "scene/car_drawing.h"
#include "scene/car_forces.h"
#include "scene/car_model.h"
#include "scene/skins.h"
#include "screens/car_list_screen.h"
#include "screens/screens_state.h"
#include "screens/setup_pages.h"
#include "screens/setup_scene.h"
#include "vehicle/car.h"
#include "vehicle/car_choice_files.h"
#include "world/track_path.h"
#include "world/world.h"

// Runs the garage screen frame by frame: UpdateGarageScreen lays out the controls anew, their
// callbacks change the selection or the working copies, and the car is drawn after them. The
// selection lives in gConfig as an index, or as -1 with a file name, while the GarageScreen holds
// the working setup and colours with their changed flags. The two save functions build their path
// from the present car code and name, so they must run before either changes. A car picked in the
// list only changes gConfig.selectedCar, and a later frame notices the difference and loads it.
// The ready goes through readyState 0, 1 and 2, and the garage closes at 2.
GarageState gGarage;

namespace {

// Lines shown at once in the Setups panel, built-in setups and files counted together.
constexpr int SetupLines = 20;
// Rows shared by the colour swatches and the file lines below them, so a car with more schemes
// shows fewer files at once.
constexpr int ColourLines = 15;
constexpr int SortSetupsByName = 2, SortColoursByName = 16;  // bits of "Editor Options "
constexpr int CodePrefix = 4;                                // "ABC_" before a personal file's own name

// The cast relies on head standing at the very start of GarageScreen, so that a pointer to one is
// a pointer to the other.
GarageScreen* AsGarage(Screen* s) { return reinterpret_cast<GarageScreen*>(s); }

// An index of -1 means a personal file whose name is in gConfig.setupName; from 0 up it counts the
// car's built-in setups. The colours follow the same rule.
bool PersonalSetup() { return gConfig.setupIndex == -1; }
bool PersonalColours() { return gConfig.coloursIndex == -1; }

// A file failure: a message box over the garage, or a message line while a dialog is already open.
void Tell(GarageScreen* g, const char* text) {
    if (g->head.child)
        ShowMessageLine(MessageKind::Error, "%s", text);
    else
        ShowMessageBox(&g->head, text);
}

// "ABC_fast" gives "fast", and a name of four characters or fewer gives an empty text. The result
// points into the list entry, so it must not be kept across a new scan.
const char* OwnName(const FileListEntry& e) {
    return std::strlen(e.name) > size_t(CodePrefix) ? e.name + CodePrefix : "";
}

// The field must have GarageNameLimit bytes. It is zeroed first and at most one byte less is
// copied, so it ends in a zero even when the name is cut; a null name empties it. The name must
// not lie inside the field itself, as the clearing would wipe it.
void SetName(char* field, const char* name) {
    std::memset(field, 0, GarageNameLimit);
    if (name) std::memcpy(field, name, strnlen(name, GarageNameLimit - 1));
}

// The parts are built only for a car that has a display model, while the colour slots are marked
// for any loaded car.
void RebuildCar(GarageScreen* g) {
    if (g->car && CarDisplayModelOf(*g->car)) BuildAllParts(*g->car);
    if (g->car) MarkCarColourSlots(*g->car);
}

// The colours choice of the profile for the shown car.
PlayerCarChoice* CarChoice(GarageScreen* g) { return g->carCode[0] ? GetCarChoiceByCode(g->carCode) : nullptr; }

// Copies the profile's choice into gConfig without touching the car. A car without a choice gets
// its first built-in colours. The caller still has to load and apply the colours.
void TakeCarChoice(GarageScreen* g) {
    PlayerCarChoice* choice = CarChoice(g);
    if (!choice) {
        gConfig.coloursIndex = 0;
        SetName(gConfig.coloursName, "");
        return;
    }
    gConfig.coloursIndex = choice->coloursIndex;
    // The zeroed byte beyond GarageNameLimit keeps a terminator behind a name that fills its whole
    // array.
    char name[GarageNameLimit + 1] = {};
    std::memcpy(name, choice->skinName, sizeof choice->skinName);
    SetName(gConfig.coloursName, name);
}

// The way back from TakeCarChoice, called after gConfig has the new selection. The copy takes the
// smaller of the two sizes, so neither array is overrun. Nothing happens while no car code is set.
void RecordCarChoice(GarageScreen* g) {
    if (PlayerCarChoice* choice = CarChoice(g)) {
        choice->coloursIndex = gConfig.coloursIndex;
        std::memset(choice->skinName, 0, sizeof choice->skinName);
        std::memcpy(choice->skinName, gConfig.coloursName, std::min(sizeof choice->skinName, sizeof gConfig.coloursName));
    }
}

// Replaces the shown car. The old one is dropped first, so a failure leaves g->car null. carName
// is set even then, which keeps UpdateGarageScreen from trying the same car again on each frame.
bool LoadGarageCar(GarageScreen* g, const char* name) {
    ShowMessageLine(MessageKind::Log, "Garage : data/veh/%s.veh", name);
    g->car.reset();
    g->carCode[0] = 0;
    g->aiLapFuel = 0;
    std::snprintf(g->carName, sizeof g->carName, "%s", name);
    g->setupListPosition = g->colourListPosition = 0;
    const int index = CarIndexFromName(name);
    if (index < 0) return false;
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    // A model of -1 stands for an empty seat, the same value that ViewButton sets when the driver
    // is taken out.
    request.driverModel = g->driverIn ? LocalDriverModel() : -1;
    request.setupIndex = gConfig.setupIndex;
    request.setupRecord = &g->workingSetup;
    request.colourIndex = gConfig.coloursIndex;
    request.colourRecord = &g->workingColours;
    g->car = ReadDisplayCar(index, request);
    if (!g->car) return false;
    // From here the screen follows what the loaded car holds, not what was asked for. The code
    // must be in place before ScanGarageLists, which builds its file patterns from it.
    std::snprintf(g->carCode, sizeof g->carCode, "%s", g->car->code);
    gConfig.setupIndex = g->car->setupIndex;
    g->workingSetup = g->car->ownSetup;
    g->workingColours = g->car->colours;
    ScanGarageLists(g);
    MarkCarColourSlots(*g->car);
    // The AI's fuel use of this car on the loaded track, for the strategy's estimate.
    if (World* w = gWorldPtr; w && w->racePath && !w->racePath->nodes.empty()) {
        // The knowledge is looked up by track and car code and checked against the node count of
        // the loaded path. Without a match aiLapFuel keeps the 0 set at the top.
        char track[16];
        FormatWorldTrackCode(*w, track, sizeof track);
        AIKnowledge knowledge;
        if (LoadAIKnowledge(knowledge, MakeKnowledgeFileName(track, g->carCode).c_str(),
                            int(w->racePath->nodes.size())))
            g->aiLapFuel = knowledge.lapFuel;
        // Freed whether or not the load worked, and only after lapFuel has been copied out.
        knowledge.Free();
    }
    return true;
}

// Both saves come before the close and do nothing by themselves when there is no personal file or
// no change.
void CloseGarage(GarageScreen* g) {
    SavePersonalSetupIfChanged(g);
    SavePersonalColoursIfChanged(g);
    CloseScreen(&g->head);
}

// ---- buttons

// The race has a driver of this machine, with or without a car.
bool HasLocalPlayer() { return OwnHumanPlayer() >= 0; }

// Shared by the leave and car buttons, the turntable and the sort headings; the control's value
// says which one was pressed. ViewButton takes the values from 10 up.
void GarageButton(Screen* screen, ControlWord click, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    const int v = value.Int();
    switch (v) {
        case 0:
            // With a driver of this machine in the race, leaving goes through GarageRaceButton and
            // the ready instead.
            if (!HasLocalPlayer()) CloseGarage(g);
            return;
        case 1:
            // The suspension view is left before the car list opens, and its parallel size goes
            // with it.
            g->suspensionView = 0;
            gGarage.parallelSize = 0;
            if (!g->head.child) SetChildScreen(&g->head, CreateCarListScreen(&g->head));
            return;
        case 2: case 3: case 4: {
            const int press = click.Int();
            if ((press & 4) && (press & 8)) {
                // Headings run from 0 to 0xFFFF for a full turn, so 0x2000 is 45 degrees and
                // 0xE000 is 45 degrees the other way. Button 2 turns the car to 0, and 3 and 4
                // give the two slanted views, all with the turning stopped.
                static const uint16_t Snaps[3] = {0, 0x2000, 0xE000};
                g->rotation = 0;
                g->heading = Snaps[v - 2];
            } else {
                // Button 2 gives 0 and stops the turntable; 3 gives 1, which raises the heading
                // each frame, and 4 gives 2, which lowers it.
                g->rotation = v - 2;
            }
            return;
        }
        case 6: case 7:
            gConfig.editorOptions = v == 6 ? gConfig.editorOptions | SortSetupsByName
                                           : gConfig.editorOptions & ~SortSetupsByName;
            // The order is fixed when the files are scanned, so a change of sorting needs a new
            // scan.
            ScanGarageLists(g);
            return;
        case 8: case 9:
            gConfig.editorOptions = v == 8 ? gConfig.editorOptions | SortColoursByName
                                           : gConfig.editorOptions & ~SortColoursByName;
            ScanGarageLists(g);
            return;
    }
}

const char* OkText() { return GetText(TX_3a_capitlok); }

// The ready: the strategy when it changed, then the player's info with the chosen car, setup and colours; the
// garage waits until the race took it.
void AskReady(GarageScreen* g) {
    // A negative index means that no driver of this machine is in the race, so there is no one to
    // send a ready for.
    const int own = OwnHumanPlayer();
    if (own < 0) return;
    char countdown[64];
    if (FormatStartCountdown(OkText(), countdown, sizeof countdown)) return;
    if (FalseStartMarked()) {
        ShowMessageLine(MessageKind::Notice, "FALSE START");
        return;
    }
    if (g->strategyChanged) {
        // Each strategy value has one byte, and the clamp keeps it from wrapping: 300 is sent as
        // 255, where a bare cast would give 44.
        const uint8_t packet[8] = {56, gRace->slots[own].record.playerId, 0, 0,
                                   uint8_t(std::clamp(gConfig.fuelStart, 0, 255)),
                                   uint8_t(std::clamp(gConfig.fuelPit, 0, 255)),
                                   uint8_t(std::clamp(gConfig.tyreLimit, 0, 255)),
                                   uint8_t(std::clamp(gConfig.strategy, 0, 255))};
        QueueGamePacket(packet, 8);
        // Cleared as soon as the packet is queued and before the start is checked, so a second
        // press after a blocked start does not send the same strategy again.
        g->strategyChanged = 0;
    }
    if (IsStartBlocked()) {
        ShowMessageLine(MessageKind::Notice, "Could not join : Start is blocked");
        return;
    }
    // Only an idle garage sends the player's info; further presses while it waits change nothing.
    // State 1 lasts until MarkGarageAccepted moves it to 2 or the driver is gone.
    if (g->readyState != 0) return;
    g->readyState = 1;
    SendPlayerInfo(*gRace, own, gConfig.selectedCar);
    gMainLoop.controlFlagsChanged = true;
}

// 1 ready, 2 join the running race, 3 spectate; each saves the personal setup and colours first.
void GarageRaceButton(Screen* screen, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    // The closes below, and the one that follows an accepted ready, call CloseScreen directly and
    // so pass by the saves in CloseGarage.
    SavePersonalSetupIfChanged(g);
    SavePersonalColoursIfChanged(g);
    switch (value.Int()) {
        case 1: AskReady(g); return;
        case 2:
            // The tests run from left to right: JoinRace is tried only in a live race with a car
            // selected, and the garage stays open when it refuses.
            if (gGame.gameState == GameLive && gConfig.selectedCar[0] && JoinRace()) CloseScreen(screen);
            return;
        case 3:
            if (JoinSpectators()) CloseScreen(screen);
            return;
        default: return;
    }
}

// Bottom left in a running race: ready or join, and spectate above; while the start countdown runs the lower
// box shows it and does nothing.
void AddRaceButtons(GarageScreen* g) {
    Screen* s = &g->head;
    const bool local = HasLocalPlayer();
    char countdown[64];
    if (FormatStartCountdown(OkText(), countdown, sizeof countdown)) {
        // The text lives on in the screen: controls keep a pointer to it until the frame is drawn.
        std::snprintf(g->countdownText, sizeof g->countdownText, "%s", countdown);
        AddControl(nullptr, -1, 0.85f, -0.7f, 1, 0, g->countdownText, 0, 0, KindSolidButton, &gColours.buttonAlt,
                   nullptr);
    } else if (local) {
        // Value 1 sends the ready for a driver already in the race; value 2 below joins a race
        // that has none of this machine yet.
        AddControl(s, -1, 0.85f, -0.7f, 1, 1, OkText(), 0, 0, KindSolidButton, &gColours.buttonRed, GarageRaceButton);
    } else {
        AddControl(s, -1, 0.85f, -0.7f, 1, 2, Translate("join"), 0, 0, KindSolidButton, &gColours.buttonGreen,
                   GarageRaceButton);
    }
    // A local driver has to be moved to the spectators by GarageRaceButton. Without one the same
    // button only closes the garage, through value 0 of GarageButton.
    if (local)
        AddControl(s, -1, 0.675f, -0.7f, 0.825f, 3, Translate("spectate"), 0, 0, KindSolidButton,
                   &gColours.buttonAlt, GarageRaceButton);
    else
        AddControl(s, -1, 0.675f, -0.7f, 0.825f, 0, Translate("spectate"), 0, 0, KindSolidButton,
                   &gColours.buttonAlt, GarageButton);
    gInterfaceControls.bottomRow = 2;
}

// Puts the car back at the origin with its driving state cleared, from where it drops anew.
void DropGarageCar(GarageScreen* g) {
    if (!g->car) return;
    World* const world = gWorldPtr;
    // The resets run with no world set, so code that reads gWorldPtr during them finds no track
    // under the garage car. The pointer must be put back on every way out, as the rest of the game
    // shares it.
    gWorldPtr = nullptr;
    g->car->ResetDriveState();
    g->car->SetPosition(FixedVec3{0, 0, 0});
    g->car->ResetState(0, true, 0);
    gWorldPtr = world;
}

void ViewButton(Screen* screen, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    switch (value.Int()) {
        case 10: case 11:
            // Remembered even without a car, since LoadGarageCar reads it for the next one.
            g->driverIn = value.Int() - 10;
            if (g->car) {
                // The old driver's moves are freed once the model has changed, and applying the
                // setup again works out the mass anew for the new occupancy.
                g->car->driverModelIndex = g->driverIn ? LocalDriverModel() : -1;
                g->car->FreeDriverMoves();
                ApplyGarageSetup(g);
            }
            return;
        case 12: case 13: g->fuelIn = value.Int() - 12; return;
        case 14: case 15: gForceDisplay = value.Int() - 14; return;
        case 16: case 17:
            g->suspensionView = value.Int() - 16;
            // parallelSize lies in the shared garage state, not in the screen, so it has to fall
            // back to 0 with the view. Opening the car list and FreeGarage reset it too.
            gGarage.parallelSize = g->suspensionView ? 6.0f : 0.0f;
            return;
        case 18: DropGarageCar(g); return;
    }
}

void AddViewPanel(GarageScreen* g) {
    Screen* s = &g->head;
    // Adds one labelled off and on pair. The off button sends the base value and the on button one
    // more: Fuel has base 12, so "In" sends 13 and ViewButton stores 13 - 12 = 1.
    auto pair = [&](float y, const char* label, const char* off, const char* on, int value, int current) {
        AddControl(nullptr, -0.95f, y, -0.85f, y + 0.05f, 0, label, 0, 0, KindLabelLeft, &gColours.textSelected,
                   nullptr);
        AddControl(s, -0.85f, y, -0.8f, y + 0.05f, value, off, 0, 0, KindButton,
                   current == 0 ? &gColours.textSelected : &gColours.textUnselected, ViewButton);
        AddControl(s, -0.8f, y, -0.75f, y + 0.05f, value + 1, on, 0, 0, KindButton,
                   current == 1 ? &gColours.textSelected : &gColours.textUnselected, ViewButton);
    };
    pair(0.175f, "Driver", "Out", "In", 10, g->driverIn);
    pair(0.225f, "Fuel", "Out", "In", 12, g->fuelIn);
    pair(0.3f, "Force", "Off", "On", 14, gForceDisplay);
    pair(0.35f, "Susp", "Off", "On", 16, g->suspensionView);
    // A turning car offers only Stop in the place of the two direction buttons. Their values 2, 3
    // and 4 belong to GarageButton, not to ViewButton.
    if (g->rotation != 0) {
        AddControl(s, -0.95f, 0.425f, -0.85f, 0.475f, 2, "Stop", 0, 0, KindButton, &gColours.textUnselected,
                   GarageButton);
    } else {
        AddRawTextControl(s, -0.95f, 0.425f, -0.9f, 0.475f, 3, "\x8B", 0, 0, KindButton, &gColours.textUnselected,
                          GarageButton);
        AddRawTextControl(s, -0.9f, 0.425f, -0.85f, 0.475f, 4, "\x9B", 0, 0, KindButton, &gColours.textUnselected,
                          GarageButton);
    }
    AddControl(s, -0.85f, 0.425f, -0.75f, 0.475f, 18, "Drop", 0, 0, KindButton, &gColours.textUnselected,
               ViewButton);
}

// ---- the Setups and Colours panels

void SetupLineClicked(Screen* screen, ControlWord, ControlWord value) {
    // Values below 1000 are built-in setups by index, and from 1000 on lines of the file list:
    // 1002 is the third file. AddGarageSetupList hands them out.
    GarageScreen* g = AsGarage(screen);
    const int v = value.Int();
    if (v < 1000) {
        SelectBuiltInSetupIndex(g, v);
        return;
    }
    const int line = v - 1000;
    // The line is checked against the list as it is now, which a scan may have shortened since the
    // control was added.
    if (line < 0 || line >= g->setupFiles.count) return;
    SelectPersonalSetupName(g, OwnName(g->setupFiles.entries[size_t(line)]));
}

void ColourLineClicked(Screen* screen, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    const int v = value.Int();
    if (v < 1000) {
        SelectBuiltInColoursIndex(g, v);
        return;
    }
    const int line = v - 1000;
    if (line < 0 || line >= g->colourFiles.count) return;
    const char* name = OwnName(g->colourFiles.entries[size_t(line)]);
    // SelectGarageColours does not check the length, and SetName would cut the name and so select
    // a different file. For setups SelectPersonalSetupName makes this check itself.
    if (std::strlen(name) >= size_t(GarageNameLimit)) {
        ShowMessageBox(&g->head, Translate("Name is too long"));
        return;
    }
    SelectGarageColours(name);
}

// The dialogs behind these answers are opened with the garage's head as their parent, which is
// what makes the cast back to the garage valid.
void NewSetupAnswer(Screen* parent, const char* text, int) { CreateNamedSetup(AsGarage(parent), text); }
void RenameSetupAnswer(Screen* parent, const char* text, int) { RenameGarageSetup(AsGarage(parent), text); }
void DeleteSetupAnswer(Screen* parent, int, int) { DeleteGarageSetup(AsGarage(parent)); }
void RenameColoursAnswer(Screen* parent, const char* text, int) { RenameGarageColours(AsGarage(parent), text); }
void DeleteColoursAnswer(Screen* parent, int, int) { DeleteGarageColours(AsGarage(parent)); }

// The answer counts only when the parent is the garage that is open now. The chosen name goes on
// with its car code, which CreateColoursFromSkin strips.
void SkinChosen(Screen* parent, const char* name, int) {
    GarageScreen* g = gGarage.open;
    if (!g || &g->head != parent) return;
    CreateColoursFromSkin(g, name);
}

// Gives the selected personal colours another skin. The change stays in the working copy, marked
// as changed, until one of the saves writes it.
void SkinOfColoursChosen(Screen* parent, const char* name, int) {
    GarageScreen* g = gGarage.open;
    if (!g || &g->head != parent || !name) return;
    if (!PersonalColours()) {
        ExplainColoursLocked(g);
        return;
    }
    // "ABC_red" is stored as "red"; a name with nothing behind the code leaves the colours without
    // a skin name.
    SetName(g->workingColours.name, std::strlen(name) > size_t(CodePrefix) ? name + CodePrefix : "");
    g->coloursChanged = 1;
    if (g->car) g->car->colours = g->workingColours;
    // The parts are not rebuilt here: UpdateGarageScreen counts this down and rebuilds on the pass
    // that brings it to 0.
    g->skinRebuild = 1;
}

// The chooser over the car's skins: the DDS copies alone when skins are used as DDS, else the JPEGs too.
void OpenGarageSkinChooser(GarageScreen* g) {
    if (g->head.child) return;
    char pattern[48], second[48];
    std::snprintf(pattern, sizeof pattern, "data/skins_dds/%s_*.dds", g->carCode);
    std::snprintf(second, sizeof second, "data/skins/%s_*.jpg", g->carCode);
    // skinChoiceForNew picks the answer function. ChooseGarageSkin set it, perhaps many frames ago
    // if skins had to be converted first.
    OpenFileChooser(&g->head, g->skinChoiceForNew ? SkinChosen : SkinOfColoursChosen, pattern,
                    Translate("Select Skin"), FileNameLimit, "", 0, gConfig.localSkinsDds ? nullptr : second);
}

void SetupFileButton(Screen* screen, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    // One dialog at a time: the child slot holds a single screen, so a press behind an open one is
    // ignored.
    if (g->head.child) return;
    switch (value.Int()) {
        case 0:
            OpenTextEntry(&g->head, NewSetupAnswer, Translate("Enter name of new setup"), GarageNameLimit, 0, "", 0,
                          EntryKindName, nullptr);
            return;
        case 1:
            // Undo takes the selected setup afresh, from its file or from the car's built-in list,
            // over the edited working copy.
            ApplySelectedSetup(g);
            g->setupChanged = 0;
            return;
        case 2:
            OpenQuestionBox(&g->head, DeleteSetupAnswer, Translate("Delete setup?"), gConfig.setupName, 0, 0,
                            QuestionYesNo);
            return;
        case 3:
            OpenTextEntry(&g->head, RenameSetupAnswer, Translate("Enter new name for setup"), GarageNameLimit, 0,
                          gConfig.setupName, 0, EntryKindName, nullptr);
            return;
    }
}

void ColoursFileButton(Screen* screen, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(screen);
    if (g->head.child) return;
    switch (value.Int()) {
        case 0:
            // New colours begin with a skin instead of a name, since the file is named after the
            // skin.
            ChooseGarageSkin(g, 1);
            return;
        case 1:
            ApplySelectedColours(g);
            g->coloursChanged = 0;
            return;
        case 2:
            OpenQuestionBox(&g->head, DeleteColoursAnswer, Translate("Delete colours?"), gConfig.coloursName, 0, 0,
                            QuestionYesNo);
            return;
        case 3:
            OpenTextEntry(&g->head, RenameColoursAnswer, Translate("Enter new name for colours"), GarageNameLimit, 0,
                          gConfig.coloursName, 0, EntryKindName, nullptr);
            return;
    }
}

void AddGarageSetupList(GarageScreen* g) {
    Screen* s = &g->head;
    // Needs a loaded car; UpdateGarageScreen returns before this point when there is none. The
    // same holds for the colour list.
    const Car& car = *g->car;
    AddControl(nullptr, 0.75f, -0.95f, 0.95f, -0.9f, 0, "Setups", 0, 0, KindLabelLeft, &gColours.titleGrey, nullptr);
    float y = -0.9f;
    // With fewer than two files there is nothing to sort, and the list moves up into the free
    // line.
    if (g->setupFiles.count >= 2) {
        const bool byName = (gConfig.editorOptions & SortSetupsByName) != 0;
        AddControl(s, 0.75f, y, 0.85f, y + 0.05f, 6, "name", 0, 0, KindButton,
                   byName ? &gColours.textSelected : &gColours.textUnselected, GarageButton);
        AddControl(s, 0.85f, y, 0.95f, y + 0.05f, 7, "date", 0, 0, KindButton,
                   byName ? &gColours.textUnselected : &gColours.textSelected, GarageButton);
        y += 0.05f;
    }
    // Built-in setups and files share one run of positions. With 3 built-in setups, position 4 is
    // file entry 1, and its control sends 1001.
    const int builtIn = int(car.setups.size());
    const int total = builtIn + g->setupFiles.count;
    float right = 0.95f;
    // Only a list that overflows gets a scroll bar, and the lines become narrower to make room for
    // it.
    if (total > SetupLines) {
        right = 0.925f;
        AddScrollBar(s, 0.75f, 0.925f, y, 0.95f, y + SetupLines * 0.05f, &g->setupListPosition, SetupLines, total);
    }
    // The list can become shorter between frames. With 25 lines the last start position is 5, and
    // with 20 or fewer it is 0.
    g->setupListPosition = std::clamp(g->setupListPosition, 0, std::max(0, total - SetupLines));
    for (int i = g->setupListPosition, shown = 0; i < total && shown < SetupLines; ++i, ++shown) {
        const bool personal = i >= builtIn;
        const char* text = personal ? OwnName(g->setupFiles.entries[size_t(i - builtIn)]) : car.setups[size_t(i)].name;
        // A file is matched by name without regard to case, a built-in setup by index. As a
        // personal choice has index -1, the two can't both light up.
        const bool selected = personal ? PersonalSetup() && strcasecmp(text, gConfig.setupName) == 0
                                       : gConfig.setupIndex == i;
        AddLatinControl(s, 0.75f, y, right, y + 0.05f, personal ? 1000 + (i - builtIn) : i, text, 0, 0, KindButton,
                        selected ? &gColours.textSelected : &gColours.textUnselected, SetupLineClicked);
        y += 0.05f;
    }
    // The wizard's garage lets the player pick a setup but not create, undo, rename or delete one.
    if (g->wizard) return;
    // Once there are changes, "New" keeps them under another name and "Undo" drops them.
    if (g->setupChanged) {
        AddControl(s, 0.75f, y, 0.85f, y + 0.05f, 0, "New", 0, 0, KindButton, &gColours.bigText, SetupFileButton);
        AddControl(s, 0.85f, y, 0.95f, y + 0.05f, 1, "Undo", 0, 0, KindButton, &gColours.bigText, SetupFileButton);
    } else {
        AddControl(s, 0.75f, y, 0.95f, y + 0.05f, 0, "New setup", 0, 0, KindButton, &gColours.bigText,
                   SetupFileButton);
    }
    if (PersonalSetup()) {
        y += 0.05f;
        AddControl(s, 0.75f, y, 0.85f, y + 0.05f, 2, "Delete", 0, 0, KindButton, &gColours.bigText, SetupFileButton);
        AddControl(s, 0.85f, y, 0.95f, y + 0.05f, 3, "Rename", 0, 0, KindButton, &gColours.bigText, SetupFileButton);
    }
}

void AddGarageColourList(GarageScreen* g) {
    Screen* s = &g->head;
    const Car& car = *g->car;
    AddControl(nullptr, -0.95f, -0.8f, -0.75f, -0.75f, 0, "Colours", 0, 0, KindLabelLeft, &gColours.titleGrey,
               nullptr);
    float y = -0.75f;
    if (g->colourFiles.count >= 2) {
        const bool byName = (gConfig.editorOptions & SortColoursByName) != 0;
        AddControl(s, -0.95f, y, -0.85f, y + 0.05f, 8, "name", 0, 0, KindButton,
                   byName ? &gColours.textSelected : &gColours.textUnselected, GarageButton);
        AddControl(s, -0.85f, y, -0.75f, y + 0.05f, 9, "date", 0, 0, KindButton,
                   byName ? &gColours.textUnselected : &gColours.textSelected, GarageButton);
        y += 0.05f;
    }
    // The built-in schemes as swatches, three to a row, in each scheme's first colour.
    static InterfaceColour swatches[64];
    // At most 64 schemes get a swatch, the size of the array. It is static because the colour
    // boxes are given pointers into it, which have to outlast this call.
    const int schemes = std::min<int>(int(car.definition.colourConfigs.size()), 64);
    for (int i = 0; i < schemes; ++i) {
        // Scheme 4 falls in column 4 % 3 = 1 and row 4 / 3 = 1, so it stands one step to the right
        // and one line down from the first.
        const float x = -0.95f + 0.0667f * float(i % 3), top = y + 0.05f * float(i / 3);
        const uint8_t* c = car.definition.colourConfigs[size_t(i)].colours[0];
        swatches[i] = InterfaceColour{c[0], c[1], c[2], 0};
        const bool selected = gConfig.coloursIndex == i;
        // Two controls make up a swatch, a narrow one that shows the selection and the coloured
        // box beside it. Both send the scheme's index.
        AddControl(s, x, top, x + 0.02f, top + 0.05f, i, "", 0, 0, KindButton,
                   selected ? &gColours.textSelected : &gColours.textUnselected, ColourLineClicked);
        AddControl(s, x + 0.0133f, top + 0.005f, x + 0.06f, top + 0.045f, i, "", 0, 0, KindColourBox, &swatches[i],
                   ColourLineClicked);
    }
    // Rounds up to whole rows: 7 schemes take (7 + 2) / 3 = 3 rows, and none take 0.
    const int rows = (schemes + 2) / 3;
    y += 0.05f * float(rows);
    // With 3 rows of swatches 12 file lines remain. However many schemes there are, one line is
    // kept so that the files can still be reached.
    const int budget = std::max(1, ColourLines - rows);
    const int files = g->colourFiles.count;
    float right = -0.75f;
    if (files > budget) {
        right = -0.775f;
        AddScrollBar(s, -0.95f, -0.775f, y, -0.75f, y + budget * 0.05f, &g->colourListPosition, budget, files);
    }
    // Keeps the position within the list after files were deleted or the number of visible lines
    // changed.
    g->colourListPosition = std::clamp(g->colourListPosition, 0, std::max(0, files - budget));
    for (int i = g->colourListPosition, shown = 0; i < files && shown < budget; ++i, ++shown) {
        const char* text = OwnName(g->colourFiles.entries[size_t(i)]);
        const bool selected = PersonalColours() && strcasecmp(text, gConfig.coloursName) == 0;
        AddLatinControl(s, -0.95f, y, right, y + 0.05f, 1000 + i, text, 0, 0, KindButton,
                        selected ? &gColours.textSelected : &gColours.textUnselected, ColourLineClicked);
        y += 0.05f;
    }
    if (g->wizard) return;
    if (g->coloursChanged) {
        AddControl(s, -0.95f, y, -0.85f, y + 0.05f, 0, "New", 0, 0, KindButton, &gColours.bigText, ColoursFileButton);
        AddControl(s, -0.85f, y, -0.75f, y + 0.05f, 1, "Undo", 0, 0, KindButton, &gColours.bigText,
                   ColoursFileButton);
    } else {
        AddControl(s, -0.95f, y, -0.75f, y + 0.05f, 0, "New colours", 0, 0, KindButton, &gColours.bigText,
                   ColoursFileButton);
    }
    if (PersonalColours()) {
        y += 0.05f;
        AddControl(s, -0.95f, y, -0.85f, y + 0.05f, 2, "Delete", 0, 0, KindButton, &gColours.bigText,
                   ColoursFileButton);
        AddControl(s, -0.85f, y, -0.75f, y + 0.05f, 3, "Rename", 0, 0, KindButton, &gColours.bigText,
                   ColoursFileButton);
    }
}

// ---- drawing

void DrawGarageCar(GarageScreen* g) {
    Car& car = *g->car;
    const gfx::Viewport whole = CurrentViewport();
    // The interface's states of the background picture are not the car's.
    ResetTextureStages();
    SetFogEnabled(false);
    // Only the depth values are cleared: the background picture stays, and nothing drawn earlier
    // can hide the car.
    ClearBackBuffer(0, gfx::ClearZBuffer);
    if (!g->suspensionView) {
        DrawCarPreview(car, g->heading, g->pitch, 0, 0, 0.3f, 9.0f, 1.0f, int32_t(ScreenStepMs()));
        DrawCarLateParts(car, true);
        return;
    }
    // The car seen from the side, further off, under the diagrams of both axles.
    DrawCarPreview(car, 0x4000, g->pitch, 0, 0, 0.3f, 16.0f, 1.0f, int32_t(ScreenStepMs()));
    DrawCarLateParts(car, true);
    // The diagrams are placed against the full viewport saved at the top, so it is put back once
    // the car has been drawn.
    SetViewportArea(int(whole.x), int(whole.y), int(whole.width), int(whole.height));
    DrawSuspensionDiagram(car, 1, -0.2f, -0.96f, 0.9f, 0.66f);
    DrawSuspensionDiagram(car, 0, -0.2f, -0.28f, 0.9f, 0.66f);
}

// Undoes what the garage set outside itself: the open pointer, the parallel size, the force
// display and the entry pushed on the clear stack. The pointer is cleared only if it still names
// this garage. The wizard's garage does not save the configuration. The screen is gone after this
// call.
void FreeGarage(GarageScreen* g) {
    g->car.reset();
    if (gGarage.open == g) gGarage.open = nullptr;
    gGarage.parallelSize = 0;
    gForceDisplay = 0;
    ClearStackPop();
    if (!g->wizard) SaveConfiguration();
    delete g;
}

}  // namespace

// ---- creation and the frame

Screen* CreateGarageScreen(Screen* parent, int wizard) {
    auto* g = new GarageScreen();
    InitScreen(&g->head, parent, UpdateGarageScreen, GarageKey, GarageMouse, "garage", 1, 0);
    gGarage.open = g;
    // The wizard's page shows at once; elsewhere, with the game stopped, the first update is
    // passed over without drawing.
    if (wizard)
        g->wizard = 1;
    else if (gGame.gameState == GameStopped)
        g->skipFrame = 1;
    // The garage shows its own picture behind the car, also over a running race.
    ClearStackPush(ClearModeBackground);
    const char* code = CarCodeFromName(gConfig.selectedCar);
    if (code) {
        // The code comes first, as the scan, the file loads and the profile lookup all go by it.
        std::snprintf(g->carCode, sizeof g->carCode, "%s", code);
        ScanGarageLists(g);
        // No car exists yet, so this only loads a personal setup into the working copy, which
        // LoadGarageCar then hands to the new car.
        ApplySelectedSetup(g);
        if (PlayerCarChoice* choice = CarChoice(g)) {
            TakeCarChoice(g);
            // A result other than 0 means that the personal colours file could not be loaded, so
            // the profile drops its choice.
            if (ApplySelectedColours(g) != 0) ClearCarChoice(*choice);
        } else {
            ApplySelectedColours(g);
        }
        LoadGarageCar(g, gConfig.selectedCar);
    }
    FocusScreen(&g->head);
    // Without a car the selection and working copies go back to plain defaults, and the car list
    // opens over the garage, except in the wizard.
    if (!g->car) {
        gConfig.setupIndex = 0;
        SetName(gConfig.setupName, "");
        g->workingSetup = CarSetup{};
        g->workingColours = ColourConfig{};
        if (!g->wizard) SetChildScreen(&g->head, CreateCarListScreen(&g->head));
    }
    return &g->head;
}

void OpenGarageFromSetup(Screen* setupScreen) {
    // A setup screen that already has a child keeps it, so a repeated press does not open a second
    // garage.
    if (!setupScreen || setupScreen->child) return;
    SetChildScreen(setupScreen, CreateGarageScreen(setupScreen, 0));
}

// One frame of the garage. It returns the screen while it lives and null once it has been freed,
// after which the caller must not use the pointer. Closing, waiting and loading come before the
// panels, since each can end the frame early or change the car they show.
Screen* UpdateGarageScreen(Screen* screen) {
    GarageScreen* g = AsGarage(screen);
    // While skins are being converted the frame does nothing else. A closed screen skips this, so
    // that its freeing does not wait for the conversion.
    if (g->skinsToConvert > 0 && screen->alive) {
        ContinueSkinChoice(g);
        return screen;
    }
    // The race took the ready: the garage closes before anything else.
    if (g->readyState == 2) CloseScreen(screen);
    if (!screen->alive) {
        FreeGarage(g);
        return nullptr;
    }
    if (g->skipFrame) {
        g->skipFrame = 0;
        return screen;
    }
    // The child runs before the garage's own controls are laid out, so a car chosen in it is seen
    // later in the same pass.
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    // The wizard's page stays for the wizard to close; elsewhere a garage without a car has nothing to show.
    if (!gConfig.selectedCar[0] && !g->car && !g->wizard) {
        CloseScreen(screen);
        return screen;
    }
    // The suspension view goes without the title bar, so the row layout is set by hand to the same
    // 6.
    if (gConfig.selectedCar[0] && !g->suspensionView)
        AddTitleBar(gConfig.selectedCar, 6, true);
    else
        gRowLayout = 6;
    // Waiting for the race to take the ready: only the inert box, until the driver is in or gone.
    if (g->readyState != 0) {
        AddControl(nullptr, -1, 0.85f, -0.7f, 1, 0, OkText(), 0, 0, KindSolidButton, &gColours.buttonAlt, nullptr);
        // If the driver has left the race, nobody remains whose ready could be accepted, and the
        // garage closes.
        if (!HasLocalPlayer()) CloseScreen(screen);
        return screen;
    }
    // A car chosen in the car list: its first built-in setup and the profile's colours for it.
    if (gConfig.selectedCar[0] && strcasecmp(gConfig.selectedCar, g->carName) != 0) {
        gConfig.setupIndex = 0;
        SetName(gConfig.setupName, "");
        // Changes to the previous car's files were saved in GarageCarChosen under its own code.
        // Leftover flags would mark the new car's setup and colours as edited.
        g->setupChanged = g->coloursChanged = 0;
        const char* code = CarCodeFromName(gConfig.selectedCar);
        // The new code has to be set before TakeCarChoice, which finds the profile's entry by it.
        std::snprintf(g->carCode, sizeof g->carCode, "%s", code ? code : "");
        TakeCarChoice(g);
        if (LoadColourFile(g->workingColours, g->carCode) != 0)
            if (PlayerCarChoice* choice = CarChoice(g)) ClearCarChoice(*choice);
        LoadGarageCar(g, gConfig.selectedCar);
    }
    if (!g->wizard) {
        AddControl(screen, 0.75f, 0.275f, 0.95f, 0.375f, 1, "Car", 0, 0, KindPanelButton, &gColours.bigText,
                   GarageButton);
        if (gGame.gameState == GameLive && g->car)
            AddRaceButtons(g);
        else if (HasLocalPlayer())
            AddBackButtonDefault(screen, 1, GarageRaceButton);
        else
            AddBackButtonDefault(screen, 0, GarageButton);
    }
    if (!g->car) return screen;
    // A counter of 1 rebuilds on this pass and one of 3 on the third. Setting it again before it
    // reaches 0 puts the rebuild off, so a run of quick changes costs one rebuild.
    if (g->skinRebuild > 0 && --g->skinRebuild == 0) RebuildCar(g);
    if (g->wheelRebuild > 0 && --g->wheelRebuild == 0) RebuildCar(g);
    if (!g->suspensionView) AddGarageColourList(g);
    AddViewPanel(g);
    if (!g->wizard) AddSetupPages(g);
    AddGarageSetupList(g);
    // -1 stays for a personal setup. Index 7 with 3 built-in setups becomes 2, and a car without
    // any gets 0.
    gConfig.setupIndex = std::clamp(gConfig.setupIndex, -1, std::max(0, int(g->car->setups.size()) - 1));
    // Turns by 4 units a millisecond, so 16 ms give 64 units and a full turn of 65536 takes about
    // 16.4 seconds. The 16-bit heading wraps by itself.
    if (g->rotation == 1) g->heading = uint16_t(g->heading + 4 * ScreenStepMs());
    if (g->rotation == 2) g->heading = uint16_t(g->heading - 4 * ScreenStepMs());
    // The fuel is set anew on each frame, so a change of the start fuel or of the Fuel switch
    // shows at once.
    g->car->SetFuelPercent(g->fuelIn ? float(gConfig.fuelStart) : 0.0f);
    DrawGarageCar(g);
    if (gGame.gameState == GameLive) ShowRaceControlCountdown();
    return screen;
}

// Keys are ignored while the ready is waiting and in the wizard's garage.
void GarageKey(Screen* screen, int key) {
    GarageScreen* g = AsGarage(screen);
    if (g->readyState != 0 || g->wizard) return;
    // Key codes, not characters: letters arrive as their capitals.
    switch (key) {
        case 13: case 27: case 'Q': case 'X':
            // Enter and Esc act as the back button does: ready for a local driver, otherwise save
            // and close.
            if (HasLocalPlayer())
                GarageRaceButton(screen, ControlWord{}, ControlWord(1));
            else
                CloseGarage(g);
            return;
        case ' ': DropGarageCar(g); return;
        case 'F': gForceDisplay = !gForceDisplay; return;
        case 'O':
            if (g->car && WriteRAFCarInfo(*g->car))
                ShowMessageLine(MessageKind::Line, "%s", Translate("Car info output to RAF folder"));
            return;
        case 'H': case 'T': case 111: case 191:
            DefaultScreenKey(screen, key);
            return;
        default: return;
    }
}

void GarageMouse(Screen* screen, const ScreenMouseEvent& event) {
    // The interface gets no mouse input once the ready is sent, so the setup can't change under a
    // race that is taking it. Unlike the keys, the mouse works in the wizard.
    if (AsGarage(screen)->readyState == 0) HandleInterfaceMouse(screen, event);
}

void GarageCarChosen(Screen* parent, const char* carName) {
    // The update function serves as the type check: only a screen run by UpdateGarageScreen may be
    // cast to a garage.
    if (!parent || parent->update != UpdateGarageScreen || !carName) return;
    GarageScreen* g = AsGarage(parent);
    // Both saves must come before the new name is stored, while the screen still holds the old
    // car's code and data.
    SavePersonalSetupIfChanged(g);
    SavePersonalColoursIfChanged(g);
    std::memset(gConfig.selectedCar, 0, sizeof gConfig.selectedCar);
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", carName);
}

void ReloadGarageTextures() {
    if (gGarage.open && gGarage.open->car) BuildAllParts(*gGarage.open->car);
}

void RefreshGarage() {
    if (gGarage.open) ScanGarageLists(gGarage.open);
}

void MarkGarageAccepted() {
    // Only a garage that is waiting moves on; in any other state the call has no effect. The next
    // update closes the garage.
    if (gGarage.open && gGarage.open->readyState == 1) gGarage.open->readyState = 2;
}

// ---- selection

void ScanGarageLists(GarageScreen* g) {
    // The lists are emptied first, so a missing or refused car code leaves them empty instead of
    // showing another car's files.
    g->setupFiles.Clear();
    g->colourFiles.Clear();
    // The code becomes part of a path pattern, as in "data/setups/ABC_*.set", so a code that
    // IsSafeName refuses is not used.
    if (!g->carCode[0] || !platform::IsSafeName(g->carCode)) return;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "data/setups/%s_*.set", g->carCode);
    g->setupFiles.Scan(pattern, (gConfig.editorOptions & SortSetupsByName) ? SortByName : SortNewest, FileNameLimit,
                       nullptr, false, nullptr, false);
    std::snprintf(pattern, sizeof pattern, "data/colours/%s_*.col", g->carCode);
    g->colourFiles.Scan(pattern, (gConfig.editorOptions & SortColoursByName) ? SortByName : SortNewest,
                        FileNameLimit, nullptr, false, nullptr, false);
}

// Sends the working setup through the car. The mass comes after the setup, so that it is worked
// out from the values just applied.
void ApplyGarageSetup(GarageScreen* g) {
    if (!g->car) return;
    Car& car = *g->car;
    g->car->ApplySetup(g->workingSetup, PersonalSetup() ? -1 : gConfig.setupIndex, false);
    car.ComputeMassProperties();
    // What the car took, limits and all, is what the pages show and what a save writes.
    g->workingSetup = car.ownSetup;
}

// Makes the selected setup the working one and puts it on the car, overwriting any edits. The file
// is read even without a car, which CreateGarageScreen relies on.
void ApplySelectedSetup(GarageScreen* g) {
    if (PersonalSetup()) LoadSetupFile(g->workingSetup, g->carCode);
    if (!g->car) return;
    Car& car = *g->car;
    if (!PersonalSetup()) {
        const int count = int(car.setups.size());
        // An index from another car may be too high: 7 with 3 setups becomes 2. A car without
        // setups keeps the working one.
        gConfig.setupIndex = count > 0 ? std::clamp(gConfig.setupIndex, 0, count - 1) : 0;
        if (count > 0) g->workingSetup = car.setups[size_t(gConfig.setupIndex)].setup;
    }
    RebuildCar(g);
    ApplyGarageSetup(g);
}

// Returns the result of loading the personal file, where 0 means success; built-in colours always
// give 0. As with the setup, the file is read even when no car is loaded.
int ApplySelectedColours(GarageScreen* g) {
    int failed = 0;
    if (PersonalColours()) failed = LoadColourFile(g->workingColours, g->carCode);
    if (!g->car) return failed;
    Car& car = *g->car;
    if (PersonalColours()) {
        car.colourIndex = -1;
        car.colours = g->workingColours;
    } else {
        const int count = int(car.definition.colourConfigs.size());
        gConfig.coloursIndex = count > 0 ? std::clamp(gConfig.coloursIndex, 0, count - 1) : 0;
        car.colourIndex = gConfig.coloursIndex;
        if (count > 0) car.colours = car.definition.colourConfigs[size_t(gConfig.coloursIndex)];
        // The working copy follows the built-in scheme, so new colours start from what is on the
        // car.
        g->workingColours = car.colours;
    }
    RebuildCar(g);
    return failed;
}

// Writes to the file named by gConfig.setupName and the present car code, so callers run it before
// they change either. If the write fails the flag stays set, and the next save tries again.
void SavePersonalSetupIfChanged(GarageScreen* g) {
    if (!PersonalSetup() || !g->setupChanged || !g->carCode[0]) return;
    char path[96];
    if (!SetupFilePath(path, sizeof path, g->carCode, gConfig.setupName)) return;
    // The limits are applied to a copy, so saving leaves the values on the pages as they are.
    CarSetup written = g->workingSetup;
    written.Clamp();
    if (!written.Save(path)) return;
    ShowMessageLine(MessageKind::Notice, "%s", Translate("Saved setup"));
    g->setupChanged = 0;
}

void SavePersonalColoursIfChanged(GarageScreen* g) {
    if (!PersonalColours() || !g->coloursChanged || !g->carCode[0]) return;
    char path[96];
    if (!ColourFilePath(path, sizeof path, g->carCode, gConfig.coloursName)) return;
    // A failure is reported and leaves coloursChanged set, so the change is not forgotten.
    if (!SaveColourConfig(g->workingColours, path)) {
        ShowMessageLine(MessageKind::Error, "%s %s", Translate("Could not create file"), path);
        return;
    }
    ShowMessageLine(MessageKind::Notice, "%s", Translate("Saved colours"));
    g->coloursChanged = 0;
}

void SelectBuiltInSetupIndex(GarageScreen* g, int index) {
    // Saving comes first: once the index is no longer -1 the save would take the edits for a
    // built-in setup and write nothing.
    SavePersonalSetupIfChanged(g);
    gConfig.setupIndex = index;
    SetName(gConfig.setupName, "");
    g->setupChanged = 0;
    ApplySelectedSetup(g);
}

void SelectPersonalSetupName(GarageScreen* g, const char* name) {
    // A name that is too long is refused, since SetName would cut it and select another file.
    if (!name || std::strlen(name) >= size_t(GarageNameLimit)) {
        ShowMessageBox(&g->head, Translate("Name is too long"));
        return;
    }
    SavePersonalSetupIfChanged(g);
    gConfig.setupIndex = -1;
    SetName(gConfig.setupName, name);
    g->setupChanged = 0;
    ApplySelectedSetup(g);
}

void SelectBuiltInColoursIndex(GarageScreen* g, int index) {
    SavePersonalColoursIfChanged(g);
    gConfig.coloursIndex = index;
    SetName(gConfig.coloursName, "");
    g->coloursChanged = 0;
    // The profile keeps a colours choice for each car, which setups do not have, so each change of
    // colours is recorded there.
    RecordCarChoice(g);
    ApplySelectedColours(g);
}

// Works on the open garage and returns 0 when there is none. The 1 says that a garage took the
// selection, not that the file could be loaded.
int SelectGarageColours(const char* name) {
    GarageScreen* g = gGarage.open;
    if (!g) return 0;
    SavePersonalColoursIfChanged(g);
    gConfig.coloursIndex = -1;
    SetName(gConfig.coloursName, name);
    g->coloursChanged = 0;
    RecordCarChoice(g);
    ApplySelectedColours(g);
    return 1;
}

// The advice depends on the list: with personal setups present the player is told to pick one,
// otherwise how to create the first.
void ExplainSetupLocked(GarageScreen* g) {
    if (g->head.child) return;
    ShowMessageBox(&g->head, g->setupFiles.count > 0 ? Translate("Can't change [default] - select a personal setup")
                                                     : Translate("To create a personal setup, press 'New setup' button"));
}

void ExplainColoursLocked(GarageScreen* g) {
    if (g->head.child) return;
    ShowMessageBox(&g->head, g->colourFiles.count > 0
                                 ? Translate("Can't change [default] - select personal colours")
                                 : Translate("To create personal colours, press 'New colours' button"));
}

// ---- file operations

bool IsValidPersonalName(const char* name) {
    // The limit includes the terminator, so the longest name has GarageNameLimit - 1 characters.
    return name && name[0] && std::strlen(name) < size_t(GarageNameLimit) &&
           platform::IsSafeName(name, GarageNameLimit);
}

namespace {

// The checks every new name passes: a name at all, a plain name, and a file not there yet.
bool CheckNewName(GarageScreen* g, const char* name, const char* unnamed, char* path, bool setup) {
    // The checks go from the plainest fault to the file lookup, so each has its own message. The
    // caller's path buffer must hold 96 bytes, and it contains the finished path when the result
    // is true.
    if (!name || !name[0]) {
        Tell(g, Translate(unnamed));
        return false;
    }
    if (std::strlen(name) >= size_t(GarageNameLimit)) {
        Tell(g, Translate("Name is too long"));
        return false;
    }
    const bool made = setup ? SetupFilePath(path, 96, g->carCode, name) : ColourFilePath(path, 96, g->carCode, name);
    if (!made || !IsValidPersonalName(name)) {
        Tell(g, Translate("Invalid characters"));
        return false;
    }
    // A rename to the name the file already has is refused here too, as that file exists.
    if (platform::IsRegularFile(platform::ResolvePath(path))) {
        Tell(g, Translate("Name is already used"));
        return false;
    }
    return true;
}

}  // namespace

bool CreateNamedSetup(GarageScreen* g, const char* name) {
    char path[96];
    if (!g->car || !CheckNewName(g, name, "Can't create unnamed setup", path, true)) return false;
    // Edits made on a personal setup are also saved to its own file, and the new setup then starts
    // as a copy with the same values.
    SavePersonalSetupIfChanged(g);
    platform::CreateFolder(platform::ResolvePath("data/setups"));
    CarSetup written = g->workingSetup;
    written.Clamp();
    if (!written.Save(path)) return false;
    // The selection moves only after the file has been written, so a failed save leaves the old
    // setup selected with its edits.
    gConfig.setupIndex = -1;
    SetName(gConfig.setupName, name);
    g->setupChanged = 0;
    g->setupListPosition = 0;
    if (gSetupPages.page == PageColours || (gSetupPages.page == PageInfo && g->car->bodyOptionCount <= 1))
        gSetupPages.page = PageBrakes;
    ApplySelectedSetup(g);
    ScanGarageLists(g);
    return true;
}

bool RenameGarageSetup(GarageScreen* g, const char* name) {
    char from[96], to[96];
    if (!PersonalSetup() || !SetupFilePath(from, sizeof from, g->carCode, gConfig.setupName)) return false;
    if (!CheckNewName(g, name, "Can't create unnamed setup", to, true)) return false;
    // Pending changes go into the file under its old name first, so that the renamed file contains
    // them.
    SavePersonalSetupIfChanged(g);
    // The name was checked above, but a file may have appeared since; this rename does not replace
    // it.
    if (!platform::RenameNoOverwrite(platform::ResolvePath(from), platform::ResolvePath(to))) {
        Tell(g, Translate("The setup could not be renamed"));
        return false;
    }
    SetName(gConfig.setupName, name);
    ScanGarageLists(g);
    return true;
}

bool DeleteGarageSetup(GarageScreen* g) {
    char path[96];
    if (!PersonalSetup() || !SetupFilePath(path, sizeof path, g->carCode, gConfig.setupName)) return false;
    if (!platform::DeletePath(platform::ResolvePath(path))) {
        Tell(g, Translate("The setup could not be deleted"));
        return false;
    }
    // The edits belonged to the deleted file and are dropped with it. The selection falls back to
    // the first built-in setup.
    g->setupChanged = 0;
    g->setupListPosition = 0;
    gConfig.setupIndex = 0;
    SetName(gConfig.setupName, "");
    ApplySelectedSetup(g);
    ScanGarageLists(g);
    return true;
}

bool CreateColoursFromSkin(GarageScreen* g, const char* skinFile) {
    // The chooser gives "<code>_<skin>": the skin's own name follows the car code.
    if (!skinFile || std::strlen(skinFile) <= size_t(CodePrefix)) {
        Tell(g, Translate("Can't create unnamed colours"));
        return false;
    }
    const char* skin = skinFile + CodePrefix;
    char path[96];
    if (!g->car || !CheckNewName(g, skin, "Can't create unnamed colours", path, false)) return false;
    SavePersonalColoursIfChanged(g);
    SetName(g->workingColours.name, skin);
    // All four colours start as the same mid grey, 160 in each channel, instead of those shown
    // before.
    for (int k = 0; k < 4; ++k) {
        g->workingColours.colours[k][0] = g->workingColours.colours[k][1] = g->workingColours.colours[k][2] = 160;
    }
    platform::CreateFolder(platform::ResolvePath("data/colours"));
    if (!SaveColourConfig(g->workingColours, path)) {
        Tell(g, Translate("Could not create file"));
        return false;
    }
    gConfig.coloursIndex = -1;
    SetName(gConfig.coloursName, skin);
    // Comes after gConfig has the new index and name, because those are what it records.
    RecordCarChoice(g);
    g->coloursChanged = 0;
    g->colourListPosition = 0;
    gSetupPages.page = PageColours;
    ApplySelectedColours(g);
    ScanGarageLists(g);
    return true;
}

bool RenameGarageColours(GarageScreen* g, const char* name) {
    char from[96], to[96];
    if (!PersonalColours() || !ColourFilePath(from, sizeof from, g->carCode, gConfig.coloursName)) return false;
    if (!CheckNewName(g, name, "Can't create unnamed colours", to, false)) return false;
    SavePersonalColoursIfChanged(g);
    if (!platform::RenameNoOverwrite(platform::ResolvePath(from), platform::ResolvePath(to))) {
        Tell(g, Translate("The colours could not be renamed"));
        return false;
    }
    SetName(gConfig.coloursName, name);
    // The profile refers to the colours by name, so without this the car would look for the old
    // file the next time.
    RecordCarChoice(g);
    ScanGarageLists(g);
    return true;
}

bool DeleteGarageColours(GarageScreen* g) {
    char path[96];
    if (!PersonalColours() || !ColourFilePath(path, sizeof path, g->carCode, gConfig.coloursName)) return false;
    if (!platform::DeletePath(platform::ResolvePath(path))) {
        Tell(g, Translate("The colours could not be deleted"));
        return false;
    }
    g->coloursChanged = 0;
    g->colourListPosition = 0;
    gConfig.coloursIndex = 0;
    SetName(gConfig.coloursName, "");
    // The profile must not go on naming a deleted file, so the car's choice is cleared before the
    // built-in colours are applied.
    if (PlayerCarChoice* choice = CarChoice(g)) ClearCarChoice(*choice);
    ApplySelectedColours(g);
    ScanGarageLists(g);
    return true;
}

// The skin of the selected colours, chosen on the Colours page.
void ChooseSkinForColours(GarageScreen* g) {
    if (g->head.child) return;
    if (!PersonalColours()) {
        ExplainColoursLocked(g);
        return;
    }
    // The 0 asks for a skin for the present colours, so the answer goes to SkinOfColoursChosen and
    // no new file is made.
    ChooseGarageSkin(g, 0);
}

void ChooseGarageSkin(GarageScreen* g, int newColours) {
    // A conversion that is still running already leads to a chooser, so a second request is
    // ignored.
    if (g->head.child || g->skinsToConvert > 0) return;
    if (!g->carCode[0]) {
        ShowMessageBox(&g->head, Translate("Current car's name is invalid"));
        return;
    }
    // Kept in the screen because the chooser may open only many frames later, when the conversion
    // is done.
    g->skinChoiceForNew = newColours ? 1 : 0;
    // Skins are used as DDS copies: the JPEG skins without one are converted first, one a frame.
    if (gConfig.localSkinsDds && (g->skinsToConvert = ListSkinsToConvert(true)) > 0) return;
    OpenGarageSkinChooser(g);
}

// Called once a frame by UpdateGarageScreen while skinsToConvert is above 0. The count is not
// lowered step by step: it holds the garage in this state until ConvertNextSkin reports nothing
// more to do.
void ContinueSkinChoice(GarageScreen* g) {
    if (g->skinsToConvert <= 0) return;
    if (ConvertNextSkin(true)) return;
    // Must be 0 before the chooser opens, or the next update would come back here instead of
    // running the chooser as a child.
    g->skinsToConvert = 0;
    OpenGarageSkinChooser(g);
}
