// The garage in a running multiplayer race: a host and two guests of one process joined over TCP on 127.0.0.1,
// each with its own race, and the garage open on the first guest's machine. Its ready, join and spectate reach
// every machine, its changed pit strategy travels as packet 56, and it does nothing during the start countdown or
// after a false start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "close_screens.h"
#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "interface/dialogs.h"
#include "interface/hud.h"
#include "interface/interface_controls.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net/send_cycle.h"
#include "race/car_progress.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race/race_services.h"
#include "screens/garage_screen.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "support/loopback_join.h"
#include "support/race_harness.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

std::vector<std::string> gLines;
bool Shown(const std::string& part) {
    for (const std::string& s : gLines)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

constexpr int HostId = 20, AnnaId = 21, BertId = 22;

class GarageLiveRace : public ::testing::Test {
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
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 8, error)) << error;
        ResetConfig();
        SetConfigDefaults();
        ResetScreensState();
        ResetDialogs();
        gConfig.welcomeB5 = 0;
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
        saved_ = gNet;
        keptWorld_ = gWorldPtr;
        world_.startPositionCount = 8;
        gWorldPtr = &world_;
        ResetNetServices();
        ResetSessionGlobals();
        InstallRaceNetLink();
        gNetServices.requestJoin = RequestJoin;
        gRaceServices.playerEntryApplied = MarkGarageAccepted;
        gLines.clear();
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
        JoinLoopbackSession(host_, guests_, 100000);
        if (HasFatalFailure()) return;
        // Every machine has the same live race, one human player per connection; each drives the second car.
        const char* names[3] = {"Host", "Anna", "Bert"};
        for (int m = 0; m < 3; ++m) {
            Machines()[m]->Use();
            ResetRace(*gRace);
            gGame.gameState = GameLive;
            gGame.sessionPhase = 1;
            gRace->raceLength = 3;
            gRace->step = 5000;
            gNet->settings.allowedCars = 0xFFFFF;
            for (int c = 0; c < 3; ++c) {
                PlayerRecord r{};
                std::snprintf(r.name, sizeof r.name, "%s", names[c]);
                r.connectionId = gNet->connections[c].id;
                r.kind = c == m ? LocalHuman : RemoteHuman;
                r.playerId = uint8_t(HostId + c);
                const int slot = AddPlayerSlot(*gRace, r);
                std::snprintf(gRace->slots[slot].carBlock.carName, sizeof gRace->slots[slot].carBlock.carName, "%s",
                              CarModels[1].name);
                gRace->slots[slot].car = std::make_unique<Car>();
                gRace->slots[slot].car->isRemote = c == m ? 0 : 1;
            }
        }
        host_.Use();
        gNet->hostOptionFlags = 0x20;  // guests may join a running race
    }
    void TearDown() override {
        if (guests_[0].state) guests_[0].Use();
        CloseAllScreens(h_);
        delete gSession;
        gSession = nullptr;
        for (Machine* m : Machines()) {
            m->Use();
            ResetNetState();
        }
        current_ = nullptr;
        gRace = nullptr;
        RemoveRaceNetLink();
        ResetNetServices();
        gRaceServices.playerEntryApplied = nullptr;
        ResetSessionGlobals();
        ResetDialogs();
        ResetHudState();
        ClearFalseStart();
        gMessageSink = nullptr;
        gNet = saved_;
        gWorldPtr = keptWorld_;
    }

    std::vector<Machine*> Machines() { return {&host_, &guests_[0], &guests_[1]}; }

    void Tick(Machine& m) {
        m.Use();
        TickLoopbackNetwork();
    }
    // The network runs on; Anna's garage gets a frame after each tick of her machine.
    void TickAll(int ticks) {
        for (int t = 0; t < ticks; ++t) {
            for (Machine* m : Machines()) Tick(*m);
            guests_[0].Use();
            if (h_.top) StepFrame(h_, 10);
        }
    }

    // Anna's race has just taken her car away for the garage (every machine): the garage opens on her machine.
    GarageScreen* AnnaInTheGarage() {
        for (Machine* m : Machines()) {
            m->Use();
            gRace->slots[1].car.reset();
        }
        guests_[0].Use();
        h_.Start(CreateGarageScreen(nullptr, 0));
        StepFrame(h_, 10);
        return gGarage.open;
    }
    // Anna's player left the race altogether (a spectator now): the garage opens on her machine.
    GarageScreen* AnnaSpectating() {
        for (Machine* m : Machines()) {
            m->Use();
            RemovePlayer(*gRace, 1);
            ResetOwnPlayerIndex(*gRace);
        }
        guests_[0].Use();
        h_.Start(CreateGarageScreen(nullptr, 0));
        StepFrame(h_, 10);
        return gGarage.open;
    }
    // A solid button in the garage's bottom-left corner: its text, or "" when none is there.
    std::string CornerButton(float top) const {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindSolidButton && c.x0 == -1 && c.y0 == top) {
                const char* text = c.text.Ptr<const char>();
                return text ? text : "";
            }
        }
        return "";
    }
    const InterfaceControl* CornerControl(float top) const {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindSolidButton && c.x0 == -1 && c.y0 == top) return &c;
        }
        return nullptr;
    }
    const PlayerSlot* Slot(Machine& m, int playerId) {
        m.Use();
        const int index = FindPlayerIndexById(*gRace, playerId);
        return index >= 0 ? &gRace->slots[index] : nullptr;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
    World world_;
    Machine host_;
    Machine guests_[2];

private:
    NetState* saved_ = nullptr;
    World* keptWorld_ = nullptr;
};

