// A headless race with a local driver: key events, as the window delivers them, drive the player's car through
// the game step's local controls (throttle, steering, brake, shift) and the car answers; and the same race heard
// through the sound mixer on the manual audio backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/main_window.h"
#include "input/controls.h"
#include "physics/physics_services.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/sound_services.h"
#include "race_content.h"
#include "sound/car_sound_source.h"
#include "sound/radio_playlist.h"
#include "sound/sound_install.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

constexpr int MaxFramesToGreen = 3000;

void KeyboardDriver() {
    SetConfigDefaults();
    gConfig.controlType = 0;
    gConfig.steerKb = 1;
    gConfig.speedSteerReductionKb = 0;
    ResetControls();
    SetDefaultControls();
    AssignKey(CtlAccelerate, 'A');
    AssignKey(CtlBrake, 'Z');
    ResetMainWindow();
}

float Heading(const Car& car) { return std::atan2(car.orientation.m[1][1], car.orientation.m[0][1]); }

class DrivenRace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        KeyboardDriver();
    }
    void TearDown() override {
        ResetMainWindow();
        ResetControls();
        ResetConfig();
    }
    void Frames(HeadlessRace& h, int n) {
        for (int i = 0; i < n; ++i) h.Frame();
    }
    // The program's sound system on the manual audio backend, started as the title screen starts it.
    static void StartSound() {
        InstallSoundSystem();
        ResetSoundSystem();
        ResetSoundMixerState();
        gSoundSystem.backend = platform::AudioBackendKind::Manual;
        SetCarSoundVolume(20);
        gConfig.soundDelay = 0.1f;
        Sound().InitSoundSystem();
    }
    static void StopSound() {
        CloseSoundSystem();
        InstallSoundServices(nullptr);
        ResetSoundSystem();
        ResetSoundMixerState();
    }
    // Runs until the lights are green; false when they never are.
    bool ToGreen(HeadlessRace& h) {
        for (int i = 0; i < MaxFramesToGreen && h.world()->raceState != 4; ++i) h.Frame();
        return h.world()->raceState == 4;
    }
};

TEST_F(DrivenRace, KeysDriveTheLocalCar) {
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 1;
    setup.localHumanSlot = 0;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    GameSession& s = *gSession;
    ASSERT_NE(s.localCar, nullptr);
    ASSERT_EQ(s.localCar, gRace->slots[0].car.get());
    Car& car = *s.localCar;

    // Held throttle at the start does nothing while the start is held.
    KeyDownHandler('A');
    Frames(harness, 10);
    EXPECT_EQ(car.controls[ControlThrottle], 0);
    EXPECT_EQ(car.controls[ControlSteer], 32768);
    KeyUpHandler('A');
    ASSERT_TRUE(ToGreen(harness));
    EXPECT_EQ(s.clearPushed, 0);

    // A tap of the shift-up key, pressed and let go between two frames, reaches the car as a held shift word
    // for the debounce time.
    KeyDownHandler('S');
    KeyUpHandler('S');
    harness.Frame();
    EXPECT_EQ(car.controls[ControlShiftUp], 1);
    harness.Frame();
    EXPECT_EQ(car.controls[ControlShiftUp], 1);
    Frames(harness, 5);
    EXPECT_EQ(car.controls[ControlShiftUp], 0);
    EXPECT_EQ(car.drivetrain.gear, 2) << "the tap put the car in first gear";

    // Throttle: the pedal word rises at the rate setting and the car gathers speed.
    const FixedVec3 start = car.position;
    KeyDownHandler('A');
    Frames(harness, 20);
    EXPECT_EQ(car.controls[ControlThrottle], 65535);
    Frames(harness, 280);
    const float driven = car.speed;
    EXPECT_GT(driven, 4.0f) << "full throttle for three seconds in first gear";
    const double moved = std::hypot(double(car.position.x - start.x), double(car.position.y - start.y)) / 65536.0;
    EXPECT_GT(moved, 3.0);

    // Steering left: the word goes below the centre and the car turns to the left.
    const float before = Heading(car);
    KeyDownHandler('J');
    Frames(harness, 40);
    EXPECT_LT(car.controls[ControlSteer], 32768);
    const float turned = std::remainder(Heading(car) - before, 2.0f * 3.14159265f);
    EXPECT_GT(turned, 0.05f) << "the heading grows to the left";
    KeyUpHandler('J');
    Frames(harness, 100);
    EXPECT_EQ(car.controls[ControlSteer], 32768) << "released keys bring the steering back";

    // Brake: off the throttle and on the brake, the car slows down.
    KeyUpHandler('A');
    KeyDownHandler('Z');
    const float braking = car.speed;
    Frames(harness, 100);
    EXPECT_EQ(car.controls[ControlThrottle], 0);
    EXPECT_EQ(car.controls[ControlBrake], 65535);
    EXPECT_LT(car.speed, braking - 5.0f) << "at least half a g for the second";
    KeyUpHandler('Z');
}

