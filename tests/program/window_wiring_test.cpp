// Start-up through the real window services: the real window under the offscreen video driver, its pump, and
// the shut-down that removes it again. The other subsystems are the recording fakes.
#include "core/window_wiring.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "core/translations.h"
#include "core/window_subsystem.h"
#include "platform/system/clock.h"
#include "platform/system/instance_socket.h"
#include "platform/system/locale.h"
#include "platform/system/message_box.h"
#include "platform/window/platform_window.h"
#include "program/startup.h"
#include "recording_services.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Adds the window, hand-off, open request and wiring state to the start-up globals, since these
// tests use the real window code.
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
    ResetMainWindow();
    ResetWindowServices();
    ResetHandOff();
    ResetOpenRequest();
    ResetWindowWiring();
}

// The fakes are members and so are installed before the constructor body runs; the body then puts
// the real window services over the fake ones.
class WiredStartup : public ::testing::Test {
protected:
    WiredStartup() : folder_(MakeGame(dir_)) {
        ResetProgramState();
        platform::SetUserLanguageOverride(platform::EnglishUnitedStates);
        // Gives the test its own folder for instance sockets, so that it neither finds a copy of
        // the program running on the machine nor is found by one.
        platform::SetHandOffFolderOverride(sockets_.Path().c_str());
        InstallWindowSubsystem();  // over the fake window services
    }
    // Destroys the window here because a test that stops at a failed assertion never reaches
    // RunShutdown. The folder override is removed while sockets_ still exists.
    ~WiredStartup() override {
        platform::DestroyPlatformWindow();
        ResetProgramState();
        platform::SetHandOffFolderOverride(nullptr);
        platform::ClearUserLanguageOverride();
    }

    static const std::string& MakeGame(const TempDir& dir) {
        fakes::WriteGameContent(dir.Path());
        return dir.Path();
    }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    TempDir sockets_;
    platform::FakeClock clock_{5000};
    platform::ScopedClock useClock_{clock_};
    platform::RecordingMessageBoxes boxes_;
    platform::ScopedMessageBoxes useBoxes_{boxes_};
    fakes::InstalledFakes fakes_;
};

TEST_F(WiredStartup, GraphicsStartCreatesTheRealWindowAndShutDownRemovesIt) {
    ASSERT_TRUE(folder_.Ok());
    // Start-up and shutdown are called separately, without the frame loop, so that the live window
    // can be examined between them.
    ASSERT_EQ(RunStartup(""), StartupResult::Started);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_TRUE(gMainLoop.windowCreated);
    EXPECT_TRUE(platform::HasPlatformWindow());
    EXPECT_GT(gMainLoop.desktopWidth, 0);
    EXPECT_TRUE(gHandOff.listener.IsOpen());  // later instances can find this one

    // The system's quit request reaches the frame loop through the wired pump.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL returns 1 when the event was queued, 0 when it was filtered out and a negative number on
    // an error.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // Queuing alone changes nothing; the flag is set once the pump has taken the event.
    EXPECT_EQ(gMainLoop.quitFlag, 0);
    gWindowSubsystem.pumpMessages();
    EXPECT_EQ(gMainLoop.quitFlag, 1);

    // Copied before the shutdown, because the listener is closed by the time the path is needed.
    const std::string socket = gHandOff.listener.Path();
    EXPECT_EQ(RunShutdown(), 0);
    EXPECT_FALSE(platform::HasPlatformWindow());
    EXPECT_FALSE(gHandOff.listener.IsOpen());
    // A nonzero result means that the socket file is gone, not merely closed.
    EXPECT_NE(access(socket.c_str(), F_OK), 0);
}

TEST_F(WiredStartup, RequestExitGoesThroughTheWindowsExitHandler) {
    ASSERT_TRUE(folder_.Ok());
    // No start-up is run here: the two hooks are enough to make RequestExit take the host's path.
    gWindowServices.liveHost = [] { return true; };
    int disconnects = 0;
    gWindowServices.disconnectGuests = [&disconnects] { ++disconnects; };
    RequestExit(3);
    EXPECT_EQ(gMainLoop.exitCode, 3);
    EXPECT_EQ(gMainWindow.exitState, ExitAfterDisconnect);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(gMainLoop.quitFlag, 0);  // the host says goodbye to its guests first
}

TEST_F(WiredStartup, WindowThatCannotBeMadeStopsWithItsOwnMessage) {
    ASSERT_TRUE(folder_.Ok());
    // SDL picks its video driver when the video subsystem is initialised, so an earlier window and
    // subsystem must go first for the bad name to take effect. The override priority makes the
    // hint win over the environment variable.
    platform::DestroyPlatformWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
    const int code = RunProgram("");
    // Reset before the checks, so that a failed assertion cannot leave the bad driver name for
    // later tests.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Could not create window");
    EXPECT_FALSE(platform::HasPlatformWindow());
}

}  // namespace
