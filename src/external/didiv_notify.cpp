// DiDiv notifications built from the race and the session, the periodic car packets and the race events.
#include "external/didiv_notify.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_loop.h"
#include "core/text_utils.h"
#include "external/didiv.h"
#include "external/didiv_buttons.h"
#include "external/external_services.h"
#include "net/race_settings.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/sound_services.h"
#include "scene/editor_view.h"
#include "scene/race_views.h"
#include "world/track_path.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

// Turns the state of the race and the session into packets for the connected programs. The
// DiDivSend functions each fill one kind of packet, with the caller's reqI for a reply and 0 for a
// notification. DiDivAfterSteps produces the race events: it compares the race with what gObserver
// remembers, sends the start, departures, laps and results that are new, and then the periodic
// position packets of each slot. The observer must be updated after each comparison, or the same
// event would be told again.
constexpr int CarsPerPacket = 8;
// A full packet is 4 + 8 * 28 = 228 bytes.
constexpr int CarRecordSize = 28;

// A result as it was told to the programs: who, and the figures a result writer changes.
struct ToldResult {
    uint8_t playerId = 0;
    uint16_t laps = 0;
    uint32_t totalTime = 0;
    uint32_t bestLap = 0;
    // All four figures count, so a result whose time is changed later no longer equals what was
    // told and is sent again.
    bool operator==(const ToldResult&) const = default;
};

ToldResult TellingOf(const RaceResult& r) { return {r.playerId, r.laps, r.totalTime, r.bestLap}; }

// What the race looked like at the last look, to tell what happened since.
struct RaceObserver {
    // Used with startFrame to recognise the race, since a restarted race can keep the same
    // address.
    const Race* race = nullptr;
    uint32_t startFrame = 0;
    bool started = false;
    // The step at the last look; it shows a race that went back in time and which intervals have
    // passed.
    uint32_t lastStep = 0;
    // The results as they stood: a result is new when it is not among them, wherever the classification put it
    // (a finish reported late with a better time goes in front of results already told).
    ToldResult told[MaxRacePlayers] = {};
    int toldCount = 0;
    // Ids by slot at the last look, needed to name a player whose slot is already gone.
    uint8_t playerIds[MaxRacePlayers] = {};
    int playerCount = 0;
    uint16_t laps[MaxRacePlayers] = {};
};
RaceObserver gObserver;

// Replaces the whole list, so it must run after the new results have been picked out.
void NoteToldResults(RaceObserver& o, const Race& race) {
    o.toldCount = std::min<int>(race.resultCount, MaxRacePlayers);
    for (int i = 0; i < o.toldCount; ++i) o.told[i] = TellingOf(race.results[i]);
}

// 65536ths of a turn from radians.
uint16_t TurnWord(double radians) { return uint16_t(int32_t(std::lround(radians * 32768.0 / PiDouble))); }

// Counts from 1; 0 means the slot is not in the running order.
int RacePosition(const Race& race, int slot) {
    for (int i = 0; i < race.runningOrderLength && i < MaxRacePlayers; ++i)
        if (race.runningOrder[i] == slot) return i + 1;
    return 0;
}

// A car without a node, or no car, gives 0 rather than a negative number that would wrap in an
// unsigned field.
int CarPathNode(const Car* car) { return car && car->follower.node > 0 ? car->follower.node : 0; }

// Bit 2 stands for an AI and bit 4 for a remote player, so a remote AI has both, 6, and a local
// human has neither.
int PlayerKindFlags(const PlayerRecord& r) {
    switch (r.kind) {
        case RemoteHuman: return 4;
        case LocalAI: return 2;
        case RemoteAI: return 6;
        default: return 0;
    }
}

// Writes exactly 6 bytes, the last one zero, so at most five characters of the code are kept.
void TrackCode(uint8_t* out) {
    char code[8] = {};
    GetCurrentTrackCode(code, sizeof code);
    std::memcpy(out, code, 6);
    out[5] = 0;
}

