// One mixed block: car list, sources, gate, cockpit filter, echo, effect voices, output.
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config_keys.h"
#include "sound/sound_system.h"
#include "vehicle/car.h"

// Mixes one block of stereo sound from the cars around the listener and writes it as 16-bit
// samples. MixSoundBlock drives the steps: BuildCarList sorts the cars, RunSources lets them add
// to the buses in gMixer, and the cockpit filter, echo, effect voices and output stage follow in
// that order. Echo rings, line gains, filter state and car records carry over from block to block,
// while the buses are cleared at the end of each. BuildEchoLines must run before there is any
// echo, and cars are heard only with a session set and session sound on.
SoundMixer gMixer;
MixGate gMixGate;

namespace {

struct ListEntry {
    Car* car;
    int slot;
    float distance2;
};

int BuildCarList(ListEntry* list) {
    SoundMixer& m = gMixer;
    int count = 0;
    if (!m.sessionSoundOn || !m.session) return 0;
    const int slots = std::min(m.session->SlotCount(), MaxSoundCars);
    for (int slot = 0; slot < slots; ++slot) {
        Car* car = m.session->SlotCar(slot);
        if (!car) continue;
        float d2 = 0;
        int at = 0;
        // The car the listener sits in keeps distance 0 and place 0, so it comes first and is the
        // car whose surroundings shape the echo.
        if (!(m.listener.inside && car == m.listener.viewedCar)) {
            // Positions are subtracted as integers and only then scaled, which keeps small
            // distances exact even far from the origin.
            const float dx = float(car->position.x - m.listener.position.x) / 65536.0f;
            const float dy = float(car->position.y - m.listener.position.y) / 65536.0f;
            const float dz = float(car->position.z - m.listener.position.z) / 65536.0f;
            d2 = dx * dx + dy * dy + dz * dz;
            while (at < count && list[at].distance2 < d2) ++at;
        }
        // Insertion sort, nearest first: with squared distances 4 and 25 in the list, a new 9
        // moves 25 up and takes its place. The array cannot overflow because slots is capped at
        // MaxSoundCars.
        std::memmove(&list[at + 1], &list[at], sizeof(ListEntry) * size_t(count - at));
        list[at] = {car, slot, d2};
        ++count;
    }
    return count;
}

// Runs every source of the list; returns the cockpit filter coefficient, or -1 when none was set.
float RunSources(const ListEntry* list, int count) {
    SoundMixer& m = gMixer;
    float cockpit = -1;
    int audible = 0;
    SoundListenerView view{m.listener.position, m.listener.orientation, m.listener.velocity};
    for (int i = 0; i < count; ++i) {
        Car& car = *list[i].car;
        SourceBlock block;
        block.windBoost = gConfig.windB;
        block.skidBoost = gConfig.skidB;
        block.listenerMode = m.listener.mode;
        // The list is sorted, so the MaxAudibleCars places go to the nearest cars that qualify; a
        // car refused for another reason uses up no place. Inaudible cars still pass through
        // UpdateCarSoundSource below.
        block.inaudible = m.session->PausedOrSeeking() || audible >= MaxAudibleCars ||
                          !m.session->CarQualifies(car) || car.reducedSimulation != 0;
        if (!block.inaudible) ++audible;
        if (&car == m.listener.viewedCar) {
            if (m.listener.mode == 0) {
                // Only the viewed car in listener mode 0 sets the coefficient. In other cases it
                // stays -1 and MixSoundBlock skips the filter.
                cockpit = car.engine.spec.values[CockpitMuffling];
                block.interior = m.listener.inside;
            } else if (m.session->OverlayOpen()) {
                block.interior = m.listener.inside;
            } else if (m.listener.viewType == 0) {
                block.listenerMode = 3;
                block.interior = m.listener.inside;
            } else if (m.listener.viewType == 4) {
                if (m.listener.inside)
                    block.interior = true;
                else
                    block.listenerMode = 3;
            } else {
                block.interior = m.listener.inside;
            }
        }
        // This must come before the slot's gear count is read: when the slot has changed car, it
        // sets that count to the new car's, so no shifts are invented.
        EngineSoundParams& params = CarSoundParams(list[i].slot, car);
        CarSoundInputs inputs;
        ReadCarSoundInputs(car, inputs);
        inputs.horn = m.session->HornOf(car);
        CarSoundSlot& slot = m.cars[list[i].slot];
        inputs.soundMask = slot.soundMask;
        // The cast to eight bits keeps the difference right when the counter wraps: from 254 to 1
        // counts as 3 shifts.
        params.pendingGearShifts += uint8_t(car.gearChangeCount - slot.lastGearChanges);
        slot.lastGearChanges = car.gearChangeCount;
        if (m.session->StarterUsed(car)) params.pendingStarter = 1;
        UpdateCarSoundSource(params, inputs, view, block, m.buses);
    }
    return cockpit;
}

// A one-pole low-pass on the dry bus. With f = 0.9 each output is nine tenths of the previous one
// plus a tenth of the input; f = 0 changes almost nothing. The state lives in gMixer so that
// blocks join without a click, and values under 0.1 snap to zero so the tail ends.
void CockpitFilter(float f) {
    float* dry = gMixer.buses.dry;
    for (int i = 0; i < BlockFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float& s = gMixer.cockpitState[c];
            s = s * f + dry[i * 2 + c] * (1 - f);
            if (s > -0.1f && s < 0.1f) s = 0;
            dry[i * 2 + c] = s;
        }
    }
}

