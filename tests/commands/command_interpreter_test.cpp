// The command interpreter and the script runner: the built commands with their effects, refusals and
// messages, the sources that may start programs, plain file names, and bounded script nesting.
#include "commands/command_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "core/startup_log.h"
#include "core/translations.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Runs command lines and small scripts through the interpreter and compares what comes out with
// the expected result. A recording context stands in for the program: messages, chat, host lines,
// exit requests and sounds land in its vectors, while refusals in reply mode are read from the
// interpreter's Reply(). The fixture works inside a temporary folder, so scripts, logs and files
// made by started programs can be checked on disk. Tests about time install a fake clock, and one
// test at the end checks the chat packet's bytes without an interpreter.
struct Message {
    std::string text;
    uint32_t colour;
};

// Only collects what the interpreter asks for, in call order, so a test can compare whole vectors.
// The guest flag may be changed in the middle of a test; it is read again at each IsLiveGuest()
// call.
class RecordingContext : public CommandContext {
public:
    void ShowMessage(const char* text, uint32_t colour) override { messages.push_back({text, colour}); }
    // Kept apart from messages because a command line is echoed here before its result is shown;
    // with one shared vector, the exact comparisons of Texts() would also see the echoes.
    void ShowMessageQuiet(const char* text, uint32_t colour) override { echoes.push_back({text, colour}); }
    void SendChat(const char* line, const uint8_t*, int, bool didivOnly) override {
        chat.push_back(line);
        lastDidivOnly = didivOnly;
    }
    // Plays the host with three outcomes. 1 means the host took the line, 2 means it refused and
    // left a text in result, and 0 means it does not know the word, after which the interpreter
    // sends the line as chat, as the "/nosuch thing" row of the table expects.
    int ExecuteHostCommand(const char* line, CommandSource, std::string& result) override {
        hostLines.push_back(line);
        // Compares just the first six characters, so parameters after the word do not matter.
        if (std::strncmp(line, "/known", 6) == 0) return 1;
        if (std::strncmp(line, "/hostfail", 9) == 0) {
            result = "Unknown command";
            return 2;
        }
        return 0;
    }
    bool IsLiveGuest() override { return guest; }
    void RequestExit(int argument) override { exits.push_back(argument); }
    void PlayInterfaceSound(int sound) override { sounds.push_back(sound); }

    // Drops the colours, so tests that care only about wording can compare with a plain list of
    // strings.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Message& m : messages) out.push_back(m.text);
        return out;
    }

    std::vector<Message> messages;
    std::vector<Message> echoes;
    std::vector<std::string> chat;
    std::vector<std::string> hostLines;
    std::vector<int> exits;
    std::vector<int> sounds;
    bool lastDidivOnly = false;
    bool guest = false;
};

// Member order matters. The folder needs the path of dir_, and commands_ is constructed with
// context_, so each must be declared after what it uses; destruction then runs in the reverse
// order.
class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() : folder_(dir_.Path()) { ResetTranslations(); }
    // The destructor's body runs before the members are destroyed, so a log opened by a test is
    // given up while its temporary folder still exists.
    ~CommandsTest() override { SetLogFileName(""); }
    // Takes the bare script name, as /run does; the folder and the extension are added here and
    // must match the path the interpreter opens, data/script/<name>.qzt.
    void WriteScript(const std::string& name, const std::string& text) {
        dir_.Write("data/script/" + name + ".qzt", text);
    }
    void Run(const char* line, bool reply = false, CommandSource source = CommandSource::LocalUser) {
        commands_.Execute(line, reply, source);
    }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    RecordingContext context_;
    CommandInterpreter commands_{context_};
};

