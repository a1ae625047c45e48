// The game frame (once per main-loop frame while a session is on screen) and the 10 ms game step. In single
// player every game step is also one network frame: packets the race queues to itself come back through the
// program's own packet ring and apply in frame order, as in a networked race.
#include <algorithm>
#include <cmath>

#include "core/checksums.h"
#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "input/controls.h"
#include "input/force_feedback.h"
#include "input/input_subsystem.h"
#include "race/ai_driver.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/local_controls.h"
#include "race/mpr_replay.h"
#include "race/session_keys.h"
#include "race/session_sound.h"
#include "race/sound_services.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_services.h"
#include "race/race_votes.h"
#include "vehicle/car.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int FfRampMs = 2000;
constexpr int StartClearStepsMultiplayer = 200;
constexpr int StartClearStepsSingle = 50;
constexpr float ButtonLookDegrees = 90.0f;
constexpr uint32_t HostForcesCockpitView = 256;
constexpr uint32_t SkinIdleMs = 500, SkinAfterJobMs = 200;

// The results due at this network frame, then the frame's packets.
void ApplyNetFrame() {
    Race* race = gRace;
    if (race && race->resultConfirmFrame && int32_t(Net().LocalFrame() - race->resultConfirmFrame) >= 0) {
        race->resultConfirmFrame = 0;
        ConfirmResults(*race);
    }
    RaceTrace("RunNetFrame");
    Net().RunNetFrame();
}

int StepModeFor(int& remaining, bool firstOfFrame) {
    if (remaining >= 2) return 0;
    remaining = 1;
    return firstOfFrame ? 2 : 1;
}

void EndSessionNow() {
    GameSession* s = gSession;
    RaceTrace("EndSession");
    EndGameSession(*s);
    delete s;
    gSession = nullptr;
}

bool ForceFeedbackGate(const GameSession& s) {
    return s.localCar && !gGame.paused && !s.isReplay && !s.localCar->isHeld;
}

void RecordFrameTime(uint32_t frameMs) {
    int sum = 0;
    for (int i = 0; i + 1 < 16; ++i) {
        gGame.frameTimeHistory[i] = gGame.frameTimeHistory[i + 1];
        sum += gGame.frameTimeHistory[i];
    }
    gGame.frameTimeHistory[15] = int(frameMs);
    sum += int(frameMs);
    gGame.frameRate = sum ? 16.0f / (float(sum) * 0.001f) : 0.0f;
}

void SeekClock(GameSession& s) {
    RaceNet& net = Net();
    uint32_t step = RaceStep();
    int32_t d = int32_t(gGame.seekTarget - step);
    int players = gRace && gRace->playerCount > 0 ? gRace->playerCount : 1;
    if (net.IsMprPlayback()) {
        if (gGame.seekFromDiDiv) {
            d = std::min(d, 1024 / players);
            gGame.seekFastSkip = 0;
        } else if (d > 128) {
            d = std::min(d - 128, 4096);
            gGame.seekFastSkip = 1;
        } else {
            gGame.seekFastSkip = 0;
        }
        net.GameMs() = net.InitTime() + (step + uint32_t(d)) * 10u;
    } else {
        d = std::min(d, 1024 / players);
        net.GameMs() = net.InitTime() + (net.LocalFrame() + uint32_t(d)) * 10u;
    }
    (void)s;
}

void SinglePlayerRoad(GameSession& s) {
    RaceNet& net = Net();
    uint32_t due = net.GameMs() > net.InitTime() ? (net.GameMs() - net.InitTime()) / 10u : 0u;
    bool first = true;
    while (net.LocalFrame() < due) {
        net.NetTime() += 1;
        if (net.SentTick() < net.NetTime()) {
            RaceTrace("SendBundle");
            net.SendBundle();
        }
        ApplyNetFrame();
        RaceTrace("ResolveVotes");
        ResolveVotes(&s);
        if (gGame.paused) {
            RaceTrace("UpdateLookAngle");
            UpdateLookAngle(s);
            continue;
        }
        int remaining = int(due - net.LocalFrame() + 1);
        int mode = StepModeFor(remaining, first);
        first = false;
        if (RunGameStep(s, mode, remaining)) break;
    }
}

