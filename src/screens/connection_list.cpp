// The in-game connection list.
#include "screens/connection_list.h"

#include <algorithm>
#include <cstdio>

#include "core/config_keys.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "net/net_state.h"
#include "screens/connections_panel.h"
#include "screens/screens_state.h"

namespace {

constexpr float ListRowHeight = 0.045f;
constexpr float ListX = -0.98f;

struct ListTexts {
    const char* voteLabels[4] = {};
    char title[48] = {};
    char lag[MaxConnections][12] = {};
};
ListTexts gList;  // labels keep pointers: the texts live for the run

InterfaceColour gHighlight{255, 255, 160, 0};
InterfaceColour gSlow{255, 0, 0, 0};

bool ListViewerAdmin() { return gNet->hostFlag || gNet->connections[gNet->ownIndex].admin; }
bool ListLive() { return gNet->multiplayerMode && !gNet->replayPlayback; }

void AddLag(Screen* screen, int index, float x, float y, float h) {
    if (!ListLive()) return;
    if (index == 0) {
        if (gNet->hostFlag) return;
        const bool tcp = gNet->clients[0].positionTransport != 0;
        AddControl(screen, x, y, x + 0.1f, y + h, index, tcp ? "TCP" : "UDP", 0, 0, KindButton,
                   tcp ? &gSlow : &gColours.textUnselected, screen ? TogglePositionTransport : nullptr);
        return;
    }
    const bool slow = FormatLagCode(gNet->connections[index].lagCode, gList.lag[index], sizeof gList.lag[index]);
    AddLatinControl(nullptr, x, y, x + 0.1f, y + h, 0, gList.lag[index], 0, 0, KindLabel,
                    slow ? &gSlow : &gColours.textUnselected, nullptr);
}

void AddAdminCells(Screen* screen, int index, bool highlighted, int withActions, float x, float y, float h) {
    if (index == 0) {
        if (gNet->hostFlag && withActions != 2)
            AddControl(screen, x, y, x + 0.2f, y + h, index, GetText(TX_3a_hoptions), 0, 0, KindButton,
                       &gColours.textUnselected, screen ? OpenHostOptions : nullptr);
        return;
    }
    if (index == gNet->ownIndex || highlighted) return;
    AddControl(screen, x, y, x + 0.095f, y + h, index, GetText(TX_3a_smlb_kik), 0, 0, KindButton,
               &gColours.textUnselected, screen ? RequestKick : nullptr);
    AddControl(screen, x + 0.105f, y, x + 0.2f, y + h, index, GetText(TX_3a_smlb_ban), 0, 0, KindButton,
               &gColours.textUnselected, screen ? RequestBan : nullptr);
}

}  // namespace

void InitConnectionListLabels() {
    gList.voteLabels[1] = GetText(TX_3a_capitlgo);
    gList.voteLabels[2] = "X";
    gList.voteLabels[3] = "R";
}

void DrawConnectionList(Screen* screen, int withActions, bool, bool) {
    const NetState& n = *gNet;
    if (!gList.voteLabels[1]) InitConnectionListLabels();
    const int count = std::clamp(n.connectionCount, 0, MaxConnections);
    const float h = count > ConnectionListRowsAtFullHeight
                        ? ListRowHeight * float(ConnectionListRowsAtFullHeight) / float(count)
                        : ListRowHeight;
    float y = -0.8f;
    std::snprintf(gList.title, sizeof gList.title, "%s (%d)", GetText(TX_3a_connects), n.connectionCount);
    AddControl(nullptr, ListX, y, ListX + 0.5f, y + ListRowHeight, 0, gList.title, 0, 0, KindLabelLeft,
               &gColours.titleGrey, nullptr);
    y += ListRowHeight;
    const bool admin = withActions && ListLive() && (ListViewerAdmin() || (n.hostOptionFlags & 0x1));
    for (int i = 0; i < count; ++i, y += h) {
        const int index = n.sortedOrder[i] < count ? n.sortedOrder[i] : 0;
        const Connection& c = n.connections[index];
        const bool highlighted = index == 0 || (ListViewerAdmin() && c.admin);
        AddLatinControl(screen, ListX, y, ListX + 0.35f, y + h, index, c.name, 0, 0,
                        KindButton, highlighted ? &gHighlight : &gColours.textUnselected,
                        screen ? MessageToConnection : nullptr);
        AddLag(screen, index, ListX + 0.36f, y, h);
        if (admin) AddAdminCells(screen, index, highlighted, withActions, ListX + 0.47f, y, h);
        if (withActions) {
            const char* tag = c.voted >= 1 && c.voted <= 3 ? gList.voteLabels[c.voted] : c.controlTag;
            if (tag)
                AddLatinControl(nullptr, ListX + 0.68f, y, ListX + 0.8f, y + h, 0, tag, 0, 0, KindLabel,
                                &gColours.textUnselected, nullptr);
        }
    }
}

bool DrawSessionConnectionList(int displayMode) {
    if (!gNet->multiplayerMode || gConfig.showNames != 1 || displayMode != 1) return false;
    DrawConnectionList(SessionHostScreen(), 1, false, false);
    return true;
}
