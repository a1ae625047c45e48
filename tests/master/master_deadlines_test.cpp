// korvane-master's stage deadlines and per-address cap, on the server's core with a clock the test moves: slow
// connections that trickle bytes are dropped at their stage's deadline while a normal client is served, and one
// address cannot take more than its share of connections. The real server's cap is tried on loopback addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "master/master_core.h"
#include "master_fixture.h"

namespace {

using master::ConnId;

constexpr uint64_t Second = 1000;
constexpr uint64_t TickMs = 250;  // the server's tick
constexpr uint32_t NormalAddress = 0x7F000001;

// The core of a server with an in-memory database holding HostOne's account, driven as the event loop drives it.
class CoreRig {
public:
    explicit CoreRig(master::CoreSettings settings = {}) {
        std::string error;
        EXPECT_TRUE(store_.Open(":memory:", error)) << error;
        EXPECT_TRUE(DeriveAccountKey("HostOne", "pass-HostOne", key_));
        EXPECT_TRUE(store_.AddAccount("HostOne", key_, error)) << error;
        core_ = std::make_unique<master::MasterCore>(store_, settings, [this](const std::string& line) {
            log_.push_back(line);
        });
    }

    // A new connection (0 when refused), its hello taken.
    ConnId Connect(uint32_t address, uint64_t now) {
        const ConnId id = next_++;
        if (!core_->Accept(id, address, 40000, now))
            return 0;
        auto hello = Messages(id);
        EXPECT_EQ(hello.size(), 1u);
        if (!hello.empty() && hello[0].size() == master::HelloBytes)
            nonces_[id] = std::vector<uint8_t>(hello[0].begin() + 4, hello[0].end());
        return id;
    }
    void Send(ConnId id, const std::vector<uint8_t>& bytes, uint64_t now) {
        core_->Receive(id, bytes.data(), bytes.size(), now);
    }
    void SendMessage(ConnId id, std::vector<uint8_t> payload, uint64_t now) {
        payload.insert(payload.begin(), uint8_t(payload.size()));
        Send(id, payload, now);
    }
    void SendFirst(ConnId id, int job, const char* jobText, uint64_t now) {
        SendMessage(id, mastertest::FirstRequestBytes(job, "HostOne", &key_, nonces_[id].data(), 7, jobText, 0, 5000),
                    now);
    }
    // The messages waiting for the connection (taken out).
    std::vector<std::vector<uint8_t>> Messages(ConnId id) {
        std::vector<std::vector<uint8_t>> messages;
        std::vector<uint8_t>* out = core_->Outgoing(id);
        for (size_t at = 0; out && at < out->size() && at + 1 + (*out)[at] <= out->size(); at += 1 + (*out)[at])
            messages.emplace_back(out->begin() + long(at) + 1, out->begin() + long(at) + 1 + (*out)[at]);
        if (out)
            out->clear();
        return messages;
    }
    // The loop's tick: time-outs, then the connections the core dropped are closed.
    void Tick(uint64_t now) {
        core_->Tick(now);
        for (ConnId id : core_->ConnectionIds())
            if (core_->WantsDrop(id)) {
                core_->Closed(id, now);
                ++dropped_;
            }
    }
    bool Open(ConnId id) const {
        for (ConnId each : core_->ConnectionIds())
            if (each == id)
                return true;
        return false;
    }
    // A normal client's list fetch: answered at once with the list's header.
    bool ListFetched(uint64_t now) {
        const ConnId id = Connect(NormalAddress, now);
        if (id == 0)
            return false;
        SendMessage(id, mastertest::ListRequest(), now);
        auto replies = Messages(id);
        core_->Closed(id, now);
        return !replies.empty() && replies[0].size() == 8 && replies[0][0] == 20;
    }
    int Dropped() const { return dropped_; }
    const std::vector<std::string>& Log() const { return log_; }

private:
    master::Store store_;
    AccountKey key_;
    std::unique_ptr<master::MasterCore> core_;
    std::vector<std::string> log_;
    std::map<ConnId, std::vector<uint8_t>> nonces_;
    ConnId next_ = 1;
    int dropped_ = 0;
};

// 200 connections from four addresses start a first request and send one byte of it every 10 s: the trickle does
// not hold them past 20 s from their accept, and a normal client's list fetches are answered all the while.
TEST(MasterDeadlines, TricklingConnectionsAreDroppedAtTheFirstRequestDeadlineWhileListsAreServed) {
    CoreRig rig;
    std::vector<ConnId> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(rig.Connect(0x7F000002 + uint32_t(i % 4), 0));
        ASSERT_NE(slow.back(), 0u) << i;
        rig.Send(slow.back(), {uint8_t(master::FirstRequestBytes)}, 0);
    }
    const uint64_t deadline = master::CoreSettings{}.firstRequestTimeoutMs;
    for (uint64_t now = TickMs; now <= deadline; now += TickMs) {
        if (now % (10 * Second) == 0)
            for (ConnId id : slow) rig.Send(id, {0}, now);
        rig.Tick(now);
        ASSERT_TRUE(rig.ListFetched(now)) << now;
        ASSERT_EQ(rig.Dropped(), 0) << "dropped before the deadline, at " << now;
    }
    rig.Tick(deadline + TickMs);
    EXPECT_EQ(rig.Dropped(), 200);
    for (ConnId id : slow) EXPECT_FALSE(rig.Open(id));
    EXPECT_TRUE(rig.ListFetched(deadline + TickMs));
}