// Received (or replayed) position records drive the remote cars once their step is due. A dedicated host steps
// no physics: its cars move along their last motion and keep their place on the path.
void ApplyPendingPositions(Race& race, bool dedicated) {
    for (int i = 0; i < race.playerCount; ++i) {
        PlayerSlot& slot = race.slots[i];
        Car* car = slot.car.get();
        if (slot.pendingPositionFlag && slot.pendingPositionStep <= race.step) {
            slot.pendingPositionFlag = 0;
            if (car && car->isRemote)
                car->ApplyInput(slot.pendingRemote, int(sizeof slot.pendingRemote), int32_t(slot.pendingPositionStep));
        }
        if (dedicated && car) {
            car->StepWithoutPhysics();
            UpdateCarProgress(*car);
            ++car->stepCount;
        }
    }
}

// Skins load one at a time, and only while every local car stands still.
void RunSkinJob(GameSession& s) {
    RaceNet& net = Net();
    if (int32_t(net.GameMs() - s.skinCheckTime) <= 0 || net.IsMprPlayback()) return;
    if (!AllLocalCarsSettled()) {
        s.skinJobState = 0;
        s.skinCheckTime = net.GameMs() + SkinIdleMs;
        return;
    }
    if (s.skinJobState == 2) {
        s.skinJobState = 0;
        s.skinCheckTime = net.GameMs() + SkinAfterJobMs;
        return;
    }
    RefreshOneSkin(s);
    if (s.skinJobState == 0) s.skinCheckTime = net.GameMs() + SkinIdleMs;
}

void MultiplayerRoad(GameSession& s) {
    RaceNet& net = Net();
    RaceTrace("SkinJob");
    RunSkinJob(s);
    s.hornQueued = s.flashQueued = 0;
    if (!net.IsMprPlayback()) {
        while (net.LocalFrame() < net.NetTime() - net.FrameDelay() && net.HasReceivedFrames() && s.running) {
            ApplyNetFrame();
            RaceTrace("ResolveVotes");
            ResolveVotes(&s);
        }
    }
    uint32_t target = net.NetTime() > net.RaceStartTick() ? net.NetTime() - net.RaceStartTick() : 0;
    bool first = true;
    const bool dedicated = gGame.dedicatedHost != 0;
    while (gRace && gGame.gameState == GameLive && net.LeaveState() == 0 && gRace->step < target) {
        uint32_t before = gRace->step;
        if (net.IsMprPlayback()) {
            RaceTrace("PlayMPRUntil");
            net.LocalFrame() = gRace->step;
            if (PlayMPRUntil(gRace->step, true)) {
                RaceTrace("ReplayEnded");
                ReplayEnded(s);
                break;
            }
        }
        if (dedicated) {
            RaceTrace("Wind");
            if (gWorldPtr) gWorldPtr->UpdateWind();
            AdvanceStepCounters(s);
        }
        gGame.nearestCount = 0;
        if (!dedicated && s.viewedCar) {
            RaceTrace("NearestCars");
            BuildNearestCars(s.viewedCar->position, s.viewedCar);
        }
        ApplyPendingPositions(*gRace, dedicated);
        if (!dedicated) {
            int remaining = int(target - gRace->step);
            int mode = StepModeFor(remaining, first);
            first = false;
            if (RunGameStep(s, mode, remaining)) target = gRace ? gRace->step : 0;
        }
        if (!gRace || gRace->step == before) break;
    }
    if (!net.IsMprPlayback() && gGame.gameState == GameLive && net.LeaveState() == 0 && IsVoteSettled() &&
        RaceStep() >= 100) {
        RaceTrace("SendCarPositions");
        net.SendCarPositions();
    }
}

