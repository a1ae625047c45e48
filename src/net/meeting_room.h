// The meeting room's state on the game list: who is in the room, the chat lines, and the racers of one host.
// It turns the master's messages into names and lines and builds the messages the room sends; the drawing is the
// game-list screen's.
#pragma once

#include <cstdint>

constexpr int MeetingMaxNames = 32;
constexpr int MeetingMaxLines = 60;
constexpr int MeetingMaxRacers = 48;
constexpr int MeetingNewestScroll = 44;

struct MeetingName {
    uint32_t userId = 0;
    char name[24] = {};  // empty while unknown
};

enum MeetingLineKind : uint8_t { LinePlain = 0, LineUntranslated = 1, LineChat = 2, LineAction = 3 };

struct MeetingLine {
    uint32_t userId = 0;  // 0: a line of the room itself
    uint8_t kind = LinePlain;
    char name[24] = {};
    char text[96] = {};
};

struct HostDetailsEntry {
    uint32_t userId = 0;
    uint8_t car = 255;  // 20 and above: none
    uint8_t lap = 0;
    char name[24] = {};
};

struct MeetingRoom {
    int scroll = MeetingNewestScroll;
    int nameCount = 0;
    MeetingName names[MeetingMaxNames];
    MeetingLine lines[MeetingMaxLines];
    int detailsShown = 0;
    char detailsHostName[32] = {};
    int raceLength = 0;
    int qualifyMinutes = 0;
    int detailsCount = 0;
    HostDetailsEntry details[MeetingMaxRacers];
};

// What the room needs from outside: the user list file's names, the own user name, sounds and the silence flag.
struct MeetingContext {
    const char* ownName = "";
    bool silenced = false;
    const char* (*knownName)(uint32_t userId) = nullptr;  // from the user list file; null or "" when unknown
    void (*storeName)(uint32_t userId, const char* name) = nullptr;  // a name learned for the user list file
    void (*playSound)(int sound) = nullptr;
    void (*showChat)(const char* line) = nullptr;         // chat and action lines also go to the message list
};

void ResetMeetingRoom(MeetingRoom& room);
void AddMeetingName(MeetingRoom& room, uint32_t userId, const char* name, const MeetingContext& context);
void RemoveMeetingName(MeetingRoom& room, uint32_t userId);
void AddMeetingLine(MeetingRoom& room, uint32_t userId, int kind, const char* text, const MeetingContext& context);
void SetUserNameEverywhere(MeetingRoom& room, uint32_t userId, const char* name);
// The 196-byte host-details message; the list is complete when a message says it is the last.
void ReadHostDetails(MeetingRoom& room, const uint8_t message[196], const MeetingContext& context);
// The 8-byte request for the first name not yet known (a room name first, then a racer); false when all known.
bool NextUnknownNameRequest(const MeetingRoom& room, uint8_t request[8]);
// A chat message for the text: 4 zero bytes then the text in 24, 64 or 96 bytes; returns the length (0 for none).
int BuildChatMessage(const char* text, uint8_t out[100]);
