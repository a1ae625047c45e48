// Car progress on synthetic paths: nodes and timing points in order, reversing over the finish, open-path ends,
// the start-line check and reset-request gating, with a kinematic car moved by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race_fixture.h"
#include "world/world.h"

void InstallRaceHooks();
void RemoveRaceHooks();

namespace {

using namespace racetest;

constexpr double Pi = 3.141592653589793;

// Packets the race queues or sends to the host, in order.
class PacketLog final : public RaceNet {
public:
    bool IsMultiplayer() override { return multiplayer; }
    bool IsHost() override { return !multiplayer; }
    bool IsLiveMultiplayerHost() override { return liveHost; }
    uint32_t HostOptions() override { return hostOptions; }
    void QueueGamePacket(const uint8_t* p, int n) override { queued.emplace_back(p, p + n); }
    void SendImmediateToHost(const uint8_t* p, int n) override { toHost.emplace_back(p, p + n); }
    int Count(uint8_t type) const {
        int c = 0;
        for (const auto& q : queued) c += q[0] == type;
        return c;
    }
    bool multiplayer = false;
    bool liveHost = false;
    uint32_t hostOptions = 0;
    std::vector<std::vector<uint8_t>> queued, toHost;
};

int32_t Fix(double m) { return int32_t(std::lround(m * 65536.0)); }

PathNode Node(double x, double y, double dx, double dy, double distance) {
    PathNode n;
    n.position = {Fix(x), Fix(y), 0};
    n.dir[0] = float(dx);
    n.dir[1] = float(dy);
    n.dir[2] = 0;
    n.outerLeft = -10;
    n.outerRight = 10;
    n.trackLeft = -6;
    n.trackRight = 6;
    n.distance = float(distance);
    return n;
}

class CarProgress : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InstallRaceNet(&net_);
        InstallRaceHooks();
        Race& race = RaceOfPlayers(1);
        race.raceLength = 3;
        gGame.sessionPhase = 1;
        car_ = race.slots[0].car.get();
        gWorldPtr = &world_;
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        RemoveRaceHooks();
        ResetRaceTestState();
    }

    // A race of `players` cars started afresh, on a circle of 40 nodes and radius 100 m with nothing sent yet;
    // the requesting car is slot 0's.
    Race& FreshRaceOnCircle(int players) {
        ResetRaceTestState();
        InstallRaceNet(&net_);
        InstallRaceHooks();
        Race& race = RaceOfPlayers(players);
        gGame.sessionPhase = 1;
        car_ = race.slots[0].car.get();
        MakeCircle(40, 100);
        net_.queued.clear();
        return race;
    }
    // The 32-bit little-endian word at `at` of the last packet queued.
    int32_t QueuedWord(int at) const {
        const std::vector<uint8_t>& p = net_.queued.back();
        return int32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24);
    }

    // A closed circle of `count` nodes, radius R, driven anticlockwise; finish at node 0, splits at the quarters.
    void MakeCircle(int count, double radius) {
        path_.Clear();
        path_.flags = 5;
        double spacing = 2 * Pi * radius / count;
        for (int i = 0; i < count; ++i) {
            double a = 2 * Pi * i / count;
            path_.nodes.push_back(Node(radius * std::cos(a), radius * std::sin(a), -std::sin(a), std::cos(a), i * spacing));
        }
        path_.finishNode = 0;
        for (int k = 0; k < 3; ++k) path_.splitNodes[k] = count * (k + 1) / 4;
        UsePath(3);
        radius_ = radius;
    }
    // A straight open path along +y, nodes every 10 m.
    void MakeLine(int count) {
        path_.Clear();
        path_.flags = 4;
        for (int i = 0; i < count; ++i) path_.nodes.push_back(Node(0, 10.0 * i, 0, 1, 10.0 * i));
        UsePath(0);
    }
    void UsePath(int splits) {
        world_.pathWithNodes = world_.racePath = &path_;
        world_.lapPath = (path_.flags & 1) ? &path_ : nullptr;
        world_.splitCount = splits + 1;
        car_->follower.Reset();
    }
    // The car on the circle at angle a (rad), moving at v m/s along it (negative: backwards), nose forward.
    void PlaceOnCircle(double a, double v, double lateral = 0) {
        double r = radius_ - lateral;
        car_->position = {Fix(r * std::cos(a)), Fix(r * std::sin(a)), 0};
        float tx = float(-std::sin(a)), ty = float(std::cos(a));
        car_->velocity = {float(tx * v), float(ty * v), 0};
        car_->orientation = {{{ty, tx, 0}, {-tx, ty, 0}, {0, 0, 1}}};
        car_->speed = float(std::fabs(v));
    }
    void PlaceOnLine(double y, double v) {
        car_->position = {0, Fix(y), 0};
        car_->velocity = {0, float(v), 0};
        car_->speed = float(std::fabs(v));
    }
    // Rolls the car backwards from the middle of node 20 over `nodes` node passages; the wrong-way counter after.
    int RollBackOverNodes(int nodes) {
        car_->follower.Reset();
        car_->wrongWay.Reset();
        double a = 2 * Pi * 20.5 / 40;
        PlaceOnCircle(a, -5);
        UpdateCarProgress(*car_, 0.01f, false);
        int crossings = 0;
        for (int s = 0; s < 20000 && crossings < nodes; ++s) {
            a -= 0.0005;
            PlaceOnCircle(a, -5);
            const int before = car_->follower.node;
            UpdateCarProgress(*car_, 0.01f, false);
            crossings += car_->follower.node != before;
        }
        EXPECT_EQ(crossings, nodes);
        return car_->wrongWay.counter;
    }
    std::vector<int> SplitPoints() const {
        std::vector<int> points;
        for (const auto& q : net_.queued)
            if (q[0] == 38) points.push_back(q[2] - 1);
            else if (q[0] == 39) points.push_back(1);
        return points;
    }

    PacketLog net_;
    World world_;
    TrackPath path_;
    Car* car_ = nullptr;
    double radius_ = 0;
};

