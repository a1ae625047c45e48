// The in-game connection list.
#include "screens/connection_list.h"

#include <algorithm>
#include <cstdio>

#include <cstring>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/message_list.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "platform/system/files.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/race.h"
#include "screens/connections_panel.h"
#include "screens/screens_state.h"
#include "vehicle/car.h"

namespace {

// Lays out the connection list from gNet and gives its cells callbacks that queue game packets,
// save a setup or change the viewed car. DrawSessionConnectionList decides whether the race
// display shows it, and DrawConnectionList sets the row height and calls the helpers for lag,
// admin and race cells. A cell carries its connection's index, which the callbacks here check
// again before use. Saving another player's setup takes two steps, with gSetupToSave holding the
// copy between the click and the entered name. Without a screen the same cells are drawn with null
// callbacks.
constexpr float InGameListRowHeight = 0.045f;
constexpr float ListX = -0.98f;

struct ListTexts {
    // Indexed by a connection's vote, 1 to 3; entry 0 stays null.
    const char* voteLabels[4] = {};
    char title[48] = {};
    // One buffer per connection, so rows drawn in the same frame do not overwrite one another's
    // text.
    char lag[MaxConnections][12] = {};
};
ListTexts gList;  // labels keep pointers: the texts live for the run

// Marks connection 0 and, for a viewer who is host or admin, the admins.
InterfaceColour gHighlight{255, 255, 160, 0};
InterfaceColour gSlow{255, 0, 0, 0};

// The setup a save waits to name, copied when "S" was clicked.
struct SetupToSave {
    CarSetup setup = {};
    char code[4] = {};
    // The start value -1 fails ValidConnection, so it can never index the table.
    int connection = -1;
};
SetupToSave gSetupToSave;

// Tests the table size as well as the live count, because the result guards direct indexing of
// connections.
bool ValidConnection(int i) { return i >= 0 && i < gNet->connectionCount && i < MaxConnections; }

// The human player with a car of a connection, or -1.
int DriverOf(int connection) {
    if (!gRace) return -1;
    const int slot = FindHumanPlayerOfConnection(*gRace, connection);
    // A player slot without a car counts as no driver, so callers may use the car of a returned
    // slot without another check.
    return slot >= 0 && gRace->slots[slot].car ? slot : -1;
}

void AddRaceButtons(Screen* screen, int index, bool a, bool b, float x, float y, float h) {
    if (index == gNet->ownIndex) return;
    // "T" needs a car on at least one side: the own one to offer or the other one to ask for.
    if (b && (DriverOf(index) >= 0 || DriverOf(gNet->ownIndex) >= 0))
        AddControl(screen, x, y, x + 0.04f, y + h, index, "T", 0, 0, KindButton, &gColours.textUnselected,
                   screen ? DriverChangeWith : nullptr);
    if (!a) return;
    AddControl(screen, x + 0.045f, y, x + 0.095f, y + h, index, "SS", 0, 0, KindButton, &gColours.textUnselected,
               screen ? SendSetupToPlayer : nullptr);
    // SavePlayerSetupByName clears noticeShown after a successful save, which takes this button
    // away again.
    if (gNet->connections[index].noticeShown)
        AddControl(screen, x + 0.1f, y, x + 0.14f, y + h, index, "S", 0, 0, KindButton, &gColours.textUnselected,
                   screen ? SaveOtherPlayerSetup : nullptr);
}

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool ListViewerAdmin() { return gNet->hostFlag || gNet->connections[gNet->ownIndex].admin; }
// False during replay playback, which removes the lag, admin and race cells but leaves the names.
bool ListLive() { return gNet->multiplayerMode && !gNet->replayPlayback; }

void AddLag(Screen* screen, int index, float x, float y, float h) {
    if (!ListLive()) return;
    // Connection 0 has no lag text. A client sees a button there with its current position
    // transport, TCP in the slow colour; the host sees nothing.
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
    // Row 0 is settled first and returns, so it holds the host options or nothing, and no kick or
    // ban cell.
    if (index == 0) {
        if (gNet->hostFlag && withActions != 2)
            AddControl(screen, x, y, x + 0.2f, y + h, index, GetText(TX_3a_hoptions), 0, 0, KindButton,
                       &gColours.textUnselected, screen ? OpenHostOptions : nullptr);
        return;
    }
    // Highlighted rows are skipped too, which spares admins the kick and ban cells when the viewer
    // is host or admin.
    if (index == gNet->ownIndex || highlighted) return;
    AddControl(screen, x, y, x + 0.095f, y + h, index, GetText(TX_3a_smlb_kik), 0, 0, KindButton,
               &gColours.textUnselected, screen ? RequestKick : nullptr);
    AddControl(screen, x + 0.105f, y, x + 0.2f, y + h, index, GetText(TX_3a_smlb_ban), 0, 0, KindButton,
               &gColours.textUnselected, screen ? RequestBan : nullptr);
}

}  // namespace

