// The program's one connection to the master server: a worker thread connects for a job, reads the server's hello
// (its nonce for this connection) and sends the job's 76-byte first request; the screen or the host that owns the
// job then reads it once per frame. Messages go as plain payloads, as typed packets ["KMX"][0][type][data] or as
// one byte, each in [length][payload] framing. The login proofs are core/keyed_hash.h's, the ones korvane-master
// checks.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/keyed_hash.h"
#include "net/net_state.h"

enum MasterJob : int {
    MasterJobList = 0,
    MasterJobJoinByName = 1,
    MasterJobRegisterHost = 2,
    MasterJobFindUser = 4,
    MasterJobMeeting = 5,
    MasterJobUpdateReport = 6,
};

// Connect result codes, written once per attempt by the worker.
enum MasterConnectResult : int {
    MasterResultNone = 0,
    MasterResultResolve = 1,
    MasterResultSocket = 2,
    MasterResultConnect = 3,
    MasterResultSelect = 4,
    MasterResultSend = 5,
    MasterResultBind = 6,
};

constexpr int MasterRequestBytes = 76;
constexpr int MasterMaxTypedData = 250;
constexpr int MasterHelloBytes = 4 + MasterNonceBytes;  // "HLO", its zero byte and the nonce
constexpr uint32_t MasterHelloWaitMs = 10000;

struct MasterRecord {
    std::atomic<int> active{0};        // the connection is up and the first request went out
    std::atomic<int> result{MasterResultNone};
    std::atomic<int> threadRunning{0};
    NetClient client;                   // socket, server address and the reassembly buffer
    uint8_t nonce[MasterNonceBytes] = {};  // of this connection's hello; the first request's proof covers it
    uint8_t meetingMode = 0;            // the game list's meeting mode; cleared with the connection
    uint32_t silenceMs = 0;             // the host's upkeep: time since the last master message
    uint8_t pingSent = 0;
    // Master values of the game.
    uint32_t masterFlags = 0;           // bit 0: skins may not be downloaded
    uint16_t acceptedVersions[16] = {};
    int acceptedVersionCount = 0;       // 0: every version is accepted
    uint32_t hostMasterId = 0;          // this host's user, from the registration
};
extern MasterRecord gMaster;

// The account the first requests and logins carry. The password is turned into its key at once and not kept;
// an empty password leaves seed and proof 0.
void SetMasterAccount(const char* userName, const char* password);
const char* MasterAccountName();
// The check value of a high-resolution skin request for this account; false when the account has no password.
bool MasterSkinCheck(uint32_t* check);
// The account's proof for a host's login challenge (the host's registered name and its challenge); false when the
// account has no password.
bool HostLoginAnswer(const char* hostName, uint32_t challenge, uint32_t* proof);

// The 76-byte first request of a job from the settings, its login proof made for this connection's nonce.
void BuildMasterRequest(int job, uint8_t out[MasterRequestBytes]);

// Worker side: resolves "Master Host ", connects to "Master Port ", waits for the hello (MasterHelloWaitMs) and
// sends the job's first request; true when the connection is up. Failures leave their code in gMaster.result and
// the client closed (a server that sends no hello counts as one that cannot be reached).
bool ConnectToMaster(int job, bool bind);
bool StartMasterThread(int job);  // false when a master job is still running or the thread cannot start
bool SendMasterRequest(int job);
// The text a connect result shows ("" for none); help is set for the two that open the help screen "master_help".
const char* MasterConnectResultText(int result, bool* help);

bool SendToMaster(const uint8_t* bytes, int length);
bool SendMasterPacket(const uint8_t* data, int type, int length, int connectionIndex);
bool SendMasterByte(uint8_t byte);

// Reads the master socket and hands each complete message to the handler; false when the connection is gone
// (closed here then).
using MasterHandler = void (*)(int length, const uint8_t* payload);
bool PollMaster(MasterHandler handler);
bool IsMasterOpen();
void CloseMasterConnection();
void ResetMasterRecord();

// The host's handler of master messages (kick orders, flags, versions, verdicts, join requests, texts).
void HandleMasterPacketHost(int length, const uint8_t* bytes);
// Master packet 39 for a guest that could not be completed: its address, master id and user name.
void ReportIncompleteGuest(uint32_t address, uint32_t masterId, const char* userName, int reason);
bool IsReportingToMaster();

// What the host's admission does with the master's verdicts and join requests; filled in by the admission.
struct MasterAdmissionServices {
    void (*verdict)(const uint8_t verdict[8]) = nullptr;
    // 0 accepted (the ticket is kept), 1 the user is banned here, 2 the host is full.
    int (*joinRequest)(const uint8_t request[32]) = nullptr;
};
extern MasterAdmissionServices gMasterAdmission;

// A command line the master sends to the host (a 68-byte text to -1); the command interpreter runs it as the
// master's, a source that may not start programs. Not installed: the line is logged and not run.
struct MasterCommandServices {
    void (*runCommand)(const char* line) = nullptr;
};
extern MasterCommandServices gMasterCommands;

// Fills the network's master hooks (close on network close, the join and leave reports).
void InstallMasterLink();
