// A host and the master server: the reporting thread that registers the host (one attempt per thread, its outcome
// in status words the main thread reads), and the host's upkeep every frame: the master's messages, host
// information when it changes, keep-alive, per-connection renewals and reconnection with growing delays.
#pragma once

#include <atomic>
#include <cstdint>

enum ReportStatus : int {
    ReportNone = 0,
    ReportLostConnection = 1,
    ReportNameInUse = 2,
    ReportUnexpectedReply = 3,
    ReportKeyedText = 4,
    ReportUnexpectedSize = 5,
    ReportNoReply = 6,
};

struct ReportState {
    std::atomic<int> running{0};
    std::atomic<int> status{ReportNone};
    std::atomic<int> accepted{0};
    std::atomic<int> listPending{0};  // accepted: the main thread sends the host information and user list
    char text[32] = {};                // the translation key of status 4
};
extern ReportState gReport;

struct MasterUpkeepState {
    bool disconnectWanted = false;  // the host's user closed the master connection: no automatic reconnection
    uint32_t nextAttempt = 0;       // ms clock
    int attempts = 0;
    uint8_t lastHostInfo[20] = {};
    bool hostInfoSent = false;
    uint8_t lastRaceState[3] = {};  // the race length code, qualifying minutes and report code last sent
    bool raceStateSent = false;
};
extern MasterUpkeepState gMasterUpkeep;

bool StartReportThread();  // false while one runs or when the thread cannot start
void HandleReportReply(int length, const uint8_t* payload);
void SetReportOutcome(int code);
// The text of a report status for a message box or line ("" for none); status 4 gives the master's key.
const char* ReportStatusText(int status);

void BuildHostInfo(uint8_t record[20]);
void SendHostInfo();
void SendHostUserList();  // "HP2" with up to 24 master ids, "HP3" with up to 48; nothing without users
void MasterUpkeep();
void ScheduleMasterReconnect(uint32_t delayMs);
void ResetMasterReconnect();
// The account of the settings ("Master User " and the /gamepass password) becomes the master connection's.
void UseConfiguredMasterAccount();
// Hosting with the master server begins: the configured account, the automatic reconnection allowed again and
// the reporting thread started; false when the thread cannot start.
bool StartHostRegistration();
// 0 while the registration runs, 1 accepted, -1 failed (its message has been shown and logged).
int HostRegistrationResult();
// The program's login with the master server: the account's user name, and the master id the registration gave
// this host's user; false while there is none.
bool HostLogin(uint32_t* masterId, char userName[24]);
// The host panel's disconnect; wanted keeps the automatic reconnection away.
void CloseHostMasterConnection(bool wanted);
void InstallMasterReports();
