// A host and guests in one process over real sockets on 127.0.0.1: each guest runs the join state machine from
// the address to the first frame of the session, the host admits or refuses it; raw sockets send the handshakes
// a real guest never sends. The host's port is chosen by the system, so tests running side by side never meet.
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/translations.h"
#include "net/ban_list.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/net_clock.h"
#include "net/net_sockets.h"
#include "net/packet_ring.h"
#include "net/saved_passwords.h"
#include "net/send_cycle.h"
#include "net/start_info.h"
#include "net/udp_link.h"
#include "net_fixture.h"
#include "platform/net/socket.h"
#include "race/immediate_handler.h"
#include "support/loopback_join.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// The host's and the guests' clocks all start from this value, so their times agree from the first
// tick.
constexpr uint32_t StartClock = 500000;
constexpr char Track[] = "HV1 Harrowvale";

// Tells the host which track it runs. The name and the lighting, 2, match what GuestWorld and
// GuestLighting report, so the guest finds the same world on its side as the host announces.
bool TestTrack(char name[32], uint8_t* configuration, uint8_t* reversed, uint8_t* lighting) {
    std::memset(name, 0, 32);
    std::strcpy(name, Track);
    *configuration = 1;
    *reversed = 0;
    *lighting = 2;
    return true;
}

bool GuestWorld(char name[32]) {
    std::memset(name, 0, 32);
    std::strcpy(name, Track);
    return true;
}
int GuestLighting() { return 2; }

// The name callback has no argument to say which guest is asking, so GuestTick stores the name
// here before each step of a join.
std::string gGuestName = "Anna";
void GuestName(char out[32]) {
    std::memset(out, 0, 32);
    std::strncpy(out, gGuestName.c_str(), 23);
}

// Packet 20 is handed to SendStartInfo when it is applied, so a new guest gets real start
// information in frame order; all other packets are only recorded for the tests to look at.
int ApplyWithNewConnections(const uint8_t* packet, int sender, int length) {
    if (packet[0] == 20) return SendStartInfo(packet);
    return RecordGamePacket(packet, sender, length);
}

// One simulated machine: its own network state and its own join. The last result starts as Form,
// which GuestTick treats as idle until StartGuest sets it to Running.
struct Guest {
    NetInstance net;
    JoinSession join;
    std::string name;
    JoinResult last = JoinResult::Form;
};

