// The real program started as a dedicated host without graphics in a terminal (tmux): it gets past the title
// screen into the frame loop, and an interrupt from the terminal ends it with exit code 0 and a clean log; its
// console shows the host, takes typed host commands and ends on the exit command and on SIGTERM, leaving the
// terminal's settings as they were. With pipes for its input and output, as a service manager starts it, the
// console prints the lines a terminal shows, without the screen's filler.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// A TCP port nothing listens on now: the one the system hands out for port 0.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// A dedicated host whose standard input and output are pipes of the test.
class PipedHost {
public:
    ~PipedHost() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }
    bool Start() {
        if (Shell("cp -r '" KORVANE_GAME_FOLDER "/data' '" + dir_.Path() + "/'") != 0) return false;
        // A port of its own (other hosts may run beside it) and no master server to wait for.
        const int port = FreePort();
        if (port <= 0) return false;
        const std::string options = "/host=Piped/dedicated=nogfx/usemaster=no/port=" + std::to_string(port);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        const std::string errors = dir_.File("stderr.txt");
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || err < 0 || dup2(err, 2) < 0) _exit(126);
            if (chdir(dir_.Path().c_str()) != 0) _exit(126);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(KORVANE_PROGRAM, KORVANE_PROGRAM, options.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        return pid_ > 0;
    }
    void Type(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size()));
    }
    // Reads the program's output until a line holds the text (or, with whole, is the text); false at the
    // deadline or the end of the output.
    bool WaitForLine(const std::string& text, int seconds, bool whole = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (size_t next = 0;;) {
            for (; next < lines_.size(); ++next)
                if (whole ? lines_[next] == text : lines_[next].find(text) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadMore(int(left.count()))) return false;
        }
    }
    // Waits for the end of the output and then for the program; its exit code, or -1.
    int WaitForExit(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline)
            if (!ReadMore(100) && ended_) break;
        int status = 0;
        if (!ended_ || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string>& Output() const { return lines_; }
    std::string Text() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all + partial_;
    }
    std::string Log() { return ReadFile(dir_.File("deb.log")); }

private:
    // Waits up to ms for output and splits what came into lines; false when nothing came.
    bool ReadMore(int ms) {
        if (ended_) return false;
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        partial_.append(buffer, size_t(n));
        for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    bool ended_ = false;
    std::vector<std::string> lines_;
    std::string partial_;
};

TEST(DedicatedHost, PipedConsolePrintsWhatATerminalShowsWithoutFiller) {
    PipedHost host;
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.WaitForLine("Korvane dedicated host 0.6E", 120, true)) << host.Text() << host.Log();
    EXPECT_TRUE(host.WaitForLine("Status : ON LINE   Track : HA1", 30, true)) << host.Text();
    EXPECT_TRUE(host.WaitForLine("Piped", 30, true)) << "the host name's row\n" << host.Text();
    host.Type("/echo piped line one");
    EXPECT_TRUE(host.WaitForLine("piped line one", 30, true)) << host.Text();
    // A host command that changes what the screen shows: the status row follows the new track.
    host.Type("/track QU1");
    EXPECT_TRUE(host.WaitForLine("Status : ON LINE   Track : QU1", 60, true)) << host.Text() << host.Log();
    host.Type("/track ZZ9");
    EXPECT_TRUE(host.WaitForLine("Unknown track parameter", 30, true)) << host.Text();
    host.Type("/exit");
    EXPECT_EQ(host.WaitForExit(60), 0) << host.Text() << host.Log();
    for (const std::string& line : host.Output()) EXPECT_NE(line, "?") << "a filler line was printed\n" << host.Text();
}

}  // namespace
