// The results table and the live position list: interface text controls over texts kept until the next frame.
#include "interface/results_table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

// Fills two text tables along the right edge of the race view and turns them into interface
// controls. Each draw function first clears its global record, then writes formatted text into it
// and hands the controls pointers to that text, so the records must not be cleared or moved while
// the controls are in use. Both choose the rows to show through RowWindow, which centres on the
// viewed car when the space is short. A click on a position row comes back through OnPositionRow
// to ViewCarFromList, which changes the viewed car of the session.
ResultsTableRecord gResultsTable;
PositionListRecord gPositionList;

namespace {

// A result with one of these flags loses its place number and its total time; the 30 and 45
// penalties are left out because such results keep both.
constexpr uint8_t UnservedMask = ResultDriveThroughDq | ResultStopGoDq | ResultMissedPitDq;
constexpr uint32_t ScreenFlagTotalTimes = 0x2000;
// Both markers are single bytes above the ASCII range, so the cells that show them must go through
// a Latin or raw text control.
constexpr char DisqualifiedMarker[] = "\x95";
constexpr char ViewedArrow[] = "\x9B";

bool Route() { return gWorldPtr && gWorldPtr->layoutRoute.active; }

// The attribute lets the compiler check the arguments against the format, which is parameter 3
// with its values from parameter 4 on.
void SetCell(ResultsCell& c, InterfaceColour* colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Text beyond 39 characters is cut and always terminated. The x range is left alone, so the edges
// may be set before or after.
void SetCell(ResultsCell& c, InterfaceColour* colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(c.text, sizeof c.text, format, args);
    va_end(args);
    c.colour = colour;
}

void LapTimeCell(ResultsCell& c, InterfaceColour* colour, const char* prefix, uint32_t time) {
    FormatLapTime(c.text, sizeof c.text, prefix, false, int(time));
    c.colour = colour;
}

// The first match wins, so a result with both ResultPenalty30 and ResultStopGoDq shows "[30]".
const char* PenaltyTag(uint8_t flags) {
    if (flags & ResultPenalty30) return "[30]";
    if (flags & ResultPenalty45) return "[45]";
    if (flags & ResultDriveThroughDq) return "[DT]";
    if (flags & ResultStopGoDq) return "[SG]";
    if (flags & ResultMissedPitDq) return "[PIT]";
    return "";
}

// The results are matched to the viewed car by name, so this goes from car to slot to name. Null
// means that no row is treated as the viewed player's.
const char* ViewedName(const Car* car) {
    if (!car || !gRace) return nullptr;
    const int s = FindSlotOfCar(*gRace, car);
    return s >= 0 ? gRace->slots[s].record.name : nullptr;
}

// A window of n rows: all of them when they fit in room, else as many as fit with the row at index `centre` as
// near their middle as the ends allow.
void RowWindow(int n, int centre, float room, float rowH, int& first, int& last) {
    // The small addition keeps a room of exactly ten rows from rounding down to nine. At least one
    // row is kept, even when the room is zero or negative.
    const int fit = std::max(1, int((room + 0.0001f) / rowH));
    first = 0;
    last = n;
    if (n <= fit) return;
    // With n 20 and fit 10, centre 15 gives first 10 and last 20, while centre 3 gives -2, clamped
    // to 0. The return above ensures that the upper limit is positive.
    first = std::clamp(centre - fit / 2, 0, n - fit);
    last = first + fit;
}

// Narrows the results from first to last to the rows that fit in room; when not all do, to those around the
// viewed player's.
void ShownResults(const Race& race, const char* viewedName, float room, float rowH, int& first, int& last) {
    // A scroll position at or past the last result gives an empty or reversed range; it stays as
    // it is and the caller's loop draws nothing.
    if (last <= first) return;
    // Stays 0 when no name matches, which puts the window at the start of the range.
    int viewed = 0;
    for (int i = first; i < last; ++i)
        if (viewedName && strncasecmp(race.results[i].playerName, viewedName, PlayerNameSize) == 0) viewed = i - first;
    int from = 0, to = 0;
    RowWindow(last - first, viewed, room, rowH, from, to);
    // last must be worked out before first moves, since both offsets count from the old first.
    // With first 4, from 2 and to 7 the range becomes 6 to 11.
    last = first + to;
    first += from;
}

// Code page 0 selects the Latin control and any other value the ordinary one. The control gets the
// address of c.text, so c must be a cell of the global record and not a local.
void AddCell(const ResultsCell& c, float y0, float y1, int codePage) {
    InterfaceControl* control =
        codePage == 0 ? AddLatinControl(nullptr, c.x0, y0, c.x1, y1, 0, c.text, 0, 0, KindLabelLeft, c.colour, nullptr)
                      : AddControl(nullptr, c.x0, y0, c.x1, y1, 0, c.text, 0, 0, KindLabelLeft, c.colour, nullptr);
    (void)control;
}

}  // namespace

void DrawResultsTable(const Car* car, float top, float bottom) {
    ResultsTableRecord& t = gResultsTable;
    // Cleared before the race is checked, so that without a race the record is empty instead of
    // keeping the last table.
    t = ResultsTableRecord{};
    Race* race = gRace;
    if (!race) return;
    const bool route = Route();
    const bool qualifying = gGame.sessionPhase == 2;
    // A route takes precedence over the qualifying phase when both apply.
    t.layout = route ? 2 : qualifying ? 1 : 0;
    const int count = race->resultCount;
    t.scale = ResultsTableScale;
    const float s = t.scale, rowH = 0.04f * s;
    // The last column shown ends at the right edge.
    const float R = t.layout == 0 ? 1.0f : t.layout == 1 ? 1.0f + 0.2f * s : 1.0f + 0.1f * s;
    // Column k lies between edges k and k + 1. R is pushed past 1 by the width of the hidden
    // columns: in qualifying, with s 2.2, R is 1.44 and edge 4, the end of the fourth column, is
    // 1.44 - 0.44 = 1.
    const float edges[ResultsColumns + 1] = {R - 0.6f * s, R - 0.55f * s, R - 0.35f * s, R - 0.3f * s,
                                             R - 0.2f * s, R - 0.1f * s,  R - 0.05f * s, R};
    // These counts belong to the offsets in R; changing one without the other moves the table off
    // the right edge.
    t.columns = t.layout == 1 ? 4 : t.layout == 2 ? 5 : 7;
    t.top = top + 0.04f;
    InterfaceColour* white = &gPalette.white;
    InterfaceColour* grey = &gPalette.defaultText;
    InterfaceColour* plain = &gColours.textUnselected;
    InterfaceColour* highlight = &gColours.titleGrey;
    for (int k = 0; k < ResultsColumns; ++k) {
        t.header[k].x0 = edges[k];
        t.header[k].x1 = edges[k + 1];
        t.header[k].colour = white;
    }
    SetCell(t.header[1], white, "%s", Translate("DRIVER"));
    SetCell(t.header[2], white, "%s", Translate("CAR"));
    SetCell(t.header[3], white, "%s", Translate("BEST LAP"));
    // With at least two laps the translated text is itself the format, so a translation must keep
    // exactly one integer conversion.
    if (!qualifying) {
        if (count > 0 && race->results[0].laps >= 2)
            SetCell(t.header[4], white, Translate("%d LAPS"), race->results[0].laps);
        else
            SetCell(t.header[4], white, "%s", Translate("TOTAL"));
    }
    if (!route) {
        SetCell(t.header[5], white, "%s", Translate("PIT"));
        SetCell(t.header[6], white, "%s", Translate("PTY"));
    }
    for (int k = 0; k < t.columns; ++k) AddCell(t.header[k], t.top, t.top + rowH, -1);

    // A best lap of 0 means none was set, so it is skipped; otherwise it would win as the
    // smallest.
    uint32_t fastest = 0;
    for (int i = 0; i < count; ++i)
        if (race->results[i].bestLap && (!fastest || race->results[i].bestLap < fastest)) fastest = race->results[i].bestLap;
    if (qualifying && count > 0) fastest = race->results[0].bestLap;

    int first = 0, last = count;
    // A route shows at most 12 results from the scroll position, and ShownResults may narrow these
    // further.
    if (route) {
        first = race->resultsScroll;
        last = std::min(count, first + 12);
    }
    const char* viewedName = ViewedName(car);
    ShownResults(*race, viewedName, bottom - (t.top + rowH), rowH, first, last);
    t.first = first;
    // Gaps refer to the first result of the whole list, even when the window starts further down.
    const RaceResult& leader = race->results[0];
    for (int i = first; i < last && t.rowCount < MaxResultRows; ++i) {
        const RaceResult& r = race->results[i];
        ResultsCell* row = t.rows[t.rowCount++];
        for (int k = 0; k < ResultsColumns; ++k) {
            row[k].x0 = edges[k];
            row[k].x1 = edges[k + 1];
            row[k].colour = plain;
        }
        const bool unserved = (r.flags & UnservedMask) != 0;
        // The number comes from the index in the full results, so a window that starts at index 6
        // begins with place 7. The question mark for an unconfirmed result appears in the race
        // layout only.
        if (unserved)
            SetCell(row[0], grey, "%s", DisqualifiedMarker);
        else if (!route && !qualifying && !(r.flags & ResultConfirmed))
            SetCell(row[0], grey, "?");
        else
            SetCell(row[0], grey, "%d", i + 1);
        // The stored name may fill its whole field without a terminator; the extra zero byte
        // supplies one before the text functions read it. The car code below is handled in the
        // same way.
        char name[PlayerNameSize + 1] = {};
        std::memcpy(name, r.playerName, PlayerNameSize);
        const bool own = viewedName && strcasecmp(name, viewedName) == 0;
        SetCell(row[1], own ? highlight : plain, "%s", name);
        char code[5] = {};
        std::memcpy(code, r.carCode, 4);
        SetCell(row[2], grey, "%s", code);
        if (r.bestLap) LapTimeCell(row[3], r.bestLap == fastest ? highlight : plain, "", r.bestLap);
        if (!qualifying) {
            // The order matters: a disqualification hides the time, then a lap deficit replaces
            // the time gap, and only results on the leader's lap count get a time.
            if (unserved) {
                SetCell(row[4], plain, "%s", Translate("DISQUALIFIED"));
            } else if (r.laps < leader.laps) {
                const int d = leader.laps - r.laps;
                if (d == 1)
                    SetCell(row[4], plain, "%s", Translate("+1 lap"));
                else
                    SetCell(row[4], plain, Translate("+%d laps"), d);
            } else if (i == 0) {
                LapTimeCell(row[4], highlight, "", r.totalTime);
            } else if (route || (gConfig.screenFlags & ScreenFlagTotalTimes)) {
                LapTimeCell(row[4], plain, "", r.totalTime);
            } else {
                // The minimum keeps the gap from falling below zero: a total of 900 against a
                // leader's 950 gives +0.
                LapTimeCell(row[4], plain, "+", r.totalTime - std::min(r.totalTime, leader.totalTime));
            }
        }
        if (!route) {
            SetCell(row[5], plain, "%d", r.pitStops);
            SetCell(row[6], plain, "%s", PenaltyTag(r.flags));
        }
        // rowCount was already raised for this row, so the first one lands directly below the
        // header.
        const float y0 = t.top + rowH * float(t.rowCount), y1 = y0 + rowH;
        for (int k = 0; k < t.columns; ++k) AddCell(row[k], y0, y1, k == 1 || (k == 0 && unserved) ? 0 : -1);
    }
}

void ViewCarFromList(int slot) {
    // Slots without a car are ignored, so a click cannot leave the session viewing nothing.
    if (!gRace || !gSession || slot < 0 || slot >= gRace->playerCount || !gRace->slots[slot].car) return;
    gSession->viewedCar = gRace->slots[slot].car.get();
}

namespace {

void OnPositionRow(Screen*, ControlWord, ControlWord slot) { ViewCarFromList(slot.Int()); }

// The same colours are recorded in tagColour as 0xFFA0A0FF and 0xFFFFFFA0; change them together.
InterfaceColour gBehindBlue{160, 160, 255, 0}, gAheadYellow{255, 255, 160, 0};
}  // namespace

void DrawPositionList(GameSession* session, const Car* car, int dialMode, float rightX, float top) {
    PositionListRecord& p = gPositionList;
    p = PositionListRecord{};
    Race* race = gRace;
    if (!race || race->runningOrderLength == 0) return;
    const int n = std::min(int(race->runningOrderLength), int(sizeof p.rows / sizeof p.rows[0]));
    const float h = HudAspect();
    const float e = gText.narrowHud ? 0.75f : 1.0f;
    p.scale = PositionListScale;
    const float rowH = 0.04f * p.scale;
    // The list grows upwards from here. The dials push the start higher by an amount scaled with
    // the HUD aspect.
    float bottom = e;
    if ((gConfig.screenFlags & 0x20000) && dialMode == 2) bottom -= 0.15f * h;
    if ((gConfig.screenFlags & 0x20000) && dialMode == 1) bottom -= 0.32f * h;
    if (gHud.optionsPage == 5) bottom = std::min(bottom, 0.85f);
    p.bottom = bottom;
    p.right = rightX;
    const float nameW = 0.15f * p.scale, tagW = 0.025f * p.scale, gapW = 0.075f * p.scale;
    // Keeps the replay bar clear of the names and time gaps; with rightX 1 the limit is 1 - 0.33 -
    // 0.165 = 0.505. The minimum preserves a tighter limit already set.
    if (!gText.narrowHud) gHud.replayBarRight = std::min(gHud.replayBarRight, rightX - nameW - gapW);
    // Without a session or a visible cursor the owner is null, and the rows then get no click
    // callback.
    Screen* owner = session && !gSessionDisplay.cursorHidden ? static_cast<Screen*>(session->hostScreen) : nullptr;
    const int viewedSlot = car ? FindSlotOfCar(*race, car) : -1;
    int viewedIndex = 0;
    for (int k = 0; k < n; ++k)
        if (race->runningOrder[k] == viewedSlot) viewedIndex = k;
    int first = 0, last = n;
    RowWindow(n, viewedIndex, bottom - std::max(top, -1.0f), rowH, first, last);
    p.first = first;
    InterfaceColour* white = &gPalette.white;
    InterfaceColour* grey = &gPalette.defaultText;
    // Rows are stored from the bottom up, so rows[0] is the lowest one. The y position follows k
    // and not the count, so a skipped slot leaves a gap.
    for (int k = last - 1; k >= first; --k) {
        const int slot = race->runningOrder[k];
        if (slot < 0 || slot >= race->playerCount) continue;
        const PlayerSlot& s = race->slots[slot];
        PositionRow& row = p.rows[p.count++];
        row.slot = slot;
        row.y1 = bottom - rowH * float(last - 1 - k);
        row.y0 = row.y1 - rowH;
        std::snprintf(row.name, sizeof row.name, "%.*s", PlayerNameSize, s.record.name);
        const bool viewed = slot == viewedSlot;
        row.nameColour = viewed ? 0xFFFFFFFFu : 0xFFC8C8C8u;
        AddLatinControl(owner, rightX - nameW, row.y0, rightX, row.y1, slot, row.name, 0, 0, KindPanelRight,
                        viewed ? white : grey, owner ? OnPositionRow : nullptr);
        const float tagX1 = rightX - nameW;
        if (viewed) {
            std::snprintf(row.tag, sizeof row.tag, "%s", ViewedArrow);
            row.tagColour = 0xFFFFFFFFu;
            AddRawTextControl(nullptr, tagX1 - tagW, row.y0, tagX1, row.y1, 0, row.tag, 0, 0, KindLabelRight,
                              white, nullptr);
        } else if (car && s.car && s.car->timing.laps == car->timing.laps &&
                   s.car->timing.nextTimingPoint == car->timing.nextTimingPoint && s.car->timing.elapsed > 0 &&
                   car->timing.elapsed > 0) {
            // Elapsed times are compared only when both cars have the same lap count and the same
            // next timing point; otherwise the difference would mean nothing.
            const int32_t a = s.car->timing.elapsed, b = car->timing.elapsed;
            // Only the size of the difference is written and the colour carries the sign: 5200
            // against the viewed car's 5000 gives 200 in blue.
            FormatLapTime(row.tag, sizeof row.tag, "", false, a > b ? a - b : b - a);
            InterfaceColour* c = a > b ? &gBehindBlue : &gAheadYellow;
            row.tagColour = a > b ? 0xFFA0A0FFu : 0xFFFFFFA0u;
            AddControl(nullptr, tagX1 - gapW, row.y0, tagX1, row.y1, 0, row.tag, 0, 0, KindLabelRight, c,
                       nullptr);
        }
    }
}
