// The timing panel: rows laid out twice (values right-aligned at the right edge, then labels left of the widest
// value), the lap counter and the place beside them.
#include "interface/timing_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "interface/hud.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "race/game_session.h"
#include "race/race.h"
#include "vehicle/car.h"
#include "world/world.h"

TimingPanelRecord gTimingPanel;

namespace {

constexpr int FiguresCodePage = 10;
// Times are in hundredths of a second: 60 * 60 * 100.
constexpr int32_t OneHour = 360000;

// Rejects the -1 that stands for no best lap, and times of an hour or more.
bool ValidBest(int32_t best) { return best >= 0 && best < OneHour; }

// Null without a race or when the car has no slot, so callers must test the result.
const PlayerSlot* SlotOf(const Car& car) {
    if (!gRace) return nullptr;
    const int i = FindSlotOfCar(*gRace, &car);
    return i >= 0 ? &gRace->slots[i] : nullptr;
}

void AddRow(const char* label, const char* value, uint32_t colour) {
    TimingPanelRecord& r = gTimingPanel;
    // Rows beyond the fixed number are dropped without notice, so the rows added first have
    // precedence.
    if (r.rowCount >= MaxTimingRows) return;
    TimingRow& row = r.rows[r.rowCount++];
    // An empty label marks a row without one and is not sent through the translation.
    std::snprintf(row.label, sizeof row.label, "%s", label[0] ? Translate(label) : "");
    std::snprintf(row.value, sizeof row.value, "%s", value);
    row.colour = colour;
}

void AddTimeRow(const char* label, int32_t time, uint32_t colour) {
    char text[24];
    FormatLapTime(text, sizeof text, "", false, time);
    AddRow(label, text, colour);
}

bool BothModifiersHeld() { return gMainWindow.ctrlHeld && gMainWindow.shiftHeld; }

}  // namespace

const char* GetLayoutValidityText() {
    const int mode = gWorldPtr ? gWorldPtr->GetTimingMode() : 0;
    if (mode == 2) return "CUSTOM";
    if (mode == 3) return "INVALID";
    return nullptr;
}

int CarTimingState(const Car& car) {
    const PlayerSlot* s = SlotOf(car);
    // A car without a slot, or with state 0, is treated as state 2.
    return s && s->timingDisplayState != 0 ? s->timingDisplayState : 2;
}

