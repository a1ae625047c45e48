// The external interfaces as the frame loop, start-up and the message list reach them.
#include "external/external_install.h"

#include "commands/host_commands.h"
#include "commands/local_commands.h"
#include "core/command_line.h"
#include "core/main_window.h"
#include "external/didiv.h"
#include "external/didiv_buttons.h"
#include "external/didiv_notify.h"
#include "external/external_hooks.h"
#include "external/external_services.h"
#include "external/external_subsystem.h"
#include "external/motion_output.h"
#include "interface/interface_services.h"
#include "net/net_services.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/race_votes.h"
#include "race/session_keys.h"

namespace {

// Connects the DiDiv code and the motion outputs to the rest of the program by filling its service
// tables. InstallExternal installs one subsystem object for the frame loop and shut-down, then
// sets the hooks through which the interface, network, key and command code reach connected
// programs. The hooks read gDiDiv when they are called, so they follow the interface as it opens
// and closes without being set again. ResetExternal closes the connection before it puts the
// shared state back to its defaults.
class ExternalInterfaces final : public ExternalSubsystem {
public:
    bool RelayFlag() override { return gDiDiv.active; }
    void FlushDiDivOutput() override {
        // While relayOff is set the diDivConnected hook answers false even though DiDiv is active.
        // The earlier value is put back, not plain false, so a caller that had already set
        // relayOff keeps it set.
        const bool wasOff = gDiDiv.relayOff;
        gDiDiv.relayOff = true;
        DiDivFlushAll();
        gDiDiv.relayOff = wasOff;
    }
    bool ClockStopped() override { return gExternalClockStopped; }
    // The leading :: is needed: without it the name would find this member and call itself without
    // end. DiDivOpen below needs it for the same reason.
    void DiDivShutdown() override { ::DiDivShutdown(); }
    int DiDivOpen() override { return ::DiDivOpen(); }
    // The motion outputs come last so that they work with the modes and delays as the two DiDiv
    // calls before them leave them.
    void FrameUpdate() override {
        DiDivPoll();
        DiDivAfterSteps();
        MotionOutputsFrame();
    }
};

ExternalInterfaces gExternalInterfaces;

void ClearDiDivButtons(bool local) {
    if (local)
        ClearLocalDiDivButtons();
    else
        ClearRemoteDiDivButtons();
}

// Each value is cut to one byte in the packet, so 256 would arrive as 0. The header is filled
// first and the fields are written over it.
void NotifyConnectionLeft(int connectionId, int countAfter, int reason) {
    uint8_t p[8];
    DiDivFillHeader(p, 8, IsCnl, 0);
    p[3] = uint8_t(connectionId);
    p[4] = uint8_t(countAfter);
    p[5] = uint8_t(reason);
    DiDivSend(p, false);
}

void NotifyMultiplayerMode(bool on) {
    if (on)
        DiDivSendMultiplayerStart();
    else
        DiDivSendTiny(9, 0);
}

// The commands that reach external programs: "didiv", "o", the host's "i" and the reports of host commands.
void WireCommands() {
    LocalCommandServices& local = gLocalCommandServices;
    // An open interface is closed first, so the command given again moves it to the new port. The
    // cast keeps the low 16 bits: 65537 would become port 1.
    local.didivOpen = [](int port) {
        if (gDiDiv.active) ::DiDivShutdown();
        DiDivOpenOnPort(static_cast<uint16_t>(port));
    };
    local.didivShutdown = [] { ::DiDivShutdown(); };
    local.didivIsOpen = [] { return gDiDiv.active; };
    local.didivShowStatus = [] {
        if (gDiDiv.active)
            DiDivShow(false, "DiDiv :", "port %d", gDiDiv.port);
        else
            DiDivShow(false, "DiDiv :", "closed");
    };
    // The player id stays 0 when there is no race or no local player in it. The 3 and the 0 are
    // the user type and prefix length, in the order the diDivSendMessage hook uses.
    local.didivMessageOut = [](const char* text) {
        const int own = Net().OwnConnectionIndex();
        int player = 0;
        if (gRace) {
            const int local = FindLocalPlayer(*gRace);
            if (local >= 0) player = gRace->slots[local].record.playerId;
        }
        DiDivSendMessageOut(Net().ConnectionId(own), player, 3, 0, text);
    };
    HostCommandServices& host = gHostCommandServices;
    host.diDivActive = [] { return gDiDiv.active; };
    host.diDivMessage = [](int connection, int player, const char* text) {
        DiDivSendHostCommandText(connection, player, text);
    };
    // The hook and the sender order their arguments differently: the result goes before the line
    // here, and the admin flag becomes 1 or 0.
    host.diDivCommandReport = [](int connection, bool admin, const char* line, int result) {
        DiDivSendCommandReport(connection, admin ? 1 : 0, result, line);
    };
}

}  // namespace

