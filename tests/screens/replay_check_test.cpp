// The real program in its replay-checking start mode ("/kdqx=<name>") on the sample replay the build records with
// the headless race harness: played through the program's own start-up, track load and game steps, the replay
// stays in step to its end (exit code 13); the same replay with one car's steering changed is caught at the next
// position check (10, and the log says where); a replay that is not there ends the check at once (2).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/files.h"
#include "support/temp_dir.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

uint16_t Le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// The offset of the value of the first steering change (control 0) of the first car after `fromStep`, walking the
// packet stream that follows the header, the players and the empty layout body; 0 when there is none.
size_t SteeringChangeAfter(const std::vector<uint8_t>& d, uint32_t fromStep) {
    if (d.size() < 1168) return 0;
    const size_t players = d[131];
    size_t at = 1168 + players * 12 + players * 260;
    if (at + 4 > d.size()) return 0;
    at += 4 + size_t(Le16(d, at)) * 8;
    while (at + 4 <= d.size()) {
        const uint16_t stamp = Le16(d, at);
        const uint8_t type = d[at + 2], arg = d[at + 3];
        at += 4;
        if (type == 255) return 0;
        if (type == 254) {
            const int count = d[at];
            for (int i = 0; i < count; ++i)
                if (arg == 0 && stamp > fromStep && d[at + 4 * i + 1] == 0) return at + 4 * i + 2;
            at += size_t(4 * count);
        } else {
            at += type == 252 ? 4 : arg;
        }
    }
    return 0;
}

class ReplayCheckProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system(("cp -r '" KORVANE_GAME_FOLDER "/data' '" + dir_.Path() + "/'").c_str()), 0);
        ASSERT_TRUE(platform::ReadWholeFile(dir_.Path() + "/data/misc/title.spr", title_))
            << "the build records the sample replay";
        platform::CreateFolder(dir_.Path() + "/data/spr");
    }
    void Put(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::AtomicWriteFile(dir_.Path() + "/data/spr/" + name + ".spr", bytes.data(), bytes.size()));
    }
    // Runs the program in the game folder; its exit code, or -1 when it did not end by itself.
    int Check(const char* name) {
        const std::string command = "cd '" + dir_.Path() + "' && ASAN_OPTIONS=detect_leaks=0 timeout 600 '" KORVANE_PROGRAM
                                    "' /kdqx=" + name + " > out.txt 2>&1";
        const int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) == 124) return -1;
        return WEXITSTATUS(status);
    }
    std::string Log() { return ReadText(dir_.File("deb.log")); }

    TempDir dir_;
    std::vector<uint8_t> title_;
};

TEST_F(ReplayCheckProgram, TheSampleReplayPlaysInStepToItsEnd) {
    Put("title", title_);
    EXPECT_EQ(Check("title"), 13) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("Track loaded : Harrowvale National (configuration 1)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Replay out of sync"), std::string::npos) << log;
    EXPECT_NE(log.find("EXIT"), std::string::npos) << "the program ended through its shut-down\n" << log;
}

TEST_F(ReplayCheckProgram, ACarThatDrivesOtherwiseIsCaughtAndAMissingReplayEndsTheCheck) {
    std::vector<uint8_t> changed = title_;
    const size_t steer = SteeringChangeAfter(changed, 1500);
    ASSERT_NE(steer, 0u) << "no steering change to alter";
    changed[steer + 1] ^= 0x80;  // the other way
    Put("changed", changed);
    EXPECT_EQ(Check("changed"), 10) << Log();
    EXPECT_NE(Log().find("Replay out of sync : changed at step"), std::string::npos) << Log();

    EXPECT_EQ(Check("not_there"), 2) << Log();
}

}  // namespace
