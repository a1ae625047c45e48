// Game packets about players and their cars beside race/game_packets.cpp's: condition, joining a running race,
// names, driver figures, flags, horn and flash, skins, take-overs, status texts and contact reports. What a
// packet says about a player is taken only from the player's own connection (or the host where the packet is the
// host's); a packet whose fields cannot be right is a bad packet (1).
#include <cstdio>
#include <cstring>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "race/position_packets.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace {

// Low byte first, whatever the machine's byte order or the address: bytes 0x34 0x12 give 0x1234.
uint16_t PlayerPacketWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t PlayerPacketLong(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// In playback a recorded packet can carry this machine's own index, so the index alone is not
// enough. The handlers use this to keep notices and the attaching of the local car to live
// packets.
bool IsOwnLiveSender(int sender) { return !gNet->replayPlayback && sender == gNet->ownIndex; }

int DriverModelKindOf(int model) { return gRaceServices.humanModelKind ? gRaceServices.humanModelKind(model) : 2; }

// The record's name may fill its field without a closing zero, so it is copied into a buffer one
// byte longer before it is formatted.
void ShowLineWithPlayerName(MessageKind kind, const char* format, const char* name) {
    char copy[PlayerNameSize + 1] = {};
    std::memcpy(copy, name, PlayerNameSize);
    ShowMessageLine(kind, format, copy);
}

// Counts from the race's start frame, and is 0 while the session phase is 0. The subtraction is
// unsigned, so it stays right when the frame counter wraps.
uint32_t TicksSincePlayerSession(const Race& race) {
    if (gGame.sessionPhase == 0) return 0;
    return Net().LocalFrame() - race.startFrame;
}

// The countdown is scaled by 100 to ticks: with a countdown of 3 this turns true at tick 300.
bool PlayerPacketPastStartDelay(const Race& race) { return TicksSincePlayerSession(race) >= uint32_t(race.countdown) * 100u; }

// The take-over moves a human player from the giving connection to the receiving one.
void CompleteCarTakeOver(Race& race, int index, int receiving, int giving) {
    // A connection drives at most one human player. If the receiver already has one, nothing
    // changes, and the offer and accept marks stay as they are.
    if (FindHumanPlayerOfConnection(race, receiving) >= 0) return;
    PlayerSlot& slot = race.slots[index];
    Connection& to = gNet->connections[receiving];
    // Kept for the message below, as the record's name is overwritten at the end.
    char oldName[PlayerNameSize + 1] = {};
    std::memcpy(oldName, slot.record.name, PlayerNameSize);
    slot.record.connectionId = to.id;
    if (IsOwnLiveSender(giving)) {
        // The distance and fuel of this machine's driving are reported before the car changes hands.
        if (slot.car) slot.car->SendMovementReport(index);
        slot.record.kind = RemoteHuman;
        DetachLocalCar();
    } else if (IsOwnLiveSender(receiving)) {
        slot.record.kind = LocalHuman;
        // The slot must already be marked as this machine's own when its car is attached and the
        // new driver's preferences are sent.
        race.ownPlayerIndex = index;
        AttachLocalCar(index);
        // The new driver's own figure, helmet and controls take the seat.
        SendTakenCarPreferences(slot);
    } else {
        slot.record.kind = RemoteHuman;
    }
    // 255 stands for no offer and no acceptance, so the next change of driver needs both sides to
    // agree again.
    if (slot.car) slot.car->pitLane.takeOverOffer = slot.car->pitLane.takeOverAccept = 255;
    char line[96];
    std::snprintf(line, sizeof line, "%.23s^8 took over from %s", to.name, oldName);
    ShowMessageLine(MessageKind::Line, "%s", line);
    // The whole field is cleared first, so nothing of the old name is left behind the new one.
    // From here on the player is found under the receiving driver's name.
    std::memset(slot.record.name, 0, sizeof slot.record.name);
    std::memcpy(slot.record.name, to.name, sizeof to.name);
    slot.record.name[sizeof to.name - 1] = 0;
}

}  // namespace

