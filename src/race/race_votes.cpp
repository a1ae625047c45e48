// The race's side of votes and race control (see race_votes.h).
#include "race/race_votes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/race_settings.h"

#include "net/connection_table.h"
#include "net/kick_votes.h"
#include "net/net_state.h"
#include "net/net_services.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/game_packet_handlers.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Steps of a hundredth of a second, so 2 s.
constexpr int VoteSettleSteps = 200;
constexpr int StartCountdownSeconds = 12;

// Race control is packet type 17 with the action in the second byte. The third byte stays 0 here
// because these actions name no player, unlike the spectate packets below.
void QueueVoteRaceControl(uint8_t action) {
    const uint8_t packet[4] = {17, action, 0, 0};
    Net().QueueGamePacket(packet, 4);
}

}  // namespace

// With a decided vote, a countdown of 150 is unsettled and 200 is still settled. Without one the
// countdown does not matter.
bool IsVoteSettled() { return !(gGame.voteResult != 0 && gGame.voteCountdown < VoteSettleSteps); }

bool HasVotes() {
    if (gGame.voteResult) return true;
    RaceNet& net = Net();
    for (int i = 0; i < net.ConnectionCount(); ++i)
        if (net.ConnectionVote(i)) return true;
    return false;
}

// The two checks are independent, so one call can stop both a decided vote and a running kick or
// ban vote.
bool StopVotes() {
    bool stopped = false;
    if (gGame.voteResult) {
        QueueVoteRaceControl(8);
        stopped = true;
    }
    if (gNet && gNet->voteRecord[1] != VoteNone) {
        EndVote();
        stopped = true;
    }
    return stopped;
}

bool FormatStartCountdown(const char* text, char* out, size_t size) {
    const Race* race = gRace;
    if (!race || !gSession || !gNet || !gNet->multiplayerMode || gNet->replayPlayback || gGame.gameState != GameLive)
        return false;
    if (!gWorldPtr || gWorldPtr->layoutRoute.active || !IsRaceSessionOn()) return false;
    // Steps since the start signal, negative while the lights are still counting. The 64-bit types
    // keep that subtraction from wrapping.
    const int64_t elapsed = int64_t(race->step) - int64_t(race->countdown) * 100;
    if (elapsed >= StartCountdownSeconds * 100) return false;
    // Before the signal the full 12 s are shown. With a countdown of 22 and step 2500, 300 steps
    // have passed and the text ends in (9).
    const int seconds = elapsed > 0 ? int(elapsed / 100) : 0;
    std::snprintf(out, size, "%s (%d)", text, StartCountdownSeconds - seconds);
    return true;
}

// gNet must not be null here. The packet has a fixed size, and bytes for absent connections stay
// 0.
void SendVoteState() {
    const NetState& n = *gNet;
    const bool live = gGame.gameState == GameLive;
    uint8_t packet[52] = {85, uint8_t(live ? 1 : 0), uint8_t(gGame.voteResult)};
    if (gGame.voteResult != 0) {
        // A started second counts as a whole one: 250 steps give 3. The value is capped at 255 to
        // fit its byte.
        const int seconds = gGame.voteCountdown > 0 ? gGame.voteCountdown / 100 + 1 : 1;
        packet[3] = uint8_t(seconds > 255 ? 255 : seconds);
    }
    for (int i = 0; i < n.connectionCount && i < MaxConnections; ++i)
        packet[4 + i] = live ? n.connections[i].voted : n.connections[i].ready;
    Net().QueueGamePacket(packet, sizeof packet);
}

void HostVoteEndRace() { QueueVoteRaceControl(0); }
void HostVoteRestart() { QueueVoteRaceControl(1); }
void HostVoteQualify() { QueueVoteRaceControl(2); }