// Every later stage counts from its start too, that is from the last whole message: a message that never ends,
// sent a byte every 10 s, does not hold the connection past the stage's deadline, and a whole message starts the
// next stage.
TEST(MasterDeadlines, EveryStageEndsAtItsDeadlineWhateverTrickles) {
    const master::CoreSettings settings;
    struct Case {
        const char* stage;
        int job;
        const char* jobText;
        uint64_t limit;
        std::vector<uint8_t> wholeMessage;  // one that the stage takes
    } const cases[] = {
        {"after the list", master::JobList, "", settings.shortJobTimeoutMs, mastertest::ListRequest()},
        {"registered host", master::JobRegisterHost, "Alpha", settings.idleTimeoutMs, {0}},
        {"meeting room", master::JobMeeting, "", settings.idleTimeoutMs, {11, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        CoreRig rig;
        const ConnId id = rig.Connect(NormalAddress, 0);
        rig.SendFirst(id, c.job, c.jobText, 0);
        ASSERT_FALSE(rig.Messages(id).empty());
        // A whole message at 30 s starts the stage again; then only the bytes of one that never ends.
        rig.SendMessage(id, c.wholeMessage, 30 * Second);
        rig.Send(id, {255}, 30 * Second);
        const uint64_t end = 30 * Second + c.limit;
        for (uint64_t now = 30 * Second + TickMs; now <= end; now += TickMs) {
            if (now % (10 * Second) == 0) rig.Send(id, {0}, now);
            rig.Tick(now);
            ASSERT_TRUE(rig.Open(id)) << "dropped at " << now;
        }
        rig.Tick(end + TickMs);
        EXPECT_FALSE(rig.Open(id));
    }
}

// One address holds at most its cap of connections; others are not affected, and a closed connection frees its
// place. The refusal is logged once while the address stays at its cap.
TEST(MasterDeadlines, OneAddressHoldsAtMostItsCap) {
    master::CoreSettings settings;
    settings.maxPerAddress = 3;
    CoreRig rig(settings);
    std::vector<ConnId> held;
    for (int i = 0; i < 3; ++i) held.push_back(rig.Connect(0x7F000002, 0));
    for (ConnId id : held) EXPECT_NE(id, 0u);
    EXPECT_EQ(rig.Connect(0x7F000002, 0), 0u);
    EXPECT_EQ(rig.Connect(0x7F000002, 0), 0u);
    EXPECT_TRUE(rig.ListFetched(0));  // from 127.0.0.1
    int refusals = 0;
    for (const std::string& line : rig.Log()) refusals += line.find("refused 127.0.0.2") != std::string::npos;
    EXPECT_EQ(refusals, 1);
    rig.Send(held[0], {0}, 0);  // a zero length byte breaks the framing: dropped
    rig.Tick(TickMs);
    EXPECT_NE(rig.Connect(0x7F000002, TickMs), 0u);
    EXPECT_EQ(rig.Connect(0x7F000002, TickMs), 0u);
}

// The real server closes what the core refuses, and keeps an address to half the table whatever the setting:
// with 8 connections, 4 from 127.0.0.2, while 127.0.0.1 is still served.
TEST_F(MasterTest, TheServerKeepsOneAddressToHalfItsTable) {
    mastertest::MasterProcess small;
    ASSERT_TRUE(small.Start(Program, dir_.File("small.db"), {"--max-connections", "8", "--max-per-address", "100"}));
    EXPECT_NE(small.Log().find("at most 8 connections and 4 per address"), std::string::npos) << small.Log();
    std::vector<mastertest::Client> held(4);
    for (auto& client : held) ASSERT_TRUE(client.Connect(small.Port(), "127.0.0.2"));
    mastertest::Client refused;
    EXPECT_FALSE(refused.Connect(small.Port(), "127.0.0.2"));
    mastertest::Client lister;
    ASSERT_TRUE(lister.Connect(small.Port()));
    ASSERT_TRUE(lister.Send(mastertest::ListRequest()));
    std::vector<uint8_t> header;
    ASSERT_TRUE(lister.Receive(header));
    EXPECT_EQ(header.size(), 8u);
    EXPECT_EQ(header[0], 20);
}

}  // namespace