void RecordControls(Race& race) {
    for (int i = 0; i < race.playerCount; ++i) {
        PlayerSlot& slot = race.slots[i];
        if (!slot.car) continue;
        uint16_t pairs[2 * CarControlCount];
        int n = 0;
        for (int c = 0; c < CarControlCount; ++c) {
            if (slot.car->controls[c] == slot.controlCopy[c]) continue;
            pairs[2 * n] = uint16_t(c);
            pairs[2 * n + 1] = slot.car->controls[c];
            slot.controlCopy[c] = slot.car->controls[c];
            ++n;
        }
        if (n && gRaceServices.recordControlChanges) gRaceServices.recordControlChanges(i, n, pairs);
    }
    if ((race.step & 255) == 0 && gRaceServices.recordPositionCheck)
        gRaceServices.recordPositionCheck(race.step, HashCarPositions(race, race.step));
}

void CopyControls(Race& race) {
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].car)
            for (int c = 0; c < CarControlCount; ++c) race.slots[i].controlCopy[c] = race.slots[i].car->controls[c];
}

void CarryOutVote(GameSession* s, int result) {
    if (s) StopRecordingForSession(*s);
    Unpause();
    gGame.voteResult = 0;
    gGame.voteCountdown = 0;
    if (result == 1) {
        if (s) s->bodies.AddAllCars();
        gGame.sessionPhase = 0;
        gGame.gameState = GameStopped;
        if (s) s->running = 0;
        Net().ClearVotes();
        gGame.endOfRaceFlag = 1;
        return;
    }
    gGame.sessionPhase = result == 2 ? 1 : 2;
    if (gRace) gRace->restart = 1;
    if (s) StartRace(*s, 0, 0, 0);
}

// The look keys of the driver's and custom views.
void UpdateLookState(GameSession& s) {
    s.lookState = 0;
    if (gGame.dedicatedHost || !s.viewedCar || (gGame.viewType != 3 && gGame.viewType != 4)) return;
    const bool gate = s.keyboardGate != 0;
    const bool left = IsControlDown(CtlLeftView, gate), right = IsControlDown(CtlRightView, gate);
    if (IsControlDown(CtlRearView, gate) && !(Net().HostOptions() & HostForcesCockpitView))
        s.lookState = 4;
    else if (left && right)
        s.lookState = 1;
    else if (left)
        s.lookState = 2;
    else if (right)
        s.lookState = 3;
}

// The controls held clear at the start of a race are let go after its first steps.
void ReleaseStartControls(GameSession& s, bool multiplayer) {
    if (s.clearPushed && !gGame.dedicatedHost && !gGame.seekActive &&
        s.stepCount >= (multiplayer ? StartClearStepsMultiplayer : StartClearStepsSingle))
        s.clearPushed = 0;
}

// The layout's objects are merged into meshes one frame after "Generating" is shown, on a world that is not
// loading.
void ServeLayoutMeshRequest() {
    World* w = gWorldPtr;
    if (!w || w->IsLoading()) return;
    uint8_t& request = w->layout.meshRequest;
    if (request == 2) {
        request = 0;
        if (gWorldServices.rebuildLayoutMeshes) gWorldServices.rebuildLayoutMeshes(*w);
    } else if (request == 1) {
        ShowMessageLine(MessageKind::Notice, "Generating");
        request = 2;
    }
}

void RestartReplayWhenAsked(GameSession& s) {
    if (s.replayRestartPending) {
        s.replayRestartPending = 0;
        RaceTrace("RestartReplay");
        RestartReplay();
    }
}

// The force feedback fades in over two seconds: again after the editor closes, and whenever it is off (paused, a
// replay, the car held). With every child screen closed, the editor and the controls a child kept are let go.
// Whether force feedback acts this frame.
// While it is off, a wheel's keep-alive sends zero forces once a second passes without a new force.
bool RampForceFeedback(GameSession& s, uint32_t stepMs, uint32_t frameMs) {
    s.ffRamp = std::min(s.ffRamp + int(stepMs), FfRampMs);
    if (!gGame.childScreenOpen) {
        if (s.editorOpen) s.ffRamp = 0;
        s.editorOpen = 0;
        s.childKeepsControl = 0;
    }
    bool ffActive = ForceFeedbackGate(s);
    if (!ffActive) {
        s.ffRamp = 0;
        if (gConfig.controlType == 1) TickForceFeedback(int(frameMs));
    }
    return ffActive;
}

