// Garbage, truncated and oversized messages at every stage of every job: the sender is dropped and nothing else
// on the master changes.
#include "master_fixture.h"

namespace {

using mastertest::Client;

// Sends malformed messages to a running master and checks after each that the sender is cut off
// while two bystanders notice nothing. The helpers build framed byte strings, and the fixture
// brings a new connection to the stage where the bad bytes are due. One registered host and one
// guest in the meeting room stay connected through a test and act as witnesses. Replies have to be
// read out at each stage, because a leftover message would be taken for the answer to a later
// check.
enum class Stage { First, Listed, Host, Meeting, Reporting };

// The length prefix is a single byte, so a payload may hold at most 255 bytes. It is computed from
// the payload as given, which keeps the framing right even when the content is wrong.
std::vector<uint8_t> Framed(std::vector<uint8_t> payload) {
    payload.insert(payload.begin(), static_cast<uint8_t>(payload.size()));
    return payload;
}

// Four bytes are copied, so a three-letter tag brings its terminating zero along. Tagged("HIP",
// 21) gives 22 bytes: the length 21, H, I, P, 0 and 17 fill bytes.
std::vector<uint8_t> Tagged(const char* tag, size_t length, uint8_t fill = 0) {
    std::vector<uint8_t> p(length, fill);
    std::memcpy(p.data(), tag, std::min<size_t>(4, length));
    return Framed(p);
}

// A cut of 77 lengthens the request by a zero byte, 75 drops its last one. The prefix follows the
// cut, so only the size is wrong, not the framing.
std::vector<uint8_t> Request(int job, const char* user, const AccountKey* key, size_t cut = 76) {
    auto bytes = mastertest::FirstRequestBytes(job, user, key, nullptr, 7, "Somewhere", 0, 5000);
    bytes.resize(cut);
    return Framed(bytes);
}

class MasterBadInputTest : public MasterTest {
protected:
    // A connection brought to the stage: its job's first request sent and answered.
    std::unique_ptr<Client> AtStage(Stage stage) {
        switch (stage) {
        case Stage::First: {
            auto c = std::make_unique<Client>();
            EXPECT_TRUE(c->Connect(master_.Port()));
            return c;
        }
        case Stage::Listed: {
            auto c = std::make_unique<Client>();
            EXPECT_TRUE(c->Connect(master_.Port()));
            EXPECT_TRUE(c->Send(mastertest::ListRequest()));
            std::vector<uint8_t> m;
            EXPECT_TRUE(c->Receive(m));  // header
            EXPECT_TRUE(c->Receive(m));  // the one entry
            return c;
        }
        // This host uses another account and port than the witness, so its entry must be gone
        // again before the list can equal 49001 alone.
        case Stage::Host:
            return RegisterHost("HostTwo", "Beta", 49002);
        case Stage::Meeting: {
            auto c = Open(master::JobMeeting, "GuestTwo");
            std::vector<uint8_t> m;
            EXPECT_TRUE(c->Receive(m));
            EXPECT_TRUE(c->Receive(m));
            EXPECT_TRUE(watcher_->Receive(m));  // GuestTwo entered
            return c;
        }
        case Stage::Reporting: {
            auto c = Open(master::JobUpdateReport, "");
            std::vector<uint8_t> m;
            EXPECT_TRUE(c->Receive(m));
            return c;
        }
        }
        return nullptr;
    }

    void SetUp() override {
        MasterTest::SetUp();
        // Port 49001 is the one entry that later list checks expect.
        host_ = RegisterHost("HostOne", "Alpha", 49001);
        watcher_ = Open(master::JobMeeting, "GuestOne");
        std::vector<uint8_t> m;
        ASSERT_TRUE(watcher_->Receive(m));
        ASSERT_TRUE(watcher_->Receive(m));
    }

    // What the others can see: the list, the room's head count, the host's and the watcher's connections.
    void ExpectNothingElseChanged(const char* what) {
        // Starting at -1 keeps a count that was never filled in from passing as a real one.
        int racers = -1;
        EXPECT_EQ(ListedPorts(mastertest::ListRequest(), &racers), std::vector<uint16_t>{49001}) << what;
        // Only the watcher may be left in the room, so a dropped guest who still counted would
        // make this 2.
        EXPECT_EQ(racers, 1) << what;
        // A message holding one zero byte is valid here, unlike a zero length byte, which breaks
        // the framing.
        const uint8_t ping = 0;
        ASSERT_TRUE(host_->Send(&ping, 1)) << what;
        std::vector<uint8_t> pong;
        EXPECT_TRUE(host_->Receive(pong)) << what;
        ASSERT_TRUE(watcher_->Send(std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0})) << what;
        std::vector<uint8_t> name;
        // A "left" notice for a dropped meeting guest may come first.
        while (watcher_->Receive(name) && name.size() == 8 && name[0] == 2) {
        }
        EXPECT_EQ(name.size(), 32u) << what;
    }

    // Destroying either client would end its connection and change what the checks see, so the
    // fixture owns both.
    std::unique_ptr<Client> host_, watcher_;
};

