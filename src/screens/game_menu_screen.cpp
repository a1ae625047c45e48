// The in-game menu.
#include "screens/game_menu_screen.h"

#include <cstdio>
#include <cstring>

#include "core/main_window.h"
#include "interface/interface_colours.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "world/world.h"

// Runs the menu shown over a race or replay, from its rows and shortcut keys to the action picked.
// OpenGameMenu hangs the menu on the session's host screen, and UpdateGameMenu rebuilds its rows
// each frame it draws. Clicks and keys both end in ChooseGameMenuAction, which only stores an
// action number and closes the screen. The update that finds the screen closed deletes the menu
// and hands the number to CarryOut. The numbers in MenuLines, GameMenuKeyAction and CarryOut must
// therefore agree.
GameMenuServices gGameMenuServices;

namespace {

constexpr uint32_t MenuBackingAlpha = 0xD0000000u;  // 82 %

// The cast holds only while head is the first member of GameMenuScreen, since screens are passed
// around as the address of head.
GameMenuScreen* AsGameMenuScreen(Screen* s) { return reinterpret_cast<GameMenuScreen*>(s); }

bool Online() { return gNet->multiplayerMode != 0; }
bool Host() { return gNet->hostFlag != 0; }

// Finds the slot of the human driving on this connection by matching the connection id. It gives
// -1 with no race or no such driver, so a result of 0 or more also proves that gRace is set.
int OwnPlayerIndex() {
    if (!gRace) return -1;
    const int own = gNet->connections[gNet->ownIndex].id;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.kind == LocalHuman && gRace->slots[i].record.connectionId == own) return i;
    return -1;
}

bool ReplayLineShown() { return !Online() || gNet->replayPlayback; }

void NoVoteNotice() { ShowNoticeMessage("No vote - no local drivers in race"); }

// Both values are cut to one byte in the packet, so they must lie in 0 to 255.
void QueueRaceControl(int action, int a1) {
    const uint8_t packet[4] = {17, uint8_t(action), uint8_t(a1), 0};
    QueueGamePacket(packet, 4);
}

void LeaveRace() {
    if (!gRace) return;
    const int own = OwnPlayerIndex();
    // The test for -1 must come first, as it keeps the slot lookup from indexing with -1. With no
    // driver or no car a type 18 packet goes out instead of race control 7.
    if (own < 0 || !gRace->slots[own].car) {
        const uint8_t garage[4] = {18, 0, 0, 0};
        QueueGamePacket(garage, 4);
        return;
    }
    QueueRaceControl(7, gRace->slots[own].record.playerId);
}

// Runs the chosen action; a screen it opens takes the menu's place.
Screen* CarryOut(Screen* parent, int action, int mode) {
    // A host may act without driving; a guest needs a driver of its own in the race.
    const bool mayVote = Host() || OwnPlayerIndex() >= 0;
    switch (action) {
        case 1: return gGameMenuServices.createOptionsScreen ? gGameMenuServices.createOptionsScreen(parent) : nullptr;
        case 2: LeaveRace(); return nullptr;
        case 3:
            if ((!Online() || gNet->replayPlayback) && gGameMenuServices.replayFromMenu)
                return gGameMenuServices.replayFromMenu(parent);
            return nullptr;
        // One number serves three cases: a test drive in MenuSprReplay, nothing in MenuMprReplay,
        // and a restart vote in the other modes.
        case 4:
            if (!mayVote) {
                NoVoteNotice();
            } else if (mode == MenuSprReplay) {
                if (gRace && FindLocalPlayer(*gRace) >= 0) {
                    gGame.testDriveNaming = 1;
                    QueueRaceControl(1, 0);
                } else {
                    ShowNoticeMessage("Can't test drive - no real driver in replay");
                }
            } else if (mode != MenuMprReplay) {
                SendVoteAction(VoteRestart, false);
            }
            return nullptr;
        case 5:
            if (mayVote) SendVoteAction(VoteEnd, false);
            else NoVoteNotice();
            return nullptr;
        case 6: GuestDisconnect(); return nullptr;
        // Unlike action 2, this needs no car, and it sends nothing when there is no own driver.
        case 7: {
            const int own = OwnPlayerIndex();
            if (own >= 0) QueueRaceControl(7, gRace->slots[own].record.playerId);
            return nullptr;
        }
        case 8:
            // SHIFT+J gives action 8 in a live race even when the Join row is hidden, so the
            // driver check is repeated here.
            if (OwnPlayerIndex() < 0) RequestJoin();
            return nullptr;
        case 9:
            if (gGameMenuServices.requestLapDataOutput) gGameMenuServices.requestLapDataOutput();
            return nullptr;
        case 10:
            if (mayVote) SendVoteAction(VoteQualify, false);
            else NoVoteNotice();
            return nullptr;
        default: return nullptr;
    }
}

