/*
 * Runs the program from command line to exit inside a temporary game folder, with the window,
 * graphics, interface and scene replaced by fakes that record calls, and checks what a run leaves
 * behind: exit code, deb.log, message boxes, recorded calls and globals. The fixture writes the
 * game content, makes it the working folder and installs the fakes; a test then arranges a failure
 * or replaces a hook and calls RunProgram. State lives in globals, so tests that run the program
 * more than once reset them between runs. The display mode test calls ChooseDisplayMode directly,
 * without the fixture.
 */
#include "program/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "core/translations.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/message_box.h"
#include "race/game_session.h"
#include "recording_services.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"
#include "world/world_services.h"

namespace {

// Called by the fixture before and after a test, and by tests that loop over several runs. The
// world services and session globals are not covered here; a test that checks those resets them
// itself.
void ResetProgramState() {
    ResetMainLoop();
    ResetConfig();
    ResetCommandLine();
    ResetHostOptions();
    ResetStartupLog();
    ResetStartupServices();
    ResetPlayerProfile();
    ResetInterfaceFrameState();
    ResetCarTables();
    ResetTranslations();
}

// Member order matters: dir_ must exist before folder_ is built from it, and the fakes come last,
// so they are the first to be torn down.
class StartupTest : public ::testing::Test {
protected:
    // MakeGame runs in the initialiser list, so the game content is on disk before the working
    // folder changes to it. The language is fixed because the expected log lines and messages are
    // the English ones.
    StartupTest() : folder_(MakeGame(dir_)) {
        ResetProgramState();
        platform::SetUserLanguageOverride(platform::EnglishUnitedStates);
    }
    // The body runs before the members are destroyed, so the globals are reset while the fakes,
    // the clock and the game folder are still there.
    ~StartupTest() override {
        platform::ClearUserLanguageOverride();
        ResetProgramState();
    }

    // Static because it is called while the fixture is still being built: it may use only the
    // folder passed in, not the members that follow it.
    static const std::string& MakeGame(const TempDir& dir) {
        fakes::WriteGameContent(dir.Path());
        return dir.Path();
    }

    // The texts of deb.log, without the time prefix.
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        std::ifstream in(dir_.File("deb.log"));
        // The prefix is 16 characters, so a 20-character line yields its last 4. The size test
        // keeps a shorter line from making substr throw; such a line becomes an empty text and
        // still counts as an entry.
        for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 16 ? line.substr(16) : "");
        return texts;
    }
    // Compares whole texts, not parts of them, and reads the file again on each call, so it sees
    // what the log holds at that moment.
    bool LogHas(const std::string& text) const {
        for (const std::string& t : LogTexts())
            if (t == text) return true;
        return false;
    }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    // The clock must be declared before the ScopedClock that refers to it; the same holds for the
    // message boxes below.
    platform::FakeClock clock_{5000};
    platform::ScopedClock useClock_{clock_};
    platform::RecordingMessageBoxes boxes_;
    platform::ScopedMessageBoxes useBoxes_{boxes_};
    fakes::InstalledFakes fakes_;
};

// Logged in this order by runs with and without graphics alike. What follows differs: only a
// graphics run goes on to save calibrations.
const std::vector<std::string> ShutdownSteps = {
    "shutting down", "free objects", "free languages", "free controllers", "clear light map", "close sound",
    "free humans",   "free font",    "free helmet",    "kill graphics",
};

