// The game session's life cycle: start, the building of the cars, the end, recording stops, replay seeks.
#include "race/game_session.h"

#include <cstdio>

#include <xmmintrin.h>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "input/force_feedback.h"
#include "input/input_subsystem.h"
#include "race/braking_test.h"
#include "race/mpr_replay.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/racing_line_display.h"
#include "race/session_keys.h"
#include "race/session_sound.h"
#include "race/spr_replay.h"
#include "race/sound_services.h"
#include "physics/physics_services.h"
#include "physics/rigid_body.h"
#include "vehicle/car.h"
#include "world/track_light_map.h"
#include "world/world.h"

GameSession* gSession = nullptr;
SessionGlobals gGame;

namespace {
constexpr int ShortRaceSteps = 3000;  // 30 s: not saved automatically
constexpr int SeekClearSteps = 100;
constexpr int InstantReplaySteps = 500;  // a race shorter than this has nothing worth replaying at once
}  // namespace

void ResetFloatingPoint() { _mm_setcsr(0x1F80); }

GameSession::GameSession() { SetActivePhysicsWorld(&bodies); }

namespace {

void PopGameView(GameSession& session) {
    if (!session.gameViewPushed) return;
    session.gameViewPushed = 0;
    PopBackground();
}

}  // namespace

GameSession::~GameSession() {
    if (gActivePhysicsWorld == &bodies) ClearActivePhysicsWorld();
    PopGameView(*this);
}

void ResetSessionGlobals() {
    delete gSession;
    gSession = nullptr;
    gGame = SessionGlobals{};
    ResetSessionKeys();
}

namespace {

// The hosting screen is the "garage" while the race runs, and the menu background is not kept in memory (the
// setup screen's garage picture is loaded and let go at once, so that it is the one that comes back).
void LeaveMenuScreen(GameSession& session, int kind) {
    if (gRaceServices.renameHostScreen)
        session.savedScreenName = gRaceServices.renameHostScreen(session.hostScreen, "garage");
    const bool hadPicture = gBackgroundMaterial != nullptr;
    const int runState = gProgramRunState;
    gProgramRunState = 1;
    SetBackgroundPicture(kind == 0 ? "garage" : nullptr);
    gProgramRunState = runState;
    // A picture dropped by the none name comes back at the end too: the entry menu keeps its background.
    if (UnloadBackgroundPicture() || hadPicture) session.backgroundFreed = 1;
}

void ReturnToMenuScreen(GameSession& session) {
    if (session.backgroundFreed) gBackgroundUnloaded = false;
    if (gRaceServices.restoreHostScreen)
        gRaceServices.restoreHostScreen(session.hostScreen, session.savedScreenName, session.backgroundFreed != 0);
}

}  // namespace

GameSession* StartGameSession(void* hostScreen, int kind, int resume) {
    ResetFloatingPoint();
    auto* session = new GameSession();
    session->hostScreen = hostScreen;
    session->stepCount = 0;
    LeaveMenuScreen(*session, kind);
    session->running = 1;
    gSession = session;
    if (gRaceServices.sessionStarted) gRaceServices.sessionStarted();
    for (int& t : gGame.frameTimeHistory) t = 0;
    gGame.frameRate = 0;
    // The camera fields start afresh with the session: the TV view's zoom rests at 1 (at 0 it filmed through a
    // pinhole, a screen of fog).
    if (gRaceServices.resetRaceViews) gRaceServices.resetRaceViews();
    if (gRaceServices.loadStoredViews) gRaceServices.loadStoredViews();
    gGame.viewType = 2;
    // The race view draws the frame while the session lives; texts over it get their dark panels.
    PushBackground(ClearModeGameView);
    session->gameViewPushed = 1;
    if (kind == 1) session->isDemo = 1;
    else Sound().CloseMusicStream();
    if (kind == 2) session->isEntrySession = 1;
    if (SoundStreamDevice* stream = Sound().StreamDevice()) gPhysicsServices.sound = stream;
    session->exitAtReplayEnd = gGame.endAtReplayEndRequest;
    gGame.endAtReplayEndRequest = 0;
    InstallRaceHooks();
    if (gRace && kind == 0 && !resume && gGame.gameState == GameLive && !Net().IsMultiplayer()) KeepStartGrid(*gRace);
    CreateSessionCars(*session, resume);
    // The cars show the track's light map under them while the session runs.
    CreateLightMap(gWorldPtr);
    Sound().SetRadioMode(1);
    Input().StartTrackIRData();
    return session;
}

