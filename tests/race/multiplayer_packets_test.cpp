// The game and immediate packet handlers of a multiplayer race: every packet type has a handler or a stated
// reason; bad packets of each type are refused (a bad packet, or the sender kicked as an offender) and change
// nothing; and a host with two guests in one process, over real TCP sockets on 127.0.0.1, each machine with its
// own race, carries chat, host commands, votes, a guest's leaving and car positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands_install.h"
#include "commands/host_commands.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "interface/hud.h"
#include "net/connection_table.h"
#include "net/join_client.h"
#include "net/kick_votes.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/immediate_handler.h"
#include "race/car_progress.h"
#include "race/position_packets.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race/race_services.h"
#include "race/race_votes.h"
#include "race/session_keys.h"
#include "race/start_order.h"
#include "support/loopback_join.h"
#include "vehicle/car.h"
#include "vehicle/car_packets.h"
#include "vehicle/driver_moves.h"
#include "vehicle/remote_car.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

std::vector<std::string> gLines;
void Record(MessageKind, const char* text) { gLines.emplace_back(text); }
bool Shown(const std::string& part) {
    for (const std::string& s : gLines)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

std::vector<uint8_t> Packet(std::initializer_list<int> head, int length) {
    // Room for the head even when the length under test is shorter; the handler is told the length.
    std::vector<uint8_t> p(std::max(size_t(length), head.size()), 0);
    int i = 0;
    for (int b : head) p[size_t(i++)] = uint8_t(b);
    return p;
}

PlayerRecord Player(const char* name, int connectionId, int playerId, uint8_t kind) {
    PlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.connectionId = uint8_t(connectionId);
    r.kind = kind;
    r.playerId = uint8_t(playerId);
    return r;
}

}  // namespace

TEST(PacketHandlers, EveryTypeThatCanTravelHasAHandlerOrAOneLineReason) {
    for (int type = 0; type < PacketTypeCount; ++type) {
        const PacketTypeRow& row = PacketTypeTable[type];
        const char* game = PacketNoHandlerReason(type, false);
        const char* immediate = PacketNoHandlerReason(type, true);
        for (const char* reason : {game, immediate})
            if (reason) {
                EXPECT_GT(std::strlen(reason), 10u) << type;
                EXPECT_EQ(std::strchr(reason, '\n'), nullptr) << type;
            }
        if (row.bundle) {
            EXPECT_NE(IsGamePacketHandled(type), game != nullptr) << "game packet " << type;
        } else {
            EXPECT_FALSE(IsGamePacketHandled(type)) << "no game packet " << type << " can reach a handler";
        }
        if (row.immediate) {
            EXPECT_NE(IsImmediatePacketHandled(type), immediate != nullptr) << "immediate " << type;
        } else {
            EXPECT_FALSE(IsImmediatePacketHandled(type)) << "no immediate packet " << type << " can reach a handler";
        }
        if (!row.bundle && !row.immediate) {
            EXPECT_NE(game, nullptr) << "type " << type << " travels nowhere: why";
        }
    }
}

// One machine's race and packet loop with the host (id 0), Anna (id 1, not admin) and Bert (id 2), each with one
// player with a car; Anna's and Bert's cars are driven elsewhere.
class BadPackets : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gNet;
        net_ = std::make_unique<NetState>();
        gNet = net_.get();
        ResetNetServices();
        ResetSessionGlobals();
        InstallRaceNetLink();
        gLines.clear();
        gMessageSink = Record;
        ResetMultiplayerState(3, 0);
        const char* names[3] = {"Host", "Anna", "Bert"};
        for (int i = 0; i < 3; ++i) {
            gNet->connections[i].id = uint8_t(i);
            std::snprintf(gNet->connections[i].name, sizeof gNet->connections[i].name, "%s", names[i]);
        }
        gNet->multiplayerMode = 1;
        Race& race = *CreateRace();
        for (int i = 0; i < 3; ++i) {
            const int slot = AddPlayerSlot(race, Player(names[i], i, 10 + i, i == 0 ? LocalHuman : RemoteHuman));
            race.slots[slot].car = std::make_unique<Car>();
            race.slots[slot].car->isRemote = i == 0 ? 0 : 1;
        }
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
    }
    void TearDown() override {
        gRaceServices.humanFigureCount = nullptr;
        FreeRace();
        RemoveRaceNetLink();
        ResetNetServices();
        ResetSessionGlobals();
        gMessageSink = nullptr;
        gNet = saved_;
    }

    // Everything a packet could change: the players, their cars' condition fields, the connections and settings.
    std::vector<uint8_t> Snapshot() const {
        std::vector<uint8_t> out;
        auto add = [&out](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        const Race& race = *gRace;
        add(&race.playerCount, sizeof race.playerCount);
        for (int i = 0; i < race.playerCount; ++i) {
            const PlayerSlot& s = race.slots[i];
            add(&s.record, sizeof s.record);
            add(&s.carBlock, sizeof s.carBlock);
            add(&s.pendingPenalty, 1);
            add(&s.penaltyTime, sizeof s.penaltyTime);
            add(&s.switches, 1);
            add(&s.reportedState, sizeof s.reportedState);
            out.push_back(s.car ? 1 : 0);
            if (s.car) {
                add(s.car->hostMessage, sizeof s.car->hostMessage);
                add(&s.car->driverModelIndex, sizeof s.car->driverModelIndex);
                add(s.car->helmetName, sizeof s.car->helmetName);
            }
        }
        const NetState& n = *gNet;
        add(&n.connectionCount, sizeof n.connectionCount);
        for (int i = 0; i < n.connectionCount; ++i) {
            const Connection& c = n.connections[i];
            add(c.name, sizeof c.name);
            add(c.plate, sizeof c.plate);
            for (uint8_t v : {c.id, c.ready, c.voted, c.layoutReady, c.leaveReason, c.admin, c.joinPending})
                out.push_back(v);
        }
        add(&n.settings, sizeof n.settings);
        add(n.handicaps, sizeof n.handicaps);
        add(&n.hostOptionFlags, sizeof n.hostOptionFlags);
        add(&n.frameLag, sizeof n.frameLag);
        add(n.voteRecord, sizeof n.voteRecord);
        add(n.bundle, size_t(n.bundle[0]));
        return out;
    }

    std::unique_ptr<NetState> net_;

private:
    NetState* saved_ = nullptr;
};

TEST_F(BadPackets, EveryGamePacketOfAWrongLengthOrAnUnknownTypeIsABadPacketAndChangesNothing) {
    const std::vector<uint8_t> before = Snapshot();
    for (int type = 0; type < 256; ++type) {
        const int size = type < PacketTypeCount ? PacketTypeTable[type].size : 4;
        for (int length : {size - 1, size + 1, size + 4}) {
            if (type == 46 || length < 1) continue;  // the layout packet's own rule is tested with the layouts
            std::vector<uint8_t> p = Packet({type, 10}, length);
            EXPECT_EQ(HandleGamePacket(p.data(), 0, length), 1) << "type " << type << " length " << length;
        }
    }
    EXPECT_EQ(Snapshot(), before);
}

