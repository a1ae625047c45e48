// The engine synthesiser's block: firing, pulses, the three resonator stages, placement.
#include "sound/engine_synth.h"

#include <algorithm>
#include <cmath>

#include "core/main_loop.h"
#include "sound/mix_buses.h"
#include "vehicle/engine.h"

namespace {

// Renders an engine into a stereo float bus, one block per call. SynthesiseEngine takes the
// block's figures from BlockConstants and walks the frames: Fire starts a pulse when the firing
// clock comes due, StepBank drives a bank's springs with the running pulses, and Delay supplies
// 16-frame-old copies for the stereo placement. Pulses, springs, delay rings, gains and the clock
// live in the caller's EngineSynthState, so successive blocks of one engine must pass the same
// one.
constexpr float Dt = 1.0f / 44100.0f;
constexpr float Semitone = 1.0594631f;

// Figures of one block, computed once.
struct SynthConstants {
    int banks, perBank, cylinders;
    float samplesPerFiring, pulseFrames, tone, pulseBase;
    float k, c, fh, fc, ft;
    uint32_t misfireLimit;
    const float* pulse;
    int pulseCount;
};

SynthConstants BlockConstants(const SynthBlock& b, const Engine& e) {
    const float* p = e.spec.values;
    SynthConstants k{};
    k.cylinders = std::clamp<int32_t>(e.cylinders, 1, 2 * SynthCylindersPerBank);
    k.banks = EngineHasTwoBanks(k.cylinders) ? 2 : 1;
    k.perBank = (k.cylinders + k.banks - 1) / k.banks;  // an odd count leaves bank 1 one short
    const float r = b.revRatio, l = b.load;
    // At 100 Hz firings are 441 frames apart. With 4 cylinders pulseFrames is then 4 * 441 *
    // 0.667, about 1177 frames, so a pulse fades out over two thirds of a full round of firings.
    k.samplesPerFiring = 44100.0f / b.firingFrequency;
    k.pulseFrames = float(k.cylinders) * k.samplesPerFiring * 0.667f;
    k.tone = std::sqrt(p[OffPowerTone] + (1 - p[OffPowerTone]) * l);
    k.pulseBase = 0.0006f * b.doppler * r * (p[IdleVolumeBoost] + (1 - p[IdleVolumeBoost]) * r) *
                  (p[OffPowerVolume] + (1 - p[OffPowerVolume]) * l);
    const float a = b.doppler * (1 + p[ToneVariation] * (k.tone * r - 1));
    k.k = a * p[ExhaustPipeTone] * 100000.0f;
    k.c = -100.0f * a * p[Silencers] * p[ExhaustPipeTone];
    const float u = std::pow(Semitone, float(e.spec.pipeTones[0]));
    const float v = std::pow(Semitone, float(e.spec.pipeTones[1]));
    const float w = std::pow(Semitone, float(e.spec.pipeTones[2]));
    k.fh = u * u * 0.5f;
    k.fc = v * v / float(k.perBank + 1);
    k.ft = w * w;
    k.misfireLimit = uint32_t(std::lround(b.misfireThreshold * 65536.0f));
    const std::vector<float>& wave = e.waves[0].samples;
    k.pulse = wave.data();
    k.pulseCount = int(wave.size());
    return k;
}

// Starts the pulse of the next cylinder in the firing order, replacing what is left of its last
// one. In a two-bank engine cylinder 5 gives n = 4, slot 2 of bank 0, and cylinder 6 gives slot 2
// of bank 1. An entry outside 1..cylinders starts nothing but still uses up its turn.
void Fire(EngineSynthState& s, const SynthConstants& k, const SynthBlock& b, const Engine& e) {
    const float* p = e.spec.values;
    const int n = int(e.firingOrder[s.firingCounter % 12]) - 1;
    s.firingCounter = uint8_t((s.firingCounter + 1) % k.cylinders);
    if (n < 0 || n >= k.cylinders) return;
    const int index = k.banks == 1 ? n : n / 2;
    SynthCylinder& cyl = s.banks[k.banks == 1 ? 0 : n % 2].cylinders[index];
    const float w = k.tone * p[ExhaustPulseTone] / (1 + p[Unevenness] * float(index));
    cyl.rate = w * b.revRatio * b.doppler;
    cyl.amplitude = w * k.pulseBase;
    // Halved before the decrement is derived, so a weak pulse lasts as many frames as a full one.
    if (gGeneralRandom.Next() < k.misfireLimit) cyl.amplitude *= 0.5f;
    cyl.position = 0;
    cyl.decrement = cyl.amplitude / k.pulseFrames;
}

void AdvancePulse(SynthCylinder& cyl, const SynthConstants& k) {
    if (cyl.amplitude == 0) return;
    // In double: in float the subtraction lands on k + 0.5 above 2048, which rounds to even.
    const int j = int(std::rint(double(cyl.position) - 0.499999));
    const float fraction = cyl.position - float(j);
    cyl.position += cyl.rate;
    cyl.amplitude -= cyl.decrement;
    // The position has already moved on, so ending at the last sample keeps j + 1 inside the wave.
    // An empty wave also ends here, before a read, as even position 0 is past -1.
    if (cyl.amplitude < 0 || cyl.position >= float(k.pulseCount - 1)) {
        cyl.output = 0;
        cyl.amplitude = 0;
        return;
    }
    cyl.output = (k.pulse[j] + (k.pulse[j + 1] - k.pulse[j]) * fraction) * cyl.amplitude;
}

// One frame of one bank's resonators; returns the tail, collector and header-sum parts.
void StepBank(SynthBank& bank, const SynthConstants& k, float& tail, float& collector, float& headers) {
    float sum = 0;
    const float cPos = bank.collectorPosition;
    for (int i = 0; i < k.perBank; ++i) {
        SynthCylinder& cyl = bank.cylinders[i];
        AdvancePulse(cyl, k);
        const float x = cyl.headerPosition, y = cyl.headerVelocity;
        // One spring pulls the header towards the pulse value, the other towards the collector;
        // the next line gives the collector the opposite of the second pull.
        const float a = (k.c * y - k.k * (x - cyl.output) + k.k * (cPos - x)) * k.fh;
        bank.collectorForce -= k.k * (cPos - x);
        cyl.headerVelocity = y + a * Dt;
        cyl.headerPosition = x + cyl.headerVelocity * Dt;
        sum += cyl.headerPosition;
    }
    const float g = k.k * (bank.tailPosition - bank.collectorPosition);
    bank.collectorVelocity += (g + bank.collectorForce) * k.fc * Dt;
    bank.collectorPosition += bank.collectorVelocity * Dt;
    // Replaces the used force with damping, to which the next frame's header pulls are added. Done
    // before the velocity step, it would lose this frame's pulls.
    bank.collectorForce = k.c * bank.collectorVelocity;
    bank.tailVelocity += (bank.tailDamping - g) * k.ft * Dt;
    bank.tailPosition += bank.tailVelocity * Dt;
    bank.tailDamping = k.c * bank.tailVelocity;
    tail = bank.tailPosition;
    collector = bank.collectorPosition;
    headers = sum;
}

// Reads the value stored 16 frames ago and stores the new one in its place.
float Delay(float* ring, int32_t& index, float value) {
    const float old = ring[index];
    ring[index] = value;
    index = (index + 1) % SynthDelayFrames;
    return old;
}

}  // namespace