// The condition for the periodic packets: a race with players, a session phase other than 0 and a
// loaded world.
bool RaceWithPlayers() { return gRace && gRace->playerCount > 0 && gGame.sessionPhase != 0 && gWorldPtr; }

void SendToEach(const uint8_t* packet, bool preferUdp) {
    // A reply goes to the current slot; a notification to all.
    DiDivSend(packet, preferUdp);
}

}  // namespace

// Only fills the packet; sending is left to the caller. Fields whose source is absent, such as
// those of the race when there is none, stay as DiDivFillHeader left them.
void BuildStatePacket(uint8_t p[28]) {
    DiDivFillHeader(p, 28, IsSta, 0);
    PutF32(p + 4, gMainLoop.speedFactor);
    int flags = 0;
    if (gGame.gameState == GameLive) flags |= 0x1;
    if (gGame.gameState == GameSprReplay) flags |= 0x2;
    if (gGame.paused) flags |= 0x4;
    if (gSession && gSession->editorOpen) {
        flags |= 0x8;
        if (gEditorView.state == 2) flags |= 0x20;  // its camera follows a car
    }
    // Playing back a multiplayer replay does not count as being in multiplayer.
    if (Net().IsMultiplayer() && !Net().IsMprPlayback()) flags |= 0x200;
    if (!Sound().SoundOn()) flags |= 0x1000;
    if (GetCameraFlags()) flags |= 0x2000;  // a program drives the free camera
    if (gButtonStore.flags & ButtonsExist) flags |= 0x4000;
    // The callback is optional; without it these three bits stay clear.
    if (gExternalServices.stateFlag) {
        if (gExternalServices.stateFlag(64)) flags |= 0x40;
        if (gExternalServices.stateFlag(128)) flags |= 0x80;
        if (!gGame.dedicatedHost && gExternalServices.stateFlag(1024)) flags |= 0x400;
    }
    PutU16(p + 8, uint32_t(flags));
    p[10] = uint8_t(gGame.viewType);
    // The viewed car is known only by pointer, so its player is found by comparing it with the car
    // of each slot.
    if (gSession && gSession->viewedCar && gRace) {
        for (int i = 0; i < gRace->playerCount; ++i)
            if (gRace->slots[i].car.get() == gSession->viewedCar) p[11] = gRace->slots[i].record.playerId;
    }
    if (gRace) {
        p[12] = uint8_t(gRace->playerCount);
        p[14] = gRace->resultCount;
        p[16] = gRace->qualifyingMinutes;
        p[17] = gRace->raceLength;
        p[26] = uint8_t(gRace->conditions);
        p[27] = gRace->wind;
    }
    p[13] = uint8_t(Net().ConnectionCount());
    p[15] = uint8_t(gGame.sessionPhase);
    TrackCode(p + 20);
}

void DiDivSendLayoutInfo(int reqI) {
    uint8_t p[40];
    DiDivFillHeader(p, 40, IsAxi, reqI);
    if (const World* w = gWorldPtr) {
        const int points = w->layout.route.count;
        p[4] = w->layoutRoute.active ? 1 : 0;
        // One fewer than the route's points, but not below zero: 5 points give 4, and none give 0.
        p[5] = uint8_t(points > 0 ? points - 1 : 0);
        PutU16(p + 6, uint32_t(std::clamp(w->layoutObjectCount, 0, 65535)));
        // The layout's name is sent only while it has objects and came from a named file.
        if (w->layoutObjectCount > 0 && gLayoutFile.named)
            std::strncpy(reinterpret_cast<char*>(p + 8), gLayoutFile.name.c_str(), 31);
    }
    DiDivSend(p, false);
}

// A packet of just the header and its subtype, for events that carry no value.
void DiDivSendTiny(int subType, int reqI) {
    uint8_t p[4];
    DiDivFillHeader(p, 4, IsTiny, reqI);
    p[3] = uint8_t(subType);
    DiDivSend(p, false);
}

