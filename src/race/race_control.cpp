// Race control packet 17: votes, replay speed, players leaving, cars sent back to the pits, and the host's
// restart rules.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/message_sink.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Carries out four-byte race control packets: byte 1 is the action, bytes 2 and 3 its arguments.
// Votes are stored per connection, and a restart vote is then checked against the host's timing
// rules, which may cancel it. A leaving player goes in two stages: RemovePlayerFromRace takes the
// car out and reports the departure, then HandleRaceControl shows the message and frees the slot.
// Cancelling votes, returning cars to the pits and ending their reset state are accepted only from
// connection 0.
constexpr int TooEarlyToRestart = 55;
constexpr int StillRacing = 56;

const char* const RejectTexts[] = {"Too early to restart race", "Some people are still racing"};

bool IsFromHost(int connection) { return connection == 0; }

// Queues action 8 of this same packet, whose handler clears all votes and not just the refused
// one, then sends the reason to the voter alone. Copying at most 63 characters into the zeroed
// buffer keeps the text terminated.
void RejectRestartVote(int connection, int messageNumber) {
    RaceNet& net = Net();
    uint8_t cancel[4] = {17, 8, 0, 0};
    net.QueueGamePacket(cancel, 4);
    uint8_t packet[68] = {43, 0, 0, 0};
    std::strncpy(reinterpret_cast<char*>(packet + 4), RejectTexts[messageNumber == StillRacing ? 1 : 0], 63);
    net.HostSendImmediate(packet, sizeof packet, connection);
}

int CountConnectionsWithPlayers() {
    RaceNet& net = Net();
    int owners = 0;
    for (int c = 0; c < net.ConnectionCount(); ++c) {
        int id = net.ConnectionId(c);
        for (int i = 0; gRace && i < gRace->playerCount; ++i)
            if (gRace->slots[i].record.connectionId == id) {
                ++owners;
                // A connection counts once, however many drivers it has.
                break;
            }
    }
    return owners;
}

// Judges a guest's restart vote on the host. It does nothing when a vote result already stands or
// fewer than two connections have players.
void CheckRestartRules(int connection) {
    RaceNet& net = Net();
    Race* race = gRace;
    if (!net.IsLiveMultiplayerHost() || connection == 0 || gGame.voteResult || !race || gGame.sessionPhase != 1) return;
    if (CountConnectionsWithPlayers() < 2) return;
    // Race time without the countdown, in steps of 10 ms. It is signed because it is negative at
    // first: step 200 with 5 seconds of countdown gives -300.
    int64_t raceTime = int64_t(race->step) - int64_t(race->countdown) * 100;
    // Before the first finish only the minimum time counts: with restartMinSeconds at 30, votes
    // are refused below 3000 steps.
    if (race->resultCount == 0) {
        if (raceTime < int64_t(gGame.restartMinSeconds) * 100) RejectRestartVote(connection, TooEarlyToRestart);
        return;
    }
    if (raceTime - int64_t(race->firstFinishStep) >= int64_t(gGame.restartEndSeconds) * 100) {
        int racing = 0;
        for (int i = 0; i < race->playerCount; ++i) {
            const Car* car = race->slots[i].car.get();
            // Counts as racing only a car that is among the session's bodies, unfinished, not held
            // and faster than its own slow mark. One such car does not block a restart, two do.
            if (car && gSession && gSession->bodies.Contains(car) && !race->slots[i].finished && !car->isHeld &&
                car->speed > car->slowSpeedMark)
                ++racing;
        }
        if (racing >= 2) RejectRestartVote(connection, StillRacing);
        return;
    }
    // Someone has finished, but restartEndSeconds have not yet passed since, so the vote is
    // refused whoever is still driving.
    RejectRestartVote(connection, TooEarlyToRestart);
}

}  // namespace

void SetConnectionVote(int connection, int vote, const char* text) {
    RaceNet& net = Net();
    // Repeating the same vote withdraws it; a different vote replaces the old one.
    int now = net.ConnectionVote(connection) == vote ? 0 : vote;
    net.SetConnectionVote(connection, now);
    if (connection != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "%s", text);
        char* at = std::strstr(line, "%s");
        if (at) {
            // The name is put in by hand, so text never serves as a format. The tail is copied
            // first because the write at the marker overwrites it: "Ann" gives "Ann^8 voted to
            // RESTART".
            char rest[160];
            std::snprintf(rest, sizeof rest, "%s", at + 2);
            std::snprintf(at, sizeof line - size_t(at - line), "%s%s", net.ConnectionName(connection), rest);
        }
        ShowMessageLine(MessageKind::Notice, "%s", line);
    }
}