GarageLiveRace::Machine* GarageLiveRace::current_ = nullptr;

void GarageLiveRace::Machine::Use() const {
    if (current_) current_->game = gGame;
    current_ = const_cast<Machine*>(this);
    gNet = state.get();
    gRace = race.get();
    gGame = game;
}

TEST_F(GarageLiveRace, ReadyTakesTheChosenCarAndTheChangedStrategyToEveryMachineAndTheGarageCloses) {
    TickAll(5);
    GarageScreen* g = AnnaInTheGarage();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->car, nullptr);
    EXPECT_EQ(CornerButton(0.85f), "OK");
    EXPECT_EQ(CornerButton(0.675f), "spectate");
    // The strategy page's values as the driver left them (changed from what the race holds).
    gConfig.fuelStart = 35;
    gConfig.fuelPit = 60;
    gConfig.tyreLimit = 45;
    gConfig.strategy = 1;
    g->strategyChanged = 1;
    h_.Click(CornerControl(0.85f));
    EXPECT_EQ(g->readyState, 1) << "waiting for the race";
    EXPECT_EQ(g->strategyChanged, 0);
    StepFrame(h_, 10);
    EXPECT_EQ(CornerButton(0.85f), "OK");
    EXPECT_FALSE(ScreenHarness::Enabled(CornerControl(0.85f))) << "the waiting box does nothing";
    // Another driver's info reaching Anna's machine first does not answer her ready.
    const PlayerSlot* bert = Slot(guests_[0], BertId);
    ASSERT_NE(bert, nullptr);
    uint8_t bertInfo[PlayerInfoPacketSize];
    ASSERT_TRUE(BuildPlayerInfoPacket(bert->record, bert->carBlock, 0, bertInfo));
    EXPECT_EQ(HandleGamePacket(bertInfo, 2, PlayerInfoPacketSize), 0);
    EXPECT_EQ(g->readyState, 1);
    TickAll(80);
    EXPECT_EQ(gGarage.open, nullptr) << "the race took the ready and the garage closed";
    for (Machine* m : Machines()) {
        const PlayerSlot* anna = Slot(*m, AnnaId);
        ASSERT_NE(anna, nullptr);
        EXPECT_STREQ(anna->carBlock.carName, CarModels[0].name) << "the garage's car, not the one she had";
        EXPECT_EQ(anna->record.fuelStart, 35);
        EXPECT_EQ(anna->record.fuelPit, 60);
        EXPECT_EQ(anna->record.tyreLimit, 45);
        EXPECT_EQ(anna->record.pitStrategy, 1);
        const PlayerSlot* bert = Slot(*m, BertId);
        ASSERT_NE(bert, nullptr);
        EXPECT_STREQ(bert->carBlock.carName, CarModels[1].name) << "nobody else changed";
    }
}

TEST_F(GarageLiveRace, SpectateTakesTheDriverOutOfTheRaceEverywhere) {
    TickAll(5);
    ASSERT_NE(AnnaInTheGarage(), nullptr);
    const InterfaceControl* spectate = CornerControl(0.675f);
    ASSERT_TRUE(ScreenHarness::Enabled(spectate));
    h_.Click(spectate);
    TickAll(80);
    EXPECT_EQ(gGarage.open, nullptr);
    for (Machine* m : Machines()) {
        EXPECT_EQ(Slot(*m, AnnaId), nullptr) << "Anna is a spectator on every machine";
        EXPECT_NE(Slot(*m, BertId), nullptr);
    }
    EXPECT_TRUE(Shown("joined the spectators"));
}

TEST_F(GarageLiveRace, AGarageWithoutADriverInTheRaceJoinsWithTheChosenCar) {
    TickAll(5);
    GarageScreen* g = AnnaSpectating();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(CornerButton(0.85f), "join");
    EXPECT_EQ(CornerButton(0.675f), "spectate");
    const InterfaceControl* join = CornerControl(0.85f);
    ASSERT_TRUE(ScreenHarness::Enabled(join));
    h_.Click(join);
    TickAll(150);
    EXPECT_EQ(gGarage.open, nullptr) << "the request went to the host and the garage closed";
    for (Machine* m : Machines()) {
        m->Use();
        ASSERT_EQ(gRace->playerCount, 3);
        const int anna = FindHumanPlayerOfConnection(*gRace, 1);
        ASSERT_GE(anna, 0);
        EXPECT_STREQ(gRace->slots[anna].carBlock.carName, CarModels[0].name);
    }
}

