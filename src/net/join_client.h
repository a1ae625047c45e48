// A guest's road into a hosted race: the connect thread with its eight slots, the handshake messages, and the
// join state machine that answers the host's admission, loads the host's track, opens the UDP path, sends the
// driver's details and reads the start information until the first frame of the race arrives. The join screen
// draws a JoinSession and calls UpdateJoin once per frame, with the network record's clocks brought up to date
// first (SyncNetClocks); a headless guest calls it the same way.
#pragma once

#include <atomic>
#include <cstdint>

// Connect slots.
constexpr int ConnectSlotCount = 8;
enum ConnectSlotError : uint8_t { ConnectOk = 0, ConnectFailed = 1, ConnectSelectFailed = 2, ConnectHandshakeFailed = 3, ConnectSocketFailed = 5 };
struct ConnectSlot {
    std::atomic<uint8_t> state{0};     // 0 free, 1 a thread runs, 2 abandoned
    std::atomic<uint8_t> progress{0};  // 0 not connected, 1 being published, 2 published
    std::atomic<uint8_t> error{0};
};
extern ConnectSlot gConnectSlots[ConnectSlotCount];

int FindFreeConnectSlot();
void AbandonConnectSlot(int slot);
int BusyConnectSlots();  // slots whose connect thread still runs and is not abandoned
// The thread connects to address:port, publishes the host's record into the running instance's client table
// under gNetworkLock and sends the handshake of the given type; true when it runs.
bool StartConnectThread(int slot, const char* address, const char* port, int handshakeType);
// The message of a slot's error ("ClientConnect : connect failed" ...), empty for none.
const char* ClientConnectText(int slot);

void WriteVersionHead(uint8_t* place);
// A handshake message of the type (12, 20 or 52 bytes) into out; its length.
int BuildHandshake(int type, uint32_t argument, uint8_t* out);
bool SendHandshake(int type, uint32_t argument);

// What the join needs of the world, the race and the driver; installed by the race (a test installs its own).
struct JoinServices {
    // The loaded world's track name; false when none is loaded.
    bool (*worldTrackName)(char name[32]) = nullptr;
    // Starts loading a track; false when it cannot be loaded.
    bool (*loadTrack)(const char* name, int configuration, int reversed) = nullptr;
    bool (*loadStep)() = nullptr;            // one load step; true while the world still loads
    int (*worldLighting)() = nullptr;
    void (*selectLighting)(int lighting) = nullptr;
    void (*selectConfiguration)(int configuration, int reversed) = nullptr;
    void (*playerNameAndPlate)(char out[32]) = nullptr;
    void (*createRace)() = nullptr;          // a fresh race object for the start information
    void (*freeRace)() = nullptr;
    void (*clearLayout)() = nullptr;
    // A start-information packet for the race (players, setups, results, layout, the start state); 0 taken.
    int (*startPacket)(const uint8_t* packet, int length) = nullptr;
    // Loads a skin of the host's race before the cars need it (kind 1 the car's DEFAULT, 2 normal, 3 high
    // resolution); shows "Could not load file" and returns false when it cannot be loaded.
    bool (*preloadSkin)(const char* textureName, int kind) = nullptr;
};
extern JoinServices gJoinServices;

enum JoinStep : int {
    JoinForm = 0,
    JoinFindStart = 1,    // user search: the master is asked where the user is
    JoinFindWait = 2,
    JoinFindReply = 5,
    JoinMasterStart = 3,
    JoinMasterWait = 4,
    JoinMasterReply = 6,
    JoinConnectHost = 7,
    JoinConnectLogin = 8,
    JoinCloseMaster = 9,
    JoinConnectTicket = 10,
    JoinWaitTrack = 11,
    JoinLightingA = 12,
    JoinLightingB = 13,
    JoinLoadA = 14,
    JoinTrackLoading = 15,
    JoinWaitSkins = 16,
    JoinSkin = 17,
    JoinSkinDownload = 18,
    JoinWelcomePause = 19,
    JoinWaitOk = 20,
    JoinUdp = 21,
    JoinWaitConnect = 22,
    JoinWaitGuestInfo = 23,
    JoinSendDetailsLighting = 24,
    JoinSendDetails = 25,
    JoinDriverInfo = 26,
    JoinStartState = 27,
    JoinFirstFrames = 28,
};

enum class JoinResult : int { Running, Form, Joined, Ended };

struct JoinSession {
    int state = JoinForm;
    bool endFlag = false;
    bool joined = false;
    uint32_t now = 0;
    uint32_t stamp = 0;
    uint8_t mode = 0;                 // 0 join a host, 1 user search, 2 reconnecting
    uint8_t hostSettingsReceived = 0;
    uint8_t trackFlags = 0;
    uint8_t skinIndex = 0;
    uint8_t queuePosition = 0;
    uint8_t startRule = 0;
    uint8_t hostMasterMode = 0;
    uint32_t lastUdpSend = 0;
    uint32_t lastHostMessage = 0;     // for the alive messages
    uint32_t welcomePauseEnd = 0;
    int connectSlot = -1;
    char hostAddress[16] = {};
    char hostPort[8] = {};
    char hostName[32] = {};
    char trackName[32] = {};
    uint8_t configuration = 0, reversed = 0, lighting = 0;
    bool lightingChanged = false;
    char statusText[64] = {};
    char infoText[64] = {};           // the info row of the state
    char welcome[200] = {};
    bool hasWelcome = false;
    int playersReceived = 0;
    uint8_t skins[64][24] = {};
    uint8_t skinDownload[64] = {};    // the skin is fetched before joining
    uint8_t skinKind[64] = {};        // 1 replaced by DEFAULT, 2 normal, 3 high resolution
    uint8_t skinsToDownload = 0;
    uint8_t downloadsStarted = 0;
    // The last message box the join asked for (the screen shows it); counts up with every new message.
    char message[128] = {};
    int messageCount = 0;
    char refusal[64] = {};  // the reason the host gave when it refused this guest, else empty
    // A user search found the user on another user's host: the host's name and the question whether to join
    // it (the screen asks); counts up with every new question.
    char foundHost[32] = {};
    char question[128] = {};
    int questionCount = 0;
};
extern JoinSession* gJoin;  // the join being run; the reply handlers reach it here

// The ticket of a join by name, from the master server's reply; the ticket form of the handshake carries it.
struct GuestJoinTicket {
    uint32_t id = 0;
    uint16_t check1 = 0, check2 = 0;
};
extern GuestJoinTicket gGuestTicket;

// A user search (mode 1): the master server is asked on which host the user "Find User " is.
// By name ("Address Name " 1): the master server is asked for the host "Server Name " and a ticket.
// By address: the "Server IP " setting must be a private address, else the message box
// "You must enter a valid local network IP address".
// (Not called StartJoin: that name is a start mode.)
void BeginJoin(JoinSession& join);
JoinResult UpdateJoin(JoinSession& join);
void CancelJoin(JoinSession& join);  // the cancel action: back to the form, network closed
void HandleJoinReply(int tag, int length, const uint8_t* bytes);
// The host's skin list against the skin files here: which skins are fine, which are missing or older than the
// host's and fetched (when the track flags allow downloads), and which missing ones become the car's DEFAULT.
void CheckSkinList(JoinSession& join);
void IPC(int tag, int length, const uint8_t* bytes);
// Immediate packet 44: how the host should send this guest the other cars' positions (0 UDP, 1 TCP).
void RequestPositionUpdates(int transport, int option, bool quiet);
// Ctrl+T on a guest in a live session: asks the host for positions by the transport it does not use now.
void RequestOtherTransport();