TEST_F(CarProgress, ForwardLapPassesEveryNodeAndTimingPointInOrder) {
    gRace->raceLength = 0;  // practice: the first finish crossing starts the timing
    MakeCircle(40, 100);
    std::vector<int> nodes;
    const double v = 20, dt = 0.01;
    const double start = -0.05;  // just before the finish node
    for (int s = 0; s <= int((2 * Pi + 0.2) * 100 / v / dt); ++s) {
        PlaceOnCircle(start + v * dt * s / 100, v);
        UpdateCarProgress(*car_, 0.01f, false);
        if (nodes.empty() || nodes.back() != car_->follower.node) nodes.push_back(car_->follower.node);
    }
    // The follower found the car behind node 0 and then took every node in turn, once round and onto the finish.
    ASSERT_GE(nodes.size(), 41u);
    EXPECT_EQ(nodes[0], 39);
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i], (nodes[i - 1] + 1) % 40) << i;
    // The finish started the timing; then the three splits and the finish again, which closes the lap.
    EXPECT_EQ(SplitPoints(), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(car_->timing.laps, 1);
}

TEST_F(CarProgress, LapDistanceLateralAndLaneBandBetweenNodes) {
    MakeCircle(40, 100);
    const double spacing = 2 * Pi * 100 / 40;
    // Half-way between node 5 and 6 on the circle, 2.5 m right of the line (outwards).
    double a = 2 * Pi * 5.5 / 40;
    for (int i = 0; i < 3; ++i) {
        PlaceOnCircle(a, 1, -2.5);
        UpdateCarProgress(*car_, 0.01f, false);
    }
    EXPECT_EQ(car_->follower.node, 5);
    EXPECT_NEAR(CarLapDistance(*car_), 5.5 * spacing, 0.3);
    // Measured from the chord between the nodes, which lies inside the circle by R (1 - cos(half the angle)).
    EXPECT_NEAR(CarLateral(*car_), 2.5 + 100 * (1 - std::cos(Pi / 40)), 0.02);
    // Outer limits -10..10: 2.5 m right is in the sixth eighth, band 5.
    EXPECT_EQ(CarLaneBand(*car_), 5);
    EXPECT_TRUE(CarWithinTrackLimits(*car_));
}

