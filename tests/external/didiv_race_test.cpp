// A program of ours follows and steers a headless race over DiDiv on loopback: race start, players, car packets
// at the asked interval, a command and a button with their effects, and 10,000 random datagrams that change
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "external/didiv_buttons.h"
#include "external_fixture.h"
#include "interface/interface_controls.h"
#include "core/byte_fields.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race/race.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

const std::string& Content() {
    static std::unique_ptr<TempDir> folder;
    static std::string path;
    if (!folder) {
        folder = std::make_unique<TempDir>();
        std::string error;
        if (HeadlessRace::WriteContent(folder->Path(), 8, error)) path = folder->Path();
    }
    return path;
}

class DiDivRace : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_FALSE(Content().empty());
        harness = std::make_unique<HeadlessRace>(Content());
        std::string error;
        ASSERT_TRUE(harness->Start(setup, error)) << error;
        ASSERT_TRUE(Open());
    }
    void TearDown() override {
        ResetExternal();
        harness.reset();
        ExternalTest::TearDown();
    }
    // One frame of the program: the race's frame, then the interfaces' frame work.
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clockMs += 10;
            harness->Frame();
            Pump();
        }
    }
    bool AwaitRace(DiDivClient& client, uint8_t type, ClientPacket& out, int subType = -1, int frames = 100) {
        for (int i = 0; i < frames; ++i) {
            Frame();
            if (client.Take(type, out, subType)) return true;
        }
        return false;
    }

    HeadlessRaceSetup setup;
    std::unique_ptr<HeadlessRace> harness;
};