// One row for each line executed, with its complete expected effect. Reply mode moves a refusal
// from the message list to Reply(): "/echo" without a parameter shows its text when reply is false
// and returns it when reply is true.
TEST_F(CommandsTest, CommandTable) {
    struct Case {
        const char* line;
        bool reply;
        std::vector<std::string> messages;  // shown message lines
        std::string replyText;
        std::vector<std::string> chat;
        std::vector<int> exits;
    };
    // Some rows differ in ways that are easy to miss. A missing script is reported with its full
    // path as a message but with its bare name as a reply. The command inside "/say /echo" puts
    // its refusal in Reply() although the outer line was run without reply mode. "/exit" and
    // "/entry" share one exit request and differ in the argument, 0 or 1.
    const Case cases[] = {
        {"/echo hello there", false, {"hello there"}, "", {}, {}},
        {"/ECHO=hi", false, {"hi"}, "", {}, {}},
        {"/echo", false, {"This command needs a parameter"}, "", {}, {}},
        {"/echo", true, {}, "This command needs a parameter", {}, {}},
        {"/exit", false, {}, "", {}, {0}},
        {"/entry", false, {}, "", {}, {1}},
        {"/out whatever", false, {}, "", {}, {}},
        {"/", false, {}, "", {}, {}},
        {"", false, {}, "", {}, {}},
        {"hello all", false, {}, "", {"hello all"}, {}},
        {"/say hello", false, {}, "", {"hello"}, {}},
        {"/say /echo inner", false, {"inner"}, "", {}, {}},
        {"/say /echo", false, {}, "This command needs a parameter", {}, {}},
        {"/known thing", false, {}, "", {}, {}},
        {"/nosuch thing", false, {}, "", {"/nosuch thing"}, {}},
        {"/hostfail x", false, {"Unknown command"}, "", {}, {}},
        {"/hostfail x", true, {}, "Unknown command", {}, {}},
        {"/run", false, {"This command needs a parameter"}, "", {}, {}},
        {"/run abcdefghijklmnopqrstuvwxyz012345", false, {"Name is too long"}, "", {}, {}},
        {"/run ../secret", false, {"Parameter is not valid"}, "", {}, {}},
        {"/run a\\b", false, {"Parameter is not valid"}, "", {}, {}},
        {"/run missing", false, {"Can't open : data/script/missing.qzt"}, "", {}, {}},
        {"/run missing", true, {}, "Can't open : missing", {}, {}},
        {"/log ../outside.log", false, {"Parameter is not valid"}, "", {}, {}},
        {"/log abcdefghijklmnopqrstuvwxyz012345.log", false, {"Parameter is too long"}, "", {}, {}},
        {"/exec", false, {"This command needs a parameter"}, "", {}, {}},
        {"/wait no-such-program-anywhere-here", false, {"Parameter is not valid"}, "", {}, {}},
        {"/wait true 0123456789012345678901234567890123456789012345678901234567890123456789012345",
         false, {"Parameter is too long"}, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new context and interpreter for each row keep reply text, chat and the time of the
        // last chat line from leaking into the next one.
        RecordingContext context;
        CommandInterpreter commands(context);
        commands.Execute(c.line, c.reply, CommandSource::LocalUser);
        EXPECT_EQ(context.Texts(), c.messages);
        EXPECT_EQ(std::string(commands.Reply()), c.replyText);
        EXPECT_EQ(context.chat, c.chat);
        EXPECT_EQ(context.exits, c.exits);
    }
}

// Three lines run but one echo is expected: "/echo x" runs in reply mode and "/me" is exempt,
// which leaves "/out".
TEST_F(CommandsTest, CommandsAreEchoedInGreyExceptInReplyModeAndForMe) {
    Run("/out");
    Run("/echo x", true);
    Run("/me waves");
    ASSERT_EQ(context_.echoes.size(), 1u);
    EXPECT_EQ(context_.echoes[0].text, "/out");
    EXPECT_EQ(context_.echoes[0].colour, 0x949494u);
    // The notice of "/echo x" is shown even in reply mode; that mode redirects refusals, not a
    // command's own output.
    EXPECT_EQ(context_.messages[0].colour, 0xC8C8C8u);  // echo's notice colour
    EXPECT_EQ(context_.chat, std::vector<std::string>{"/me waves"});
    // The echo of a password line keeps the password out of the message list; the host still gets it.
    Run("/pass hunter2");
    ASSERT_EQ(context_.echoes.size(), 2u);
    // The mask has eight stars for a seven-letter password, so its length does not follow the
    // password here.
    EXPECT_EQ(context_.echoes[1].text, "/pass ********");
    EXPECT_EQ(context_.hostLines.back(), "/pass hunter2");
}

// The recorder would refuse "/hostfail" with a message if it were asked. An empty hostLines
// therefore shows that a guest never consults its own host interpreter for this line and sends it
// unchanged.
TEST_F(CommandsTest, GuestPassesUnknownCommandsToTheHostAsChat) {
    context_.guest = true;
    Run("/hostfail x");
    EXPECT_TRUE(context_.hostLines.empty());
    EXPECT_EQ(context_.chat, std::vector<std::string>{"/hostfail x"});
}

TEST_F(CommandsTest, WaitRunsTheProgramWithOneLiteralArgument) {
    // A shell would split this into two commands; the program gets the whole rest as one file name.
    Run("/wait touch made;touch other");
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("made;touch other")));
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("made")));
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("other")));
    // A successful /wait says nothing. The files above can be checked without polling because the
    // command returns only after the program has ended.
    EXPECT_TRUE(context_.Texts().empty());
}

