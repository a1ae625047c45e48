// Position records received (see position_packets.h).
#include "race/position_packets.h"

#include <cstring>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_sockets.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/udp_link.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/remote_car.h"

namespace {
constexpr uint32_t FirstPositionStep = 100;  // positions are taken once the race has run this many steps
}

// Nothing moves here: the newest record is left in the slot with a flag for later use, and
// replaces one still waiting. Returns 1 only when it was taken. Byte 2 of the record is the player
// id. A `connectionFilter` above 0 also demands that this connection owns the player; 0 lets any
// through.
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
    // The signed difference survives a wrap of the frame counter. After frame 500, records for 498
    // and 500 are dropped and 501 is taken. A pending step of 0 means none has come yet.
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
    // A message holds one to three whole records; any other length is dropped entirely.
    if (length != PositionRecordSize && length != 2 * PositionRecordSize && length != 3 * PositionRecordSize) return;
    const NetState& n = *gNet;
    for (int at = 0; at < length; at += PositionRecordSize) {
        const uint8_t* r = records + at;
        const uint16_t stamp = uint16_t(r[0] | r[1] << 8);
        // The stamp is only the low 16 bits of the time, so the full time is rebuilt from the
        // distance to the local clock. With a net time of 70000 and a stamp of 4460 the distance
        // is 4, giving 69996. A sender slightly ahead gives a negative distance, and stamp 4470
        // becomes 70006.
        const int16_t behind = int16_t(uint16_t(n.netTime - stamp));
        if (behind >= PositionRecordMaxAge) continue;
        ApplyPosPacket(r, n.netTime - uint32_t(int32_t(behind)) - n.raceTimeBase, 0, "TCP");
    }
}

