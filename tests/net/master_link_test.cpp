// The game's side of the master connection: the first request of a job, the typed framing, and the host's
// handling of what the master sends.
#include <sys/socket.h>
#include <unistd.h>

#include "core/config_keys.h"
#include "net/join_tickets.h"
#include "net/kick_votes.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net_fixture.h"

namespace {

// The tests check the master connection byte by byte, from the requests and packets the game
// builds to its reactions to what arrives. Outgoing traffic runs over a socket pair: Connect gives
// one end to gMaster and ReadSent reads the other, while incoming packets go straight into
// HandleMasterPacketHost. Other tests drive the upkeep through gNet's frame time and clock, or
// call the join ticket functions directly. Configuration, master record and account are global, so
// the fixture resets or restores them around each test. Numbers on the wire are little-endian, as
// Get32 reads them.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class MasterLinkTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        savedConfig_ = gConfig;
        ResetMasterRecord();
        gMaster.hostMasterId = 0;
        gMaster.acceptedVersionCount = 0;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    }
    void TearDown() override {
        ResetMasterRecord();
        close(pair_[1]);
        gConfig = savedConfig_;
        SetMasterAccount("", "");
        NetTest::TearDown();
    }
    // The master's end of a connection the program holds.
    void Connect() { gMaster.client.socket = pair_[0]; }
    // Does not block: when nothing was sent it returns an empty vector, which lets tests assert
    // silence. The socket is a stream, so packets sent since the last read would arrive joined;
    // read after each step to keep them apart.
    std::vector<uint8_t> ReadSent() {
        uint8_t buffer[512];
        ssize_t got = recv(pair_[1], buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? std::vector<uint8_t>(buffer, buffer + got) : std::vector<uint8_t>{};
    }

    // The first descriptor is the program's end, handed over by Connect; the second is the
    // master's end, which the test keeps.
    int pair_[2] = {-1, -1};
    Config savedConfig_;
};

TEST_F(MasterLinkTest, FirstRequestOfAJoinByNameCarriesTheNameAndTheLogin) {
    std::strcpy(gConfig.serverName, "A host name of 31 characters...");
    // Guards the test's own premise: 31 characters fill bytes 8 to 38, so the 0 at byte 39 is
    // checked against the longest name this field is tested with.
    ASSERT_EQ(std::strlen(gConfig.serverName), 31u);
    SetMasterAccount("Driver", "a long password");
    uint8_t r[MasterRequestBytes];
    BuildMasterRequest(MasterJobJoinByName, r);
    EXPECT_EQ(std::memcmp(r, "QZT\0", 4), 0);
    EXPECT_EQ(r[4], 4);
    EXPECT_EQ(r[6], 128 + 1);
    EXPECT_EQ(std::memcmp(r + 8, gConfig.serverName, 31), 0);
    EXPECT_EQ(r[39], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 40), "Driver");
    EXPECT_EQ(r[64], 25);
    // The seed must not be 0 when there is a password, since the request without a password at the
    // end of this test carries 0 here.
    const uint16_t seed = uint16_t(r[66] | r[67] << 8);
    EXPECT_NE(seed, 0);
    EXPECT_EQ(r[74] | r[75] << 8, 29);
    // The proof covers the connection's nonce and the request with the proof's field still 0.
    AccountKey key;
    // The account was set as "Driver" but the key is derived from "driver", so the proofs match
    // only if the case of the user name does not affect the key.
    ASSERT_TRUE(DeriveAccountKey("driver", "a long password", key));
    uint8_t signedPart[MasterRequestBytes];
    // The proof lies inside the bytes it covers, at 68 to 71. It is zeroed in a copy, so that the
    // value in r is still there to compare.
    std::memcpy(signedPart, r, sizeof signedPart);
    std::memset(signedPart + 68, 0, 4);
    EXPECT_EQ(Get32(r + 68), MasterRequestProof(key, gMaster.nonce, signedPart, sizeof signedPart));
    // With one bit of the nonce changed, the rebuilt request must carry a proof for the new nonce,
    // not one kept from before. The signed part is copied again because it has to match the
    // rebuilt request.
    gMaster.nonce[0] ^= 1;
    BuildMasterRequest(MasterJobJoinByName, r);
    std::memcpy(signedPart, r, sizeof signedPart);
    std::memset(signedPart + 68, 0, 4);
    EXPECT_EQ(Get32(r + 68), MasterRequestProof(key, gMaster.nonce, signedPart, sizeof signedPart));

    SetMasterAccount("Driver", "");
    BuildMasterRequest(MasterJobRegisterHost, r);
    EXPECT_EQ(r[66] | r[67] | r[68] | r[69] | r[70] | r[71], 0);  // no password: no seed, no hash
}

