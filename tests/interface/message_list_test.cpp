// The message list: adding, chat prefixes, modes, expiry on a wrapping clock, history and recall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/startup_log.h"
#include "interface/interface_services.h"
#include "interface/font_file.h"
#include "interface/message_list.h"
#include "interface/mini_font.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "platform/system/files.h"

namespace {

// Fixture for the message tests. It swaps in fixed connection services, so sender names and the
// number of known connections do not depend on a running game, while the harness member supplies
// the clock and the recorded sounds that later checks read.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // With a count of 4, connections 0 to 3 are known and source 4 is the first unknown one,
        // which the table of dropped lines relies on.
        gInterfaceServices.connectionCount = [] { return 4; };
        // The names begin with a colour code on purpose: a chat prefix replaces it, while a /me
        // line keeps it.
        gInterfaceServices.connectionPlayerName = [](int c) { return c == 1 ? "^9Bob" : c == 2 ? "^9Al" : "x"; };
    }
    ScreenHarness h_;
};

TEST_F(Messages, ATwentyFirstLinePushesTheOldestIntoTheHistory) {
    // Twenty lines fill the list, so adding "20" moves "0" out to the last history slot, which
    // holds the newest history entry, and shifts the others up by one.
    for (int i = 0; i < 21; ++i) ShowMessage(std::to_string(i).c_str(), ColourNotice);
    EXPECT_STREQ(gMessages.lines[0].text, "1");
    EXPECT_STREQ(gMessages.lines[19].text, "20");
    EXPECT_STREQ(gMessages.history[19].text, "0");
    EXPECT_EQ(gMessages.count, 20);
}

TEST_F(Messages, ChatLinesGetTheSendersPrefixAndRecallGivesJustTheText) {
    AddMessageLine("x", ColourChat, 2);
    const MessageLine& line = gMessages.lines[0];
    EXPECT_STREQ(line.text, "^7^7Al ^7: ^8x");
    // The prefix is "^7^7Al ^7: ^8": six characters up to the name's end, a blank, "^7", a colon,
    // a blank and "^8", which makes 13. The sender's own ^9 has become ^7.
    EXPECT_EQ(line.prefixLength, 13);
    EXPECT_EQ(line.codePage, 0);
    char buffer[96];
    int cp = -1;
    // A start value of -1 means nothing has been recalled yet, so the search begins at the newest
    // line. The result is that line's sequence number, which the caller passes back to go on from
    // there, and prefixLength is what lets the copy skip the sender.
    EXPECT_EQ(RecallOlderMessage(buffer, -1, sizeof buffer, cp), line.sequence);
    EXPECT_STREQ(buffer, "x");
}

TEST_F(Messages, MeActionsAndCommands) {
    // The command is recognised in capitals too. The line keeps the name's own colour and has no
    // prefix length, so the name counts as part of the text.
    AddMessageLine("/ME hello", ColourChat, 1);
    EXPECT_STREQ(gMessages.lines[0].text, "^9Bob ^8hello");
    EXPECT_EQ(gMessages.lines[0].colour, ColourMeAction);
    EXPECT_EQ(gMessages.lines[0].prefixLength, 0);
    AddMessageLine("/help", ColourChat, 1);
    // Slash commands other than /me leave no line, so slot 1 stays free after the action in slot
    // 0.
    EXPECT_FALSE(gMessages.lines[1].Used());
}

