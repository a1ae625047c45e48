// The player info packet (game packet 5): a player's car block with its setup enciphered under a key made from
// the player's own record. The cipher only hides the setup from casual reading; it is no check of anything.
#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/car_setup.h"

namespace {

// The memcpy lets the four bytes start at any address. They are taken in the machine's own byte
// order, so the key below follows that order too.
uint32_t Word(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// The last byte is zeroed before the test, so a name that fills the whole field loses its last
// character. A name that fails the test is cleared whole, not shortened. Callers are left with a
// terminated name that passed, or an empty one. `size` must be at least 1.
void KeepSafeName(char* name, size_t size) {
    name[size - 1] = 0;
    if (name[0] && !platform::IsSafeName(name, size)) std::memset(name, 0, size);
}

// The key comes from the first 16 name bytes mixed with the car check, flags, player id and driver
// figure. Both ends must hold the same values when they build it: a record whose flags changed
// between BuildPlayerInfoPacket and CopyPlayerSetupBlocks gives another key and a garbled setup.
TeaKey PlayerSetupKey(const PlayerRecord& record, uint32_t carCheck) {
    return TeaKey{{Word(record.name) ^ carCheck, Word(record.name + 4) ^ record.flags,
                   Word(record.name + 8) ^ record.playerId, Word(record.name + 12) ^ record.driverModel}};
}

bool BuildPlayerInfoPacket(const PlayerSlot& slot, uint32_t carCheck, uint8_t out[PlayerInfoPacketSize]) {
    return BuildPlayerInfoPacket(slot.record, slot.carBlock, carCheck, out);
}

// On an unknown car name this returns false and leaves `out` untouched. Only the packet's copy of
// the block is enciphered, so the caller's block stays readable.
bool BuildPlayerInfoPacket(const PlayerRecord& record, const PlayerCarBlock& block, uint32_t carCheck,
                           uint8_t out[PlayerInfoPacketSize]) {
    if (CarIndexFromName(block.carName) < 0) return false;
    PlayerInfoPacket p{};
    p.type = 5;
    p.playerId = record.playerId;
    p.carCheck = carCheck;
    p.block = block;
    TeaKey key = PlayerSetupKey(record, carCheck);
    auto* setup = reinterpret_cast<uint8_t*>(&p.block.setup);
    // Eight bytes at a time, in place, each under the same key and independent of the others.
    // CopyPlayerSetupBlocks undoes it with the same loop.
    for (int b = 0; b < CarSetupBlocks; ++b) TeaEncipher(setup + 8 * b, setup + 8 * b, key);
    std::memcpy(out, &p, sizeof p);
    return true;
}

void SendPlayerInfo(Race& race, int slotIndex, const char* newCar) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    PlayerSlot& slot = race.slots[slotIndex];
    // A local player's car block is made from the profile's choices for the slot's car (the selected car when
    // the slot names none, the new car when one is given); the slot takes it when the packet comes back.
    PlayerCarBlock block = slot.carBlock;
    // Other kinds of player skip this and go out with the block the slot already holds.
    if (slot.record.kind == LocalHuman || slot.record.kind == LocalAI) {
        char carName[sizeof block.carName + 1] = {};
        const char* from = newCar && newCar[0] ? newCar : slot.carBlock.carName[0] ? slot.carBlock.carName
                                                                                   : gConfig.selectedCar;
        // The slot's name field may be full without a closing zero. The copy stops at the field's
        // size, and the extra byte of `carName` ends the string.
        std::memcpy(carName, from, strnlen(from, sizeof block.carName));
        if (slot.record.kind == LocalHuman)
            FillPlayerCarBlock(block, carName);
        else
            FillAICarBlock(block, FindAIName(slot.record.name), carName);
    }
    uint8_t packet[PlayerInfoPacketSize];
    // The car check is 0 outside multiplayer and on the host.
    if (!BuildPlayerInfoPacket(slot.record, block, 0, packet)) return;
    // Stays set until CopyPlayerSetupBlocks takes a block for this slot.
    race.slots[slotIndex].infoSent = 1;
    Net().QueueGamePacket(packet, PlayerInfoPacketSize);
}

// The key uses the car check the packet carries, and the slot's record as it stands now, so the
// record has to be up to date before this runs.
void CopyPlayerSetupBlocks(PlayerSlot& slot, const uint8_t packet[PlayerInfoPacketSize]) {
    PlayerInfoPacket p;
    std::memcpy(&p, packet, sizeof p);
    TeaKey key = PlayerSetupKey(slot.record, p.carCheck);
    auto* setup = reinterpret_cast<uint8_t*>(&p.block.setup);
    for (int b = 0; b < CarSetupBlocks; ++b) TeaDecipher(setup + 8 * b, setup + 8 * b, key);
    slot.carBlock = p.block;
    slot.carBlock.carName[31] = 0;
    KeepSafeName(slot.carBlock.colours.name, sizeof slot.carBlock.colours.name);
    // Bit 0 is set by ApplyClearStatsPacket when it empties the block; a new block settles it.
    slot.updateFlags = uint8_t(slot.updateFlags & ~1);
    slot.infoSent = 0;
}

// Each player adds at most two entries, a car skin and a helmet skin. A name already listed is
// skipped, so the first user's flag stays. Code "ABC" with skin "red" gives "ABC_red". Entries
// past `limit` are dropped without notice, and unused ones are left zeroed.
int ListCarsAndSkinsInUse(const Race& race, SkinInUse* list, int limit) {
    int count = 0;
    auto add = [&](uint32_t flag, const char* prefix, const char* skin) {
        if (!skin[0] || count >= limit) return;
        SkinInUse entry = {};
        entry.skinFlag = flag;
        std::snprintf(entry.name, sizeof entry.name, "%.3s_%.15s", prefix, skin);  // a car code or HEL, a skin
        for (int i = 0; i < count; ++i)
            if (std::strcmp(list[i].name, entry.name) == 0) return;
        list[count++] = entry;
    };
    for (int i = 0; i < limit; ++i) list[i] = SkinInUse{};
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerSlot& s = race.slots[i];
        char colours[sizeof s.carBlock.colours.name + 1] = {};
        std::memcpy(colours, s.carBlock.colours.name, sizeof s.carBlock.colours.name);
        const char* code = CarCodeFromName(s.carBlock.carName);
        if (code) add(s.carBlock.carSkinFlag, code, colours);
        char helmet[sizeof s.record.helmetSkin + 1] = {};
        std::memcpy(helmet, s.record.helmetSkin, sizeof s.record.helmetSkin);
        add(s.record.helmetSkinFlag, "HEL", helmet);
    }
    return count;
}

