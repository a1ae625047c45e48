// The game session's key dispatch, mouse clicks and cursor timers.
#include "race/session_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "platform/system/files.h"
#include "race/car_info_file.h"
#include "race/game_session.h"
#include "race/local_controls.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/raf_file.h"
#include "race/sound_services.h"
#include "vehicle/car.h"

// A key press enters at GameSessionKey and walks through fixed stages: a running seek, a table
// shared by the kinds of session, the demo, the replay, the entry session and last the race
// dispatch. A stage that takes the key ends the walk, so an earlier stage hides a later meaning of
// the same key. Handlers change gSessionDisplay, gConfig and the session directly, and reach
// screens, votes and recordings through the callbacks in gSessionKeys, which are tested for null
// before a call. Separately, UpdateCursorVisibility takes the frame time and counts down the
// cursor timers that mouse movement and display changes restart.
SessionDisplayState gSessionDisplay;
SessionKeyServices gSessionKeys;

namespace {

constexpr int KeyTab = 9, KeyEnter = 13, KeyEsc = 27, KeySpace = 32;
constexpr int KeyComma = 188, KeyMinus = 189, KeyPeriod = 190, KeySlash = 191;
constexpr int PadMinus = 109, PadDivide = 111;
constexpr uint32_t HostForcesCockpitView = 256;
// SaveReplayKey compares with "greater than": at 500 steps the key does nothing, at 501 the name
// entry opens.
constexpr int ShortRecordingSteps = 500;
// Inclusive end of the range IsDrivingKey scans, so that scan depends on the order of the control
// enum. A control placed after CtlZoomOut would not be recognised as a driving key.
constexpr int LastDrivingControl = CtlZoomOut;

// Accepts both rows of digits: codes 48 to 57 from the main keyboard and 96 to 105 from the
// numeric pad.
bool IsDigit(int key) { return (key >= '0' && key <= '9') || (key >= 96 && key <= 105); }
// Valid only after IsDigit: 51 and 99 both give 3, but a letter such as 'A' (65) would give 17.
int DigitOf(int key) { return key >= 96 ? key - 96 : key - '0'; }
bool Is(int key, int digit) { return IsDigit(key) && DigitOf(key) == digit; }

void Refuse() { RaceSound(RefusedSound); }

// A missing service counts as no lesson.
bool Lesson() { return gSessionKeys.lessonRunning && gSessionKeys.lessonRunning(); }
bool Multiplayer() { return Net().IsMultiplayer(); }
bool MprPlayback() { return Net().IsMprPlayback(); }
bool ForcedCockpit() { return (Net().HostOptions() & HostForcesCockpitView) != 0; }
// Without a race the answer is false, so Shift+J still sends a join vote and Home passes on to the
// later stages.
bool LocalPlayerInRace() { return gRace && HasLocalHuman(*gRace); }

// start is the text the prompt opens with, empty for chat or "/" for a command. The session flag
// is set even when no prompt service is installed.
void OpenPrompt(GameSession& s, const char* start) {
    if (gSessionKeys.openPrompt) gSessionKeys.openPrompt(start);
    s.childKeepsControl = 1;
}

// Takes the pointer's present position as the rest position, so the next cursor update sees no
// movement, and gives both timers their full 1500 ms.
void RestartCursorTimers(GameSession& s) {
    s.lastMouseX = gMainWindow.lastX;
    s.lastMouseY = gMainWindow.lastY;
    s.cursorShown = 1;
    s.cursorTimer = s.mouseActiveTimer = CursorShowMs;
}

// Steps down and wraps. A replay goes 2, 1, 0 and back to 2; any other session wraps from 0 to 1
// and so alternates between those two.
void LowerDisplayMode(GameSession& s) {
    SessionDisplayState& d = gSessionDisplay;
    const int mode = d.displayMode != 0 ? d.displayMode - 1 : (s.isReplay ? 2 : 1);
    d.displayMode = mode;
    // In modes 0 and 1 the cursor update treats a replay view as one that shows the cursor, so it
    // starts with its full time. Mode 2 is not treated so.
    if (s.isReplay && mode < 2) RestartCursorTimers(s);
    if (mode == 2 && gWindowServices.clearMessageList) gWindowServices.clearMessageList();
    // Modes 0 and 2 lift the hiding that H sets; reaching mode 1 leaves it as it was.
    if (mode == 0 || mode == 2) d.hidden = 0;
}

// The value cycles only when no panel is open and the display is already in mode 1. Otherwise the
// press first brings the connection list back. From 1 the cycle is 2, 0, 1; a dedicated host takes
// the remainder by 2 and alternates between 0 and 1.
void CycleNames() {
    SessionDisplayState& d = gSessionDisplay;
    if (d.panel != 0) {
        d.panel = 0;
        gConfig.showNames = 1;
    } else if (d.displayMode != 1) {
        d.displayMode = 1;
        gConfig.showNames = 1;
    } else {
        gConfig.showNames = (gConfig.showNames + 1) % (gGame.dedicatedHost ? 2 : 3);
    }
    static const char* const Texts[3] = {"names off", "connection list", "names over cars"};
    // The remainder of a negative setting stays negative in C++, so the index is clamped before it
    // reaches the table.
    ShowMessageLine(MessageKind::Notice, "%s", Texts[std::clamp(gConfig.showNames, 0, 2)]);
}

// A second press closes the panel only in display mode 1. With panel 2 recorded but mode 0 active,
// the press switches to mode 1 and keeps the panel open.
void TogglePanel(int panel) {
    SessionDisplayState& d = gSessionDisplay;
    if (d.panel == panel && d.displayMode == 1) {
        d.panel = 0;
    } else {
        d.panel = panel;
        d.displayMode = 1;
    }
}

void CycleMirror() {
    static const char* const Names[4] = {"off", "real", "virtual", "all"};
    gConfig.mirrorInternal = (gConfig.mirrorInternal + 1) % 4;
    ShowMessageLine(MessageKind::Notice, "mirror : %s", Names[gConfig.mirrorInternal]);
}

// Switching off is tested before the restrictions, so a line that is already on can be removed
// even while the host forces the cockpit view or the race is hot lapping.
void ToggleRacingLine() {
    if (gGame.aiDebugDisplay) {
        gGame.aiDebugDisplay = 0;
    } else if (ForcedCockpit()) {
        ShowMessageLine(MessageKind::Line, "Force cockpit view : racing line display is not available");
    } else if (gRace && gRace->hotLapping) {
        ShowMessageLine(MessageKind::Line, "Hot lapping : racing line display is not available");
    } else {
        gGame.aiDebugDisplay = 1;
    }
}

// Queues a four-byte packet of type 17 with the action in its second byte. The vote fallback uses
// 0, 1 and 2, and the F2 and F3 keys use 5 and 6.
void RaceControl(int action) {
    const uint8_t packet[4] = {17, uint8_t(action), 0, 0};
    Net().QueueGamePacket(packet, 4);
}

// The keys that act whatever the session; false when the key goes on to the plain dispatch.
bool FirstTable(GameSession& s, int key, bool shift) {
    SessionDisplayState& d = gSessionDisplay;
    switch (key) {
        case KeyTab: ViewNextCar(s, shift ? -1 : 1); return true;
        case 'H':
            // Shift+H is the horn key of RaceSessionKey, so it has to pass through here.
            if (shift) return false;
            d.hidden = !d.hidden;
            return true;
        case 'F':
            // Under a forced cockpit view the result is 0 whatever it was before, so F can then
            // only switch the display off.
            if (!shift)
                d.forcesDisplay = ForcedCockpit() ? 0 : !d.forcesDisplay;
            else
                LowerDisplayMode(s);
            return true;
        case 'N':
            if (shift)
                Sound().ToggleSound();
            else
                CycleNames();
            return true;
        case 'A':
        case 'L':
            // Returning false lets the unshifted letter reach the later stages, where it may be a
            // driving key or be refused.
            if (!shift || gGame.dedicatedHost) return false;
            TogglePanel(key == 'A' ? 2 : 1);
            return true;
        case 'B':
        case 'I':
            if (!shift) return false;
            if (gSessionKeys.clearDiDivButtons) gSessionKeys.clearDiDivButtons(key == 'B');
            return true;
        case 'C':
            if (!shift) return false;
            if (gSessionKeys.requestControllerReinit) gSessionKeys.requestControllerReinit();
            ShowMessageLine(MessageKind::Notice, "Reinitialised Controllers");
            return true;
        case 'K':
            if (!shift) return false;
            Sound().CloseMusicStream();
            return true;
        case 'M':
            if (!shift) return false;
            // The mirror setting can be changed only in view types 3 and 4. Elsewhere the key is
            // still taken, with the refused sound.
            if (gGame.viewType == 3 || gGame.viewType == 4)
                CycleMirror();
            else
                Refuse();
            return true;
        case 'J':
            if (!shift) return false;
            if (!LocalPlayerInRace())
                SendVoteAction(VoteJoin, true);
            else
                Refuse();
            return true;
        case KeyEsc:
            // An open panel uses up the first Esc. With none open the key goes on, to the menu in
            // a race or to the end of a demo.
            if (d.panel == 0) return false;
            d.panel = 0;
            return true;
        case KeyHome:
            if (!LocalPlayerInRace() || !s.localCar) return false;
            s.viewedCar = s.localCar;
            return true;
        case KeyPageUp:
            if (!gRace) return false;
            // The scroll is an unsigned byte, so the test keeps a value below 4 from wrapping
            // round to a large one.
            if (gRace->resultsScroll >= 4) gRace->resultsScroll = uint8_t(gRace->resultsScroll - 4);
            return true;
        case KeyPageDown:
            if (!gRace) return false;
            // Starting from 0, the steps of four end at 20: 16 becomes 20, and 20 stays.
            if (gRace->resultsScroll < 20) gRace->resultsScroll = uint8_t(gRace->resultsScroll + 4);
            return true;
        case 'P':
            if (shift) {
                if (!Lesson() && !s.isReplay && !s.editorOpen)
                    SendVoteAction(VoteLeave, true);
                else
                    Refuse();
            } else if (Multiplayer() && !MprPlayback()) {
                // One machine cannot pause a multiplayer session, but playback of an MPR pauses
                // like a local session.
                Refuse();
            } else {
                TogglePause();
            }
            return true;
        case 'S':
            if (!shift) return false;
            if (!Lesson() && !s.isReplay)
                SendVoteAction(VoteSpectate, true);
            else
                Refuse();
            return true;
        case 'V':
            if (gSessionKeys.cycleViewType) gSessionKeys.cycleViewType(shift ? -1 : 1);
            return true;
        case KeyF1:
            if (gSessionKeys.selectDriverView) gSessionKeys.selectDriverView();
            return true;
        case KeyF2:
            // Playback changes the speed factor directly, while a session without multiplayer
            // queues a race control packet. In a live multiplayer session neither happens, and the
            // key is taken without a sound.
            if (MprPlayback()) SlowDown();
            else if (!Multiplayer()) RaceControl(5);
            return true;
        case KeyF3:
            if (MprPlayback()) SpeedUp();
            else if (!Multiplayer()) RaceControl(6);
            return true;
        case 'Z':
            if (!shift) return false;
            gConfig.showMouse = !gConfig.showMouse;
            ShowMessageLine(MessageKind::Notice, "%s", gConfig.showMouse ? "show mouse" : "hide mouse");
            // The hidden cursor is what lets the mouse look around: the layout editor's camera re-aligns.
            if (gRaceServices.editorCameraReset) gRaceServices.editorCameraReset();
            return true;
        case 'U':
            if (!shift) return false;
            if (s.isDemo || Lesson())
                Refuse();
            else
                OpenLayoutEditor();
            return true;
        case 'W':
            if (!shift) return false;
            Sound().ReopenSoundWithNotice();
            return true;
        default: break;
    }
    // The digit has three meanings: refused in a lesson, cancelling a vote in live multiplayer,
    // and otherwise restarting the replay. Digits pressed with Shift or Ctrl don't get here,
    // because GameSessionKey drops them.
    if (Is(key, 1)) {
        if (Lesson())
            Refuse();
        else if (Multiplayer() && !MprPlayback()) {
            if (gSessionKeys.cancelVote) gSessionKeys.cancelVote();
        } else {
            RestartReplay();
        }
        return true;
    }
    if (Is(key, 4)) {
        ToggleRacingLine();
        return true;
    }
    return false;
}

// A key bound to a driving control does nothing here unless Shift is held.
bool IsDrivingKey(int key) {
    int first;
    // The control type sets where the scan starts, and controls before that point leave their keys
    // free for the dispatch. With controlType 0 and steerKb 0, for example, the scan begins at
    // CtlAccelerate, so a key bound only to CtlSteerLeft is not held back.
    if (gConfig.controlType == 0)
        first = gConfig.steerKb != 0 ? CtlSteerLeft : CtlAccelerate;
    else
        first = gControls.settings.pedalMode == PedalsButtons ? CtlAccelerate : CtlShiftUp;
    for (int c = first; c <= LastDrivingControl; ++c)
        if (gControls.buttons[c].key == key) return true;
    return false;
}

// Keys with no meaning here are dropped silently, unlike in RaceSessionKey, which ends with the
// refused sound. The result is true in every case and the caller does not read it.
bool EntrySessionKey(GameSession& s, int key, bool shift) {
    if (key == KeyEsc) {
        if (gSessionKeys.openGameMenu) gSessionKeys.openGameMenu(MprPlayback() ? 3 : 2);
    } else if (key == 'O' && shift) {
        if (gSessionKeys.openOptions) gSessionKeys.openOptions();
    } else if (key == 'X' && shift) {
        EndSessionRequest();
    } else if (key == 'T') {
        OpenPrompt(s, "");
    } else if (key == KeySlash || key == PadDivide) {
        OpenPrompt(s, "/");
    }
    return true;
}

// Only starts the saving. The name arrives later through OnSaveMprName or OnSaveSprName, which
// look up the session or the recording state again. In multiplayer the MPR branch always returns,
// so the SPR checks below belong to local sessions.
void SaveReplayKey(GameSession& s) {
    if (Multiplayer()) {
        if (gSessionKeys.recordingMpr && gSessionKeys.recordingMpr()) {
            if (gSessionKeys.openTextEntry) gSessionKeys.openTextEntry("Name of MPR replay to SAVE", 32, "", OnSaveMprName);
        } else {
            ShowMessageLine(MessageKind::Notice, "Replay was not being recorded");
        }
        return;
    }
    if (Lesson()) return;
    if (!HasSprRecording(s)) {
        ShowMessageLine(MessageKind::Notice, "Replay was not being recorded");
    } else if (s.stepCount > ShortRecordingSteps && gSessionKeys.openTextEntry) {
        gSessionKeys.openTextEntry("Name of SPR replay to SAVE", 32, "", OnSaveSprName);
    }
}

// Each kind of control keeps its own setting: entry 0 for control type 1 cycles through three
// modes, 2 wrapping to 0, and entry 1 for the other types is on or off. Changing the control type
// therefore leaves the other entry untouched.
void GearShiftModeKey() {
    if (gConfig.controlType == 1) {
        static const char* const Modes[3] = {"auto", "sequential", "shifter"};
        gProfile.gearShift[0] = uint8_t((gProfile.gearShift[0] + 1) % 3);
        ShowMessageLine(MessageKind::Notice, "SHIFT + G : Gear shift mode - %s", Modes[gProfile.gearShift[0]]);
    } else {
        gProfile.gearShift[1] = gProfile.gearShift[1] ? 0 : 1;
        ShowMessageLine(MessageKind::Notice, "SHIFT + G : Auto gear shift - %s", gProfile.gearShift[1] ? "On" : "Off");
    }
    gMainLoop.controlFlagsChanged = true;
}

// One press undoes one thing, in order of priority: a pending automatic join, then running votes
// on a live host or the attempt in a lesson, and only then does the menu open.
void EscapeKey(GameSession& s) {
    SessionDisplayState& d = gSessionDisplay;
    if (d.autoJoin) {
        d.autoJoin = 0;
        ShowMessageLine(MessageKind::Notice, "Cancelled automatic join");
    } else if (Net().IsLiveMultiplayerHost()) {
        // When a vote was stopped the menu stays closed, and a further Esc opens it. A missing
        // service counts as nothing stopped.
        const bool cancelled = gSessionKeys.stopVotes && gSessionKeys.stopVotes();
        if (!cancelled && gSessionKeys.openGameMenu) gSessionKeys.openGameMenu(0);
    } else if (Lesson()) {
        FinishAttempt(s);
    } else if (gSessionKeys.openGameMenu) {
        gSessionKeys.openGameMenu(s.isReplay ? 1 : 0);
    }
}

// Plain minus asks for mode 1 and Shift for mode 2. Asking for the mode already set turns blocking
// off, while asking for the other switches straight over, so 1 followed by Shift+minus gives 2.
void MessageBlockingKey(bool shift) {
    // The chat rate check: the rule of a plain chat line.
    if (gWindowServices.messageAllowed && !gWindowServices.messageAllowed("")) return;
    SessionDisplayState& d = gSessionDisplay;
    const int wanted = shift ? 2 : 1;
    d.messageBlocking = d.messageBlocking == wanted ? 0 : wanted;
    const uint8_t packet[4] = {64, uint8_t(d.messageBlocking), 0, 0};
    Net().QueueGamePacket(packet, 4);
}

// Last stage of the walk. A return means the key was dealt with; a break falls to the digit tests
// and, for keys that match none, to the refused sound. Driving keys leave at the top without a
// sound, since the player presses them all the time to control the car.
void RaceSessionKey(GameSession& s, int key, bool shift) {
    if (!shift && IsDrivingKey(key)) return;
    // Used by the digit keys below. Without a local car that has the standard body they are taken
    // but record no request.
    const bool standardCar = s.localCar && s.localCar->HasStandardBody();
    switch (key) {
        case KeyEsc: EscapeKey(s); return;
        case KeyEnter:
        case KeyArrowUp:
        case KeyArrowDown:
        case KeyArrowLeft:
        case KeyArrowRight: {
            // These keys belong to the local car's info panels, so they do nothing while another
            // car is viewed or in a replay.
            if (s.viewedCar != s.localCar || !s.localCar || s.isReplay) return;
            const int panel = gWindowServices.infoPanel ? gWindowServices.infoPanel() : 0;
            if ((panel == 3 || panel == 4) && gSessionKeys.panelKey) gSessionKeys.panelKey(panel, key);
            return;
        }
        case KeyMinus:
        case PadMinus: MessageBlockingKey(shift); return;
        case KeyComma:
            // Moves in steps of 5 and stops at the ends of 0 to 200: 3 goes down to 0, and 198
            // goes up to 200.
            gConfig.ffStrength = std::max(gConfig.ffStrength - 5.0f, 0.0f);
            ShowFfStrengthNotice();
            return;
        case KeyPeriod:
            gConfig.ffStrength = std::min(gConfig.ffStrength + 5.0f, 200.0f);
            ShowFfStrengthNotice();
            return;
        case 'T':
            // Leaving the switch by break, not return, is what makes a disallowed key sound
            // refused.
            if (Lesson() || gGame.gameState == GameSprReplay || MprPlayback()) break;
            OpenPrompt(s, "");
            return;
        case KeySlash:
        case PadDivide:
            if (Lesson()) break;
            OpenPrompt(s, "/");
            return;
        case 'O':
            if (!shift || Lesson()) break;
            if (gSessionKeys.openOptions) gSessionKeys.openOptions();
            return;
        case 'G':
            if (!shift || s.isReplay || Lesson()) break;
            GearShiftModeKey();
            return;
        case 'H':
            if (!shift) break;
            // Stored as 0 to 4 but shown as 1 to 5: after 4 the value wraps to 0 and the notice
            // reads 1.
            gGame.hornType = (gGame.hornType + 1) % 5;
            ShowMessageLine(MessageKind::Notice, "Horn type %d", gGame.hornType + 1);
            return;
        case 'R':
        case 'Q':
        case 'X':
            if (!shift) break;
            HandleVoteKey(s, key == 'R' ? VoteRestart : key == 'Q' ? VoteQualify : VoteEnd);
            return;
        default: break;
    }
    if (Is(key, 3)) {
        if (standardCar) s.oneStepRequests[0] = 1;
        return;
    }
    if (IsDigit(key) && (DigitOf(key) >= 7 || DigitOf(key) == 0)) {
        // Indexed by the digit: 0 requests 1, 7 requests 2, 8 requests 3 and 9 requests 4. The
        // zero entries for 1 to 6 are not reached, because the condition above lets only those
        // four digits in.
        static const uint8_t Requests[10] = {1, 0, 0, 0, 0, 0, 0, 2, 3, 4};
        if (standardCar) s.oneStepRequests[1] = Requests[DigitOf(key)];
        return;
    }
    if (Is(key, 2)) {
        SaveReplayKey(s);
        return;
    }
    // The digits 5 and 6 end here, as do the other keys that no stage has claimed.
    Refuse();
}

}  // namespace

