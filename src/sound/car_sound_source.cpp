// One block of a car's sound: placement, engine, wind, horn, tyres, scrapes and the recorded engine waves.
#include "sound/car_sound_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/contact_points.h"
#include "sound/sound_system.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_class.h"

namespace {

// Mixes one block of a car's sound into the shared buses. The car's state is first copied into a
// flat input record; from that and the listener come distance, pan and Doppler values, which the
// engine, wind and horn, tyre and scrape, and recorded wave stages use in turn. A stage gives its
// voices a level, which decides whether they are audible, and left and right target gains, which
// the loop and pitched mixers approach in a ramp over the block. Voice positions and gains live in
// EngineSoundParams and carry over to the next block. The engine stage must run before the
// recorded waves, which read the load and rev ratio it stores.
constexpr float TwoPi = 6.28318530717958647692f;
constexpr float RpmToRad = TwoPi / 60.0f;
constexpr float SpeedOfSound = 330.0f;  // m/s
constexpr float MaxGain = 1.8f;
constexpr int SurfacePairs = 8;
// The order must match SurfaceWaves below, and the value also picks the voices: pair k owns voices
// 2k and 2k + 1.
enum SurfacePair : int { HeavyMajor, HeavyMinor, HeavyPre, Light, Grass, Dirt, Sand, Road };
constexpr int SurfaceWaves[SurfacePairs] = {WaveSkidRoadHeavyMajor, WaveSkidRoadHeavyMinor, WaveSkidRoadHeavyPre,
                                            WaveSkidRoadLight,      WaveSkidGrass,          WaveSkidDirt,
                                            WaveSkidSand,           WaveRoad};

// Ground kind 0..16 to its surface pair.
int SurfaceOf(int kind) {
    // Kinds not listed, including ones outside the range, sound like road.
    switch (kind) {
    case 3: return Grass;
    case 4: return Sand;
    case 2: case 5: case 8: case 11: case 13: return Dirt;
    default: return Road;
    }
}

bool MaskSet(uint32_t mask, int bit) { return (mask >> bit) & 1u; }

// A voice's gains moving in equal steps from where the last block left them to their targets at its last frame.
struct GainRamp {
    float left, right, stepLeft, stepRight;
    GainRamp(const SoundVoice& v, float leftTarget, float rightTarget, int frames)
        : left(v.leftGain), right(v.rightGain), stepLeft((leftTarget - v.leftGain) / float(frames)),
          stepRight((rightTarget - v.rightGain) / float(frames)) {}
    // Called before a frame is mixed, so the last frame is the one that reaches the target: from 0
    // to 1 over 4 frames gives 0.25, 0.5, 0.75, 1.
    void Step() {
        left += stepLeft;
        right += stepRight;
    }
};

// The values each stage needs, from the start values and the placement.
struct SourceState {
    // s is the distance scale and p the pan from -1 (left) to 1 (right). fe is larger when the
    // listener is behind the car and fi when the listener is in front. b is the base gain, l and r
    // its panned shares.
    float s = 1, p = 0, doppler = 1, fe = 1, fi = 1;
    float b = 0, l = 0, r = 0;
    bool inaudible = false;
    float* bus = nullptr;
};

void Place(const CarSoundInputs& car, const SoundListenerView& listener, const SourceBlock& block, SourceState& st) {
    // Inside the car and in mode 3 the start values stay: centred, no Doppler shift and no loss by
    // distance.
    if (block.interior || block.listenerMode == 3) return;
    // The positions are 16.16 fixed point, where 65536 is one unit. Subtracting before the
    // conversion to float keeps precision far from the origin.
    const FixedVec3 diff = {car.position.x - listener.position.x, car.position.y - listener.position.y,
                            car.position.z - listener.position.z};
    const float rx = float(diff.x) / 65536.0f, ry = float(diff.y) / 65536.0f, rz = float(diff.z) / 65536.0f;
    const float d = std::sqrt(rx * rx + ry * ry + rz * rz);
    // Closer than this there is no usable direction, and a distance of zero would be divided by.
    if (d >= 0.1f) {
        FixedVec3 q;
        TransformFixed(listener.orientation, diff, q);
        const float ux = rx / d, uy = ry / d, uz = rz / d;
        st.p = std::clamp(float(q.x) / 65536.0f / d, -1.0f, 1.0f);
        // The unit vector points from the listener to the car, so w is positive when the car faces
        // away. Directly behind the car fe is 1.333 and fi 0.667; in front they swap.
        const float w = 0.333f * (car.forward.x * ux + car.forward.y * uy + car.forward.z * uz);
        st.fe = 1 + w;
        st.fi = 1 - w;
        // Speed at which the distance grows. The clamp keeps the divisor between 130 and 530.
        // Moving apart at 30 m/s gives 330 / 360 = 0.917, a lower pitch; approaching at 30 gives
        // 1.1.
        float a = ux * (car.velocity.x - listener.velocity.x) + uy * (car.velocity.y - listener.velocity.y) +
                  uz * (car.velocity.z - listener.velocity.z);
        a = std::clamp(a, -200.0f, 200.0f);
        st.doppler = SpeedOfSound / (SpeedOfSound + a);
    }
    // An inaudible source keeps the zero scale it was given before placement. Otherwise the scale
    // is 1 up to the reference distance and falls inversely beyond it: at 22 it is 0.1, or 0.545
    // in mode 2.
    if (!st.inaudible) {
        const float reference = block.listenerMode == 2 ? 12.0f : 2.2f;
        if (d > reference) st.s = reference / d;
    }
}

// Derives the firing rate and load for the synthesiser and stores load and revRatio in params for
// the air intake wave. Below one firing per second the level and both targets are zero and the
// frequency is held at 1.
void MixEngine(EngineSoundParams& params, const CarSoundInputs& car, const SourceBlock& block, SourceState& st,
               MixBuses& buses) {
    const Engine& e = *car.engine;
    const float w = car.engineSpeed;
    // The speed is in radians per second, so dividing by TwoPi gives revolutions. Four cylinders
    // at 6000 rpm make 400 per second, halved to 200 unless the engine fires on every revolution.
    float f = float(e.cylinders) * w / TwoPi * st.doppler;
    if (!car.firesEveryRevolution) f *= 0.5f;
    float level = MaskSet(car.soundMask, MaskExhaust) ? st.s * st.fe : 0;
    float g = 0;
    if (f >= 1) {
        // Power over speed is torque, so the load is the present torque as a share of the peak.
        // Negative power counts as zero load.
        const float torqueSpeed = car.peakTorque * w;
        params.load = torqueSpeed > 0 ? std::max(0.0f, car.power / torqueSpeed) : 0;
        params.revRatio = car.maxSpeed > 0 ? std::max(0.0f, w / car.maxSpeed) : 0;
        g = st.fe * e.spec.values[ExhaustVolume];
    } else {
        params.load = params.revRatio = 0;
        level = 0;
        f = 1;
    }
    SynthBlock b;
    b.frames = block.frames;
    b.interior = block.interior;
    b.layoutFlag = car.layoutFlag;
    b.firingFrequency = f;
    b.level = level;
    b.leftTarget = g * st.l;
    b.rightTarget = g * st.r;
    b.load = params.load;
    b.revRatio = params.revRatio;
    // With both running values at 1, condition 1 gives a threshold of 0 and condition 0 gives 0.5.
    // If either running value is 0 the threshold is 1.
    b.misfireThreshold = 1 - (car.condition + 1) * 0.5f * (car.running2 * std::min(car.running1, 1.0f));
    b.doppler = st.doppler;
    SynthesiseEngine(params.synth, buses.dry, b, e);
}

void MixWindAndHorn(EngineSoundParams& params, const CarSoundInputs& car, const SourceBlock& block,
                    const SourceState& st, MixBuses& buses) {
    const float v = car.speed;
    // Grows with the square of speed plus a linear part: at 50 it is 1 + 0.4 = 1.4 times the wind
    // volume.
    float wind = (v * v * 0.0004f + v * 0.008f) * car.engine->spec.values[WindVolume];
    if (block.listenerMode != 2) wind *= block.windBoost + 1;
    // The mask clears the level but not the gains; the mixer drops the targets to zero when the
    // level fails its gate. The other masked sounds work the same way.
    float level = MaskSet(car.soundMask, MaskWind) ? wind * st.s : 0;
    if (block.interior) level *= 2;
    MixLoopVoice(st.bus, block.frames, params.voices[VoiceWind], true, level, wind * st.l, wind * st.r);

    float factor = 0;
    if (car.horn >= 1 && car.horn <= 5) {
        // Stays set after release, so the last horn keeps being mixed with factor 0 and fades out.
        params.currentHorn = uint8_t(car.horn - 1);
        factor = 2;
        // A new press or a change of horn starts the wave from its beginning. While the horn is
        // held the numbers match and the loop runs on; the 255 stored on release matches no horn.
        if (car.horn != params.lastHorn) {
            SoundVoice& restart = params.voices[VoiceHorn + car.horn - 1];
            restart.position = 0;
            restart.direction = 0;
            params.lastHorn = uint8_t(car.horn);
        }
    } else {
        params.lastHorn = 255;
    }
    // The other four horns are mixed with zero targets as well, so one that was just replaced
    // fades over a block and does not stop with a click.
    for (int h = 0; h < 5; ++h) {
        SoundVoice& voice = params.voices[VoiceHorn + h];
        if (h == params.currentHorn)
            MixLoopVoice(buses.dry, block.frames, voice, false, factor * st.s * 0.5f, factor * st.l, factor * st.r);
        else
            MixLoopVoice(buses.dry, block.frames, voice, false, 0, 0, 0);
    }
}

// The road surface weights of one wheel by its slip ratio and load.
void AddRoadWeights(float acc[SurfacePairs][2], int side, float ratio, float roll, float amount, bool light) {
    auto add = [&](int pair, float weight) { acc[pair][side] += weight * amount; };
    // A wheel carrying less than a quarter of the car's weight fades straight from rolling noise
    // to the light skid: at ratio 1.0, x is 0.5 and both sound at half weight.
    if (light) {
        if (ratio < 0.8f) add(Road, roll);
        else if (ratio < 1.2f) {
            const float x = (ratio - 0.8f) * 2.5f;
            add(Light, x);
            add(Road, (1 - x) * roll);
        } else add(Light, 1);
        return;
    }
    // A loaded wheel passes through three skid stages, with a crossfade between neighbours. The
    // factor is one over the width of the fade, 2.5 for 0.4 and 5 for 0.2, so x runs from 0 to 1.
    // Ratio 1.1 gives HeavyPre 0.25 and HeavyMinor 0.75. The rolling speed scales the road noise
    // but not the skids.
    if (ratio < 0.3f) add(Road, roll);
    else if (ratio < 0.7f) {
        const float x = (ratio - 0.3f) * 2.5f;
        add(HeavyPre, x);
        add(Road, (1 - x) * roll);
    } else if (ratio < 0.8f) add(HeavyPre, 1);
    else if (ratio < 1.2f) {
        const float x = (ratio - 0.8f) * 2.5f;
        add(HeavyPre, 1 - x);
        add(HeavyMinor, x);
    } else if (ratio < 1.4f) add(HeavyMinor, 1);
    else if (ratio < 1.6f) {
        const float x = (ratio - 1.4f) * 5;
        add(HeavyMinor, 1 - x);
        add(HeavyMajor, x);
    } else add(HeavyMajor, 1);
}

// The pan is a sum over wheels or contacts and may leave -1..1. At 0 both sides get 0.7 of the
// base, at -1 they get 1.0 and 0.4, and at -2 they get 1.3 and 0.1.
void SideGains(float pan, float base, float& left, float& right) {
    left = ((1 - pan) * 0.3f + 0.4f) * base;
    right = ((1 + pan) * 0.3f + 0.4f) * base;
}

// First gathers tyre and scrape amounts per side from the wheels and hull points, then turns them
// into gains. Inside the car the left and right sides have voices of their own; outside, both are
// summed into the first voice of a pair and placed by the car's own pan.
void MixTyresAndScrapes(EngineSoundParams& params, const CarSoundInputs& car, const SourceBlock& block,
                        const SourceState& st) {
    float c = car.engine->spec.values[SkidVolume] * 2;
    if (block.listenerMode != 2) c *= block.skidBoost + 1;
    const float t = MaskSet(car.soundMask, MaskSkid) ? c * st.s * 0.5f : 0;
    const float tl = c * st.l, tr = c * st.r, tb = c * st.b;
    // The lower limit on mass keeps the divisions by weight valid. The cap is the share of one
    // wheel when four carry the car evenly.
    const float weight = std::max(car.mass, 1.0f) * 9.81f, cap = weight / 4;
    float acc[SurfacePairs][2] = {}, pan[2] = {};
    float hard[2] = {}, soft[2] = {}, span[2] = {};
    // An inaudible car leaves the sums at zero, and the mixing below still runs so that voices
    // left sounding fade out.
    if (!st.inaudible) {
        for (int i = 0; i < std::min(car.wheelCount, MaxSoundWheels); ++i) {
            const WheelSound& w = car.wheels[i];
            const int side = w.side == 1.0f ? 1 : 0;
            const int surface = SurfaceOf(w.groundKind);
            const float k = w.load;
            // An unloaded wheel on road adds nothing. A zero peakSlip is taken as no slip, which
            // avoids the division.
            if (surface == Road && k > 0.001f) {
                const float ratio = w.peakSlip != 0 ? w.slip / w.peakSlip : 0;
                const float roll = std::fabs(w.rollSpeed * w.rollFactor) * 0.004f;
                AddRoadWeights(acc, side, ratio, roll, std::min(cap, k * 0.25f), cap > k);
            } else if (surface != Road) {
                // Off the road there are no stages: slip beyond half of peakSlip counts,
                // multiplied by the load and limited to the cap.
                acc[surface][side] += std::clamp((w.slip - w.peakSlip * 0.5f) * k, 0.0f, cap);
            }
            pan[side] += w.pan;
            if (w.onGround && w.contactWord == 0 && w.slip != 0) {
                // The limit at the car's weight keeps one contact's share at 2 or less after the
                // scaling below.
                const float speed = std::clamp(std::fabs(w.contactSpeed), 0.0f, weight);
                (w.softContact ? soft : hard)[side] += speed;
                span[side] += w.pan;
            }
        }
        for (int i = 0; i < std::min(car.contactCount, MaxSoundContacts); ++i) {
            const ContactSound& cp = car.contacts[i];
            // Points near the middle, up to 0.1 across, count to the left side.
            const int side = cp.across > 0.1f ? 1 : 0;
            const float speed = std::clamp(std::fabs(cp.speed), 0.0f, weight);
            (cp.kind == 1 ? hard : soft)[side] += speed;
            span[side] += cp.across;
        }
    }
    SoundVoice* v = params.voices;
    if (block.interior) {
        for (int side = 0; side < 2; ++side) {
            float sl, sr;
            SideGains(pan[side], tb, sl, sr);
            for (int k = 0; k < SurfacePairs; ++k) {
                const float a = acc[k][side] * 6 / weight;
                MixLoopVoice(st.bus, block.frames, v[2 * k + side], true, t * a, sl * a, sr * a);
            }
            SideGains(span[side], tb, sl, sr);
            float a = hard[side] * 2 / weight;
            MixLoopVoice(st.bus, block.frames, v[VoiceScrapeHard + side], true, t * a, sl * a, sr * a);
            a = soft[side] * 2 / weight;
            MixLoopVoice(st.bus, block.frames, v[VoiceScrapeSoft + side], true, t * a, sl * a, sr * a);
        }
        return;
    }
    for (int k = 0; k < SurfacePairs; ++k) {
        // Scales the sum by the car's weight so light and heavy cars sound alike. Four wheels with
        // a quarter of the weight each add weight / 16 apiece; in a full skid that makes 6 / 4 =
        // 1.5.
        const float a = (acc[k][0] + acc[k][1]) * 6 / weight;
        MixLoopVoice(st.bus, block.frames, v[2 * k], true, t * a, tl * a, tr * a);
    }
    float a = (hard[0] + hard[1]) * 2 / weight;
    MixLoopVoice(st.bus, block.frames, v[VoiceScrapeHard], true, t * a, tl * a, tr * a);
    a = (soft[0] + soft[1]) * 2 / weight;
    MixLoopVoice(st.bus, block.frames, v[VoiceScrapeSoft], true, t * a, tl * a, tr * a);
}

// Plays one of the engine's recorded waves through its voice. The result is true when a one-shot
// has reached its end or there was nothing to play.
bool MixEngineWave(EngineSoundParams& params, const CarSoundInputs& car, const SourceBlock& block, float* bus,
                   int voice, int slot, int muffler, float rate, float level, float gain, bool oneShot,
                   const SourceState& st) {
    const std::vector<float>& wave = car.engine->waves[slot].samples;
    return MixPitchedVoice(bus, block.frames, params.voices[voice], car.engine->spec.values[muffler],
                           int(wave.size()), wave.data(), rate, level, gain * st.l, gain * st.r, oneShot);
}

void MixEngineWaves(EngineSoundParams& params, const CarSoundInputs& car, const SourceBlock& block,
                    const SourceState& st, MixBuses& buses) {
    const Engine& e = *car.engine;
    const float* p = e.spec.values;
    float* bus = block.interior ? buses.direct : buses.dry;
    const float d = st.doppler;
    const uint32_t mask = car.soundMask;
    // Gear 1 makes no whine, and gear 0 whines with a volume of at least 1.
    if (car.gear != 1 && !e.waves[3].samples.empty()) {
        // Bends the ratio into a factor below 2: ratio 1 gives 1, ratio 3 gives 1.5, and ratio 0
        // gives silence. It scales both the loudness and the pitch.
        const float q = std::fabs(car.gearRatio), g2 = 2 * q / (q + 1);
        float v = p[GearWhineVolume];
        if (car.gear == 0 && v < 1) v = 1;
        float a = car.peakTorque > 0 ? std::sqrt(g2 * std::fabs(car.driveTorque) / car.peakTorque) * v : 0;
        if (!block.interior) a *= 0.5f;
        // Playback rate relative to the recording: 1 when the scaled shaft turns at the recorded
        // rpm. RpmToRad brings both speeds to the same unit.
        const float rate = g2 * std::fabs(car.shaftSpeed) * d / (RpmToRad * p[GearWhineRecordedRpm]);
        MixEngineWave(params, car, block, bus, VoiceGearWhine, 3, GearWhineMuffler, rate,
                      MaskSet(mask, MaskGearWhine) ? a * st.s : 0, a, false, st);
    }
    if (!e.waves[4].samples.empty()) {
        // Uses the load and rev ratio MixEngine stored for this block. The playback rate below
        // goes from 0.5 with no load up to 1.5 when both are 1, before Doppler.
        const float h = params.revRatio * params.load * p[AirIntakeVolume] * st.fi * 0.333f;
        MixEngineWave(params, car, block, bus, VoiceAirIntake, 4, AirIntakeMuffler,
                      (params.revRatio * params.load + 0.5f) * d, MaskSet(mask, MaskAirIntake) ? st.fi * h * st.s : 0,
                      h, false, st);
    }
    if (e.IsTurbocharged()) {
        float g = 0, h = 0;
        // Sounds when the throttle is below half while boost remains. A closed throttle at 75%
        // boost gives x = 0.75 and g = 0.5; at x = 0.5 or less the targets are zero and the voice
        // fades.
        if (car.throttle < 0.5f && car.maxBoost != 0) {
            const float x = (1 - 2 * car.throttle) * car.boost / car.maxBoost;
            if (x > 0.5f) {
                g = 2 * x - 1;
                h = g * p[DumpValveVolume];
            }
        }
        if (!e.waves[5].samples.empty())
            MixEngineWave(params, car, block, bus, VoiceDumpValve, 5, DumpValveMuffler, (g + 0.5f) * d,
                          MaskSet(mask, MaskDumpValve) ? h * st.b : 0, h, false, st);
        // Reaches the set turbo volume at 150000 rpm and grows linearly with speed.
        const float turbo = p[TurboVolume] * car.turboSpeed / (RpmToRad * 150000.0f);
        if (!e.waves[1].samples.empty())
            MixEngineWave(params, car, block, bus, VoiceTurbo, 1, TurboMuffler,
                          d * car.turboSpeed / (RpmToRad * p[TurboRecordedRpm]),
                          MaskSet(mask, MaskTurbo) ? turbo * st.s : 0, turbo, false, st);
    }
    // Shifts wait in a counter and are played one after another, one being taken off when the wave
    // ends. A shift that is silent is also counted off, and without a wave the counter is cleared
    // so it cannot pile up.
    if (params.pendingGearShifts != 0) {
        if (e.waves[6].samples.empty()) {
            params.pendingGearShifts = 0;
        } else {
            const float h = p[GearShiftVolume] * (block.interior ? 1.0f : 0.5f);
            if (MixEngineWave(params, car, block, bus, VoiceGearShift, 6, GearShiftMuffler, d,
                              MaskSet(mask, MaskGearShift) ? h * st.s : 0, h, true, st))
                --params.pendingGearShifts;
        }
    }
    // Unlike the shifts, the starter is a single request: one full play, or a missing wave, clears
    // it.
    if (params.pendingStarter != 0) {
        const float h = p[StarterVolume] * (block.interior ? 1.0f : 0.5f);
        if (e.waves[7].samples.empty() ||
            MixEngineWave(params, car, block, bus, VoiceStarter, 7, StarterMuffler, d,
                          MaskSet(mask, MaskStarter) ? h * st.s : 0, h, true, st))
            params.pendingStarter = 0;
    }
}

}  // namespace

