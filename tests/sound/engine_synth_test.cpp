// The engine synthesiser's invariants: firing times, banks, weak firings, gates, and the pitch of its output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/engine_synth.h"
#include "sound_fixture.h"
#include "core/main_loop.h"
#include "vehicle/engine.h"

namespace {

// Drives SynthesiseEngine directly with hand-made blocks and checks pitch, firing order and
// misfires. A SynthBlock holds the figures for one call, while EngineSynthState carries the
// cylinders from call to call, so each run starts from a zeroed state and then keeps it. The pitch
// test listens to the rendered sound. The other two make each call one frame long with one firing,
// then read the cylinder amplitudes out of the state.
Engine MakeEngine(int cylinders) {
    Engine e;
    e.Init();
    e.cylinders = cylinders;
    e.revLimit = 800;
    // Comes after the cylinder count is set, because the firing order is made for that count.
    e.InitForCarType(1);  // a class that allows 1 to 12 cylinders
    e.waves[0].samples = PulseWave(120, 12000.0f);
    // With unequal pulses the sound would repeat only after a full round of cylinders, and the
    // pitch found could lie below the firing rate.
    e.spec.values[Unevenness] = 0;
    return e;
}

// The state is taken by reference so that the sound runs on across block edges. Left and right are
// added, giving one value per frame.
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
    ASSERT_EQ(e.cylinders, GetParam());
    for (float f : {60.0f, 150.0f, 300.0f}) {
        // The rev ratio changes while the firing frequency stays, so the pitch must not depend on
        // it.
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
            // Leaves out the start from silence. At 44100 frames a second, 8192 frames still hold
            // about 11 firings at 60 Hz.
            std::vector<float> tail(out.end() - 8192, out.end());
            EXPECT_NEAR(EstimatePitch(tail), f, 0.02 * f) << "f " << f << " r " << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cylinders, SynthPitchTest, ::testing::Values(1, 4, 6, 8));

// One firing per call: the record that fired last has the largest amplitude.
void FindLastFired(const EngineSynthState& st, int& bank, int& record) {
    // The comparison is strict, so if no cylinder has any amplitude the caller's bank and record
    // stay as they were; the firing order test passes -1 to make that case fail.
    float best = 0;
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < SynthCylindersPerBank; ++r)
            if (st.banks[b].cylinders[r].amplitude > best) {
                best = st.banks[b].cylinders[r].amplitude;
                bank = b;
                record = r;
            }
}

TEST_F(SoundTest, CylindersFireInTheFiringOrderOddNumbersInBankZero) {
    for (int cylinders : {4, 12}) {
        SCOPED_TRACE(cylinders);
        Engine e = MakeEngine(cylinders);
        ASSERT_EQ(e.cylinders, cylinders);
        EngineSynthState st;
        std::memset(&st, 0, sizeof st);
        SynthBlock b;
        b.frames = 1;
        b.firingFrequency = 44100;  // a firing every frame
        b.level = 1;
        b.leftTarget = b.rightTarget = 0.1f;
        b.load = 1;
        b.revRatio = 0.5f;
        // Two full rounds, so the step from the last cylinder back to the first is covered too.
        for (int k = 0; k < 2 * cylinders; ++k) {
            float bus[2] = {};
            SynthesiseEngine(st, bus, b, e);
            int bank = -1, record = -1;
            FindLastFired(st, bank, record);
            // The firing order counts cylinders from 1. With twelve, cylinder 7 gives n = 6, so
            // bank 0, record 3; cylinder 12 gives n = 11, so bank 1, record 5.
            const int n = e.firingOrder[k % cylinders] - 1;
            if (cylinders > 8) {
                EXPECT_EQ(bank, n % 2) << "firing " << k;
                EXPECT_EQ(record, n / 2) << "firing " << k;
            } else {
                EXPECT_EQ(bank, 0);
                EXPECT_EQ(record, n) << "firing " << k;
            }
        }
    }
}

TEST_F(SoundTest, WeakFiringsFollowTheMisfireThreshold) {
    Engine e = MakeEngine(4);
    for (float m : {0.0f, 0.5f}) {
        SCOPED_TRACE(m);
        // The same starting value for both thresholds makes the run repeatable, whatever ran
        // before.
        gGeneralRandom.value = 1234;
        EngineSynthState st;
        std::memset(&st, 0, sizeof st);
        SynthBlock b;
        b.frames = 1;
        b.firingFrequency = 44100;
        b.level = 1;
        b.leftTarget = b.rightTarget = 0.1f;
        b.load = 1;
        b.revRatio = 0.5f;
        b.misfireThreshold = m;
        int weak = 0;
        float full = 0;
        for (int k = 0; k < 400; ++k) {
            float bus[2] = {};
            SynthesiseEngine(st, bus, b, e);
            int bank = 0, record = 0;
            FindLastFired(st, bank, record);
            const SynthCylinder& c = st.banks[bank].cylinders[record];
            const float fired = c.amplitude + c.decrement;  // before this frame's fall
            // Raised before the comparison, so a firing that sets a new maximum is not counted as
            // weak.
            full = std::max(full, fired);
            if (fired < 0.75f * full) ++weak;
        }
        // A threshold of 0.5 should weaken about half of the 400 firings. Independent draws would
        // have a standard deviation of 10, so the margin of 40 is wide.
        if (m == 0)
            EXPECT_EQ(weak, 0);
        else
            EXPECT_NEAR(weak, 200, 40);
    }
}

}  // namespace