// Callbacks installed earlier are lost, so services have to be installed after a reset, not before
// it.
void ResetSessionKeys() {
    gSessionDisplay = SessionDisplayState{};
    gSessionKeys = SessionKeyServices{};
}

void GameSessionKey(GameSession& s, int key) {
    const bool shift = gMainWindow.shiftHeld != 0;
    // During a seek everything but Esc and X is swallowed, so no key can change the session while
    // it is being moved to another step.
    if (gGame.seekActive) {
        if (key == KeyEsc || key == 'X') FinishSeek(10);
        return;
    }
    if (IsDigit(key) && (shift || gMainWindow.ctrlHeld)) return;
    if (FirstTable(s, key, shift)) return;
    // The shared table has already run, so view and pause keys still work in a demo, and an open
    // panel takes Esc before it can end the session.
    if (s.isDemo) {
        if (key == KeyEsc || key == KeySpace) EndSessionRequest();
        return;
    }
    if (s.isReplay) {
        if (key == KeySpace) {
            TogglePause();
            return;
        }
        // Only a paused replay steps with these keys. While it runs they go on to the later
        // stages, where the race dispatch uses them for force-feedback strength.
        if (gGame.paused && (key == KeyComma || key == KeyPeriod)) {
            const uint32_t n = shift ? 100 : 1, step = gRace ? gRace->step : 0;
            // The step is unsigned, so going back is held at 0. With Shift, step 250 leads to 150,
            // but step 60 is not above 100 and leads to 0.
            SeekReplay(key == KeyComma ? (step > n ? step - n : 0) : step + n, 1);
            return;
        }
    }
    if (s.isEntrySession) {
        EntrySessionKey(s, key, shift);
        return;
    }
    RaceSessionKey(s, key, shift);
}