// The host and the guests share one thread, and gNet points to one machine at a time. Code that
// works through gNet must call Use on the right instance first. The configuration, password and
// services are shared by all the machines.
class JoinAdmission : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ResetTranslations();
        // Writing a file creates the data/misc folder inside the temporary directory. The next
        // line makes that directory the working folder, so files named by relative paths land
        // there.
        dir_.Write("data/misc/.keep", "");
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        config_ = gConfig;
        gConfig.maxConns = 8;
        gConfig.adminSlots = 0;
        gConfig.gamePass[0] = 0;
        gConfig.gameAdmin[0] = 0;
        gConfig.mpRules = 0xfffff;
        gConfig.mpFlags = 35;
        gConfig.addressName = 0;
        std::strcpy(gConfig.gameName, "Test host");
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
        gAdmissionServices = AdmissionServices{};
        gAdmissionServices.trackInfo = TestTrack;
        gJoinServices = JoinServices{};
        gJoinServices.worldTrackName = GuestWorld;
        gJoinServices.worldLighting = GuestLighting;
        gJoinServices.playerNameAndPlate = GuestName;
        InstallGuestAdmission();
        // Set after the base set-up and InstallGuestAdmission, so that these two handlers are the
        // ones in force when the test runs.
        gNetServices.applyGamePacket = ApplyWithNewConnections;
        gNetServices.applyImmediatePacket = ApplyImmediatePacket;

        host_.Use();
        ResetMultiplayerState(1, 0);
        std::strcpy(gNet->connections[0].name, "Host");
        std::strcpy(gNet->gameAddress, "127.0.0.1");
        std::strcpy(gNet->gamePort, "0");
        ASSERT_TRUE(InitNetwork(true));
        platform::SocketAddress bound;
        // The port was given as 0, so the number the guests must dial is known only after the
        // socket is bound and has to be read back from it.
        ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &bound));
        port_ = std::to_string(bound.port);
        StartLoopbackClock(StartClock);
    }
    void TearDown() override {
        // Goes through the pool rather than the ticking list, because tests empty that list while
        // the guests still exist. Each join is cancelled with its own network state in use, before
        // the shared services are reset.
        for (Guest& g : pool_) {
            g.net.Use();
            CancelJoin(g.join);
        }
        // The sessions live in pool_, which goes away with the fixture, so the global pointer must
        // not outlast them.
        gJoin = nullptr;
        gAdmissionServices = AdmissionServices{};
        gJoinServices = JoinServices{};
        gConfig = config_;
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
        NetTest::TearDown();
    }

    // Advances the host's clocks, exchanges messages, then applies received frames until the local
    // count reaches network time less the lag. The difference is taken as signed so that it
    // survives wrapping: a count of 0xFFFFFFFE against a target of 1 gives -3, so three frames are
    // due. A large ms jumps straight to a time limit.
    void HostTick(uint32_t ms = 10) {
        host_.Use();
        gNet->gameClock += ms;
        gNet->msClock += ms;
        gNet->frameMs = ms;
        UpdateNetTime();
        UpdateMultiplayer();
        while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames()) RunNetFrame();
    }

    // Before it has joined, a guest only steps its join machine; afterwards it runs the same
    // update and frame loop as the host.
    void GuestTick(Guest& g) {
        g.net.Use();
        gNet->gameClock += 10;
        gNet->msClock += 10;
        gNet->frameMs = 10;
        gGuestName = g.name;
        if (g.join.joined) {
            UpdateNetTime();
            UpdateMultiplayer();
            while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames())
                RunNetFrame();
            return;
        }
        // A join that is back at its form is not stepped again, so its message and refusal stay
        // for the test to read. Testing the last result as well lets the step that returns to the
        // form be recorded first.
        if (g.join.state == JoinForm && g.last == JoinResult::Form) return;
        g.last = UpdateJoin(g.join);
    }

    // Each pass moves the simulated clocks on by 10 ms but sleeps only half a millisecond of real
    // time, so waits in the protocol pass quickly.
    void TickAll() {
        HostTick();
        for (Guest* g : guests_) GuestTick(*g);
        usleep(500);  // the connect thread and the loopback deliver between frames
    }

    // The address, port and password go through globals, so a test should let one guest finish
    // joining before it starts the next. Each call adds the guest to the ticking list; restarting
    // the same guest without emptying the list would tick it twice per pass.
    Guest& StartGuest(Guest& g, const std::string& name, const char* password = "") {
        guests_.push_back(&g);
        g.name = name;
        g.net.Use();
        gNet->gameClock = StartClock;
        gNet->msClock = StartClock;
        std::strcpy(gConfig.serverIp, "127.0.0.1");
        std::strncpy(gConfig.serverPort, port_.c_str(), sizeof gConfig.serverPort - 1);
        // strncpy fills the rest of the field with zeros, so a shorter password leaves nothing of
        // a longer one used before.
        std::strncpy(gJoinPassword, password, sizeof gJoinPassword - 1);
        BeginJoin(g.join);
        g.last = JoinResult::Running;
        return g;
    }

    // Runs until the guest joined or returned to its form with a message (bounded).
    void RunJoin(Guest& g) {
        // 3000 passes are 30 s of simulated time, enough for the protocol's own time limits to end
        // a join that hangs.
        for (int i = 0; i < 3000 && !g.join.joined && g.last != JoinResult::Form && g.last != JoinResult::Ended; ++i)
            TickAll();
    }

    int HostJoiners() { return host_->joinerCount; }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config config_;
    NetInstance host_;
    std::string port_;
    std::vector<Guest*> guests_;  // the guests that tick
    // A deque, because adding at its end leaves existing elements in place; the references from
    // NewGuest and the pointers in guests_ stay valid as more guests are added.
    std::deque<Guest> pool_;

    Guest& NewGuest() { return pool_.emplace_back(); }
};

