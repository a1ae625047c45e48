// The screens subsystem's installation.
#include "screens/screens_install.h"

#include <cstdio>
#include <cstring>

#include "commands/host_commands.h"
#include "commands/local_commands.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "graphics/graphics_device.h"
#include "interface/hud.h"
#include "interface/interface_services.h"
#include "interface/screen_records.h"
#include "net/ban_list.h"
#include "net/connection_table.h"
#include "net/join_client.h"
#include "net/layout_packets.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/saved_passwords.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "race/spr_replay.h"
#include "screens/ban_list_screen.h"
#include "screens/car_list_screen.h"
#include "screens/connection_list.h"
#include "screens/connections_panel.h"
#include "screens/entry_screen.h"
#include "screens/first_start_wizard.h"
#include "screens/game_list_screen.h"
#include "screens/garage_screen.h"
#include "screens/replay_browser.h"
#include "screens/setup_scene.h"
#include "screens/game_menu_screen.h"
#include "screens/host_panel.h"
#include "screens/start_host_screen.h"
#include "screens/host_settings.h"
#include "screens/join_screen.h"
#include "screens/layout_editor_screen.h"
#include "screens/lesson_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/options_screen.h"
#include "screens/race_start_actions.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "screens/screens_subsystem.h"
#include "screens/session_wiring.h"
#include "screens/setup_packets.h"
#include "screens/setup_screen.h"
#include "screens/title_screen.h"
#include "screens/track_screen.h"
#include "screens/training_screen.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

class ProgramScreens final : public ScreensSubsystem {
public:
    Screen* CreateTitleScreen(int startMode) override { return ::CreateTitleScreen(startMode); }
};

ProgramScreens gProgramScreens;  // for the whole run
void (*gPlainRaceHud)(GameSession& session) = nullptr;  // the interface's race display, under the list

// The race display of a multiplayer session with the connection list first: the list takes the place of the
// position list and the results table.
void DrawRaceHudWithConnections(GameSession& session) {
    gHud.connectionTableShown = DrawSessionConnectionList(HudStateNow());
    if (gPlainRaceHud) gPlainRaceHud(session);
}

// The setup screen's garage request opens the garage as its child.
void OpenGarage() {
    if (gScreens.setup) OpenGarageFromSetup(&gScreens.setup->head);
}

// A car chosen in the car list goes to the garage that opened it, else it becomes the selected car.
void CarChosen(Screen* parent, int carIndex) {
    if (carIndex < 0 || carIndex >= CarModelCount) return;
    if (parent && parent->update == UpdateGarageScreen)
        GarageCarChosen(parent, CarModels[carIndex].name);
    else
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[carIndex].name);
}

void InstallGarage() {
    gSetupServices.openGarage = OpenGarage;
    gRaceServices.playerEntryApplied = MarkGarageAccepted;
    gCarChosenHook = CarChosen;
    gWizardServices.createGarage = [](Screen* wizard) { return CreateGarageScreen(wizard, 1); };
    gHandOffServices.refreshSetupList = RefreshGarage;
    gLocalCommandServices.garageOpen = [] { return gGarage.open != nullptr; };
    gLocalCommandServices.selectGarageColours = [](const char* name) { SelectGarageColours(name); };
    gSetupServices.drawSetupScene = DrawSetupScene;
    gEntryServices.openReplayBrowser = [](Screen* entry) {
        OpenReplayBrowser(entry, OpenSPRFromBrowser, OpenMPRFromBrowser);
    };
}

void InstallRaceQueries() {
    RaceQueries& q = gRaceQueries;
    if (!q.hasRace) q.hasRace = [] { return gRace != nullptr; };
    if (!q.trackLoaded) q.trackLoaded = [] { return WorldLoaded(); };
    if (!q.trackLoading) q.trackLoading = [] { return WorldLoading(); };
    if (!q.layoutHasStartPosition)
        q.layoutHasStartPosition = [] { return gWorldPtr && gWorldPtr->layoutRoute.definesStart; };
    if (!q.isLoadedTrack)
        q.isLoadedTrack = [](const char* name, int configuration, int variant) {
            return gWorldPtr && strcasecmp(gWorldPtr->worldName, name) == 0 && gWorldPtr->currentConfig == configuration &&
                   gWorldPtr->variantFlags == variant;
        };
    if (!q.firstTrackName) q.firstTrackName = [] { return TrackGroups[0].name; };
}

