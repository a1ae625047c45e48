// Multiplayer replay recording: the stashes flush their oldest frame when full, drop positions with one message
// until room returns, refuse late positions, write frames in order and end with the results; automatic names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "support/temp_dir.h"

namespace {

// Shared by Collect and Count. SetUp empties it, so counts start from zero in each test.
std::vector<std::string> gShown;
void Collect(MessageKind, const char* text) { gShown.push_back(text); }
int Count(const char* text) {
    int n = 0;
    for (const std::string& s : gShown) n += s == text;
    return n;
}

// One decoded record. In a bundle record value is the connection id, and payload stays empty for
// kinds that carry no data, such as MprEnd.
struct Record {
    uint16_t frame;
    uint8_t kind, value;
    std::vector<uint8_t> payload;
};

// Reads the frame records after the start state (none is written here: the start frame ends the header).
std::vector<Record> ReadRecords(const std::vector<uint8_t>& d) {
    std::vector<Record> out;
    size_t at = MprStartStateOffset;
    // Four bytes are the fixed part of a record, so a shorter tail ends the loop. Normally the
    // MprEnd record ends it first.
    while (at + 4 <= d.size()) {
        Record r{uint16_t(d[at] | d[at + 1] << 8), d[at + 2], d[at + 3], {}};
        at += 4;
        size_t n = 0;
        // Bundles and immediates carry a two-byte little-endian length before their data.
        // Positions have a fixed size and no length, and other kinds are taken as having no
        // payload.
        if (r.kind == MprBundle || r.kind == MprImmediate) {
            n = size_t(d[at] | d[at + 1] << 8);
            at += 2;
        } else if (r.kind == MprPosition) {
            n = MprPositionPacketSize;
        }
        r.payload.assign(d.begin() + std::ptrdiff_t(at), d.begin() + std::ptrdiff_t(at + n));
        at += n;
        out.push_back(r);
        if (r.kind == MprEnd) break;
    }
    return out;
}

class MprRecording : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = gMprFolder;
        gMprFolder = dir_.Path().c_str();
        ResetRaceServices();
        gMessageSink = Collect;
        gShown.clear();
        // The race must exist before recording starts. "Oval" with configuration 2 gives the track
        // code OV2 that later tests expect in the header and in the automatic name.
        Race* race = CreateRace();
        std::snprintf(race->trackName, sizeof race->trackName, "%s", "Oval");
        race->configuration = 2;
        ASSERT_TRUE(StartMPRRecording(false));
    }
    void TearDown() override {
        // Runs a second time in tests that have already stopped the recording. It comes before
        // FreeRace because the results written at the end are taken from the race.
        StopMPRRecording();
        FreeRace();
        gMprFolder = previous_;
        ResetRaceServices();
        gMessageSink = nullptr;
        // The naming test changes this global, so it is put back for whatever test runs next.
        gGame.sessionPhase = 0;
    }
    std::vector<uint8_t> Stop() {
        StopMPRRecording();
        std::vector<uint8_t> d;
        platform::ReadWholeFile(dir_.File("temp_mpr.mpr"), d);
        return d;
    }
    TempDir dir_;
    const char* previous_ = nullptr;
};

TEST_F(MprRecording, A97thGameEntryWritesTheOldestFrameFirst) {
    uint8_t bundle[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < MprGameStashSize; ++i) {
        // The same buffer is reused for every entry, so the payload checks below hold only if the
        // stash copies the bytes.
        bundle[0] = uint8_t(i);
        StashGameBundle(uint32_t(i / 2), 0, 8, bundle);  // two bundles per frame, frames 0..47
    }
    EXPECT_EQ(MprGameStashCount(), 96);
    EXPECT_EQ(Count("Warning : GamePStash is full"), 0);
    // The stash is full at 96. This entry pushes out both bundles of frame 0 and is then stored
    // itself: 96 - 2 + 1 = 95.
    StashGameBundle(48, 1, 8, bundle);
    EXPECT_EQ(Count("Warning : GamePStash is full"), 1);
    EXPECT_EQ(MprGameStashCount(), 95) << "frame 0's two entries went to the file";
    const std::vector<Record> records = ReadRecords(Stop());
    // Stopping flushes what is still held, so the file has all 97 bundles plus the end record.
    ASSERT_EQ(records.size(), 98u);
    for (int i = 0; i < 96; ++i) {
        EXPECT_EQ(records[size_t(i)].frame, i / 2) << i;
        EXPECT_EQ(records[size_t(i)].payload[0], i) << "entries keep their order";
    }
    EXPECT_EQ(records[96].frame, 48);
    EXPECT_EQ(records[96].value, 1) << "the connection id";
    EXPECT_EQ(records[97].kind, MprEnd);
    EXPECT_EQ(records[97].frame, 48) << "the end record carries the last frame";
}