struct GameCase {
    const char* what;
    std::vector<int> head;
    int sender;
    int result;              // 1 bad packet, 0 taken without effect
    const char* shown;       // a line the refusal shows, or null
};

TEST_F(BadPackets, GamePacketsWithBadFieldsOrFromTheWrongSenderAreRefusedAndChangeNothing) {
    const GameCase cases[] = {
        {"a guest's condition report for another guest's car", {2, 12}, 1, 0, nullptr},
        {"a guest adding a player (the host's alone)", {4, 1}, 1, 1, nullptr},
        {"an added player whose name does not end", {4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 1, nullptr},
        {"a rename whose name does not end", {6, 0, 0, 0, 'Z', 'o', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 1, nullptr},
        {"a rename to a name another connection uses", {6, 0, 0, 0, 'B', 'e', 'r', 't'}, 1, 0, nullptr},
        {"a driver figure for another's player", {8, 12, 3}, 1, 0, nullptr},
        {"a driver figure past the end of this machine's list", {8, 11, 14}, 1, 0, nullptr},
        {"a driver figure far past the end", {8, 11, 255}, 1, 0, nullptr},
        {"frame lag from a guest", {12, 5}, 1, 1, nullptr},
        {"a start order of 33 players", {15, 33}, 0, 1, nullptr},
        {"a start order from a guest without admin rights", {15, 1, 0, 0, 12}, 1, 0, nullptr},
        {"race control 8 from a guest", {17, 8}, 1, 1, nullptr},
        {"race control 9 for another's player from a guest", {17, 9, 12, 1}, 1, 1, nullptr},
        {"a new connection from a guest", {20, 7}, 1, 1, nullptr},
        {"player flags for another's player", {26, 12, 0xD8, 0x22}, 1, 0, nullptr},
        {"race length from a guest without the select right", {28, 0, 3, 0}, 1, 0, nullptr},
        {"wind from a guest without the select right", {29, 2}, 2, 0, nullptr},
        {"the old layout packet in a current stream", {47}, 0, 1, nullptr},
        {"allowed cars from a guest", {53, 0, 0, 0, 1}, 1, 1, nullptr},
        {"host options from a guest", {54, 0, 0, 0, 0x80}, 2, 1, nullptr},
        {"a skin for another's player", {55, 11, 0, 0, 1, 0, 0, 0, 'x'}, 2, 0, nullptr},
        {"a leave for an id no guest has", {63, 9, 3}, 0, 0, "Can't remove unknown UCID (9)"},
        {"a leave from a guest", {63, 2, 3}, 1, 1, nullptr},
        {"a guest clearing a penalty as an administrator", {66, 11, 0, 1}, 1, 1, nullptr},
        {"a penalty beyond the last kind", {66, 10, 7, 0}, 0, 1, nullptr},
        {"a status text that does not end", {73, 0}, 0, 1, nullptr},
        {"a status text from a guest", {73, 0}, 1, 1, nullptr},
        {"a race state for another's player", {74, 12, 3}, 1, 0, nullptr},
        {"vote flags from a guest", {85, 1, 1, 3}, 1, 1, nullptr},
        {"statistics cleared for another's player", {86, 10}, 2, 0, nullptr},
        {"control flags for another's player", {94, 10, 0xD8, 0x22}, 1, 0, nullptr},
    };
    // This machine has 14 driver figures (0 to 13).
    gRaceServices.humanFigureCount = [] { return 14; };
    for (const GameCase& c : cases) {
        const int type = c.head[0];
        const int size = PacketTypeTable[type].size;
        std::vector<uint8_t> p(size_t(size), 0);
        for (size_t i = 0; i < c.head.size(); ++i) p[i] = uint8_t(c.head[i]);
        if (type == 73 && c.sender == 0) p[67] = 'x';
        gLines.clear();
        const std::vector<uint8_t> before = Snapshot();
        EXPECT_EQ(HandleGamePacket(p.data(), c.sender, size), c.result) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
        if (c.shown) {
            EXPECT_TRUE(Shown(c.shown)) << c.what;
        }
    }
}

struct ImmediateCase {
    const char* what;
    std::vector<int> head;
    int length;
    int sender;
    bool offender;  // the sender is kicked as a protocol offender
};

TEST_F(BadPackets, ImmediatePacketsThatBreakTheirRulesKickTheirSenderAndChangeNothingElse) {
    std::vector<int> chat = {1, 12, 1, 0, 'h', 'i', 'y', 'a', 'h', 'o', 'o', '!'};
    const ImmediateCase cases[] = {
        {"chat whose text does not end", chat, 12, 1, true},
        {"chat whose length byte is not its length", {1, 16, 1, 0, 'h', 'i'}, 12, 1, true},
        {"a join request of kind 1", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 68, 1, true},
        {"a join request whose name does not end", {3, 0, 0, 0, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}, 68, 2, true},
        {"a track request whose name does not end", {10, 1, 0, 0, 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 'T'}, 36, 1, true},
        {"a start frame from a guest", {34}, 12, 1, true},
        {"a vote record from a guest", {37, 1, 2, 1, 2, 1}, 56, 2, true},
        {"a reset request for another guest's car", {80, 12}, 24, 1, true},
        {"a system message from a guest", {89, 8, 0, 0, 'x'}, 8, 1, true},
        {"an unknown type", {200}, 4, 2, true},
        {"a packet of the wrong length", {25}, 8, 1, true},
        {"a kick vote from a guest without the vote right", {21, 1, 2, 3}, 4, 1, false},
        {"an admin ban from a guest without admin rights", {83, 2, 1, 3}, 4, 1, false},
    };
    for (const ImmediateCase& c : cases) {
        std::vector<uint8_t> p(size_t(c.length), 0);
        for (size_t i = 0; i < c.head.size() && i < p.size(); ++i) p[i] = uint8_t(c.head[i]);
        gLines.clear();
        const std::vector<uint8_t> before = Snapshot();
        HandleImmediatePacket(p.data(), c.sender, c.length);
        EXPECT_EQ(gNet->connections[c.sender].kick, c.offender ? KickSecurity : KickNone) << c.what;
        if (c.offender) {
            EXPECT_TRUE(Shown(": Security (" + std::to_string(p[0]) + ")")) << c.what;
        }
        gNet->connections[c.sender].kick = KickNone;
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
}

TEST_F(BadPackets, AKickVoteAgainstAnAdminStartsNoVoteAndVotesNeededFollowTheConnectionCount) {
    gNet->hostOptionFlags = 1;  // guests may vote
    gNet->connections[2].admin = 1;
    const uint8_t vote[4] = {21, VoteKick, 2, 3};
    HandleImmediatePacket(vote, 1, 4);
    EXPECT_EQ(gNet->voteRecord[1], VoteNone);
    for (auto [count, needed] : {std::pair{3, 2}, {4, 2}, {5, 3}, {15, 8}, {20, 8}, {48, 8}})
        EXPECT_EQ(VotesNeeded(count), needed) << count;
}

// A host and two guests joined over TCP on 127.0.0.1; every machine has its own network state, race and session
// globals, swapped in by Use().
class LoopbackRace : public ::testing::Test {
protected:
    struct Machine {
        std::unique_ptr<NetState> state = std::make_unique<NetState>();
        std::unique_ptr<Race> race = std::make_unique<Race>();
        SessionGlobals game;
        NetState* operator->() const { return state.get(); }
        void Use() const;
    };

    static Machine* current_;

    void SetUp() override {
        saved_ = gNet;
        ResetNetServices();
        ResetSessionGlobals();
        InstallRaceNetLink();
        InstallHostCommandLinks();
        gNetServices.showChat = nullptr;  // chat lines come to the recorder as plain lines
        gLines.clear();
        gMessageSink = Record;
        JoinLoopbackSession(host_, guests_, 100000);
        if (HasFatalFailure()) return;
        // Every machine has the same race: one human player per connection with a car; the others' are remote.
        Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
        const char* names[3] = {"Host", "Anna", "Bert"};
        for (int m = 0; m < 3; ++m) {
            all[m]->Use();
            ResetRace(*gRace);
            gGame.gameState = GameLive;
            gGame.sessionPhase = 1;
            gRace->step = 200;
            for (int c = 0; c < 3; ++c) {
                const int slot =
                    AddPlayerSlot(*gRace, Player(names[c], gNet->connections[c].id, 20 + c, c == m ? LocalHuman : RemoteHuman));
                gRace->slots[slot].car = std::make_unique<Car>();
                gRace->slots[slot].car->isRemote = c == m ? 0 : 1;
            }
        }
        host_.Use();
        gNet->hostOptionFlags = 1;  // guests may vote
    }
    void TearDown() override {
        for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
            m->Use();
            ResetNetState();
        }
        current_ = nullptr;
        gRace = nullptr;
        gHostCommandServices = HostCommandServices{};
        RemoveRaceNetLink();
        ResetNetServices();
        ResetSessionGlobals();
        gMessageSink = nullptr;
        gNet = saved_;
    }

    void Tick(Machine& m) {
        m.Use();
        TickLoopbackNetwork();
    }
    void TickAll(int ticks) {
        for (int t = 0; t < ticks; ++t) {
            Tick(host_);
            if (guests_[0]->connectionCount > 0 && guests_[0]->clients[0].socket >= 0) Tick(guests_[0]);
            if (guests_[1]->connectionCount > 0 && guests_[1]->clients[0].socket >= 0) Tick(guests_[1]);
        }
    }
    // A guest's chat line as its command prompt sends it.
    void GuestChat(Machine& guest, const char* text) {
        guest.Use();
        uint8_t packet[100] = {1, 0, 0, 0};
        const int textLength = int(std::strlen(text));
        const int length = (textLength + 1 + 3) / 4 * 4 + 4;
        std::memcpy(packet + 4, text, size_t(textLength));
        packet[1] = uint8_t(length);
        SendImmediatePacket(0, packet, length);
    }
    std::vector<std::string> Names(Machine& m) {
        m.Use();
        std::vector<std::string> out;
        for (int i = 0; i < gRace->playerCount; ++i) out.emplace_back(gRace->slots[i].record.name);
        return out;
    }

    Machine host_;
    Machine guests_[2];

private:
    NetState* saved_ = nullptr;
};

LoopbackRace::Machine* LoopbackRace::current_ = nullptr;

void LoopbackRace::Machine::Use() const {
    if (current_) current_->game = gGame;
    current_ = const_cast<Machine*>(this);
    gNet = state.get();
    gRace = race.get();
    gGame = game;
}

TEST_F(LoopbackRace, AGuestsChatReachesTheHostAndTheOtherGuestAndItsCommandsReachTheHost) {
    TickAll(5);
    gLines.clear();
    GuestChat(guests_[0], "good luck");
    TickAll(5);
    int seen = 0;
    for (const std::string& line : gLines) seen += line == "good luck";
    EXPECT_EQ(seen, 3) << "shown on the host, relayed to both guests (the sender's own copy comes back too)";
    // A guest's command goes to the host's interpreter; one it may not give comes back as the refusal text.
    gLines.clear();
    GuestChat(guests_[0], "/kick Bert");
    TickAll(5);
    EXPECT_FALSE(Shown("/kick Bert")) << "a command is not chat";
    host_.Use();
    int report = 0;
    char refusal[HostResultSize] = {};
    ASSERT_EQ(ExecuteHostCommand("/kick Bert", 1, report, refusal), HostRefused) << "Anna is no admin";
    ASSERT_NE(refusal[0], 0);
    EXPECT_TRUE(Shown(refusal)) << "the refusal came back to Anna";
    host_.Use();
    EXPECT_EQ(gNet->connections[2].kick, KickNone);
}

TEST_F(LoopbackRace, AGuestsReadyFlagIsSetOnEveryMachineAtTheSameFrame) {
    Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
    for (Machine* m : all) {
        m->Use();
        gGame.gameState = GameStopped;
    }
    TickAll(5);
    guests_[1].Use();
    const uint8_t ready[4] = {14, 1, 0, 0};
    QueueGamePacket(ready, 4);
    TickAll(80);
    for (Machine* m : all) {
        m->Use();
        EXPECT_EQ(gNet->connections[2].ready, 1);
        EXPECT_EQ(gNet->connections[1].ready, 0);
    }
}

TEST_F(LoopbackRace, TheHostsKickAndBanRemoveTheGuestAndItsPlayerEverywhere) {
    TickAll(5);
    host_.Use();
    int report = 0;
    char result[HostResultSize] = {};
    EXPECT_EQ(ExecuteHostCommand("/kick Anna", 0, report, result), HostDone) << result;
    TickAll(150);
    for (Machine* m : {&host_, &guests_[1]}) {
        m->Use();
        ASSERT_EQ(gNet->connectionCount, 2);
        EXPECT_STREQ(gNet->connections[1].name, "Bert") << "Bert moved into Anna's place";
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Host", "Bert"}));
    }
    EXPECT_TRUE(Shown("Anna^8 was kicked"));
    guests_[1].Use();
    EXPECT_EQ(gNet->ownIndex, 1);

    host_.Use();
    gLines.clear();
    EXPECT_EQ(ExecuteHostCommand("/ban Bert 3", 0, report, result), HostDone) << result;
    EXPECT_TRUE(Shown("User is banned for 3 days"));
    EXPECT_TRUE(IsUserBanned("bert"));
    TickAll(150);
    host_.Use();
    EXPECT_EQ(gNet->connectionCount, 1);
    EXPECT_EQ(Names(host_), (std::vector<std::string>{"Host"}));
    EXPECT_TRUE(Shown("Bert^8 was banned"));
    EXPECT_EQ(ExecuteHostCommand("/unban Bert", 0, report, result), HostDone) << result;
    EXPECT_FALSE(IsUserBanned("bert"));
}

TEST_F(LoopbackRace, TheHostsRestartIsItsVoteOnEveryMachine) {
    TickAll(5);
    host_.Use();
    int report = 0;
    char result[HostResultSize] = {};
    EXPECT_EQ(ExecuteHostCommand("/restart", 0, report, result), HostDone) << result;
    TickAll(80);
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
        m->Use();
        EXPECT_EQ(gNet->connections[0].voted, 2) << "restart";
    }
}

TEST_F(LoopbackRace, AKickVotePassesWithItsMajorityAndTheTargetLeaves) {
    TickAll(5);
    guests_[0].Use();
    const uint8_t vote[4] = {21, VoteKick, 2, 3};
    SendImmediatePacket(0, vote, 4);
    TickAll(5);
    EXPECT_TRUE(Shown("Anna^8 voted to kick Bert^8 (^8) [1/2] (press 1)")) << "on the host";
    host_.Use();
    EXPECT_EQ(gNet->voteRecord[1], VoteKick);
    guests_[1].Use();
    EXPECT_EQ(gNet->voteRecord[2], 2) << "the guests hold the host's record";
    // The host agrees: two of three.
    host_.Use();
    SupportKickVote();
    TickAll(150);
    for (Machine* m : {&host_, &guests_[0]}) {
        m->Use();
        EXPECT_EQ(gNet->connectionCount, 2);
        EXPECT_EQ(gNet->voteRecord[1], VoteNone);
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Host", "Anna"}));
    }
    EXPECT_TRUE(Shown("Host^8 completed the vote"));
    EXPECT_TRUE(Shown("Bert^8 was kicked"));
}

TEST_F(LoopbackRace, AKickVoteWithoutItsMajorityRunsOutAndNobodyLeaves) {
    TickAll(5);
    guests_[0].Use();
    const uint8_t vote[4] = {21, VoteKick, 2, 3};
    SendImmediatePacket(0, vote, 4);
    TickAll(5);
    // A second vote of the same guest does not count twice.
    guests_[0].Use();
    SendImmediatePacket(0, vote, 4);
    TickAll(1000);
    host_.Use();
    EXPECT_EQ(gNet->voteRecord[3], 1);
    gLines.clear();
    TickAll(700);  // past the 16 s of the vote
    host_.Use();
    EXPECT_EQ(gNet->voteRecord[1], VoteNone);
    int cancelled = 0;
    for (const std::string& line : gLines) cancelled += line == "Vote cancelled";
    EXPECT_EQ(cancelled, 3) << "the host and both guests";
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
        m->Use();
        EXPECT_EQ(gNet->connectionCount, 3);
        EXPECT_EQ(gRace->playerCount, 3);
    }
}