// Since /exec does not wait, the file may appear after Run() returns. The loop polls up to 500
// times with 10 ms pauses, about five seconds at most, and ends as soon as the file exists.
TEST_F(CommandsTest, ExecStartsWithoutWaiting) {
    Run("/exec touch started");
    // The command returned at once; the program ends on its own in a moment.
    for (int i = 0; i < 500 && !platform::IsRegularFile(dir_.File("started")); ++i) usleep(10000);
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("started")));
    EXPECT_TRUE(context_.Texts().empty());
}

// Tries both program-starting commands for ten command sources. The file made by touch is the
// proof that a program really ran, or did not.
TEST_F(CommandsTest, OnlyLocalSourcesMayStartPrograms) {
    const struct {
        CommandSource source;
        bool allowed;
    } cases[] = {
        {CommandSource::LocalUser, true},      {CommandSource::Script, true},
        {CommandSource::Console, true},        {CommandSource::DiDivLoopback, true},
        {CommandSource::CommandLine, false},   {CommandSource::Url, false},
        {CommandSource::Guest, false},         {CommandSource::GuestAdmin, false},
        {CommandSource::DiDivRemote, false},   {CommandSource::MasterServer, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        // The rows share one temporary folder, so each needs its own file name, file0 to file9;
        // otherwise a file left by an allowed row would make a refused one look as if it had
        // started the program.
        std::string name = "file" + std::to_string(i++);
        RecordingContext context;
        CommandInterpreter commands(context);
        commands.Execute(("/wait touch " + name).c_str(), false, c.source);
        // Runs in reply mode so that its refusal goes to Reply() and the message list holds that
        // of /wait alone.
        commands.Execute("/exec=true", true, c.source);
        EXPECT_EQ(platform::IsRegularFile(dir_.File(name)), c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(context.Texts().empty());
        } else {
            EXPECT_EQ(context.Texts(), std::vector<std::string>{"Not allowed : wait"});
            EXPECT_STREQ(commands.Reply(), "Not allowed : exec");
        }
    }
}

TEST_F(CommandsTest, LogNamesAFileInTheProgramFolderAndStopsWhenEmpty) {
    // Gives the log file earlier contents, so the test can tell starting the file afresh from
    // appending to it.
    dir_.Write("run.log", "old contents that must go\n");
    Run("/log run.log");
    EXPECT_TRUE(context_.Texts().empty());
    EXPECT_TRUE(IsMessageLogging());
    std::vector<uint8_t> data;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("run.log"), data));
    std::string text(data.begin(), data.end());
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find("Korvane : 0.6E"), std::string::npos);
    // Without a parameter /log ends logging, where most rows of the table would refuse for want of
    // one.
    Run("/log");
    EXPECT_FALSE(IsMessageLogging());
}

TEST_F(CommandsTest, RefusedLogKeepsTheCurrentLog) {
    Run("/log ../../escape.log");
    EXPECT_FALSE(IsMessageLogging());
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("../../escape.log")));
}

TEST_F(CommandsTest, DoubleSlashRunsAScriptLikeRun) {
    WriteScript("autoexec", "echo one\n");
    // The blanks between the slashes and the name are skipped, so this names the same script as
    // the line below.
    Run("//  autoexec");
    Run("/run autoexec");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(context_.Texts(), (std::vector<std::string>{"one", "one"}));
}

