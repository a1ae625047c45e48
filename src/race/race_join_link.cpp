// The race's side of hosting and joining (see race_join_link.h).
#include "race/race_join_link.h"

#include <cstring>
#include <vector>

#include "core/config_keys.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/start_info.h"
#include "net/layout_packets.h"
#include "net/udp_link.h"
#include "race/game_session.h"
#include "race/mpr_start_state.h"
#include "race/position_packets.h"
#include "race/race.h"
#include "race/race_votes.h"
#include "vehicle/skin_files.h"
#include "world/world.h"

namespace {

bool TrackInfo(char name[32], uint8_t* configuration, uint8_t* reversed, uint8_t* lighting) {
    std::memset(name, 0, 32);
    const World* w = gWorldPtr;
    if (!w || !w->worldName[0]) return false;
    std::memcpy(name, w->worldName, 31);
    *configuration = uint8_t(w->currentConfig);
    *reversed = uint8_t(w->variantFlags & 1);
    *lighting = uint8_t(w->currentConditions);
    return true;
}

int PlayerCount() { return gRace ? gRace->playerCount : 0; }

int ConnectionOfPlayer(int playerId) {
    if (!gRace || !gNet) return -1;
    const PlayerSlot* slot = FindPlayerById(*gRace, playerId);
    if (!slot) return -1;
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].id == slot->record.connectionId) return i;
    return -1;
}

int ApplyGuestPosition(const uint8_t* record, uint32_t frame, int connectionIndex) {
    return ApplyPosPacket(record, frame, connectionIndex, "UDP");
}

// The skins the race's cars and helmets wear, each with the time of this machine's file, for a joining guest to
// compare with its own.
int CollectSkins(uint8_t (*records)[24], int max) {
    const Race* race = gRace;
    if (!race || max <= 0) return 0;
    SkinInUse list[64];
    const int count = ListCarsAndSkinsInUse(*race, list, max < 64 ? max : 64);
    for (int i = 0; i < count; ++i) {
        char code[4] = {};
        std::memcpy(code, list[i].name, 3);
        const uint32_t minutes = uint32_t(FindCarSkinFile(code, list[i].name + 4));
        std::memset(records[i], 0, 24);
        for (int b = 0; b < 4; ++b) records[i][b] = uint8_t(minutes >> (8 * b));
        std::memcpy(records[i] + 4, list[i].name, sizeof list[i].name);
        records[i][23] = 0;
    }
    return count;
}

// The start information on the joining guest: connection records are the join's own; the race takes the rest.
int JoinStartPacket(const uint8_t* packet, int length) {
    if (packet[0] == 7) return 0;
    // Layout chunks are laid as an ordinary load from the host.
    if (packet[0] == 46) return HandleLayoutEditPacket(packet, 0, length);
    ApplyMprStartPacket(packet, length);
    return 0;
}

// The host's layout comes as load chunks that add to what is laid: whatever this machine had loaded goes first.
void CreateJoinRace() {
    ClearLayoutForNewRace();
    CreateRace();
}

}  // namespace

void InstallRaceJoinLink() {
    gAdmissionServices.trackInfo = TrackInfo;
    gAdmissionServices.racePlayerCount = PlayerCount;
    gAdmissionServices.collectSkins = CollectSkins;
    InstallStartInfoSteps();
    gStartInfoServices.sendVoteState = SendVoteState;
    gUdpServices.applyPosition = ApplyGuestPosition;
    gUdpServices.playerConnection = ConnectionOfPlayer;
    gUdpServices.racePlayerCount = PlayerCount;
    gJoinServices.createRace = CreateJoinRace;
    gJoinServices.freeRace = FreeRace;
    gJoinServices.startPacket = JoinStartPacket;
    InstallGuestAdmission();
}

void RemoveRaceJoinLink() {
    gAdmissionServices = AdmissionServices{};
    gStartInfoServices = StartInfoServices{};
    gUdpServices = UdpServices{};
    gJoinServices.createRace = nullptr;
    gJoinServices.freeRace = nullptr;
    gJoinServices.startPacket = nullptr;
}
