// The multiplayer screen.
#include "screens/multiplayer_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/graphics_subsystem.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "race/sound_services.h"
#include "screens/game_list_screen.h"
#include "screens/help_screen.h"
#include "screens/join_screen.h"
#include "screens/mp_rows.h"
#include "screens/options_skin_downloads.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/start_host_screen.h"
#include "screens/track_screen.h"

// Drives the way from the online settings into a hosted or joined session, one step per call of
// UpdateMultiplayerScreen. An update runs the child screen first, then AfterChild decides from the
// shared network and program flags whether to open another child, start closing or let DrawRows
// build the rows. Clicks on the menu lines arrive in MultiplayerAction, which opens children
// through the same helper. Leaving goes through the closing flag: CloseStep repeats until no
// connect attempt is busy, and a later update with alive off frees the screen.
MultiplayerServices gMultiplayerServices;

namespace {

constexpr int FindUserMinimum = 3;

// Valid only while head is the first member of MultiplayerScreen and the screen came from
// CreateMultiplayerScreen.
MultiplayerScreen* AsMultiplayer(Screen* s) { return reinterpret_cast<MultiplayerScreen*>(s); }

bool DedicatedProgram() { return gMainLoop.dedicatedMode != DedicatedNone; }

// A create function may return null; this screen then simply stays in front without a child.
void OpenMultiplayerChild(MultiplayerScreen* s, Screen* child) {
    if (child) SetChildScreen(&s->head, child);
}

void OpenStartHost(MultiplayerScreen* s) {
    RequestWindowWhileConnecting(s);
    OpenMultiplayerChild(s, CreateStartHostScreen(&s->head));
}

void StartClosing(MultiplayerScreen* s) { s->closing = 1; }

// Closing: the network is given up; the screen waits for the connect threads that still run.
void CloseStep(MultiplayerScreen* s) {
    // A session still in multiplayerMode keeps its network; otherwise it is shut once, before the
    // connect threads are counted. Without the busyConnectSlots service the count is 0 and the
    // screen closes at once.
    if (gNet->networkInitialised && !gNet->multiplayerMode) CloseNetwork();
    const int busy = gMultiplayerServices.busyConnectSlots ? gMultiplayerServices.busyConnectSlots() : 0;
    if (busy <= 0) {
        CloseScreen(&s->head);
        return;
    }
    // One remaining attempt has its own text without a number; the other text is itself the format
    // and takes the count.
    if (busy == 1) std::snprintf(s->title, sizeof s->title, "%s", GetText(TX_3a_cls1conn));
    else std::snprintf(s->title, sizeof s->title, GetText(TX_3a_clsxconn), busy);
    if (InterfaceGraphicsOn() && !InterfaceNoDraw()) AddTitleBar(s->title, 0, false);
}

// A high-resolution skin choice waits for the help screen's yes or no.
void SkinQuestionEnded(MultiplayerScreen* s) {
    // pendingSkinChoice must still be set during these calls: the confirm functions then skip
    // their question and store the choice. Clearing it first would open the help screen again.
    // Example: going from 1 to 2 and answering no puts autoGetSkins back to 1, the last confirmed
    // value.
    if (gScreens.helpConfirmed) {
        if (s->pendingSkinChoice == 1) ConfirmCarSkinChoice(s);
        else ConfirmHelmetSkinChoice(s);
    } else {
        gConfig.autoGetSkins = s->savedCarSkinChoice;
        gConfig.helmetSkins = s->savedHelmetSkinChoice;
    }
    s->pendingSkinChoice = 0;
}

void CarSkinChanged(Screen* s, ControlWord, ControlWord) { ConfirmCarSkinChoice(AsMultiplayer(s)); }
void HelmetSkinChanged(Screen* s, ControlWord, ControlWord) { ConfirmHelmetSkinChoice(AsMultiplayer(s)); }
void ToggleWindowWhileConnecting(Screen*, ControlWord, ControlWord) { gConfig.windowedLink = gConfig.windowedLink ? 0 : 1; }

void DrawRows(MultiplayerScreen* s) {
    Screen* h = &s->head;
    AddTitleBar(GetText(TX_3a_tit_mply), 0, false);
    const MpColumn& col = MpWideColumn;
    float y = -0.7f;
    // The online account: its name is kept in the settings, its password only for this run (or /gamepass).
    MpEntryRow(h, col, y, GetText(TX_3a_namepass), gConfig.masterUser, sizeof gConfig.masterUser, KindTextField,
               nullptr);
    y += 0.08f;
    MpEntryRow(h, col, y, "Account password :", gHostOptions.accountPassword, sizeof gHostOptions.accountPassword,
               KindPasswordField, nullptr);
    y += 0.08f;
    MpToggleRow(h, col, y, GetText(TX_3a_windocon), gConfig.windowedLink != 0, 0, ToggleWindowWhileConnecting);
    y += 0.08f;
    s->carSkinTexts[0] = s->helmetSkinTexts[0] = GetText(TX_3a_smalloff);
    s->carSkinTexts[1] = "512";
    s->carSkinTexts[2] = "1024";
    s->helmetSkinTexts[1] = "256";
    s->helmetSkinTexts[2] = "512";
    // The settings index three texts, so a stored 5 becomes 2 here; unclamped, no button would be
    // highlighted.
    gConfig.autoGetSkins = std::clamp(gConfig.autoGetSkins, 0, 2);
    gConfig.helmetSkins = std::clamp(gConfig.helmetSkins, 0, 2);
    MpChoiceRow(h, col, y, GetText(TX_3g_car_skin), &gConfig.autoGetSkins, 3, s->carSkinTexts, CarSkinChanged);
    y += 0.08f;
    MpChoiceRow(h, col, y, GetText(TX_3g_hel_skin), &gConfig.helmetSkins, 3, s->helmetSkinTexts, HelmetSkinChanged);
    y += 0.16f;
    // A dedicated program gets the settings and the back button but not the four ways online. The
    // action numbers are those of MultiplayerAction and differ from the order on screen; the lines
    // start at y = -0.22 and are 0.11 apart.
    if (!DedicatedProgram()) {
        struct Way {
            TextId text;
            int action;
        } const ways[4] = {{TX_3a_dispgame, 3}, {TX_3a_joingame, 2}, {TX_3a_startnew, 1}, {TX_3a_finduser, 4}};
        for (const Way& w : ways) {
            AddControl(h, -0.5f, y, 0.5f, y + 0.09f, w.action, GetText(w.text), 0, 0, KindMenuLine, &gColours.bigText,
                       MultiplayerAction);
            y += 0.11f;
        }
    }
    AddBackButton(h, 0, MultiplayerAction, nullptr);
}

// After the child ran: the frame's steps 4 to 9, which may open a child or start closing. False when the
// rows are not drawn this frame.
bool AfterChild(MultiplayerScreen* s, bool childEnded) {
    // Comes before the child test, while childEnded still marks the one frame in which the help
    // screen closed.
    if (childEnded && s->pendingSkinChoice) SkinQuestionEnded(s);
    if (s->head.child) return false;
    if (s->awaitTrack) {
        // The track loads in steps, one per frame, and the start-host screen opens only when the
        // world is complete. Until then the rows stay hidden.
        RunWorldLoadStep();
        if (WorldLoaded()) {
            s->awaitTrack = 0;
            OpenStartHost(s);
            return false;
        }
        // Tested only in the frame the child ended: if a load is under way by then, the wait goes
        // on.
        if (!WorldLoading() && childEnded) s->awaitTrack = 0;  // the track screen was left without a track
        if (s->awaitTrack) return false;
    }
    if (gNet->joinRetryRequested) {
        // Cleared before the join screen opens, so one request gives one reconnect attempt.
        gNet->joinRetryRequested = false;
        OpenMultiplayerChild(s, CreateJoinScreen(&s->head, nullptr, nullptr, nullptr, JoinModeReconnect, nullptr));
        return false;
    }
    // Leaving and restarting are tested before multiplayerMode; the other way round, a session
    // still running would open the setup screen again instead of letting this screen close.
    if (InterfaceExiting()) {
        gScreens.hostRestart = RestartLeaveProgram;
        StartClosing(s);
        return false;
    }
    if (gScreens.hostRestart != RestartNone) {
        StartClosing(s);
        return false;
    }
    if (gNet->multiplayerMode) {
        OpenMultiplayerChild(s, CreateSetupScreen(&s->head));
        return false;
    }
    return true;
}

// Runs once alive is off. The null return tells the caller that the screen is gone, so the pointer
// must not be used after it.
Screen* FreeMultiplayer(MultiplayerScreen* s) {
    ClearGameListHosts();  // a later visit fetches the list afresh
    // Back to full screen when this screen left it for the connection.
    if (s->windowRequested && gConfig.fullScreenModeIndex >= 0) gMainLoop.fullScreenRequest = gConfig.fullScreenModeIndex;
    delete s;
    return nullptr;
}

}  // namespace

