// Handing a start argument to a running instance. The running instance is in this process: a listener in a
// temporary socket folder, polled by a thread while the new instance waits for its reply.
#include "core/instance_handoff.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/binary_stream.h"
#include "core/command_line.h"
#include "core/window_wiring.h"
#include "platform/system/files.h"
#include "platform/system/message_box.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Builds a file body from a format id, two more bytes and 40 filler bytes. With a six-letter id
// that is 48 bytes, enough to pass the length check that the seven-byte short.spr fails.
std::string Replay(const char* id) { return std::string(id) + "\x01\x02" + std::string(40, 'r'); }

// Gives each test its own game folder, socket folder and outside folder, and records message boxes
// instead of showing them. The test body plays the new instance through Hand, while StartInstance
// runs the listening side on a thread. Both sides share gHandOff and gOpenRequest, so a test calls
// StopInstance before it reads what the listening side left there.
class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cwd_.Ok());
        ResetOpenRequest();
        ResetHandOff();
        ResetCommandLine();
        // Sockets are looked for in a temporary folder, so an instance really running on this
        // machine can't be found by the tests.
        platform::SetHandOffFolderOverride(sockets_.Path().c_str());
        gHandOff.replyTimeoutMs = 2000;
        platform::CreateFolder("data/spr");
        platform::CreateFolder("data/layout");
        platform::CreateFolder("data/setups");
    }
    void TearDown() override {
        // The polling thread uses the listener and the open request, so it has to be joined before
        // either is reset.
        StopInstance();
        ResetHandOff();
        ResetOpenRequest();
        ResetCommandLine();
        platform::SetHandOffFolderOverride(nullptr);
    }

    // The running instance: listens and answers until stopped.
    void StartInstance() {
        ASSERT_TRUE(StartOpenRequestListener());
        // Set before the thread starts, because a thread that saw false at its first check would
        // leave without polling once.
        running_ = true;
        thread_ = std::thread([this] {
            // The count is a second way out: with a sleep of 1 ms per turn the loop lasts at least
            // 100 seconds, far beyond the 2000 ms reply timeout, but not forever.
            for (int i = 0; i < 100000 && running_; ++i) {
                PollOpenRequests();
                usleep(1000);
            }
        });
    }
    // Can be called twice: after the first join the thread is no longer joinable, so the call in
    // TearDown does nothing more for tests that stopped it themselves.
    void StopInstance() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::string RunningInstance() {
        std::string path;
        EXPECT_EQ(platform::FindRunningInstances(path), 0);  // our own socket does not count
        // The search leaves out our own socket, so its path has to come from the listener.
        return gHandOff.listener.Path();
    }

    HandOffResult Hand(const char* socket, std::string argument) {
        std::vector<char> text(argument.begin(), argument.end());
        text.push_back(0);
        HandOffResult r = HandOverToRunningInstance(socket, text.data());
        result_ = text.data();
        return r;
    }

    TempDir game_;
    // Initialised from game_, so it must stay declared after it; members are also destroyed in
    // reverse order, which ends the working folder's scope before the folder object goes.
    ScopedWorkingFolder cwd_{game_.Path()};
    TempDir sockets_;
    TempDir outside_;
    platform::RecordingMessageBoxes boxes_;
    platform::ScopedMessageBoxes useBoxes_{boxes_};
    // Atomic because the test's thread writes it while the polling thread reads it.
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::string result_;
};

