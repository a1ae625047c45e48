// Replay analysis files: a known drive written sample by sample gives the blocks, clamped g-force bytes, block count
// and split times read back from the bytes; the sampling of replay-checking mode; cars without a fourth wheel or a
// driver, and unsafe names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/raf_file.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"

namespace {

// Text of each message shown since the last clear, in order. Collect appends to it once SetUp has
// made it the message sink, and Shown looks for an exact match in it.
std::vector<std::string> gShown;
void Collect(MessageKind, const char* text) { gShown.push_back(text); }

// Copies the bytes instead of casting the pointer, since an offset into the vector need not be
// aligned for a float. The value is taken in the machine's own byte order, whereas U32At builds
// its value low byte first on any machine. The vector must hold four bytes from the offset.
float F32At(const std::vector<uint8_t>& d, size_t at) {
    float v;
    std::memcpy(&v, &d[at], 4);
    return v;
}
uint32_t U32At(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
int16_t I16At(const std::vector<uint8_t>& d, size_t at) { return int16_t(d[at] | d[at + 1] << 8); }

// Runs each test against a headless race with one car, with the analysis files going to a
// temporary folder. SetUp reads slot 0 only after the harness has started, because the car comes
// from the running race.
class RafTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        std::string error;
        ASSERT_TRUE(harness_.Start(setup, error)) << error;
        previous_ = gRafFolder;
        // The global keeps a bare pointer to the folder's text, so TearDown restores the old one
        // before dir_ is destroyed.
        gRafFolder = dir_.Path().c_str();
        gShown.clear();
        gMessageSink = Collect;
        car_ = gRace->slots[0].car.get();
        ASSERT_NE(car_, nullptr);
    }
    void TearDown() override {
        gRafFolder = previous_;
        // The sampling test leaves this mode on after its last row; left set, it would thin out
        // the blocks of later tests.
        gRafReplayCheckMode = false;
    }
    bool Shown(const char* text) const {
        for (const std::string& s : gShown)
            if (s == text) return true;
        return false;
    }
    std::vector<uint8_t> Read(const char* name) const {
        std::vector<uint8_t> d;
        platform::ReadWholeFile(dir_.File(std::string(name) + ".raf"), d);
        return d;
    }

    HeadlessRace harness_{RaceContentFolder()};
    TempDir dir_;
    const char* previous_ = nullptr;
    // Borrowed from the race's slot 0, not owned here.
    Car* car_ = nullptr;
};

TEST(RafGForce, GForcesBecomeTwentiethsOfAGClampedTo120) {
    // The rows pin rounding to the nearest step as well as the limit: 1.26 g x 20 = 25.2 gives 25,
    // and -2.48 g x 20 = -49.6 gives -50, where cutting off the fraction would give -49.
    const struct {
        float g;
        int byte;
    } table[] = {{0, 0}, {1.0f, 20}, {-1.0f, -20}, {1.26f, 25}, {-2.48f, -50}, {5.9f, 118},
                 {6.0f, 120}, {7.0f, 120}, {-7.0f, -120}, {40.0f, 120}};
    for (const auto& row : table) EXPECT_EQ(RafGForceByte(row.g), row.byte) << row.g << " g";
}

