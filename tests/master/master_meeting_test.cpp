// The meeting room of korvane-master: occupants, entering and leaving, names, chat, /find and going to a host.
#include "master_fixture.h"

namespace {

using mastertest::Client;
using mastertest::TextOf;

constexpr uint32_t GuestOneId = 3, GuestTwoId = 4;

std::vector<uint32_t> Occupants(const std::vector<uint8_t>& message) {
    std::vector<uint32_t> ids;
    for (size_t at = 0; at + 4 <= message.size(); at += 4)
        if (uint32_t id = master::Get32(message.data() + at))
            ids.push_back(id);
    return ids;
}

std::vector<uint8_t> Chat(const char* text, size_t length) {
    std::vector<uint8_t> m(length, 0);
    std::strncpy(reinterpret_cast<char*>(m.data() + 4), text, length - 5);
    return m;
}

std::vector<uint8_t> Next(Client& client) {
    std::vector<uint8_t> message;
    EXPECT_TRUE(client.Receive(message));
    return message;
}

TEST_F(MasterTest, TwoClientsMeetChatAndLeave) {
    auto one = Open(master::JobMeeting, "GuestOne");
    auto first = Next(*one);
    ASSERT_EQ(first.size(), 132u);
    EXPECT_EQ(Occupants(first), std::vector<uint32_t>{GuestOneId});
    EXPECT_EQ(Next(*one), (std::vector<uint8_t>{10, 0, 0, 0}));

    auto two = Open(master::JobMeeting, "GuestTwo");
    EXPECT_EQ(Occupants(Next(*two)), (std::vector<uint32_t>{GuestOneId, GuestTwoId}));
    EXPECT_EQ(Next(*two).size(), 4u);
    auto entered = Next(*one);
    ASSERT_EQ(entered.size(), 8u);
    EXPECT_EQ(entered[0], 3);
    EXPECT_EQ(master::Get32(entered.data() + 4), GuestTwoId);

    // Names by id, as the room asks for the ones it does not know.
    std::vector<uint8_t> ask = {1, 0, 0, 0, 0, 0, 0, 0};
    master::Put32(ask.data() + 4, GuestTwoId);
    ASSERT_TRUE(one->Send(ask));
    auto name = Next(*one);
    ASSERT_EQ(name.size(), 32u);
    EXPECT_EQ(name[0], 7);
    EXPECT_EQ(master::Get32(name.data() + 4), GuestTwoId);
    EXPECT_EQ(TextOf(name, 8), "GuestTwo");

    // Chat of each length reaches everybody, the sender too, under the sender's id.
    for (size_t length : {28u, 68u, 100u}) {
        ASSERT_TRUE(two->Send(Chat("hello there", length)));
        for (Client* client : {one.get(), two.get()}) {
            auto line = Next(*client);
            ASSERT_EQ(line.size(), length);
            EXPECT_EQ(master::Get32(line.data()), GuestTwoId);
            EXPECT_EQ(TextOf(line, 4), "hello there");
        }
    }

    // An action line ("/me " in any case) is chat; another command is answered to the asker alone.
    ASSERT_TRUE(two->Send(Chat("/ME waves", 28)));
    for (Client* client : {one.get(), two.get()}) {
        auto line = Next(*client);
        EXPECT_EQ(master::Get32(line.data()), GuestTwoId);
        EXPECT_EQ(TextOf(line, 4), "/ME waves");
    }
    ASSERT_TRUE(two->Send(Chat("/dance", 28)));
    auto unknown = Next(*two);
    EXPECT_EQ(master::Get32(unknown.data()), 0u);
    EXPECT_EQ(TextOf(unknown, 4), "Unknown command");

    // A keep-alive is quiet; a find for a user in the room answers the asker alone.
    ASSERT_TRUE(one->Send(std::vector<uint8_t>{11, 0, 0, 0}));
    ASSERT_TRUE(one->Send(Chat("/find GuestTwo", 28)));
    auto found = Next(*one);
    ASSERT_EQ(found.size(), 68u);
    EXPECT_EQ(master::Get32(found.data()), 0u);
    EXPECT_EQ(TextOf(found, 4), "The user is in the meeting room");
    std::vector<uint8_t> nothing;
    EXPECT_FALSE(two->Receive(nothing, 200));

    two->Close();
    auto left = Next(*one);
    ASSERT_EQ(left.size(), 8u);
    EXPECT_EQ(left[0], 2);
    EXPECT_EQ(master::Get32(left.data() + 4), GuestTwoId);
}

TEST_F(MasterTest, GoingToAHostIsAnnouncedAndEndsTheMeetingSession) {
    auto host = RegisterHost("HostOne", "Alpha", 48001);
    auto report = std::vector<uint8_t>(32, 0);
    std::memcpy(report.data(), "JNJ", 3);
    master::Put32(report.data() + 4, GuestTwoId);
    ASSERT_TRUE(host->Send(report));
    std::vector<uint8_t> car = {'K', 'M', 'X', 0, 19, 0, 0, 0, 0, 7, 0, 0, 0};
    master::Put32(car.data() + 5, GuestTwoId);
    ASSERT_TRUE(host->Send(car));
    auto one = Open(master::JobMeeting, "GuestOne");
    auto two = Open(master::JobMeeting, "GuestThree");
    Next(*one), Next(*one), Next(*one);  // occupants, acknowledgement, GuestThree entered
    Next(*two), Next(*two);

    // The racers on the host: GuestTwo in car 7.
    std::vector<uint8_t> details = {8, 0, 0, 0, 127, 0, 0, 1};
    master::Put16(details.data() + 2, 48001);
    ASSERT_TRUE(one->Send(details));
    auto racers = Next(*one);
    ASSERT_EQ(racers.size(), 196u);
    EXPECT_EQ(racers[0], 9);
    EXPECT_EQ(racers[3], 0);  // the last of the list
    EXPECT_EQ(master::Get32(racers.data() + 4), GuestTwoId);
    EXPECT_EQ(racers[8], 7);
    EXPECT_EQ(master::Get32(racers.data() + 12), 0u);

    std::vector<uint8_t> going = {5, 1, 0, 0, 127, 0, 0, 1};
    master::Put16(going.data() + 2, 48001);
    ASSERT_TRUE(two->Send(going));
    EXPECT_EQ(Next(*two), (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_TRUE(two->WaitClosed());
    auto announced = Next(*one);
    ASSERT_EQ(announced.size(), 12u);
    EXPECT_EQ(announced[0], 6);
    EXPECT_EQ(announced[1], 1);
    EXPECT_EQ(master::Get16(announced.data() + 2), 48001);
    EXPECT_EQ(master::Get32(announced.data() + 8), 5u);  // GuestThree
    std::vector<uint8_t> nothing;
    EXPECT_FALSE(one->Receive(nothing, 200));  // no "left" line besides the announcement

    int racersInRoom = -1;
    ListedPorts(mastertest::ListRequest(), &racersInRoom);
    EXPECT_EQ(racersInRoom, 1);
}

}  // namespace
