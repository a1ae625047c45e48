// The entry screen.
#include "screens/entry_screen.h"

#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "graphics/graphics_subsystem.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "physics/rigid_body.h"
#include "race/game_session.h"
#include "race/session_keys.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/mpr_replay.h"
#include "race/spr_replay.h"
#include "screens/credits_screen.h"
#include "screens/race_start_actions.h"
#include "screens/replay_browser.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/skin_download_screen.h"
#include "screens/title_screen.h"
#include "screens/track_screen.h"
#include "race/sound_services.h"
#include "scene/skins.h"
#include "world/world.h"
#include "world/world_object.h"

EntryServices gEntryServices;

namespace {

constexpr uint32_t RestartDelayMs = 3000;
constexpr int EntryCarLimit = 12;

EntryScreen* AsEntryScreen(Screen* s) { return reinterpret_cast<EntryScreen*>(s); }

bool Dedicated() { return gMainLoop.dedicatedMode == DedicatedNoGfx || gMainLoop.dedicatedMode == DedicatedInvisible; }

void ExitAnswer(Screen* parent, int, int) { CloseScreen(parent); }

void OpenChild(EntryScreen* s, Screen* child) {
    if (child) SetChildScreen(&s->head, child);
}

void ReplayFailed(EntryScreen* s) { s->replayState = ReplayIdle; }

// The replay's own race comes with it: the players, their setups and the layout are read once its track is
// loaded. A failure has said why (the replay's messages); in replay checking it has also ended the program.
void StartEntryReplayPlayback(EntryScreen* s) {
    if (!s->multiplayerReplay && StartSPRPlayback() != SprOk) {
        ReplayFailed(s);
        return;
    }
    s->replayState = ReplayCheckLength;
    // A replay of older rules lowered the simulation's revision (and maybe the solid surfaces): its World goes
    // with it, so that the next race loads the track afresh.
    constexpr int NewestSprRules = 16, NewestMprRules = 15;
    if (SimulationRevision < (s->multiplayerReplay ? NewestMprRules : NewestSprRules)) s->unloadAfterReplay = 1;
    // Skins seen missing that have arrived meanwhile are loaded; the rest may be fetched before the replay runs.
    if (gMainLoop.graphicsOn && ReloadMissingSkins() > 0 && s->multiplayerReplay && gConfig.replaySkins != 0 &&
        !s->head.child) {
        OpenChild(s, CreateSkinDownloadScreen(&s->head));
        s->replayState = ReplayFetchingSkins;
    }
}

void StartEntryReplaySession(EntryScreen* s) {
    s->replayState = ReplayIdle;
    // The replay browser selects it again next time, however it was started (the browser, /spr, /mpr, a file
    // handed over by another instance).
    SetReplayToLoad(s->multiplayerReplay ? 1 : 0, s->replayName);
    if (s->multiplayerReplay) {
        gGame.gameState = GameLive;
        StartGameSession(&s->head, 2, 0);
    } else {
        // The network clock stands still between sessions: a fresh local connection on a clock brought up to now
        // starts the replay's clock here, or its first frame plays the time spent on the menus since the last one.
        SyncNetClocks();
        InitLocalConnection();
        std::snprintf(gGame.sprName, sizeof gGame.sprName, "%.63s", s->replayName);
        gGame.gameState = GameSprReplay;
        gScreens.sessionKind = gRace && gRace->qualifyingMinutes ? 2 : 1;
        // The recorded controls drive every car: no AI driver joins a replay.
        auto factory = gRaceServices.createAIDriver;
        gRaceServices.createAIDriver = nullptr;
        StartGameSession(&s->head, 2, 0);
        gRaceServices.createAIDriver = factory;
    }
    gMainLoop.gameState = gGame.gameState;
    s->sessionHosted = 1;
}

bool OpenEntryReplay(EntryScreen* s) {
    gSolidObjectMask = 0x41;  // every solid surface, unless the replay's rules say fewer
    if (s->multiplayerReplay) return gEntryServices.openMprReplay && gEntryServices.openMprReplay(s->replayName);
    return OpenSPRReplay(s->replayName, true) == SprOk;
}

// The replay's track did not load: the replay and its race go.
void TrackLoadFailed(EntryScreen* s) {
    if (!s->multiplayerReplay) {
        CloseSPRReplay(true);
        if (gMainLoop.startMode == StartReplayCheck) RequestExit(SprNoTrack);
    }
    ReplayFailed(s);
}

void RunReplayState(EntryScreen* s) {
    switch (s->replayState) {
        case ReplayQueued: s->replayState = ReplayOpening; return;
        case ReplayOpening: {
            CopyFixedText(s->loadingText, s->replayName, sizeof s->loadingText);
            if (!OpenEntryReplay(s)) {
                ReplayFailed(s);
                return;
            }
            if (WorldLoading()) s->replayState = ReplayLoadingTrack;
            else StartEntryReplayPlayback(s);
            return;
        }
        case ReplayLoadingTrack:
            RunWorldLoadStep();
            if (WorldLoading()) return;
            if (!WorldLoaded()) TrackLoadFailed(s);
            else StartEntryReplayPlayback(s);
            return;
        case ReplayFetchingSkins:
            if (!s->head.child) s->replayState = ReplayCheckLength;
            return;
        case ReplayCheckLength:
            if ((s->multiplayerReplay ? MprReplayLength() : SprReplayLength()) != 0) {
                s->replayState = ReplayStarting;
                return;
            }
            std::snprintf(s->loadingText, sizeof s->loadingText, "%s", Translate("Calculating replay length"));
            s->replayState = ReplayMeasuringLength;
            return;
        case ReplayMeasuringLength:
            if (s->multiplayerReplay) FindMPRLength();
            else FindSPRLength();
            s->replayState = ReplayStarting;
            return;
        case ReplayStarting: StartEntryReplaySession(s); return;
        default: return;
    }
}

void EndHostedReplay(EntryScreen* s) {
    if (gWorldPtr) gWorldPtr->ClearLayout();
    if (s->unloadAfterReplay) {
        s->unloadAfterReplay = 0;
        UnloadWorld();
        gSolidObjectMask = 0x41;
    }
    s->sessionHosted = 0;
    gGame.gameState = GameStopped;
    gMainLoop.gameState = GameStopped;
    InitLocalConnection();
}

void DrawMenu(EntryScreen* s) {
    Screen* h = &s->head;
    gRowLayout = 1;
    DrawLogo(0xFFFFFFFF, 2, 1);
    struct Row {
        TextId text;
        int code;
    } const rows[6] = {{TX_3g_tr_selct, 5}, {TX_3a_mpselect, 2}, {TX_3a_spselect, 1},
                       {TX_3a_hlselect, 6}, {TX_3g_repl_sel, 4}, {TX_3a_opselect, 3}};
    for (int i = 0; i < 6; ++i)
        AddCallbackRow(h, GetText(rows[i].text), -0.3625f + 0.125f * float(i), rows[i].code, EntryMenuClick,
                       &gColours.bigText);
    AddBackButton(h, 0, CloseScreenCallback, GetText(TX_3a_exit_btn));
}

void OpenSetupOrTrack(EntryScreen* s) {
    if (gWorldPtr) {
        OpenChild(s, CreateSetupScreen(&s->head));
        return;
    }
    s->setupAfterTrack = 1;
    OpenChild(s, CreateTrackScreen(&s->head, 0));
}

// Step 4 of the update: what happens when no child and no session are open. False when the update returns.
bool IdleSteps(EntryScreen* s, bool childRan) {
    if (InterfaceExiting()) gScreens.hostRestart = RestartLeaveProgram;
    if (childRan) {
        if (s->resetConnection) {
            s->resetConnection = 0;
            InitLocalConnection();
        }
        if (s->setupAfterTrack) {
            s->setupAfterTrack = 0;
            if (gWorldPtr) {
                OpenChild(s, CreateSetupScreen(&s->head));
                return false;
            }
            gScreens.hotLapMode = 0;
        }
    }
    if (gScreens.hostRestart == RestartAfterDisconnect) {
        DisconnectAllGuests();
        gScreens.hostRestart = RestartHost;
    }
    if (gScreens.hostRestart == RestartHost) {
        ShowMessage("Host will restart in 3 seconds", ColourNotice);
        gScreens.hostRestart = RestartScheduled;
        s->restartTime = ScreenGameMs() + RestartDelayMs;
        return false;
    }
    if (gScreens.hostRestart == RestartScheduled) {
        if (int32_t(ScreenGameMs() - s->restartTime) < 0) return false;
        gScreens.hostRestart = RestartNone;
        gMainLoop.startMode = StartHost;
        if (gEntryServices.createMultiplayerScreen) OpenChild(s, gEntryServices.createMultiplayerScreen(&s->head));
        return false;
    }
    if (Dedicated()) {
        if (gScreens.hostRestart == RestartNone) return false;
        if (gScreens.hostRestart == RestartLeaveProgram || gScreens.hostRestart == RestartSessionEnded) {
            CloseScreen(&s->head);
            return false;
        }
    }
    if (gScreens.hostRestart == RestartLeaveProgram) {
        CloseScreen(&s->head);
        return false;
    }
    gScreens.hostRestart = RestartNone;
    if (gOpenRequest.kind == OpenSpr || gOpenRequest.kind == OpenMpr) {
        if (gMainLoop.startMode == StartPlain) QueueEntryReplay(s, gOpenRequest.name, gOpenRequest.kind != OpenSpr);
        ResetOpenRequest();
    }
    return true;
}

Screen* CloseEntry(EntryScreen* s) {
    gScreens.entry = nullptr;
    UnloadWorld();
    Screen* next = nullptr;
    if (gMainLoop.graphicsOn && gScreens.hostRestart != RestartLeaveProgram) next = CreateCreditsScreen(s->head.parent);
    delete s;
    return next;
}

}  // namespace

