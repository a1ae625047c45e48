// The session's keys, as a table of key rows and what each does or refuses, and the cases around them: the
// join key's rate limit, driving keys, replay stepping, the name display cycle, seeks and the cursor timers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "input/controls.h"
#include "race/session_keys.h"
#include "race_fixture.h"
#include "scene/scene_install.h"

using namespace racetest;

namespace {

class RecordingNet : public RaceNet {
public:
    void QueueGamePacket(const uint8_t* p, int length) override { packets.emplace_back(p, p + length); }
    std::vector<std::vector<uint8_t>> packets;
};

std::vector<std::string> gOpened;  // prompts, menus and votes the keys asked for

class SessionKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetDrivingInput();
        gOpened.clear();
        InstallRaceNet(&net);
        Race& race = RaceOfPlayers(2, true, LocalHuman);
        race.slots[1].record.kind = LocalAI;
        session = new GameSession();
        gSession = session;
        session->localCar = session->viewedCar = race.slots[0].car.get();
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
        gSessionKeys.openPrompt = [](const char* start) { gOpened.push_back(std::string("prompt:") + start); };
        gSessionKeys.openGameMenu = [](int kind) { gOpened.push_back("menu:" + std::to_string(kind)); };
        gSessionKeys.voteAction = [](int action) { gOpened.push_back("vote:" + std::to_string(action)); };
        InstallRaceView();  // V and F1 change the view through the scene
    }
    void TearDown() override {
        ResetRaceTestState();
        ResetControls();
        ResetMainWindow();
        ResetConfig();
    }
    void Key(int key, bool shift = false) {
        gMainWindow.shiftHeld = shift ? 1 : 0;
        GameSessionKey(*session, key);
        gMainWindow.shiftHeld = 0;
    }
    int Refusals() const {
        int n = 0;
        for (int s : gRecorder.sounds) n += s == RefusedSound;
        return n;
    }

    RecordingNet net;
    GameSession* session = nullptr;
};

TEST_F(SessionKeys, KeyRowsActOrRefuse) {
    struct Case {
        const char* name;
        int key;
        bool shift;
        int viewType;
        bool refused;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"Shift+A opens panel 2", 'A', true, 2, false, [] { return gSessionDisplay.panel == 2; }},
        {"Shift+L opens panel 1", 'L', true, 2, false,
         [] { return gSessionDisplay.panel == 1 && gSessionDisplay.displayMode == 1; }},
        {"Shift+M outside the cockpit", 'M', true, 2, true, [] { return gConfig.mirrorInternal == 0; }},
        {"Shift+M in the driver's view", 'M', true, 3, false, [] { return gConfig.mirrorInternal == 1; }},
        {"Shift+J with a local player", 'J', true, 2, true, [] { return gOpened.empty(); }},
        {"an unbound letter", 'Y', false, 2, true, [] { return true; }},
        {"Shift+H changes the horn", 'H', true, 2, false, [] { return gGame.hornType == 1; }},
        {"P pauses", 'P', false, 2, false, [] { return gGame.paused == 1; }},
        {"V cycles the view", 'V', false, 2, false, [] { return gGame.viewType == 3; }},
        {"Shift+V goes back", 'V', true, 2, false, [] { return gGame.viewType == 1; }},
        {"F1 is the driver's view", KeyF1, false, 0, false, [] { return gGame.viewType == 3; }},
        {"3 asks the first one-step request", '3', false, 2, false,
         [] { return gSession->oneStepRequests[0] == 1; }},
        {"8 asks request 3", '8', false, 2, false, [] { return gSession->oneStepRequests[1] == 3; }},
        {"keypad 0 asks request 1", 96, false, 2, false, [] { return gSession->oneStepRequests[1] == 1; }},
        {"Shift+3 is ignored", '3', true, 2, false, [] { return gSession->oneStepRequests[0] == 0; }},
        {"PageDown scrolls the results", KeyPageDown, false, 2, false, [] { return gRace->resultsScroll == 4; }},
        {"PageUp at the top stays", KeyPageUp, false, 2, false, [] { return gRace->resultsScroll == 0; }},
        {"4 shows the racing line", '4', false, 2, false, [] { return gGame.aiDebugDisplay == 1; }},
        {"Shift+R votes restart", 'R', true, 2, false, [] { return gOpened == std::vector<std::string>{"vote:4"}; }},
        {"Esc opens the game menu", 27, false, 2, false, [] { return gOpened == std::vector<std::string>{"menu:0"}; }},
        {"T opens the prompt", 'T', false, 2, false,
         [] { return gOpened == std::vector<std::string>{"prompt:"} && gSession->childKeepsControl == 1; }},
        {"slash opens the prompt with a slash", 191, false, 2, false,
         [] { return gOpened == std::vector<std::string>{"prompt:/"}; }},
        {"full stop raises the force", 190, false, 2, false, [] { return gConfig.ffStrength == 55.0f; }},
        {"Shift+Z shows the mouse", 'Z', true, 2, false, [] { return gConfig.showMouse == 1; }},
    };
    for (const Case& c : cases) {
        SetUp();
        gConfig.ffStrength = 50;
        gGame.viewType = c.viewType;
        Key(c.key, c.shift);
        EXPECT_EQ(Refusals() == 1, c.refused) << c.name;
        EXPECT_TRUE(c.done()) << c.name;
        TearDown();
    }
}

