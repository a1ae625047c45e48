// The game list's hosts (filters, sort, wrong-version rows), the master's messages to the list, and the meeting
// room's names, lines and host details.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/game_list.h"

namespace {

// Builds a row as a host that has answered both its queries would leave it, with reply state 4.
// Flag value 8 marks a host that can be checked, so passing 0 gives the unchecked kind, and 8 | 1
// also marks it private.
HostListEntry Answered(const char* name, uint16_t ping, uint32_t cars = 1, uint32_t rules = 0, uint8_t connections = 1,
                       uint8_t flags = 8) {
    HostListEntry h;
    std::strncpy(h.name, name, sizeof h.name - 1);
    h.replyState = 4;
    h.ping = ping;
    h.cars = cars;
    h.rules = rules;
    h.connections = connections;
    h.masterFlags = flags;
    return h;
}

// Sets only the name, which carries the host's text in place of a host name; the reply state stays
// at its default, unlike the rows from Answered.
HostListEntry TextReply(const char* text) {
    HostListEntry h;
    std::strncpy(h.name, text, sizeof h.name - 1);
    return h;
}

// Keeps the shown order, so one comparison checks both which rows passed the filter and how they
// were sorted.
std::vector<std::string> Names(const HostLists& lists) {
    std::vector<std::string> names;
    for (const auto& h : lists.shown) names.push_back(h.name);
    return names;
}

// The private, empty, cruise and unchecked rows have pings 20, 10, 50 and 5, all below Zeta's 80,
// so in ping order a row that slipped through the filter would land in front of ^1Zeta.
TEST(GameList, FiltersSortAndWrongVersionRows) {
    HostLists lists;
    lists.replies = {Answered("^1Zeta", 80), Answered("alpha", 30, 0x3), TextReply("Host is a different version"),
                     Answered("Private", 20, 1, 0, 1, 8 | 1), Answered("Empty", 10, 1, 0, 0),
                     TextReply("Host is a different version"), Answered("Cruiser", 50, 1, 512),
                     Answered("Unchecked", 5, 1, 0, 1, 0)};
    HostFilter filter;  // defaults: hide private, empty and unchecked hosts, exclude cruise
    // Sort 2 puts the lower ping first, so alpha (30) comes before ^1Zeta (80). The row of text
    // replies stands ahead of both.
    RefilterHostList(lists, filter, 2);
    EXPECT_EQ(Names(lists), (std::vector<std::string>{"Host is a different version", "alpha", "^1Zeta"}));
    EXPECT_EQ(lists.shown[0].port, 2);  // two hosts gave that text: one row "[2]"
    EXPECT_EQ(lists.canJoin, 2);
    // Counts the replies, not the rows: two hosts share the single text row.
    EXPECT_EQ(lists.wrongVersion, 2);

    // With all five values zero nothing is hidden, so the four rows missing above come back.
    filter = HostFilter{0, 0, 0, 0, 0};
    RefilterHostList(lists, filter, 1);  // by name, colour codes ignored, without case
    EXPECT_EQ(Names(lists), (std::vector<std::string>{"Host is a different version", "alpha", "Cruiser", "Empty",
                                                      "Private", "Unchecked", "^1Zeta"}));
    // Bit 0x2 is set only in alpha's cars (0x3); the other answered hosts have 0x1. The text row
    // has no cars to match and stays whatever the car filter says.
    filter.carsRequired = 0x2;
    RefilterHostList(lists, filter, 2);
    EXPECT_EQ(Names(lists), (std::vector<std::string>{"Host is a different version", "alpha"}));
}

TEST(GameList, FilterIconsCycleAndEveryCarExcludedResets) {
    uint32_t required = 0, excluded = 0;
    // The masks carry over from step to step, so the order matters. Button 1 goes from neither to
    // required to excluded and back; button 2 goes the other way round. Each triple ends at 0, 0,
    // ready for the next.
    const std::pair<int, std::pair<uint32_t, uint32_t>> steps[] = {
        {1, {4, 0}}, {1, {0, 4}}, {1, {0, 0}}, {2, {0, 4}}, {2, {4, 0}}, {2, {0, 0}}};
    for (const auto& [buttons, expected] : steps) {
        CycleFilterBit(buttons, 4, required, excluded);
        EXPECT_EQ(required, expected.first);
        EXPECT_EQ(excluded, expected.second);
    }
    // 0xFFFFF excludes all twenty car bits. Normalising then clears the rule masks as well as the
    // car masks, though 0x4 and 999 did not cause the reset.
    HostFilter f{276, 0x1, 0xFFFFF, 0x4, 999};
    NormaliseHostFilter(f);
    EXPECT_EQ(f.carsRequired, 0u);
    EXPECT_EQ(f.carsExcluded, 0u);
    EXPECT_EQ(f.rulesRequired, 0u);
    EXPECT_EQ(f.rulesExcluded, 0u);
}

TEST(GameList, MasterListMessagesFillTheHosts) {
    GameListSession s;
    // Byte 0 is the message kind, byte 4 holds the number of hosts to expect (12) and byte 6 the
    // number in the meeting room (3).
    const uint8_t header[8] = {20, 0, 0, 0, 12, 0, 3, 0};
    HandleGameListMasterMessage(s, 8, header);
    EXPECT_EQ(s.state, ListReceiving);
    EXPECT_EQ(s.meetingCount, 3);
    // Ten entries of 8 bytes: the address in bytes 0 to 3, the port from byte 4 with the low byte
    // first, and the flags in byte 6. Entry i becomes 10.0.0.i with port i.
    uint8_t entries[80] = {};
    for (int i = 0; i < 10; ++i) {
        entries[8 * i] = 10;
        entries[8 * i + 3] = uint8_t(i);
        entries[8 * i + 4] = uint8_t(i);
        entries[8 * i + 6] = 8;
    }
    HandleGameListMasterMessage(s, 80, entries);
    EXPECT_EQ(s.hostsReceived, 10);
    HandleGameListMasterMessage(s, 80, entries);  // the last two of 12; the padding is not read
    EXPECT_EQ(s.hostsReceived, 12);
    EXPECT_EQ(s.state, ListComplete);
    // Host 11 is the second entry of the second message (11 - 10 = 1), so it has port 1 and
    // address 10.0.0.1. This shows that the second message is appended after the first ten hosts.
    EXPECT_EQ(s.masterHosts[11].port, 1);
    // Compared as bytes in memory, because the address is kept in the order in which it was sent,
    // whatever the machine's own byte order.
    const uint8_t expectAddress[4] = {10, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&s.masterHosts[11].address, expectAddress, 4), 0);