// The memset wipes the whole object, so the wave pointers and lastHorn must be set after it, and
// zero bytes must remain a valid start for each member. The pointers lead into gSoundSystem's wave
// table, which has to stay in place while the voices are used. The recorded engine waves get no
// pointer here because their samples are passed in at mixing time.
void EngineSoundParams::SetDefaults() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (int k = 0; k < SurfacePairs; ++k)
        voices[2 * k].wave = voices[2 * k + 1].wave = &gSoundSystem.waves[SurfaceWaves[k]];
    voices[VoiceScrapeSoft].wave = voices[VoiceScrapeSoft + 1].wave = &gSoundSystem.waves[WaveScrapeSoft];
    voices[VoiceScrapeHard].wave = voices[VoiceScrapeHard + 1].wave = &gSoundSystem.waves[WaveScrapeHard];
    voices[VoiceWind].wave = &gSoundSystem.waves[WaveWindExternal];
    for (int h = 0; h < 5; ++h) voices[VoiceHorn + h].wave = &gSoundSystem.waves[WaveHorn1 + h];
    lastHorn = 255;
}

// Works on one car for one block. A touched car or one without an engine is skipped and its voices
// keep their state.
void UpdateCarSoundSource(EngineSoundParams& params, const CarSoundInputs& car, const SoundListenerView& listener,
                          const SourceBlock& block, MixBuses& buses) {
    if (car.touched || !car.engine) return;
    SourceState st;
    // Must be set before Place, which leaves the scale alone for an inaudible source.
    st.inaudible = block.inaudible;
    st.s = block.inaudible ? 0.0f : 1.0f;
    Place(car, listener, block, st);
    st.b = st.s * 0.25f;
    // Centred, both sides get 0.7 of the base; fully left they get 1.0 and 0.4.
    st.l = ((1 - st.p) * 0.3f + 0.4f) * st.b;
    st.r = ((1 + st.p) * 0.3f + 0.4f) * st.b;
    MixEngine(params, car, block, st, buses);
    st.bus = block.listenerMode != 0 ? buses.direct : buses.dry;
    MixWindAndHorn(params, car, block, st, buses);
    // Comes after the engine and wind, which still sound for such a car. Tyres, scrapes and
    // recorded waves get zero gains, but their stages run so that playing voices fade and pending
    // shifts and starts are used up.
    if (car.reducedSimulation) {
        st.l = st.r = st.b = 0;
        st.inaudible = true;
    }
    MixTyresAndScrapes(params, car, block, st);
    MixEngineWaves(params, car, block, st, buses);
}

