/*
 * Takes the program from its command line to the title screen, hands control to the frame loop,
 * then releases and saves things in a fixed order. RunProgram drives it: RunStartup first offers
 * the command line to an instance already running, then opens the log and goes through
 * StartupSteps, where a step that fails shows its own message and returns false. The steps share
 * gMainLoop, while gRun remembers what has been loaded for the code that releases it. Order
 * matters: the configuration is read before the command line is applied, and the command line
 * settles whether graphics run, which decides the window, device and controller steps after it.
 */
#include "program/startup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/commands_subsystem.h"
#include "core/car_tables.h"
#include "core/checksums.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/fixed_math.h"
#include "core/player_profile.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "core/window_subsystem.h"
#include "external/external_subsystem.h"
#include "graphics/object_model.h"
#include "graphics/object_model_file.h"
#include "input/controller_start.h"
#include "input/input_subsystem.h"
#include "interface/interface_subsystem.h"
#include "interface/save_configuration.h"
#include "net/network_subsystem.h"
#include "net/welcome_text.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/message_box.h"
#include "platform/system/terminal_console.h"
#include "program/graphics_start.h"
#include "program/main_loop.h"
#include "race/game_subsystem.h"
#include "race/game_session.h"
#include "scene/scene_subsystem.h"
#include "screens/screens_subsystem.h"
#include "race/sound_services.h"
#include "world/world_services.h"

