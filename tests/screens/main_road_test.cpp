// The road to a race through the program's own screens, in a screen harness: title, entry, game setup, GO, a
// race of AI drivers that runs for a lap, the in-game menu, back to the entry screen and out through the
// credits; once with the track loaded by the title and once with the track screen first. And the title's attract
// replay on the installation's content: the sample replay the build recorded plays after the logo.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands_install.h"
#include "commands/host_commands.h"
#include "commands/host_console.h"
#include "commands/local_commands.h"
#include "ai_content.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "interface/font_file.h"
#include "interface/hud.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "platform/net/socket.h"
#include "net/net_services.h"
#include "race/race_net_link.h"
#include "net/race_settings.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/window/platform_window.h"
#include "race/ai_driver.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/replay_control.h"
#include "race/spr_replay.h"
#include "screens/replay_browser.h"
#include "screens/credits_screen.h"
#include "screens/race_start_actions.h"
#include "screens/entry_screen.h"
#include "program/main_loop.h"
#include "physics/rigid_body.h"
#include "world/world_object.h"
#include "screens/screens_install.h"
#include "net/immediate_packets.h"
#include "screens/setup_packets.h"
#include "screens/setup_scene.h"
#include "screens/setup_screen.h"
#include "screens/screens_state.h"
#include "screens/title_screen.h"
#include "screens/track_screen.h"
#include "support/car_world.h"
#include "support/race_harness.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/vehicle_class.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

constexpr int FrameMs = 25;
constexpr int AiDrivers = 5;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MessageShown(const char* part) {
    for (int i = 0; i < gMessages.count; ++i)
        if (std::strstr(gMessages.lines[i].text, part)) return true;
    return false;
}

// A program folder with cars, an oval under the default track's name and the AI knowledge of the oval.
class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 8, error)) << error;
        const std::string wld = dir_.Path() + "/data/wld/";
        track_ = TrackGroups[0].name;
        ASSERT_EQ(0, std::rename((wld + HeadlessRace::OvalName + ".wld").c_str(), (wld + track_ + ".wld").c_str()));
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(folder_->Ok());
        platform::CreateFolder("data/grids");
        platform::CreateFolder("data/knw");
        ResetAll();
        const int car = 0;
        ASSERT_TRUE(WriteKnowledgeForWorld(track_.c_str(), 1, 0, &car, 1, error)) << error;
        ResetAll();

        SetConfigDefaults();
        gConfig.welcomeB5 = 0;
        gConfig.startWindowed = 1;
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", track_.c_str());
        gConfig.config = 1;
        gConfig.flip = 0;
        gConfig.lighting = 0;
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[car].name);
        std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Tester");
        SetPlayerDefaults();  // start-up's new driver, with the built-in controls
        SetDefaultControls();
        gMainLoop.startMode = StartPlain;
        gMainLoop.gameTime = 1000;
    }

    void TearDown() override {
        // A race still running ends as the driver would end it, so that the screen holding it can close; then
        // screens left open by a failed step close and free themselves.
        if (gSession) {
            EndSessionRequest();
            for (int i = 0; i < 100 && gSession; ++i) Frame();
        }
        CloseAllScreens(h_);
        if (gSession) {
            GameSession* s = gSession;
            EndGameSession(*s);
            delete s;
            gSession = nullptr;
        }
        FreeRace();
        DetachWorldFromPhysics();
        delete gWorldPtr;
        ResetAll();
        RemoveSetupPackets();
        ResetNetServices();
        ResetRaceQueries();
        gLocalCommandServices = LocalCommandServices{};
        gHandOffServices = HandOffServices{};
        gMessageSink = nullptr;
    }

    void ResetAll() {
        ResetNetState();
        ResetNetServices();
        ResetRaceQueries();
        ResetRaceServices();
        ResetSessionGlobals();
        ResetCarTestState();
        ResetCarTables();
        UseGeneratedBodyModels();
        ResetWorldServices();
        ResetWorldGlobals();
        InstallWorldPhysicsServices();
        RemoveSetupPackets();
        InstallRaceNetLink();
        InstallAIDrivers();
        ResetScreensState();
        ResetOpenRequest();
        SetDefaultAINames();
        InstallScreens();
        gMessageSink = ShowMessageOfKind;  // lines reach the message list, as the interface installs it
        gWorldDataFolder = "data";
        gGame.graphicsOff = 1;
    }

    // One frame of the main loop with game time moving on.
    bool Frame() { return StepFrame(h_, FrameMs); }

    template <typename Done>
    bool FramesUntil(Done done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            if (!Frame()) return done();
        }
        return done();
    }

    bool OnEntry() const { return h_.top && h_.top->update == EntryScreenUpdate; }
    Screen* EntryChild() const { return OnEntry() ? h_.top->child : nullptr; }

    void StartTitle() {
        h_.Start(CreateTitleScreen(StartPlain));
        h_.Key(27);  // skip before the first update: no attract replay
        ASSERT_TRUE(FramesUntil([&] { return OnEntry(); }, 2000)) << "the title never handed over";
        Frame();  // the entry screen's first frame builds its menu
    }

    // From the setup screen: five AI drivers, one lap, GO, a lap raced, Esc, "end race", and back to the entry.
    void RaceFromSetup() {
        ASSERT_NE(gScreens.setup, nullptr);
        ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200))
            << "the local player never joined";
        for (int i = 0; i < AiDrivers; ++i) {
            const int before = gRace->playerCount;
            ASSERT_TRUE(h_.ClickText("3a_addaidrv")) << "no add AI driver button";
            ASSERT_TRUE(FramesUntil([&] { return gRace->playerCount == before + 1; }, 50));
        }
        ASSERT_EQ(gRace->playerCount, 1 + AiDrivers);
        int ai = 0;
        for (int i = 0; i < gRace->playerCount; ++i) ai += gRace->slots[i].record.kind == LocalAI;
        EXPECT_EQ(ai, AiDrivers);
        // One lap: the race length arrows (left lowers) travel as packets too.
        while (gNet->settings.raceLengthCode > 1) {
            const int before = gNet->settings.raceLengthCode;
            const InterfaceControl* left = nullptr;
            for (int i = gInterfaceControls.count - 1; i >= 0; --i) {
                const InterfaceControl& c = gInterfaceControls.controls[i];
                if (c.callback == ChangeRaceLength && c.value.Int() == 0) left = &c;
            }
            ASSERT_NE(left, nullptr);
            h_.Click(left);
            ASSERT_TRUE(FramesUntil([&] { return gNet->settings.raceLengthCode == before - 1; }, 20));
        }
        ASSERT_TRUE(FramesUntil([&] {
            const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
            return go && ScreenHarness::Enabled(go);
        }, 400)) << "GO was never offered";
        ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
        ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameLive && gSession; }, 200)) << "the race never started";
        EXPECT_EQ(gSession->hostScreen, static_cast<void*>(gScreens.setup));
        for (int i = 0; i < gRace->playerCount; ++i) EXPECT_TRUE(gRace->slots[i].car) << "slot " << i;

        // The local driver, new, with the built-in controls: S selects first gear from neutral, then the
        // throttle (the left mouse button) held down drives the car off, the automatic clutch taking it up.
        Car* own = nullptr;
        for (int i = 0; i < gRace->playerCount; ++i)
            if (gRace->slots[i].record.kind == LocalHuman) own = gRace->slots[i].car.get();
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(FramesUntil([] { return gWorldPtr && gWorldPtr->raceState == 4; }, 1000)) << "no green light";
        gMainWindow.keys.down['S'] = 1;
        ASSERT_TRUE(FramesUntil([&] { return own->drivetrain.gear == 2; }, 40)) << "S selected no first gear";
        gMainWindow.keys.down['S'] = 0;
        // The mouse steers: brought back from the GO button to the middle of the screen, the wheel straight.
        gMainWindow.screenX = 0;
        gMainWindow.keys.down[KeyMouseLeft] = 1;
        ASSERT_TRUE(FramesUntil([&] { return own->speed > 8.0f; }, 200))
            << "under full throttle the local car reached only " << own->speed << " m/s in gear "
            << int(own->drivetrain.gear);
        gMainWindow.keys.down[KeyMouseLeft] = 0;

        // A lap: every AI car reports a lap.
        auto lapDone = [&] {
            if (!gRace) return false;
            for (int i = 0; i < gRace->playerCount; ++i)
                if (gRace->slots[i].record.kind == LocalAI && gRace->slots[i].reportedLaps >= 1) return true;
            return false;
        };
        ASSERT_TRUE(FramesUntil(lapDone, 6000)) << "no AI car finished a lap";

        h_.Key(27);
        Frame();
        ASSERT_NE(gScreens.setup->head.child, nullptr) << "Esc opened no in-game menu";
        ASSERT_TRUE(h_.ClickText("end race"));
        ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameStopped && !gSession; }, 400))
            << "the race never ended";
        ASSERT_TRUE(FramesUntil([&] { return gScreens.setup && !gScreens.setup->head.child; }, 20));

        gridOnLeaving_ = GridNames();
        h_.Key(27);  // single player: the setup screen closes and keeps its grid
        ASSERT_TRUE(FramesUntil([&] { return OnEntry() && !EntryChild(); }, 20));
        EXPECT_EQ(gScreens.setup, nullptr);
        EXPECT_TRUE(platform::IsRegularFile("data/grids/cfg.voz"));
    }

    void LeaveThroughCredits() {
        ASSERT_TRUE(h_.ClickText("3a_exit_btn"));
        ASSERT_TRUE(FramesUntil([&] { return h_.top && h_.top->update == CreditsUpdate; }, 10));
        h_.Key('A');  // other keys leave the credits running
        Frame();
        EXPECT_TRUE(h_.top && h_.top->update == CreditsUpdate);
        h_.Key(32);
        Frame();
        EXPECT_EQ(h_.top, nullptr);
    }

    static std::string GridNames() {
        std::string names;
        for (int i = 0; gRace && i < gRace->playerCount; ++i) names += std::string(gRace->slots[i].record.name) + ";";
        return names;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    std::string track_;
    std::string gridOnLeaving_;
    ScreenHarness h_;
};