namespace {

// Reports waiting for the other machine's view of the same contact, in order of arrival.
struct ContactReportStore {
    uint8_t reports[MaxContactReports][ContactReportSize] = {};
    int count = 0;
};
ContactReportStore gContactReports;

uint32_t ContactReportTime(const uint8_t* r) { return uint32_t(r[4]) | uint32_t(r[5]) << 8 | uint32_t(r[6]) << 16 | uint32_t(r[7]) << 24; }
// Only the low 12 bits are the speed: bytes 0x34 0xF2 give 0x234.
int ContactClosingSpeed(const uint8_t* r) { return (r[2] | r[3] << 8) & 0xFFF; }
int ContactDifference(int a, int b) { return a > b ? a - b : b - a; }
// Report times are the race clock modulo 2^32 from a peer: their distance is taken on the wrapped clock (a
// difference of the plain ints overflowed).
uint32_t ContactTimeDistance(uint32_t a, uint32_t b) {
    // The shorter way round the clock: 5 and 0xFFFFFFFB are 10 apart in either order.
    const uint32_t d = a - b;
    return d > 0x80000000u ? 0u - d : d;
}

void RemoveContactReport(int index) {
    // The later reports move down one place, so the order of arrival is kept.
    for (int i = index; i + 1 < gContactReports.count; ++i) std::memcpy(gContactReports.reports[i], gContactReports.reports[i + 1], ContactReportSize);
    --gContactReports.count;
}

void AddContactReport(const uint8_t* report) {
    // A full store gives up its oldest report to make room.
    if (gContactReports.count == MaxContactReports) RemoveContactReport(0);
    std::memcpy(gContactReports.reports[gContactReports.count++], report, ContactReportSize);
}

void PutContact16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The cast brings back the sign: bytes 0xFE 0xFF give -2.
int ContactSigned16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

// Looks for a waiting report of the same two cars, named by bytes 8 and 24 at the head of each
// 16-byte car block. When the views agree they become one report and the result is true; `merged`
// may be null. With no candidate the report is stored to wait.
bool MergeContactReport(const uint8_t* report, uint8_t merged[ContactReportSize]) {
    if (!report) return false;
    const uint32_t time = ContactReportTime(report);
    for (int i = 0; i < gContactReports.count;) {
        uint8_t stored[ContactReportSize];
        // A copy, because RemoveContactReport shifts the array over this place.
        std::memcpy(stored, gContactReports.reports[i], ContactReportSize);
        // Reports over 100 time units older are dropped. The index stays put, as the next report
        // has moved into this place.
        if (int32_t(time - ContactReportTime(stored)) > 100) {
            RemoveContactReport(i);
            continue;
        }
        if (stored[8] != report[8] || stored[24] != report[24]) {
            ++i;
            continue;
        }
        RemoveContactReport(i);
        const bool otherSide = (stored[1] & 3) != (report[1] & 3);
        // Two views count as one contact when they are at most 25 time units apart, the closing
        // speeds differ by less than 50, and byte 7 of each car block by less than 5.
        const bool close = ContactTimeDistance(time, ContactReportTime(stored)) <= 25 &&
                           ContactDifference(ContactClosingSpeed(stored), ContactClosingSpeed(report)) < 50 &&
                           ContactDifference(stored[8 + 7], report[8 + 7]) < 5 && ContactDifference(stored[24 + 7], report[24 + 7]) < 5;
        if (!otherSide || !close) return false;
        uint8_t out[ContactReportSize] = {90, 0};
        PutContact16(out + 2, (ContactClosingSpeed(stored) + ContactClosingSpeed(report)) / 2);
        // Added in 64 bits so the carry is not lost: 3000000000 and 3000000010 give 3000000005.
        const uint32_t average = uint32_t((uint64_t(time) + ContactReportTime(stored)) / 2);
        for (int b = 0; b < 4; ++b) out[4 + b] = uint8_t(average >> (8 * b));
        // Each machine describes its own car best: the first block from the report of the side that drives it.
        const uint8_t* first = (report[1] & 2) ? stored : report;
        const uint8_t* second = (report[1] & 2) ? report : stored;
        std::memcpy(out + 8, first + 8, 16);
        std::memcpy(out + 24, second + 24, 16);
        // Two signed values per car, at offsets 12 and 14 of its block, are averaged over both
        // views. The other bytes stay as the car's own machine sent them.
        for (int block = 8; block <= 24; block += 16)
            for (int at = block + 12; at <= block + 14; at += 2)
                PutContact16(out + at, (ContactSigned16(stored + at) + ContactSigned16(report + at)) / 2);
        if (merged) std::memcpy(merged, out, ContactReportSize);
        return true;
    }
    AddContactReport(report);
    return false;
}

int WaitingContactReports() { return gContactReports.count; }
void ClearContactReports() { gContactReports = ContactReportStore{}; }

void SendCarPositions() {
    Race* race = gRace;
    NetState* n = gNet;
    if (!race || !n || !n->multiplayerMode || n->replayPlayback || gGame.gameState != GameLive ||
        race->step < PositionStartStep)
        return;
    int pps = n->settings.packetsPerSecond;
    // The lower limit also keeps the division below from meeting zero. A rate of 12 gives 8 steps
    // between records, and 3 gives 33.
    pps = pps < 3 ? 3 : pps > 12 ? 12 : pps;
    const uint32_t base = uint32_t(100 / pps);
    const int own = n->ownIndex;
    if (own < 0 || own >= n->connectionCount) return;
    const uint8_t ownId = n->connections[own].id;
    for (int i = 0; i < race->playerCount; ++i) {
        PlayerSlot& slot = race->slots[i];
        // Ownership goes by connection, so AI cars driven from this machine are sent as well.
        if (!slot.car || slot.record.connectionId != ownId) continue;
        uint8_t record[PositionRecordSize];
        WriteRemoteCarRecord(*slot.car, slot.record.playerId, uint16_t(n->netTime), record);
        CarPitLaneState& lane = slot.car->pitLane;
        // When bytes 8 to 10 differ from those last sent, the budget is dropped and the car need
        // only wait the base time.
        if (std::memcmp(record + 8, slot.positionSentBits, 3) != 0) lane.sendBudget = 0;
        // A full budget of 32768 means 128 steps, the longest wait. As the budget shrinks the wait
        // does too, but not below `base`.
        uint32_t wait = uint32_t(lane.sendBudget > 0 ? lane.sendBudget : 0) / 256;
        if (wait < base) wait = base;
        // A sent step of 0 means nothing was sent yet, so the first record goes at once.
        if (slot.positionSentStep != 0 && race->step < slot.positionSentStep + wait) continue;
        if (n->hostFlag) {
            const int ready = CountReadyClients();
            for (int c = 0; c < ready; ++c) {
                const NetClient& client = n->clients[c];
                if (!client.active || client.socket < 0 || client.connectionIndex == 0 ||
                    client.connectionIndex >= n->connectionCount)
                    continue;
                // By the transport the guest asked for; a guest without a UDP path gets them by stream message.
                if (client.positionTransport == 0 && client.udpAddress.port != 0)
                    SendClientDatagram(c, c, record, PositionRecordSize);
                else if (client.positionTransport <= 1)
                    SendPositionsByTcp(c, record, PositionRecordSize);
            }
        } else {
            SendGuestDatagram(record, PositionRecordSize);
        }
        // Remembered only after a send; a car that was skipped above keeps its old values to be
        // measured against.
        slot.positionSentStep = race->step;
        std::memcpy(slot.positionSentBits, record + 8, 3);
        // The wait runs down as the driver's inputs change (the car step measures them against these).
        lane.sendBudget = 32768;
        lane.controlChangeSum = 0;
        lane.lastSentSteer = slot.car->controls[ControlSteer];
        // Throttle and brake are kept as their high bytes, so 65535 is stored as 255.
        lane.lastSentThrottle = uint8_t(slot.car->controls[ControlThrottle] / 256);
        lane.lastSentBrake = uint8_t(slot.car->controls[ControlBrake] / 256);
        // ApplyPosPacket does not take records for cars driven here, so a recording gets them at
        // this point.
        if (IsMprRecording()) AddToPosStash(race->step, own, record);
    }
}