// The scheme matches in either case and needs at least two slashes after it; the whole run of
// slashes becomes one. Escapes take hex digits in either case, so %2f becomes a slash, and an
// escape that is cut short or not hex refuses the address.
TEST(JoinAddress, Decoding) {
    struct Case {
        const char* address;
        bool ok;
        const char* decoded;
    };
    const Case cases[] = {
        {"QZT:////join=A%20B", true, "/join=A B"},
        {"qzt://join=Track%2fName/pass=x", true, "/join=Track/Name/pass=x"},
        {"QZT:/join=A", false, ""},  // not the scheme
        {"QZT://join=%41%62", true, "/join=Ab"},
        {"QZT://join=%zz", false, ""},
        {"QZT://join=%4", false, ""},
        {"QZT://join=%", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        char text[64];
        std::strcpy(text, c.address);
        ASSERT_EQ(DecodeJoinAddress(text), c.ok);
        // After a refusal the buffer's content is not part of what is checked.
        if (c.ok) {
            EXPECT_STREQ(text, c.decoded);
        }
    }
}

// Case, a closing quote and a trailing " 2" don't hide the suffix: "layout.lyt 2" is still a
// layout.
TEST(JoinAddress, KindFromTheLastThreeLetters) {
    struct Case {
        const char* argument;
        int kind;
    };
    const Case cases[] = {
        {"race.spr", OpenSpr}, {"\"C:\\replays\\Race.MPR\"", OpenMpr}, {"fast.set", OpenSet},
        {"layout.lyt 2", OpenLyt}, {"notes.txt", OpenNone}, {"x.s1", OpenNone}, {"", OpenNone},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenKindOfArgument(c.argument), c.kind) << c.argument;
}

TEST_F(HandOff, JoinAddressBecomesTheCommandLineWithOnlyJoinOptions) {
    EXPECT_EQ(Hand(nullptr, "QZT:////join=A%20B"), HandOffContinue);
    EXPECT_EQ(result_, "/join=A B");
    EXPECT_TRUE(gCommandLine.urlFlag);
    EXPECT_TRUE(boxes_.shown.empty());

    // The address may carry nothing but join, pass and player.
    EXPECT_EQ(Hand(nullptr, "QZT://join=A/host=B"), HandOffContinue);
    // The hand-off lets /host=B through as HandOffContinue; it is the command line parser that
    // refuses it, and urlFlag must be clear afterwards.
    EXPECT_FALSE(ParseCommandLine(result_.c_str()));
    EXPECT_STREQ(gCommandLine.errorText, "Invalid command line");
    EXPECT_FALSE(gCommandLine.urlFlag);

    EXPECT_EQ(Hand(nullptr, "QZT://join=%zz"), HandOffFailed);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Korvane was unable to interpret the request");
}

TEST_F(HandOff, ArgumentsThatAreNoFileGoOn) {
    // "/home/nobody/missing.spr" has a known suffix but starts with a slash, as options do, and
    // names no file, so it goes on as a command line. Without the slash, "missing.lyt" in the next
    // test is an error.
    for (const char* argument : {"", "/host=Test/dedicated=nogfx", "/home/nobody/missing.spr", "notes.txt"}) {
        EXPECT_EQ(Hand(nullptr, argument), HandOffContinue) << argument;
    }
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(gOpenRequest.kind, OpenNone);
}

TEST_F(HandOff, FilesAreCheckedBeforeAnythingIsCopied) {
    struct Case {
        std::string argument;
        const char* error;
    };
    // 294 characters with the suffix, refused for length. The .set case below fails at a much
    // shorter 64 letters, and a..b.spr is refused although the file exists.
    std::string longName = std::string(290, 'a') + ".spr";
    const Case cases[] = {
        {outside_.Write("wrong.spr", Replay("QZTMPR")), "SPR file of unknown format"},
        {outside_.Write("short.spr", "QZTSPR\x01"), "SPR file is too short"},
        {"missing.lyt", "Could not open LYT file"},
        {longName, "SPR file name is too long"},
        {outside_.Write(std::string(64, 'n') + ".set", Replay("VQSETT")), "SET file name is too long"},
        {outside_.Write("a..b.spr", Replay("QZTSPR")), "Could not open SPR file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        boxes_.shown.clear();
        EXPECT_EQ(Hand(nullptr, c.argument), HandOffFailed);
        ASSERT_EQ(boxes_.shown.size(), 1u);
        EXPECT_EQ(boxes_.shown[0].kind, platform::MessageBoxKind::Error);
        EXPECT_EQ(boxes_.shown[0].text, c.error);
    }
    // An empty data/spr shows that the refused replays were turned down before a copy was made.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListFolder("data/spr", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(HandOff, ReplayWithoutARunningInstanceIsOpenedHere) {
    std::string source = outside_.Write("Sunday Race.spr", Replay("QZTSPR"));
    // The quotes around the path are dropped, and the request's name keeps the space but loses
    // folder and suffix.
    EXPECT_EQ(Hand(nullptr, "\"" + source + "\""), HandOffOpenHere);
    EXPECT_EQ(gOpenRequest.kind, OpenSpr);
    EXPECT_STREQ(gOpenRequest.name, "Sunday Race");
    // CompareFiles gives 1 for equal contents; the layout test below expects 2 for files that
    // differ.
    EXPECT_EQ(CompareFiles(source.c_str(), "data/spr/Sunday Race.spr"), 1);
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(HandOff, SameLayoutNeedsNoSaving) {
    std::string bytes = Replay("QZTLYT");
    std::string source = outside_.Write("club.lyt", bytes);
    game_.Write("data/layout/club.lyt", bytes);
    // A layout ends in HandOffDone even with no running instance, and no request to open it is
    // expected.
    EXPECT_EQ(Hand(nullptr, source), HandOffDone);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "No need to save");
    EXPECT_EQ(boxes_.shown[0].text, "The same file already exists");
}

TEST_F(HandOff, DifferentLayoutIsOverwrittenOnlyWhenTheUserSaysYes) {
    std::string source = outside_.Write("club.lyt", Replay("QZTLYT"));
    std::string old = game_.Write("data/layout/club.lyt", "QZTLYT old layout");
    // The recorded question gets the default answer, which leaves the old layout in place.
    EXPECT_EQ(Hand(nullptr, source), HandOffDone);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "A different file with the same name already exists");
    EXPECT_EQ(CompareFiles(source.c_str(), old.c_str()), 2);

    boxes_.shown.clear();
    boxes_.answer = true;
    EXPECT_EQ(Hand(nullptr, source), HandOffDone);
    // With a yes the question comes first and the notice naming the copied file second.
    ASSERT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(boxes_.shown[1].caption, "Copied file");
    EXPECT_EQ(boxes_.shown[1].text, "data/layout/club.lyt");
    EXPECT_EQ(CompareFiles(source.c_str(), old.c_str()), 1);
}

TEST_F(HandOff, ReplayIsAcceptedByTheRunningInstance) {
    gHandOffServices.canAcceptOpenRequest = [] { return true; };
    StartInstance();
    std::string socket = RunningInstance();
    std::string source = outside_.Write("lap.mpr", Replay("QZTMPR"));
    EXPECT_EQ(Hand(socket.c_str(), source), HandOffDone);
    // Joining the thread first makes its writes to gOpenRequest visible here and rules out a race
    // with the reads below.
    StopInstance();
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(gOpenRequest.kind, OpenMpr);  // set by the running instance's side
    EXPECT_STREQ(gOpenRequest.name, "lap");
    EXPECT_EQ(CompareFiles(source.c_str(), "data/mpr/lap.mpr"), 1);
}

TEST_F(HandOff, ReplayIsRefusedOutsideTheEntryScreen) {
    gHandOffServices.canAcceptOpenRequest = [] { return false; };
    StartInstance();
    std::string socket = RunningInstance();
    std::string source = outside_.Write("lap.spr", Replay("QZTSPR"));
    // The running side's refusal comes back as the reply, and the new instance turns it into a
    // failure with one message.
    EXPECT_EQ(Hand(socket.c_str(), source), HandOffFailed);
    StopInstance();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Korvane is not in the entry screen");
    EXPECT_EQ(gOpenRequest.kind, OpenNone);
}

TEST_F(HandOff, SetupRefreshesTheRunningInstancesList) {
    // Counted on the polling thread through a captured reference, so it is atomic, and the thread
    // must be joined before this variable goes out of scope.
    std::atomic<int> refreshed{0};
    gHandOffServices.refreshSetupList = [&refreshed] { ++refreshed; };
    StartInstance();
    std::string socket = RunningInstance();
    std::string source = outside_.Write("quick.set", Replay("VQSETT"));
    EXPECT_EQ(Hand(socket.c_str(), source), HandOffDone);
    StopInstance();
    EXPECT_EQ(refreshed.load(), 1);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, "Copied file");
}

