// The guest's handlers of the host's replies during a join and of the start information, fed packets directly:
// every reply fits its state or is named as unexpected, and damaged start information ends the join.
#include <cstring>
#include <string>
#include <vector>

#include "core/translations.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net_fixture.h"
#include "platform/net/socket.h"

namespace {

// These tests call the guest's packet handlers directly, with a join session set to a chosen
// state, and then read the session's state, message and end flag. HandleJoinReply takes the host's
// replies during the join, and IPC takes the start information that follows. Both reach the
// session through gJoin and the connection table through gNet, so the fixture sets these before
// each test and detaches the session afterwards. HostTrack stands in as the track service, which
// makes Harrowvale the track the guest already has.
bool HostTrack(char name[32]) {
    std::memset(name, 0, 32);
    std::strcpy(name, "Harrowvale");
    return true;
}

class JoinReplies : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ResetTranslations();
        gJoinServices = JoinServices{};
        gJoinServices.worldTrackName = HostTrack;
        // The handlers are given only a connection index, a length and bytes, so they find the
        // session through this pointer. TearDown clears it before join_ is destroyed.
        gJoin = &join_;
        gNet->hostFlag = 0;
        gNet->clientCount = 1;  // the host's record, without a socket
    }
    void TearDown() override {
        gJoin = nullptr;
        gJoinServices = JoinServices{};
        NetTest::TearDown();
    }
    // Builds a zeroed message with the track name at byte 12. The length must leave room for the
    // name and its terminating 0; the flags in byte 0 stay 0 unless the caller sets them.
    std::vector<uint8_t> TrackInfo(const char* track, int length) {
        std::vector<uint8_t> m(size_t(length), 0);
        std::strcpy(reinterpret_cast<char*>(m.data() + 12), track);
        return m;
    }
    JoinSession join_;
};

TEST_F(JoinReplies, RepliesOutOfTheirStateAreNamed) {
    struct Case {
        const char* what;
        int state;
        std::vector<uint8_t> reply;
        const char* message;
        // Tells a reply that is merely out of turn, which is named while the join keeps waiting,
        // from a length that fits no reply, which ends the join.
        bool ends;
    } cases[] = {
        {"OK while waiting for the track", JoinWaitTrack, {0, 0}, "Unexpected OK packet", false},
        {"challenge while waiting for OK", JoinWaitOk, {1, 0, 0, 0}, "Unexpected request", false},
        {"host settings too early", JoinWaitTrack, std::vector<uint8_t>(16, 0), "Unexpected guest packet", false},
        {"track information too late", JoinWaitOk, TrackInfo("Harrowvale", 44), "Unexpected track packet", false},
        {"a length nothing has", JoinWaitTrack, std::vector<uint8_t>(7, 0), "Unexpected size packet", true},
    };
    for (const Case& c : cases) {
        // A fresh session for each case keeps the message and end flag of the previous one from
        // satisfying the checks.
        join_ = JoinSession{};
        join_.state = c.state;
        HandleJoinReply(0, int(c.reply.size()), c.reply.data());
        EXPECT_STREQ(join_.message, c.message) << c.what;
        EXPECT_EQ(join_.state, c.state) << c.what;
        EXPECT_EQ(join_.endFlag, c.ends) << c.what;
    }
}

