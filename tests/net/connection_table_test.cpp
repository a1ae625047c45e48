/*
 * Checks the multiplayer connection table through the shared state in gNet: handing out ids,
 * removing records, looking up and sorting names, kicks and voting rights, leave reasons, and what
 * happens when a peer goes silent or offends. Index 0 is the host's record and AddGuests fills the
 * records after it. A test then calls the table functions and reads gNet, the bundle or the shown
 * messages back. Where a stream is needed, one end of a local socket pair becomes client record 0
 * and the test reads the other end as the host. Expected ids count from 1, so they depend on the
 * order of the allocating calls before them.
 */
#include <sys/socket.h>

#include "net/immediate_packets.h"
#include "net/net_sockets.h"
#include "net/packet_table.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "net_fixture.h"

namespace {
class ConnectionTable : public NetTest {
protected:
    // This program as a guest whose client record 0 is its stream to the host; the host's end is returned.
    int ConnectToHost() {
        gNet->hostFlag = 0;
        int pair[2];
        // A local stream pair needs no port. Callers must check for a result of at least 0 before
        // they use the stream.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
        gNet->clients[0].socket = pair[0];
        gNet->clients[0].active = 1;
        gNet->clients[0].sendBuffer.Init();
        gNet->clientCount = 1;
        // The caller owns this end and closes it; pair[0] stays with client record 0.
        return pair[1];
    }
};
}  // namespace

TEST_F(ConnectionTable, RecentIdsAreNotHandedOutAgain) {
    for (int id = 1; id <= 64; ++id) EXPECT_EQ(AllocateUniqueId(), id);
    // Ids 1..64 are the 64 most recent; 65 is next and pushes id 1 out.
    EXPECT_EQ(AllocateUniqueId(), 65);
    // With 65 handed out the 64 most recent ids are 2 to 65, so the search comes round to 1.
    EXPECT_EQ(AllocateUniqueId(), 1);
    // Ids of live connections and of race players are never handed out.
    ResetMultiplayerState(1, 0);
    AddGuests({"a"});
    // Guest a holds id 1 and this hook claims 2 for a race player, which leaves 3 as the first
    // free id.
    gNetServices.isPlayerIdUsed = [](int id) { return id == 2; };
    EXPECT_EQ(AllocateUniqueId(), 3);
}

TEST_F(ConnectionTable, RemovedIdWaitsFor64NewerIds) {
    AddGuests({"a", "b"});
    // b moves from index 2 into the hole at index 1 and keeps its id 2, so an index must not be
    // taken for an id.
    RemoveConn(1);
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_EQ(gNet->connections[1].id, 2);
    bool reused = false;
    // Once an id of 1 turns up the short circuit ends the allocations, and reused stays true.
    for (int i = 0; i < 64; ++i) reused = reused || AllocateUniqueId() == 1;
    EXPECT_FALSE(reused);
    EXPECT_EQ(AllocateUniqueId(), 1) << "freed id 1 is back once 64 newer ids came";
}

TEST_F(ConnectionTable, OwnIndexFollowsTheLastRecordIntoTheHole) {
    AddGuests({"a", "b", "c"});
    gNet->hostFlag = 0;
    // This program plays guest c, the last of four records. When c moves to index 1 ownIndex must
    // move too, or it would point at a zeroed record.
    gNet->ownIndex = 3;
    RemoveConn(1);
    EXPECT_EQ(gNet->ownIndex, 1);
    EXPECT_STREQ(gNet->connections[1].name, "c");
    EXPECT_EQ(gNet->connections[3].id, 0) << "the freed last record is zeroed";
    RemoveConn(5);  // outside the table: nothing
    EXPECT_EQ(gNet->connectionCount, 3);
}

TEST_F(ConnectionTable, NamesIgnoreColoursAndCase) {
    AddGuests({"^1Zed", "adam", "^3BOB", "zed"});
    // By its letters this name would come last, so the first place it gets below is due to its
    // index 0.
    std::strcpy(gNet->connections[0].name, "zz host");
    EXPECT_TRUE(IsNameInUse("ZED", 0));
    EXPECT_TRUE(IsNameInUse("b^7ob", 0));
    // The second argument is the record left out of the search: adam is record 2, so its own name
    // does not count as taken.
    EXPECT_FALSE(IsNameInUse("adam", 2));
    SortConnectionsByName();
    const int expected[] = {0, 2, 3, 1, 4};  // the host first, then adam, bob, zed, zed in index order
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gNet->sortedOrder[i], expected[i]) << i;
}