// A paused replay's clock stands still; a seek moves it on.
void SetGameClock(GameSession& s, uint32_t stepMs) {
    RaceNet& net = Net();
    if (gGame.paused && net.IsMprPlayback()) {
        net.InitTime() += stepMs;
        UpdateLookAngle(s);
    }
    if (gGame.seekActive) SeekClock(s);
}

void UpdateNetwork(RaceNet& net) {
    RaceTrace("UpdateNetTime");
    net.UpdateNetTime();
    if (!net.IsMprPlayback()) {
        RaceTrace("UpdateMultiplayer");
        net.UpdateMultiplayer();
    }
}

void PollSessionControls(GameSession& s) {
    s.keyboardGate = !gGame.childScreenOpen && !gMainWindow.shiftHeld ? 1 : 0;
    RaceTrace("PollControls");
    Input().PollControls();
    UpdateLookState(s);
}

void FinishSeekWhenDone() {
    if (gGame.seekActive) {
        if (gGame.seekBlocked)
            FinishSeek(11);
        else if (RaceStep() >= gGame.seekTarget)
            FinishSeek(0);
    }
}

void OutputForceFeedback(GameSession& s, bool ffActive) {
    if (s.localCar && !gGame.paused && gConfig.controlType == 1 && ffActive) {
        // The settings as they are now: the force keys and the options change them during the race.
        gGame.ffStrength = gConfig.ffStrength;
        gGame.ffStepNum = gConfig.ffStepNum;
        float force = std::sqrt(1000.0f / std::max(s.localCar->massBase.mass, 1.0f));
        float target = std::clamp(gGame.ffStrength * force * (float(s.ffRamp) * 0.0005f) *
                                      s.localCar->aids.steerTorque * 0.0002f, -1.0f, 1.0f);
        if (StepForceFeedbackOutput(target, s.localCar->speed)) SetSteerForce(gGame.ffOutput);
    }
}

// The name of the next lap data file, asked for once the editor and every child screen are closed.
void OpenPendingTextEntry(GameSession& s) {
    if (!s.editorOpen && s.textEntryPending && !gGame.childScreenOpen) {
        s.textEntryPending = 0;
        if (gSessionKeys.openTextEntry) gSessionKeys.openTextEntry(LapDataPrompt, LapDataNameSize, "", OnSessionTextEntry);
    }
}

void DrawSessionFrame(GameSession& s, uint32_t frameMs, uint32_t stepMs) {
    // The trees sway with the wind wherever they are drawn; the sway is only seen, so a program that draws
    // nothing (a host, a race run with graphics off) leaves it alone.
    if (!gGame.dedicatedHost && !gGame.graphicsOff && !gGame.paused && gConfig.noTrees != 2 && gWorldPtr)
        AnimateTreeMesh(int(stepMs), gWorldPtr->windX, gWorldPtr->windY);
    RaceTrace("Draw");
    const bool noDraw = gGame.graphicsOff || Net().LeaveState() != 0 || gGame.dedicatedHost;
    // The race shows only while the game view is on top of the clear modes: a screen over it that wants its
    // background picture (the garage) pushes that mode, and the frame begun with the picture stays as it is.
    const bool draw3D =
        ClearStackTop() == ClearModeGameView && !gFrame.frameBegun && !(gWorldPtr && gWorldPtr->IsLoading());
    if (!noDraw && !draw3D) {
        if (Dev()) BeginFrameClearBlack();
    } else if (!noDraw && gRaceServices.drawRaceView)
        gRaceServices.drawRaceView(s, float(frameMs) * 0.001f);
    else if (!gGame.graphicsOff && gRaceServices.drawMinimalHud)
        gRaceServices.drawMinimalHud(s);  // a window without a 3D view: the text-only display
    gSessionDisplay.viewClick = 0;
}

}  // namespace

