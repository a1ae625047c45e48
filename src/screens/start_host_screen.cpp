// The start-host screen.
#include "screens/start_host_screen.h"

#include <cstdio>
#include <cstring>

#include "commands/host_commands.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/translate.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "race/race.h"
#include "race/sound_services.h"
#include "screens/host_settings.h"
#include "screens/mp_rows.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"

// Takes the host settings from a form to a running host. An accepted start only sets the opening
// state; the next update opens the sockets, and unless the host is local it then starts the master
// server report and polls for its result. Success sets multiplayer mode and closes the screen,
// while a failure normally leads back to the form. The update that finds the screen closed reads
// multiplayer mode to decide whether to build the hosted race, so the mode must be set before
// closing.
HostMasterServices gHostMasterServices;
bool gStartHostScreenOpen = false;

namespace {

StartHostScreen* AsStartHost(Screen* s) { return reinterpret_cast<StartHostScreen*>(s); }

void RefuseHosting(StartHostScreen* s, const char* text) { ShowMessageBox(&s->head, text); }

void StartHostButton(Screen* s, ControlWord, ControlWord value) { StartHostAction(s, 0, value.Int()); }

void BandwidthAnswer(Screen* parent, int, int) { StartHostAction(parent, 0, 1); }

// The network is closed as well, so that the next OK starts again from closed sockets.
void BackToForm(StartHostScreen* s) {
    s->state = StartHostForm;
    CloseNetwork();
}

// Hosting runs: the settings become the game's, a fresh race is made with this program as its host.
void BeginHostedRace() {
    const bool dedicated = gMainLoop.dedicatedMode != DedicatedNone;
    SetCarsAndHostFlags(uint32_t(gConfig.mpRules), uint32_t(gConfig.mpFlags));
    if (gNetServices.setRaceOptionFlags) gNetServices.setRaceOptionFlags(0);  // a host reports far false starts
    ClampPacketRate();
    SyncNetClocks();
    // The session start is taken after the clocks are synchronised, so session time counts from
    // the moment the hosted race begins.
    gNet->clock.initTime = gNet->gameClock;
    SyncTrackChoiceToSession();
    // The rules hold one bit per car index: a value of 5 (binary 101) admits indexes 0 and 2 and
    // refuses 1. The driver's car must pass this as well as the general check.
    const bool carAllowed = IsSelectedCarAllowed() &&
                            ((uint32_t(gConfig.mpRules) >> CarIndexFromName(gConfig.selectedCar)) & 1u);
    CreateLocalRace(carAllowed, !dedicated);
    ApplyCommandLineRaceSettings();
    // These fields belong to the race just created, so they can only be filled after
    // CreateLocalRace, and only if it produced one.
    if (gRace) {
        std::snprintf(gRace->trackName, sizeof gRace->trackName, "%s", gConfig.mapName);
        gRace->conditions = uint8_t(gConfig.lighting);
        gRace->configurationFlags = uint8_t(gConfig.flip);
        gRace->configuration = uint8_t(gConfig.config);
    }
    gNet->settings.packetsPerSecond = uint8_t(gConfig.packsPerSec);
    gNet->frameDelay = FrameDelayTicks;
    SetSetupCarLimit(HostMaxCarsInRace);
}

// Runs once, from the update after the screen closed. Without multiplayer mode the start was given
// up, and the windowed dedicated mode that OpenSockets may have chosen is dropped; other dedicated
// modes stay.
Screen* CloseStartHost(StartHostScreen* s) {
    if (gNet->multiplayerMode) BeginHostedRace();
    else if (gMainLoop.dedicatedMode == DedicatedWindow) gMainLoop.dedicatedMode = DedicatedNone;
    gStartHostScreenOpen = false;
    delete s;
    return nullptr;
}

void HostingStarted(StartHostScreen* s) {
    SetMultiplayerMode(true);
    CloseScreen(&s->head);
}

void OpenSockets(StartHostScreen* s) {
    NetState& n = *gNet;
    // Address and port go into the net state before InitNetwork, which opens the host's sockets.
    std::snprintf(n.gameAddress, sizeof n.gameAddress, "%s", gConfig.gameIp);
    std::snprintf(n.gamePort, sizeof n.gamePort, "%s", gConfig.gamePort);
    n.hostFlag = 1;
    if (!InitNetwork(true)) {
        s->state = StartHostForm;
        return;
    }
    // The configured dedicated host applies only when no dedicated mode is set already, and only
    // once the network is up.
    if (gMainLoop.dedicatedMode == DedicatedNone && gConfig.dedicatedHost) gMainLoop.dedicatedMode = DedicatedWindow;
    if (gConfig.connToMaster == 0) {
        HostingStarted(s);
        return;
    }
    // Until the master server's side exists every host is a local one, whatever the visibility says.
    if (!gHostMasterServices.startReportThread) {
        ShowMessage("Master server not available - hosting on the local network", ColourNotice);
        HostingStarted(s);
        return;
    }
    if (!gHostMasterServices.startReportThread()) {
        BackToForm(s);
        ShowMessageBox(&s->head, GetText(TX_3a_errmthrd));
        return;
    }
    s->state = StartHostRegistering;
}

void WaitForRegistration(StartHostScreen* s) {
    // With no result function the registration counts as failed, so the screen cannot wait for
    // ever. A result of 0 matches no branch below and leaves the state alone, to be asked again
    // next update.
    const int result = gHostMasterServices.registrationResult ? gHostMasterServices.registrationResult() : -1;
    if (result > 0) {
        HostingStarted(s);
    } else if (result < 0 && s->fromStartOption) {
        // A host started by the start option has nobody at its form (a dedicated host has no form at all): it
        // hosts on, and the upkeep registers it when the master can be reached.
        ShowMessage(Translate("Host not registered with the master server - trying again later"), ColourError);
        HostingStarted(s);
    } else if (result < 0) {
        BackToForm(s);
    }
}

void DrawForm(StartHostScreen* s) {
    Screen* h = &s->head;
    // The order matches connToMaster: 0 is the local choice, for which OpenSockets skips the
    // registration.
    s->visibility[0] = GetText(TX_3a_localsml);
    s->visibility[1] = GetText(TX_3a_vis_inet);
    s->visibility[2] = GetText(TX_3a_vid_hidn);
    float y = -0.78f;
    MpChoiceRow(h, MpLeftColumn, y, GetText(TX_3a_visibilc), &gConfig.connToMaster, 3, s->visibility,
                [](Screen*, ControlWord, ControlWord) { ClampPacketRate(); });
    y = AddHostNameRows(h, y + MpRowStep);
    MpEntryRow(h, MpLeftColumn, y, GetText(TX_3b_srv_ip_c), gConfig.gameIp, sizeof gConfig.gameIp, KindTextField,
               nullptr);
    y += MpRowStep;
    MpEntryRow(h, MpLeftColumn, y, GetText(TX_3a_srvportc), gConfig.gamePort, sizeof gConfig.gamePort, KindTextField,
               nullptr);
    y += MpRowStep;
    AddHostSettingRows(h, y, s->uploadFits, false);
    // When the upload does not fit, OK sends action 2, which asks first; agreeing then sends
    // action 1.
    AddOkButton(h, s->uploadFits ? 1 : 2, StartHostButton, GetText(TX_3a_capitlok), 0);
    AddBackButton(h, 0, CloseScreenCallback, nullptr);
}

}  // namespace