TEST_F(CommandsTest, ScriptLinesNumbersCommentsAndReplies) {
    WriteScript("setup",
                "echo first\r\n"
                "\r\n"
                "   // a note\r\n"
                "\t/nosuch\n"
                "/\n"
                "hostfail now\n"
                "echo\n"
                "echo last   \n");
    Run("/run setup");
    EXPECT_EQ(context_.Texts(), (std::vector<std::string>{"first", "setup : line 6 - Unknown command",
                                                         "setup : line 7 - This command needs a parameter",
                                                         "last"}));
    // A plain line in a script is a command, never chat of its own.
    EXPECT_EQ(context_.chat, std::vector<std::string>{"/nosuch"});
    // The depth counter must return to zero after a run, failed lines included, or later runs
    // would start with less nesting left.
    EXPECT_EQ(commands_.ScriptDepth(), 0);
}

// The limit is 2048 bytes inclusive. The body takes 10, so "exact" gets 2038 padding spaces and
// "over" one more. The padding makes a blank second line, which produces no message, so "fits" is
// all that the first script shows.
TEST_F(CommandsTest, ScriptSizeLimits) {
    std::string body = "echo fits\n";
    WriteScript("exact", body + std::string(2048 - body.size(), ' '));
    WriteScript("over", body + std::string(2049 - body.size(), ' '));
    WriteScript("empty", "");
    Run("/run exact");
    Run("/run over");
    Run("/run empty");
    EXPECT_EQ(context_.Texts(), (std::vector<std::string>{"fits", "Script is too long", "Script is empty"}));
}

// The limit is 95 characters for a line: "echo " plus 90 letters passes, and plus 91 is 96 and
// fails. Unlike a refused command, an overlong line ends the script; the lines before it have
// already run, and "echo never" does not.
TEST_F(CommandsTest, LongScriptLineStopsTheScript) {
    std::string fits = "echo " + std::string(90, 'a');  // 95 characters
    std::string tooLong = "echo " + std::string(91, 'b');
    WriteScript("long", fits + "\n" + "echo next\n" + tooLong + "\n" + "echo never\n");
    Run("/run long");
    EXPECT_EQ(context_.Texts(),
              (std::vector<std::string>{std::string(90, 'a'), "next", "long : line 3 is too long"}));
}

// Each level prints "in", starts the next and prints "out" when that returns. Sixteen levels open,
// the seventeenth start is refused, and all sixteen then finish, giving 16 + 1 + 16 messages.
TEST_F(CommandsTest, SelfRunningScriptNestsSixteenDeep) {
    WriteScript("self", "echo in\nrun self\necho out\n");
    Run("/run self");
    std::vector<std::string> expected(16, "in");
    expected.push_back("Too many scripts");
    expected.insert(expected.end(), 16, "out");
    EXPECT_EQ(context_.Texts(), expected);
    EXPECT_EQ(commands_.ScriptDepth(), 0);
}

// Three self-runs per script would make 3^16 runs within the depth limit: one run of a script, nested runs
// included, executes a bounded number of lines, says so once, and leaves the next run its full budget.
TEST_F(CommandsTest, SelfMultiplyingScriptStopsAfterItsLineBudget) {
    WriteScript("many", "echo x\nrun many\nrun many\nrun many\n");
    Run("/run many");
    const std::vector<std::string> texts = context_.Texts();
    const std::string stopped = "many : stopped after " + std::to_string(MaxScriptRunLines) + " script lines";
    // The text must appear once although many nested runs are still open when the budget ends;
    // each of them has to stop without repeating it.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), stopped), 1);
    const auto echoes = std::count(texts.begin(), texts.end(), "x");
    // More echoes than the depth limit proves that the run went past its first descent and was
    // stopped by the line budget, not by nesting. Each echo costs one line, which gives the upper
    // bound below.
    EXPECT_GT(echoes, MaxScriptDepth);
    EXPECT_LE(echoes, MaxScriptRunLines);
    EXPECT_EQ(commands_.ScriptDepth(), 0);
    // Clears the first run's messages so that the comparison at the end sees the second run alone.
    context_.messages.clear();
    WriteScript("after", "echo ran\n");
    Run("/run after");
    EXPECT_EQ(context_.Texts(), std::vector<std::string>{"ran"});
}

