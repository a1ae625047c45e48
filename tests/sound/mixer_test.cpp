// The mixer's output stage, echo lines and gate, and the car sound source's placement, Doppler shift, voices
// and one-shot engine waves, on fake car records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/car_sound_source.h"
#include "sound_fixture.h"
#include "vehicle/engine.h"

namespace {

// Checks the sound path from both ends: MixSoundBlock turning the buses into 16-bit output, and
// UpdateCarSoundSource turning a car's figures into bus samples, with the echo lines, the gate and
// a single loop voice tested on their own. The mixer, gate and wave table are shared globals, so
// tests set what they depend on. In the car tests the buses are new for each block, but gains,
// wave positions and pending shifts live in params, so successive Render calls continue one sound
// and SetDefaults begins a new case.
TEST_F(SoundTest, OutputFollowsTheSaturationRule) {
    // The expected values fit 1.5x - 0.5x^3 with x = dry / 32767, scaled by m: x = 0.5 gives 0.75
    // - 0.0625 = 0.6875. Beyond full scale x is held at 1 and the clip flag is set; exactly -1
    // gives full output without the flag.
    const float m = gSoundSystem.carVolume * 32767.0f;
    const struct {
        float dry;
        int16_t out;
        bool clip;
    } cases[] = {{1.5f * 32767, int16_t(std::lround(m)), true},
                 {0.5f * 32767, int16_t(std::lround(m * (0.75f - 0.0625f))), false},
                 {-32767, int16_t(-std::lround(m)), false},
                 {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dry);
        // The first case raises the flag, so it is lowered here to show that the later ones do not
        // raise it.
        gMixer.clip = false;
        std::fill(std::begin(gMixer.buses.dry), std::end(gMixer.buses.dry), c.dry);
        int16_t out[BlockFrames * 2];
        MixSoundBlock(out);
        EXPECT_EQ(out[0], c.out);
        EXPECT_EQ(out[BlockFrames * 2 - 1], c.out);
        EXPECT_EQ(gMixer.clip, c.clip);
        EXPECT_EQ(gMixer.buses.dry[5], 0.0f) << "buses are cleared after each block";
    }
}

TEST_F(SoundTest, EchoLinesGrowByTheEighthRootOf120) {
    const int lengths[8] = {486, 885, 1609, 2928, 5327, 9690, 17629, 32073};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(EchoLineLength(k), lengths[k - 1]);
    BuildEchoLines();
    EXPECT_TRUE(gMixer.linesReady);
    // Building the lines does not switch the session sound on; that is a separate step to take
    // afterwards.
    EXPECT_FALSE(gMixer.sessionSoundOn);
    EXPECT_EQ(gMixer.lines[7].length, 32073);
    EXPECT_EQ(gMixer.lines[0].leftGain, 0.2f);
}

TEST_F(SoundTest, TheGateSilencesQuietVoices) {
    gMixGate.factor = 0.5f;
    EXPECT_FALSE(PassesGate(0.03f, 1));  // below 0.02 / 0.5
    EXPECT_TRUE(PassesGate(0.05f, 3));
    // The count matches both second arguments together, 1 + 3, the refused voice included.
    EXPECT_EQ(gMixGate.voiceCounter, 4);
}

// A car record with a four-cylinder engine of known figures and a pulse.
class CarSourceTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        engine.Init();
        engine.cylinders = 4;
        engine.revLimit = 800;
        engine.InitForCarType(1);
        engine.waves[0].samples = PulseWave(120, 12000.0f);
        engine.spec.values[Unevenness] = 0;
        // Zeroing has to come before SetDefaults, or it would wipe the defaults again.
        std::memset(static_cast<void*>(&params), 0, sizeof params);
        params.SetDefaults();
        car.engine = &engine;
        car.engineSpeed = 400;
        car.maxSpeed = 800;
        car.peakTorque = 300;
        car.power = 60000;
        // An identity orientation in fixed point, where 65536 stands for 1; the positions in the
        // tests use the same scale.
        listener.orientation = {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
        wind.resize(44100);
        for (size_t i = 0; i < wind.size(); ++i) wind[i] = int16_t(10000 * std::sin(0.05 * double(i)));
        gSoundSystem.waves[WaveWindExternal].samples = wind;
        // The count is a field of its own and has to be set along with the samples.
        gSoundSystem.waves[WaveWindExternal].count = uint32_t(wind.size());
    }
    std::vector<float> Render(const SourceBlock& block, int blocks) {
        std::vector<float> out;
        for (int k = 0; k < blocks; ++k) {
            MixBuses buses = {};
            UpdateCarSoundSource(params, car, listener, block, buses);
            // Both buses and both sides are added, so a test sees the sound whichever bus it was
            // sent to.
            for (int i = 0; i < BlockFrames * 2; i += 2)
                out.push_back(buses.dry[i] + buses.dry[i + 1] + buses.direct[i] + buses.direct[i + 1]);
        }
        return out;
    }
    Engine engine;
    EngineSoundParams params;
    CarSoundInputs car;
    SoundListenerView listener;
    std::vector<int16_t> wind;
};