TEST_F(MasterLinkTest, RegistrationCarriesTheHostsFlagsAndPort) {
    std::strcpy(gConfig.gameName, "Alpha");
    // A port above 32767 also shows that the text is converted to an unsigned 16-bit number: 45678
    // goes out as 110 in byte 72 and 178 in byte 73, and 178 * 256 + 110 = 45678.
    std::strcpy(gConfig.gamePort, "45678");
    std::strcpy(gConfig.gamePass, "secret");
    gConfig.connToMaster = 2;
    uint8_t r[MasterRequestBytes];
    BuildMasterRequest(MasterJobRegisterHost, r);
    EXPECT_EQ(r[6], 128 + 2);
    EXPECT_EQ(r[7], 1 | 128);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 8), "Alpha");
    EXPECT_EQ(r[72] | r[73] << 8, 45678);

    gConfig.rulesY = 0x11;
    gConfig.flagsN = 512;
    gConfig.mpFilter = 0x114;
    BuildMasterRequest(MasterJobList, r);
    const uint8_t head[4] = {2, 6, 69, 0};
    // A list request uses the bytes from 8 on differently from a registration: a four-byte head
    // replaces the start of the name, and the filter words follow at 12, 24 and 28.
    EXPECT_EQ(std::memcmp(r + 8, head, 4), 0);
    EXPECT_EQ(Get32(r + 12), 0x11u);
    EXPECT_EQ(Get32(r + 24), 512u);
    EXPECT_EQ(Get32(r + 28), 0x114u);
}

TEST_F(MasterLinkTest, TypedPacketsAndOneBytesAreFramed) {
    Connect();
    uint8_t data[68];
    for (int i = 0; i < 68; ++i) data[i] = uint8_t(i);
    ASSERT_TRUE(SendMasterPacket(data, 39, 68, -1));
    auto wire = ReadSent();
    ASSERT_EQ(wire.size(), 74u);
    // The length byte does not count itself: 4 bytes of tag, 1 of type and 68 of data make 73, and
    // 74 bytes are on the wire.
    EXPECT_EQ(wire[0], 73);
    EXPECT_EQ(std::memcmp(wire.data() + 1, "KMX\0", 4), 0);
    EXPECT_EQ(wire[5], 39);
    EXPECT_EQ(std::memcmp(wire.data() + 6, data, 68), 0);
    // Tag and type add 5 bytes, so 251 bytes of data would need a length of 256, which one byte
    // cannot hold.
    EXPECT_FALSE(SendMasterPacket(data, 1, 251, -1));
    ASSERT_TRUE(SendMasterByte(0));
    // A single byte travels as length 1 and the byte itself, without tag or type. The exact match
    // also shows that the refused packet left nothing on the wire.
    EXPECT_EQ(ReadSent(), (std::vector<uint8_t>{1, 0}));
}

