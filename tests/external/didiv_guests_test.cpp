// Programs beside the machines of one race, a host and two guests in one process over real sockets on 127.0.0.1:
// the prefix character of the host's program reaches the guests, so that a guest's line starting with it goes to
// that program alone; and a start order asked for by a program reaches every machine, from the host or from a
// guest the host made an admin. The one DiDiv of the process serves the machine that polls it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands_install.h"
#include "core/message_sink.h"
#include "external_fixture.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/send_cycle.h"
#include "net/packet_ring.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race/start_order.h"
#include "support/loopback_join.h"
#include "support/loopback_race.h"

namespace {

class DiDivGuests : public ExternalTest {
protected:
    using Machine = LoopbackRaceMachine;

    void SetUp() override {
        saved_ = gNet;
        ResetNetServices();
        ResetSessionGlobals();
        InstallRaceNetLink();
        ExternalTest::SetUp();
        gMessageSink = [](MessageKind, const char*) {};  // the network's lines; chat goes to the message list
        // Chat lines go to the message list, which names their senders and hands them to the programs.
        gNetServices.showChat = ShowChatMessage;
        gInterfaceServices.connectionCount = [] { return gNet->connectionCount; };
        gInterfaceServices.connectionPlayerName = [](int c) -> const char* { return gNet->connections[c].name; };
        JoinLoopbackSession(host_, guests_, 100000);
        if (HasFatalFailure()) return;
        // Every machine is at the race setup with the same three drivers, one per connection.
        Machine* all[3] = {&host_, &guests_[0], &guests_[1]};
        for (int m = 0; m < 3; ++m) {
            all[m]->Use();
            ResetRace(*gRace);
            gGame.gameState = GameStopped;
            for (int c = 0; c < 3; ++c) {
                PlayerRecord r{};
                std::snprintf(r.name, sizeof r.name, "%s", gNet->connections[c].name);
                r.connectionId = gNet->connections[c].id;
                r.kind = c == m ? LocalHuman : RemoteHuman;
                r.playerId = uint8_t(20 + c);
                r.gridPosition = uint8_t(c);
                AddPlayerSlot(*gRace, r);
            }
        }
        host_.Use();
        ASSERT_TRUE(Open());
    }
    void TearDown() override {
        host_.Use();
        ExternalTest::TearDown();
        for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
            m->Use();
            ResetNetState();
        }
        Machine::current = nullptr;
        gRace = nullptr;
        gInterfaceServices.connectionCount = nullptr;
        gInterfaceServices.connectionPlayerName = nullptr;
        RemoveRaceNetLink();
        ResetNetServices();
        ResetSessionGlobals();
        gMessageSink = nullptr;
        gNet = saved_;
    }

    // One 10 ms tick of a machine's network; the machine that has the programs polls them after it.
    void Tick(Machine& m, bool programs) {
        m.Use();
        TickLoopbackNetwork();
        if (programs) Pump();
    }
    void TickAll(int ticks, const Machine* withPrograms) {
        for (int t = 0; t < ticks; ++t)
            for (Machine* m : {&host_, &guests_[0], &guests_[1]}) Tick(*m, m == withPrograms);
    }
    static int LinesWith(const char* text) {
        int n = 0;
        for (const MessageLine& line : gMessages.lines) n += line.Used() && std::strstr(line.text, text) != nullptr;
        return n;
    }
    // The grid a machine's next race takes: player ids by grid position.
    std::vector<int> NextGrid(Machine& m) {
        m.Use();
        ApplyPendingStartOrder(*gRace);
        std::vector<int> grid(size_t(gRace->playerCount));
        for (int i = 0; i < gRace->playerCount; ++i) {
            const PlayerRecord& r = gRace->slots[i].record;
            grid[r.gridPosition] = r.playerId;
        }
        return grid;
    }
    // Ticks (the one with the programs polling them) until every machine holds a start order for the next race.
    bool TickUntilEveryMachineHasAnOrder(const Machine* withPrograms) {
        for (int t = 0; t < 300; ++t) {
            TickAll(1, withPrograms);
            bool all = true;
            for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
                m->Use();
                all = all && gGame.pendingStartOrder.count > 0;
            }
            if (all) return true;
        }
        return false;
    }
    static std::vector<uint8_t> StartOrderRequest(std::initializer_list<uint8_t> ids) {
        std::vector<uint8_t> p(36, 0);
        p[0] = 36;
        p[1] = 36;
        p[3] = uint8_t(ids.size());
        std::copy(ids.begin(), ids.end(), p.begin() + 4);
        return p;
    }

    Machine host_;
    Machine guests_[2];

