// What the lower floors ask of the program for the player's typed lines, keys, sounds and scripts: the command
// prompt's rate rule and the function-key texts, the keys a screen passes on to the race, the 3D view's pending
// click, the sound toggle and the race's sounds, the help topics, the info panels' keys, the replay bar, the
// results display, screenshots, the translation reload, the controllers' re-initialisation, the autoexec and
// per-car scripts, the local driver's record from the profile, the in-game menu's replay and lap data, and the
// host commands that need no network.
#include "screens/session_wiring.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "commands/command_interpreter.h"
#include "commands/commands_install.h"
#include "commands/commands_subsystem.h"
#include "commands/host_commands.h"
#include "commands/local_commands.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "graphics/screenshots.h"
#include "input/control_flags.h"
#include "interface/file_list.h"
#include "interface/hud.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/live_settings.h"
#include "interface/replay_bar.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/welcome_text.h"
#include "platform/system/files.h"
#include "platform/window/platform_window.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/replay_control.h"
#include "race/session_keys.h"
#include "race/sound_services.h"
#include "screens/entry_screen.h"
#include "screens/game_menu_screen.h"
#include "screens/help_screen.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "world/world_services.h"

namespace {

// The function-key messages: F1..F8 0..7, Ctrl+F1..F12 8..19, Alt+F1..F12 20..31.
const char* KeyMessageText(int number) {
    return number >= 0 && number < KeyMessageCount ? gKeyMessages[number] : nullptr;
}

void OpenHelpTopicScreen(Screen* owner, const char* topic, const char* title) {
    if (!owner || owner->child || !topic) return;
    SetChildScreen(owner, OpenHelpScreen(owner, title ? title : "", topic, HelpInformation));
}

// The live settings (3) and pit instructions (4) panels work on the local driver's car.
bool InfoPanelKey(int panel, int key) {
    Car* car = gSession ? gSession->localCar : nullptr;
    if (!car) return false;
    if (panel == 3) LiveSettingsKey(*car, key);
    else if (panel == 4) PitInstructionsKey(*car, key);
    else return false;
    return true;
}

// A press on the replay bar's slider seeks to the step under the pointer.
bool PressOnReplaySlider() {
    uint32_t first = 0, length = 0;
    if (!IsPointerOnBottomBar() || !ReplayRange(first, length) || length < 1) return false;
    float x = 0, y = 0;
    PointerPosition(x, y);
    SeekReplayWithinRange(ReplayStepAt(x, first, length, gHud.replayBarRight));
    return true;
}

void RunScriptNamed(const char* name) { ProgramCommands().RunScript(name, CommandSource::Script); }

// Shift+F5: every text back to its English default; with Ctrl as well the next language of the language list
// (English first; after the last one, no translation). The chosen language is loaded and its code page chosen.
void ReloadTranslation(bool nextLanguage) {
    std::string name = gConfig.language;
    if (nextLanguage) {
        FileList list;
        list.Scan("data/language/*.txt", SortLanguage, kLanguageNameSize, "help", false, nullptr, false);
        int at = -1;
        for (int i = 0; i < list.count; ++i)
            if (strcasecmp(list.entries[size_t(i)].name, name.empty() ? "English" : name.c_str()) == 0) at = i;
        name = at + 1 < list.count ? list.entries[size_t(at + 1)].name : "";
        if (strcasecmp(name.c_str(), "English") == 0) name.clear();
    }
    InterfaceSubsystem& ui = Interface();
    ui.ResetTranslations();
    if (!name.empty() && !ui.LoadLanguage(name.c_str())) name.clear();
    std::snprintf(gConfig.language, sizeof gConfig.language, "%s", name.c_str());
    ui.SelectTranslationCodepage();
}

void InstallTypedLines() {
    InterfaceServices& ui = gInterfaceServices;
    // The prompt plays the refusal sound itself.
    ui.checkChatRate = [] { return ProgramCommands().CheckChatRate(false); };
    ui.functionKeyText = KeyMessageText;
    WindowServices& w = gWindowServices;
    w.functionKeyMessage = KeyMessageText;
    w.messageAllowed = [](const char* line) { return ProgramCommands().CheckMessageAllowed(line, false); };
    w.executeLocalUserCommand = [](const char* text) { ExecuteCommandLine(text, false, CommandSource::LocalUser); };
    w.consoleKey = [](int code) { Commands().HostConsoleKey(code); };
}

// The message list's view of the connections: chat from a connection it does not know is dropped, and external
// programs are told which player spoke.
void InstallConnectionView() {
    InterfaceServices& ui = gInterfaceServices;
    ui.connectionCount = [] { return gNet ? int(gNet->connectionCount) : 0; };
    ui.connectionPlayerName = [](int c) -> const char* {
        return gNet && c >= 0 && c < gNet->connectionCount ? gNet->connections[c].name : nullptr;
    };
    ui.connectionPlayerId = [](int c) {
        if (!gRace || !gNet || c < 0 || c >= gNet->connectionCount) return 0;
        const int slot = FindHumanPlayerOfConnection(*gRace, c);
        return slot < 0 ? 0 : int(gRace->slots[slot].record.playerId);
    };
}

void InstallKeysAndSounds() {
    InterfaceServices& ui = gInterfaceServices;
    ui.passKeyToGameSession = [](int key) { ForwardGameKey(key); };
    ui.clearPendingClick = [] { gSessionDisplay.clickWaiting = 0; };
    ui.toggleSound = [] { Sound().ToggleSound(); };
    ui.openHelpTopic = OpenHelpTopicScreen;
    ui.replaySeeking = [] { return gGame.seekActive != 0; };  // message lines are dropped while a seek runs
    ui.sessionInterfaceMode = [] { return gSession ? gSessionDisplay.displayMode : 0; };
    gRaceServices.playSound = [](int sound) { InterfaceSound(sound); };
    gRaceServices.playVoice = [](int voice) { Sound().PlayEffectVoice(voice); };
    gSessionKeys.panelKey = InfoPanelKey;
    gSessionKeys.replayBarPress = PressOnReplaySlider;
    gReplayBarSource.range = ReplayRange;
    gReplayBarSource.seekPending = [](uint32_t& target) {
        target = gGame.seekTarget;
        return gGame.seekActive != 0;
    };
    gSessionKeys.requestControllerReinit = [] { gMainLoop.controllerRestartRequest = true; };
    gSessionKeys.centreCursor = CentreCursor;
    gSessionKeys.showCursor = [](bool show) { platform::ShowPointer(show); };
    WindowServices& w = gWindowServices;
    w.requestScreenshot = [] { gScreenshot.requested = true; };
    w.reloadTranslation = ReloadTranslation;
    w.resultsDisplay = [] { return gHud.resultsListMode; };
    w.setResultsDisplay = [](int value) { gHud.resultsListMode = value; };
    w.shutDownSound = [] { Sound().ShutDownSound(); };
    // The world pauses the sound while it changes its conditions; only a stream it paused starts again.
    gWorldServices.pauseSound = [](bool pause) {
        if (pause) {
            gScreens.soundPausedForWorld = PauseSoundOutput();
        } else if (gScreens.soundPausedForWorld) {
            gScreens.soundPausedForWorld = false;
            ResumeSoundOutput();
        }
    };
}

void InstallSessionActions() {
    gEntryServices.runScript = RunScriptNamed;
    gRaceServices.runCarScript = RunScriptNamed;
    gRaceServices.fillLocalHumanRecord = FillLocalHumanRecord;
    gGameMenuServices.replayFromMenu = [](Screen*) -> Screen* {
        RestartReplay();  // the instant replay of the race, or the loaded replay from its start
        return nullptr;
    };
    gGameMenuServices.requestLapDataOutput = RequestTextEntry;
    HostCommandServices& h = gHostCommandServices;
    // The vote commands (/restart, /qualify, /end) are the race's own: commands_install links them.
    h.loadWelcomeFile = [](const char* name) { LoadWelcomeFile(name); };
    h.trackChangeInProgress = [] { return IsTrackChangePending() || WorldLoading(); };
    h.recordingMpr = IsMprRecording;
    h.stopAndSaveMpr = [](const char* name) {
        StopMPRRecording();
        SaveMPRAs(name, true, nullptr);  // the host's command replaces a replay of that name
    };
}

}  // namespace