TEST_F(CarProgress, ReversingOverTheFinishStepsBackAndCountsNoLap) {
    gRace->raceLength = 0;
    MakeCircle(40, 100);
    // Drive forward over the finish first so that the lap line has been met once.
    for (int s = 0; s <= 60; ++s) {
        PlaceOnCircle(-0.05 + 0.002 * s, 20);
        UpdateCarProgress(*car_, 0.01f, false);
    }
    ASSERT_EQ(car_->follower.node, 0);
    ASSERT_EQ(car_->timing.nextTimingPoint, 2);  // the finish was met going forwards
    size_t before = net_.queued.size();
    // Now roll backwards over the finish and a few nodes beyond.
    std::vector<int> nodes = {0};
    for (int s = 0; s <= 200; ++s) {
        PlaceOnCircle(0.07 - 0.002 * s, -5);
        UpdateCarProgress(*car_, 0.01f, false);
        if (nodes.back() != car_->follower.node) nodes.push_back(car_->follower.node);
    }
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[1], 39);
    EXPECT_EQ(nodes[2], 38);
    EXPECT_EQ(net_.queued.size(), before);  // no timing point passed backwards
    EXPECT_EQ(car_->timing.laps, 0);
    // Forward again over the finish: the first forward crossing passes the line, but no lap was stolen.
    for (int s = 0; s <= 300; ++s) {
        PlaceOnCircle(-0.33 + 0.002 * s, 20);
        UpdateCarProgress(*car_, 0.01f, false);
    }
    EXPECT_EQ(car_->timing.laps, 0);
}

TEST_F(CarProgress, FiveBackwardCrossingsSpoilAHotLap) {
    MakeCircle(40, 100);
    gRace->hotLapTimingOn = 1;
    gRace->currentLapValidity = 1;
    double a = 2 * Pi * 20.5 / 40;
    PlaceOnCircle(a, -5);
    UpdateCarProgress(*car_, 0.01f, false);
    ASSERT_EQ(car_->follower.node, 20);
    int crossings = 0;
    for (int s = 0; s < 2000 && crossings < 5; ++s) {
        a -= 0.0005;
        PlaceOnCircle(a, -5);
        int before = car_->follower.node;
        UpdateCarProgress(*car_, 0.01f, false);
        if (car_->follower.node != before) {
            ++crossings;
            if (crossings < 5) {
                EXPECT_EQ(gRace->currentLapValidity, 1) << crossings;
            }
        }
    }
    EXPECT_EQ(crossings, 5);
    EXPECT_EQ(gRace->currentLapValidity, 2);
    EXPECT_TRUE(HasMessage("Hot lap invalid (wrong way)"));
}

TEST_F(CarProgress, OneNodePerCallSoDenseNodesDelayTheCrossing) {
    MakeCircle(400, 100);  // nodes 1.57 m apart
    PlaceOnCircle(0.001, 1);
    UpdateCarProgress(*car_, 0.01f, false);
    ASSERT_EQ(car_->follower.node, 0);
    // Jump 10 nodes ahead in one step: the follower moves one node a call and catches up over the next calls.
    PlaceOnCircle(2 * Pi * 10.5 / 400, 20);
    UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(car_->follower.node, 1);
    for (int i = 0; i < 20; ++i) UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(car_->follower.node, 10);
}

TEST_F(CarProgress, OpenPathEndPutsBackOnlyBeyondTwentyMetres) {
    struct Case {
        double past;
        bool putBack;
    } cases[] = {{19, false}, {21, true}};
    for (const Case& c : cases) {
        MakeLine(10);
        car_->isHeld = 0;
        // Drive up the line past the last node (90 m).
        for (double y = 5; y <= 90 + c.past; y += 0.2) {
            PlaceOnLine(y, 20);
            UpdateCarProgress(*car_, 0.01f, false);
        }
        // The heading the car had: along +x, crossways, so that a put-back shows as a turn onto the path.
        car_->orientation = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
        PlaceOnLine(90 + c.past, 20);
        UpdateCarProgress(*car_, 0.01f, false);
        EXPECT_EQ(car_->follower.node, 8) << c.past;
        if (c.putBack) {
            // Facing along the path (+y) and at rest.
            EXPECT_NEAR(car_->orientation.m[1][1], 1.0f, 1e-4) << c.past;
            EXPECT_EQ(car_->velocity.y, 0.0f);
        } else {
            EXPECT_NEAR(car_->orientation.m[1][1], 0.0f, 1e-4) << c.past;
            EXPECT_EQ(car_->velocity.y, 20.0f);
        }
    }
}