void DiDivSendSmall(int subType, uint32_t value, int reqI) {
    uint8_t p[8];
    DiDivFillHeader(p, 8, IsSmall, reqI);
    p[3] = uint8_t(subType);
    PutU32(p + 4, value);
    DiDivSend(p, false);
}

void DiDivSendRaceStart(int reqI) {
    uint8_t p[28];
    DiDivFillHeader(p, 28, IsRst, reqI);
    if (gRace) {
        // Only one of the two lengths is filled, so the program can tell a race from qualifying by
        // which byte is set.
        if (gGame.sessionPhase == 1)
            p[4] = gRace->raceLength;
        else
            p[5] = gRace->qualifyingMinutes;
        p[6] = uint8_t(gRace->playerCount);
        p[14] = uint8_t(gRace->conditions);
        p[15] = gRace->wind;
    }
    // The code takes bytes 8 to 13 and so leaves the conditions and wind in 14 and 15 intact.
    TrackCode(p + 8);
    PutU16(p + 16, Net().HostOptions() & 0xFFFF);
    const TrackPath* path = gWorldPtr ? gWorldPtr->racePath : nullptr;
    int points = 0;
    // Without a finish node the path gives no timing, and the node fields are not filled.
    if (path && path->finishNode >= 0) {
        points = 1;
        for (int32_t split : path->splitNodes)
            if (split >= 0) ++points;
        PutU16(p + 18, uint32_t(path->nodes.size()));
        PutU16(p + 20, uint32_t(path->finishNode));
        // Each split has its own place, so a missing one leaves its field unfilled and does not
        // move the others.
        for (int i = 0; i < 3; ++i)
            if (path->splitNodes[i] >= 0) PutU16(p + 22 + 2 * i, uint32_t(path->splitNodes[i]));
    }
    // A finish with two splits is 3 points and gives 0x40 + 2 = 66; no timing gives 192.
    p[7] = uint8_t(points ? 0x40 + points - 1 : 192);
    DiDivSend(p, false);
}

// An index outside the players sends nothing, so callers may pass one without checking it first.
void DiDivSendNewPlayer(int slotIndex, int reqI) {
    if (!gRace || slotIndex < 0 || slotIndex >= gRace->playerCount) return;
    const PlayerSlot& s = gRace->slots[slotIndex];
    if (Net().ConnectionIndexById(s.record.connectionId) < 0) return;  // its connection is not known here
    uint8_t p[76];
    DiDivFillHeader(p, 76, IsNpl, reqI);
    p[3] = s.record.playerId;
    p[4] = s.record.connectionId;
    p[5] = uint8_t(PlayerKindFlags(s.record));
    PutU16(p + 6, s.record.flags);
    std::memcpy(p + 8, s.record.name, 31);
    // The code comes from the live car when there is one, otherwise from the block the player
    // joined with.
    std::memcpy(p + 40, s.car ? s.car->code : s.carBlock.carName, 3);
    std::memcpy(p + 44, s.carBlock.colours.name, 15);  // the skin
    p[64] = s.car ? s.car->addedMass : 0;
    p[65] = s.car ? s.car->intakeRestriction : 0;
    p[66] = s.record.driverModel;
    p[73] = uint8_t(gRace->playerCount);
    DiDivSend(p, false);
}