TEST_F(JoinAdmission, AGuestJoinsByAddressAndBothMachinesKnowEachOther) {
    Guest& anna = NewGuest();
    StartGuest(anna, "Anna");
    RunJoin(anna);
    ASSERT_TRUE(anna.join.joined) << "state " << anna.join.state << ": " << anna.join.message;
    EXPECT_EQ(host_->connectionCount, 2);
    EXPECT_EQ(host_->clientCount, 1);
    EXPECT_EQ(host_->joinerState, JS_NONE);
    EXPECT_STREQ(host_->connections[1].name, "Anna");
    EXPECT_TRUE(ShownContains("Anna^8 connected"));
    ASSERT_EQ(anna.net->connectionCount, 2);
    EXPECT_EQ(anna.net->ownIndex, 1);
    EXPECT_STREQ(anna.net->connections[anna.net->ownIndex].name, "Anna");
    // The id is given by the host, so equal values show that both machines mean the same
    // connection.
    EXPECT_EQ(anna.net->connections[1].id, host_->connections[1].id);
    EXPECT_TRUE(anna.net->multiplayerMode);
    EXPECT_TRUE(anna.net->udp.confirmed) << "the host acknowledged the UDP hello";

    // The joined guest's packets reach the host in frame order, and the host's reach the guest.
    anna.net.Use();
    const uint8_t fromGuest[4] = {31, 77, 0, 0};
    ASSERT_TRUE(QueueGamePacket(fromGuest, 4));
    host_.Use();
    const uint8_t fromHost[4] = {30, 66, 0, 0};
    ASSERT_TRUE(QueueGamePacket(fromHost, 4));
    // Two seconds of simulated time, for the guest's packet to reach the host, be placed in a
    // frame and be applied.
    for (int i = 0; i < 200; ++i) TickAll();
    bool hostGotGuests = false, guestGotHosts = false;
    // The list mixes what every machine applied, so the instance pointer is needed to tell them
    // apart: a machine's own copy of its packet must not count as delivery to the other. The
    // sender is checked too, 1 for the guest and 0 for the host.
    for (const AppliedPacket& p : gAppliedPackets) {
        if (p.instance == host_.state.get() && p.bytes[0] == 31 && p.bytes[1] == 77) hostGotGuests = p.sender == 1;
        if (p.instance == anna.net.state.get() && p.bytes[0] == 30 && p.bytes[1] == 66) guestGotHosts = p.sender == 0;
    }
    EXPECT_TRUE(hostGotGuests);
    EXPECT_TRUE(guestGotHosts);
}