// Acts only while a child screen is open, and not during a seek or in the editor.
void ForwardGameKey(int key) {
    GameSession* s = gSession;
    if (!s || !gGame.childScreenOpen || gGame.seekActive || s->editorOpen) return;
    const bool shift = gMainWindow.shiftHeld != 0;
    // M passes only with Shift and P only without it, so the mirror and pause work under an open
    // screen but the Shift+P vote to leave does not.
    const bool passes = key == KeyTab || key == 'F' || key == 'N' || key == 'V' || key == KeyHome || key == KeyF1 ||
                        key == KeyF2 || key == KeyF3 || (key == 'M' && shift) || (key == 'P' && !shift);
    if (passes) GameSessionKey(*s, key);
}

// The end of a replay is decided before the rate check, so it is never held back. After that an
// installed network service takes the action; without one, only restart, qualify and end have a
// local packet, and the other actions do nothing.
void SendVoteAction(int action, bool rateLimited) {
    // A replay has no race to vote on: ending it ends the playback here at once.
    if (action == VoteEnd && (gGame.gameState == GameSprReplay || MprPlayback())) {
        EndSessionRequest();
        return;
    }
    SessionDisplayState& d = gSessionDisplay;
    if (rateLimited) {
        const uint32_t now = Net().GameMs();
        // The sent flag lets the first action through even if the clock is still below 1000. The
        // unsigned difference stays right when the counter wraps. After an action at 5000, one at
        // 5999 is dropped silently and one at 6000 passes. Dropped actions do not move the stored
        // time, so repeated presses do not lengthen the wait.
        if (d.voteActionSent && now - d.lastVoteActionMs < VoteActionSpacingMs) return;
        d.voteActionSent = 1;
        d.lastVoteActionMs = now;
    }
    if (gSessionKeys.voteAction) {
        gSessionKeys.voteAction(action);
        return;
    }
    // Without a network the votes are race control packets through the program's own ring.
    if (action == VoteRestart) RaceControl(1);
    else if (action == VoteQualify) RaceControl(2);
    else if (action == VoteEnd) RaceControl(0);
}

