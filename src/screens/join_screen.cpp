// The join screen.
#include "screens/join_screen.h"

#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "net/connection_table.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "race/race.h"
#include "race/sound_services.h"
#include "screens/mp_rows.h"
#include "screens/screens_state.h"
#include "world/world.h"

// Each hook may be null and is tested before its call. Without start the form stays a form;
// without the password hooks the screen falls back to its own field.
JoinScreenServices gJoinScreenServices;

namespace {

constexpr int MaxWelcomeLines = 8;
// Paired by index with JoinFlagRowValues in DrawForm, so both tables must keep the same order.
constexpr TextId FlagRowTexts[JoinFlagRowCount] = {TX_3a_guestvot, TX_3a_guestsel, TX_3h_qenabled, TX_3g_midracej,
                                                   TX_3g_pitstopr, TX_3g_carreset, TX_3h_fcockpit, TX_3h_cruisemo};

// The cast holds only while head is the first member of JoinScreen, because the interface is given
// &s->head and hands that pointer back.
JoinScreen* AsJoin(Screen* s) { return reinterpret_cast<JoinScreen*>(s); }

uint32_t NowMs() { return ScreenGameMs(); }

// Whichever buffer is returned, the entry row and the command-line copy treat it as 16 bytes, so
// it must be at least that large.
char* PasswordField(JoinScreen* s) { return gJoinScreenServices.passwordField ? gJoinScreenServices.passwordField() : s->ownPassword; }

void LoadSavedPassword() {
    if (gJoinScreenServices.loadSavedPassword) gJoinScreenServices.loadSavedPassword();
}

void StoreSavedPassword() {
    if (gJoinScreenServices.storeSavedPassword) gJoinScreenServices.storeSavedPassword();
}

// A missing service counts as no saved passwords, which also hides the clear button.
int SavedPasswordCount() { return gJoinScreenServices.savedPasswordCount ? gJoinScreenServices.savedPasswordCount() : 0; }

// Runs when the place, name, address or port is edited, so the password shown belongs to the host
// now entered.
void HostChanged(Screen*, ControlWord, ControlWord) { LoadSavedPassword(); }
void PasswordLeft(Screen*, ControlWord, ControlWord) { StoreSavedPassword(); }

// The control value is the action number of JoinScreenAction: 0 back, 1 join, 2 cancel in the
// queue, 3 ask before clearing the passwords.
void JoinButton(Screen* s, ControlWord, ControlWord value) { JoinScreenAction(s, 0, value.Int()); }
// Answer to the question opened by action 3; action 4 does the actual clearing.
void ClearPasswordsAnswer(Screen* parent, int, int) { JoinScreenAction(parent, 0, 4); }

void OpenDriverOptions(Screen* s, ControlWord, ControlWord) {
    // Only one child at a time: a second click while a page or box is open must not replace it.
    if (s->child || !gJoinScreenServices.createDriverOptions) return;
    if (Screen* options = gJoinScreenServices.createDriverOptions(s)) SetChildScreen(s, options);
}

// The driver who would join, whose click opens the Driver page to change him.
void AddJoinStatusLine(JoinScreen* s, float y, bool highlighted) {
    // The text is kept in the screen record because the control is given a pointer to it.
    std::snprintf(s->driverText, sizeof s->driverText, "%s : %s", GetText(TX_3a_playrbtn), gConfig.plyName);
    AddControl(&s->head, -0.6f, y, 0.6f, y + MpRowHeight, 0, s->driverText, 0, 0, KindButton,
               highlighted ? &gColours.textSelected : &gColours.textUnselected, OpenDriverOptions);
}

// The join returned to the form, or never started.
void BackToForm(JoinScreen* s) {
    // Clearing running makes Draw show the editable form and stops StepJoin from polling. The
    // message counters are left alone, so messages already shown don't come up again.
    s->running = 0;
    s->progress.state = JoinFormState;
    s->progress.queuePosition = 0;
}

// The join start: a user search and a host chosen by name go through the master server; by address the host must
// be on the local network.
void StartJoinAttempt(JoinScreen* s) {
    s->progress.queuePosition = 0;
    ClearTextBlock(s->welcome);
    // Both copies are cleared; otherwise StepJoin would find them different and bring the previous
    // host's welcome back.
    s->progress.welcome[0] = 0;
    // A picked host counts as chosen by name whatever the form's place setting says. In that case
    // hostAddress and hostPort are passed on as they stand.
    const bool byName = s->mode == JoinModeUserSearch || s->selectedHost || gConfig.addressName == 1;
    if (!byName) {
        // The refusal comes before anything is started: running stays 0, so the driver is back at
        // the form once the box closes.
        if (!IsPrivateAddress(gConfig.serverIp)) {
            ShowMessageBox(&s->head, GetText(TX_3a_vldadreq));
            return;
        }
        std::snprintf(s->hostAddress, sizeof s->hostAddress, "%s", gConfig.serverIp);
        std::snprintf(s->hostPort, sizeof s->hostPort, "%s", gConfig.serverPort);
    }
    if (!gJoinScreenServices.start) return;
    gJoinScreenServices.start(s->hostAddress, s->hostPort, s->mode);
    s->running = 1;
}

// The join ended: multiplayer is torn down and the local connection is back.
void EndJoin(JoinScreen* s) {
    // The world layout and the race go before the network they were joined through, and the local
    // connection is set up only after CloseNetwork has run. The world may not exist yet, hence the
    // test.
    SetMultiplayerMode(false);
    if (gWorldPtr) gWorldPtr->ClearLayout();
    FreeRace();
    CloseNetwork();
    InitLocalConnection();
    s->running = 0;
    CloseScreen(&s->head);
}

// The join counts its questions and messages, and the screen remembers the last count it showed,
// so a text that stays in the progress record opens one box and not one per frame. If the count
// rises by two between calls, only the latest text is shown.
void ShowNewMessages(JoinScreen* s) {
    if (s->progress.questionCount != s->askedQuestions) {
        s->askedQuestions = s->progress.questionCount;
        // Copied now because AcceptUserLocation reads it when the question is answered, and the
        // progress record may hold something else by then.
        std::snprintf(s->foundHost, sizeof s->foundHost, "%s", s->progress.foundHost);
        OpenQuestionBox(&s->head, AcceptUserLocation, s->progress.question, "", 0, 0, QuestionYesNo);
    }
    if (s->progress.messageCount == s->shownMessages) return;
    s->shownMessages = s->progress.messageCount;
    if (s->progress.message[0]) ShowMessageBox(&s->head, s->progress.message);
    // A new message ends the automatic reconnecting: the driver has to read it and press the
    // button himself.
    if (s->mode == JoinModeReconnect) s->mode = JoinModeHost;
}

// One step of the join per frame: start a due reconnect, poll the running attempt, show its
// messages, then act on its outcome.
void StepJoin(JoinScreen* s) {
    if (s->mode == JoinModeReconnect && !s->running && NowMs() - s->reconnectStart > ReconnectWaitMs) {
        // The clock restarts before the attempt, so an attempt that can't start waits the full
        // ReconnectWaitMs again and isn't retried every frame.
        s->reconnectStart = NowMs();
        StartJoinAttempt(s);
    }
    if (!s->running || !gJoinScreenServices.update) return;
    const int outcome = gJoinScreenServices.update(s->progress);
    if (std::strcmp(s->welcome.text, s->progress.welcome) != 0)
        std::snprintf(s->welcome.text, sizeof s->welcome.text, "%s", s->progress.welcome);
    // Must come before the outcome is handled: a message changes reconnect mode to host mode, and
    // the JoinAtForm case below then no longer restarts the reconnect clock.
    ShowNewMessages(s);
    switch (outcome) {
        case JoinAtForm:
            BackToForm(s);
            if (s->mode == JoinModeReconnect) s->reconnectStart = NowMs();
            return;
        case JoinJoined:
            // The screen closes but the network and race stay, as the game goes on with them;
            // JoinEnded tears them down in EndJoin.
            s->running = 0;
            CloseScreen(&s->head);
            return;
        case JoinEnded: EndJoin(s); return;
        default: return;
    }
}

// The search is tested first, then reconnecting; every other mode gets the plain join title.
const char* Title(const JoinScreen* s) {
    if (s->mode == JoinModeUserSearch) return GetText(TX_3a_userfind);
    if (s->mode == JoinModeReconnect) return Translate("Reconnecting...");
    return GetText(TX_3a_tit_spec);
}

// The form; in later states shown without taking clicks.
float DrawForm(JoinScreen* s, bool editable, float y) {
    Screen* owner = editable ? &s->head : nullptr;
    const MpColumn& col = MpWideColumn;
    if (s->selectedHost) {
        MpTextRow(col, y, GetText(TX_3a_selhostc), s->selectedHostName);
        y += MpRowStep;
    } else {
        s->placeTexts[0] = GetText(TX_3a_typelocl);
        s->placeTexts[1] = GetText(TX_3a_typeinet);
        // The value comes from the config and picks one of the two placeTexts, so anything but 0
        // or 1 is reset before the row uses it.
        if (gConfig.addressName < 0 || gConfig.addressName > 1) gConfig.addressName = 0;
        MpChoiceRow(owner, col, y, GetText(TX_3a_joingamc), &gConfig.addressName, 2, s->placeTexts, HostChanged);
        y += MpRowStep;
        if (gConfig.addressName == 1) {
            MpEntryRow(owner, col, y, GetText(TX_3a_hostnamc), gConfig.serverName, sizeof gConfig.serverName,
                       KindTextField, HostChanged);
            y += MpRowStep;
        } else {
            MpEntryRow(owner, col, y, GetText(TX_3a_hostipac), gConfig.serverIp, 16, KindTextField, HostChanged);
            y += MpRowStep;
            MpEntryRow(owner, col, y, GetText(TX_3a_hostprtc), gConfig.serverPort, 6, KindTextField, HostChanged);
            y += MpRowStep;
        }
    }
    // The hint that a password is needed can only be given for a host whose listed flags are
    // known.
    const bool needsPassword = s->flagsShown && (s->listedHostFlags & ListedHostHasPassword);
    MpEntryRow(owner, col, y, GetText(TX_3a_hostpasc), PasswordField(s), 16, KindPasswordField, PasswordLeft);
    if (needsPassword)
        AddControl(nullptr, col.valueX1 + 0.02f, y, 0.98f, y + MpRowHeight, 0, GetText(TX_3a_prvreqps), 0, 0,
                   KindLabelLeft, &gColours.textSelected, nullptr);
    y += MpRowStep;
    if (const int count = SavedPasswordCount(); count > 0) {
        std::snprintf(s->clearText, sizeof s->clearText, GetText(TX_3h_clearbtn), count);
        MpButtonRow(owner, col, y, nullptr, s->clearText, 3, JoinButton);
        y += MpRowStep;
    }
    if (s->flagsShown) {
        y += 0.02f;
        for (int i = 0; i < JoinFlagRowCount; ++i, y += MpRowStep)
            MpTextRow(col, y, GetText(FlagRowTexts[i]),
                      GetText(s->listedHostFlags & JoinFlagRowValues[i] ? TX_3a_smlysbrk : TX_3a_smlnobrk));
    }
    return y;
}

// The text is drawn first because its line count sets the height of the box. The count is held
// between 1 and MaxWelcomeLines: 3 lines give a box of 0.05 + 3 * 0.05 = 0.20.
void DrawWelcome(JoinScreen* s, float y) {
    if (!s->welcome.text[0]) return;
    const uint32_t colour = PackColour(gColours.bigText) & 0xFFFFFF;
    const int lines = DrawTextBlock(s->welcome, -0.8f, 0.8f, y + 0.03f, 0.05f, colour, MaxWelcomeLines);
    const int shown = lines < 1 ? 1 : lines > MaxWelcomeLines ? MaxWelcomeLines : lines;
    DrawBlendedRect(gColours.bigCol, false, -0.82f, y, 0.82f, y + 0.05f + 0.05f * float(shown), 0, true);
}

void DrawInfo(JoinScreen* s) {
    Screen* h = &s->head;
    const JoinProgress& p = s->progress;
    const char* info = p.infoText;
    // In the queue the position replaces the general info text and a cancel button is added. A
    // position of 0 means none is known yet, so the info text stays.
    if (p.state == JoinQueueState && p.queuePosition > 0) {
        std::snprintf(s->queueText, sizeof s->queueText, GetText(TX_3h_join_que), p.queuePosition);
        info = s->queueText;
        AddOkButton(h, 2, JoinButton, GetText(TX_3a_cancelbt), 0);
    }
    AddControl(nullptr, -0.7f, -0.75f, 0.7f, -0.67f, 0, info, 0, 0, KindLabel, &gColours.bigText, nullptr);
    // The status line is left out when it would only repeat the line above it.
    if (p.statusText[0] && std::strcmp(p.statusText, info) != 0)
        AddLatinControl(nullptr, -0.7f, -0.66f, 0.7f, -0.6f, 0, p.statusText, 0, 0, KindLabel, &gColours.textSelected,
                        nullptr);
}

// While a join runs the info lines take the top, so the form starts at -0.55 instead of -0.75 and
// has no buttons of its own.
void Draw(JoinScreen* s) {
    AddTitleBar(Title(s), 0, false);
    const bool form = !s->running;
    if (!form) DrawInfo(s);
    const float y = DrawForm(s, form, form ? -0.75f : -0.55f);
    DrawWelcome(s, y + 0.03f);
    // The welcome box and the driver line use the same area below the form, so the driver line
    // gives way when there is a welcome text.
    if (form && !s->welcome.text[0]) AddJoinStatusLine(s, y + 0.05f, false);
    if (form) {
        AddOkButton(&s->head, 1, JoinButton, GetText(TX_3a_capitlok), 0);
        AddBackButton(&s->head, 0, JoinButton, nullptr);
    }
}

// Returns null so that UpdateJoinScreen passes on that the screen is gone; its caller must not use
// the old pointer afterwards.
Screen* FreeJoin(JoinScreen* s) {
    if (gJoinScreenServices.freeSavedPasswords) gJoinScreenServices.freeSavedPasswords();
    delete s;
    return nullptr;
}

}  // namespace

