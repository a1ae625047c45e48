// The session's replay restarts, attempts and the small operations the rest of the program uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/immediate_batches.h"
#include "race/session_keys.h"
#include "race_fixture.h"
#include "scene/race_views.h"
#include "scene/scene_install.h"
#include "scene/view_files.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "world/world.h"

using namespace racetest;

namespace {

std::vector<std::string> gReplayCalls;

class SessionLife : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        gReplayCalls.clear();
        RaceOfPlayers(1, false, LocalHuman);
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
        session = StartGameSession(nullptr, 0, 0);
        gRaceServices.saveSprRecording = [](const char* name, char* saved) {
            gReplayCalls.push_back(std::string("save:") + (name ? name : "(auto)"));
            std::snprintf(saved, 64, "%s", name ? name : "auto_1");
            gGame.sprRecording = 0;
            return true;
        };
        gRaceServices.openSprReplay = [](const char* name) {
            gReplayCalls.push_back(std::string("open:") + name);
            return true;
        };
    }
    void TearDown() override { ResetRaceTestState(); }
    GameSession* session = nullptr;
};

TEST_F(SessionLife, AnInstantReplayNeedsRecordingAndFiveSecondsOfRace) {
    RestartReplay();
    EXPECT_TRUE(HasMessage("Replay was not being recorded"));
    gRecorder.messages.clear();
    gGame.sprRecording = 1;
    session->stepCount = 500;
    RestartReplay();
    EXPECT_TRUE(gReplayCalls.empty());
    EXPECT_TRUE(gRecorder.messages.empty()) << "within the first 500 steps nothing happens, silently";
    session->stepCount = 501;
    RestartReplay();
    EXPECT_EQ(gReplayCalls, (std::vector<std::string>{"save:(auto)", "open:auto_1"}));
    EXPECT_EQ(gGame.gameState, GameSprReplay);
    EXPECT_EQ(session->isReplay, 1);
    // A playing replay restarts from its start under the same name.
    gReplayCalls.clear();
    RestartReplay();
    EXPECT_EQ(gReplayCalls, (std::vector<std::string>{"open:auto_1"}));
    EXPECT_TRUE(HasMessage("Replay restarted"));
    EXPECT_EQ(session->restartInProgress, 0);
}

TEST_F(SessionLife, AnAttemptEndedBeforeTheStartIsDroppedALaterOneIsSavedAndReplayed) {
    gRace->countdown = 8;
    session->stepCount = 1000;  // (8 + 2) x 100: still the start
    gGame.sprRecording = 1;
    FinishAttempt(*session);
    EXPECT_EQ(session->running, 0);
    EXPECT_EQ(gGame.gameState, GameStopped);
    EXPECT_EQ(gGame.lessonEndState, 2);
    EXPECT_TRUE(gReplayCalls.empty());

    SetUp();
    gRace->countdown = 8;
    session->stepCount = 1001;
    gGame.sprRecording = 1;
    gGame.paused = 1;
    FinishAttempt(*session);
    EXPECT_EQ(gGame.paused, 0);
    EXPECT_EQ(session->running, 1);
    EXPECT_STREQ(session->replayName, "auto_1");
    EXPECT_EQ(gGame.lessonEndState, 3);
    EXPECT_EQ(gGame.gameState, GameSprReplay);
}

TEST_F(SessionLife, ARaceEditStopsRecordingAndSaysSoWhenRecordingsAreKept) {
    gGame.sprRecording = 1;
    StopReplayForEdit();
    EXPECT_EQ(gGame.sprRecording, 0);
    EXPECT_TRUE(gRecorder.messages.empty());
    gConfig.sprAutoSave = 1;
    gGame.sprRecording = 1;
    StopReplayForEdit();
    EXPECT_TRUE(HasMessage("Not recording"));
    // Without a session recording still stops, quietly.
    ResetSessionGlobals();
    gRecorder.messages.clear();
    gGame.sprRecording = 1;
    StopReplayForEdit();
    EXPECT_EQ(gGame.sprRecording, 0);
    EXPECT_TRUE(gRecorder.messages.empty());
}

TEST_F(SessionLife, SmallOperationsActOnTheSessionAndAnswerNothingWithoutOne) {
    session->isEntrySession = 1;
    EXPECT_TRUE(IsIdleEntrySession());
    gGame.childScreenOpen = 1;
    EXPECT_FALSE(IsIdleEntrySession());
    session->editorOpen = 1;
    EXPECT_TRUE(IsEditorOpen());
    EXPECT_EQ(IsSessionOverlayOn(), 1);
    gGame.viewType = 3;
    gConfig.clocksInternal = 1;
    EXPECT_TRUE(ShowDashboard());
    gGame.viewType = 2;
    EXPECT_FALSE(ShowDashboard());
    KeepControlWithChild();
    RequestTextEntry();
    SetZoomFactor(2.5f);
    EXPECT_EQ(session->childKeepsControl, 1);
    EXPECT_EQ(session->textEntryPending, 1);
    EXPECT_EQ(session->zoomFactor, 2.5f);
    Car viewed;
    session->viewedCar = &viewed;
    PlayViewedCarSound(&viewed, 3);
    PlayViewedCarSound(&viewed, 1);
    PlayViewedCarSound(nullptr, 3);
    EXPECT_EQ(gRecorder.sounds, (std::vector<int>{4, 3}));
    session->viewedCar = nullptr;
    ResetSessionGlobals();
    EXPECT_FALSE(IsIdleEntrySession());
    EXPECT_FALSE(IsEditorOpen());
    EXPECT_EQ(IsSessionOverlayOn(), 0);
    EXPECT_FALSE(ShowDashboard());
    KeepControlWithChild();  // nothing to act on: nothing happens
    SetZoomFactor(1.0f);
}