TEST_F(MainRoad, TitleEntrySetupRaceMenuAndBack) {
    StartTitle();
    ASSERT_NE(gWorldPtr, nullptr) << "the title loads the current track";
    EXPECT_TRUE(WorldLoaded());
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr) << "with a World, Single player opens the setup screen";
    RaceFromSetup();
    // Single player again: the grid saved on leaving comes back, AI drivers and all (a car that stood still
    // after the finish was sent out of the race, so the grid is the one the setup screen had when it closed).
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr);
    ASSERT_NE(gRace, nullptr);
    EXPECT_GE(gRace->playerCount, AiDrivers);
    EXPECT_EQ(GridNames(), gridOnLeaving_);
    EXPECT_EQ(gNet->settings.raceLengthCode, 1) << "the grid keeps its race length";
    h_.Key(27);
    ASSERT_TRUE(FramesUntil([&] { return OnEntry() && !EntryChild(); }, 20));
    Frame();
    LeaveThroughCredits();
}

// The driver's figure joins the grid with the driver, and a figure picked later on the Driver page follows when
// the page closes (it sends the driver's changes): the record and the car take it in frame order.
TEST_F(MainRoad, TheDriversFigureJoinsWithTheDriverAndFollowsTheDriverPage) {
    gProfile.appearance = 5;
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr);
    auto own = [] {
        for (int i = 0; gRace && i < gRace->playerCount; ++i)
            if (gRace->slots[i].record.kind == LocalHuman) return &gRace->slots[i];
        return static_cast<PlayerSlot*>(nullptr);
    };
    ASSERT_TRUE(FramesUntil([&] { return own() != nullptr; }, 200)) << "the local player never joined";
    EXPECT_EQ(own()->record.driverModel, 5);
    ASSERT_TRUE(FramesUntil([&] {
        const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
        return go && ScreenHarness::Enabled(go);
    }, 400)) << "GO was never offered";
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameLive && gSession && own()->car; }, 200))
        << "the race never started";
    EXPECT_EQ(own()->car->driverModelIndex, 5) << "the car seats the driver's figure";

    gProfile.appearance = 7;
    ASSERT_TRUE(gLocalCommandServices.sendPlayerChanges);
    gLocalCommandServices.sendPlayerChanges();
    EXPECT_TRUE(FramesUntil([&] { return own()->record.driverModel == 7; }, 20));
    EXPECT_EQ(own()->car->driverModelIndex, 7);
}

TEST_F(MainRoad, SetupScreenNamesTrackAndConfigurationAndShowsTheClockInItsDigits) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr);
    Frame();
    // The track by its own name and the configuration by the group table's: the configuration's stored name
    // (the oval's here) is neither.
    const InterfaceControl* track = h_.Find(track_.c_str(), KindLabelLeft);
    const InterfaceControl* config = h_.Find(TrackGroups[0].configNames[0], KindLabelLeft);
    ASSERT_NE(track, nullptr) << "no label names the track " << track_;
    ASSERT_NE(config, nullptr);
    EXPECT_GT(track->y0, config->y0) << "configuration, then track";
    // Both times are drawn with the symbol table, whose raised bytes are the clock digits; the words are not.
    std::vector<std::string> times;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (DrawCodePage(c) != SymbolTableIndex) continue;
        std::string t = c.text.Ptr<const char>();
        for (char& ch : t) ch = char(static_cast<unsigned char>(ch) - 112);
        times.push_back(t);
    }
    ASSERT_EQ(times.size(), 2u);
    for (const std::string& t : times) {
        int h = -1, m = -1;
        char tail = 0;
        EXPECT_EQ(std::sscanf(t.c_str(), "%d:%d%c", &h, &m, &tail), 2) << t;
        EXPECT_TRUE(h >= 0 && h <= 23 && m >= 0 && m <= 59 && t.size() == 5) << t;
    }
    for (const char* word : {"3g_time_loc", "3g_time_utc"}) {
        const InterfaceControl* c = h_.Find(word, KindLabelLeft);
        ASSERT_NE(c, nullptr) << word;
        EXPECT_NE(DrawCodePage(*c), SymbolTableIndex) << word;
    }
}