TEST_F(CarProgress, FarOutsideTheOuterLimitsHoldsTheCar) {
    MakeCircle(40, 100);
    PlaceOnCircle(0.3, 20, 0);
    UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(car_->isHeld, 0);
    // Outer limits at +-10 m: 29 m inside is within 20 m of the left limit, 31 m is not.
    PlaceOnCircle(0.3, 20, 29);
    UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(car_->isHeld, 0);
    PlaceOnCircle(0.3, 20, 31);
    UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(car_->isHeld, 1);
    EXPECT_EQ(car_->speed, 0.0f);
}

TEST_F(CarProgress, StartLineDistances) {
    struct Case {
        double moved;
        bool multiplayer;
        int moveOffPackets;  // packet 66 from the car's move-off
        int carEvents;       // packet 17/9 code 4
    } cases[] = {
        {0.4, false, 0, 0}, {0.6, false, 1, 0}, {6.0, false, 1, 0},
        {0.4, true, 0, 0},  {0.6, true, 1, 0},  {6.0, true, 0, 1},
    };
    MakeCircle(40, 100);
    for (const Case& c : cases) {
        net_.queued.clear();
        net_.multiplayer = c.multiplayer;
        gGame.raceOptionFlags = c.multiplayer ? 0 : 1;  // a host's race options, and single player's
        world_.raceState = 2;  // the lights are running
        car_->moveOffSent = 0;
        car_->progress.startMoveState = 0;
        car_->progress.startPointSet = 0;
        PlaceOnLine(0, 0);
        SendPendingCarReports(*car_);
        car_->position.x += Fix(c.moved * 0.6);
        car_->position.y += Fix(c.moved * 0.8);
        SendPendingCarReports(*car_);
        int events = 0;
        for (const auto& q : net_.queued) events += q[0] == 17 && q[1] == 9 && q[3] == 4;
        EXPECT_EQ(net_.Count(66), c.moveOffPackets) << c.moved << " " << c.multiplayer;
        EXPECT_EQ(events, c.carEvents) << c.moved << " " << c.multiplayer;
    }
    // Once the lights are out nothing is checked.
    net_.queued.clear();
    car_->moveOffSent = 0;
    car_->progress.startMoveState = 0;
    world_.raceState = 4;
    car_->position.x += Fix(10);
    SendPendingCarReports(*car_);
    EXPECT_TRUE(net_.queued.empty());
}

TEST_F(CarProgress, ResetRequestsAreGated) {
    MakeCircle(40, 100);
    net_.multiplayer = true;
    net_.hostOptions = 0x80;
    PlaceOnCircle(0.3, 0);
    UpdateCarProgress(*car_, 0.01f, false);
    car_->isStopped = 1;
    gRace->step = 1000;
    EXPECT_TRUE(RequestCarReset(*car_, true));
    ASSERT_EQ(net_.toHost.size(), 1u);
    EXPECT_EQ(net_.toHost[0][0], 80);
    EXPECT_EQ(net_.toHost[0].size(), size_t(PositionReportSize));
    gRace->step = 1199;  // within 2 s of the last request
    EXPECT_FALSE(RequestCarReset(*car_, true));
    gRace->step = 1200;
    car_->isStopped = 0;  // moving
    EXPECT_FALSE(RequestCarReset(*car_, true));
    car_->isStopped = 1;
    EXPECT_TRUE(RequestCarReset(*car_, true));
    EXPECT_EQ(net_.toHost.size(), 2u);
    // A host that does not allow resets refuses a user's request with a line.
    net_.hostOptions = 0;
    gRace->step = 2000;
    EXPECT_FALSE(RequestCarReset(*car_, true));
    EXPECT_TRUE(HasMessage("Car reset is not allowed on this host"));
}

