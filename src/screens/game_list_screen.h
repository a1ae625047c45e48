// The game-list screen ("List of Hosts"), opened from the multiplayer screen: the master's list of hosts, checked
// host by host over UDP into a table that sorts by column and narrows with filters, a click on a name to join, and
// the meeting room beside a shorter table. The data and the master's messages are net/game_list's; this screen
// owns the master session's frames, the check's UDP socket, the drawing and the keys.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "net/game_list.h"

constexpr uint32_t GameListMasterWaitMs = 20000;
constexpr uint32_t MeetingKeepAliveMs = 60000;
constexpr uint32_t MeetingChatGapMs = 1000;
constexpr int GameListRowsListMode = 28, GameListRowsMeeting = 15, GameListRowsMeetingDetails = 23;

struct GameListScreen {
    Screen head;
    GameListSession session;
    int closing = 0;             // the next frame closes the network and the screen
    bool updateChild = false;    // the update screen runs over this one: its master messages are read here
    uint32_t waitStart = 0;      // ms: the current wait for the master began
    int firstRow = 0;
    int rowsShown = GameListRowsListMode;
    int sortColumn = 2;          // 0 version, 1 name, 2 ping, 3 track, 4 cars, 5 connections
    int udpSocket = -1;
    HostCheck check;
    uint32_t fetchedFilterFlags = 0;  // the filter flags the list was fetched with
    int chosenHost = -1;              // meeting mode: the row whose host was announced
    bool pendingDetails = false;
    uint32_t pendingDetailsAddress = 0;
    uint16_t pendingDetailsPort = 0;
    uint32_t lastDetailsRequest = 0;
    uint32_t lastSend = 0;            // ms of the last chat line or keep-alive
    bool sentChat = false;            // lastSend belongs to a chat line
    char entry[96] = {};              // the meeting room's entry line
    int chatFirst = 0;                // the first chat line shown (the scroll bar's)
    int chatDrawnFirst = 0;           // the first line the last frame showed
    bool chatFollow = true;           // the newest lines are shown as they come
    char status[160] = {};
    char meetingButtonText[128] = {};
    char hoverText[64] = {};          // the filter icon under the pointer
    char rowTexts[GameListRowsListMode][4][24] = {};  // number, ping, cars, connections of the rows shown
    char detailLines[7][320] = {};
    int detailLineCount = 0;
};

// The table's rows survive the screen: a later visit starts with the last list.
HostLists& GameListHosts();
void ClearGameListHosts();
// The filter as the settings keep it ("MP Filter ", "Rules Y "/"Rules N ", "FLags Y "/"Flags N ").
HostFilter ConfiguredHostFilter();
void StoreHostFilter(const HostFilter& filter);

Screen* CreateGameListScreen(Screen* parent);
Screen* UpdateGameListScreen(Screen* screen);
void GameListKey(Screen* screen, int key);
void GameListMouse(Screen* screen, const ScreenMouseEvent& event);
// Meeting mode 0 leaves the room; 1 enters it; 3 enters it for a host's racers (a taller table).
void SetMeetingMode(GameListScreen* screen, int mode);
void JoinListedHost(GameListScreen* screen, int row);
void RequestHostDetails(GameListScreen* screen, int row);
void SendChatLine(GameListScreen* screen);
void RefreshGameList(GameListScreen* screen);
void CloseGameList(GameListScreen* screen);
// The racers' lines of the meeting room's host details: the header, then the racers shared over up to 6 lines.
int BuildHostDetailLines(const MeetingRoom& room, char lines[7][320]);
