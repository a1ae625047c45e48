// The host's ban list, the saved host passwords and the user list files: layouts written byte by byte, bans that
// run out on a clock the test sets, damaged files refused and kept aside, secrets only in files of mode 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "net/ban_list.h"
#include "net/kick_votes.h"
#include "net/saved_passwords.h"
#include "net/user_list.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// 2026-01-01 00:00 UTC as a Windows file time: (Unix seconds + 11644473600) x 10^7.
constexpr uint64_t StartTime = (1767225600ull + 11644473600ull) * 10000000ull;
// File times count in steps of 100 ns, 10^7 to the second.
constexpr uint64_t Hour = 3600ull * 10000000ull;
uint64_t gNow = StartTime;
// SetUp points gFileTimeNow here, so a test moves the clock by assigning gNow.
uint64_t TestClock() { return gNow; }

std::vector<std::string> gLines;
void Record(MessageKind, const char* text) { gLines.emplace_back(text); }

// A file that cannot be opened gives an empty string, just as an empty file does. Comparing with
// nonempty bytes therefore also proves that the file is there.
std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Appends the lowest byte first whatever the machine's own order: 400 (0x190) becomes 90 01 00 00.
void Le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void Le64(std::string& s, uint64_t v) {
    Le32(s, uint32_t(v));
    Le32(s, uint32_t(v >> 32));
}
// Cuts the text to size - 1 and fills up with zeros, so the field ends in a zero byte: "Bert" in
// 24 bytes is 4 letters and 20 zeros.
std::string Field(const std::string& text, size_t size) {
    std::string f = text.substr(0, size - 1);
    f.resize(size, '\0');
    return f;
}
// Eight bytes: six of id, which must be that long, and the version with its high byte first,
// unlike the numbers after it. 246 becomes 00 F6.
std::string Header(const char* id, int version) { return std::string(id, 6) + char(version >> 8) + char(version & 255); }

// count is what the file claims and entries what it really holds, so a test can make the two
// disagree. The head takes 16 bytes and each entry 24 + 8 + 4 + 4 = 40; the entries are bans of 24
// hours from StartTime.
std::string BanFile(int first, int count, int entries, const std::string& namePrefix = "user") {
    std::string s = Header("QZTBAN", 246);
    Le32(s, uint32_t(first));
    Le32(s, uint32_t(count));
    for (int i = 0; i < entries; ++i) {
        s += Field(namePrefix + std::to_string(i), 24);
        Le64(s, StartTime);
        Le32(s, 24);
        Le32(s, 0);
    }
    return s;
}