TEST_F(MainRoad, TrackScreenFirstWithoutAWorld) {
    gConfig.editorOptions |= 4;  // no track at start
    StartTitle();
    ASSERT_EQ(gWorldPtr, nullptr);
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.track, nullptr) << "without a World the track screen comes first";
    EXPECT_EQ(gScreens.setup, nullptr);
    ASSERT_TRUE(h_.ClickText(TrackGroups[0].name));  // the current group: a click confirms it
    ASSERT_TRUE(FramesUntil([&] { return gScreens.setup != nullptr; }, 2000)) << "no setup screen after the load";
    EXPECT_TRUE(WorldLoaded());
    EXPECT_EQ(gScreens.track, nullptr);
    RaceFromSetup();
    LeaveThroughCredits();
}

// The setup screen's single-player rules, "Pit stop required" and "Allow car reset": each row flips its bit of
// "MP Flags ", and the race's rules follow at once (the local host's option word).
TEST_F(MainRoad, SinglePlayerOffersTheRaceRules) {
    gConfig.mpFlags = 0;
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr);
    ASSERT_NE(h_.Find("3g_pitstopr"), nullptr) << "no pit stop row";
    ASSERT_NE(h_.Find("3g_carreset"), nullptr) << "no car reset row";
    for (const uint32_t flag : {HostFlagMustPit, HostFlagCanReset}) {
        const InterfaceControl* row = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i)
            if (gInterfaceControls.controls[i].callback == ToggleLocalSessionFlag &&
                gInterfaceControls.controls[i].value.Int() == int(flag))
                row = &gInterfaceControls.controls[i];
        ASSERT_NE(row, nullptr) << flag;
        h_.Click(row);
        EXPECT_TRUE(uint32_t(gConfig.mpFlags) & flag) << flag;
        EXPECT_TRUE(gNet->hostOptionFlags & flag) << "the race's rule " << flag;
        Frame();
    }
    h_.Key(27);
    ASSERT_TRUE(FramesUntil([&] { return OnEntry() && !EntryChild(); }, 20));
    // The rules are the setting's: a new single-player race has them from its start.
    gNet->hostOptionFlags = 0;
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    EXPECT_EQ(gNet->hostOptionFlags & (HostFlagMustPit | HostFlagCanReset), HostFlagMustPit | HostFlagCanReset);
    gConfig.mpFlags = 0;
}

// A full single-player grid of twenty drivers: its rows close up so that the grid and the rules below it stay
// above the race settings and GO (twenty rows of the usual height ran over them).
TEST_F(MainRoad, AFullGridStaysAboveTheRaceSettings) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1; }, 200));
    while (gRace->playerCount < 20) {
        PlayerRecord record = {};
        std::snprintf(record.name, sizeof record.name, "AI %d", gRace->playerCount);
        record.kind = LocalAI;
        record.playerId = uint8_t(AllocatePlayerId(*gRace));
        ASSERT_GE(AddPlayerSlot(*gRace, record), 0);
    }
    Frame();
    float gridBottom = -1, settingsTop = 2;
    int rows = 0;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.callback == SelectGridPlayer || c.callback == ToggleLocalSessionFlag) {
            gridBottom = std::max(gridBottom, c.y1);
            rows += c.callback == SelectGridPlayer;
        }
        if (c.callback == ChangeRaceLength || c.callback == ChangeWind || c.callback == SetReady)
            settingsTop = std::min(settingsTop, c.y0);
    }
    EXPECT_EQ(rows, 2 * 20) << "name and kind of every driver";
    EXPECT_LT(settingsTop, 1.0f) << "the race settings are shown";
    EXPECT_LE(gridBottom, settingsTop + 1e-4f) << "the grid or its rules run over the race settings";
}

// A host's setup screen: the window is called after the host (without its colours) until the screen closes, and
// 1 agrees with the running kick vote (here there is none, which is said).
TEST_F(MainRoad, AHostsSetupScreenNamesTheWindowAndOneSupportsTheKickVote) {
    StartTitle();
    ASSERT_TRUE(OnEntry());
    CreateRace();
    gNet->multiplayerMode = 1;
    gNet->hostFlag = 1;
    std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "^1Fast ^7Laps");
    Screen* entry = h_.top;
    SetChildScreen(entry, CreateSetupScreen(entry));
    ASSERT_NE(gScreens.setup, nullptr);
    EXPECT_STREQ(platform::WindowCaption(), "Fast Laps");
    Frame();
    h_.sounds.clear();
    ClearMessages();
    h_.Key('1');
    EXPECT_TRUE(MessageShown("No vote in progress"));
    EXPECT_EQ(std::count(h_.sounds.begin(), h_.sounds.end(), 3), 0) << "1 is no refused key in multiplayer";
    CloseScreen(&gScreens.setup->head);
    ASSERT_TRUE(FramesUntil([&] { return gScreens.setup == nullptr; }, 20));
    EXPECT_STREQ(platform::WindowCaption(), "Korvane");
}

// A grid player clicked is shown in the display car for 4000 ms; then the car of the local driver again.
TEST_F(MainRoad, AClickedGridPlayersCarIsShownForFourSeconds) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[2].name);  // the AI's car
    ASSERT_TRUE(h_.ClickText("3a_addaidrv"));
    ASSERT_TRUE(FramesUntil([&] { return gRace->playerCount == 2 && !AnyLocalCarNotReady(); }, 50));
    ASSERT_TRUE(FramesUntil([&] { return gRace->setupTimer == 0; }, 400)) << "the join's own selection time";
    Frame();
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_STREQ(SetupSceneCar()->code, CarModels[0].code) << "the local driver's car";
    const InterfaceControl* ai = nullptr;
    for (int i = 0; i < gInterfaceControls.count; ++i)
        if (gInterfaceControls.controls[i].callback == SelectGridPlayer && gInterfaceControls.controls[i].value.Int() == 1)
            ai = &gInterfaceControls.controls[i];
    ASSERT_NE(ai, nullptr);
    h_.Click(ai);
    Frame();
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_STREQ(SetupSceneCar()->code, CarModels[2].code) << "the clicked player's car";
    for (int i = 0; i < 3500 / FrameMs; ++i) Frame();
    EXPECT_STREQ(SetupSceneCar()->code, CarModels[2].code) << "still within the 4000 ms";
    for (int i = 0; i < 1000 / FrameMs; ++i) Frame();
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_STREQ(SetupSceneCar()->code, CarModels[0].code) << "back to the local driver's car";
}