void InstallNetHooks() {
    NetServices& n = gNetServices;
    if (!n.requestJoin) n.requestJoin = RequestJoin;
    if (!n.isTrackLoading) n.isTrackLoading = [] { return WorldLoading(); };
    if (!n.isPlayerIdUsed) n.isPlayerIdUsed = [](int id) { return gRace && FindPlayerIndexById(*gRace, id) >= 0; };
    if (!n.resetRace) n.resetRace = [] { CreateRace(); };
    if (!n.setGameState)
        n.setGameState = [](int state) {
            gGame.gameState = state;
            gMainLoop.gameState = state;
        };
    if (!n.localPlayerName)
        n.localPlayerName = [](char nameAndPlate[32]) {
            std::memset(nameAndPlate, 0, 32);
            std::snprintf(nameAndPlate, 24, "%s", gConfig.plyName[0] ? gConfig.plyName : "unnamed");
            std::memcpy(nameAndPlate + 24, gProfile.shortName, sizeof gProfile.shortName);
        };
    InstallSetupPackets();
}

void InstallCommandHooks() {
    LocalCommandServices& h = gLocalCommandServices;
    h.entryScreenIdle = CanOpenSetupScreen;
    h.setupScreenIdle = IsSetupScreenIdle;
    h.openSetupFromEntry = OpenSetupFromEntry;
    h.requestReplay = [](const char* name, int kind) {
        if (gScreens.entry) QueueEntryReplay(gScreens.entry, name, kind == 2);
    };
    h.clearSetupSelection = [] { gScreens.selectedPlayer = -1; };
    h.commandReady = CommandReady;
    h.commandCancel = CommandCancel;
    h.commandJoinRace = CommandJoinRace;
    h.hotLapMode = [] { return gScreens.hotLapMode != 0; };
    h.carAllowed = IsCarAllowed;
    h.joinRace = CommandJoinRace;
    h.trackChanging = [] { return IsTrackChangePending(); };
    h.aiRefusal = [] { return CheckAiAllowed(gWorldPtr ? gWorldPtr->racePath : nullptr, false); };
    h.aiNameIndex = [](const char* name) {
        for (int i = 0; i < AINameCount; ++i)
            if (strcasecmp(gAINames[i].name, name) == 0) return i;
        return -1;
    };
    h.pickNextFreeAI = [] { return PickNextFreeAI() ? gScreens.nextAI : -1; };
    h.aiName = [](int index) { return index >= 0 && index < AINameCount ? gAINames[index].name : ""; };
    h.requestAddAI = RequestAddAI;
}

// The title screen reads replay headers itself: only a replay this build can play is a candidate. A replay names
// the configuration it was driven on; the title compares and loads track groups, so the group whose
// configuration has that name stands for it.
bool ReadTitleReplayInfo(const char* name, char track[32], int& configuration, int& variant, int& conditions) {
    ReplayInfo info{};
    if (ReadSPRInfo(name, info, true) != ReplayInfoOk) return false;
    char configName[sizeof info.trackName + 1] = {};
    std::memcpy(configName, info.trackName, sizeof info.trackName);
    const char* group = TrackGroupOfReplay(configName, info.configuration);
    std::snprintf(track, 32, "%.31s", group ? group : configName);
    configuration = info.configuration;
    variant = info.configurationFlags;
    conditions = info.conditions;
    return true;
}

void InstallWindowServices() {
    WindowServices& w = gWindowServices;
    w.worldLoading = [] { return WorldLoading(); };
    w.gameState = [] { return gGame.gameState; };
    w.multiplayer = [] { return gNet->multiplayerMode != 0; };
    w.liveHost = [] { return IsLiveMultiplayerHost(); };
    w.disconnectGuests = [] {
        DisconnectAllGuests();
        gScreens.hostRestart = RestartSessionEnded;
    };
    w.requestOtherTransport = RequestOtherTransport;  // Ctrl+T on a guest
    w.entryBackgroundShown = [] { return gScreens.entry && !gScreens.entry->head.child && !gSession; };
    w.dropBackground = [] { SetMenuBackground(nullptr); };
    // A display reset (the window activated, a switch between window and full screen) also re-creates the
    // input devices, force feedback and head tracking at the end of the frame.
    auto displayReset = [] {
        ReloadScreenImages();
        gMainLoop.controllerRestartRequest = true;
    };
    w.requestDisplayReset = displayReset;
    gGraphicsServices.requestDisplayReset = displayReset;
}

}  // namespace

