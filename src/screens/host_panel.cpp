// The host panel.
#include "screens/host_panel.h"

#include <cstdio>

#include "core/config_keys.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "screens/host_settings.h"
#include "screens/mp_rows.h"
#include "screens/start_host_screen.h"

// Lets a host connect to the master server, choose visibility, edit bans and change the host
// settings. Pressing connect starts a report thread and sets panelState to 1; updates then poll
// the result until it is no longer 0 and return to the normal panel. The network side is reached
// through optional callbacks, so each is tested before it is called.
HostPanelServices gHostPanelServices;

namespace {

HostPanel* AsPanel(Screen* s) { return reinterpret_cast<HostPanel*>(s); }

bool MasterConnected() { return gHostPanelServices.masterConnected && gHostPanelServices.masterConnected(); }

void CloseMaster(bool wanted) {
    if (gHostPanelServices.closeMaster) gHostPanelServices.closeMaster(wanted);
}

// Runs once a frame while panelState is 1. Zero means still waiting, a negative result also closes
// the master connection, and any other result just returns to the panel. A missing callback counts
// as -1, so the wait ends at once.
void WaitForReport(HostPanel* p) {
    MpText(MpWideColumn, -0.1f, GetText(TX_3a_connmast), &gColours.bigText);
    const int result = gHostMasterServices.registrationResult ? gHostMasterServices.registrationResult() : -1;
    if (result == 0) return;
    if (result < 0) CloseMaster(false);
    p->panelState = 0;
}

void DrawPanel(HostPanel* p) {
    Screen* h = &p->head;
    AddTitleBar(gConfig.gameName, 0, true);
    float y = -0.78f;
    // While a report is running, only its notice, the host settings and the back button are built;
    // the connect, visibility, name and ban rows are left out.
    if (gHostPanelServices.reportRunning && gHostPanelServices.reportRunning()) {
        MpText(MpLeftColumn, y, GetText(TX_3a_autorcon));
        AddHostSettingRows(h, y + MpRowStep, p->uploadFits, true);
        AddBackButton(h, 0, CloseScreenCallback, nullptr);
        return;
    }
    const bool connected = MasterConnected();
    MpText(MpLeftColumn, y, GetText(connected ? TX_3a_yesconnm : TX_3a_notconnm));
    if (!connected && gConfig.connToMaster != 0)
        AddControl(h, MpLeftColumn.valueX0, y, MpLeftColumn.valueX1, y + MpRowHeight, 0, GetText(TX_3a_connmstr), 0, 0,
                   KindButton, &gColours.textSelected, HostPanelConnect);
    y += MpRowStep;
    p->visibility[0] = GetText(TX_3a_localsml);
    p->visibility[1] = GetText(TX_3a_vis_inet);
    p->visibility[2] = GetText(TX_3a_vid_hidn);
    // The row edits gConfig.connToMaster directly as an index from 0 to 2, so the labels must keep
    // this order. Choosing 0 also removes the connect button above, and a change clamps the packet
    // rate again.
    MpChoiceRow(h, MpLeftColumn, y, GetText(TX_3a_visibilc), &gConfig.connToMaster, 3, p->visibility,
                [](Screen*, ControlWord, ControlWord) { ClampPacketRate(); });
    y += MpRowStep;
    // The name rows are offered only while unconnected; otherwise y stays as it is and the rows
    // below move up.
    if (!connected) y = AddHostNameRows(h, y);
    const int bans = gHostPanelServices.banCount ? gHostPanelServices.banCount() : 0;
    if (bans > 0) std::snprintf(p->bansText, sizeof p->bansText, GetText(TX_3a_num_bans), bans);
    else std::snprintf(p->bansText, sizeof p->bansText, "%s", GetText(TX_3a_zerobans));
    MpText(MpLeftColumn, y, p->bansText);
    if (gHostPanelServices.createBanListScreen)
        AddControl(h, MpLeftColumn.valueX0, y, MpLeftColumn.valueX1, y + MpRowHeight, 0, GetText(TX_3a_editbans), 0,
                   0, KindButton, &gColours.textSelected, HostPanelEditBans);
    y += MpRowStep;
    AddHostSettingRows(h, y, p->uploadFits, true);
    AddBackButton(h, 0, CloseScreenCallback, nullptr);
}

}  // namespace

Screen* CreateMultiplayerStartScreen(Screen* parent) {
    auto* p = new HostPanel();
    InitScreen(&p->head, parent, UpdateHostPanel, DefaultScreenKey, DefaultScreenMouse, "multi", 1, 0);
    FocusScreen(&p->head);
    return &p->head;
}

Screen* UpdateHostPanel(Screen* screen) {
    HostPanel* p = AsPanel(screen);
    // Once the panel is deleted the caller gets null and must drop its pointer.
    if (!screen->alive) {
        delete p;
        return nullptr;
    }
    // The child, such as the ban list or a message box, runs before the early return below, so it
    // is updated even on frames where the panel builds nothing.
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    if (p->panelState == 1) WaitForReport(p);
    else DrawPanel(p);
    return screen;
}

void HostPanelConnect(Screen* screen, ControlWord, ControlWord) {
    HostPanel* p = AsPanel(screen);
    // The connection may have come up since the button was built; a press then closes it, passing
    // true for a wanted close where failures pass false.
    if (MasterConnected()) {
        CloseMaster(true);
        return;
    }
    if (gHostMasterServices.startReportThread && gHostMasterServices.startReportThread()) {
        p->panelState = 1;
        return;
    }
    // A thread that didn't start leaves the normal panel in place, with the error shown over it.
    p->panelState = 0;
    CloseMaster(false);
    ShowMessageBox(screen, GetText(TX_3a_errmthrd));
}

void HostPanelEditBans(Screen* screen, ControlWord, ControlWord) {
    // An open child is kept, and no second ban list is created.
    if (gHostPanelServices.createBanListScreen && !screen->child)
        SetChildScreen(screen, gHostPanelServices.createBanListScreen(screen));
}