TEST_F(DiDivRace, ProgramFollowsTheRaceAndSteersIt) {
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    client.SendInit(0x20 | 0x10, 100, 1, "Tower");  // taken in the first frame, which announces the race
    ClientPacket version;
    ASSERT_TRUE(AwaitRace(client, 2, version));

    // The race start and one new-player packet per car, with the cars' own ids.
    ClientPacket start;
    ASSERT_TRUE(AwaitRace(client, 17, start));
    ASSERT_EQ(start.size(), 28u);
    EXPECT_EQ(start[4], setup.laps);
    EXPECT_EQ(start[6], setup.cars);
    std::set<int> ids;
    ClientPacket player;
    while (client.Take(21, player)) {
        ASSERT_EQ(player.size(), 76u);
        ids.insert(player[3]);
        EXPECT_EQ(player[5], 2);  // a local AI driver
        EXPECT_EQ(ReadText(player, 40, 4).size(), 3u);
    }
    ASSERT_EQ(int(ids.size()), setup.cars);
    for (int i = 0; i < gRace->playerCount; ++i) EXPECT_TRUE(ids.count(gRace->slots[i].record.playerId));

    // Car packets every 10 steps: 8 cars in one packet, where the race has them.
    client.backlog.clear();
    Frame(1500);  // past the green light (12 s of countdown), the cars under way
    std::vector<ClientPacket> cars;
    ClientPacket p;
    while (client.Take(38, p)) cars.push_back(p);
    EXPECT_GE(cars.size(), 149u);
    EXPECT_LE(cars.size(), 151u);
    ClientPacket nodeLap;
    EXPECT_TRUE(client.Take(37, nodeLap));
    EXPECT_EQ(nodeLap.size(), size_t(4 + 6 * setup.cars));
    client.backlog.clear();
    client.SendTiny(17, 5);  // the cars now, as a reply
    ClientPacket now;
    for (int i = 0; i < 20 && !client.Take(38, now); ++i) Pump();
    ASSERT_EQ(now[2], 5);
    const std::vector<ClientCar> decoded = DecodeCars(now);
    ASSERT_EQ(int(decoded.size()), setup.cars);
    EXPECT_TRUE(decoded.front().info & 0x40);
    EXPECT_TRUE(decoded.back().info & 0x80);
    for (const ClientCar& c : decoded) {
        const PlayerSlot* slot = FindPlayerById(*gRace, c.playerId);
        ASSERT_TRUE(slot && slot->car);
        const Car& car = *slot->car;
        EXPECT_EQ(c.x, car.position.x);
        EXPECT_EQ(c.y, car.position.y);
        EXPECT_EQ(c.z, car.position.z);
        const double v = std::hypot(car.velocity.x, car.velocity.y, car.velocity.z);
        EXPECT_NEAR(c.speed, v, 1 / 327.68);
        EXPECT_GT(c.speed, 2.0);  // under way
        // The heading of a car driving its lane follows its direction of motion.
        const double motion = std::atan2(-car.velocity.x, car.velocity.y);
        const double difference = std::remainder(c.heading - motion, 2 * M_PI);
        EXPECT_LT(std::fabs(difference), 0.3);
    }

    // The race time as the program asks for it.
    client.SendTiny(8, 6);
    ClientPacket time;
    for (int i = 0; i < 20 && !client.Take(4, time, 6); ++i) Pump();
    EXPECT_EQ(ReadU32(time, 4), harness->RaceStep());

    // A command: its answer comes back as a message line.
    client.backlog.clear();
    client.SendText("/echo hello tower");
    ClientPacket line;
    ASSERT_TRUE(AwaitRace(client, 11, line, -1, 20));
    EXPECT_EQ(ReadText(line, 8, 128), "hello tower");
    EXPECT_EQ(line[6], 0);  // a line of the program itself

    // A view change shows in the next state packet.
    const int target = gRace->slots[3].record.playerId;
    uint8_t scc[8] = {8, 8, 0, 0, uint8_t(target), 3, 0, 0};
    client.Send(ClientPacket(scc, scc + 8));
    ClientPacket state;
    bool seen = false;
    for (int i = 0; i < 20 && !seen; ++i) {
        Frame();
        while (client.Take(5, state))
            if (state[11] == target && state[10] == 3) seen = true;
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(gSession->viewedCar, gRace->slots[3].car.get());
    EXPECT_TRUE(state[8] & 0x1);  // a race runs

    // A clickable button: on the screen as a control, and a click comes back to the program.
    client.SendButton(7, 5, 0x08, 0, 10, 10, 20, 6, "Go");
    Frame(3);
    ASSERT_TRUE(gButtonStore.flags & ButtonsClickable);
    ResetInterfaceControls();
    Screen screen{};
    ASSERT_EQ(AddDiDivButtonControls(&screen, true), 1);
    const InterfaceControl& control = gInterfaceControls.controls[0];
    EXPECT_NEAR(control.x0, -0.9f, 1e-6);
    EXPECT_NEAR(control.x1, -0.7f, 1e-6);
    EXPECT_STREQ(control.text.Ptr<const char>(), "Go");
    ASSERT_TRUE(control.callback);
    control.callback(control.owner, 1, control.value);
    ClientPacket click;
    ASSERT_TRUE(AwaitRace(client, 46, click, -1, 20));
    ASSERT_EQ(click.size(), 8u);
    EXPECT_EQ(click[2], 7);
    EXPECT_EQ(click[4], 5);
    EXPECT_EQ(click[6], 1);

    // Closing the program takes its buttons away.
    client.SendTiny(2, 0);
    Frame(3);
    EXPECT_FALSE(gButtonStore.flags & ButtonsExist);
}

TEST_F(DiDivRace, UdpProgramGetsCarPacketsAtItsInterval) {
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0x20, 250, 0, "Lights");
    Frame(1000);
    std::vector<ClientPacket> cars;
    ClientPacket p;
    while (client.Take(38, p)) cars.push_back(p);
    EXPECT_GE(cars.size(), 39u);  // 1000 steps / 25
    EXPECT_LE(cars.size(), 41u);
    for (const ClientPacket& c : cars) EXPECT_EQ(DecodeCars(c).size(), size_t(setup.cars));
}

TEST_F(DiDivRace, SeventeenCarsGoAsThreePackets) {
    harness.reset();
    std::string error;
    TempDir folder;
    ASSERT_TRUE(HeadlessRace::WriteContent(folder.Path(), 17, error)) << error;
    harness = std::make_unique<HeadlessRace>(folder.Path());
    setup.cars = 17;
    ASSERT_TRUE(harness->Start(setup, error)) << error;
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0, 0, 0, "Many");
    Frame(2);
    client.SendTiny(17, 9);
    std::vector<int> counts;
    for (int i = 0; i < 20; ++i) {
        Pump();
        ClientPacket p;
        while (client.Take(38, p)) counts.push_back(p[3]);
    }
    EXPECT_EQ(counts, (std::vector<int>{8, 8, 1}));
}

