// The host command interpreter: the packets its commands queue, the host settings they change, who may run
// what, and the refusals with their texts.
#include "commands/host_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/host_console.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/translations.h"
#include "interface/message_list.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Feeds lines to the host command interpreter as the host's own user or as a guest, and checks the
// outcome code, the result text and the effect. Effects appear in four places: game packets queued
// in the network bundle, packets applied at once, changed globals such as gConfig, and service
// hooks that tests replace with recording functions. The fixture puts its own NetState behind gNet
// and resets the shared globals, so each test starts from a known host. Reading the queue empties
// it, which lets one test check many commands in turn.
std::vector<std::vector<uint8_t>> gImmediate;
// Copies the bytes, so the record stays valid after the sender's buffer is reused. The middle
// argument is ignored.
void RecordImmediate(const uint8_t* packet, int, int length) { gImmediate.emplace_back(packet, packet + length); }

// Owns the network state that the commands work on and clears the globals they touch. A test that
// needs a guest, a race or a hook adds it on top of this empty host.
class HostCommands : public ::testing::Test {
protected:
    HostCommands() : folder_(dir_.Path()) {
        ResetTranslations();
        // The previous pointer is kept and put back by the destructor, because gNet must not go on
        // pointing at net_ once the fixture is gone.
        saved_ = gNet;
        gNet = &net_;
        ResetNetServices();
        // Set after ResetNetServices(), so that the reset cannot undo it.
        gNetServices.applyImmediatePacket = RecordImmediate;
        ResetMultiplayerState(1, 0);
        gImmediate.clear();
        gHostCommandServices = HostCommandServices{};
        gHostCommands = HostCommandState{};
        gConfig = Config{};
        gGame = SessionGlobals{};
        ResetMessageList();
    }
    ~HostCommands() override {
        ResetNetServices();
        gNet = saved_;
        // Drops the hooks, which in many tests hold references to local variables of a test body
        // that has already ended.
        gHostCommandServices = HostCommandServices{};
        // Some tests create a race; it is freed here so that they need not do it themselves.
        FreeRace();
    }

    // Runs a line; returns the outcome and keeps the result text.
    int Run(const char* line, int connection = 0) {
        // Connection 0 is the host's own user and 1 is the guest made by AddGuest(). The report
        // value is kept aside because few tests look at it, while the outcome is returned for
        // direct comparison.
        int report = 0;
        const int outcome = ExecuteHostCommand(line, connection, report, result_);
        lastReport_ = report;
        return outcome;
    }
    std::string Result() const { return result_; }

    // The game packets queued since the last call, as byte vectors.
    std::vector<std::vector<uint8_t>> Queued() {
        std::vector<std::vector<uint8_t>> out;
        // Byte 0 of the bundle holds its total length, and the records start at EmptyBundleLength.
        // Each record is a length byte followed by that many bytes, so a four-byte packet moves
        // the position on by five.
        for (int at = EmptyBundleLength; at < net_.bundle[0];) {
            const int length = net_.bundle[at];
            out.emplace_back(net_.bundle + at + 1, net_.bundle + at + 1 + length);
            at += length + 1;
        }
        // Marks the bundle as empty again, so the next call returns only packets queued after this
        // one.
        net_.bundle[0] = EmptyBundleLength;
        return out;
    }

    // A multiplayer host with one guest at index 1.
    void AddGuest(bool admin, const char* userName = "visitor") {
        // Sets the mode and a connection count of 2, the host at index 0 and the guest at 1.
        // Calling this also makes the host a multiplayer host, which commands such as /kick need
        // in order to do anything.
        net_.multiplayerMode = 1;
        net_.connectionCount = 2;
        Connection& c = net_.connections[1];
        c.id = 7;
        c.admin = admin ? 1 : 0;
        std::strncpy(c.userName, userName, sizeof c.userName - 1);
        std::strncpy(c.name, userName, sizeof c.name - 1);
    }

    // Skips unused lines, so the result holds just the texts that were added since the fixture's
    // reset.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const MessageLine& line : gMessages.lines)
            if (line.Used()) out.push_back(line.text);
        return out;
    }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    NetState net_;
    NetState* saved_ = nullptr;
    char result_[HostResultSize] = {};
    int lastReport_ = 0;
};

using Packet = std::vector<uint8_t>;