void GameSessionFrame(uint32_t frameMs, uint32_t stepMs) {
    GameSession* s = gSession;
    if (!s) return;
    RaceNet& net = Net();
    const bool multiplayer = net.IsMultiplayer();
    RaceTrace("FrameStart");
    ReleaseStartControls(*s, multiplayer);
    // Leaving the network, or the program being asked to end (its window closed, a terminal's signal), ends the
    // session, so that its host screen can close like every other screen.
    if (net.LeaveState() != 0 || gMainWindow.exitState != ExitNone) EndSessionRequest();
    if (!s->viewedCar) ChooseViewedCar(*s);
    if (!s->running) {
        EndSessionNow();
        return;
    }
    RestartReplayWhenAsked(*s);
    const bool ffActive = RampForceFeedback(*s, stepMs, frameMs);
    RecordFrameTime(frameMs);
    StopStreamWhenHeld(gMainWindow.inactive != 0);
    Sound().UpdateRadio(false);
    SetGameClock(*s, stepMs);
    if (multiplayer) UpdateNetwork(net);
    PollSessionControls(*s);
    if (multiplayer)
        MultiplayerRoad(*s);
    else
        SinglePlayerRoad(*s);
    if (gRace && gGame.gameState == GameLive && !net.IsMprPlayback()) CheckStoppedCarsAfterFinish(*gRace);
    FinishSeekWhenDone();
    OutputForceFeedback(*s, ffActive);
    if (!s->running) {
        EndSessionNow();
        return;
    }
    ServeLayoutMeshRequest();
    if (!s->isDemo) UpdateCursorVisibility(*s, net.IsMprPlayback() || gGame.gameState == GameSprReplay, frameMs);
    HandSoundListener(*s);
    OpenPendingTextEntry(*s);
    DrawSessionFrame(*s, frameMs, stepMs);
}

int RunGameStep(GameSession& s, int stepMode, int stepsLeft) {
    if (gGame.gameState == GameStopped) return 1;
    ResetFloatingPoint();
    Race* race = gRace;
    RaceNet& net = Net();
    if (gGame.gameState != GameSprReplay && !net.IsMprPlayback() && race) {
        RaceTrace("UpdateAIDrivers");
        UpdateAIDrivers(*race, gGame.aiDebugDisplay ? s.viewedCar : nullptr);
    }
    if (s.localCar) {
        RaceTrace("RunLocalControls");
        RunLocalControls(s, stepsLeft);
    }
    if (gGame.seekBlocked) return 0;
    RaceTrace("UpdateWind");
    if (gWorldPtr) gWorldPtr->UpdateWind();
    int result = 0;
    if (gGame.sprRecording && race) {
        RaceTrace("RecordControls");
        RecordControls(*race);
    } else if (gGame.gameState == GameSprReplay) {
        RaceTrace("PlayReplay");
        bool more = gRaceServices.playReplayUntil && gRaceServices.playReplayUntil(RaceStep());
        if (!more) {
            RaceTrace("ReplayEnded");
            ReplayEnded(s);
            result = 1;
        }
    }
    if (!s.running) {
        if (race) ++race->step;
        return result;
    }
    RaceTrace("UpdateParticles");
    if (gRaceServices.updateParticles) gRaceServices.updateParticles();
    RaceTrace("PhysicsStep");
    s.bodies.Step(stepMode);
    if (gGame.sprRecording && race) CopyControls(*race);
    RaceTrace("UpdateLookAngle");
    UpdateLookAngle(s);
    RaceTrace("AdvanceStepCounters");
    AdvanceStepCounters(s);
    return result;
}

void UpdateLookAngle(GameSession& s) {
    if (gRaceServices.editorCameraStep) gRaceServices.editorCameraStep();
    if (!s.viewedCar) return;
    const float button = ButtonLookDegrees * PiFloat / 180.0f;
    switch (s.lookState) {
        case 0: s.lookTarget = 0; break;
        case 1: s.lookTarget = s.lookTarget < 0 ? -2 * button : 2 * button; break;
        case 2: s.lookTarget = button; break;
        case 3: s.lookTarget = -button; break;
        case 4: s.lookTarget = 0; break;
        default: break;
    }
    s.lookRate += ((s.lookTarget - s.lookAngle) * 500.0f - s.lookRate * 40.0f) * 0.01f;
    s.lookAngle += s.lookRate * 0.01f;
    s.prevLookState = s.lookState;
}

void AdvanceStepCounters(GameSession& s) {
    if (!gRace) return;
    ++gRace->step;
    ++s.stepCount;
    if (gRace->step % 128 == 0) SortRunningOrder(*gRace);
}