TEST_F(JoinAdmission, RefusedGuestsSeeTheReasonAndTheHostLosesNothing) {
    struct Case {
        const char* what;
        const char* hostPassword;
        const char* guestPassword;
        bool banned;
        const char* expected;
        bool byHost;  // the host refuses; else the guest stops by itself
    } cases[] = {
        {"wrong password", "letmein", "guess", false, "Wrong password", true},
        {"no password for a private host", "letmein", "", false, "Private host requires password", false},
        {"banned user", "", "", true, "Host refused connection", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::strcpy(gConfig.gamePass, c.hostPassword);
        // The ban file and the entries in memory are both emptied, so a ban from one case cannot
        // reach the next. Deleting index 0 until none is left avoids tracking indices that shift.
        std::remove(BanFilePath);
        while (!BanEntries().empty()) DeleteBanEntry(0);
        // Each case gets a name of its own, Guest0 to Guest2, so the ban by name touches only the
        // guest it is meant for.
        const std::string name = "Guest" + std::to_string(run++);
        if (c.banned) AddBan(name.c_str(), 1);
        Guest& g = NewGuest();
        StartGuest(g, name, c.guestPassword);
        RunJoin(g);
        EXPECT_FALSE(g.join.joined) << c.what;
        // The host's reason is shown first; the join then ends as the host closes.
        if (c.byHost) {
            EXPECT_STREQ(g.join.refusal, c.expected) << c.what;
            EXPECT_TRUE(ShownContains(std::string("Can't add guest - ") + c.expected)) << c.what;
        } else {
            EXPECT_STREQ(g.join.message, c.expected) << c.what;
        }
        // Cleared so that a message from this case cannot satisfy the check of the next one. The
        // ticks that follow give the host time to notice the closed connection and free its
        // records.
        gShownMessages.clear();
        for (int i = 0; i < 5; ++i) TickAll();
        EXPECT_EQ(HostJoiners(), 0) << c.what;
        EXPECT_EQ(host_->clientCount, 0) << c.what;
        EXPECT_EQ(host_->connectionCount, 1) << c.what;
        EXPECT_STREQ(host_->connections[0].name, "Host") << c.what;
        guests_.clear();
        g.net.Use();
        CancelJoin(g.join);
    }
}

TEST_F(JoinAdmission, TheRightPasswordAdmitsAndTheAdminPasswordMakesAnAdmin) {
    std::strcpy(gConfig.gamePass, "letmein");
    std::strcpy(gConfig.gameAdmin, "boss");
    Guest& anna = NewGuest();
    Guest& bert = NewGuest();
    StartGuest(anna, "Anna", "letmein");
    RunJoin(anna);
    ASSERT_TRUE(anna.join.joined) << anna.join.message;
    // Bert gives only the admin password, never the game password, so it must open a private host
    // by itself as well as grant the admin mark.
    StartGuest(bert, "Bert", "boss");
    RunJoin(bert);
    ASSERT_TRUE(bert.join.joined) << bert.join.message;
    ASSERT_EQ(host_->connectionCount, 3);
    // Records are in order of joining after the host at 0: Anna is at 1 and Bert at 2.
    EXPECT_EQ(host_->connections[1].admin, 0);
    EXPECT_EQ(host_->connections[2].admin, 1);
    // The second guest learns of the first from its start information, the first of the second in frame order.
    for (int i = 0; i < 100; ++i) TickAll();
    EXPECT_EQ(anna.net->connectionCount, 3);
    EXPECT_EQ(bert.net->connectionCount, 3);
}

TEST_F(JoinAdmission, AFullHostRefusesTheNextGuest) {
    // The limit counts the host's own connection, so a limit of 2 leaves room for one guest.
    gConfig.maxConns = 2;
    Guest& anna = NewGuest();
    Guest& bert = NewGuest();
    StartGuest(anna, "Anna");
    RunJoin(anna);
    ASSERT_TRUE(anna.join.joined) << anna.join.message;
    StartGuest(bert, "Bert");
    RunJoin(bert);
    EXPECT_FALSE(bert.join.joined);
    EXPECT_STREQ(bert.join.refusal, "Host is full");
    for (int i = 0; i < 5; ++i) TickAll();
    EXPECT_EQ(host_->connectionCount, 2);
    EXPECT_EQ(host_->clientCount, 1);
    EXPECT_EQ(HostJoiners(), 0);
}

TEST_F(JoinAdmission, ThreeWrongPasswordsLockTheAddressOut) {
    std::strcpy(gConfig.gamePass, "letmein");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new guest for each attempt, so the failures can only be added up on the host, by the
        // address they share.
        Guest& g = NewGuest();
        StartGuest(g, "Guesser", "guess");
        RunJoin(g);
        EXPECT_STREQ(g.join.refusal, "Wrong password") << attempt;
        guests_.clear();
        g.net.Use();
        CancelJoin(g.join);
    }
    // The right password meets the lock, and is told so and for how long.
    Guest& late = NewGuest();
    StartGuest(late, "Guesser", "letmein");
    RunJoin(late);
    EXPECT_FALSE(late.join.joined);
    int seconds = 0;
    // sscanf returns 1 only if the text matches up to the number and the number was read. The
    // seconds left must be at least 1 and no more than the whole lock period.
    ASSERT_EQ(std::sscanf(late.join.refusal, "Locked out: try again in %d s", &seconds), 1) << late.join.refusal;
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, int(PasswordLockMs / 1000));
    guests_.clear();
    late.net.Use();
    CancelJoin(late.join);
    // The lock ends with its period.
    host_.Use();
    // The lock began some ticks ago, so a jump by the full period is sure to pass its end.
    gNet->msClock += PasswordLockMs;
    Guest& after = NewGuest();
    StartGuest(after, "Guesser", "letmein");
    RunJoin(after);
    EXPECT_TRUE(after.join.joined) << after.join.message;
}