// The index is the place in the result table and is sent as it is, counting from 0, with the size
// of the table beside it.
void DiDivSendResult(int index, int reqI) {
    if (!gRace || index < 0 || index >= gRace->resultCount) return;
    const RaceResult& r = gRace->results[index];
    uint8_t p[84];
    DiDivFillHeader(p, 84, IsRes, reqI);
    p[3] = r.playerId;
    std::memcpy(p + 4, r.userName, 23);
    std::memcpy(p + 28, r.playerName, 31);
    std::memcpy(p + 60, r.carCode, 4);
    // Times are kept in units ten times as large as those of the packet: 6543 is sent as 65430.
    PutU32(p + 64, r.totalTime * 10u);
    PutU32(p + 68, r.bestLap * 10u);
    p[73] = r.pitStops;
    p[74] = r.flags;
    PutU16(p + 76, r.laps);
    PutU16(p + 78, r.playerFlags);
    p[80] = uint8_t(index);
    p[81] = gRace->resultCount;
    PutU16(p + 82, r.penaltySeconds);
    DiDivSend(p, false);
}

// The players in grid order: a start order places the cars by their grid positions, the slots stay.
void DiDivSendOrder(int reqI) {
    uint8_t p[36];
    DiDivFillHeader(p, 36, IsReo, reqI);
    if (gRace) {
        const int n = std::min<int>(gRace->playerCount, MaxRacePlayers);
        int order[MaxRacePlayers];
        for (int i = 0; i < n; ++i) order[i] = i;
        // Sorts slot numbers, not players: grid positions 3, 1, 2 give the order 1, 2, 0. The sort
        // is stable, so slots with equal positions keep their own order.
        std::stable_sort(order, order + n, [](int a, int b) {
            return gRace->slots[a].record.gridPosition < gRace->slots[b].record.gridPosition;
        });
        p[3] = uint8_t(n);
        for (int i = 0; i < n; ++i) p[4 + i] = gRace->slots[order[i]].record.playerId;
    }
    DiDivSend(p, false);
}

// Sends one packet per connection, each with the total, so a program can tell when it has the full
// list.
void DiDivSendConnections(int reqI) {
    RaceNet& net = Net();
    const int count = net.ConnectionCount();
    for (int i = 0; i < count; ++i) {
        uint8_t p[56];
        DiDivFillHeader(p, 56, IsNcn, reqI);
        p[3] = uint8_t(net.ConnectionId(i));
        const char* name = net.ConnectionName(i);
        if (name) std::strncpy(reinterpret_cast<char*>(p + 28), name, 23);
        // The own connection is marked here with 1 and gets 0 in byte 54; the others get 0 here
        // and 4 there.
        p[52] = i == net.OwnConnectionIndex() ? 1 : 0;
        p[53] = uint8_t(count);
        p[54] = i == net.OwnConnectionIndex() ? 0 : 4;
        DiDivSend(p, false);
    }
}

namespace {
// Outside multiplayer the packet still goes out, but without the host mark and the game's name, so
// a request always has its answer.
void SendMultiplayerInfo(int reqI, bool multiplayer) {
    uint8_t p[40];
    DiDivFillHeader(p, 40, IsIsm, reqI);
    if (multiplayer) {
        p[4] = Net().IsHost() ? 1 : 0;
        std::memcpy(p + 8, gConfig.gameName, 31);
    }
    DiDivSend(p, false);
}
}  // namespace

void DiDivSendMultiplayerInfo(int reqI) { SendMultiplayerInfo(reqI, Net().IsMultiplayer() && !Net().IsMprPlayback()); }
// Called at the start of a session, so it rules out only playback and does not ask IsMultiplayer
// as the reply does.
void DiDivSendMultiplayerStart() { SendMultiplayerInfo(0, !Net().IsMprPlayback()); }

