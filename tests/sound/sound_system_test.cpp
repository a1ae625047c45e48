// The audio device's buffers and cursors, and the sound system on top: interface sounds, effect voices in the
// car stream, missing waves and failing device calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/system/files.h"
#include "sound/sound_install.h"
#include "sound_fixture.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

using platform::AudioDevice;
using platform::AudioBackendKind;

// Fills a buffer's frames with left = base + i, right = -(base + i).
void FillRamp(AudioDevice& d, int id, int frames, int base) {
    void *a = nullptr, *b = nullptr;
    uint32_t na = 0, nb = 0;
    // A frame is two 16-bit samples, 4 bytes. Locking from byte 0 for no more than the buffer's
    // length keeps the range in one piece, so the second part is not written.
    ASSERT_EQ(d.Lock(id, 0, uint32_t(frames) * 4, a, na, b, nb), 0);
    int16_t* p = static_cast<int16_t*>(a);
    for (int i = 0; i < frames; ++i) {
        p[i * 2] = int16_t(base + i);
        p[i * 2 + 1] = int16_t(-(base + i));
    }
    ASSERT_EQ(d.Unlock(id, a, na, b, nb), 0);
}

TEST(AudioDeviceTest, LoopingAndOneShotBuffersAdvanceTheirCursors) {
    AudioDevice d(AudioBackendKind::Manual);
    ASSERT_EQ(d.Open(), 0);
    int loop = -1, once = -1, slow = -1;
    ASSERT_EQ(d.CreateBuffer(8, 44100, loop), 0);
    ASSERT_EQ(d.CreateBuffer(3, 44100, once), 0);
    ASSERT_EQ(d.CreateBuffer(4, 22050, slow), 0);
    // The bases lie far apart, so an output value tells which buffer and which frame it came from.
    FillRamp(d, loop, 8, 100);
    FillRamp(d, once, 3, 1000);
    FillRamp(d, slow, 4, 10);
    ASSERT_EQ(d.Play(loop, true), 0);
    int16_t out[20 * 2];
    d.Advance(10, out);
    // Looping wraps after 8 frames; the cursor is the next frame read.
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[7 * 2], 107);
    EXPECT_EQ(out[8 * 2], 100);
    EXPECT_EQ(out[9 * 2 + 1], -101);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(d.GetCurrentPosition(loop, play, write), 0);
    // Ten frames into an eight-frame loop leave the cursor at frame 2, and positions are in bytes,
    // hence 2 times 4.
    EXPECT_EQ(play, 2u * 4);
    EXPECT_EQ(write, play);

    // Stopped so that the sums below hold the two one-shots alone.
    d.Stop(loop);
    ASSERT_EQ(d.Play(once, false), 0);
    ASSERT_EQ(d.Play(slow, false), 0);
    d.Advance(10, out);
    // The one-shot plays its three frames once; the 22050 Hz buffer gives each frame twice.
    const int16_t left[10] = {1010, 1011, 1013, 11, 12, 12, 13, 13, 0, 0};
    // Frame 0 is 1000 + 10, frame 1 is 1001 + 10 as the slow buffer repeats its frame, and frame 2
    // is 1002 + 11. From frame 3 the slow buffer plays alone, ending after eight output frames.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i * 2], left[i]) << i;
    EXPECT_FALSE(d.IsPlaying(once));
    EXPECT_FALSE(d.IsPlaying(slow));
    ASSERT_EQ(d.GetCurrentPosition(once, play, write), 0);
    EXPECT_EQ(play, 0u) << "a finished one-shot rewinds";
}

TEST(AudioDeviceTest, LocksWrapAndTheSumSaturates) {
    AudioDevice d(AudioBackendKind::Manual);
    ASSERT_EQ(d.Open(), 0);
    int a = -1, b = -1;
    ASSERT_EQ(d.CreateBuffer(10, 44100, a), 0);
    ASSERT_EQ(d.CreateBuffer(10, 44100, b), 0);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The buffer is 40 bytes long and the lock asks for 16 from byte 32, so 8 bytes reach the end
    // and the other 8 continue from the start.
    ASSERT_EQ(d.Lock(a, 8 * 4, 4 * 4, p1, n1, p2, n2), 0);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 8u);
    for (int i = 0; i < 4; ++i) static_cast<int16_t*>(p1)[i] = 30000;
    // The second part covers frames 0 and 1, and the first part frames 8 and 9. This is why the
    // negative values are heard first.
    for (int i = 0; i < 4; ++i) static_cast<int16_t*>(p2)[i] = -30000;
    void *q1 = nullptr, *q2 = nullptr;
    uint32_t m1 = 0, m2 = 0;
    // Byte 40 is one past the last valid offset, so a start equal to the buffer's size is already
    // refused.
    EXPECT_EQ(d.Lock(a, 40, 4, q1, m1, q2, m2), platform::AudioBadArgument);
    ASSERT_EQ(d.Unlock(a, p1, n1, p2, n2), 0);
    // The first unlock ended the lock, so a repeated one is reported as an error.
    EXPECT_EQ(d.Unlock(a, p1, n1, p2, n2), platform::AudioNotLocked);
    FillRamp(d, b, 10, 20000);
    d.Play(a, true);
    d.Play(b, true);
    int16_t out[10 * 2];
    d.Advance(10, out);
    EXPECT_EQ(out[0], -10000);          // -30000 + 20000
    EXPECT_EQ(out[8 * 2], 32767);       // 30000 + 20008 saturates
    EXPECT_EQ(out[1 * 2 + 1], -32768);  // -30000 - 20001 saturates
    // Only two buffers were created, so 7 names none.
    EXPECT_EQ(d.Lock(7, 0, 4, p1, n1, p2, n2), platform::AudioBadBuffer);
}

