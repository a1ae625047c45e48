/*
 * Checks the text a host or guest publishes about its state, the name of the file that text goes
 * to, and the cases where no file may be written. LiveHost builds one filled-in record, and the
 * host tests change single fields of it to see which lines follow. The file test runs inside a
 * temporary working folder because names such as host63392.txt are relative.
 */
#include "core/host_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

HostStatusInfo LiveHost() {
    HostStatusInfo info;
    info.online = true;
    info.inGame = true;
    info.portText = "63392";
    info.guests = 1;
    info.maxGuests = 8;
    info.hostName = "Club Night";
    info.useMaster = 2;
    info.trackCode = "HA2R";
    // Bits 0 and 19 are set, and they come out as the ones at both ends of the cars line.
    info.allowedCars = 0x80001;
    info.qualifyingMinutes = 10;
    info.raceLength = 115;
    info.connectionNames[0] = "Host Driver";
    info.connectionNames[1] = "Guest";
    info.connectionCount = 2;
    return info;
}

TEST(HostStatus, HostFileText) {
    EXPECT_EQ(FormatHostStatus(LiveHost()),
              "qzt=0.6E\nstatus=ingame\nguests=1\nmaxguests=8\nhost=Club Night\npass=\nusemaster=hidden\n"
              "trackcfg=HA2R\ncars=10000000000000000001\nqual=10\nlaps=250\nconn=Host Driver\nconn=Guest\n");
    HostStatusInfo info = LiveHost();
    // raceLength is a code, not a lap count: 101 gives 110 and 190 gives 1000, which fits (n -
    // 100) * 10 + 100 and turns LiveHost's 115 into laps=250. At 192 the line changes to hours,
    // 192 - 190 = 2.
    struct Case { int length; const char* line; } cases[] = {
        {0, "laps=0\n"}, {100, "laps=100\n"}, {101, "laps=110\n"}, {190, "laps=1000\n"}, {192, "hours=2\n"}};
    for (const Case& c : cases) {
        info.raceLength = c.length;
        EXPECT_NE(FormatHostStatus(info).find(c.line), std::string::npos) << c.length;
    }
    info.inGame = false;
    EXPECT_NE(FormatHostStatus(info).find("status=online\n"), std::string::npos);
    info.online = false;
    EXPECT_EQ(FormatHostStatus(info), "qzt=0.6E\nstatus=offline\n");
}

TEST(HostStatus, GuestFileText) {
    HostStatusInfo info;
    info.isHost = false;
    info.online = true;
    info.joinedHost = "Club Night";
    EXPECT_EQ(FormatHostStatus(info), "qzt=0.6E\nstatus=online\njoined=Club Night\n");
    EXPECT_EQ(HostStatusFileName(info), "guest.txt");
}

TEST(HostStatus, FilesAreWrittenAndRemoved) {
    TempDir dir;
    ScopedWorkingFolder cwd(dir.Path());
    ASSERT_TRUE(cwd.Ok());
    HostStatusInfo info = LiveHost();
    ASSERT_TRUE(WriteHostStatusFile(info));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("host63392.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FormatHostStatus(info));
    EXPECT_TRUE(RemoveHostStatusFile(info));
    EXPECT_FALSE(platform::IsRegularFile("host63392.txt"));

    info.replayPlaying = true;
    EXPECT_FALSE(WriteHostStatusFile(info));
    EXPECT_FALSE(platform::IsRegularFile("host63392.txt"));
}

TEST(HostStatus, PortTextMustBeDigits) {
    HostStatusInfo info = LiveHost();
    // "12345678" is all digits and still refused, so length counts too. A refused port gives an
    // empty file name, and the write must then fail.
    for (const char* port : {"../x", "", "12a", "12345678", "1/2"}) {
        info.portText = port;
        EXPECT_EQ(HostStatusFileName(info), "") << port;
        EXPECT_FALSE(WriteHostStatusFile(info)) << port;
    }
}

}  // namespace