TEST_F(Messages, LinesThatMayNotShowAreDropped) {
    struct Case {
        const char* name;
        int mode;
        int source;
        bool added;
    };
    // Mode 0 lets chat through, mode 1 stops chat from connections but still shows local lines,
    // and mode 2 drops the local ones as well. Source 4 fails even in mode 0 because it equals the
    // connection count.
    const Case cases[] = {{"chat in mode 0", 0, 1, true},        {"chat in mode 1", 1, 1, false},
                          {"local in mode 1", 1, SourceLocal, true}, {"local in mode 2", 2, SourceLocal, false},
                          {"unknown connection", 0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case looks at slot 0, so a line left from the case before would make a dropped
        // line look added.
        ResetMessageList();
        gMessages.mode = c.mode;
        AddMessageLine("t", ColourChat, c.source);
        EXPECT_EQ(gMessages.lines[0].Used(), c.added);
    }
}

TEST_F(Messages, QuietLinesReachTheLogButNotTheScreenNorExternalPrograms) {
    TempDir dir;
    // The log gets a bare file name, so the working folder has to be the temporary one before the
    // name is set.
    ScopedWorkingFolder folder(dir.Path());
    ResetStartupLog();
    ASSERT_TRUE(SetLogFileName("msg.log"));
    int sent = 0;
    gInterfaceServices.diDivConnected = [] { return true; };
    gInterfaceServices.diDivSendMessage = [&sent](int, int, int, int, const char*) { ++sent; };
    ShowMessageQuiet("quiet line", ColourNotice);
    ShowMessage("loud line", ColourNotice);
    const MessageLine* rows[40];
    // Both lines were added, but a quiet one is skipped when the visible rows are collected, so
    // the loud one comes first.
    ASSERT_EQ(VisibleMessageLines(rows, 40), 1);
    EXPECT_STREQ(rows[0]->text, "loud line");
    EXPECT_EQ(sent, 1);
    std::vector<uint8_t> log;
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path() + "/msg.log", log));
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("quiet line"), std::string::npos);
    EXPECT_NE(text.find("loud line"), std::string::npos);
    ResetStartupLog();
}

TEST_F(Messages, LinesExpireAfter6000MsAcrossTheClockWrap) {
    // The clock is 4096 ms short of wrapping, so adding 6000 leaves it at 1904. The age must come
    // from an unsigned difference, which still gives 6000; comparing the two times directly would
    // fail here.
    ScreenHarness::clockMs = 0xFFFFF000u;
    ShowMessage("old", ColourNotice);
    ScreenHarness::clockMs = 0xFFFFF000u + 6000;  // wrapped past zero
    // With the history shown, an expired line still counts as visible, which the last check needs.
    gMessages.showHistory = 1;
    ExpireMessageLines();
    EXPECT_TRUE(gMessages.lines[0].Used());
    // At an age of exactly 6000 the line stays; at 6001 it moves to the history.
    ScreenHarness::clockMs += 1;
    ExpireMessageLines();
    EXPECT_FALSE(gMessages.lines[0].Used());
    EXPECT_STREQ(gMessages.history[19].text, "old");
    const MessageLine* rows[40];
    ASSERT_EQ(VisibleMessageLines(rows, 40), 1);  // now in the history part
}

TEST_F(Messages, ShowMessageNumberJoinsByTheLabelsEnding) {
    // A label that already ends in a colon gets just a blank before the number; the other one gets
    // " : ".
    ShowMessageNumber("Speed:", "10", ColourNotice);
    ShowMessageNumber("Speed", "10", ColourNotice);
    EXPECT_STREQ(gMessages.lines[0].text, "Speed: 10");
    EXPECT_STREQ(gMessages.lines[1].text, "Speed : 10");
}

TEST_F(Messages, TextsAreCutTo127Characters) {
    const std::string longText(300, 'a');
    ShowMessage(longText.c_str(), ColourNotice);
    EXPECT_EQ(std::strlen(gMessages.lines[0].text), 127u);
}

TEST_F(Messages, AChatPacketIsReadOnlyWithinItsLength) {
    uint8_t packet[8] = {0, 0, 0, 0, 'h', 'i', '!', '?'};  // no terminator in the packet
    // The text starts at byte 4 and a length of 7 covers bytes 0 to 6, so "hi!" is read and the
    // '?' in byte 7 must not appear.
    ShowChatMessage(packet, 7, 1);
    EXPECT_STREQ(gMessages.lines[0].text + gMessages.lines[0].prefixLength, "hi!");
}

