// The host's registration with the master server and its upkeep.
#include "net/master_reports.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/master_link.h"
#include "net/master_race_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "world/world.h"

// Registers the host with the master server on a worker thread and keeps the registration alive
// from the main thread. ReportThread connects and polls until HandleReportReply has set an outcome
// or the wait runs out; while gReport.running is set the connection belongs to that worker. It
// then leaves listPending for MasterUpkeep, which sends the full state once. After that
// MasterUpkeep polls, watches for silence, sends what has changed, and starts new attempts at
// growing intervals when the connection is lost.
ReportState gReport;
MasterUpkeepState gMasterUpkeep;

namespace {

constexpr uint32_t MasterReplyWaitMs = 12000;
// Leaves the master 40 seconds to answer the ping before SilenceLimitMs ends the connection.
constexpr uint32_t KeepAliveAfterMs = 80000;
constexpr uint32_t SilenceLimitMs = 120000;
constexpr uint32_t RenewalMs = 240000;
const uint8_t HostVersionHead[4] = {2, 6, 69, 0};

void PutReportWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetReportWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsDedicatedReporter() {
    return gMainLoop.dedicatedMode != DedicatedNone;
}

void ReportThread() {
    if (!ConnectToMaster(MasterJobRegisterHost, true)) {
        gReport.running = 0;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A status already set by the reply handler is more exact than a lost connection and is
        // not overwritten.
        if (!PollMaster(HandleReportReply) && gReport.status == ReportNone) gReport.status = ReportLostConnection;
        if (gReport.status != ReportNone) {
            CloseMasterConnection();
            gReport.running = 0;
            return;
        }
        if (gReport.accepted) break;
        // Counted from the moment the request went out; the time for connecting is not included.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(MasterReplyWaitMs)) {
            gReport.status = ReportNoReply;
            CloseMasterConnection();
            gReport.running = 0;
            return;
        }
    }
    uint8_t version[8] = {'H', 'V', 'P', 0};
    std::memcpy(version + 4, HostVersionHead, 4);
    SendToMaster(version, sizeof version);
    gReport.listPending = 1;  // the host information and the users are the main thread's to send
    // Follows listPending, so the first upkeep let through already finds the lists due. On every
    // path of this thread it is the last write, as it hands the connection and the status over to
    // the main thread.
    gReport.running = 0;
}

}  // namespace

bool StartReportThread() {
    int expected = 0;
    if (!gReport.running.compare_exchange_strong(expected, 1)) return false;
    // Reset before the thread starts, so that HostRegistrationResult cannot pick up the previous
    // attempt's outcome.
    gReport.status = ReportNone;
    gReport.accepted = 0;
    std::thread worker(ReportThread);
    worker.detach();
    return true;
}

void SetReportOutcome(int code) {
    if (code == 0)
        gReport.accepted = 1;
    else
        gReport.status = code == 1 ? ReportNameInUse : ReportUnexpectedReply;
}

// The size tells the replies apart: 4 bytes carry only a code, 8 a code and the host's master id,
// 32 a text to show. Any other size ends the attempt.
void HandleReportReply(int length, const uint8_t* payload) {
    if (length == 4) {
        gMaster.hostMasterId = 0;
        SetReportOutcome(payload[0]);
    } else if (length == 8) {
        // A dedicated host registers without a user id, so the reply that carries one does not fit
        // it.
        if (IsDedicatedReporter()) {
            gReport.status = ReportUnexpectedReply;
            return;
        }
        gMaster.hostMasterId = 0;
        SetReportOutcome(payload[0]);
        // The id is taken only with an acceptance; after a refusal it stays 0 and HostLogin fails.
        if (gReport.accepted) gMaster.hostMasterId = GetReportWord(payload + 4);
    } else if (length == 32) {
        std::memcpy(gReport.text, payload, 31);
        gReport.text[31] = 0;
        gReport.status = ReportKeyedText;
    } else {
        gReport.status = ReportUnexpectedSize;
    }
}

const char* ReportStatusText(int status) {
    switch (status) {
    case ReportLostConnection: return NetText("Error while waiting for reply", "Error while waiting for reply");
    case ReportNameInUse: return NetText("Host name is already in use", "Host name is already in use");
    case ReportUnexpectedReply: return NetText("Unexpected reply", "Unexpected reply");
    case ReportKeyedText: return NetText(gReport.text, gReport.text);
    case ReportUnexpectedSize: return NetText("Unexpected size packet", "Unexpected size packet");
    case ReportNoReply: return NetText("No reply from master server", "No reply from master server");
    default: return "";
    }
}