// Rows are 0.125 apart from -0.75 down, so index 3 lies at -0.375. The index advances by
// reference, which closes the gaps left by rows that are not shown. A hintKey of 0 means a row
// without a shortcut.
void Line(GameMenuScreen* m, int& index, const char* text, char hintKey, int value) {
    const char* hint = hintKey ? AddMenuKeyHint(m, hintKey) : nullptr;
    AddMenuLine(&m->head, text, hint, -0.75f + 0.125f * float(index), value, ChooseGameMenuAction);
    ++index;
}

void MenuLines(GameMenuScreen* m) {
    int i = 0;
    Line(m, i, Translate("Options"), 'O', 1);
    const int own = OwnPlayerIndex();
    if (m->mode == MenuLiveRace) {
        if (own >= 0) {
            Line(m, i, Translate("Pits"), 'P', 2);
            Line(m, i, Translate("Spectate"), 'S', 7);
        } else {
            Line(m, i, Translate("Garage"), 'P', 2);
            Line(m, i, Translate("Join"), 'J', 8);
        }
    }
    if (ReplayLineShown()) Line(m, i, Translate("Replay"), '1', 3);
    if (m->mode == MenuInstantReplay || m->mode == MenuSprReplay) Line(m, i, Translate("Output lap data"), 0, 9);
    const bool qualifying = gNet->settings.qualifyingMinutes != 0;
    const bool route = gWorldPtr && gWorldPtr->layoutRoute.active;
    // The host gets no row for ending the race, because the wide button at the bottom carries
    // action 5 for it.
    if (Host()) {
        if (m->mode == MenuSprReplay) {
            Line(m, i, Translate("Test drive"), 0, 4);
        } else if (m->mode != MenuMprReplay) {
            Line(m, i, route ? Translate("Restart") : Translate("Start race"), 'R', 4);
            if (qualifying) Line(m, i, Translate("Qualify"), 'Q', 10);
        }
    } else {
        Line(m, i, route ? Translate("Restart") : Translate("Vote to start race"), 'R', 4);
        Line(m, i, Translate("Vote to end race"), 'X', 5);
        if (qualifying) Line(m, i, Translate("Vote to qualify"), 'Q', 10);
    }
    // Resume carries 0, which CarryOut ignores, so the menu just closes. The index is not
    // advanced, so i still names this last row when the backing is sized.
    AddMenuLine(&m->head, Translate("Resume"), "ESC", -0.75f + 0.125f * float(i), 0, ChooseGameMenuAction);
    // The rows' own panels are faint over the running scene, so bright scenery such as the crowd read as if it lay
    // on the menu: a darker backing behind the whole column keeps the menu on top to the eye as well. At 60 % the
    // cockpit's pillars and the driving hint still read as lying across it.
    const uint32_t backing = (PackColour(gColours.bigCol) & 0xFFFFFFu) | MenuBackingAlpha;
    // The bottom edge follows the Resume row: with i at 5 it is -0.75 + 0.625 + 0.12 = -0.005.
    AddControl(nullptr, -0.97f, -0.77f, -0.33f, -0.75f + 0.125f * float(i) + 0.12f, static_cast<int>(backing), "", 0,
               0, KindColourRect, nullptr, nullptr);
    AddWideBackButton(&m->head, Host() ? 5 : 6, ChooseGameMenuAction, Host() ? Translate("end race") : Translate("leave"),
                      &gColours.buttonRed);
}

}  // namespace

// The caller gets the address of head, but the object is freed by UpdateGameMenu once the screen
// is closed, so nobody else may delete it.
Screen* CreateGameMenuScreen(Screen* parent, int mode) {
    auto* m = new GameMenuScreen();
    gSessionDisplay.panel = 0;
    gMessages.layer = 1;  // a menu over the race: message lines lie under its controls
    InitScreen(&m->head, parent, UpdateGameMenu, GameMenuKey, GameMenuMouse, nullptr, 1, 0);
    m->mode = mode;
    FocusScreen(&m->head);
    return &m->head;
}

