// The race record: creation, player slots, finders and the running order.
#include "race/race.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/message_sink.h"
#include "net/master_race_reports.h"
#include "net/race_settings.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"

// Holds the race record and the operations on its player slots. Slots 0 to playerCount - 1 are
// always filled without gaps, so a slot index changes when players are removed or reordered, while
// playerId stays with the player. AddPlayer screens a newcomer and AddPlayerSlot fills the slot;
// RemovePlayer closes the gap and corrects ownPlayerIndex and runningOrder, which both hold slot
// indexes. Each slot owns its car and AI driver, and these are released driver first.
Race* gRace = nullptr;

namespace {

// Owns the race; gRace is only a plain pointer to it, so CreateRace and FreeRace change the two
// together.
std::unique_ptr<Race> gRaceStorage;

bool IsHumanKind(int kind) { return kind == LocalHuman || kind == RemoteHuman; }

// Compares two names ignoring colour codes (^ and a digit) and case.
bool SameNameWithoutColours(const char* a, const char* b) {
    // Returns the next visible character in lower case and moves the caller's pointer past it. The
    // loop skips several codes in a row, so "^1^7Bob" equals "bOB". At the end it returns 0
    // without advancing.
    auto next = [](const char*& p) -> int {
        while (p[0] == '^' && p[1] >= '0' && p[1] <= '9') p += 2;
        return *p ? std::tolower(static_cast<unsigned char>(*p++)) : 0;
    };
    for (;;) {
        int ca = next(a), cb = next(b);
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

}  // namespace

Race* CreateRace() {
    FreeRace();
    gRaceStorage = std::make_unique<Race>();
    gRace = gRaceStorage.get();
    ResetRace(*gRace);
    return gRace;
}

// Cars and drivers are destroyed while gRace still points at their race; only then does the
// storage go. Calling it without a race does nothing.
void FreeRace() {
    if (gRace) FreeRacePlayers(*gRace);
    gRaceStorage.reset();
    gRace = nullptr;
}

void ResetRace(Race& race) {
    // Must come before the assignment below, which would replace each slot's car before its AI
    // driver, as the members are declared in that order.
    FreeRacePlayers(race);
    race = Race();
    race.qualifyingMinutes = 0;
    race.setupTimer = SetupTimerStart;
    race.raceLength = 5;
    race.wind = 1;
}

void FreeRacePlayers(Race& race) {
    // Covers all 32 slots, not just the first playerCount. The records stay, apart from the
    // cleared flag bit 0x100.
    for (PlayerSlot& slot : race.slots) {
        slot.record.flags = uint16_t(slot.record.flags & ~0x100);
        slot.ai.reset();
        slot.car.reset();
    }
}

// Puts the per-player counters back for a new run with the same players; cars, records and setups
// stay.
void ResetRaceProgress(Race& race, bool keepResults) {
    for (int i = 0; i < race.playerCount; ++i) {
        PlayerSlot& s = race.slots[i];
        std::memset(s.controlCopy, 0, sizeof s.controlCopy);
        s.controlCopy[0] = 0x8000;
        s.controlCopy[14] = 255;
        s.finished = 0;
        s.reportedLaps = 0;
        s.lastLineTime = 0;
        s.bestLap = -1;
        s.penaltyTime = 0;
        s.pendingPenalty = 0;
        s.pitStops = 0;
    }
    race.hotLapTimingOn = 0;
    race.currentLapValidity = race.nextLapValidity = 0;
    race.runningOrderLength = 0;
    // Hot laps are timed only for a single local human driving alone. Current validity 0 with next
    // validity 1 means the lap under way does not count and the following one starts out valid.
    if (race.hotLapping && !Net().IsMultiplayer() && race.playerCount == 1 && race.slots[0].record.kind == LocalHuman) {
        race.hotLapTimingOn = 1;
        race.nextLapValidity = 1;
    }
    // On a layout with its own start the results survive even when keepResults is false, since a
    // player's better result there replaces the earlier one.
    bool layoutStart = gWorldPtr && gWorldPtr->layoutRoute.definesStart;
    if (!keepResults && !layoutStart) ClearResults(race);
}

void ClearResults(Race& race) {
    race.resultCount = 0;
    race.resultConfirmFrame = 0;
    race.resultsPending = 0;
    race.firstFinishStep = 0;
    // The bits are numbered by result index, so they must go with the table; a leftover bit would
    // mark a new result as already reported.
    race.masterReportedResults = 0;
    std::memset(race.results, 0, sizeof race.results);
}

// One unconfirmed result is enough to set the time: at local frame 5000 confirmation is due at
// 5100. A later call moves it back again; with everything confirmed the old value stays.
void MarkResultsUnconfirmed(Race& race) {
    for (int i = 0; i < race.resultCount; ++i)
        if (!(race.results[i].flags & ResultConfirmed)) {
            race.resultConfirmFrame = Net().LocalFrame() + ResultConfirmDelayFrames;
            return;
        }
}

// Appends a player without checking grid size or duplicates, which is AddPlayer's part. In
// multiplayer a connection's fourth driver is refused, and the message appears only on the machine
// that owns the connection.
int AddPlayerSlot(Race& race, const PlayerRecord& record) {
    if (race.playerCount >= MaxRacePlayers || record.kind > RemoteAI) return -1;
    RaceNet& net = Net();
    int ownId = net.ConnectionId(net.OwnConnectionIndex());
    if (net.IsMultiplayer()) {
        int held = 0;
        for (int i = 0; i < race.playerCount; ++i)
            if (race.slots[i].record.connectionId == record.connectionId) ++held;
        if (held >= MaxLocalDriversPerConnection) {
            if (record.connectionId == ownId) ShowMessageLine(MessageKind::Error, "Maximum 3 local drivers");
            return -1;
        }
    }
    int index = race.playerCount++;
    PlayerSlot& slot = race.slots[index];
    slot = PlayerSlot();
    slot.record = record;
    // Ends the driver's name just before the plate, which starts at byte 24. Name comparisons
    // elsewhere stop at this zero and so leave the plate out.
    slot.record.name[PlayerPlateOffset - 1] = 0;
    slot.record.helmetSkin[15] = 0;
    // The newest slot of this machine's connection becomes the own player, whatever its kind. For
    // other connections the kind is turned round: what is local to the sender is remote here.
    if (record.connectionId == ownId) {
        race.ownPlayerIndex = index;
    } else if (record.kind == LocalAI) {
        slot.record.kind = RemoteAI;
    } else if (record.kind == LocalHuman) {
        slot.record.kind = RemoteHuman;
    }
    return index;
}

// Without a world there is one place. A grid of 40 is cut to the 32 slots.
bool IsRaceFull(const Race& race) {
    int places = 1;
    if (gWorldPtr) places = gWorldPtr->GetMaxGridSize();
    if (places > MaxRacePlayers) places = MaxRacePlayers;
    return race.playerCount >= places;
}

// Only players of the same connection clash: a second human always does, an AI only when another
// AI there has the same name, ignoring case.
bool IsDuplicatePlayer(const Race& race, const PlayerRecord& record) {
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerRecord& r = race.slots[i].record;
        if (r.connectionId != record.connectionId) continue;
        if (IsHumanKind(record.kind) && IsHumanKind(r.kind)) return true;
        if (!IsHumanKind(record.kind) && !IsHumanKind(r.kind) && strncasecmp(r.name, record.name, PlayerNameSize) == 0)
            return true;
    }
    return false;
}

int AddPlayer(Race& race, const PlayerRecord& record) {
    if (IsRaceFull(race) || IsDuplicatePlayer(race, record)) return -1;
    int index = AddPlayerSlot(race, record);
    // Only a successful join restarts the set-up timer; a refused one leaves it running.
    if (index >= 0) race.setupTimer = SetupTimerStart;
    return index;
}

// A bad index changes nothing and returns just the own index's low byte, without the kind.
int RemovePlayer(Race& race, int index) {
    if (index < 0 || index >= race.playerCount) return race.ownPlayerIndex & 0xFF;
    race.slots[index].ai.reset();
    race.slots[index].car.reset();
    for (int i = index; i + 1 < race.playerCount; ++i) race.slots[i] = std::move(race.slots[i + 1]);
    // Moving out of a slot empties its pointers but leaves its plain fields, so the freed last
    // slot is overwritten with a blank one.
    race.slots[race.playerCount - 1] = PlayerSlot();
    --race.playerCount;
    if (race.ownPlayerIndex == index) race.ownPlayerIndex = -1;
    else if (race.ownPlayerIndex > index) --race.ownPlayerIndex;
    // Compacts the running order in place, dropping the removed slot and lowering the indexes
    // above it: removing slot 0 turns 2, 0, 3 into 1, 2.
    int w = 0;
    for (int i = 0; i < race.runningOrderLength; ++i) {
        int e = race.runningOrder[i];
        if (e == index) continue;
        race.runningOrder[w++] = uint8_t(e > index ? e - 1 : e);
    }
    race.runningOrderLength = uint8_t(w);
    if (race.playerCount == 0) race.ownPlayerIndex = -1;
    int own = race.ownPlayerIndex;
    int kind = own >= 0 ? race.slots[own].record.kind : 0;
    // Own slot 2 of kind 1 gives 0x102. No own player gives 0xFF with kind 0, which equals
    // LocalHuman, so test the low byte first.
    return (own & 0xFF) | (kind << 8);
}

void RemoveAllPlayers(Race& race) {
    while (race.playerCount > 0) RemovePlayer(race, race.playerCount - 1);
    ReportRaceCleared();
}

int FindLocalPlayer(const Race& race) {
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].record.kind == LocalHuman) return i;
    return -1;
}

