// The motion and dashboard datagrams of a recorded drive, caught by a UDP listener and decoded as the format
// document describes them; the angle extraction; the send rules; switching on by a DiDiv program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "core/config_file.h"
#include "external/motion_output.h"
#include "external_fixture.h"
#include "race/game_session.h"
#include "race/race.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// m = Rz(h) Rx(p) Ry(r), row by row: a car turned by heading h about up, then pitched about its right axis, then
// rolled about its forward axis.
void Compose(double h, double p, double r, float m[9]) {
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
                 sr = std::sin(r);
    const double rz[3][3] = {{ch, -sh, 0}, {sh, ch, 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
    const double ry[3][3] = {{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}};
    double a[3][3] = {}, b[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) a[i][j] += rz[i][k] * rx[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) b[i][j] += a[i][k] * ry[k][j];
    for (int i = 0; i < 9; ++i) m[i] = float(b[i / 3][i % 3]);
}

TEST(MotionAngles, RecoverTheAnglesAMatrixWasBuiltFrom) {
    struct Case {
        double h, p, r;
    } cases[] = {{0, 0, 0}, {0.5, 0, 0}, {-2.5, 0, 0}, {1.0, 0.2, 0}, {-0.7, -0.3, 0.4}, {3.0, 0.1, -1.2}};
    for (const Case& c : cases) {
        float m[9];
        Compose(c.h, c.p, c.r, m);
        float h, p, r;
        MotionAngles(m, h, p, r);
        EXPECT_NEAR(h, c.h, 1e-5) << c.h << " " << c.p << " " << c.r;
        EXPECT_NEAR(p, c.p, 1e-5);
        EXPECT_NEAR(r, c.r, 1e-5);
    }
}

TEST(MotionAngles, DegenerateOrientationsGiveZeros) {
    // Nose straight up: m1 and m4 both 0, so heading and everything after it are 0.
    float up[9];
    Compose(0.3, Pi / 2, 0.5, up);
    up[1] = 0.0009f;
    up[4] = -0.0009f;
    float h = 1, p = 1, r = 1;
    MotionAngles(up, h, p, r);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // Just above the threshold the heading is worked out.
    up[1] = 0.0011f;
    MotionAngles(up, h, p, r);
    EXPECT_NE(h, 0.0f);
}

const std::string& Content() {
    static std::unique_ptr<TempDir> folder;
    static std::string path;
    if (!folder) {
        folder = std::make_unique<TempDir>();
        std::string error;
        if (HeadlessRace::WriteContent(folder->Path(), 2, error)) path = folder->Path();
    }
    return path;
}

// What the race says about the viewed car after each frame, by race time.
struct Truth {
    float velocity[3], acceleration[3], speed, engineSpeed;
    int gear;
    int32_t position[3];
};

class MotionDrive : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_FALSE(Content().empty());
        ASSERT_TRUE(motion.Open());
        ASSERT_TRUE(dashboard.Open());
        Configure(gConfig.dedozuIp, gConfig.dedozuPort, motion.port());
        Configure(gConfig.vidizeriIp, gConfig.vidizeriPort, dashboard.port());
        gConfig.dedozuMode = 2;
        gConfig.vidizeriMode = 1;
        gConfig.dedozuDelay = gConfig.vidizeriDelay = 1;
        gConfig.dedozuId = 7;
        gConfig.vidizeriId = 0;
    }
    void TearDown() override {
        harness.reset();
        gConfig.dedozuMode = gConfig.vidizeriMode = 0;
        ExternalTest::TearDown();
    }
    static void Configure(char* ip, char* port, uint16_t value) {
        std::strcpy(ip, "127.0.0.1");
        std::snprintf(port, 8, "%u", unsigned(value));
    }
    void Start() {
        harness = std::make_unique<HeadlessRace>(Content());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        std::string error;
        ASSERT_TRUE(harness->Start(setup, error)) << error;
        gSession->viewedCar = gRace->slots[0].car.get();
    }
    void Drive(int frames) {
        for (int i = 0; i < frames; ++i) {
            harness->Frame();
            External().FrameUpdate();
            const Car& car = *gRace->slots[0].car;
            Truth t;
            for (int k = 0; k < 3; ++k) {
                t.velocity[k] = (&car.velocity.x)[k];
                t.acceleration[k] = (&car.smoothedAcceleration.x)[k];
                t.position[k] = (&car.position.x)[k];
            }
            t.speed = car.speed;
            t.engineSpeed = car.engine.speed;
            t.gear = car.drivetrain.gear;
            truth[gRace->step * 10] = t;
            for (ClientPacket& p : motion.Receive()) motionPackets.push_back(p);
            for (ClientPacket& p : dashboard.Receive()) dashboardPackets.push_back(p);
        }
    }

    DatagramListener motion, dashboard;
    std::unique_ptr<HeadlessRace> harness;
    std::map<uint32_t, Truth> truth;
    std::vector<ClientPacket> motionPackets, dashboardPackets;
};

