// The race's view of the packet loop, over the instance's network state.
#include "race/race_net_link.h"

#include "net/host_handicaps.h"
#include "net/immediate_packets.h"
#include "net/kick_votes.h"
#include "net/layout_packets.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/race_settings.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/immediate_handler.h"
#include "race/player_changes.h"
#include "race/position_packets.h"
#include "race/race.h"
#include "race/race_join_link.h"
#include "race/race_master_reports.h"
#include "race/race_services.h"
#include "race/race_votes.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

// Ties the race and the packet loop together in both directions. PacketLoopLink answers the race's
// Net() calls from gNet and the packet functions, while the free functions below it answer the
// loop's questions about players, votes and race settings from gRace. InstallRaceNetLink publishes
// both sides as pointers and RemoveRaceNetLink withdraws them. The link's methods that read gNet
// do so without a null test, so the network state must exist before the race uses them; the free
// functions that read the race allow for there being none.
class PacketLoopLink final : public RaceNet {
public:
    bool IsMultiplayer() override { return gNet->multiplayerMode != 0; }
    bool IsHost() override { return gNet->hostFlag != 0; }
    // The host flag alone is not enough: while a multiplayer replay plays, this answers false even
    // with both other flags set.
    bool IsLiveMultiplayerHost() override { return gNet->multiplayerMode && gNet->hostFlag && !gNet->replayPlayback; }
    bool IsMprPlayback() override { return gNet->replayPlayback != 0; }
    int LeaveState() override { return gNet->sessionEnded; }
    uint32_t HostOptions() override { return gNet->hostOptionFlags; }

    // The leading :: selects the packet loop's function; without it the name would find this
    // member again and the call would never end.
    void QueueGamePacket(const uint8_t* packet, int length) override { ::QueueGamePacket(packet, length); }
    void QueueGamePacketRecorded(const uint8_t* packet, int length, int stepOffset) override {
        // A single-player replay queues the recorded copy itself; the one the replayed race makes again is dropped.
        if (gGame.gameState == GameSprReplay) return;
        ::QueueGamePacketRecorded(packet, length, stepOffset);
    }
    void SendImmediateToHost(const uint8_t* packet, int length) override { ::SendImmediateToHost(packet, length); }
    // Callers pass a position in the connection table, which is turned into the connection's id
    // for sending. A position outside the table drops the packet silently.
    void HostSendImmediate(const uint8_t* packet, int length, int connection) override {
        if (connection >= 0 && connection < gNet->connectionCount)
            ::HostSendImmediate(packet, length, gNet->connections[connection].id);
    }
    void HostBroadcastImmediate(const uint8_t* packet, int length) override { ::HostBroadcastImmediate(packet, length); }
    void WrongWayKick(int connection, bool ban) override { KickForWrongWay(connection, ban); }

    void UpdateNetTime() override { ::UpdateNetTime(); }
    void UpdateMultiplayer() override { ::UpdateMultiplayer(); }
    void SendBundle() override { ::SendBundle(); }
    void RunNetFrame() override { ::RunNetFrame(); }
    bool HasReceivedFrames() override { return ::HasReceivedFrames(); }
    void SendCarPositions() override { ::SendCarPositions(); }

    int ConnectionCount() override { return gNet->connectionCount; }
    int ConnectionId(int index) override { return Valid(index) ? gNet->connections[index].id : -1; }
    // The first connection with the id wins; -1 means that no connection has it, the same answer
    // the no-network default gives for an unknown id.
    int ConnectionIndexById(int id) override {
        for (int i = 0; i < gNet->connectionCount; ++i)
            if (gNet->connections[i].id == id) return i;
        return -1;
    }
    // A replay has no connection of its own. MaxConnections is an index that Valid refuses, so
    // looking up its name gives an empty text and setting its vote does nothing.
    int OwnConnectionIndex() override { return gNet->replayPlayback ? MaxConnections : gNet->ownIndex; }
    const char* ConnectionName(int index) override { return Valid(index) ? gNet->connections[index].name : ""; }
    int ConnectionVote(int index) override { return Valid(index) ? gNet->connections[index].voted : 0; }
    void SetConnectionVote(int index, int vote) override {
        // The vote is kept in one byte, so only values from 0 to 255 survive; 256 would be stored
        // as 0, which is also what ClearVotes writes.
        if (Valid(index)) gNet->connections[index].voted = uint8_t(vote);
    }
    void ClearVotes() override {
        for (int i = 0; i < gNet->connectionCount; ++i) gNet->connections[i].voted = 0;
    }

