// Game packet 20 (a new connection) applied in frame order on every machine, and on the live host the start
// information for the guest it names: what the race holds (layout, players, results) through the race's writer,
// then the connection records, the results pages, the start state, the start frame and the stream the guest
// missed meanwhile.
#pragma once

#include <cstdint>

constexpr int StartStateSize = 72;

// What the start information needs of the race; installed by the race. Each writer sends its packets with
// SendToClientFramed to the client given.
struct StartInfoServices {
    void (*writeRaceSteps)(int client) = nullptr;    // layout chunks, players with setups, previous results
    void (*writeResultPages)(int client) = nullptr;  // type 59
    void (*fillStartState)(uint8_t packet[StartStateSize]) = nullptr;
    void (*sendVoteState)() = nullptr;               // queues type 85 for every machine
};
extern StartInfoServices gStartInfoServices;

// Appends the connection of packet 20 (0 when taken, 1 for a bad packet) and, on the live host, sends the
// start information to the guest being admitted.
int SendStartInfo(const uint8_t* packet);