Screen* CreateEntryScreen(Screen* parent) {
    auto* s = new EntryScreen();
    gScreens.entry = s;
    InitScreen(&s->head, parent, EntryScreenUpdate, EntryScreenKey, EntryScreenMouse, "entry", 1, 0);
    if (gMainLoop.graphicsOn && !gConfig.startWindowed && gMainWindow.inactive) gMainLoop.windowRequest = true;
    gConfig.welcomeB5 = 0;
    if (gMainLoop.graphicsOn) ReloadMissingSkins();
    if (!gConfig.plyName[0]) std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "unnamed");
    FocusScreen(&s->head);
    if (gMainLoop.startMode == StartHost || gMainLoop.startMode == StartJoin) {
        if (gEntryServices.createMultiplayerScreen) OpenChild(s, gEntryServices.createMultiplayerScreen(&s->head));
    } else if (gMainLoop.startMode == StartReplayCheck) {
        QueueEntryReplay(s, gCommandLine.replayCheckName, 0);
    }
    if (gEntryServices.runScript) gEntryServices.runScript("autoexec");
    return &s->head;
}

Screen* EntryScreenUpdate(Screen* screen) {
    EntryScreen* s = AsEntryScreen(screen);
    if (!screen->alive) return CloseEntry(s);
    if (gMainLoop.startMode == StartJoin && !screen->child && gEntryServices.createMultiplayerScreen)
        OpenChild(s, gEntryServices.createMultiplayerScreen(screen));
    bool childRan = false;
    if (!s->sessionHosted && screen->child) {
        RunChildScreen(screen);
        childRan = true;
    }
    if (!screen->child && !gSession) {
        if (!IdleSteps(s, childRan)) return screen;
    }
    RunReplayState(s);
    const bool childHides = screen->child && !screen->child->overlay;
    bool menuShown = false;
    if (!gSession && !InterfaceNoDraw() && InterfaceGraphicsOn() && !childHides) {
        if (screen->child) {
            DrawLogo(0xFFFFFFFF, 2, 1);
        } else if (s->replayState != ReplayIdle) {
            DrawLogo(0xFFFFFFFF, 2, 0);
            AddControl(nullptr, -0.5f, 0.0f, 0.5f, 0.08f, 0, s->loadingText, 0, 0, KindLabel, &gColours.textSelected,
                       nullptr);
        } else {
            DrawMenu(s);
            menuShown = true;
        }
    }
    Sound().UpdateRadio(false);
    if (s->sessionHosted) {
        RunWorldLoadStep();
        if (gSession) RunHostedSessionFrame(screen);
        if (!gSession) EndHostedReplay(s);
    }
    AddFrontScreenDiDivButtons(screen, !screen->child && (menuShown || s->sessionHosted));
    return screen;
}