// A file that cannot be examined gives 0, which fails a comparison with 0600.
unsigned ModeOf(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

bool Shown(const std::string& part) {
    for (const auto& l : gLines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Runs each test in a temporary folder of its own, with the clock and the message sink replaced by
// the test's.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // This file makes data/misc exist, since the paths used by the code under test are
        // relative and lie below it.
        dir_.Write("data/misc/.keep", "");
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(folder_->Ok());
        gNow = StartTime;
        gFileTimeNow = TestClock;
        gLines.clear();
        gMessageSink = Record;
        // Each test starts from an empty list in memory.
        std::remove(BanFilePath);
        while (!BanEntries().empty()) DeleteBanEntry(0);
        FreeSavedPasswords();
        FreeUserList();
        config_ = gConfig;
    }
    void TearDown() override {
        // The clock, sink, config, password buffer and lists are globals that outlive a test, so
        // what one test set must be undone before the next.
        gFileTimeNow = SystemFileTime;
        gMessageSink = nullptr;
        gConfig = config_;
        std::memset(gJoinPassword, 0, sizeof gJoinPassword);
        FreeSavedPasswords();
        FreeUserList();
    }
    std::string Misc(const char* name) { return dir_.File(std::string("data/misc/") + name); }

    TempDir dir_;
    // Declared after dir_ and so destroyed before it, while the folder it was made for still
    // exists.
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config config_;
};

TEST_F(DataFiles, ABanIsWrittenAsTheFileLayoutSays) {
    AddBan("Bert", 2);
    std::string expected = Header("QZTBAN", 246);
    Le32(expected, 0);
    Le32(expected, 1);
    expected += Field("Bert", 24);
    Le64(expected, StartTime);
    Le32(expected, 48);
    Le32(expected, 0);
    EXPECT_EQ(Bytes(Misc("bans.ban")), expected);
}

// A ban still holds at the exact end of its hours and is over one step of 100 ns later, which is
// why the cases come in pairs that differ by 1.
TEST_F(DataFiles, BansLastTheirHoursAndNoLonger) {
    struct Case {
        int days;
        uint64_t after;
        bool banned;
    } cases[] = {
        {0, 12 * Hour, true},       // 0 days is 12 hours
        {0, 12 * Hour + 1, false},
        {2, 48 * Hour, true},
        {2, 48 * Hour + 1, false},
        {1, 0, true},
    };
    for (const Case& c : cases) {
        // The file has to go as well as the list in memory, because IsBanned goes by what the file
        // says.
        std::remove(BanFilePath);
        while (!BanEntries().empty()) DeleteBanEntry(0);
        // Back to the start before the ban is made, so that c.after counts from the start of this
        // ban and not from the last case.
        gNow = StartTime;
        AddBan("Anna", c.days);
        gNow = StartTime + c.after;
        EXPECT_EQ(IsBanned("anna"), c.banned) << c.days << " days, checked after " << c.after;
    }
    // A ban whose start lies in the future stays.
    gNow = StartTime + 5 * Hour;
    AddBan("Carl", 0);
    // The clock now stands 5 hours before the ban's start. Now minus start in unsigned numbers
    // would wrap to a huge age and end the ban.
    gNow = StartTime;
    EXPECT_TRUE(IsBanned("CARL"));
}

// Hours beyond what a 64-bit file time holds (more than 256,204,778, some 29,000 years), from the file or from a
// ban of many days, make a ban that never runs out: nothing overflows, nothing is lost.
TEST_F(DataFiles, BansLongerThanAFileTimeHoldsNeverRunOut) {
    // Only the head is made here, claiming 3 entries; the loop adds them because each needs its
    // own hours.
    std::string file = BanFile(0, 3, 0);
    // An hour is 3.6 x 10^10 steps, so 256204778 hours come to just under 2^63 and one hour more
    // goes past it. These are the last value that fits, the first that does not, and the largest
    // the field holds.
    const int32_t hours[] = {256204778, 256204779, INT32_MAX};
    for (int i = 0; i < 3; ++i) {
        file += Field("long" + std::to_string(i), 24);
        Le64(file, 0);  // banned since 1601
        Le32(file, uint32_t(hours[i]));
        Le32(file, 0);
    }
    dir_.Write("data/misc/bans.ban", file);
    gNow = StartTime;
    for (const char* name : {"long0", "long1", "long2"}) EXPECT_TRUE(IsBanned(name)) << name;
    EXPECT_FALSE(Shown("corrupted"));
    AddBan("Dora", INT32_MAX);  // days: the hours stop at the largest the file holds
    // 8766 hours are a year of 365.25 days, so the check is made a thousand years on.
    gNow = StartTime + 1000ull * 8766 * Hour;
    EXPECT_TRUE(IsBanned("dora"));
    // Three entries came from the file and one from AddBan, which must keep what it finds there.
    EXPECT_EQ(BanEntries().size(), 4u);
}

// A damaged entry with a negative length (as a file may hold) has run out: nothing overflows, the others stay.
TEST_F(DataFiles, ABanOfNegativeHoursHasRunOut) {
    std::string file = BanFile(0, 2, 0);
    const int32_t hours[] = {-1, INT32_MIN + 1};
    for (int i = 0; i < 2; ++i) {
        file += Field("neg" + std::to_string(i), 24);
        Le64(file, StartTime);
        Le32(file, uint32_t(hours[i]));
        Le32(file, 0);
    }
    dir_.Write("data/misc/bans.ban", file);
    // The clock stands at the very start of both bans, where a ban of 24 hours would still hold.
    gNow = StartTime;
    // A valid ban goes into the same file as the two that have run out, and it must survive beside
    // them.
    AddBan("Erik", 1);
    for (const char* name : {"neg0", "neg1"}) EXPECT_FALSE(IsBanned(name)) << name;
    EXPECT_TRUE(IsBanned("erik"));
}

TEST_F(DataFiles, BansAreKeptAcrossRunsAndRenewedByNameInAnyCase) {
    AddBan("NAME", 1);
    gNow = StartTime + 20 * Hour;
    // The name matches in another case, so the entry is renewed and not doubled. The old ban had 4
    // of its 24 hours left; the new one starts now and runs 12.
    AddBan("Name", 0);
    ASSERT_EQ(BanEntries().size(), 1u);
    EXPECT_EQ(BanEntries()[0].start, StartTime + 20 * Hour);
    EXPECT_EQ(BanEntries()[0].hours, 12);
    // The list in memory is only a copy: what the file says counts.
    while (!BanEntries().empty()) DeleteBanEntry(0);
    EXPECT_TRUE(IsBanned("name"));
    RemoveBan("nAmE");
    EXPECT_FALSE(IsBanned("NAME"));
    // 16 bytes are the head alone: 8 of id and version, 4 of the first value and 4 of the count.
    EXPECT_EQ(Bytes(Misc("bans.ban")).size(), 16u);
}

TEST_F(DataFiles, TheFourHundredAndFirstBanPushesTheOldestOut) {
    dir_.Write("data/misc/bans.ban", BanFile(0, 400, 400));
    LoadBans();
    ASSERT_EQ(BanEntries().size(), 400u);
    // The list holds at most 400. The entries read from the file share one start time, so the
    // oldest is the one that stands first, user0; the rest move up and the new one goes to the
    // end.
    AddBan("newcomer", 1);
    ASSERT_EQ(BanEntries().size(), 400u);
    EXPECT_STREQ(BanEntries().front().userName, "user1");
    EXPECT_STREQ(BanEntries().back().userName, "newcomer");
    EXPECT_FALSE(IsBanned("user0"));
    EXPECT_TRUE(IsBanned("user399"));
}

TEST_F(DataFiles, ABanFileThatSaysFiveHundredIsReadAsItsFirstFourHundred) {
    // The file really holds its 500 entries, so it is not damaged: user400 to user499 are dropped
    // without a message.
    dir_.Write("data/misc/bans.ban", BanFile(0, 500, 500));
    LoadBans();
    ASSERT_EQ(BanEntries().size(), 400u);
    EXPECT_STREQ(BanEntries().back().userName, "user399");
    EXPECT_FALSE(Shown("corrupted"));
}

TEST_F(DataFiles, DamagedBanFilesAreRefusedAndKeptAside) {
    std::string truncatedEntry = BanFile(0, 2, 2);
    // Leaves 16 + 2 x 40 - 5 = 91 bytes, while the count still says 2.
    truncatedEntry.resize(truncatedEntry.size() - 5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"first value not 0", BanFile(7, 1, 1)},
        {"negative count", BanFile(0, -1, 0)},
        {"count beyond the file", BanFile(0, 3, 2)},
        {"last entry cut short", truncatedEntry},
        {"no count at all", Header("QZTBAN", 246)},
    };
    for (const Case& c : cases) {
        gLines.clear();
        // Without this the check at the end of the loop could find the copy of an earlier case.
        std::remove((Misc("bans.ban") + ".bad").c_str());
        AddBan("kept", 1);  // a list in memory that the damaged file must not mix with
        // Must come after AddBan, which writes the same file.
        dir_.Write("data/misc/bans.ban", c.bytes);
        LoadBans();
        EXPECT_TRUE(BanEntries().empty()) << c.what;
        EXPECT_TRUE(Shown("File is corrupted : data/misc/bans.ban")) << c.what;
        EXPECT_EQ(Bytes(Misc("bans.ban.bad")), c.bytes) << c.what << ": the damaged file is kept";
    }
}