namespace {

constexpr char InstallCheckText[] = "Is Korvane correctly installed on a hard drive?";
// DataFoldersStep hands these names one by one to TestDataFolder, and a nonzero result for one of
// them stops start-up.
constexpr const char* DataFolders[] = {"spr",   "mpr",     "knw",     "raf",   "layout", "skins_dds",
                                       "skins_x", "skins_y", "views", "shots", "grids"};

// What start-up learns for shut-down; from RunStartup to the end of RunShutdown.
struct StartupRun {
    // Goes to LoadCardConfig and then to PreinitGraphics; after that its adapter is replaced by
    // the one the graphics chose.
    CardConfig card;
    // Stays false in the dedicated modes from DedicatedNoGfx up, which skip the human models, so
    // the release code must test it.
    bool humansLoaded = false;
    bool fontLoaded = false;
};
StartupRun gRun;

// The constant false lets a step report its error and fail in a single return statement.
bool StartupFail(const char* text) {
    ShowError(text);
    return false;
}

// The log line is written only while the log is running, and the box is told the same flag.
// Returns false for the same reason as StartupFail.
bool FailWarning(const char* caption, const char* text) {
    if (gStartupLog.logging) LogFormat("%s : %s", caption, text);
    platform::ShowWarningBox(caption, text, gStartupLog.logging);
    return false;
}

// The path is appended after translation, so the lookup key stays the fixed text.
bool FailOpenFile(const std::string& path) {
    const std::string text = std::string(Interface().Translate("Could not open file :")) + " " + path;
    return StartupFail(text.c_str());
}

// Empty slots are skipped and freed ones set to null through the reference, so this works on a
// half-filled table and may run more than once.
void FreeBodyModels() {
    for (ObjectModel*& model : gBodyModels.models) {
        if (!model) continue;
        model->Free();
        delete model;
        model = nullptr;
    }
}

// What a late failure releases: the graphics, the human models, the fonts and the body models.
void ReleaseAfterFailure() {
    // Every caller runs after GraphicsStep has succeeded, so graphicsOn here also means that the
    // device exists.
    if (gMainLoop.graphicsOn) Graphics().ReleaseGraphics();
    if (gRun.humansLoaded) Scene().FreeHumanSystem();
    if (gRun.fontLoaded) Interface().FreeFonts();
    // Cleared together, so that nothing released here is released again on the strength of an old
    // flag.
    gRun.humansLoaded = gRun.fontLoaded = false;
    FreeBodyModels();
}

// The world and the game session keep their own copies of whether graphics run and whether this is a dedicated
// host: with graphics the world builds its display meshes as it loads.
void ShareStartMode() {
    const MainLoopState& s = gMainLoop;
    gWorldServices.graphicsOn = s.graphicsOn;
    gWorldServices.dedicatedHost = s.dedicatedMode != DedicatedNone;
    // The game session keeps the opposite sense from the world: 1 means no graphics.
    gGame.graphicsOff = s.graphicsOn ? 0 : 1;
    gGame.dedicatedHost = s.dedicatedMode != DedicatedNone ? 1 : 0;
}

void TimerStep() {
    // The millisecond clock and sleeps are precise to 1 ms here; nothing to set.
    LogFormat("timer resolution %d ms", 1);
}

// Needs the desktop size in gMainLoop, which RunStartup fills in beforehand (0 by 0 when the
// window subsystem offers no way to ask). The player and regional defaults are applied after the
// configuration has been read.
void ReadConfigStep() {
    LogStep("read config");
    Interface().SetDefaultFontWeights();
    ConfigEnvironment env;
    env.desktopWidth = gMainLoop.desktopWidth;
    env.desktopHeight = gMainLoop.desktopHeight;
    env.language = platform::GetUserLanguage();
    LoadConfig(env);
    Graphics().LoadCardConfig(gRun.card);
    Interface().ReadInterfaceConfig();
    LoadUpdateConfig();
    SetPlayerDefaults();
    SetRegionalDefaults(env.language);
}

// Proves the data folder writable by creating a probe file; a missing or read-only folder makes
// fopen fail. The probe's file time is also kept as the start-up time.
bool DataFolderTest() {
    const char* probe = "data/file.fl";
    FILE* f = std::fopen(probe, "wb");
    if (!f) return FailWarning("Could not write to data folder", InstallCheckText);
    std::fclose(f);
    // Must come before the probe is deleted, since the time is read from the file itself.
    gMainLoop.startupFileMinutes = platform::GetFileMinutes(probe);
    platform::DeletePath(probe);
    return true;
}

// Looks for the dds skin first and the jpg second. lastTried holds the path of the last attempt,
// so when both are missing the caller's message names the jpg: for "HEL" that is
// data/skins/HEL_DEFAULT.jpg.
bool SkinExists(const char* code, std::string& lastTried) {
    lastTried = std::string("data/skins_dds/") + code + "_DEFAULT.dds";
    if (platform::IsRegularFile(lastTried)) return true;
    lastTried = std::string("data/skins/") + code + "_DEFAULT.jpg";
    return platform::IsRegularFile(lastTried);
}

// Stops at the first missing file and names it. A car needs both a default skin and a default
// engine file.
bool DefaultContentCheck() {
    std::string path;
    if (!SkinExists("HEL", path)) return FailOpenFile(path);
    for (const CarModelInfo& car : CarModels) {
        if (!SkinExists(car.code, path)) return FailOpenFile(path);
        // The suffix is lower case here but upper case in the skin names, which matters on a
        // case-sensitive file system.
        path = std::string("data/engine/") + car.code + "_default.eng";
        if (!platform::IsRegularFile(path)) return FailOpenFile(path);
    }
    return true;
}

// Settles the adapter before any window exists. ChooseDisplayMode later reads the current adapter,
// so this has to come first.
bool PreinitStep() {
    LogStep("preinit d3d");
    GraphicsSubsystem& g = Graphics();
    const int result = g.PreinitGraphics(gRun.card);
    if (result == PreinitNoModes)
        return FailWarning("Could not detect any suitable screen modes", "Probable error in graphics driver");
    if (result != PreinitOk) return FailWarning("Could not initialise D3D", "DirectX 8.1 or later is required");
    // A windowed start is given up, not treated as an error, when the graphics cannot run in a
    // window.
    if (gConfig.startWindowed && g.CannotGoToWindow()) gConfig.startWindowed = 0;
    gRun.card.adapter = g.ChosenAdapter();
    return true;
}

bool DataFoldersStep() {
    for (const char* name : DataFolders)
        if (TestDataFolder(name) != 0) return FailWarning("Could not create a data folder", InstallCheckText);
    return true;
}

// Picks one of three fronts: a terminal opened with false for DedicatedInvisible and above, the
// main window with graphics, or the host console. The first test comes before the graphics one and
// relies on the order of the dedicated mode values. Replay checking, which has no graphics,
// normally ends at the host console.
bool WindowStep() {
    MainLoopState& s = gMainLoop;
    if (s.dedicatedMode >= DedicatedInvisible) {
        platform::OpenTerminalConsole(false);  // no window; the signals still end the session properly
        return true;
    }
    if (s.graphicsOn) {
        // A window subsystem without this callback counts as a failure to create the window.
        s.windowCreated = gWindowSubsystem.createMainWindow && gWindowSubsystem.createMainWindow();
        if (!s.windowCreated) return StartupFail("Could not create window");
        return true;
    }
    platform::OpenTerminalConsole(true);
    // StartupSteps prepares and paints the host console only when this is set.
    s.hostConsole = true;
    return true;
}

// Cleans up after itself instead of calling ReleaseAfterFailure: at this point the fonts are
// loaded but no human or body models are. The device is released only on the texture failure,
// after it was initialised.
bool GraphicsStep() {
    GraphicsSubsystem& g = Graphics();
    if (!g.InitialiseGraphics()) {
        Interface().FreeFonts();
        gRun.fontLoaded = false;
        return StartupFail("Could not initialise graphics");
    }
    LogGraphicsCaps();
    if (!g.CreateBuiltInTextures()) {
        g.ReleaseGraphics();
        Interface().FreeFonts();
        gRun.fontLoaded = false;
        return StartupFail("Could not set up textures");
    }
    return true;
}

void LanguageStep() {
    InterfaceSubsystem& ui = Interface();
    LogStep("create english file");
    // Failing to write this file is logged and start-up goes on.
    if (!ui.WriteEnglishFile()) LogStep("Could not write data/language/English.txt");
    // With no language configured, no language file is loaded.
    if (gConfig.language[0]) {
        LogStep("load language");
        ui.LoadLanguage(gConfig.language);
    }
    ui.SelectTranslationCodepage();
    ui.ReadKeyboardLayoutText();
}

void CameraStep() {
    CameraStart start{};
    // The square root of 225, which is 15, so the direction below becomes (0.667, 0.667, 0.333)
    // with length 1.
    const float length = std::sqrt(10.0f * 10.0f + 10.0f * 10.0f + 5.0f * 5.0f);
    const float position[3] = {10.0f, 10.0f, 3.0f};
    const float direction[3] = {10.0f / length, 10.0f / length, 5.0f / length};
    // Neither of unit length nor square to the direction: their dot product is 1/3. It is handed
    // over as a hint for which way is up.
    const float up[3] = {0.5f, -1.0f, 2.0f};
    std::memcpy(start.position, position, sizeof position);
    std::memcpy(start.direction, direction, sizeof direction);
    std::memcpy(start.upHint, up, sizeof up);
    start.fieldFactor = 1.0f;
    Scene().InitCamera(start);
    Scene().SetSceneColours(gConfig.ground, gConfig.skyHigh);
}

// Brings the saved track settings within what the track offers, since the track tables may not
// match what was saved. The configuration number is corrected first because the reverse test uses
// it as an index.
void CheckSavedTrack() {
    int track = FindTrackIndex(gConfig.mapName);
    if (track < 0) {
        SetDefaultTrackSetting();
        track = FindTrackIndex(gConfig.mapName);
        // Even the default track is unknown, so there is no group to check the other settings
        // against.
        if (track < 0) return;
    }
    const TrackGroupInfo& group = TrackGroups[track];
    // Configurations count from 1: a saved 3 on a track with 2 becomes 1, and so does 0.
    if (gConfig.config > group.configCount || gConfig.config < 1) gConfig.config = 1;
    // Clears the lowest bit alone, so a flip value of 3 becomes 2 and the other bits survive.
    if ((gConfig.flip & 1) && !group.reverseAllowed[gConfig.config - 1]) gConfig.flip &= ~1;
    // Lighting counts from 0, unlike the configuration, so a value equal to the count is already
    // out of range.
    if (gConfig.lighting >= group.lightingCount) gConfig.lighting = 0;
}

bool LoadBodyModels() {
    LogStep("load objects");
    for (int i = 0; i < CarFamilyCount; ++i) {
        const std::string path = std::string("data/veh/") + CarFamilyCodes[i] + ".vob";
        ObjectModel* model = new ObjectModel;
        model->Init();
        // Stored before loading, so that a failed load leaves the model in the table, where
        // ReleaseAfterFailure finds and frees it with the earlier ones.
        gBodyModels.models[i] = model;
        if (!LoadObjectModel(*model, nullptr, path.c_str(), true, CarFamilyCodes[i])) {
            ReleaseAfterFailure();
            return FailOpenFile(path);
        }
    }
    return true;
}

// The last step that can fail; once the title screen exists, StartupSteps runs through to success.
bool StartIntro() {
    LogStep("start intro");
    // The sound starts with the title screen; without a device the program runs silent.
    Sound().InitSoundSystem();
    gMainLoop.currentScreen = Screens().CreateTitleScreen(gMainLoop.startMode);
    if (gMainLoop.currentScreen) return true;
    ReleaseAfterFailure();
    return StartupFail("Could not create the title screen");
}

// Two separate choices share screenFlags: bit 0x100 confines the mouse in a window, bit 0x200 in
// full screen. With 0x200 alone, a windowed start leaves the mouse free.
void ConfineMouseStep() {
    if (!gMainLoop.windowCreated || !gWindowSubsystem.confineMouse) return;
    const bool windowed = Graphics().DeviceWindowed();
    if ((windowed && (gConfig.screenFlags & 0x100)) || (!windowed && (gConfig.screenFlags & 0x200)))
        gWindowSubsystem.confineMouse();
}

// Steps 5 to 36, after the log was started.
bool StartupSteps(const char* commandLine, bool parseCommandLine, bool instanceFound) {
    MainLoopState& s = gMainLoop;
    TimerStep();
    ReadConfigStep();
    FillNudgeTable(s.nudgePeriods);
    Interface().ResetTranslations();

    LogStep("get command line");
    Scene().LoadViewSettings();
    // Applied after the configuration was read, so the options act on loaded settings. A refusal
    // is recognised by the start mode tested next, not by the return value.
    if (parseCommandLine && commandLine && commandLine[0]) ApplyCommandLine(commandLine);
    if (gCommandLine.startMode == StartRefused) return StartupFail(gCommandLine.errorText);
    s.startMode = gCommandLine.startMode;
    s.dedicatedMode = gHostOptions.dedicatedMode;
    // Graphics can be turned off in two ways: by the host options, or by a replay check whatever
    // those options say.
    s.graphicsOn = !gHostOptions.graphicsOff && s.startMode != StartReplayCheck;
    if (!s.graphicsOn) gConfig.startWindowed = 1;
    // Has to follow the two assignments above and precede any loading that looks at these copies.
    ShareStartMode();

    if (!DataFolderTest() || !DefaultContentCheck()) return false;
    if (s.graphicsOn && !PreinitStep()) return false;
    if (!DataFoldersStep()) return false;
    if (gConfig.plyName[0]) LoadPlayerProfile(true);
    if (s.graphicsOn) {
        // Needs the adapter that PreinitStep settled; without graphics the display size is 0 by 0.
        ChooseDisplayMode(GetCurrentAdapter());
    } else {
        s.displayWidth = s.displayHeight = 0;
        gConfig.fullScreenModeIndex = 0;
    }
    if (!WindowStep()) return false;

    Interface().InitColourPalette();
    BuildCrcTable();
    if (s.hostConsole) Commands().PrepareHostConsole();
    Network().InitDownloadLocks();
    Network().InitNetworkLock();

    LogStep("load bans");
    LogStep("load font");
    if (!Interface().LoadFontFile("data/abc/qzt.abc")) return StartupFail("Could not load font");
    gRun.fontLoaded = true;
    Scene().BuildWheelCircleTables();
    if (s.hostConsole) Commands().PaintHostConsole();
    if (s.graphicsOn && !GraphicsStep()) return false;
    LanguageStep();

    LogStep("initialisations");
    Input().BuildVehicleTables();
    Game().LoadDriverTables();
    Scene().ClearParticles();
    // Tests the dedicated mode, not graphicsOn, so a replay check without graphics still loads the
    // humans when no such mode is set.
    if (s.dedicatedMode < DedicatedNoGfx) {
        LogStep("human system");
        if (!Scene().LoadHumanSystem()) {
            ReleaseAfterFailure();
            return StartupFail("Could not load humans");
        }
        gRun.humansLoaded = true;
    }

    gConfig.edCharSize = 1;
    // Uses the display height chosen above, which is 0 without graphics.
    Graphics().SetSoftFillLimits(0, s.displayHeight);
    LogStep("tables");
    BuildAngleTables();
    InitOrientation();

    if (s.graphicsOn) {
        LogStep("helmet");
        Scene().LoadHelmet();
        LogStep("controllers");
        Input().SetDefaultControls();
        Input().ResetCalibrations(false);
        StartControllers(true);
    }
    CameraStep();
    CheckSavedTrack();
    if (!LoadBodyModels()) return false;
    if (s.graphicsOn) {
        LogStep("default light map");
        Graphics().CreateDefaultLightMap();
    }
    if (!StartIntro()) return false;
    // Reached with another instance running only when the hand-off let this one carry on. The
    // warning waits until here because the title screen has to exist first.
    if (instanceFound)
        Interface().ShowMessage(Interface().Translate("Warning : Another instance of Korvane is running"),
                                ColourLightRed);
    // What the command line cut short ("Host name truncated to 31 chars") is said once the message list exists.
    for (int i = 0; i < gCommandLine.noticeCount && i < MaxCommandLineNotices; ++i)
        Interface().ShowMessage(Interface().Translate(gCommandLine.notices[i]), ColourLightGrey);
    ConfineMouseStep();

    LogStep("end of initialisation");
    s.gameTime = 0;
    s.stepTime = 0;
    // Taken at the very end, so that the reference clock for the first frame does not date from
    // before the loading.
    s.lastFrameClock = platform::GetMilliseconds();
    return true;
}

}  // namespace

