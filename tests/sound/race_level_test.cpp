// How loud a race is: a roster car with its generated engine sound idles, then accelerates through the gears at
// full throttle, heard from its cockpit at the default car volume through the program's stream and mixer. What
// the device plays goes to a raw file under the build folder (sound_levels/) and sox measures it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/player_profile.h"
#include "platform/system/files.h"
#include "sound/sound_install.h"
#include "sound_fixture.h"
#include "support/car_fixtures.h"
#include "support/generated_content.h"

namespace {

GeneratedContent gContent;

class OneCarSession : public SoundSession {
public:
    explicit OneCarSession(Car* car) : car_(car) {}
    int SlotCount() const override { return 1; }
    Car* SlotCar(int) const override { return car_; }

private:
    Car* car_;
};

constexpr int IdleSteps = 150;   // 1.5 s in neutral before the throttle goes down
constexpr int DriveSteps = 800;  // then 8 s at full throttle
constexpr float SpinningSlip = 0.3f;  // a driven wheel turning this much faster than the road passes under it

// The frames the device played (stereo), and the engine speed and gear of the block each 441 frames came from.
struct Capture {
    std::vector<int16_t> frames;
    std::vector<float> speeds;
    std::vector<int> gears;
};

// Idle in neutral, then full throttle from a standstill, changing up near the rev limit as the automatic gearbox
// would; the listener sits in the car.
Capture IdleThenAccelerate(Car& car) {
    Capture run;
    OneCarSession session(&car);
    gMixer.session = &session;
    gMixer.listener.viewedCar = &car;
    gMixer.listener.inside = true;
    gMixer.listener.mode = 0;
    gMixer.listener.viewType = 3;
    BuildEchoLines();
    gMixer.sessionSoundOn = true;
    gPhysicsServices.sound = SoundStream();
    platform::AudioDevice& device = *gSoundSystem.device;

    constexpr int Blocks = StreamBufferFrames441 / BlockFrames;
    float blockSpeed[Blocks];
    int blockGear[Blocks];
    std::fill(std::begin(blockSpeed), std::end(blockSpeed), 0.0f);
    std::fill(std::begin(blockGear), std::end(blockGear), 1);
    car.engine.Start();
    car.drivetrain.gear = 1;
    int16_t out[BlockFrames * 2];
    for (int step = 0; step < IdleSteps + DriveSteps; ++step) {
        const bool driving = step >= IdleSteps;
        // Full throttle, eased while a wheel spins (as a driver does, or traction control): a wheel spinning on
        // an open differential holds the engine at one speed, and the pitch then has no rise to follow.
        float spin = 0;
        for (int w = 0; w < car.wheelCount; ++w) spin = std::max(spin, std::fabs(car.wheels[w].slip));
        car.controls[ControlThrottle] = driving ? (spin > SpinningSlip ? 32768 : 65535) : 0;
        car.controls[ControlSteer] = 0x8000;
        if (driving && car.drivetrain.gear == 1) car.drivetrain.gear = 2;
        if (car.engine.speed > 0.9f * car.engine.revLimit && car.drivetrain.gear > 1 &&
            car.drivetrain.gear < car.gearCount - 1) {
            ++car.drivetrain.gear;
            ++car.gearChangeCount;
        }
        StepCar(car);
        const int before = gSoundStream.writePosition;
        const bool streaming = gSoundSystem.streamRunning;
        FillSoundStream(2);
        for (int p = before; streaming && p != gSoundStream.writePosition;
             p = (p + BlockFrames) % StreamBufferFrames441) {
            blockSpeed[p / BlockFrames] = car.engine.speed;
            blockGear[p / BlockFrames] = car.drivetrain.gear;
        }
        uint32_t play = 0, write = 0;
        device.GetCurrentPosition(gSoundSystem.streamBuffer, play, write);
        const int block = int(play / 4) / BlockFrames;
        device.Advance(BlockFrames, out);
        run.frames.insert(run.frames.end(), out, out + BlockFrames * 2);
        run.speeds.push_back(blockSpeed[block]);
        run.gears.push_back(blockGear[block]);
    }
    return run;
}

std::string WriteRaw(const std::vector<int16_t>& frames, const std::string& name) {
    platform::CreateFolder("sound_levels");
    const std::string path = "sound_levels/" + name + ".raw";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    const bool ok = std::fwrite(frames.data(), sizeof(int16_t), frames.size(), f) == frames.size();
    return std::fclose(f) == 0 && ok ? path : "";
}

std::string SoxOn(const std::string& path, double from, double seconds) {
    char command[512];
    std::snprintf(command, sizeof command, "sox -t raw -r 44100 -e signed -b 16 -c 2 '%s' -n trim %.3f %.3f",
                  path.c_str(), from, seconds);
    return command;
}

// sox's overall RMS and peak levels (dBFS) of a stretch; false when sox gave none.
bool SoxLevels(const std::string& path, double from, double seconds, double& rms, double& peak) {
    std::istringstream lines(RunCommand(SoxOn(path, from, seconds) + " stats 2>&1"));
    bool haveRms = false, havePeak = false;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string a, b, c;
        double value = 0;
        if (!(words >> a >> b >> c >> value)) continue;
        if (a == "RMS" && b == "lev") rms = value, haveRms = true;
        if (a == "Pk" && b == "lev") peak = value, havePeak = true;
    }
    return haveRms && havePeak;
}