// A kept grid whose local driver has a car that is none of the roster (the selected car of an older cfg.txt):
// the first car of the roster becomes the selected car and the local driver leaves the grid to join with it.
TEST_F(MainRoad, AnUnknownOwnCarGivesWayToTheFirstCar) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    h_.Key(27);  // the grid is kept as "cfg"
    ASSERT_TRUE(FramesUntil([&] { return OnEntry() && !EntryChild(); }, 20));
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", "Mystery Car");
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    auto localDrivers = [] {
        int n = 0;
        for (int i = 0; gRace && i < gRace->playerCount; ++i) n += gRace->slots[i].record.kind == LocalHuman;
        return n;
    };
    ASSERT_TRUE(FramesUntil([&] { return std::strcmp(gConfig.selectedCar, CarModels[0].name) == 0; }, 5))
        << "the unknown car stayed chosen";
    EXPECT_TRUE(FramesUntil([&] { return localDrivers() == 0; }, 10)) << "the local driver stayed on the grid";
}

// GO checks every AI driver against its knowledge of the track: a setup with other wings than the knowledge was
// made with is refused with the driver's name, and the race does not start; with "AI Use Ply Setup " the
// driver takes the player's setup and the fuel plan is said.
TEST_F(MainRoad, GoRefusesAnAiDriverWhoseSettingsDoNotMatchItsKnowledge) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    ASSERT_TRUE(h_.ClickText("3a_addaidrv"));
    ASSERT_TRUE(FramesUntil([&] { return gRace->playerCount == 2 && !AnyLocalCarNotReady(); }, 50));
    PlayerSlot& ai = gRace->slots[1];
    ASSERT_EQ(ai.record.kind, LocalAI);
    ai.carBlock.setup.rearWingAngle = uint8_t(ai.carBlock.setup.rearWingAngle + 3);
    ClearMessages();
    ASSERT_TRUE(FramesUntil([&] {
        const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
        return go && ScreenHarness::Enabled(go);
    }, 100));
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(MessageShown("ERROR : AI driver settings do not match -"));
    EXPECT_TRUE(MessageShown(ai.record.name));
    EXPECT_EQ(gSession, nullptr) << "the race started all the same";

    gConfig.aiUsePlySetup = 1;
    ClearMessages();
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    ASSERT_TRUE(FramesUntil([&] { return gSession != nullptr; }, 20)) << "the race never started";
    EXPECT_TRUE(MessageShown("lap fuel"));
    gConfig.aiUsePlySetup = 0;
}

// A guest that joined while its host races enters that race from its setup screen, on the host's track: the
// track is loaded first when another is, then the session starts with the cars as they stand.
TEST_F(MainRoad, AGuestEntersTheRaceItsHostRunsOnTheHostsTrack) {
    const std::string other = TrackGroups[1].name;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/wld/" + track_ + ".wld", bytes));
    ASSERT_TRUE(platform::AtomicWriteFile("data/wld/" + other + ".wld", bytes.data(), bytes.size()));
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    // The start information of a host racing on its other track.
    gNet->multiplayerMode = 1;
    gNet->hostFlag = 0;
    gGame.sessionPhase = 1;
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", other.c_str());
    ASSERT_TRUE(FramesUntil([&] { return gSession != nullptr; }, 400)) << "the guest never entered the race";
    ASSERT_NE(gWorldPtr, nullptr);
    EXPECT_STREQ(gWorldPtr->worldName, other.c_str()) << "the host's track was loaded first";
    EXPECT_EQ(gSession->hostScreen, static_cast<void*>(gScreens.setup));
    EXPECT_EQ(gGame.gameState, GameLive);
    EXPECT_EQ(gScreens.sessionKind, 1);
    EndSessionRequest();
    for (int i = 0; i < 5 && gSession; ++i) Frame();
    gNet->multiplayerMode = 0;
}

// The idle setup screen keeps its clocks small: when it moves the game clock back, a dedicated host console's
// repaint deadlines go back by as much.
TEST_F(MainRoad, TheClockRebaseTakesTheConsolesDeadlinesAlong) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    while (gMainLoop.gameTime < 60000) ASSERT_TRUE(StepFrame(h_, 1000));
    const uint32_t clock = gMainLoop.gameTime + 1000;  // the next frame's
    gConsole.lateDeadline = clock + 120;
    gConsole.earlyLimit = clock + 240;
    ASSERT_TRUE(StepFrame(h_, 1000));
    ASSERT_LT(gMainLoop.gameTime, clock) << "no rebase";
    const uint32_t back = clock - gMainLoop.gameTime;
    EXPECT_EQ(gConsole.lateDeadline, clock + 120 - back);
    EXPECT_EQ(gConsole.earlyLimit, clock + 240 - back);
    gConsole = HostConsoleState{};
}

// A machine so starved that every frame takes a second and every clock reading finds the load budget spent.
class StarvedClock final : public platform::Clock {
public:
    uint32_t Milliseconds() override { return now_ += 1000; }
    void Sleep(uint32_t ms) override { now_ += ms; }
    platform::DateTime LocalTime() override { return {}; }
    platform::DateTime UniversalTime() override { return {}; }

private:
    uint32_t now_ = 0;
};

