/*
 * Drives the command line parser with whole lines and checks what it leaves in the globals. A line
 * is a run of /name=value options; ParseCommandLine() takes them in order, fills gConfig and
 * gHostOptions, and records the start mode or an error text in gCommandLine. An options file named
 * by /cfg supplies options under the same rules. Since this state is global, the tests reset it
 * before parsing, and a temporary working folder holds the files that options read or create.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/startup_log.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd_.Ok());
        ResetCommandLine();
        ResetHostOptions();
        ResetStartupLog();
        SetConfigDefaults();
    }
    void TearDown() override {
        ResetCommandLine();
        ResetHostOptions();
        ResetStartupLog();
        ResetConfig();
    }
    // Parses with fresh state and returns the error text ("" when accepted).
    std::string Parse(const std::string& line) {
        // Every call starts afresh, so nothing left by an earlier line can hide an option that
        // fails to set its field.
        ResetCommandLine();
        ResetHostOptions();
        SetConfigDefaults();
        bool ok = ParseCommandLine(line.c_str());
        // The three signs of a refusal, the return value, the error text and the start mode, must
        // agree for every line.
        EXPECT_EQ(ok, gCommandLine.errorText[0] == 0) << line;
        EXPECT_EQ(ok, gCommandLine.startMode != StartRefused) << line;
        return gCommandLine.errorText;
    }
    TempDir dir_;
    // Declared after dir_ because it is built from its path; members are destroyed in reverse, so
    // the working folder goes first and the temporary folder last.
    ScopedWorkingFolder cwd_{dir_.Path()};
};

TEST_F(CommandLineTest, ErrorTexts) {
    std::string longName(96, 'a');
    std::string longValue(96, 'v');
    // Parameters are numbered from 1. A start option such as /host or /join has to come first and
    // only once, with options like /laps after it. Many length cases use a size that is just
    // refused, such as 32 characters for a /join name. File names with .. or a backslash are
    // reported as invalid parameters.
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"host=X", "Invalid command line"},
        {" /host=X", "Invalid command line"},
        {"/host=X/nonsense=1", "Parameter 2 is invalid"},
        {"/host", "Parameter 1 is invalid"},
        {"/kill", "Parameter 1 is invalid"},
        {"/" + longName + "=1", "Parameter 1 is invalid"},
        {"/host=" + longValue, "Parameter 1 is too long"},
        {"/host=A/join=B", "Too many start parameters"},
        {"/player=P/host=A", "Too many start parameters"},
        {"/laps=5/host=A", "Info parameter before start parameter"},
        {"/host=A/laps=", "Parameter 2 contains no info"},
        {"/host=A/laps=   ", "Parameter 2 contains no info"},
        {"/host=A/maxguests=48", "Out of bounds : maxguests"},
        {"/host=A/maxguests=lots", "Out of bounds : maxguests"},
        {"/host=A/laps=1001", "Out of bounds : laps"},
        {"/host=A/weather=0", "Out of bounds : weather"},
        {"/host=A/vote=maybe", "Unknown vote option"},
        {"/host=A/dedicated=sometimes", "Unknown dedicated option"},
        {"/host=A/usemaster=2", "Unknown usemaster option"},
        {"/host=A/cars=ZZZ", "Invalid cars option"},
        {"/host=A/track=ZZ1", "Unknown track"},
        {"/host=A/track=HA", "Unknown track"},
        {"/host=A/track=HA1Q", "Unknown track"},
        {"/host=A/track=HA4", "Unknown track config"},
        {"/host=A/track=HA0", "Unknown track config"},
        {"/host=A/didiv=70000", "DiDiv port out of bounds"},
        {"/join=" + std::string(32, 'h'), "Host name is too long"},
        {"/kdqx=" + std::string(48, 'r'), "Replay name is too long"},
        {"/kdqx=../escape", "Parameter 1 is invalid"},
        {"/host=A/gamepass=" + std::string(24, 'p'), "Game password is too long"},
        {"/host=A/pass=" + std::string(16, 'p'), "Password is too long"},
        {"/host=A/admin=" + std::string(16, 'p'), "Admin password is too long"},
        {"/host=A/ip=1234567890123456", "IP address is too long"},
        {"/host=A/port=123456", "Port is too long"},
        {"/host=A/port=6a", "Out of bounds : port"},
        {"/host=A/welcome=" + std::string(32, 'w'), "Welcome filename is too long"},
        {"/host=A/welcome=none.txt", "Welcome file not found"},
        {"/host=A/tracks=none.txt", "Tracks file not found"},
        {"/host=A/tracks=" + std::string(32, 't'), "Tracks filename is too long"},
        {"/host=A/log=" + std::string(32, 'l'), "Log filename is too long"},
        {"/host=A/log=../../outside.log", "Parameter 2 is invalid"},
        {"/host=A/log=sub\\x.log", "Parameter 2 is invalid"},
        {"/framelog=" + std::string(32, 'f'), "Frame log filename is too long"},
        {"/framelog=..", "Parameter 1 is invalid"},
        {"/framelog=sub\\frames.txt", "Parameter 1 is invalid"},
        {"/host=A/mprdir=" + std::string(16, 'm'), "MPR folder name is too long"},
        {"/host=A/lytdir=" + std::string(16, 'l'), "LYT folder name is too long"},
        {"/host=A/mprdir=..", "Parameter 2 is invalid"},
        {"/player=a:b", "Parameter 1 is invalid"},
        {"/cfg=" + std::string(32, 'c'), "Config file name is too long"},
        {"/cfg=missing.txt", "Config file not found : missing.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.line), c.error) << c.line;
}

TEST_F(CommandLineTest, HostWithEmptyPasswordAndGuests) {
    std::strcpy(gConfig.gamePass, "old");
    ASSERT_EQ(Parse("/host=My Host/pass=/maxguests=8"), "");
    EXPECT_EQ(gCommandLine.startMode, StartHost);
    EXPECT_STREQ(gConfig.gameName, "My Host");
    EXPECT_STREQ(gConfig.gamePass, "");
    // One connection is added to the guests, so 8 guests make 9.
    EXPECT_EQ(gConfig.maxConns, 9);
    EXPECT_EQ(gConfig.mpRules, static_cast<int>(AllCarsMask));
}

// /kill accepts whatever follows its slash or equals sign and parses none of it, which is why
// /garbage gives no error. /didiv and /player choose no start mode and leave StartPlain.
TEST_F(CommandLineTest, StartModes) {
    struct Case { const char* line; int mode; } cases[] = {
        {"/host=A", StartHost},
        {"/join=A", StartJoin},
        {"/kdqx=hotlap", StartReplayCheck},
        {"/kill/host=X", StartAfterKill},
        {"/kill=now/garbage", StartAfterKill},
        {"/didiv=29999", StartPlain},
        {"/player=Someone/didiv=1", StartPlain},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.line), "") << c.line;
        EXPECT_EQ(gCommandLine.startMode, c.mode) << c.line;
    }
    Parse("/kill/host=X");
    EXPECT_STREQ(gConfig.gameName, "");  // never read
    Parse("/didiv=29999");
    EXPECT_EQ(gHostOptions.didivPort, 29999);
    Parse("/kdqx=hotlap");
    EXPECT_STREQ(gCommandLine.replayCheckName, "hotlap");
    EXPECT_TRUE(gHostOptions.graphicsOff);
}

TEST_F(CommandLineTest, NumbersWordsAndBits) {
    // Race length is packed into one number: up to 100 laps as they are, above that 100 + (laps -
    // 100) / 10, so 250 gives 115 and 1000 gives 190; 2 hours give 190 + 2 = 192. weather is
    // stored one lower than typed. The flag cases start from the default 35: vote=no clears 1,
    // giving 34, and cruise=yes adds 512, giving 547.
    struct Case {
        const char* option;
        int expected;
        int* field;
    } cases[] = {
        {"laps=250", 115, &gHostOptions.raceLength},
        {"laps=100", 100, &gHostOptions.raceLength},
        {"laps=1000", 190, &gHostOptions.raceLength},
        {"hours=2", 192, &gHostOptions.raceLength},
        {"weather=4", 3, &gConfig.lighting},
        {"qual=240", 240, &gHostOptions.qualifyingMinutes},
        {"carsmax=32", 32, &gConfig.carsInRace},
        {"pps=12", 6, &gConfig.packsPerSec},  // the default usemaster is yes
        {"dedicated=INVISIBLE", 3, &gHostOptions.dedicatedMode},
        {"autokick=spec", 3, &gConfig.autoKick},
        {"start=reverse", 2, &gConfig.raceStart},
        {"autosave=2", 2, &gConfig.mprAutoSave},
        {"windowed=yes", 1, &gConfig.startWindowed},
        {"usemaster=hidden", 2, &gConfig.connToMaster},
        {"vote=no", 35 & ~1, &gConfig.mpFlags},
        {"cruise=yes", 35 | 512, &gConfig.mpFlags},
    };
    for (const Case& c : cases) {
        std::string line = std::string("/host=A/") + c.option;
        ASSERT_EQ(Parse(line), "") << line;
        EXPECT_EQ(*c.field, c.expected) << line;
    }
    // The limit of 6 on pps holds only while the master is used: 12 stays with usemaster=no and
    // drops to 6 with yes.
    ASSERT_EQ(Parse("/host=A/usemaster=no/pps=12"), "");
    EXPECT_EQ(gConfig.packsPerSec, 12);
    ASSERT_EQ(Parse("/host=A/usemaster=yes/pps=12"), "");
    EXPECT_EQ(gConfig.packsPerSec, 6);
    ASSERT_EQ(Parse("/host=A/dedicated=nogfx"), "");
    EXPECT_TRUE(gHostOptions.graphicsOff);
}

// Admin slots may be at most two fewer than the connections, and the limit is applied again when
// maxguests changes: 20 guests make 21 connections, enough for 8 slots, then 5 guests make 6 and
// cut the slots to 4.
TEST_F(CommandLineTest, AdminSlotsFollowMaxGuests) {
    ASSERT_EQ(Parse("/host=A/adminslots=8"), "");
    EXPECT_EQ(gConfig.adminSlots, 2);  // capped at "Max Conns " 4 - 2
    ASSERT_EQ(Parse("/host=A/maxguests=20/adminslots=8/maxguests=5"), "");
    EXPECT_EQ(gConfig.maxConns, 6);
    EXPECT_EQ(gConfig.adminSlots, 4);
}

// What pass and admin set depends on the start option: after /join both fill joinPassword, after
// /host they fill gamePass and gameAdmin. The option called gamepass sets the account password,
// not gConfig.gamePass. ^a stands for *, so se^acret becomes se*cret.
TEST_F(CommandLineTest, PasswordsFollowTheStartMode) {
    ASSERT_EQ(Parse("/join=Some%20Host/pass=se^acret/admin=boss"), "");
    EXPECT_STREQ(gConfig.serverName, "Some%20Host");  // not a URL escape: only ^ escapes are undone
    EXPECT_STREQ(gHostOptions.joinPassword, "boss");   // the later one wins
    EXPECT_STREQ(gConfig.gamePass, "");
    EXPECT_EQ(gConfig.addressName, 1);
    ASSERT_EQ(Parse("/host=H/pass=se^acret/admin=boss"), "");
    EXPECT_STREQ(gConfig.gamePass, "se*cret");
    EXPECT_STREQ(gConfig.gameAdmin, "boss");
    EXPECT_STREQ(gHostOptions.joinPassword, "");
    ASSERT_EQ(Parse("/host=H/gamepass=account"), "");
    EXPECT_STREQ(gHostOptions.accountPassword, "account");
}

// A /host or /player name that is too long is cut and reported as a notice, where a long /join
// name is refused. Here 40 letters become 31 and 30 become 23.
TEST_F(CommandLineTest, TruncatedNamesGiveANotice) {
    ASSERT_EQ(Parse("/host=" + std::string(40, 'h') + "/player=" + std::string(30, 'p')), "");
    EXPECT_EQ(std::string(gConfig.gameName), std::string(31, 'h'));
    EXPECT_EQ(std::string(gConfig.plyName), std::string(23, 'p'));
    ASSERT_EQ(gCommandLine.noticeCount, 2);
    EXPECT_STREQ(gCommandLine.notices[0], "Host name truncated to 31 chars");
    EXPECT_STREQ(gCommandLine.notices[1], "Player name truncated to 23 chars");
}

TEST_F(CommandLineTest, CarsOption) {
    // Words are applied from left to right, so -ort+ort puts the car back. 0x13f is bits 0 to 5
    // and 8, and 0xd0000 is bits 16, 18 and 19. Parsing stops at a space, and a set that ends up
    // empty, as with ORB-ORB, is refused.
    struct Case { const char* text; int ok; uint32_t mask; } cases[] = {
        {"ALL", 1, AllCarsMask},
        {"ALL-ORB", 1, AllCarsMask & ~1u},
        {"all-orb-ort+ort", 1, AllCarsMask & ~1u},
        {"ROAD+TSQ", 1, RoadCarsMask | (1u << 19)},
        {"RACE-OPN", 1, RaceCarsMask & ~0xd0000u},
        {"DRT", 1, 0x13f},
        {"ORB ignored", 1, 1},
        {"ORB-ORB", 0, 0},
        {"OR", 0, 0},
        {"ORB+", 0, 0},
        {"LONGWORD", 0, 0},
        {"ORB+XYZ", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a refused text leaves the caller's mask untouched.
        uint32_t mask = 12345;
        EXPECT_EQ(ParseCarsOption(c.text, mask), c.ok) << c.text;
        EXPECT_EQ(mask, c.ok ? c.mask : 12345u) << c.text;
    }
    ASSERT_EQ(Parse("/host=A/cars=ALL-HLN"), "");
    EXPECT_EQ(gConfig.mpRules, static_cast<int>(AllCarsMask & ~(1u << 6)));
    EXPECT_EQ(gHostOptions.nextRaceCars, gConfig.mpRules);
}

TEST_F(CommandLineTest, TrackOption) {
    // A code is two letters for the group, a digit for the configuration and an optional variant
    // letter, in either case. The letter's own number is not simply stored: R gives flip 0 for
    // SA2R, and Y parses to 3, yet GA3Y ends with flip 2.
    struct Case { const char* code; const char* map; int config; int flip; } cases[] = {
        {"QU2", "Quarrymere", 2, 0},
        {"ha3r", "Harrowvale", 3, 1},
        {"SA2R", "Saltbrine", 2, 0},  // no reverse on that configuration
        {"GA3Y", "Gallowmere", 3, 2},
        {"AU1X", "Autocross Arena", 1, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Parse(std::string("/host=A/track=") + c.code), "") << c.code;
        EXPECT_STREQ(gConfig.mapName, c.map) << c.code;
        EXPECT_EQ(gConfig.config, c.config) << c.code;
        EXPECT_EQ(gConfig.flip, c.flip) << c.code;
    }
}

TEST_F(CommandLineTest, JoinAddressCarriesOnlyJoinPasswordAndPlayer) {
    // /kill alone fails as malformed before the rules for an address are reached, while /kill/ is
    // well formed and is then refused by them.
    struct Case { const char* line; const char* error; } cases[] = {
        {"/join=Host/pass=pw/player=Me", ""},
        {"/player=Me/join=Host", "Too many start parameters"},  // player first counts as the start
        {"/join=Host/didiv=29999", "DiDiv cannot be initialised by a URL"},
        {"/join=Host/log=deb2.log", "Invalid command line"},
        {"/join=Host/framelog=frames.txt", "Invalid command line"},  // a join address writes no file
        {"/join=Host/admin=x", "Invalid command line"},
        {"/host=Evil", "Invalid command line"},
        {"/cfg=opts.txt", "Invalid command line"},
        {"/kill", "Parameter 1 is invalid"},
        {"/kill/", "Invalid command line"},
    };
    for (const Case& c : cases) {
        ResetCommandLine();
        ResetHostOptions();
        SetConfigDefaults();
        // Marks the line as coming from an address, which narrows the options allowed. It has to
        // be set after the resets, so this test does not go through Parse(), which does its own
        // resets first.
        gCommandLine.urlFlag = true;
        ParseCommandLine(c.line);
        EXPECT_STREQ(gCommandLine.errorText, c.error) << c.line;
        EXPECT_FALSE(gCommandLine.urlFlag) << "cleared at the end: " << c.line;
    }
}

TEST_F(CommandLineTest, OptionsFile) {
    // A line end closes a value, so /pass= is empty. The comment and the stray line after it are
    // dropped up to the next option's slash, and /maxguests=3 still gives 4 connections.
    dir_.Write("opts.txt", "/host=File Host\r\n/pass=\r\n//a comment line\r\nmore comment\r\n/maxguests=3\r\n");
    ASSERT_EQ(Parse("/cfg=opts.txt/laps=1000"), "");
    EXPECT_EQ(gCommandLine.startMode, StartHost);
    EXPECT_STREQ(gConfig.gameName, "File Host");
    EXPECT_EQ(gConfig.maxConns, 4);
    EXPECT_EQ(gHostOptions.raceLength, -1);  // the rest of the real command line is dropped

    // The limit is 4096 bytes: /host=A// is 9, so 4088 more make 4097 and fail, while 4087 more
    // just fit. A file that names itself with /cfg is refused, which keeps the parser from reading
    // it for ever.
    struct Case { const char* name; std::string bytes; const char* error; } cases[] = {
        {"blank.txt", " /host=A", "Config file is not valid"},
        {"empty.txt", "", "Config file is empty"},
        {"big.txt", "/host=A//" + std::string(4088, 'c'), "Config file is too long"},
        {"self.txt", "/cfg=self.txt", "Config file is not valid"},
        {"order.txt", "/laps=3/host=A", "Info parameter before start parameter"},
    };
    for (const Case& c : cases) {
        dir_.Write(c.name, c.bytes);
        EXPECT_EQ(Parse(std::string("/cfg=") + c.name), c.error) << c.name;
    }
    dir_.Write("exact.txt", "/host=A//" + std::string(4087, 'c'));  // 4096 bytes
    EXPECT_EQ(Parse("/cfg=exact.txt"), "");
}

TEST_F(CommandLineTest, CommentsBetweenOptions) {
    // Comments may follow one another, and text after a comment's line end is skipped until a
    // slash; laps and qual must both still be found.
    ASSERT_EQ(Parse("/host=A//note\nstray text/laps=7//x\n//y\n/qual=5"), "");
    EXPECT_EQ(gHostOptions.raceLength, 7);
    EXPECT_EQ(gHostOptions.qualifyingMinutes, 5);
}

TEST_F(CommandLineTest, FilesAndFolders) {
    dir_.Write("welcome.txt", "Hello");
    dir_.Write("rotation.txt", "HA1");
    // welcome and tracks name files that must exist already, while the mprdir and lytdir folders
    // are made under data.
    ASSERT_EQ(Parse("/host=A/welcome=welcome.txt/tracks=rotation.txt/mprdir=mymprs/lytdir=mylyts"), "");
    EXPECT_STREQ(gHostOptions.welcomeFile, "welcome.txt");
    EXPECT_STREQ(gHostOptions.tracksFile, "rotation.txt");
    EXPECT_TRUE(platform::IsFolder("data/mymprs"));
    EXPECT_TRUE(platform::IsFolder("data/mylyts"));
    EXPECT_STREQ(gHostOptions.mprSaveTemplate, "data/mymprs/%s.mpr");
    EXPECT_STREQ(gHostOptions.mprListTemplate, "data/mymprs/*.mpr");
    EXPECT_STREQ(gHostOptions.lytSaveTemplate, "data/mylyts/%s.lyt");
    EXPECT_STREQ(gHostOptions.lytListTemplate, "data/mylyts/%s_*.lyt");

    // The old text is there to show that the log is started anew and not appended to.
    dir_.Write("host.log", "old contents\n");
    ASSERT_EQ(Parse("/host=A/log=host.log"), "");
    EXPECT_STREQ(LogFilePath(), "host.log");
    std::vector<uint8_t> log;
    ASSERT_TRUE(platform::ReadWholeFile("host.log", log));
    std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find("Korvane : 0.6E"), std::string::npos);

    // framelog needs no start option: it is accepted alone or after player, and the start mode
    // stays plain.
    for (const char* line : {"/framelog=frames.txt", "/player=A/framelog=frames.txt"}) {
        ASSERT_EQ(Parse(line), "") << line;
        EXPECT_STREQ(gHostOptions.frameLogFile, "frames.txt");
        EXPECT_EQ(gCommandLine.startMode, StartPlain);
        EXPECT_TRUE(platform::IsRegularFile("frames.txt"));
    }
}

// TestDataFolder() returns 0 when the folder can be used, whether it was just made or existed
// before, and leaves no file.fl in it. A plain file of the same name makes the result non-zero.
TEST_F(CommandLineTest, DataFolderTest) {
    EXPECT_EQ(TestDataFolder("fresh"), 0);
    EXPECT_TRUE(platform::IsFolder("data/fresh"));
    EXPECT_EQ(TestDataFolder("fresh"), 0);
    EXPECT_FALSE(platform::IsRegularFile("data/fresh/file.fl"));
    dir_.Write("data/blocked", "a file where the folder should be");
    EXPECT_NE(TestDataFolder("blocked"), 0);
}

// The whole word has to match, so maxguest is not found. ParseYesNoBit() returns 0 on success and
// 1 on an error, the reverse of a bool; the option index passed in decides the name in the error
// text.
TEST_F(CommandLineTest, FindKeywordIgnoresCase) {
    EXPECT_EQ(FindKeyword("MAXGUESTS", OptionNames, OptionCount), OptMaxguests);
    EXPECT_EQ(FindKeyword("lytdir", OptionNames, OptionCount), OptLytdir);
    EXPECT_EQ(FindKeyword("maxguest", OptionNames, OptionCount), -1);
    EXPECT_EQ(ParseYesNoBit("YES", OptFcv, 256), 0);
    EXPECT_EQ(gConfig.mpFlags & 256, 256);
    EXPECT_EQ(ParseYesNoBit("on", OptFcv, 256), 1);
    EXPECT_STREQ(gCommandLine.errorText, "Unknown fcv option");
}

}  // namespace
