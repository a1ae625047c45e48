// The game packet handlers beside race/game_packets.cpp's own: each takes a packet that passed ValidateGamePacket
// (its length is the table's) and the sender's connection index, and answers 0 taken or 1 a bad packet.
#pragma once

#include <cstdint>

struct Race;
struct PlayerSlot;

// Player and car packets (player_packets.cpp).
int ApplyCarConditionPacket(const uint8_t* p, int sender);  // 2
int ApplyAddPlayerPacket(const uint8_t* p, int sender);     // 4, in a running race
int ApplyRenamePacket(const uint8_t* p, int sender);        // 6
int ApplyDriverModelPacket(const uint8_t* p, int sender);   // 8
int ApplySwapSidePacket(const uint8_t* p, int sender);      // 9
int ApplyPlayerFlagsPacket(const uint8_t* p, int sender);   // 26
int ApplyHornOrFlashPacket(const uint8_t* p, int sender);   // 30, 31
int ApplySetupSentPacket(const uint8_t* p, int sender);     // 35
int ApplySkinPacket(const uint8_t* p, int sender);          // 55
int ApplyTakeOverPacket(const uint8_t* p, int sender);      // 71
int ApplyStatusTextPacket(const uint8_t* p, int sender);    // 73
int ApplyCarRaceStatePacket(const uint8_t* p, int sender);  // 74
int ApplyDriverNoticePacket(const uint8_t* p, int sender);  // 79
int ApplyClearStatsPacket(const uint8_t* p, int sender);    // 86
int ApplyContactPacket(const uint8_t* p, int sender);       // 90, 91, 92
int ApplyControlFlagsPacket(const uint8_t* p, int sender);  // 94

// Session, connection and host packets (session_packets.cpp).
int ApplyTrackChangePacket(const uint8_t* p, int sender);      // 10 outside race set-up
int ApplyFrameLagPacket(const uint8_t* p, int sender);         // 12
int ApplyPlayerOrderPacket(const uint8_t* p, int sender);      // 15
int ApplyGaragePacket(const uint8_t* p, int sender);           // 18 in a running race
int ApplyNewConnectionPacket(const uint8_t* p, int sender);    // 20
int ApplyTrackLoadedPacket(const uint8_t* p, int sender);      // 23
int ApplyRaceSettingPacket(const uint8_t* p, int sender);      // 27, 28, 29, 52
int ApplyGuestNoticePacket(const uint8_t* p, int sender);      // 32, 33
int ApplyPacketRatePacket(const uint8_t* p, int sender);       // 42
int ApplyHostWordPacket(const uint8_t* p, int sender);         // 53, 54, 72
int ApplyConnectionLeavesPacket(const uint8_t* p, int sender); // 63
int ApplyMessagesBlockedPacket(const uint8_t* p, int sender);  // 64
int ApplyHandicapsPacket(const uint8_t* p, int sender);        // 78
int ApplyConnectionFlagsPacket(const uint8_t* p, int sender);  // 85
// "Handicaps :" and a line per built-in car that has a handicap (shown with network debug lines on).
void ShowHostHandicaps();

// Shared lookups: the player named by byte 1 when the sender owns it (else null), and the human player of a
// connection (index into the race, -1 none).
PlayerSlot* PacketOwnedPlayer(const uint8_t* p, int sender, int* indexOut = nullptr);
int FindHumanPlayerOfConnection(const Race& race, int connectionIndex);
bool IsCarOnTrack(const PlayerSlot& slot);
