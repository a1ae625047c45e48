/*
 * Turns the game clock into network time and steers it towards the host's clock. initTime is the
 * clock reading at which network time is 0, so moving it back advances network time and moving it
 * forward holds it back. SyncTime takes two differences from the host's connection and works in
 * cycles: five large errors on one side, or 20 small readings, end a cycle, with a step of
 * initTime where one is due and possibly a change of nudge, the lasting speed correction. A few
 * calls are then skipped before the next cycle.
 */
#include "net/net_clock.h"

#include <cstdlib>

#include "core/message_sink.h"
#include "net/net_services.h"

namespace {

constexpr int MaxNudge = 50;
constexpr int SampleCount = 5;
constexpr int CycleBundles = 20;
constexpr int CycleResetAt = 23;
constexpr int MaxSampleTicks = 3000;
constexpr int AllowedNudgeRefusals = 4;

int ClampNudge(int v) { return v < -MaxNudge ? -MaxNudge : (v > MaxNudge ? MaxNudge : v); }

void ResetCycle(NetClock& c) {
    c.bundleCounter = 0;
    c.minBehind = 32767;
    c.minAhead = 32767;
    c.behindCount = 0;
    c.aheadCount = 0;
}

// Drops the largest of the five samples (the first one when equal) and averages the other four.
int AverageWithoutLargest(const int16_t samples[SampleCount]) {
    int largest = 0;
    for (int i = 1; i < SampleCount; ++i)
        if (samples[i] > samples[largest]) largest = i;
    int sum = 0;
    for (int i = 0; i < SampleCount; ++i)
        if (i != largest) sum += samples[i];
    // Samples of 120, 100, 900, 110 and 130 lose the 900 and give 460 >> 2 = 115, so one outlier
    // does not distort the correction.
    return sum >> 2;
}

int RoundedDivide(int64_t numerator, int64_t denominator) {
    const int64_t half = denominator / 2;
    const int64_t q = numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
    return int(q);
}

// Adds a large correction sample; true when five are in and the correction t was worked out.
bool AddSample(int16_t samples[SampleCount], int16_t& count, int diff, int& t) {
    const int clamped = diff < -MaxSampleTicks ? -MaxSampleTicks : diff;
    // Ticks become positive milliseconds: -12 is stored as 120. The clamp at -3000 gives at most
    // 30000, which still fits int16_t.
    if (count < SampleCount) samples[count++] = int16_t(clamped * -10);
    if (count < SampleCount) return false;
    t = AverageWithoutLargest(samples);
    return true;
}

// The nudge step of a large correction: sign +1 when the clock was behind, -1 when ahead.
void CorrectNudge(NetClock& c, int t, int sign, uint32_t now) {
    const int before = c.nudge;
    if (now != c.lastCorrectionTime && AllowNudgeChange()) {
        const uint32_t since = now - c.lastCorrectionTime;
        // Corrects about half the drift: 40 ms gathered over 10000 ms gives 40 * 2500 / 10000 =
        // 10, and NudgePeriodMs(10) is 500, which makes 20 ms in 10000.
        c.nudge = ClampNudge(c.nudge + sign * RoundedDivide(int64_t(t) * 2500, int64_t(since)));
    }
    NudgeHistory(c.nudge == before ? -sign : 0);
    c.lastCorrectionTime = now;
}

void MoveInitTimeBack(NetClock& c, uint32_t ticksMs) { c.initTime = c.initTime > ticksMs ? c.initTime - ticksMs : 0; }

}  // namespace

void ResetNetClock() {
    NetClock& c = gNet->clock;
    c = NetClock{};
    c.initTime = gNet->gameClock;
    gNet->netTime = 0;
}

void UpdateNetTime() {
    NetState& n = *gNet;
    n.netTime = n.gameClock > n.clock.initTime ? (n.gameClock - n.clock.initTime) / 10 : 0;
}

int NudgePeriodMs(int nudge) {
    const int a = std::abs(nudge);
    if (a == 0 || a > MaxNudge) return 0;
    return (5000 + a / 2) / a;
}