TEST_F(StartupTest, GraphicsRunLogsEveryStepInOrder) {
    ASSERT_TRUE(folder_.Ok());
    EXPECT_EQ(RunProgram(""), 0);
    // The whole list is compared, so a missing, extra or swapped line fails the test. A new logged
    // start-up step has to be added here, and in the no-graphics list too if it runs there.
    std::vector<std::string> expected = {
        "Korvane : 0.6E", "timer resolution 1 ms", "read config", "get command line", "preinit d3d", "load bans",
        "load font", "max texture size 0", "can't do shadows", "can't use 2x tex", "can't do multi tex",
        "can't use dynamic tex", "can't use compressed tex", "create english file", "initialisations",
        "human system", "tables", "helmet", "controllers", "load objects", "default light map", "start intro",
        "end of initialisation"};
    expected.insert(expected.end(), ShutdownSteps.begin(), ShutdownSteps.end());
    for (const char* step : {"save calibrations", "save controls", "save views", "save config", "free mouse", "EXIT"})
        expected.push_back(step);
    EXPECT_EQ(LogTexts(), expected);
    EXPECT_TRUE(boxes_.shown.empty());
    // The title screen ran three frames, each drawn and presented.
    EXPECT_EQ(fakes::CountCalls("screen.Update"), 3);
    EXPECT_EQ(fakes::CountCalls("graphics.PresentBackBuffer"), 3);
    EXPECT_EQ(fakes::CountCalls("window.CreateMainWindow"), 1);
    EXPECT_EQ(fakes_.screens.createdWithMode, StartPlain);
    // RunProgram has already shut down by now, so no body model pointer may be left behind.
    for (ObjectModel* model : gBodyModels.models) EXPECT_EQ(model, nullptr);
    // The shared camera starts at (10, 10, 3) looking along the unit vector of (10, 10, 5).
    EXPECT_FLOAT_EQ(fakes_.scene.camera.direction[0], 10.0f / 15.0f);
    EXPECT_FLOAT_EQ(fakes_.scene.camera.direction[2], 5.0f / 15.0f);
}

TEST_F(StartupTest, NoGraphicsRunSkipsTheDeviceHelmetControllersAndHumans) {
    ASSERT_TRUE(folder_.Ok());
    EXPECT_EQ(RunProgram("/host=Test/dedicated=nogfx"), 0);
    // Against the graphics run, the device, texture capability, human, helmet, controller and
    // light map lines are gone, while the tables and objects are still loaded.
    std::vector<std::string> expected = {
        "Korvane : 0.6E", "timer resolution 1 ms", "read config", "get command line", "load bans", "load font",
        "create english file", "initialisations", "tables", "load objects", "start intro",
        "end of initialisation"};
    // The shutdown lines are the same as with graphics, even for humans, controllers and graphics
    // that this run did not log setting up.
    expected.insert(expected.end(), ShutdownSteps.begin(), ShutdownSteps.end());
    for (const char* step : {"save controls", "save views", "save config", "free mouse", "EXIT"})
        expected.push_back(step);
    EXPECT_EQ(LogTexts(), expected);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(fakes::CountCalls("window.CreateMainWindow"), 0);
    EXPECT_EQ(fakes::CountCalls("graphics.PreinitGraphics"), 0);
    EXPECT_EQ(fakes::CountCalls("graphics.BeginFrameWithBackground"), 0);
    EXPECT_EQ(fakes::CountCalls("commands.PrepareHostConsole"), 1);
    // The frame loop still updates the screen three times; only the drawing is left out.
    EXPECT_EQ(fakes::CountCalls("screen.Update"), 3);
    EXPECT_EQ(gConfig.startWindowed, 1);
    EXPECT_EQ(gMainLoop.displayWidth, 0);
    EXPECT_EQ(gMainLoop.noDraw, 1);
}

// What the world and the cars need from start-up: the car tables filled (an engine without its class's idle
// speed never runs, a tyre without the grip table has none) and the world told whether to build display meshes.
TEST_F(StartupTest, StartModeAndCarTablesReachTheWorldAndTheCars) {
    ASSERT_TRUE(folder_.Ok());
    struct Case {
        const char* commandLine;
        bool graphics;
        bool dedicated;
    };
    // The two cases are opposites in both flags, so a value left at a fixed default fails one of
    // them.
    for (const Case c : {Case{"", true, false}, Case{"/host=Test/dedicated=nogfx", false, true}}) {
        ResetProgramState();
        ResetWorldServices();
        ResetSessionGlobals();
        // Zeroed before each run, so that the checks below can pass only on values this run filled
        // in, not on ones an earlier run left.
        std::memset(gVehicleClasses, 0, sizeof gVehicleClasses);
        std::memset(gTyreSurfaceGrip, 0, sizeof gTyreSurfaceGrip);
        std::memset(gTyreCurves, 0, sizeof gTyreCurves);
        EXPECT_EQ(RunProgram(c.commandLine), 0) << c.commandLine;
        EXPECT_EQ(gWorldServices.graphicsOn, c.graphics) << c.commandLine;
        EXPECT_EQ(gWorldServices.dedicatedHost, c.dedicated) << c.commandLine;
        // gGame holds the opposite sense of the world's flag: graphicsOn true goes with
        // graphicsOff 0.
        EXPECT_EQ(gGame.graphicsOff, c.graphics ? 0 : 1) << c.commandLine;
        EXPECT_EQ(gGame.dedicatedHost, c.dedicated ? 1 : 0) << c.commandLine;
        for (int i = 0; i < VehicleClassCount; ++i) EXPECT_GT(gVehicleClasses[i].idleSpeed, 100.0f) << i;
        for (int t = 0; t < TyreTypeCount; ++t) EXPECT_GT(gTyreSurfaceGrip[t][0], 0.4f) << t;
        EXPECT_GT(gTyreCurves[0].peakSlip, 0.0f);
    }
    // The fixture's own reset does not reach these two, so they are put back here for the tests
    // that follow.
    ResetWorldServices();
    ResetSessionGlobals();
}