// Runs on the first draw, while label 1 is still null. A later call fetches the translated label
// again.
void InitConnectionListLabels() {
    gList.voteLabels[1] = GetText(TX_3a_capitlgo);
    gList.voteLabels[2] = "X";
    gList.voteLabels[3] = "R";
}

void DrawConnectionList(Screen* screen, int withActions, bool raceButtonsA, bool raceButtonsB) {
    const NetState& n = *gNet;
    if (!gList.voteLabels[1]) InitConnectionListLabels();
    const int count = std::clamp(n.connectionCount, 0, MaxConnections);
    // Above 36 rows the height shrinks so that the total stays 1.62: 40 connections would give
    // 0.0405 each. The title keeps its full height.
    const float h = count > ConnectionListRowsAtFullHeight
                        ? InGameListRowHeight * float(ConnectionListRowsAtFullHeight) / float(count)
                        : InGameListRowHeight;
    float y = -0.8f;
    std::snprintf(gList.title, sizeof gList.title, "%s (%d)", GetText(TX_3a_connects), n.connectionCount);
    AddControl(nullptr, ListX, y, ListX + 0.5f, y + InGameListRowHeight, 0, gList.title, 0, 0, KindLabelLeft,
               &gColours.titleGrey, nullptr);
    y += InGameListRowHeight;
    // Bit 0 of hostOptionFlags opens the admin column to viewers who are neither host nor admin.
    const bool admin = withActions && ListLive() && (ListViewerAdmin() || (n.hostOptionFlags & 0x1));
    for (int i = 0; i < count; ++i, y += h) {
        // An order entry not below the count falls back to connection 0 rather than naming a row
        // beyond the live ones.
        const int index = n.sortedOrder[i] < count ? n.sortedOrder[i] : 0;
        const Connection& c = n.connections[index];
        const bool highlighted = index == 0 || (ListViewerAdmin() && c.admin);
        AddLatinControl(screen, ListX, y, ListX + 0.35f, y + h, index, c.name, 0, 0,
                        KindButton, highlighted ? &gHighlight : &gColours.textUnselected,
                        screen ? MessageToConnection : nullptr);
        AddLag(screen, index, ListX + 0.36f, y, h);
        if (admin) AddAdminCells(screen, index, highlighted, withActions, ListX + 0.47f, y, h);
        if (withActions) {
            // A vote of 1 to 3 takes the place of the control tag; with any other value the tag
            // shows, and without a tag no cell is added.
            const char* tag = c.voted >= 1 && c.voted <= 3 ? gList.voteLabels[c.voted] : c.controlTag;
            if (tag)
                AddLatinControl(screen, ListX + 0.68f, y, ListX + 0.8f, y + h, index, tag, 0, 0, KindButton,
                                &gColours.textUnselected, screen ? ViewPlayerCar : nullptr);
        }
        if (raceButtonsA || raceButtonsB)
            AddRaceButtons(screen, index, raceButtonsA, raceButtonsB, ListX + 0.81f, y, h);
    }
}

bool DrawSessionConnectionList(int displayMode) {
    if (!gNet->multiplayerMode || gConfig.showNames != 1 || displayMode != 1) return false;
    const bool live = ListLive();
    DrawConnectionList(SessionHostScreen(), 1, live, live);
    return true;
}

void DriverChangeWith(Screen*, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidConnection(i) || i == gNet->ownIndex || !gRace) return;
    // The take-over packets name the connection by its id, not by its index in this table.
    const uint8_t id = gNet->connections[i].id;
    const int own = DriverOf(gNet->ownIndex);
    if (own < 0) {
        // Asking makes sense only if the other side has a car, so nothing is sent when neither has
        // one.
        if (DriverOf(i) < 0) return;
        const uint8_t ask[4] = {71, 1, id, 0};
        QueueGamePacket(ask, 4);
        return;
    }
    const PlayerSlot& slot = gRace->slots[own];
    const Car& car = *slot.car;
    // Drivers change only in the pit box once the stop's work is done.
    if (car.pitState != 4) {
        ShowMessage(GetText(TX_3g_oswapend), ColourNotice);
        return;
    }
    // The receiver takes the car as it stands in the race: its laps and times go first.
    uint8_t state[20] = {74, slot.record.playerId, uint8_t(slot.finished ? 2 : 1), 0};
    // The lap count goes low byte first, so 300 laps become 44 and 1. Bytes 4 and 5 stay zero from
    // the initialiser, and the three 32-bit values follow from byte 8.
    state[6] = uint8_t(car.timing.laps);
    state[7] = uint8_t(car.timing.laps >> 8);
    Put32(state + 8, uint32_t(car.timing.totalTime));
    Put32(state + 12, uint32_t(car.timing.lastTime));
    Put32(state + 16, uint32_t(slot.bestLap));
    QueueGamePacket(state, sizeof state);
    const uint8_t offer[4] = {71, 2, id, 0};
    QueueGamePacket(offer, 4);
}