TEST_F(MotionDrive, DatagramsOfARecordedDriveDecodeToTheCarsState) {
    gGame.viewType = 3;
    Start();
    gGame.viewType = 3;
    Drive(1800);  // the countdown, then six seconds of driving
    ASSERT_GE(motionPackets.size(), 1790u);
    ASSERT_GE(dashboardPackets.size(), 1790u);

    ClientMotion previous{};
    bool havePrevious = false;
    double largestSpeed = 0, accelerationError = 0;
    int accelerationSamples = 0;
    for (const ClientPacket& p : motionPackets) {
        ASSERT_EQ(p.size(), 68u);
        ClientMotion m;
        ASSERT_TRUE(DecodeMotion(p, m));
        EXPECT_EQ(m.id, 7);
        ASSERT_TRUE(truth.count(m.timeMs)) << m.timeMs;
        const Truth& t = truth[m.timeMs];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.velocity[k], t.velocity[k]);
            EXPECT_EQ(m.acceleration[k], t.acceleration[k]);
            EXPECT_EQ(m.position[k], t.position[k]);
        }
        const double speed = std::hypot(m.velocity[0], m.velocity[1]);
        largestSpeed = std::max(largestSpeed, speed);
        if (speed > 5) {
            // Driving its lane, the car points where it goes; it stays level on the flat oval.
            const double difference = std::remainder(m.heading - std::atan2(-m.velocity[0], m.velocity[1]), 2 * Pi);
            EXPECT_LT(std::fabs(difference), 0.25);
            EXPECT_LT(std::fabs(m.pitch), 0.1);
            EXPECT_LT(std::fabs(m.roll), 0.1);
        }
        if (havePrevious && m.timeMs == previous.timeMs + 10) {
            // The acceleration sent agrees with the change of the velocity sent, within the smoothing.
            for (int k = 0; k < 2; ++k) {
                const double derivative = (m.velocity[k] - previous.velocity[k]) / 0.01;
                accelerationError += std::fabs(derivative - m.acceleration[k]);
                ++accelerationSamples;
            }
        }
        previous = m;
        havePrevious = true;
    }
    EXPECT_GT(largestSpeed, 10.0);
    ASSERT_GT(accelerationSamples, 1000);
    EXPECT_LT(accelerationError / accelerationSamples, 0.5);

    int moving = 0;
    for (const ClientPacket& p : dashboardPackets) {
        ASSERT_EQ(p.size(), 92u);
        ClientDashboard d;
        ASSERT_TRUE(DecodeDashboard(p, d));
        ASSERT_TRUE(truth.count(d.timeMs));
        const Truth& t = truth[d.timeMs];
        EXPECT_EQ(d.speed, t.speed);
        // Revolutions per minute from radians per second, within the 0.05 % of the packing's factor.
        EXPECT_NEAR(d.rpm, t.engineSpeed * 60.0 / (2 * Pi), std::fabs(t.engineSpeed) * 0.01 + 1e-3);
        EXPECT_EQ(d.gear, t.gear);
        EXPECT_EQ(d.playerId, gRace->slots[0].record.playerId);
        EXPECT_EQ(d.car, gRace->slots[0].car->code);
        EXPECT_EQ(d.lightsOn & ~d.lightsPresent, 0u);
        EXPECT_GE(d.throttle, 0.0f);
        EXPECT_LE(d.throttle, 1.0f);
        EXPECT_GT(d.fuel, 0.0f);
        EXPECT_LE(d.fuel, 1.0f);
        if (d.speed > 5) {
            ++moving;
            EXPECT_GE(d.gear, 2);  // a forward gear
            EXPECT_GT(d.rpm, 500.0f);
        }
    }
    EXPECT_GT(moving, 100);
}