TEST_F(DataFiles, BanFilesOfAnotherKindLeaveTheListAsItIs) {
    // A version above 246, another file's id and a file too short for a head are not treated as
    // damage: no message is shown and the list in memory stays.
    const std::string newer = Header("QZTBAN", 247) + std::string(8, '\0');
    const std::string other = Header("QZTSSP", 0) + std::string(8, '\0');
    for (const std::string& bytes : {newer, other, std::string("QZT")}) {
        AddBan("kept", 1);
        dir_.Write("data/misc/bans.ban", bytes);
        gLines.clear();
        LoadBans();
        ASSERT_EQ(BanEntries().size(), 1u);
        EXPECT_STREQ(BanEntries()[0].userName, "kept");
        EXPECT_TRUE(gLines.empty());
    }
}

TEST_F(DataFiles, TheHostsBanCommandWritesTheBanList) {
    BanUser("Dora", 1, 3);
    EXPECT_TRUE(Shown("User is banned for 3 days"));
    while (!BanEntries().empty()) DeleteBanEntry(0);
    // The list in memory was emptied just above, so this answer comes from the file.
    EXPECT_TRUE(IsUserBanned("dora"));
    gNow = StartTime + 72 * Hour + 1;
    EXPECT_FALSE(IsUserBanned("dora"));
}