// Race length travels as one code. Up to 100 laps the code is the number itself; above that it
// grows by one for every ten laps, so 105 gives 100, 110 gives 101 and 1000 gives 190. Hours
// follow on as 190 plus the hours, 191 to 238. Too many laps or hours are refused, while /qual and
// /wind lower the number to their limit.
TEST_F(HostCommands, RaceLengthCommandsQueueTheirCodes) {
    struct Case {
        const char* line;
        Packet packet;
    } cases[] = {
        {"/laps 5", {28, 0, 5, 0}},      {"/laps 100", {28, 0, 100, 0}}, {"/laps 105", {28, 0, 100, 0}},
        {"/laps 110", {28, 0, 101, 0}},  {"/laps 1000", {28, 0, 190, 0}}, {"/hours 1", {28, 0, 191, 0}},
        {"/hours 48", {28, 0, 238, 0}},  {"/qual 300", {27, 240, 0, 0}},  {"/wind 7", {29, 2, 0, 0}},
        {"/laps 0", {28, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), HostDone) << c.line;
        // Also empties the queue, so every row is compared with its own packet alone.
        EXPECT_EQ(Queued(), std::vector<Packet>{c.packet}) << c.line;
    }
    for (const char* refused : {"/laps 1001", "/laps -1", "/hours 0", "/hours 49"}) {
        EXPECT_EQ(Run(refused), HostRefused) << refused;
        EXPECT_EQ(Result(), "Parameter is not valid") << refused;
        EXPECT_TRUE(Queued().empty()) << refused;
    }
    EXPECT_EQ(Run("/laps"), HostRefused);
    EXPECT_EQ(Result(), "This command needs a parameter");
}

TEST_F(HostCommands, AutocrossLapsNeedARouteAndAreAtLeastOne) {
    // The hooks capture these by reference, so the test can add a route halfway through without
    // setting the hook again.
    bool route = false, changed = false;
    gHostCommandServices.layoutHasRoute = [&] { return route; };
    gHostCommandServices.markLayoutChanged = [&] { changed = true; };
    EXPECT_EQ(Run("/axlaps 3"), HostDone);
    EXPECT_TRUE(Queued().empty());  // no route: nothing happens
    route = true;
    // With a route, 0 laps is raised to 1, which is the second byte of the packet. Only numbers
    // above the upper limit are refused.
    EXPECT_EQ(Run("/axlaps 0"), HostDone);
    EXPECT_EQ(Queued(), std::vector<Packet>({{52, 1, 0, 0}}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(Run("/axlaps 1001"), HostRefused);
    EXPECT_EQ(Result(), "Parameter is not valid");
}

// The number of guests is stored as connections, one more for the host itself: 30 guests become 31
// connections, and 0 is first raised to one guest and gives 2. Lowering the limit can also pull
// down the admin slots, here from 5 to 0.
TEST_F(HostCommands, HostLimitsAreClamped) {
    gConfig.maxConns = 10;
    gConfig.adminSlots = 5;
    EXPECT_EQ(Run("/maxguests 0"), HostDone);
    EXPECT_EQ(gConfig.maxConns, 2);
    EXPECT_EQ(gConfig.adminSlots, 0);  // lowered to Max Conns - 2
    EXPECT_EQ(Run("/maxguests 30"), HostDone);
    EXPECT_EQ(gConfig.maxConns, 31);
    EXPECT_EQ(Run("/adminslots 20"), HostDone);
    // 31 connections would leave room for 20 admin slots, so the 8 comes from the fixed upper
    // limit of the setting.
    EXPECT_EQ(gConfig.adminSlots, 8);
    EXPECT_EQ(Run("/carsmax 0"), HostDone);
    EXPECT_EQ(gConfig.carsInRace, 1);
    EXPECT_EQ(Run("/carshost 9"), HostDone);
    EXPECT_EQ(gConfig.carsPerHost, 3);
    EXPECT_EQ(Run("/pps 12"), HostDone);
    EXPECT_EQ(gConfig.packsPerSec, 12);
    gConfig.connToMaster = 1;  // listed on the master server
    EXPECT_EQ(Run("/pps 12"), HostDone);
    // The same command that stored 12 above now stores 6: being listed on the master server
    // narrows the range to 3 to 6, as the line with 1 shows at its lower end.
    EXPECT_EQ(gConfig.packsPerSec, 6);
    EXPECT_EQ(Run("/pps 1"), HostDone);
    EXPECT_EQ(gConfig.packsPerSec, 3);
    // Adding the host's own connection to this number, the largest 32-bit signed value, would
    // overflow; it has to be limited before one is added.
    EXPECT_EQ(Run("/maxguests 2147483647"), HostDone);  // no overflow on the way to the limit
    EXPECT_EQ(gConfig.maxConns, MaxConnections);
}

// Rights are decided in layers. Some commands are open to any guest, the select option opens the
// choice of track to guests without admin rights, and the rest needs an admin or the host's own
// user, connection 0.
TEST_F(HostCommands, GuestRightsFollowAdminAndSelect) {
    ASSERT_TRUE(platform::CreateFolder("data/layout"));
    for (const char* name : {"data/layout/HA1_first.lyt", "data/layout/HA1_second.lyt", "data/layout/QU1_other.lyt"})
        ASSERT_TRUE(platform::AtomicWriteFile(name, "x", 1));
    AddGuest(false);
    // A guest without admin rights may list layouts...
    EXPECT_EQ(Run("/axlist HA1", 1), HostDone);
    // ...but not choose a track, and an unknown word answers the same.
    EXPECT_EQ(Run("/track HA2", 1), HostRefused);
    EXPECT_EQ(Result(), "You do not have admin rights");
    // The same answer as for a real admin command, so a guest cannot learn from it which words
    // exist.
    EXPECT_EQ(Run("/nonsense", 1), HostRefused);
    EXPECT_EQ(Result(), "You do not have admin rights");
    EXPECT_TRUE(gImmediate.empty());

    net_.hostOptionFlags = HostFlagSelect;
    EXPECT_EQ(Run("/track HA2", 1), HostDone);
    ASSERT_EQ(gImmediate.size(), 1u);
    // The first byte is the packet type, the second the track configuration, and the track's name
    // starts at byte 4.
    EXPECT_EQ(gImmediate[0][0], 10);
    EXPECT_EQ(gImmediate[0][1], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(gImmediate[0].data() + 4), "Harrowvale");
    // Select does not open the race length during a race, nor the admin-only words.
    gGame.gameState = GameLive;
    EXPECT_EQ(Run("/laps 3", 1), HostRefused);
    EXPECT_EQ(Result(), "You do not have admin rights");
    EXPECT_EQ(Run("/kick someone", 1), HostRefused);
    // The refused /laps must not have queued anything. The queue is empty again afterwards, so the
    // host's own line below accounts for the one packet.
    EXPECT_TRUE(Queued().empty());
    // The host's own user may.
    EXPECT_EQ(Run("/laps 3", 0), HostDone);
    EXPECT_EQ(Queued().size(), 1u);
}

// Each name has 15 characters, 135 for all nine, and a line has at most 61 left after its ": "
// prefix, so at least three lines are needed.
TEST_F(HostCommands, LayoutListIsSentInLinesBelow64Characters) {
    ASSERT_TRUE(platform::CreateFolder("data/layout"));
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "layout_number_" + std::to_string(i);
        names.push_back(name);
        ASSERT_TRUE(platform::AtomicWriteFile("data/layout/HA1_" + name + ".lyt", "x", 1));
    }
    EXPECT_EQ(Run("/axlist HA1"), HostDone);
    const std::vector<std::string> lines = MessageTexts();
    ASSERT_GE(lines.size(), 3u);
    std::string all;
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 64u) << line;
        EXPECT_EQ(line.rfind(": ", 0), 0u) << line;
        all += line;
    }
    // The lines were joined with their prefixes, so a name broken across two lines would have ": "
    // inside it and would not be found.
    for (const std::string& name : names) EXPECT_NE(all.find(name), std::string::npos) << name;
    // The track prefix of the file name is left out of the list.
    EXPECT_EQ(all.find("HA1_"), std::string::npos);
    EXPECT_EQ(Run("/axlist QU2"), HostRefused);
    EXPECT_EQ(Result(), "No layouts found for this track");
    EXPECT_EQ(Run("/axlist H"), HostRefused);
    EXPECT_EQ(Result(), "Unknown track parameter");
}

