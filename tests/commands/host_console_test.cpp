// The dedicated-host console: the rows it shows, the coalesced repaints, the entry line's keys, the terminal
// text and the key decoding of terminal bytes.
#include "commands/host_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/translations.h"
#include "interface/message_list.h"
#include "interface/text_entry.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "platform/system/clock.h"

namespace {

const ConsoleRow* RowAt(const std::vector<ConsoleRow>& rows, int row, int x = 0) {
    for (const ConsoleRow& r : rows)
        if (r.row == row && r.x == x) return &r;
    return nullptr;
}

TEST(ConsoleRows, LayoutOfTheConsole) {
    ConsoleSnapshot s;
    s.dedicated = true;
    s.status = ConsoleInGame;
    s.trackCode = "HA2R";
    s.hostName = "Evening Club";
    for (int i = 0; i < 30; ++i) s.names.push_back(i == 3 ? "" : "driver" + std::to_string(i));
    s.messages = {{"one", 0xFF0000, 0, 1}, {"two", 0x00FF00, 0, 2}};
    const std::vector<ConsoleRow> rows = BuildConsoleRows(s);

    ASSERT_TRUE(RowAt(rows, 0));
    EXPECT_EQ(RowAt(rows, 0)->text, "Korvane dedicated host 0.6E");
    EXPECT_EQ(RowAt(rows, 3)->text, "Status : IN GAME   Track : HA2R");
    EXPECT_EQ(RowAt(rows, 3)->colour, ConsoleGrey);
    EXPECT_EQ(RowAt(rows, 5)->text, "Evening Club");
    // 30 connections: the first 24, 12 per column.
    int names = 0;
    for (const ConsoleRow& r : rows)
        if (r.row >= ConsoleFirstNameRow && r.row < ConsoleFirstNameRow + ConsoleNameRowCount) ++names;
    EXPECT_EQ(names, 24);
    EXPECT_EQ(RowAt(rows, 7)->text, "driver0");
    EXPECT_EQ(RowAt(rows, 10)->text, "?");  // a connection without a name
    EXPECT_EQ(RowAt(rows, 18)->text, "driver11");
    ASSERT_TRUE(RowAt(rows, 7, ConsoleSecondColumnX));
    EXPECT_EQ(RowAt(rows, 7, ConsoleSecondColumnX)->text, "driver12");
    EXPECT_EQ(RowAt(rows, 18, ConsoleSecondColumnX)->text, "driver23");
    // No entry text: no entry row. Messages from row 22 in their colours.
    EXPECT_FALSE(RowAt(rows, ConsoleEntryRow));
    EXPECT_EQ(RowAt(rows, 22)->text, "one");
    EXPECT_EQ(RowAt(rows, 23)->colour, 0x00FF00u);

    s.dedicated = false;
    s.entry = "/laps 3";
    s.entryCursor = 2;
    for (int i = 0; i < 12; ++i) s.messages.push_back({"more", ConsoleWhite, 0, 3 + i});
    const std::vector<ConsoleRow> more = BuildConsoleRows(s);
    EXPECT_EQ(RowAt(more, 0)->text, "Korvane 0.6E");
    ASSERT_TRUE(RowAt(more, ConsoleEntryRow));
    EXPECT_EQ(RowAt(more, ConsoleEntryRow)->cursor, 2);
    for (const ConsoleRow& r : more) EXPECT_LT(r.row, ConsoleEndRow);  // 8 message rows at most

    for (int status : {ConsoleOffLine, ConsoleOnLine}) {
        s.status = status;
        const std::string text = RowAt(BuildConsoleRows(s), 3)->text;
        EXPECT_EQ(text.substr(0, 18), status == ConsoleOffLine ? "Status : OFF LINE " : "Status : ON LINE  ");
    }
}

class CountingOutput : public ConsoleOutput {
public:
    explicit CountingOutput(std::vector<uint32_t>& times) : times_(times) {}
    void Paint(const std::vector<ConsoleRow>&, const ConsoleSnapshot& s) override {
        times_.push_back(platform::GetMilliseconds());
        lastEntry = s.entry;
    }
    std::string lastEntry;

private:
    std::vector<uint32_t>& times_;
};

class HostConsole : public ::testing::Test {
protected:
    HostConsole() : scoped_(clock_) {
        ResetTranslations();
        ResetMessageList();
        ResetTextEntry();
        ResetMultiplayerState(1, 0);
        gConsole = HostConsoleState{};
        auto output = std::make_unique<CountingOutput>(paints_);
        output_ = output.get();
        InitHostConsole(std::move(output));
        PaintHostConsole();  // the paint at start-up
        paints_.clear();
    }
    ~HostConsole() override { gConsole = HostConsoleState{}; }

