// Reading and writing wave files; every length from the file is checked against the file before use.
#include "sound/wave_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/system/files.h"
#include "sound/sound_text_services.h"
#include "vehicle/engine.h"

namespace {

// Turns wave files into 16-bit values in memory and back. On a read, ReadFormat takes the fixed
// header, FindDataChunk leaves the reader at the sample bytes, the result length is worked out,
// and then the values are mixed, doubled by DoubleRate when needed and handed over as the last
// act. The order matters, because each reading step starts where the one before left the reader's
// offset. The float versions wrap the same two functions for engine waves.
constexpr uint32_t HeaderBytes = 36;
// The 36 header bytes plus the 8 that open a data chunk, so a file with an empty data chunk still
// passes this check.
constexpr uint64_t ShortestFile = 44;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened before its shift, which keeps the top one out of a sign bit.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Copies exactly four characters and leaves out the terminating zero, so a tag must have at least
// four.
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The open file and what has been consumed of it.
struct WaveReader {
    FILE* file = nullptr;
    uint64_t length = 0;
    // Stays at or below length. Read and Skip compare with length - offset, which therefore cannot
    // wrap, whereas offset + bytes might.
    uint64_t offset = 0;

    ~WaveReader() {
        if (file) std::fclose(file);
    }
    bool Read(void* to, uint64_t bytes) {
        if (bytes > length - offset) return false;
        // A read of nothing succeeds without calling fread, which returns 0 for a zero size and
        // would look like a failure.
        if (bytes && std::fread(to, size_t(bytes), 1, file) != 1) return false;
        offset += bytes;
        return true;
    }
    bool Skip(uint64_t bytes) {
        if (bytes > length - offset) return false;
        if (std::fseek(file, long(offset + bytes), SEEK_SET) != 0) return false;
        offset += bytes;
        return true;
    }
};

struct WaveFormat {
    int channels = 0;
    bool doubling = false;
};

// Steps 2 to 6: the fixed header and the format chunk. Returns the failure text, or null.
const char* ReadFormat(WaveReader& r, WaveFormat& format) {
    if (r.length < ShortestFile) return "File is too short :";
    uint8_t h[HeaderBytes];
    if (!r.Read(h, HeaderBytes)) return "Error reading file :";
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0)
        return "File failed header check :";
    // The RIFF size leaves out its own 8-byte chunk head: a 44-byte file must store 36 here.
    if (uint64_t(U32(h + 4)) + 8 != r.length) return "File is corrupted :";
    const uint32_t formatSize = U32(h + 16);
    // The lower bound on the size also protects the skip at the end, where formatSize - 16 would
    // wrap around for a smaller one.
    if (U16(h + 20) != 1 || formatSize < 16) return "Wave does not appear to be PCM :";
    format.channels = U16(h + 22);
    if (format.channels != 1 && format.channels != 2) return "Wave is neither mono nor stereo :";
    const uint32_t rate = U32(h + 24);
    if (rate != 44100 && rate != 22050) return "Sample rate is not supported :";
    format.doubling = rate == 22050;
    if (U16(h + 34) != 16) return "Wave is not 16-bit :";
    if (U16(h + 32) != format.channels * 2) return "File is corrupted :";
    // A longer format chunk carries extra bytes that are passed over: a size of 18 skips 2.
    if (!r.Skip(formatSize - 16)) return "Error reading file :";
    return nullptr;
}

// Step 7: the size of the data chunk, the reader left at its first byte.
bool FindDataChunk(WaveReader& r, uint32_t& dataBytes) {
    for (;;) {
        uint8_t chunk[8];
        // Each pass uses up at least 8 bytes, so a file without a data chunk runs out here and
        // ends the loop.
        if (!r.Read(chunk, 8)) return false;
        const uint32_t size = U32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            dataBytes = size;
            return true;
        }
        // Chunks are padded to an even length.
        if (!r.Skip(uint64_t(size) + (size & 1))) return false;
    }
}

// Step 10: each value (or frame) followed by the average of it and the next; the last one's partner is the first
// for a looped wave, nothing otherwise.
void DoubleRate(const std::vector<int16_t>& in, int channels, bool looped, std::vector<int16_t>& out) {
    // For mono 10, 20, 40 the result is 10, 15, 20, 30, 40, and a looped wave gets a closing 25,
    // the average of 40 and 10.
    const size_t frames = in.size() / size_t(channels);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) out.push_back(in[i * size_t(channels) + size_t(c)]);
        const bool last = i + 1 == frames;
        if (last && !looped) break;
        const size_t next = last ? 0 : i + 1;
        for (int c = 0; c < channels; ++c) {
            int a = in[i * size_t(channels) + size_t(c)], b = in[next * size_t(channels) + size_t(c)];
            // The sum is formed in int, so two loud values cannot overflow; the shift rounds down,
            // making -1 and -2 into -2.
            out.push_back(int16_t((a + b) >> 1));
        }
    }
}

bool Fail(const char* english, const char* path) {
    SoundMessageWithDetail(english, path);
    return false;
}

}  // namespace

