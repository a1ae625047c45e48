// Status files for outside tools: "host<port>.txt" written by a host and "guest.txt" by a guest, each
// rewritten whole whenever the host or connection state changes. Passwords never appear in them.
#pragma once

#include <cstdint>
#include <string>

constexpr int MaxStatusConnections = 48;

// What the multiplayer code knows when it writes a status file.
struct HostStatusInfo {
    bool replayPlaying = false;   // nothing is written or removed while a multiplayer replay plays
    bool isHost = true;
    bool online = false;          // hosting a game, or connected to a host
    bool inGame = false;          // a live game runs
    const char* portText = "";    // "Game Port ": names the host's file
    int guests = 0;               // connections without the host
    int maxGuests = 0;
    const char* hostName = "";
    int useMaster = 0;            // 0 no, 1 yes, 2 hidden
    const char* trackCode = "";   // track and configuration text
    uint32_t allowedCars = 0;
    int qualifyingMinutes = 0;
    int raceLength = 0;           // race length byte
    const char* connectionNames[MaxStatusConnections] = {};  // the host's own connection first
    int connectionCount = 0;
    const char* joinedHost = "";  // guest: the host joined
};

// The file name for the state ("hostNNN.txt" or "guest.txt"); empty when the port text is not digits.
std::string HostStatusFileName(const HostStatusInfo& info);
// The text of the file.
std::string FormatHostStatus(const HostStatusInfo& info);
// False when nothing was written (replay playing, unusable port text, or the file could not be written).
bool WriteHostStatusFile(const HostStatusInfo& info);
bool RemoveHostStatusFile(const HostStatusInfo& info);