TEST_F(MasterLinkTest, HostHandlesVersionsKicksFlagsAndOddSizes) {
    Connect();
    AddGuests({"one", "two"});
    gNet->connections[2].masterId = 77;
    uint8_t hav[36] = {'H', 'A', 'V', 0};
    // The two versions sit four bytes apart, at 6 and 10. The rest of the packet is 0 and must not
    // be counted, which leaves a count of 2.
    hav[6] = 0x45;
    hav[10] = 0x46;
    HandleMasterPacketHost(36, hav);
    ASSERT_EQ(gMaster.acceptedVersionCount, 2);
    EXPECT_EQ(gMaster.acceptedVersions[0], 0x45);
    EXPECT_EQ(gMaster.acceptedVersions[1], 0x46);

    // A four-byte packet has no tag: it is just the master id of the user to kick. Here 77 matches
    // connection 2 and leaves connection 1 alone.
    const uint8_t kick[4] = {77, 0, 0, 0};
    HandleMasterPacketHost(4, kick);
    EXPECT_EQ(gNet->connections[2].kick, KickKicked);
    EXPECT_EQ(gNet->connections[1].kick, KickNone);

    const uint8_t flags[8] = {'M', 'G', 'S', 0, 1, 0, 0, 0};
    HandleMasterPacketHost(8, flags);
    EXPECT_EQ(gMaster.masterFlags, 1u);

    gShownMessages.clear();
    // No handler takes 104 bytes. The packet is reported on the host's screen, but it must change
    // no state and send no answer.
    uint8_t odd[104] = {};
    HandleMasterPacketHost(104, odd);
    EXPECT_TRUE(ShownContains("Unexpected master packet"));
    EXPECT_EQ(gMaster.acceptedVersionCount, 2);
    EXPECT_TRUE(ReadSent().empty());
}

TEST_F(MasterLinkTest, MasterTextsGoToTheirTargets) {
    Connect();
    AddGuests({"one", "two"});
    gMaster.hostMasterId = 9;
    // Static because a lambda without captures cannot reach a local variable of the test. It keeps
    // its value between runs, hence the clear.
    static std::string command;
    command.clear();
    gMasterCommands.runCommand = [](const char* line) { command = line; };
    // The first four bytes choose the target: all ones sends the text to the command runner, while
    // the host's own master id, 9 below, shows it as a message.
    uint8_t text[68] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memset(text + 4, 'c', 64);  // a full text: its last byte is forced to 0
    HandleMasterPacketHost(68, text);
    gMasterCommands.runCommand = nullptr;
    EXPECT_EQ(command, std::string(63, 'c'));

    gShownMessages.clear();
    uint8_t own[68] = {9, 0, 0, 0};
    std::strcpy(reinterpret_cast<char*>(own + 4), ":hello host");
    HandleMasterPacketHost(68, own);
    EXPECT_TRUE(ShownContains("hello host"));
    // Together with the line above, this shows that the leading colon is removed before the text
    // is shown.
    EXPECT_FALSE(ShownContains(":hello host"));
}

TEST_F(MasterLinkTest, JoinRequestsAreAnsweredWithTheAdmissionsAnswer) {
    Connect();
    static std::vector<uint8_t> seen;
    seen.clear();
    // Replaces the real admission, so the test sees exactly what is passed on and can recognise
    // its answer, 2, in the reply.
    gMasterAdmission.joinRequest = [](const uint8_t request[32]) {
        seen.assign(request, request + 32);
        return 2;
    };
    uint8_t request[32] = "Guest";
    request[24] = 9;
    // Sets the highest byte of the id, so the echoed 0x01000009 proves that all four bytes from 24
    // to 27 come back, not just the low one.
    request[27] = 1;
    HandleMasterPacketHost(32, request);
    gMasterAdmission.joinRequest = nullptr;
    EXPECT_EQ(seen.size(), 32u);
    auto wire = ReadSent();
    ASSERT_EQ(wire.size(), 13u);
    // The reply's 12 bytes begin with the tag, the request's id and the answer; the last three are
    // not checked here.
    EXPECT_EQ(wire[0], 12);
    EXPECT_EQ(std::memcmp(wire.data() + 1, "JOK\0", 4), 0);
    EXPECT_EQ(Get32(wire.data() + 5), 0x01000009u);
    EXPECT_EQ(wire[9], 2);
}