void BuildHostInfo(uint8_t r[20]) {
    // SendHostInfo compares all 20 bytes with the last record, so the unused ones must be the same
    // each time.
    std::memset(r, 0, 20);
    std::memcpy(r, "HIP", 4);
    // The built-in track's index, configuration - 1 and variant; all three 0 for a track the table lacks.
    const SessionSettings& session = gNet->settings;
    const int track = FindTrackIndex(session.trackName);
    if (track >= 0 && session.configuration >= 1 && session.configuration <= TrackGroups[track].configCount) {
        r[4] = uint8_t(track);
        r[5] = uint8_t(session.configuration - 1);
        r[6] = session.variant;
    }
    // A dedicated host's own connection is not open to a player: maxConns of 16 is reported as 15.
    r[7] = uint8_t(gConfig.maxConns - (IsDedicatedReporter() ? 1 : 0));
    PutReportWord(r + 8, gNet->settings.allowedCars);
    uint32_t flags = uint32_t(gConfig.mpFlags);
    // Added to the configured flags without clearing any: mpFlags of 1 with qualifying and a
    // password gives 1 + 4 + 8 = 13.
    if (gNet->settings.qualifyingMinutes) flags |= 0x4;
    if (gConfig.gamePass[0]) flags |= 0x8;
    PutReportWord(r + 12, flags);
    r[16] = gWorldPtr && gWorldPtr->layoutObjectCount > 0 ? 1 : 0;
    r[17] = uint8_t(gConfig.carsInRace);
}

void SendHostInfo() {
    uint8_t record[20];
    BuildHostInfo(record);
    const bool changed = !gMasterUpkeep.hostInfoSent || std::memcmp(record, gMasterUpkeep.lastHostInfo, 20) != 0;
    // Remembered only once sent, so a failed send is repeated after the next connect.
    if (changed && SendToMaster(record, sizeof record)) {
        std::memcpy(gMasterUpkeep.lastHostInfo, record, 20);
        gMasterUpkeep.hostInfoSent = true;
    }
    ReportRaceToMaster(false);
}

void SendHostUserList() {
    uint32_t ids[MaxConnections];
    int count = 0;
    // A dedicated host leaves out entry 0, which is its own.
    for (int i = IsDedicatedReporter() ? 1 : 0; i < gNet->connectionCount && i < MaxConnections; ++i)
        ids[count++] = gNet->connections[i].masterId;
    if (count == 0) return;
    uint8_t record[196] = {};
    // The two sizes are 4 + 24 * 4 = 100 and 4 + 48 * 4 = 196 bytes, so 25 users already need
    // "HP3". Unused places stay 0.
    const bool wide = count > 24;
    std::memcpy(record, wide ? "HP3" : "HP2", 3);
    for (int i = 0; i < count; ++i) PutReportWord(record + 4 + 4 * i, ids[i]);
    SendToMaster(record, wide ? 196 : 100);
}

void ScheduleMasterReconnect(uint32_t delayMs) {
    StartReportThread();
    const uint32_t x = gGeneralRandom.Next();
    ++gMasterUpkeep.attempts;
    // Spreads the attempts of many hosts: for a delay of 60000, an x of 0 gives 30000 ms and an x
    // of 32767 gives 59999. The product needs 64 bits for the longer delays.
    gMasterUpkeep.nextAttempt = gNet->msClock + uint32_t(uint64_t(delayMs) * (x + 32768) / 65536);
    ShowMessageLine(MessageKind::NetReport, "Auto reconnection to master");
}

void ResetMasterReconnect() {
    const uint32_t x = gGeneralRandom.Next();
    gMasterUpkeep.attempts = 0;
    gMasterUpkeep.nextAttempt = gNet->msClock + uint32_t(uint64_t(60000) * (x + 32768) / 65536);
}

