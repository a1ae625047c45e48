// All state of the game network of one program instance, in one record.
// gNet points at the running instance's record; tests point it at one of several records to run a host and
// guests in one process. ResetNetState() closes every socket and returns the record to program start.
//
// Network time counts 10 ms ticks; 16-bit stamps on the wire are its low half. Connection index 0 is the host
// on every machine; ids are the stable names that travel in packets.
#pragma once

#include <cstdint>
#include <vector>

#include "net/tcp_send_buffer.h"
#include "platform/net/socket.h"

constexpr int MaxConnections = 48;        // players' machines in one session
constexpr int MaxNetClients = 56;         // socket records: clients from the front, pending joiners from the back
constexpr int MaxClientsAndJoiners = 55;  // a further connection is refused
constexpr int RecentIdCount = 64;         // ids not handed out again
constexpr int FrameDelayTicks = 50;       // host frames run this far ahead of network time
constexpr int MaxBundleLength = 253;      // in-memory bundle length, its own byte included
constexpr int EmptyBundleLength = 6;
constexpr int StreamBufferSize = 2048;    // reassembly buffer of one socket
constexpr int RingInitialSize = 2048;
constexpr uint32_t RingMaxSize = 1u << 22;  // bytes of unapplied frames; a peer that would pass it is dropped
constexpr int HandicapBytes = 56;

enum KickState : uint8_t {
    KickNone = 0,
    KickLost = 2,
    KickKicked = 3,
    KickBanned = 4,
    KickSecurity = 5,
    KickBadData = 9,
    KickLeft = 10,
};

enum JoinerState : int { JS_NONE = 0, JS_TOLD_OK = 1, JS_ACCEPTED = 2, JS_PROTECTED = 3, JS_P_ERROR = 4 };

struct Connection {
    uint8_t id = 0;
    uint8_t kick = 0;
    uint8_t leaveQueued = 0;
    uint8_t ignorePackets = 0;
    uint8_t leaveReason = 0;
    uint8_t voted = 0;
    uint8_t joinPending = 0;
    uint8_t kickVoted = 0;
    uint8_t noticeShown = 0;
    uint8_t ready = 0;
    uint8_t layoutReady = 0;
    uint8_t admin = 0;
    char name[24] = {};
    char plate[8] = {};
    char reportedSkin[20] = {};
    char reportedHelmet[20] = {};
    const char* controlTag = nullptr;
    int16_t clockDiff = 0;   // local network time minus the stamp of this connection's last bundle
    int16_t echoDiff = 0;    // echo field of that bundle
    uint8_t lagCode = 0;
    uint8_t awaitingReply = 0;
    uint32_t masterId = 0;
    uint32_t firstUnansweredAt = 0;  // network time
    uint32_t masterDeadline = 0;     // ms clock
    uint32_t skinRequestAt = 0;      // ms clock
    char userName[24] = {};
};

// Cutting of one record's stream into messages: whether the record is being cut and whether cutting goes on.
// Each record has its own, so a cut inside another record's handler, or on another thread's record, touches
// nothing of this one.
struct StreamCutState {
    bool cutting = false;
    bool continueCut = false;
};

struct NetClient {
    uint8_t active = 0;
    uint8_t connectionIndex = 0;
    int socket = platform::InvalidSocket;
    platform::SocketAddress peer;
    platform::SocketAddress udpAddress;
    char addressText[16] = {};
    TcpSendBuffer sendBuffer;
    uint32_t passwordChallenge = 0;
    uint32_t loginChallenge = 0;  // given to a joiner's account login (registered host); low byte its login tag
    uint16_t joinerVersion = 0;
    uint8_t joinerPhase = 0;
    uint8_t welcomeState = 0;
    uint8_t admissionStep = 0;
    uint8_t loginTag = 0;
    uint8_t udpStage = 0;
    uint8_t positionTransport = 0;
    uint8_t admin = 0;
    uint32_t masterId = 0;
    char userName[24] = {};
    uint32_t timeStamp = 0;  // ms clock of the last event that counts for time-outs
    int32_t receivedCount = 0;
    StreamCutState cut;
    uint8_t buffer[StreamBufferSize] = {};
};

struct ReceivedPacketRing {
    std::vector<uint8_t> stash;  // bytes kept for the guest being admitted
    std::vector<uint8_t> data;   // its size is the ring size; empty when freed
    uint32_t write = 0;
    uint32_t read = 0;
    uint32_t frameCount = 0;
};

struct NetClock {
    uint32_t initTime = 0;   // game-clock ms at network time 0
    int32_t nudge = 0;       // -50..50
    int8_t nudgeHistory[4] = {};
    int32_t bundleCounter = 0;
    int32_t minBehind = 32767;
    int32_t minAhead = 32767;
    int16_t behindSamples[5] = {};
    int16_t behindCount = 0;
    int16_t aheadSamples[5] = {};
    int16_t aheadCount = 0;
    uint32_t lastCorrectionTime = 0;
    int32_t correctionCount = 0;
};