TEST_F(Messages, RecallWalksHistoryAndCurrentLinesInTimeOrder) {
    for (const char* t : {"a", "b", "c"}) ShowMessage(t, ColourNotice);
    // One line now lies in the history and two in the current list, so the walk has to cross from
    // one store to the other.
    ScrollMessageLine(0);  // "a" into the history
    char buffer[96] = "typed";
    int cp = 0;
    // Each call takes the sequence number the last one returned. The typed text is overwritten by
    // the first recall and does not come back later.
    int s = RecallOlderMessage(buffer, -1, sizeof buffer, cp);
    EXPECT_STREQ(buffer, "c");
    s = RecallOlderMessage(buffer, s, sizeof buffer, cp);
    EXPECT_STREQ(buffer, "b");
    s = RecallOlderMessage(buffer, s, sizeof buffer, cp);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(RecallOlderMessage(buffer, s, sizeof buffer, cp), s);  // nothing older: unchanged
    EXPECT_STREQ(buffer, "a");
    s = RecallNewerMessage(buffer, s, sizeof buffer, cp);
    EXPECT_STREQ(buffer, "b");
    s = RecallNewerMessage(buffer, s, sizeof buffer, cp);
    // The first of these two steps reaches "c"; the second goes past the newest line, which yields
    // -1 and empties the buffer.
    s = RecallNewerMessage(buffer, s, sizeof buffer, cp);
    EXPECT_EQ(s, -1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Messages, ErrorAndNoticeLinesPlayTheirSounds) {
    ShowErrorMessage("e");
    ShowNoticeMessage("n");
    // The whole list is compared, so the order of the sounds and the absence of extra ones are
    // checked too.
    EXPECT_EQ(h_.sounds, (std::vector<int>{4, 2}));
    EXPECT_EQ(gMessages.lines[0].colour, ColourError);
}

TEST_F(Messages, EveryKindOfSinkLineHasItsColourAndSound) {
    // Colours as 0xRRGGBB; -1: no sound.
    struct Case {
        MessageKind kind;
        uint32_t colour;
        int sound;
    };
    const Case cases[] = {{MessageKind::Line, 0xC8C8C8, -1},      {MessageKind::Notice, 0xC8C8C8, 2},
                          {MessageKind::Error, 0xFA8C78, 4},      {MessageKind::Failure, 0xFA8C78, -1},
                          {MessageKind::Alarm, 0xFF0000, -1},     {MessageKind::Highlight, 0xFFFFA0, -1},
                          {MessageKind::Hint, 0xA0A0FF, -1},      {MessageKind::Bright, 0xFFFFFF, -1},
                          {MessageKind::MessageBox, 0xC8C8C8, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        ResetMessageList();
        // Sounds pile up in the harness across cases, so they are cleared together with the list.
        h_.sounds.clear();
        ShowMessageOfKind(c.kind, "line");
        EXPECT_STREQ(gMessages.lines[0].text, "line");
        EXPECT_EQ(gMessages.lines[0].colour, c.colour);
        EXPECT_EQ(h_.sounds, c.sound < 0 ? std::vector<int>{} : std::vector<int>{c.sound});
    }
}

TEST_F(Messages, NetworkReportsShowOnlyWhileNetworkDebugIsOnAndLogLinesOnlyInTheLog) {
    TempDir dir;
    ScopedWorkingFolder folder(dir.Path());
    ResetStartupLog();
    ASSERT_TRUE(SetLogFileName("sink.log"));
    ShowMessageOfKind(MessageKind::NetReport, "net off");
    ShowMessageOfKind(MessageKind::Log, "log only");
    // The count covers both calls: the report was dropped because network debugging is off, and
    // the log line bypassed the screen.
    EXPECT_EQ(gMessages.count, 0);
    gMessages.netDebug = true;
    ShowMessageOfKind(MessageKind::NetReport, "net on");
    EXPECT_STREQ(gMessages.lines[0].text, "net on");
    EXPECT_EQ(gMessages.lines[0].colour, 0xC8C8C8u);
    std::vector<uint8_t> log;
    ASSERT_TRUE(platform::ReadWholeFile(dir.Path() + "/sink.log", log));
    EXPECT_NE(std::string(log.begin(), log.end()).find("log only"), std::string::npos);
    ResetStartupLog();
}

TEST_F(Messages, NetworkLinesOnlyWhileNetworkDebugIsOn) {
    ShowNetMessage("net", ColourNotice);
    EXPECT_FALSE(gMessages.lines[0].Used());
    gMessages.netDebug = true;
    ShowNetMessageInt("n %d", 5, ColourNotice);
    // The formatted line lands in slot 0, which also shows that the earlier call used up no slot.
    EXPECT_STREQ(gMessages.lines[0].text, "n 5");
}

TEST_F(Messages, CommandParameterCheck) {
    EXPECT_EQ(CheckCommandParameter("x", 0), 1);
    // An empty parameter gives 0 and puts the explanation on the message list; a present one gives
    // 1 and adds nothing, so the text is found in slot 0.
    EXPECT_EQ(CheckCommandParameter("", 0), 0);
    EXPECT_STREQ(gMessages.lines[0].text, "This command needs a parameter");
    char reply[64];
    // While commandReply points to a buffer, the result text of a command is written there, where
    // the test can read it.
    gMessages.commandReply = reply;
    gMessages.commandReplySize = sizeof reply;
    EXPECT_EQ(ReportCommandResult("done", 1), 5);
    EXPECT_STREQ(reply, "done");
}

}  // namespace

namespace {

TEST_F(Messages, TheConsolePaintsEveryLineThatFitsHiddenOnesToo) {
    ShowMessageQuiet("quiet", ColourNotice);
    ShowMessage("two", ColourError);
    ShowMessage("three", ColourNotice);
    struct Painted {
        // The start values lie outside the painted area, so the first pixel replaces both.
        int minY = 1000, maxY = -1;
        std::set<uint32_t> colours;
    } painted;
    // The lambda captures nothing, so it can be passed as a plain function; its state travels
    // through the context pointer.
    auto set = [](void* context, int, int y, uint8_t r, uint8_t g, uint8_t b) {
        Painted& p = *static_cast<Painted*>(context);
        p.minY = std::min(p.minY, y);
        p.maxY = std::max(p.maxY, y);
        p.colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    };
    // A font whose letters are one lit column each.
    MiniFont font;
    gFont.tables = font.tables;
    for (int c = 'a'; c <= 'z'; ++c) {
        // A width of 1 means one byte per row, so the row number alone indexes the bitmap.
        gCharImages[c].consoleWidth = 1;
        for (int row = 0; row < ConsoleRows; ++row) gCharImages[c].consoleBitmap[row] = 0xFF;
    }
    // The area runs from 5 to 29, room for two steps of 12. The third message would start at 29
    // and is left out.
    const int step = PaintConsoleMessages(set, &painted, 5, 5 + 2 * 12);
    // Images and tables are global, so they are emptied again for the tests that follow.
    for (int c = 'a'; c <= 'z'; ++c) gCharImages[c].Free();
    gFont.tables.clear();
    EXPECT_EQ(step, ConsoleRows + 1);
    EXPECT_EQ(painted.minY, 5);
    // The second line starts at 17. As "three" shares its colour with "quiet", the lowest row is
    // what proves that it was not painted.
    EXPECT_EQ(painted.maxY, 5 + 12 + ConsoleRows - 1);  // two lines fit, the quiet one first
    EXPECT_EQ(painted.colours.size(), 2u);
}

}  // namespace