TEST_F(DataFiles, SavedPasswordsStayOutOfSspBinAndBothFilesAreTheUsersOnly) {
    gConfig.addressName = 0;
    std::strcpy(gConfig.serverIp, "10.0.0.5");
    std::strcpy(gConfig.serverPort, "29999");
    std::strcpy(gJoinPassword, "s3cret-pass");
    StoreSavedPassword();
    // With addressName at 0 the key is the checksum of address and port joined by a colon.
    const uint32_t key = CrcAddString(0, "10.0.0.5:29999");

    std::string list = Header("QZTSSP", 0);
    Le32(list, 1);
    Le32(list, key);
    // The password field keeps its 16 bytes in ssp.bin but holds zeros; the password itself goes
    // to ssp.key.
    list += std::string(16, '\0');
    EXPECT_EQ(Bytes(Misc("ssp.bin")), list);
    EXPECT_EQ(Bytes(Misc("ssp.bin")).find("s3cret"), std::string::npos);
    EXPECT_NE(Bytes(Misc("ssp.key")).find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(ModeOf(Misc("ssp.bin")), 0600u);
    EXPECT_EQ(ModeOf(Misc("ssp.key")), 0600u);

    FreeSavedPasswords();
    LoadSavedPasswords();
    // Cleared after the reload, so that the password found next can only have come from the files.
    std::memset(gJoinPassword, 0, sizeof gJoinPassword);
    LoadSavedPassword();
    EXPECT_STREQ(gJoinPassword, "s3cret-pass");
    for (const auto& l : gLines) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;

    // An empty password removes the record.
    gJoinPassword[0] = 0;
    StoreSavedPassword();
    FreeSavedPasswords();
    LoadSavedPasswords();
    EXPECT_TRUE(SavedPasswords().empty());
}

TEST_F(DataFiles, APasswordInAnOlderSspBinIsUsedAndMovedOutOfIt) {
    std::string list = Header("QZTSSP", 0);
    Le32(list, 1);
    // A key chosen by hand: records are found by this number alone, whatever host it belongs to.
    Le32(list, 0x1234);
    list += Field("plainpw", 16);
    dir_.Write("data/misc/ssp.bin", list);
    LoadSavedPasswords();
    const SavedPassword* s = FindSavedPassword(0x1234);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->password, "plainpw");
    // Saving is what takes the password out of ssp.bin; loading alone only reads it.
    ASSERT_TRUE(SaveSavedPasswords());
    EXPECT_EQ(Bytes(Misc("ssp.bin")).find("plainpw"), std::string::npos);
    FreeSavedPasswords();
    LoadSavedPasswords();
    ASSERT_NE(FindSavedPassword(0x1234), nullptr);
    EXPECT_STREQ(FindSavedPassword(0x1234)->password, "plainpw");
}

TEST_F(DataFiles, HostKeysFollowTheHostNotItsSpelling) {
    gConfig.addressName = 1;
    std::strcpy(gConfig.serverName, "^1Fast ^7Host");
    const uint32_t byName = SavedPasswordKey();
    // Both spellings become FAST HOST before the checksum, as colour codes are dropped and letters
    // upper-cased.
    std::strcpy(gConfig.serverName, "FAST host");
    EXPECT_EQ(SavedPasswordKey(), byName);
    EXPECT_EQ(byName, CrcAddString(0, "FAST HOST"));
    gConfig.addressName = 0;
    std::strcpy(gConfig.serverIp, "10.0.0.5");
    std::strcpy(gConfig.serverPort, "29999");
    const uint32_t first = SavedPasswordKey();
    // The port is part of the key, so two hosts at one address keep separate passwords.
    std::strcpy(gConfig.serverPort, "30000");
    EXPECT_NE(SavedPasswordKey(), first);
}