    HandleGameListMasterMessage(s, 8, header);  // a second header: not in the waiting state
    EXPECT_STREQ(s.messageBox, "Unexpected server packet");
    EXPECT_TRUE(s.closeScreen);

    // A header announcing no hosts goes straight to ListEmpty, as no entries will follow to finish
    // the list.
    GameListSession empty;
    const uint8_t none[8] = {20, 0, 0, 0, 0, 0, 0, 0};
    HandleGameListMasterMessage(empty, 8, none);
    EXPECT_EQ(empty.state, ListEmpty);
    // 104 is 13 whole entries of 8 bytes, so being a multiple of the entry size is not enough to
    // be accepted. This error leaves the screen open, unlike the unexpected header above.
    uint8_t odd[104] = {};
    HandleGameListMasterMessage(empty, 104, odd);
    EXPECT_STREQ(empty.messageBox, "Unexpected size packet");
    EXPECT_FALSE(empty.closeScreen);

    GameListSession keyed;
    // The text has 31 characters and fills the 32 bytes with its ending zero. Outside meeting mode
    // a message of this length is shown as text; in the meeting room the same length carries a
    // name.
    uint8_t text[32] = "Host not found on master server";
    HandleGameListMasterMessage(keyed, 32, text);
    EXPECT_STREQ(keyed.messageBox, "Host not found on master server");
    EXPECT_TRUE(keyed.closeScreen);
}

// Stands in for the player's own store of names. Null for every id but 7 is what makes the room
// ask the master for a name.
const char* KnownNames(uint32_t id) {
    return id == 7 ? "Known" : nullptr;
}

