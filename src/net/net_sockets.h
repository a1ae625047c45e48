// Sockets of the game network: the client table, the host's listening and UDP sockets, the per-frame poll and
// the cutting of TCP streams into [length byte][length bytes] messages. Main thread only, except that a
// connect thread may publish its socket into client record 0 while holding gNetworkLock.
#pragma once

#include <cstdint>
#include <mutex>

#include "net/net_state.h"

extern std::mutex gNetworkLock;
void InitNetworkLock();

// A handler for complete messages: tag (connection index, or joiner position), length, the bytes after the
// length byte. It may close the record it is called for.
using StreamHandler = void (*)(int tag, int length, const uint8_t* message);

// Opens the network for a host (its listening and UDP sockets on "Game IP " and "Game Port ") or a guest; an open
// network is kept, except that a guest's gives way to a host's. False (with the message shown) on failure.
bool InitNetwork(bool host);
bool OpenHostSockets();
void CloseNetwork();

// Cuts the waiting bytes (plus received new ones) of a record; 1 when the stream carried a zero length byte.
// The cut state is the record's own: handlers may cut other records' streams meanwhile.
int ReassembleStream(NetClient& record, int tag, int received, StreamHandler handler);
void StopStreamCut(NetClient& record);  // a handler leaves the record's remaining messages for the next cut

void PollClients(StreamHandler handler);

int SendOnClient(int client, const uint8_t* bytes, int length);
void SendToClient(int client, const uint8_t* message, bool droppable);
void SendToClientFramed(int client, const uint8_t* payload, int length);
bool SendToHost(const uint8_t* bytes, int length);
void SendImmediatePacket(int client, const uint8_t* packet, int length);
// Immediate packet 43 with the English text of a numbered text.
void SendTextPacket(int client, int textNumber);
int BroadcastImmediatePacket(const uint8_t* packet, int length);
void SendPositionsByTcp(int client, const uint8_t* records, int length);
void FlushClient(int client, bool onlyOverLimit);
void FlushAllClients();
int CountReadyClients();
int FindClientByConnection(int connectionIndex);

void ClearNetClient(NetClient& record);
void MoveNetClient(NetClient& from, NetClient& to);  // to a free place of the table; from is cleared next
void CloseClientSocket(NetClient& record);
void CloseClient(NetClient& record);
void CloseAllClients();
void RemovePendingJoiner(int position);

bool IsPrivateAddress(const char* text);
uint16_t ParsePortNumber(const char* text);
bool IsHostAddressSet();