// Adds a looping wave to an interleaved stereo bus. A level that fails the gate turns the targets
// to zero, so the voice fades over this block; once both old and new gains are zero it is skipped
// and its position stands still.
void MixLoopVoice(float* bus, int frames, SoundVoice& voice, bool pingPong, float level, float leftTarget,
                  float rightTarget) {
    if (!voice.wave || voice.wave->count == 0) return;
    if (!PassesGate(level, 1)) leftTarget = rightTarget = 0;
    if (leftTarget == 0 && rightTarget == 0 && voice.leftGain == 0 && voice.rightGain == 0) return;
    leftTarget = std::min(leftTarget, MaxGain);
    rightTarget = std::min(rightTarget, MaxGain);
    const int16_t* values = voice.wave->samples.data();
    const int32_t count = int32_t(voice.wave->count);
    // A stored position outside the present wave would read past its samples.
    if (voice.position < 0 || voice.position >= count) voice.position = 0;
    GainRamp ramp(voice, leftTarget, rightTarget, frames);
    for (int i = 0; i < frames; ++i) {
        ramp.Step();
        const float value = values[voice.position];
        bus[i * 2] += ramp.left * value;
        bus[i * 2 + 1] += ramp.right * value;
        // Ping-pong plays both end samples twice: three samples run 0, 1, 2, 2, 1, 0, 0, 1.
        // Without it the position jumps from the end back to the start.
        if (voice.direction == 1) {
            if (voice.position == 0)
                voice.direction = 0;
            else
                --voice.position;
        } else if (++voice.position >= count) {
            if (pingPong) {
                voice.position = count - 1;
                voice.direction = 1;
            } else {
                voice.position = 0;
            }
        }
    }
    // The next block's ramp starts from these values, which keeps the gain continuous across
    // blocks.
    voice.leftGain = leftTarget;
    voice.rightGain = rightTarget;
}