TEST_F(MasterLinkTest, UpkeepSendsChangedHostInfoOnceAKeepAliveAt80sAndDropsAt120s) {
    Connect();
    gConfig.connToMaster = 1;
    gMasterUpkeep = MasterUpkeepState{};
    // Each upkeep adds this frame time to the silence. The three calls at 1000 ms make 3 s, and
    // the later steps bring it to 80, 119 and 120 s. Only the game sends here, so neither the host
    // information nor the keep-alive restarts the count.
    gNet->frameMs = 1000;
    MasterUpkeep();
    MasterUpkeep();
    auto wire = ReadSent();
    ASSERT_EQ(wire.size(), 21u);  // one "HIP" for unchanged settings, however often the upkeep runs
    EXPECT_EQ(std::memcmp(wire.data() + 1, "HIP\0", 4), 0);
    gNet->settings.allowedCars = 0x5;
    MasterUpkeep();
    wire = ReadSent();
    ASSERT_EQ(wire.size(), 21u);
    // The allowed cars are at byte 9 of the wire, which is byte 8 after the length byte.
    EXPECT_EQ(Get32(wire.data() + 9), 0x5u);

    gNet->frameMs = 77000;  // 80 s of silence
    MasterUpkeep();
    EXPECT_EQ(ReadSent(), (std::vector<uint8_t>{1, 0}));
    gNet->frameMs = 39000;  // 119 s
    MasterUpkeep();
    EXPECT_TRUE(ReadSent().empty());  // the keep-alive goes once
    EXPECT_TRUE(IsMasterOpen());
    gNet->frameMs = 1000;  // 120 s
    MasterUpkeep();
    EXPECT_FALSE(IsMasterOpen());
    EXPECT_TRUE(ShownContains("Time out : Lost connection to master server"));
    pair_[0] = -1;
}

