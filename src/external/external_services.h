// What the external interfaces ask of the rest of the program: message lines, commands, the multiplayer role,
// and the subsystems a request may need (camera, screen modes, screenshots, replays, options). A hook that is
// not set makes its request refused with a message naming what is missing; nothing is pretended.
#pragma once

#include <cstdint>
#include <functional>

#include "commands/command_interpreter.h"

struct ExternalServices {
    // A message line (error or notice colour). None: the program's message list.
    std::function<void(const char* text, bool error)> show;
    // A typed line from a program, run as the local user's (chat or command). None: the program's command
    // interpreter.
    std::function<void(const char* line, CommandSource source)> runCommand;
    // A key press for the current screen (character, shift, ctrl).
    std::function<void(int character, bool shift, bool ctrl)> keyPress;
    // Switches of the state flags 64, 128 and 1024 (the interface option bit, the HUD mode, the option of 1024).
    std::function<void(int flag, bool on)> setStateFlag;
    std::function<bool(int flag)> stateFlag;
    // The camera request of a program (32 bytes); the camera reply (32 bytes, false when none can be given).
    std::function<void(const uint8_t* request)> moveCamera;
    std::function<bool(uint8_t* reply)> cameraReply;
    // A screen mode request: width and height 0 ask for a window. False: no such mode.
    std::function<bool(int bits, int rate, int width, int height)> requestScreenMode;
    // A screenshot under a checked plain name; the reply follows when it was taken (ExternalScreenshotTaken).
    std::function<bool(const char* name)> takeScreenshot;
    // A replay request (the 80-byte packet, checked); the error code, 0 when the reply follows later.
    std::function<int(const uint8_t* request)> replayRequest;
    // Race control 8 (cancel the vote) on a live multiplayer host with votes.
    std::function<bool()> cancelVote;
};
extern ExternalServices gExternalServices;
void ResetExternalServices();

void ExternalShow(const char* text, bool error);
void ExternalRunCommand(const char* line, CommandSource source);
bool ExternalIsLiveGuest();
bool ExternalIsLiveHost();
bool ExternalHostPrefixChar(char c);      // a guest: one of the host's eight prefix characters
void ExternalHostBroadcastImmediate(const uint8_t* packet, int length);  // host only; nothing elsewhere
void ExternalHostSendImmediate(const uint8_t* packet, int length, int connectionId);
void ExternalSendImmediateToHost(const uint8_t* packet, int length);

// A reply that waits for an event (a screenshot): the slot (DiDivSlotCount: none) and the request's ReqI.
struct ExternalPendingReply {
    int slot = 8;
    uint8_t reqI = 0;
};
extern ExternalPendingReply gExternalPendingScreenshot;
void ExternalScreenshotTaken(const char* name, int error);  // the screenshot of a program's request is done

// Time control by a program: the game clock is held while set.
extern bool gExternalClockStopped;