// Three running sums, for the record with the car name, the colours and the setup, so a mismatch
// shows which part differs. The record's kind is left out because the same player is local on one
// machine and remote on another.
void HashPlayerSlot(const PlayerSlot& slot, uint32_t sums[3]) {
    const PlayerRecord& r = slot.record;
    uint32_t a = CrcAddBytes(sums[0], r.name, sizeof r.name);
    a = CrcAddByte(a, r.connectionId);
    a = CrcAddShort(a, r.flags);
    // Read as one run of four bytes, so these fields must stay adjacent and in this order in the
    // record.
    a = CrcAddBytes(a, &r.driverModel, 4);  // driver model, player id, grid position, joined late
    sums[0] = CrcAddBytes(a, slot.carBlock.carName, sizeof slot.carBlock.carName);
    sums[1] = CrcAddBytes(sums[1], &slot.carBlock.colours, sizeof slot.carBlock.colours);
    sums[2] = CrcAddBytes(sums[2], &slot.carBlock.setup, sizeof slot.carBlock.setup);
}

// Cars are added in slot order and empty slots are skipped; with no cars `reg` comes back
// unchanged.
uint32_t HashCarPositions(const Race& race, uint32_t reg) {
    for (int i = 0; i < race.playerCount; ++i) {
        const Car* car = race.slots[i].car.get();
        if (!car) continue;
        reg = CrcAddInt(CrcAddInt(CrcAddInt(reg, uint32_t(car->position.x)), uint32_t(car->position.y)),
                        uint32_t(car->position.z));
    }
    return reg;
}

void UpdatePlayerFlags(Race& race, int slotIndex, uint16_t flags, bool announce) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    PlayerSlot& s = race.slots[slotIndex];
    // Only the bits of PlayerFlagsChangeable are taken from `flags`; the others keep the record's
    // values. The car is then given the merged word, not the one passed in.
    s.record.flags = uint16_t((s.record.flags & ~PlayerFlagsChangeable) | (flags & PlayerFlagsChangeable));
    if (s.car) s.car->SetControlFlags(s.record.flags);
    if (!announce) return;
    // Without the service the kind is 2, which picks the wording with no pronoun.
    const int kind = gRaceServices.humanModelKind ? gRaceServices.humanModelKind(s.record.driverModel) : 2;
    const char* format = kind == 0 ? "%s^8 updated his controls"
                         : kind == 1 ? "%s^8 updated her controls"
                                     : "%s^8 updated controls";
    char name[PlayerNameSize + 1] = {};
    std::memcpy(name, s.record.name, PlayerNameSize);
    char line[96];
    std::snprintf(line, sizeof line, format, name);
    ShowMessageLine(MessageKind::Line, "%s", line);
}