// The setup screen's "Track" on a starved machine: one click on another group chooses it, OK sends it, and while
// the closed track screen waits for the host the idle setup screen rebases the game clock. The choice must
// survive, the new track load in a bounded number of frames, and GO start the race on it.
TEST_F(MainRoad, TrackChangeFromTheSetupScreenSurvivesAStarvedMachineAndAClockRebase) {
    const std::string other = TrackGroups[1].name;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/wld/" + track_ + ".wld", bytes));
    ASSERT_TRUE(platform::AtomicWriteFile("data/wld/" + other + ".wld", bytes.data(), bytes.size()));
    StartTitle();
    ASSERT_TRUE(WorldLoaded());
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    ASSERT_TRUE(h_.ClickText("3a_trackbtn"));
    Frame();
    TrackScreen* t = gScreens.track;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->group, 0) << "the screen opens on the current track";

    StarvedClock starved;
    platform::ScopedClock use(starved);
    auto slowFrame = [&] { return StepFrame(h_, 1000); };
    // Idle until 3.5 s before the rebase at 61 s of game time, so that it falls into the wait after the choice
    // went out: a frame to choose, one to confirm, one to send, then the wait.
    while (gMainLoop.gameTime < 56500) ASSERT_TRUE(slowFrame());
    ASSERT_TRUE(StepFrame(h_, int(57500 - gMainLoop.gameTime)));
    ASSERT_NE(h_.Find(other.c_str()), nullptr) << "the open screen keeps its controls";
    h_.Click(h_.Find(other.c_str()));
    EXPECT_EQ(t->group, 1);
    EXPECT_STREQ(t->choice.name, other.c_str());
    EXPECT_EQ(t->closePhase, 0) << "one click on another group only chooses it";
    EXPECT_TRUE(t->head.alive);
    ASSERT_TRUE(slowFrame());
    ASSERT_TRUE(h_.ClickText("3a_capitlok"));
    EXPECT_EQ(t->closePhase, 1);

    // The closed screen waits 1500 ms of game time; the clock goes back by a minute meanwhile.
    bool rebasedWhileWaiting = false;
    uint32_t before = gMainLoop.gameTime;
    int frames = 0;
    while (frames < 40 && !(WorldLoaded() && gScreens.track == nullptr && !gScreens.setup->head.child)) {
        const bool sent = gScreens.track && !gScreens.track->head.alive;
        ASSERT_TRUE(slowFrame());
        rebasedWhileWaiting = rebasedWhileWaiting || (sent && gMainLoop.gameTime < before);
        before = gMainLoop.gameTime;
        ++frames;
    }
    EXPECT_TRUE(rebasedWhileWaiting) << "the game clock was not rebased during the wait";
    ASSERT_EQ(gScreens.track, nullptr) << "the track screen never stopped waiting";
    ASSERT_TRUE(WorldLoaded()) << "the new track never finished loading";
    // Three frames to send, two of waiting, at most 21 load steps (which run under the waiting screen too).
    EXPECT_LE(frames, 3 + 2 + 21);
    EXPECT_STREQ(gWorldPtr->worldName, other.c_str());
    EXPECT_STREQ(gConfig.mapName, other.c_str());
    EXPECT_STREQ(gNet->settings.trackName, other.c_str());

    ASSERT_TRUE(FramesUntil([&] {
        const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
        return go && ScreenHarness::Enabled(go);
    }, 400)) << "GO was never offered";
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameLive && gSession; }, 200)) << "the race never started";
    EXPECT_STREQ(gWorldPtr->worldName, other.c_str());
}

// Single player is its own host: the setup screen's track choice goes to the race, which checks it and queues
// game packet 10, and the idle setup screen's frames apply it, so nothing changes in the frame that sends it. A
// second choice while a change is under way is refused with the race's notice.
std::vector<int> gAppliedTypes;
int (*gNextApply)(const uint8_t*, int, int) = nullptr;
int RecordApplied(const uint8_t* packet, int sender, int length) {
    gAppliedTypes.push_back(packet[0]);
    return gNextApply(packet, sender, length);
}

TEST_F(MainRoad, TheSetupScreensTrackChoiceComesRoundAsGamePacketTen) {
    const std::string other = TrackGroups[1].name;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/wld/" + track_ + ".wld", bytes));
    ASSERT_TRUE(platform::AtomicWriteFile("data/wld/" + other + ".wld", bytes.data(), bytes.size()));
    StartTitle();
    ASSERT_TRUE(WorldLoaded());
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    gAppliedTypes.clear();
    gNextApply = gNetServices.applyGamePacket;
    gNetServices.applyGamePacket = RecordApplied;

    ASSERT_TRUE(h_.ClickText("3a_trackbtn"));
    Frame();
    TrackScreen* t = gScreens.track;
    ASSERT_NE(t, nullptr);
    h_.Click(h_.Find(other.c_str()));
    ASSERT_EQ(t->group, 1);
    Frame();
    ASSERT_TRUE(h_.ClickText("3a_capitlok"));
    ASSERT_EQ(t->closePhase, 1);
    // The frame that sends the choice leaves the track as it was.
    for (int i = 0; i < 5 && gScreens.track && gScreens.track->head.alive; ++i) Frame();
    EXPECT_STREQ(gConfig.mapName, track_.c_str());
    ASSERT_TRUE(FramesUntil([&] { return std::strcmp(gConfig.mapName, other.c_str()) == 0; }, 10));
    EXPECT_NE(std::find(gAppliedTypes.begin(), gAppliedTypes.end(), 10), gAppliedTypes.end())
        << "the change came another way than game packet 10";

    ASSERT_TRUE(FramesUntil([&] { return WorldLoaded() && !IsTrackChangePending(); }, 400));
    EXPECT_STREQ(gWorldPtr->worldName, other.c_str());
    // The track screen is gone once the change is through: the setup screen is idle again.
    EXPECT_TRUE(FramesUntil([&] { return gScreens.track == nullptr; }, 100));

    // While a change is under way, another is refused with the race's notice and nothing travels.
    gNet->settings.trackChangeState = 1;
    gAppliedTypes.clear();
    TrackChoiceRecord back{};
    back.configuration = 1;
    std::snprintf(back.name, sizeof back.name, "%s", track_.c_str());
    SendImmediateToHost(reinterpret_cast<const uint8_t*>(&back), TrackChoiceSize);
    EXPECT_TRUE(MessageShown("Changing track"));
    gNet->settings.trackChangeState = 0;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(std::find(gAppliedTypes.begin(), gAppliedTypes.end(), 10), gAppliedTypes.end());
    EXPECT_STREQ(gConfig.mapName, other.c_str());
    gNetServices.applyGamePacket = gNextApply;
}

// The races of a player's bug report: the log (deb.log in the program folder) names the track loaded, the race
// started with its cars and laps, and its end with the number of results.
TEST_F(MainRoad, TheLogTellsTheTrackTheRaceAndItsEnd) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_NE(gScreens.setup, nullptr);
    RaceFromSetup();
    const std::string log = ReadText("deb.log");
    const std::string track = "Harrowvale " + std::string(HeadlessRace::OvalName);
    const std::string lines[] = {
        "Track loaded : " + track + " (configuration 1)",
        "Race started : " + track + ", " + std::to_string(1 + AiDrivers) + " cars, 1 lap",
        "Race ended : " + track + ", ",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(log.find("Race ended", at + 1), std::string::npos) << "one race, one end\n" << log;
}