    // The clocks are handed out by reference: what the race writes through them changes the packet
    // loop's own state at once. FrameDelay alone is a copy and can only be read.
    uint32_t& GameMs() override { return gNet->gameClock; }
    uint32_t& InitTime() override { return gNet->clock.initTime; }
    uint32_t& NetTime() override { return gNet->netTime; }
    uint32_t& LocalFrame() override { return gNet->localFrameCount; }
    uint32_t& SentTick() override { return gNet->bundleFrameCount; }
    uint32_t FrameDelay() override { return gNet->frameDelay; }
    uint32_t& RaceStartTick() override { return gNet->raceTimeBase; }

private:
    // Checks the count in use as well as the table's size, so an index equal to MaxConnections
    // fails whatever the count is.
    static bool Valid(int index) { return index >= 0 && index < gNet->connectionCount && index < MaxConnections; }
};

// InstallRaceNet keeps only a pointer and does not own it, so the link has static lifetime.
PacketLoopLink gLink;

// Counts slots by connection id, since a slot records the id and not the table index. Without a
// race, or with an index outside the table, the answer is 0.
int CountPlayersOf(int connectionIndex) {
    if (!gRace || connectionIndex < 0 || connectionIndex >= gNet->connectionCount) return 0;
    const uint8_t id = gNet->connections[connectionIndex].id;
    int count = 0;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.connectionId == id) ++count;
    return count;
}

// A connection that leaves takes its players with it: each car leaves the world, then its slot.
void RemovePlayersOf(int connectionIndex) {
    Race* race = gRace;
    if (!race || connectionIndex < 0 || connectionIndex >= gNet->connectionCount) return;
    const uint8_t id = gNet->connections[connectionIndex].id;
    // The index advances only past a slot that stays. After a removal the same index is tested
    // again, because the next player may have moved into it; stepping on would miss the second of
    // two neighbouring players of one connection.
    for (int i = 0; i < race->playerCount;) {
        if (race->slots[i].record.connectionId != id) {
            ++i;
            continue;
        }
        // The car goes first because it is found by slot index, and after RemovePlayer that index
        // may belong to someone else.
        if (race->slots[i].car) RemovePlayerCar(i);
        RemovePlayer(*race, i);
    }
    // Removals can shift the slots, so this machine's own player is looked up again once, after
    // the last of them.
    ResetOwnPlayerIndex(*race);
}

// Without a race no id counts as used.
bool IsPlayerIdInRace(int id) { return gRace && FindPlayerIndexById(*gRace, id) >= 0; }

// Times driven on the layout that was cleared away no longer compare with the ones to come.
void ClearResultsOfLayout() {
    if (gRace) ClearResults(*gRace);
}

void SetRaceOptionFlags(int flags) { gGame.raceOptionFlags = flags; }

// The multiplayer race settings ask the race and the track what the race's own rules read.
bool TrackHasPitLane() { return gWorldPtr && gWorldPtr->pitPositionCount > 0; }

// Asks whether a car other than the given slot's is still racing with at least this many reported
// laps. With laps 5, an unfinished car on 5 counts and one on 4 does not. A slot of -1 leaves
// nobody out.
bool UnfinishedCarWithLaps(int slot, int laps) {
    const Race* race = gRace;
    if (!race) return false;
    for (int i = 0; i < race->playerCount && i < MaxRacePlayers; ++i) {
        const PlayerSlot& s = race->slots[i];
        if (i != slot && s.car && !s.finished && s.reportedLaps >= laps) return true;
    }
    return false;
}

// Each call takes one off the fastest lap countdown, so the notice's delay is counted in calls of
// this hook.
void AfterNetFrame() {
    if (gRace) StepFastestLapNotice(*gRace);
}

// A multiplayer replay's qualifying minutes are those its start state gave the race.
int ReplayQualifyingMinutes() { return gRace ? gRace->qualifyingMinutes : 0; }

}  // namespace