void FillLocalHumanRecord(PlayerRecord& record, PlayerCarBlock& block) {
    record = PlayerRecord{};
    record.kind = LocalHuman;
    record.flags = uint16_t(GetControlFlags(-1));
    record.driverModel = uint8_t(LocalDriverModel());
    std::snprintf(record.name, sizeof record.name, "%s", gConfig.plyName);
    record.fuelStart = uint8_t(gConfig.fuelStart);
    record.fuelPit = uint8_t(gConfig.fuelPit);
    record.tyreLimit = uint8_t(gConfig.tyreLimit);
    record.pitStrategy = uint8_t(gConfig.strategy);
    std::snprintf(record.helmetSkin, sizeof record.helmetSkin, "%.15s", gProfile.helmetSkin);
    record.helmetSkinFlag = record.helmetSkin[0] && std::strcmp(record.helmetSkin, "DEFAULT") != 0 &&
                                    HelmetSkinFileExists(record.helmetSkin)
                                ? 1
                                : 0;
    FillPlayerCarBlock(block, gConfig.selectedCar);
}

void InstallSessionWiring() {
    // The driver's choices reach the race as game packets: the gear and clutch commands' control flags at the end
    // of the frame, a change of driver at once.
    gLocalCommandServices.markLocalPlayerChanged = [] { gMainLoop.controlFlagsChanged = true; };
    gLocalCommandServices.sendPlayerChanges = [] {
        char skin[sizeof gProfile.helmetSkin + 1] = {};
        std::memcpy(skin, gProfile.helmetSkin, sizeof gProfile.helmetSkin);
        SendPlayerChanges(0, skin[0] && platform::IsSafeName(skin) && HelmetSkinFileExists(skin));
    };
    InstallTypedLines();
    InstallKeysAndSounds();
    InstallConnectionView();
    InstallSessionActions();
}
