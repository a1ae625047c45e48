// Roles of this program and the table of connections (one per participant machine).
// Index 0 is the host on every machine; a connection leaves only through game packet 63 applied in frame
// order, so every machine removes the same connection at the same frame.
#pragma once

#include <cstdint>

#include "net/net_state.h"

bool IsMultiplayerHost();
bool IsLiveMultiplayerHost();
bool IsLiveHost();
bool IsLocalAdmin();

void ResetMultiplayerState(int count, int own);
void InitLocalConnection();
void CreateLocalRace(bool sendJoin, bool withLogin);

int AllocateUniqueId();  // 0 when every id is taken
void RememberRecentId(int id);
void SortConnectionsByName();
bool NamesEqualIgnoringColours(const char* a, const char* b, int size);

// Fills a connection from a new-connection packet (type 7: id, admin flag, name, plate, user name).
void ReadConnectionPacket(Connection& c, const uint8_t* p);

Connection* FindConnectionById(int id);
int FindConnectionIndexById(int id);  // among guests; 0 when none
Connection* FindGuestConnectionById(int id);
int FindClientForConnection(int index, const char* tag);
int FindClientByConnectionId(int id);
int CountPlayersOfConnection(int index);
bool IsNameInUse(const char* name, int exceptIndex);
bool AnyGuestBeingKicked();

const char* GetConnectionLabel(int index);
void ShowConnectionMessage(int index, const char* format);
void KickConnection(int index, int state, const char* text);
// A protocol offence by a connection (a refused immediate packet, a text without its zero...): the host kicks it
// with leave reason 5; a guest shows it, and leaves when the offender is the host.
void SecurityKick(int index, int packetType);
bool CanVote(int index);
bool CanSelectTrack(int index);
void SetControlMethodTag(int connectionIndex, bool human, uint16_t controlFlags);
void ClearReadyFlags();
void ClearLayoutReadyFlags();
bool AreGuestsReady();
void SetMultiplayerMode(bool on);
void EndMultiplayerSession();

void RemoveConn(int index);
void DisconnectAllGuests();
void CheckClientConnections();
const char* ApplyLeaveReason(int index, int reason);  // a label for reasons 5 and 9, else null
void CancelJoiner();
void RemoveClient(int client);
void SwapConnectionIndexes(int from, int to);
bool GuestLostHost();
void SendLeaveAndClose();
void GuestDisconnect();
void StopConnectionTraffic(int index);
void RemoveAllConnectionsAfterHostLost();