// Each hook is overwritten whatever it held before. The race need not exist yet, since the
// functions defined here look at gRace when they are called.
void InstallRaceNetLink() {
    InstallRaceNet(&gLink);
    gNetServices.applyGamePacket = ApplyGamePacket;
    gNetServices.applyImmediatePacket = ApplyImmediatePacket;
    gNetServices.positionRecords = ReceivePositionMessage;
    gNetServices.countPlayersOfConnection = CountPlayersOf;
    gNetServices.removePlayersOfConnection = RemovePlayersOf;
    gNetServices.isPlayerIdUsed = IsPlayerIdInRace;
    gNetServices.resetVoteRecord = ResetVoteRecord;
    gNetServices.endKickVoteAgainst = EndKickVoteAgainst;
    gNetServices.stepVote = StepKickVote;
    gNetServices.setRaceOptionFlags = SetRaceOptionFlags;
    gSessionKeys.voteAction = SessionVoteAction;
    gSessionKeys.cancelVote = SupportKickVote;  // key 1: agree with the running kick or ban vote
    gSessionKeys.stopVotes = StopVotes;
    gCarServices.hostHandicap = FindHostHandicap;
    gNetServices.sendPlayerControlFlags = SendPlayerControlFlags;
    gLayoutPacketHooks.cleared = ClearResultsOfLayout;
    // A guest that leaves ends its own game first.
    gNetServices.endLocalGame = EndSessionRequest;
    gNetServices.afterNetFrame = AfterNetFrame;
    gRaceQueries.hasPitLane = TrackHasPitLane;
    gRaceQueries.unfinishedCarWithLaps = UnfinishedCarWithLaps;
    gRaceQueries.replayQualifyingMinutes = ReplayQualifyingMinutes;
    InstallRaceJoinLink();
    InstallRaceMasterReports();
}

// Puts the no-network default back first, which also resets its clocks and vote. After that each
// hook is cleared only if it still holds the function installed above, so a replacement that
// someone else put there meanwhile stays. A hook added to InstallRaceNetLink needs its matching
// line here, or it would go on pointing into the race after removal.
void RemoveRaceNetLink() {
    InstallRaceNet(nullptr);
    if (gNetServices.applyGamePacket == ApplyGamePacket) gNetServices.applyGamePacket = nullptr;
    if (gNetServices.applyImmediatePacket == ApplyImmediatePacket) gNetServices.applyImmediatePacket = nullptr;
    if (gNetServices.positionRecords == ReceivePositionMessage) gNetServices.positionRecords = nullptr;
    if (gNetServices.countPlayersOfConnection == CountPlayersOf) gNetServices.countPlayersOfConnection = nullptr;
    if (gNetServices.removePlayersOfConnection == RemovePlayersOf) gNetServices.removePlayersOfConnection = nullptr;
    if (gNetServices.isPlayerIdUsed == IsPlayerIdInRace) gNetServices.isPlayerIdUsed = nullptr;
    if (gNetServices.resetVoteRecord == ResetVoteRecord) gNetServices.resetVoteRecord = nullptr;
    if (gNetServices.endKickVoteAgainst == EndKickVoteAgainst) gNetServices.endKickVoteAgainst = nullptr;
    if (gNetServices.stepVote == StepKickVote) gNetServices.stepVote = nullptr;
    if (gNetServices.setRaceOptionFlags == SetRaceOptionFlags) gNetServices.setRaceOptionFlags = nullptr;
    if (gNetServices.sendPlayerControlFlags == SendPlayerControlFlags) gNetServices.sendPlayerControlFlags = nullptr;
    if (gSessionKeys.voteAction == SessionVoteAction) gSessionKeys.voteAction = nullptr;
    if (gSessionKeys.cancelVote == SupportKickVote) gSessionKeys.cancelVote = nullptr;
    if (gSessionKeys.stopVotes == StopVotes) gSessionKeys.stopVotes = nullptr;
    if (gCarServices.hostHandicap == FindHostHandicap) gCarServices.hostHandicap = nullptr;
    if (gLayoutPacketHooks.cleared == ClearResultsOfLayout) gLayoutPacketHooks.cleared = nullptr;
    if (gNetServices.endLocalGame == EndSessionRequest) gNetServices.endLocalGame = nullptr;
    if (gNetServices.afterNetFrame == AfterNetFrame) gNetServices.afterNetFrame = nullptr;
    if (gRaceQueries.hasPitLane == TrackHasPitLane) gRaceQueries.hasPitLane = nullptr;
    if (gRaceQueries.unfinishedCarWithLaps == UnfinishedCarWithLaps) gRaceQueries.unfinishedCarWithLaps = nullptr;
    if (gRaceQueries.replayQualifyingMinutes == ReplayQualifyingMinutes) gRaceQueries.replayQualifyingMinutes = nullptr;
    // The join link and the master reports have their own remove functions, paired with the last
    // two calls of the install.
    RemoveRaceJoinLink();
    RemoveRaceMasterReports();
}