// In a lesson restart, qualify and end all finish the attempt. A multiplayer guest needs a local
// driver in the race to vote, while the host is exempt from that test.
void HandleVoteKey(GameSession& s, int action) {
    if (Lesson()) {
        FinishAttempt(s);
        return;
    }
    if (Multiplayer() && !Net().IsHost() && !LocalPlayerInRace()) {
        ShowMessageLine(MessageKind::Notice, "No vote - no local drivers in race");
        return;
    }
    SendVoteAction(action, true);
}

// The frame loop turns frame time into game time with this factor.
void ShowSpeedNotice() {
    float& speed = gMainLoop.speedFactor;
    // speed is a reference, so this changes the real factor and not just the text: 0.95 becomes
    // exactly 1. Halving and doubling an uneven factor can thus settle back at normal speed.
    if (speed > 0.9f && speed < 1.1f) speed = 1.0f;
    ShowMessageLine(MessageKind::Notice, "Time \xD7 %.3f", speed);  // the multiplication sign of the interface code page
}

// The limit lies just above one eighth, so from 1 the factor goes to 0.5, 0.25 and 0.125 and then
// stays. The notice appears even when nothing changed.
void SlowDown() {
    if (gMainLoop.speedFactor > 0.126f) gMainLoop.speedFactor *= 0.5f;
    ShowSpeedNotice();
}

