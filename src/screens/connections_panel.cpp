// The connections panel and its row actions.
#include "screens/connections_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main_window.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "net/connection_table.h"
#include "net/immediate_packets.h"
#include "net/net_state.h"

ConnectionsPanelServices gConnectionsPanelServices;

namespace {

constexpr int BanDaysLimit = 255;  // the days travel in one byte

// Texts the rows show live as long as the panel is drawn: labels keep pointers to them.
struct PanelTexts {
    char header[48] = {};
    char lag[MaxConnections][12] = {};
    int chosenId = 0;  // the connection a kick or ban question is about
};
PanelTexts gPanel;  // rewritten every frame the panel is shown

InterfaceColour gSlowLag{255, 0, 0, 0};

bool ValidRow(int index) { return index > 0 && index < gNet->connectionCount; }
bool PanelViewerAdmin() { return gNet->hostFlag || gNet->connections[gNet->ownIndex].admin; }

void SendVote(int kind, int id) {
    const uint8_t packet[4] = {21, uint8_t(kind), uint8_t(id), 0};
    SendImmediateToHost(packet, 4);
}

void SendOrder(int id, int ban, int days) {
    const uint8_t packet[4] = {83, uint8_t(id), uint8_t(ban), uint8_t(days)};
    SendImmediateToHost(packet, 4);
}

const char* StateText(int index) {
    const Connection& c = gNet->connections[index];
    if (c.ready) return GetText(TX_3a_readybtn);
    if (index == gNet->ownIndex) return GetText(TX_3a_localsml);
    if (index == 0 && !gNet->hostFlag) return GetText(TX_3a_dirctsml);
    if (c.admin && PanelViewerAdmin()) return GetText(TX_3g_adminsml);
    return GetText(TX_3a_ptp_remt);
}

void AddLagCell(Screen* s, int index, float x0, float y0, float x1, float y1) {
    if (index == 0) {
        if (gNet->hostFlag) return;
        const bool tcp = gNet->clients[0].positionTransport != 0;
        AddControl(s, x0, y0, x1, y1, index, tcp ? "TCP" : "UDP", 0, 0, KindButton,
                   tcp ? &gSlowLag : &gColours.textUnselected, TogglePositionTransport);
        return;
    }
    const bool slow = FormatLagCode(gNet->connections[index].lagCode, gPanel.lag[index], sizeof gPanel.lag[index]);
    AddLatinControl(nullptr, x0, y0, x1, y1, 0, gPanel.lag[index], 0, 0, KindLabel,
                    slow ? &gSlowLag : &gColours.textUnselected, nullptr);
}

void AddActionCells(Screen* s, int index, float x0, float y0, float y1) {
    const Connection& c = gNet->connections[index];
    if (index == 0 && gNet->hostFlag) {
        AddControl(s, x0, y0, x0 + 0.2f, y1, index, GetText(TX_3a_hoptions), 0, 0, KindButton,
                   &gColours.textUnselected, OpenHostOptions);
        return;
    }
    if (index == gNet->ownIndex || (PanelViewerAdmin() && c.admin) || index == 0) return;
    AddControl(s, x0, y0, x0 + 0.095f, y1, index, GetText(TX_3a_smlb_kik), 0, 0, KindButton, &gColours.textUnselected,
               RequestKick);
    AddControl(s, x0 + 0.105f, y0, x0 + 0.2f, y1, index, GetText(TX_3a_smlb_ban), 0, 0, KindButton,
               &gColours.textUnselected, RequestBan);
}

void KickAnswer(Screen* parent, int, int) { ConfirmKick(parent, 0, 0); }

}  // namespace

bool FormatLagCode(int code, char* out, int size) {
    if (code < 100) {
        std::snprintf(out, size_t(size), "%d", code * 10);
        return false;
    }
    if (code < 190) std::snprintf(out, size_t(size), "%.1f", (code - 90) / 10.0);
    else std::snprintf(out, size_t(size), "%.0f", double(code - 180));
    return true;
}

namespace {

int PanelRows() { return std::clamp(gNet->connectionCount, 0, MaxConnections); }

// The rows close up beyond the number that fits at full height.
float PanelRowHeight(int count) {
    return count > ConnectionRowsAtFullHeight ? ConnectionRowHeight * (float(ConnectionRowsAtFullHeight) / float(count))
                                              : ConnectionRowHeight;
}

constexpr float PanelHeaderHeight = ConnectionRowHeight + 0.01f;

}  // namespace