TEST_F(ConnectionTable, LabelsKicksAndRights) {
    AddGuests({"alpha", "beta"});
    std::strcpy(gNet->connections[2].userName, "betauser");
    EXPECT_STREQ(GetConnectionLabel(0), "HOST");
    EXPECT_STREQ(GetConnectionLabel(1), "alpha");
    EXPECT_STREQ(GetConnectionLabel(2), "betauser");
    // Record 0 is the host, and a kick aimed at it leaves its kick field at 0.
    KickConnection(0, KickKicked, "nope");
    EXPECT_EQ(gNet->connections[0].kick, 0);
    KickConnection(2, KickKicked, "bye");
    EXPECT_EQ(gNet->connections[2].kick, KickKicked);
    EXPECT_TRUE(AnyGuestBeingKicked());
    EXPECT_FALSE(CanVote(1));
    // Bit 0x1 gives guest 1 a vote but not the choice of track, which the host at index 0 has.
    gNet->hostOptionFlags = 0x1;
    EXPECT_TRUE(CanVote(1));
    EXPECT_FALSE(CanSelectTrack(1));
    EXPECT_TRUE(CanSelectTrack(0));
    SetControlMethodTag(1, true, 0x800);
    EXPECT_STREQ(gNet->connections[1].controlTag, "Kn");
    SetControlMethodTag(1, true, 0);
    EXPECT_STREQ(gNet->connections[1].controlTag, "W");
}

TEST_F(ConnectionTable, LeaveReasonsShowTheirTexts) {
    AddGuests({"alpha"});
    struct Case {
        int reason;
        const char* shown;
        const char* label;
    } cases[] = {{1, "alpha^8 timed out", nullptr},    {2, "Lost connection to alpha^8", nullptr},
                 {3, "alpha^8 was kicked", nullptr},   {4, "alpha^8 was banned", nullptr},
                 {5, nullptr, "SECURITY"},             {9, nullptr, "HACK"},
                 {0, "alpha^8 disconnected", nullptr}};
    for (const Case& c : cases) {
        gShownMessages.clear();
        const char* label = ApplyLeaveReason(1, c.reason);
        // Reason 0 is stored as 10, the others as they are, so leaveReason is nonzero after each
        // of these calls.
        EXPECT_EQ(gNet->connections[1].leaveReason, c.reason ? c.reason : 10);
        // Reasons 5 and 9 come back as a label; for the others the result is null and the text has
        // been shown by the call itself.
        if (c.label) { EXPECT_STREQ(label, c.label); }
        else EXPECT_TRUE(label == nullptr && ShownContains(c.shown)) << c.reason;
    }
}

TEST_F(ConnectionTable, OldMultiplayerReplaysNameTheSecurityLeave) {
    AddGuests({"alpha"});
    struct Case {
        int playback, version;
        const char* label;
    } cases[] = {{0, 0, "SECURITY"}, {1, 15, "OOS / CP"}, {1, 3, "OOS / CP"}, {1, 16, "SECURITY"}, {0, 15, "SECURITY"}};
    // Reason 5 reads OOS / CP only with playback on and version 3 or 15. Version 16, or version 15
    // without playback, gives SECURITY.
    for (const Case& c : cases) {
        gNet->replayPlayback = c.playback;
        gNet->replayVersion = c.version;
        EXPECT_STREQ(ApplyLeaveReason(1, 5), c.label) << c.playback << " " << c.version;
        EXPECT_STREQ(ApplyLeaveReason(1, 9), "HACK");
    }
}

