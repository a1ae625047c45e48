// What a host tells the master server of its race (see master_race_reports.h).
#include "net/master_race_reports.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/car_tables.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "world/world.h"

namespace {

// Tells the master server about the host's race, skins and car choices and holds back race states
// and skins it already has. The senders first ask IsReportingToMaster, so callers need no check of
// their own. What was last sent is kept in gMasterUpkeep for the race state and in each Connection
// for the skins, and is updated only after a successful send, so a failed report is tried again.
// ForgetRaceReports wipes both when a new registration begins.
constexpr uint8_t ReportCodeLayout = 0x80, ReportCodeTrack = 0x40, ReportCodeUnknown = 192;

void PutRaceReportWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool IsReportableConnection(int index) {
    return gNet && index >= 0 && index < gNet->connectionCount && index < MaxConnections;
}

// "SK2" with the skin text, when it differs from the one last reported in `reported` (20 bytes).
void ReportSkinText(const char* prefix, const char* skin, char (&reported)[20]) {
    // The remembered text is left alone here, so going to DEFAULT and back to the same skin sends
    // nothing.
    if (!skin[0] || strcasecmp(skin, "DEFAULT") == 0) return;
    uint8_t record[SkinReportBytes] = {'S', 'K', '2', 0};
    // Zero-filled because all 20 bytes are compared and sent. Longer names are cut to 19
    // characters; "HEL" with "RED" gives "HEL_RED".
    char text[20] = {};
    std::snprintf(text, sizeof text, "%s_%s", prefix, skin);
    if (std::memcmp(text, reported, sizeof text) == 0) return;
    std::memcpy(record + 4, text, sizeof text);
    if (SendToMaster(record, sizeof record)) std::memcpy(reported, text, sizeof text);
}

}  // namespace

uint8_t GetReportCode() {
    const World* world = gWorldPtr;
    if (!world || FindTrackIndex(world->worldName) < 0) return ReportCodeUnknown;
    // The host's own layout on the track is the one layout selection there is.
    if (world->layoutObjectCount > 0) return ReportCodeLayout;
    // Held to 1 to 64 so the code stays between 0x40 and 0x7F and cannot run into the layout bit
    // 0x80: configuration 3 gives 0x42, and 0 counts as 1.
    const int configuration = world->currentConfig < 1 ? 1 : world->currentConfig > 64 ? 64 : world->currentConfig;
    return uint8_t(ReportCodeTrack + configuration - 1);
}

void ReportRaceToMaster(bool forced) {
    if (!IsReportingToMaster() || !gNetServices.raceReportState) return;
    uint8_t state[3] = {};
    if (!gNetServices.raceReportState(&state[0], &state[1])) return;  // no race session is on
    state[2] = GetReportCode();
    MasterUpkeepState& u = gMasterUpkeep;
    if (!forced && u.raceStateSent && std::memcmp(state, u.lastRaceState, sizeof state) == 0) return;
    const uint8_t record[RaceReportBytes] = {'H', 'R', 'S', 0, state[0], state[1], state[2], uint8_t(forced ? 0 : 1)};
    if (!SendToMaster(record, sizeof record)) return;
    std::memcpy(u.lastRaceState, state, sizeof state);
    u.raceStateSent = true;
}

void ReportRaceCleared() {
    if (!IsReportingToMaster()) return;
    const uint8_t record[8] = {'H', 'C', 'L', 0};
    SendToMaster(record, sizeof record);
}

void ForgetRaceReports() {
    gMasterUpkeep.raceStateSent = false;
    if (!gNet) return;
    // Covers the unused slots as well, so a player who takes one later does not inherit an old
    // skin record.
    for (Connection& c : gNet->connections) {
        std::memset(c.reportedSkin, 0, sizeof c.reportedSkin);
        std::memset(c.reportedHelmet, 0, sizeof c.reportedHelmet);
    }
}

bool ReportPlayerSkins(int connectionIndex, const char* carCode, const char* carSkin, const char* helmetSkin) {
    if (!IsReportingToMaster() || !IsReportableConnection(connectionIndex)) return false;
    Connection& c = gNet->connections[connectionIndex];
    char code[4] = {};
    std::snprintf(code, sizeof code, "%s", carCode);
    ReportSkinText(code, carSkin, c.reportedSkin);
    ReportSkinText("HEL", helmetSkin, c.reportedHelmet);
    return true;
}

void ReportCarChoice(int connectionIndex, int carIndex) {
    // The index travels in one byte, hence the upper limit of 255.
    if (!IsReportingToMaster() || !IsReportableConnection(connectionIndex) || carIndex < 0 || carIndex > 255) return;
    const Connection& c = gNet->connections[connectionIndex];
    if (!c.masterId) return;
    uint8_t data[8] = {};
    PutRaceReportWord(data, c.masterId);
    data[4] = uint8_t(carIndex);
    SendMasterPacket(data, MasterPacketCarChoice, sizeof data, connectionIndex);
}

void SendConnectionToMaster(int connectionIndex, int type) {
    if (!IsReportingToMaster() || !IsReportableConnection(connectionIndex)) return;
    const Connection& c = gNet->connections[connectionIndex];
    if (!c.masterId) return;
    uint8_t data[4];
    PutRaceReportWord(data, c.masterId);
    SendMasterPacket(data, type, sizeof data, connectionIndex);
}

bool SendResultToMaster(int type, const uint8_t* data, int length) {
    if (!IsReportingToMaster()) return false;
    // Results belong to no single connection, so -1 leaves the renewal deadlines alone.
    return SendMasterPacket(data, type, length, -1);
}
