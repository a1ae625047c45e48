// A host and guests of one process against the real korvane-master: the host registers when hosting starts and
// keeps the list up to date; a guest's account is checked by the master before the host admits it; a guest that
// joins by host name gets the host's address and a ticket from the master, which the host takes as its account.
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/translations.h"
#include "master/master_core.h"
#include "master_fixture.h"
#include "net/connection_table.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/join_tickets.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/packet_ring.h"
#include "net/saved_passwords.h"
#include "net/send_cycle.h"
#include "net/start_info.h"
#include "platform/net/socket.h"
#include "race/immediate_handler.h"
#include "support/loopback_join.h"
#include "support/working_folder.h"

namespace {

constexpr uint32_t StartClock = 500000;
constexpr char Track[] = "HV1 Harrowvale";
constexpr char HostName[] = "Master Host";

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

std::string gGuestName;
void GuestName(char out[32]) {
    std::memset(out, 0, 32);
    std::strncpy(out, gGuestName.c_str(), 23);
}

int ApplyStartInfo(const uint8_t* packet, int, int) { return packet[0] == 20 ? SendStartInfo(packet) : 0; }

std::vector<std::string> gLines;
void KeepLine(MessageKind, const char* text) { gLines.emplace_back(text); }

struct Instance {
    std::unique_ptr<NetState> state = std::make_unique<NetState>();
    void Use() const { gNet = state.get(); }
    NetState* operator->() const { return state.get(); }
    ~Instance() {
        NetState* before = gNet;
        gNet = state.get();
        ResetNetState();
        gNet = before == state.get() ? nullptr : before;
    }
};

struct Guest {
    Instance net;
    JoinSession join;
    std::string name;
    JoinResult last = JoinResult::Form;
};

class MasterJoinTest : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        savedNet_ = gNet;
        savedConfig_ = gConfig;
        savedOptions_ = gHostOptions;
        ResetNetServices();
        ResetTranslations();
        gLines.clear();
        gMessageSink = KeepLine;
        dir_.Write("data/misc/.keep", "");
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        gConfig.maxConns = 8;
        gConfig.adminSlots = 0;
        gConfig.gamePass[0] = 0;
        gConfig.gameAdmin[0] = 0;
        gConfig.mpRules = 0xfffff;
        gConfig.mpFlags = 0;
        gConfig.addressName = 0;
        gConfig.connToMaster = 1;
        std::strcpy(gConfig.gameName, HostName);
        std::strcpy(gConfig.masterHost, "127.0.0.1");
        gConfig.masterPort = master_.Port();
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
        gAdmissionServices = AdmissionServices{};
        gAdmissionServices.trackInfo = TestTrack;
        gJoinServices = JoinServices{};
        gJoinServices.worldTrackName = GuestWorld;
        gJoinServices.worldLighting = GuestLighting;
        gJoinServices.playerNameAndPlate = GuestName;
        InstallGuestAdmission();
        gNetServices.applyGamePacket = ApplyStartInfo;
        gNetServices.applyImmediatePacket = ApplyImmediatePacket;
        ResetMasterRecord();
        ResetJoinTickets();

