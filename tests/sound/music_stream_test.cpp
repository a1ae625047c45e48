// The music stream plays files encoded by oggenc as libvorbisfile decodes them, refuses what is not Ogg Vorbis
// with its messages, and the playlist plays its track again when it ends.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound_fixture.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"

namespace {

// The oracle: libvorbisfile's decode, scaled as the stream scales (volume factor 1 at setting 20).
std::vector<int16_t> DecodeWithVorbisfile(const std::string& path) {
    // An open that fails returns an empty vector. Callers must check the size before comparing, or
    // the comparison would have nothing to stand on.
    std::vector<int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    const float volume = VolumeFactor(20);
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        // The call gives at most 1024 frames, 0 at the end and a negative number on an error. Both
        // of the latter end the loop, so a damaged file yields a short oracle rather than a hang.
        long n = ov_read_float(&vf, &pcm, 1024, &section);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) {
                // The decoder hands one array per channel, here woven into left, right order; the
                // loop needs a stereo file. Rounding comes before the clamp, so 1.2 becomes about
                // 39320 and is then held at 32767.
                float v = std::nearbyint(volume * 32767.0f * pcm[c][i]);
                out.push_back(int16_t(std::clamp(v, -32767.0f, 32767.0f)));
            }
    }
    ov_clear(&vf);
    return out;
}

class MusicStreamTest : public SoundTest {
protected:
    void SetUp() override {
        // The base reset must come first: it frees the music window and points musicDir at
        // data/ogg, so doing it later would undo the next two steps.
        SoundTest::SetUp();
        std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "%s", dir.Path().c_str());
        AllocateMusicWindow();
        InitSound();
        ASSERT_EQ(gSoundSystem.state, 1);
    }
    // Encodes seconds of a stereo signal with oggenc; returns the file's path.
    std::string Encode(const std::string& name, const std::string& synth, double seconds, int quality = 6) {
        const std::string wav = dir.File(name + ".wav"), ogg = dir.File(name + ".ogg");
        // The two tones of a synth such as "sine 440 sine 550" go to the left and right channels,
        // so swapped channels would show in the comparison.
        RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) + " " + synth);
        RunCommand("oggenc -Q -q " + std::to_string(quality) + " -o '" + ogg + "' '" + wav + "'");
        return ogg;
    }
    // Plays frames in steps as the frame loop would, refilling after each; returns what was heard.
    std::vector<int16_t> Play(int frames, bool tickRadio) {
        // Rounded up to whole steps of 1024 because each Advance writes a full step: 40000 frames
        // need 40 steps, thus 40960 frames or 81920 samples.
        std::vector<int16_t> heard(size_t((frames + 1023) / 1024 * 1024) * 2);
        for (int done = 0; done < frames; done += 1024) {
            gSoundSystem.device->Advance(1024, &heard[size_t(done) * 2]);
            if (tickRadio) UpdateRadio(false);
            if (gMusic.playing) RefillMusicBuffer();
            // Without the radio tick the data refill is driven from here, after the buffer refill
            // and only while a file is open.
            if (!tickRadio && gMusic.file) RefillMusicData();
        }
        return heard;
    }
    TempDir dir;
};

// Where the decoded stream starts in what was heard: the first lap of the ring is silence.
void ExpectHeardMatches(const std::vector<int16_t>& heard, const std::vector<int16_t>& oracle, size_t frames) {
    const size_t start = size_t(MusicBufferFrames) * 2;
    // These size checks guard the indexing below. A failed one leaves only this helper, not the
    // test that called it.
    ASSERT_GE(heard.size(), start + frames * 2);
    ASSERT_GE(oracle.size(), frames * 2);
    int worst = 0;
    for (size_t i = 0; i < frames * 2; ++i) worst = std::max(worst, std::abs(heard[start + i] - oracle[i]));
    // One step of the 16-bit scale is allowed, as two float decodes may round a sample to
    // neighbouring integers.
    EXPECT_LE(worst, 1);
}

TEST_F(MusicStreamTest, PlaysAnOggencFileAsVorbisfileDecodesIt) {
    const std::string path = Encode("tune", "sine 440 sine 550", 1.0);
    const std::vector<int16_t> oracle = DecodeWithVorbisfile(path);
    // One second of stereo is about 88200 samples, so the 40000 frames compared below end before
    // the file does.
    ASSERT_GT(oracle.size(), 80000u);
    OpenMusicStream("tune");
    ASSERT_TRUE(MusicFileOpen());
    EXPECT_EQ(gSoundSystem.state, 2);
    const std::vector<int16_t> heard = Play(MusicBufferFrames + 40000, false);
    ExpectHeardMatches(heard, oracle, 40000);
}