bool EngineHasTwoBanks(int cylinders) { return cylinders > SynthCylindersPerBank; }

void SynthesiseEngine(EngineSynthState& s, float* bus, const SynthBlock& b, const Engine& e) {
    float leftTarget = b.leftTarget, rightTarget = b.rightTarget;
    // A gated engine loses its targets but still renders one block that fades to zero, which
    // avoids a click.
    if (!PassesGate(b.level, 3)) leftTarget = rightTarget = 0;
    if (leftTarget == 0 && rightTarget == 0 && s.leftGain == 0 && s.rightGain == 0) {
        // With the clock at 0 the engine fires on the first frame when it is heard again; its
        // pulses and springs stay frozen until then.
        s.firingClock = 0;
        return;
    }
    const SynthConstants k = BlockConstants(b, e);
    const float* p = e.spec.values;
    const float z = k.banks == 1 ? 16384.0f : 32768.0f;
    const float stepL = (leftTarget - s.leftGain) * z / float(b.frames);
    const float stepR = (rightTarget - s.rightGain) * z / float(b.frames);
    float gL = s.leftGain * z, gR = s.rightGain * z;
    const float side = b.layoutFlag ? -0.25f : 0.25f;
    for (int i = 0; i < b.frames; ++i) {
        gL += stepL;
        gR += stepR;
        // The clock counts from the block's start. With 300 frames per firing and a clock of 0,
        // firings fall on frames 0 and 300 and the clock stands at 600; the subtraction after the
        // loop leaves 159 for the block that follows 441 frames.
        if (std::nearbyint(s.firingClock) <= float(i)) {
            Fire(s, k, b, e);
            s.firingClock += k.samplesPerFiring;
        }
        float tail[2], collector[2], headers[2], value[2];
        for (int n = 0; n < k.banks; ++n) {
            StepBank(s.banks[n], k, tail[n], collector[n], headers[n]);
            value[n] = p[TailMix] * tail[n] + p[CollectorMix] * collector[n] + p[HeaderMix] * headers[n];
        }
        float* out = bus + i * 2;
        if (b.interior && k.banks == 2) {
            out[0] += value[0] * gL;
            out[1] += Delay(s.r1, s.r1Index, value[0]) * gR;
            out[0] += Delay(s.r2, s.r2Index, value[1]) * gL;
            out[1] += value[1] * gR;
        } else if (b.interior) {
            const float n = p[TailMix] * tail[0];
            const float o = p[CollectorMix] * collector[0] + p[HeaderMix] * headers[0];
            // With layoutFlag clear, side is 0.25: the tail enters at 1.25 left and 0.75 right,
            // collector and headers the other way round. Both channels also get the other's mix
            // from 16 frames ago, so the rings are read before Delay overwrites them.
            const float first = n * (1 + side) + o * (1 - side), second = o * (1 + side) + n * (1 - side);
            out[0] += (first + s.r2[s.r2Index]) * gL;
            out[1] += (second + s.r1[s.r1Index]) * gR;
            Delay(s.r1, s.r1Index, first);
            Delay(s.r2, s.r2Index, second);
        } else if (k.banks == 2) {
            out[0] += value[0] * gL;
            out[1] += value[0] * gR;
            const float late = Delay(s.r1, s.r1Index, value[1]);
            out[0] += late * gL;
            out[1] += late * gR;
        } else {
            const float late = Delay(s.r1, s.r1Index, value[0]);
            out[0] += (value[0] + late) * gL;
            out[1] += (value[0] + late) * gR;
        }
    }
    s.firingClock -= float(b.frames);
    // Stored as the exact targets, because the summed steps can miss them by rounding and the
    // silence test above compares with exactly 0.
    s.leftGain = leftTarget;
    s.rightGain = rightTarget;
}
