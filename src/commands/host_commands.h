// The host command interpreter: race settings, votes, kicks and bans, penalties and race control messages, host
// limits and options, layouts, and the relay of messages to the master server and to external programs. It
// runs on the host only and is told which connection a line comes from; connection 0 (the host's own user, a
// script, the console or an external program) always has admin rights.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "commands/command_interpreter.h"

constexpr int HostResultSize = 64;
enum HostCommandOutcome : int { HostNotCommand = 0, HostDone = 1, HostRefused = 2, HostUnknown = 3 };

// Host flag bits of "MP Flags " and of the flag word in force.
constexpr uint32_t HostFlagVote = 0x1, HostFlagSelect = 0x2, HostFlagMidrace = 0x20, HostFlagMustPit = 0x40,
                   HostFlagCanReset = 0x80, HostFlagFcv = 0x100, HostFlagCruise = 0x200;

// What the interpreter reaches in parts of the session that other subsystems own (votes, bans, the master
// server, layouts, multiplayer replays, external programs). An empty function is a part that is not there:
// its commands then do what they do without it (mostly nothing, as without multiplayer).
struct HostCommandServices {
    std::function<void()> endVote;
    std::function<bool()> hasVotes;
    std::function<void()> voteRestart, voteQualify, voteEndRace;
    std::function<void(const char* name, int kind, int days)> banUser;  // kind 0 kick, 1 ban
    std::function<void(const char* name)> removeBan;
    std::function<bool()> isReportingToMaster;
    std::function<void(const uint8_t* bytes, int length)> sendToMaster;
    std::function<void(int type, const uint8_t* bytes, int length)> sendMasterPacket;
    std::function<bool()> trackChangeInProgress;  // a track change or a layout load
    std::function<void(const char* name)> loadLayout;
    std::function<void()> clearLayout;
    std::function<bool()> layoutHasRoute;
    std::function<void()> markLayoutChanged;
    std::function<bool(const char* name)> saveLayout;
    std::function<void(const char* name)> loadWelcomeFile;
    std::function<bool()> recordingMpr;
    std::function<void(const char* name)> stopAndSaveMpr;
    std::function<bool()> diDivActive;
    std::function<void(int connectionId, int playerId, const char* text)> diDivMessage;
    std::function<void(int connectionId, bool admin, const char* line, int result)> diDivCommandReport;
    std::function<void()> sendHostFlags;
    std::function<void()> sendAllowedCars;
    std::function<void(int action)> armWrongWayAction;  // "Auto Kick " changed on a live host
    std::function<void(int state)> setHostRestartState;
};
extern HostCommandServices gHostCommandServices;

// State of the interpreter for the whole run (not saved); the restart minimum times live with the session.
struct HostCommandState {
    char raceControlMessage[64] = {};
    char tracksFile[32] = {};
    bool modifiedHost = false;
};
extern HostCommandState gHostCommands;

// line starts with "/"; connection indexes the connection table. result receives the English text of a
// refusal; report is set for every command that external programs hear about.
int ExecuteHostCommand(const char* line, int connection, int& report, char (&result)[HostResultSize]);
// The interpreter's route for lines that are not its own words: connection 0, the report sent to external
// programs.
int RunHostCommand(const char* line, CommandSource source, std::string& result);

void SendCommandReply(const char* text, int connection);
// In race setup the player leaves the race; otherwise it goes to the spectators (sent there by an admin or not).
void SpectatePlayer(int playerId, bool byAdmin);
int RaceLengthCode(int laps);  // 0..190 for 0..1000 laps
int ParseBanArguments(const char* text, char (&name)[24], int& days);  // 0, 41 or 46
