// Fuzz targets of the race's readers: AI knowledge and path line files, start grids, replays, layouts, the
// position records of remote cars and the game packets a race applies from its peers.
#include <cstring>
#include <memory>
#include <vector>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "fuzz_targets.h"
#include "net/net_state.h"
#include "net/packet_table.h"
#include "race/ai_knowledge.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/path_lines.h"
#include "race/position_packets.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race/replay_files.h"
#include "race/spr_replay.h"
#include "race/start_grid.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

uint32_t Le(const uint8_t* data, size_t size, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        if (at + size_t(i) < size) v |= uint32_t(data[at + size_t(i)]) << (8 * i);
    return v;
}

// A straight closed lap path of n nodes along x, a metre apart, starting at `x0` metres.
void StraightLapPath(TrackPath& path, int n, float x0) {
    path = TrackPath{};
    path.flags = 1 | 4;
    path.nodes.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        PathNode& node = path.nodes[size_t(i)];
        node.position = {int32_t((x0 + float(i)) * 65536.0f), 9000 * 65536, 0};
        node.dir[0] = 1;
        node.dir[1] = node.dir[2] = 0;
        node.trackLeft = node.outerLeft = -6;
        node.trackRight = node.outerRight = 6;
    }
}

void SilenceMessages() {
    gMessageSink = [](MessageKind, const char*) {};
}

}  // namespace

// The knowledge file of a track whose path has as many nodes as the file says, then the fuel plans of a lapped
// and a timed race with and without pit stops, as race start and the pit planner make them.
void FuzzKnowledge(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("knw", "FZ1_FZX.knw", data, size);
    AIKnowledge k;
    const int nodes = int(Le(data, size, 32, 2));
    if (!LoadAIKnowledge(k, "data/knw/FZ1_FZX.knw", nodes)) return;
    for (int length : {0, 5, 99, 191, 200, 255})
        for (bool qualifying : {false, true}) {
            FuelPlanRace race;
            race.raceLength = length;
            race.pitStopRequired = length == 5;
            int stints = 0;
            PlanFuelFor(race, k.lapFuel, k.lapTime, 80.0f, qualifying, stints);
        }
}

// The path line file of a closed lap path of as many nodes as the file says (at most 4096), near the edge of the
// world, then the display points the path's ground sampling derives from it.
void FuzzPathLines(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("knw", "FZ1.trs", data, size);
    const uint32_t count = Le(data, size, 8, 4);
    if (count == 0 || count > 4096) return;
    World world;
    world.configCount = 1;
    world.currentConfig = 1;
    std::strcpy(world.groupCode, "FZ");
    TrackPath path;
    StraightLapPath(path, int(count), 9900.0f - float(count));
    world.lapPath = &path;
    LoadPathLineInfo(world);
    for (PathNode& node : path.nodes) RefreshDisplayPoints(node, nullptr, 1.0f);
    world.lapPath = nullptr;
}

// A start grid read into a race on an empty track.
void FuzzGrid(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("grids", "fz.voz", data, size);
    FreeRace();
    World world;
    World* previous = gWorldPtr;
    gWorldPtr = &world;
    Race* race = CreateRace();
    if (race) LoadGrid(*race, "fz", nullptr, true);
    FreeRace();
    gWorldPtr = previous;
}

// A single-player and a multiplayer replay, as the replay lists read them and as playback opens them, on an empty
// track of the name the replay asks for. A multiplayer replay plays on: its start state and its records (a
// single-player replay stops at the track's start positions, which an empty track has none of).
void FuzzReplay(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("spr", "fz.spr", data, size);
    WriteScratchFile("mpr", "fz.mpr", data, size);
    NetState net;
    gNet = &net;
    ResetNetState();
    World world;
    world.configCount = 1;
    world.currentConfig = 1;
    World* previous = gWorldPtr;
    gWorldPtr = &world;
    ReplayInfo info;
    if (ReadSPRInfo("fz", info, false) == ReplayInfoOk) {
        std::memcpy(world.configs[0].name, info.trackName, sizeof info.trackName);
        world.configs[0].name[sizeof world.configs[0].name - 1] = 0;
        FreeRace();
        if (OpenSPRReplay("fz", true) == SprOk && StartSPRPlayback() == SprOk)
            for (uint32_t step = 0; step < 4000 && PlaySPRUntil(step, true) == 0; ++step) {
            }
        CloseSPRReplay(true);
    }
    if (ReadMPRInfo("fz", info) == ReplayInfoOk) {
        std::memcpy(world.configs[0].name, info.trackName, sizeof info.trackName);
        world.configs[0].name[sizeof world.configs[0].name - 1] = 0;
        if (OpenMPRReplay("fz") == MprOk && StartMPRPlayback() == MprOk)
            for (uint32_t frame = MprStartFrame(); frame < MprStartFrame() + 4000 && PlayMPRUntil(frame, true) == 0;
                 ++frame) {
            }
        CloseMPRReplay(true);
    }
    FreeRace();
    gWorldPtr = previous;
    ResetNetState();
    gNet = nullptr;
}

