// The player info packet (game packet 5): a player's car block with its setup enciphered under a key made from
// the player's own record. The cipher only hides the setup from casual reading; it is no check of anything.
#include <cstring>

#include "core/car_tables.h"
#include "platform/system/files.h"
#include "race/race.h"
#include "race/race_services.h"

namespace {

constexpr int SetupBlocks = sizeof(CarSetup) / 8;  // 15

uint32_t Word(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void KeepSafeName(char* name, size_t size) {
    name[size - 1] = 0;
    if (name[0] && !platform::IsSafeName(name, size)) std::memset(name, 0, size);
}

TeaKey PlayerSetupKey(const PlayerRecord& record, uint32_t carCheck) {
    return TeaKey{{Word(record.name) ^ carCheck, Word(record.name + 4) ^ record.flags,
                   Word(record.name + 8) ^ record.playerId, Word(record.name + 12) ^ record.driverModel}};
}

bool BuildPlayerInfoPacket(const PlayerSlot& slot, uint32_t carCheck, uint8_t out[PlayerInfoPacketSize]) {
    if (CarIndexFromName(slot.carBlock.carName) < 0) return false;
    PlayerInfoPacket p{};
    p.type = 5;
    p.playerId = slot.record.playerId;
    p.carCheck = carCheck;
    p.block = slot.carBlock;
    TeaKey key = PlayerSetupKey(slot.record, carCheck);
    auto* setup = reinterpret_cast<uint8_t*>(&p.block.setup);
    for (int b = 0; b < SetupBlocks; ++b) TeaEncipher(setup + 8 * b, setup + 8 * b, key);
    std::memcpy(out, &p, sizeof p);
    return true;
}

void SendPlayerInfo(Race& race, int slotIndex) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    uint8_t packet[PlayerInfoPacketSize];
    // The car check is 0 outside multiplayer and on the host.
    if (!BuildPlayerInfoPacket(race.slots[slotIndex], 0, packet)) return;
    race.slots[slotIndex].infoSent = 1;
    Net().QueueGamePacket(packet, PlayerInfoPacketSize);
}

void CopyPlayerSetupBlocks(PlayerSlot& slot, const uint8_t packet[PlayerInfoPacketSize]) {
    PlayerInfoPacket p;
    std::memcpy(&p, packet, sizeof p);
    TeaKey key = PlayerSetupKey(slot.record, p.carCheck);
    auto* setup = reinterpret_cast<uint8_t*>(&p.block.setup);
    for (int b = 0; b < SetupBlocks; ++b) TeaDecipher(setup + 8 * b, setup + 8 * b, key);
    slot.carBlock = p.block;
    slot.carBlock.carName[31] = 0;
    KeepSafeName(slot.carBlock.colours.name, sizeof slot.carBlock.colours.name);
    slot.updateFlags = uint8_t(slot.updateFlags & ~1);
    slot.infoSent = 0;
}