// Two cars stuck against each other alone on the circle (nodes 15.7 m apart, splits at nodes 10, 20 and 30): the
// other car stands 1.5 m from the requesting car, on its own spot. An automatic request takes the next node whose
// spot is free, or with a timing point next the one before; with timing points both ways there is none; a user's
// request keeps the refusal. With the other car far away the car is put back where it stands.
TEST_F(CarProgress, AnAutomaticResetBlockedByAStuckNeighbourTakesTheNextFreeSpot) {
    struct Case {
        const char* what;
        int node;       // the node the cars stand just past
        double other;   // m along the circle from that node to the other car
        bool byUser;
        int putAt;      // the node of the reset sent, -1 none
        int lastSplit = 30;
    } cases[] = {
        {"automatic", 2, 2.0, false, 3},
        {"automatic, a split at the next node", 9, 2.0, false, 8},
        {"automatic, just past a split with the next ahead", 9, 2.0, false, -1, 9},
        {"asked by the user", 2, 2.0, true, -1},
        {"the other car far away", 2, 150.0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Car& other = *FreshRaceOnCircle(2).slots[1].car;
        path_.splitNodes[2] = c.lastSplit;
        const double node = 2 * Pi * c.node / 40;
        PlaceOnCircle(node + 0.5 / 100, 0);
        UpdateCarProgress(*car_, 0.01f, false);
        ASSERT_EQ(car_->follower.node, c.node);
        car_->isStopped = 1;
        car_->boundingRadius = other.boundingRadius = 2;
        other.position = {Fix(100 * std::cos(node + c.other / 100)), Fix(100 * std::sin(node + c.other / 100)), 0};
        gRace->step = 1000;
        EXPECT_EQ(RequestCarReset(*car_, c.byUser), c.putAt >= 0);
        ASSERT_EQ(net_.Count(80), c.putAt >= 0 ? 1 : 0);
        if (c.putAt < 0) continue;
        EXPECT_EQ(QueuedWord(4), c.putAt);
        // Where the car stands, or at the later node as far from the centre line as the car stood (a few cm).
        const double a = c.putAt == c.node ? node + 0.5 / 100 : 2 * Pi * c.putAt / 40;
        EXPECT_NEAR(QueuedWord(12) / 65536.0, 100 * std::cos(a), 0.1);
        EXPECT_NEAR(QueuedWord(16) / 65536.0, 100 * std::sin(a), 0.1);
    }
}

// An automatic request may ask to be put at least some metres on from the car's node (its last reset left it fast
// where it was put): the first free spot that far on is taken, else that far back, never across a timing point. A
// user's request goes back where the car stands.
TEST_F(CarProgress, AnAutomaticResetTrappedAtItsSpotIsPutFurtherOn) {
    struct Case {
        const char* what;
        int node;  // the node the car stands just past (nodes 15.7 m apart)
        bool byUser;
        int putAt;
        int lastSplit = 30;
    } cases[] = {
        {"automatic", 2, false, 4},
        {"automatic, a split two nodes on", 8, false, 6},
        {"automatic, timing points both ways: its own spot", 9, false, 9, 9},
        {"asked by the user", 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRaceOnCircle(1);
        path_.splitNodes[2] = c.lastSplit;
        PlaceOnCircle(2 * Pi * c.node / 40 + 0.5 / 100, 0);
        UpdateCarProgress(*car_, 0.01f, false);
        ASSERT_EQ(car_->follower.node, c.node);
        car_->isStopped = 1;
        gRace->step = 1000;
        const float line = 0;
        ASSERT_TRUE(RequestCarReset(*car_, c.byUser, &line, 20.0f));
        ASSERT_EQ(net_.Count(80), 1);
        EXPECT_EQ(QueuedWord(4), c.putAt);
    }
}

// Two stuck cars whose automatic requests fall on the same step, each trapped at its own spot: the second is not
// put back on the spot granted to the first, which stays taken until its reset is carried out.
TEST_F(CarProgress, TwoResetsInOneStepAreNotPutOnOneSpot) {
    Race& race = FreshRaceOnCircle(2);
    Car* first = car_;
    Car* second = race.slots[1].car.get();
    first->boundingRadius = second->boundingRadius = 2;
    gRace->step = 1000;
    const float line = 0;
    // The first at node 3 asks to be put 20 m on: node 5 (nodes 15.7 m apart).
    PlaceOnCircle(2 * Pi * 3 / 40 + 0.5 / 100, 0);
    UpdateCarProgress(*car_, 0.01f, false);
    car_->isStopped = 1;
    ASSERT_TRUE(RequestCarReset(*car_, false, &line, 20.0f));
    EXPECT_EQ(QueuedWord(4), 5);
    // The second at node 2 asks to be put 40 m on: node 5 as well, where nobody stands yet.
    car_ = second;
    PlaceOnCircle(2 * Pi * 2 / 40 + 0.5 / 100, 0);
    UpdateCarProgress(*car_, 0.01f, false);
    car_->isStopped = 1;
    ASSERT_TRUE(RequestCarReset(*car_, false, &line, 40.0f));
    ASSERT_EQ(net_.Count(80), 2);
    EXPECT_NE(QueuedWord(4), 5) << "put on the spot granted to the first";
    car_ = first;
}

// A car coming up fast keeps the spot (and the next 50 m) busy; a step after it has gone, an automatic request is
// put through, while a user's refused request still waits out its 2 s. A request put through starts the gap for
// both.
TEST_F(CarProgress, AnAutomaticResetRefusedForTrafficIsAskedAgainAsSoonAsTheSpotClears) {
    for (bool byUser : {false, true}) {
        SCOPED_TRACE(byUser ? "asked by the user" : "automatic");
        Car& other = *FreshRaceOnCircle(2).slots[1].car;
        const double node = 2 * Pi * 10 / 40;  // just past a split: no spot behind
        PlaceOnCircle(node + 0.5 / 100, 0);
        UpdateCarProgress(*car_, 0.01f, false);
        car_->isStopped = 1;
        car_->boundingRadius = other.boundingRadius = 2;
        // 30 m back along the circle at 60 m/s: within 1.5 s of the spot and of every spot 50 m on.
        const double back = node - 0.3;
        other.position = {Fix(100 * std::cos(back)), Fix(100 * std::sin(back)), 0};
        other.velocity = {float(-60 * std::sin(back)), float(60 * std::cos(back)), 0};
        gRace->step = 1000;
        EXPECT_FALSE(RequestCarReset(*car_, byUser));
        // Gone by.
        other.position = {Fix(100 * std::cos(node + 3)), Fix(100 * std::sin(node + 3)), 0};
        other.velocity = {0, 0, 0};
        gRace->step = 1001;
        EXPECT_EQ(RequestCarReset(*car_, byUser), !byUser);
        if (byUser) {
            gRace->step = 1200;
            EXPECT_TRUE(RequestCarReset(*car_, byUser));
        }
        EXPECT_EQ(net_.Count(80), 1);
        gRace->step += 199;
        EXPECT_FALSE(RequestCarReset(*car_, byUser)) << "within 2 s of the reset";
    }
}

// An automatic request may name where across the road the car goes back (the AI's racing line): the reset is sent
// for the car's node at that offset. A user's request puts the car back where it stands.
TEST_F(CarProgress, AnAutomaticResetPutsTheCarBackAtTheLateralOffsetItNames) {
    for (bool byUser : {false, true}) {
        SCOPED_TRACE(byUser ? "asked by the user" : "automatic");
        FreshRaceOnCircle(1);
        const double node = 2 * Pi * 5 / 40;
        PlaceOnCircle(node + 0.5 / 100, 0, 4.0);  // 4 m off the path
        UpdateCarProgress(*car_, 0.01f, false);
        ASSERT_NEAR(std::fabs(car_->progress.lateral), 4.0, 0.05);
        car_->isStopped = 1;
        gRace->step = 1000;
        const float line = -1.5f;
        ASSERT_TRUE(RequestCarReset(*car_, byUser, &line));
        ASSERT_EQ(net_.Count(80), 1);
        EXPECT_EQ(QueuedWord(4), 5);
        const double x = QueuedWord(12) / 65536.0, y = QueuedWord(16) / 65536.0;
        if (byUser) {
            EXPECT_NEAR(std::hypot(x - car_->position.x / 65536.0, y - car_->position.y / 65536.0), 0, 0.01);
        } else {
            // At node 5 itself, 1.5 m off the path; the car stood 0.5 m on and at its own offset.
            const double a = 2 * Pi * 5 / 40;
            const double offPath = std::hypot(x - 100 * std::cos(a), y - 100 * std::sin(a));
            EXPECT_NEAR(offPath, 1.5, 0.01);
            const double fromCar = std::hypot(x - car_->position.x / 65536.0, y - car_->position.y / 65536.0);
            EXPECT_NEAR(fromCar, std::hypot(0.5, std::fabs(line - car_->progress.lateral)), 0.1);
        }
    }
}

TEST_F(CarProgress, RouteViolationCostsFortyFiveSecondsAndTellsOthersInMultiplayer) {
    PenaliseRouteViolation(*car_, 3);
    ASSERT_EQ(net_.queued.size(), 1u);
    EXPECT_EQ(net_.queued[0], (std::vector<uint8_t>{50, 1, 45, 2}));
    EXPECT_EQ(gRecorder.sounds, (std::vector<int>{3}));
    net_.queued.clear();
    net_.multiplayer = true;
    PenaliseRouteViolation(*car_, 2);
    ASSERT_EQ(net_.queued.size(), 2u);
    EXPECT_EQ(net_.queued[1], (std::vector<uint8_t>{17, 9, 1, 2}));
}

// The automatic-kick check is armed by the race start only on a live multiplayer host whose "Auto Kick " is set,
// in a race of some length; while it is armed every backward node passage counts towards the wrong-way warning.
TEST_F(CarProgress, TheRaceStartArmsTheAutomaticKickCheckOnALiveHostWithAutoKick) {
    struct Case {
        const char* what;
        bool liveHost;
        int autoKick, raceLength;
        bool armed;
    } cases[] = {
        {"live host, kick, 3 laps", true, 1, 3, true},
        {"live host, spectate, 1 hour", true, 3, 191, true},
        {"auto kick off", true, 0, 3, false},
        {"not a live multiplayer host", false, 1, 3, false},
        {"practice", true, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshRaceOnCircle(1);
        net_.liveHost = c.liveHost;
        gConfig.autoKick = c.autoKick;
        gRace->raceLength = uint8_t(c.raceLength);
        GameSession session;
        StartRace(session, 0, 0, 0);
        EXPECT_EQ(WrongWayWarningsActive(), c.armed);
        EXPECT_EQ(RollBackOverNodes(3) > 0, c.armed);
    }
    // A lap path is needed: on an open line there is no lap to drive the wrong way round.
    FreshRaceOnCircle(1);
    net_.liveHost = true;
    gConfig.autoKick = 1;
    MakeLine(10);
    GameSession session;
    StartRace(session, 0, 0, 0);
    EXPECT_FALSE(WrongWayWarningsActive());
}

// Fifteen backward node passages make the first warning: the host's own driver hears it on the host itself (as
// an immediate packet handled there), with no action yet; the host's cruise flag lets a car drive the wrong way.
TEST_F(CarProgress, ABackwardDriversFirstWarningGoesToItsOwnMachineUnlessTheHostAllowsCruising) {
    for (const uint32_t options : {0u, 0x200u}) {
        SCOPED_TRACE(options);
        FreshRaceOnCircle(1);
        net_.liveHost = true;
        net_.hostOptions = options;
        gConfig.autoKick = 2;
        gRace->raceLength = 3;
        GameSession session;
        StartRace(session, 0, 0, 0);
        ASSERT_TRUE(WrongWayWarningsActive());
        net_.toHost.clear();
        const int counter = RollBackOverNodes(15);
        if (options) {
            EXPECT_EQ(counter, 0);
            EXPECT_TRUE(net_.toHost.empty());
        } else {
            EXPECT_GE(counter, 15);
            ASSERT_EQ(net_.toHost.size(), 1u);
            EXPECT_EQ(net_.toHost[0], (std::vector<uint8_t>{68, 1, 0, 2}));
        }
    }
}

// On a guest the host's warning packet is all the car knows of its wrong way: rolling on backwards keeps it, and
// it goes once the car drives the right way again.
TEST_F(CarProgress, AGuestsWarningStaysWhileItRollsBackAndGoesWhenItDrivesOn) {
    FreshRaceOnCircle(1);
    net_.liveHost = false;
    gRace->raceLength = 3;
    const uint8_t warning[WarningPacketSize] = {68, 1, 2, 2};
    std::memcpy(car_->wrongWay.action, warning, sizeof warning);
    double a = 2 * Pi * 20.5 / 40;
    for (int s = 0; s < 400; ++s) {
        a -= 0.0005;
        PlaceOnCircle(a, -5);
        UpdateCarProgress(*car_, 0.01f, false);
    }
    EXPECT_EQ(std::vector<uint8_t>(car_->wrongWay.action, car_->wrongWay.action + 4),
              std::vector<uint8_t>(warning, warning + 4));
    PlaceOnCircle(a, 5);
    UpdateCarProgress(*car_, 0.01f, false);
    EXPECT_EQ(std::vector<uint8_t>(car_->wrongWay.action, car_->wrongWay.action + 4), std::vector<uint8_t>(4, 0));
}

// The host's "autokick" in a running race switches the check off for "no" and on again while the race is open:
// a lap race until its first result, a timed race within its hours. The first result and the end of qualifying
// switch it off.
TEST_F(CarProgress, TheHostsAutoKickArmsTheCheckAgainWhileTheRaceIsOpen) {
    MakeCircle(40, 100);
    net_.liveHost = true;
    gGame.gameState = GameLive;
    struct Case {
        const char* what;
        int raceLength;
        uint32_t step;
        bool withResult;
        int action;
        bool armed;
    } cases[] = {
        {"lap race, no result: kick", 3, 5000, false, 1, true},
        {"lap race, no result: no", 3, 5000, false, 0, false},
        {"lap race decided", 3, 5000, true, 2, false},
        {"one hour, within it", 191, 359999, false, 3, true},
        {"one hour, over", 191, 360000, false, 1, false},
        {"one hour, over but a result", 191, 1000, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRace->raceLength = uint8_t(c.raceLength);
        gRace->step = c.step;
        gRace->resultCount = c.withResult ? 1 : 0;
        gGame.wrongWayArmed = !c.armed;  // the opposite of what the command should leave
        ArmWrongWayAction(c.action);
        EXPECT_EQ(WrongWayWarningsActive(), c.armed);
    }

    gRace->raceLength = 3;
    gRace->resultCount = 0;
    gGame.wrongWayArmed = 0;
    gGame.gameState = GameStopped;
    ArmWrongWayAction(1);
    EXPECT_FALSE(WrongWayWarningsActive()) << "no race running";

    gGame.gameState = GameLive;
    ArmWrongWayAction(1);
    ASSERT_TRUE(WrongWayWarningsActive());
    AddRaceResult(*gRace, 0, 12000, 3);
    EXPECT_FALSE(WrongWayWarningsActive()) << "the first result decides the race";

    gRace->resultCount = 0;
    gGame.sessionPhase = 2;
    gRace->qualifyingMinutes = 1;
    gRace->startSecond = 0;
    gRace->step = 6000;
    ArmWrongWayAction(1);
    EXPECT_TRUE(WrongWayWarningsActive()) << "within the qualifying minute";
    gRace->step = 6001;
    EXPECT_FALSE(WrongWayWarningsActive()) << "qualifying is over";
    gRace->step = 100;
    EXPECT_FALSE(WrongWayWarningsActive()) << "and stays off";
}

TEST_F(CarProgress, AFalseStartMarksTheSessionUntilCleared) {
    ClearFalseStart();
    MakeCircle(40, 100);
    world_.raceState = 2;
    PlaceOnLine(0, 0);
    SendPendingCarReports(*car_);
    EXPECT_FALSE(FalseStartMarked());
    car_->position.y += Fix(1.0);
    SendPendingCarReports(*car_);
    EXPECT_TRUE(FalseStartMarked());
    EXPECT_EQ(car_->progress.startMoveState, 1);
    ClearFalseStart();
    EXPECT_FALSE(FalseStartMarked());
}

TEST(PathAngle, TurnsBackTowardsTheRacingArea) {
    PathNode n = Node(0, 0, 0, 1, 0);  // along +y: heading 0
    struct Case {
        float lateral, turn;  // turn added to the path heading
    } cases[] = {{0, 0}, {3, float(Pi / 8)}, {-3, float(-Pi / 8)}, {6, float(Pi / 4)},
                 {8, float(3 * Pi / 8)}, {10, float(Pi / 2)}, {15, float(Pi / 2)}, {-15, float(-Pi / 2)}};
    for (const Case& c : cases) EXPECT_NEAR(ComputePathAngle(n, c.lateral), c.turn, 1e-5) << c.lateral;
    n.outerRight = n.trackRight;  // no room outside the track limit on the right
    EXPECT_NEAR(ComputePathAngle(n, 8), float(Pi / 4), 1e-5);
}

}  // namespace