// The command prompt of the entry screen plays the replay of the race just driven ("/spr temp_spr"), in step with
// the race as it was recorded, and a press on the replay bar's slider seeks; a replay that is not there is said so.
TEST_F(MainRoad, TheRaceJustDrivenPlaysBackFromTheCommandPrompt) {
    InstallReplays();
    InstallCommands();
    platform::CreateFolder("data/spr");  // start-up makes the data folders
    gConfig.sprAutoSave = 1;  // recorded, not saved: the recording stays data/spr/temp_spr.spr
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    RaceFromSetup();
    ASSERT_TRUE(platform::IsRegularFile("data/spr/temp_spr.spr"));
    ASSERT_TRUE(OnEntry());

    // The prompt opens at most once in 500 ms: each opening reads a clock moved on by a second.
    platform::FakeClock promptClock{1000000};
    auto typeCommand = [&](const char* line) {
        promptClock.Advance(1000);
        {
            platform::ScopedClock use(promptClock);
            h_.Key(191);  // the prompt opens with "/"
        }
        ASSERT_NE(EntryChild(), nullptr) << "no command prompt";
        h_.Type(line);
        h_.Key(13);
        Frame();
    };
    ClearMessages();
    typeCommand("spr not_there");
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(gSession, nullptr);
    EXPECT_TRUE(MessageShown("data/spr/not_there.spr")) << "the missing replay is named";

    static bool ended = false, outOfSync = false;
    ended = outOfSync = false;
    gRaceServices.trace = [](const char* stage) {
        if (std::strcmp(stage, "ReplayEnded") == 0 && !ended) {
            ended = true;
            outOfSync = SprReplayOutOfSync();
        }
    };
    typeCommand("spr temp_spr");
    ASSERT_TRUE(FramesUntil([&] { return gSession != nullptr; }, 20)) << "the replay did not start";
    EXPECT_EQ(gSession->hostScreen, static_cast<void*>(h_.top)) << "the entry screen hosts it";
    EXPECT_EQ(gGame.gameState, GameSprReplay);
    EXPECT_EQ(gReplayBrowser.rememberedKind, 0) << "the replay browser will select it next time";
    EXPECT_STREQ(gReplayBrowser.rememberedName, "temp_spr");
    ASSERT_NE(gRace, nullptr);
    EXPECT_EQ(gRace->playerCount, 1 + AiDrivers);
    // A press on the replay bar's slider seeks to the step under the pointer: the middle of the slider is the
    // middle of the replay.
    uint32_t first = 0, length = 0;
    ASSERT_TRUE(ReplayRange(first, length));
    ASSERT_GT(length, 100u);
    h_.MoveTo((-0.8f + gHud.replayBarRight - 0.2f) / 2, 0.975f);
    h_.Press(1, true, false);
    h_.Release(1);
    EXPECT_EQ(gGame.seekActive, 1);
    EXPECT_NEAR(double(gGame.seekTarget), double(first + length / 2), double(length) / 50);
    EXPECT_TRUE(FramesUntil([&] { return ended; }, 8000)) << "the replay never reached its end";
    EXPECT_FALSE(outOfSync);
    gRaceServices.trace = nullptr;
    h_.Key(27);
    Frame();
    ASSERT_TRUE(h_.ClickText("end race")) << "Esc opens the replay menu";
    EXPECT_TRUE(FramesUntil([&] { return OnEntry() && !gSession; }, 20)) << "the replay ends at the menu's end race";
    EXPECT_EQ(gRace, nullptr) << "the replay's race went with it";
}

// A replay's clock starts with it: the minutes the player spent on the menus since the last session are not
// played through at its first frame (they ran the replay to its end at once, and it restarted over and over).
TEST_F(MainRoad, TimeSpentOnTheMenusIsNotPlayedAtAReplaysFirstFrame) {
    InstallReplays();
    platform::CreateFolder("data/spr");
    gConfig.sprAutoSave = 1;  // recorded, not saved: the recording stays data/spr/temp_spr.spr
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    RaceFromSetup();
    ASSERT_TRUE(OnEntry());
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(StepFrame(h_, 1000));  // two minutes on the entry screen
    QueueEntryReplay(reinterpret_cast<EntryScreen*>(h_.top), "temp_spr", 0);
    ASSERT_TRUE(FramesUntil([] { return gSession != nullptr; }, 400)) << "the replay did not start";
    ASSERT_NE(gRace, nullptr);
    const uint32_t first = gRace->step;
    ASSERT_TRUE(Frame());
    ASSERT_NE(gRace, nullptr);
    EXPECT_LT(gRace->step - first, 10u) << "the first frame played the time spent on the menus";
}

// In a race the driver saves the replay recorded so far: 2 opens a text entry over the race for its name, Enter
// saves it under that name; T and "/" open the chat and command prompt over the race.
TEST_F(MainRoad, TheDriverSavesTheReplayUnderTheNameTypedInTheRace) {
    InstallReplays();
    InstallCommands();
    platform::CreateFolder("data/spr");
    gConfig.sprAutoSave = 1;
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    ASSERT_TRUE(FramesUntil([&] {
        const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
        return go && ScreenHarness::Enabled(go);
    }, 400));
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameLive && gSession; }, 200));
    Screen* host = &gScreens.setup->head;
    platform::FakeClock promptClock{1000000};  // the prompt opens at most once in 500 ms: a second apart here
    for (const int key : {int('T'), 191}) {
        promptClock.Advance(1000);
        {
            platform::ScopedClock use(promptClock);
            h_.Key(key);
        }
        Frame();
        ASSERT_NE(host->child, nullptr) << "key " << key << " opened no prompt over the race";
        h_.Key(27);
        ASSERT_TRUE(FramesUntil([&] { return host->child == nullptr; }, 10));
    }
    ASSERT_TRUE(FramesUntil([&] { return gSession->stepCount > 600; }, 400)) << "a short recording is not offered";
    h_.Key('2');
    Frame();
    ASSERT_NE(host->child, nullptr) << "2 opened no name entry";
    h_.Type("my_race");
    h_.Key(13);
    ASSERT_TRUE(FramesUntil([&] { return host->child == nullptr; }, 10));
    EXPECT_TRUE(platform::IsRegularFile("data/spr/my_race.spr"));
    EXPECT_NE(ReadText("deb.log").find("Replay saved : data/spr/my_race.spr"), std::string::npos);
}

// Asked to end during a race (the window closed, a terminal's signal), the program ends the race and closes every
// screen, as it does from the menus.
TEST_F(MainRoad, AnExitRequestDuringARaceClosesEveryScreen) {
    StartTitle();
    ASSERT_TRUE(h_.ClickText("3a_spselect"));
    Frame();
    ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));
    ASSERT_TRUE(FramesUntil([&] {
        const InterfaceControl* go = h_.Find("3a_capitlgo", KindSolidButton);
        return go && ScreenHarness::Enabled(go);
    }, 400));
    ASSERT_TRUE(h_.ClickText("3a_capitlgo", KindSolidButton));
    ASSERT_TRUE(FramesUntil([&] { return gGame.gameState == GameLive && gSession; }, 200));
    RequestExitHandler(0);
    EXPECT_TRUE(FramesUntil([&] { return h_.top == nullptr; }, 100)) << "a screen stayed open";
    EXPECT_EQ(gSession, nullptr);
    gMainWindow.exitState = ExitNone;
}