        host_.Use();
        ResetMultiplayerState(1, 0);
        std::strcpy(gNet->connections[0].name, "Host");
        std::strcpy(gNet->gameAddress, "127.0.0.1");
        std::strcpy(gNet->gamePort, "0");
        ASSERT_TRUE(InitNetwork(true));
        platform::SocketAddress bound;
        ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &bound));
        port_ = bound.port;
        std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "%u", unsigned(port_));
        StartLoopbackClock(StartClock);
    }
    void TearDown() override {
        for (Guest& g : pool_) {
            g.net.Use();
            CancelJoin(g.join);
        }
        for (int i = 0; i < 1500 && (gReport.running || gMaster.threadRunning); ++i) usleep(10000);
        host_.Use();
        ResetNetState();
        ResetMasterRecord();
        SetMasterAccount("", "");
        ResetJoinTickets();
        gGuestTicket = GuestJoinTicket{};
        gJoin = nullptr;
        gMasterAdmission = MasterAdmissionServices{};
        gAdmissionServices = AdmissionServices{};
        gJoinServices = JoinServices{};
        ResetNetServices();
        gMessageSink = nullptr;
        gConfig = savedConfig_;
        gHostOptions = savedOptions_;
        gNet = savedNet_;
    }

    // The host's account as the settings hold it, registered through the reporting thread.
    void RegisterRealHost() {
        InstallMasterLink();
        InstallMasterReports();
        InstallGuestAdmission();
        std::strcpy(gConfig.masterUser, "HostOne");
        std::strcpy(gHostOptions.accountPassword, "pass-HostOne");
        host_.Use();
        ASSERT_TRUE(StartHostRegistration());
        int result = 0;
        for (int i = 0; i < 1500 && (result = HostRegistrationResult()) == 0; ++i) usleep(10000);
        ASSERT_EQ(result, 1) << master_.Log();
        EXPECT_EQ(gMaster.hostMasterId, 1u);  // HostOne
    }

    void HostTick() {
        host_.Use();
        gNet->gameClock += 10;
        gNet->msClock += 10;
        gNet->frameMs = 10;
        UpdateNetTime();
        UpdateMultiplayer();
        while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames()) RunNetFrame();
    }

    // A guest's network closing closes its own program's master connection; here the host's is the one in the
    // process, so the guests run without that hook.
    void GuestTick(Guest& g) {
        void (*hostsClose)() = gNetServices.closeMasterConnection;
        gNetServices.closeMasterConnection = nullptr;
        GuestFrame(g);
        gNetServices.closeMasterConnection = hostsClose;
    }

    void GuestFrame(Guest& g) {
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
        if (g.join.state == JoinForm && g.last == JoinResult::Form) return;
        g.last = UpdateJoin(g.join);
    }

    // One frame of everybody; between frames the sockets and the master deliver.
    void TickAll() {
        HostTick();
        for (Guest* g : guests_) GuestTick(*g);
        if (betweenFrames_) betweenFrames_();
        usleep(1000);
    }

    // A guest whose settings name the account and, by name or by address, the host.
    Guest& StartGuest(const std::string& account, const std::string& password, bool byName,
                      const char* serverName = "master host", uint16_t hostPort = 0) {
        Guest& g = pool_.emplace_back();
        guests_.push_back(&g);
        g.name = "Driver " + account;
        g.net.Use();
        gNet->gameClock = StartClock;
        gNet->msClock = StartClock;
        std::strcpy(gConfig.masterUser, account.c_str());
        std::strcpy(gHostOptions.accountPassword, password.c_str());
        gConfig.addressName = byName ? 1 : 0;
        std::strcpy(gConfig.serverName, serverName);  // host names compare without case
        std::strcpy(gConfig.serverIp, "127.0.0.1");
        std::snprintf(gConfig.serverPort, sizeof gConfig.serverPort, "%u", unsigned(hostPort ? hostPort : port_));
        BeginJoin(g.join);
        g.last = JoinResult::Running;
        return g;
    }

    void RunJoin(Guest& g) {
        for (int i = 0; i < 4000 && !g.join.joined && g.last != JoinResult::Form && g.last != JoinResult::Ended; ++i)
            TickAll();
    }

    // The ports of the hosts listed for the request once the list shows what `expected` says, or after 3 s.
    std::vector<uint16_t> ListedOnceSettled(const std::vector<uint8_t>& request, const std::vector<uint16_t>& expected) {
        std::vector<uint16_t> listed;
        for (int i = 0; i < 60; ++i) {
            listed = ListedPorts(request);
            if (listed == expected) break;
            for (int t = 0; t < 5; ++t) TickAll();
            usleep(40000);
        }
        return listed;
    }

    bool LineShown(const std::string& part) const {
        for (const std::string& l : gLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    Instance host_;
    uint16_t port_ = 0;
    std::deque<Guest> pool_;
    std::vector<Guest*> guests_;
    std::function<void()> betweenFrames_;

private:
    NetState* savedNet_ = nullptr;
    Config savedConfig_;
    HostOptions savedOptions_;
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(MasterJoinTest, AHostIsListedWhileItHostsAndItsReportsUpdateTheList) {
    gNet->settings.allowedCars = 1u << 4;
    RegisterRealHost();
    const std::vector<uint16_t> onlyThis{port_};
    EXPECT_EQ(ListedOnceSettled(mastertest::ListRequest(), onlyThis), onlyThis);
    // The list's car filter follows the host's reports: a car the host does not allow hides it until it does.
    EXPECT_EQ(ListedOnceSettled(mastertest::ListRequest(1u << 4), onlyThis), onlyThis);
    EXPECT_EQ(ListedOnceSettled(mastertest::ListRequest(1u << 7), {}), std::vector<uint16_t>{});
    host_->settings.allowedCars = (1u << 4) | (1u << 7);
    EXPECT_EQ(ListedOnceSettled(mastertest::ListRequest(1u << 7), onlyThis), onlyThis);
    // The name is taken while it hosts, and free again (the host unlisted) once hosting ends.
    auto other = Open(master::JobRegisterHost, "HostTwo", HostName, 41000);
    std::vector<uint8_t> reply;
    ASSERT_TRUE(other->Receive(reply));
    EXPECT_EQ(reply[0], 1) << "the name is in use";
    host_.Use();
    CloseNetwork();
    EXPECT_EQ(ListedOnceSettled(mastertest::ListRequest(), {}), std::vector<uint16_t>{});
}

TEST_F(MasterJoinTest, AGuestsAccountIsCheckedByTheMaster) {
    ASSERT_EQ(mastertest::RunProgram(Program, {"ban", "GuestThree", "--db", database_}, ""), 0);
    RegisterRealHost();
    struct Case {
        const char* account;
        const char* password;
        const char* refusal;  // empty: admitted
    } cases[] = {
        {"GuestOne", "pass-GuestOne", ""},
        {"GuestTwo", "not-the-password", "GAME password does not match"},
        {"GuestThree", "pass-GuestThree", "Unknown error"},  // banned: the verdict has no text of its own
        {"NoSuchUser", "whatever-it-is", "Your user name was not found"},
        {"guestone", "pass-GuestOne", "No double join to internet host"},  // already on this host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        Guest& g = StartGuest(c.account, c.password, false);
        RunJoin(g);
        if (!c.refusal[0]) {
            ASSERT_TRUE(g.join.joined) << g.join.message;
            ASSERT_EQ(host_->connectionCount, 2);
            EXPECT_EQ(host_->connections[1].masterId, 3u);  // GuestOne's account id
            EXPECT_STREQ(host_->connections[1].userName, "GuestOne");
            EXPECT_TRUE(LineShown("Authorised : 127.0.0.1 (GuestOne)"));
            // The master learnt where the guest is.
            auto finder = Open(master::JobFindUser, "GuestTwo", "GuestOne");
            std::vector<uint8_t> location;
            ASSERT_TRUE(finder->Receive(location));
            EXPECT_EQ(mastertest::TextOf(location), HostName);
        } else {
            EXPECT_FALSE(g.join.joined);
            EXPECT_STREQ(g.join.refusal, c.refusal) << master_.Log();
            for (int i = 0; i < 5; ++i) TickAll();
            EXPECT_EQ(host_->connectionCount, 2) << "the admitted guest stays, nobody else came in";
            EXPECT_EQ(host_->joinerCount, 0);
        }
    }
    // A verdict for a login nobody waits for changes nothing.
    host_.Use();
    gLines.clear();
    const uint8_t stray[8] = {0xEE, 0, 0, 0, 9, 0, 0, 0};
    HandleAuthorisationVerdict(stray);
    EXPECT_TRUE(LineShown("Master authorisation : joiner not found"));
    EXPECT_EQ(host_->joinerCount, 0);
    EXPECT_EQ(host_->connectionCount, 2);
    // A login while the master connection is lost is refused at once.
    host_.Use();
    CloseMasterConnection();
    gMasterUpkeep.disconnectWanted = true;
    Guest& late = StartGuest("GuestTwo", "pass-GuestTwo", false);
    RunJoin(late);
    EXPECT_STREQ(late.join.refusal, "Host has lost master connection");
}

// A guest that is locked out after five wrong passwords is told so by the host, with the time left, even when it
// then brings the right password.
TEST_F(MasterJoinTest, AGuestLockedOutAfterWrongPasswordsIsToldForHowLong) {
    RegisterRealHost();
    for (int i = 0; i < 5; ++i) {
        Guest& g = StartGuest("GuestTwo", "not-the-password", false);
        RunJoin(g);
        EXPECT_STREQ(g.join.refusal, "GAME password does not match") << i;
    }
    Guest& right = StartGuest("GuestTwo", "pass-GuestTwo", false);
    RunJoin(right);
    EXPECT_FALSE(right.join.joined);
    int seconds = 0;
    ASSERT_EQ(std::sscanf(right.join.refusal, "Locked out: try again in %d s", &seconds), 1) << right.join.refusal;
    EXPECT_GE(seconds, 1);
    EXPECT_LE(seconds, 60);
    EXPECT_EQ(host_->connectionCount, 1);
}

// What a guest hands a host to log in is good for that one join only. A host of another account, played here by
// the test, gives the guest its challenge and keeps the answer: at that host's own forward it is the guest's
// proof, once; as a login at this program's host, and as the guest's own login at the master, it proves nothing.
TEST_F(MasterJoinTest, AGuestsLoginFormIsNoLoginAnywhereElse) {
    RegisterRealHost();
    const int listener = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 4, nullptr);
    ASSERT_GE(listener, 0);
    platform::SocketAddress keeperAddress;
    ASSERT_TRUE(platform::GetLocalAddress(listener, &keeperAddress));
    auto keeperLink = RegisterHost("HostTwo", "Keeper Host", keeperAddress.port);
    constexpr uint32_t KeeperChallenge = 0x0BADF00D;
    mastertest::Client victim;
    std::vector<uint8_t> firstForm, answer;
    betweenFrames_ = [&] {
        if (victim.Fd() < 0) {
            platform::SocketAddress peer;
            const int fd = platform::AcceptConnection(listener, &peer);
            if (fd >= 0) victim.Adopt(fd);
            return;
        }
        std::vector<uint8_t> m;
        if (!victim.Receive(m, 1)) return;
        if (firstForm.empty()) {
            firstForm = m;
            std::vector<uint8_t> challenge(LoginChallengeSize, 0);
            master::Put32(challenge.data(), KeeperChallenge);
            std::strcpy(reinterpret_cast<char*>(challenge.data() + 4), "Keeper Host");
            victim.Send(challenge);
        } else if (answer.empty()) {
            answer = m;
        }
    };
    Guest& g = StartGuest("GuestOne", "pass-GuestOne", false, "", keeperAddress.port);
    for (int i = 0; i < 2000 && answer.empty(); ++i) TickAll();
    g.net.Use();
    void (*hostsClose)() = gNetServices.closeMasterConnection;  // the guest's network, not the host's master link
    gNetServices.closeMasterConnection = nullptr;
    CancelJoin(g.join);
    gNetServices.closeMasterConnection = hostsClose;
    guests_.clear();
    betweenFrames_ = nullptr;
    platform::CloseSocket(listener);
    ASSERT_EQ(firstForm.size(), size_t(HandshakeLoginSize));
    ASSERT_EQ(answer.size(), size_t(HandshakeLoginSize));
    EXPECT_EQ(firstForm[5], 5);
    EXPECT_EQ(std::vector<uint8_t>(firstForm.begin() + 8, firstForm.begin() + 12), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(firstForm.begin() + 46, firstForm.end()), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(master::Get32(answer.data() + 8), KeeperChallenge);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.data() + 12), "GuestOne");

    // At this program's host: it gets a challenge of its own, and the kept proof with that challenge in its place
    // goes to the master, which refuses it.
    host_.Use();
    mastertest::Client thief;
    ASSERT_TRUE(thief.ConnectOnly(port_));
    ASSERT_TRUE(thief.Send(firstForm));
    std::vector<uint8_t> m;
    for (int i = 0; i < 500 && !thief.Receive(m, 1); ++i) TickAll();
    ASSERT_EQ(m.size(), size_t(LoginChallengeSize)) << mastertest::TextOf(m);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.data() + 4), HostName);
    std::vector<uint8_t> reused = answer;
    std::memcpy(reused.data() + 8, m.data(), 4);
    ASSERT_TRUE(thief.Send(reused));
    m.clear();
    for (int i = 0; i < 1000 && !thief.Receive(m, 1); ++i) TickAll();
    EXPECT_EQ(mastertest::TextOf(m), "GAME password does not match") << master_.Log();
    EXPECT_EQ(host_->connectionCount, 1);
    EXPECT_FALSE(LineShown("Authorised"));

    // As the guest's own login at the master (the meeting room).
    mastertest::Client room;
    ASSERT_TRUE(room.Connect(master_.Port()));
    auto request = mastertest::FirstRequestBytes(master::JobMeeting, "GuestOne", nullptr, nullptr);
    std::memcpy(request.data() + 68, answer.data() + 48, 4);
    ASSERT_TRUE(room.Send(request));
    ASSERT_TRUE(room.Receive(m));
    EXPECT_EQ(mastertest::TextOf(m), "GAME password does not match");

    // At the host it was made for, forwarded with its challenge: the guest's login, once.
    auto forward = mastertest::LoginForward("GuestOne", nullptr, "Keeper Host", KeeperChallenge);
    std::memcpy(forward.data() + 32, answer.data() + 48, 4);
    for (uint8_t expected : {master::VerdictOk, master::VerdictReplayed}) {
        ASSERT_TRUE(keeperLink->Send(forward));
        ASSERT_TRUE(keeperLink->Receive(m));
        ASSERT_EQ(m.size(), 8u);
        EXPECT_EQ(int(m[1]), int(expected));
    }
}

