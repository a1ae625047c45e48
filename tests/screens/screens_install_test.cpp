// What installing the screens gives the program: start-up gets its title screen, the instance hand-off asks the
// entry screen, the game session's Esc opens the in-game menu over its host, the window's mode requests wait for
// the end of the frame, and closing the window on a live host disconnects the guests first.
#include <gtest/gtest.h>

#include <cstring>

#include "close_screens.h"
#include "commands/host_commands.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/window_wiring.h"
#include "interface/message_list.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/session_keys.h"
#include "screens/entry_screen.h"
#include "screens/first_start_wizard.h"
#include "screens/game_menu_screen.h"
#include "screens/options_screen.h"
#include "screens/screens_install.h"
#include "screens/screens_subsystem.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/title_screen.h"
#include "support/screen_harness.h"

namespace {

// Compares whole lines: a message counts as shown only when its full text matches, and only the
// first gMessages.count entries are looked at.
bool MessageShown(const char* text) {
    for (int i = 0; i < gMessages.count; ++i)
        if (std::strcmp(gMessages.lines[i].text, text) == 0) return true;
    return false;
}

// Each test gets freshly reset globals with the screens installed on top. What a test leaves in
// those globals outlives the fixture object, so TearDown has to clear it by hand.
class ScreensInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come before InstallScreens, so they cannot wipe anything the install puts in
        // place.
        ResetNetState();
        ResetSessionGlobals();
        ResetScreensState();
        InstallScreens();
    }
    void TearDown() override {
        // Screens are closed first, while the session and the global state they may use still
        // exist. Deleting gSession is harmless in the tests that never make one, and nulling it
        // keeps the next test from seeing a freed session.
        CloseAllScreens(h_);
        delete gSession;
        gSession = nullptr;
        InstallScreensSubsystem(nullptr);
        gHandOffServices = HandOffServices{};
        ResetSessionGlobals();
        ResetScreensState();
        ResetNetState();
    }
    ScreenHarness h_;
};

TEST_F(ScreensInstall, StartUpGetsTheTitleScreen) {
    Screen* title = Screens().CreateTitleScreen(StartPlain);
    ASSERT_NE(title, nullptr);
    // The update function tells which kind of screen was made; the tests below identify screens
    // the same way.
    EXPECT_EQ(title->update, TitleScreenUpdate);
    // Starting the screen hands it to the harness, so CloseAllScreens in TearDown ends it.
    h_.Start(title);
}

TEST_F(ScreensInstall, TheHandOffAsksWhetherTheEntryScreenIsIdle) {
    ASSERT_TRUE(gHandOffServices.canAcceptOpenRequest);
    EXPECT_FALSE(gHandOffServices.canAcceptOpenRequest()) << "no entry screen yet";
    h_.Start(CreateEntryScreen(nullptr));
    h_.Frame();
    EXPECT_TRUE(gHandOffServices.canAcceptOpenRequest());
    h_.Key(27);  // the exit question is a child: busy
    h_.Frame();
    EXPECT_FALSE(gHandOffServices.canAcceptOpenRequest());
}

TEST_F(ScreensInstall, EscInTheSessionOpensTheMenuOverItsHost) {
    h_.Start(CreateEntryScreen(nullptr));
    h_.Frame();
    // The session is built by hand with only its host screen set, which is what the menu needs to
    // find its parent. TearDown deletes it.
    gSession = new GameSession();
    gSession->hostScreen = h_.top;
    ASSERT_TRUE(gSessionKeys.openGameMenu);
    gSessionKeys.openGameMenu(MenuLiveRace);
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, UpdateGameMenu);
    EXPECT_EQ(h_.Focus(), h_.top->child);
    EXPECT_EQ(gMessages.layer, 1);
}

TEST_F(ScreensInstall, TheOptionsScreenOpensFromTheMenusAndTheSession) {
    h_.Start(CreateEntryScreen(nullptr));
    h_.Frame();
    // gConfig.options chooses the page the options screen opens on. It is set before the click,
    // and gOptions.pageShown is checked after one more frame.
    gConfig.options = PageGraphics;
    ASSERT_TRUE(h_.ClickText("3a_opselect"));
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, OptionsScreenUpdate);
    h_.Frame();
    EXPECT_EQ(gOptions.pageShown, PageGraphics);
    CloseAllScreens(h_);
    EXPECT_EQ(gOptions.pageShown, 0);

    // The game session's Shift+O opens it over the session's host; the in-game menu's line makes one too.
    h_.Start(CreateEntryScreen(nullptr));
    h_.Frame();
    gSession = new GameSession();
    gSession->hostScreen = h_.top;
    ASSERT_TRUE(gSessionKeys.openOptions);
    gSessionKeys.openOptions();
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, OptionsScreenUpdate);
    ASSERT_TRUE(gGameMenuServices.createOptionsScreen);
    Screen* fromMenu = gGameMenuServices.createOptionsScreen(h_.top);
    ASSERT_NE(fromMenu, nullptr);
    EXPECT_EQ(fromMenu->update, OptionsScreenUpdate);
    // This screen was made directly and not started in the harness, so the test ends it itself:
    // alive goes to 0 first, then one update call lets the screen finish. The pointer must not be
    // used afterwards.
    fromMenu->alive = 0;
    fromMenu->update(fromMenu);

    // The setup screen's "Driver" opens it on the driver page.
    ASSERT_TRUE(gSetupServices.createOptionsScreen);
    Screen* driver = gSetupServices.createOptionsScreen(h_.top, PageDriver);
    // The page argument lands in gConfig.options, the field set by hand to PageGraphics at the
    // start of this test.
    EXPECT_EQ(gConfig.options, PageDriver);
    driver->alive = 0;
    driver->update(driver);
}

