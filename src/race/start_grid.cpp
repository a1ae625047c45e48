// Start grid files and the slot record they are made of.
#include "race/start_grid.h"

#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car_setup.h"
#include "world/world.h"

// Saves a race's settings and players to a grid file and loads them back into a Race. Both
// directions use one slot record, so WriteSlotRecord and ReadSlotRecord must keep the same field
// order and sizes. Loading needs a current world, because the track name, configuration and
// conditions are taken from it while the file's own are skipped. The old players are freed before
// the new records are read, and records that are not wanted leave no gaps in the slots.
const char* gGridFolder = "data/grids";

namespace {

void RaceLoadFailure(const char* reason) { ShowMessageLine(MessageKind::Error, "Race load : %s", reason); }

std::string GridPath(const char* name) { return std::string(gGridFolder) + "/" + name + ".voz"; }

}  // namespace

// HeaderFirst and SetupOnly are two passes over the same record. The first leaves zeros where the
// setup belongs and keeps the plain setup in savedSetup; the second enciphers that copy into the
// gap. Plain writes the setup directly and touches neither key nor savedSetup.
void WriteSlotRecord(const PlayerSlot& slot, BinaryStream& s, SlotRecordMode mode, const TeaKey& key,
                     uint8_t* savedSetup) {
    const PlayerRecord& r = slot.record;
    if (mode == SlotRecordMode::SetupOnly) {
        // The 92 bytes are the fields from the name to the car name. Adding or resizing a field
        // there must change this number too, or the setup lands in the wrong place.
        s.Skip(92);
        uint8_t block[8];
        for (int b = 0; b < CarSetupBlocks; ++b) {
            // The cipher works on 8-byte blocks and writes into a separate buffer, so savedSetup
            // stays plain.
            TeaEncipher(savedSetup + 8 * b, block, key);
            s.WriteBytes(block, 8);
        }
        slot.carBlock.colours.Write(s);
        return;
    }
    s.WriteBytes(r.name, PlayerNameSize);
    s.WriteByte(r.connectionId);
    s.WriteByte(r.kind);
    s.WriteShort(r.flags);
    s.WriteByte(r.driverModel);
    s.WriteByte(r.playerId);
    s.WriteByte(r.gridPosition);
    s.WriteByte(r.joinedLate);
    s.WriteFixedString(r.helmetSkin, 16);
    s.WriteByte(r.fuelStart);
    s.WriteByte(r.fuelPit);
    s.WriteByte(r.tyreLimit);
    s.WriteByte(r.pitStrategy);
    s.WriteFixedString(slot.carBlock.carName, 32);
    if (mode == SlotRecordMode::HeaderFirst) {
        // The zeros hold the setup's place, so the record already has its full length and the
        // colours after it their final position.
        uint8_t zeros[CarSetupBytes] = {};
        s.WriteBytes(zeros, CarSetupBytes);
        if (savedSetup) std::memcpy(savedSetup, &slot.carBlock.setup, CarSetupBytes);
    } else {
        s.WriteBytes(&slot.carBlock.setup, CarSetupBytes);
    }
    slot.carBlock.colours.Write(s);
}

// Fills the slot field by field even when the stream runs short and judges the result only at the
// end, so after false the slot may be partly filled and the caller has to reset it.
bool ReadSlotRecord(PlayerSlot& slot, BinaryStream& s, int fileVersion, bool decipher, const TeaKey& key) {
    (void)fileVersion;
    PlayerRecord& r = slot.record;
    r = PlayerRecord{};
    s.ReadBytes(r.name, PlayerNameSize);
    // Ends the name before the plate offset whatever the file holds, so that later string compares
    // stop there.
    r.name[PlayerPlateOffset - 1] = 0;
    r.connectionId = s.ReadByte();
    r.kind = s.ReadByte();
    r.flags = s.ReadUShort();
    r.driverModel = s.ReadByte();
    r.playerId = s.ReadByte();
    r.gridPosition = s.ReadByte();
    r.joinedLate = s.ReadByte();
    s.ReadFixedString(r.helmetSkin, 16);
    KeepSafeName(r.helmetSkin, sizeof r.helmetSkin);
    r.fuelStart = s.ReadByte();
    r.fuelPit = s.ReadByte();
    r.tyreLimit = s.ReadByte();
    r.pitStrategy = s.ReadByte();
    s.ReadFixedString(slot.carBlock.carName, 32);
    uint8_t setup[CarSetupBytes];
    s.ReadBytes(setup, CarSetupBytes);
    // Undoes the block cipher of the SetupOnly pass in place; the key must be the one used for
    // writing.
    if (decipher)
        for (int b = 0; b < CarSetupBlocks; ++b) TeaDecipher(setup + 8 * b, setup + 8 * b, key);
    std::memcpy(&slot.carBlock.setup, setup, CarSetupBytes);
    slot.carBlock.colours.Read(s);
    KeepSafeName(slot.carBlock.colours.name, sizeof slot.carBlock.colours.name);
    return s.Ok() && r.kind <= RemoteAI;
}