TEST_F(MusicStreamTest, ALongFileSlidesTheWindowWithoutAGap) {
    // White noise at the highest quality hardly compresses, which makes the file large for its six
    // seconds.
    const std::string path = Encode("noise", "whitenoise gain -6", 6.0, 10);
    uint64_t size = 0;
    ASSERT_TRUE(platform::GetFileSize(path, size));
    ASSERT_GT(size, 2 * MusicWindowBytes) << "the file must make the window slide twice";
    const std::vector<int16_t> oracle = DecodeWithVorbisfile(path);
    OpenMusicStream("noise");
    ASSERT_TRUE(MusicFileOpen());
    // 200000 frames are about 4.5 of the 6 seconds, so the end of the track stays out of the
    // comparison.
    const std::vector<int16_t> heard = Play(MusicBufferFrames + 200000, false);
    ExpectHeardMatches(heard, oracle, 200000);
    EXPECT_GT(gMusic.bytesRead, uint64_t(2 * MusicWindowBytes));
}

TEST_F(MusicStreamTest, FilesThatAreNotOggVorbisAreRefusedWithTheirMessages) {
    const std::string text = dir.Write("text.ogg", std::string(5000, 'x'));
    dir.Write("short.ogg", "not ogg at all");
    // A genuine WAV under an .ogg name shows that the content decides, not the extension.
    const std::string wav = dir.File("tone.wav");
    RunCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.5 sine 300");
    RunCommand("cp '" + wav + "' '" + dir.File("wave.ogg") + "'");
    const std::string real = Encode("real", "sine 300", 1.0);
    std::string bytes;
    {
        FILE* f = std::fopen(real.c_str(), "rb");
        char b[6000];
        size_t n = std::fread(b, 1, sizeof b, f);
        std::fclose(f);
        bytes.assign(b, n);
    }
    // Cut inside the headers: the comment and setup packets never complete.
    dir.Write("cut.ogg", bytes.substr(0, 400));
    const struct {
        const char* name;
        const char* first;
    } cases[] = {{"text", "OGG: Input does not appear to be an Ogg bitstream"},
                 {"short", "OGG: Run out of data"},
                 {"wave", "OGG: Input does not appear to be an Ogg bitstream"},
                 {"cut", "OGG: End of file before finding all Vorbis headers"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gSoundMessages.clear();
        OpenMusicStream(c.name);
        EXPECT_FALSE(MusicFileOpen());
        // Checked with ASSERT because the next two lines index the list.
        ASSERT_EQ(gSoundMessages.size(), 2u);
        EXPECT_EQ(gSoundMessages[0], c.first);
        EXPECT_EQ(gSoundMessages[1], "Error initialising : " + dir.File(std::string(c.name) + ".ogg"));
        EXPECT_FALSE(gMusic.playing);
    }
    gSoundMessages.clear();
    // A file that cannot be opened gives one message with the bare track name, while a refused one
    // gives two and its full path.
    OpenMusicStream("absent");
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], "Could not open file : absent");
}

TEST_F(MusicStreamTest, ThePlaylistPlaysItsOnlyTrackAgainWhenItEnds) {
    Encode("loop", "sine 500", 0.5);
    gRadio.channelCount = 1;
    std::snprintf(gRadio.channels[0], RadioNameBytes, "menus");
    gRadio.trackCount = 2;
    std::snprintf(gRadio.tracks[0].name, RadioTrackNameBytes, "loop");
    gRadio.tracks[0].weights[0] = 1;
    std::snprintf(gRadio.tracks[1].name, RadioTrackNameBytes, "missing");
    // The track without a file has five times the weight, so the draw often meets it first and has
    // to move on to the one that exists.
    gRadio.tracks[1].weights[0] = 5;
    gConfig.musicSetup = 1;
    int opens = 0;
    uint64_t handed = 0;
    // 400 steps of 1024 frames are about 9.3 seconds, many times the half-second track.
    for (int frame = 0; frame < 400; ++frame) {
        gSoundSystem.device->Advance(1024, nullptr);
        UpdateRadio(false);
        if (gMusic.playing) RefillMusicBuffer();
        // A reopened file starts handing its bytes to the decoder from the beginning again.
        if (MusicFileOpen() && gMusic.bytesHanded < handed) {
            ++opens;
            EXPECT_EQ(gMusic.currentTrack, 0);
        }
        // Kept from step to step so that a drop in the count reveals a restart. The first opening
        // starts from 0 and is not counted, so three opens mean at least four plays.
        handed = gMusic.bytesHanded;
    }
    EXPECT_GE(opens, 3);
}

}  // namespace