TEST_F(ScreensInstall, TheWizardGetsTheDriverAndControlsPagesInWizardMode) {
    ASSERT_TRUE(gWizardServices.createDriverPage);
    ASSERT_TRUE(gWizardServices.createControlsPage);
    h_.Start(CreateFirstStartWizard(nullptr));
    h_.Frame();
    Screen* page = h_.top->child;
    ASSERT_NE(page, nullptr);
    EXPECT_NE(h_.Find("3a_wlcm_qzt"), nullptr) << "the driver page titled for the first start";
    // The key goes straight to the page's own handler, so the result does not depend on which
    // screen has the focus.
    page->key(page, 27);  // the wizard's driver page ignores keys
    h_.Frame();
    ASSERT_NE(h_.top, nullptr);
    EXPECT_EQ(h_.top->child, page);
    EXPECT_EQ(page->alive, 1);
    Screen* controls = gWizardServices.createControlsPage(nullptr);
    // The cast relies on the Screen being the first part of ControlsPage.
    EXPECT_EQ(reinterpret_cast<ControlsPage*>(controls)->wizard, 1);
    controls->alive = 0;
    controls->update(controls);
}

// This test does not use the fixture, so it resets the main loop and the window services itself,
// before and after.
TEST(WindowModeHooks, RequestsWaitForTheEndOfTheFrame) {
    ResetMainLoop();
    ResetWindowServices();
    InstallWindowModeHooks();
    gConfig.fullScreenModeIndex = 2;
    gConfig.presetModeIndex[1] = 7;
    // The three calls only leave marks in gMainLoop: the mode number 5 and two flags. They do not
    // cancel each other, so all three are still pending when checked.
    gWindowServices.requestFullScreen(5);
    gWindowServices.requestWindow();
    gWindowServices.requestResize();
    EXPECT_EQ(gMainLoop.fullScreenRequest, 5);
    EXPECT_TRUE(gMainLoop.windowRequest);
    EXPECT_TRUE(gMainLoop.resizeRequest);
    EXPECT_EQ(gWindowServices.fullScreenModeIndex(), 2);
    // Presets are numbered from 1 and the array from 0: asking for 2 reads presetModeIndex[1], the
    // 7 set above. Asking for 5 gives -1 instead of a mode.
    EXPECT_EQ(gWindowServices.presetModeIndex(2), 7);
    EXPECT_EQ(gWindowServices.presetModeIndex(5), -1);
    ResetWindowServices();
    ResetMainLoop();
}

TEST_F(ScreensInstall, ClosingTheWindowOnALiveHostDisconnectsTheGuestsFirst) {
    // These two fields make the program a live host. The exit request then does not finish at once
    // but leaves a state to be completed after the disconnect.
    gNet->multiplayerMode = 1;
    gNet->hostFlag = 1;
    RequestExitHandler(0);
    EXPECT_EQ(gMainWindow.exitState, ExitAfterDisconnect);
    EXPECT_EQ(gScreens.hostRestart, RestartSessionEnded);
    // The fixture does not reset gMainWindow, so the pending exit is cleared here.
    ResetMainWindow();
}

// The host's "reinit" in a live session hands the restart to the entry screen: it disconnects every guest,
// announces the restart and three seconds later opens the multiplayer screen to host again.
TEST_F(ScreensInstall, TheHostsReinitDisconnectsTheGuestsAndHostsAgainThreeSecondsLater) {
    // Static so that the lambda below can count without a capture; set to 0 on each run because a
    // static keeps its value when the test is repeated.
    static int opened;
    opened = 0;
    h_.Start(CreateEntryScreen(nullptr));
    h_.Frame();
    gEntryServices.createMultiplayerScreen = [](Screen*) -> Screen* {
        ++opened;
        return nullptr;
    };
    ClearMessages();
    ResetMultiplayerState(3, 0);
    // Connections 1 and 2 play the guests; once they are gone, connectionCount is down to 1.
    gNet->connections[1].id = 1;
    gNet->connections[2].id = 2;
    gNet->multiplayerMode = 1;
    gNet->hostFlag = 1;
    int report = 0;
    char result[HostResultSize] = {};
    ASSERT_EQ(ExecuteHostCommand("/reinit", 0, report, result), HostDone) << result;
    // The command itself only records the restart; the disconnecting and the countdown happen in
    // the frames that follow.
    EXPECT_EQ(gScreens.hostRestart, RestartAfterDisconnect);
    StepFrame(h_, 25);
    EXPECT_EQ(gNet->connectionCount, 1) << "every guest is gone";
    EXPECT_TRUE(MessageShown("Host will restart in 3 seconds"));
    // Starts at 1 because the step above already ran one frame. At 25 ms a frame, three seconds
    // are 120 frames; the tolerance of 50 ms allows 118 to 122, and the limit of 200 frames ends
    // the loop if nothing opens.
    int frames = 1;
    for (; frames < 200 && opened == 0; ++frames) StepFrame(h_, 25);
    EXPECT_EQ(opened, 1);
    EXPECT_NEAR(frames * 25, 3000, 50);
    EXPECT_EQ(gMainLoop.startMode, StartHost);
    gEntryServices.createMultiplayerScreen = nullptr;
    ResetMainLoop();
}

}  // namespace