TEST_F(DrivenRace, TheSessionFeedsTheMixerAndEnginesAreHeard) {
    StartSound();
    ASSERT_EQ(gSoundSystem.state, 1);

    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    EXPECT_EQ(gMixer.session != nullptr, true);
    EXPECT_TRUE(gMixer.linesReady) << "the race start builds the echo lines";
    EXPECT_EQ(gPhysicsServices.sound, SoundStream());
    // Engines sound from their pulse waves (the test content has no engine files).
    for (int i = 0; i < gRace->playerCount; ++i) {
        Engine& e = gRace->slots[i].car->engine;
        e.waves[0].samples.assign(120, 0.0f);
        for (int k = 0; k < 120; ++k) e.waves[0].samples[size_t(k)] = 12000.0f * float(std::sin(3.14159265 * k / 119));
    }

    platform::AudioDevice& device = *gSoundSystem.device;
    int16_t out[441 * 2];
    int peak = 0, sounding = 0;
    for (int frame = 0; frame < 100; ++frame) {
        harness.Frame();
        device.Advance(441, out);
        for (int v : out) {
            peak = std::max(peak, std::abs(v));
            if (v != 0) ++sounding;
        }
    }
    EXPECT_TRUE(gMixer.sessionSoundOn) << "the frame hands the listener over";
    EXPECT_TRUE(gSoundSystem.streamRunning);
    // The stream plays 4851 frames of lead-in silence first; the engines idle on the grid after it.
    EXPECT_GT(sounding, 441 * 2 * 50) << "most of what follows the lead-in sounds";
    EXPECT_GT(peak, 20) << "idling engines are heard";
    EXPECT_EQ(gRadio.mode, 1) << "the radio plays the game channel during the session";

    // The pause stops the stream; the next frames after it start it again.
    gGame.paused = 1;
    harness.Frame();
    EXPECT_FALSE(gSoundSystem.streamRunning);
    gGame.paused = 0;
    harness.Frame();
    harness.Frame();
    EXPECT_TRUE(gSoundSystem.streamRunning);

    // The end of the session resets the mixer.
    GameSession* session = gSession;
    EndGameSession(*session);
    delete session;
    EXPECT_FALSE(gMixer.linesReady);
    EXPECT_EQ(gMixer.session, nullptr);
    EXPECT_EQ(gRadio.mode, 0);
    StopSound();
}

// I turns the engine off, and again on with the starter: the race's sound session hands the starter to the mixer,
// which plays the engine's starter wave once (the car's flag is taken down as it is heard).
TEST_F(DrivenRace, TheStarterIsHeardWhenTheDriverPressesI) {
    StartSound();
    ASSERT_EQ(gSoundSystem.state, 1);

    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 1;
    setup.localHumanSlot = 0;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    Car& car = *gSession->localCar;
    std::vector<float>& starter = car.engine.waves[7].samples;
    starter.assign(4410, 0.0f);  // a tenth of a second of the starter's whirr
    for (size_t k = 0; k < starter.size(); ++k) starter[k] = 8000.0f * float(std::sin(0.3 * double(k)));
    platform::AudioDevice& device = *gSoundSystem.device;
    int16_t out[441 * 2];
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            harness.Frame();
            device.Advance(441, out);
        }
    };
    ASSERT_TRUE(ToGreen(harness));
    auto press = [&] {
        KeyDownHandler('I');
        frames(1);
        KeyUpHandler('I');
        frames(1);
    };
    press();
    EXPECT_FALSE(car.engine.running) << "I stops a running engine";
    for (int i = 0; i < 500 && car.engine.speed >= car.engine.idleSpeed * 0.25f; ++i) frames(1);
    ASSERT_LT(car.engine.speed, car.engine.idleSpeed * 0.25f) << "the engine never ran down";
    const EngineSoundParams& heard = CarSoundParams(0, car);
    EXPECT_EQ(heard.voices[VoiceStarter].fractionPosition, 0.0f) << "no starter yet";
    press();
    EXPECT_TRUE(car.engine.running) << "I starts it again";
    frames(2);
    EXPECT_GT(heard.voices[VoiceStarter].fractionPosition, 0.0f) << "the mixer played the starter";
    EXPECT_EQ(car.starterSound, 0) << "the mixer took the starter";

    GameSession* session = gSession;
    EndGameSession(*session);
    delete session;
    StopSound();
}

}  // namespace

// A quick tap of shift-up, pressed and let go between two frames, with the throttle down at once: the automatic
// clutch opens for first gear after the key is up, and the car still drives off, in every kind of car.
TEST_F(DrivenRace, ATapForFirstGearWithTheThrottleAtOnceDrivesOff) {
    for (int model : {0, 3, 6, 9, 12}) {
        SCOPED_TRACE("roster car " + std::to_string(model));
        HeadlessRace harness(RaceContentFolder());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 1;
        setup.localHumanSlot = 0;
        setup.carModel = model;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        Car& car = *gSession->localCar;
        ASSERT_TRUE(ToGreen(harness));
        ASSERT_EQ(car.drivetrain.gear, 1) << "the car waits in neutral";
        KeyDownHandler('S');
        KeyUpHandler('S');
        KeyDownHandler('A');
        Frames(harness, 300);
        EXPECT_EQ(car.drivetrain.gear, 2) << "first gear";
        EXPECT_TRUE(car.engine.running);
        EXPECT_GT(car.speed, 4.0f) << "three seconds of full throttle from the tap";
        KeyUpHandler('A');
        harness.Frame();
    }
}