TEST_F(CarSourceTest, DistanceSetsTheLevelAndTheReferenceDependsOnTheView) {
    car.position = {0, 22 * 65536, 0};
    car.speed = 30;
    // At speed 30 the bracket is 0.36 + 0.24 = 0.6, before the wind volume.
    const float w = (30.0f * 30.0f * 0.0004f + 30 * 0.008f) * engine.spec.values[WindVolume];
    const struct {
        // The level falls as reference distance over distance: at 22 m, mode 1 gives 2.2 / 22 =
        // 0.1 and mode 2 gives 12 / 22, about 0.55.
        int mode;
        float s, boost;
    } cases[] = {{1, 2.2f / 22, 1.5f}, {2, 12.0f / 22, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        params.SetDefaults();
        SourceBlock block;
        block.listenerMode = c.mode;
        Render(block, 1);
        // The car straight ahead: no pan, so each side's base gain is 0.7 x 0.25 x s.
        EXPECT_NEAR(params.voices[VoiceWind].leftGain, w * c.boost * 0.7f * 0.25f * c.s, 1e-5f);
        EXPECT_NEAR(params.voices[VoiceWind].rightGain, params.voices[VoiceWind].leftGain, 1e-7f);
    }
}

TEST_F(CarSourceTest, AnApproachingCarSoundsHigherByTheDopplerFactor) {
    car.position = {0, 30 * 65536, 0};
    const float firing = 4 * 400 / 6.2831853f * 0.5f;  // a four-stroke four fires twice a revolution
    const struct {
        float closing;
        // The factor is 330 / (330 + closing), with negative values approaching. At -60 the 127.3
        // Hz firing rate rises to about 155.6 Hz. At -400 the plain formula would turn negative,
        // so the approach is held at 200, giving 330 / 130.
        float factor;
    } cases[] = {{0, 1.0f}, {-60, 330.0f / 270.0f}, {-400, 330.0f / 130.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        params.SetDefaults();
        car.velocity = {0, c.closing, 0};
        std::vector<float> out = Render(SourceBlock(), 30);
        std::vector<float> tail(out.end() - 8192, out.end());
        float peak = 0;
        for (float v : tail) peak = std::max(peak, std::fabs(v));
        // Makes sure there is a sound to measure before its pitch is judged.
        EXPECT_GT(peak, 10.0f);
        EXPECT_NEAR(EstimatePitch(tail), firing * c.factor, 0.02 * firing * c.factor);
    }
}

TEST_F(CarSourceTest, AnEngineAtStandstillIsSilent) {
    car.engineSpeed = 0;
    SourceBlock block;
    block.interior = true;
    block.listenerMode = 0;
    std::vector<float> out = Render(block, 5);
    // Exact zero is required, and the assertion stops at the first bad sample instead of reporting
    // thousands.
    for (float v : out) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(params.load, 0.0f);
    EXPECT_EQ(params.revRatio, 0.0f);
}

TEST_F(CarSourceTest, TheExhaustMaskBitSilencesTheEngine) {
    // Clears bit 0 alone and leaves the other bits set.
    car.soundMask = ~1u;
    SourceBlock block;
    block.interior = true;
    block.listenerMode = 0;
    std::vector<float> out = Render(block, 5);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(CarSourceTest, AGearShiftWavePlaysOncePerPendingShiftBackToBack) {
    engine.waves[6].samples.assign(3000, 1000.0f);
    params.pendingGearShifts = 2;
    SourceBlock block;
    block.interior = true;
    block.listenerMode = 0;
    const int expected[] = {2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 0};  // 3000 frames end in the 7th block
    // The count drops when a wave ends, not when it starts: it reads 2 through block 6, 1 from
    // block 7, and 0 at block 14, where 6000 frames have been played.
    for (int k = 0; k < 14; ++k) {
        Render(block, 1);
        EXPECT_EQ(params.pendingGearShifts, expected[k]) << "block " << k + 1;
    }
}

TEST_F(CarSourceTest, PressingTheSameHornAgainRestartsItsWave) {
    SoundVoice& horn = params.voices[VoiceHorn];
    gSoundSystem.waves[WaveHorn1].samples = wind;
    gSoundSystem.waves[WaveHorn1].count = uint32_t(wind.size());
    car.horn = 1;
    Render(SourceBlock(), 3);
    EXPECT_EQ(horn.position, 3 * BlockFrames);
    // One block with the horn released sets lastHorn to 255, which lets the next press of the same
    // horn count as new rather than held.
    car.horn = 0;
    Render(SourceBlock(), 1);
    EXPECT_EQ(params.lastHorn, 255);
    car.horn = 1;
    Render(SourceBlock(), 1);
    EXPECT_EQ(horn.position, BlockFrames) << "the wave started again from its beginning";
}

TEST(LoopVoiceTest, PingPongTurnsAtBothEndsAndAGatedVoiceFadesThenStops) {
    // No fixture runs here, so the gate is reset by hand; a factor left by another test would
    // shift the threshold.
    gMixGate = MixGate();
    WaveBuffer wave;
    wave.samples = {0, 100, 200, 300};
    wave.count = 4;
    SoundVoice v = {};
    v.wave = &wave;
    float bus[10 * 2] = {};
    MixLoopVoice(bus, 10, v, true, 1, 1, 1);
    // Values 0 100 200 300 300 200 100 0 0 100: the turn at 0 holds one frame.
    const float values[10] = {0, 100, 200, 300, 300, 200, 100, 0, 0, 100};
    // The gain climbs from 0 to 1 in ten equal steps, and frame i already has step i + 1: frame 3
    // is 300 x 0.4 = 120.
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(bus[i * 2], values[i] * 0.1f * float(i + 1)) << i;
    EXPECT_EQ(v.leftGain, 1.0f);

    const int32_t position = v.position;
    // A gain of 0.001 is refused by the gate, yet this block still plays while fading from 1 to 0,
    // which avoids a sudden cut. Only the next block, starting from zero gain, leaves the position
    // alone.
    MixLoopVoice(bus, 10, v, true, 0.001f, 1, 1);
    EXPECT_EQ(v.leftGain, 0.0f) << "ramped to silence over the block";
    EXPECT_NE(v.position, position);
    const int32_t stopped = v.position;
    MixLoopVoice(bus, 10, v, true, 0.001f, 1, 1);
    EXPECT_EQ(v.position, stopped) << "a silent voice stands still";
}

}  // namespace