// The strongest frequency between 20 Hz and 2 kHz of a stretch (both channels summed), from sox's spectrum.
double SoxDominantFrequency(const std::string& path, double from, double seconds) {
    std::istringstream lines(RunCommand(SoxOn(path, from, seconds) + " remix 1,2 stat -freq 2>&1"));
    std::vector<std::pair<double, double>> sums;  // frequency, power summed over sox's windows
    std::string line;
    while (std::getline(lines, line)) {
        double f = 0, p = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &f, &p) != 2 || f < 20 || f > 2000) continue;
        auto it = std::find_if(sums.begin(), sums.end(), [f](const auto& s) { return s.first == f; });
        if (it == sums.end()) sums.push_back({f, p});
        else it->second += p;
    }
    double best = 0, bestFrequency = 0;
    for (const auto& [f, p] : sums)
        if (p > best) best = p, bestFrequency = f;
    return bestFrequency;
}

class RaceLevelTest : public SoundTest, public ::testing::WithParamInterface<const char*> {};

// The default car (the roster's first, a four-cylinder hatchback), a big eight, a six and a high-revving four. At
// the default "CAR_V " full throttle is well above -35 dBFS and stays clear of the saturation point; the idle is
// quieter but heard; the pitch follows the firing rate as the engine speed rises and falls.
TEST_P(RaceLevelTest, FullThrottleIsLoudIdleIsHeardAndThePitchRisesWithTheRevs) {
    const char* code = GetParam();
    ASSERT_TRUE(gContent.Ok());
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    Car car;
    ASSERT_TRUE(LoadRosterCar(gContent.Root(), code, car));
    ASSERT_FALSE(car.engine.waves[0].samples.empty()) << "the roster engine has no exhaust pulse";
    car.SetControlFlags(ControlFlagAutomatic);
    SetCarSoundVolume(15.0f);  // "CAR_V " as it comes
    InitSound();
    ASSERT_EQ(gSoundSystem.state, 1);

    const Capture run = IdleThenAccelerate(car);
    const std::string path = WriteRaw(run.frames, std::string("cockpit_") + code);
    ASSERT_FALSE(path.empty());
    const double launch = IdleSteps * 0.01;
    double idleRms = 0, idlePeak = 0, driveRms = 0, drivePeak = 0;
    ASSERT_TRUE(SoxLevels(path, 0.5, 1.0, idleRms, idlePeak));  // past the stream's 0.11 s of lead-in
    ASSERT_TRUE(SoxLevels(path, launch + 1.0, DriveSteps * 0.01 - 1.0, driveRms, drivePeak));
    EXPECT_GT(driveRms, -24.0) << "full throttle";
    EXPECT_LT(drivePeak, 20 * std::log10(gSoundSystem.carVolume) - 1.0) << "full throttle comes near saturation";
    EXPECT_FALSE(gMixer.clip);
    EXPECT_GT(idleRms, -46.0) << "the idle is not heard";
    EXPECT_LT(idleRms, driveRms - 8.0) << "the idle is as loud as full throttle";

    // Quarter-second windows within one gear, from half the rev limit to near it: nearly all sound at the firing
    // rate of their engine speed (a shift, a cut at the limiter or the tyres may cover a few), and the pitch of
    // the faster third is above that of the slower third.
    const double firingsPerRevolution = car.engine.cylinders * 0.5;
    std::vector<std::pair<double, double>> windows;  // engine speed, strongest frequency
    int matched = 0;
    constexpr int Window = 25;  // blocks
    for (int b = IdleSteps; b + Window <= int(run.speeds.size()); b += Window) {
        const int gear = run.gears[size_t(b)];
        if (gear < 2 || run.gears[size_t(b + Window - 1)] != gear) continue;
        double sum = 0;
        for (int k = b; k < b + Window; ++k) sum += run.speeds[size_t(k)];
        const double speed = sum / Window;
        if (speed < 0.5 * car.engine.revLimit || speed > 0.9 * car.engine.revLimit) continue;
        const double expected = speed / (2 * 3.14159265358979) * firingsPerRevolution;
        const double f = SoxDominantFrequency(path, b * 0.01, Window * 0.01);
        if (std::fabs(f - expected) <= std::max(0.1 * expected, 16.0)) ++matched;
        else std::printf("%s at %.2f s in gear %d: %.0f Hz heard, %.0f Hz fired\n", code, b * 0.01, gear, f, expected);
        windows.push_back({speed, f});
    }
    ASSERT_GE(windows.size(), 9u) << "too short a drive to follow the pitch";
    EXPECT_GE(matched, int(windows.size()) * 4 / 5);
    std::sort(windows.begin(), windows.end());
    const size_t third = windows.size() / 3;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> slowSpeeds, fastSpeeds, slowPitch, fastPitch;
    for (size_t i = 0; i < third; ++i) {
        slowSpeeds.push_back(windows[i].first);
        slowPitch.push_back(windows[i].second);
        fastSpeeds.push_back(windows[windows.size() - 1 - i].first);
        fastPitch.push_back(windows[windows.size() - 1 - i].second);
    }
    const double speedRatio = median(fastSpeeds) / median(slowSpeeds);
    ASSERT_GT(speedRatio, 1.15) << "the engine speed hardly changed";
    EXPECT_GT(median(fastPitch), median(slowPitch) * (1 + (speedRatio - 1) * 0.7)) << "the pitch does not follow";
}

INSTANTIATE_TEST_SUITE_P(RosterCars, RaceLevelTest, ::testing::Values("ORB", "MRS", "HLV", "VKC"));

}  // namespace