    // Runs frames of 10 ms up to the time given.
    void RunUntil(uint32_t t) {
        while (clock_.Milliseconds() < t) {
            clock_.Advance(10);
            UpdateHostConsole();
        }
    }

    platform::FakeClock clock_{1000};
    platform::ScopedClock scoped_;
    std::vector<uint32_t> paints_;
    CountingOutput* output_ = nullptr;
};

TEST_F(HostConsole, StartsWithTwelveQuestionMarksAndAnOpenEntry) {
    int marks = 0;
    for (const MessageLine& line : gMessages.lines)
        if (line.Used() && std::strcmp(line.text, "?") == 0) ++marks;
    EXPECT_EQ(marks, 12);
    EXPECT_TRUE(gConsole.inputOn);
    EXPECT_EQ(gEntry.maximum, ConsoleEntrySize);
}

TEST_F(HostConsole, RepaintsAreCoalesced) {
    // One change: one paint 120 ms later.
    const uint32_t start = clock_.Milliseconds();
    HostConsoleKey('a');
    RunUntil(start + 400);
    ASSERT_EQ(paints_.size(), 1u);
    EXPECT_GE(paints_[0] - start, ConsoleLateDelayMs);
    EXPECT_LE(paints_[0] - start, ConsoleLateDelayMs + 20);

    // A burst of changes every 50 ms: never later than 240 ms after the first.
    paints_.clear();
    const uint32_t burst = clock_.Milliseconds();
    for (int i = 0; i < 8; ++i) {
        HostConsoleKey('b');
        RunUntil(clock_.Milliseconds() + 50);
    }
    ASSERT_GE(paints_.size(), 1u);
    EXPECT_GE(paints_[0] - burst, ConsoleEarlyLimitMs);
    EXPECT_LE(paints_[0] - burst, ConsoleEarlyLimitMs + 20);
    // Idle: no more paints.
    const size_t before = paints_.size();
    RunUntil(clock_.Milliseconds() + 1000);
    const size_t settled = paints_.size();
    RunUntil(clock_.Milliseconds() + 1000);
    EXPECT_EQ(paints_.size(), settled);
    EXPECT_LE(settled - before, 1u);
}

TEST_F(HostConsole, AChangeNobodyFlaggedStillRepaints) {
    gNet->connectionCount = 2;
    std::strcpy(gNet->connections[1].name, "newcomer");
    RunUntil(clock_.Milliseconds() + 300);
    EXPECT_EQ(paints_.size(), 1u);
}

TEST_F(HostConsole, EscapeThrowsTheLineAwayAndEnterRunsIt) {
    for (char c : std::string("/unknownword")) HostConsoleKey(c);
    EXPECT_STREQ(gEntry.text, "/unknownword");
    HostConsoleKey(27);
    EXPECT_STREQ(gEntry.text, "");
    const int before = gMessages.count;
    HostConsoleKey(13);  // an empty line runs nothing
    EXPECT_EQ(gMessages.count, before);

    for (char c : std::string("/unknownword")) HostConsoleKey(c);
    HostConsoleKey(13);
    EXPECT_STREQ(gEntry.text, "");
    bool answered = false;
    for (const MessageLine& line : gMessages.lines)
        if (line.Used() && std::strstr(line.text, "Unknown command")) answered = true;
    EXPECT_TRUE(answered);
}

TEST(ConsoleTerminalText, ColoursAndCodePagesBecomeAnsiAndUtf8) {
    const std::string plain = ConsoleTextForTerminal("^1red^8back", 0, 0x102030, 80);
    EXPECT_EQ(plain, "\x1b[38;2;16;32;48m\x1b[38;2;255;0;0mred\x1b[38;2;16;32;48mback");
    // ^C switches to the Cyrillic code page, where 0xC0 is U+0410.
    EXPECT_EQ(ConsoleTextForTerminal("^C\xC0", 0, 0, 80, -2), "\xD0\x90");
    // 0xE9 is e acute in the Latin code page.
    EXPECT_EQ(ConsoleTextForTerminal("caf\xE9", 0, 0, 80, -2), "caf\xC3\xA9");
    // Columns are cut; a cursor at the end shows as an inverted blank.
    EXPECT_EQ(ConsoleTextForTerminal("abcdef", 0, 0, 3, -2), "abc");
    const std::string cursor = ConsoleTextForTerminal("ab", 0, 0xFFFFFF, 80, 2);
    EXPECT_NE(cursor.find("ab\x1b[7m \x1b[27m"), std::string::npos);
}

TEST(TerminalKeys, BytesBecomeKeys) {
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"ab", {'a', 'b'}},
        {"\r", {13}},
        {"\r\n", {13}},
        {"\n", {13}},
        {"\x7f", {8}},
        {"\x1b", {27}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {KeyArrowUp, KeyArrowDown, KeyArrowRight, KeyArrowLeft}},
        {"\x1bOH\x1b[4~\x1b[3~", {KeyHome, KeyEnd, KeyDelete}},
        {"\x1b[15~x", {'x'}},             // a function key the entry line has no use for
        {"\xC3\xA9", {0xE9}},             // UTF-8 e acute in the Latin code page
        {"\xC3" "a", {'a'}},              // a broken character is dropped
        {"\x1bq", {27, 'q'}},
    };
    for (const Case& c : cases) {
        TerminalKeyDecoder decoder;
        std::vector<int> keys;
        decoder.Feed(c.bytes.data(), static_cast<int>(c.bytes.size()), [&](int k) { keys.push_back(k); });
        EXPECT_EQ(keys, c.keys) << c.bytes;
    }
    // A sequence split over two reads still decodes.
    TerminalKeyDecoder decoder;
    std::vector<int> keys;
    decoder.Feed("\x1b[", 2, [&](int k) { keys.push_back(k); });
    decoder.Feed("D", 1, [&](int k) { keys.push_back(k); });
    EXPECT_EQ(keys, std::vector<int>{KeyArrowLeft});
}