// A track word is two letters for the track, a digit for the configuration and an optional variant
// letter, in either case. R gives variant 1 and X gives 2. A variant that the configuration lacks
// falls back to one it has, but a configuration that does not exist is refused: SA3 fails while
// HA3 is valid.
TEST_F(HostCommands, TrackWordsAndVariants) {
    struct Case {
        const char* line;
        int outcome;
        int config, variant;
    } cases[] = {
        {"/track SA1R", HostDone, 1, 1},
        {"/track SA2R", HostDone, 2, 0},  // configuration 2 cannot be reversed: the normal layout
        {"/track SA2Y", HostDone, 2, 2},  // Y lowered to X
        {"/track ha3x", HostDone, 3, 2},
        {"/track SA3", HostRefused, 0, 0},
        {"/track ZZ1", HostRefused, 0, 0},
        {"/track SA1Q", HostRefused, 0, 0},
    };
    for (const Case& c : cases) {
        // Clears the last row's packet, since a refused row must leave this empty and an accepted
        // one must leave exactly one.
        gImmediate.clear();
        EXPECT_EQ(Run(c.line), c.outcome) << c.line;
        if (c.outcome != HostDone) {
            EXPECT_EQ(Result(), "Unknown track parameter") << c.line;
            EXPECT_TRUE(gImmediate.empty());
            continue;
        }
        ASSERT_EQ(gImmediate.size(), 1u) << c.line;
        EXPECT_EQ(gImmediate[0][1], c.config) << c.line;
        EXPECT_EQ(gImmediate[0][2], c.variant) << c.line;
    }
}

// Outside race setup the command is accepted but ignored: the outcome is HostDone, with no packet,
// no message and no result text.
TEST_F(HostCommands, WeatherOutsideRaceSetupDoesNothing) {
    gGame.gameState = GameLive;
    EXPECT_EQ(Run("/weather 2"), HostDone);
    EXPECT_TRUE(gImmediate.empty());
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_STREQ(result_, "");
}