// Returns false with nothing sent when there is no race or no path to measure nodes on.
bool DiDivSendNodeLap(int reqI, bool preferUdp) {
    if (!RaceWithPlayers() || !gWorldPtr->racePath) return false;
    const Race& race = *gRace;
    const int n = std::min<int>(race.playerCount, 40);
    // Records have 6 bytes, so an odd number needs 2 more to keep the size a multiple of 4: 3 cars
    // take 4 + 18 + 2 = 24 bytes, 4 cars take 28.
    const int size = 4 + 6 * n + ((n & 1) ? 2 : 0);
    uint8_t p[DiDivMaxPacket + 1];
    DiDivFillHeader(p, size, IsNlp, reqI);
    p[3] = uint8_t(n);
    for (int i = 0; i < n; ++i) {
        const Car* car = race.slots[i].car.get();
        uint8_t* r = p + 4 + 6 * i;
        PutU16(r, uint32_t(CarPathNode(car)));
        // The lap being driven, one more than those completed; 0 for a player without a car.
        PutU16(r + 2, car ? car->timing.laps + 1u : 0u);
        r[4] = race.slots[i].record.playerId;
        r[5] = uint8_t(RacePosition(race, i));
    }
    SendToEach(p, preferUdp);
    return true;
}

bool DiDivSendCars(int reqI, bool preferUdp) {
    if (!RaceWithPlayers()) return false;
    const Race& race = *gRace;
    // Ten players give two packets, of 8 and 2 cars.
    for (int first = 0; first < race.playerCount; first += CarsPerPacket) {
        const int n = std::min(CarsPerPacket, race.playerCount - first);
        uint8_t p[4 + CarsPerPacket * CarRecordSize];
        DiDivFillHeader(p, 4 + n * CarRecordSize, IsMci, reqI);
        p[3] = uint8_t(n);
        for (int k = 0; k < n; ++k) {
            const int i = first + k;
            const Car* car = race.slots[i].car.get();
            uint8_t* r = p + 4 + k * CarRecordSize;
            r[4] = race.slots[i].record.playerId;
            r[5] = uint8_t(RacePosition(race, i));
            uint8_t switches = race.slots[i].switches & 0x1F;
            // The marks 0x40 and 0x80 stand for the first and last car of the whole race, not of
            // each packet, so a program knows when a set is complete.
            if (i == 0) switches |= 0x40;
            if (i == race.playerCount - 1) switches |= 0x80;
            // A player without a car still gets a record with id, position and switches, so the
            // number of records matches the number of players.
            if (!car) {
                r[6] = switches;
                continue;
            }
            if (car->isRemote) switches |= 0x20;
            r[6] = switches;
            PutU16(r, uint32_t(CarPathNode(car)));
            PutU16(r + 2, car->timing.laps + 1u);
            PutU32(r + 8, uint32_t(car->position.x));
            PutU32(r + 12, uint32_t(car->position.y));
            PutU32(r + 16, uint32_t(car->position.z));
            const FloatVec3& v = car->velocity;
            const double speed = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
            // A speed of 100 becomes 32768; from about 200 on the value stays at 65535 instead of
            // wrapping.
            PutU16(r + 20, uint32_t(std::clamp(std::lround(speed * 327.68), 0L, 65535L)));
            // A car that barely moves has no meaningful direction, so the field is left alone.
            // Motion along +y gives 0 and along +x a negative quarter turn, which wraps to 49152.
            if (speed > 0.01) PutU16(r + 22, TurnWord(std::atan2(-double(v.x), double(v.y))));
            const auto& m = car->orientation.m;
            // The heading is where the car points, taken from its orientation, and so can differ
            // from the direction of motion above.
            PutU16(r + 24, TurnWord(std::atan2(-double(m[0][1]), double(m[1][1]))));
            // A spin of pi gives 8192. It is clamped to 16 signed bits before the cast, so a wild
            // spin cannot change its sign.
            const long spin = std::lround(double(car->angularVelocity.z) * 8192.0 / PiDouble);
            PutU16(r + 26, uint32_t(uint16_t(int16_t(std::clamp(spin, -32767L, 32767L)))));
        }
        SendToEach(p, preferUdp);
    }
    return true;
}