TEST_F(MotionDrive, SendRulesDelayViewAndId) {
    gConfig.dedozuDelay = 100;
    gConfig.dedozuId = 0;
    gConfig.vidizeriId = 3;
    Start();
    gGame.viewType = 3;
    Drive(1000);
    // One a second at most: 10 in 1000 steps.
    EXPECT_GE(motionPackets.size(), 9u);
    EXPECT_LE(motionPackets.size(), 10u);
    for (const ClientPacket& p : motionPackets) EXPECT_EQ(p.size(), 64u);
    for (const ClientPacket& p : dashboardPackets) {
        ASSERT_EQ(p.size(), 96u);
        EXPECT_EQ(ReadI32(p, 92), 3);
        EXPECT_EQ(ReadU32(p, 24), 0u);
        EXPECT_EQ(ReadU32(p, 32), 0u);
        EXPECT_EQ(ReadU32(p, 36), 0u);
    }
    // A view from outside the car: no motion, the dashboard still goes.
    motionPackets.clear();
    dashboardPackets.clear();
    gGame.viewType = 2;
    Drive(300);
    EXPECT_TRUE(motionPackets.empty());
    EXPECT_GE(dashboardPackets.size(), 299u);
    // The session ends: both close.
    harness.reset();
    External().FrameUpdate();
    EXPECT_FALSE(Motion().open);
    EXPECT_FALSE(Dashboard().open);
}

TEST_F(MotionDrive, ProgramSwitchesTheMotionOutputOnAndOff) {
    gConfig.dedozuMode = 0;
    gConfig.vidizeriMode = 0;
    Start();
    ASSERT_TRUE(Open());
    DiDivClient program;
    ASSERT_TRUE(program.OpenUdp(gDiDiv.port));
    program.SendInit(0, 0, 0, "Seat", "", motion.port());
    Pump(2);
    struct Case {
        int32_t value;
        int delay;
    } cases[] = {{500, 100}, {-5, 1}, {20, 20}};
    for (const Case& c : cases) {
        program.SendSmall(1, uint32_t(c.value));
        Pump(2);
        EXPECT_EQ(gConfig.dedozuDelay, c.delay) << c.value;
    }
    EXPECT_TRUE(Said("DedOzu : enabled"));
    EXPECT_EQ(gConfig.dedozuMode, 3);
    EXPECT_TRUE(Motion().open);
    Drive(200);
    EXPECT_GE(motionPackets.size(), 9u);  // every 20 steps, in any view
    program.SendSmall(1, 0);
    Pump(2);
    EXPECT_TRUE(Said("DedOzu : closed"));
    EXPECT_FALSE(Motion().open);
    EXPECT_EQ(gConfig.dedozuMode, 0);

    // Switched on by cfg.txt: a program cannot take it over.
    gConfig.vidizeriMode = 1;
    program.SendSmall(2, 10);
    Pump(2);
    EXPECT_TRUE(Said("VidIzeri : already enabled by cfg.txt"));
    gConfig.vidizeriMode = 0;

    // A program without a UDP port cannot receive it; DiDiv closing closes what it opened.
    DiDivClient noPort;
    ASSERT_TRUE(noPort.OpenUdp(gDiDiv.port));
    noPort.SendInit(0, 0, 0, "NoPort");
    Pump(2);
    noPort.SendSmall(2, 10);
    Pump(2);
    EXPECT_TRUE(Said("VidIzeri : UDPPort was not specified"));
    program.SendSmall(2, 10);
    Pump(2);
    EXPECT_EQ(gConfig.vidizeriMode, 3);
    DiDivShutdown();
    EXPECT_EQ(gConfig.vidizeriMode, 0);
    EXPECT_FALSE(Dashboard().open);
}