TEST_F(HostCommands, BansCheckNameAndDays) {
    AddGuest(false);
    std::vector<std::tuple<std::string, int, int>> bans;
    // The kind tells the two uses of this hook apart: 1 for a ban and 0 for a kick, which passes 0
    // days.
    gHostCommandServices.banUser = [&](const char* name, int kind, int days) { bans.emplace_back(name, kind, days); };
    EXPECT_EQ(Run("/ban ab 5"), HostRefused);
    EXPECT_EQ(Result(), "User name is not valid");
    EXPECT_EQ(Run("/ban someone"), HostRefused);
    EXPECT_EQ(Result(), "This command needs 2 parameters");
    // The last word is the number of days and everything before it is the name, so a name may
    // contain spaces. 5000 days are lowered to 999.
    EXPECT_EQ(Run("/ban some one 5000"), HostDone);
    EXPECT_EQ(Run("/kick visitor"), HostDone);
    // The two refused lines above must not have reached the hook.
    ASSERT_EQ(bans.size(), 2u);
    EXPECT_EQ(bans[0], std::make_tuple(std::string("some one"), 1, 999));
    EXPECT_EQ(bans[1], std::make_tuple(std::string("visitor"), 0, 0));
    // Without multiplayer there is nobody to kick: nothing happens.
    net_.multiplayerMode = 0;
    EXPECT_EQ(Run("/kick visitor"), HostDone);
    EXPECT_EQ(bans.size(), 2u);
}

// 41 means that no usable number of days was found and 46 that the name is too short or too long.
// In "^730" the caret and the character after it are dropped, which leaves 30. A last word with
// seven digits, or with a letter after the digits, is not taken as a number.
TEST_F(HostCommands, ParseBanArgumentsTable) {
    struct Case {
        const char* text;
        int outcome;
        const char* name;
        int days;
    } cases[] = {
        {"Driver 5", 0, "Driver", 5},   {"Driver  12  ", 0, "Driver", 12}, {"Driver ^730", 0, "Driver", 30},
        {"Dr 5", 46, "", 0},            {"Driver", 41, "", 0},             {"Driver 1234567", 41, "", 0},
        {"Driver 5x", 41, "", 0},       {"A very long name of many letters 3", 46, "", 0},
    };
    for (const Case& c : cases) {
        char name[24];
        // Starts at a value that no row expects, so a parser that forgot to set it would be
        // noticed.
        int days = -1;
        EXPECT_EQ(ParseBanArguments(c.text, name, days), c.outcome) << c.text;
        // Name and days are compared only on success; a refused text promises nothing about them.
        if (c.outcome != 0) continue;
        EXPECT_STREQ(name, c.name) << c.text;
        EXPECT_EQ(days, c.days) << c.text;
    }
}

TEST_F(HostCommands, RaceControlMessagesAndPenalties) {
    Race* race = CreateRace();
    // A player with id 4. The commands find players by name, and that id is what the expected
    // packets carry.
    PlayerRecord driver{};
    std::strcpy(driver.name, "Alva");
    driver.playerId = 4;
    driver.kind = LocalAI;
    ASSERT_GE(AddPlayerSlot(*race, driver), 0);

    std::string longText(64, 'x');
    EXPECT_EQ(Run(("/rcm " + longText).c_str()), HostRefused);
    EXPECT_EQ(Result(), "Parameter is too long");
    // The refused text must not be stored, not even in part; the next line relies on the message
    // still being empty.
    EXPECT_STREQ(gHostCommands.raceControlMessage, "");
    EXPECT_EQ(Run("/rcm_all"), HostDone);  // no message: cleared instead
    EXPECT_EQ(Queued(), std::vector<Packet>({{17, 12, 0, 0}}));

    EXPECT_EQ(Run("/rcm Slow down"), HostDone);
    // Matches "Alva" although it is typed in lower case.
    EXPECT_EQ(Run("/rcm_ply alva"), HostDone);
    std::vector<Packet> sent = Queued();
    ASSERT_EQ(sent.size(), 1u);
    // 4 header bytes and a text field of 64. The second byte is the player's id.
    ASSERT_EQ(sent[0].size(), 68u);
    EXPECT_EQ(sent[0][0], 73);
    EXPECT_EQ(sent[0][1], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].data() + 4), "Slow down");

    // Penalties use type 66 with the player second and the penalty third, so the rows differ only
    // in that byte. Type 17 packets carry an action second and the player third; for the forms
    // that address everyone the player is 0.
    struct Case {
        const char* line;
        Packet packet;
    } cases[] = {
        {"/p_dt Alva", {66, 4, 2, 1}},  {"/p_sg Alva", {66, 4, 4, 1}},    {"/p_30 Alva", {66, 4, 5, 1}},
        {"/p_45 Alva", {66, 4, 6, 1}},  {"/p_clear Alva", {66, 4, 0, 1}}, {"/pitlane Alva", {17, 10, 4, 1}},
        {"/rcc_ply Alva", {17, 12, 4, 0}}, {"/spec Alva", {17, 9, 4, 0}}, {"/pit_all", {17, 11, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), HostDone) << c.line;
        EXPECT_EQ(Queued(), std::vector<Packet>{c.packet}) << c.line;
    }
    gGame.gameState = GameStopped;  // race setup: spectating removes the player from the race
    EXPECT_EQ(Run("/spec Alva"), HostDone);
    // The same word, but a different packet: 11 instead of the type 17 action sent while the game
    // state was not GameStopped.
    EXPECT_EQ(Queued(), std::vector<Packet>({{11, 0, 4, 0}}));
    EXPECT_EQ(Run("/p_dt Nobody"), HostRefused);
    EXPECT_EQ(Result(), "Parameter is not valid");
}

