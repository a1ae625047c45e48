// Game packet 20 (a new connection) applied in frame order on every machine, and on the live host the start
// information for the guest it names, in four steps: the layout objects, the players with their setups and
// cars, the previous race's results, then the connection records, the results pages and the start state. The
// start frame and the stream the guest missed meanwhile follow. The same steps begin every multiplayer replay.
#pragma once

#include <cstdint>

constexpr int StartStateSize = 72;

// Where the start information goes: the joining guest's client as raw stream messages, or (write set) the
// multiplayer replay being recorded.
struct StartInfoSink {
    int client = -1;
    void (*write)(const uint8_t* packet, int length) = nullptr;
    bool ToReplay() const { return write != nullptr; }
    void Send(const uint8_t* packet, int length) const;
};

// What the start information needs of the race; installed by the race. The senders send through the sink.
struct StartInfoServices {
    int (*playerCount)() = nullptr;
    int (*previousResultCount)() = nullptr;
    void (*sendPlayers)(const StartInfoSink& sink) = nullptr;          // types 4, 5, 2 and 58 per player
    void (*sendPreviousResults)(const StartInfoSink& sink) = nullptr;  // type 49
    void (*sendResultPages)(const StartInfoSink& sink) = nullptr;      // type 59
    // The race's part of the start state (delay, qualifying, length, wind, phase, the pending confirmation
    // frame, which a replay leaves 0).
    void (*fillStartState)(uint8_t packet[StartStateSize], bool replay) = nullptr;
    void (*sendVoteState)() = nullptr;                                 // queues type 85 for every machine
};
extern StartInfoServices gStartInfoServices;

// The steps: 0 layout objects, 1 players, 2 previous results, 3 connections and state; 4 is the end.
// AdvanceStartInfoState skips the steps that have nothing to send; SendStartInfoStep runs one and answers the
// state after it.
int AdvanceStartInfoState(int state);
int SendStartInfoStep(int state, const StartInfoSink& sink);
void SendLayoutObjects(const StartInfoSink& sink);
void SendPlayers(const StartInfoSink& sink);
void SendPreviousResults(const StartInfoSink& sink);
void SendConnectionsAndState(const StartInfoSink& sink);
// Every step into the multiplayer replay being recorded, through its writer.
void WriteStartInfoToReplay(void (*write)(const uint8_t* packet, int length));

// Appends the connection of packet 20 (0 when taken, 1 for a bad packet) and, on the live host, sends the
// start information to the guest being admitted.
int SendStartInfo(const uint8_t* packet);
