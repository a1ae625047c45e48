// Mixer cost per 10 ms block of output: 32 cars' sound sources (five audible, the rest running silent), the
// echo and the soft clipper, heard from the cockpit of the first car.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/config_keys.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"

namespace {

// Owns the cars behind the mixer's session interface. A slot number is a plain index into cars, so
// it has to stay below SlotCount(), and a pointer from SlotCar lasts only as long as the session
// does.
class FieldSession : public SoundSession {
public:
    std::vector<std::unique_ptr<Car>> cars;
    int SlotCount() const override { return int(cars.size()); }
    Car* SlotCar(int slot) const override { return cars[size_t(slot)].get(); }
    bool EchoShapeAt(const Car&, EchoShape& out) const override {
        // Every car gets the same flat shape, whatever its position, so the echo's input does not
        // vary from block to block.
        for (auto& point : out.levels)
            for (uint8_t& level : point) level = 40;
        return true;
    }
};

void FillWaves() {
    for (int i = 0; i < BuiltInWaveCount; ++i) {
        WaveBuffer& w = gSoundSystem.waves[i];
        w.samples.resize(22050);
        // Each wave is a sine of amplitude 8000 whose pitch rises with its index: wave 0 repeats
        // about every 628 samples, wave 1 about every 314.
        for (size_t k = 0; k < w.samples.size(); ++k) w.samples[k] = int16_t(8000 * std::sin(0.01 * k * (i + 1)));
        w.count = uint32_t(w.samples.size());
    }
}

void BM_MixBlock32Cars(benchmark::State& state) {
    InitVehicleClasses();
    FillWaves();
    SetCarSoundVolume(15);
    FieldSession session;
    for (int i = 0; i < 32; ++i) {
        auto car = std::make_unique<Car>();
        Engine& e = car->engine;
        e.Init();
        e.cylinders = 4 + (i % 3) * 2;
        e.revLimit = 800;
        e.InitForCarType(1);
        e.waves[0].samples.assign(600, 0.0f);
        // A decaying pulse: 20000 at sample 0, about 7358 at sample 80 and about 11 at the last
        // one.
        for (size_t k = 0; k < 600; ++k) e.waves[0].samples[k] = float(20000 * std::exp(-double(k) / 80));
        for (int s : {3, 4, 6}) e.waves[s].samples.assign(8820, 1000.0f);
        e.speed = 300 + 10.0f * float(i);
        car->enginePower = 100000;
        car->drivetrain.gear = 3;
        // Rows of four, 3 m apart across and 8 m along, in 16.16 metres: car 5 stands at x = 3 m,
        // y = 8 m.
        car->position = {int32_t(i % 4) * 3 * 65536, int32_t(i / 4) * 8 * 65536, 0};
        car->velocity = {0, 40, 0};
        car->speed = 40;
        car->mass = 1000;
        car->wheelCount = 4;
        for (int w = 0; w < 4; ++w) {
            car->wheels[w].load = 2500;
            car->wheels[w].slip = 0.05f;
            car->wheels[w].peakSlip = 0.1f;
            car->wheels[w].spinSpeed = 120;
            car->wheels[w].side = w % 2 ? 1.0f : -1.0f;
        }
        session.cars.push_back(std::move(car));
    }
    gMixer.session = &session;
    gMixer.listener.viewedCar = session.cars[0].get();
    gMixer.listener.inside = true;
    gMixer.listener.mode = 0;
    BuildEchoLines();
    gMixer.sessionSoundOn = true;
    int16_t out[BlockFrames * 2];
    int step = 0;
    for (auto _ : state) {
        // Swings all engines together between 100 and 500, one cycle in about 628 blocks, so the
        // blocks timed are not all mixed at one engine speed.
        for (auto& car : session.cars) car->engine.speed = 300 + 200 * float(std::sin(0.01 * step));
        MixSoundBlock(out);
        benchmark::DoNotOptimize(out[0]);
        ++step;
    }
    state.SetLabel("one block = 10 ms of output");
    // The mixer holds a bare pointer to the local session, so it is cleared before the session and
    // its cars are destroyed at the end of this function.
    gMixer.session = nullptr;
    ResetSoundMixerState();
    ResetSoundSystem();
}
BENCHMARK(BM_MixBlock32Cars)->Unit(benchmark::kMicrosecond);

}  // namespace