// A guest on the setup screen of a running multiplayer session, its host a socket of the test: whether the guest
// leaves by its own button, or the host goes away (with or without the guest's question open), the setup screen
// closes and the session ends; a guest that leaves tells its host so.
TEST_F(MainRoad, AGuestWithoutItsHostLeavesTheSetupScreen) {
    enum Way { LeaveButton, HostCloses, HostClosesUnderTheQuestion };
    for (Way way : {LeaveButton, HostCloses, HostClosesUnderTheQuestion}) {
        SCOPED_TRACE(way);
        StartTitle();
        ASSERT_TRUE(h_.ClickText("3a_spselect"));
        ASSERT_TRUE(FramesUntil([&] { return gRace && gRace->playerCount == 1 && !AnyLocalCarNotReady(); }, 200));

        const int listener = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 1, nullptr);
        ASSERT_GE(listener, 0);
        platform::SocketAddress bound;
        ASSERT_TRUE(platform::GetLocalAddress(listener, &bound));
        const int toHost = platform::ConnectTcp(platform::LoopbackAddress(), bound.port);
        ASSERT_GE(toHost, 0);
        int host = platform::AcceptConnection(listener, nullptr);
        platform::CloseSocket(listener);
        ASSERT_GE(host, 0);

        // The machine becomes a joined guest: the host is connection 0 and client 0, this driver connection 1.
        NetState& n = *gNet;
        n.hostFlag = 0;
        n.connections[1] = n.connections[0];
        n.connections[1].id = 7;
        n.connections[1].admin = 0;
        n.connections[0] = Connection{};
        n.connections[0].id = 0;
        std::snprintf(n.connections[0].name, sizeof n.connections[0].name, "Hoster");
        n.connectionCount = 2;
        n.ownIndex = 1;
        n.clients[0] = NetClient{};
        n.clients[0].socket = toHost;
        n.clients[0].active = 1;
        n.clients[0].sendBuffer.Init();
        n.clientCount = 1;
        n.clock.initTime = gMainLoop.gameTime;
        n.frameDelay = FrameDelayTicks;
        SetMultiplayerMode(true);
        Frame();
        ASSERT_NE(gScreens.setup, nullptr);
        ASSERT_NE(h_.Find("3a_leavebtn"), nullptr) << "a guest's back button leaves the host";

        if (way != HostCloses) {
            ASSERT_TRUE(h_.ClickText("3a_leavebtn"));
            Frame();
            ASSERT_NE(gScreens.setup->head.child, nullptr) << "leaving asks first";
            EXPECT_NE(h_.Find("3a_levonlin"), nullptr);
        }
        if (way != LeaveButton) {
            platform::CloseSocket(host);
            host = -1;
            for (int i = 0; i < 5; ++i) Frame();
        }
        if (way != HostCloses) {
            ASSERT_NE(gScreens.setup, nullptr) << "the question stays until it is answered";
            ASSERT_TRUE(h_.ClickText("yes"));
        }
        EXPECT_TRUE(FramesUntil([&] { return gScreens.setup == nullptr; }, 40)) << "the setup screen stayed";
        EXPECT_FALSE(gNet->multiplayerMode);
        EXPECT_TRUE(OnEntry());
        if (way == HostCloses) { EXPECT_TRUE(MessageShown("Lost connection to host")); }
        if (way == LeaveButton) {
            // The leave travels as an immediate message: length, kind 1, then [25][0][0][0].
            std::string got;
            char b[512];
            for (int i = 0; i < 100; ++i) {
                const int r = platform::ReceiveBytes(host, b, sizeof b);
                if (r > 0) got.append(b, size_t(r));
                if (r == 0) break;
            }
            EXPECT_NE(got.find(std::string("\x05\x01\x19\x00\x00\x00", 6)), std::string::npos);
            platform::CloseSocket(host);
        }
        CloseAllScreens(h_);
        FreeRace();
        ResetNetState();
    }
}

// The game folder the build wrote, seen through links from a folder of the test's own, whose data/spr is a real
// folder: the title writes its copy of the sample replay there.
class AttractReplay : public MainRoad {
protected:
    void SetUp() override {
        MainRoad::SetUp();
        if (HasFatalFailure()) return;
        const std::string game = KORVANE_GAME_FOLDER "/data";
        ASSERT_TRUE(platform::IsRegularFile(game + "/misc/title.spr")) << "the build records the sample replay";
        std::vector<std::string> names;
        ASSERT_TRUE(platform::ListFolder(game, names));
        const std::string data = linked_.Path() + "/data";
        platform::CreateFolder(data + "/spr");
        for (const std::string& name : names) {
            if (name != "spr") {
                ASSERT_EQ(0, symlink((game + "/" + name).c_str(), (data + "/" + name).c_str())) << name;
            }
        }
        folder_.reset();
        folder_ = std::make_unique<ScopedWorkingFolder>(linked_.Path());
        ASSERT_TRUE(folder_->Ok());
        InstallReplays();
    }

    bool Frame(int ms) { return StepFrame(h_, ms); }
    TitleScreen* Title() const { return TopTitle(h_); }

    TempDir linked_;
};

TEST_F(AttractReplay, TheSampleReplayPlaysAfterTheLogoAndEscEndsIt) {
    h_.Start(CreateTitleScreen(StartPlain));
    // The logo's 17 s pass in long frames; the replay itself runs in short ones.
    for (int i = 0; i < 400 && Title() && Title()->phase != PhasePlayReplay; ++i) Frame(Title()->phase >= PhaseShowLogo ? 250 : 25);
    ASSERT_NE(Title(), nullptr);
    ASSERT_EQ(Title()->phase, PhasePlayReplay) << "no attract replay";
    EXPECT_STREQ(Title()->chosenReplay, "temp");
    EXPECT_TRUE(platform::IsRegularFile("data/spr/temp.spr"));
    ASSERT_NE(gSession, nullptr);
    EXPECT_EQ(gSession->hostScreen, static_cast<void*>(h_.top));
    EXPECT_EQ(gGame.gameState, GameSprReplay);
    EXPECT_TRUE(IsSprPlaying());
    ASSERT_NE(gRace, nullptr);
    EXPECT_GE(gRace->playerCount, 2) << "the sample is a race of several AI drivers";

    // The recorded cars drive: once the lights are green, the leading car moves on.
    auto green = [] { return gWorldPtr && gWorldPtr->raceState == 4; };
    for (int i = 0; i < 1200 && gSession && !green(); ++i) Frame(10);
    ASSERT_TRUE(green()) << "the replay never reached the green light";
    ASSERT_TRUE(gRace->slots[0].car);
    const FixedVec3 start = gRace->slots[0].car->position;
    for (int i = 0; i < 150 && gSession; ++i) Frame(10);
    ASSERT_NE(gSession, nullptr);
    ASSERT_TRUE(gRace->slots[0].car);
    const FixedVec3 later = gRace->slots[0].car->position;
    const double moved = std::hypot(double(later.x - start.x), double(later.y - start.y)) / 65536.0;
    EXPECT_GT(moved, 5.0) << "m in 1.5 s after the start";
    EXPECT_FALSE(SprReplayOutOfSync());

    h_.Key(27);
    ASSERT_TRUE(FramesUntil([&] { return OnEntry(); }, 20)) << "Esc ends the replay and the title";
    EXPECT_EQ(gSession, nullptr);
    EXPECT_NE(gGame.gameState, GameSprReplay);
}