void InstallExternal() {
    InstallExternalSubsystem(&gExternalInterfaces);
    // False during FlushDiDivOutput too, not just while DiDiv is closed.
    gInterfaceServices.diDivConnected = [] { return gDiDiv.active && !gDiDiv.relayOff; };
    gInterfaceServices.diDivIsPrefixChar = [](char c) { return DiDivIsPrefixChar(c); };
    gInterfaceServices.diDivSendMessage = [](int connection, int player, int userType, int prefixLength,
                                          const char* text) {
        DiDivSendMessageOut(connection, player, userType, prefixLength, text);
    };
    // Named functions instead of lambdas, so that UninstallExternal can tell by comparison whether
    // a hook is still the one set here.
    gNetServices.notifyConnectionLeft = NotifyConnectionLeft;
    gNetServices.notifyMultiplayerMode = NotifyMultiplayerMode;
    gNetServices.clearRemoteButtons = ClearRemoteButtonStore;
    // Their buttons on the front screens and in a race, and the user's keys that clear them.
    gInterfaceServices.diDivButtonFlags = [] { return gButtonStore.flags; };
    gInterfaceServices.addDiDivButtons = [](Screen* owner, bool showAll) {
        return AddDiDivButtonControls(owner, showAll);
    };
    gInterfaceServices.clearDiDivButtons = ClearDiDivButtons;
    gSessionKeys.clearDiDivButtons = ClearDiDivButtons;
    InstallExternalHooks();
    // A program's race control 8 cancels the decided vote (and a running kick vote) as the host's own would.
    gExternalServices.cancelVote = StopVotes;
    // The programs' connections close with the window.
    gWindowServices.closeDiDiv = [] { ::DiDivShutdown(); };
    gNetServices.remoteButtonPacket = DiDivHandleButtonImmediate;
    WireCommands();
}

void UninstallExternal() {
    // With null installed, External() hands out the absent subsystem, so the frame loop can go on
    // calling it without a check.
    InstallExternalSubsystem(nullptr);
    gInterfaceServices.diDivConnected = nullptr;
    gInterfaceServices.diDivIsPrefixChar = nullptr;
    gInterfaceServices.diDivSendMessage = nullptr;
    gInterfaceServices.diDivButtonFlags = nullptr;
    gInterfaceServices.addDiDivButtons = nullptr;
    gInterfaceServices.clearDiDivButtons = nullptr;
    // This hook and the network hooks below are cleared only if they still hold the function set
    // by InstallExternal; one that other code has put there since is left alone.
    if (gSessionKeys.clearDiDivButtons == ClearDiDivButtons) gSessionKeys.clearDiDivButtons = nullptr;
    if (gNetServices.notifyConnectionLeft == NotifyConnectionLeft) gNetServices.notifyConnectionLeft = nullptr;
    if (gNetServices.notifyMultiplayerMode == NotifyMultiplayerMode) gNetServices.notifyMultiplayerMode = nullptr;
    if (gNetServices.clearRemoteButtons == ClearRemoteButtonStore) gNetServices.clearRemoteButtons = nullptr;
}

void ResetExternal() {
    // Must come before the state is replaced: the shutdown needs the connections that gDiDiv still
    // describes.
    DiDivShutdown();
    gDiDiv = DiDivState();
    ResetButtonStore();
    ResetMotionOutputs();
    ResetRaceObserver();
    // This empties the cancelVote hook as well, so InstallExternal has to run again before a
    // program can cancel a vote.
    ResetExternalServices();
    gExternalClockStopped = false;
    gExternalPendingScreenshot = ExternalPendingReply();
    gExternalSwitches = ExternalSwitches();
}