// Collects the rows first and draws them afterwards, because the labels' position depends on the
// widest value. Returns the lower edge of the panel, also when nothing is drawn.
float DrawTimingPanel(Car* car, float e) {
    TimingPanelRecord& r = gTimingPanel;
    // Starting from an empty record keeps rows and texts of the previous call from showing again.
    r = TimingPanelRecord{};
    const float y0 = (gConfig.showFps == 2 && e >= 1.0f ? 0.08f : 0.02f) - e;
    // The least height, set before the early return so that a caller gets a usable edge in that
    // case too. With e at 0 and no extra offset it is 0.17.
    r.bottom = y0 + 0.15f;
    Race* race = gRace;
    const bool shown = HudStateNow() == HudShown || gHud.lessonRunning;
    if (!car || !race || HudEditorPanelOpen() || !shown || (gHud.optionsPage >= 0 && gHud.optionsPage != 5))
        return r.bottom;
    r.drawn = true;
    const int state = CarTimingState(*car);
    const PlayerSlot* slot = SlotOf(*car);
    const int32_t best = slot ? slot->bestLap : -1;
    const bool qualifying = gGame.sessionPhase == 2;
    // Race lengths from 191 up mean hours, counted from 190: 191 is one hour, 192 two.
    const bool hours = race->raceLength >= 191;
    float y = y0;

    // Validity line of the hot-lap check.
    if (race->hotLapTimingOn) {
        const char* v = GetLayoutValidityText();
        std::snprintf(r.validity, sizeof r.validity, "%s :", v ? v : "KDQX");
        // Called only for values other than 0, so anything but 1 reads as invalid.
        auto verdict = [](int x) { return x == 1 ? "OK" : "invalid"; };
        char part[48];
        if (race->currentLapValidity || race->nextLapValidity) {
            if (race->currentLapValidity) {
                std::snprintf(part, sizeof part, " Lap-%s", verdict(race->currentLapValidity));
                // The size passed is the space left after the present text and its terminator, so
                // a long line is cut and not overrun.
                std::strncat(r.validity, part, sizeof r.validity - std::strlen(r.validity) - 1);
            }
            if (race->nextLapValidity) {
                std::snprintf(part, sizeof part, " Next-%s", verdict(race->nextLapValidity));
                std::strncat(r.validity, part, sizeof r.validity - std::strlen(r.validity) - 1);
            }
        } else {
            std::strncat(r.validity, " start lap", sizeof r.validity - std::strlen(r.validity) - 1);
        }
        DrawStringRightAligned(r.validity, 0.98f, y, TimingCharWidth, TimingCharHeight, TimingYellow,
                               gText.translationCodepage);
        // The rows and the lap counter below start from y, so the validity line pushes them down.
        y += 0.05f;
    }

    // Shared by the rows that follow: once the session is over it turns orange and the later rows
    // and the lap counter take it over.
    uint32_t current = TimingWhite;
    const int32_t steps = int32_t(race->step);
    // Session row.
    if (qualifying) {
        const int32_t delay = int32_t(race->startSecond) * 100;
        if (steps > delay) {
            // Time left, with the start delay added to the session. For a delay of 10 seconds and
            // 5 minutes the end is at step 31000, so step 1000 would leave 30000.
            int32_t left = (int32_t(race->startSecond) + 60 * race->qualifyingMinutes) * 100 - steps;
            if (left <= 0) {
                left = 0;
                current = TimingOrange;
            }
            AddTimeRow("qualify", left, current);
        }
    } else if (!hours) {
        // In a race by laps, the first result turns the rows orange, unless a layout route is
        // active.
        if (race->resultCount > 0 && !(gWorldPtr && gWorldPtr->layoutRoute.active)) current = TimingOrange;
    } else if (state != 1) {
        const int32_t raceTime = car->stepCount - car->timing.raceStartStep;
        // The race time is compared with the full hours in hundredths: a length of 192 gives
        // 720000.
        if (raceTime >= int32_t(race->raceLength - 190) * 360000) current = TimingOrange;
        AddTimeRow("total", raceTime, current);
    }

    // Lap rows.
    const bool lesson = gHud.lessonRunning && race->raceLength != 0;
    if (state != 1 && (car->timing.laps > 0 || IsRaceSessionOn() || race->hotLapTimingOn) && !lesson) {
        const int32_t lapTime = car->stepCount - car->timing.lapStartStep;
        const bool atLine = car->timing.lapCompleted != 0;
        const bool fresh = car->statusTimerMs > 0;
        if (!qualifying && !hours) {
            AddTimeRow("time", lapTime, current);
            if (ValidBest(best)) AddTimeRow("best", best, current);
        } else {
            // In qualifying and hour races the best and the running time share one row. The best
            // takes it while both modifiers are held, or at the line after a slower lap.
            const bool slower = atLine && car->timing.lastTime > best;
            if (ValidBest(best) && (BothModifiersHeld() || slower))
                AddTimeRow("best", best, current);
            else
                AddTimeRow("time", lapTime, current);
        }
        // Checkpoint differences while the hot-lap check runs.
        if (race->hotLapTimingOn && state != 3 && car->timing.lastTime != 0) {
            // State 2 takes the number of splits from the world, and states from 4 up give state -
            // 2, so 5 means three rows. The loop stops at four in any case.
            const int rows = state == 2 ? gWorldPtr ? gWorldPtr->GetSplitCount() : 0 : state >= 4 ? state - 2 : 0;
            for (int j = 0; j < rows && j < 4; ++j) {
                // The stored splits count from the start of the lap, so later rows show the
                // difference to the one before: 3000 and 7500 appear as 3000 and +4500.
                const int32_t t = j == 0 ? race->bestHotLapSplitTimes[0]
                                         : race->bestHotLapSplitTimes[j] - race->bestHotLapSplitTimes[j - 1];
                AddTimeRow(j == 0 ? "" : "+", t, current);
            }
        }
        const int32_t last = car->timing.lastTime;
        if (last != 0 && last < OneHour) {
            uint32_t colour = current;
            // Coloured only for as long as the status timer runs after the line. A lap equal to
            // the best counts as faster, which covers the lap that has just become the best.
            if (ValidBest(best) && fresh && atLine) colour = best < last ? TimingSlowerLap : TimingFasterLap;
            AddTimeRow(atLine ? "lap" : "split", last, colour);
        }
    }
    if (slot && slot->penaltyTime > 0) AddTimeRow("penalty", slot->penaltyTime, TimingPenalty);

    // Values right-aligned, then the labels left of the leftmost value.
    float left = 0.98f;
    for (int i = 0; i < r.rowCount; ++i) {
        TimingRow& row = r.rows[i];
        row.y = y + TimingRowStep * float(i);
        // Measured with the same width and code page as the drawing, or the labels would not line
        // up with the values.
        const float w = GetStringWidth(row.value, TimingCharWidth, FiguresCodePage);
        DrawStringRightAligned(row.value, 0.98f, row.y, TimingCharWidth, TimingCharHeight, row.colour,
                               FiguresCodePage);
        // Ends as the left edge of the widest value. The labels need the final figure, hence the
        // second loop.
        left = std::min(left, 0.98f - w);
    }
    // With no rows the counter moves out to the right edge.
    float labelsLeft = r.rowCount ? left - 0.02f : 0.98f;
    for (int i = 0; i < r.rowCount; ++i) {
        TimingRow& row = r.rows[i];
        if (!row.label[0]) continue;
        DrawStringRightAligned(row.label, left - 0.02f, row.y, TimingCharWidth, TimingCharHeight, row.colour,
                               gText.translationCodepage);
        labelsLeft = std::min(labelsLeft, left - 0.02f - GetStringWidth(row.label, TimingCharWidth, gText.translationCodepage));
    }

    // Lap counter and place.
    if (state != 1) {
        const int laps = RaceLapCount();
        const bool oneLapLesson = gHud.lessonRunning && laps == 1;
        if (!oneLapLesson) {
            // A finished car has done them all: "laps done + 1" would read 2/1 after a one-lap race.
            const int shown = car->timing.finished && laps > 0 ? std::min(car->timing.laps + 1, laps)
                                                               : car->timing.laps + 1;
            if (IsRaceSessionOn() && laps > 0)
                std::snprintf(r.lapText, sizeof r.lapText, "%d/%d", shown, laps);
            else
                std::snprintf(r.lapText, sizeof r.lapText, "%d", car->timing.laps + 1);
            r.lapColour = current;
            // The counter stands left of the longest label and the place left of the counter, so
            // each position is measured from the text before it.
            const float right = r.rowCount ? labelsLeft - 0.02f : 0.98f;
            const float bigW = 0.0675f, bigH = 0.12f;
            DrawStringRightAligned(r.lapText, right, y, bigW, bigH, current, FiguresCodePage);
            const float placeRight = right - GetStringWidth(r.lapText, bigW, FiguresCodePage) - 0.02f;
            // A finished car's status text takes precedence over its place. The place counts from
            // 0, and a negative one leaves the text empty.
            if (car->timing.finished && car->statusText[0])
                std::snprintf(r.placeText, sizeof r.placeText, "%s", car->statusText);
            else if (gHud.viewedPlace >= 0)
                std::snprintf(r.placeText, sizeof r.placeText, "%s", PositionText(gHud.viewedPlace + 1));
            if (r.placeText[0]) DrawStringRightAligned(r.placeText, placeRight, y, bigW, bigH, TimingYellow, gText.translationCodepage);
        }
    }
    // Room for at least one row is kept, since the lap counter may stand there alone, and the
    // result never falls below the least height set at the top.
    r.bottom = std::max(y + TimingRowStep * float(std::max(r.rowCount, 1)) + 0.05f, y0 + 0.15f);
    return r.bottom;
}