void DiDivSendMessageOut(int connection, int player, int userType, int textStart, const char* text) {
    if (!gDiDiv.active || gDiDiv.relayOff || !text) return;
    // Two versions are made once, with and without colour codes, and each slot gets the one its
    // flags ask for.
    uint8_t raw[136];
    DiDivFillHeader(raw, 136, IsMso, 0);
    raw[4] = uint8_t(connection);
    raw[5] = uint8_t(player);
    raw[6] = uint8_t(userType);
    raw[7] = uint8_t(std::clamp(textStart, 0, 127));
    std::strncpy(reinterpret_cast<char*>(raw + 8), text, 127);
    uint8_t plain[136];
    std::memcpy(plain, raw, 8);
    std::memset(plain + 8, 0, 128);
    // Removing colour codes can shorten the part before the message, so the start is taken from
    // the copy's result and not from the raw packet.
    const int start = CopyTextNoColours(reinterpret_cast<char*>(plain + 8), reinterpret_cast<const char*>(raw + 8),
                                        128, raw[7]);
    plain[7] = uint8_t(start);
    const char first = text[std::min(textStart, 127)];
    for (int i = 0; i < DiDivSlotCount; ++i) {
        const DiDivSlot& s = gDiDiv.slots[i];
        if (s.state != SlotUdp && s.state != SlotTcp) continue;
        // A message of user type 2 goes only to programs whose prefix is the first character of
        // the message itself.
        if (userType == 2 && s.prefix != first) continue;
        DiDivSendToSlotUnsolicited((s.flags & DiDivKeepColours) ? raw : plain, i, false);
    }
}

void DiDivSendHostCommandText(int connection, int player, const char* text) {
    if (!gDiDiv.active || !text) return;
    uint8_t p[72];
    DiDivFillHeader(p, 72, IsIii, 0);
    p[4] = uint8_t(connection);
    p[5] = uint8_t(player);
    // At most 63 characters fill bytes 8 to 70, and byte 71 closes them.
    std::strncpy(reinterpret_cast<char*>(p + 8), text, 63);
    p[71] = 0;
    DiDivSend(p, false);
}

void DiDivSendCommandReport(int connection, int admin, int result, const char* line) {
    if (!gDiDiv.active || !line) return;
    uint8_t p[72];
    DiDivFillHeader(p, 72, IsAcr, 0);
    p[4] = uint8_t(connection);
    // Any nonzero admin value is sent as 1.
    p[5] = uint8_t(admin ? 1 : 0);
    p[6] = uint8_t(result);
    std::strncpy(reinterpret_cast<char*>(p + 8), line, 63);
    p[71] = 0;
    DiDivSend(p, false);
}

// Clearing started makes the next look announce the race start and its players again.
void ResetRaceObserver() { gObserver = RaceObserver(); }