// Byte 1 is the player id. The result is null without a race, for an unknown id, or when the
// player belongs to another connection than the sender; `indexOut` is then left unset. The
// handlers here answer null by ignoring the packet with 0, not by calling it bad.
PlayerSlot* PacketOwnedPlayer(const uint8_t* p, int sender, int* indexOut) {
    Race* race = gRace;
    if (!race) return nullptr;
    const int index = FindPlayerIndexById(*race, p[1]);
    if (index < 0) return nullptr;
    PlayerSlot& slot = race->slots[index];
    if (Net().ConnectionIndexById(slot.record.connectionId) != sender) return nullptr;
    if (indexOut) *indexOut = index;
    return &slot;
}

// Gives the first human in slot order. AI drivers of the same connection are passed over, so a
// host with several of them still finds its own driver. -1 means the connection has no human in
// the race.
int FindHumanPlayerOfConnection(const Race& race, int connectionIndex) {
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerRecord& r = race.slots[i].record;
        if ((r.kind == LocalHuman || r.kind == RemoteHuman) && Net().ConnectionIndexById(r.connectionId) == connectionIndex)
            return i;
    }
    return -1;
}

// Having a car is not enough: it must also be among the session's bodies.
bool IsCarOnTrack(const PlayerSlot& slot) { return slot.car && gSession && gSession->bodies.Contains(slot.car.get()); }

// A report for a car that is not on the track is dropped without an error.
int ApplyCarConditionPacket(const uint8_t* p, int sender) {
    PlayerSlot* slot = PacketOwnedPlayer(p, sender);
    if (slot && IsCarOnTrack(*slot)) slot->car->ApplyConditionPacket(p, ConditionPacketSize);
    return 0;
}

// Replays before format 16 carry the guests' own add-player packets: the record names its connection by index,
// and a player that exists already only takes the record's flags.
int ApplyOldAddPlayerPacket(const uint8_t* p, int sender) {
    (void)sender;
    // Here byte 36 is an index into the connection table, so it is checked against the count
    // before it is used below.
    if (p[36] >= gNet->connectionCount) return 0;
    // Byte 27 ends the 24-byte name that starts at byte 4, so a packet with anything else there is
    // refused.
    if (p[27] != 0 || p[67] != 0) return 1;
    Race* race = gRace;
    if (!race) return 0;
    const int existing = FindPlayerIndexById(*race, p[41]);
    if (existing >= 0) {
        UpdatePlayerFlags(*race, existing, PlayerPacketWord(p + 38), true);
        return 0;
    }
    PlayerRecord record;
    std::memcpy(&record, p + 4, sizeof record);
    record.name[PlayerNameSize - 1] = 0;
    KeepSafeName(record.helmetSkin, sizeof record.helmetSkin);
    // The index is turned into the connection's id, which is what the ownership checks compare.
    record.connectionId = gNet->connections[p[36]].id;
    // Nobody in a replay is driven from this machine, so local kinds become remote ones; AI and
    // human stay distinct.
    record.kind = record.kind == LocalAI || record.kind == RemoteAI ? RemoteAI : RemoteHuman;
    if (!IsPlayerNameTaken(*race, record.name)) AddPlayer(*race, record);
    return 0;
}

