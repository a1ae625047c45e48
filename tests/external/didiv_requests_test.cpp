// Requests that need the screen, the camera, replays or screenshots: names from programs are checked, and what
// this program cannot do is refused with a reply or a message line that says so.
#include <gtest/gtest.h>

#include <cstring>

#include "external_fixture.h"
#include "race/game_session.h"

namespace {

// Sends screenshot, replay and other request packets over UDP to DiDiv and checks the error byte
// of the reply or the message line shown. SetUp opens the port and registers one program, so a
// slot must be in use before a test starts. The tests then change shared state, the dedicated host
// flag in gGame and the hooks in gExternalServices, to choose which refusal a packet meets.
// Packets are built by the two helpers or written as raw bytes, and replies arrive only once Pump
// or Await has polled.
class DiDivRequests : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(program.OpenUdp(gDiDiv.port));
        program.SendInit(0, 0, 0, "Req");
        Pump(2);
        ASSERT_EQ(UsedSlots(), 1);
    }
    void TearDown() override {
        // The last row of both case tables sets this global flag, so it is cleared here for the
        // tests that follow.
        gGame.dedicatedHost = 0;
        ExternalTest::TearDown();
    }
    DiDivClient program;
};

// Builds the 40-byte type 49 request with the name from byte 8. A name of 32 characters would fill
// the field to the last byte and leave no terminating zero. A byte4 other than 0 makes a packet
// that must be refused even though its name is good.
ClientPacket Screenshot(uint8_t reqI, const char* name, uint8_t byte4 = 0) {
    ClientPacket p(40, 0);
    p[0] = 40;
    p[1] = 49;
    p[2] = reqI;
    p[4] = byte4;
    std::strncpy(reinterpret_cast<char*>(p.data() + 8), name, 32);
    return p;
}

// Builds the 80-byte type 48 request, whose name runs from byte 16 to the end of the packet. The
// kind and byte7 defaults are accepted values, so a case spoils just the one field it is about.
ClientPacket Replay(uint8_t reqI, const char* name, uint8_t kind = 0, uint8_t byte7 = 0) {
    ClientPacket p(80, 0);
    p[0] = 80;
    p[1] = 48;
    p[2] = reqI;
    p[4] = kind;
    p[7] = byte7;
    std::strncpy(reinterpret_cast<char*>(p.data() + 16), name, 64);
    return p;
}