// The sample replay stays in step for as long as the title plays it, whatever the frames' lengths: a frame runs
// as many steps as its time asks for, one or many.
TEST_F(AttractReplay, TheSampleReplayStaysInStepUntilTheTitleEndsIt) {
    h_.Start(CreateTitleScreen(StartPlain));
    for (int i = 0; i < 400 && Title() && Title()->phase != PhasePlayReplay; ++i) Frame(Title()->phase >= PhaseShowLogo ? 250 : 25);
    ASSERT_NE(Title(), nullptr);
    ASSERT_EQ(Title()->phase, PhasePlayReplay);
    const int paces[] = {10, 30, 70, 150, 20};
    uint32_t furthest = 0;
    for (int f = 0; f < 5000 && Title() && gSession; ++f) {
        Frame(paces[f % 5]);
        if (gRace) furthest = std::max(furthest, gRace->step);
        ASSERT_FALSE(SprReplayOutOfSync()) << "at step " << furthest;
    }
    EXPECT_GT(furthest, uint32_t(TitleReplayMs / 10 - 200)) << "the title plays the replay for its whole time";
    EXPECT_TRUE(FramesUntil([&] { return OnEntry(); }, 20)) << "the title hands over to the entry screen";
}

// A replay the player opens from the entry screen: the build's sample replay copied into data/spr, changed as a
// test needs (its revision, its recorded length), and played with the entry screen hosting its session.
class EntryReplay : public AttractReplay {
protected:
    // Copies the sample as data/spr/sample.spr; byte changes are (offset, value) pairs.
    void WriteSample(std::initializer_list<std::pair<size_t, uint8_t>> changes = {}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile("data/misc/title.spr", bytes));
        ASSERT_GT(bytes.size(), 160u);
        for (const auto& [at, value] : changes) bytes[at] = value;
        ASSERT_TRUE(platform::AtomicWriteFile("data/spr/sample.spr", bytes.data(), bytes.size()));
    }
    uint32_t RecordedLength() const {
        std::vector<uint8_t> bytes;
        if (!platform::ReadWholeFile("data/misc/title.spr", bytes) || bytes.size() < 160) return 0;
        return uint32_t(bytes[156]) | uint32_t(bytes[157]) << 8 | uint32_t(bytes[158]) << 16 |
               uint32_t(bytes[159]) << 24;
    }
    // The entry screen opens the sample; the frames until its session runs (-1 when it never does), and whether
    // the length was shown being measured.
    int PlaySample(bool* measured = nullptr) {
        StartTitle();
        if (!OnEntry()) return -1;
        QueueEntryReplay(reinterpret_cast<EntryScreen*>(h_.top), "sample", 0);
        for (int i = 0; i < 400; ++i) {
            if (gSession) return i;
            if (measured && h_.Find("Calculating replay length")) *measured = true;
            if (!MainRoad::Frame()) return -1;
        }
        return -1;
    }
    // Esc opens the replay's menu; its "end race" ends the session.
    void EndReplay() {
        h_.Key(27);
        MainRoad::Frame();
        ASSERT_TRUE(h_.ClickText("end race"));
        ASSERT_TRUE(FramesUntil([&] { return !gSession; }, 20)) << "the replay never ended";
        MainRoad::Frame();
    }
};

// F3 in a replay doubles the game time: "Time x 2.000" is said and the frame loop's own game time runs the replay
// twice as fast; after the replay the time is normal again.
TEST_F(EntryReplay, TimeTimesTwoPlaysTheReplayAtDoubleSpeed) {
    WriteSample();
    ASSERT_GE(PlaySample(), 0) << "the sample replay did not start";
    h_.Key(KeyF3);
    ASSERT_TRUE(FramesUntil([] { return gMainLoop.speedFactor == 2.0f; }, 20)) << "F3 asked for no speed";
    EXPECT_TRUE(MessageShown("2.000"));

    // Real frames of 25 ms (24 measured and the one "Min Sleep "): 2.5 steps each at normal speed.
    platform::FakeClock clock{500000};
    platform::ScopedClock use(clock);
    gConfig.minSleep = 1;
    gConfig.gameLimitFps = 0;
    gMainLoop.lastFrameClock = clock.Milliseconds();
    const uint32_t before = gRace->step;
    constexpr int Frames = 40;
    for (int i = 0; i < Frames && gSession; ++i) {
        clock.Advance(24);
        AdvanceFrameTime();
        ASSERT_TRUE(h_.Frame());
    }
    ASSERT_NE(gRace, nullptr);
    EXPECT_NEAR(double(gRace->step - before), Frames * 25 * 2 / 10.0, 3.0) << "steps in a second of real time";
    EndReplay();
    EXPECT_EQ(gMainLoop.speedFactor, 1.0f) << "normal time after the replay";
}

// A replay whose recording length was never written is measured as a step of its own, with the text
// "Calculating replay length", before its session starts.
TEST_F(EntryReplay, AnUnknownLengthIsMeasuredAsAStepOfItsOwn) {
    const uint32_t length = RecordedLength();
    ASSERT_GT(length, 0u);
    WriteSample({{156, 0}, {157, 0}, {158, 0}, {159, 0}});
    bool measured = false;
    ASSERT_GE(PlaySample(&measured), 0);
    EXPECT_TRUE(measured) << "the entry screen showed no measuring";
    EXPECT_EQ(SprReplayLength(), length);
    EndReplay();
}

// A replay of older rules (revision 15) plays by them; when it ends, its World is thrown away and the current
// rules come back, so that the next race loads the track afresh.
TEST_F(EntryReplay, AReplayOfOlderRulesTakesItsWorldWithIt) {
    WriteSample({{8, 15}});
    ASSERT_GE(PlaySample(), 0);
    EXPECT_EQ(SimulationRevision, 15);
    EXPECT_EQ(gSolidObjectMask, 0x41) << "revision 15 keeps every solid surface";
    ASSERT_NE(gWorldPtr, nullptr);
    EndReplay();
    EXPECT_EQ(gWorldPtr, nullptr) << "the replay's World went with it";
    EXPECT_EQ(SimulationRevision, 16);
}

}  // namespace