// The host's master side played by a plain client, since this process has one master connection and the guest
// uses it: the master's join requests go to the host's own handler, and its answer goes back.
TEST_F(MasterJoinTest, AGuestJoinsByNameWithATicket) {
    gMasterAdmission.joinRequest = HandleJoinRequest;
    auto hostLink = RegisterHost("HostOne", HostName, port_);
    int requests = 0;
    betweenFrames_ = [&] {
        std::vector<uint8_t> request;
        if (!hostLink->Receive(request, 1) || request.size() != 32) return;
        ++requests;
        NetState* before = gNet;
        host_.Use();
        const int answer = gMasterAdmission.joinRequest(request.data());
        gNet = before;
        uint8_t reply[12] = {'J', 'O', 'K', 0};
        std::memcpy(reply + 4, request.data() + 24, 4);
        reply[8] = uint8_t(answer);
        hostLink->Send(reply, sizeof reply);
    };
    Guest& g = StartGuest("GuestOne", "pass-GuestOne", true);
    RunJoin(g);
    ASSERT_TRUE(g.join.joined) << g.join.message;
    EXPECT_EQ(requests, 1);
    EXPECT_STREQ(g.join.hostAddress, "127.0.0.1");
    EXPECT_EQ(g.join.hostPort, std::to_string(port_));
    ASSERT_EQ(host_->connectionCount, 2);
    EXPECT_EQ(host_->connections[1].masterId, 3u);
    EXPECT_STREQ(host_->connections[1].userName, "GuestOne");
    EXPECT_EQ(FindJoinTicket(3, gGuestTicket.check1, gGuestTicket.check2), nullptr) << "a ticket is used once";

    // A guest without a ticket is refused; a host name nobody has is the master's answer.
    struct Case {
        const char* what;
        bool byName;
        const char* serverName;
        const char* expected;
    } cases[] = {
        {"no such host", true, "Nobody Hosts This", "Host not found on master server"},
        {"no ticket", false, "master host", "Unauthorised connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Guest& other = StartGuest("GuestTwo", "pass-GuestTwo", c.byName, c.serverName);
        if (!c.byName) {
            // By address, the login form goes to a host that wants a ticket from a guest without a master id.
            other.net.Use();
            CancelJoin(other.join);
            other.join = JoinSession{};
            gGuestTicket = GuestJoinTicket{};
            other.join.state = JoinConnectTicket;
            std::strcpy(other.join.hostAddress, "127.0.0.1");
            std::snprintf(other.join.hostPort, sizeof other.join.hostPort, "%u", unsigned(port_));
        }
        other.last = JoinResult::Running;
        RunJoin(other);
        EXPECT_FALSE(other.join.joined);
        if (c.byName) { EXPECT_STREQ(other.join.message, c.expected); }
        else EXPECT_STREQ(other.join.refusal, c.expected);
    }
    EXPECT_EQ(host_->connectionCount, 2);
}

}  // namespace