// Sets a step that brings the gain to its target over one block, which RunEcho applies frame by
// frame. A target near zero cuts the gain at once, without a ramp.
void SetLineTarget(float target, float& gain, float& step) {
    if (target < 0.0001f) {
        gain = step = 0;
    } else if (std::fabs(target - gain) > 0.0001f) {
        step = (target - gain) / float(BlockFrames);
    } else {
        step = 0;
        gain = target;
    }
}

void ShapeEcho(const ListEntry* list, int count) {
    SoundMixer& m = gMixer;
    EchoShape shape;
    if (count == 0 || !m.session->EchoShapeAt(*list[0].car, shape)) {
        // With zero gains RunEcho writes silence into the rings, so echo already stored there
        // still plays out once and then ends.
        for (EchoLine& line : m.lines) line.leftGain = line.rightGain = line.leftStep = line.rightStep = 0;
        return;
    }
    FixedVec3 side;
    TransformFixed(m.listener.orientation, {shape.directionY, -shape.directionX, 0}, side);
    const float x = std::clamp(float(side.x) / 65536.0f, -1.0f, 1.0f);
    const float a = (x + 1) / 2, b = 1 - a;
    float lo = shape.leftLimit + 0.4f, hi = shape.rightLimit - 0.4f;
    // Keeps the range at least 0.6 wide, so the division below cannot hit zero. Limits of -0.5 and
    // 0.5 give -0.1 to 0.1, which is widened evenly to -0.3 to 0.3.
    if (hi - lo < 0.6f) {
        const float shortage = 0.6f - (hi - lo);
        lo -= shortage / 2;
        hi += shortage / 2;
    }
    const float t = (shape.lateral - lo) / (hi - lo);
    int k = 0;
    float wk = 1, wn = 0;
    if (t >= 1) {
        k = EchoPoints - 1;
    } else if (t > 0) {
        // Blends two neighbouring level points: t = 0.1 gives 0.7, so point 0 weighs 0.3 and point
        // 1 weighs 0.7.
        const float px = 7 * t;
        k = std::clamp(int(std::floor(px)), 0, EchoPoints - 2);
        wn = px - float(k);
        wk = 1 - wn;
    }
    const int next = std::min(k + 1, EchoPoints - 1);
    const float g = (gConfig.echoB + 1) * 0.008f;
    for (int i = 0; i < EchoLineCount; ++i) {
        const float p = shape.levels[k][i] * wk + shape.levels[next][i] * wn;
        const float q = shape.levels[k][8 + i] * wk + shape.levels[next][8 + i] * wn;
        // p and q are the two sides' levels. At x = 1 the left line takes only p and the right
        // only q, at x = -1 they swap, and at 0 both get the average.
        SetLineTarget(g * (p * a + q * b), m.lines[i].leftGain, m.lines[i].leftStep);
        SetLineTarget(g * (q * a + p * b), m.lines[i].rightGain, m.lines[i].rightStep);
    }
}