// A drive the test sets up sample by sample: a car accelerating along +y with a known lateral, longitudinal and
// vertical load, in fourth gear, then a lap with two splits.
TEST_F(RafTest, AKnownDriveGivesItsBlocksCountAndSplitTimes) {
    Car& car = *car_;
    ASSERT_TRUE(StartRAF(car, "drive"));
    EXPECT_TRUE(Shown("Output : Started lap"));
    EXPECT_EQ(car.timing.rafState, 2);
    // An identity orientation makes the car's right and forward axes the world's x and y, which
    // gives the plain axis words checked at the end.
    car.orientation = FloatMat3{};
    car.orientation.m[0][0] = car.orientation.m[1][1] = car.orientation.m[2][2] = 1.0f;
    car.drivetrain.gear = 4;  // third forward gear
    car.engine.speed = 600.0f;
    car.gForce = {0.5f, -1.2f, 7.5f};
    constexpr int Samples = 50;
    for (int i = 0; i < Samples; ++i) {
        car.speed = 10.0f + 0.1f * float(i);  // 10 m/s/s over 10 ms steps
        // Positions are 16.16 fixed point, 65536 to the metre: x stays at 100 m, y moves one metre
        // a sample from 200 m, and z is half a metre.
        car.position = {int32_t(65536 * 100), int32_t(65536 * (200 + i)), int32_t(65536 / 2)};
        WriteRAFBlock(car);
    }
    EXPECT_EQ(RafBlockCount(car), Samples);
    car.timing.splitTimes[0] = 2150;  // hundredths
    car.timing.splitTimes[1] = 4530;
    car.timing.splitTimes[2] = 0;
    car.timing.splitTimes[3] = 0;
    FinishRAF(car);
    EXPECT_TRUE(Shown("Output : Finished"));
    EXPECT_EQ(car.timing.rafState, 0);

    const std::vector<uint8_t> d = Read("drive");
    // A 1024-byte header and 50 blocks of 192 bytes make 10624 bytes. A wrong size stops the test
    // here, before the fixed offsets below are read.
    ASSERT_EQ(d.size(), 1024u + Samples * 192u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "QZTRAF");
    // This number is stored high byte first, unlike the low-byte-first counts and times read with
    // U32At.
    EXPECT_EQ(d[6] << 8 | d[7], 246);
    EXPECT_EQ(d[9], 10) << "10 ms between samples";
    EXPECT_EQ(U32At(d, 20), uint32_t(Samples));
    EXPECT_EQ(U32At(d, 172), 21500u) << "split times in milliseconds";
    EXPECT_EQ(U32At(d, 176), 45300u);
    EXPECT_EQ(U32At(d, 180), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&d[32]), "Driver 1");
    // Steps of 7 visit samples 0, 7 and so on to 49, so both the first and the last block are
    // checked.
    for (int i = 0; i < Samples; i += 7) {
        const size_t b = 1024 + size_t(i) * 192;
        EXPECT_EQ(d[b + 20], 4) << "gear";
        EXPECT_EQ(int8_t(d[b + 21]), 10) << "0.5 g lateral";
        EXPECT_EQ(int8_t(d[b + 22]), -24) << "-1.2 g longitudinal";
        EXPECT_EQ(int8_t(d[b + 23]), 120) << "7.5 g clamped";
        EXPECT_FLOAT_EQ(F32At(d, b + 24), 10.0f + 0.1f * float(i));
        EXPECT_EQ(int32_t(U32At(d, b + 36)), 65536 * (200 + i)) << "y, 16.16";
        EXPECT_FLOAT_EQ(F32At(d, b + 44), 600.0f);
        // Right axis (1, 0, 0) and forward axis (0, 1, 0), x 32767.
        const int16_t axes[6] = {32767, 0, 0, 0, 32767, 0};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(I16At(d, b + 52 + 2 * size_t(k)), axes[k]) << "axis word " << k;
    }
}

TEST_F(RafTest, ALapOf90SecondsHas9000BlocksOr900InReplayCheckingMode) {
    const struct {
        bool checking;
        uint32_t blocks;
        int interval;
    } modes[] = {{false, 9000, 10}, {true, 900, 100}};
    for (const auto& m : modes) {
        // Set before the start so that the header's interval and the sampling follow the same
        // mode.
        gRafReplayCheckMode = m.checking;
        // Both rows use the same name, and the second file is the shorter one: 1024 + 900 x 192 =
        // 173824 bytes. The size check therefore also shows that nothing of the first file
        // remains.
        ASSERT_TRUE(StartRAF(*car_, "long"));
        for (int step = 0; step < 9000; ++step) WriteRAFBlock(*car_);
        FinishRAF(*car_);
        const std::vector<uint8_t> d = Read("long");
        EXPECT_EQ(U32At(d, 20), m.blocks);
        EXPECT_EQ(d.size(), 1024u + m.blocks * 192u);
        EXPECT_EQ(d[9], m.interval);
    }
}

