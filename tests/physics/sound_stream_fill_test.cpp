/*
 * Drives FillSoundStream through a fake device and checks where it writes, how many blocks it
 * mixes and at what volume. The first call on a stopped stream starts it and sets the write
 * position without mixing; later calls compare that position with a target worked out from the
 * play cursor. The position lives in gSoundStream, outside the fixture, so what one call leaves
 * there shapes the next. Positions count frames of 4 bytes, and a block is 441 frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rigid_fixtures.h"

namespace {

// A stream buffer whose play cursor the test sets; records what the fill asks of it.
class FakeStream : public SoundStreamDevice {
public:
    bool IsRunning() const override { return true; }
    float SpeedFactor() const override { return speed; }
    bool IsPaused() const override { return paused; }
    float LatencySeconds() const override { return 0.05f; }  // 2205 frames
    bool IsStreaming() const override { return streaming; }
    float VoicesSpeedFactor() const override { return voices; }
    void RebuildVoices(float factor) override { voices = factor; }
    void StartStream() override { streaming = true; }
    // The test sets play in frames, but the device reports bytes, 4 to a frame.
    int GetCurrentPosition(uint32_t& bytes) override {
        bytes = play * 4;
        return positionError;
    }
    // A failing lock returns before it is recorded, so locks holds only the blocks that were
    // granted, as frame offsets. A block is 441 * 4 = 1764 bytes.
    int Lock(uint32_t offset, uint32_t bytes, void*& data) override {
        if (lockError) return lockError;
        locks.push_back(offset / 4);
        EXPECT_EQ(bytes, 1764u);
        data = buffer;
        return 0;
    }
    void Unlock(void*, uint32_t) override {}
    // The volume is noted at the moment of mixing, because it is back at its old value once the
    // fill returns.
    void MixSoundBlock(void*) override { mixVolumes.push_back(volume); }
    float MasterVolume() const override { return volume; }
    void SetMasterVolume(float v) override { volume = v; }
    void ReportError(const char* text, int code) override { errors.push_back(text + std::to_string(code)); }

    float speed = 1.0f, voices = 1.0f, volume = 1.0f;
    bool paused = false, streaming = false;
    uint32_t play = 0;
    int positionError = 0, lockError = 0;
    std::vector<uint32_t> locks;
    std::vector<float> mixVolumes;
    std::vector<std::string> errors;
    uint8_t buffer[1764] = {};
};

class SoundStreamFillTest : public ::testing::Test {
protected:
    // The reset comes first so that it cannot undo the two pointers set after it.
    void SetUp() override {
        ResetPhysicsForTest();
        gPhysicsServices.sound = &stream;
        gPhysicsServices.race = &race;
    }
    // Runs before stream and race are destroyed, so the reset happens while the pointers still
    // refer to live objects.
    void TearDown() override { ResetPhysicsForTest(); }
    FakeStream stream;
    FakeRace race;
};

TEST_F(SoundStreamFillTest, OnlySpeedFactorsFromPoint24ToOnePoint01KeepTheStream) {
    const struct {
        float factor;
        bool filled;
    } cases[] = {{0.2f, false}, {0.24f, true}, {0.25f, true}, {1.0f, true}, {1.01f, true}, {2.0f, false}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.factor);
        // Assigned in place, so the pointer in gPhysicsServices stays valid.
        stream = FakeStream();
        stream.speed = cs.factor;
        FillSoundStream(2);
        EXPECT_EQ(stream.streaming, cs.filled);
        EXPECT_EQ(stream.voices, cs.filled ? cs.factor : 1.0f);
        // One block of cursor travel makes one block due. Nothing in this loop resets
        // gSoundStream, so getting one lock in every accepted case depends on the starting call
        // placing the write position afresh.
        stream.play = 441;
        FillSoundStream(2);
        EXPECT_EQ(stream.locks.size(), cs.filled ? 1u : 0u);
    }
    stream = FakeStream();
    stream.paused = true;
    FillSoundStream(2);
    EXPECT_FALSE(stream.streaming);
}

TEST_F(SoundStreamFillTest, WritePositionRunsOneBlockPastTheLead) {
    FillSoundStream(0);
    // Lead 2205 frames: the first block boundary beyond it.
    EXPECT_EQ(gSoundStream.writePosition, 2646);
    // Cursor at 0: the target is where we write already; only mode 1 forces a block.
    FillSoundStream(0);
    FillSoundStream(2);
    EXPECT_TRUE(stream.locks.empty());
    // Writes the block at 2646 although none was due, which leaves the position one block ahead of
    // the target.
    FillSoundStream(1);
    ASSERT_EQ(stream.locks.size(), 1u);
    EXPECT_EQ(stream.locks[0], 2646u);
    EXPECT_EQ(gSoundStream.writePosition, 3087);

    // The cursor moves three blocks on, the target two: mode 0 mixes one block a call, mode 2 catches up.
    stream.play = 3 * 441;
    // The target is the boundary beyond 1323 + 2205 = 3528, which is 3969. Mode 0 goes from 3087
    // to 3528, and mode 2 then has one block left.
    FillSoundStream(0);
    EXPECT_EQ(stream.locks.size(), 2u);
    FillSoundStream(2);
    EXPECT_EQ(stream.locks.size(), 3u);
    EXPECT_EQ(gSoundStream.writePosition, 441 * ((2205 + 3 * 441) / 441 + 1));

    // Near the end of the buffer the positions wrap: the target is 2205, past the wrap.
    stream.play = 28224 - 441;
    // The buffer holds 28224 frames, or 64 blocks. The cursor at 27783 plus the lead is 29988; the
    // next boundary is 30429, and less 28224 that is 2205. Starting at 1323 leaves two blocks to
    // mix.
    gSoundStream.writePosition = 2205 - 441 - 441;
    size_t before = stream.locks.size();
    FillSoundStream(2);
    EXPECT_EQ(stream.locks.size(), before + 2);
    EXPECT_EQ(gSoundStream.writePosition, 2205);

    // Ahead of the target: one block ahead is kept, more jumps back to the target; neither mixes.
    gSoundStream.writePosition = 2205 + 441;
    FillSoundStream(2);
    EXPECT_EQ(gSoundStream.writePosition, 2205 + 441);
    gSoundStream.writePosition = 2205 + 882;
    FillSoundStream(2);
    EXPECT_EQ(gSoundStream.writePosition, 2205);
    EXPECT_EQ(stream.locks.size(), before + 2);
}

TEST_F(SoundStreamFillTest, ErrorsAreReportedAndEndTheCall) {
    FillSoundStream(0);
    // Makes a block due, so that the second call gets as far as Lock.
    stream.play = 441;
    stream.positionError = 7;
    FillSoundStream(2);
    stream.positionError = 0;
    stream.lockError = 9;
    FillSoundStream(2);
    ASSERT_EQ(stream.errors.size(), 2u);
    EXPECT_EQ(stream.errors[0], "GetCurrentPosition:P7");
    EXPECT_EQ(stream.errors[1], "Lock:P9");
    EXPECT_TRUE(stream.mixVolumes.empty());
}

TEST_F(SoundStreamFillTest, SoundFadesWhileAVoteResultCountsDown) {
    // The fading values fit (countdown - 50) / 50, held at 0 from 50 down: 75 gives 25 / 50 = 0.5.
    // At 0 no countdown is running and the volume is full.
    const struct {
        int countdown;
        float volume;
    } cases[] = {{75, 0.5f}, {50, 0.0f}, {1, 0.0f}, {100, 1.0f}, {0, 1.0f}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.countdown);
        stream = FakeStream();
        // Clears what the last case left, so the first fill only starts the stream and the second
        // mixes exactly one block.
        ResetSoundStreamState();
        race.votePending = true;
        race.voteCountdown = cs.countdown;
        FillSoundStream(0);
        stream.play = 441;
        FillSoundStream(0);
        ASSERT_EQ(stream.mixVolumes.size(), 1u);
        EXPECT_NEAR(stream.mixVolumes[0], cs.volume, 1e-6f);
        EXPECT_EQ(stream.volume, 1.0f) << "restored after the call";
    }
}

}  // namespace