// Sends requests straight to the socket, past the checks Hand would make, so the listening side
// has to judge them itself. The replies are 1 for accepted, 4 for a bad name and 0 for a kind it
// doesn't open, even when the name is good.
TEST_F(HandOff, RequestNamesFromAnotherProcessAreChecked) {
    gHandOffServices.canAcceptOpenRequest = [] { return true; };
    struct Case {
        int kind;
        std::string name;  // up to 64 bytes, zero-filled
        int reply;
    };
    const Case cases[] = {
        {OpenSpr, "race", 1},
        {OpenMpr, "../../cfg", 4},
        {OpenSpr, "a/b", 4},
        {OpenSpr, std::string(64, 'x'), 4},  // not terminated inside the field
        {OpenSpr, "", 4},
        {OpenLyt, "race", 0},
        {OpenNone, "race", 0},
        {9, "race", 0},
    };
    StartInstance();
    std::string socket = RunningInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero-filled, so a short name is terminated; the 64-letter name fills the field and
        // leaves no zero.
        char field[platform::HandOffNameSize] = {};
        std::memcpy(field, c.name.data(), c.name.size());
        // Starts at a value no case expects, so a reply that was never filled in can't pass.
        int reply = -1;
        ASSERT_TRUE(platform::SendHandOffRequest(socket, c.kind, field, 2000, reply));
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(HandOff, SilentInstanceTimesOut) {
    // Listening but never polled, like an instance stuck in a long frame.
    ASSERT_TRUE(StartOpenRequestListener());
    // Shortened from 2000 ms because this test waits out the full time.
    gHandOff.replyTimeoutMs = 100;
    std::string source = outside_.Write("lap.spr", Replay("QZTSPR"));
    EXPECT_EQ(Hand(gHandOff.listener.Path().c_str(), source), HandOffFailed);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, "Could not process message");
}