// The source of the line that starts a script is carried into the script's own lines, so a remote
// source cannot gain the right to start programs by way of /run, // or /say.
TEST_F(CommandsTest, ScriptsStartProgramsOnlyForSourcesThatMay) {
    WriteScript("starter", "wait touch fromscript\n");
    commands_.Execute("/run starter", false, CommandSource::DiDivRemote);
    commands_.Execute("//starter", false, CommandSource::MasterServer);
    commands_.Execute("/say /wait touch fromsay", false, CommandSource::Guest);
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("fromscript")));
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("fromsay")));
    // Two entries for three refused lines: the refusal inside /say is not shown as a message.
    EXPECT_EQ(context_.Texts(), (std::vector<std::string>{"starter : line 1 - Not allowed : wait",
                                                         "starter : line 1 - Not allowed : wait"}));
    commands_.Execute("/run starter", false, CommandSource::Console);
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("fromscript")));
    // Removes the file so that the next check can be met only by the RunScript() call.
    ASSERT_TRUE(platform::DeletePath(dir_.File("fromscript")));
    commands_.RunScript("starter");  // as the entry screen's autoexec and the car scripts start
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("fromscript")));
}

// A guest must leave more than 500 ms between chat lines. "three" goes out at 11000, "four" at
// 11500 is dropped with sound 3, and "five" at 11501 passes because the wait is counted from the
// last line sent, not from the dropped one.
TEST_F(CommandsTest, TypedChatRateOnGuestsOnly) {
    platform::FakeClock clock(10000);
    platform::ScopedClock scoped(clock);
    Run("one");
    Run("two");
    EXPECT_EQ(context_.chat.size(), 2u);  // the host sends both
    context_.guest = true;
    context_.chat.clear();
    clock.Advance(1000);
    Run("three");
    clock.Advance(500);
    Run("four");  // exactly 500 ms later: too soon
    clock.Advance(1);
    Run("five");
    EXPECT_EQ(context_.chat, (std::vector<std::string>{"three", "five"}));
    EXPECT_EQ(context_.sounds, std::vector<int>{3});
}

// The clock stands still until the last step. "/m" starts the interval and "/find" is refused in
// the same millisecond, so relay commands and plain chat share one timer. Passing true as the
// second argument lets "/me" and chat through inside the interval.
TEST_F(CommandsTest, MessageAllowedLimitsRelayCommandsAndChat) {
    platform::FakeClock clock(10000);
    platform::ScopedClock scoped(clock);
    EXPECT_TRUE(commands_.CheckMessageAllowed("/m hello", false));
    EXPECT_FALSE(commands_.CheckMessageAllowed("/find x", false));
    EXPECT_TRUE(commands_.CheckMessageAllowed("/echo x", false));  // not a relay command
    EXPECT_TRUE(commands_.CheckMessageAllowed("/me hi", true));
    EXPECT_TRUE(commands_.CheckMessageAllowed("chat", true));
    EXPECT_FALSE(commands_.CheckMessageAllowed("chat", false));
    clock.Advance(501);
    EXPECT_TRUE(commands_.CheckMessageAllowed("chat", false));
}

// The length is a 4-byte header plus the text with its terminator, rounded up to a multiple of
// four: "hello" needs 6, rounded to 8, so 12 in all. Byte 1 repeats that length.
TEST(ChatPacket, LayoutAndLimit) {
    uint8_t packet[ChatPacketBufferSize];
    EXPECT_EQ(BuildChatPacket("hello", packet), 12);  // 8 + 4
    EXPECT_EQ(packet[0], 1);
    EXPECT_EQ(packet[1], 12);
    EXPECT_EQ(packet[2], 0);
    EXPECT_EQ(packet[3], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet + 4)), "hello");
    // 96 characters would need 104 bytes: the text is cut to 95 and the packet fits the 100-byte buffer.
    std::string longLine(96, 'x');
    int size = BuildChatPacket(longLine.c_str(), packet);
    EXPECT_EQ(size, 8 + 92);
    EXPECT_LE(size, ChatPacketBufferSize);
    // The last kept character is at index 98 and the terminator at 99, the final byte of the
    // 100-byte packet.
    EXPECT_EQ(packet[4 + 94], 'x');
    EXPECT_EQ(packet[4 + 95], 0);
}

}  // namespace