struct SessionSettings {
    uint8_t raceLengthCode = 0;
    uint8_t qualifyingMinutes = 0;
    uint8_t wind = 0;
    int32_t sessionPhase = 0;   // 0 none or practice, 1 race, 2 qualifying
    char trackName[32] = {};
    uint8_t configuration = 1;
    uint8_t variant = 0;        // 0 normal, 1 reversed, 2 and 3 open
    uint8_t conditions = 0;
    int32_t trackChangeState = 0;
    uint8_t packetsPerSecond = 6;     // car position records per second, 3..12
    uint32_t allowedCars = 0xFFFFFFFFu;  // bit n: built-in car n may race
    uint16_t downloadFlags = 0;       // bit 0: skins may be downloaded
    uint32_t guestAllowedCars = 0xFFFFFFFFu;  // this guest's own limit, set by the host's remote-control program
    char hostPrefixes[8] = {};        // the prefix characters of the host's remote-control programs
};

// The host's admission of joiners beyond the socket records: the last admission, and addresses that sent wrong
// passwords (three within a lock period lock the address out for that period).
constexpr int PasswordLockSlots = 8;
struct AdmissionRecord {
    uint32_t lastStartInfoMs = 0;   // ms clock when the last guest received its start information
    uint32_t protectedSince = 0;    // network time at which the joiner's start information became pending
    struct Lock {
        uint32_t address = 0;
        uint8_t failures = 0;
        uint32_t since = 0;         // ms clock of the first failure
    } locks[PasswordLockSlots];
};

// UDP beside the streams: the guest's confirmed path and last send, the host's positions waiting for relay.
struct UdpLinkRecord {
    bool confirmed = false;      // guest: the host's acknowledgement arrived
    uint32_t lastSendMs = 0;     // guest: ms clock of the last datagram sent
    platform::SocketAddress host;  // guest: the host's game port; datagrams from elsewhere are dropped
    struct StoredPosition {
        int32_t frame = 0;
        uint8_t origin = 0;      // client index
        uint8_t record[68] = {};
    } stored[3];
    int storedCount = 0;
};

struct NetState {
    // Clocks, written by the game frame before the network step.
    uint32_t gameClock = 0;   // ms, drives network time
    uint32_t msClock = 0;     // ms, drives time-outs
    uint32_t frameMs = 0;     // length of this frame

    // Roles (for the whole run).
    int32_t hostFlag = 1;
    int32_t multiplayerMode = 0;
    int32_t replayPlayback = 0;
    int32_t replayVersion = 0;      // format version of the multiplayer replay that plays
    int32_t sessionEnded = 0;
    int32_t ownIndex = 0;
    int32_t connectionCount = 1;
    int32_t joinerState = JS_NONE;
    uint8_t sortedOrder[MaxConnections] = {};
    uint8_t recentIds[RecentIdCount] = {};
    Connection connections[MaxConnections];
    uint8_t handicaps[HandicapBytes] = {};
    uint32_t hostOptionFlags = 0;   // 0x1 "vote", 0x2 "select", 0x40 "mustpit"
    bool netDebug = false;          // network debug lines
    int32_t disconnectKind = 0;
    int32_t syncFailures = 0;
    bool joinRetryRequested = false;
    bool connectionListChanged = false;

    // Outgoing bundle and send cycle.
    uint8_t bundle[256] = {EmptyBundleLength};
    uint32_t bundleFrameCount = 0;
    uint8_t forceSend = 0;
    uint32_t lastLagMessageTime = 0;
    int32_t sendTag = 0;
    uint8_t systemMessage[132] = {};  // prepared system message of the host
    uint8_t lagMessage[MaxConnections + 1] = {};

    // The running kick or ban vote (the body of immediate packet 37) and its time left (ms, host).
    uint8_t voteRecord[56] = {};
    int32_t voteTimeMs = 0;
    uint32_t lastGuestVoteMs = 0;  // this guest's last vote (game clock)

    // Received frames.
    ReceivedPacketRing ring;
    uint32_t localFrameCount = 0;
    uint32_t frameDelay = 0;
    uint32_t frameLag = 0;
    uint32_t raceTimeBase = 0;

    // Network clock.
    uint32_t netTime = 0;
    NetClock clock;

    // Sockets.
    NetClient clients[MaxNetClients];
    int32_t clientCount = 0;
    int32_t joinerCount = 0;
    int listenSocket = platform::InvalidSocket;
    int udpSocket = platform::InvalidSocket;
    bool networkInitialised = false;
    uint16_t loginCounter = 0;
    uint16_t tagCounter = 0;
    char gameAddress[16] = {};   // "Game IP "
    char gamePort[8] = {};       // "Game Port "

    // Session settings.
    SessionSettings settings;

    AdmissionRecord admission;
    UdpLinkRecord udp;
};

extern NetState* gNet;
void ResetNetState();
