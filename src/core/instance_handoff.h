// Handing a start argument to a running instance: a join address ("QZT://...") becomes this instance's
// command line; a replay, multiplayer replay, setup or layout file is copied into the data folder and, for a
// replay, passed to the running instance to open. Runs before the log and the configuration exist.
// Instances find each other through the sockets of platform/system/instance_socket.h.
#pragma once

#include <functional>
#include <string>

#include "core/window_subsystem.h"
#include "platform/system/instance_socket.h"

enum OpenKind : int { OpenNone = 0, OpenSpr = 1, OpenMpr = 2, OpenSet = 3, OpenLyt = 4 };
constexpr int OpenFileKindCount = 4;
constexpr int OpenRequestNameSize = 64;
constexpr int MaxArgumentPath = 255;
constexpr int MaxOpenFileName = 67;  // a file name must be shorter than 68 characters

struct OpenFileKind {
    const char* label;   // "SPR"
    const char* folder;  // the folder under data/
    const char* fileId;  // the first six bytes of such a file
};
// Indexed by OpenKind; row 0 is unused.
extern const OpenFileKind OpenFileKinds[OpenFileKindCount + 1];

// A replay for this instance to open; from the hand-off (or an accepted request) until a screen opens it.
struct OpenRequest {
    int kind = OpenNone;  // OpenSpr or OpenMpr once a replay is to be opened
    char name[OpenRequestNameSize] = {};  // without folder and extension
};
extern OpenRequest gOpenRequest;
void ResetOpenRequest();

// What the running instance asks of the screens.
struct HandOffServices {
    std::function<bool()> canAcceptOpenRequest;  // entry screen idle, replay browser, or an entry session
    std::function<void()> refreshSetupList;      // the garage's list of setups
};
extern HandOffServices gHandOffServices;

// The listener of this instance and the reply timeout; from CreateMainWindow to the end of the process.
struct HandOffState {
    platform::HandOffListener listener;
    int replyTimeoutMs = platform::HandOffReplyTimeoutMs;
};
extern HandOffState gHandOff;
void ResetHandOff();  // closes the listener, restores the timeout and the hooks

// HandOffFailed (an error box was shown), HandOffDone (handled, or declined by the user), HandOffContinue, or
// HandOffOpenHere (a replay without a running instance: this instance opens it and parses no command line).
using HandOffResult = int;

// runningInstance: the socket of a running instance, or null. The argument (everything after the program
// name) is rewritten in place into the decoded command line when it is a join address.
HandOffResult HandOverToRunningInstance(const char* runningInstance, char* argument);

// Decodes a join address in place: "QZT://" with any run of slashes keeps one, "%xx" becomes the byte.
// False on a '%' without two hexadecimal digits. The text must begin with the scheme.
bool DecodeJoinAddress(char* text);

// The kind (OpenSpr..OpenLyt) named by the argument's last three letters, or OpenNone.
int OpenKindOfArgument(const char* argument);

// The running instance's answer to a request: 1 accepted, 3 not now, 4 bad name, 0 otherwise.
int OnOpenRequest(int kind, const char name[OpenRequestNameSize]);

bool StartOpenRequestListener();
void PollOpenRequests();  // from the message pump