TEST_F(HostCommands, HostFlagsPasswordAndSettings) {
    int flagsSent = 0;
    gHostCommandServices.sendHostFlags = [&] { ++flagsSent; };
    EXPECT_EQ(Run("/select yes"), HostDone);
    EXPECT_EQ(Run("/cruise yes"), HostDone);
    // Each flag has its own bit, so setting one must keep the others, and "/select no" below
    // clears just its own.
    EXPECT_EQ(gConfig.mpFlags, int(HostFlagSelect | HostFlagCruise));
    EXPECT_EQ(Run("/select no"), HostDone);
    EXPECT_EQ(gConfig.mpFlags, int(HostFlagCruise));
    EXPECT_EQ(Run("/vote maybe"), HostRefused);
    EXPECT_EQ(Result(), "Parameter is not valid");
    // One call for each accepted change: select on, cruise on and select off. The refused "/vote
    // maybe" sends nothing.
    EXPECT_EQ(flagsSent, 3);

    // Sixteen characters, too long; the refusal comes instead of a shortened password.
    EXPECT_EQ(Run("/pass 0123456789abcdef"), HostRefused);
    EXPECT_EQ(Result(), "Parameter is too long");
    EXPECT_EQ(Run("/pass secret"), HostDone);
    EXPECT_STREQ(gConfig.gamePass, "secret");
    // Both conditions are needed for the refusal below: a multiplayer host that is also set to
    // modified.
    net_.multiplayerMode = 1;
    EXPECT_EQ(Run("/modified yes"), HostDone);
    EXPECT_EQ(Run("/pass"), HostRefused);  // a modified live host keeps its password
    EXPECT_EQ(Result(), "Modified host needs a password");
    EXPECT_STREQ(gConfig.gamePass, "secret");

    EXPECT_EQ(Run("/autokick spec"), HostDone);
    EXPECT_EQ(gConfig.autoKick, 3);
    EXPECT_EQ(Run("/start random"), HostDone);
    EXPECT_EQ(gConfig.raceStart, 3);
    EXPECT_EQ(Run("/start anywhere"), HostRefused);
    // Above its range, so it is lowered to 300 seconds. The autosave mode below is a choice rather
    // than an amount, so 3 is refused and not lowered to 2.
    EXPECT_EQ(Run("/rstmin 900"), HostDone);
    EXPECT_EQ(gGame.restartMinSeconds, 300u);
    EXPECT_EQ(Run("/autosave 3"), HostRefused);
    EXPECT_EQ(Run("/autosave 2"), HostDone);
    EXPECT_EQ(gConfig.mprAutoSave, 2);
}

// The lines come from an admin guest, so their refusals are about the file names and not about
// missing rights.
TEST_F(HostCommands, FilesNamedByCommandsStayInTheirFolder) {
    AddGuest(true);
    ASSERT_TRUE(platform::CreateFolder("data/script"));
    ASSERT_TRUE(platform::AtomicWriteFile("welcome.txt", "hi", 2));
    std::vector<std::string> welcomes;
    gHostCommandServices.loadWelcomeFile = [&](const char* name) { welcomes.push_back(name); };
    EXPECT_EQ(Run("/welcome welcome.txt", 1), HostDone);
    EXPECT_EQ(Run("/welcome ../welcome.txt", 1), HostRefused);
    EXPECT_EQ(Result(), "File not found");
    // The answer is the same as for a file that does not exist, so the caller learns nothing about
    // paths outside the folder.
    EXPECT_EQ(Run("/hrun ../../etc/passwd", 1), HostRefused);
    EXPECT_EQ(Result(), "File not found");
    EXPECT_EQ(Run("/hlog ../outside.log", 1), HostRefused);
    EXPECT_EQ(Result(), "Parameter is not valid");
    EXPECT_FALSE(platform::IsRegularFile("../outside.log"));
    EXPECT_EQ(Run("/tracks missing.txt", 1), HostRefused);
    EXPECT_EQ(Result(), "File not found");
    // Only the plain name reached the hook; the one with a parent folder was stopped before it.
    EXPECT_EQ(welcomes, std::vector<std::string>{"welcome.txt"});
}