TEST_F(HandOff, StaleSocketsAreRemovedAndLiveOnesCounted) {
    // A socket file whose process is gone: bound, then closed without removing it.
    std::string stale = sockets_.File("instance-999999999.sock");
    // Closing a bound socket leaves its file in the folder, which is how a dead instance's socket
    // looks to the search.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);

    // Another instance, listening under another name.
    int live = socket(AF_UNIX, SOCK_STREAM, 0);
    std::string livePath = sockets_.File("instance-1.sock");
    std::strcpy(address.sun_path, livePath.c_str());
    ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections are accepted into the queue from here on, without any accept call, so this
    // socket counts as live.
    ASSERT_EQ(listen(live, 4), 0);

    std::string first;
    EXPECT_EQ(platform::FindRunningInstances(first), 1);
    EXPECT_EQ(first, livePath);
    // A socket is not a regular file, so IsRegularFile alone would say false even if it were still
    // there; access shows that the name is gone.
    EXPECT_FALSE(platform::IsRegularFile(stale) || access(stale.c_str(), F_OK) == 0);
    close(live);
}

TEST_F(HandOff, SocketFolderMustBePrivate) {
    std::string folder;
    ASSERT_TRUE(platform::GetHandOffFolder(folder));
    // Mode 0755 lets other users into the folder. It is then refused as a whole: no folder, no
    // listener and no instances found.
    ASSERT_EQ(chmod(sockets_.Path().c_str(), 0755), 0);
    EXPECT_FALSE(platform::GetHandOffFolder(folder));
    EXPECT_FALSE(StartOpenRequestListener());
    std::string first;
    EXPECT_EQ(platform::FindRunningInstances(first), 0);
    ASSERT_EQ(chmod(sockets_.Path().c_str(), 0700), 0);
}

}  // namespace

// The hand-off as start-up reaches it through the installed window services.
TEST_F(HandOff, WiredHandOffGivesStartupItsResult) {
    gHandOffServices.canAcceptOpenRequest = [] { return true; };
    StartInstance();
    InstallWindowSubsystem();
    ASSERT_NE(gWindowSubsystem.handOverToRunningInstance, nullptr);
    const std::string replay = outside_.Write("wired.spr", Replay("QZTSPR"));
    const std::string broken = outside_.Write("broken.spr", Replay("QZTMPR"));
    struct Case {
        std::string argument;
        bool instanceFound;
        int result;
        const char* commandLine;  // the command line start-up goes on with
    };
    const Case cases[] = {
        {"QZT://join=A%20B", false, HandOffContinue, "/join=A B"},
        {"/host=Test", false, HandOffContinue, "/host=Test"},
        {replay, true, HandOffDone, nullptr},
        {replay, false, HandOffOpenHere, nullptr},
        {broken, true, HandOffFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Clears the request an earlier case may have left, since the same replay is used twice.
        ResetOpenRequest();
        // The wired call takes just a flag, so the socket path travels through gWindowWiring.
        gWindowWiring.runningInstance = c.instanceFound ? gHandOff.listener.Path() : "";
        std::vector<char> text(c.argument.begin(), c.argument.end());
        text.push_back(0);
        EXPECT_EQ(gWindowSubsystem.handOverToRunningInstance(text.data(), c.instanceFound), c.result);
        if (c.commandLine) {
            EXPECT_STREQ(text.data(), c.commandLine);
        }
    }
    StopInstance();
    // The replay's second copy meets an identical file from the first and must not raise a
    // message, unlike a layout.
    EXPECT_EQ(boxes_.shown.size(), 1u);  // only the broken file's
    // TearDown doesn't undo the window services, so the test that installs them resets them.
    ResetWindowSubsystem();
    ResetWindowWiring();
}

TEST_F(HandOff, WiredSearchDoesNotFindThisInstance) {
    StartInstance();
    InstallWindowSubsystem();
    // The one live socket is this process's own, so the search reports nothing and leaves the
    // stored path empty.
    EXPECT_FALSE(gWindowSubsystem.findRunningInstance());
    EXPECT_TRUE(gWindowWiring.runningInstance.empty());
    StopInstance();
    ResetWindowSubsystem();
}