// Expected after the race has advanced. The order matters: recognise the race, announce its start,
// tell departures, laps and results, and send the periodic packets last.
void DiDivAfterSteps() {
    RaceObserver& o = gObserver;
    if (!gRace || !gSession) {
        o = RaceObserver();
        return;
    }
    Race& race = *gRace;
    // Another race, another start frame or a step that went back all mean that what was remembered
    // no longer applies, so the observer starts anew.
    if (o.race != gRace || o.startFrame != race.startFrame || race.step < o.lastStep) {
        o = RaceObserver();
        o.race = gRace;
        o.startFrame = race.startFrame;
        o.lastStep = race.step;
    }
    if (!gDiDiv.active) {
        // The step is followed even while no program listens, so the time passed does not count
        // towards an interval later.
        o.lastStep = race.step;
        return;
    }
    // The race start: once a session with players runs.
    if (!o.started && gGame.gameState == GameLive && race.playerCount > 0 && gWorldPtr) {
        o.started = true;
        DiDivSendRaceStart(0);
        for (int i = 0; i < race.playerCount; ++i) DiDivSendNewPlayer(i, 0);
        DiDivSendOrder(0);
        // The present state is taken as already known, so the checks below do not report laps and
        // results from before the announcement.
        o.playerCount = race.playerCount;
        for (int i = 0; i < race.playerCount; ++i) {
            o.playerIds[i] = race.slots[i].record.playerId;
            o.laps[i] = race.slots[i].car ? race.slots[i].car->timing.laps : 0;
        }
        NoteToldResults(o, race);
    }
    // Players that left.
    for (int k = 0; k < o.playerCount; ++k) {
        // Looked up by id, since a departure can change which slot the others have.
        if (FindPlayerIndexById(race, o.playerIds[k]) >= 0) continue;
        uint8_t p[4];
        DiDivFillHeader(p, 4, IsPll, 0);
        p[3] = o.playerIds[k];
        DiDivSend(p, false);
    }
    // The list is replaced only after the departures were told, as the old ids are the only record
    // of who left.
    o.playerCount = std::min<int>(race.playerCount, MaxRacePlayers);
    for (int i = 0; i < o.playerCount; ++i) o.playerIds[i] = race.slots[i].record.playerId;
    // Laps completed.
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerSlot& s = race.slots[i];
        const Car* car = s.car.get();
        if (!car) continue;
        // One packet is sent per look, with the current count, even if the count rose by more than
        // one.
        if (car->timing.laps > o.laps[i] && car->timing.laps > 0) {
            uint8_t p[20];
            DiDivFillHeader(p, 20, IsLap, 0);
            p[3] = s.record.playerId;
            PutU32(p + 4, uint32_t(car->timing.lastTime) * 10u);
            PutU32(p + 8, uint32_t(car->timing.totalTime) * 10u);
            PutU16(p + 12, car->timing.laps);
            PutU16(p + 14, s.record.flags);
            p[17] = s.pendingPenalty;
            p[18] = s.pitStops;
            DiDivSend(p, false);
        }
        // Stored whether the count rose or fell, so a lower count becomes the new base.
        o.laps[i] = car->timing.laps;
    }
    // Finishes and results.
    for (int i = 0; i < race.resultCount && i < MaxRacePlayers; ++i) {
        const RaceResult& r = race.results[i];
        // Searched by content and not by index, because a new result can push older ones down the
        // table.
        if (std::find(o.told, o.told + o.toldCount, TellingOf(r)) != o.told + o.toldCount) continue;
        uint8_t p[20];
        DiDivFillHeader(p, 20, IsFin, 0);
        p[3] = r.playerId;
        PutU32(p + 4, r.totalTime * 10u);
        PutU32(p + 8, r.bestLap * 10u);
        p[13] = r.pitStops;
        p[14] = r.flags;
        PutU16(p + 16, r.laps);
        PutU16(p + 18, r.playerFlags);
        DiDivSend(p, false);
        DiDivSendResult(i, 0);
    }
    NoteToldResults(o, race);
    // Periodic packets: one per slot and frame when a multiple of its interval passed.
    const uint32_t now = race.step;
    for (int i = 0; i < DiDivSlotCount && now != o.lastStep; ++i) {
        const DiDivSlot& s = gDiDiv.slots[i];
        if (s.state == SlotFree || !s.interval) continue;
        // Whole divisions show whether a multiple was crossed: with an interval of 50, going from
        // step 98 to 103 changes 1 to 2 and sends, 103 to 149 does not, and 98 to 251 sends just
        // once.
        if (now / s.interval == o.lastStep / s.interval) continue;
        const int previous = gDiDiv.currentSlot;
        const bool allowed = gDiDiv.allowReqIZero;
        // The senders address the current slot, so it is set to this one for the two calls. Both
        // values are put back afterwards, as a request may be in progress around this.
        gDiDiv.currentSlot = i;
        gDiDiv.allowReqIZero = true;
        if (s.flags & DiDivNodeLap) DiDivSendNodeLap(0, true);
        if (gDiDiv.slots[i].flags & DiDivCarPackets) DiDivSendCars(0, true);
        gDiDiv.currentSlot = previous;
        gDiDiv.allowReqIZero = allowed;
    }
    o.lastStep = now;
}