TEST_F(RafTest, AThreeWheeledCarWritesZerosForTheFourthWheel) {
    // Only the count changes. Whatever wheels[3] holds stays there, so the zeros must come from
    // the count.
    car_->wheelCount = 3;
    for (int i = 0; i < 3; ++i) car_->wheels[i].springRate = 40000.0f;
    ASSERT_TRUE(StartRAF(*car_, "three"));
    WriteRAFBlock(*car_);
    FinishRAF(*car_);
    const std::vector<uint8_t> d = Read("three");
    ASSERT_EQ(d.size(), 1024u + 192u);
    EXPECT_EQ(d[169], 3) << "wheel count";
    EXPECT_FLOAT_EQ(F32At(d, 512 + 32), 40000.0f) << "the first wheel's spring rate";
    const auto zero = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (d[i]) return false;
        return true;
    };
    // The fourth record runs from 896 to 1023, the last bytes of the header; the fourth wheel's
    // sample block likewise fills 1184 to 1215, the end of the only block.
    EXPECT_TRUE(zero(512 + 3 * 128, 128)) << "header record of the missing wheel";
    EXPECT_TRUE(zero(1024 + 64 + 3 * 32, 32)) << "sample block of the missing wheel";
}

TEST_F(RafTest, NoDriverOrAnUnsafeNameStartsNothing) {
    // This car sits in no slot of the race, so no driver can be found for it.
    Car stray;
    EXPECT_FALSE(StartRAF(stray, "stray"));
    EXPECT_TRUE(Shown("Output : Could not find car's driver"));
    EXPECT_EQ(stray.timing.rafState, 0);
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("stray.raf"))) << "a failed start leaves no file";
    WriteRAFBlock(stray);  // nothing open: nothing written
    EXPECT_EQ(RafBlockCount(stray), -1);
    for (const char* name : {"../escape", "a/b", ""}) {
        // Without the clear, the message left by one name would satisfy the check for the next.
        gShown.clear();
        EXPECT_FALSE(StartRAF(*car_, name)) << name;
        EXPECT_TRUE(Shown("Output : Could not open file")) << name;
    }
}

// A real lap of the scripted car on the oval, armed as a player asks for it: one block per 10 ms step of the lap
// (the lap time says how many), speeds within what the car can do, the odometer ending near the lap's length.
TEST_F(RafTest, AnArmedLapIsWrittenFromLapLineToLapLine) {
    Car& car = *car_;
    ASSERT_TRUE(ArmRAF(car, "armed"));
    EXPECT_TRUE(Shown("Next lap data output to file armed.raf"));
    EXPECT_FALSE(ArmRAF(car, "twice"));
    EXPECT_TRUE(Shown("Already outputting lap data"));
    bool started = false;
    // State 0 ends the loop only after state 2 has been seen, as 0 alone could also mean that
    // nothing was written. The frame limit keeps a lap that never completes from hanging the test.
    for (int f = 0; f < 12000 && !(started && car.timing.rafState == 0); ++f) {
        harness_.Frame();
        started = started || car.timing.rafState == 2;
    }
    ASSERT_TRUE(started);
    ASSERT_EQ(car.timing.rafState, 0) << "the lap ended";
    EXPECT_TRUE(Shown("Output : Finished"));
    const std::vector<uint8_t> d = Read("armed");
    ASSERT_GE(d.size(), 1024u);
    const uint32_t blocks = U32At(d, 20);
    ASSERT_EQ(d.size(), 1024u + blocks * 192u);
    // The lap time counts the steps between the two lap-line crossings (hundredths = steps).
    EXPECT_NEAR(double(blocks), double(car.timing.lastTime), 2.0);
    const double lap = harness_.LapLength();
    ASSERT_GT(lap, 100.0);
    EXPECT_NEAR(F32At(d, 28), lap, 0.5) << "lap length in the header";
    float fastest = 0;
    // Speed lies 24 bytes into each block; the lower bound below rejects a file whose speeds are
    // all zero.
    for (uint32_t i = 0; i < blocks; ++i) fastest = std::max(fastest, F32At(d, 1024 + size_t(i) * 192 + 24));
    EXPECT_GT(fastest, 5.0f);
    EXPECT_LT(fastest, 25.0f) << "the scripted pole car cruises at 20 m/s";
    const float odometer = F32At(d, 1024 + size_t(blocks - 1) * 192 + 28);
    EXPECT_NEAR(odometer, lap, lap * 0.05) << "the odometer counts the lap's metres";
}

}  // namespace