int FindPlayerIndexById(const Race& race, int id) {
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].record.playerId == id) return i;
    return -1;
}

// The pointer refers to a place in the slot array: after a removal or reorder another player may
// be behind it.
PlayerSlot* FindPlayerById(Race& race, int id) {
    int i = FindPlayerIndexById(race, id);
    return i < 0 ? nullptr : &race.slots[i];
}

int FindSlotByName(const Race& race, const char* name) {
    for (int i = 0; i < race.playerCount; ++i)
        if (strncasecmp(race.slots[i].record.name, name, PlayerNameSize) == 0) return i;
    return -1;
}

int FindSlotOfCar(const Race& race, const Car* car) {
    // Without this test a null car would match the first slot that has no car.
    if (!car) return -1;
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].car.get() == car) return i;
    return -1;
}

bool HasLocalHuman(const Race& race) { return FindLocalPlayer(race) >= 0; }

// Stricter than FindSlotByName, where colour codes count: "^1Bob" is taken once "bob" is present.
bool IsPlayerNameTaken(const Race& race, const char* name) {
    for (int i = 0; i < race.playerCount; ++i)
        if (SameNameWithoutColours(race.slots[i].record.name, name)) return true;
    return false;
}

// Swaps whole slots, cars included, until place i holds ids[i]. Ids 5, 7, 9 asked to become 9, 5,
// 7 go through 9, 7, 5. An unknown id leaves its place as it is.
void ReorderPlayers(Race& race, int count, const uint8_t* ids) {
    if (count < 1 || count > MaxRacePlayers) return;
    for (int i = 0; i < count && i < race.playerCount; ++i) {
        int j = FindPlayerIndexById(race, ids[i]);
        if (j < 0 || j == i) continue;
        std::swap(race.slots[i], race.slots[j]);
        if (race.ownPlayerIndex == i) race.ownPlayerIndex = j;
        else if (race.ownPlayerIndex == j) race.ownPlayerIndex = i;
    }
}