void ReloadScreenImages() {
    ReloadTrackScreenImages();
    ReloadCarListImages();
    OnLessonPictureReset();
    ReloadGarageTextures();
    ReloadSetupScreenTextures();
}

namespace {

// Layouts of the host: the track screen and the host commands load, clear and save them through these.
void InstallLayoutServices() {
    HostCommandServices& h = gHostCommandServices;
    h.loadLayout = [](const char* name) { LoadLayoutForSession(name); };
    h.clearLayout = [] {
        ClearLayoutName();
        SendClearLayout();
    };
    h.markLayoutChanged = [] { gLayoutEdit.changed = 2; };  // the laps are saved with the layout
    h.layoutHasRoute = [] { return gWorldPtr && (gWorldPtr->layoutRoute.active || gWorldPtr->layoutRoute.definesStart); };
    h.saveLayout = [](const char* name) {
        return gWorldPtr && SaveLayout(*gWorldPtr, name, gNet->settings.raceLengthCode);
    };
    gLayoutServices.hostOptionWord = [] { return gNet->hostOptionFlags; };
    gLayoutServices.isPending = IsEditorPending;
    gLayoutServices.startPositionSet = [] {
        gNet->settings.qualifyingMinutes = 0;
        if (gRace) gRace->qualifyingMinutes = 0;
    };
}

// The options screen opens from the entry screen, the game setup screen (its "Driver" on the driver page), the
// in-game menu, the in-game key and the layout editor; the first-start wizard takes the driver and controls pages
// alone.
void InstallOptionsHooks() {
    gEntryServices.createOptionsScreen = CreateOptionsScreen;
    gLayoutEditorServices.createOptionsScreen = CreateOptionsScreen;
    gSetupServices.createOptionsScreen = [](Screen* parent, int page) {
        if (page == PageDriver) gConfig.options = PageDriver;
        return CreateOptionsScreen(parent, 0);
    };
    gGameMenuServices.createOptionsScreen = [](Screen* parent) { return CreateOptionsScreen(parent, 0); };
    gSessionKeys.openOptions = [] {
        Screen* host = SessionHostScreen();
        if (host && !host->child) SetChildScreen(host, CreateOptionsScreen(host, 0));
    };
    gWizardServices.createDriverPage = [](Screen* parent) { return CreateDriverPage(parent, 1); };
    gWizardServices.createControlsPage = [](Screen* parent) { return CreateControlsPage(parent, 1); };
}

// The training screen behind the entry screen's "Training", and the lesson run as the session keys and the
// local commands ask after it.
void InstallTraining() {
    gEntryServices.createTrainingScreen = CreateTrainingScreen;
    gSessionKeys.lessonRunning = IsLessonRunning;
    // A replay of the attempt behind the result ends with the session; the result stays on the lesson's panel.
    gSessionKeys.finishLesson = EndSessionRequest;
    gLocalCommandServices.lessonRunning = IsLessonRunning;
}

// The join screen drives the network's join: one join at a time, stepped once per frame on up-to-date clocks.
JoinSession gScreenJoin;

int StepScreenJoin(JoinProgress& view) {
    SyncNetClocks();
    const JoinResult result = UpdateJoin(gScreenJoin);
    const JoinSession& j = gScreenJoin;
    view.state = j.state;
    view.queuePosition = j.queuePosition;
    CopyFixedText(view.infoText, j.infoText, sizeof view.infoText);
    CopyFixedText(view.statusText, j.statusText, sizeof view.statusText);
    CopyFixedText(view.welcome, j.hasWelcome ? j.welcome : "", sizeof view.welcome);
    CopyFixedText(view.message, j.message, sizeof view.message);
    view.messageCount = j.messageCount;
    switch (result) {
        case JoinResult::Form: return JoinAtForm;
        case JoinResult::Joined: return JoinJoined;
        case JoinResult::Ended: return JoinEnded;
        case JoinResult::Running: break;
    }
    return JoinRunning;
}

void InstallJoinLogic() {
    gJoinScreenServices.start = [](const char* address, const char* port, int mode) {
        gScreenJoin = JoinSession{};
        gScreenJoin.mode = uint8_t(mode);
        CopyFixedText(gScreenJoin.hostAddress, address, sizeof gScreenJoin.hostAddress);
        CopyFixedText(gScreenJoin.hostPort, port, sizeof gScreenJoin.hostPort);
        BeginJoin(gScreenJoin);
    };
    gJoinScreenServices.update = StepScreenJoin;
    gJoinScreenServices.cancel = [] { CancelJoin(gScreenJoin); };
    gJoinScreenServices.passwordField = [] { return gJoinPassword; };
    gJoinScreenServices.loadSavedPasswords = LoadSavedPasswords;
    gJoinScreenServices.freeSavedPasswords = FreeSavedPasswords;
    gJoinScreenServices.loadSavedPassword = LoadSavedPassword;
    gJoinScreenServices.storeSavedPassword = StoreSavedPassword;
    gJoinScreenServices.clearSavedPasswords = [] {
        FreeSavedPasswords();
        SaveSavedPasswords();
    };
    gJoinScreenServices.savedPasswordCount = [] { return int(SavedPasswords().size()); };
    gJoinScreenServices.createDriverOptions = [](Screen* parent) {
        gConfig.options = PageDriver;
        return CreateOptionsScreen(parent, 0);
    };
    gMultiplayerServices.busyConnectSlots = BusyConnectSlots;
    gHostPanelServices.banCount = [] { return int(BanEntries().size()); };
    gHostMasterServices.startReportThread = StartHostRegistration;
    gHostMasterServices.registrationResult = HostRegistrationResult;
    gHostPanelServices.masterConnected = IsMasterOpen;
    gHostPanelServices.closeMaster = CloseHostMasterConnection;
    gHostPanelServices.reportRunning = [] { return gReport.running.load() != 0; };
    gHostPanelServices.createBanListScreen = CreateBanListScreen;
    gMultiplayerServices.createGameListScreen = CreateGameListScreen;
}

}  // namespace