void CreateSessionCars(GameSession& session, int resume) {
    Race* race = gRace;
    RaceNet& net = Net();
    int built = 0;
    if (race) {
        race->sessionRunning = 1;
        race->carError = 0;
        for (int i = 0; i < race->playerCount; ++i) {
            if (race->slots[i].slotFlags & 1) continue;
            AddCar(i);
            if (race->slots[i].car) ++built;
        }
    }
    // Loading does not count as race time: the headless clock stands still while cars load.
    uint32_t loadMs = 0;
    uint32_t startStep = 0;
    if (!resume) {
        if (net.IsMultiplayer() && !net.IsMprPlayback()) loadMs = 250u * uint32_t(built);
        net.InitTime() += loadMs;
    } else if (net.IsMprPlayback() && race) {
        startStep = race->step;
        net.InitTime() = net.GameMs() + loadMs - startStep * 10;
    } else {
        uint32_t now = net.NetTime(), base = net.RaceStartTick();
        startStep = now > base ? now - base : 0;
    }
    StartRace(session, gGame.gameState == GameSprReplay, resume, startStep);
    if (resume && race) {
        if (gWorldPtr) gWorldPtr->SetRacing();
        race->pendingStart = 0;
        if (net.IsMultiplayer() && !net.IsMprPlayback()) {
            // The host answers with the step's random seed and the wind: this machine steps alike from here.
            const uint8_t ready[4] = {41, 0, 0, 0};
            net.SendImmediateToHost(ready, 4);
            if (gConfig.mprAutoSave) StartMPRRecording(true);
        }
    }
}

bool IsShortRace(const GameSession& session) {
    return (gRace ? gRace->step : 0) < uint32_t(ShortRaceSteps) || session.stepCount < ShortRaceSteps;
}

bool StopRecordingForSession(GameSession& session) {
    if (IsMprRecording()) {
        StopMPRRecording();
        if (!IsShortRace(session) && gConfig.mprAutoSave == 2) SaveMPRReplay(nullptr);
    }
    if (!gGame.sprRecording) return false;
    gGame.sprRecording = 0;
    if (gRaceServices.stopSprRecording) gRaceServices.stopSprRecording();
    return !IsShortRace(session) && gConfig.sprAutoSave == 2 && !session.isReplay;
}

void EndGameSession(GameSession& session) {
    if (gRace && !session.isReplay && !session.isDemo) LogRaceEnd(*gRace);
    // The host hears what this machine's cars drove since their last movement reports before the game changes.
    if (gRace)
        for (int i = 0; i < gRace->playerCount; ++i)
            if (Car* car = gRace->slots[i].car.get()) car->SendMovementReport(i);
    EndSessionSound();
    gMainLoop.speedFactor = 1.0f;  // a replay watched fast or slow leaves normal time behind it
    SimulationRevision = 16;       // and one of older rules leaves the current rules
    const bool programSeek = gGame.seekActive && gGame.seekFromDiDiv;
    gGame.seekActive = gGame.seekBlocked = gGame.seekFromDiDiv = gGame.seekFastSkip = 0;
    if (programSeek && gRaceServices.replaySeekFinished) gRaceServices.replaySeekFinished(9);  // never got there
    gGame.seekTarget = 0;
    if (session.isReplay && gRaceServices.stopSprRecording) gRaceServices.stopSprRecording();  // closes the replay
    if (IsMprPlaying()) StopMPRRecording();  // ends multiplayer playback
    char saved[64] = {};
    if (StopRecordingForSession(session) && !gGame.childScreenOpen && gRaceServices.saveSprRecording)
        gRaceServices.saveSprRecording(nullptr, saved);
    if (session.replayName[0]) {
        char path[96];
        std::snprintf(path, sizeof path, "data/spr/%s.spr", session.replayName);
        platform::DeletePath(path);
    }
    CreateLightMap(nullptr);  // the flat default map again
    Unpause();
    if (session.isDemo || session.isEntrySession) {
        FreeRace();
        gGame.gameState = GameStopped;
    }
    if (gRace && !Net().IsMultiplayer()) RestoreStartGrid(*gRace);
    ResetAIPathTrackers();
    if (!session.isDemo) Sound().CloseMusicStream();
    gGame.testDriveNaming = 0;
    gGame.aiDebugDisplay = 0;
    SetBrakingTest(false);  // a lesson's rules end with its session
    SetRequiredPitStopTime(0);
    FreeDisplayKnowledge();
    if (gRaceServices.saveStoredViews) gRaceServices.saveStoredViews();
    if (gSession == &session) gSession = nullptr;
    PopGameView(session);
    // Back on the menus with the race kept (a setup or lesson session): the session's end is told there.
    if (gRace && ClearStackTop() < ClearModeGameView)
        ShowMessageLine(MessageKind::Notice, "The %s has ended", GetSessionTypeText());
    if (gWorldPtr) {
        gWorldPtr->raceState = 4;
        gWorldPtr->lightTarget = 0;
    }
    session.bodies.Clear();
    if (gConfig.controlType == 1) TickForceFeedback(int(gMainLoop.frameTime));  // the wheel lets go
    ReturnToMenuScreen(session);
    RemoveRaceHooks();
}

void EndSessionRequest() {
    gGame.sessionPhase = 0;
    gGame.gameState = GameStopped;
    if (gSession) gSession->running = 0;
}

void ClearRunning(GameSession& session) { session.running = 0; }

