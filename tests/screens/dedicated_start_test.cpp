// The real program started as a dedicated host without graphics in a terminal (tmux): it gets past the title
// screen into the frame loop, and an interrupt from the terminal ends it with exit code 0 and a clean log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

}  // namespace
