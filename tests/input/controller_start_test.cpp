/*
 * Checks the start, stop and restart of controllers and head tracking against a fake input
 * subsystem that writes down each call it gets. A test sets the results the fake returns, runs the
 * start functions, then compares the recorded calls, the text of the startup log and the state in
 * the startup services. The log is a real file, so each test runs inside a temporary working
 * folder. The startup services carry state from one call to the next, which is why repeated calls
 * in a test behave differently and why the fixture resets them.
 */
#include "input/controller_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "input/input_subsystem.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Records the calls in order, with the player name added to the controls entry. The results
// default to 0, which counts as success, and a test changes them between calls.
class FakeInput final : public InputSubsystem {
public:
    int InitDirectInput() override { calls.push_back("init"); return initResult; }
    int InitDirectInputFF() override { calls.push_back("ff"); return ffResult; }
    void FreeDirectInput() override { calls.push_back("free"); }
    void LoadControls(const char* player) override { calls.push_back(std::string("controls ") + player); }
    int LoadTrackIR() override { calls.push_back("trackir"); return trackResult; }
    void StartTrackIRData() override { calls.push_back("trackir data"); }
    bool ControlsClutchFlag() override { return false; }
    std::vector<std::string> calls;
    int initResult = 0, ffResult = 0, trackResult = 0;
};

class ControllerStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd_.Ok());
        ResetStartupLog();
        ResetStartupServices();
        SetConfigDefaults();
        InstallInputSubsystem(&input_);
    }
    void TearDown() override {
        InstallInputSubsystem(nullptr);
        ResetStartupServices();
        ResetConfig();
        ResetStartupLog();
    }
    // Reads the file again at every call, so it shows what has been logged so far. With the file
    // deleted it yields an empty text.
    std::string Log() {
        std::vector<uint8_t> bytes;
        platform::ReadWholeFile(DefaultLogFileName, bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    TempDir dir_;
    // Must stay below dir_: members are built in this order, so the path exists here, and
    // destroyed in reverse, so the folder object outlives this one.
    ScopedWorkingFolder cwd_{dir_.Path()};
    FakeInput input_;
};

TEST_F(ControllerStartTest, ControllersStartLoadControlsOnceThenForceFeedback) {
    std::strcpy(gConfig.plyName, "Racer");
    StartControllers(true);
    StartControllers(true);
    input_.ffResult = 1;
    StartControllers(true);
    FreeControllers(true);
    FreeControllers(false);
    // The first start loads the controls and skips force feedback; the second and third initialise
    // again and go on to force feedback. The two FreeControllers calls lead to a single free.
    std::vector<std::string> expected = {"init", "controls Racer", "init", "ff", "init", "ff", "free"};
    EXPECT_EQ(input_.calls, expected);
    EXPECT_NE(Log().find("Could not initialise FF"), std::string::npos);
    EXPECT_FALSE(gStartupServices.controlsFileFlag);
}

TEST_F(ControllerStartTest, ControllerFailuresAreLogged) {
    input_.initResult = 5;
    StartControllers(true);
    // After a failed init the second start ends at init, where the test above went on to force
    // feedback. The controls were still loaded on the first attempt.
    StartControllers(true);  // no force feedback without a working device
    std::vector<std::string> expected = {"init", "controls ", "init"};
    EXPECT_EQ(input_.calls, expected);
    EXPECT_NE(Log().find("Could not initialise DirectInput"), std::string::npos);

    InstallInputSubsystem(nullptr);
    ResetStartupLog();
    // The same message was logged above, so the old file has to go before the check can prove that
    // a start without a subsystem logs it too.
    platform::DeletePath(DefaultLogFileName);
    StartControllers(true);
    EXPECT_NE(Log().find("Could not initialise DirectInput"), std::string::npos);
}

TEST_F(ControllerStartTest, HeadTrackingOnlyRestartsWhenClosed) {
    struct Case { int result; const char* line; int state; } cases[] = {
        {0, "TrackIR initialised", 0}, {2, "TrackIR not initialised", 2}, {7, nullptr, 7}};
    for (const Case& c : cases) {
        // Puts head tracking back into a state that allows a restart; the 0 or 7 left by an
        // earlier row would block it.
        ResetStartupServices();
        platform::DeletePath(DefaultLogFileName);
        input_.calls.clear();
        input_.trackResult = c.result;
        RestartTrackIR();
        EXPECT_EQ(gStartupServices.headTrackingState, c.state);
        if (c.line) {
            EXPECT_NE(Log().find(c.line), std::string::npos) << c.result;
        } else {
            EXPECT_EQ(Log(), "") << c.result;
        }
        // Success makes two calls, the load and the data start; a failure stops after the load.
        EXPECT_EQ(input_.calls.size(), c.result == 0 ? 2u : 1u);
        RestartTrackIR();  // only from the closed state
        // State 2 is the closed one, so that row loads a second time and reaches 2 calls. States 0
        // and 7 stay at 2 and 1.
        EXPECT_EQ(input_.calls.size(), c.result == 0 ? 2u : (c.result == 2 ? 2u : 1u));
    }
}

}  // namespace