// Replay formats 1 to 15 use the older layout rules. In the newer form the packet names a
// connection by its id in byte 1, and the record that follows is written from the joining
// machine's point of view.
int ApplyAddPlayerPacket(const uint8_t* p, int sender) {
    if (gNet->replayPlayback && gNet->replayVersion > 0 && gNet->replayVersion < 16)
        return ApplyOldAddPlayerPacket(p, sender);
    // Only the host speaks for who joins; the other checks below are those of the join request it accepted.
    if (sender != 0) return 1;
    if (p[27] != 0 || p[67] != 0) return 1;
    Race* race = gRace;
    PlayerRecord record;
    std::memcpy(&record, p + 4, sizeof record);
    // The joining machine calls its own player local, so a record of another kind is ignored.
    if (record.kind != LocalHuman && record.kind != LocalAI) return 0;
    Connection* c = FindConnectionById(p[1]);
    if (!c || !race || gGame.gameState != GameLive) return 0;
    // Cleared before the name check, so that a refused name does not leave the join pending.
    c->joinPending = 0;
    record.name[PlayerNameSize - 1] = 0;
    KeepSafeName(record.helmetSkin, sizeof record.helmetSkin);
    const bool own = !gNet->replayPlayback && c == &gNet->connections[gNet->ownIndex];
    if (IsPlayerNameTaken(*race, record.name)) {
        if (own) ShowMessageLine(MessageKind::Error, "Can't have the same name as another driver");
        return 0;
    }
    record.connectionId = c->id;
    // The player stays local only on the machine that joined; everywhere else it becomes the
    // matching remote kind.
    if (!own) record.kind = record.kind == LocalAI ? RemoteAI : RemoteHuman;
    StopReplayForEdit();
    const int index = AddPlayer(*race, record);
    if (index < 0) return 0;
    PlayerSlot& slot = race->slots[index];
    slot.record.joinedLate = 1;
    if (own) {
        if (slot.record.kind == LocalHuman && gRaceServices.fillLocalHumanRecord) {
            // The service gets the whole record to fill from local choices. The id, connection and
            // kind are put back afterwards because the other machines know the player by them.
            const PlayerRecord kept = slot.record;
            gRaceServices.fillLocalHumanRecord(slot.record, slot.carBlock);
            slot.record.playerId = kept.playerId;
            slot.record.connectionId = kept.connectionId;
            slot.record.kind = kept.kind;
            slot.record.joinedLate = 1;
        }
        // Sent after the fill, because the car block is made from the slot as it stands then.
        SendPlayerInfo(*race, index);
    }
    // Adding a player can change which slot is this machine's own, so the index is worked out
    // again.
    ResetOwnPlayerIndex(*race);
    return 0;
}

// The name and plate belong to the connection, so this also works without a race; a human player
// of that connection follows along. Only an unterminated name is a bad packet. A name already in
// use is refused with 0, and only the sender's own machine shows the error.
int ApplyRenamePacket(const uint8_t* p, int sender) {
    if (p[27] != 0) return 1;
    if (sender < 0 || sender >= gNet->connectionCount) return 0;
    Connection& c = gNet->connections[sender];
    char name[24];
    std::memcpy(name, p + 4, sizeof name);
    Race* race = gRace;
    const int human = race ? FindHumanPlayerOfConnection(*race, sender) : -1;
    bool taken = IsNameInUse(name, sender);
    // The race's players are checked as well, since AI drivers have names but no connection of
    // their own. The sender's own slot is skipped, or a change of plate alone would collide with
    // its own name.
    for (int i = 0; race && human >= 0 && i < race->playerCount && !taken; ++i)
        if (i != human && NamesEqualIgnoringColours(race->slots[i].record.name, name, 24)) taken = true;
    if (taken) {
        if (IsOwnLiveSender(sender)) ShowMessageLine(MessageKind::Error, "Can't have the same name as another driver");
        return 0;
    }
    const bool nameChanged = std::memcmp(name, c.name, sizeof name) != 0;
    const bool plateChanged = std::memcmp(p + 28, c.plate, sizeof c.plate) != 0;
    if (nameChanged) {
        // Written before the copy below, because the text needs the connection's old name.
        char line[96];
        if (p[1]) std::snprintf(line, sizeof line, "%s^8 took over from %s", name, c.name);
        else std::snprintf(line, sizeof line, "%s^8 renamed to %s", c.name, name);
        ShowMessageLine(MessageKind::Line, "%s", line);
    }
    if (!nameChanged && !plateChanged) return 0;
    if (human >= 0) {
        PlayerSlot& slot = race->slots[human];
        std::memcpy(slot.record.name, p + 4, PlayerNameSize);
        if (plateChanged && slot.car) std::memcpy(slot.car->numberPlate, p + 28, sizeof slot.car->numberPlate);
    }
    std::memcpy(c.name, name, sizeof c.name);
    std::memcpy(c.plate, p + 28, sizeof c.plate);
    // Sorting goes by name, so it has to wait until the new one is stored.
    SortConnectionsByName();
    gNet->connectionListChanged = true;
    return 0;
}

