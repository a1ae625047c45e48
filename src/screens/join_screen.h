// The join screen ("multi"): the guest's form for joining a host (by address and port on the local network, by
// host name through the master server), and, once a join runs, its stage, the host's welcome text and the queue.
// The join itself (connect thread, admission answers, track, skins, UDP, start state) is the network's join
// logic, reached through gJoinScreenServices; the screen starts it, steps it once per frame, shows what it
// reports and ends it.
#pragma once

#include <cstdint>

#include "core/text_buffer.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"

enum JoinMode : int { JoinModeHost = 0, JoinModeUserSearch = 1, JoinModeReconnect = 2 };
enum JoinOutcome : int { JoinRunning = 0, JoinAtForm = 1, JoinJoined = 2, JoinEnded = 3 };
constexpr int JoinFormState = 0;
constexpr int JoinQueueState = 20;          // waiting for the host's OK, possibly in its queue
constexpr uint32_t ReconnectWaitMs = 2000;  // between a failed automatic attempt and the next

// What a running join shows.
struct JoinProgress {
    int state = JoinFormState;  // 0 the form, 1..28 the stages of the join
    int queuePosition = 0;      // 0 not queued
    char infoText[64] = {};     // the stage's info row
    char statusText[64] = {};
    char welcome[2048] = {};    // the host's welcome text, empty when none
    char message[128] = {};     // the last message the join asked the screen to show
    int messageCount = 0;       // counts up with every new message
    // A user search found the user: the host he is on, and the question whether to join it.
    char foundHost[32] = {};
    char question[128] = {};
    int questionCount = 0;      // counts up with every new question
};

struct JoinScreenServices {
    // StartJoin: from the settings ("Address Name ", "Server IP ", "Server Port ", "Server Name ") or, for a
    // host chosen in a list, the address and port given.
    void (*start)(const char* address, const char* port, int mode) = nullptr;
    int (*update)(JoinProgress& progress) = nullptr;  // one frame of the join: a JoinOutcome
    void (*cancel)() = nullptr;                       // back to the form, network closed
    // The saved host passwords and the join's password field (16 characters).
    char* (*passwordField)() = nullptr;
    void (*loadSavedPasswords)() = nullptr;
    void (*freeSavedPasswords)() = nullptr;
    void (*loadSavedPassword)() = nullptr;   // the field from the current host's record
    void (*storeSavedPassword)() = nullptr;  // the field for the current host
    void (*clearSavedPasswords)() = nullptr; // every record, saved
    int (*savedPasswordCount)() = nullptr;
    Screen* (*createDriverOptions)(Screen* parent) = nullptr;  // the options screen on its Driver page
};
extern JoinScreenServices gJoinScreenServices;

struct JoinScreen {
    Screen head;
    char driverText[64] = {};     // the form's driver row
    int mode = JoinModeHost;
    int running = 0;              // a join was started and has not returned to the form
    int shownMessages = 0;        // messages of the join already shown
    int askedQuestions = 0;       // questions of the join already asked
    int flagsShown = 0;
    uint32_t listedHostFlags = 0; // the host flags of a host chosen in a list
    int selectedHost = 0;
    char selectedHostName[32] = {};
    char foundHost[32] = {};      // the host a user search found
    char hostAddress[16] = {}, hostPort[8] = {};
    uint32_t reconnectStart = 0;  // ms
    char ownPassword[16] = {};    // the password field while no join logic keeps one
    char clearText[64] = {};
    char queueText[64] = {};
    const char* placeTexts[2] = {};
    JoinProgress progress;
    TextBlock welcome;
};

// hostAddress, hostName and hostPort: a host chosen in a list or found for a user (none: the settings' host);
// listedHostFlags: its host flags as the list received them, or none.
Screen* CreateJoinScreen(Screen* parent, const char* hostAddress, const char* hostName, const char* hostPort,
                         int mode, const uint32_t* listedHostFlags);
Screen* UpdateJoinScreen(Screen* screen);
// 0 back, 1 connect, 2 cancel, 3 ask to clear the stored passwords, 4 clear them.
void JoinScreenAction(Screen* screen, int ignored, int action);
void JoinScreenKey(Screen* screen, int key);
// The yes to "Join %s^8 at this host?": the found user's host becomes the selected host, joined by name.
void AcceptUserLocation(Screen* screen, int ignored, int ignoredToo);
// Host flags with the texts of the eight rows, in order.
constexpr int JoinFlagRowCount = 8;
constexpr uint32_t JoinFlagRowValues[JoinFlagRowCount] = {1, 2, 4, 32, 64, 128, 256, 512};
constexpr uint32_t ListedHostHasPassword = 8;