// A layout file's records added to an empty track.
void FuzzLayout(const uint8_t* data, size_t size) {
    SilenceMessages();
    BinaryStream s;
    int version = 0;
    s.OpenMemory(data, size, version);
    World world;
    int laps = 0;
    ReadLayoutObjects(world, s, version, true, true, &laps);
}

namespace {

// A live race of four remote cars (player ids 1..4, each of its own guest connection) on a host, 200 steps in.
struct LiveRace {
    NetState net;
    LiveRace() {
        SilenceMessages();
        gNet = &net;
        ResetNetState();
        InstallRaceNetLink();
        FreeRace();
        ResetSessionGlobals();
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
        Race& race = *CreateRace();
        net.connectionCount = 5;
        for (int i = 0; i < 4; ++i) {
            net.connections[i + 1].id = uint8_t(10 + i);
            PlayerRecord r = {};
            std::snprintf(r.name, sizeof r.name, "P%d", i + 1);
            r.kind = RemoteHuman;
            r.playerId = uint8_t(i + 1);
            r.connectionId = uint8_t(10 + i);
            const int slot = AddPlayerSlot(race, r);
            if (slot < 0) continue;
            race.slots[slot].car = std::make_unique<Car>();
            race.slots[slot].car->SetRemoteMode();
            race.slots[slot].car->stepCount = 200;
        }
        race.step = 200;
        race.countdown = 0;
    }
    ~LiveRace() {
        FreeRace();
        ResetSessionGlobals();
        RemoveRaceNetLink();
        ResetNetState();
        gNet = nullptr;
    }
    // What the game frame does with the records once their step is due, then the nearest cars to the first.
    static void ApplyDue() {
        Race& race = *gRace;
        for (int i = 0; i < race.playerCount; ++i) {
            PlayerSlot& slot = race.slots[i];
            if (!slot.pendingPositionFlag || !slot.car) continue;
            slot.pendingPositionFlag = 0;
            slot.car->ApplyInput(slot.pendingRemote, int(sizeof slot.pendingRemote), int32_t(slot.pendingPositionStep));
        }
        if (race.playerCount > 0 && race.slots[0].car)
            BuildNearestCars(race.slots[0].car->position, race.slots[0].car.get());
    }
};

}  // namespace

// Position records from the host, 68 bytes each, stamped by their first two bytes: each is parked in its player's
// slot and applied to the remote car as the game frame applies it, and the nearest-car list is built after each.
void FuzzPositionRecords(const uint8_t* data, size_t size) {
    if (size > 68 * 64) return;
    LiveRace live;
    for (size_t at = 0; at + PositionRecordSize <= size; at += PositionRecordSize) {
        uint8_t record[PositionRecordSize];
        std::memcpy(record, data + at, sizeof record);
        record[0] = uint8_t(live.net.netTime);  // current, so that it is taken
        record[1] = uint8_t(live.net.netTime >> 8);
        ReceivePositionMessage(record, PositionRecordSize);
        LiveRace::ApplyDue();
        ++live.net.netTime;
        ++gRace->step;
        for (int i = 0; i < gRace->playerCount; ++i)
            if (gRace->slots[i].car) ++gRace->slots[i].car->stepCount;
    }
}

// Game packets as the race applies them, each [sender 0..4][packet]: a packet is as long as the type table says
// for its type (a type of no fixed size: as its second byte says), and is checked as the packet loop checks it.
void FuzzGamePackets(const uint8_t* data, size_t size) {
    if (size > 8192) return;
    LiveRace live;
    size_t at = 0;
    while (at + 2 <= size) {
        const int sender = data[at++] % 5;
        const uint8_t type = data[at];
        size_t length = type < PacketTypeCount ? PacketTypeTable[type].size : 0;
        if (length == 0 && at + 1 < size) length = data[at + 1];
        if (length == 0 || length > size - at) break;
        std::vector<uint8_t> packet(data + at, data + at + length);  // exactly as long as it is
        if (ValidateGamePacket(packet.data(), sender, int(length)) == 0)
            ApplyGamePacket(packet.data(), sender, int(length));
        at += length;
    }
}
