// A real car accelerates through the gears; the stream the physics fills is played by the manual backend and the
// pitch of what comes out must follow the engine: firings per second = revolutions per second x cylinders / 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sound/sound_install.h"
#include "sound_fixture.h"
#include "support/car_fixtures.h"

namespace {

// One car in slot 0, heard from its own cockpit.
class OneCarSession : public SoundSession {
public:
    explicit OneCarSession(Car* car) : car_(car) {}
    int SlotCount() const override { return 1; }
    Car* SlotCar(int) const override { return car_; }

private:
    Car* car_;
};

struct RenderedRun {
    std::vector<float> samples;       // left + right of every played frame
    std::vector<float> engineSpeeds;  // rad/s of the block each played frame came from; -1 before the first
    std::vector<int> gears;
    int16_t peak = 0;
};

// Drives `steps` game steps at full throttle, changing up near the rev limit, and plays the stream as it goes.
RenderedRun DriveAndListen(Car& car, int steps) {
    RenderedRun run;
    OneCarSession session(&car);
    gMixer.session = &session;
    gMixer.listener.viewedCar = &car;
    gMixer.listener.inside = true;
    gMixer.listener.mode = 0;
    BuildEchoLines();
    gMixer.sessionSoundOn = true;
    gPhysicsServices.sound = SoundStream();
    platform::AudioDevice& device = *gSoundSystem.device;

    float blockSpeed[StreamBufferFrames441 / BlockFrames];
    int blockGear[StreamBufferFrames441 / BlockFrames];
    std::fill(std::begin(blockSpeed), std::end(blockSpeed), -1.0f);
    car.engine.Start();
    car.drivetrain.gear = 2;
    // Rolling, with first gear turning the engine at twice its idle speed: a standing start with the clutch let
    // straight in bogs the engine down for seconds, and what is heard here is the run through the gears.
    const float roll = 2 * car.engine.idleSpeed * car.axles[0].tyreRadius /
                       (car.drivetrain.gearRatios[2] * car.drivetrain.finalDrive);
    car.velocity = {0, roll, 0};
    for (int i = 0; i < car.wheelCount; ++i)
        car.wheels[i].spinSpeed = roll / car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;
    int16_t out[BlockFrames * 2];
    for (int step = 0; step < steps; ++step) {
        car.controls[ControlThrottle] = 65535;
        car.controls[ControlSteer] = 0x8000;
        if (car.engine.speed > 0.85f * car.engine.revLimit && car.drivetrain.gear < 6) ++car.drivetrain.gear;
        StepCar(car);
        const int before = gSoundStream.writePosition;
        const bool streaming = gSoundSystem.streamRunning;
        FillSoundStream(2);
        for (int p = before; streaming && p != gSoundStream.writePosition; p = (p + BlockFrames) % StreamBufferFrames441) {
            blockSpeed[p / BlockFrames] = car.engine.speed;
            blockGear[p / BlockFrames] = car.drivetrain.gear;
        }
        uint32_t play = 0, write = 0;
        device.GetCurrentPosition(gSoundSystem.streamBuffer, play, write);
        const int block = int(play / 4) / BlockFrames;
        device.Advance(BlockFrames, out);
        for (int i = 0; i < BlockFrames; ++i) {
            run.samples.push_back(float(out[i * 2]) + float(out[i * 2 + 1]));
            run.engineSpeeds.push_back(blockSpeed[block]);
            run.gears.push_back(blockGear[block]);
            run.peak = std::max<int16_t>(run.peak, int16_t(std::abs(out[i * 2])));
        }
    }
    return run;
}

void PrepareCar(Car& car, int cylinders) {
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    BuildTestCar(car);
    car.engine.cylinders = cylinders;
    car.engine.InitForCarType(1);  // a class that allows 1 to 12 cylinders; sets the firing order for the count
    car.engine.waves[0].samples = PulseWave(120, 12000.0f);
    // Even firings: every cylinder's pulse alike, so the sound repeats at the firing rate.
    car.engine.spec.values[Unevenness] = 0;
}

class CarPitchTest : public SoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(CarPitchTest, FundamentalFollowsEngineSpeedThroughTheGears) {
    const int cylinders = GetParam();
    InitSound();
    ASSERT_EQ(gSoundSystem.state, 1);
    Car car;
    PrepareCar(car, cylinders);
    ASSERT_EQ(car.engine.cylinders, cylinders);
    const RenderedRun run = DriveAndListen(car, 900);

    // Windows of 4096 frames in which the engine speed changed by less than 3%.
    constexpr int Window = 4096;
    int checked = 0, matched = 0;
    std::vector<int> gearsHeard;
    for (size_t start = 0; start + Window <= run.samples.size(); start += Window / 2) {
        float lo = 1e9f, hi = -1e9f;
        double sum = 0;
        for (size_t i = start; i < start + Window; ++i) {
            lo = std::min(lo, run.engineSpeeds[i]);
            hi = std::max(hi, run.engineSpeeds[i]);
            sum += run.engineSpeeds[i];
        }
        if (lo <= 0 || hi > lo * 1.03f) continue;
        const double revsPerSecond = sum / Window / (2 * 3.14159265358979);
        const double expected = revsPerSecond * cylinders / 2;  // a four-stroke fires every other revolution
        if (expected < 20) continue;
        std::vector<float> stretch(run.samples.begin() + long(start), run.samples.begin() + long(start + Window));
        const double heard = EstimatePitch(stretch);
        ++checked;
        if (std::fabs(heard - expected) <= 0.03 * expected) ++matched;
        else ADD_FAILURE() << "expected " << expected << " Hz, heard " << heard << " Hz at frame " << start;
        if (gearsHeard.empty() || gearsHeard.back() != run.gears[start]) gearsHeard.push_back(run.gears[start]);
    }
    EXPECT_GE(checked, 15);
    EXPECT_EQ(matched, checked);
    EXPECT_GE(gearsHeard.size(), 3u) << "the run should cover several gears";
    // The saturation rule bounds the output at the car volume's full scale.
    EXPECT_LE(run.peak, int16_t(std::lround(gSoundSystem.carVolume * 32767.0f)));
    EXPECT_GT(run.peak, 100) << "the engine should be clearly audible";
}

INSTANTIATE_TEST_SUITE_P(Cylinders, CarPitchTest, ::testing::Values(4, 6, 8));

}  // namespace
