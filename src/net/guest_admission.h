// The host's side of a join: every accepted TCP connection is a pending joiner until the handshake messages
// below make it a guest. Version and game code, password challenge, bans, the connection limits, the queue, the
// UDP hello, then the move into the client table and the guest's details (its connection id); the start
// information itself is sent by the race when the new connection's game packet 20 applies.
#pragma once

#include <cstdint>

#include "platform/net/socket.h"

constexpr int GameCode = 29;
constexpr int HandshakeShortSize = 12;
constexpr int HandshakeTicketSize = 20;
constexpr int HandshakeLoginSize = 52;
constexpr int RefusalSize = 32;
constexpr int ChallengeSize = 4;
// A registered host's answer to a login form: the login challenge (4 bytes) and the host's name as registered
// (32); the guest's next login form carries the challenge back at bytes 8..11 and its proof at 48..51.
constexpr int LoginChallengeSize = 36;
constexpr int TrackInfoSize = 44;
constexpr int TrackInfoWelcomeSize = 244;
constexpr int SkinInfoSize = 196;
constexpr int QueueReplySize = 2;
constexpr int HostSettingsSize = 16;
constexpr int HostInfoSize = 68;
constexpr int GuestDetailsSize = 36;
constexpr int PasswordLockFailures = 3;
constexpr uint32_t PasswordLockMs = 60000;

// What the host's admission needs of the race and the world; installed by the race.
struct AdmissionServices {
    // The loaded track: name (zero-filled), configuration, reversed flag and lighting; false when none is loaded.
    bool (*trackInfo)(char name[32], uint8_t* configuration, uint8_t* reversed, uint8_t* lighting) = nullptr;
    int (*racePlayerCount)() = nullptr;
    // Up to 64 skin records of 24 bytes (minutes stamp, file name); the count.
    int (*collectSkins)(uint8_t (*records)[24], int max) = nullptr;
};
extern AdmissionServices gAdmissionServices;

// The response to a password challenge: the first 32 bits of HMAC-SHA-256 keyed with the password over the
// challenge (little-endian); never 0, which means "no response".
uint32_t PasswordResponse(const char* password, uint32_t challenge);
// "Host is Korvane " and the program's version.
const char* HostVersionText();

void HandleJoinerMessage(int position, int length, const uint8_t* bytes);
void HandleTrackRequest(int position, uint32_t argument);
void HandleQueueRequest(int position);
void HandleUdpHello(const platform::SocketAddress& from);
void AcceptJoiner(int position);
void RefusePendingJoiner(int position, const char* text);
void RefusePendingJoinerNumbered(int position, int textNumber);
void SendSkinInfo(int position);
// The master server's verdict on a forwarded login: 0 tag, 1 code, 4..7 the master id when accepted.
void HandleAuthorisationVerdict(const uint8_t verdict[8]);
bool CheckHandshakeType(int position, int type);
int CountConnections();
int CountFreeAdminSlots();

// The guest being admitted: its details (immediate packet 24 after the kind byte), and its refusal.
void AcceptNewGuestDetails(const uint8_t* packet, int length);
void RefuseJoiner(int textNumber);

// Host UDP: the hello, info requests and guests' positions; called every frame by the multiplayer update.
void PollHostUdp();
void SendClientDatagram(int client, int tag, const uint8_t* bytes, int length);
void RelayPositions();
int PositionRecordCount(int length);

// Installs the handlers above into the packet loop (joiner messages, the new guest's details, UDP).
void InstallGuestAdmission();
