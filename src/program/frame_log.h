// The frame-time log the "framelog" start option asks for: for every second of the run the frames drawn in it,
// their rate and the percentiles of their times, and at the end the same over the whole run and over its game.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Frame count, frames per second over the frames' own time, and nearest-rank percentiles, in ms.
struct FrameTimeSummary {
    int frames = 0;
    double fps = 0, p50 = 0, p90 = 0, p99 = 0, max = 0;
};
FrameTimeSummary SummariseFrameTimes(std::vector<double> ms);
// "second 3 state game frames 61 fps 60.9 p50 16.40 p90 17.02 p99 18.10 max 18.30" without the label part.
std::string FrameTimeFields(const FrameTimeSummary& s);

class FrameLog {
public:
    ~FrameLog() { Close(); }
    // Starts the file afresh with its header; false when it cannot be written.
    bool Open(const char* path);
    bool IsOpen() const { return file_ != nullptr; }
    // Notes the time since the last call (the first call only starts the clock), in the loop's game state.
    void Tick(int gameState);
    // One frame of `ms` milliseconds; a line goes out each time the frames add up to a second.
    void AddFrame(double ms, int gameState);
    // The unfinished second, the totals, and the file closed.
    void Close();

private:
    void WriteSecond();

    FILE* file_ = nullptr;
    double lastTick_ = -1;  // s on the steady clock
    int second_ = 0;
    int secondState_ = 0;
    double secondMs_ = 0;
    std::vector<double> secondFrames_, all_, game_;
};
extern FrameLog gFrameLog;
