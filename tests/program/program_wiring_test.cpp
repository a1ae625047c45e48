// The player's typed lines and keys through the program's own wiring: with every subsystem installed as main.cpp
// installs it, a line typed at the command prompt runs as a command, the chat rate refuses a second prompt
// within 500 ms with one refusal sound, the function keys send their messages, an input method's composition
// reaches the entry line, Shift+N toggles the sound, the race's sounds are the interface's, Ctrl+S asks for a
// screenshot, Ctrl+Tab cycles the results display, Shift+F5 reloads the texts and with Ctrl steps through the
// languages, the live settings panel takes the race's arrow keys, the in-game menu's "Replay" and "Output lap
// data" reach the session, a help button opens its topic, the host's vote commands vote, the welcome file of the
// command line or the host's command is kept, and the entry screen runs the autoexec script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands/commands_install.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/translation_table.h"
#include "core/translations.h"
#include "graphics/screenshots.h"
#include "interface/dialogs.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/live_settings.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"
#include "net/net_state.h"
#include "net/welcome_text.h"
#include "platform/system/clock.h"
#include "platform/window/platform_window.h"
#include "platform/window/virtual_keys.h"
#include "program/startup.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "race/sound_services.h"
#include "scene/race_views.h"
#include "scene/screen_layout.h"
#include "vehicle/car.h"
#include "screens/close_screens.h"
#include "screens/entry_screen.h"
#include "screens/game_menu_screen.h"
#include "screens/help_screen.h"
#include "screens/screens_state.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

int KorvaneMain(int argc, char** argv);  // main.cpp's main (program_main.cpp)

namespace {

constexpr const char* HelpRowLabel = "Car and helmet skins :";

Screen* UpdatePlainScreen(Screen* screen) {
    if (!screen->alive) return nullptr;
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddTextRow(screen, HelpRowLabel, 0.0f, "compressed", "comp_full");
    return screen;
}

class ProgramWiring : public ::testing::Test {
protected:
    void SetUp() override {
        // The command interpreter's chat clock lives for the run: each test starts well past the last one's.
        static uint32_t runs = 0;
        clock_.Advance(100000 * ++runs);
        char name[] = "korvane";
        char* argv[] = {name, nullptr};
        ASSERT_EQ(KorvaneMain(1, argv), 0);
        // The harness keeps its own drawing sink and sound recorder (there is no graphics device here).
        gInterfaceDrawSink = &h_.sink;
        gInterfaceServices.playInterfaceSound = [this](int n) { h_.sounds.push_back(n); };
        InitScreen(&screen_, nullptr, UpdatePlainScreen, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&screen_);
        h_.Frame();
    }

    static bool Shown(const char* text) {
        for (const MessageLine& line : gMessages.lines)
            if (line.Used() && std::strstr(line.text, text)) return true;
        return false;
    }
    void TypeLine(const char* text) {
        h_.Type(text);
        h_.Key(13);
        h_.Frame();
    }