// Like MixLoopVoice, but with a fractional position for changing pitch and a smoothing filter.
bool MixPitchedVoice(float* bus, int frames, SoundVoice& voice, float muffler, int n, const float* values,
                     float rate, float level, float leftTarget, float rightTarget, bool oneShot) {
    // One subtraction per frame wraps the position below, which is enough as long as the rate does
    // not exceed the length.
    if (n <= 0 || rate > float(n)) return true;
    if (!PassesGate(level, 1)) leftTarget = rightTarget = 0;
    if (leftTarget == 0 && rightTarget == 0 && voice.leftGain == 0 && voice.rightGain == 0) return true;
    GainRamp ramp(voice, leftTarget, rightTarget, frames);
    for (int f = 0; f < frames; ++f) {
        ramp.Step();
        // In double: in float the subtraction lands on k + 0.5 above 2048, which rounds to even.
        int i = int(std::rint(double(voice.fractionPosition) - 0.499999));
        if (i < 0 || i > n - 1) {
            voice.fractionPosition = 0;
            i = 0;
        }
        // A one-shot ends on reaching its last sample and is rewound for the next play.
        if (oneShot && i == n - 1) {
            voice.fractionPosition = 0;
            return true;
        }
        // The last sample blends into the first, so the loop has no step at its seam. Position
        // 2.25 gives i = 2 and a value a quarter of the way from sample 2 to sample 3.
        const int neighbour = i < n - 1 ? i + 1 : 0;
        const float value = values[i] + (values[neighbour] - values[i]) * (voice.fractionPosition - float(i));
        // Low-pass filter: muffler 0 passes the sample unchanged, and values closer to 1 keep more
        // of the previous output and dull the sound.
        const float y = value * (1 - muffler) + muffler * voice.filterState;
        voice.filterState = y;
        bus[f * 2] += y * ramp.left;
        bus[f * 2 + 1] += y * ramp.right;
        voice.fractionPosition += rate;
        if (voice.fractionPosition >= float(n)) voice.fractionPosition -= float(n);
    }
    voice.leftGain = leftTarget;
    voice.rightGain = rightTarget;
    return false;
}

