// The playlist: weighted draws without repeats, the history, channel limits and the radio.rad versions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/main_loop.h"
#include "sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// The tracks whose opening failed, in the order they were drawn.
std::vector<std::string> FailedTracks() {
    std::vector<std::string> names;
    // A search limited to position 0 matches only at the start of the message. The prefix is nine
    // characters long, so the rest is the track's name.
    for (const std::string& m : gSoundMessages)
        if (m.rfind("Failed : ", 0) == 0) names.push_back(m.substr(9));
    return names;
}

class RadioTest : public SoundTest {
protected:
    void SetUp() override {
        // The base reset clears the radio lists and the configuration, so everything below must
        // follow it. Weights are left for each test to set.
        SoundTest::SetUp();
        std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "%s", dir.Path().c_str());
        AllocateMusicWindow();
        InitSound();
        gConfig.musicSetup = 1;
        gRadio.channelCount = 3;
        for (int c = 0; c < 3; ++c) std::snprintf(gRadio.channels[c], RadioNameBytes, "channel %d", c);
        gRadio.trackCount = 3;
        const char* names[3] = {"alpha", "beta", "gamma"};
        for (int t = 0; t < 3; ++t) {
            std::snprintf(gRadio.tracks[t].name, RadioTrackNameBytes, "%s", names[t]);
            // Not Ogg: every open fails, so each tick draws afresh and reports the draw.
            dir.Write(std::string(names[t]) + ".ogg", "x");
        }
    }
    TempDir dir;
};

TEST_F(RadioTest, TracksAreDrawnByWeightAndZeroWeightsNeverPlay) {
    gRadio.tracks[0].weights[0] = 1;
    gRadio.tracks[1].weights[0] = 2;
    gRadio.tracks[2].weights[0] = 0;
    // A fixed seed makes the 300 ticks draw the same sequence on every run.
    gGeneralRandom.value = 7;
    std::map<std::string, int> failed;
    for (int tick = 0; tick < 300; ++tick) {
        // Emptied for each tick, so that the draws read back below belong to this one alone.
        gSoundMessages.clear();
        gConfig.musicChannel = 3;
        RadioTick(false);
        const std::vector<std::string> drawn = FailedTracks();
        ASSERT_EQ(drawn.size(), 2u) << "each drawable track is tried once";
        // Only the first draw tells about the weights; the second is simply the track that was
        // left.
        ++failed[drawn[0]];
    }
    // Looked up with count, since indexing the map would insert the name.
    EXPECT_EQ(failed.count("gamma"), 0u);
    // With weights 1 and 2 alpha should come first in about 100 of the 300 ticks and beta in about
    // 200, so 50 is a loose bound.
    EXPECT_GT(failed["alpha"], 50);
    EXPECT_GT(failed["beta"], failed["alpha"]) << "twice the weight is drawn first more often";
}

TEST_F(RadioTest, PlayedTracksWaitUntilEveryOtherHasPlayed) {
    gRadio.tracks[0].weights[0] = 1;
    gRadio.tracks[1].weights[0] = 1;
    // Alpha, track 0, counts as already played; gamma has no weight.
    gRadio.history[0] = 0;
    gRadio.historyCount = 1;
    gGeneralRandom.value = 3;
    gSoundMessages.clear();
    RadioTick(false);
    // Only beta is drawable; when it fails nothing is left and the channel is switched off.
    EXPECT_EQ(FailedTracks(), std::vector<std::string>{"beta"});
    EXPECT_EQ(gConfig.musicChannel, -1);

    // With every track in the history the oldest entry is dropped and becomes drawable.
    gRadio.history[1] = 1;
    // Alpha and beta are now both in the history, alpha as the older entry, and gamma still cannot
    // be drawn.
    gRadio.historyCount = 2;
    gSoundMessages.clear();
    RadioTick(false);
    EXPECT_EQ(FailedTracks(), std::vector<std::string>{"alpha"});
    // Only beta remains: alpha left the history and its failed opening did not put it back.
    EXPECT_EQ(gRadio.historyCount, 1);
}

TEST_F(RadioTest, ASessionChannelAboveTheCountIsLowered) {
    gRadio.mode = 1;
    gConfig.musicGame = 1;
    gRadio.session.gameType = [] { return 2; };
    // Far above the three channels, so it has to come down to the last index, 2.
    gConfig.musicChannel = 7;
    RadioTick(false);
    EXPECT_EQ(gConfig.musicChannel, -1) << "channel 2 has no tracks, so nothing plays after lowering";
    // Beta has weight in channel 2 alone, so drawing it proves that 7 was lowered to exactly 2.
    gRadio.tracks[1].weights[2] = 1;
    gConfig.musicChannel = 7;
    gSoundMessages.clear();
    RadioTick(false);
    EXPECT_EQ(FailedTracks(), std::vector<std::string>{"beta"});
    EXPECT_EQ(gConfig.musicChannel, -1);
}

TEST_F(RadioTest, OldListsReadShortNamesAndSaveTheCurrentVersion) {
    const std::string path = dir.File("radio.rad");
    {
        BinaryStream s;
        // The layout written here for version 231 is a channel count, 32-byte channel names, a
        // track count, then for each track a 24-byte name and eight weight bytes.
        ASSERT_TRUE(s.Create(nullptr, path.c_str(), "VQRDIO", 231));
        s.WriteInt(1);
        s.WriteFixedString("Old", 32);
        s.WriteInt(2);
        s.WriteFixedString("first", 24);
        const uint8_t w1[8] = {3, 0, 0, 0, 0, 0, 0, 0}, w2[8] = {0, 1, 0, 0, 0, 0, 0, 0};
        s.WriteBytes(w1, 8);
        s.WriteFixedString("second", 24);
        s.WriteBytes(w2, 8);
        ASSERT_TRUE(s.Close());
    }
    ASSERT_TRUE(LoadRadioList());
    ASSERT_EQ(gRadio.trackCount, 2);
    EXPECT_STREQ(gRadio.tracks[1].name, "second");
    EXPECT_EQ(gRadio.tracks[0].weights[0], 3);
    EXPECT_EQ(gRadio.tracks[1].weights[1], 1);
    ASSERT_TRUE(SaveRadioList());
    BinaryStream s;
    int version = 0;
    // Open returns null on success and reports the version it found in the file.
    ASSERT_EQ(s.Open(path.c_str(), "VQRDIO", version, 246), nullptr);
    EXPECT_EQ(version, 246);
    // Cleared first, so the name checked below can only come from the saved file.
    ResetRadio();
    ASSERT_TRUE(LoadRadioList());
    EXPECT_STREQ(gRadio.tracks[1].name, "second");

    // Counts beyond the limits refuse the file and keep the lists.
    {
        BinaryStream w;
        ASSERT_TRUE(w.Create(nullptr, path.c_str(), "VQRDIO", 246));
        // Nine channels are more than the eight weights stored with a track. The refusal must come
        // before the lists are touched, as the track count below shows.
        w.WriteInt(9);
        ASSERT_TRUE(w.Close());
    }
    EXPECT_FALSE(LoadRadioList());
    EXPECT_EQ(gRadio.trackCount, 2);
}

}  // namespace