TEST_F(HostCommands, UnknownWordsAndRelays) {
    std::vector<std::pair<std::string, int>> reports;
    gHostCommandServices.diDivCommandReport = [&](int, bool admin, const char* line, int result) {
        EXPECT_TRUE(admin);  // the host's own lines
        reports.emplace_back(line, result);
    };
    std::string result;
    // Goes through RunHostCommand(), which also passes the line on to the reporting hook; Run()
    // calls the inner function and only keeps the report value.
    EXPECT_EQ(RunHostCommand("/frobnicate", CommandSource::LocalUser, result), HostUnknown);
    EXPECT_EQ(result, "Unknown command");
    ASSERT_EQ(reports.size(), 1u);
    // Report value 3 stands for an unknown command here; the accepted /pass further down is
    // reported with 1.
    EXPECT_EQ(reports[0], std::make_pair(std::string("/frobnicate"), 3));
    // "me" is chat; the relay commands are not reported and do nothing without a master server.
    EXPECT_EQ(Run("/me waves"), HostNotCommand);
    EXPECT_EQ(Run("/m hello"), HostDone);
    EXPECT_EQ(lastReport_, 0);
    EXPECT_EQ(Run("/i hello"), HostRefused);  // no external program
    EXPECT_EQ(Result(), "Unknown command");
    // Parameters are checked in stages: first their number, then the car and the track, each with
    // a text of its own.
    EXPECT_EQ(Run("/ws HA1 ORB"), HostRefused);
    EXPECT_EQ(Result(), "Not enough parameters");
    EXPECT_EQ(Run("/ws HA1 XYZ fast"), HostRefused);
    EXPECT_EQ(Result(), "Unknown car parameter");
    // A password never reaches the programs that hear about commands.
    EXPECT_EQ(RunHostCommand("/pass hunter2", CommandSource::LocalUser, result), HostDone);
    // The command itself ran with the real password; only the line handed to the hook is masked.
    EXPECT_EQ(reports.back(), std::make_pair(std::string("/pass ********"), 1));
    EXPECT_EQ(Run("/ws HA9 ORB fast"), HostRefused);
    EXPECT_EQ(Result(), "Unknown track parameter");
}

// The guest's master id comes first with its low byte in front, so 0x01020304 puts 4 at byte 0 and
// 1 at byte 3. Track, configuration and car are counted from zero, and the text starts at byte 8
// of 72, which leaves 64 bytes for it.
TEST_F(HostCommands, StatisticsQueryCarriesTheTrackAndCar) {
    AddGuest(false);
    net_.connections[1].masterId = 0x01020304;
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
    // Without this hook the host would not count as reporting to a master server, which the query
    // depends on.
    gHostCommandServices.isReportingToMaster = [] { return true; };
    gHostCommandServices.sendMasterPacket = [&](int type, const uint8_t* bytes, int length) {
        // Copies the packet, because the bytes are compared after the command has returned.
        sent.emplace_back(type, std::vector<uint8_t>(bytes, bytes + length));
    };
    EXPECT_EQ(Run("/ws QU2r VKL best lap", 1), HostDone);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 20);
    const std::vector<uint8_t>& r = sent[0].second;
    ASSERT_EQ(r.size(), 72u);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[4], 1);  // Quarrymere is the second group
    EXPECT_EQ(r[5], 1);  // configuration 2 minus 1
    EXPECT_EQ(r[6], 1);  // reversed
    EXPECT_EQ(r[7], 2);  // the third car of the roster
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 8), "best lap");
}

TEST_F(HostCommands, HelpAndNamesForTheHostsOwnUser) {
    EXPECT_EQ(Run("/help"), HostDone);
    const std::vector<std::string> lines = MessageTexts();
    // Pins the number of help lines and the wording of the first and last, so a word added to or
    // removed from either end shows here.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], ": restart qualify end names reinit exit track weather qual laps");
    EXPECT_EQ(lines[6], ": p_dt p_sg p_30 p_45 p_clear hlog ndebug");
    const bool before = gConsole.userNames;
    EXPECT_EQ(Run("/names"), HostDone);
    EXPECT_NE(gConsole.userNames, before);
    // /names flips a global that the fixture does not reset, so the test puts it back itself.
    gConsole.userNames = before;
    EXPECT_EQ(Run("/reinit"), HostRefused);  // not a live multiplayer host
    EXPECT_EQ(Result(), "Unknown command");
}