TEST_F(JoinAdmission, NobodyListeningGivesConnectFailed) {
    // Port 0 makes the system pick a free port. Its number must be read before the socket is
    // closed, since the socket is the only place to learn it.
    const int listener = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 1, nullptr);
    ASSERT_GE(listener, 0);
    platform::SocketAddress a;
    ASSERT_TRUE(platform::GetLocalAddress(listener, &a));
    platform::CloseSocket(listener);  // the port is free again and nobody listens there
    // StartGuest takes its port from here, so this turns the guest away from the fixture's host,
    // which goes on listening on its own port.
    port_ = std::to_string(a.port);
    Guest& g = NewGuest();
    StartGuest(g, "Anna");
    RunJoin(g);
    EXPECT_EQ(g.last, JoinResult::Form);
    EXPECT_STREQ(g.join.message, "ClientConnect : connect failed");
}

// A raw joiner: sends bytes on a fresh connection, then collects what the host answers until it closes.
struct RawJoiner {
    int socket = platform::InvalidSocket;
    std::string received;
    bool closed = false;
    ~RawJoiner() { platform::CloseSocket(socket); }
    // Takes everything that has arrived. Zero means the host closed the connection; a negative
    // result ends the call without setting closed, so the caller can tick the host and read again.
    void Read() {
        char buffer[512];
        for (;;) {
            const int r = platform::ReceiveBytes(socket, buffer, sizeof buffer);
            if (r > 0) received.append(buffer, size_t(r));
            if (r == 0) closed = true;
            if (r <= 0) return;
        }
    }
};

// A message travels behind one byte with its length, so the limit is 255 bytes.
std::string Framed(const std::vector<uint8_t>& bytes) {
    std::string s(1, char(bytes.size()));
    s.append(bytes.begin(), bytes.end());
    return s;
}

// A well-formed handshake that the cases then spoil one byte at a time. Bytes 1 and 2 are the
// version, byte 5 the type and byte 6 the game code. The size must be at least 7 for these writes,
// and the login size also carries a name from byte 12.
std::vector<uint8_t> Handshake(int type, int size) {
    std::vector<uint8_t> h(size_t(size), 0);
    h[0] = 2;
    h[1] = 6;
    h[2] = 'E';
    h[5] = uint8_t(type);
    h[6] = 29;
    if (size == HandshakeLoginSize) std::memcpy(h.data() + 12, "Raw", 3);
    return h;
}

// The text is padded with zeros to the fixed size, because the test compares every byte received,
// padding included.
std::string Refusal(const char* text) {
    std::string s(1, char(RefusalSize));
    std::string t(text);
    t.resize(RefusalSize, '\0');
    return s + t;
}