TEST(MeetingRoom, OccupantsNamesLinesAndActions) {
    GameListSession s;
    // The mode has to be set before the first message, since it changes how a message of the same
    // length is read.
    s.meetingMode = 1;
    s.state = ListWaiting;
    s.context.knownName = KnownNames;
    s.context.ownName = "Me";
    // Room for 33 ids of 4 bytes each. Only the first two are filled, and the zero ids are not
    // counted as occupants.
    uint8_t occupants[132] = {};
    occupants[0] = 7;
    occupants[4] = 8;
    HandleGameListMasterMessage(s, 132, occupants);
    EXPECT_EQ(s.state, ListShown);
    ASSERT_EQ(s.room.nameCount, 2);
    EXPECT_STREQ(s.room.names[0].name, "Known");
    // A new line takes the last slot and the older ones move up, so the newest is at
    // MeetingMaxLines - 1 and the one before it at MeetingMaxLines - 2.
    EXPECT_STREQ(s.room.lines[MeetingMaxLines - 1].text, "Welcome!  There are 2 racers in the room");
    ASSERT_EQ(s.outgoing.size(), 1u);  // the name of user 8 is asked for
    EXPECT_EQ(s.outgoing[0], (std::vector<uint8_t>{1, 0, 0, 0, 8, 0, 0, 0}));

    // The sender's id takes 4 bytes and the text the other 24. The /ME prefix, here in capitals,
    // is cut from the text and turns the line into an action.
    uint8_t chat[28] = {8, 0, 0, 0};
    std::strcpy(reinterpret_cast<char*>(chat + 4), "/ME waves");
    HandleGameListMasterMessage(s, 28, chat);
    EXPECT_EQ(s.room.lines[MeetingMaxLines - 1].kind, LineAction);
    EXPECT_STREQ(s.room.lines[MeetingMaxLines - 1].text, "waves");
    EXPECT_STREQ(s.room.lines[MeetingMaxLines - 1].name, "");  // "?" until the name comes

    // The leading 7 is the message kind, not user 7; the id, 8, is at byte 4 and the name starts
    // at byte 8.
    uint8_t name[32] = {7, 0, 0, 0, 8};
    std::memset(name + 8, 'n', 24);  // a name filling its field is cut to 23 characters
    HandleGameListMasterMessage(s, 32, name);
    EXPECT_EQ(std::string(s.room.names[1].name), std::string(23, 'n'));
    // The chat line was stored before the name was known; the answer fills it in afterwards.
    EXPECT_EQ(std::string(s.room.lines[MeetingMaxLines - 1].name), std::string(23, 'n'));

    // A 33rd occupant makes the oldest leave with a line.
    for (uint32_t id = 100; id < 130; ++id) AddMeetingName(s.room, id, "x", s.context);
    EXPECT_EQ(s.room.nameCount, 32);
    // Kind 3 announces user 200. The room is at its limit of 32, so user 7 at index 0 goes, the
    // others move down one place and 200 takes index 31. The leaving line is written before the
    // entering one.
    const uint8_t entered[8] = {3, 0, 0, 0, 200, 0, 0, 0};
    HandleGameListMasterMessage(s, 8, entered);
    EXPECT_EQ(s.room.nameCount, 32);
    EXPECT_EQ(s.room.names[0].userId, 8u);
    EXPECT_EQ(s.room.names[31].userId, 200u);
    EXPECT_STREQ(s.room.lines[MeetingMaxLines - 2].text, "left the room");
    EXPECT_EQ(s.room.lines[MeetingMaxLines - 2].userId, 7u);
    EXPECT_STREQ(s.room.lines[MeetingMaxLines - 1].text, "entered the room");
}

TEST(MeetingRoom, HostDetailsKeepAtMost48Racers) {
    MeetingRoom room;
    MeetingContext context;
    // 196 bytes are a 4-byte head and 24 racers of 8 bytes. Byte 0 is 9 for the first part and 8
    // for later ones, byte 1 is the race length, and byte 3 stays 1 while more parts follow.
    uint8_t m[196] = {9, 5, 0, 1};
    for (int part = 0; part < 3; ++part) {
        m[0] = part == 0 ? 9 : 8;
        m[3] = part == 2 ? 0 : 1;
        for (int i = 0; i < 24; ++i) {
            // The parts carry ids 1 to 24, 25 to 48 and 49 to 72. The third finds the list full,
            // so the last racer kept is 48, yet its zero in byte 3 still completes the details.
            const uint32_t id = uint32_t(1 + part * 24 + i);
            std::memcpy(m + 4 + 8 * i, &id, 4);
            m[8 + 8 * i] = 3;
        }
        ReadHostDetails(room, m, context);
    }
    EXPECT_EQ(room.detailsCount, 48);
    EXPECT_EQ(room.details[47].userId, 48u);
    EXPECT_EQ(room.detailsShown, 1);
    EXPECT_EQ(room.raceLength, 5);
    uint8_t request[8];
    ASSERT_TRUE(NextUnknownNameRequest(room, request));
    EXPECT_EQ(request[0], 1);
    EXPECT_EQ(request[4], 1);
}