namespace {

// The hull points touching something: where across the car, how fast the point slides, and whether the surface
// is hard (kind 1) or marked soft.
void ReadContactSounds(const Car& car, CarSoundInputs& out) {
    out.contactCount = 0;
    const FloatMat3& m = car.orientation;
    const FloatVec3& w = car.angularVelocity;
    for (int i = 0; i < car.pointCount && out.contactCount < MaxSoundContacts; ++i) {
        const ContactPoint& p = car.points[i];
        if (p.state == 0 || p.surfaceKind == 0) continue;
        // Turns the point's offset from car axes to world axes, to match the world velocities used
        // next.
        const FloatVec3 r = {m.m[0][0] * p.local.x + m.m[0][1] * p.local.y + m.m[0][2] * p.local.z,
                             m.m[1][0] * p.local.x + m.m[1][1] * p.local.y + m.m[1][2] * p.local.z,
                             m.m[2][0] * p.local.x + m.m[2][1] * p.local.y + m.m[2][2] * p.local.z};
        // Velocity of the point itself: the car's velocity plus the cross product of angular
        // velocity and offset. A spinning car therefore scrapes even when its centre stands still.
        const FloatVec3 v = {car.velocity.x + w.y * r.z - w.z * r.y, car.velocity.y + w.z * r.x - w.x * r.z,
                             car.velocity.z + w.x * r.y - w.y * r.x};
        ContactSound& c = out.contacts[out.contactCount++];
        // Kept in car axes, because it is used for the side and the pan.
        c.across = p.local.x;
        c.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        c.kind = p.surfaceKind == 1 ? 1 : 0;
    }
}

}  // namespace