void EntryScreenKey(Screen* screen, int key) {
    if (gSession) {
        GameSessionKey(*gSession, key);
        return;
    }
    EntryScreen* s = AsEntryScreen(screen);
    if (screen->child || s->replayState != ReplayIdle) return;
    const bool shift = gMainWindow.shiftHeld != 0;
    switch (key) {
        case 27: case 'Q': case 'X':
            OpenQuestionBox(screen, ExitAnswer, GetText(TX_3a_exitprog), "", 0, 0, QuestionYesNo);
            return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'T': OpenCommandPrompt(screen, nullptr); return;
        case 111: case 191: OpenCommandPrompt(screen, "/"); return;
        case 'N':
            if (shift) Sound().ToggleSound();
            return;
        case 'O':
            if (shift && gEntryServices.createOptionsScreen) {
                s->resetConnection = 1;
                OpenChild(s, gEntryServices.createOptionsScreen(screen, 0));
            }
            return;
        case 'B': case 'I':
            if (shift) ClearDiDivButtonsKey(key == 'B');
            return;
        default: return;
    }
}

void EntryScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (gSession) {
        PassMouseToSession(event);
        return;
    }
    if (AsEntryScreen(screen)->replayState == ReplayIdle) HandleInterfaceMouse(screen, event);
}