bool ApplyCommandLine(const char* commandLine) {
    if (!ParseCommandLine(commandLine)) return false;
    // Port 0 means that no port was asked for, and DiDiv stays closed.
    if (gHostOptions.didivPort != 0) External().DiDivOpen();
    if (gHostOptions.welcomeFile[0]) LoadWelcomeFile(gHostOptions.welcomeFile);  // the host's welcome text
    return true;
}

// Works in three passes: fill in an empty saved mode, look up the saved mode and the presets in
// the adapter's list, and if the saved mode is not there, take a substitute and overwrite the
// saved one with it. The display size always follows the saved mode as it stands at the end.
void ChooseDisplayMode(const AdapterRecord* adapter) {
    MainLoopState& s = gMainLoop;
    int* saved = gConfig.screenInfo;  // 16-bit flag, refresh, width, height
    int* presets[4] = {gConfig.infoF9, gConfig.infoF10, gConfig.infoF11, gConfig.infoF12};
    // Width and height both 0 mean that no mode has been saved yet. The desktop's mode then also
    // becomes the F12 preset.
    if (saved[2] == 0 && saved[3] == 0) {
        if (adapter && adapter->desktopWidth > 0 && adapter->desktopHeight > 0) {
            const bool is16 = adapter->desktopFormat == FormatR5G6B5 || adapter->desktopFormat == FormatX1R5G5B5;
            const int desktop[4] = {is16 ? 1 : 0, adapter->desktopRefresh, adapter->desktopWidth,
                                    adapter->desktopHeight};
            std::memcpy(saved, desktop, sizeof desktop);
            std::memcpy(gConfig.infoF12, desktop, sizeof desktop);
        } else {
            const int fallback[4] = {0, 0, 1024, 768};  // every mode we offer is 32-bit
            std::memcpy(saved, fallback, sizeof fallback);
        }
    }
    // A preset that matches no usable mode keeps -1.
    for (int& index : gConfig.presetModeIndex) index = -1;
    gConfig.fullScreenModeIndex = -1;
    // No adapter or a negative count gives 0, and the upper bound keeps the loops inside the mode
    // array.
    const int modeCount = adapter ? std::min(std::max(adapter->modeCount, 0), MaxAdapterModes) : 0;
    auto matches = [](const int* slot, const DisplayModeRecord& mode) {
        // The saved refresh rate is an upper limit. A saved 1024 by 768 at 75 matches list entries
        // at 60 and 75 but not at 85; a saved refresh of 0 matches no entry with a positive rate
        // and leads to the substitute below.
        return (slot[0] != 0) == mode.is16Bit && slot[2] == mode.width && slot[3] == mode.height &&
               slot[1] >= mode.refresh;
    };
    // There is no early exit, so the last match wins: with 60 and 75 listed in that order, the
    // index ends on 75.
    for (int i = 0; i < modeCount; ++i) {
        const DisplayModeRecord& mode = adapter->modes[i];
        // Unusable modes are passed over but still counted, because the stored indices refer to
        // the adapter's full list.
        if (mode.unusable) continue;
        for (int p = 0; p < 4; ++p)
            if (matches(presets[p], mode)) gConfig.presetModeIndex[p] = i;
        if (matches(saved, mode)) gConfig.fullScreenModeIndex = i;
    }
    if (gConfig.fullScreenModeIndex < 0) {
        // Stands as it is when there are no modes, and the saved mode is then left untouched.
        gConfig.fullScreenModeIndex = 0;
        if (modeCount > 0) {
            auto take = [saved](const DisplayModeRecord& mode) {
                saved[0] = mode.is16Bit ? 1 : 0;
                saved[1] = mode.refresh;
                saved[2] = mode.width;
                saved[3] = mode.height;
            };
            take(adapter->modes[0]);
            // Entry 0 is already taken as the first substitute. A 32-bit 1024 by 768 mode at 100
            // or less replaces it, and the last such entry in the list wins.
            for (int i = 1; i < modeCount; ++i) {
                const DisplayModeRecord& mode = adapter->modes[i];
                if (!mode.unusable && !mode.is16Bit && mode.width == 1024 && mode.height == 768 &&
                    mode.refresh <= 100) {
                    gConfig.fullScreenModeIndex = i;
                    take(mode);
                }
            }
        }
    }
    s.displayWidth = saved[2];
    s.displayHeight = saved[3];
}

