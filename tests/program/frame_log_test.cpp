#include "program/frame_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(FrameLog, SummaryTakesNearestRankPercentilesAndRateOverTheFramesOwnTime) {
    std::vector<double> ms;
    for (int i = 100; i >= 1; --i) ms.push_back(i);  // 1..100 ms, unsorted
    const FrameTimeSummary s = SummariseFrameTimes(ms);
    EXPECT_EQ(s.frames, 100);
    EXPECT_DOUBLE_EQ(s.p50, 50);
    EXPECT_DOUBLE_EQ(s.p90, 90);
    EXPECT_DOUBLE_EQ(s.p99, 99);
    EXPECT_DOUBLE_EQ(s.max, 100);
    EXPECT_NEAR(s.fps, 100 * 1000.0 / 5050, 1e-9);  // 5050 ms for 100 frames

    const FrameTimeSummary one = SummariseFrameTimes({20});
    EXPECT_DOUBLE_EQ(one.p50, 20);
    EXPECT_DOUBLE_EQ(one.p99, 20);
    EXPECT_DOUBLE_EQ(one.fps, 50);
    EXPECT_EQ(SummariseFrameTimes({}).frames, 0);
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A second of menu frames at 16.2 ms (the 62nd frame passes 1000 ms), a second of game at 33.4 ms (the 30th),
// then five game frames of 10 ms that the end of the run closes as an unfinished second.
TEST(FrameLog, WritesASecondPerSecondOfFramesAndTheRunsTotals) {
    TempDir dir;
    const std::string path = dir.File("frames.txt");
    FrameLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    for (int i = 0; i < 62; ++i) log.AddFrame(16.2, 1);
    for (int i = 0; i < 30; ++i) log.AddFrame(33.4, 2);
    for (int i = 0; i < 5; ++i) log.AddFrame(10, 2);
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("# ", 0), 0u);
    EXPECT_EQ(lines[1], "second 1 state menu frames 62 fps 61.7 p50 16.20 p90 16.20 p99 16.20 max 16.20");
    EXPECT_EQ(lines[2], "second 2 state game frames 30 fps 29.9 p50 33.40 p90 33.40 p99 33.40 max 33.40");
    EXPECT_EQ(lines[3], "second 3 state game frames 5 fps 100.0 p50 10.00 p90 10.00 p99 10.00 max 10.00");
    // The game's 35 frames: 1052 ms; 18 of them (the median's rank) reach 33.4 ms.
    EXPECT_EQ(lines[4], "total game frames 35 fps 33.3 p50 33.40 p90 33.40 p99 33.40 max 33.40");
    // All 97 frames: 2056.4 ms; the 49th is the last menu frame, the 88th and 97th game frames.
    EXPECT_EQ(lines[5], "total all frames 97 fps 47.2 p50 16.20 p90 33.40 p99 33.40 max 33.40");
}

TEST(FrameLog, OpenFailsWhereNoFileCanBeWritten) {
    TempDir dir;
    FrameLog log;
    EXPECT_FALSE(log.Open(dir.File("missing/frames.txt").c_str()));
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
