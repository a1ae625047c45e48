// The replay bar: its buttons are raw glyph texts; the slider is a panel with one or two markers.
#include "interface/replay_bar.h"

#include <algorithm>
#include <cstdio>

#include "core/main_window.h"
#include "core/text_utils.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "race/game_session.h"
#include "race/race.h"

// Draws the replay controls and converts between replay steps and slider positions. DrawReplayBar
// rebuilds the shared record on each call, asks the source's callbacks for the replay range and a
// pending seek, and registers the buttons, whose presses reach the caller's callback through
// OnButton. ReplayMarkerX and ReplayStepAt map in opposite directions over the same stretch, from
// -0.8 to right - 0.2, so they must change together.
ReplayBarSource gReplayBarSource;
ReplayBarRecord gReplayBar;

namespace {

constexpr float BarTop = ReplayBarTop, BarBottom = 1.0f;
// Kept from the latest drawn bar, because OnButton receives only the owner and the id.
void (*gCallback)(Screen*, int) = nullptr;

void OnButton(Screen* owner, ControlWord, ControlWord id) {
    if (gCallback) gCallback(owner, id.Int());
}

const char PlayGlyphs[] = "\xAF\xAF";
const char PausedGlyph[] = "\xB7";
const char SlowerGlyph[] = "\xAD";
const char FasterGlyph[] = "\xAE";
const char RestartGlyphs[] = "\xAF\xB6";
const char EndGlyphs[] = "\xB7\xAF";

}  // namespace

bool GetReplayRange(uint32_t& firstStep, uint32_t& length) {
    firstStep = length = 0;
    return gReplayBarSource.range && gReplayBarSource.range(firstStep, length);
}

// With right = 1 the slider is 1.6 long, so step 600 of a range starting at 100 with length 1000
// gives p = 0.5 and x = 0. Steps before the start count as 0 instead of wrapping round, and an
// empty range gives the left end.
float ReplayMarkerX(uint32_t step, uint32_t firstStep, uint32_t length, float right) {
    const float L = right - 0.2f + 0.8f;
    float p = length ? float(double(step >= firstStep ? step - firstStep : 0) / double(length)) : 0.0f;
    p = std::min(p, 1.0f);
    // Stops 0.01 short of either end, so the marker, 0.005 to each side, stays inside the panel.
    return std::clamp(-0.8f + p * L, -0.8f + 0.01f, right - 0.2f - 0.01f);
}

// Positions beyond the slider are clamped to its ends and fractions of a step are cut off. With
// right = 1, x = 0 in a range from 100 with length 1000 gives step 600.
uint32_t ReplayStepAt(float x, uint32_t firstStep, uint32_t length, float right) {
    const float L = right - 0.2f + 0.8f;
    const float p = std::clamp((x + 0.8f) / L, 0.0f, 1.0f);
    return firstStep + uint32_t(double(p) * length);
}

// Covers just the slider's stretch; the buttons at either side do not count.
bool IsPointerOnBottomBar() {
    if (HudStateNow() == HudNothing) return false;
    float x, y;
    PointerPosition(x, y);
    return y >= BarTop && y <= BarBottom && x >= -0.8f && x <= gHud.replayBarRight - 0.2f;
}

void DrawReplayBar(Screen* host, void (*callback)(Screen*, int id)) {
    ReplayBarRecord& r = gReplayBar;
    // Reset before the early returns, so that a bar not drawn leaves no data from an earlier call.
    r = ReplayBarRecord{};
    if (!gRace) return;
    // An active seek keeps the bar visible even when the HUD shows nothing.
    if (HudStateNow() == HudNothing && !gGame.seekActive) return;
    gCallback = callback;
    r.drawn = true;
    r.right = gHud.replayBarRight;
    const bool childOpen = gGame.childScreenOpen != 0;
    // Without a callback the controls get neither owner nor handler.
    Screen* owner = callback ? host : nullptr;
    ControlCallback cb = callback ? OnButton : nullptr;
    AddSymbolTextControl(owner, -1.0f, BarTop, -0.95f, BarBottom, 1, gGame.paused ? PausedGlyph : PlayGlyphs, 0, 0,
                         KindButton, &gColours.textUnselected, cb);
    // An open child screen greys out and disconnects only the two speed buttons.
    InterfaceColour* speedColour = childOpen ? &gColours.textUnavailable : &gColours.textUnselected;
    AddSymbolTextControl(childOpen ? nullptr : owner, -0.95f, BarTop, -0.9f, BarBottom, 4, SlowerGlyph, 0, 0,
                         KindButton, speedColour, childOpen ? nullptr : cb);
    AddSymbolTextControl(childOpen ? nullptr : owner, -0.9f, BarTop, -0.85f, BarBottom, 5, FasterGlyph, 0, 0,
                         KindButton, speedColour, childOpen ? nullptr : cb);
    AddSymbolTextControl(owner, -0.85f, BarTop, -0.8f, BarBottom, 0, RestartGlyphs, 0, 0, KindButton,
                         &gColours.bigText, cb);
    uint32_t first = 0, length = 0;
    // Without a range, or with an empty one, the bar ends after the four left buttons.
    if (!GetReplayRange(first, length) || length < 1) return;
    r.slider = true;
    const float R = r.right;
    DrawPanel(gColours.bigCol, false, -0.8f, BarTop, R - 0.2f, BarBottom, 0, true);
    const uint32_t step = gRace->step;
    r.marker = ReplayMarkerX(step, first, length, R);
    DrawPanel(gColours.bigText, false, r.marker - 0.005f, 0.955f, r.marker + 0.005f, 0.995f, 3, false);
    uint32_t target = 0;
    // While a seek is pending a second marker shows its target; the first stays at the current
    // step.
    if (gReplayBarSource.seekPending && gReplayBarSource.seekPending(target)) {
        const float x = ReplayMarkerX(target, first, length, R);
        DrawPanel(gColours.buttonAlt, false, x - 0.005f, 0.955f, x + 0.005f, 0.995f, 3, false);
    }
    AddSymbolTextControl(owner, R - 0.2f, BarTop, R - 0.15f, BarBottom, 2, EndGlyphs, 0, 0, KindButton,
                         &gColours.bigText, cb);
    uint32_t shown = step >= first ? step - first : 0;
    if (shown > length) shown = 0;
    // Holding Ctrl and Shift shows the total length instead of the elapsed time.
    if (gMainWindow.ctrlHeld && gMainWindow.shiftHeld) shown = length;
    FormatLapTime(r.timeText, sizeof r.timeText, "", false, int(shown));
    AddControl(owner, R - 0.15f, BarTop, R, BarBottom, 3, r.timeText, 0, 0, KindButton, &gColours.textUnselected, cb);
}