class SoundSystemTest : public SoundTest {
protected:
    // Writes the interface waves (ButtonClick mono, Message stereo) and a 2-frame Error wave.
    void WriteWaves(bool withError) {
        // The waves lie under data/sound in the temporary folder. Tests make that folder the
        // working one before starting the sound system, which looks the files up by relative path.
        ASSERT_TRUE(platform::CreateFolder(dir.File("data/sound")));
        std::vector<int16_t> click;
        for (int i = 0; i < 100; ++i) click.push_back(int16_t(10000 * std::sin(i * 0.3)));
        WriteWaveFile(dir.File("data/sound/ButtonClick.wav").c_str(), 100, 1, click.data());
        // Each frame and side has its own value, so a mixed sample can be traced back to its place
        // in the wave.
        const int16_t message[6] = {1000, -1000, 2000, -2000, 3000, -3000};
        WriteWaveFile(dir.File("data/sound/Message.wav").c_str(), 3, 2, message);
        if (withError) {
            const int16_t error[2] = {500, 600};
            WriteWaveFile(dir.File("data/sound/Error.wav").c_str(), 2, 1, error);
        }
        // Kept so that a test can compute the expected output from the same samples.
        clickWave = click;
    }
    TempDir dir;
    std::vector<int16_t> clickWave;
};

TEST_F(SoundSystemTest, AnInterfaceSoundPlaysAfterFiftyMillisecondsOfSilence) {
    WriteWaves(true);
    ScopedWorkingFolder here(dir.Path());
    InitSoundSystem();
    ASSERT_EQ(gSoundSystem.state, 1);
    // About 0.2472. The click's sample 5 is 9974, for example, and is heard as 2465 at output
    // frame 2210.
    const float factor = float(std::pow(1.15, 10) * 0.06109855);  // "BEEPS " 10
    PlayInterfaceSound(0);
    PlayInterfaceSound(5);  // not an interface sound: nothing
    std::vector<int16_t> out(3000 * 2);
    gSoundSystem.device->Advance(3000, out.data());
    // 2205 frames are 50 ms at 44100 Hz.
    for (int i = 0; i < 2205; ++i) ASSERT_EQ(out[size_t(i) * 2], 0) << i;
    for (int i = 0; i < 100; ++i) {
        const int expected = int(std::nearbyint(clickWave[size_t(i)] * factor));
        ASSERT_EQ(out[size_t(2205 + i) * 2], expected) << i;
        // The wave is mono, so the right side must equal the left.
        ASSERT_EQ(out[size_t(2205 + i) * 2 + 1], expected) << i;
    }
    for (int i = 2305; i < 3000; ++i) ASSERT_EQ(out[size_t(i) * 2], 0);
    // Missing waves leave their sounds silent; everything else works.
    EXPECT_EQ(gSoundSystem.interfaceBuffers[3], -1);
    int missing = 0;
    for (const std::string& m : gSoundMessages) missing += m.rfind("Could not open file : ", 0) == 0;
    // Three waves were written, and each of the others must report its missing file once.
    EXPECT_EQ(missing, BuiltInWaveCount - 3);
}

