// Lag bars: 0.005 wide, 0.0004 per code step above the base line, coloured by range (up to 1 s, up to 10 s, more).
#include "interface/lag_bars.h"

#include <algorithm>

#include "interface/interface_draw.h"
#include "net/net_clock.h"
#include "net/net_state.h"

namespace {

constexpr float BarWidth = 0.005f, StepHeight = 0.0004f;

// Screen y grows downwards, so a bar rises by subtracting from base. Code 250 gives three stacked
// pieces: up to 0.04 in the bar's own colour, up to 0.076 in the slow colour and up to 0.1 in the
// very slow one.
void DrawBar(const LagBar& bar, float base) {
    const int code = bar.code;
    const int lower = std::min(code, 100), middle = std::clamp(code, 100, 190), upper = std::max(code, 190);
    DrawColouredRect(bar.x, base - lower * StepHeight, bar.x + BarWidth, base, bar.colour);
    if (code > 100)
        DrawColouredRect(bar.x, base - middle * StepHeight, bar.x + BarWidth, base - 100 * StepHeight, LagSlowColour);
    if (code > 190)
        DrawColouredRect(bar.x, base - upper * StepHeight, bar.x + BarWidth, base - 190 * StepHeight,
                         LagVerySlowColour);
}

}  // namespace

int LayoutLagBars(const LagBarsInput& in, LagBar* out, int capacity, float& baseY) {
    // Set before the early return, so the caller gets a base line even when no bars are laid out.
    baseY = in.displayMode == 1 ? 0.85f : 1.0f;
    if (in.displayMode >= 2) return 0;
    int n = 0;
    if (in.firstCode > 0 && n < capacity) out[n++] = {-1.0f, in.firstCode, LagFirstColour};
    for (int i = 0; i < in.count && i < MaxLagBars; ++i) {
        // The position comes from i, not n, so an entry with code 0 leaves a gap and the others
        // keep their places.
        if (in.codes[i] == 0 || n >= capacity) continue;
        out[n++] = {-0.995f + 0.005f * float(i), in.codes[i], in.own[i] ? LagOwnColour : LagOtherColour};
    }
    return n;
}

void DrawLagBarsFrom(const LagBarsInput& in) {
    LagBar bars[MaxLagBars + 1];
    float base = 1.0f;
    const int n = LayoutLagBars(in, bars, MaxLagBars + 1, base);
    for (int i = 0; i < n; ++i) DrawBar(bars[i], base);
}

void DrawLagBars(int displayMode) {
    if (!gNet) return;
    const NetState& net = *gNet;
    LagBarsInput in;
    in.displayMode = displayMode;
    // Widened to 64 bits so that a stamp ahead of the local time gives a negative difference
    // instead of wrapping.
    in.firstCode = LagCode(int(int64_t(net.netTime) - int64_t(net.ring.frameCount) + 50));
    const int count = std::clamp(net.connectionCount, 0, MaxConnections);
    for (int i = 1; i < count && in.count < MaxLagBars; ++i) {
        const int c = net.sortedOrder[i];
        if (c < 0 || c >= MaxConnections) continue;
        in.codes[in.count] = net.connections[c].lagCode;
        in.own[in.count] = c == net.ownIndex;
        // Counted only for valid indices, so a skipped entry takes no place among the bars.
        ++in.count;
    }
    DrawLagBarsFrom(in);
}