TEST_F(LoopbackRace, AGuestLeavingMidRaceTakesItsPlayersAndTheRestAreRenumbered) {
    TickAll(5);
    guests_[0].Use();
    const uint8_t leave[4] = {25, 0, 0, 0};
    SendImmediatePacket(0, leave, 4);
    TickAll(150);
    for (Machine* m : {&host_, &guests_[1]}) {
        m->Use();
        ASSERT_EQ(gNet->connectionCount, 2);
        EXPECT_STREQ(gNet->connections[1].name, "Bert");
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Host", "Bert"}));
        EXPECT_EQ(CountPlayersOfConnection(1), 1) << "Bert's player follows Bert to index 1";
    }
    guests_[1].Use();
    EXPECT_EQ(gNet->ownIndex, 1);
    EXPECT_TRUE(Shown("Anna^8 disconnected"));
}

// "leave" from the in-game menu or the command line: the guest's own game ends at once (the session stops, no
// race runs), the host hears it go, and the other guest stays in its race.
TEST_F(LoopbackRace, AGuestThatLeavesEndsItsOwnGameAndTheHostHearsItGo) {
    TickAll(5);
    guests_[0].Use();
    GameSession session;
    session.running = 1;
    gSession = &session;
    GuestDisconnect();
    gSession = nullptr;
    EXPECT_EQ(session.running, 0);
    EXPECT_EQ(gGame.gameState, GameStopped);
    EXPECT_EQ(gGame.sessionPhase, 0);
    EXPECT_EQ(gNet->disconnectKind, 1);
    TickAll(150);
    host_.Use();
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_EQ(Names(host_), (std::vector<std::string>{"Host", "Bert"}));
    guests_[1].Use();
    EXPECT_EQ(gGame.gameState, GameLive) << "the other guest races on";
    EXPECT_EQ(Names(guests_[1]), (std::vector<std::string>{"Host", "Bert"}));
}

