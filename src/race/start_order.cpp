// The start order: built from the last results or drawn at random, sent by the host, applied at the restart.
#include "race/start_order.h"

#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "net/race_settings.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"

namespace {

// Builds a list of player ids, carries it as a packet or as the pending order, and turns it into
// grid positions. AppendId, which relies on this search, keeps a list free of duplicates, so
// callers can add preferred ids first and then all players without checking. SendStartOrder begins
// by clearing the pending order and then either stores a new one or queues a packet.
// ApplyPendingStartOrder later uses the stored order once.
bool OrderHasId(const StartOrder& order, uint8_t id) {
    for (int i = 0; i < order.count; ++i)
        if (order.ids[i] == id) return true;
    return false;
}

void AppendId(StartOrder& order, uint8_t id) {
    if (order.count < MaxStartOrder && !OrderHasId(order, id)) order.ids[order.count++] = id;
}

void AddAllPlayerIds(const Race& race, StartOrder& order) {
    for (int i = 0; i < race.playerCount && i < MaxRacePlayers; ++i) AppendId(order, race.slots[i].record.playerId);
}

void QueueStartOrderPacket(const StartOrder& order) {
    // The initialiser zeroes the unused id bytes. The count must not exceed 32, as 4 + 32 fills
    // the packet.
    uint8_t packet[StartOrderPacketSize] = {15, uint8_t(order.count), 0, 0};
    std::memcpy(packet + 4, order.ids, size_t(order.count));
    Net().QueueGamePacket(packet, StartOrderPacketSize);
}

}  // namespace

int StartOrderModeFor(bool qualifyingResults, bool qualifyingEnabled, int configured) {
    if (qualifyingResults && qualifyingEnabled) return StartFinish;
    // A configured value outside the four modes, such as 7, falls back to the fixed order.
    return configured >= StartFixed && configured <= StartRandom ? configured : StartFixed;
}

StartOrder BuildStartOrder(const Race& race, int mode, Random16& counter) {
    StartOrder order;
    const int players = race.playerCount < MaxRacePlayers ? race.playerCount : MaxRacePlayers;
    if (players <= 0 || mode == StartFixed) return order;
    // Each draw may hit a player already listed, which AppendId ignores, so the loop ends only
    // when every slot has an id of its own. A drawn value of 5001 with 4 players gives 5001 / 256
    // = 19, and 19 mod 4 picks slot 3.
    if (mode == StartRandom) {
        while (order.count < players) AppendId(order, race.slots[(counter.Next() / 256) % players].record.playerId);
        return order;
    }
    for (int r = 0; r < race.resultCount && r < MaxRacePlayers; ++r)
        for (int i = 0; i < players; ++i)
            if (std::strncmp(race.slots[i].record.name, race.results[r].playerName, PlayerNameSize) == 0) {
                AppendId(order, race.slots[i].record.playerId);
                break;
            }
    // Players without a result go last. With slots 7, 8, 9 and results 9, 7 the order becomes 9,
    // 7, 8; reversed it is 8, 7, 9, so the player without a result then starts first.
    AddAllPlayerIds(race, order);
    if (mode == StartReverse)
        for (int a = 0, b = order.count - 1; a < b; ++a, --b) std::swap(order.ids[a], order.ids[b]);
    return order;
}

void SetPlayerOrder(Race& race, const StartOrder& order) {
    const int players = race.playerCount < MaxRacePlayers ? race.playerCount : MaxRacePlayers;
    if (order.count < 1 || order.count > MaxStartOrder) return;
    // Advances only when a listed id is found, so ids of absent players leave no hole. Order 9, 5,
    // 7 over slots 7, 8, 9 gives 9 position 0, 7 position 1 and 8 position 2.
    int next = 0;
    for (int k = 0; k < order.count; ++k)
        for (int i = 0; i < players; ++i)
            if (race.slots[i].record.playerId == order.ids[k]) {
                race.slots[i].record.gridPosition = uint8_t(next++);
                break;
            }
    for (int i = 0; i < players; ++i)
        if (!OrderHasId(order, race.slots[i].record.playerId)) race.slots[i].record.gridPosition = uint8_t(next++);
}

void SendStartOrder(bool qualifyingResults) {
    Race* race = gRace;
    gGame.pendingStartOrder = StartOrder{};
    if (!race || race->playerCount < 2) return;
    const int mode = StartOrderModeFor(qualifyingResults, IsQualifyingEnabled(), gConfig.raceStart);
    const StartOrder order = BuildStartOrder(*race, mode, gGeneralRandom);
    // With two or more players only the fixed mode gives an empty order, and then the grid is left
    // as it stands.
    if (order.count == 0) return;
    if (!Net().IsMultiplayer()) {
        gGame.pendingStartOrder = order;
        return;
    }
    QueueStartOrderPacket(order);
}

bool QueueRequestedStartOrder(const Race& race, const uint8_t* ids, int count) {
    if (!ids || count < 1 || count > MaxStartOrder) return false;
    StartOrder order;
    for (int k = 0; k < count; ++k)
        if (FindPlayerIndexById(race, ids[k]) >= 0) AppendId(order, ids[k]);
    AddAllPlayerIds(race, order);
    // Reached with an empty order only when the race has no players.
    if (order.count == 0) return false;
    QueueStartOrderPacket(order);
    return true;
}

void ApplyPendingStartOrder(Race& race) {
    StartOrder& pending = gGame.pendingStartOrder;
    if (pending.count > 0) SetPlayerOrder(race, pending);
    pending = StartOrder{};
}