TEST_F(MprRecording, PositionsNeedAFirstBundleAreDroppedWhenFullAndRecoverBelow63) {
    uint8_t position[MprPositionPacketSize] = {};
    AddToPosStash(5, 0, position);
    EXPECT_EQ(MprPositionStashCount(), 0) << "nothing before the first bundle";
    uint8_t bundle[4] = {9, 9, 9, 9};
    StashGameBundle(0, 0, 4, bundle);
    // Sixteen positions per frame starting at frame 1, so the 1024 entries end at frame 64.
    for (int i = 0; i < MprPositionStashSize; ++i) AddToPosStash(uint32_t(1 + i / 16), i % 16, position);
    EXPECT_EQ(MprPositionStashCount(), 1024);
    AddToPosStash(200, 0, position);
    AddToPosStash(200, 1, position);
    EXPECT_EQ(MprPositionStashCount(), 1024);
    EXPECT_EQ(Count("MP Replay : Out of stash space"), 1) << "said once";
    // Frames 0..60 go to the file: 60 x 16 positions leave 64 held, still not below 63.
    for (int f = 0; f <= 60; ++f) FlushStashFrame();
    ASSERT_EQ(MprPositionStashCount(), 64);
    // This position is stored although the recovery message is not yet due: the count goes from 64
    // to 65, and flushing the 16 positions of frame 61 then leaves 49.
    AddToPosStash(200, 0, position);
    EXPECT_EQ(Count("MP Replay : Stash space recovered"), 0);
    FlushStashFrame();  // frame 61
    ASSERT_EQ(MprPositionStashCount(), 49);
    AddToPosStash(200, 0, position);
    EXPECT_EQ(Count("MP Replay : Stash space recovered"), 1);
    EXPECT_EQ(MprPositionStashCount(), 50);
    AddToPosStash(3, 0, position);
    EXPECT_EQ(Count("Pos packet too late for MPR"), 1) << "frame 3 was written already";
    EXPECT_EQ(MprPositionStashCount(), 50);
}

TEST_F(MprRecording, TheHeaderAndResultsSitWhereReadersLook) {
    Race& race = *gRace;
    // Set after recording began, so the checks below also show that results are read when the
    // recording stops.
    race.resultCount = 2;
    std::snprintf(race.results[0].playerName, 32, "%s", "^1Red ^7Rider");
    race.results[0].totalTime = 12345;
    race.results[1].bestLap = 2000;
    uint8_t bundle[4] = {1, 1, 1, 1};
    StashGameBundle(0, 0, 4, bundle);
    const std::vector<uint8_t> d = Stop();
    ASSERT_GE(d.size(), size_t(MprStartStateOffset));
    EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "QZTMPR");
    EXPECT_EQ(d[7], 6);
    EXPECT_EQ(d[8], 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[32]), 4), std::string("OV2\0", 4)) << "track code";
    EXPECT_STREQ(reinterpret_cast<const char*>(&d[40]), "Oval");
    EXPECT_EQ(d[75], 2) << "result count";
    EXPECT_STREQ(reinterpret_cast<const char*>(&d[80]), "Red Rider") << "colour codes removed";
    // Result entries start at offset 80 and are 80 bytes long, so the second is at 160. Times are
    // stored multiplied by ten: 12345 becomes 123450, which needs three bytes, and 2000 becomes
    // 20000, which fits in two.
    EXPECT_EQ(d[80 + 68] | d[80 + 69] << 8 | d[80 + 70] << 16, 123450) << "milliseconds";
    EXPECT_EQ(d[160 + 72] | d[160 + 73] << 8, 20000);
    ReplayInfo info;
    ASSERT_TRUE(platform::CopyFileBytes(dir_.File("temp_mpr.mpr"), dir_.File("copy.mpr")));
    // The name is given without folder or extension, and is looked up in gMprFolder.
    EXPECT_EQ(ReadMPRInfo("copy", info), ReplayInfoOk);
    EXPECT_STREQ(info.trackName, "Oval");
    EXPECT_EQ(info.timingMode, 2) << "the result count";
}

TEST_F(MprRecording, AutomaticNamesDescribeTheSession) {
    Race& race = *gRace;
    // The three numbers differ so that each part of the name can be traced to its field: 20M from
    // the minutes, 12R from playerCount and 10Q from resultCount.
    race.playerCount = 12;
    race.resultCount = 10;
    race.qualifyingMinutes = 20;
    gGame.sessionPhase = 2;
    StopMPRRecording();
    char saved[64] = {};
    ASSERT_TRUE(SaveMPRReplay(saved));
    EXPECT_STREQ(saved, "OV2_qual_20M_12R_10Q");
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("OV2_qual_20M_12R_10Q.mpr")));
    EXPECT_EQ(Count("Saved MP replay - OV2_qual_20M_12R_10Q"), 1);
    EXPECT_FALSE(SaveMPRAs("again", false, saved)) << "the recording was saved already";
    EXPECT_EQ(Count("Could not rename MPR - Not found"), 1);
}

}  // namespace