TEST(MeetingRoom, ChatMessageLengthFollowsTheText) {
    uint8_t out[100];
    // The lengths are 4 bytes plus a text field of 24, 64 or 96, and the ending zero must fit too:
    // 23 + 1 fills 24, so 24 characters need the next size. An empty text gives 0, meaning nothing
    // to send.
    const std::pair<size_t, int> cases[] = {{0, 0}, {1, 28}, {23, 28}, {24, 68}, {63, 68}, {64, 100}, {95, 100}};
    for (const auto& [n, length] : cases) {
        const std::string text(n, 'a');
        EXPECT_EQ(BuildChatMessage(text.c_str(), out), length) << n;
        if (length) {
            EXPECT_EQ(out[4 + n], 0);
        }
    }
}

struct SentQuery {
    uint32_t address;
    uint16_t port;
    uint16_t seq;
    uint16_t wanted;
};
// Global because the send callback has no argument through which a test could pass its own list.
// The test clears it before use.
std::vector<SentQuery> gQueries;

// Bytes 2 and 3 hold the sequence number and bytes 4 and 5 the wanted parts, low byte first. The
// test must copy the recorded number into its reply for the reply to be matched.
void RecordQuery(uint32_t address, uint16_t port, const uint8_t q[12]) {
    EXPECT_EQ(q[0], 12);
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q[6], 29);
    gQueries.push_back({address, port, uint16_t(q[2] | q[3] << 8), uint16_t(q[4] | q[5] << 8)});
}

// An information reply with every part: name, version E3, cars and rules, connections, cars in race.
std::vector<uint8_t> InformationReply(uint16_t seq, const char* name) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 64;
    r[1] = 3;
    r[2] = uint8_t(seq), r[3] = uint8_t(seq >> 8);
    r[4] = 0x1F;
    std::strncpy(reinterpret_cast<char*>(r.data() + 8), name, 31);
    r[40 + 2] = 'E', r[40 + 3] = 3;
    r[44] = 0x6;  // cars 1 and 2
    // Byte 52 is the connection limit (12) and byte 54 the current count (3). Bytes 56 to 59 are
    // the track: HA, configuration 1, reversed, which shows as "^LHA National REV".
    r[52] = 12, r[53] = 2, r[54] = 3, r[56] = 'H', r[57] = 'A', r[58] = 1, r[59] = 1;
    r[60] = 20, r[61] = 5;
    return r;
}

std::vector<uint8_t> TextReply(uint16_t seq, const char* text) {
    std::vector<uint8_t> r(36, 0);
    r[0] = 36;
    r[1] = 1;
    r[2] = uint8_t(seq), r[3] = uint8_t(seq >> 8);
    // At most 31 characters go into the 32 bytes after the head, so the last byte remains zero and
    // ends the text.
    std::strncpy(reinterpret_cast<char*>(r.data() + 4), text, 31);
    return r;
}

