// Layouts through the packet loop: a layout file streamed in chunks of 30 records as game packet 46 (sub-type 0
// load, 1 add, 2 remove, 3 clear), the single-object requests of older multiplayer replays (type 45), and the
// packets a load sends besides (23 when nothing was streamed, 28 with the layout's race length). Every machine,
// the single-player race included, applies them in frame order from its ring.
#pragma once

#include <cstdint>
#include <vector>

class World;

struct LayoutSession {
    int state = 0;            // 2 while this machine streams a layout, else 0
    bool routePlaced = false;  // a chunk of the current stream placed a start position
};
extern LayoutSession gLayoutSession;

// Who else hears of layout packets; each may stay empty.
struct LayoutPacketHooks {
    // A layout packet that is about to apply (the external programs' copy), with its sender's index.
    void (*packetApplies)(const uint8_t* packet, int length, int senderIndex) = nullptr;
    void (*cleared)() = nullptr;        // the layout was cleared by a packet: the race's results go
    void (*clearedNotice)() = nullptr;  // ... and the external programs are told
    void (*loaded)() = nullptr;         // the last chunk of a streamed layout was placed
};
extern LayoutPacketHooks gLayoutPacketHooks;

// Loads data/layout/<name>.lyt for the session: clears what is laid, then streams the records (state 2), or
// queues packet 23 when there are none (state 0). Returns the state.
int LoadLayoutForSession(const char* name);
bool OpenLayout(const char* name);
void SendLayoutChunk();
void SendClearLayout();

// Packet handlers (the packet is validated for its size); 1 for a bad packet.
int HandleLayoutEditPacket(const uint8_t* packet, int senderIndex, int length);
int HandleLayoutObjectRequest(const uint8_t* packet, int senderIndex, int length);

void AddLayoutObjects(const uint8_t* records, int count, int senderIndex, int flags);
void RemoveLayoutObjects(const uint8_t* records, int count);
void ClearLayoutFromPacket(int senderIndex);

void ResetLayoutSession();

// The layout on a world as load packets (sub-type 0, the last one marked): its placed objects in the world's
// order, then its markers, 30 records a packet. What a joining guest is sent and what a multiplayer replay's
// start state keeps; none for a world without a layout.
std::vector<std::vector<uint8_t>> BuildLayoutLoadPackets(const World& world);
// Clears the layout for a race that brings its own (a multiplayer replay): no packet goes out and nobody is told.
// A layout this machine streams ends, the layout's name goes and the world's own objects get a fresh moving grid.
void ClearLayoutForNewRace();
