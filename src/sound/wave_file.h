// RIFF/WAVE files of 16-bit PCM at 44100 or 22050 Hz, mono or stereo: read into memory as 44100 Hz values
// (22050 Hz files are doubled by linear interpolation, stereo may be mixed down to mono), and written as plain
// 44-byte-header files at 44100 Hz. A refused file shows one message followed by its path and keeps nothing.
#pragma once

#include <cstdint>
#include <vector>

struct EngineWave;

// 16-bit values; a stereo buffer interleaves left and right.
struct WaveBuffer {
    uint8_t stereo = 0;
    uint32_t count = 0;  // 16-bit values, both channels counted
    std::vector<int16_t> samples;

    void Free(bool clear);  // frees the samples; with clear the stereo flag goes too
};

// maxValues bounds the result (after doubling). False with no samples on failure; an empty data chunk fails
// without a message.
bool ReadWaveFile(const char* path, bool mixToMono, uint32_t maxValues, bool looped, WaveBuffer& out);
// values per channel, channels 1 or 2; "Could not create file :" on failure.
bool WriteWaveFile(const char* path, uint32_t valuesPerChannel, int channels, const int16_t* samples);

// Engine waves: mono floats in 16-bit units. A failed load keeps the previous samples.
bool LoadFloatWave(const char* path, uint32_t maxSamples, bool looped, EngineWave& wave);
bool SaveFloatWave(const char* path, const EngineWave& wave);