// The limit lies just under 32, so 16 still doubles to 32 and 32 stays.
void SpeedUp() {
    if (gMainLoop.speedFactor < 31.9f) gMainLoop.speedFactor *= 2.0f;
    ShowSpeedNotice();
}

void ShowFfStrengthNotice() { ShowMessageLine(MessageKind::Notice, "force %.0f%%", gConfig.ffStrength); }

// The callback receives only the text, so the session is read from gSession and may be gone. After
// a successful save the replay restarts from the name in saved, not from the typed text; a failed
// save leaves the session running as it was.
void OnSaveSprName(const char* text) {
    GameSession* s = gSession;
    char saved[64] = {};
    if (gRaceServices.saveSprRecording && gRaceServices.saveSprRecording(text, saved) && s) RestartSprReplay(*s, saved);
}

void OnSessionTextEntry(const char* text) {
    GameSession* s = gSession;
    Car* car = s ? s->viewedCar : nullptr;
    if (!car) {
        ShowMessageLine(MessageKind::Error, "no cars in race");
        return;
    }
    // State 2 means output is under way. It is tested before the lines that reset the state, so
    // neither an empty answer nor a new name can interrupt it.
    if (car->timing.rafState == 2) {
        ShowMessageLine(MessageKind::Error, "Already outputting lap data");
        return;
    }
    if (!text || !text[0]) {
        car->timing.rafState = 0;
        ShowMessageLine(MessageKind::Notice, "No data will be output to file");
        return;
    }
    // The name becomes data/raf/<name>.raf: a plain file name only.
    if (!platform::IsSafeName(text, LapDataNameSize)) {
        // Returns before the state is touched, so a name armed earlier stays armed after a bad
        // entry.
        ShowMessageLine(MessageKind::Error, "Invalid characters");
        return;
    }
    // A name given again before the lap starts replaces the armed one. The car info file (the car's geometry and
    // wheels, data/raf/<code>_info.bin) goes beside the lap data.
    car->timing.rafState = 0;
    if (ArmRAF(*car, text) && car->code[0]) WriteRAFCarInfo(*car);
}