StartupResult RunStartup(const char* commandLine) {
    MainLoopState& s = gMainLoop;
    // Forgets any earlier run, so the loaded flags start out false.
    gRun = StartupRun{};
    const bool found = gWindowSubsystem.findRunningInstance && gWindowSubsystem.findRunningInstance();
    std::string line = commandLine ? commandLine : "";  // the hand-off may rewrite it
    int handOff = HandOffContinue;
    // Works on the string's own buffer, so the rewritten line must fit within its present length.
    // Without this callback the start simply continues.
    if (gWindowSubsystem.handOverToRunningInstance) handOff = gWindowSubsystem.handOverToRunningInstance(line.data(), found);
    // Both early exits come before StartLog, so this instance has not opened its log when it gives
    // way.
    if (handOff == HandOffDone) return StartupResult::HandedOver;
    if (handOff == HandOffFailed) return StartupResult::Failed;

    StartLog();
    // Zeroed first, so that a missing callback leaves a defined size for the configuration step.
    s.desktopWidth = s.desktopHeight = 0;
    if (gWindowSubsystem.getDesktopSize) gWindowSubsystem.getDesktopSize(s.desktopWidth, s.desktopHeight);
    LogVersion();
    // HandOffOpenHere starts this instance without parsing the command line.
    if (!StartupSteps(line.c_str(), handOff != HandOffOpenHere, found)) return StartupResult::Failed;
    return StartupResult::Started;
}