TEST_F(StartupTest, InvisibleModeCreatesNoConsoleButStillPumps) {
    ASSERT_TRUE(folder_.Ok());
    EXPECT_EQ(RunProgram("/host=Test/dedicated=invisible"), 0);
    EXPECT_EQ(fakes::CountCalls("window.CreateMainWindow"), 0);
    EXPECT_EQ(fakes::CountCalls("commands.PrepareHostConsole"), 0);
    // What sets this mode apart from nogfx, where the console is prepared once.
    EXPECT_FALSE(gMainLoop.hostConsole);
    // The last frame ends the loop before the pump; the two before it pump.
    EXPECT_EQ(fakes::CountCalls("window.Pump"), 2);
    EXPECT_TRUE(LogHas("EXIT"));
}

TEST_F(StartupTest, SecondInstanceJoiningShowsTheWarningLine) {
    ASSERT_TRUE(folder_.Ok());
    // Set after the fixture's reset and before the run. The exit code of 0 below shows that a
    // running instance only causes a warning in the message list and does not stop the start.
    gWindowSubsystem.findRunningInstance = [] { return true; };
    EXPECT_EQ(RunProgram(""), 0);
    ASSERT_EQ(fakes_.ui.messages.size(), 1u);
    EXPECT_EQ(fakes_.ui.messages[0], "Warning : Another instance of Korvane is running");
    EXPECT_EQ(fakes_.ui.messageColours[0], ColourLightRed);
}

// Names on the command line that are too long are cut, and the player is told once the message list exists.
TEST_F(StartupTest, TheCommandLinesTruncationNoticesAreShown) {
    ASSERT_TRUE(folder_.Ok());
    // The two literals join into one command line, and the names contain spaces. The host name has
    // 50 characters against a limit of 31, the player name 31 against 23, so both are cut.
    EXPECT_EQ(RunProgram("/host=A host name of far more than thirty-one characters"
                         "/player=A player name over twenty-three"), 0);
    // Comparing the whole list also checks that each notice appears once, host before player.
    EXPECT_EQ(fakes_.ui.messages, (std::vector<std::string>{"Host name truncated to 31 chars",
                                                              "Player name truncated to 23 chars"}));
}

TEST_F(StartupTest, HandOffEndsBeforeTheLogIsTouched) {
    ASSERT_TRUE(folder_.Ok());
    // A marker for the check below: if the run had started a new log, the first line would no
    // longer be "old".
    platform::AtomicWriteFile("deb.log", "old\n", 4);
    struct Case {
        int handOff;
        int exitCode;
    };
    for (const Case c : {Case{HandOffDone, 0}, Case{HandOffFailed, 1}}) {
        ResetProgramState();
        // Static so that the lambda can read it without a capture. It is assigned again for each
        // case, since an initialiser would run only the first time.
        static int result;
        result = c.handOff;
        // Has to follow ResetProgramState, so that the reset cannot undo the hook.
        gWindowSubsystem.handOverToRunningInstance = [](char*, bool) { return result; };
        EXPECT_EQ(RunProgram("some.spr"), c.exitCode);
        std::ifstream in("deb.log");
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "old");
    }
}

// A null arrange, caption, text or releasedCall leaves out that step or check.
struct FailureCase {
    const char* name;
    const char* commandLine;
    // Runs with the case's own game folder as the working folder, so relative paths such as
    // "data/raf" land in it.
    std::function<void(const TempDir&)> arrange;
    platform::MessageBoxKind kind;
    const char* caption;  // null: not checked (error boxes carry the default caption)
    const char* text;
    const char* releasedCall;  // a call the failure must make before it returns, or null
};