TEST_F(DiDivRace, LapsFinishesAndResultsReachTheProgram) {
    harness.reset();
    setup.cars = 2;
    setup.laps = 1;
    setup.fastestCruise = 30.0f;
    harness = std::make_unique<HeadlessRace>(Content());
    std::string error;
    ASSERT_TRUE(harness->Start(setup, error)) << error;
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0, 0, 0, "Results");
    std::vector<ClientPacket> laps, finishes, results;
    for (int i = 0; i < 20000 && !harness->AllResultsConfirmed() && results.size() < 2; ++i) {
        Frame();
        ClientPacket p;
        while (client.Take(24, p)) laps.push_back(p);
        while (client.Take(34, p)) finishes.push_back(p);
        while (client.Take(35, p)) results.push_back(p);
    }
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(finishes.size(), 2u);
    ASSERT_GE(laps.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const RaceResult& r = gRace->results[i];
        EXPECT_EQ(results[i][3], r.playerId);
        EXPECT_EQ(ReadU32(results[i], 64), r.totalTime * 10);
        EXPECT_EQ(results[i][80], i);
        EXPECT_EQ(ReadU16(results[i], 76), 1);
        EXPECT_EQ(finishes[i][3], r.playerId);
        // A race time of one lap of the oval at about 30 m/s, from a standing start.
        const double seconds = ReadU32(finishes[i], 4) / 1000.0;
        EXPECT_GT(seconds, harness->LapLength() / 40.0);
        EXPECT_LT(seconds, harness->LapLength() / 10.0 + 30.0);
    }
    EXPECT_EQ(ReadU16(laps[0], 12), 1);
}

// A guest's finish arrives after a car of the host's, with a better race time: the classification puts it in
// front of the result already told. The program hears the winner's finish and result all the same.
TEST_F(DiDivRace, AWinnerReportedAfterTheRunnerUpIsToldToo) {
    harness.reset();
    setup.cars = 2;
    setup.laps = 1;
    harness = std::make_unique<HeadlessRace>(Content());
    std::string error;
    ASSERT_TRUE(harness->Start(setup, error)) << error;
    ASSERT_GE(harness->RunToGreenLight(3000), 0);
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0, 0, 0, "Results");
    Frame(100);
    const uint8_t winner = gRace->slots[0].record.playerId, runnerUp = gRace->slots[1].record.playerId;
    // Each line crossing as its car's owner reports it (game packet 39): laps done, lap time, race time.
    auto reportLap = [](uint8_t id, uint32_t hundredths) {
        uint8_t p[12] = {39, id, 1, 0};
        PutU32(p + 4, hundredths);
        PutU32(p + 8, hundredths);
        Net().QueueGamePacket(p, sizeof p);
    };
    std::vector<ClientPacket> finishes, results;
    auto frameUntilResults = [&](int count) {
        for (int i = 0; i < 300 && gRace->resultCount < count; ++i) Frame();
        Frame(2);
        ClientPacket p;
        while (client.Take(34, p)) finishes.push_back(p);
        while (client.Take(35, p)) results.push_back(p);
    };
    reportLap(runnerUp, 6000);
    frameUntilResults(1);
    reportLap(winner, 5900);
    frameUntilResults(2);
    ASSERT_EQ(gRace->resultCount, 2);
    ASSERT_EQ(gRace->results[0].playerId, winner);
    ASSERT_EQ(finishes.size(), 2u);
    EXPECT_EQ(finishes[0][3], runnerUp);
    EXPECT_EQ(finishes[1][3], winner);
    EXPECT_EQ(ReadU32(finishes[1], 4), 59000u);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1][3], winner);
    EXPECT_EQ(results[1][80], 0) << "first place";
    EXPECT_EQ(results[1][81], 2) << "of two results";
}