TEST_F(SoundSystemTest, EffectVoicesMixIntoTheStreamUpToEight) {
    WriteWaves(true);
    ScopedWorkingFolder here(dir.Path());
    InitSoundSystem();
    // Set by hand so that the sounds become voices in the car stream, without a stream actually
    // playing.
    gSoundSystem.streamRunning = true;
    // One request more than there are voices; the ninth is dropped and replaces none of the eight.
    for (int i = 0; i < 9; ++i) PlayInterfaceSound(1);
    EXPECT_EQ(gSoundSystem.voiceCount, MaxEffectVoices);
    float bus[BlockFrames * 2] = {};
    MixEffectVoices(bus, BlockFrames);
    EXPECT_EQ(gSoundSystem.voiceCount, 0) << "three-frame waves end within the block";
    const float gain = gSoundSystem.interfaceVolume * 0.667f;
    // Voices add up in the bus without saturating: eight copies of the wave's first left sample,
    // 1000, each scaled by the gain.
    EXPECT_FLOAT_EQ(bus[0], 8 * 1000 * gain);
    EXPECT_FLOAT_EQ(bus[1], 8 * -1000 * gain);
    EXPECT_FLOAT_EQ(bus[4], 8 * 3000 * gain);
    // Index 6 is the left side of frame 3, just past the three-frame wave, so nothing may be added
    // there.
    EXPECT_FLOAT_EQ(bus[6], 0);

    // A two-frame wave among longer ones is removed in its first block; the others go on.
    PlayInterfaceSound(0);
    PlayInterfaceSound(4);
    // Mixing adds to what the bus already holds, so the earlier block has to be cleared.
    std::fill(std::begin(bus), std::end(bus), 0.0f);
    MixEffectVoices(bus, 50);
    EXPECT_EQ(gSoundSystem.voiceCount, 1);
    EXPECT_EQ(gSoundSystem.voices[0].wave, &gSoundSystem.waves[WaveButtonClick]);
    // The click has 100 frames and the block took 50. The voice keeps its place for the next
    // block, and removing the finished one must not disturb it.
    EXPECT_EQ(gSoundSystem.voices[0].position, 50u);
}

TEST_F(SoundSystemTest, AFailingDeviceCallShutsSoundDownWithItsTag) {
    InitSound();
    ASSERT_EQ(gSoundSystem.state, 1);
    BuildEchoLines();
    gMixer.sessionSoundOn = true;
    gPhysicsServices.sound = SoundStream();
    // Arms a single failure with a made-up code, which must reappear in the message next to the
    // name of the call.
    gSoundSystem.device->FailNextCall(platform::AudioCall::SetPosition, -77);
    FillSoundStream(2);
    EXPECT_EQ(gSoundSystem.state, 0);
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], "No sound (SetCurrentPosition:Z -77)");
    // Everything later finds the sound off.
    FillSoundStream(2);
    // With the state at 0 these calls must return quietly; the message count below shows that the
    // failure is reported once and not on every step.
    PlayInterfaceSound(0);
    EXPECT_EQ(gSoundMessages.size(), 1u);
    EXPECT_FALSE(SoundStream()->IsRunning());

    // The restore operation brings it back.
    InitSound();
    // A failure is not final: the same call that started the sound succeeds again, as the armed
    // error was used up.
    ASSERT_EQ(gSoundSystem.state, 1);
    ShutDownSound();
    EXPECT_EQ(gSoundSystem.device, nullptr);
}

TEST_F(SoundSystemTest, TheStreamRateFollowsTheSpeedFactor) {
    // A block lasts 441 divided by the factor, so 0.5 gives 882 frames and 0.25 gives 1764. At 1.5
    // and 0.2 no stream buffer is made.
    const struct {
        float factor;
        int frames;  // a 441-frame block takes this many output frames; 0: no stream
    } cases[] = {{1.0f, 441}, {0.5f, 882}, {0.25f, 1764}, {1.5f, 0}, {0.2f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        // SetUp runs once for the whole test, so each case resets for itself. The reset also puts
        // the speed factor back to 1, so the case's factor has to be set after it and before
        // InitSound.
        ResetSoundForTest();
        gMainLoop.speedFactor = c.factor;
        InitSound();
        EXPECT_EQ(gSoundSystem.streamBuffer >= 0, c.frames != 0);
        if (c.frames == 0) continue;
        ASSERT_TRUE(ClearAndPlayBuffer(gSoundSystem.streamBuffer, StreamBufferFrames441, true, true));
        gSoundSystem.device->Advance(c.frames, nullptr);
        uint32_t play = 0, write = 0;
        gSoundSystem.device->GetCurrentPosition(gSoundSystem.streamBuffer, play, write);
        // Whatever the factor, the cursor must have moved by exactly one block of 441 frames, 1764
        // bytes.
        EXPECT_EQ(play, 441u * 4);
    }
}

TEST_F(SoundSystemTest, VolumeSettingsGiveTheirFactors) {
    EXPECT_NEAR(VolumeFactor(0), 0.06109855, 1e-7);
    // Each step of the setting multiplies the factor by 1.15. Twenty steps give about 16.3665, and
    // times 0.06109855 that is 0.99997, hence the wider tolerance.
    EXPECT_NEAR(VolumeFactor(20), 1.0, 1e-3);
    EXPECT_NEAR(VolumeFactor(10), 0.06109855 * 4.0455577, 1e-5);
}

}  // namespace