void InstallScreens() {
    InstallJoinLogic();
    InstallOptionsHooks();
    InstallLayoutServices();
    InstallTraining();
    InstallScreensSubsystem(&gProgramScreens);
    gHandOffServices.canAcceptOpenRequest = CanAcceptOpenRequest;
    gSessionKeys.openGameMenu = OpenGameMenu;
    gSessionKeys.openLayoutEditor = OpenLayoutEditorOverSession;
    gSessionKeys.openTextEntry = OpenSessionTextEntry;
    gSessionKeys.openPrompt = OpenSessionPrompt;
    gInterfaceServices.setBackgroundPicture = [](const char* name) { SetMenuBackground(name); };
    gRaceServices.loadGameTrack = LoadReplayTrack;
    gRaceServices.editorCameraStep = UpdateEditorCamera;
    gRaceServices.editorCameraReset = MarkEditorCameraReset;
    InstallGarage();
    gTitleReplayServices.readReplayInfo = ReadTitleReplayInfo;
    InstallRaceQueries();
    InstallNetHooks();
    InstallCommandHooks();
    InstallWindowServices();
    InstallSessionWiring();  // typed lines, keys, sounds, scripts, the menu's replay and lap data, host votes
    gEntryServices.createMultiplayerScreen = CreateMultiplayerScreen;
    gHostCommandServices.sendHostFlags = SendHostFlags;
    gHostCommandServices.sendAllowedCars = SendAllowedCars;
    // "reinit": the entry screen disconnects every guest, then restarts the host.
    gHostCommandServices.setHostRestartState = [](int state) { gScreens.hostRestart = state; };
    gConnectionsPanelServices.createHostPanel = CreateMultiplayerStartScreen;
    InitConnectionListLabels();
    if (gRaceServices.drawRaceHud != DrawRaceHudWithConnections) {
        gPlainRaceHud = gRaceServices.drawRaceHud;
        gRaceServices.drawRaceHud = DrawRaceHudWithConnections;
    }
}