// On a guest a protocol offence is shown; when the host is the offender the guest leaves it.
TEST_F(ConnectionTable, GuestLeavesAHostThatOffends) {
    AddGuests({"alpha"});
    gNet->ownIndex = 1;
    const int host = ConnectToHost();
    ASSERT_GE(host, 0);
    const uint8_t unknownType[4] = {16, 0, 0, 0};
    HandleImmediatePacket(unknownType, 1, 4);  // relayed from another guest: shown only
    // The space after \x9B also ends the hex escape, which would otherwise take the a of alpha as
    // another digit.
    EXPECT_TRUE(ShownContains("\x9B alpha^1 : Security (16)"));
    EXPECT_GE(gNet->clients[0].socket, 0);
    HandleImmediatePacket(unknownType, 0, 4);
    EXPECT_TRUE(ShownContains("\x9B HOST^1 : Security (16)"));
    EXPECT_EQ(gNet->clients[0].socket, platform::InvalidSocket);
    EXPECT_EQ(gNet->disconnectKind, 1);
    uint8_t got[8] = {};
    // The six bytes can be read although the guest's socket is gone, so they were sent before it
    // was closed. MSG_DONTWAIT turns missing bytes into a failed check instead of a wait.
    ASSERT_EQ(recv(host, got, sizeof got, MSG_DONTWAIT), 6);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), (std::vector<uint8_t>{5, 1, 25, 0, 0, 0}));
    EXPECT_TRUE(gImmediatePackets.empty());
    platform::CloseSocket(host);
}

TEST_F(ConnectionTable, ClosedGuestSocketQueuesItsLeaveOnce) {
    AddGuests({"alpha", "beta"});
    gNet->multiplayerMode = 1;
    for (int k = 0; k < 2; ++k) {
        // Client records count from 0 and connections from 1, as connection 0 is the host.
        gNet->clients[k].connectionIndex = uint8_t(k + 1);
        gNet->clients[k].active = 1;
        gNet->clients[k].sendBuffer.Init();
    }
    gNet->clientCount = 2;
    gNet->clients[0].socket = platform::InvalidSocket;  // alpha's socket is gone
    gNet->clients[1].socket = platform::InvalidSocket;
    gNet->connections[2].kick = 0;
    gNet->clients[1].socket = -1;
    CheckClientConnections();
    EXPECT_EQ(gNet->connections[1].kick, KickLost);
    EXPECT_EQ(gNet->connections[1].leaveQueued, 1);
    ASSERT_EQ(BundlePacketBytes(), 10);  // two leave packets
    EXPECT_EQ(gNet->bundle[6], 4);
    EXPECT_EQ(gNet->bundle[7], 63);
    // alpha's connection index and id are both 1 here, so this byte fits either.
    EXPECT_EQ(gNet->bundle[8], 1);
    EXPECT_EQ(gNet->bundle[9], KickLost);
    CheckClientConnections();
    EXPECT_EQ(BundlePacketBytes(), 10) << "queued once";

    // While a guest is being admitted leaves wait.
    ResetMultiplayerState(2, 0);
    gNet->connections[1].id = 1;
    gNet->clientCount = 1;
    gNet->clients[0] = NetClient{};
    gNet->clients[0].connectionIndex = 1;
    gNet->joinerState = JS_PROTECTED;
    // A leave is due for this kick, and joinerState is what holds it back.
    gNet->connections[1].kick = KickKicked;
    CheckClientConnections();
    EXPECT_EQ(BundlePacketBytes(), 0);
}

TEST_F(ConnectionTable, GuestLosesASilentHost) {
    const int host = ConnectToHost();
    ASSERT_GE(host, 0);
    gNet->ring.frameCount = 100;
    // The limit is inclusive: 100 - 50 + 4000 = 4050 still counts as in touch, and 4051 loses the
    // host.
    gNet->netTime = 100 - 50 + 4000;
    EXPECT_FALSE(GuestLostHost());
    gNet->netTime += 1;
    EXPECT_TRUE(GuestLostHost());
    EXPECT_EQ(gNet->clients[0].socket, platform::InvalidSocket);
    EXPECT_TRUE(ShownContains("Lost connection to host"));
    platform::CloseSocket(host);
}

TEST_F(ConnectionTable, MultiplayerModeAndSessionEnd) {
    int changes = 0;
    static int* counter;
    // The hook's lambda captures nothing, so it reaches the local count through this static
    // pointer, which must be set before the first mode change.
    counter = &changes;
    gNetServices.notifyMultiplayerMode = [](bool) { ++*counter; };
    gNet->handicaps[3] = 7;
    SetMultiplayerMode(true);
    // Setting the mode it already has does not call the hook; ending the session is the second
    // change.
    SetMultiplayerMode(true);
    EXPECT_EQ(changes, 1);
    EndMultiplayerSession();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(gNet->multiplayerMode, 0);
    EXPECT_EQ(gNet->handicaps[3], 0);
    EXPECT_EQ(RingSize(), 0u);
    ResetMultiplayerState(1, 0);
    EXPECT_EQ(RingSize(), uint32_t(RingInitialSize));
}