bool AllowNudgeChange() {
    NetClock& c = gNet->clock;
    // Until the count reaches four, calls are refused and only restart the interval that
    // CorrectNudge measures.
    if (c.correctionCount < AllowedNudgeRefusals) {
        ++c.correctionCount;
        c.lastCorrectionTime = gNet->gameClock;
        return false;
    }
    return true;
}

void NudgeHistory(int vote) {
    NetClock& c = gNet->clock;
    for (int i = 0; i < 3; ++i) c.nudgeHistory[i] = c.nudgeHistory[i + 1];
    c.nudgeHistory[3] = int8_t(vote);
    bool allDown = true, allUp = true;
    for (int8_t v : c.nudgeHistory) {
        allDown = allDown && v == -1;
        allUp = allUp && v == 1;
    }
    // Four votes of -1 mean the clock kept running behind, so nudge goes up. Clearing the newest
    // vote means four more equal votes are needed for the next step.
    if (allDown) {
        c.nudge = ClampNudge(c.nudge + 1);
        c.nudgeHistory[3] = 0;
    } else if (allUp) {
        c.nudge = ClampNudge(c.nudge - 1);
        c.nudgeHistory[3] = 0;
    }
}

void ShowSpeedAdjust() {
    ShowMessageLine(MessageKind::NetReport, "MP time speed adjust %.1f", double(gNet->clock.nudge) * 0.2);
}

void SyncTime(const Connection& host) {
    NetState& n = *gNet;
    NetClock& c = n.clock;
    const int nudgeBefore = c.nudge;
    const int d1 = host.clockDiff;
    const int d2 = host.echoDiff;
    const uint32_t now = n.gameClock;
    int t = 0;
    if (c.bundleCounter >= CycleBundles) {
        // The counter goes from 20 to 23 over three calls and the fourth resets it, so four calls
        // pass without a sample.
        if (c.bundleCounter >= CycleResetAt) ResetCycle(c);
        else ++c.bundleCounter;
        return;
    }
    if (d1 < 0) {
        if (AddSample(c.behindSamples, c.behindCount, d1, t)) {
            c.bundleCounter = CycleBundles;
            CorrectNudge(c, t, +1, now);
            MoveInitTimeBack(c, uint32_t(t));
            ShowMessageLine(MessageKind::NetReport, "TCP ER : InitTime -= %d", t);
        }
    } else if (d2 < 0) {
        if (AddSample(c.aheadSamples, c.aheadCount, d2, t)) {
            c.bundleCounter = CycleBundles;
            CorrectNudge(c, t, -1, now);
            c.initTime += uint32_t(t);
            ShowMessageLine(MessageKind::NetReport, "TCP ES : InitTime += %d", t);
        }
    } else {
        if (d1 < c.minBehind) c.minBehind = d1;
        if (d2 < c.minAhead) c.minAhead = d2;
        if (++c.bundleCounter >= CycleBundles) {
            // Half the difference of the two minima, in milliseconds: minima of 3 and 2 ticks give
            // g = 5 and a step of 1 ms, 3 and 1 give 10 and the full step of 2 ms.
            const int g = 5 * (c.minBehind - c.minAhead);
            if (g >= 4) {
                const int s = g / 4 > 2 ? 2 : g / 4;
                c.initTime += uint32_t(s);
                ShowMessageLine(MessageKind::NetReport, "TCP AV : InitTime += %d", s);
                NudgeHistory(+1);
            } else if (g <= -4) {
                const int s = g / 4 < -2 ? -2 : g / 4;  // towards zero, then floored at -2
                MoveInitTimeBack(c, uint32_t(-s));
                ShowMessageLine(MessageKind::NetReport, "TCP AV : InitTime -= %d", -s);
                NudgeHistory(-1);
            } else {
                NudgeHistory(0);
            }
        }
    }
    if (n.netDebug && c.nudge != nudgeBefore) ShowSpeedAdjust();
}

// The scale gets coarser as lag grows, so that the code stays within 0 to 240: 50 ticks give 50,
// 550 give 145 and 3500 give 215.
int LagCode(int ticks) {
    if (ticks <= 0) return 0;
    if (ticks <= 100) return ticks;
    if (ticks <= 1000) return (ticks - 100) / 10 + 100;
    if (ticks > 6000) return 240;
    return (ticks - 1000) / 100 + 190;
}
