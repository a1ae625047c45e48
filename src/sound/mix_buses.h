// The three stereo float buses of one mixed block and the voice gate that the car sources share.
// Values are in 16-bit sample units; left and right interleave.
#pragma once

constexpr int BlockFrames = 441;  // 10 ms at 44100 Hz
constexpr float AudibleLevel = 0.02f;

struct MixBuses {
    float dry[BlockFrames * 2];     // car voices, then effect voices: filtered and echoed
    float echo[BlockFrames * 2];    // echo return
    float direct[BlockFrames * 2];  // heard without cockpit filter or echo
};

// The gate of the current block: a voice quieter than AudibleLevel / factor is silenced.
struct MixGate {
    float factor = 1.0f;  // 0.1 .. 1
    int voiceCounter = 0;  // voices above AudibleLevel in this block (an engine counts 3)
};
extern MixGate gMixGate;

// Counts the voice and returns whether it stays audible under the gate.
inline bool PassesGate(float level, int weight) {
    if (level > AudibleLevel) gMixGate.voiceCounter += weight;
    return !(level < AudibleLevel / gMixGate.factor);
}