// The recording may have stopped while the name was being typed, so its state is asked again here.
void OnSaveMprName(const char* text) {
    if (!gSessionKeys.recordingMpr || !gSessionKeys.recordingMpr()) {
        ShowMessageLine(MessageKind::Error, "Replay was not being recorded");
        return;
    }
    if (gSessionKeys.saveMpr) gSessionKeys.saveMpr(text);
}

// A seek swallows clicks, and a click the display is waiting for is used up by clearing the flag,
// so it does not also act on the view.
void GameSessionMouse(GameSession& s, const MouseEvent& event) {
    SessionDisplayState& d = gSessionDisplay;
    if (gGame.seekActive) return;
    if (d.clickWaiting) {
        d.clickWaiting = 0;
        return;
    }
    const int button = event.clickKind & 3;
    if (button == 1) {
        // Maps screenY from -1..1 to 0..1, so the bar is the strip where screenY is above 0.9.
        const bool onBar = (gMainWindow.screenY + 1.0f) * 0.5f > 0.95f;
        // The service's answer is not read: a press in the strip returns here even when it misses
        // the slider, and never becomes a view click.
        if (s.isReplay && !s.isDemo && !Lesson() && onBar) {
            if (gSessionKeys.replayBarPress) gSessionKeys.replayBarPress();
            return;
        }
        if (!d.cursorHidden) d.viewClick = 1;
    } else if (button == 2) {
        if (gConfig.steerLook > 1 && s.cursorHideRequest && gSessionKeys.centreCursor) gSessionKeys.centreCursor();
    }
}