// Every admin word run without its parameter: refused for want of one where it needs one, and otherwise doing
// what it does without one. The race's per-player words and the host flags are looked for only where they apply.
TEST_F(HostCommands, AdminWordsWithoutTheirParameter) {
    // In race setup, so words that depend on the game state behave the same in every row.
    gGame.gameState = GameStopped;
    const std::string needs = "This command needs a parameter";
    struct Case {
        const char* line;
        int outcome;
        std::string result;
    } cases[] = {
        {"/maxguests", HostRefused, needs}, {"/adminslots", HostRefused, needs}, {"/carsmax", HostRefused, needs},
        {"/carshost", HostRefused, needs},  {"/carsguest", HostRefused, needs},  {"/pps", HostRefused, needs},
        {"/kick", HostRefused, needs},      {"/unban", HostRefused, needs},      {"/modified", HostRefused, needs},
        {"/rstmin", HostRefused, needs},    {"/rstend", HostRefused, needs},     {"/autokick", HostRefused, needs},
        {"/start", HostRefused, needs},     {"/cars", HostRefused, needs},       {"/welcome", HostRefused, needs},
        {"/autosave", HostRefused, needs},  {"/axsave", HostRefused, needs},     {"/msg", HostRefused, needs},
        {"/hrun", HostRefused, needs},      {"/ndebug", HostRefused, needs},     {"/vote", HostRefused, needs},
        {"/select", HostRefused, needs},    {"/midrace", HostRefused, needs},    {"/mustpit", HostRefused, needs},
        {"/canreset", HostRefused, needs},  {"/fcv", HostRefused, needs},        {"/cruise", HostRefused, needs},
        {"/ban", HostRefused, "This command needs 2 parameters"},
        {"/save_mpr", HostRefused, "File not found"},  // nothing being recorded comes first
        {"/reinit", HostRefused, "Unknown command"},   // not a live multiplayer host
        {"/rcm", HostDone, ""},   {"/tracks", HostDone, ""}, {"/pass", HostDone, ""},   {"/hlog", HostDone, ""},
        {"/clear", HostDone, ""}, {"/ck", HostDone, ""},     {"/cv", HostDone, ""},     {"/restart", HostDone, ""},
        {"/qualify", HostDone, ""}, {"/end", HostDone, ""},  {"/names", HostDone, ""},  {"/help", HostDone, ""},
        {"/?", HostDone, ""},     {"/rcm_all", HostDone, ""}, {"/rcc_all", HostDone, ""}, {"/pit_all", HostDone, ""},
        // Without a race the per-player words are no commands at all.
        {"/spec", HostUnknown, "Unknown command"}, {"/pitlane", HostUnknown, "Unknown command"},
        {"/p_clear", HostUnknown, "Unknown command"},
        // Words are matched whatever their case.
        {"/MaxGuests", HostRefused, needs}, {"/NDEBUG", HostRefused, needs},
    };
    for (const Case& c : cases) {
        // Clears the text, so a row that expects none cannot be confused by what the row before
        // left there.
        result_[0] = 0;
        EXPECT_EQ(Run(c.line), c.outcome) << c.line;
        EXPECT_EQ(Result(), c.result) << c.line;
    }
    // The loop has already flipped this once, so the test reads the present value and checks for a
    // change instead of a fixed state.
    const bool names = gConsole.userNames;
    EXPECT_EQ(Run("/names"), HostDone);
    EXPECT_NE(gConsole.userNames, names);

    // With a race the per-player words ask for a player.
    CreateRace();
    // The same words answered "Unknown command" above; the race that now exists is what makes them
    // commands, and they then fail for want of a name.
    for (const char* line : {"/spec", "/pitlane", "/rcm_ply", "/rcc_ply", "/p_dt", "/p_sg", "/p_30", "/p_45",
                             "/p_clear"}) {
        EXPECT_EQ(Run(line), HostRefused) << line;
        EXPECT_EQ(Result(), needs) << line;
    }
    // Hot lapping has no host flags to set.
    gRace->hotLapping = 1;
    // The flag word is looked for only outside hot lapping, so it is unknown here and mpFlags
    // keeps its zero.
    EXPECT_EQ(Run("/vote yes"), HostUnknown);
    EXPECT_EQ(Result(), "Unknown command");
    EXPECT_EQ(gConfig.mpFlags, 0);
}