int ApplyDriverModelPacket(const uint8_t* p, int sender) {
    // The figure is kept twice, in the record and in the car when there is one, and both are
    // changed together. Lists may differ between machines, so an unknown figure is ignored rather
    // than treated as a bad packet.
    PlayerSlot* slot = PacketOwnedPlayer(p, sender);
    // A figure this machine does not have is refused: the record keeps one every machine can draw.
    if (!slot || !IsKnownDriverModel(p[2])) return 0;
    slot->record.driverModel = p[2];
    if (slot->car) {
        // The moves of the old figure go; the car loads the new figure's when it next draws its driver.
        slot->car->driverModelIndex = p[2];
        slot->car->FreeDriverMoves();
    }
    return 0;
}

// The player is found by the sending connection, as the packet carries no player id. A slot that
// has a car refuses the change, and only the sender's own machine says so.
int ApplySwapSidePacket(const uint8_t* p, int sender) {
    Race* race = gRace;
    const int human = race ? FindHumanPlayerOfConnection(*race, sender) : -1;
    if (human < 0) return 0;
    PlayerSlot& slot = race->slots[human];
    if (slot.car) {
        if (IsOwnLiveSender(sender)) ShowMessageLine(MessageKind::Notice, "Can't %s - car is on the track", "swap side");
        return 0;
    }
    // Bit 0 holds the driving side and the other bits stay: 0x22D9 with a zero byte 1 becomes
    // 0x22D8.
    slot.record.flags = uint16_t((slot.record.flags & ~1u) | (p[1] ? 1u : 0u));
    return 0;
}

int ApplyPlayerFlagsPacket(const uint8_t* p, int sender) {
    PlayerSlot* slot = PacketOwnedPlayer(p, sender);
    if (!slot) return 0;
    // The two masks are complements, so the packet reaches only the control bits. A record of
    // 0x0101 and a packet word of 0xFFFF give 0x23D9; bit 0, the driving side, cannot be changed
    // this way.
    slot->record.flags = uint16_t((slot->record.flags & 0xDD27) | (PlayerPacketWord(p + 2) & 0x22D8));
    if (slot->car) slot->car->SetControlFlags(slot->record.flags);
    return 0;
}

int ApplyHornOrFlashPacket(const uint8_t* p, int sender) {
    // The own connection's horn and flash are already heard and seen here.
    if (IsOwnLiveSender(sender) || !gRace) return 0;
    const int human = FindHumanPlayerOfConnection(*gRace, sender);
    if (human < 0 || !gRace->slots[human].car) return 0;
    Car& car = *gRace->slots[human].car;
    // Type 30 is the horn, and values above 5 are cut to 5, so 200 sounds as 5. The other type is
    // the flash, which is just on or off.
    if (p[0] == 30) car.controls[ControlHorn] = uint16_t(p[1] > 5 ? 5 : p[1]);
    else car.controls[ControlSignal] = uint16_t(p[1] ? 1 : 0);
    return 0;
}