TEST_F(JoinAdmission, BadHandshakesAreDroppedWithoutHarm) {
    std::vector<uint8_t> otherVersion = Handshake(3, HandshakeTicketSize);
    otherVersion[1] = 7;
    std::vector<uint8_t> wrongCode = Handshake(3, HandshakeTicketSize);
    wrongCode[6] = 28;
    std::vector<uint8_t> unknownType = Handshake(9, HandshakeShortSize);
    std::vector<uint8_t> nameWithoutEnd = Handshake(5, HandshakeLoginSize);
    // Fills all 24 bytes of the name field, so no zero is left to end it.
    std::memset(nameWithoutEnd.data() + 12, 'x', 24);
    std::vector<uint8_t> queueFirst = Handshake(0, HandshakeTicketSize);
    std::vector<uint8_t> shortTrack = Handshake(3, HandshakeShortSize);
    // 255 is the largest length one byte can state. All 255 bytes are sent, so the host has to
    // refuse the size itself and not merely wait for the rest.
    std::string oversized(1, char(255));
    oversized.append(255, 'A');
    const std::string garbage = Framed({1, 2, 3, 4, 5, 6, 7});
    struct Case {
        const char* what;
        std::string bytes;
        // Left empty where the host closes without a word. Only another version and the short
        // track request are told why.
        std::string answer;  // what the joiner receives before the host closes
    } cases[] = {
        {"garbage of an unknown length", garbage, ""},
        {"an oversized message", oversized, ""},
        {"a zero length byte", std::string(1, '\0'), ""},
        {"another version", Framed(otherVersion), Refusal("Host is a different version")},
        {"another game code", Framed(wrongCode), ""},
        {"an unknown handshake type", Framed(unknownType), ""},
        {"a login name without its end", Framed(nameWithoutEnd), ""},
        {"a queue request before the track", Framed(queueFirst), ""},
        {"a short track request", Framed(shortTrack), Refusal("Host is Korvane 0.6E")},
    };
    for (const Case& c : cases) {
        RawJoiner raw;
        raw.socket = platform::ConnectTcp(platform::LoopbackAddress(), uint16_t(std::stoi(port_)));
        ASSERT_GE(raw.socket, 0);
        ASSERT_EQ(platform::SendBytes(raw.socket, c.bytes.data(), c.bytes.size()), int(c.bytes.size()));
        // The host runs on this same thread, so it must be ticked between reads to accept the
        // connection, answer and close. The limit of 400 keeps a host that never closes from
        // hanging the test.
        for (int i = 0; i < 400 && !raw.closed; ++i) {
            TickAll();
            raw.Read();
        }
        EXPECT_TRUE(raw.closed) << c.what;
        EXPECT_EQ(raw.received, c.answer) << c.what;
        TickAll();
        EXPECT_EQ(HostJoiners(), 0) << c.what;
        EXPECT_EQ(host_->clientCount, 0) << c.what;
        EXPECT_EQ(host_->connectionCount, 1) << c.what;
    }
    // The host still takes a real guest afterwards.
    Guest& anna = NewGuest();
    StartGuest(anna, "Anna");
    RunJoin(anna);
    EXPECT_TRUE(anna.join.joined) << anna.join.message;
}

TEST_F(JoinAdmission, ATruncatedHandshakeTimesOut) {
    RawJoiner raw;
    raw.socket = platform::ConnectTcp(platform::LoopbackAddress(), uint16_t(std::stoi(port_)));
    ASSERT_GE(raw.socket, 0);
    // The length byte promises a whole ticket handshake, but only 8 bytes of it follow, so the
    // host can neither read the message nor call it wrong.
    const std::string part = Framed(Handshake(3, HandshakeTicketSize)).substr(0, 9);
    ASSERT_EQ(platform::SendBytes(raw.socket, part.data(), part.size()), int(part.size()));
    // 200 ms of simulated time lets the host accept the connection. It counts as a joiner while
    // the rest of its message is awaited.
    for (int i = 0; i < 20; ++i) TickAll();
    EXPECT_EQ(HostJoiners(), 1);
    // One long tick passes the time limit at once instead of running hundreds of short ones.
    HostTick(6001);
    for (int i = 0; i < 400 && !raw.closed; ++i) {
        TickAll();
        raw.Read();
    }
    EXPECT_TRUE(raw.closed);
    EXPECT_TRUE(ShownContains("New guest timed out (1)"));
    EXPECT_EQ(HostJoiners(), 0);
}