Screen* UpdateGameMenu(Screen* screen) {
    GameMenuScreen* m = AsGameMenuScreen(screen);
    // A stopped game closes the menu by the same path as a choice; if nothing was chosen the
    // action is still 0 and nothing runs.
    if (gGame.gameState == GameStopped && !screen->child) CloseScreen(screen);
    if (!screen->alive) {
        gMessages.layer = 0;
        Screen* parent = screen->parent;
        // Parent, action and mode are copied out first because the menu is deleted before the
        // action runs.
        const int action = m->chosenAction, mode = m->mode;
        delete m;
        Screen* next = CarryOut(parent, action, mode);
        // A screen opened by the action is updated at once, and whatever that update returns takes
        // the menu's place.
        if (next && next->update) return next->update(next);
        return nullptr;
    }
    // The rows are rebuilt below, so their hint texts start again from the first slot.
    m->hintCount = 0;
    RunChildScreen(screen);
    if (!gRace || screen->child || BeginScreenFrame(screen)) return screen;
    static const char* const Titles[4] = {"Escape Menu", "Replay Menu (in-game)", "Replay Menu (loaded)",
                                          "Replay Menu (loaded)"};
    // The mask keeps the index within the four titles.
    AddTitleBar(Translate(Titles[m->mode & 3]), 3, false);
    MenuLines(m);
    return screen;
}

// Returns 0 when the key does nothing in this mode. Only '1' works without SHIFT; SHIFT+R, for
// example, gives 4 in a live race but 0 in either loaded replay, where a test drive can only be
// clicked.
int GameMenuKeyAction(int key, bool shift, int mode, bool replayLineShown) {
    const bool replayMode = mode == MenuSprReplay || mode == MenuMprReplay;
    if (key == '1') return replayLineShown ? 3 : 0;
    if (!shift) return 0;
    switch (key) {
        case 'O': return 1;
        case 'P': return mode == MenuLiveRace ? 2 : 0;
        case 'S': return mode == MenuLiveRace ? 7 : 0;
        case 'J': return mode == MenuLiveRace ? 8 : 0;
        case 'R': return replayMode ? 0 : 4;
        case 'Q': return replayMode ? 0 : 10;
        case 'X': return 5;
        default: return 0;
    }
}

void GameMenuKey(Screen* screen, int key) {
    GameMenuScreen* m = AsGameMenuScreen(screen);
    // The first choice stands: later keys are dropped once an action is stored or the screen is
    // closing.
    if (m->chosenAction || !screen->alive) return;
    const bool shift = gMainWindow.shiftHeld != 0;
    // Menu keys stop here even when they yield no action, so they never reach the default key
    // handling.
    if (key == '1' || key == 'J' || key == 'O' || key == 'P' || key == 'Q' || key == 'R' || key == 'S' || key == 'X') {
        const int action = GameMenuKeyAction(key, shift, m->mode, ReplayLineShown());
        if (action) ChooseGameMenuAction(screen, 0, action);
        return;
    }
    DefaultScreenKey(screen, key);
}

void GameMenuMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (!AsGameMenuScreen(screen)->chosenAction) HandleInterfaceMouse(screen, event);
}

// Nothing is carried out here, since the menu is still in use by the key or mouse handler that
// called it.
void ChooseGameMenuAction(Screen* screen, ControlWord, ControlWord value) {
    AsGameMenuScreen(screen)->chosenAction = value.Int();
    CloseScreen(screen);
}

const char* AddMenuKeyHint(GameMenuScreen* m, char key) {
    // When the slots run out the last one is overwritten, so the rows sharing it show the newest
    // hint. The text lives in the menu itself, which keeps the returned pointer good until the
    // slot is reused.
    const int slot = m->hintCount < MenuHintSlots ? m->hintCount++ : MenuHintSlots - 1;
    if (key == '1')
        std::snprintf(m->hints[slot], sizeof m->hints[slot], "1");
    else
        std::snprintf(m->hints[slot], sizeof m->hints[slot], "%s %c", "SHIFT +", key);
    return m->hints[slot];
}

void OpenGameMenu(int mode) {
    Screen* host = SessionHostScreen();
    // A host screen that already has a child is left alone, so a second call cannot stack another
    // menu.
    if (!host || host->child) return;
    SetChildScreen(host, CreateGameMenuScreen(host, mode));
}
