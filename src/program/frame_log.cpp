// The frame-time log: per-second lines and run totals of frame rate and frame-time percentiles.
#include "program/frame_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// Its destructor closes it, so a log still open at program exit gets its last second and its
// totals.
FrameLog gFrameLog;

namespace {

constexpr int FrameLogLiveGame = 2;  // the main loop's game state while a session runs

const char* FrameLogStateName(int gameState) {
    static const char* const names[] = {"start", "menu", "game", "replay"};
    return gameState >= 0 && gameState < 4 ? names[gameState] : "other";
}

// The smallest time that at least `percent` of the sorted frames do not exceed.
double FrameLogRank(const std::vector<double>& sorted, int percent) {
    // Integer division rounded up: 61 frames at 90 percent give (5490 + 99) / 100 = 55, the 55th
    // smallest time at index 54.
    const size_t rank = (sorted.size() * size_t(percent) + 99) / 100;
    return sorted[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

// Takes the times by value, so sorting leaves the caller's list in frame order. An empty list
// returns zeros at once, because the rank lookup and back() need at least one frame.
FrameTimeSummary SummariseFrameTimes(std::vector<double> ms) {
    FrameTimeSummary s;
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    double total = 0;
    for (double m : ms) total += m;
    s.frames = int(ms.size());
    // Frames that all took 0 ms give a rate of 0 instead of a division by zero.
    s.fps = total > 0 ? ms.size() * 1000.0 / total : 0;
    s.p50 = FrameLogRank(ms, 50);
    s.p90 = FrameLogRank(ms, 90);
    s.p99 = FrameLogRank(ms, 99);
    s.max = ms.back();
    return s;
}

std::string FrameTimeFields(const FrameTimeSummary& s) {
    char text[160];
    std::snprintf(text, sizeof text, "frames %d fps %.1f p50 %.2f p90 %.2f p99 %.2f max %.2f", s.frames, s.fps, s.p50,
                  s.p90, s.p99, s.max);
    return text;
}

bool FrameLog::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "w");
    if (!file_) return false;
    std::fputs("# frame times in ms; fps: frames / their total time; p50 p90 p99: nearest-rank percentiles\n", file_);
    std::fflush(file_);
    return true;
}

void FrameLog::Tick(int gameState) {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // A negative lastTick_ means there is no earlier call to measure from.
    if (lastTick_ >= 0) AddFrame((now - lastTick_) * 1000.0, gameState);
    lastTick_ = now;
}

void FrameLog::AddFrame(double ms, int gameState) {
    if (!file_) return;
    ms = std::max(ms, 0.0);
    secondFrames_.push_back(ms);
    all_.push_back(ms);
    if (gameState == FrameLogLiveGame) game_.push_back(ms);
    // The line for a second carries the state of its last frame, even when the state changed
    // within it.
    secondState_ = gameState;
    secondMs_ += ms;
    // Frames are not split: 980 ms plus a frame of 30 ms writes a line covering 1010 ms, and the
    // next second starts from 0.
    if (secondMs_ >= 1000.0) WriteSecond();
}

void FrameLog::WriteSecond() {
    if (secondFrames_.empty()) return;
    ++second_;
    std::fprintf(file_, "second %d state %s %s\n", second_, FrameLogStateName(secondState_),
                 FrameTimeFields(SummariseFrameTimes(secondFrames_)).c_str());
    std::fflush(file_);  // a run that is killed keeps what it logged
    secondFrames_.clear();
    secondMs_ = 0;
}

void FrameLog::Close() {
    if (!file_) return;
    // Runs while the file is still open, so the unfinished second stands before the totals.
    WriteSecond();
    std::fprintf(file_, "total game %s\n", FrameTimeFields(SummariseFrameTimes(game_)).c_str());
    std::fprintf(file_, "total all %s\n", FrameTimeFields(SummariseFrameTimes(all_)).c_str());
    std::fclose(file_);
    file_ = nullptr;
    lastTick_ = -1;
    second_ = 0;
    secondMs_ = 0;
    secondFrames_.clear();
    all_.clear();
    game_.clear();
}