// Shift+L and Shift+A select the in-game page (1 the suspension diagrams, 2 the engine-sound editor): the key of
// the open page closes it in display mode 1, any other state opens the page in mode 1; Esc closes it first; a
// dedicated host has no pages.
TEST_F(SessionKeys, PanelSelectorKeys) {
    struct Step {
        int key;
        bool shift;
        int modeBefore;  // display mode set before the key; -1 leaves it
        int panel, mode;
    } steps[] = {
        {'L', true, 1, 1, 1},   // opens the suspension page
        {'L', true, -1, 0, 1},  // the same key closes it
        {'L', true, 2, 1, 1},   // from a reduced display: opens and shows the display
        {'L', true, 0, 1, 1},   // open but in another mode: stays open, mode 1
        {'A', true, -1, 2, 1},  // the other page replaces it
        {'L', true, -1, 1, 1},
        {27, false, -1, 0, 1},  // Esc closes the page and does nothing else
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << char(st.key) << " " << st.modeBefore);
        if (st.modeBefore >= 0) gSessionDisplay.displayMode = st.modeBefore;
        Key(st.key, st.shift);
        EXPECT_EQ(gSessionDisplay.panel, st.panel);
        EXPECT_EQ(gSessionDisplay.displayMode, st.mode);
    }
    EXPECT_TRUE(gOpened.empty());  // Esc went to the page, not to the game menu
    EXPECT_EQ(Refusals(), 0);
    gGame.dedicatedHost = 1;
    Key('L', true);
    EXPECT_EQ(gSessionDisplay.panel, 0);
    gGame.dedicatedHost = 0;
}

TEST_F(SessionKeys, SingleRaceControlKeysGoThroughTheOwnRing) {
    gSessionKeys.voteAction = nullptr;
    Key(KeyF2);
    Key('X', true);
    const std::vector<std::vector<uint8_t>> expected = {{17, 5, 0, 0}, {17, 0, 0, 0}};
    EXPECT_EQ(net.packets, expected);
}

TEST_F(SessionKeys, ShiftJTwiceWithinASecondJoinsOnce) {
    FreeRace();
    Race& race = RaceOfPlayers(1, true, LocalAI);  // no local player: the join key acts
    (void)race;
    net.GameMs() = 5000;
    Key('J', true);
    net.GameMs() = 5999;
    Key('J', true);
    EXPECT_EQ(gOpened, std::vector<std::string>{"vote:1"});
    net.GameMs() = 6000;
    Key('J', true);
    EXPECT_EQ(gOpened.size(), 2u);
}

TEST_F(SessionKeys, ADrivingKeyActsOnlyWithShift) {
    AssignKey(CtlHorn, 'T');
    Key('T');
    EXPECT_TRUE(gOpened.empty());
    EXPECT_EQ(Refusals(), 0);
    // With Shift the driving binding steps aside and the key's own row acts.
    Key('T', true);
    EXPECT_EQ(gOpened, std::vector<std::string>{"prompt:"});
}

