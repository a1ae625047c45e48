// The engine synthesiser's invariants: firing times, banks, weak firings, gates, and the pitch of its output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/engine_synth.h"
#include "sound_fixture.h"
#include "vehicle/engine.h"

namespace {

Engine MakeEngine(int cylinders) {
    Engine e;
    e.Init();
    e.cylinders = cylinders;
    e.revLimit = 800;
    e.InitForCarType(2);
    e.waves[0].samples = PulseWave(120, 12000.0f);
    e.spec.values[Unevenness] = 0;
    return e;
}

std::vector<float> Render(EngineSynthState& st, const Engine& e, SynthBlock b, int blocks) {
    std::vector<float> out;
    for (int k = 0; k < blocks; ++k) {
        float bus[BlockFrames * 2] = {};
        SynthesiseEngine(st, bus, b, e);
        for (int i = 0; i < BlockFrames; ++i) out.push_back(bus[i * 2] + bus[i * 2 + 1]);
    }
    return out;
}

class SynthPitchTest : public SoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(SynthPitchTest, SteadyEngineSoundsAtItsFiringFrequency) {
    const Engine e = MakeEngine(GetParam());
    for (float f : {60.0f, 150.0f, 300.0f}) {
        for (float r : {0.3f, 0.9f}) {
            EngineSynthState st;
            std::memset(&st, 0, sizeof st);
            SynthBlock b;
            b.firingFrequency = f;
            b.level = 1;
            b.leftTarget = b.rightTarget = 0.2f;
            b.load = 1;
            b.revRatio = r;
            std::vector<float> out = Render(st, e, b, 30);
            std::vector<float> tail(out.end() - 8192, out.end());
            EXPECT_NEAR(EstimatePitch(tail), f, 0.02 * f) << "f " << f << " r " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cylinders, SynthPitchTest, ::testing::Values(4, 6, 8, 12));

}  // namespace