TEST_F(DataFiles, DamagedSspBinGivesNoRecordsAndIsKeptAside) {
    std::string negative = Header("QZTSSP", 0);
    Le32(negative, uint32_t(-2));
    std::string tooMany = Header("QZTSSP", 0);
    // Three records would take 3 x 20 = 60 bytes, 4 of key and 16 of password each, but only 20
    // follow.
    Le32(tooMany, 3);
    tooMany += std::string(20, 'x');
    for (const std::string& bytes : {negative, tooMany, Header("QZTSSP", 0)}) {
        gLines.clear();
        dir_.Write("data/misc/ssp.bin", bytes);
        LoadSavedPasswords();
        EXPECT_TRUE(SavedPasswords().empty());
        EXPECT_TRUE(Shown("File is corrupted : data/misc/ssp.bin"));
        // The copy of the case before is still there, so this also shows that a new copy replaces
        // it.
        EXPECT_EQ(Bytes(Misc("ssp.bin.bad")), bytes);
    }
}

TEST_F(DataFiles, UsersAreKeptInIdOrderAndWrittenOnlyWhenAdded) {
    LoadUserList();
    // Added out of order on purpose: the list must come out as 3, 5, 7 in memory and in the file.
    for (int id : {7, 3, 5}) AddUser(id, ("user" + std::to_string(id)).c_str());
    ASSERT_EQ(Users().records.size(), 3u);
    EXPECT_EQ(Users().records[0].id, 3);
    EXPECT_EQ(Users().records[1].id, 5);
    EXPECT_EQ(Users().records[2].id, 7);
    CloseUserList();
    EXPECT_EQ(ModeOf(Misc("usr.bin")), 0600u);
    std::string expected = Header("QZTUSR", 0);
    Le32(expected, 3);
    Le32(expected, 0);
    for (int id : {3, 5, 7}) {
        Le32(expected, uint32_t(id));
        Le32(expected, 0);
        // Each record takes 4 + 4 + 24 = 32 bytes.
        expected += Field("user" + std::to_string(id), 24);
    }
    EXPECT_EQ(Bytes(Misc("usr.bin")), expected);

    struct stat before{}, after{};
    ASSERT_EQ(stat(Misc("usr.bin").c_str(), &before), 0);
    LoadUserList();
    ASSERT_NE(FindUser(5), nullptr);
    EXPECT_STREQ(FindUser(5)->userName, "user5");
    EXPECT_EQ(FindUser(4), nullptr);
    CloseUserList();
    ASSERT_EQ(stat(Misc("usr.bin").c_str(), &after), 0);
    // A save that puts a new file in place of the old one would change the inode number.
    EXPECT_EQ(before.st_ino, after.st_ino) << "a list loaded and closed without additions is not written again";
}

TEST_F(DataFiles, AFullUserListIsSavedAndGetsRoomForMore) {
    LoadUserList();
    // The ids fall from 1000, so each user goes in before those already there.
    for (int id = 0; id < UserListSpare; ++id) AddUser(1000 - id, "u");
    EXPECT_EQ(Users().records.size(), size_t(UserListSpare));
    EXPECT_EQ(Users().room, 2 * UserListSpare);
    // The list has not been closed, so these bytes come from the save made when the last free
    // place was taken, which also doubled the room.
    EXPECT_EQ(Bytes(Misc("usr.bin")).size(), 16u + UserListSpare * 32u);
}

TEST_F(DataFiles, DamagedUserListsAreEmptyWithRoomForSixtyFour) {
    std::string negative = Header("QZTUSR", 0);
    Le32(negative, uint32_t(-1));
    Le32(negative, 0);
    std::string tooMany = Header("QZTUSR", 0);
    Le32(tooMany, 2);
    Le32(tooMany, 0);
    // A count of 2 needs 64 bytes of records and only 32 are there.
    tooMany += std::string(32, '\0');
    for (const std::string& bytes : {negative, tooMany}) {
        dir_.Write("data/misc/usr.bin", bytes);
        LoadUserList();
        EXPECT_TRUE(Users().records.empty());
        EXPECT_EQ(Users().room, UserListSpare);
        EXPECT_EQ(Bytes(Misc("usr.bin.bad")), bytes);
    }
}

}  // namespace