int SeekReplay(uint32_t step, int pauseAfter) {
    GameSession* s = gSession;
    if (!s) return 9;
    uint32_t now = gRace ? gRace->step : 0;
    if (step == now) {
        if ((gGame.paused != 0) != (pauseAfter != 0)) TogglePause();
        return 1;
    }
    if (gGame.seekBlocked && step > now) return 11;
    gGame.seekActive = 1;
    s->seekPauseAfter = uint8_t(pauseAfter);
    int viewed = gRace && s->viewedCar ? FindSlotOfCar(*gRace, s->viewedCar) : -1;
    s->seekPlayerId = viewed >= 0 ? gRace->slots[viewed].record.playerId : 0;
    gGame.seekTarget = step;
    if (step > now) {
        if (step - now > uint32_t(SeekClearSteps) && !s->clearPushed) s->clearPushed = 1;
        Unpause();
    } else {
        RestartReplay();
    }
    return 0;
}

void FinishSeek(int code) {
    const bool program = gGame.seekFromDiDiv != 0;
    gGame.seekFromDiDiv = 0;
    gGame.seekTarget = 0;
    gGame.seekActive = 0;
    if (gSession && gSession->seekPauseAfter) TogglePause();
    // The program that asked for the seek hears where it ended, paused or not as it asked.
    if (program && gRaceServices.replaySeekFinished) gRaceServices.replaySeekFinished(code);
}

void RestartReplay() {
    GameSession* s = gSession;
    if (!s) return;
    Net().ClearVotes();
    Sound().StopStreamBuffer();
    if (Net().IsMprPlayback()) {
        ShowMessageLine(MessageKind::Notice, "Replay restarted");
        s->restartInProgress = 1;
        const uint32_t furthest = MprFurthestPlayed();
        RestartMprReplay(*s);
        if (MprFurthestPlayed() < 1) SetMprFurthestPlayed(furthest);
        s->restartInProgress = 0;
        return;
    }
    if (gGame.gameState == GameSprReplay) {
        gGame.sprRecording = 0;
        if (!(gSessionKeys.lessonRunning && gSessionKeys.lessonRunning()))
            ShowMessageLine(MessageKind::Notice, "Replay restarted");
        s->restartInProgress = 1;
        const uint32_t furthest = SprFurthestPlayed();
        RestartSprReplay(*s, gGame.sprName);
        if (SprFurthestPlayed() < 1) SetSprFurthestPlayed(furthest);
        s->restartInProgress = 0;
        return;
    }
    if (gGame.gameState != GameLive) return;
    if (!HasSprRecording(*s)) {
        ShowMessageLine(MessageKind::Error, "Replay was not being recorded");
        return;
    }
    if (s->stepCount <= InstantReplaySteps) return;
    char saved[64] = {};
    if (gRaceServices.saveSprRecording && gRaceServices.saveSprRecording(nullptr, saved)) {
        s->sprRecordingStopped = 0;  // saved: the file is the replay's now
        RestartSprReplay(*s, saved);
    }
}

bool HasSprRecording(const GameSession& session) { return gGame.sprRecording || session.sprRecordingStopped; }

bool RestartSprReplay(GameSession& session, const char* name) {
    Unpause();
    if (!gRaceServices.openSprReplay || !name || !name[0] || !gRaceServices.openSprReplay(name)) return false;
    if (name != gGame.sprName) std::snprintf(gGame.sprName, sizeof gGame.sprName, "%s", name);
    gGame.gameState = GameSprReplay;
    StartRace(session, 1, 0, 0);
    return true;
}

namespace {
constexpr int ReplayCheckPlayedToEnd = 13;
}

void ReplayEnded(GameSession& session) {
    // A checked replay that played to its end ends the program with the code that says so; the session ends with
    // it, since the program leaves only once no session runs.
    if (gMainLoop.startMode == StartReplayCheck && gGame.gameState == GameSprReplay) {
        RequestExit(ReplayCheckPlayedToEnd);
        EndSessionRequest();
        return;
    }
    if (session.exitAtReplayEnd)
        EndSessionRequest();
    else
        session.replayRestartPending = 1;
}

void FinishAttempt(GameSession& session) {
    Unpause();
    if (session.isReplay) {
        if (gSessionKeys.finishLesson) gSessionKeys.finishLesson();
        return;
    }
    const int countdown = gRace ? gRace->countdown : gGame.startCountdown;
    if (session.stepCount <= (countdown + 2) * 100) {
        gGame.sessionPhase = 0;
        gGame.gameState = GameStopped;
        session.running = 0;
        gGame.lessonEndState = 2;
        return;
    }
    if (!gGame.sprRecording) return;
    char saved[64] = {};
    if (gRaceServices.saveSprRecording && gRaceServices.saveSprRecording(nullptr, saved)) {
        std::snprintf(session.replayName, sizeof session.replayName, "%s", saved);
        RestartSprReplay(session, saved);
    }
    gGame.sprRecording = 0;
    gGame.lessonEndState = 3;
}