namespace {

// Calls the service only on a change, so the update can ask for the same state each frame without
// repeated calls.
void SetCursorShown(bool show) {
    SessionDisplayState& d = gSessionDisplay;
    if (d.cursorHidden == (show ? 0 : 1)) return;
    d.cursorHidden = show ? 0 : 1;
    if (gSessionKeys.showCursor) gSessionKeys.showCursor(show);
}

}  // namespace

// Cases are tested in order of priority and the earlier ones return: inactive window, panel 2 or
// menu, replay bar, no use for the cursor, and last the rest timer.
void UpdateCursorVisibility(GameSession& s, bool replayView, uint32_t frameMs) {
    SessionDisplayState& d = gSessionDisplay;
    if (gMainWindow.inactive) {
        SetCursorShown(true);
        return;
    }
    const bool menuOpen = gGame.childScreenOpen && d.menuFlag;
    const bool replayMode = replayView && d.displayMode != 2;
    // Set first and cleared by the branches that need the cursor, so in an active window it stays
    // 1 only when nothing calls for the cursor.
    if (!replayMode) s.cursorHideRequest = 1;
    if (s.clearPushed) s.mouseActiveTimer = CursorShowMs;
    if (d.panel == 2 || menuOpen) {
        // Clearing cursorShown makes the timed part below take a fresh rest position once the
        // panel or menu has closed.
        s.cursorShown = s.cursorHideRequest = s.cursorTimer = s.mouseActiveTimer = 0;
        SetCursorShown(true);
        return;
    }
    if (replayMode && (gMainWindow.screenY + 1.0f) * 0.5f > 0.95f) {
        s.cursorHideRequest = 0;
        s.cursorShown = 1;
        s.cursorTimer = s.mouseActiveTimer = CursorShowMs;
        SetCursorShown(true);
        return;
    }
    const bool connectionList = gConfig.showNames == 1 && d.displayMode == 1;
    if (!connectionList && !gConfig.showMouse && !replayMode) {
        s.cursorShown = 0;
        SetCursorShown(false);
        return;
    }
    s.cursorHideRequest = 0;
    // Coming from the hidden state, the present position becomes the rest position and the timer
    // is 0, so the cursor appears only when the mouse really moves.
    if (!s.cursorShown) {
        s.cursorShown = 1;
        s.lastMouseX = gMainWindow.lastX;
        s.lastMouseY = gMainWindow.lastY;
        s.cursorTimer = 0;
    }
    // The rest position is replaced only when the limit is passed, so slow drift adds up: three
    // moves of 1 in the same direction count as movement.
    if (std::abs(gMainWindow.lastX - s.lastMouseX) > 2 || std::abs(gMainWindow.lastY - s.lastMouseY) > 2) {
        s.lastMouseX = gMainWindow.lastX;
        s.lastMouseY = gMainWindow.lastY;
        s.cursorTimer = CursorShowMs;
    }
    // The frame time is made signed so that the difference can fall below zero and be clamped: 10
    // left after a 16 ms frame gives 0, not a huge value.
    s.cursorTimer = std::max(s.cursorTimer - int(frameMs), 0);
    s.mouseActiveTimer = std::max(s.mouseActiveTimer - int(frameMs), 0);
    SetCursorShown(s.cursorTimer > 0);
}

// Tries each slot at most once and comes to the current one last, so with a single car the view
// stays where it is. If no slot has a car, viewedCar is left unchanged.
void ViewNextCar(GameSession& s, int direction) {
    Race* race = gRace;
    if (!race || race->playerCount == 0) return;
    const int n = race->playerCount;
    int at = s.viewedCar ? FindSlotOfCar(*race, s.viewedCar) : -1;
    for (int k = 0; k < n; ++k) {
        // Adding n before the second remainder keeps the index in range when stepping back: with
        // four slots, 0 and -1 give -1, then 3.
        at = ((at + direction) % n + n) % n;
        if (race->slots[at].car) {
            // A borrowed pointer: the slot keeps ownership of the car.
            s.viewedCar = race->slots[at].car.get();
            return;
        }
    }
}
