// Wave files: files written by sox read as sox decodes them, every malformed file is refused with its message
// and leaves nothing, and files we write read back in sox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound_fixture.h"
#include "support/temp_dir.h"
#include "vehicle/engine.h"

namespace {

// Has sox decode the file to headerless signed 16-bit little-endian values on its standard output,
// the reference the reader is compared with. Sox's own errors are thrown away, so a file it cannot
// read gives an empty vector. The copy takes the bytes as they are, so the host must be
// little-endian too.
std::vector<int16_t> SoxRaw(const std::string& path) {
    const std::string raw = RunCommand("sox '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Low byte first, the order RIFF files use. Bits above the low 16 are dropped, which lets Put32
// pass its upper half simply shifted down.
void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The defaults describe a valid file: mono 16-bit PCM at 44100 Hz with eight values. The two
// deltas change only the size written in a header, never the bytes that follow, so a test can make
// a header disagree with its file.
struct WaveSpec {
    uint16_t tag = 1, channels = 1, align = 2, bits = 16;
    uint32_t rate = 44100, formatSize = 16;
    std::string extraChunk;  // placed between the format and data chunks
    uint32_t values = 8;
    int64_t riffSizeDelta = 0;
    int64_t dataSizeDelta = 0;
};

// The body is built first because the RIFF size counts everything after the size field itself.
// With the defaults the body is 52 bytes (36 of headers and 16 of data) and the whole file 60.
std::string MakeWave(const WaveSpec& w) {
    std::string body = "WAVEfmt ";
    Put32(body, w.formatSize);
    Put16(body, w.tag);
    Put16(body, w.channels);
    Put32(body, w.rate);
    Put32(body, w.rate * w.align);
    Put16(body, w.align);
    Put16(body, w.bits);
    // A formatSize below 16 changes only the number in the header: the 16 bytes of fields above
    // are written all the same.
    if (w.formatSize > 16) body.append(w.formatSize - 16, '\0');
    body += w.extraChunk;
    body += "data";
    // values counts single 16-bit values over all channels, so the size in bytes is twice that.
    // The 64-bit sum lets a delta be negative.
    Put32(body, uint32_t(int64_t(w.values) * 2 + w.dataSizeDelta));
    // A ramp of -3000, -2000 and so on up to 4000 for eight values. The subtraction wraps in
    // unsigned arithmetic and the int16_t cast brings the negative values back.
    for (uint32_t i = 0; i < w.values; ++i) Put16(body, uint16_t(int16_t(i * 1000 - 3000)));
    std::string file = "RIFF";
    Put32(file, uint32_t(int64_t(body.size()) + w.riffSizeDelta));
    return file + body;
}

class WaveFileTest : public SoundTest {
protected:
    TempDir dir;
};

TEST_F(WaveFileTest, FilesWrittenBySoxReadAsSoxDecodesThem) {
    const std::string mono = dir.File("mono.wav"), stereo = dir.File("stereo.wav"), half = dir.File("half.wav");
    RunCommand("sox -n -r 44100 -c 1 -b 16 '" + mono + "' synth 0.05 sine 440 gain -3");
    RunCommand("sox -n -r 44100 -c 2 -b 16 '" + stereo + "' synth 0.05 sine 440 sine 660 gain -3");
    RunCommand("sox -n -r 22050 -c 1 -b 16 '" + half + "' synth 0.05 sine 300 gain -3");

    WaveBuffer w;
    const std::vector<int16_t> monoRaw = SoxRaw(mono);
    // Without a working sox the vector would be empty. 0.05 s at 44100 Hz is 2205 samples, so 2000
    // leaves a little room.
    ASSERT_GT(monoRaw.size(), 2000u);
    ASSERT_TRUE(ReadWaveFile(mono.c_str(), false, MaxBuiltInWaveValues, false, w));
    EXPECT_EQ(w.stereo, 0);
    EXPECT_EQ(w.samples, monoRaw);

    const std::vector<int16_t> stereoRaw = SoxRaw(stereo);
    ASSERT_TRUE(ReadWaveFile(stereo.c_str(), false, MaxBuiltInWaveValues, false, w));
    EXPECT_EQ(w.stereo, 1);
    EXPECT_EQ(w.samples, stereoRaw);
    // With the second argument true the two channels are mixed into one, so the count is half the
    // number of decoded values.
    ASSERT_TRUE(ReadWaveFile(stereo.c_str(), true, MaxBuiltInWaveValues, false, w));
    ASSERT_EQ(w.count, stereoRaw.size() / 2);
    for (size_t i = 0; i < w.count; ++i) {
        const int sum = stereoRaw[i * 2] + stereoRaw[i * 2 + 1];
        // Integer division rounds toward zero, so negative sums take another route: -3 gives -((3
        // + 1) / 2) = -2, and -4 gives -2 as well.
        ASSERT_EQ(w.samples[i], int16_t(sum >= 0 ? sum / 2 : -((-sum + 1) / 2))) << i;  // rounds down
    }

    // A 22050 Hz file: every sox sample, each followed by the mean of it and the next (looped: the first).
    const std::vector<int16_t> halfRaw = SoxRaw(half);
    for (bool looped : {false, true}) {
        ASSERT_TRUE(ReadWaveFile(half.c_str(), false, MaxBuiltInWaveValues, looped, w));
        // n samples have n - 1 gaps between them, hence 2n - 1 values. A looped wave also fills
        // the gap from the last sample back to the first, which makes 2n.
        ASSERT_EQ(w.count, halfRaw.size() * 2 - (looped ? 0 : 1));
        for (size_t i = 0; i < halfRaw.size(); ++i) EXPECT_EQ(w.samples[i * 2], halfRaw[i]);
        const size_t last = halfRaw.size() - 1;
        if (looped) {
            EXPECT_EQ(w.samples[last * 2 + 1], int16_t((halfRaw[last] + halfRaw[0]) >> 1));
        }
    }
    // Successful loads must not report anything.
    EXPECT_TRUE(gSoundMessages.empty());
}

TEST_F(WaveFileTest, MalformedFilesAreRefusedWithTheirMessageAndKeepNothing) {
    WaveSpec base;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Each case starts from a fresh copy of the valid spec, so a refusal can be put down to the
    // one change made to it.
    auto with = [&](auto change) {
        WaveSpec w = base;
        change(w);
        return MakeWave(w);
    };
    const std::string good = MakeWave(base);
    std::string badId = good;
    // Byte 8 is the first letter of WAVE, after the RIFF id and its four-byte size.
    badId[8] = 'X';
    // 43 bytes is one short of the 44 that the headers take. The three-channel case also sets
    // align to 6 so that the two fields still agree. In the oversize case the RIFF size stays
    // right and only the data chunk claims 100 bytes too many; the LIST chunk claims 0x7FFFFFFF
    // bytes. 5000 values exceed the limit of 4096 passed below.
    const Case cases[] = {
        {"short", good.substr(0, 43), "File is too short :"},
        {"id", badId, "File failed header check :"},
        {"riffsize", with([](WaveSpec& w) { w.riffSizeDelta = -1; }), "File is corrupted :"},
        {"truncated", good.substr(0, good.size() - 4), "File is corrupted :"},
        {"float", with([](WaveSpec& w) { w.tag = 3; }), "Wave does not appear to be PCM :"},
        {"fmtsize", with([](WaveSpec& w) { w.formatSize = 14; }), "Wave does not appear to be PCM :"},
        {"channels", with([](WaveSpec& w) { w.channels = 3; w.align = 6; }), "Wave is neither mono nor stereo :"},
        {"rate", with([](WaveSpec& w) { w.rate = 48000; }), "Sample rate is not supported :"},
        {"bits", with([](WaveSpec& w) { w.bits = 8; }), "Wave is not 16-bit :"},
        {"align", with([](WaveSpec& w) { w.align = 4; }), "File is corrupted :"},
        {"oversize data", with([](WaveSpec& w) { w.dataSizeDelta = 100; }),
         "Error reading file :"},
        {"chunk past end", with([](WaveSpec& w) { w.extraChunk = std::string("LIST\xff\xff\xff\x7f", 8); }),
         "Error reading file :"},
        {"too long", with([](WaveSpec& w) { w.values = 5000; }), "Wave is too long :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(std::string(c.name) + ".wav", c.bytes);
        gSoundMessages.clear();
        WaveBuffer w;
        // The buffer starts filled, so a reader that refused the file but left old samples behind
        // would fail here.
        w.samples = {1, 2, 3};
        w.count = 3;
        EXPECT_FALSE(ReadWaveFile(path.c_str(), false, 4096, false, w));
        EXPECT_TRUE(w.samples.empty());
        EXPECT_EQ(w.count, 0u);
        // Exactly one message for each refusal; the assertion also guards the index on the next
        // line.
        ASSERT_EQ(gSoundMessages.size(), 1u);
        EXPECT_EQ(gSoundMessages[0], std::string(c.message) + " " + path);
    }
    gSoundMessages.clear();
    WaveBuffer w;
    const std::string missing = dir.File("none.wav");
    EXPECT_FALSE(ReadWaveFile(missing.c_str(), false, 4096, false, w));
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], "Could not open file : " + missing);
}

TEST_F(WaveFileTest, OtherChunksAreSkippedAndAnEmptyDataChunkFailsQuietly) {
    WaveSpec w;
    // The chunk holds three bytes, abc, and one pad byte that its size does not count. A reader
    // that forgot the pad would look for the next chunk id one byte early. The explicit lengths
    // keep the zero bytes in the strings.
    w.extraChunk = std::string("LIST", 4) + std::string("\x03\0\0\0abc\0", 8);  // odd size, padded
    WaveBuffer out;
    ASSERT_TRUE(ReadWaveFile(dir.Write("list.wav", MakeWave(w)).c_str(), false, 4096, false, out));
    EXPECT_EQ(out.count, 8u);
    // The first value of the ramp, which shows that reading began exactly at the data.
    EXPECT_EQ(out.samples[0], -3000);
    w = WaveSpec();
    w.values = 0;
    EXPECT_FALSE(ReadWaveFile(dir.Write("empty.wav", MakeWave(w)).c_str(), false, 4096, false, out));
    EXPECT_TRUE(gSoundMessages.empty());
}

TEST_F(WaveFileTest, WrittenFilesReadBackInSox) {
    std::vector<int16_t> stereo;
    for (int i = 0; i < 500; ++i) {
        // The channels run in opposite directions, -15000 up to 14940 and 0 down to -24950, so
        // swapped channels would show.
        stereo.push_back(int16_t(i * 60 - 15000));
        stereo.push_back(int16_t(-i * 50));
    }
    const std::string path = dir.File("out.wav");
    // 500 counts frames; the vector holds 1000 values.
    ASSERT_TRUE(WriteWaveFile(path.c_str(), 500, 2, stereo.data()));
    EXPECT_EQ(RunCommand("soxi -r '" + path + "'"), "44100\n");
    EXPECT_EQ(RunCommand("soxi -c '" + path + "'"), "2\n");
    EXPECT_EQ(SoxRaw(path), stereo);

    EngineWave wave;
    // Each value tests one rule of the conversion to 16 bits: 0.4 and -1.6 round to the nearest
    // integer, 0 and -2, and 40000 is held at 32767.
    wave.samples = {0.4f, -1.6f, 30000.2f, 40000.0f};
    ASSERT_TRUE(SaveFloatWave(path.c_str(), wave));
    EXPECT_EQ(SoxRaw(path), (std::vector<int16_t>{0, -2, 30000, 32767}));
    // A failed load keeps the samples the wave had.
    EXPECT_FALSE(LoadFloatWave(dir.File("missing.wav").c_str(), 4096, false, wave));
    EXPECT_EQ(wave.samples.size(), 4u);
    ASSERT_TRUE(LoadFloatWave(path.c_str(), 4096, false, wave));
    // The file stores whole numbers, so 30000.2 comes back as 30000, on the same scale as before.
    EXPECT_EQ(wave.samples[2], 30000.0f);
}

}  // namespace