// Returns the slot index, or -1 when refused. The slot itself stays filled, and the caller must
// pass the index to RemovePlayer.
int RemovePlayerFromRace(int playerId, int connection, bool sound) {
    Race* race = gRace;
    if (!race) return -1;
    int index = FindPlayerIndexById(*race, playerId);
    if (index < 0) return -1;
    PlayerSlot& slot = race->slots[index];
    // A connection other than 0 can remove only its own players.
    if (connection != 0 && Net().ConnectionIndexById(slot.record.connectionId) != connection) return -1;
    StopReplayForEdit();  // a replay could not reproduce the race without this player
    if (slot.car) {
        if (sound) RaceSound(slot.car->timing.finished ? 4 : 2);
        RemovePlayerCar(index);
    }
    // Needs the index while it still means this player, hence before the caller's RemovePlayer.
    ReportPlayerLeftToMaster(*race, index);
    return index;
}

void HandleRaceControl(GameSession* session, int connection, const uint8_t packet[4]) {
    Race* race = gRace;
    const int action = packet[1], a1 = packet[2], a2 = packet[3];
    switch (action) {
        case 0: SetConnectionVote(connection, 1, "%s^8 voted to END RACE"); break;
        case 1:
            SetConnectionVote(connection, 2, "%s^8 voted to RESTART");
            // Runs after the vote is stored, so that a refusal's cancel also covers this vote.
            CheckRestartRules(connection);
            break;
        case 2: SetConnectionVote(connection, 3, "%s^8 voted to QUALIFY"); break;
        case 5:
            if (IsReplaySession()) SlowDown();
            break;
        case 6:
            if (IsReplaySession()) SpeedUp();
            break;
        case 7:
        case 9: {
            int index = race ? FindPlayerIndexById(*race, a1) : -1;
            if (index < 0) break;
            char name[PlayerNameSize];
            // Copied before the removal starts; the zero that AddPlayerSlot put in ends the name
            // ahead of the plate.
            std::memcpy(name, race->slots[index].record.name, sizeof name);
            if (RemovePlayerFromRace(a1, connection, true) < 0) break;
            // The second argument selects the text for action 9. With 0 nothing is shown, yet the
            // player is still removed.
            if (action == 7) {
                ShowMessageLine(MessageKind::Line, "%s^8 joined the spectators", name);
            } else if (a2 == 2) {
                ShowMessageLine(MessageKind::Line, "%s^8 took the wrong route", name);
            } else if (a2 == 3) {
                ShowMessageLine(MessageKind::Line, "%s^8 drove into a restricted area", name);
            } else if (a2 == 4) {
                ShowMessageLine(MessageKind::Line, "%s^8 - %s - %s", name, "SPECTATE", "FALSE START");
            } else if (a2 != 0) {
                ShowMessageLine(MessageKind::Line, "%s^8 did not finish", name);
            }
            // Comes last, because afterwards this index belongs to the next player or to nobody.
            RemovePlayer(*race, index);
            break;
        }
        case 8:
            if (!IsFromHost(connection)) break;
            ShowMessageLine(MessageKind::Notice, "Vote cancelled");
            Net().ClearVotes();
            break;
        case 10: {
            if (!IsFromHost(connection) || !race || !session) break;
            int index = FindPlayerIndexById(*race, a1);
            if (index < 0 || !race->slots[index].car) break;
            ResetPlayerCar(*session, index);
            if (a2) ShowMessageLine(MessageKind::Line, "%s^8 returned to the pit lane", race->slots[index].record.name);
            break;
        }
        case 11:
            if (!IsFromHost(connection) || !race || !session) break;
            for (int i = 0; i < race->playerCount; ++i) ResetPlayerCar(*session, i);
            if (a2) ShowMessageLine(MessageKind::Notice, "All cars returned to the pit lane");
            break;
        case 12:
            // The host has dealt with the cars' resets: other cars may be put back near their places again.
            if (!IsFromHost(connection) || !race) break;
            // A first argument of 0 means every car; it cannot be mistaken for a player, as
            // AllocatePlayerId hands out ids from 1.
            for (int i = 0; i < race->playerCount; ++i)
                if ((a1 == 0 || race->slots[i].record.playerId == a1) && race->slots[i].car)
                    race->slots[i].car->recentlyReset = 0;
            break;
        default: break;
    }
}