TEST_F(StartupTest, EachFailureShowsOneBoxAndExitsWithOne) {
    ASSERT_TRUE(folder_.Ok());
    using K = platform::MessageBoxKind;
    const std::string install = "Is Korvane correctly installed on a hard drive?";
    // Cases break either a file or a fake. The helmet case deletes the .dds, yet the message names
    // the .jpg under data/skins. The data folders case puts a plain file where a folder is to be
    // made.
    const std::vector<FailureCase> cases = {
        {"command line", "/nonsense=1", nullptr, K::Error, nullptr, nullptr, nullptr},
        {"data folder", "", [](const TempDir&) { platform::DeletePath("data/file.fl"); rename("data", "gone"); },
         K::Warning, "Could not write to data folder", install.c_str(), nullptr},
        {"helmet skin", "", [](const TempDir&) { platform::DeletePath("data/skins_dds/HEL_DEFAULT.dds"); },
         K::Error, nullptr, "Could not open file : data/skins/HEL_DEFAULT.jpg", nullptr},
        {"engine", "", [](const TempDir&) {
             // One missing engine file is enough to stop the start. The text is left null here, so
             // it is only checked for not being empty.
             platform::DeletePath(std::string("data/engine/") + CarModels[7].code + "_default.eng");
         },
         K::Error, nullptr, nullptr, nullptr},
        {"no modes", "", [](const TempDir&) { fakes::gFailures.preinit = PreinitNoModes; }, K::Warning,
         "Could not detect any suitable screen modes", "Probable error in graphics driver", nullptr},
        {"no device", "", [](const TempDir&) { fakes::gFailures.preinit = PreinitNoDevice; }, K::Warning,
         "Could not initialise D3D", "DirectX 8.1 or later is required", nullptr},
        {"data folders", "", [](const TempDir&) { platform::AtomicWriteFile("data/raf", "x", 1); }, K::Warning,
         "Could not create a data folder", install.c_str(), nullptr},
        {"window", "", [](const TempDir&) { fakes::gFailures.window = false; }, K::Error, nullptr,
         "Could not create window", nullptr},
        {"font", "/host=Test/dedicated=nogfx", [](const TempDir&) { fakes::gFailures.font = false; }, K::Error,
         nullptr, "Could not load font", nullptr},
        {"device", "", [](const TempDir&) { fakes::gFailures.initialiseGraphics = false; }, K::Error, nullptr,
         "Could not initialise graphics", "interface.FreeFonts"},
        {"textures", "", [](const TempDir&) { fakes::gFailures.builtInTextures = false; }, K::Error, nullptr,
         "Could not set up textures", "graphics.ReleaseGraphics"},
        {"humans", "", [](const TempDir&) { fakes::gFailures.humans = false; }, K::Error, nullptr,
         "Could not load humans", "interface.FreeFonts"},
        {"body model", "", [](const TempDir&) { platform::DeletePath("data/veh/" + std::string(CarFamilyCodes[12]) + ".vob"); },
         K::Error, nullptr, nullptr, "scene.FreeHumanSystem"},
        {"title screen", "", [](const TempDir&) { fakes::gFailures.titleScreen = false; }, K::Error, nullptr,
         "Could not create the title screen", "interface.FreeFonts"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, because arrange may delete or rename game files. It is
        // declared before inGame, so the working folder guard goes first at the end of the pass.
        TempDir game;
        fakes::WriteGameContent(game.Path());
        ScopedWorkingFolder inGame(game.Path());
        ASSERT_TRUE(inGame.Ok());
        ResetProgramState();
        fakes::gCalls.clear();
        // Must come before arrange, which may set one of these failures; clearing them afterwards
        // would let the run succeed.
        fakes::gFailures = fakes::Failures{};
        boxes_.shown.clear();
        if (c.arrange) c.arrange(game);

        EXPECT_EQ(RunProgram(c.commandLine), 1);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].kind, c.kind);
        if (c.caption) {
            EXPECT_EQ(boxes_.shown[0].caption, c.caption);
        }
        if (c.text) {
            EXPECT_EQ(boxes_.shown[0].text, c.text);
        }
        EXPECT_FALSE(boxes_.shown[0].text.empty());
        if (c.releasedCall) {
            EXPECT_GE(fakes::CountCalls(c.releasedCall), 1);
        }
        // No frame may run after a failed start.
        EXPECT_EQ(fakes::CountCalls("screen.Update"), 0);
        std::ifstream in(game.File("deb.log"));
        for (std::string line; std::getline(in, line);) {
            // A failed start returns without the logged shutdown. Searching within the line makes
            // the time prefix harmless, and a case that left no log has no lines to check.
            EXPECT_EQ(line.find("shutting down"), std::string::npos);
            EXPECT_EQ(line.find("EXIT"), std::string::npos);
        }
        // Matters most for failures after models were loaded, such as the title screen: what was
        // loaded must be let go on that path too.
        for (ObjectModel* model : gBodyModels.models) EXPECT_EQ(model, nullptr);
    }
}