// Each admin word reaches the hook, packet or setting of its own (two words sharing a handler must not swap).
TEST_F(HostCommands, AdminWordsReachTheirOwnEffect) {
    // An admin guest is present mainly to switch on multiplayer, without which /kick does nothing
    // and /reinit is unknown; the lines themselves are run as the host.
    AddGuest(true);
    ASSERT_TRUE(platform::AtomicWriteFile("list.txt", "HA1", 3));
    std::vector<std::string> calls;
    // All hooks write to one list, so a row sees which hook was called, how often, and with what
    // arguments.
    auto log = [&](std::string text) { calls.push_back(std::move(text)); };
    gHostCommandServices.endVote = [&] { log("endVote"); };
    gHostCommandServices.hasVotes = [] { return true; };
    gHostCommandServices.voteRestart = [&] { log("restart"); };
    gHostCommandServices.voteQualify = [&] { log("qualify"); };
    gHostCommandServices.voteEndRace = [&] { log("endRace"); };
    gHostCommandServices.banUser = [&](const char* name, int kind, int days) {
        log("ban:" + std::string(name) + ":" + std::to_string(kind) + ":" + std::to_string(days));
    };
    gHostCommandServices.removeBan = [&](const char* name) { log("unban:" + std::string(name)); };
    // Claims that a recording is running; otherwise /save_mpr would be refused before its name is
    // looked at, as in the test above.
    gHostCommandServices.recordingMpr = [] { return true; };
    gHostCommandServices.stopAndSaveMpr = [&](const char* name) { log("saveMpr:" + std::string(name)); };
    // The comma operator logs first and then returns true, telling the command that the layout was
    // saved.
    gHostCommandServices.saveLayout = [&](const char* name) { return log("saveLayout:" + std::string(name)), true; };
    gHostCommandServices.sendAllowedCars = [&] { log("allowedCars"); };
    gHostCommandServices.sendHostFlags = [&] { log("hostFlags"); };
    gHostCommandServices.armWrongWayAction = [&](int action) { log("wrongWay:" + std::to_string(action)); };
    gHostCommandServices.setHostRestartState = [&](int state) { log("restartState:" + std::to_string(state)); };

    // Every row compares both the hook calls and the queued packets, also where one of them is
    // empty, so a word that does its own work and some other word's as well fails too. "/start
    // reverse" expects neither, and its setting is checked after the loop.
    struct Case {
        const char* line;
        std::vector<std::string> calls;
        std::vector<Packet> queued;
    } cases[] = {
        {"/clear", {}, {{11, 2, 0, 0}}},
        {"/ck", {"endVote"}, {}},
        {"/cv", {}, {{17, 8, 0, 0}}},
        {"/restart", {"restart"}, {}},
        {"/qualify", {"qualify"}, {}},
        {"/end", {"endRace"}, {}},
        {"/reinit", {"restartState:4"}, {}},
        {"/rcc_all", {}, {{17, 12, 0, 0}}},
        {"/pit_all", {}, {{17, 11, 0, 1}}},
        {"/kick visitor", {"ban:visitor:0:0"}, {}},
        {"/unban visitor", {"unban:visitor"}, {}},
        {"/ban visitor 3", {"ban:visitor:1:3"}, {}},
        {"/save_mpr final", {"saveMpr:final"}, {}},
        {"/cars ORB+VKL", {"allowedCars"}, {}},
        {"/autokick ban", {"wrongWay:2"}, {}},
        {"/start reverse", {}, {}},
        {"/vote yes", {"hostFlags"}, {}},
    };
    gGame.gameState = GameStopped;
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(Run(c.line), HostDone) << c.line << ": " << Result();
        EXPECT_EQ(calls, c.calls) << c.line;
        EXPECT_EQ(Queued(), c.queued) << c.line;
    }
    // Allowed cars are kept as a mask with one bit for each car index. VKL is the third car, index
    // 2, so it contributes the value 4.
    EXPECT_EQ(gConfig.mpRules, int((1u << CarIndexFromCode("ORB")) | (1u << CarIndexFromCode("VKL"))));
    EXPECT_EQ(gConfig.autoKick, 2);
    EXPECT_EQ(gConfig.raceStart, 2);

    // The settings, each word to its own.
    struct Setting {
        const char* line;
        std::function<int()> value;
        int expected;
    } settings[] = {
        {"/carshost 2", [] { return gConfig.carsPerHost; }, 2},
        {"/carsguest 1", [] { return gConfig.carsPerGuest; }, 1},
        {"/rstmin 40", [] { return int(gGame.restartMinSeconds); }, 40},
        {"/rstend 25", [] { return int(gGame.restartEndSeconds); }, 25},
        {"/autosave 1", [] { return gConfig.mprAutoSave; }, 1},
        {"/ndebug yes", [] { return int(gMessages.netDebug); }, 1},
        {"/tracks list.txt", [] { return int(std::strcmp(gHostCommands.tracksFile, "list.txt") == 0); }, 1},
        {"/rcm Box now", [] { return int(std::strcmp(gHostCommands.raceControlMessage, "Box now") == 0); }, 1},
        {"/midrace yes", [] { return gConfig.mpFlags & int(HostFlagMidrace); }, int(HostFlagMidrace)},
        {"/mustpit yes", [] { return gConfig.mpFlags & int(HostFlagMustPit); }, int(HostFlagMustPit)},
        {"/canreset yes", [] { return gConfig.mpFlags & int(HostFlagCanReset); }, int(HostFlagCanReset)},
        {"/fcv yes", [] { return gConfig.mpFlags & int(HostFlagFcv); }, int(HostFlagFcv)},
    };
    for (const Setting& s : settings) {
        EXPECT_EQ(Run(s.line), HostDone) << s.line << ": " << Result();
        EXPECT_EQ(s.value(), s.expected) << s.line;
    }
    // The vote flag comes from the first table and the other four from the second. An exact
    // comparison also proves that no word set a flag other than its own.
    EXPECT_EQ(gConfig.mpFlags, int(HostFlagVote | HostFlagMidrace | HostFlagMustPit | HostFlagCanReset | HostFlagFcv));
}

}  // namespace