// As the format document tells it: a program's output outlives its connection and keeps its address while it is
// on; cfg.txt never keeps it, and once saved the output is off for the next session, where the program that asks
// then gets the datagrams at its own port.
TEST_F(MotionDrive, AProgramsOutputFollowsTheProgramThatSwitchesItOnAndIsNeverSaved) {
    gConfig.dedozuMode = 0;
    gConfig.vidizeriMode = 0;
    Start();
    ASSERT_TRUE(Open());
    DatagramListener nextPort;
    ASSERT_TRUE(nextPort.Open());
    DiDivClient first, next;
    ASSERT_TRUE(first.OpenUdp(gDiDiv.port));
    ASSERT_TRUE(next.OpenUdp(gDiDiv.port));
    first.SendInit(0, 0, 0, "First", "", dashboard.port());
    next.SendInit(0, 0, 0, "Next", "", nextPort.port());
    Pump(2);
    // A program's UDP port also gets its DiDiv packets: the dashboard's are the 92-byte ones (no ID here).
    auto dashboards = [](const std::vector<ClientPacket>& all) {
        return size_t(std::count_if(all.begin(), all.end(), [](const ClientPacket& p) { return p.size() == 92; }));
    };
    first.SendSmall(2, 1);
    Pump(2);
    Drive(50);
    EXPECT_GE(dashboards(dashboardPackets), 48u);

    // The first program goes away; its output goes on to its address.
    first.SendTiny(2, 0);
    Pump(2);
    dashboardPackets.clear();
    Drive(50);
    EXPECT_GE(dashboards(dashboardPackets), 48u);
    // Another program's request only changes the delay.
    next.SendSmall(2, 2);
    Pump(2);
    dashboardPackets.clear();
    Drive(50);
    EXPECT_GE(dashboards(dashboardPackets), 24u);
    EXPECT_LE(dashboards(dashboardPackets), 26u);
    EXPECT_EQ(dashboards(nextPort.Receive()), 0u);

    // cfg.txt is saved (as at the program's end): it holds mode 0, and the output counts as off from now on.
    TempDir dir;
    const std::string path = dir.Path() + "/cfg.txt";
    ASSERT_TRUE(SaveConfig(path.c_str()));
    std::ifstream in(path);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\nVidIzeri Mode 0\n"), std::string::npos);
    EXPECT_NE(saved.find("\nDedOzu Mode 0\n"), std::string::npos);
    EXPECT_EQ(gConfig.vidizeriMode, 0);

    // The next session opens nothing; the program that asks then gets the datagrams at its own port.
    harness.reset();
    External().FrameUpdate();
    Start();
    dashboardPackets.clear();
    Drive(20);
    EXPECT_FALSE(Dashboard().open);
    EXPECT_EQ(dashboards(dashboardPackets), 0u);
    EXPECT_EQ(dashboards(nextPort.Receive()), 0u);
    next.SendSmall(2, 1);
    Pump(2);
    Drive(50);
    EXPECT_EQ(dashboards(dashboardPackets), 0u);
    EXPECT_GE(dashboards(nextPort.Receive()), 48u);
}

}  // namespace
