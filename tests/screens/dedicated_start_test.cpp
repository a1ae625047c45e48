// The real program started as a dedicated host without graphics in a terminal (tmux): it gets past the title
// screen into the frame loop, and an interrupt from the terminal ends it with exit code 0 and a clean log; its
// console shows the host, takes typed host commands and ends on the exit command and on SIGTERM, leaving the
// terminal's settings as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitFor(const std::string& path, const char* text, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// The lines of a captured pane without their trailing blanks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(DedicatedHost, NoGraphicsHostRunsPastTheTitleAndEndsOnInterrupt) {
    if (Shell("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    ASSERT_EQ(Shell("cp -r '" KORVANE_GAME_FOLDER "/data' '" + dir.Path() + "/'"), 0);
    const std::string session = "korvane_nogfx_" + std::to_string(getpid());
    const std::string rc = dir.File("rc"), log = dir.File("deb.log");
    const std::string start = "tmux new-session -d -s " + session + " -x 120 -y 40 \"cd '" + dir.Path() +
                              "' && ASAN_OPTIONS=detect_leaks=0 '" KORVANE_PROGRAM
                              "' /host=Test/dedicated=nogfx; echo \\$? > '" + rc + "'\"";
    ASSERT_EQ(Shell(start), 0);
    const bool started = WaitFor(log, "end of initialisation", 120);
    // Frames run after start-up: give the loop a moment, then interrupt as a user at the terminal would.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shell("tmux send-keys -t " + session + " C-c");
    const bool ended = WaitFor(rc, "\n", 60);
    Shell("tmux kill-session -t " + session + " > /dev/null 2>&1");
    const std::string text = ReadFile(log);
    ASSERT_TRUE(started) << text;
    ASSERT_TRUE(ended) << "the program did not end on the interrupt\n" << text;
    EXPECT_EQ(text.find("Could not create the title screen"), std::string::npos) << text;
    EXPECT_NE(text.find("start intro"), std::string::npos);
    EXPECT_NE(text.find("EXIT"), std::string::npos) << text;
    EXPECT_EQ(std::atoi(ReadFile(rc).c_str()), 0) << text;
}

// A dedicated host in a tmux session whose shell notes the terminal settings before and after the program, the
// program's process id and its exit code.
class ConsoleHost {
public:
    ConsoleHost() : session_("korvane_console_" + std::to_string(getpid())) {}
    ~ConsoleHost() { Shell("tmux kill-session -t " + session_ + " > /dev/null 2>&1"); }

    bool Start() {
        if (Shell("cp -r '" KORVANE_GAME_FOLDER "/data' '" + dir_.Path() + "/'") != 0) return false;
        // The shell writes its id and then becomes the program, which so stays the terminal's foreground job.
        const std::string inner = "cd '" + dir_.Path() + "' && stty -a > before.txt; sh -c 'echo \\$\\$ > pid.txt; "
                                  "ASAN_OPTIONS=detect_leaks=0 exec \\\"" KORVANE_PROGRAM "\\\" /host=Test/dedicated=nogfx'; "
                                  "echo \\$? > rc.txt; stty -a > after.txt";
        if (Shell("tmux new-session -d -s " + session_ + " -x 120 -y 40 \"" + inner + "\"") != 0) return false;
        // The pane stays after the program so that what it left on the terminal can be read.
        return Shell("tmux set-option -t " + session_ + " remain-on-exit on > /dev/null") == 0;
    }
    std::string Screen() {
        const std::string path = dir_.File("pane.txt");
        Shell("tmux capture-pane -p -t " + session_ + " > '" + path + "' 2> /dev/null");
        return ReadFile(path);
    }
    bool WaitForScreen(const char* text, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Type(const std::string& line) {
        Shell("tmux send-keys -t " + session_ + " -l '" + line + "'");
        Shell("tmux send-keys -t " + session_ + " Enter");
    }
    // The text as a whole line at or below the first message row.
    bool WaitForMessageRow(const char* text, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            const std::vector<std::string> lines = Lines(Screen());
            for (size_t row = 22; row < lines.size(); ++row)
                if (lines[row] == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool Ended(int seconds) { return WaitFor(dir_.File("after.txt"), "\n", seconds); }
    int ProgramId() { return std::atoi(ReadFile(dir_.File("pid.txt")).c_str()); }
    int ExitCode() { return std::atoi(ReadFile(dir_.File("rc.txt")).c_str()); }
    std::string Log() { return ReadFile(dir_.File("deb.log")); }
    std::string SettingsBefore() { return ReadFile(dir_.File("before.txt")); }
    std::string SettingsAfter() { return ReadFile(dir_.File("after.txt")); }

private:
    TempDir dir_;
    std::string session_;
};

TEST(DedicatedHost, ConsoleTakesHostCommandsAndEndsOnExitLeavingTheTerminalAsItWas) {
    if (Shell("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ConsoleHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.WaitForScreen("dedicated host", 120)) << "no console\n" << host.Screen() << host.Log();
    EXPECT_TRUE(host.WaitForScreen("Track : HA1", 5)) << host.Screen();
    const std::vector<std::string> first = Lines(host.Screen());
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(first[5], "Test") << "the host name has its row";

    // Typed lines run as commands; their answers appear in the message rows (from row 22), not only as the
    // typed text of the entry row.
    host.Type("/echo console line one");
    EXPECT_TRUE(host.WaitForMessageRow("console line one", 15)) << host.Screen();
    // A host command changes what the console shows: the status row follows the new track.
    host.Type("/track QU1");
    EXPECT_TRUE(host.WaitForScreen("Track : QU1", 60)) << host.Screen();
    // A refused host command answers with its reason.
    host.Type("/track ZZ9");
    EXPECT_TRUE(host.WaitForMessageRow("Unknown track parameter", 15)) << host.Screen();
    host.Type("/help");
    EXPECT_TRUE(host.WaitForScreen("maxguests", 15)) << "the host commands are listed\n" << host.Screen();

    host.Type("/exit");
    ASSERT_TRUE(host.Ended(60)) << "the program did not end on /exit\n" << host.Screen();
    EXPECT_EQ(host.ExitCode(), 0) << host.Log();
    EXPECT_NE(host.Log().find("EXIT"), std::string::npos) << host.Log();
    EXPECT_FALSE(host.SettingsBefore().empty());
    EXPECT_EQ(host.SettingsAfter(), host.SettingsBefore()) << "the terminal settings changed";
    EXPECT_EQ(host.Screen().find("dedicated host"), std::string::npos) << "the console's screen was left up\n" << host.Screen();
}

TEST(DedicatedHost, ConsoleEndsOnTerminateLeavingTheTerminalAsItWas) {
    if (Shell("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ConsoleHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.WaitForScreen("dedicated host", 120)) << "no console\n" << host.Screen() << host.Log();
    const int pid = host.ProgramId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(host.Ended(60)) << "the program did not end on SIGTERM\n" << host.Screen();
    EXPECT_EQ(host.ExitCode(), 0) << host.Log();
    EXPECT_NE(host.Log().find("EXIT"), std::string::npos) << host.Log();
    EXPECT_EQ(host.SettingsAfter(), host.SettingsBefore()) << "the terminal settings changed";
}

}  // namespace