Screen* CreateStartHostScreen(Screen* parent) {
    auto* s = new StartHostScreen();
    InitScreen(&s->head, parent, UpdateStartHostScreen, StartHostScreenKey, DefaultScreenMouse, "multi", 1, 0);
    // While the form is open all cars are allowed and no host flags are set; BeginHostedRace puts
    // the configured values in their place.
    SetCarsAndHostFlags(0xFFFFFFFFu, 0);
    FocusScreen(&s->head);
    ClampPacketRate();
    gStartHostScreenOpen = true;
    if (gMainLoop.startMode == StartHost) {
        // The start option is used up here, so a start-host screen opened later shows its form
        // instead of hosting at once.
        gMainLoop.startMode = StartPlain;
        s->fromStartOption = 1;
        StartHostAction(&s->head, 0, 1);
    }
    return &s->head;
}

Screen* UpdateStartHostScreen(Screen* screen) {
    StartHostScreen* s = AsStartHost(screen);
    if (!screen->alive) return CloseStartHost(s);
    RunChildScreen(screen);
    if (screen->child) return screen;
    if (InterfaceExiting()) {
        CloseScreen(screen);
        return screen;
    }
    // The start-up steps come before the drawing checks, so hosting goes ahead even with no
    // graphics, as on a dedicated host.
    if (s->state == StartHostOpening) OpenSockets(s);
    else if (s->state == StartHostRegistering) WaitForRegistration(s);
    // The step above may have closed the screen or opened a message box on it, so both are checked
    // again before drawing.
    if (!screen->alive || screen->child || InterfaceNoDraw() || !InterfaceGraphicsOn()) return screen;
    AddTitleBar(GetText(TX_3a_tit_strt), 0, false);
    if (s->state == StartHostForm) {
        DrawForm(s);
    } else {
        const TextId info = s->state == StartHostOpening ? TX_3a_openserv : TX_3a_connmast;
        MpText(MpWideColumn, -0.1f, GetText(info), &gColours.bigText);
    }
    return screen;
}