void EntryMenuClick(Screen* screen, ControlWord, ControlWord code) {
    EntryScreen* s = AsEntryScreen(screen);
    SetSetupCarLimit(EntryCarLimit);
    switch (code.Int()) {
        case 1: OpenSetupOrTrack(s); return;
        case 2:
            if (gEntryServices.createMultiplayerScreen) OpenChild(s, gEntryServices.createMultiplayerScreen(screen));
            return;
        case 3:
            s->resetConnection = 1;
            if (gEntryServices.createOptionsScreen) OpenChild(s, gEntryServices.createOptionsScreen(screen, 0));
            return;
        case 4:
            if (gEntryServices.openReplayBrowser) gEntryServices.openReplayBrowser(screen);
            return;
        case 5:
            if (gEntryServices.createTrainingScreen) OpenChild(s, gEntryServices.createTrainingScreen(screen));
            return;
        case 6:
            gScreens.hotLapMode = 1;
            OpenSetupOrTrack(s);
            return;
        default: return;
    }
}

void QueueEntryReplay(EntryScreen* s, const char* name, int multiplayer) {
    if (!s || s->replayState != ReplayIdle || !name) return;
    std::snprintf(s->replayName, sizeof s->replayName, "%s", name);
    s->multiplayerReplay = uint8_t(multiplayer ? 1 : 0);
    s->replayState = ReplayQueued;
}

void OpenSPRFromBrowser(Screen* screen, const char* name) {
    EntryScreen* s = AsEntryScreen(screen);
    std::snprintf(s->replayName, sizeof s->replayName, "%s", name ? name : "");
    s->multiplayerReplay = 0;
    s->replayState = ReplayQueued;
}

void OpenMPRFromBrowser(Screen* screen, const char* name) {
    EntryScreen* s = AsEntryScreen(screen);
    std::snprintf(s->replayName, sizeof s->replayName, "%s", name ? name : "");
    s->multiplayerReplay = 1;
    s->replayState = ReplayQueued;
}

bool CanOpenSetupScreen() {
    const EntryScreen* s = gScreens.entry;
    return s && !s->head.child && s->replayState == ReplayIdle && !gSession;
}

void OpenSetupFromEntry() {
    if (CanOpenSetupScreen()) OpenChild(gScreens.entry, CreateSetupScreen(&gScreens.entry->head));
}

bool CanAcceptOpenRequest() {
    const EntryScreen* s = gScreens.entry;
    if (!s) return false;
    if (!s->head.child && s->replayState == ReplayIdle && !gSession) return true;
    if (IsReplayBrowserIdle() && s->replayState == ReplayIdle && !gSession) return true;
    return s->sessionHosted && gSession && gSession->isEntrySession;
}