bool SaveGrid(const Race& race, const char* name) {
    if (!name || !platform::IsSafeName(name, 32)) return false;
    BinaryStream s;
    if (!s.Create(nullptr, GridPath(name).c_str(), "QZTGSC", GridFileVersion)) return false;
    // From here to the slot version the header takes 48 bytes: 8 of settings, 32 of track name, 3
    // of track variant, the player count, 3 zeros and the version. LoadGrid reads by these
    // offsets.
    s.WriteByte(race.qualifyingMinutes);
    s.WriteByte(race.startSecond);
    s.WriteShort(0);
    s.WriteByte(race.raceLength);
    s.WriteByte(race.aiSkill);
    s.WriteByte(race.wind);
    s.WriteByte(race.hotLapping);
    s.WriteFixedString(race.trackName, 32);
    s.WriteByte(uint8_t(race.configuration));
    s.WriteByte(uint8_t(race.configurationFlags));
    s.WriteByte(uint8_t(race.conditions));
    s.WriteByte(uint8_t(race.playerCount));
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(GridSlotRecordVersion);
    TeaKey none = {};
    // Plain mode uses no saved setup, which is why null can be passed here.
    for (int i = 0; i < race.playerCount; ++i) WriteSlotRecord(race.slots[i], s, SlotRecordMode::Plain, none, nullptr);
    return s.Close();
}

int LoadGrid(Race& race, const char* name, Screen* screen, bool loadSettings) {
    if (!name || !platform::IsSafeName(name, 32)) {
        RaceLoadFailure("bad name");
        return 0;
    }
    BinaryStream s;
    int version = 0;
    std::string path = GridPath(name);
    if (!s.OpenRead(screen, path.c_str(), "QZTGSC", version, GridFileVersion)) return 0;
    if (version < 250) {
        RaceLoadFailure("wrong version");
        return 0;
    }
    World* world = gWorldPtr;
    if (!world) {
        RaceLoadFailure("no track");
        return 0;
    }
    // The eight bytes are read even when the settings are not wanted, which keeps the stream in
    // step. Indices 2 and 3 are the zero short written by SaveGrid. Until this point the race is
    // unchanged.
    uint8_t settings[8];
    s.ReadBytes(settings, sizeof settings);
    if (loadSettings) {
        race.qualifyingMinutes = settings[0];
        race.startSecond = settings[1];
        race.raceLength = settings[4];
        race.aiSkill = settings[5];
        race.wind = settings[6];
        race.hotLapping = settings[7];
    }
    s.Skip(32);
    std::strncpy(race.trackName, world->GetTrackName(), sizeof race.trackName - 1);
    race.configuration = world->currentConfig;
    race.configurationFlags = world->variantFlags;
    race.conditions = world->currentConditions;
    s.Skip(3);
    int count = s.ReadByte();
    race.ownPlayerIndex = -1;
    race.setupTimer = 0;
    s.Skip(3);
    int slotVersion = s.ReadByte();
    FreeRacePlayers(race);
    race.playerCount = 0;
    if (!s.Ok()) {
        ShowMessageLine(MessageKind::Error, "File failed header check : %s", path.c_str());
        return 0;
    }
    if (slotVersion < 12 || slotVersion > 16) {
        RaceLoadFailure("wrong version");
        return 0;
    }
    // The count is checked against both the slot limit and the 260 bytes each record needs, before
    // it drives the loop.
    if (!s.CheckCount(uint32_t(count), MaxRacePlayers, SlotRecordSize)) {
        ShowMessageLine(MessageKind::Error, "File failed header check : %s", path.c_str());
        return 0;
    }
    world->SelectConfig(world->currentConfig, world->variantFlags);
    const int ownId = Net().ConnectionId(Net().OwnConnectionIndex());
    const char* localName = Net().ConnectionName(Net().OwnConnectionIndex());
    TeaKey none = {};
    for (int i = 0; i < count; ++i) {
        // The target is the next free slot, not slot i. If records 1 and 3 of five are dropped,
        // records 0, 2 and 4 end up in slots 0, 1 and 2.
        PlayerSlot& slot = race.slots[race.playerCount];
        slot = PlayerSlot();
        if (!ReadSlotRecord(slot, s, version, false, none)) {
            slot = PlayerSlot();
            ShowMessageLine(MessageKind::Error, "File failed header check : %s", path.c_str());
            return 0;
        }
        if (CarIndexFromName(slot.carBlock.carName) < 0) continue;
        // Drops an AI driver that bears the name of this machine's own connection, so that name is
        // not taken twice.
        if (slot.record.kind == LocalAI && localName && localName[0] &&
            std::strncmp(slot.record.name, localName, PlayerNameSize) == 0)
            continue;
        if (slot.record.kind == LocalHuman && gRaceServices.fillLocalHumanRecord) {
            // The service may rewrite the whole record, so the id from the file is put back
            // afterwards.
            uint8_t id = slot.record.playerId;
            gRaceServices.fillLocalHumanRecord(slot.record, slot.carBlock);
            slot.record.playerId = id;
        }
        // Tested after the refill, so it sees the connection id the record finally has. The index
        // stays -1 when no record matches.
        if (slot.record.connectionId == ownId && slot.record.kind == LocalHuman) race.ownPlayerIndex = race.playerCount;
        ++race.playerCount;
    }
    race.gridSet = 1;
    return 1;
}