float ConnectionsPanelHeight() { return PanelHeaderHeight + float(PanelRows()) * PanelRowHeight(PanelRows()); }

float AddConnectionsPanel(Screen* s, float x, float y) {
    const NetState& n = *gNet;
    const int count = PanelRows();
    const float row = PanelRowHeight(count);
    std::snprintf(gPanel.header, sizeof gPanel.header, "%s (%d)", GetText(TX_3a_connects), n.connectionCount);
    AddControl(nullptr, x, y, x + 0.4f, y + ConnectionRowHeight, 0, gPanel.header, 0, 0, KindLabelLeft,
               &gColours.titleGrey, nullptr);
    y += PanelHeaderHeight;
    const bool actions = PanelViewerAdmin() || (n.hostOptionFlags & 0x1);
    const bool userNames = gMainWindow.ctrlHeld && gMainWindow.shiftHeld;
    for (int i = 0; i < count; ++i, y += row) {
        const int index = n.sortedOrder[i] < count ? n.sortedOrder[i] : 0;
        const Connection& c = n.connections[index];
        AddLatinControl(s, x, y, x + 0.3f, y + row, index, userNames ? c.userName : c.name, 0, 0, KindButton,
                        index == n.ownIndex ? &gColours.textSelected : &gColours.textUnselected, MessageToConnection);
        AddLagCell(s, index, x + 0.31f, y, x + 0.41f, y + row);
        if (actions) AddActionCells(s, index, x + 0.42f, y, y + row);
        AddControl(nullptr, x + 0.63f, y, x + 0.75f, y + row, 0, StateText(index), 0, 0, KindLabel,
                   c.ready ? &gColours.buttonGreen : &gColours.textUnselected, nullptr);
    }
    return y;
}

void MessageToConnection(Screen* s, ControlWord click, ControlWord index) {
    const int i = index.Int();
    if (i < 0 || i >= gNet->connectionCount) return;
    char text[96];
    if (click.Int() & 1) {
        std::snprintf(text, sizeof text, "^3%s^7 - ^8", gNet->connections[i].name);
        OpenCommandPrompt(s, text);
        return;
    }
    OpenTextEntry(s, [](Screen* parent, const char* line, int) {
        if (gWindowServices.executeLocalUserCommand && line && line[0]) gWindowServices.executeLocalUserCommand(line);
        (void)parent;
    }, "", 96, 0, gNet->connections[i].name, 0, EntryKindText, nullptr);
}

void RequestKick(Screen* s, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidRow(i)) return;
    const Connection& c = gNet->connections[i];
    if (!PanelViewerAdmin()) {
        SendVote(1, c.id);
        return;
    }
    gPanel.chosenId = c.id;
    char question[DialogTextSize];
    std::snprintf(question, sizeof question, GetText(TX_3h_kickplyr), c.name, c.userName);
    OpenQuestionBox(s, KickAnswer, question, GetText(TX_3a_plydisco), 0, 0, QuestionYesNo);
}

void RequestBan(Screen* s, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidRow(i)) return;
    const Connection& c = gNet->connections[i];
    if (!PanelViewerAdmin()) {
        SendVote(2, c.id);
        return;
    }
    gPanel.chosenId = c.id;
    char prompt[DialogTextSize];
    std::snprintf(prompt, sizeof prompt, GetText(TX_3h_howlongb), c.name, c.userName);
    OpenTextEntry(s, ConfirmBan, prompt, 5, 0, "", 0, EntryKindText, nullptr);
}

void ConfirmKick(Screen*, int, int) {
    if (gPanel.chosenId) SendOrder(gPanel.chosenId, 0, 0);
}

void ConfirmBan(Screen*, const char* text, int) {
    char* end = nullptr;
    const long days = std::strtol(text ? text : "", &end, 10);
    if (!text || end == text || *end || days < 0 || days > BanDaysLimit) {
        ShowMessage(GetTranslatedText(47), ColourError);
        return;
    }
    if (gPanel.chosenId) SendOrder(gPanel.chosenId, 1, int(days));
}

void OpenHostOptions(Screen* s, ControlWord, ControlWord) {
    if (gNet->hostFlag && gConnectionsPanelServices.createHostPanel && !s->child)
        SetChildScreen(s, gConnectionsPanelServices.createHostPanel(s));
}

void TogglePositionTransport(Screen*, ControlWord, ControlWord) {
    if (!gNet->hostFlag && gWindowServices.requestOtherTransport) gWindowServices.requestOtherTransport();
}