void ResolveVotes(GameSession* s) {
    if (gGame.gameState == GameStopped) return;
    RaceNet& net = Net();
    Race* race = gRace;
    const int connections = net.ConnectionCount();
    if ((!race || race->playerCount == 0) && connections <= 1) {
        CarryOutVote(s, 1);
        return;
    }
    if (gGame.voteResult == 0) {
        int result = net.ConnectionVote(0);
        if (!result && race && race->playerCount > 0) {
            int owners = 0, counts[4] = {};
            for (int c = 0; c < connections; ++c) {
                int id = net.ConnectionId(c);
                bool owns = false;
                for (int i = 0; i < race->playerCount && !owns; ++i) owns = race->slots[i].record.connectionId == id;
                if (!owns) continue;
                ++owners;
                int vote = net.ConnectionVote(c);
                if (vote >= 1 && vote <= 3) ++counts[vote];
            }
            for (int kind = 3; kind >= 1 && !result; --kind)
                if (owners > 0 && counts[kind] >= (owners + 1) / 2) result = kind;
        }
        if (!result) return;
        if (result == 2 || result == 3) ReportAIFuelPlans(result == 3);
        gGame.pendingStartOrder = StartOrder{};
        if ((result == 2 || result == 3) && net.IsHost())
            SendStartOrder(gGame.sessionPhase == 2 && race && race->resultCount > 0);
        // A restart decided in qualifying ends it: its laps go to the master server.
        if (result == 2 && net.IsHost() && gGame.sessionPhase == 2 && race) ReportQualifyingToMaster(*race);
        gGame.voteResult = result;
        gGame.voteCountdown = connections <= 1 ? 100 : 300;
        return;
    }
    if (--gGame.voteCountdown > 0) return;
    CarryOutVote(s, gGame.voteResult);
}

void BuildNearestCars(const FixedVec3& from, const Car* exclude) {
    gGame.nearestCount = 0;
    if (!gRace) return;
    for (int i = 0; i < gRace->playerCount; ++i) {
        Car* car = gRace->slots[i].car.get();
        if (!car || car == exclude) continue;
        // Differences in 64 bits: a car thrown far out of the world must not wrap round to a near one.
        float dx = float(int64_t{car->position.x} - from.x) * (1.0f / 65536.0f);
        float dy = float(int64_t{car->position.y} - from.y) * (1.0f / 65536.0f);
        float dz = float(int64_t{car->position.z} - from.z) * (1.0f / 65536.0f);
        float d2 = dx * dx + dy * dy + dz * dz;
        // After entries at the same distance, so ties keep slot order.
        int at = 0;
        while (at < gGame.nearestCount && gGame.nearest[at].distanceSquared <= d2) ++at;
        if (at >= NearestCarLimit) continue;
        int last = std::min(gGame.nearestCount, NearestCarLimit - 1);
        for (int k = last; k > at; --k) gGame.nearest[k] = gGame.nearest[k - 1];
        gGame.nearest[at] = {car, d2};
        if (gGame.nearestCount < NearestCarLimit) ++gGame.nearestCount;
    }
}

int ForceFeedbackHoldFrames(int change) {
    if (change < 3) return 16;
    if (change < 6) return 8;
    if (change < 12) return 4;
    if (change < 24) return 2;
    return 1;
}

bool StepForceFeedbackOutput(float target, float speed) {
    float k = speed < 1 ? 0.2f : (speed <= 5 ? 0.2f * speed : 1.0f);
    gGame.ffSmoothed = (1 - k) * gGame.ffSmoothed + k * target;
    int steps = gGame.ffStepNum > 0 ? gGame.ffStepNum : 1;
    int level = int(std::lround(float(steps) * gGame.ffSmoothed));
    int change = std::abs(level - gGame.ffLastLevel);
    if (change == 0) return false;
    if (++gGame.ffHoldCount < ForceFeedbackHoldFrames(change)) return false;
    gGame.ffHoldCount = 0;
    gGame.ffLastLevel = level;
    gGame.ffOutput = float(level) / float(steps);
    return true;
}