// Chooses between four openings: a user search starts at once, a reconnect only starts its clock,
// a picked host fills in the form, and otherwise the form shows the host of the last config. The
// caller's strings and flags are copied, so they need not outlive the call.
Screen* CreateJoinScreen(Screen* parent, const char* hostAddress, const char* hostName, const char* hostPort,
                         int mode, const uint32_t* listedHostFlags) {
    auto* s = new JoinScreen();
    InitScreen(&s->head, parent, UpdateJoinScreen, JoinScreenKey, DefaultScreenMouse, "multi", 1, 0);
    FocusScreen(&s->head);
    if (listedHostFlags) {
        s->listedHostFlags = *listedHostFlags;
        s->flagsShown = 1;
    }
    // Set before any attempt starts, because StartJoinAttempt reads the mode to choose between
    // name and address.
    s->mode = mode;
    if (gJoinScreenServices.loadSavedPasswords) gJoinScreenServices.loadSavedPasswords();
    if (mode == JoinModeUserSearch) {
        StartJoinAttempt(s);
    } else if (mode == JoinModeReconnect) {
        s->reconnectStart = NowMs();
    } else if (hostName) {
        s->selectedHost = 1;
        // Kept in step with the picked host, so the config describes a join by name when the saved
        // password is looked up.
        gConfig.addressName = 1;
        std::snprintf(s->hostAddress, sizeof s->hostAddress, "%s", hostAddress ? hostAddress : "");
        std::snprintf(s->hostPort, sizeof s->hostPort, "%s", hostPort ? hostPort : "");
        std::snprintf(s->selectedHostName, sizeof s->selectedHostName, "%s", hostName);
        std::snprintf(gConfig.serverName, sizeof gConfig.serverName, "%s", hostName);
        LoadSavedPassword();
    } else {
        // Colour codes are removed through a second buffer of the same size, which is then copied
        // back whole.
        char plain[sizeof gConfig.serverName];
        CopyTextNoColours(plain, gConfig.serverName, sizeof plain);
        std::memcpy(gConfig.serverName, plain, sizeof plain);
        if (gMainLoop.startMode == StartJoin) {
            // The command-line join is used up here, so a join screen opened later in the same run
            // shows its form and doesn't start by itself.
            gMainLoop.startMode = StartPlain;
            char* field = PasswordField(s);
            std::snprintf(field, 16, "%s", gHostOptions.joinPassword);
            if (field[0] && gConfig.addressName == 1) StoreSavedPassword();
            else LoadSavedPassword();
            // Goes through the button's action and not straight to StartJoinAttempt, so the count
            // of sync failures is reset as well.
            JoinScreenAction(&s->head, 0, 1);
        } else {
            LoadSavedPassword();
        }
    }
    return &s->head;
}