// A program sets the start order while the race setup shows (the race ended): the next race puts the cars on
// the grid in that order, and its race start tells the order as the grid stands.
TEST_F(DiDivRace, AStartOrderFromAProgramPlacesTheNextRacesGrid) {
    harness.reset();
    setup.cars = 4;
    harness = std::make_unique<HeadlessRace>(Content());
    std::string error;
    ASSERT_TRUE(harness->Start(setup, error)) << error;
    gNet->connections[0].admin = 1;  // this computer's connection, as the program's race setup makes it
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 0, "Order");
    Frame(5);
    uint8_t id[4];
    for (int i = 0; i < 4; ++i) id[i] = gRace->slots[i].record.playerId;
    // The race ends as an "end race" vote leaves it: back at the setup, the session kept for the next start.
    gGame.gameState = GameStopped;
    gGame.sessionPhase = 0;
    // Three ids asked for: the fourth car's, an id of nobody, the second car's; the others follow in slot order.
    uint8_t reo[36] = {36, 36, 0, 3, id[3], 99, id[1]};
    client.Send(ClientPacket(reo, reo + 36));
    Frame(80);
    EXPECT_FALSE(Said("IS_REO"));
    client.backlog.clear();
    gGame.sessionPhase = 1;
    gGame.gameState = GameLive;
    StartRace(*gSession, 0, 0, 0);
    const std::vector<int> expected = {id[3], id[1], id[0], id[2]};
    ClientPacket order;
    ASSERT_TRUE(AwaitRace(client, 36, order, -1, 20));
    ASSERT_EQ(order[3], 4);
    EXPECT_EQ(std::vector<int>(order.begin() + 4, order.begin() + 8), expected);
    // On the grid: the car asked for first stands on the first grid place, and so on.
    for (int place = 0; place < 4; ++place) {
        const PlayerSlot* s = FindPlayerById(*gRace, uint8_t(expected[size_t(place)]));
        ASSERT_TRUE(s && s->car);
        EXPECT_EQ(s->record.gridPosition, place);
        EXPECT_LT(GroundMetres(s->car->position, gRace->startPositions[place]), 1.0) << "grid place " << place;
    }
}

TEST_F(DiDivRace, TenThousandRandomDatagramsChangeNothing) {
    // A race run alone, and the same race with the random datagrams: the cars go the same way.
    auto runRace = [&](bool withNoise) {
        std::string error;
        harness = std::make_unique<HeadlessRace>(Content());
        EXPECT_TRUE(harness->Start(setup, error)) << error;
        DiDivClient good;
        EXPECT_TRUE(good.OpenUdp(gDiDiv.port));
        good.SendInit(0, 0, 0, "Good");
        std::vector<DiDivClient> noise(4);
        for (DiDivClient& n : noise) EXPECT_TRUE(n.OpenUdp(gDiDiv.port));
        std::mt19937 random(1234);
        int sent = 0;
        for (int frame = 0; frame < 200; ++frame) {
            if (withNoise) {
                for (int k = 0; k < 50; ++k, ++sent) {
                    ClientPacket p(1 + random() % 300);
                    for (uint8_t& b : p) b = uint8_t(random());
                    // Half of them carry a plausible header, to reach the request handlers.
                    if (k % 2 == 0 && p.size() >= 4) {
                        p.resize(std::min<size_t>(p.size() & ~size_t{3}, 252));
                        if (p.size() < 4) p.resize(4);
                        p[0] = uint8_t(p.size());
                        static const uint8_t types[] = {1, 3, 4, 6, 7, 8, 9, 13, 14, 15, 36, 39, 40, 42, 45, 48, 49, 53};
                        p[1] = types[random() % sizeof types];
                    }
                    noise[size_t(k) % noise.size()].Send(p);
                }
            }
            Frame();
        }
        // DiDiv still serves a program that behaves.
        good.SendTiny(3, 77);
        bool answered = false;
        for (int i = 0; i < 20; ++i) {
            Frame();
            ClientPacket pong;
            if (good.Take(3, pong, 4) && pong[2] == 77) answered = true;
        }
        EXPECT_TRUE(answered);
        EXPECT_TRUE(gDiDiv.active);
        EXPECT_EQ(harness->RaceStep(), 220u);
        if (withNoise) {
            EXPECT_EQ(sent, 10000);
        }
        return harness->CarStateHash();
    };
    auto prepare = [] {
        gExternalServices.keyPress = [](int, bool, bool) {};  // key presses stay away from the window
        gExternalServices.show = [](const char*, bool) {};
    };
    prepare();
    const uint32_t noisy = runRace(true);
    const DiDivCounters counted = gDiDiv.counters;
    EXPECT_GT(counted.malformed + counted.unknownType, 5000u);
    ResetExternal();
    InstallExternal();
    gDiDivClock = Clock;
    ASSERT_TRUE(Open());
    prepare();
    const uint32_t quiet = runRace(false);
    EXPECT_EQ(noisy, quiet);
}

}  // namespace