// Ctrl+T on a guest asks the host for the other cars' positions by the other transport, TCP after UDP and back;
// the host's record of that guest follows, and the guest's own record of the host shows what it asked for.
TEST_F(LoopbackRace, CtrlTOnAGuestSwitchesTheTransportTheHostSendsItPositionsBy) {
    TickAll(5);
    auto hostsRecordOfAnna = [&] {
        host_.Use();
        for (int k = 0; k < gNet->clientCount; ++k)
            if (gNet->clients[k].connectionIndex == 1) return int(gNet->clients[k].positionTransport);
        return -1;
    };
    ASSERT_EQ(hostsRecordOfAnna(), 0);
    for (int expected : {1, 0, 1}) {
        guests_[0].Use();
        RequestOtherTransport();
        EXPECT_EQ(gNet->clients[0].positionTransport, expected);
        TickAll(5);
        EXPECT_EQ(hostsRecordOfAnna(), expected);
    }
    EXPECT_TRUE(Shown("Requested TCP for position updates"));
    EXPECT_TRUE(Shown("Requested UDP for position updates"));

    // Not on the host, and not on a guest whose session ended.
    gLines.clear();
    host_.Use();
    RequestOtherTransport();
    guests_[1].Use();
    gNet->sessionEnded = 1;
    RequestOtherTransport();
    gNet->sessionEnded = 0;
    EXPECT_EQ(gNet->clients[0].positionTransport, 0);
    TickAll(5);
    EXPECT_FALSE(Shown("Requested")) << "nothing asked";
    EXPECT_FALSE(Shown("Using")) << "nothing changed on the host";
    EXPECT_EQ(hostsRecordOfAnna(), 1);
}

