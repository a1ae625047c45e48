// The game list's data: the hosts the master lists, the table of hosts that answered with its filters and sort,
// and the master's messages to the list and the meeting room. The screen (drawing, keys, the UDP check's
// sockets) is the game-list screen's; everything here runs without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/meeting_room.h"

struct HostListEntry {
    char name[32] = {};
    char versionText[4] = {};
    char trackText[48] = {};
    uint32_t cars = 0;
    uint32_t rules = 0;
    uint32_t address = 0;  // as the master sent it (network order in memory)
    uint8_t replyState = 0;  // 4 answered
    uint16_t ping = 0;
    uint16_t port = 0;       // a wrong-version row: how many hosts gave its text
    uint16_t versionKey = 0;
    uint8_t masterFlags = 0;  // bit 0 private, bit 2 modified, bit 3 checkable
    uint8_t connections = 0, maxConnections = 0, freeAdminSlots = 0, maxCars = 0, carsInRace = 0;
};

constexpr uint32_t HostFilterHidePrivate = 4, HostFilterHidePublic = 8, HostFilterHideEmpty = 16,
                   HostFilterHideUnchecked = 256;
constexpr uint32_t HostFilterCarBits = 0xFFFFF, HostFilterRuleBits = 999;

struct HostFilter {
    uint32_t filterFlags = 276;  // "MP Filter "
    uint32_t carsRequired = 0, carsExcluded = 0;     // "Rules Y ", "Rules N "
    uint32_t rulesRequired = 0, rulesExcluded = 512;  // "FLags Y ", "Flags N "
};

struct HostLists {
    std::vector<HostListEntry> replies;  // in order of arrival
    std::vector<HostListEntry> shown;    // wrong-version rows at the top, then the answered hosts sorted
    int canJoin = 0, noReply = 0, wrongVersion = 0;
};

bool HostPassesFilter(const HostListEntry& host, const HostFilter& filter);
bool HostEntryGoesFirst(const HostListEntry& row, const HostListEntry& added, int sortColumn);
int InsertHostSorted(HostLists& lists, const HostListEntry& host, int sortColumn);  // the row's index
void InsertWrongVersionHost(HostLists& lists, const HostListEntry& host);
void RefilterHostList(HostLists& lists, const HostFilter& filter, int sortColumn);
void NormaliseHostFilter(HostFilter& filter);
// A filter icon: a left click (bit 0) steps neutral, required, excluded; another click the other way round.
void CycleFilterBit(int buttons, uint32_t bit, uint32_t& required, uint32_t& excluded);

enum GameListState : int {
    ListConnect = 0, ListConnecting = 1, ListWaiting = 2, ListReceiving = 3, ListComplete = 4, ListChecking = 5,
    ListEmpty = 6, ListShown = 7, ListChosenHost = 8,
};

// The game list's session with the master: what its messages did, and what is to be sent back.
struct GameListSession {
    int state = ListWaiting;
    int meetingMode = 0;
    int meetingStart = 0;  // 0 none, 1 wanted, 2 running
    int meetingCount = -1;
    char notice[112] = {};
    int hostCount = 0;
    int hostsReceived = 0;
    std::vector<HostListEntry> masterHosts;
    bool closeMaster = false;   // the master ended the session
    bool closeScreen = false;   // an error text was shown: the screen closes
    char messageBox[64] = {};   // text for a message box, "" for none
    bool sendPendingDetails = false;
    bool updateOffered = false;  // the master offers an update (net/self_update.h): the update screen opens
    MeetingRoom room;
    MeetingContext context;
    const HostLists* shownHosts = nullptr;       // for the names of the hosts users go to
    std::vector<std::vector<uint8_t>> outgoing;  // messages for the master, in order
};

// The host's track from the 4 bytes of its information reply (code letters, configuration from 1, variant): the
// configuration's name when the track table knows it, else the code as it came.
void FormatHostTrackText(char* out, size_t size, const uint8_t track[4]);

void HandleGameListMasterMessage(GameListSession& session, int length, const uint8_t* payload);

// The check of the listed hosts over UDP: a name query to each (one new host a step, at most 16 waiting), then a
// second query for the rest; the answers fill the lists. Sending is the caller's (its UDP socket).
constexpr int HostQuerySlots = 16;
constexpr uint32_t HostQueryTimeoutMs = 1000;

struct HostQuerySlot {
    uint8_t state = 0;  // 0 free, 1 name query sent, 2 second query sent
    uint16_t hostIndex = 0;
    uint16_t seq = 0;
    uint32_t sentAt = 0;
};

struct HostCheck {
    HostQuerySlot slots[HostQuerySlots];
    int checkPos = 0;
    bool stopCheck = false;
    uint16_t querySeq = 0;
    // Sends a query to a host (address as in HostListEntry, port in host order).
    void (*send)(uint32_t address, uint16_t port, const uint8_t query[12]) = nullptr;
};

void BuildHostQuery(uint16_t seq, uint16_t wanted, uint8_t out[12]);
// One step: time-outs, then at most one new query. False once the check is over (nothing waits, nothing left).
bool StepHostCheck(HostCheck& check, std::vector<HostListEntry>& hosts, HostLists& lists, uint32_t nowMs);
// A reply from address:port; replies that match no waiting query are dropped.
void ReadHostReply(HostCheck& check, std::vector<HostListEntry>& hosts, HostLists& lists, const HostFilter& filter,
                   int sortColumn, uint32_t address, uint16_t port, const uint8_t* reply, int length, uint32_t nowMs);