TEST_F(GarageLiveRace, DuringTheStartCountdownTheReadyBoxCountsAndNothingIsSent) {
    TickAll(5);
    GarageScreen* g = AnnaInTheGarage();
    ASSERT_NE(g, nullptr);
    gSession = new GameSession();
    // One second after the start signal (the start delay is 1 s, the race 2 s old).
    gRace->countdown = 1;
    gRace->step = 200;
    StepFrame(h_, 10);
    EXPECT_EQ(CornerButton(0.85f), "OK (11)");
    EXPECT_FALSE(ScreenHarness::Enabled(CornerControl(0.85f)));
    g->strategyChanged = 1;
    h_.Key(13);
    TickAll(40);
    EXPECT_EQ(g->readyState, 0);
    EXPECT_EQ(g->strategyChanged, 1) << "nothing was sent";
    EXPECT_EQ(gGarage.open, g);
    // Twelve seconds on, the countdown is over and the ready button is back.
    guests_[0].Use();
    gRace->step = 200 + 1200;
    StepFrame(h_, 10);
    EXPECT_EQ(CornerButton(0.85f), "OK");
    EXPECT_TRUE(ScreenHarness::Enabled(CornerControl(0.85f)));
}

TEST_F(GarageLiveRace, AfterAFalseStartTheReadySaysSoAndNothingIsSent) {
    TickAll(5);
    GarageScreen* g = AnnaInTheGarage();
    ASSERT_NE(g, nullptr);
    // A car of Anna's rolls a metre off its grid place before the lights: a false start.
    world_.raceState = 2;
    Car rolling;
    MarkCarStartPoint(rolling);
    rolling.position.y += 65536;
    ClearFalseStart();
    CheckStartLine(rolling);
    ASSERT_TRUE(FalseStartMarked());
    gLines.clear();
    h_.Key(13);
    EXPECT_TRUE(Shown("FALSE START"));
    EXPECT_EQ(g->readyState, 0);
    TickAll(40);
    EXPECT_EQ(gGarage.open, g);
    EXPECT_STREQ(Slot(host_, AnnaId)->carBlock.carName, CarModels[1].name) << "no player info went out";
}

TEST_F(GarageLiveRace, ADecidedVotesCountdownShowsOverTheGarage) {
    TickAll(5);
    ASSERT_NE(AnnaInTheGarage(), nullptr);
    ResetHudState();
    StepFrame(h_, 10);
    EXPECT_EQ(gHud.centre.kind, CentreNone) << "no vote, no banner";
    // The race ends in 2.5 s by a decided vote.
    gGame.voteResult = 1;
    gGame.voteCountdown = 250;
    StepFrame(h_, 10);
    EXPECT_EQ(gHud.centre.kind, CentreVote);
    EXPECT_STREQ(gHud.centre.big, "Race : ENDS 3");
}

TEST_F(GarageLiveRace, PitStrategyPacketsForAnotherDriverChangeNothingAndValuesAreCapped) {
    TickAll(5);
    guests_[0].Use();
    // Anna speaks for Bert: taken without effect everywhere.
    const uint8_t forBert[8] = {56, BertId, 0, 0, 9, 9, 9, 0};
    QueueGamePacket(forBert, 8);
    // Anna's own, with values beyond the limit: capped at 100.
    const uint8_t own[8] = {56, AnnaId, 0, 0, 250, 101, 100, 3};
    QueueGamePacket(own, 8);
    TickAll(80);
    for (Machine* m : Machines()) {
        const PlayerSlot* bert = Slot(*m, BertId);
        ASSERT_NE(bert, nullptr);
        EXPECT_EQ(bert->record.fuelStart, 0);
        EXPECT_EQ(bert->record.fuelPit, 0);
        EXPECT_EQ(bert->record.tyreLimit, 0);
        const PlayerSlot* anna = Slot(*m, AnnaId);
        ASSERT_NE(anna, nullptr);
        EXPECT_EQ(anna->record.fuelStart, 100);
        EXPECT_EQ(anna->record.fuelPit, 100);
        EXPECT_EQ(anna->record.tyreLimit, 100);
        EXPECT_EQ(anna->record.pitStrategy, 3);
    }
    // A packet 56 of the wrong length is a bad packet wherever it arrives.
    host_.Use();
    const uint8_t shortPacket[8] = {56, AnnaId, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(HandleGamePacket(shortPacket, 1, 7), 1);
}

}  // namespace