namespace {

// A guest's end, restart and qualify votes are spaced; the host's are not.
bool GuestMayVoteNow() {
    if (!gNet || gNet->hostFlag || !gNet->multiplayerMode) return true;
    const uint32_t now = Net().GameMs();
    // Restart, qualify and end share this one timer. The unsigned subtraction still gives the
    // right gap after the millisecond clock wraps.
    if (gNet->lastGuestVoteMs != 0 && now - gNet->lastGuestVoteMs < GuestVoteSpacingMs) return false;
    // Zero means that no vote has been cast yet, so a vote at time 0 is stored as 1.
    gNet->lastGuestVoteMs = now ? now : 1;
    return true;
}

void LeaveRunningRace() {
    const int own = OwnHumanPlayer();
    if (!gRace) return;
    // The index is tested before the slot is read. A player without a car goes to the garage, one
    // with a car to the spectators.
    if (own < 0 || !gRace->slots[own].car) {
        const uint8_t garage[4] = {18, 0, 0, 0};
        Net().QueueGamePacket(garage, 4);
        return;
    }
    const uint8_t spectate[4] = {17, 7, gRace->slots[own].record.playerId, 0};
    Net().QueueGamePacket(spectate, 4);
}

}  // namespace

int OwnHumanPlayer() {
    if (!gRace || !gNet) return -1;
    return FindHumanPlayerOfConnection(*gRace, gNet->ownIndex);
}

// The order of the tests decides which notice is shown when several reasons apply. True means that
// the request was sent, not that the player has joined.
bool JoinRace() {
    if (!gRace) return false;
    const int own = OwnHumanPlayer();
    if (own >= 0 && gRace->slots[own].car) {
        ShowMessageLine(MessageKind::Notice, "Driver already in race");
        return false;
    }
    char countdown[64];
    if (IsStartBlocked()) ShowMessageLine(MessageKind::Notice, "Could not join : Start is blocked");
    else if (FalseStartMarked()) ShowMessageLine(MessageKind::Notice, "FALSE START");
    else if (IsRaceFull(*gRace)) ShowMessageLine(MessageKind::Notice, "Race is full");
    else if (FormatStartCountdown("A race is starting", countdown, sizeof countdown))
        ShowMessageLine(MessageKind::Notice, "A race is starting");
    else if (gNetServices.requestJoin) {
        gNetServices.requestJoin();
        return true;
    }
    return false;
}

// An own index of 0 or more implies that gRace exists, so it needs no test of its own. Unlike
// LeaveRunningRace, this does not ask for a car.
bool JoinSpectators() {
    const int own = OwnHumanPlayer();
    if (own < 0) return false;
    const uint8_t spectate[4] = {17, 7, gRace->slots[own].record.playerId, 0};
    Net().QueueGamePacket(spectate, 4);
    return true;
}

void SessionVoteAction(int action) {
    switch (action) {
        case VoteJoin: JoinRace(); return;
        case VoteLeave: {
            const uint8_t garage[4] = {18, 0, 0, 0};
            Net().QueueGamePacket(garage, 4);
            return;
        }
        case VoteSpectate: LeaveRunningRace(); return;
        case VoteRestart:
            // Asking GuestMayVoteNow also starts the spacing period, so it is called just when a
            // vote would follow.
            if (GuestMayVoteNow()) QueueVoteRaceControl(1);
            return;
        case VoteQualify:
            if (GuestMayVoteNow()) QueueVoteRaceControl(2);
            return;
        case VoteEnd:
            if (GuestMayVoteNow()) QueueVoteRaceControl(0);
            return;
        default: return;
    }
}

bool IsStartBlocked() {
    const World* world = gWorldPtr;
    const Race* race = gRace;
    if (!world || !race || !world->layoutRoute.active || !world->layoutRoute.definesStart) return false;
    // Positions are in 1/65536 m, so 6 m is 393216.
    constexpr double Clearance = 6.0 * 65536.0;  // 16.16
    const FixedVec3& start = world->layoutRoute.startPosition;
    for (int i = 0; i < race->playerCount; ++i) {
        const Car* car = race->slots[i].car.get();
        if (!car) continue;
        const double dx = double(car->position.x) - start.x, dy = double(car->position.y) - start.y;
        // Squares are compared to avoid a root, in doubles because they exceed 32 bits. A car 3 m
        // and 4 m away along the axes is at 5 m and blocks; one at exactly 6 m does not.
        if (dx * dx + dy * dy < Clearance * Clearance) return true;
    }
    return false;
}
