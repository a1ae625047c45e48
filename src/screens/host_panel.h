// The host panel ("multi"), opened by the "options" button of the host's own row in the connections panel: the
// host's standing with the master server, its visibility, its bans and its settings, every change applied at
// once to the running game.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct HostPanel {
    Screen head;
    int panelState = 0;       // 0 shown, 1 waiting for the reporting thread
    int uploadFits = 0;
    const char* visibility[3] = {};
    char bansText[32] = {};
};

// What the panel needs from parts built elsewhere; an absent one leaves its row at its plain form.
struct HostPanelServices {
    bool (*masterConnected)() = nullptr;  // the master socket is open
    bool (*reportRunning)() = nullptr;    // the reporting thread registers the host again
    void (*closeMaster)(bool wanted) = nullptr;  // wanted: the automatic re-registration stays away
    int (*banCount)() = nullptr;
    Screen* (*createBanListScreen)(Screen* parent) = nullptr;
};
extern HostPanelServices gHostPanelServices;

Screen* CreateMultiplayerStartScreen(Screen* parent);
Screen* UpdateHostPanel(Screen* screen);
void HostPanelConnect(Screen* screen, ControlWord click, ControlWord value);
void HostPanelEditBans(Screen* screen, ControlWord click, ControlWord value);