void RunEcho() {
    SoundMixer& m = gMixer;
    float* echo = m.buses.echo;
    const float* dry = m.buses.dry;
    // All lines are read before any is written, using a copy of the index. The second pass then
    // overwrites the same frames, which come round again one line length later.
    for (const EchoLine& line : m.lines) {
        int index = line.readIndex;
        for (int f = 0; f < BlockFrames; ++f) {
            echo[f * 2] += line.ring[size_t(index) * 2];
            echo[f * 2 + 1] += line.ring[size_t(index) * 2 + 1];
            if (++index == line.length) index = 0;
        }
    }
    for (int i = 0; i < BlockFrames * 2; ++i)
        if (echo[i] > -0.5f && echo[i] < 0.5f) echo[i] = 0;
    for (EchoLine& line : m.lines) {
        for (int f = 0; f < BlockFrames; ++f) {
            line.leftGain += line.leftStep;
            line.rightGain += line.rightStep;
            float* to = &line.ring[size_t(line.readIndex) * 2];
            // A fifth of the opposite side's echo is fed back, so repeats cross between left and
            // right.
            to[0] = (dry[f * 2] + 0.2f * echo[f * 2 + 1]) * line.leftGain;
            to[1] = (dry[f * 2 + 1] + 0.2f * echo[f * 2]) * line.rightGain;
            if (++line.readIndex == line.length) line.readIndex = 0;
        }
    }
}

void WriteOutput(int16_t* destination) {
    SoundMixer& m = gMixer;
    const float scale = gSoundSystem.carVolume * 32767.0f;
    for (int i = 0; i < BlockFrames * 2; ++i) {
        float x = (m.buses.direct[i] + m.buses.echo[i] + m.buses.dry[i]) / 32767.0f;
        if (x > 1 || x < -1) {
            x = std::clamp(x, -1.0f, 1.0f);
            m.clip = true;
        }
        // Soft clipping: 0.5 becomes 0.6875, and the curve flattens out at 1. The volume is
        // applied afterwards and may exceed 1, hence the second clamp.
        const float y = scale * (1.5f * x - 0.5f * x * x * x);
        destination[i] = int16_t(std::clamp(std::nearbyint(y), -32767.0f, 32767.0f));
    }
}

}  // namespace

void ResetSoundMixerState() {
    gMixer.~SoundMixer();
    new (&gMixer) SoundMixer();
    gMixGate = MixGate();
}

int EchoLineLength(int line) {
    const double r = std::pow(120.0, 1.0 / 8.0);
    return int(std::lround(267.27274 * std::pow(r, line)));
}

void BuildEchoLines() {
    for (int i = 0; i < EchoLineCount; ++i) {
        EchoLine& line = gMixer.lines[i];
        line = EchoLine();
        line.leftGain = line.rightGain = 0.2f;
        line.length = EchoLineLength(i + 1);
        line.ring.assign(size_t(EchoRingFrames) * 2, 0.0f);
    }
    gMixer.linesReady = true;
    gMixer.sessionSoundOn = false;
}

void ResetSoundMixer() {
    SoundMixer& m = gMixer;
    m.listener.velocity = {0, 0, 0};
    m.listener.viewedCar = nullptr;
    m.listener.inside = false;
    m.listener.mode = 1;
    m.linesReady = m.sessionSoundOn = false;
    gMixGate.factor = 1;
    StopStreamBuffer();
}

EngineSoundParams& CarSoundParams(int slot, const Car& car) {
    CarSoundSlot& s = gMixer.cars[slot];
    if (s.car != &car) {
        s.car = &car;
        s.lastGearChanges = car.gearChangeCount;
        s.params.SetDefaults();
    }
    return s.params;
}

// Forgetting the car makes the next CarSoundParams call restore the defaults, even for the same
// car.
void ResetCarSound(int slot) {
    if (slot >= 0 && slot < MaxSoundCars) gMixer.cars[slot].car = nullptr;
}

void MixSoundBlock(int16_t* destination) {
    SoundMixer& m = gMixer;
    ListEntry list[MaxSoundCars];
    const int count = BuildCarList(list);
    float cockpit = -1;
    if (count > 0) {
        gMixGate.voiceCounter = 0;
        cockpit = RunSources(list, count);
        // Up to 10 voices leave the factor at 1, 55 give 0.5, and from 91 on it stays at 0.1. It
        // is known only after the sources have run.
        gMixGate.factor = std::clamp(1.0f - float(gMixGate.voiceCounter - 10) / 90.0f, 0.1f, 1.0f);
    }
    if (cockpit >= 0) CockpitFilter(cockpit);
    if (m.linesReady) {
        ShapeEcho(list, count);
        RunEcho();
    }
    // Added after the filter and the echo, so interface sounds are neither muffled nor echoed.
    MixEffectVoices(m.buses.dry, BlockFrames);
    WriteOutput(destination);
    // Sources, echo and voices add to the buses, so they must be empty before the next block.
    std::memset(&m.buses, 0, sizeof m.buses);
}