Screen* UpdateJoinScreen(Screen* screen) {
    JoinScreen* s = AsJoin(screen);
    // A user search has no form to return to, so the screen closes once the search has stopped and
    // no box is open. An accepted location has changed the mode by then, which keeps the screen
    // open with the host filled in.
    if (s->mode == JoinModeUserSearch && !s->running && !screen->child && screen->alive) CloseScreen(screen);
    if (!screen->alive) return FreeJoin(s);
    RunChildScreen(screen);
    // While a box or page is open the join isn't polled and nothing is drawn here. An open child
    // also ends the automatic reconnecting, since the driver is busy with something else.
    if (screen->child) {
        if (s->mode == JoinModeReconnect) s->mode = JoinModeHost;
        return screen;
    }
    if (InterfaceExiting()) {
        CloseScreen(screen);
        return screen;
    }
    StepJoin(s);
    // Tested again after StepJoin, which may have closed the screen or opened a box in this same
    // frame.
    if (!screen->alive || screen->child || InterfaceNoDraw() || !InterfaceGraphicsOn()) return screen;
    Draw(s);
    return screen;
}

// Buttons, keys and question answers all end up here, so each action checks for itself whether a
// join is running. The second parameter isn't used.
void JoinScreenAction(Screen* screen, int, int action) {
    JoinScreen* s = AsJoin(screen);
    switch (action) {
        case 0:
            // The join is cancelled only if one is running, but the local connection is set up in
            // either case before the screen closes.
            if (s->running && gJoinScreenServices.cancel) gJoinScreenServices.cancel();
            s->running = 0;
            InitLocalConnection();
            CloseScreen(screen);
            return;
        case 1:
            // A join the driver asks for earns the automatic reconnects again.
            gNet->syncFailures = 0;
            if (!s->running) StartJoinAttempt(s);
            return;
        case 2:
            // Unlike action 0 this keeps the screen open: the attempt is dropped, the form comes
            // back and the network is closed, ready for another try.
            if (gJoinScreenServices.cancel) gJoinScreenServices.cancel();
            BackToForm(s);
            CloseNetwork();
            return;
        case 3:
            OpenQuestionBox(screen, ClearPasswordsAnswer, GetText(TX_3h_cconfirm), "", 0, 0, QuestionYesNo);
            return;
        case 4:
            if (gJoinScreenServices.clearSavedPasswords) gJoinScreenServices.clearSavedPasswords();
            // The visible field is emptied too; otherwise the password just cleared would remain
            // there and be used for the next join.
            PasswordField(s)[0] = 0;
            return;
        default: return;
    }
}

// Turns a finished user search into an ordinary join of the host that was found. It only fills in
// the form and loads the password; the driver still has to start the join.
void AcceptUserLocation(Screen* screen, int, int) {
    JoinScreen* s = AsJoin(screen);
    s->mode = JoinModeHost;
    s->selectedHost = 1;
    gConfig.addressName = 1;
    std::snprintf(s->selectedHostName, sizeof s->selectedHostName, "%s", s->foundHost);
    std::snprintf(gConfig.serverName, sizeof gConfig.serverName, "%s", s->foundHost);
    LoadSavedPassword();
}

void JoinScreenKey(Screen* screen, int key) {
    JoinScreen* s = AsJoin(screen);
    // Keys belong to the open box or page, so that Enter there doesn't also start a join here.
    if (screen->child) return;
    switch (key) {
        // 13 is Enter and 27 Escape. Both act only at the form: a running join is neither started
        // twice nor left by a key.
        case 13:
            if (!s->running) JoinScreenAction(screen, 0, 1);
            return;
        case 27: case 'Q': case 'X':
            if (!s->running) JoinScreenAction(screen, 0, 0);
            return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'N': Sound().ToggleSound(); return;
        default: return;
    }
}