// Error 2 stands for a bad request and error 1 for a program that cannot take the picture. Each
// row breaks one condition, so the error shows which check refused it.
TEST_F(DiDivRequests, ScreenshotNamesAreCheckedAndTheMissingShooterSaysSo) {
    std::string shot;
    struct Case {
        const char* what;
        ClientPacket packet;
        bool hook, dedicated;
        int error;
    } cases[] = {
        {"a folder in the name", Screenshot(1, "../escape"), true, false, 2},
        {"a slash", Screenshot(2, "a/b"), true, false, 2},
        {"bytes 4-7 not zero", Screenshot(3, "fine", 1), true, false, 2},
        {"empty", Screenshot(4, ""), true, false, 2},
        {"no shooter here", Screenshot(5, "fine"), false, false, 1},
        {"dedicated host", Screenshot(6, "fine"), true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gGame.dedicatedHost = c.dedicated;
        // Cleared first, or the row without a hook would inherit the one set by the row before.
        gExternalServices.takeScreenshot = nullptr;
        // The comma expression stores the name and then returns true, so a non-empty shot proves
        // that the hook was called.
        if (c.hook) gExternalServices.takeScreenshot = [&](const char* name) { return shot = name, true; };
        program.Send(c.packet);
        ClientPacket reply;
        ASSERT_TRUE(Await(program, 49, reply));
        EXPECT_EQ(reply[2], c.packet[2]);
        EXPECT_EQ(reply[3], c.error);
        // A refused request must be stopped before the hook, not just answered with an error.
        EXPECT_TRUE(shot.empty());
    }
    EXPECT_TRUE(Said("IS_SSH - screenshots cannot be taken here"));
    // A good name is taken, and the reply waits for the picture.
    gGame.dedicatedHost = 0;
    gExternalServices.takeScreenshot = [&](const char* name) { return shot = name, true; };
    program.Send(Screenshot(9, "lap_one"));
    Pump(2);
    EXPECT_EQ(shot, "lap_one");
    ClientPacket reply;
    // The hook has accepted the name, but the picture is not reported as taken yet, so no reply
    // may be waiting.
    EXPECT_FALSE(program.Take(49, reply));
    // Reporting the picture releases the held reply. It carries ReqI 9 from the request, and the 0
    // passed here matches the error byte expected.
    ExternalScreenshotTaken("lap_one", 0);
    ASSERT_TRUE(Await(program, 49, reply));
    EXPECT_EQ(reply[2], 9);
    EXPECT_EQ(reply[3], 0);
    EXPECT_EQ(ReadText(reply, 8, 32), "lap_one");
}

// The name checks come before the check for a replay player: the path gets error 5, while the
// plain name "race" gets as far as error 3. With a dedicated host the same plain name gives error
// 2 instead.
TEST_F(DiDivRequests, ReplayRequestsAreAnsweredWithTheirErrors) {
    struct Case {
        const char* what;
        ClientPacket packet;
        bool dedicated;
        int error;
    } cases[] = {
        {"no replay runs", Replay(1, ""), false, 4},
        {"kind above 1", Replay(2, "race", 2), false, 5},
        {"byte 7 set", Replay(3, "race", 0, 1), false, 5},
        {"a path as name", Replay(4, "../../etc/passwd"), false, 5},
        {"no replay player here", Replay(5, "race"), false, 3},
        {"dedicated host", Replay(6, "race"), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gGame.dedicatedHost = c.dedicated;
        program.Send(c.packet);
        ClientPacket reply;
        ASSERT_TRUE(Await(program, 48, reply));
        EXPECT_EQ(reply.size(), 80u);
        EXPECT_EQ(reply[2], c.packet[2]);
        EXPECT_EQ(reply[3], c.error);
    }
    // Without a ReqI nothing is answered.
    program.Send(Replay(0, "race"));
    ClientPacket reply;
    // Waits three polls only, since the expected result is that nothing arrives.
    EXPECT_FALSE(Await(program, 48, reply, -1, 3));
    EXPECT_TRUE(Said("DiDiv : IS_RIP with no ReqI - Req"));
}

TEST_F(DiDivRequests, MissingSubsystemsAreNamedInTheRefusal) {
    // A program without the camera, the screen modes and the state switches (a tool, a test).
    auto show = gExternalServices.show;
    ResetExternalServices();
    gExternalServices.show = show;
    struct Case {
        const char* what;
        ClientPacket packet;
        const char* message;
    } cases[] = {
        {"screen mode", ClientPacket{20, 15, 0, 0, 32, 0, 0, 0, 60, 0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0},
         "IS_MOD - screen modes cannot be changed from here"},
        {"interface option", ClientPacket{8, 7, 0, 0, 64, 0, 1, 0}, "IS_SFP - this option cannot be switched here"},
        {"unknown option", ClientPacket{8, 7, 0, 0, 3, 0, 1, 0}, "DiDiv : Unknown IS_SFP"},
        {"camera reply", ClientPacket{4, 3, 1, 6}, "TINY_SCP - no camera to report"},
        {"cars allowed", ClientPacket{12, 53, 0, 0, 255, 0, 0, 0, 1, 0, 0, 0}, "IS_PLC - only for multiplayer hosts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a line from an earlier case could satisfy the check below.
        messages.clear();
        program.Send(c.packet);
        Pump(2);
        EXPECT_TRUE(Said(c.message)) << (messages.empty() ? "(none)" : messages.back());
    }
    // A key press goes to the hook that takes it.
    int key = 0;
    bool shift = false, ctrl = false;
    // Stands in for the key handler and copies its arguments into the locals checked below.
    gExternalServices.keyPress = [&](int k, bool s, bool c) { key = k, shift = s, ctrl = c; };
    // Byte 4 is the key and byte 5 the modifiers: the value 2 must arrive as ctrl without shift.
    program.Send({8, 6, 0, 0, 'p', 2, 0, 0});
    Pump(2);
    EXPECT_EQ(key, 'p');
    EXPECT_FALSE(shift);
    EXPECT_TRUE(ctrl);
}

}  // namespace