// Copies the values for one block, except the engine, which is passed as a pointer into the car;
// the car must stay alive while the inputs are used.
void ReadCarSoundInputs(const Car& car, CarSoundInputs& out) {
    const Engine& e = car.engine;
    const Drivetrain& d = car.drivetrain;
    out.position = car.position;
    out.velocity = car.velocity;
    // The second column of the orientation is the car's forward axis in world axes.
    out.forward = {car.orientation.m[0][1], car.orientation.m[1][1], car.orientation.m[2][1]};
    out.speed = car.speed;
    out.mass = car.mass;
    out.touched = car.touched != 0;
    out.reducedSimulation = car.reducedSimulation != 0;
    // The range check comes first, so an unknown car type is not used as an index and counts as
    // not firing on every revolution.
    out.firesEveryRevolution = car.carType >= 0 && car.carType < VehicleClassCount &&
                               gVehicleClasses[car.carType].firesEveryRevolution != 0;
    out.engine = &e;
    out.engineSpeed = e.speed;
    out.maxSpeed = e.revLimit;
    out.peakTorque = e.peakTorque;
    out.power = car.enginePower;
    out.turboSpeed = e.turboSpeed;
    out.boost = e.boost;
    out.maxBoost = e.maxBoost;
    out.throttle = e.throttle;
    out.driveTorque = e.loadTorque;
    out.shaftSpeed = d.clutchSideSpeed;
    out.gear = d.gear;
    // A gear past the table gets ratio 0, which makes the gear whine silent.
    out.gearRatio = d.gear < MaxGearSlots ? d.gearRatios[d.gear] : 0;
    out.condition = e.health;
    out.wheelCount = std::min<int>(car.wheelCount, MaxSoundWheels);
    for (int i = 0; i < out.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        WheelSound& s = out.wheels[i];
        s.side = w.side;
        s.pan = w.side;
        s.groundKind = w.surfaceKind;
        s.slip = w.slip;
        s.peakSlip = w.peakSlip;
        s.rollSpeed = w.spinSpeed;
        // The comparison serves as the index: axle 1 takes the second entry and other values the
        // first.
        s.rollFactor = car.axles[w.axleIndex == 1].tyreRadius;
        s.load = w.load;
        s.onGround = w.onGround != 0;
        s.contactWord = w.bodyContact;
    }
    ReadContactSounds(car, out);
}