TEST_F(MasterBadInputTest, EveryBadMessageDropsItsSenderOnly) {
    struct Case {
        const char* what;
        Stage stage;
        std::vector<uint8_t> bytes;
    };
    // Read as framing, this opens with a length of 255, where a first request has 76.
    auto garbage = std::vector<uint8_t>(2000, 0xFF);
    auto noEnd = mastertest::FirstRequestBytes(master::JobMeeting, "GuestOne", Key("GuestOne"), nullptr);
    std::memset(noEnd.data() + 40, 'x', 24);  // a user name that fills its field
    // Here and in job3 one byte of a finished list request is overwritten, so the rest gives no
    // other reason for a drop.
    auto gameCode = mastertest::FirstRequestBytes(master::JobList, "", nullptr, nullptr);
    gameCode[74] = 28;
    auto job3 = mastertest::FirstRequestBytes(master::JobList, "", nullptr, nullptr);
    job3[6] = 128 + 3;
    auto hostNoEnd = mastertest::FirstRequestBytes(master::JobRegisterHost, "HostTwo", Key("HostTwo"), nullptr, 7, "", 0, 5000);
    // The 32 bytes from 8 run up to the user name at 40, leaving no zero inside the host name.
    std::memset(hostNoEnd.data() + 8, 'h', 32);
    const Case cases[] = {
        {"zero length first", Stage::First, {0}},
        {"garbage stream", Stage::First, garbage},
        {"wrong tag", Stage::First, Tagged("QZX", 76)},
        {"short request", Stage::First, Request(master::JobList, "", nullptr, 75)},
        {"long request", Stage::First, Request(master::JobList, "", nullptr, 77)},
        {"unknown job", Stage::First, Framed(job3)},
        {"other game code", Stage::First, Framed(gameCode)},
        {"name without end", Stage::First, Framed(noEnd)},
        {"host name without end", Stage::First, Framed(hostNoEnd)},
        {"unknown after list", Stage::Listed, Tagged("ZZZ", 4)},
        {"host job after list", Stage::Listed, Request(master::JobRegisterHost, "HostTwo", Key("HostTwo"))},
        {"zero length host", Stage::Host, {0}},
        {"long host info", Stage::Host, Tagged("HIP", 21)},
        {"short host info", Stage::Host, Tagged("HIP", 19)},
        {"unknown record", Stage::Host, Tagged("XYZ", 8)},
        {"short login forward", Stage::Host, Tagged("JRA", 35)},
        {"unknown packet type", Stage::Host, Tagged("KMX", 9, 77)},
        {"short car choice", Stage::Host, Framed({'K', 'M', 'X', 0, 19, 1, 2, 3, 4, 5, 6, 7})},
        {"long user list", Stage::Host, Tagged("HP2", 101)},
        {"first request again", Stage::Host, Request(master::JobRegisterHost, "HostTwo", Key("HostTwo"))},
        {"unknown meeting kind", Stage::Meeting, Framed({99, 0, 0, 0, 0, 0, 0, 0})},
        {"chat with a sender", Stage::Meeting, Framed(std::vector<uint8_t>(28, 1))},
        {"chat with a control", Stage::Meeting, Framed({0, 0, 0, 0, 'a', 7, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0})},
        {"odd meeting length", Stage::Meeting, Tagged("ABC", 5)},
        {"host job in the room", Stage::Meeting, Request(master::JobRegisterHost, "GuestTwo", Key("GuestTwo"))},
        {"short report", Stage::Reporting, Tagged("URP", 127)},
        {"wrong report tag", Stage::Reporting, Tagged("URX", 128)},
    };
    for (const Case& test : cases) {
        auto client = AtStage(test.stage);
        ASSERT_TRUE(client->SendRaw(test.bytes.data(), test.bytes.size())) << test.what;
        // The wait comes before the checks because the list and head count are right only once the
        // master has let the sender go.
        EXPECT_TRUE(client->WaitClosed()) << test.what;
        ExpectNothingElseChanged(test.what);
    }
}

TEST_F(MasterBadInputTest, TruncatedMessagesChangeNothing) {
    auto request = Request(master::JobRegisterHost, "HostTwo", Key("HostTwo"));
    // The framed request has 77 bytes: 1 sends just the length, and 76 stops one byte short of a
    // registration that would list HostTwo.
    for (size_t cut : {1u, 2u, 40u, 76u}) {
        Client client;
        ASSERT_TRUE(client.Connect(master_.Port()));
        ASSERT_TRUE(client.SendRaw(request.data(), cut));
        client.Close();
        ExpectNothingElseChanged("a first request cut short");
    }
    auto host = AtStage(Stage::Host);
    auto info = Tagged("HIP", 20);
    // Offset 9 is payload byte 8 after the length byte. The value lies wholly within the 15 bytes
    // sent, though the message needs 21.
    master::Put32(info.data() + 9, 0xFFFFF);
    ASSERT_TRUE(host->SendRaw(info.data(), 15));
    host->Close();
    ExpectNothingElseChanged("a report cut short");
}

}  // namespace