void SendSetupToPlayer(Screen*, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidConnection(i) || i == gNet->ownIndex) return;
    // This packet carries the index itself, unlike the driver change. The notice appears once it
    // is queued and does not wait for an answer.
    const uint8_t packet[4] = {35, uint8_t(i), 0, 0};
    QueueGamePacket(packet, 4);
    ShowMessage(GetText(TX_3a_sent_set), ColourNotice);
}

void SaveOtherPlayerSetup(Screen* screen, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidConnection(i) || !gRace) return;
    const int slot = FindHumanPlayerOfConnection(*gRace, i);
    // Looks up the slot directly rather than through DriverOf, so a missing player and a missing
    // car get different messages.
    if (slot < 0) {
        ShowMessage(GetText(TX_3a_plynotfd), ColourError);
        return;
    }
    const Car* car = gRace->slots[slot].car.get();
    if (!car) {
        ShowMessage(GetText(TX_3a_carnotfd), ColourError);
        return;
    }
    // Takes the copy now, because the car may have changed or left by the time a name is entered.
    gSetupToSave.setup = car->ownSetup;
    std::memcpy(gSetupToSave.code, car->code, sizeof gSetupToSave.code);
    // Forces the end of the text, since all four bytes were copied as they were and the code is
    // later printed as a string.
    gSetupToSave.code[3] = 0;
    gSetupToSave.connection = i;
    OpenTextEntry(screen, SavePlayerSetupByName, GetText(TX_3a_namsetsv), 16, 0, "", 0, EntryKindFileName, nullptr);
}

void SavePlayerSetupByName(Screen* screen, const char* name, int) {
    // An empty code means that no setup has been copied yet.
    if (!gSession || !gSetupToSave.code[0] || !name || !name[0]) return;
    char path[96];
    // Code ABC and the name wet give data/setups/ABC_wet.set. The path is built before the name is
    // checked but not used until the check has passed.
    std::snprintf(path, sizeof path, "data/setups/%s_%s.set", gSetupToSave.code, name);
    // The name becomes a file name: nothing but a plain name is written.
    if (!IsValidFileName(name)) {
        ShowMessageBox(screen, GetText(TX_3a_cdntsvst));
        return;
    }
    // An existing file is not overwritten: the user gets a message and the copied setup stays in
    // place.
    if (platform::IsRegularFile(platform::ResolvePath(path))) {
        ShowMessageBox(screen, GetTranslatedText(34));
        return;
    }
    platform::CreateFolder(platform::ResolvePath("data/setups"));
    if (!gSetupToSave.setup.Save(path)) {
        ShowMessageBox(screen, GetText(TX_3a_cdntsvst));
        return;
    }
    ShowMessage(GetText(TX_3a_savedset), ColourNotice);
    // Reached only after a successful save, so a refused name or a failed write leaves the "S"
    // button available for another try.
    if (ValidConnection(gSetupToSave.connection)) gNet->connections[gSetupToSave.connection].noticeShown = 0;
}

void ViewPlayerCar(Screen*, ControlWord, ControlWord index) {
    const int i = index.Int();
    if (!ValidConnection(i) || !gSession || !gRace) return;
    Car* ai = nullptr;
    for (int s = 0; s < gRace->playerCount; ++s) {
        const PlayerSlot& slot = gRace->slots[s];
        // Slots store a connection id, which has to be turned into a table index before it can be
        // compared with the clicked row.
        if (!slot.car || FindConnectionIndexById(slot.record.connectionId) != i) continue;
        // A human driver ends the search at once, even if an AI car of the same connection came
        // earlier in the slots.
        if (slot.record.kind == LocalHuman || slot.record.kind == RemoteHuman) {
            gSession->viewedCar = slot.car.get();
            return;
        }
        if (!ai) ai = slot.car.get();
    }
    // If the connection has no car at all, the current view stays.
    if (ai) gSession->viewedCar = ai;
}