TEST(HostCheck, QueriesAnswersTimeOutsAndWrongVersions) {
    std::vector<HostListEntry> hosts(5);
    for (int i = 0; i < 5; ++i) {
        hosts[size_t(i)].address = uint32_t(100 + i);
        hosts[size_t(i)].port = uint16_t(5000 + i);
        hosts[size_t(i)].masterFlags = i == 4 ? 0 : 8;  // the fifth cannot be checked: the check stops there
    }
    HostLists lists;
    HostFilter filter{0, 0, 0, 0, 0};
    HostCheck check;
    check.send = RecordQuery;
    gQueries.clear();
    uint32_t now = 1000;
    // The clock stands still during these six steps, so no query can time out; the two steps after
    // the fourth query send nothing.
    for (int frame = 0; frame < 6; ++frame) StepHostCheck(check, hosts, lists, now);
    ASSERT_EQ(gQueries.size(), 4u);  // one host a step, and never the fifth
    EXPECT_EQ(gQueries[0].wanted, 1);

    // Host 0 answers both queries; host 1 only the first; hosts 2 and 3 give the same text.
    now += 40;
    ReadHostReply(check, hosts, lists, filter, 2, 100, 5000, InformationReply(gQueries[0].seq, "Alpha").data(), 64, now);
    ASSERT_EQ(gQueries.size(), 5u);
    // The first query asked for part 1 and this one for 30, the other four bits of 0x1F. It is
    // sent while the first reply is being read, not by a later step.
    EXPECT_EQ(gQueries[4].wanted, 30);
    ReadHostReply(check, hosts, lists, filter, 2, 101, 5001, InformationReply(gQueries[1].seq, "Beta").data(), 64, now);
    // A reply with a waiting sequence number from the wrong sender is ignored.
    ReadHostReply(check, hosts, lists, filter, 2, 999, 5002, TextReply(gQueries[2].seq, "x").data(), 36, now);
    ReadHostReply(check, hosts, lists, filter, 2, 102, 5002, TextReply(gQueries[2].seq, "Old version").data(), 36, now);
    ReadHostReply(check, hosts, lists, filter, 2, 103, 5003, TextReply(gQueries[3].seq, "Old version").data(), 36, now);
    // Alpha's second query left at 1040 and is answered at 1060, a round trip of 20 against 40 for
    // the first.
    now += 20;
    ReadHostReply(check, hosts, lists, filter, 2, 100, 5000, InformationReply(gQueries[4].seq, "Alpha").data(), 64, now);

    ASSERT_EQ(lists.shown.size(), 2u);
    EXPECT_STREQ(lists.shown[0].name, "Old version");
    EXPECT_EQ(lists.shown[0].port, 2);
    const HostListEntry& alpha = lists.shown[1];
    EXPECT_STREQ(alpha.name, "Alpha");
    EXPECT_EQ(alpha.ping, 20);  // the smaller of the two round trips
    EXPECT_STREQ(alpha.versionText, "E3");
    EXPECT_EQ(alpha.cars, 0x6u);
    EXPECT_EQ(alpha.maxConnections, 12);
    EXPECT_EQ(alpha.connections, 3);
    EXPECT_STREQ(alpha.trackText, "^LHA National REV");
    EXPECT_EQ(alpha.carsInRace, 5);

    // Beta's second query is never answered: after a second it counts as no reply, and the check ends.
    EXPECT_TRUE(StepHostCheck(check, hosts, lists, now + 500));
    // Beta's second query went out at 1040. The step above ran at 1560, after 520 ms, and still
    // waited; this one runs at 2160, after 1120 ms.
    EXPECT_FALSE(StepHostCheck(check, hosts, lists, now + 1100));
    EXPECT_EQ(lists.noReply, 1);
    EXPECT_EQ(lists.canJoin, 1);
    EXPECT_EQ(lists.wrongVersion, 2);
}

// The track column: a configuration the track table knows shows by its name, anything else as its code.
TEST(HostTrackText, KnownConfigurationsByNameOthersByCode) {
    // The fourth byte gives the variant: 1 adds REV to a known name, while a code gets X for 2 and
    // Y for 3. The ^L prefix goes only with names from the table.
    struct Case {
        uint8_t track[4];
        const char* text;
    } const cases[] = {
        {{'H', 'A', 1, 0}, "^LHA National"},
        {{'H', 'A', 3, 1}, "^LHA Sprint REV"},
        {{'Q', 'U', 2, 0}, "^LQU Long Loop"},
        {{'H', 'A', 4, 0}, "HA4"},    // Harrowvale has three configurations
        {{'H', 'A', 0, 2}, "HA0X"},
        {{'Z', 'Z', 2, 3}, "ZZ2Y"},   // no such track
    };
    for (const Case& c : cases) {
        char text[48];
        FormatHostTrackText(text, sizeof text, c.track);
        EXPECT_STREQ(text, c.text) << c.track[0] << c.track[1] << int(c.track[2]);
    }
}

}  // namespace