void WaveBuffer::Free(bool clear) {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<int16_t>().swap(samples);
    count = 0;
    if (clear) stereo = 0;
}

bool ReadWaveFile(const char* path, bool mixToMono, uint32_t maxValues, bool looped, WaveBuffer& out) {
    // Emptied before the file is opened, so no failure below can leave the previous wave in place.
    out.Free(true);
    WaveReader r;
    r.file = platform::OpenForRead(path);
    if (!r.file || !platform::GetFileSize(platform::ResolvePath(path), r.length))
        return Fail("Could not open file :", path);
    WaveFormat format;
    if (const char* failure = ReadFormat(r, format)) return Fail(failure, path);
    uint32_t dataBytes = 0;
    if (!FindDataChunk(r, dataBytes)) return Fail("Error reading file :", path);

    // Step 8 in 64 bits: the result length is bounded by the maximum and the file before anything is allocated.
    const bool stereoIn = format.channels == 2;
    const bool mixing = stereoIn && mixToMono;
    // Counts whole 16-bit values; an odd last byte is dropped.
    const int64_t f = dataBytes / 2;
    const int outChannels = stereoIn && !mixing ? 2 : 1;
    const int64_t n = mixing ? f / 2 : f;
    // For 1000 values at 22050 Hz, mono gives 1999, or 2000 when looped; stereo is 500 frames and
    // gives 1998 or 2000. This must agree with what DoubleRate produces.
    int64_t g = n;
    if (format.doubling) {
        if (outChannels == 1)
            g = looped ? 2 * n : 2 * n - 1;
        else
            g = looped ? 4 * (n / 2) : 4 * (n / 2) - 2;
    }
    if (g > int64_t(maxValues)) return Fail("Wave is too long :", path);
    // An empty data chunk gives 0, or a negative length when an unlooped wave is to be doubled,
    // hence the test for both.
    if (g <= 0) return false;
    std::vector<uint8_t> raw;
    if (uint64_t(f) * 2 > r.length - r.offset) return Fail("Error reading file :", path);
    raw.resize(size_t(f) * 2);
    if (!r.Read(raw.data(), raw.size())) return Fail("Error reading file :", path);

    std::vector<int16_t> values(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        if (mixing) {
            int left = int16_t(U16(&raw[size_t(i) * 4])), right = int16_t(U16(&raw[size_t(i) * 4 + 2]));
            values[size_t(i)] = int16_t((left + right) >> 1);
        } else {
            values[size_t(i)] = int16_t(U16(&raw[size_t(i) * 2]));
        }
    }
    if (format.doubling) {
        // Drops a left value without its right partner, as DoubleRate works in whole frames.
        if (outChannels == 2) values.resize(size_t(n / 2) * 2);
        std::vector<int16_t> doubled;
        doubled.reserve(size_t(g));
        DoubleRate(values, outChannels, looped, doubled);
        values.swap(doubled);
    }
    out.stereo = outChannels == 2;
    out.count = uint32_t(values.size());
    out.samples = std::move(values);
    return true;
}

bool WriteWaveFile(const char* path, uint32_t valuesPerChannel, int channels, const int16_t* samples) {
    const uint32_t dataBytes = valuesPerChannel * uint32_t(channels) * 2;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    PutTag(bytes, "RIFF");
    // The file length less the 8 bytes of the RIFF chunk head, the same rule ReadFormat checks.
    Put32(bytes, dataBytes + 36);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, uint32_t(channels));
    Put32(bytes, 44100);
    Put32(bytes, 88200 * uint32_t(channels));
    Put16(bytes, uint32_t(channels) * 2);
    Put16(bytes, 16);
    PutTag(bytes, "data");
    Put32(bytes, dataBytes);
    for (uint32_t i = 0; i < valuesPerChannel * uint32_t(channels); ++i) Put16(bytes, uint16_t(samples[i]));
    FILE* file = std::fopen(path, "wb");
    if (!file) return Fail("Could not create file :", path);
    const bool written = std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    // Closing flushes what is still buffered, so a full disk may only show here. The file is
    // closed even when the write failed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return Fail("Could not create file :", path);
    return true;
}

bool LoadFloatWave(const char* path, uint32_t maxSamples, bool looped, EngineWave& wave) {
    // Read into a local buffer because ReadWaveFile empties its target first; the engine wave is
    // only touched after success.
    WaveBuffer read;
    if (!ReadWaveFile(path, true, maxSamples, looped, read)) return false;
    wave.samples.assign(read.samples.begin(), read.samples.end());
    return true;
}

bool SaveFloatWave(const char* path, const EngineWave& wave) {
    std::vector<int16_t> values(wave.samples.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Rounded first, then held to the 16-bit range, so 40000 is stored as 32767 instead of
        // wrapping to a negative value.
        float v = std::nearbyint(wave.samples[i]);
        values[i] = int16_t(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
    }
    return WriteWaveFile(path, uint32_t(values.size()), 1, values.data());
}