TEST_F(SessionKeys, CommaAndFullStopStepAPausedReplayAndSetTheForceOtherwise) {
    session->isReplay = 1;
    session->localCar = nullptr;
    gRace->step = 500;
    gConfig.ffStrength = 50;
    Key(190);  // unpaused: force-feedback strength
    EXPECT_EQ(gConfig.ffStrength, 55.0f);
    EXPECT_EQ(gGame.seekActive, 0);
    gGame.paused = 1;
    Key(188, true);
    EXPECT_EQ(gGame.seekActive, 1);
    EXPECT_EQ(gGame.seekTarget, 400u);
    FinishSeek(0);
    gGame.paused = 1;
    Key(190);
    EXPECT_EQ(gGame.seekTarget, 501u);
    EXPECT_EQ(gConfig.ffStrength, 55.0f);
}

TEST_F(SessionKeys, DuringASeekOnlyEscAndXActAndTheyCancelIt) {
    session->isReplay = 1;
    gRace->step = 10;
    ASSERT_EQ(SeekReplay(500, 0), 0);
    Key('P');
    Key('V');
    EXPECT_EQ(gGame.paused, 0);
    EXPECT_EQ(gGame.viewType, 2);
    EXPECT_EQ(gGame.seekActive, 1);
    Key(27);
    EXPECT_EQ(gGame.seekActive, 0);
}

TEST_F(SessionKeys, NameDisplayCycles) {
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Key('N');
        seen.push_back(gConfig.showNames);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_TRUE(HasMessage("names over cars"));
    // A dedicated host has no names over cars.
    gGame.dedicatedHost = 1;
    gConfig.showNames = 0;
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        Key('N');
        seen.push_back(gConfig.showNames);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1}));
    // The first press with a panel open, or another display mode, only restores the connection list.
    gGame.dedicatedHost = 0;
    gConfig.showNames = 2;
    gSessionDisplay.panel = 1;
    Key('N');
    EXPECT_EQ(gConfig.showNames, 1);
    EXPECT_EQ(gSessionDisplay.panel, 0);
    gSessionDisplay.displayMode = 0;
    Key('N');
    EXPECT_EQ(gConfig.showNames, 1);
    EXPECT_EQ(gSessionDisplay.displayMode, 1);
}

TEST_F(SessionKeys, TheCursorShowsAfterAMoveAndHidesWhenTheTimerRunsOut) {
    static std::vector<bool> shown;
    shown.clear();
    gSessionKeys.showCursor = [](bool show) { shown.push_back(show); };
    gConfig.showMouse = 1;
    gMainWindow.lastX = 100;
    gMainWindow.lastY = 100;
    UpdateCursorVisibility(*session, false, 20);
    EXPECT_EQ(session->cursorShown, 1);
    EXPECT_EQ(session->cursorTimer, 0);
    EXPECT_EQ(gSessionDisplay.cursorHidden, 1);
    // A move of two pixels is not a move; three is.
    gMainWindow.lastX = 102;
    UpdateCursorVisibility(*session, false, 20);
    EXPECT_EQ(session->cursorTimer, 0);
    gMainWindow.lastX = 105;
    UpdateCursorVisibility(*session, false, 20);
    EXPECT_EQ(session->cursorTimer, CursorShowMs - 20);
    EXPECT_EQ(gSessionDisplay.cursorHidden, 0);
    int frames = 1;
    while (gSessionDisplay.cursorHidden == 0 && frames < 1000) {
        UpdateCursorVisibility(*session, false, 20);
        ++frames;
    }
    EXPECT_EQ(frames, CursorShowMs / 20);
    // Shown and hidden once each: the system cursor changes only on a change.
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
    // Without "Show Mouse " and outside replays the cursor stays hidden whatever the mouse does.
    gConfig.showMouse = 0;
    gMainWindow.lastX = 300;
    UpdateCursorVisibility(*session, false, 20);
    EXPECT_EQ(gSessionDisplay.cursorHidden, 1);
    EXPECT_EQ(session->cursorShown, 0);
}

}  // namespace