// A guest the host accepted has 12 s to send its details: one that falls silent then is cancelled, its client
// record freed, and the next guest joins as if it had never been.
TEST_F(JoinAdmission, AnAcceptedGuestThatSendsNoDetailsIsCancelledAfterTwelveSeconds) {
    Guest& quiet = NewGuest();
    StartGuest(quiet, "Quiet");
    // The host and the guest take turns until the host has accepted the guest; the guest then says nothing more.
    for (int i = 0; i < 3000 && host_->joinerState != JS_ACCEPTED && quiet.last != JoinResult::Ended; ++i) {
        // The two are ticked by hand because TickAll would step the guest right after the host
        // accepted it, and the guest would then send its details. The break leaves before that
        // step.
        HostTick();
        if (host_->joinerState == JS_ACCEPTED) break;
        GuestTick(quiet);
        usleep(500);
    }
    ASSERT_EQ(host_->joinerState, JS_ACCEPTED);
    // The guest is no longer ticked but its connection stays open, so the host must act on the
    // silence and not on a closed socket.
    guests_.clear();
    ASSERT_EQ(host_->clientCount, 1);
    // 11000 ms stays below the 12000 ms limit; the next tick brings the total to 12100 and passes
    // it.
    HostTick(11000);
    EXPECT_EQ(host_->joinerState, JS_ACCEPTED) << "inside 12 s the join waits";
    HostTick(1100);
    EXPECT_EQ(host_->joinerState, JS_NONE);
    EXPECT_EQ(host_->clientCount, 0);
    EXPECT_EQ(host_->connectionCount, 1);
    EXPECT_TRUE(ShownContains("Cancelled join"));

    Guest& anna = NewGuest();
    StartGuest(anna, "Anna");
    RunJoin(anna);
    ASSERT_TRUE(anna.join.joined) << anna.join.message;
    EXPECT_EQ(host_->connectionCount, 2);
    EXPECT_STREQ(host_->connections[1].name, "Anna");
}

// A host that drops a guest because its first synchronisation failed says so first: the guest shows why and asks
// its join screen to connect again, twice at most; each time it joins again.
TEST_F(JoinAdmission, AGuestDroppedForAFailedSynchronisationJoinsAgainTwiceAtMost) {
    Guest& anna = NewGuest();
    StartGuest(anna, "Anna");
    RunJoin(anna);
    ASSERT_TRUE(anna.join.joined) << anna.join.message;
    // Rounds 1 and 2 must ask for a new connection and round 3 must not, which is why the loop
    // runs one round past the limit.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        host_.Use();
        const int index = host_->connectionCount - 1;
        // Client slots and connection records are numbered separately, so the client has to be
        // looked up from the guest's record.
        const int client = FindClientByConnection(index);
        ASSERT_GE(client, 0);
        const uint8_t kind[4] = {88, 2, 0, 0};
        // The order matters: the reason is queued, flushed to the socket, and only then is the
        // connection closed. Closed earlier, the guest would have no reason to show.
        SendImmediatePacket(client, kind, 4);
        FlushClient(client, false);
        CloseClient(host_->clients[client]);
        // Cleared here so that the checks below see only what this drop shows: the reason must
        // appear, and the general message about a lost connection must not.
        gShownMessages.clear();
        for (int i = 0; i < 200 && !anna.net->sessionEnded; ++i) TickAll();
        ASSERT_TRUE(anna.net->sessionEnded) << "the guest did not notice";
        EXPECT_TRUE(ShownContains("Initial synchronisation failed"));
        EXPECT_FALSE(ShownContains("Lost connection to host"));
        EXPECT_EQ(anna.net->joinRetryRequested, round <= 2);
        // The host lets the old connection go before the guest comes back.
        for (int i = 0; i < 200 && host_->connectionCount > 1; ++i) TickAll();
        ASSERT_EQ(host_->connectionCount, 1);
        if (round == 3) break;
        anna.net.Use();
        // Takes over the join screen's part: the request is consumed, the old session cancelled
        // and the join begun again. A flag left set would make the check in round 3 fail.
        anna.net->joinRetryRequested = false;
        CancelJoin(anna.join);
        guests_.clear();
        // The same Guest carries on, because the number of retries already used has to survive
        // from one join to the next for round 3 to be refused.
        StartGuest(anna, "Anna");
        RunJoin(anna);
        ASSERT_TRUE(anna.join.joined) << anna.join.message;
        EXPECT_EQ(host_->connectionCount, 2);
    }
}

}  // namespace