// While a session lives the frame is its game view: the interface lies over the 3D view, so that the results
// table and the other value texts get their dark panels. A setup session that ends keeps its race for the results
// and says so on the menus; a demo's race goes with it, unsaid. A session dropped without its end (as the tests
// do) still takes its view off the stack.
TEST_F(SessionLife, TheSessionIsTheGameViewUntilItEndsAndItsEndIsTold) {
    const int depth = gFrame.clearCount;
    EXPECT_EQ(ClearStackTop(), 2);
    EndGameSession(*session);
    delete session;
    gSession = session = nullptr;
    EXPECT_EQ(gFrame.clearCount, depth - 1);
    EXPECT_NE(ClearStackTop(), 2);
    EXPECT_TRUE(HasMessage("The race has ended"));
    EXPECT_NE(gRace, nullptr) << "the race is kept";

    gRecorder.messages.clear();
    gGame.gameState = GameSprReplay;
    session = StartGameSession(nullptr, 1, 0);
    EXPECT_EQ(ClearStackTop(), 2);
    EndGameSession(*session);
    delete session;
    gSession = session = nullptr;
    EXPECT_EQ(gFrame.clearCount, depth - 1);
    EXPECT_EQ(gRace, nullptr);
    EXPECT_FALSE(HasMessage("has ended"));

    RaceOfPlayers(1, false, LocalHuman);
    gGame.gameState = GameLive;
    session = StartGameSession(nullptr, 0, 0);
    EXPECT_EQ(gFrame.clearCount, depth);
    ResetSessionGlobals();
    session = nullptr;
    EXPECT_EQ(gFrame.clearCount, depth - 1);
}

// A session's camera starts afresh: the TV view (the view every session starts in) films at its resting zoom, not
// through the pinhole a zoom of 0 makes, and an external program's free camera of an earlier session is gone.
TEST_F(SessionLife, ASessionStartsWithItsCameraAfresh) {
    ResetSessionGlobals();
    gRaceView.tvZoomMotion.Init(0, 0);
    gRaceView.freeCameraActive = 1;
    InstallRaceView();  // the scene's camera fields, which the session start resets
    RaceOfPlayers(1, false, LocalAI);
    gGame.gameState = GameLive;
    session = StartGameSession(nullptr, 0, 0);
    EXPECT_EQ(gGame.viewType, ViewTv);
    EXPECT_EQ(gRaceView.freeCameraActive, 0);
    UpdateTvZoom(*session, 0.01f);
    EXPECT_FLOAT_EQ(session->zoomFactor, 2.0f) << "no track camera: the plain TV zoom";
}

// The free camera's stored views of the track: read as a session starts, written as it ends when one changed.
TEST_F(SessionLife, StoredViewsAreReadAtTheStartAndWrittenAtTheEnd) {
    ResetSessionGlobals();
    TempDir dir;
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    World world;
    std::snprintf(world.worldName, sizeof world.worldName, "%s", "Harrowvale");
    world.currentConfig = 1;
    World* savedWorld = gWorldPtr;
    gWorldPtr = &world;
    InstallRaceView();
    // A file with slot 3 in use, written by hand: the header, 0, the count, two zero bytes, ten 28-byte slots.
    std::vector<uint8_t> file = {'Q', 'Z', 'T', 'T', 'V', 'W', 0, 0, 0, 10, 0, 0};
    file.resize(12 + 280);
    file[12 + 3 * 28] = 1;
    ASSERT_TRUE(platform::CreateFolder("data/views"));
    ASSERT_TRUE(platform::AtomicWriteFile("data/views/Harrowvale1.tvw", file.data(), file.size()));
    GameSession* s = StartGameSession(nullptr, 0, 0);
    EXPECT_EQ(gStoredViews.slots[3].inUse, 1);
    EXPECT_EQ(gStoredViews.slots[2].inUse, 0);
    ClearStoredView(3);
    EndGameSession(*s);
    delete s;
    std::vector<uint8_t> written;
    ASSERT_TRUE(platform::ReadWholeFile("data/views/Harrowvale1.tvw", written));
    ASSERT_EQ(written.size(), file.size());
    EXPECT_EQ(written[12 + 3 * 28], 0);
    EXPECT_EQ(gStoredViews.slots[3].inUse, 0);  // the slots are emptied with the session
    gWorldPtr = savedWorld;
}

// A session leaves the frame to its race view (the frame start neither clears nor draws the menu picture) and gives
// the menus their picture back when it ends; a picture a screen asked for over the game view stays on top.
TEST_F(SessionLife, ASessionTakesTheFrameForItsViewAndGivesItBackAtItsEnd) {
    ResetSessionGlobals();
    ResetFrameState();
    GameSession* s = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ClearStackTop(), ClearModeGameView);
    EndGameSession(*s);
    delete s;
    EXPECT_EQ(gFrame.clearCount, 0);
    EXPECT_EQ(ClearStackTop(), 0);

    ClearStackPush(1);
    s = StartGameSession(nullptr, 0, 0);
    ASSERT_EQ(gFrame.clearCount, 2);
    EXPECT_EQ(gFrame.clearStack[0], ClearModeGameView);
    EXPECT_EQ(ClearStackTop(), 1);
    EndGameSession(*s);
    delete s;
    EXPECT_EQ(gFrame.clearCount, 1);
    EXPECT_EQ(ClearStackTop(), 1);

    // A session dropped without its end (the tests' reset) gives it back as well.
    ResetFrameState();
    StartGameSession(nullptr, 0, 0);
    ResetSessionGlobals();
    EXPECT_EQ(gFrame.clearCount, 0);
    ResetFrameState();
}

}  // namespace