// Byte 1 is the connection index of the receiver, so only that machine shows the line. It appears
// once per sending connection, as `noticeShown` blocks repeats, and not in a replay.
int ApplySetupSentPacket(const uint8_t* p, int sender) {
    if (sender < 0 || sender >= gNet->connectionCount || !gRace) return 0;
    Connection& c = gNet->connections[sender];
    if (c.noticeShown || gNet->replayPlayback || p[1] != gNet->ownIndex) return 0;
    const int human = FindHumanPlayerOfConnection(*gRace, sender);
    if (human < 0 || !gRace->slots[human].car) return 0;
    const PlayerSlot& slot = gRace->slots[human];
    const int kind = DriverModelKindOf(slot.record.driverModel);
    ShowLineWithPlayerName(MessageKind::Line,
                 kind == 0 ? "%s^8 sent his setup" : kind == 1 ? "%s^8 sent her setup" : "%s^8 sent setup",
                 slot.record.name);
    c.noticeShown = 1;
    return 0;
}

int ApplySkinPacket(const uint8_t* p, int sender) {
    PlayerSlot* slot = PacketOwnedPlayer(p, sender);
    if (!slot) return 0;
    // Bit 1 is cleared by the arrival of a skin, as bit 0 is by a player info packet.
    slot->updateFlags = uint8_t(slot->updateFlags & ~2);
    slot->record.helmetSkinFlag = PlayerPacketLong(p + 4);
    // A skin name becomes part of a file name: only a plain name is kept.
    std::memset(slot->record.helmetSkin, 0, sizeof slot->record.helmetSkin);
    std::memcpy(slot->record.helmetSkin, p + 8, sizeof slot->record.helmetSkin);
    KeepSafeName(slot->record.helmetSkin, sizeof slot->record.helmetSkin);
    // The car has its own copy of the name, taken after KeepSafeName so that it matches what the
    // record kept.
    if (slot->car) std::memcpy(slot->car->helmetName, slot->record.helmetSkin, sizeof slot->car->helmetName);
    return 0;
}

// Type 0 resets the sender's light state, 1 asks for the car of the connection in byte 2, and 2
// offers the sender's car to it. Both marks hold the id of the driver who would receive the car,
// and the change happens when they are equal. If driver 3 offers to 7, the offer is 7; when 7
// asks, the accept is 7 too and the car changes hands. Either side may go first.
int ApplyTakeOverPacket(const uint8_t* p, int sender) {
    Race* race = gRace;
    if (!race || sender < 0 || sender >= gNet->connectionCount) return 0;
    const int kind = p[1];
    if (kind == 0) {
        const int human = FindHumanPlayerOfConnection(*race, sender);
        if (human >= 0 && race->slots[human].car) race->slots[human].car->ResetLightState();
        return 0;
    }
    if (kind > 2) return 0;
    const int other = FindConnectionIndexById(p[2]);
    // Index 0 is accepted only when the packet really names id 0, so a lookup that finds nothing
    // is not taken for the first connection.
    if (other <= 0 && p[2] != 0) return 0;
    if (other == sender) return 0;
    // The car is the other's when the sender asks for it, and the sender's when it is offered.
    const int carOwner = kind == 1 ? other : sender;
    const int human = FindHumanPlayerOfConnection(*race, carOwner);
    if (human < 0 || !race->slots[human].car) return 0;
    CarPitLaneState& lane = race->slots[human].car->pitLane;
    const uint8_t senderId = gNet->connections[sender].id, otherId = gNet->connections[other].id;
    if (kind == 1) {
        // A later request replaces an earlier one, so only the last driver to ask can match an
        // offer.
        lane.takeOverAccept = senderId;
        if (lane.takeOverAccept != lane.takeOverOffer) {
            if (IsOwnLiveSender(other))
                ShowMessageLine(MessageKind::Notice, "%s^8 wants to take over", gNet->connections[sender].name);
            return 0;
        }
        CompleteCarTakeOver(*race, human, sender, other);
    } else {
        lane.takeOverOffer = otherId;
        if (lane.takeOverOffer != lane.takeOverAccept) {
            if (IsOwnLiveSender(other))
                ShowMessageLine(MessageKind::Notice, "%s^8 wants you to take over", gNet->connections[sender].name);
            return 0;
        }
        CompleteCarTakeOver(*race, human, other, sender);
    }
    return 0;
}