// The host information names the built-in track by its place in the track table (Harrowvale first, Quarrymere
// second), its configuration less one and its variant; a track the table lacks leaves all three 0.
TEST_F(MasterLinkTest, HostInfoCarriesTheBuiltInTrack) {
    struct Case {
        const char* track;
        uint8_t configuration, variant;
        uint8_t bytes[3];
    } const cases[] = {
        {"Harrowvale", 2, 1, {0, 1, 1}},
        {"Quarrymere", 1, 0, {1, 0, 0}},
        {"Harrowvale", 4, 0, {0, 0, 0}},  // Harrowvale has three configurations
        {"Fenwick Downs", 1, 2, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::snprintf(gNet->settings.trackName, sizeof gNet->settings.trackName, "%s", c.track);
        gNet->settings.configuration = c.configuration;
        gNet->settings.variant = c.variant;
        uint8_t record[20];
        BuildHostInfo(record);
        // Bytes 4 to 6 are the track's place, configuration less one and variant: Harrowvale with
        // configuration 2 and variant 1 gives 0, 1, 1. Three zeros are also what Harrowvale gives
        // with configuration 1 and variant 0, so they do not by themselves mean an unknown track.
        EXPECT_EQ(std::vector<uint8_t>(record + 4, record + 7), std::vector<uint8_t>(c.bytes, c.bytes + 3)) << c.track;
    }
}

TEST_F(MasterLinkTest, ReconnectionDelaysGrowAfterTenFailedAttempts) {
    gConfig.connToMaster = 1;
    gConfig.masterHost[0] = 0;  // the attempt fails at once
    struct Case {
        int attempts;
        uint32_t delay;
    };
    // The pairs 9 and 10, and 59 and 60, sit on either side of a step: one minute becomes five at
    // the tenth failed attempt, and twenty minutes become an hour at the sixtieth.
    for (const Case& test : {Case{0, 60000}, Case{9, 60000}, Case{10, 300000}, Case{59, 1200000}, Case{60, 3600000}}) {
        while (gReport.running) usleep(1000);
        gMasterUpkeep = MasterUpkeepState{};
        gMasterUpkeep.attempts = test.attempts;
        gNet->msClock = 5000000;
        // Makes the attempt due now, so a single upkeep call starts it and sets the next time.
        gMasterUpkeep.nextAttempt = gNet->msClock;
        MasterUpkeep();
        const uint32_t wait = gMasterUpkeep.nextAttempt - gNet->msClock;
        // The wait may fall anywhere from half the delay to just under one and a half times it, so
        // 60000 allows 30000 to 89999 ms. The ranges of the four delays do not overlap, so a wrong
        // step cannot pass.
        EXPECT_GE(wait, test.delay / 2) << test.attempts;
        EXPECT_LT(wait, test.delay * 3 / 2) << test.attempts;
        EXPECT_EQ(gMasterUpkeep.attempts, test.attempts + 1);
    }
    while (gReport.running) usleep(1000);
}

// Lays out the 32 bytes of a join request: the name in 0 to 23, the id in 24 to 27 and the two
// check words in 28 to 31. A name of 24 characters fills its field and leaves no terminating 0,
// which one case below relies on.
std::vector<uint8_t> JoinRequest(const char* name, uint32_t id, uint16_t check1, uint16_t check2) {
    std::vector<uint8_t> r(32, 0);
    std::strncpy(reinterpret_cast<char*>(r.data()), name, 24);
    for (int i = 0; i < 4; ++i) r[24 + i] = uint8_t(id >> (8 * i));
    r[28] = uint8_t(check1), r[29] = uint8_t(check1 >> 8), r[30] = uint8_t(check2), r[31] = uint8_t(check2 >> 8);
    return r;
}

TEST_F(MasterLinkTest, JoinTicketsAreKeptEightAtATimeAndRefusedWhenBannedOrFull) {
    ResetJoinTickets();
    gConfig.maxConns = 4;
    // All nine are admitted though the limit is four connections, so waiting tickets do not count
    // towards it. The first check word is three times the id, which gives 27 for ticket 9.
    for (uint32_t id = 1; id <= 9; ++id)
        EXPECT_EQ(HandleJoinRequest(JoinRequest("Guest", id, uint16_t(id * 3), 7).data()), 0);
    EXPECT_EQ(FindJoinTicket(1, 3, 7), nullptr);  // the ninth pushed the first out
    JoinTicket* ticket = FindJoinTicket(9, 27, 7);
    ASSERT_NE(ticket, nullptr);
    EXPECT_STREQ(ticket->userName, "Guest");
    EXPECT_EQ(FindJoinTicket(9, 27, 8), nullptr);  // both check words must match
    EXPECT_EQ(FindJoinTicket(0, 0, 0), nullptr);   // no ticket has id 0
    ClearJoinTicket(*ticket);
    EXPECT_EQ(FindJoinTicket(9, 27, 7), nullptr);

    // The name is 24 characters long and unterminated in the request; the ticket keeps the first
    // 23 and ends them with a 0.
    EXPECT_EQ(HandleJoinRequest(JoinRequest("0123456789abcdef01234567", 20, 1, 1).data()), 0);
    ASSERT_NE(FindJoinTicket(20, 1, 1), nullptr);
    EXPECT_STREQ(FindJoinTicket(20, 1, 1)->userName, "0123456789abcdef0123456");

    BanUser("Cheater", 1, 1);
    EXPECT_EQ(HandleJoinRequest(JoinRequest("Cheater", 30, 1, 1).data()), 1);
    // Three guests and the host reach the limit of 4, so the next request is answered 2 for full,
    // where the banned user got 1. Neither refusal leaves a ticket behind.
    AddGuests({"a", "b", "c"});
    EXPECT_EQ(HandleJoinRequest(JoinRequest("Late", 31, 1, 1).data()), 2);
    EXPECT_EQ(FindJoinTicket(30, 1, 1), nullptr);
    EXPECT_EQ(FindJoinTicket(31, 1, 1), nullptr);
    RemoveBan("Cheater");
    ResetJoinTickets();
}

}  // namespace