// The host's "autokick" in a running race reaches the race's automatic-kick check.
TEST_F(LoopbackRace, TheHostsAutoKickArmsTheRacesWrongWayCheck) {
    host_.Use();
    const int savedAutoKick = gConfig.autoKick;
    gGame.wrongWayArmed = 0;
    int report = 0;
    char result[HostResultSize] = {};
    EXPECT_EQ(ExecuteHostCommand("/autokick kick", 0, report, result), HostDone) << result;
    EXPECT_EQ(gGame.wrongWayArmed, 0) << "no track path: nothing to drive the wrong way round";
    World world;
    TrackPath path;
    world.lapPath = &path;
    gWorldPtr = &world;
    EXPECT_EQ(ExecuteHostCommand("/autokick ban", 0, report, result), HostDone) << result;
    EXPECT_EQ(gGame.wrongWayArmed, 1);
    EXPECT_EQ(ExecuteHostCommand("/autokick no", 0, report, result), HostDone) << result;
    EXPECT_EQ(gGame.wrongWayArmed, 0);
    gWorldPtr = nullptr;
    gConfig.autoKick = savedAutoKick;
}

// A wrong-way warning on the host: levels 1 and 2 reach only the driver's own machine; level 3 goes to everybody
// and the host carries out the action in it: spectating takes the player out of the race everywhere, a ban
// removes the guest everywhere and bans its name for 12 hours.
TEST_F(LoopbackRace, WrongWayWarningsReachTheirDriverAndTheLastOneIsCarriedOut) {
    auto count = [](const std::string& part) {
        return std::count_if(gLines.begin(), gLines.end(),
                             [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    auto warn = [&](int playerId, int action, int level) {
        host_.Use();
        const int slot = FindPlayerIndexById(*gRace, playerId);
        ASSERT_GE(slot, 0);
        uint8_t packet[WarningPacketSize];
        BuildWarningPacket(packet, playerId, action);
        SendWrongWayWarning(*gRace->slots[slot].car, slot, packet, level);
    };
    TickAll(5);
    gLines.clear();
    warn(21, 2, 2);
    TickAll(5);
    EXPECT_EQ(count("Anna^8 - WRONG WAY - BAN"), 1) << "Anna's machine alone";
    host_.Use();
    EXPECT_EQ(gNet->connectionCount, 3) << "a warning removes nobody";

    gLines.clear();
    warn(22, 3, 3);
    TickAll(150);
    EXPECT_EQ(count("Bert^8 - WRONG WAY - SPECTATE"), 3) << "every machine";
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
        m->Use();
        EXPECT_EQ(gNet->connectionCount, 3) << "Bert stays connected";
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Host", "Anna"})) << "Bert spectates";
    }

    gLines.clear();
    warn(21, 2, 3);
    EXPECT_TRUE(IsUserBanned("anna"));
    TickAll(150);
    EXPECT_EQ(count("Anna^8 - WRONG WAY - BAN"), 3);
    for (Machine* m : {&host_, &guests_[1]}) {
        m->Use();
        EXPECT_EQ(gNet->connectionCount, 2);
        EXPECT_EQ(Names(*m), (std::vector<std::string>{"Host"}));
    }
    EXPECT_TRUE(Shown("Anna^8 was banned"));
    host_.Use();
    int report = 0;
    char result[HostResultSize] = {};
    EXPECT_EQ(ExecuteHostCommand("/unban Anna", 0, report, result), HostDone) << result;
    EXPECT_FALSE(IsUserBanned("anna"));
}

// The host alone counts the wrong way; Anna's machine knows of her warning by the packet alone and her display
// says so, with what follows the last warning, while the other machines' views of her car stay quiet.
TEST_F(LoopbackRace, AGuestsOwnDisplayShowsTheHostsWrongWayWarning) {
    Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
    static std::vector<int> sounds;
    sounds.clear();
    gRaceServices.playSound = [](int sound) { sounds.push_back(sound); };
    const int keptMode = gSessionDisplay.displayMode;
    gSessionDisplay.displayMode = HudShown;
    ResetHudState();
    TickAll(5);
    struct Case {
        int action, level;
        const char* annasLine;
    };
    const Case cases[] = {
        {0, 1, "WARNING : WRONG WAY"},
        {2, 2, "WARNING : WRONG WAY - BAN"},
        {1, 2, "WARNING : WRONG WAY - KICK"},
    };
    for (const Case& c : cases) {
        host_.Use();
        uint8_t packet[WarningPacketSize];
        BuildWarningPacket(packet, 21, c.action);
        SendWrongWayWarning(*gRace->slots[1].car, 1, packet, c.level);
        sounds.clear();
        TickAll(5);
        for (Machine* m : all) {
            m->Use();
            const CentreMessage shown = ChooseCentreMessage(gRace->slots[1].car.get(), 0);
            if (m == &guests_[0]) {
                EXPECT_EQ(shown.kind, CentreWrongWayWarning) << c.annasLine;
                EXPECT_STREQ(shown.big, c.annasLine);
            } else {
                EXPECT_NE(shown.kind, CentreWrongWayWarning) << "another machine's view of Anna: " << c.annasLine;
            }
        }
        EXPECT_EQ(sounds, std::vector<int>{4}) << "the warning sound on Anna's machine alone";
    }
    gSessionDisplay.displayMode = keptMode;
    gRaceServices.playSound = nullptr;
}

TEST_F(LoopbackRace, TheHostsPositionsMoveTheGuestsRemoteCarsWhereTheHostsCarIs) {
    TickAll(5);
    host_.Use();
    Car& car = *gRace->slots[0].car;
    car.position = {120 * 65536, 50 * 65536, 65536};
    SendCarPositions();
    TickAll(3);
    for (Machine* guest : {&guests_[0], &guests_[1]}) {
        guest->Use();
        PlayerSlot& slot = gRace->slots[0];
        ASSERT_EQ(slot.pendingPositionFlag, 1) << "the record is parked for the host's car";
        Car& remote = *slot.car;
        remote.ApplyInput(slot.pendingRemote, RemoteRecordSize, int32_t(slot.pendingPositionStep));
        EXPECT_EQ(remote.position.x, 120 * 65536);
        EXPECT_EQ(remote.position.y, 50 * 65536);
        EXPECT_EQ(remote.position.z, 65536);
    }
    // Within the base interval nothing more goes out while nothing changes.
    host_.Use();
    const uint32_t sentAt = gRace->slots[0].positionSentStep;
    gRace->step += 5;
    SendCarPositions();
    EXPECT_EQ(gRace->slots[0].positionSentStep, sentAt);
    gRace->step += 20;
    car.drivetrain.gear = 2;  // a gear change goes at the next frame past the base interval
    SendCarPositions();
    EXPECT_EQ(gRace->slots[0].positionSentStep, gRace->step);
}

// The figure Anna picks on her driver page reaches her player everywhere, host and Bert included, and her car
// there drops the old figure's moves; a figure past the end of the list, or one Bert names for Anna's player,
// changes nothing anywhere.
TEST_F(LoopbackRace, AGuestsDriverFigureReachesEveryMachineAndBadFiguresAreRefused) {
    Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
    gRaceServices.humanFigureCount = [] { return 14; };  // every machine has figures 0 to 13
    const PlayerProfile kept = gProfile;
    for (Machine* m : all) {
        m->Use();
        gRace->slots[1].car->steerMove = std::make_unique<DriverMove>();
    }
    TickAll(5);
    const uint8_t anna = 21;  // Anna's player id
    auto figures = [&](int slot) {
        std::vector<int> out;
        for (Machine* m : all) {
            m->Use();
            out.push_back(gRace->slots[slot].record.driverModel);
            out.push_back(gRace->slots[slot].car->driverModelIndex);
        }
        return out;
    };

    struct Case {
        const char* what;
        Machine* sender;
        int profileFigure;        // -1: a packet made by hand instead
        std::vector<uint8_t> packet;
        int expected;             // Anna's figure everywhere afterwards; -1 unchanged
    };
    const Case cases[] = {
        {"Anna picks figure 6", &guests_[0], 6, {}, 6},
        {"Bert names Anna's player", &guests_[1], -1, {8, anna, 9, 0}, 6},
        {"Anna sends a figure past the list by hand", &guests_[0], -1, {8, anna, 14, 0}, 6},
        {"Anna's profile names a figure past the list: the default goes", &guests_[0], 40, {}, DefaultDriverFigure},
        {"Anna picks figure 0 (a marshal, allowed with CTRL and SHIFT)", &guests_[0], 0, {}, 0},
    };
    for (const Case& c : cases) {
        c.sender->Use();
        if (c.profileFigure >= 0) {
            gProfile.appearance = c.profileFigure;
            SendPlayerChanges(0, false);
        } else {
            QueueGamePacket(c.packet.data(), int(c.packet.size()));
        }
        TickAll(200);  // the sender's next bundle, relayed by the host, is applied everywhere
        EXPECT_EQ(figures(1), std::vector<int>(6, c.expected)) << c.what;
    }
    for (Machine* m : all) {
        m->Use();
        EXPECT_EQ(gRace->slots[2].record.driverModel, 0) << "Bert's own figure stays";
    }
    for (Machine* m : all) {
        m->Use();
        EXPECT_EQ(gRace->slots[1].car->steerMove, nullptr) << "the old figure's moves went";
    }
    gProfile = kept;
    gRaceServices.humanFigureCount = nullptr;
}

// Bert, without a player of his own, takes over Anna's car (she offers it, he asks for it): on his machine the
// car becomes his and his own figure, helmet and controls follow as packets, so every machine draws Bert's
// figure and helmet in it and drives it with his gearbox and steering choices.
TEST_F(LoopbackRace, ADriverTakingOverACarBringsHisFigureHelmetAndControlsToEveryMachine) {
    Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
    for (Machine* m : all) {
        m->Use();
        RemovePlayer(*gRace, 2);
        ASSERT_EQ(gRace->playerCount, 2) << "Bert watches";
    }
    for (Machine* m : all) {
        m->Use();
        gRace->slots[1].record.flags = 0x0181;  // left-hand drive and a clutch axis among the rest
        std::snprintf(gRace->slots[1].car->helmetName, sizeof gRace->slots[1].car->helmetName, "Checks");
        std::snprintf(gRace->slots[1].record.helmetSkin, sizeof gRace->slots[1].record.helmetSkin, "Checks");
    }
    const PlayerProfile kept = gProfile;
    const int keptControl = gConfig.controlType, keptSteer = gConfig.steerKb, keptView = gConfig.driverPosView;
    // Bert's driver page and controls (the guests share this process's profile): figure 9, the "STRIPES" helmet,
    // keyboard steering of the second kind (0x800), automatic gears (0x208) and brake help (0x40).
    gProfile.appearance = 9;
    std::memset(gProfile.helmetSkin, 0, sizeof gProfile.helmetSkin);
    std::memcpy(gProfile.helmetSkin, "STRIPES", 7);
    gProfile.gearShift[1] = 1;
    gProfile.brakeHelp[0] = 1;
    gProfile.driverPosition = 0;
    gConfig.controlType = 0;
    gConfig.steerKb = 1;
    gConfig.driverPosView = 0;
    TickAll(5);
    guests_[0].Use();
    const uint8_t offer[4] = {71, 2, gNet->connections[2].id, 0};
    QueueGamePacket(offer, 4);
    TickAll(200);
    guests_[1].Use();
    const uint8_t ask[4] = {71, 1, gNet->connections[1].id, 0};
    QueueGamePacket(ask, 4);
    TickAll(400);  // the take-over, then Bert's figure, helmet and control packets
    for (Machine* m : all) {
        m->Use();
        const PlayerSlot& taken = gRace->slots[1];
        EXPECT_EQ(taken.record.connectionId, gNet->connections[2].id) << "the car is Bert's";
        EXPECT_EQ(taken.record.driverModel, 9);
        EXPECT_EQ(taken.car->driverModelIndex, 9);
        EXPECT_STREQ(taken.record.helmetSkin, "STRIPES");
        EXPECT_EQ(std::string(taken.car->helmetName, strnlen(taken.car->helmetName, 16)), "STRIPES");
        // Bits outside the control choices stay (0x0101); the clutch axis goes and Bert's choices come (0x0A48).
        EXPECT_EQ(taken.record.flags, 0x0B49);
    }
    gProfile = kept;
    gConfig.controlType = keptControl;
    gConfig.steerKb = keptSteer;
    gConfig.driverPosView = keptView;
}

using MultiplayerGamePackets = BadPackets;

TEST_F(MultiplayerGamePackets, SessionPacketsKeepTheirValuesWithinTheirLimits) {
    struct Case {
        std::vector<int> head;
        int sender;
        const char* shown;
    };
    const Case cases[] = {
        {{42, 1}, 0, "Packs Per Second 3"},
        {{42, 40}, 0, "Packs Per Second 12"},
        {{12, 250}, 0, nullptr},
        {{52, 200}, 1, nullptr},
        {{54, 0, 0, 0, 0x81}, 0, nullptr},
    };
    World world;
    World* kept = gWorldPtr;
    gWorldPtr = &world;
    gRace->qualifyingMinutes = gNet->settings.qualifyingMinutes = 20;
    gRace->resultCount = 1;
    for (const Case& c : cases) {
        const int size = PacketTypeTable[c.head[0]].size;
        std::vector<uint8_t> p(size_t(size), 0);
        for (size_t i = 0; i < c.head.size(); ++i) p[i] = uint8_t(c.head[i]);
        gLines.clear();
        EXPECT_EQ(HandleGamePacket(p.data(), c.sender, size), 0) << c.head[0];
        if (c.shown) {
            EXPECT_TRUE(Shown(c.shown)) << c.head[0];
        }
    }
    gWorldPtr = kept;
    EXPECT_EQ(gNet->settings.packetsPerSecond, 12);
    EXPECT_EQ(gNet->frameLag, 100u);
    EXPECT_EQ(gNet->settings.raceLengthCode, 190) << "200 laps is more than a lap race holds";
    EXPECT_EQ(gNet->settings.qualifyingMinutes, 0) << "a new length clears qualifying";
    EXPECT_EQ(gRace->resultCount, 0) << "and the results";
    EXPECT_EQ(gNet->hostOptionFlags, 0x81u);
}

TEST_F(MultiplayerGamePackets, PlayerPacketsChangeOnlyTheSendersOwnPlayers) {
    // Anna renames: every machine shows it, her player and her connection take the name.
    std::vector<uint8_t> rename = Packet({6, 0, 0, 0, 'Z', 'o', 'e'}, 36);
    rename[28] = 'A';
    EXPECT_EQ(HandleGamePacket(rename.data(), 1, 36), 0);
    EXPECT_TRUE(Shown("Anna^8 renamed to Zoe"));
    EXPECT_STREQ(gNet->connections[1].name, "Zoe");
    EXPECT_STREQ(gRace->slots[1].record.name, "Zoe");
    // Only the plate changes: no rename line.
    gLines.clear();
    rename[28] = 'B';
    EXPECT_EQ(HandleGamePacket(rename.data(), 1, 36), 0);
    EXPECT_FALSE(Shown("renamed"));
    EXPECT_EQ(gNet->connections[1].plate[0], 'B');
    // Control flags: only the changeable bits move.
    gRace->slots[2].record.flags = 0x0001;
    const uint8_t flags[4] = {94, 12, 0xFF, 0xFF};
    EXPECT_EQ(HandleGamePacket(flags, 2, 4), 0);
    EXPECT_EQ(gRace->slots[2].record.flags, uint16_t(0x0001 | 0x3ED8));
    // The host's status text for every car.
    std::vector<uint8_t> status = Packet({73, 0, 0, 0, 'P', 'I', 'T'}, 68);
    EXPECT_EQ(HandleGamePacket(status.data(), 0, 68), 0);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(gRace->slots[i].car->hostMessage, "PIT") << i;
    // Horn from Bert reaches Bert's car only, capped at 5.
    const uint8_t horn[4] = {30, 9, 0, 0};
    EXPECT_EQ(HandleGamePacket(horn, 2, 4), 0);
    EXPECT_EQ(gRace->slots[2].car->controls[ControlHorn], 5);
    EXPECT_EQ(gRace->slots[1].car->controls[ControlHorn], 0);
}

TEST_F(MultiplayerGamePackets, AGuestsLeavePacketMarksItAndTheFrameStepRemovesItsPlayer) {
    const uint8_t leave[4] = {63, 1, KickKicked, 0};
    EXPECT_EQ(HandleGamePacket(leave, 0, 4), 0);
    EXPECT_TRUE(Shown("Anna^8 was kicked"));
    EXPECT_EQ(gNet->connections[1].leaveReason, KickKicked);
    RemoveConn(1);
    ASSERT_EQ(gNet->connectionCount, 2);
    EXPECT_STREQ(gNet->connections[1].name, "Bert");
    ASSERT_EQ(gRace->playerCount, 2);
    EXPECT_STREQ(gRace->slots[1].record.name, "Bert");
    EXPECT_EQ(CountPlayersOfConnection(1), 1);
}

namespace {

// A contact report of players 10 and 12 from one side (flag bits), at a step, with a closing speed and each car's
// speed byte.
std::vector<uint8_t> Contact(int side, uint32_t step, int closing, int speedA, int speedB, int xA) {
    std::vector<uint8_t> r(ContactReportSize, 0);
    r[0] = 90;
    r[1] = uint8_t(side);
    r[2] = uint8_t(closing), r[3] = uint8_t(closing >> 8);
    for (int b = 0; b < 4; ++b) r[4 + size_t(b)] = uint8_t(step >> (8 * b));
    r[8] = 10, r[24] = 12;
    r[8 + 7] = uint8_t(speedA), r[24 + 7] = uint8_t(speedB);
    r[8 + 12] = uint8_t(xA), r[8 + 13] = 0;
    r[8 + 1] = uint8_t(side * 16);  // which machine wrote the block
    return r;
}

}  // namespace

TEST(ContactReports, TheTwoSidesOfOneContactMergeAndOtherPairsWait) {
    struct Case {
        const char* what;
        std::vector<uint8_t> first, second;
        bool merged;
        int waiting;  // reports stored afterwards
    };
    const Case cases[] = {
        {"both sides, close in time and speed", Contact(1, 1000, 100, 20, 30, 16), Contact(2, 1010, 120, 22, 31, 48), true, 0},
        {"the same side twice cancels the stored one", Contact(1, 1000, 100, 20, 30, 16), Contact(1, 1005, 100, 20, 30, 16), false, 0},
        {"26 steps apart", Contact(1, 1000, 100, 20, 30, 16), Contact(2, 1026, 100, 20, 30, 16), false, 0},
        {"closing speeds 50 apart", Contact(1, 1000, 100, 20, 30, 16), Contact(2, 1000, 150, 20, 30, 16), false, 0},
        {"a car's speed 5 apart", Contact(1, 1000, 100, 20, 30, 16), Contact(2, 1000, 100, 25, 30, 16), false, 0},
        {"a stored report more than 100 steps old goes", Contact(1, 1000, 100, 20, 30, 16), Contact(2, 1101, 100, 20, 30, 16), false, 1},
        {"a peer's time half the clock away is no pair", Contact(1, 0x89000000u, 100, 20, 30, 16), Contact(2, 0x09000000u, 100, 20, 30, 16), false, 0},
    };
    for (const Case& c : cases) {
        ClearContactReports();
        uint8_t merged[ContactReportSize] = {};
        EXPECT_FALSE(MergeContactReport(c.first.data(), merged)) << c.what;
        EXPECT_EQ(MergeContactReport(c.second.data(), merged), c.merged) << c.what;
        EXPECT_EQ(WaitingContactReports(), c.waiting) << c.what;
        if (!c.merged) continue;
        EXPECT_EQ(merged[0], 90);
        EXPECT_EQ(merged[1], 0) << "a merged report has no side";
        EXPECT_EQ(merged[2] | merged[3] << 8, 110) << "closing speeds averaged";
        EXPECT_EQ(merged[4] | merged[5] << 8, 1005) << "times averaged";
        EXPECT_EQ(merged[8 + 1], 16) << "the first car's block from the machine that drives it (the stored report)";
        EXPECT_EQ(merged[8 + 12], 32) << "its position averaged from both";
    }
    // A different pair waits beside the first.
    ClearContactReports();
    std::vector<uint8_t> other = Contact(1, 1000, 100, 20, 30, 16);
    other[24] = 14;
    MergeContactReport(Contact(1, 1000, 100, 20, 30, 16).data());
    MergeContactReport(other.data());
    EXPECT_EQ(WaitingContactReports(), 2);
    ClearContactReports();
}

namespace {
std::vector<std::vector<uint8_t>> gButtonPackets;
}

TEST_F(MultiplayerGamePackets, RemoteControlButtonPacketsReachTheInterfaceWithTheSendersId) {
    gButtonPackets.clear();
    gNetServices.remoteButtonPacket = [](const uint8_t* p, int length) { gButtonPackets.emplace_back(p, p + length); };
    const uint8_t function[8] = {42, 8, 7, 2, 0, 0, 0, 0};   // a button function from Bert
    const uint8_t click[8] = {46, 8, 7, 0, 0, 3, 0, 0};      // a click on a host button from Anna
    HandleImmediatePacket(function, 2, 8);
    HandleImmediatePacket(click, 1, 8);
    ASSERT_EQ(gButtonPackets.size(), 2u);
    EXPECT_EQ(gButtonPackets[0][4], 2) << "Bert's id in byte 4";
    EXPECT_EQ(gButtonPackets[1][3], 1) << "Anna's id in byte 3";
    EXPECT_EQ(gButtonPackets[1][5], 3) << "the rest as sent";
    EXPECT_EQ(gNet->connections[1].kick, KickNone);
    gNetServices.remoteButtonPacket = nullptr;
}

TEST_F(LoopbackRace, AGuestsJoinRequestIsRefusedWithTheTextThatSaysWhy) {
    ResetTranslations();
    World world;
    world.startPositionCount = 8;
    World* kept = gWorldPtr;
    gWorldPtr = &world;
    struct Case {
        const char* text;
        uint8_t kind;  // 0 the guest's own driver (named as the connection), 2 an AI driver of the guest
        std::function<void()> arrange, undo;
    };
    const Case cases[] = {
        {"Host is loading track", LocalHuman, [] { gNet->settings.trackChangeState = 1; },
         [] { gNet->settings.trackChangeState = 0; }},
        {"Avoiding multiple join requests", LocalHuman, [] { gNet->connections[1].joinPending = 1; },
         [] { gNet->connections[1].joinPending = 0; }},
        {"Race is full", LocalAI, [&world] { world.startPositionCount = 3; }, [&world] { world.startPositionCount = 8; }},
        {"Name is already used", LocalHuman, [] {}, [] {}},
        {"No mid-race join on this host", LocalAI, [] {}, [] {}},
        {"Max guest cars : 1", LocalAI, [] { gNet->hostOptionFlags |= 0x20; }, [] { gNet->hostOptionFlags &= ~0x20u; }},
    };
    TickAll(5);
    for (const Case& c : cases) {
        host_.Use();
        c.arrange();
        guests_[0].Use();
        PlayerRecord record = Player(c.kind == LocalAI ? "Zed" : "", 0, 0, c.kind);
        uint8_t request[68] = {3, 0, 0, 0};
        std::memcpy(request + 4, &record, sizeof record);
        gLines.clear();
        SendImmediatePacket(0, request, sizeof request);
        TickAll(5);
        EXPECT_TRUE(Shown(c.text)) << c.text;
        host_.Use();
        c.undo();
        EXPECT_EQ(gNet->connections[1].joinPending, 0) << c.text << ": no join was taken";
        for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_EQ(m->race->playerCount, 3) << c.text;
    }
    gWorldPtr = kept;
}

TEST_F(MultiplayerGamePackets, AGuestsAddPlayerPacketIsBadNowAndTakenInAReplayOfFormat15) {
    std::vector<uint8_t> add = Packet({4, 1, 0, 0, 'O', 'l', 'd'}, 68);
    add[36] = 1;   // the record's connection index
    add[37] = LocalAI;  // an AI driver of Anna's machine (she has her human player)
    add[41] = 30;       // the player id
    EXPECT_EQ(HandleGamePacket(add.data(), 1, 68), 1);
    EXPECT_EQ(gRace->playerCount, 3);
    World world;
    world.startPositionCount = 8;
    World* kept = gWorldPtr;
    gWorldPtr = &world;
    gNet->replayPlayback = 1;
    gNet->replayVersion = 15;
    EXPECT_EQ(HandleGamePacket(add.data(), 1, 68), 0);
    ASSERT_EQ(gRace->playerCount, 4);
    EXPECT_STREQ(gRace->slots[3].record.name, "Old");
    EXPECT_EQ(gRace->slots[3].record.connectionId, 1) << "Anna's";
    // The same player again only takes the record's flags.
    add[38] = 0xD8;
    EXPECT_EQ(HandleGamePacket(add.data(), 1, 68), 0);
    EXPECT_EQ(gRace->playerCount, 4);
    EXPECT_EQ(gRace->slots[3].record.flags & 0x00D8, 0x00D8);
    gNet->replayPlayback = 0;
    gWorldPtr = kept;
}

TEST_F(MultiplayerGamePackets, TheHostsStartOrderTravelsAsPacket15AndWaitsForTheNextRace) {
    // Players 10 Host, 11 Anna, 12 Bert; Bert won, then the host, Anna did not finish.
    gRace->resultCount = 2;
    std::snprintf(gRace->results[0].playerName, sizeof gRace->results[0].playerName, "Bert");
    std::snprintf(gRace->results[1].playerName, sizeof gRace->results[1].playerName, "Host");
    // The live host with option "start" reverse queues the order for everyone, itself included.
    gConfig.raceStart = StartReverse;
    gNet->multiplayerMode = 1;
    SendStartOrder(false);
    ASSERT_EQ(gNet->bundle[EmptyBundleLength], StartOrderPacketSize);
    const uint8_t* order = gNet->bundle + EmptyBundleLength + 1;
    EXPECT_EQ(order[0], 15);
    ASSERT_EQ(order[1], 3);
    EXPECT_EQ(std::vector<int>(order + 4, order + 7), (std::vector<int>{11, 10, 12}));
    EXPECT_EQ(gGame.pendingStartOrder.count, 0) << "the host waits for its own packet like the guests";
    EXPECT_EQ(HandleGamePacket(order, 0, StartOrderPacketSize), 0);
    ASSERT_EQ(gGame.pendingStartOrder.count, 3);
    // The next race's set-up puts it on the grid; the slots stay where they are.
    ApplyPendingStartOrder(*gRace);
    EXPECT_STREQ(gRace->slots[0].record.name, "Host");
    EXPECT_EQ(gRace->slots[0].record.gridPosition, 1);
    EXPECT_EQ(gRace->slots[1].record.gridPosition, 0) << "Anna";
    EXPECT_EQ(gRace->slots[2].record.gridPosition, 2) << "Bert";
    EXPECT_EQ(gGame.pendingStartOrder.count, 0);
    // A guest is not an admin: its order changes nothing; a count beyond the grid is refused.
    uint8_t forged[StartOrderPacketSize] = {15, 3, 0, 0, 12, 11, 10};
    gNet->connections[1].admin = 0;
    EXPECT_EQ(HandleGamePacket(forged, 1, StartOrderPacketSize), 0);
    EXPECT_EQ(gGame.pendingStartOrder.count, 0);
    forged[1] = MaxStartOrder + 1;
    EXPECT_EQ(HandleGamePacket(forged, 0, StartOrderPacketSize), 1);
    EXPECT_EQ(gGame.pendingStartOrder.count, 0);
    gConfig.raceStart = StartFinish;
}