    TempDir dir_;
    ScopedWorkingFolder folder_{dir_.Path()};
    platform::FakeClock clock_{5000};
    platform::ScopedClock useClock_{clock_};
    ScreenHarness h_;
    Screen screen_;
};

TEST_F(ProgramWiring, ALineTypedAtThePromptRunsAsACommandAtMostOnceIn500Ms) {
    h_.Key('T');
    ASSERT_EQ(screen_.child, &gDialogs.textEntry.head);
    TypeLine("/echo hello");
    EXPECT_EQ(screen_.child, nullptr);
    EXPECT_TRUE(Shown("hello"));
    // Again within 500 ms: refused, with the refusal sound once; after 500 ms the prompt opens with "/".
    clock_.Advance(400);
    h_.Key(191);
    EXPECT_EQ(screen_.child, nullptr);
    EXPECT_EQ(h_.sounds, std::vector<int>{3});
    clock_.Advance(200);
    h_.Key(191);
    ASSERT_EQ(screen_.child, &gDialogs.textEntry.head);
    EXPECT_STREQ(gEntry.text, "/");
}

// A line that is not a command is chat: the player's own connection speaks it, and the message list shows it
// under the connection's name (a line from a connection the list does not know is dropped).
TEST_F(ProgramWiring, AChatLineShowsUnderTheOwnConnectionsName) {
    std::snprintf(gNet->connections[gNet->ownIndex].name, sizeof gNet->connections[0].name, "Tester");
    h_.Key('T');
    ASSERT_EQ(screen_.child, &gDialogs.textEntry.head);
    TypeLine("good race");
    EXPECT_TRUE(Shown("good race"));
    EXPECT_TRUE(Shown("Tester"));
}

TEST_F(ProgramWiring, FunctionKeysSendTheirMessagesAlsoThroughTheOpenPrompt) {
    std::snprintf(gKeyMessages[2], KeyMessageSize, "/echo from F3");
    std::snprintf(gKeyMessages[8 + 1], KeyMessageSize, "/echo from Ctrl+F2");
    KeyDownHandler(vk::F1 + 2);
    KeyUpHandler(vk::F1 + 2);
    EXPECT_TRUE(Shown("from F3"));
    SimulateKeyPress(1, 0, 0, vk::F1 + 1);
    EXPECT_TRUE(Shown("from Ctrl+F2"));
    std::snprintf(gKeyMessages[20 + 11], KeyMessageSize, "/echo from Alt+F12");
    SimulateKeyPress(0, 0, 1, vk::F1 + 11);
    EXPECT_TRUE(Shown("from Alt+F12"));
    // With the prompt open the message goes through the prompt's line, which it sends at once.
    clock_.Advance(600);
    h_.Key('T');
    ASSERT_EQ(screen_.child, &gDialogs.textEntry.head);
    ResetMessageList();
    KeyDownHandler(vk::F1 + 2);
    KeyUpHandler(vk::F1 + 2);
    h_.Frame();
    EXPECT_TRUE(Shown("from F3"));
    EXPECT_EQ(screen_.child, nullptr);
}

// An input method's composition (the window's text-editing event) reaches the open entry line, where the text
// drawing puts it at the cursor (its drawing is the interface's own test); a finished composition leaves it again.
// SDL offers no candidate lists, so none are drawn.
TEST_F(ProgramWiring, AnInputMethodsCompositionReachesTheEntryLine) {
    h_.Key('T');
    ASSERT_EQ(screen_.child, &gDialogs.textEntry.head);
    h_.Type("ab");
    platform::PlatformEvent editing;
    editing.type = platform::PlatformEventType::TextEditing;
    std::snprintf(editing.text, sizeof editing.text, "%s", "xyz");
    editing.cursor = 2;
    DispatchPlatformEvent(editing);
    h_.Frame();
    ASSERT_NE(gText.composition, nullptr);
    EXPECT_STREQ(gText.composition, "xyz");
    EXPECT_EQ(gText.compositionCursor, 2);
    EXPECT_STREQ(gEntry.text, "ab") << "a composition is not typed text until the input method commits it";
    editing.text[0] = 0;
    editing.cursor = 0;
    DispatchPlatformEvent(editing);
    h_.Frame();
    EXPECT_EQ(gText.composition, nullptr);
    EXPECT_STREQ(gEntry.text, "ab");
}

// Shift+N on a screen turns the sound on and off again, each time with its notice; N alone goes to the race.
TEST_F(ProgramWiring, ShiftNTogglesTheSound) {
    ASSERT_FALSE(Sound().SoundOn());
    gMainWindow.shiftHeld = 1;
    h_.Key('N');
    const bool on = Sound().SoundOn();
    EXPECT_TRUE(Shown(on ? "Sound - On" : "Sound - Off"));
    h_.Key('N');
    EXPECT_FALSE(Sound().SoundOn());
    EXPECT_TRUE(Shown("Sound - Off"));
    gMainWindow.shiftHeld = 0;
    EXPECT_TRUE(on) << "the dummy audio device opens";
}

// The race's sounds (the results confirmed, a refused key) are the interface's sounds.
TEST_F(ProgramWiring, TheRacesSoundsAreTheInterfacesSounds) {
    RaceSound(2);
    RaceSound(3);
    EXPECT_EQ(h_.sounds, (std::vector<int>{2, 3}));
}

TEST_F(ProgramWiring, CtrlSAsksForAScreenshotAndCtrlTabCyclesTheResultsDisplay) {
    gScreenshot.requested = false;
    SimulateKeyPress(1, 0, 0, 'S');
    EXPECT_TRUE(gScreenshot.requested);
    gHud.resultsListMode = 1;  // auto
    for (int expected : {2, 0, 1}) {
        SimulateKeyPress(1, 0, 0, vk::Tab);
        EXPECT_EQ(gHud.resultsListMode, expected);
    }
}

TEST_F(ProgramWiring, AHelpButtonOpensItsTopicUnderTheRowsLabel) {
    const InterfaceControl* help = h_.FindByValue(KindHelp, reinterpret_cast<intptr_t>(HelpRowLabel));
    ASSERT_NE(help, nullptr);
    h_.Click(help);
    ASSERT_NE(gScreens.help, nullptr);
    EXPECT_EQ(screen_.child, &gScreens.help->head);
    EXPECT_STREQ(gScreens.help->title, HelpRowLabel);
}

// F11 shows the live settings panel; the race's arrow keys then change the local car's brake balance there.
// Shift+C asks for the controllers to be started again.
TEST_F(ProgramWiring, TheLiveSettingsPanelTakesTheRacesArrowKeysAndShiftCTheControllers) {
    Race& race = *CreateRace();
    race.playerCount = 1;
    race.slots[0].car = std::make_unique<Car>();
    Car* car = race.slots[0].car.get();
    car->definitionFlags = LiveBrakeBalanceFlag;
    car->ownSetup.brakeBalance = 50;
    gSession = new GameSession();
    gSession->localCar = gSession->viewedCar = car;
    gGame.gameState = GameLive;
    KeyDownHandler(vk::F1 + 10);
    KeyUpHandler(vk::F1 + 10);
    EXPECT_EQ(gHud.panelMode, 3);
    gCarPanels.selectedRow = 0;
    GameSessionKey(*gSession, KeyArrowRight);
    EXPECT_EQ(car->ownSetup.brakeBalance, 51);
    gHud.panelMode = 0;  // no panel: the arrow keys leave the setup alone
    GameSessionKey(*gSession, KeyArrowRight);
    EXPECT_EQ(car->ownSetup.brakeBalance, 51);
    // Shift+C in the race asks the main loop for the controllers again.
    gMainLoop.controllerRestartRequest = false;
    gMainWindow.shiftHeld = 1;
    GameSessionKey(*gSession, 'C');
    gMainWindow.shiftHeld = 0;
    EXPECT_TRUE(gMainLoop.controllerRestartRequest);
    ResetSessionGlobals();
    FreeRace();
}

// The commands /view and /fov take the way of the view keys and the zoom: a host's rule of the cockpit view holds
// for the own car, the car tells how it is seen, and a new field of view is said and kept within its limits.
TEST_F(ProgramWiring, ViewAndFovCommandsGoThroughTheViewRules) {
    Race& race = *CreateRace();
    for (int i = 0; i < 2; ++i) {
        PlayerRecord record{};
        std::snprintf(record.name, 24, "P%d", i + 1);
        record.playerId = uint8_t(i + 1);
        record.kind = i == 0 ? LocalHuman : RemoteHuman;
        ASSERT_GE(AddPlayerSlot(race, record), 0);
        race.slots[i].car = std::make_unique<Car>();
    }
    gSession = new GameSession();
    gSession->hostScreen = &screen_;
    gSession->localCar = gSession->viewedCar = race.slots[0].car.get();
    gGame.gameState = GameLive;
    gGame.viewType = ViewTv;
    gNet->hostOptionFlags = HostForcesCockpit;

    ExecuteCommandLine("/view fol", false, CommandSource::LocalUser);
    EXPECT_EQ(gGame.viewType, ViewDriver) << "the host forces the cockpit view of the own car";
    EXPECT_EQ(gRaceView.viewReportCountdown, 250) << "the car reports the view it is seen in";
    gRaceView.viewReportCountdown = 0;
    gSession->viewedCar = race.slots[1].car.get();
    ExecuteCommandLine("/view fol", false, CommandSource::LocalUser);
    EXPECT_EQ(gGame.viewType, ViewFollow) << "another driver's car may be followed";
    gNet->hostOptionFlags = 0;

    ResetMessageList();
    ExecuteCommandLine("/fov 75", false, CommandSource::LocalUser);
    EXPECT_FLOAT_EQ(*GetFovLimits(nullptr, nullptr, nullptr), 75.0f);
    EXPECT_TRUE(Shown("FOV 75")) << "the new field of view is said";
    ExecuteCommandLine("/fov 500", false, CommandSource::LocalUser);
    float low = 0, high = 0;
    const float kept = *GetFovLimits(&low, &high, nullptr);
    EXPECT_FLOAT_EQ(kept, high) << "a field of view beyond the limit stops at it";
    ResetSessionGlobals();
    ResetRaceViews();
    FreeRace();
}

// The in-game menu's "Replay" reaches the session (a race that was not recorded says so) and the instant
// replay's "Output lap data" asks for the lap data file's name.
TEST_F(ProgramWiring, TheInGameMenusReplayAndLapDataLinesReachTheSession) {
    CreateRace();
    gSession = new GameSession();
    gSession->hostScreen = &screen_;
    gGame.gameState = GameLive;
    const struct {
        int mode;
        const char* line;
    } lines[] = {{MenuLiveRace, "Replay"}, {MenuInstantReplay, "Output lap data"}};
    for (const auto& l : lines) {
        SetChildScreen(&screen_, CreateGameMenuScreen(&screen_, l.mode));
        h_.Frame();
        ASSERT_TRUE(h_.ClickText(l.line)) << l.line;
        h_.Frames(2);
        EXPECT_EQ(screen_.child, nullptr) << l.line;
    }
    EXPECT_TRUE(Shown("Replay was not being recorded"));
    EXPECT_EQ(gSession->textEntryPending, 1);
    ResetSessionGlobals();
    FreeRace();
}

// Shift+F5 reloads the texts; with Ctrl the next language of the list comes in, and after the last one English.
TEST_F(ProgramWiring, CtrlShiftF5StepsThroughTheLanguages) {
    dir_.Write("data/language/English.txt", "");
    dir_.Write("data/language/Deutsch.txt", "tx_langname Deutsch\n");
    dir_.Write("data/language/help.txt", "\\agreement\n");
    auto languageTitle = [] {
        for (int r = 0; r < kTranslationRowCount; ++r)
            if (std::strcmp(kTranslationRows[r].key, "tx_langname") == 0) return std::string(GetText(TextId(r)));
        return std::string();
    };
    const int shiftF5 = vk::F1 + 4;
    std::vector<std::string> seen;
    for (int press = 0; press < 3; ++press) {
        SimulateKeyPress(1, 1, 0, shiftF5);
        seen.push_back(std::string(gConfig.language) + "/" + languageTitle());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Deutsch/Deutsch", "/English", "Deutsch/Deutsch"}));
    SimulateKeyPress(0, 1, 0, shiftF5);  // without Ctrl: the same language again
    EXPECT_STREQ(gConfig.language, "Deutsch");
    EXPECT_EQ(languageTitle(), "Deutsch");
}

// The host's vote commands need no network: in single player they are the race's own race control packets
// (game packet 17: 1 restart, 2 qualify, 0 end), queued for the next frame like a host's.
TEST_F(ProgramWiring, TheHostsVoteCommandsAreTheRacesVotes) {
    ASSERT_NE(gNet, nullptr);
    gNet->bundle[0] = EmptyBundleLength;
    for (const char* line : {"/restart", "/qualify", "/end"}) ExecuteCommandLine(line, false, CommandSource::LocalUser);
    std::vector<std::vector<int>> queued;
    for (int at = EmptyBundleLength; at < gNet->bundle[0]; at += gNet->bundle[at] + 1)
        queued.push_back(std::vector<int>(gNet->bundle + at + 1, gNet->bundle + at + 1 + gNet->bundle[at]));
    EXPECT_EQ(queued, (std::vector<std::vector<int>>{{17, 1, 0, 0}, {17, 2, 0, 0}, {17, 0, 0, 0}}));
    gNet->bundle[0] = EmptyBundleLength;
}

// The welcome text kept for joining guests comes from /welcome= on the command line and from the host's
// "welcome" command; a name with a folder is refused.
TEST_F(ProgramWiring, TheWelcomeFileOfTheCommandLineOrTheHostsCommandIsKept) {
    dir_.Write("first.txt", "From the command line");
    ASSERT_TRUE(ApplyCommandLine("/host=A/welcome=first.txt")) << gCommandLine.errorText;
    EXPECT_STREQ(gWelcome.text, "From the command line");
    ResetCommandLine();
    ResetHostOptions();
    dir_.Write("welcome.txt", "Hello guests\nBe fair");
    ExecuteCommandLine("/welcome welcome.txt", false, CommandSource::LocalUser);
    EXPECT_STREQ(gWelcome.text, "Hello guests\nBe fair");
    dir_.Write("data/other.txt", "elsewhere");
    ExecuteCommandLine("/welcome data/other.txt", false, CommandSource::LocalUser);
    EXPECT_STREQ(gWelcome.text, "Hello guests\nBe fair");
}

TEST_F(ProgramWiring, TheEntryScreenRunsTheAutoexecScript) {
    dir_.Write("data/script/autoexec.qzt", "// started with the entry screen\r\necho autoexec ran\r\n");
    ResetMessageList();
    Screen* entry = CreateEntryScreen(nullptr);
    EXPECT_TRUE(Shown("autoexec ran"));
    EXPECT_FALSE(Shown("started with"));
    entry->alive = 0;
    h_.Start(entry);
    h_.Frames(3);
    CloseAllScreens(h_);  // the entry screen's closing opened the credits
}

}  // namespace
