// Head tracking through scripted tracker sources: the states, the log lines of a controller start, closing.
#include <fstream>
#include <iterator>

#include "core/startup_log.h"
#include "input/controller_start.h"
#include "input/head_tracking.h"
#include "input/input_install.h"
#include "input_fixture.h"

namespace {

// Runs the head-tracking code against a fake tracker that records its calls by name and can be
// told to fail at one chosen step. The fixture installs that tracker before InstallInput, inside a
// temporary working folder where deb.log is read. The tests then start, fail, retry or close
// tracking, and compare the recorded calls, the two state variables and the log text.
class ScriptedTracker : public platform::HeadTracker {
public:
    int load = platform::HeadTrackerLoaded;
    bool entries = true;
    int failingCall = -1;  // 0 register window, 1 query version, 2 request data, 3 register profile, 4 start
    std::vector<std::string> calls;
    int Load() override {
        calls.push_back("Load");
        return load;
    }
    // Not recorded in calls, so the expected call lists say nothing about when or whether this
    // check was made.
    bool HasEntryPoints() override { return entries; }
    int Unload() override {
        calls.push_back("Unload");
        return 0;
    }
    int RegisterWindowHandle(void*) override { return Call("RegisterWindow", 0); }
    int UnregisterWindowHandle() override { return Call("UnregisterWindow", 99); }
    int QueryVersion(uint16_t& v) override {
        v = 0x0400;
        return Call("QueryVersion", 1);
    }
    int RequestData(uint16_t flags) override { return Call("RequestData " + std::to_string(flags), 2); }
    int RegisterProgramProfileID(uint16_t) override { return Call("RegisterProfile", 3); }
    int StartDataTransmission() override { return Call("StartData", 4); }
    int GetData(platform::HeadTrackRecord& r) override {
        r.status = 0;
        r.signature = 7;
        r.yaw = 16383.0f;
        return Call("GetData", 99);
    }

private:
    // The name is recorded before the result is chosen, so a failing call still shows up in calls.
    // UnregisterWindow and GetData pass 99, a value no test puts in failingCall, so they succeed
    // throughout.
    int Call(const std::string& name, int index) {
        calls.push_back(name);
        return index == failingCall ? 1 : 0;
    }
};

class HeadTrackingTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(data.Ok());
        platform::InstallHeadTracker(&tracker);
        InstallInput();
    }
    // The installed tracker is a member of this fixture, so its pointer has to be withdrawn before
    // the fixture is destroyed.
    void TearDown() override {
        UninstallInput();
        platform::InstallHeadTracker(nullptr);
        InputTest::TearDown();
    }
    // A file that cannot be opened gives an empty string, the same as an empty file. The quiet
    // case below relies on that when it expects "".
    static std::string Log() {
        std::ifstream in("deb.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempDataFolder data;
    ScriptedTracker tracker;
};

TEST_F(HeadTrackingTest, LoadsRegistersAndLogsOnControllerStart) {
    RestartTrackIR();
    EXPECT_EQ(gHeadTracking.state, HeadTrackingRunning);
    EXPECT_EQ(gStartupServices.headTrackingState, HeadTrackingLoaded);
    // An exact comparison: a changed order or one extra call fails it. It has to come before
    // TrackIRGetData, which makes the tracker add GetData to the list.
    EXPECT_EQ(tracker.calls, (std::vector<std::string>{"Load", "RegisterWindow", "QueryVersion", "RequestData 6",
                                                       "RegisterProfile", "StartData"}));
    EXPECT_NE(Log().find("TrackIR initialised"), std::string::npos);
    platform::HeadTrackRecord record;
    EXPECT_EQ(TrackIRGetData(&record), 0);
    EXPECT_EQ(record.signature, 7);
    EXPECT_FLOAT_EQ(record.yaw, 16383.0f);
}

TEST_F(HeadTrackingTest, NotInstalledIsQuietAndNotRetried) {
    tracker.load = platform::HeadTrackerNotInstalled;
    RestartTrackIR();
    EXPECT_EQ(gHeadTracking.state, HeadTrackingNotInstalled);
    EXPECT_EQ(Log(), "");
    // The second start must leave the list at its single Load, because the not-installed state is
    // remembered.
    RestartTrackIR();
    EXPECT_EQ(tracker.calls, std::vector<std::string>{"Load"});
}

TEST_F(HeadTrackingTest, TheBuiltInSourceIsNone) {
    platform::InstallHeadTracker(nullptr);
    EXPECT_EQ(LoadTrackIR(), HeadTrackingNotInstalled);
    EXPECT_FALSE(gHeadTracking.loaded);
}

TEST_F(HeadTrackingTest, FailuresAfterLoadingUnloadAndLogNotInitialised) {
    // The value -2 matches no call index, so that round fails through the missing entry point
    // alone. The values 0 to 3 each fail one call after a successful load.
    for (int failing : {-2, 0, 1, 2, 3}) {
        SCOPED_TRACE(failing);
        ScriptedTracker t;
        t.entries = failing != -2;  // -2: an entry point is missing
        t.failingCall = failing;
        platform::InstallHeadTracker(&t);
        // Each round begins from the closed state, so the outcome of the previous round does not
        // keep this one from loading.
        gStartupServices.headTrackingState = HeadTrackingClosed;
        RestartTrackIR();
        EXPECT_EQ(gHeadTracking.state, HeadTrackingOff);
        EXPECT_FALSE(gHeadTracking.loaded);
        EXPECT_EQ(t.calls.back(), "Unload");
    }
    // The last t is gone once the loop ends, so the fixture's tracker is put back before anything
    // can use the old pointer.
    platform::InstallHeadTracker(&tracker);
    const std::string log = Log();
    size_t lines = 0;
    // Each search starts one character past the last hit, so every occurrence counts once. The
    // five rounds write to the same log, hence five lines.
    for (size_t at = log.find("TrackIR not initialised"); at != std::string::npos;
         at = log.find("TrackIR not initialised", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u);
}

// Starting the data is a later step than the four registrations, with its own log line. The
// service state must end as closed, since that is what lets the second start succeed with the same
// tracker.
TEST_F(HeadTrackingTest, SessionStartFailureClosesAndAllowsARetry) {
    tracker.failingCall = 4;
    RestartTrackIR();  // loads, then the data fails to start
    EXPECT_NE(Log().find("TrackIR : could not start"), std::string::npos);
    EXPECT_EQ(gHeadTracking.state, HeadTrackingOff);
    EXPECT_EQ(gStartupServices.headTrackingState, HeadTrackingClosed);
    tracker.failingCall = -1;
    RestartTrackIR();
    EXPECT_EQ(gHeadTracking.state, HeadTrackingRunning);
}

TEST_F(HeadTrackingTest, CloseTwiceDoesNothingTheSecondTime) {
    ASSERT_EQ(LoadTrackIR(), HeadTrackingRunning);
    EXPECT_EQ(CloseTrackIR(), 0);
    EXPECT_EQ(gHeadTracking.state, HeadTrackingOff);
    // The count is taken after the first close. Its last two calls must be the window's release
    // and then the unload, and the second close must leave the count as it is.
    const size_t calls = tracker.calls.size();
    EXPECT_EQ(tracker.calls[calls - 2], "UnregisterWindow");
    EXPECT_EQ(tracker.calls[calls - 1], "Unload");
    EXPECT_EQ(CloseTrackIR(), 0);
    EXPECT_EQ(tracker.calls.size(), calls);
}

}  // namespace