private:
    NetState* saved_ = nullptr;
};

TEST_F(DiDivGuests, AGuestLearnsTheHostsPrefixAndItsPrefixedLineGoesToTheHostsProgramAlone) {
    DiDivClient program;
    ASSERT_TRUE(program.ConnectTcp(gDiDiv.port));
    Pump(2);
    program.SendInit(0, 0, 0, "Pits", "", 0, '!');
    TickAll(3, &host_);

    for (Machine& guest : guests_) {
        guest.Use();
        EXPECT_TRUE(gInterfaceServices.diDivIsPrefixChar('!'));
        EXPECT_FALSE(gInterfaceServices.diDivIsPrefixChar('?'));
    }
    // A line typed on a guest that starts with the prefix goes to the host, which keeps it for its program; plain
    // chat reaches everybody. (A guest's typed lines are 500 ms apart at least: an earlier test may have typed.)
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    guests_[0].Use();
    gMessages.mode = 1;
    ExecuteCommandLine("!box now", false, CommandSource::LocalUser);
    EXPECT_EQ(gMessages.mode, 1) << "a line for the programs leaves the message filter as it is";
    gMessages.mode = 0;  // one message list serves the three machines here: every line shows
    guests_[1].Use();
    const uint8_t chat[16] = {1, 16, 0, 0, 'g', 'o', 'o', 'd', ' ', 'l', 'u', 'c', 'k'};
    SendImmediatePacket(0, chat, sizeof chat);
    TickAll(10, &host_);
    EXPECT_EQ(LinesWith("good luck"), 3) << "the host and both guests";
    EXPECT_EQ(LinesWith("!box now"), 1) << "the host alone";
    ClientPacket line;
    bool told = false;
    while (!told && program.Take(11, line)) told = line[6] == 2 && ReadText(line, 8 + line[7], 64) == "!box now";
    EXPECT_TRUE(told) << "the host's program hears the line as addressed to it";

    // A guest joining later learns the list with its start information, which reads the host's copy of it.
    host_.Use();
    EXPECT_EQ(gNet->settings.hostPrefixes[0], '!');
    // The program goes: its prefix leaves every list.
    program.SendTiny(2, 0);
    TickAll(3, &host_);
    guests_[1].Use();
    EXPECT_FALSE(gInterfaceServices.diDivIsPrefixChar('!'));
}

TEST_F(DiDivGuests, AStartOrderFromAProgramReachesEveryMachineWhenItsConnectionIsAnAdmin) {
    DiDivClient program;
    ASSERT_TRUE(program.ConnectTcp(gDiDiv.port));
    Pump(2);
    program.SendInit(0, 0, 0, "Order");
    TickAll(2, &host_);

    // A program beside Anna, who is no admin: refused, nothing travels (a packet takes 50 ticks to apply).
    program.Send(StartOrderRequest({22, 20}));
    TickAll(120, &guests_[0]);
    EXPECT_TRUE(Said("IS_REO - only for hosts and admins"));
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_EQ(NextGrid(*m), (std::vector<int>{20, 21, 22}));

    // The host makes Anna an admin: her program's order (an unknown id skipped, a repeat taken once) goes everywhere.
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) (*m)->connections[1].admin = 1;
    program.Send(StartOrderRequest({22, 99, 20, 22}));
    ASSERT_TRUE(TickUntilEveryMachineHasAnOrder(&guests_[0]));
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_EQ(NextGrid(*m), (std::vector<int>{22, 20, 21}));

    // The host's own program needs no grant.
    program.Send(StartOrderRequest({21}));
    ASSERT_TRUE(TickUntilEveryMachineHasAnOrder(&host_));
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_EQ(NextGrid(*m), (std::vector<int>{21, 20, 22}));
}

}  // namespace