// Piped output: the rows a screen shows above the entry line are written when they change, each message line
// once.
TEST(ConsoleLineOutput, ChangedRowsAndEachMessageLineAreWrittenOnce) {
    std::unique_ptr<ConsoleOutput> out = MakeLineOutput();
    ConsoleSnapshot s;
    s.trackCode = "HA1";
    s.messages = {{"first", 0, 0, 5}, {"^2second", 0, 0, 6}};
    testing::internal::CaptureStdout();
    out->Paint(BuildConsoleRows(s), s);
    std::string written = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written,
              std::string("Korvane 0.6E\n") + ConsoleNoticeText + "\nStatus : OFF LINE   Track : HA1\nfirst\nsecond\n");

    s.trackCode = "QU1";
    s.hostName = "Piped";
    s.names = {"Ann", ""};  // a connection without a name yet is no line
    s.messages.push_back({"third", 0, 0, 7});
    s.entry = "/typing";  // the entry line is not written: a line run shows as its echo
    testing::internal::CaptureStdout();
    out->Paint(BuildConsoleRows(s), s);
    out->Paint(BuildConsoleRows(s), s);
    written = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, "Status : OFF LINE   Track : QU1\nPiped\nAnn\nthird\n");
}

// The twelve "?" lines fill a screen's message rows; written out as lines they would only be noise.
TEST(ConsoleLineOutput, FillerLinesAreNotWritten) {
    ResetMessageList();
    ResetTextEntry();
    gConsole = HostConsoleState{};
    testing::internal::CaptureStdout();
    InitHostConsole(MakeLineOutput());
    AddMessageLine("after the filler", ConsoleWhite, SourceLocal);
    PaintHostConsole();
    const std::string written = testing::internal::GetCapturedStdout();
    gConsole = HostConsoleState{};
    EXPECT_EQ(written.find("?\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nafter the filler\n"), std::string::npos) << written;
}

}  // namespace
