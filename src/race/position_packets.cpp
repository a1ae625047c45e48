// Position records received (see position_packets.h).
#include "race/position_packets.h"

#include <cstring>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"

namespace {
constexpr uint32_t FirstPositionStep = 100;  // positions are taken once the race has run this many steps
}

int ApplyPosPacket(const uint8_t* record, uint32_t frame, int connectionFilter, const char* tag) {
    Race* race = gRace;
    if (!record || !race || !gNet || gGame.gameState != GameLive || race->step < FirstPositionStep) return 0;
    const int index = FindPlayerIndexById(*race, record[2]);
    if (index < 0) return 0;
    PlayerSlot& slot = race->slots[index];
    const int owner = FindConnectionIndexById(slot.record.connectionId);
    if (connectionFilter > 0 && owner != connectionFilter) return 0;
    // A guest drives its own cars; a replay drives every car from its records.
    if (!gNet->hostFlag && !gNet->replayPlayback && owner == gNet->ownIndex) return 0;
    if (slot.pendingPositionStep != 0 && int32_t(frame - slot.pendingPositionStep) <= 0) return 0;
    if (!slot.car) return 0;
    if (!slot.car->isRemote) {
        ShowMessageLine(MessageKind::Line, "%s : PosPacket for non-remote car", tag ? tag : "");
        return 0;
    }
    std::memcpy(slot.pendingRemote, record, PositionRecordSize);
    slot.pendingPositionStep = frame;
    slot.pendingPositionFlag = 1;
    if (IsMprRecording()) AddToPosStash(frame, owner, record);
    return 1;
}

void ReceivePositionMessage(const uint8_t* records, int length) {
    if (!records || !gNet) return;
    if (length != PositionRecordSize && length != 2 * PositionRecordSize && length != 3 * PositionRecordSize) return;
    const NetState& n = *gNet;
    for (int at = 0; at < length; at += PositionRecordSize) {
        const uint8_t* r = records + at;
        const uint16_t stamp = uint16_t(r[0] | r[1] << 8);
        const int16_t behind = int16_t(uint16_t(n.netTime - stamp));
        if (behind >= PositionRecordMaxAge) continue;
        ApplyPosPacket(r, n.netTime - uint32_t(int32_t(behind)) - n.raceTimeBase, 0, "TCP");
    }
}
