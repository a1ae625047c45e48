// What the packet loop needs from the rest of the program, as replaceable hooks.
// The race, the interface, the remote-control interface, the master-server client and the packet handlers are
// built elsewhere; each installs its hook. A hook that is not installed does nothing and reports nothing done.
#pragma once

#include <cstdint>

struct NetServices {
    const char* (*translate)(const char* key, const char* english) = nullptr;

    // Packet handlers. applyGamePacket gets packets that passed ValidateGamePacket; 1 reports the packet bad.
    int (*applyGamePacket)(const uint8_t* packet, int senderIndex, int length) = nullptr;
    // Immediate packets after ValidateImmediatePacket (refused ones make their sender an offender, SecurityKick).
    void (*applyImmediatePacket)(const uint8_t* packet, int senderIndex, int length) = nullptr;
    // A message from a pending joiner (tag = its position among the joiners), and from the guest being admitted.
    void (*joinerMessage)(int tag, int length, const uint8_t* message) = nullptr;
    void (*newGuestMessage)(int length, const uint8_t* message) = nullptr;
    void (*refusePendingJoiner)(int joinerPosition, int textNumber) = nullptr;
    void (*positionRecords)(const uint8_t* records, int length) = nullptr;
    // A chat packet (type 1) shown from the connection at index; none: a plain message line.
    void (*showChat)(const uint8_t* packet, int length, int connectionIndex) = nullptr;
    // A guest's line that begins with "/" on the host: 0 not a command (it is chat), 1 done, other values refused
    // with the English text in result; report is set when remote-control programs hear of the command.
    int (*executeHostCommand)(const char* line, int connectionIndex, int& report, char (&result)[64]) = nullptr;

    // Race players.
    bool (*isPlayerIdUsed)(int id) = nullptr;
    int (*countPlayersOfConnection)(int connectionIndex) = nullptr;
    void (*removePlayersOfConnection)(int connectionIndex) = nullptr;
    void (*resetRace)() = nullptr;
    void (*requestJoin)() = nullptr;
    bool (*isTrackLoading)() = nullptr;
    void (*localPlayerName)(char nameAndPlate[32]) = nullptr;
    // The local player's control flags changed (the end-of-frame job): the race queues them when they differ.
    void (*sendPlayerControlFlags)() = nullptr;

    // Session record of other Parts.
    void (*resetVoteRecord)() = nullptr;
    void (*setGameState)(int state) = nullptr;
    void (*setRaceOptionFlags)(int flags) = nullptr;
    void (*endKickVoteAgainst)(int connectionId) = nullptr;
    void (*stepVote)(uint32_t frameMs) = nullptr;
    void (*afterNetFrame)() = nullptr;
    void (*clearRemoteButtons)() = nullptr;
    // A remote-control program's button packet from another machine (immediate types 42, 45, 46 and 47, the
    // sender's connection id written in), handled by this machine's remote-control interface.
    void (*remoteButtonPacket)(const uint8_t* packet, int length) = nullptr;
    void (*endLocalGame)() = nullptr;
    // Writes a game packet into the single-player replay being recorded, stamped with the race time minus
    // delay; does nothing while none is recorded.
    void (*recordGamePacket)(const uint8_t* packet, int length, int delay) = nullptr;
    // Multiplayer replay recording: each part of a received frame as it is applied (frame = local frame counter
    // minus the race time base; the sending connection's id), and before each frame the newest frame that is
    // complete, so the recorder may write every frame up to it.
    void (*recordBundle)(uint32_t frame, int connectionId, int length, const uint8_t* data) = nullptr;
    void (*framesComplete)(int32_t newestComplete) = nullptr;
    // An immediate packet handled or sent by this machine, at a frame as above, from the connection with that id.
    void (*recordImmediate)(uint32_t frame, int connectionId, int length, const uint8_t* packet) = nullptr;

    // Remote-control programs, the master server, the status file.
    void (*notifyConnectionLeft)(int connectionId, int countAfter, int reason) = nullptr;
    void (*notifyMultiplayerMode)(bool on) = nullptr;
    void (*masterReport)(const char* code, uint32_t masterId) = nullptr;
    bool (*getLogin)(uint32_t* masterId, char userName[24]) = nullptr;
    // The race's state for the master: false while no race session is on; else the race length code (0 while
    // qualifying) and the qualifying minutes (0 in a race).
    bool (*raceReportState)(uint8_t* lengthCode, uint8_t* qualifyingMinutes) = nullptr;
    // The car choice of every human player in the race, reported again (ReportCarChoice).
    void (*reportCarChoices)() = nullptr;
    void (*masterUpkeep)() = nullptr;
    void (*writeHostStatusFile)() = nullptr;
    void (*removeHostStatusFile)() = nullptr;
    void (*closeMasterConnection)() = nullptr;
    void (*skinFollowUp)() = nullptr;
    void (*pollUdp)() = nullptr;
};

extern NetServices gNetServices;
void ResetNetServices();

// The translated text of a key, the English text when no translation is installed.
const char* NetText(const char* key, const char* english);
