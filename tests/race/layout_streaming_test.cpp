// Layouts travel from a host to its guests: a host and two guests in one process over real TCP sockets on
// 127.0.0.1, each machine with its own network state, race, world and layout stream. The host's edits, a layout
// file it streams in chunks of 30 and its clear reach every guest as the host applies them; a guest without
// admin rights edits nothing anywhere. Circles (markers) need no object kinds, so empty worlds carry them; with no
// ground to drop them onto, the worlds place records where they say, as a dedicated host's do.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/command_line.h"
#include "core/message_sink.h"
#include "net/layout_packets.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "support/loopback_join.h"
#include "support/temp_dir.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

class LayoutStreaming : public ::testing::Test {
protected:
    struct Machine {
        std::unique_ptr<NetState> state = std::make_unique<NetState>();
        std::unique_ptr<Race> race = std::make_unique<Race>();
        std::unique_ptr<World> world = std::make_unique<World>();
        SessionGlobals game;
        LayoutSession layout;
        NetState* operator->() const { return state.get(); }
        void Use() const;
    };
    static Machine* current_;

    void SetUp() override {
        saved_ = gNet;
        savedWorld_ = gWorldPtr;
        ResetNetServices();
        ResetSessionGlobals();
        InstallRaceNetLink();
        gMessageSink = nullptr;
        gWorldServices.dedicatedHost = true;
        std::snprintf(gHostOptions.lytSaveTemplate, sizeof gHostOptions.lytSaveTemplate, "%s/%%s.lyt",
                      layouts_.Path().c_str());
        JoinLoopbackSession(host_, guests_, 100000);
        if (HasFatalFailure()) return;
        for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
            m->Use();
            ResetRace(*gRace);
            gGame.gameState = GameLive;
        }
    }
    void TearDown() override {
        for (Machine* m : {&host_, &guests_[0], &guests_[1]}) {
            m->Use();
            ResetNetState();
        }
        current_ = nullptr;
        gRace = nullptr;
        ResetLayoutSession();
        ResetHostOptions();
        gWorldServices.dedicatedHost = false;
        RemoveRaceNetLink();
        ResetNetServices();
        ResetSessionGlobals();
        gNet = saved_;
        gWorldPtr = savedWorld_;
    }
    void Tick(Machine& m) {
        m.Use();
        TickLoopbackNetwork();
    }
    void TickAll(int ticks) {
        for (int t = 0; t < ticks; ++t)
            for (Machine* m : {&host_, &guests_[0], &guests_[1]}) Tick(*m);
    }
    using Circles = std::vector<std::tuple<int, int, int, int>>;
    static Circles CirclesOf(Machine& m) {
        m.Use();
        Circles out;
        for (const LayoutMarker& c : gWorldPtr->layout.markers)
            out.emplace_back(c.record.x, c.record.y, c.record.flags, c.record.heading);
        return out;
    }
    // A restricted area of 1 m every 10 m along a row.
    static LayoutObjectRecord Area(int i, int row = 0) {
        LayoutObjectRecord r;
        r.x = int16_t(i * 160);
        r.y = int16_t(row * 160);
        r.flags = 0x80 | (1 << 2);
        r.index = LayoutMarkerIndex;
        r.heading = uint8_t(i);
        return r;
    }

    Machine host_;
    Machine guests_[2];
    TempDir layouts_;

private:
    NetState* saved_ = nullptr;
    World* savedWorld_ = nullptr;
};

LayoutStreaming::Machine* LayoutStreaming::current_ = nullptr;

void LayoutStreaming::Machine::Use() const {
    if (current_) {
        current_->game = gGame;
        current_->layout = gLayoutSession;
    }
    current_ = const_cast<Machine*>(this);
    gNet = state.get();
    gRace = race.get();
    gWorldPtr = world.get();
    gGame = game;
    gLayoutSession = layout;
}

TEST_F(LayoutStreaming, TheHostsEditsLoadsAndClearReachEveryGuest) {
    TickAll(5);
    // An edit as the editor sends it: two circles added.
    host_.Use();
    uint8_t add[4 + 2 * 8] = {46, 2, 0, 1};
    Area(1).ToBytes(add + 4);
    Area(2).ToBytes(add + 12);
    ASSERT_TRUE(QueueLayoutPacket(add));
    TickAll(80);
    const Circles edited = CirclesOf(host_);
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(CirclesOf(guests_[0]), edited);
    EXPECT_EQ(CirclesOf(guests_[1]), edited);

    // A layout file of 40 circles streamed by the host: a clear, then chunks of 30 and 10.
    std::vector<uint8_t> file = {'Q', 'Z', 'T', 'L', 'Y', 'T', 0, 251, 40, 0, 1, 3};
    for (int i = 0; i < 40; ++i) {
        uint8_t b[8];
        Area(i % 20, 2 + i / 20).ToBytes(b);
        file.insert(file.end(), b, b + 8);
    }
    {
        std::ofstream out(layouts_.File("XX_forty.lyt"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    host_.Use();
    ASSERT_EQ(LoadLayoutForSession("XX_forty"), 2);
    TickAll(300);
    host_.Use();
    EXPECT_EQ(gLayoutSession.state, 0);  // the stream ended
    const Circles loaded = CirclesOf(host_);
    ASSERT_EQ(loaded.size(), 40u);
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(CirclesOf(guests_[g]), loaded);
        EXPECT_EQ(guests_[g].layout.state, 0);  // a guest only applies what it receives
    }

    // A guest without admin rights edits nothing anywhere.
    guests_[0].Use();
    uint8_t remove[12] = {46, 1, 0, 2};
    Area(0, 2).ToBytes(remove + 4);
    ASSERT_TRUE(QueueLayoutPacket(remove));
    TickAll(80);
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_EQ(CirclesOf(*m).size(), 40u);

    // The host's clear empties every machine's layout.
    host_.Use();
    SendClearLayout();
    TickAll(80);
    for (Machine* m : {&host_, &guests_[0], &guests_[1]}) EXPECT_TRUE(CirclesOf(*m).empty());
}

}  // namespace