void StartHostAction(Screen* screen, int, int action) {
    StartHostScreen* s = AsStartHost(screen);
    if (action == 2) {
        OpenQuestionBox(screen, BandwidthAnswer, GetText(TX_3a_maxbwmex), GetText(TX_3a_rusurepr), 0, 0,
                        QuestionYesNo);
        return;
    }
    // Only the form can start hosting; a second request while the sockets open or the registration
    // waits is ignored. The checks below either refuse with a message, leaving the form as it was,
    // or pull values into range.
    if (action != 1 || s->state != StartHostForm) return;
    Config& c = gConfig;
    if (gHostCommands.modifiedHost && !c.gamePass[0]) return RefuseHosting(s, GetText(TX_3h_modreqpw));
    if (!c.gameName[0]) return RefuseHosting(s, GetText(TX_3a_gnnoemty));
    if ((uint32_t(c.mpRules) & AllCarsMask) == 0) return RefuseHosting(s, GetText(TX_3a_onecarrq));
    // Refused when nobody could bring a car: guests may have none, and the host is dedicated or
    // has none either.
    if (c.carsPerGuest == 0 && (HostIsDedicated() || c.carsPerHost == 0)) return RefuseHosting(s, GetText(TX_3a_hstgstrq));
    if (c.maxConns > HostMaxConnections) c.maxConns = HostMaxConnections;
    // Two connections are kept out of the admin slots: with 10 connections at most 8 remain, and
    // with 2 or fewer the limit is 0, not a negative number.
    if (c.adminSlots > c.maxConns - 2) c.adminSlots = c.maxConns - 2 > 0 ? c.maxConns - 2 : 0;
    if (c.carsInRace > HostMaxCarsInRace) c.carsInRace = HostMaxCarsInRace;
    s->state = StartHostOpening;
}

void StartHostScreenKey(Screen* screen, int key) {
    StartHostScreen* s = AsStartHost(screen);
    // Escape therefore cannot interrupt a start in progress, and an open message or question box
    // keeps these keys from acting on the form.
    if (screen->child || s->state != StartHostForm) return;
    switch (key) {
        // Enter makes the same choice as the OK button, so the bandwidth question cannot be
        // skipped from the keyboard.
        case 13: StartHostAction(screen, 0, s->uploadFits ? 1 : 2); return;
        case 27: case 'Q': case 'X': CloseScreen(screen); return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'N': Sound().ToggleSound(); return;
        default: return;
    }
}