// The engine and body-model paths name the file that is missing.
TEST_F(StartupTest, MissingFileMessagesNameThePath) {
    ASSERT_TRUE(folder_.Ok());
    // Kept as a relative path because the message and the log line must repeat it exactly as
    // written here.
    const std::string vob = std::string("data/veh/") + CarFamilyCodes[4] + ".vob";
    platform::DeletePath(vob);
    EXPECT_EQ(RunProgram(""), 1);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Could not open file : " + vob);
    EXPECT_TRUE(LogHas("Could not open file : " + vob));
}

// The saved mode from the desktop, the preset slots, and the 1024 x 768 fallback.
TEST(DisplayModeChoice, PicksSavedDesktopPresetAndFallbackModes) {
    // There is no fixture here, so the test resets the two globals it uses, at the start and again
    // at the end.
    ResetConfig();
    ResetMainLoop();
    SetConfigDefaults();
    AdapterRecord adapter;
    adapter.desktopWidth = 1280;
    adapter.desktopHeight = 960;
    adapter.desktopFormat = FormatX8R8G8B8;
    // Entries 2 and 3 are both 1024 x 768, but entry 2 is marked unusable by its third value.
    // Entries 4 and 5 differ only in refresh, 0 and 60. These pairs decide the indexes expected
    // below.
    const DisplayModeRecord modes[] = {
        {640, 480, false, false, 0, FormatX8R8G8B8},   {800, 600, false, false, 0, FormatX8R8G8B8},
        {1024, 768, true, false, 0, FormatX8R8G8B8},   {1024, 768, false, false, 0, FormatX8R8G8B8},
        {1280, 960, false, false, 0, FormatX8R8G8B8},  {1280, 960, false, false, 60, FormatX8R8G8B8},
    };
    adapter.modeCount = 6;
    for (int i = 0; i < 6; ++i) adapter.modes[i] = modes[i];

    ChooseDisplayMode(&adapter);
    EXPECT_EQ(gConfig.fullScreenModeIndex, 4);  // refresh 60 is above the saved refresh 0
    EXPECT_EQ(gConfig.presetModeIndex[0], 0);
    EXPECT_EQ(gConfig.presetModeIndex[1], 1);
    EXPECT_EQ(gConfig.presetModeIndex[2], 3);  // the unusable entry is skipped
    EXPECT_EQ(gConfig.presetModeIndex[3], 4);
    EXPECT_EQ(gMainLoop.displayWidth, 1280);
    EXPECT_EQ(gMainLoop.displayHeight, 960);

    // A saved mode the adapter does not offer: entry 0, then the last usable 1024 x 768.
    const int unknown[4] = {0, 0, 1600, 1200};
    // Width and height are the last two values, so this asks for 1600 x 1200, which is not in the
    // list.
    std::copy(unknown, unknown + 4, gConfig.screenInfo);
    ChooseDisplayMode(&adapter);
    EXPECT_EQ(gConfig.fullScreenModeIndex, 3);
    // The fallback is also written back to the saved mode, replacing the 1600.
    EXPECT_EQ(gConfig.screenInfo[2], 1024);
    EXPECT_EQ(gMainLoop.displayHeight, 768);

    // No 1024 x 768 at all: entry 0.
    adapter.modeCount = 2;
    // The call before changed the saved mode to 1024 x 768, so the unknown one has to be set
    // again. With two entries left, 640 x 480 and 800 x 600, the first is taken.
    std::copy(unknown, unknown + 4, gConfig.screenInfo);
    ChooseDisplayMode(&adapter);
    EXPECT_EQ(gConfig.fullScreenModeIndex, 0);
    EXPECT_EQ(gMainLoop.displayWidth, 640);
    ResetConfig();
    ResetMainLoop();
}

}  // namespace
