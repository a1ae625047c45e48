// Replay checking: a single-player replay that cannot be checked ends the program with the exit code of its
// failure, and the refusals outside that mode keep their ordinary messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/main_loop.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/spr_replay.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> gLines;
void Collect(RaceMessageKind, const char* text) { gLines.push_back(text); }
bool Said(const std::string& part) {
    for (const std::string& s : gLines)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

// The fixed part of a replay header, zero apart from the stream header, the revision and the timing mode.
std::vector<uint8_t> ReplayHeader(int revision, int timingMode) {
    std::vector<uint8_t> d(SprFixedHeaderSize + 64, 0);
    const char id[] = "QZTSPR";
    for (int i = 0; i < 6; ++i) d[size_t(i)] = uint8_t(id[i]);
    d[6] = SprFileVersion >> 8;
    d[7] = SprFileVersion & 255;
    d[8] = uint8_t(revision);
    d[15] = uint8_t(timingMode);
    return d;
}

class ReplayCheck : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = gSprFolder;
        gSprFolder = dir_.Path().c_str();
        ResetRaceServices();
        gRaceServices.show = Collect;
        gLines.clear();
        savedMode_ = gMainLoop.startMode;
    }
    void TearDown() override {
        CloseSPRReplay(true);
        gSprFolder = previous_;
        ResetRaceServices();
        gMainLoop.startMode = savedMode_;
        gMainLoop.exitCode = 0;
        gMainLoop.quitFlag = 0;
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::AtomicWriteFile(dir_.File(std::string(name) + ".spr"), bytes.data(), bytes.size()));
    }
    TempDir dir_;
    const char* previous_ = nullptr;
    int savedMode_ = 0;
};

TEST_F(ReplayCheck, EachRefusalEndsTheProgramWithItsCode) {
    struct Case {
        const char* name;
        int revision, timingMode;
        bool written;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {"missing", 16, 1, false, "Could not open file", 2},
        {"later", 17, 1, true, "Replay was made with a later version", 3},
        {"obsolete", 11, 1, true, "Obsolete replay", 4},
        {"race", 16, 0, true, "Not a hotlap replay", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.written) Write(c.name, ReplayHeader(c.revision, c.timingMode));
        gLines.clear();
        gMainLoop.startMode = StartReplayCheck;
        gMainLoop.exitCode = 0;
        gMainLoop.quitFlag = 0;
        EXPECT_EQ(OpenSPRReplay(c.name, true), c.exitCode);
        EXPECT_TRUE(Said(c.message));
        EXPECT_EQ(gMainLoop.exitCode, c.exitCode);
        EXPECT_EQ(gMainLoop.quitFlag, 1);
    }
}

TEST_F(ReplayCheck, OutsideCheckingOnlyOldRaceReplaysAreRefused) {
    gMainLoop.startMode = StartPlain;
    Write("old_race", ReplayHeader(12, 0));
    EXPECT_EQ(OpenSPRReplay("old_race", true), SprObsolete);
    EXPECT_TRUE(Said("Obsolete replay"));
    EXPECT_EQ(gMainLoop.exitCode, 0) << "only replay checking ends the program";
    gLines.clear();
    // A race replay of revision 13 or later is not refused for being a race (it then needs its track).
    Write("new_race", ReplayHeader(16, 0));
    OpenSPRReplay("new_race", true);
    EXPECT_FALSE(Said("Obsolete replay"));
    EXPECT_FALSE(Said("Not a hotlap replay"));
}

}  // namespace