// Counterpart of a successful start-up; RunProgram does not call it after a failure or a
// hand-over, so it may assume that all the steps were completed.
int RunShutdown() {
    MainLoopState& s = gMainLoop;
    LogStep("shutting down");
    std::string tempMpr = gHostOptions.mprSaveTemplate;
    const size_t slot = tempMpr.find("%s");
    // Turns the save template into the temporary file's path: "mpr/%s.mpr" gives
    // "mpr/temp_mpr.mpr". A template without the placeholder names no temporary file, so nothing
    // is deleted.
    if (slot != std::string::npos) {
        tempMpr.replace(slot, 2, "temp_mpr");
        platform::DeletePath(tempMpr);
    }
    External().DiDivShutdown();
    Network().ShutDownDownloads();
    Network().FreePacketRing();

    LogStep("free objects");
    FreeBodyModels();
    LogStep("free languages");
    Interface().FreeLanguageText();
    platform::DeletePath("data/spr/temp_spr.spr");
    LogStep("free controllers");
    // Controllers were started only with graphics, so the flag is passed on.
    FreeControllers(s.graphicsOn);
    LogStep("clear light map");
    Graphics().ClearLightMap();
    LogStep("close sound");
    Sound().CloseSound();
    if (gStartupServices.headTrackingState == HeadTrackingLoaded) {
        LogStep("close TrackIR");
        Input().CloseTrackIR();
        // Marked closed, so that the test above fails if this state is looked at again.
        gStartupServices.headTrackingState = HeadTrackingClosed;
    }
    LogStep("free humans");
    if (gRun.humansLoaded) Scene().FreeHumanSystem();
    gRun.humansLoaded = false;
    LogStep("free font");
    // Needs no test of fontLoaded: start-up cannot succeed without the font.
    Interface().FreeFonts();
    gRun.fontLoaded = false;
    LogStep("free helmet");
    Scene().FreeHelmet();
    LogStep("kill graphics");
    Graphics().KillGraphics();
    // Without graphics, start-up did not set up the calibrations, so there is nothing of this run
    // to save.
    if (s.graphicsOn) {
        LogStep("save calibrations");
        Input().SaveCalibrations();
    }
    LogStep("save controls");
    Input().SaveControls();
    LogStep("save views");
    Scene().SaveViewSettings();
    Scene().SaveCarViews();
    LogStep("save config");
    SaveConfiguration();
    LogStep("free mouse");
    // The mouse is let go while the window still exists; the window is destroyed further down.
    if (gWindowSubsystem.freeMouse) gWindowSubsystem.freeMouse();
    LogStep("EXIT");
    Commands().FreeHostConsoleObject();
    // Applies only to a window this run created, so the dedicated consoles skip it.
    if (s.windowCreated && gWindowSubsystem.destroyMainWindow) gWindowSubsystem.destroyMainWindow();
    s.windowCreated = false;
    platform::CloseTerminalConsole();
    return s.exitCode;
}

int RunProgram(const char* commandLine) {
    switch (RunStartup(commandLine)) {
        // The other instance has taken over the command line, which counts as success.
        case StartupResult::HandedOver: return 0;
        case StartupResult::Failed:
            // Nothing of a failed start-up runs on, but the terminal is left as it was found.
            platform::CloseTerminalConsole();
            return 1;
        case StartupResult::Started: break;
    }
    RunFrameLoop();
    return RunShutdown();
}