// With several local humans the last one becomes the own player, whereas FindLocalPlayer returns
// the first.
int ResetOwnPlayerIndex(Race& race) {
    race.setupTimer = 0;
    race.ownPlayerIndex = -1;
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].record.kind == LocalHuman) race.ownPlayerIndex = i;
    return race.playerCount;
}

void KeepStartGrid(Race& race) {
    race.startGridCount = race.playerCount;
    for (int i = 0; i < race.playerCount; ++i)
        race.startGrid[i] = {race.slots[i].record, race.slots[i].carBlock};
}

void RestoreStartGrid(Race& race) {
    const int count = std::clamp(race.startGridCount, 0, MaxRacePlayers);
    // Cleared at once, so a kept grid is given back only one time.
    race.startGridCount = 0;
    uint8_t order[MaxRacePlayers];
    int listed = 0;
    bool added = false;
    for (int i = 0; i < count; ++i) {
        const Race::GridEntry& e = race.startGrid[i];
        if (FindPlayerIndexById(race, e.record.playerId) < 0) {
            const int slot = AddPlayerSlot(race, e.record);
            // A refused player is left out of the order, and those behind move up.
            if (slot < 0) continue;
            race.slots[slot].carBlock = e.carBlock;
            added = true;
        }
        order[listed++] = e.record.playerId;
    }
    // With nobody missing, the present order, running order and own index stay untouched.
    // Otherwise, for a grid of 1, 2, 3 that lost 2, the slots go from 1, 3 to 1, 3, 2 and then to
    // 1, 2, 3.
    if (!added) return;
    ReorderPlayers(race, listed, order);
    // Its entries are slot indexes, which the swaps have made stale.
    race.runningOrderLength = 0;
    ResetOwnPlayerIndex(race);
}

void ClearBestHotLap(Race& race) {
    race.bestHotLapNumber = 0;
    race.bestHotLapSplits = 0;
    std::memset(race.bestHotLapSplitTimes, 0, sizeof race.bestHotLapSplitTimes);
}

int AllocatePlayerId(const Race& race) {
    for (int id = 1; id < 256; ++id)
        if (FindPlayerIndexById(race, id) < 0) return id;
    return 0;
}

bool IsRaceSessionOn() { return IsRaceSessionFor(gRace != nullptr, gGame.sessionPhase, gRace ? gRace->raceLength : 0); }

int RaceLapCount() { return gRace ? DecodeRaceLaps(gRace->raceLength) : 0; }

bool RaceCompletedBy(int laps, uint32_t raceTime, int slot) {
    if (!gRace) return false;
    bool otherRacing = false;
    // Looks for another car that is unfinished though it has at least as many laps. A negative
    // slot skips the search, so no car is waited for.
    for (int i = 0; slot >= 0 && i < gRace->playerCount && !otherRacing; ++i) {
        const PlayerSlot& s = gRace->slots[i];
        otherRacing = i != slot && s.car && !s.finished && s.reportedLaps >= laps;
    }
    return CompletesRace(gRace->raceLength, laps, raceTime, otherRacing);
}

void UpdateAIDrivers(Race& race, const Car* focus) {
    for (int i = 0; i < race.playerCount; ++i) {
        PlayerSlot& s = race.slots[i];
        if (!s.ai || !s.car) continue;
        // A button pressed last step is released even while the car settles and its driver waits.
        s.car->controls[ControlIgnition] = 0;
        // The driver takes no step until its car has settled.
        if (s.car->settleCounter < CarSettleSteps) continue;
        s.ai->Step(*s.car, focus && s.car.get() == focus);
    }
}