namespace {

void ReportLostMaster(const char* where) {
    ShowMessageLine(MessageKind::NetReport, "%s %s", where,
                    NetText("Lost connection to master server", "Lost connection to master server"));
    ResetMasterReconnect();
}

void RenewConnections() {
    for (int i = 0; i < gNet->connectionCount && i < MaxConnections; ++i) {
        Connection& c = gNet->connections[i];
        // The signed difference still works when the millisecond clock wraps: clock 5 against
        // deadline 0xFFFFFFF0 gives 21, so the renewal is due.
        if (int32_t(gNet->msClock - c.masterDeadline) < 0) continue;
        if (c.masterId && IsReportingToMaster()) {
            uint8_t id[4];
            PutReportWord(id, c.masterId);
            // Passing i makes SendMasterPacket move the deadline; the other branch has to do it
            // itself, or the entry would be due again every time.
            SendMasterPacket(id, 8, sizeof id, i);
        } else {
            c.masterDeadline = gNet->msClock + RenewalMs;
        }
    }
}

// A registration, first or again after the master was lost: the master knows nothing of this host yet.
void ReportEverythingAgain() {
    // Without this an unchanged record would be held back, although the master no longer has it.
    gMasterUpkeep.hostInfoSent = false;
    ForgetRaceReports();
    SendHostInfo();
    if (!gNet->multiplayerMode) return;
    SendHostUserList();
    // The cars of the players already in the race, as their choices were reported before.
    if (gNetServices.reportCarChoices) gNetServices.reportCarChoices();
}

void ReconnectToMaster() {
    if (int32_t(gNet->msClock - gMasterUpkeep.nextAttempt) < 0) return;
    // The count grows with each attempt, so the delays rise from one minute to five, twenty and
    // sixty. ResetMasterReconnect sets it back after a loss.
    const int n = gMasterUpkeep.attempts;
    if (n < 10) return ScheduleMasterReconnect(60000);
    if (n < 20) return ScheduleMasterReconnect(300000);
    if (n < 60) return ScheduleMasterReconnect(1200000);
    if (n < 400) return ScheduleMasterReconnect(3600000);
    // After 400 attempts no more are started; only the error line returns once an hour.
    gMasterUpkeep.nextAttempt = gNet->msClock + 3600000;
    ShowMessageLine(MessageKind::Error, "%s", NetText("Lost connection to master server", "Lost connection to master server"));
}

}  // namespace

void MasterUpkeep() {
    // While either worker runs, the connection and its receive buffer are that thread's, so
    // nothing here may touch them.
    if (gConfig.connToMaster == 0 || gMasterUpkeep.disconnectWanted || gReport.running || gMaster.threadRunning) return;
    if (!IsMasterOpen()) return ReconnectToMaster();
    // Read and cleared in one step, so a registration leads to one full report.
    if (gReport.listPending.exchange(0)) ReportEverythingAgain();
    if (!PollMaster(HandleMasterPacketHost)) return ReportLostMaster("Listen :");
    // Added after the poll, which sets the count to 0 when a message has arrived.
    gMaster.silenceMs += gNet->frameMs;
    if (gMaster.silenceMs >= SilenceLimitMs) {
        CloseMasterConnection();
        return ReportLostMaster("Time out :");
    }
    // pingSent holds until the next message from the master, so one silence causes one ping and
    // host information continues meanwhile.
    if (gMaster.silenceMs < KeepAliveAfterMs || gMaster.pingSent) {
        SendHostInfo();
    } else {
        gMaster.pingSent = 1;
        if (!SendMasterByte(0)) return ReportLostMaster("Send :");
    }
    RenewConnections();
}

void UseConfiguredMasterAccount() {
    SetMasterAccount(gConfig.masterUser, gHostOptions.accountPassword);
}

bool StartHostRegistration() {
    // Comes before the thread starts, because the request is built there from this account.
    UseConfiguredMasterAccount();
    gMasterUpkeep = MasterUpkeepState{};
    // Has to follow the fresh state, whose next attempt would otherwise not be timed from the
    // present clock.
    ResetMasterReconnect();
    return StartReportThread();
}

int HostRegistrationResult() {
    if (gReport.running) return 0;
    if (gReport.accepted) return 1;
    // Without a status the attempt ended before the wait for a reply, so the connect result holds
    // the reason.
    const char* text = gReport.status != ReportNone ? ReportStatusText(gReport.status)
                                                    : MasterConnectResultText(gMaster.result, nullptr);
    if (text[0]) ShowMessageLine(MessageKind::MessageBox, "%s", text);
    ShowMessageLine(MessageKind::Log, "Host not registered with the master server : %s", text);
    return -1;
}

// The id is written even on false; it counts only when the function returns true.
bool HostLogin(uint32_t* masterId, char userName[24]) {
    std::memset(userName, 0, 24);
    std::memcpy(userName, MasterAccountName()[0] ? MasterAccountName() : gConfig.masterUser, 23);
    *masterId = gMaster.hostMasterId;
    return gMaster.hostMasterId != 0 && IsMasterOpen();
}

void CloseHostMasterConnection(bool wanted) {
    CloseMasterConnection();
    // While wanted is set MasterUpkeep does not reconnect; a new StartHostRegistration replaces
    // the state and lifts this.
    gMasterUpkeep.disconnectWanted = wanted;
}

void InstallMasterReports() {
    gNetServices.masterUpkeep = MasterUpkeep;
    gNetServices.getLogin = HostLogin;
}