TEST_F(JoinReplies, TrackInformationLeadsOnByWhatTheGuestHas) {
    // The host's record is a real connection here: the guest answers on it.
    const int listener = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 1, nullptr);
    ASSERT_GE(listener, 0);
    platform::SocketAddress a;
    ASSERT_TRUE(platform::GetLocalAddress(listener, &a));
    gNet->clients[0].socket = platform::ConnectTcp(platform::LoopbackAddress(), a.port);
    ASSERT_GE(gNet->clients[0].socket, 0);
    struct Case {
        const char* track;
        uint8_t flags;
        int next;
    } cases[] = {
        {"Harrowvale", 0, JoinWelcomePause},  // the same track, nobody racing: straight on
        {"Harrowvale", 1, JoinWaitSkins},     // players in the race: ask for their skins
        {"Quarry", 0, JoinLoadA},             // another track: load it first
    };
    for (const Case& c : cases) {
        join_ = JoinSession{};
        join_.state = JoinWaitTrack;
        std::vector<uint8_t> m = TrackInfo(c.track, TrackInfoSize);
        m[0] = c.flags;
        HandleJoinReply(0, TrackInfoSize, m.data());
        EXPECT_EQ(join_.state, c.next) << c.track << " " << int(c.flags);
        EXPECT_STREQ(join_.trackName, c.track);
    }
    // The welcome form without the end of its text ends the join.
    join_ = JoinSession{};
    join_.state = JoinWaitTrack;
    std::vector<uint8_t> welcome = TrackInfo("Harrowvale", TrackInfoWelcomeSize);
    // The track name at byte 12 keeps its terminator, so the text from byte 44 on is the only
    // damaged part.
    std::memset(welcome.data() + 44, 'w', 200);
    HandleJoinReply(0, TrackInfoWelcomeSize, welcome.data());
    EXPECT_TRUE(join_.endFlag);
    EXPECT_STREQ(join_.message, "Unknown error");
    platform::CloseSocket(listener);
}

TEST_F(JoinReplies, DamagedStartInformationEndsTheJoin) {
    // One byte short of the 60 bytes that a connection packet, type 7, has in the next test. The
    // type is still readable, so the message can name it.
    std::vector<uint8_t> shortConnection(59, 0);
    shortConnection[0] = 7;
    std::vector<uint8_t> unknown(4, 0);  // a well-formed packet of a type the start information never holds
    unknown[0] = 60;
    struct Case {
        std::vector<uint8_t> packet;
        const char* message;
    } cases[] = {
        {shortConnection, "IPC : PACKET ERROR (7)"},
        {unknown, "IPC : UNEXPECTED PACKET (60)"},
    };
    for (const Case& c : cases) {
        join_ = JoinSession{};
        join_.state = JoinStartState;
        IPC(0, int(c.packet.size()), c.packet.data());
        EXPECT_TRUE(join_.endFlag) << c.message;
        EXPECT_STREQ(join_.message, c.message);
    }
}

TEST_F(JoinReplies, TheStartInformationBuildsTheTableWithThisGuestLast) {
    join_.state = JoinStartState;
    gNet->connectionCount = 0;
    // Sends one connection more than the table holds: with 48 places, C0 to C47 are kept and C48
    // is dropped without ending the join.
    for (int i = 0; i < MaxConnections + 1; ++i) {
        uint8_t p[60] = {7, uint8_t(i + 1), 0, 0};
        std::snprintf(reinterpret_cast<char*>(p + 4), 24, "C%d", i);
        IPC(0, sizeof p, p);
    }
    EXPECT_EQ(gNet->connectionCount, MaxConnections) << "a 49th connection is ignored";
    EXPECT_FALSE(join_.endFlag);
    // The values 200 and 250 lie far above the limits checked below, a rate of 12 and a frame lag
    // of 100.
    uint8_t state[72] = {19, 0, 5, 0, 3, 1, 0, 200, 250};
    IPC(0, sizeof state, state);
    EXPECT_EQ(join_.state, JoinFirstFrames);
    // The guest takes the last place in the table, 47 of 0 to 47. Counting the ignored connection
    // would put its index past the end.
    EXPECT_EQ(gNet->ownIndex, MaxConnections - 1);
    EXPECT_TRUE(gNet->multiplayerMode);
    EXPECT_EQ(gNet->settings.packetsPerSecond, 12) << "a host's rate is bounded";
    EXPECT_EQ(gNet->frameLag, 100u) << "a host's frame lag is bounded";
}

}  // namespace