// The saved skin choices are taken before anything can change them, as they are what a refused
// question restores. A start mode of host or join opens its child at once, which needs the screen
// initialised first. OpenStartHost asks for the window itself; the join path has to do so here.
Screen* CreateMultiplayerScreen(Screen* parent) {
    auto* s = new MultiplayerScreen();
    InitScreen(&s->head, parent, UpdateMultiplayerScreen, MultiplayerScreenKey, MultiplayerScreenMouse, "multi", 1, 0);
    s->savedCarSkinChoice = gConfig.autoGetSkins;
    s->savedHelmetSkinChoice = gConfig.helmetSkins;
    FocusScreen(&s->head);
    if (gMainLoop.startMode == StartHost) {
        OpenStartHost(s);
    } else if (gMainLoop.startMode == StartJoin) {
        RequestWindowWhileConnecting(s);
        OpenMultiplayerChild(s, CreateJoinScreen(&s->head, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    }
    return &s->head;
}

Screen* UpdateMultiplayerScreen(Screen* screen) {
    MultiplayerScreen* s = AsMultiplayer(screen);
    // Closing waits for an open child to end; until then the update goes on running that child
    // below.
    if (screen->alive && s->closing && !screen->child) {
        CloseStep(s);
        return screen;
    }
    if (!screen->alive) return FreeMultiplayer(s);
    // Noted before the child runs, because a child that ends is gone from screen->child
    // afterwards. childEnded is therefore true for a single frame.
    const bool hadChild = screen->child != nullptr;
    RunChildScreen(screen);
    const bool childEnded = hadChild && !screen->child;
    if (!AfterChild(s, childEnded)) return screen;
    // Only the drawing depends on graphics; AfterChild has already run, so sessions also advance
    // in a program without a display.
    if (InterfaceNoDraw() || !InterfaceGraphicsOn()) return screen;
    DrawRows(s);
    return screen;
}

// Keys are ignored under a child and while closing; 27 is Escape.
void MultiplayerScreenKey(Screen* screen, int key) {
    MultiplayerScreen* s = AsMultiplayer(screen);
    if (screen->child || s->closing) return;
    switch (key) {
        case 27: case 'Q': case 'X': StartClosing(s); return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'N': Sound().ToggleSound(); return;
        default: return;
    }
}

void MultiplayerScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (!AsMultiplayer(screen)->closing) HandleInterfaceMouse(screen, event);
}

void MultiplayerAction(Screen* screen, ControlWord, ControlWord index) {
    MultiplayerScreen* s = AsMultiplayer(screen);
    if (screen->child || s->closing) return;
    switch (index.Int()) {
        case 0: StartClosing(s); return;
        case 1:
            // Hosting needs a loaded track. Without one, awaitTrack makes AfterChild carry on to
            // the start-host screen after the track screen; without graphics no track can be
            // picked, so only a message is shown.
            if (WorldLoaded()) {
                OpenStartHost(s);
            } else if (InterfaceGraphicsOn()) {
                s->awaitTrack = 1;
                OpenMultiplayerChild(s, CreateTrackScreen(screen, 0));
            } else {
                ShowMessage(GetText(TX_3a_no_track), ColourError);
            }
            return;
        case 2:
            RequestWindowWhileConnecting(s);
            OpenMultiplayerChild(s, CreateJoinScreen(screen, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
            return;
        case 3:
            if (!gMultiplayerServices.createGameListScreen) return;
            RequestWindowWhileConnecting(s);
            OpenMultiplayerChild(s, gMultiplayerServices.createGameListScreen(screen));
            return;
        case 4:
            // The entry is limited to the size of findUser and starts with the last name searched
            // for; FindUserEntered receives the result.
            OpenTextEntry(screen, FindUserEntered, Translate("Enter user name to find"), int(sizeof gConfig.findUser),
                          0, gConfig.findUser, 0, EntryKindName, nullptr);
            return;
        default: return;
    }
}

// When the display is already windowed, windowRequested stays 0, so FreeMultiplayer does not force
// full screen on a driver who never had it.
void RequestWindowWhileConnecting(MultiplayerScreen* s) {
    if (!gConfig.windowedLink || !InterfaceGraphicsOn() || Graphics().DeviceWindowed()) return;
    gMainLoop.windowRequest = true;
    s->windowRequested = 1;
}

// Choice 2, the largest size, is first put to the driver: pendingSkinChoice becomes 1 and nothing
// is saved or applied yet. Choices 0 and 1, and a confirmed 2, are saved as the new fallback and
// applied.
void ConfirmCarSkinChoice(MultiplayerScreen* s) {
    if (gConfig.autoGetSkins == 2 && s->pendingSkinChoice == 0) {
        s->pendingSkinChoice = 1;
        SetChildScreen(&s->head, OpenHelpScreen(&s->head, GetText(TX_3g_highresd), "skin_info", HelpQuestion));
        return;
    }
    s->savedCarSkinChoice = gConfig.autoGetSkins;
    ApplySkinDownloadChoice(false);
}

// Works like the car choice with its own marker 2, which SkinQuestionEnded uses to tell the two
// questions apart.
void ConfirmHelmetSkinChoice(MultiplayerScreen* s) {
    if (gConfig.helmetSkins == 2 && s->pendingSkinChoice == 0) {
        s->pendingSkinChoice = 2;
        SetChildScreen(&s->head, OpenHelpScreen(&s->head, GetText(TX_3g_highresd), "skin_info", HelpQuestion));
        return;
    }
    s->savedHelmetSkinChoice = gConfig.helmetSkins;
    ApplySkinDownloadChoice(true);
}

// Null text counts as empty, and a name too long for findUser is cut. The name is stored before
// the length test, so a refused "ab" is offered again at the next entry; "abc" is long enough to
// start the search.
void FindUserEntered(Screen* screen, const char* text, int) {
    MultiplayerScreen* s = AsMultiplayer(screen);
    std::snprintf(gConfig.findUser, sizeof gConfig.findUser, "%s", text ? text : "");
    if (std::strlen(gConfig.findUser) < size_t(FindUserMinimum)) {
        ShowMessageBox(screen, GetText(TX_3a_validnam));
        return;
    }
    RequestWindowWhileConnecting(s);
    OpenMultiplayerChild(s, CreateJoinScreen(screen, nullptr, nullptr, nullptr, JoinModeUserSearch, nullptr));
}
