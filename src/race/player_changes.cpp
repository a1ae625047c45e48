// The local player's changes queued as game packets: the control flags (26), the name and plate (6), the driver
// figure (8), the helmet skin (55) and the driving side (9).
#include "race/player_changes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/byte_fields.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "input/control_flags.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace {

// Applied to both sides of the comparison in SendPlayerControlFlags, so a difference in other bits
// never causes a packet.
constexpr uint16_t SentControlFlags = 0x22D8;  // the bits of packet 26

// While a replay plays, the slots belong to the recording and the local player's settings must not
// be sent into it.
bool ReplayPlays() { return gGame.gameState == GameSprReplay || gNet->replayPlayback; }

// The own connection's human player, or -1.
int OwnPlayer(const Race& race) {
    // Matches by connection id and takes the first local human. The caller needs a valid ownIndex.
    const uint8_t ownId = gNet->connections[gNet->ownIndex].id;
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].record.kind == LocalHuman && race.slots[i].record.connectionId == ownId) return i;
    return -1;
}

}  // namespace

bool IsKnownDriverModel(int model) {
    if (model < 0 || model > 255) return false;
    const int count = gRaceServices.humanFigureCount ? gRaceServices.humanFigureCount() : 0;
    // With no figure count available, any number that fits the packet's single byte is accepted.
    return count <= 0 || model < count;
}

// Falls back from the profile's figure to the default one, then to 0, so the result is always a
// usable byte.
int LocalDriverModel() {
    if (IsKnownDriverModel(gProfile.appearance)) return gProfile.appearance;
    return IsKnownDriverModel(DefaultDriverFigure) ? DefaultDriverFigure : 0;
}

void SendPlayerControlFlags() {
    Race* race = gRace;
    if (!race || ReplayPlays()) return;
    const int own = OwnPlayer(*race);
    if (own < 0) return;
    const PlayerSlot& slot = race->slots[own];
    // The car's gearbox rules, or the chosen car's while the player has none.
    const int carIndex = slot.car ? CarIndexFromCode(slot.car->code) : -1;
    const uint16_t flags = uint16_t(GetControlFlags(carIndex) & SentControlFlags);
    // The record is not changed here, so calls repeat the packet until the record holds the new
    // flags.
    if (flags == (slot.record.flags & SentControlFlags)) return;
    uint8_t p[4] = {26, slot.record.playerId, 0, 0};
    PutU16(p + 2, flags);
    QueueGamePacketRecorded(p, sizeof p);
}

// Compares each setting with what the race holds and queues just the differences. The name needs
// only a connection; the rest needs a player of one's own in the race.
void SendPlayerChanges(int argument, bool helmetSkinFileExists) {
    if (ReplayPlays() || gNet->ownIndex < 0 || gNet->ownIndex >= gNet->connectionCount) return;
    Race* race = gRace;
    const Connection& own = gNet->connections[gNet->ownIndex];
    // 24 bytes of name followed by 8 of plate. Byte 23 is forced to zero so the name always ends.
    char nameAndPlate[32] = {};
    if (gNetServices.localPlayerName) gNetServices.localPlayerName(nameAndPlate);
    nameAndPlate[23] = 0;
    if (nameAndPlate[0] && (std::memcmp(nameAndPlate, own.name, sizeof own.name) != 0 ||
                            std::memcmp(nameAndPlate + 24, own.plate, sizeof own.plate) != 0)) {
        const int ownPlayer = race ? OwnPlayer(*race) : -1;
        bool taken = IsNameInUse(nameAndPlate, gNet->ownIndex);
        // The own slot is skipped: when only the plate changes it still holds this very name,
        // which would otherwise count as taken.
        for (int i = 0; race && i < race->playerCount && !taken; ++i)
            if (i != ownPlayer && NamesEqualIgnoringColours(race->slots[i].record.name, nameAndPlate, 24)) taken = true;
        if (taken) {
            ShowMessageLine(MessageKind::Error, "Can't have the same name as another driver");
        } else {
            uint8_t p[36] = {6, uint8_t(argument), 0, 0};
            std::memcpy(p + 4, nameAndPlate, 32);
            QueueGamePacket(p, sizeof p);
        }
    }
    const int player = race ? OwnPlayer(*race) : -1;
    if (player < 0) return;
    const PlayerSlot& slot = race->slots[player];
    const int model = LocalDriverModel();
    if (model != slot.record.driverModel) {
        // Recorded too: a single-player replay shows the figure the driver chose.
        const uint8_t p[4] = {8, slot.record.playerId, uint8_t(model), 0};
        QueueGamePacketRecorded(p, sizeof p);
    }
    // One byte more than the 16 sent and zero-filled, so the text stays terminated even at full
    // length.
    char skin[17] = {};
    std::memcpy(skin, gProfile.helmetSkin, sizeof gProfile.helmetSkin);
    if (strncasecmp(skin, slot.record.helmetSkin, sizeof slot.record.helmetSkin) != 0) {
        uint8_t p[24] = {55, slot.record.playerId, 0, 0};
        PutU32(p + 4, helmetSkinFileExists ? 1u : 0u);
        std::memcpy(p + 8, skin, 16);
        QueueGamePacket(p, sizeof p);
    }
    const uint8_t side = gProfile.driverPosition == 1 ? 1 : 0;
    // Bit 0 of the player flags holds the driving side. Packet 9 carries the side where the others
    // carry a player id.
    if ((slot.record.flags & 1) != side) {
        const uint8_t p[4] = {9, side, 0, 0};
        QueueGamePacket(p, sizeof p);
    }
}

bool HelmetSkinFileExists(const char* name) {
    // The name becomes part of a path, so it is checked before any file is looked up.
    if (!name || !name[0] || !platform::IsSafeName(name)) return false;
    return platform::IsRegularFile(std::string("data/skins_dds/HEL_") + name + ".dds") ||
           platform::IsRegularFile(std::string("data/skins/HEL_") + name + ".jpg");
}

// Unlike SendPlayerChanges this queues the figure unrecorded, compares the helmet with the one on
// the car when there is a car, and sends the control flags whether or not they changed.
void SendTakenCarPreferences(const PlayerSlot& slot) {
    const int model = LocalDriverModel();
    if (model != slot.record.driverModel) {
        const uint8_t p[4] = {8, slot.record.playerId, uint8_t(model), 0};
        QueueGamePacket(p, sizeof p);
    }
    char skin[17] = {};
    std::memcpy(skin, gProfile.helmetSkin, sizeof gProfile.helmetSkin);
    const char* held = slot.car ? slot.car->helmetName : slot.record.helmetSkin;
    if (strncasecmp(skin, held, 16) != 0) {
        uint8_t p[24] = {55, slot.record.playerId, 0, 0};
        PutU32(p + 4, HelmetSkinFileExists(skin) ? 1u : 0u);
        std::memcpy(p + 8, skin, 16);
        QueueGamePacket(p, sizeof p);
    }
    const int carIndex = slot.car ? CarIndexFromCode(slot.car->code) : -1;
    uint8_t p[4] = {94, slot.record.playerId, 0, 0};
    PutU16(p + 2, uint16_t(GetControlFlags(carIndex) & PlayerFlagsChangeable));
    QueueGamePacket(p, sizeof p);
}
