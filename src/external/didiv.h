// DiDiv, the remote-control interface for external programs: one port for TCP and UDP, eight slots, the init
// packet, packet dispatch and the transport of notifications. Main thread only; sockets are polled, never waited on.
#pragma once

#include <cstdint>
#include <functional>

#include "core/byte_fields.h"
#include "net/tcp_send_buffer.h"
#include "platform/net/socket.h"

constexpr int DiDivSlotCount = 8;
constexpr int DiDivNoSlot = DiDivSlotCount;
constexpr int DiDivReceiveSize = 2048;
constexpr int DiDivMaxPacket = 255;
constexpr int DiDivDatagramSize = 256;
constexpr int DiDivVersion = 5;
constexpr int DiDivInitSize = 44;
constexpr uint32_t DiDivInitWaitMs = 5000;
constexpr uint32_t DiDivSilenceMs = 70000;
constexpr uint32_t DiDivKeepAliveMs = 30000;

// Packet types.
enum DiDivType : uint8_t {
    IsIsi = 1, IsVer = 2, IsTiny = 3, IsSmall = 4, IsSta = 5, IsSch = 6, IsSfp = 7, IsScc = 8, IsCpp = 9,
    IsIsm = 10, IsMso = 11, IsIii = 12, IsMst = 13, IsMtc = 14, IsMod = 15, IsVtn = 16, IsRst = 17, IsNcn = 18,
    IsCnl = 19, IsCpr = 20, IsNpl = 21, IsPlp = 22, IsPll = 23, IsLap = 24, IsSpx = 25, IsPit = 26, IsPsf = 27,
    IsPla = 28, IsCch = 29, IsPen = 30, IsToc = 31, IsFlg = 32, IsPfl = 33, IsFin = 34, IsRes = 35, IsReo = 36,
    IsNlp = 37, IsMci = 38, IsMsx = 39, IsMsl = 40, IsCrs = 41, IsBfn = 42, IsAxi = 43, IsAxo = 44, IsBtn = 45,
    IsBtc = 46, IsBtt = 47, IsRip = 48, IsSsh = 49, IsCon = 50, IsObh = 51, IsHlv = 52, IsPlc = 53, IsAxm = 54,
    IsAcr = 55,
};

// Init flags.
enum DiDivFlag : uint16_t {
    DiDivLocalButtons = 0x04, DiDivKeepColours = 0x08, DiDivNodeLap = 0x10, DiDivCarPackets = 0x20,
    DiDivContacts = 0x40, DiDivObjectContacts = 0x80, DiDivCarEvents = 0x100, DiDivLayoutLoads = 0x200,
    DiDivLayoutEdits = 0x400,
};

enum DiDivSlotState : int { SlotFree = 0, SlotUdp = 1, SlotTcpWaiting = 2, SlotTcp = 3 };

struct DiDivSlot {
    int state = SlotFree;
    int socket = platform::InvalidSocket;
    platform::SocketAddress address;
    uint16_t udpPort = 0;
    uint16_t flags = 0;
    TcpSendBuffer sendBuffer;
    uint32_t interval = 0;  // game steps between periodic car packets, 0 off
    uint32_t lastHeard = 0;
    uint32_t lastKeepAlive = 0;
    char prefix = 0;
    char name[16] = {};
    int received = 0;
    uint8_t receive[DiDivReceiveSize] = {};
};

// What was refused, for the operator and the tests: every refused packet or peer is counted once.
struct DiDivCounters {
    uint32_t malformed = 0;       // size, header or field checks failed
    uint32_t unauthorised = 0;    // a peer outside loopback without a password, or a UDP sender not the slot's
    uint32_t wrongPassword = 0;
    uint32_t noSlot = 0;
    uint32_t unknownType = 0;
};

struct DiDivState {
    int listenSocket = platform::InvalidSocket;
    int udpSocket = platform::InvalidSocket;
    bool active = false;
    uint16_t port = 0;
    uint32_t pollTime = 0;
    int currentSlot = DiDivNoSlot;
    bool allowReqIZero = false;
    bool prefixListChanged = false;
    bool relayOff = false;         // DiDiv's own messages are not copied to DiDiv
    uint8_t lastState[28] = {};
    int stateCountdown = 0;
    char lastClosedName[16] = {};
    DiDivSlot slots[DiDivSlotCount];
    DiDivCounters counters;
};
extern DiDivState gDiDiv;

// The millisecond clock DiDiv reads once per poll (tests set their own).
extern uint32_t (*gDiDivClock)();

int DiDivOpen();  // 1 opened, 0 failed (one message says why)
int DiDivOpenOnPort(uint16_t port);
void DiDivShutdown();
void DiDivPoll();
void DiDivFlushAll();
void DiDivCloseSlot(int slot);

// Checks and routes one received packet; sender is the UDP sender's address, none for TCP.
void DiDivDispatch(int slot, int size, const uint8_t* packet, const platform::SocketAddress* sender);

void DiDivFillHeader(uint8_t* packet, int size, int type, int reqI);
void DiDivSend(const uint8_t* packet, bool preferUdp);
void DiDivSendToSlot(const uint8_t* packet, int slot, bool preferUdp = false);
// Sends to one slot with ReqI 0 allowed (flag-chosen notifications, periodic packets).
void DiDivSendToSlotUnsolicited(const uint8_t* packet, int slot, bool preferUdp);
void GuestSend(int slot, const uint8_t* packet, bool preferUdp);
bool DiDivIsPrefixChar(char c);
bool DiDivPeerAllowed(uint32_t address);  // loopback, or anyone once an admin password is set
int DiDivSlotWithPrefix(char c);  // a slot in use whose prefix is c, or -1

// Messages of DiDiv: one line "prefix text", never copied to DiDiv programs.
void DiDivShow(bool error, const char* prefix, const char* format, ...) __attribute__((format(printf, 3, 4)));

void PutF32(uint8_t* p, float v);
float GetF32(const uint8_t* p);

// Request handling (didiv_requests.cpp), called by DiDivDispatch for a slot in state 1 or 3.
void DiDivHandleRequest(int slot, int size, const uint8_t* packet);
void DiDivSendVersion(int slot, int reqI);
// The "%s with no ReqI - %s" refusal; true when ReqI is missing.
bool DiDivMissingReqI(int slot, const uint8_t* packet, const char* name);