// Player id 0 addresses every car. Slots without a car are passed over, and the text is not kept
// for them.
int ApplyStatusTextPacket(const uint8_t* p, int sender) {
    (void)sender;
    if (p[67] != 0) return 1;
    Race* race = gRace;
    for (int i = 0; race && i < race->playerCount; ++i) {
        PlayerSlot& slot = race->slots[i];
        if ((p[1] == 0 || slot.record.playerId == p[1]) && slot.car)
            std::memcpy(slot.car->hostMessage, p + 4, sizeof slot.car->hostMessage);
    }
    return 0;
}

// Reports are ignored until the start delay has passed. The values are only stored as what the
// owner says, with `received` marking that there is something to read.
int ApplyCarRaceStatePacket(const uint8_t* p, int sender) {
    if (!gRace || !PlayerPacketPastStartDelay(*gRace)) return 0;
    PlayerSlot* slot = PacketOwnedPlayer(p, sender);
    if (!slot || !slot->car) return 0;
    ReportedRaceState& r = slot->reportedState;
    r.state = p[2];
    r.flag = p[3];
    r.lapValue = PlayerPacketWord(p + 6);
    for (int i = 0; i < 3; ++i) r.times[i] = PlayerPacketLong(p + 8 + 4 * i);
    r.received = 1;
    return 0;
}

int ApplyDriverNoticePacket(const uint8_t* p, int sender) {
    (void)sender;
    Race* race = gRace;
    if (!race) return 0;
    const int index = FindPlayerIndexById(*race, p[1]);
    if (index < 0) return 0;
    const PlayerSlot& slot = race->slots[index];
    // Only a local human whose car is off the track gets the announcement here.
    if (slot.record.kind == LocalHuman && !IsCarOnTrack(slot)) AnnounceCarEvent(p[2]);
    return 0;
}

int ApplyClearStatsPacket(const uint8_t* p, int sender) {
    int index = -1;
    PlayerSlot* slot = PacketOwnedPlayer(p, sender, &index);
    if (!slot) return 0;
    // The car block goes (its car name stays): the owner makes it again from what it now knows of the track.
    char carName[sizeof slot->carBlock.carName];
    // The name has to survive: SendPlayerInfo falls back to the selected car when the slot names
    // none, so an AI driver would otherwise change cars.
    std::memcpy(carName, slot->carBlock.carName, sizeof carName);
    slot->carBlock = PlayerCarBlock{};
    std::memcpy(slot->carBlock.carName, carName, sizeof carName);
    // Marks the block as awaited until CopyPlayerSetupBlocks takes a new one. Only a local AI
    // driver's block is sent again from here.
    slot->updateFlags = uint8_t(slot->updateFlags | 1);
    if (slot->record.kind == LocalAI && !gNet->replayPlayback) SendPlayerInfo(*gRace, index);
    return 0;
}

int ApplyContactPacket(const uint8_t* p, int sender) {
    (void)sender;
    // Only the remote-control programs hear of object contacts and car event reports; a contact seen by both
    // machines of the two cars is paired first.
    if (p[0] == 90 && (p[1] & 3)) MergeContactReport(p);
    return 0;
}

int ApplyControlFlagsPacket(const uint8_t* p, int sender) {
    int index = -1;
    if (!PacketOwnedPlayer(p, sender, &index)) return 0;
    // Bit 0 of the sent word asks for the chat line. The tag below is set after the update, so it
    // is built from the merged flags, not the sent ones.
    UpdatePlayerFlags(*gRace, index, PlayerPacketWord(p + 2), (PlayerPacketWord(p + 2) & 1) != 0);
    PlayerSlot& slot = gRace->slots[index];
    const bool human = slot.record.kind == LocalHuman || slot.record.kind == RemoteHuman;
    SetControlMethodTag(sender, human, slot.record.flags);
    return 0;
}
