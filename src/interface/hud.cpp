// The race display: its state, notices and top line, the start lights, the centre messages and DrawRaceHud, which
// calls the panel, list, map and dial parts in their order.
#include "interface/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "interface/car_view_settings.h"
#include "interface/dashboard.h"
#include "interface/dials.h"
#include "interface/drive_hints.h"
#include "interface/gauges.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/live_settings.h"
#include "interface/message_list.h"
#include "interface/replay_bar.h"
#include "interface/results_table.h"
#include "interface/text_draw.h"
#include "interface/timing_panel.h"
#include "interface/track_map.h"
#include "interface/translate.h"
#include "interface/suspension_diagram.h"
#include "interface/wheel_panels.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race/spr_replay.h"
#include "vehicle/car_packets.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

// Shared display state. Notice() and the frame functions write it, the centre-message and top-line
// code reads it back, and ResetHudState() clears it. Some fields carry over between frames (notice
// timer, flag holds, ownCarMoved), while figures is rebuilt at the start of each DrawRaceHud()
// call.
HudState gHud;

namespace {

// Opaque colours in pairs: the full one and a dimmer one that Pick() takes when the display is
// narrow.
constexpr uint32_t White = 0xFFFFFFFFu, Grey = 0xFFA0A0A0u;
constexpr uint32_t Yellow = 0xFFFFFF00u, DimYellow = 0xFFA0A000u;
constexpr uint32_t Red = 0xFFFF0000u, DimRed = 0xFFA00000u;
constexpr uint32_t GoGreen = 0xFF00F000u;
constexpr uint32_t ScreenFlagPedalBars = 0x80, ScreenFlagPositionList = 0x1000, ScreenFlagDialsRight = 0x20000,
                   ScreenFlagMapTurns = 0x40000;
constexpr uint32_t ScreenFlagTotalG = 0x800;
constexpr int EditorOptionClock = 0x100, EditorOptionAlwaysTop = 0x8000;
constexpr float DriveOffSpeed = 2.0f;  // m/s: the own car has driven off

// Keeps at most 79 characters whatever the buffer size, turns a null text into an empty one and
// ends the result with a zero as long as size is at least 1.
void CopyText(char* to, size_t size, const char* text) {
    std::snprintf(to, size, "%.79s", text ? text : "");
}

bool Narrow() { return gText.narrowHud; }

uint32_t Pick(uint32_t full, uint32_t narrow) { return Narrow() ? narrow : full; }

bool InCarView(int viewType) { return viewType == 3; }

// Gives a pointer into the race's own slots, or null when there is no race, no car, or the car
// sits in no slot. Callers have to test the result.
PlayerSlot* SlotOf(const Car* car) {
    if (!gRace || !car) return nullptr;
    const int i = FindSlotOfCar(*gRace, car);
    return i >= 0 ? &gRace->slots[i] : nullptr;
}

// ---- top line

void DrawTopLine(uint32_t frameMs) {
    const int state = HudStateNow();
    if (!(state == HudShown || (gConfig.editorOptions & EditorOptionAlwaysTop))) return;
    // The exact float compare works because ResetHudFrame() stores exactly -1.0. Once something in
    // the frame has moved the anchor, the top of the screen is taken and the line is skipped,
    // except in frame-rate mode 2, which puts its text at the right.
    if (!(gInterfaceFrame.messageAnchor == -1.0f || gConfig.showFps == 2)) return;
    // From here until the next ResetHudFrame(), Notice() puts its texts into this line instead of
    // handing them to the interface's message display.
    gInterfaceFrame.raceHudDrawn = true;
    HudNotice& n = gHud.notice;
    // The notice timer runs down here, so it stands still in frames where the tests above return.
    // Example: 10 ms left and a 16 ms frame gives -6, which is set to 0; a queued notice then
    // takes over with its own full time and is marked so that it draws in red.
    if (n.remainingMs > 0) {
        n.remainingMs -= int(frameMs);
        if (n.remainingMs <= 0) {
            n.remainingMs = 0;
            if (gHud.hasQueued) {
                n = gHud.queued;
                n.remainingMs = HudQueuedNoticeMs;
                n.fromQueue = true;
                gHud.hasQueued = false;
            }
        }
    }
    // With false passed, kind 4 can't come back, so the default case below is reached by kind 6,
    // the frame rate.
    const int kind = TopLineKind(false);
    if (kind == 0) return;
    const float size = 0.03f, height = 0.06f, y = -0.99f;
    char text[96] = {};
    uint32_t colour = Pick(White, Grey);
    int page = gText.translationCodepage;
    bool leftStart = gConfig.showFps != 2;
    switch (kind) {
        case 1:
            CopyText(text, sizeof text, n.text);
            page = n.codePage;
            if (n.fromQueue) colour = Pick(Red, DimRed);
            break;
        case 2:
            std::snprintf(text, sizeof text, Translate("Saving skin : %s"), gHud.skinSaveText);
            // The text is wiped as soon as it has been formatted, so it lasts one frame unless it
            // is written again. The status text below works the same way.
            gHud.skinSaveText[0] = 0;
            colour = Pick(Yellow, DimYellow);
            break;
        case 3:
            CopyText(text, sizeof text, gHud.statusText);
            gHud.statusText[0] = 0;
            colour = Pick(Yellow, DimYellow);
            break;
        case 5: {
            ClockTexts clock;
            FormatClockTime(clock, gConfig.editorOptions);
            CopyText(text, sizeof text, clock.local);
            page = 10;
            break;
        }
        default: {
            char plain[24];
            std::snprintf(plain, sizeof plain, "%.1f", double(gGame.frameRate));
            ShiftDigits(plain, text, sizeof text, 0x70);
            page = 10;
            break;
        }
    }
    // Kinds 5 and 6, the clock and the frame rate, are aligned by their right end, so that end
    // stays put while the width of the digits changes.
    const bool figure = kind >= 5;
    if (figure) {
        const float right = gConfig.showFps == 1 ? -0.88f : 0.98f;
        DrawStringShadowed(text, right - GetStringWidth(text, size, page), y, size, height, colour, page);
    } else if (leftStart) {
        DrawStringShadowed(text, -0.98f, y, size, height, colour, page);
    } else {
        DrawStringShadowed(text, 0.98f - GetStringWidth(text, size, page), y, size, height, colour, page);
    }
    // The line covers y from -0.99 to -0.93, so moving the anchor to -0.92 puts it just below. It
    // also makes a second DrawTopLine() call in the same frame return early. In mode 2 the anchor
    // stays where it was.
    if (gConfig.showFps == 1 || (gConfig.showFps == 0 && n.remainingMs > 0)) gInterfaceFrame.messageAnchor = -0.92f;
}

// ---- start lights

// Returns the bottom of the lights' panels.
float DrawStartLights(float timingBottom) {
    const World* w = gWorldPtr;
    int filled = 0;
    // Groups without slots don't count, here or in StartLightsDue(), so both work from the same
    // number of filled groups.
    if (w)
        for (const StartLightGroup& g : w->startLights) filled += g.slotCount > 0 ? 1 : 0;
    // Without a world the state is passed as 4, the green one.
    const StartLightsLayout l = ComputeStartLights(filled, w ? w->raceState : 4, Narrow(), gConfig.startLights,
                                                   timingBottom);
    gHud.figures.startLights = true;
    const float r = 0.01575f;
    // Vertical sizes are multiplied by the aspect, so that a lamp with radius r across comes out
    // as high as it is wide.
    const float h = HudAspect();
    for (int column = 0; column < 3; ++column) {
        const float x0 = l.x0 + 0.05f * float(column), x1 = x0 + 0.04f;
        DrawBlendedRect(gPalette.black, false, x0, l.top, x1, l.top + l.panelHeight, 2, false);
        for (int i = 0; i < l.count; ++i) {
            const int lamp = l.count == 4 ? i : i;  // lamps 0..2 red, 3 green
            // The green lamp has index 3, so it is drawn when the layout holds four lamps; with
            // fewer, the loop ends before it.
            const bool green = lamp == 3;
            const uint32_t colour = green ? (l.lit[3] ? 0xFF14FF14u : 0xFF143C14u)
                                          : (l.lit[lamp] ? 0xFFFF1414u : 0xFF3C1414u);
            const float cx = (x0 + x1) * 0.5f, cy = l.top + l.firstLamp + l.lampSpacing * float(i);
            DrawColouredRect(cx - r, cy - r * h, cx + r, cy + r * h, colour);
        }
    }
    return l.top + l.panelHeight;
}

// ---- centre messages

const char* PenaltyText(int kind) {
    // Returns an untranslated text that the caller passes to Translate(). Null for an unknown kind
    // makes ChooseCentreMessage() go on to its later messages.
    switch (kind) {
        case 1: case 2: return "DRIVE-THROUGH PENALTY";
        case 3: case 4: return "STOP-GO PENALTY";
        case 5: return "30 SECOND TIME PENALTY";
        case 6: return "45 SECOND TIME PENALTY";
        default: return nullptr;
    }
}

// Null means that no reason line is drawn. The range test comes before the lookup, so a value
// outside 1 to 6 can't index past the table.
const char* PenaltyReason(int reason) {
    static const char* const Reasons[7] = {nullptr,           "GIVEN BY ADMINISTRATOR", "WRONG WAY",
                                           "FALSE START",     "SPEEDING IN THE PIT LANE", "PIT STOP TOO SHORT",
                                           "PIT STOP TOO LATE"};
    return reason >= 1 && reason <= 6 ? Reasons[reason] : nullptr;
}

// ---- heading and panels

void DrawHeadingDial(const Car& car) {
    DialRecord d;
    d.first = car.drivetrain.steerAngle;
    d.second = car.drivetrain.steerAngle;
    d.fullScale = 0.7f;
    DrawDial(d, 0.0f);
}

}  // namespace

// Decides by view type alone; DrawRaceHud() also requires the display to be shown with no editor
// page open. In the clocks modes bit 2 stands for the virtual dials, so a mode of 3 shows them and
// a mode of 1 doesn't.
bool ScreenDialsShown(int viewType) {
    switch (viewType) {
        case 0: return true;                                     // follow
        case 1: case 2: return gConfig.clocksExternal != 0;      // heli, track cameras: "virtual" or "off"
        case 3: return (gConfig.clocksInternal & 2) != 0;        // driver: the "virtual" part of the clocks mode
        case 4: return (gCarViews.clocksMode & 2) != 0;          // custom: the car's own clocks mode
        default: return false;
    }
}

namespace {

constexpr int NoStarterCarType = 10;               // the vehicle class without a starter motor
constexpr uint32_t StarterHintColour = 0xFFFFA040u;  // the starter line stands out from the driving lines

// A live session of the local driver with the display shown: where the hints may show.
bool HintsMayShow(const Car* local, const GameSession* session) {
    // A null car is refused here first, which is what lets StarterHintDue() read the engine and
    // DrawRaceHud() dereference local once a hint is due.
    if (!local || !session || gGame.dedicatedHost || session->isDemo || session->isEntrySession || session->isReplay)
        return false;
    if (gGame.gameState == GameSprReplay || Net().IsMprPlayback()) return false;
    return HudStateNow() == HudShown && gHud.optionsPage < 0 && !HudEditorPanelOpen();
}

}  // namespace

bool DriveHintDue(const Car* local, const GameSession* session) {
    if (!HintsMayShow(local, session) || gHud.lessonRunning) return false;
    // The hint ends when both things have happened: the car has driven off and DriveHintSteps have
    // passed. A quick start therefore doesn't cut it short, and a car that stays put keeps it.
    // ownCarMoved is set in DrawRaceHud() and stays set until ResetHudState().
    return !gHud.ownCarMoved || session->stepCount < DriveHintSteps;
}

// Unlike the driving hint, this one also shows during a lesson, and it comes back each time the
// engine stops.
bool StarterHintDue(const Car* local, const GameSession* session) {
    return HintsMayShow(local, session) && !local->engine.running && local->carType != NoStarterCarType;
}

// The session's panel number can hold other panels too; those count as no page here, so they don't
// hide the rest of the display.
int HudEditorPage() {
    const int page = gSessionDisplay.panel;
    return page == HudSuspensionPage || page == HudSoundEditorPage ? page : HudNoPage;
}

bool HudEditorPanelOpen() { return HudEditorPage() != HudNoPage; }

// The aspect is used as a factor for heights, so a value of zero or less is replaced by 1 to keep
// panels from collapsing or turning upside down.
float HudAspect() { return gMainLoop.aspect > 0 ? gMainLoop.aspect : 1.0f; }

// Clamping keeps a stray mode within the three known states: -1 becomes 0 and 7 becomes 2.
int HudStateNow() { return std::clamp(gSessionDisplay.displayMode, 0, 2); }

// The two values kept are the player's choice of panel and results list. Everything else goes back
// to its default, including a running notice, the flag holds and ownCarMoved.
void ResetHudState() {
    const int panel = gHud.panelMode, results = gHud.resultsListMode;
    gHud = HudState{};
    gHud.panelMode = panel;
    gHud.resultsListMode = results;
}

void SetHudCentreText(const char* text) { CopyText(gHud.lessonText, sizeof gHud.lessonText, text); }

// Sets the timer, code page and colour choice but not the text, which has to be put into
// gHud.notice.text as well. A notice already queued stays queued and follows when this one runs
// out.
void StartHudNotice(int durationMs) {
    gHud.notice.remainingMs = durationMs;
    gHud.notice.codePage = gText.translationCodepage;
    gHud.notice.fromQueue = false;
}

namespace {

void Notice(const char* text, uint32_t colour, int ms) {
    // Without a top line drawn this frame nothing would show the notice, so it goes to the general
    // message display. The colour matters on that path alone; the top line picks its own colours.
    if (!gInterfaceFrame.raceHudDrawn) {
        Interface().ShowMessage(text, colour);
        return;
    }
    CopyText(gHud.notice.text, sizeof gHud.notice.text, text);
    StartHudNotice(ms);
}

}  // namespace

void ShowHudNotice(const char* text, uint32_t colour) { Notice(text, colour, HudNoticeMs); }
void ShowShortHudNotice(const char* text, uint32_t colour) { Notice(text, colour, HudShortNoticeMs); }

void ResetHudFrame() {
    gInterfaceFrame.raceHudDrawn = false;
    gInterfaceFrame.messageAnchor = -1.0f;
    gText.narrowHud = false;
    gHud.replayBarRight = 1.0f;
}

// The order of the tests is the priority: a running notice beats the skin text, which beats the
// status text, a download and last the clock or frame rate. 0 means nothing to draw, which needs
// showFps to be 0.
int TopLineKind(bool skinDownload) {
    if (gHud.notice.remainingMs > 0) return 1;
    if (gHud.skinSaveText[0]) return 2;
    if (gHud.statusText[0]) return 3;
    if (skinDownload) return 4;
    if (gConfig.showFps == 0) return 0;
    return (gConfig.editorOptions & EditorOptionClock) ? 5 : 6;
}

StartLightsLayout ComputeStartLights(int filledSlots, int lightState, bool narrow, int side, float timingBottom) {
    StartLightsLayout l;
    const float h = HudAspect();
    // No filled group counts as four lamps, and more than four are cut to four, the size that the
    // lit array is used for.
    l.count = filledSlots > 0 ? std::min(filledSlots, 4) : 4;
    l.panelHeight = 0.75f * h * (float(l.count) * 0.045f + 0.015f);
    l.lampSpacing = 0.75f * h * 0.045f;
    l.firstLamp = 0.75f * h * 0.03f;
    l.x0 = -0.9f;
    l.top = narrow ? -0.7f : -0.9f;
    if (gHud.lessonRunning) {
        // In a lesson the panel is placed by its bottom edge, at 0.75, and the chosen side is
        // ignored.
        l.top = 0.75f - l.panelHeight;
    } else if (side == 2 && (!gRace || gRace->resultCount == 0)) {
        // Mirrors the left position: three columns from 0.76 end at 0.90, as those from -0.90 end
        // at -0.76. The right side is used while there are no results, and the top moves down to
        // clear the timing panel.
        l.x0 = 0.76f;
        l.top = std::max(l.top, timingBottom + 0.0225f * h);
    }
    // States 1 to 3 light that many red lamps, so state 2 lights lamps 0 and 1. State 4 puts the
    // reds out and lights the green.
    for (int i = 0; i < 3; ++i) l.lit[i] = lightState != 4 && i < lightState;
    l.lit[3] = lightState == 4;
    return l;
}

bool StartLightsDue() {
    Race* race = gRace;
    if (!race || !gWorldPtr) return false;
    int filled = 0;
    for (const StartLightGroup& g : gWorldPtr->startLights) filled += g.slotCount > 0 ? 1 : 0;
    const int n = filled ? filled : 4;
    const bool shown = HudStateNow() == HudShown || gHud.lessonRunning;
    // With 100 steps to a second, four groups keep the lights up for the first 600 steps, or 6
    // seconds. Even with the lights switched off in the settings they show when a layout route is
    // active; ComputeStartLights() then puts them on the left unless a lesson is running.
    return race->step < uint32_t(100 * n + 200) && race->countdown > 0 && gGame.sessionPhase == 1 && shown &&
           (gConfig.startLights != 0 || gWorldPtr->layoutRoute.active);
}

// Returns a place counted from 0, or -1 when there is none; DrawRaceHud() adds 1 for its figures.
// A running order of two or more cars decides alone. The results serve as a source in session
// phase 2 when there is no such order.
int FindViewedPlace(const Car* viewed) {
    Race* race = gRace;
    if (!race || !viewed) return -1;
    if (race->runningOrderLength > 1) {
        for (int k = 0; k < race->runningOrderLength; ++k) {
            const int s = race->runningOrder[k];
            // The slot number is checked against the player count before it is used as an index,
            // so an entry beyond the current players is passed over.
            if (s < race->playerCount && race->slots[s].car.get() == viewed) return k;
        }
        return -1;
    }
    if (gGame.sessionPhase == 2 && race->resultCount > 0) {
        const PlayerSlot* slot = SlotOf(viewed);
        if (!slot) return -1;
        // Results hold names rather than cars, so the match is by player name, ignoring case. The
        // first hit wins if two players share a name.
        for (int r = 0; r < race->resultCount; ++r)
            if (strncasecmp(race->results[r].playerName, slot->record.name, PlayerNameSize) == 0) return r;
    }
    return -1;
}

// List mode 0 keeps the table off and mode 2 keeps it on while there are results. In other modes
// it shows when watching another car, or for the own car after its finish and early in a lap.
bool ShouldShowResultsTable(const Car* viewed, const Car* local) {
    Race* race = gRace;
    if (!race || race->resultCount == 0 || gHud.resultsListMode == 0 || HudEditorPanelOpen()) return false;
    if (gHud.resultsListMode == 2 || !viewed || viewed != local) return true;
    const PlayerSlot* slot = SlotOf(viewed);
    if ((slot && slot->finished) || viewed->timing.finished) return true;
    // Shows the table for the first 6 seconds of each lap after the first. With a lap begun at
    // step 12000 it is up through step 12599 and gone at 12600.
    return viewed->stepCount - viewed->timing.lapStartStep < 600 && viewed->timing.laps > 0;
}

namespace {

constexpr uint32_t RaceOptionNoFlags = 0x200;
constexpr uint32_t ScreenFlagFreshTimes = 0x8000;
constexpr int FlagHoldSteps = 100;

// A text longer than the message's field is cut off. The latin flag later makes DrawCentre()
// choose the Latin notice whatever the translation's code page is.
void SetBig(CentreMessage& m, int kind, const char* text, uint32_t colour, bool latin = false) {
    m.kind = kind;
    std::snprintf(m.big, sizeof m.big, "%s", text);
    m.bigColour = colour;
    m.latin = latin;
}

void SetSub(CentreMessage& m, const char* text, uint32_t colour) {
    std::snprintf(m.sub, sizeof m.sub, "%s", text);
    m.subColour = colour;
}

// Vote 1 ends the session, 2 is for a race and 3 for qualifying. Example: vote 2 during phase 1
// gives "Race : RESTARTS", and in another phase "Race : STARTS". Returns false with the message
// untouched when no vote result is pending.
bool VoteMessage(CentreMessage& m, uint32_t colour) {
    const int vote = gGame.voteResult;
    if (vote < 1 || vote > 3) return false;
    const bool qualifying = vote == 3 || (vote == 1 && gGame.sessionPhase == 2);
    const char* what = vote == 1 ? "ENDS" : vote == 3 || gGame.sessionPhase != 1 ? "STARTS" : "RESTARTS";
    char line[96];
    std::snprintf(line, sizeof line, Translate("%s : %s"), Translate(qualifying ? "Qualifying" : "Race"),
                  Translate(what));
    const size_t used = std::strlen(line);
    // The countdown is in hundredths and shown as the second in progress: 250 gives 3, and 0 or
    // less gives 1. The number is added after translation, in the space left in the buffer.
    std::snprintf(line + used, sizeof line - used, " %d", std::max(gGame.voteCountdown, 0) / 100 + 1);
    SetBig(m, CentreVote, line, colour);
    return true;
}

// The wrong-way warning level from the car's warning counter, as the warning packets count it.
int WrongWayLevel(const Car& car) {
    // Tested from the highest threshold down, so a counter of 50 gives level 2, and below 15 there
    // is no warning.
    const int c = car.wrongWay.counter;
    return c >= 60 ? 3 : c >= 45 ? 2 : c >= 15 ? 1 : 0;
}

bool YellowFlagAhead(const Car& car) {
    Race* race = gRace;
    const TrackPath* path = car.follower.path;
    // A car at or below its own slow-speed mark gets no yellow flag.
    if (!race || !path || car.follower.node < 0 || !(car.speed > car.slowSpeedMark)) return false;
    const int n = int(path->nodes.size());
    if (n <= 0) return false;
    for (int i = 0; i < race->playerCount; ++i) {
        const Car* other = race->slots[i].car.get();
        if (!other || other == &car || !(race->slots[i].switches & 2)) continue;
        if (other->follower.path != path || other->follower.node < 0) continue;
        // Distance in path nodes, wrapped over the start of the lap. On a path of 400 nodes, a car
        // at 395 and another at 10 give -385, which becomes 15, so the flag shows. 0 is the same
        // node and doesn't count as ahead; neither does anything beyond 30.
        const int ahead = ((other->follower.node - car.follower.node) % n + n) % n;
        if (ahead >= 1 && ahead <= 30) return true;
    }
    return false;
}

const char* WheelPlace(int stage) {
    // Each place has two stages, damage on the even one and tyres on the odd one, so halving gives
    // the place. Stages 12 and 13 fall to the default.
    switch (stage / 2) {
        case 1: return "REAR";
        case 2: return "LEFT REAR";
        case 3: return "RIGHT REAR";
        case 4: return "FRONT";
        case 5: return "LEFT FRONT";
        default: return "RIGHT FRONT";
    }
}

// The pit stop work item of a stage: stop, a wheel's repair or tyres, body damage, setup changes, refuelling.
void PitWorkText(int stage, char* out, size_t size) {
    if (stage == 1) {
        std::snprintf(out, size, "%s", Translate("STOP"));
    } else if (stage >= 2 && stage <= 13) {
        // Example: stage 7 halves to 3, the right rear, and is odd, so the text is "RIGHT REAR
        // TYRE CHANGE". The translated format has to keep its %s.
        std::snprintf(out, size, Translate(stage % 2 == 0 ? "DAMAGE TO %s" : "%s TYRE CHANGE"),
                      Translate(WheelPlace(stage)));
    } else if (stage == 14 || stage == 15) {
        std::snprintf(out, size, Translate("%s DAMAGE"), Translate(stage == 14 ? "MINOR" : "MAJOR"));
    } else if (stage == 16) {
        std::snprintf(out, size, "%s", Translate("SETUP CHANGES"));
    } else {
        std::snprintf(out, size, "%s", Translate("REFUELLING"));
    }
}

bool PitMessage(CentreMessage& m, const Car& car, uint32_t colour) {
    const bool inBox = car.pitState == 2 || car.pitState == 4;
    // For a remote car just the plain text is shown, without seconds or work items.
    if (car.isRemote) {
        if (!inBox) return false;
        SetBig(m, CentrePitStop, Translate("PIT STOP"), colour);
        return true;
    }
    // Pit state 2 is the stop at work and 4 the stop completed. At stage 0 the work has not begun,
    // so nothing shows unless the stop is already in state 4.
    if (!inBox || (car.pitLane.stage == 0 && car.pitState != 4)) return false;
    const int steps = std::max(0, car.stepCount - car.pitLane.stopStartStep);
    const int seconds = steps / 100;
    const char* format = "PIT STOP : %d";
    if (car.pitState == 4) {
        format = "PIT STOP [finished] : %d";
        if (car.pitLane.reason == 2) format = "PIT STOP [no work] : %d";
        // The penalty wording holds for the first 1000 steps, 10 seconds from the start of the
        // stop; after that the text goes back to "finished".
        if (car.pitLane.reason == 4 && steps < 1000) format = "PIT STOP [penalty] : %d";
    }
    char line[64];
    std::snprintf(line, sizeof line, Translate(format), seconds);
    SetBig(m, CentrePitStop, line, colour);
    if (car.pitState == 2) {
        char work[64];
        PitWorkText(car.pitLane.stage, work, sizeof work);
        SetSub(m, work, colour);
    }
    return true;
}

// Reads the race and the world without testing them, so the caller has to make sure that both
// exist.
void SessionMessage(CentreMessage& m, uint32_t colour) {
    Race* race = gRace;
    World* w = gWorldPtr;
    char kind[96];
    if (race->hotLapping) {
        std::snprintf(kind, sizeof kind, "%s", Translate("hot lapping"));
        if (const char* validity = GetLayoutValidityText()) {
            const size_t used = std::strlen(kind);
            std::snprintf(kind + used, sizeof kind - used, " (%s)", Translate(validity));
        }
    } else {
        // raceLength holds two units: 0 is no race distance, 1 to 190 stands for laps, whose
        // number RaceLapCount() gives, and from 191 on it is hours, so 191 is 1 hour and 193 is 3
        // hours.
        if (race->raceLength == 0 && gGame.sessionPhase != 2) {
            std::snprintf(kind, sizeof kind, "%s",
                          Translate((Net().HostOptions() & RaceOptionNoFlags) ? "cruise" : "practice"));
        } else if (gGame.sessionPhase == 2) {
            if (race->qualifyingMinutes == 1)
                std::snprintf(kind, sizeof kind, "%s", Translate("1 min qualifying"));
            else
                std::snprintf(kind, sizeof kind, Translate("%d mins qualifying"), race->qualifyingMinutes);
        } else if (race->raceLength < 191) {
            const int laps = RaceLapCount();
            if (laps == 1)
                std::snprintf(kind, sizeof kind, "%s", Translate("1 lap"));
            else
                std::snprintf(kind, sizeof kind, Translate("%d laps"), laps);
        } else {
            const int hours = race->raceLength - 190;
            if (hours == 1)
                std::snprintf(kind, sizeof kind, "%s", Translate("1 hour"));
            else
                std::snprintf(kind, sizeof kind, Translate("%d hours"), hours);
        }
        static const char* const Skills[5] = {"LEARNER", "BEGINNER", "OK", "QUICK", "PRO"};
        const bool markedPath = w->racePath && (w->racePath->flags & 4);
        // The skill is added for a path with the flag set and no layout route. The test against 5
        // also keeps the lookup inside the table.
        if (!Net().IsMprPlayback() && !w->layoutRoute.active && markedPath && race->aiSkill < 5) {
            const size_t used = std::strlen(kind);
            std::snprintf(kind + used, sizeof kind - used, " (%s)", Translate(Skills[race->aiSkill]));
        }
    }
    // currentConfig counts from 1, so 1 is taken down to index 0; the clamp sends 0 to the first
    // configuration as well.
    const TrackConfig& config = w->configs[std::clamp(w->currentConfig - 1, 0, MaxConfigs - 1)];
    char line[128];
    std::snprintf(line, sizeof line, Translate("%s : %s"), config.name, kind);
    SetBig(m, CentreSession, line, colour);
    char wind[64] = {};
    if (race->wind != 0 && w->windBaseSpeed > 0) {
        // The factor from m/s is 3.6 for km/h and about 2.24 for mph, so a limit of 3 tells them
        // apart. A wind of 10 m/s reads as 36 km/h or 22 mph.
        const bool kmh = SpeedUnitFactor() > 3;
        std::snprintf(wind, sizeof wind, Translate("wind speed %.0f %s"),
                      double(w->windBaseSpeed * (kmh ? 3.6f : 2.237f)), Translate(kmh ? "km/h" : "mph"));
    }
    // There is a single sub line, so a required pit stop and the wind share it when both apply.
    if (IsRacePitStopRequired()) {
        char sub[128];
        if (wind[0])
            std::snprintf(sub, sizeof sub, "%s ^3%s^8 - %s", Translate("Pit stop required :"), Translate("yes"), wind);
        else
            std::snprintf(sub, sizeof sub, "%s ^3%s^8", Translate("Pit stop required :"), Translate("yes"));
        SetSub(m, sub, colour);
    } else if (wind[0]) {
        SetSub(m, wind, colour);
    }
}

// The direction arrow: the glyph on the side the path runs to when the car points more than 45 degrees off it.
bool ArrowMessage(CentreMessage& m, const Car& car, int viewType, uint32_t colour) {
    const TrackPath* path = car.follower.path;
    if (!path || car.follower.node < 0 || car.follower.node >= int(path->nodes.size())) return false;
    if (car.pitState != 0 || InCarView(viewType) || (Net().HostOptions() & RaceOptionNoFlags)) return false;
    const PathNode& n = path->nodes[size_t(car.follower.node)];
    // The middle column of the orientation matrix is the car's forward direction in world axes.
    const float fx = car.orientation.m[0][1], fy = car.orientation.m[1][1], fz = car.orientation.m[2][1];
    const float dot = fx * n.dir[0] + fy * n.dir[1] + fz * n.dir[2];
    if (!(dot < 0.7071f)) return false;
    const float cross = fx * n.dir[1] - fy * n.dir[0];  // positive: the path runs to the left
    // 0.7071 is the sine and cosine of 45 degrees, so on flat ground the arrow shows from 45 to
    // 135 degrees off the path. A car facing straight back has a cross product near 0 and gets no
    // arrow; the wrong-way messages cover that case.
    if (cross > 0.7071f)
        SetBig(m, CentreArrow, "\x8B", colour, true);
    else if (cross < -0.7071f)
        SetBig(m, CentreArrow, "\x9B", colour, true);
    else
        return false;
    if (gWorldPtr)
        if (const TrackZone* zone = gWorldPtr->FindZoneAt(car.position.x, car.position.y)) {
            const bool kmh = SpeedUnitFactor() > 3;
            // The zone's limit is in km/h. For mph it is converted and rounded: 80 gives 49.7,
            // shown as 50.
            const int limit = kmh ? int(zone->limit) : int(std::lround(zone->limit * 0.6213889));
            char text[32];
            std::snprintf(text, sizeof text, "%d %s", limit, Translate(kmh ? "km/h" : "mph"));
            SetSub(m, text, colour);
        }
    return true;
}

// Keeps a flag up for one second after its cause was last seen, so it doesn't flicker. Example: 30
// steps after the cause ends, the hold has gone from 100 to 70.
void CountFlagHolds(bool yellow, bool blue) {
    const uint32_t step = gRace ? gRace->step : 0;
    // If the step count has gone back, as after a restart, the unsigned difference would wrap to a
    // huge number, so the elapsed time is taken as 0.
    const int elapsed = step >= gHud.holdStep ? int(std::min<uint32_t>(step - gHud.holdStep, 1000)) : 0;
    gHud.holdStep = step;
    gHud.yellowHold = yellow ? FlagHoldSteps : std::max(0, gHud.yellowHold - elapsed);
    gHud.blueHold = blue ? FlagHoldSteps : std::max(0, gHud.blueHold - elapsed);
}

}  // namespace

// The order of the tests is the priority: the first match returns and hides those after it. This
// is not a pure query, as it also runs the flag holds in gHud; they use the race step, so frames
// that return earlier are made up at the next call.
CentreMessage ChooseCentreMessage(const Car* car, int viewType) {
    CentreMessage m;
    const uint32_t colour = 0xFF000000u | gConfig.splitText;
    const int state = HudStateNow();
    // An open options page or the "nothing" state blocks everything. The hidden state still lets
    // messages through during a lesson or with the always-on-top option.
    if (gHud.optionsPage >= 0 || state == HudNothing ||
        (state == HudHidden && !gHud.lessonRunning && !(gConfig.editorOptions & EditorOptionAlwaysTop)))
        return m;
    // The system messages.
    if (InterfaceExiting()) {
        SetBig(m, CentreExiting, Translate("exiting..."), colour);
        return m;
    }
    if (SprReplayOutOfSync()) {
        SetBig(m, CentreReplayError, Translate("replay OOS error"), colour);
        return m;
    }
    if (gGame.paused) {
        SetBig(m, CentrePaused, Translate("paused"), colour);
        return m;
    }
    if (gRace && gRace->carError) {
        SetBig(m, CentreCarError, Translate("car error"), colour);
        return m;
    }
    if (VoteMessage(m, colour)) return m;
    // Everything below reads the car, so the case without one ends here. The slot may still be
    // null further down and is tested where it is used.
    if (!car) {
        if (!gGame.dedicatedHost) SetBig(m, CentreNoCars, Translate("no cars in race"), colour);
        return m;
    }
    const bool noFlags = (Net().HostOptions() & RaceOptionNoFlags) != 0;
    PlayerSlot* slot = SlotOf(car);
    // The host counts every car's wrong way; a guest knows of its own warning by the host's warning packet.
    const uint8_t* word = car->wrongWay.action;
    const bool warned = word[0] == WarningPacketType;
    if (const int level = WrongWayLevel(*car); level || warned) {
        char line[96];
        std::snprintf(line, sizeof line, Translate("%s : %s"), Translate("WARNING"), Translate("WRONG WAY"));
        const bool ai = slot && (slot->record.kind == LocalAI || slot->record.kind == RemoteAI);
        // With a warning packet the action is its third byte; otherwise it is worked out from the
        // level, whether the driver is an AI and the race's setting. Values outside 1 to 3 leave
        // the plain warning without a threat.
        const int action =
            warned ? word[2] : WarningAction(level, ai, gCarServices.race ? gCarServices.race->WrongWayAction() : 0);
        static const char* const Actions[4] = {nullptr, "KICK", "BAN", "SPECTATE"};
        if (action >= 1 && action <= 3) {
            char longer[128];
            std::snprintf(longer, sizeof longer, "%s - %s", line, Translate(Actions[action]));
            SetBig(m, CentreWrongWayWarning, longer, Red);
        } else {
            SetBig(m, CentreWrongWayWarning, line, Red);
        }
        return m;
    }
    if (car->retired) {
        SetBig(m, CentreRetired, Translate("RETIRED"), colour);
        return m;
    }
    if (gHud.lessonText[0]) {
        SetBig(m, CentreLesson, gHud.lessonText, colour);
        return m;
    }
    // Has to run before the two flag tests, which read the holds it sets. With flags disallowed
    // both inputs are false, so the holds run down.
    CountFlagHolds(!noFlags && YellowFlagAhead(*car), !noFlags && slot && (slot->switches & 1));
    if (!noFlags && gHud.yellowHold > 0) {
        SetBig(m, CentreYellowFlag, Translate("YELLOW FLAG"), gHud.highlight[0]);
        return m;
    }
    if (!noFlags && gHud.blueHold > 0) {
        SetBig(m, CentreBlueFlag, Translate("BLUE FLAG"), gHud.highlight[1]);
        return m;
    }
    if (PitMessage(m, *car, colour)) return m;
    if (car->hostMessage[0]) {
        // The buffer is one byte longer than the host's text and starts zeroed, so the copy ends
        // with a zero even when the text fills its whole field.
        char text[sizeof car->hostMessage + 1] = {};
        std::memcpy(text, car->hostMessage, sizeof car->hostMessage);
        SetBig(m, CentreRaceControl, text, colour, true);
        return m;
    }
    // Driving the wrong way has to last more than 200 steps, 2 seconds, before this milder message
    // appears.
    if (car->progress.wrongWaySteps > 200 && !noFlags) {
        SetBig(m, CentreWrongWay, Translate("WRONG WAY"), colour);
        return m;
    }
    if (slot && slot->pendingPenalty)
        if (const char* t = PenaltyText(slot->pendingPenalty)) {
            SetBig(m, CentrePenalty, Translate(t), colour);
            if (const char* why = PenaltyReason(slot->penaltyReason)) SetSub(m, Translate(why), colour);
            return m;
        }
    if ((gConfig.screenFlags & ScreenFlagFreshTimes) && car->statusTimerMs > 0 && car->timing.lastTime > 0) {
        char time[24], line[64];
        FormatLapTime(time, sizeof time, "", false, car->timing.lastTime);
        std::snprintf(line, sizeof line, "%s %s", Translate(car->timing.lapCompleted ? "lap time" : "split time"),
                      time);
        SetBig(m, CentreFreshTime, line, colour);
        return m;
    }
    if (gRace && gWorldPtr && !gHud.lessonRunning) {
        const bool route = gWorldPtr->layoutRoute.active && !gRace->hotLapping;
        // The session line opens the session. Until the world's clock reaches the limit, returning
        // here also keeps the arrow and the countdown below from showing.
        if (gWorldPtr->stepClock < uint32_t(route ? 3000 : 5000)) {
            SessionMessage(m, colour);
            return m;
        }
    }
    if (ArrowMessage(m, *car, viewType, colour)) return m;
    if (gRace && gWorldPtr && !gHud.lessonRunning) {
        const int s = gWorldPtr->raceState;
        char line[32];
        if (s != 4 && gRace->countdown > 0) {
            // States 0 to 3 count down from 4 to 1 as the red lamps come on.
            std::snprintf(line, sizeof line, Translate("Ready : %d"), 4 - s);
            SetBig(m, CentreCountdown, line, colour);
        } else if (car->stepCount < car->timing.raceStartStep && gGame.sessionPhase == 1) {
            std::snprintf(line, sizeof line, Translate("Ready : %d"),
                          (car->timing.raceStartStep - car->stepCount) / 100 + 1);
            // "GO" stays for 2 seconds after the start second: with a start at second 5 it goes
            // away at step 700.
            SetBig(m, CentreCountdown, line, colour);
        } else if (s == 4 && gRace->step < uint32_t(gRace->startSecond) * 100 + 200 && gGame.sessionPhase == 1) {
            SetBig(m, CentreGo, Translate("GO"), GoGreen);
        }
    }
    return m;
}

namespace {
void DrawCentre(const Car* car, int viewType);
}  // namespace

void DrawCentreMessage(Car* car) { DrawCentre(car, gGame.viewType); }

// Shows the vote countdown by itself, without a car or any of the other messages. When no vote is
// pending it returns early and gHud.centre keeps its last message.
void ShowRaceControlCountdown() {
    CentreMessage m;
    if (!VoteMessage(m, 0xFF000000u | gConfig.splitText)) return;
    gHud.centre = m;
    if (m.latin || gText.translationCodepage == 0)
        ShowBigLatinNotice(m.big, m.bigColour);
    else
        ShowBigNotice(m.big, m.bigColour);
}

namespace {

void DrawCentre(const Car* car, int viewType) {
    const CentreMessage m = ChooseCentreMessage(car, viewType);
    // Stored even when empty, so that gHud.centre doesn't keep a message that is no longer on the
    // screen.
    gHud.centre = m;
    if (!m.big[0]) return;
    if (m.latin || gText.translationCodepage == 0)
        ShowBigLatinNotice(m.big, m.bigColour);
    else
        ShowBigNotice(m.big, m.bigColour);
    if (m.sub[0]) ShowSmallNotice(m.sub, m.subColour);
}

// The hint lines under the centre message's sub line on a dark box that keeps them readable over the sky, shrunk
// to the screen's width: the starter line (in the warning colour) when the engine is off, then how to drive.
void DrawDriveHint(const Car& local, bool drive, bool starter) {
    // At least one of the two flags has to be true, as DrawRaceHud() ensures; with neither, an
    // empty strip of box would be drawn.
    constexpr float Top = -0.33f, Line = 0.06f;
    char text[3][DriveHintSize];
    uint32_t colour[3];
    int n = 0;
    if (starter) {
        DescribeStarter(text[n], DriveHintSize);
        colour[n++] = StarterHintColour;
    }
    if (drive) {
        DescribePedalsAndSteering(text[n], DriveHintSize);
        colour[n++] = 0xFF000000u | gConfig.splitText;
        DescribeGears(text[n], DriveHintSize, CarIndexFromCode(local.code));
        colour[n++] = 0xFF000000u | gConfig.splitText;
    }
    float size[3], width[3], widest = 0;
    for (int i = 0; i < n; ++i) {
        size[i] = 0.03f;
        width[i] = GetStringWidth(text[i], size[i], 0);
        if (width[i] > 1.9f) {
            size[i] *= 1.9f / width[i];
            width[i] = 1.9f;
        }
        widest = std::max(widest, width[i]);
    }
    DrawBlendedRect(gPalette.black, false, -widest / 2 - 0.02f, Top - 0.01f, widest / 2 + 0.02f,
                    Top + float(n) * Line + 0.01f, 0, false);
    // Sends the batched box out before the text that is laid over it.
    FlushInterfaceBatch();
    for (int i = 0; i < n; ++i)
        DrawStringShadowed(text[i], -width[i] / 2, Top + Line * float(i), size[i], Line, colour[i], 0);
    gHud.figures.driveHint = drive;
    gHud.figures.starterHint = starter;
}

// The G box at the right and the condition bar at the left, mirror images about the middle.
void DrawPanelBoxes(const Car& car, float e, int dialMode, bool pedalBars) {
    // Right edge of the G box: 0.34 next to the dials, 0.66 with pedal bars and 0.74 otherwise.
    // The left box uses the same value negated.
    const float x1 = dialMode != 0 ? 0.34f : (pedalBars ? 0.92f : 1.0f) - 0.26f;
    const uint32_t text = 0xFFC0C000u;
    const float size = 0.02f, height = 0.04f;
    DrawBlendedRect(gPalette.black, false, x1 - 0.1f, e - 0.1f, x1, e, 0, false);
    auto centred = [&](const char* t, float y, int page) {
        DrawStringAt(t, x1 - 0.05f - GetStringWidth(t, size, page) * 0.5f, y, size, height, text, CursorLineBox,
                     page);
    };
    const FloatVec3 g = car.gForce;
    char line[24];
    if (gConfig.screenFlags & ScreenFlagTotalG) {
        const float total = std::min(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), 9.99f);
        std::snprintf(line, sizeof line, "%.2f", double(total));
        centred(line, e - 0.07f, 10);
    } else {
        // The cap at 9.99 keeps the figures four characters wide, so they stay inside the box.
        const float lateral = std::min(std::fabs(g.x), 9.99f), along = std::min(std::fabs(g.y), 9.99f);
        // Below 0.005 the figure prints as 0.00, so a neutral glyph replaces the directional one,
        // which would otherwise flip with tiny changes of sign.
        const char lateralGlyph = char(lateral < 0.005f ? 123 : g.x > 0 ? 126 : 127);
        const char alongGlyph = char(along < 0.005f ? 123 : g.y > 0 ? 124 : 125);
        std::snprintf(line, sizeof line, "%.2f %c", double(lateral), lateralGlyph);
        centred(line, e - 0.0475f, 10);
        std::snprintf(line, sizeof line, "%c %.2f", alongGlyph, double(along));
        centred(line, e - 0.0925f, 10);
    }
    DrawBlendedRect(gPalette.black, false, -x1, e - 0.1f, -(x1 - 0.1f), e, 0, false);
    const float v = std::clamp(car.engine.health, 0.0f, 1.0f);
    // The bar is 0.08 wide and split at the value. With x1 at 0.74 it runs from -0.73 to -0.65,
    // and 0.25 puts the split at -0.71. At 0 or 1 the part without width is left out.
    const float b0 = -x1 + 0.01f, b1 = -(x1 - 0.1f) - 0.01f, split = b0 + (b1 - b0) * v;
    if (split > b0) DrawColouredRect(b0, e - 0.0425f, split, e - 0.0225f, v > 0.15f ? 0xFFFF0000u : 0xFFFF8000u);
    if (b1 > split) DrawColouredRect(split, e - 0.0425f, b1, e - 0.0225f, 0xFF808080u);
    FlushInterfaceBatch();
    const char* ct = Translate("CT");
    const int page = gText.translationCodepage;
    DrawStringAt(ct, -x1 + 0.05f - GetStringWidth(ct, size, page) * 0.5f, e - 0.0925f, size, height, text,
                 CursorLineBox, page);
}

}  // namespace

// Modes 3 and 4 each draw one whole panel and return. Modes 1 and 2 draw one panel per wheel plus
// the two boxes, and are hidden while the car is in pit state 2 or 4. Mode 0 draws nothing.
void DrawHudPanel(Car& car, float e, int dialMode, bool pedalBars) {
    const int mode = gHud.panelMode;
    if (mode == 3 || mode == 4) {
        if (gHud.connectionTableShown) return;
        if (mode == 3) DrawLiveSettings(car);
        else DrawPitInstructions(car);
        return;
    }
    if ((mode != 1 && mode != 2) || gHud.connectionTableShown || car.pitState == 2 || car.pitState == 4) return;
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        if (mode == 1) DrawTyrePanel(e, car, i, Narrow(), pedalBars);
        else DrawSuspensionPanel(e, car, i, Narrow(), pedalBars);
    }
    DrawPanelBoxes(car, e, dialMode, pedalBars);
}

// The parts are drawn in the order their space depends on: the timing panel's bottom places the
// lights, both limit the map, and all three set where the lists may start. The dials' result is
// needed by the lists and panels. Either car may be null, and the return value is the display
// state.
int DrawRaceHud(Car* viewed, Car* local, int viewType, GameSession* session, ReplayBarCallback replayBar) {
    const int state = HudStateNow();
    gHud.figures = HudFigures{};
    // Noted before the early return below, so that driving off counts even while the display is
    // turned off.
    if (local && local->speed > DriveOffSpeed) gHud.ownCarMoved = true;
    if (state == HudNothing) return state;
    // Options page 3 draws this frame with mode 2. The setting is put back at the end, so a return
    // added in between would leave the player's choice overwritten.
    const int savedFps = gConfig.showFps;
    if (gHud.optionsPage == 3) gConfig.showFps = 2;
    HudFigures& f = gHud.figures;
    gHud.viewedPlace = FindViewedPlace(viewed);
    // Counts from 1 here, so 0 means no place.
    f.place = gHud.viewedPlace + 1;
    const float e = Narrow() ? 0.75f : 1.0f;
    const float h = HudAspect();
    // An in-game page (suspension diagrams, engine-sound editor) takes the view: the rest is drawn as hidden.
    const int page = HudEditorPage();
    const bool shown = state == HudShown && page == HudNoPage;

    if (page == HudSuspensionPage && viewed) DrawSuspensionPage(*viewed);
    if (page == HudSoundEditorPage && viewed && gInterfaceServices.drawEngineSoundPanel)
        gInterfaceServices.drawEngineSoundPanel(*viewed, session ? static_cast<Screen*>(session->hostScreen) : nullptr);
    DrawCentre(viewed, viewType);
    const bool drive = DriveHintDue(local, session), starter = StarterHintDue(local, session);
    if (drive || starter) DrawDriveHint(*local, drive, starter);
    const float y0 = DrawTimingPanel(viewed, e);
    // The lap figures follow the panel's text, which is why this comes after DrawTimingPanel().
    // The lap under way is one more than the laps done.
    if (gTimingPanel.lapText[0] && viewed) {
        f.lap = viewed->timing.laps + 1;
        f.raceLaps = IsRaceSessionOn() ? RaceLapCount() : 0;
    }
    const bool lightsDrawn = StartLightsDue();
    // How far down the right edge the panel, the lights and the map reach: the position list stays below.
    float rightTop = y0;
    if (lightsDrawn) {
        const float lightsBottom = DrawStartLights(y0);
        // Lights on the left take no room from the right edge, so they don't push the lists down.
        if (gConfig.startLights == 2) rightTop = std::max(rightTop, lightsBottom);
    }

    const bool results = ShouldShowResultsTable(viewed, local);
    f.resultsTable = false;

    // Track map.
    const bool mapPage = gHud.optionsPage < 0 || gHud.optionsPage == 4 || gHud.optionsPage == 5;
    if (viewed && shown && mapPage && gWorldPtr) {
        int side = gConfig.showMap;
        // On the right the map and the results table would want the same space, so the map gives
        // way.
        if (side == 2 && results) side = 0;
        // The map gives way to the start lights on their side while they are drawn: with the defaults both sit on
        // the right, and a map that always gave way would never be seen.
        if (side != 0 && !(lightsDrawn && side == gConfig.startLights) && !HudEditorPanelOpen()) {
            const bool light = viewType == 1 || viewType == 2;
            const uint32_t outline = PackColour(light ? gColours.smallMapLight : gColours.smallMapDark);
            FloatMat3 mapHeading{};
            const float a = gHud.mapAngle;
            // Sets just the forward column, for a map turned to a fixed angle: 0 gives (0, 1),
            // straight along the y axis. With the turning option the viewed car's own orientation
            // is used instead.
            mapHeading.m[0][1] = -std::sin(a);
            mapHeading.m[1][1] = std::cos(a);
            const FloatMat3* source = (gConfig.screenFlags & ScreenFlagMapTurns) ? &viewed->orientation : &mapHeading;
            // The right-hand map is 0.44 wide, so starting at 0.56 it ends at the screen's edge.
            // It hangs below the timing panel, while the left-hand one starts at the top.
            const float x = side == 1 ? -1.0f : 0.56f, y = side == 1 ? -e : y0;
            FlushInterfaceBatch();  // the map's images and the shapes before it share the 2D batch
            // The cars are drawn after the projection has been set and the paths drawn; if either
            // fails, there is no map and it takes no space on the right.
            if (SetMapProjection(source, x, y, 0.22f, 1) && DrawMapPaths(*gWorldPtr, outline)) {
                DrawMapCars(viewed, gHud.viewedPlace, true);
                f.mapDrawn = true;
                if (side == 2) rightTop = std::max(rightTop, y + 0.44f * h);  // the map's square
            }
        }
    }

    // Screen dials.
    int dialResult = 0;
    if (viewed) {
        if (ScreenDialsShown(viewType) && shown) dialResult = DrawHudDials(*viewed, e);
        f.speed = viewed->speed;
        f.gear = viewed->drivetrain.gear;
        // Engine speed is in radians per second; the figure is in thousands of revolutions per
        // minute, so 628 gives about 6.0.
        f.revs = viewed->engine.speed * 60.0f / (2.0f * 3.14159265f) / 1000.0f;
        f.valid = true;
    }
    f.dialResult = dialResult;

    // Lists.
    const bool pedalBars = (gConfig.screenFlags & ScreenFlagPedalBars) && !InCarView(viewType);
    if (!gHud.connectionTableShown && shown && (gHud.optionsPage < 0 || gHud.optionsPage == 5)) {
        if (results) {
            // Below the panel and the lights, above the replay strip and the dials.
            float bottom = std::min(e, ReplayBarTop);
            // A dial result of 0 means that no dials were drawn, so the table may then reach down
            // to the replay strip or the display's lower edge.
            if (dialResult) bottom = std::min(bottom, HudDialsTop(e));
            DrawResultsTable(viewed, rightTop, bottom);
            f.resultsTable = true;
        } else if (viewed && gHud.panelMode == 0 && (gConfig.screenFlags & ScreenFlagPositionList) && gRace &&
                   gRace->runningOrderLength > 1) {
            DrawPositionList(session, viewed, (gConfig.screenFlags & ScreenFlagDialsRight) ? dialResult : 0,
                             pedalBars ? 0.92f : 1.0f, rightTop);
            f.positionList = true;
        }
    }

    // Pedal bars and the heading dial.
    if (viewed && (gHud.optionsPage == 7 || (shown && pedalBars))) {
        // The controls are 16-bit values, so dividing by 65535 brings them to the range 0 to 1.
        const float t = viewed->controls[ControlThrottle] / 65535.0f, b = viewed->controls[ControlBrake] / 65535.0f;
        const float c = viewed->controls[ControlClutch] / 65535.0f, hb = viewed->controls[ControlHandbrake] / 65535.0f;
        DrawLevelBars(t, b, c, hb, 1.0f, e);
        // The edge has to be pulled in before the replay bar is drawn further down, so that the
        // bar can leave room for the pedal bars.
        if (!Narrow()) gHud.replayBarRight = std::min(gHud.replayBarRight, 0.92f);
    }
    if (viewed && (gHud.optionsPage == 7 || (dialResult && (gConfig.screenFlags & ScreenFlagDialsRight) &&
                                              gConfig.showNames != 1 && (viewType == 4 || viewType == 0))))
        DrawHeadingDial(*viewed);

    // F-key panels.
    if (viewed && gHud.panelMode != 0 && shown && !HudEditorPanelOpen() && viewed->wheelCount == 4 &&
        (!replayBar || Narrow()))
        DrawHudPanel(*viewed, e, (gConfig.screenFlags & ScreenFlagDialsRight) ? dialResult : 0, pedalBars);

    if (replayBar && session) DrawReplayBar(static_cast<Screen*>(session->hostScreen), replayBar);
    // Drawn before showFps is put back, so that the top line on options page 3 follows the
    // temporary mode.
    DrawTopLine(gMainLoop.frameTime);
    (void)h;
    gConfig.showFps = savedFps;
    return state;
}

// Draws the frame rate and the centre message without the rest of the display. DrawTopLine() isn't
// called, so notices neither show nor run down here. The figure ends at -0.88, as it does in
// frame-rate mode 1.
void DrawMinimalHud(Car* viewed, GameSession*) {
    if (gMainLoop.noDraw) return;
    if (gConfig.showFps && gHud.optionsPage < 0) {
        char plain[24], text[24] = {};
        std::snprintf(plain, sizeof plain, "%.1f", double(gGame.frameRate));
        ShiftDigits(plain, text, sizeof text, 0x70);
        DrawStringShadowed(text, -0.88f - GetStringWidth(text, 0.03f, 10), -0.99f, 0.03f, 0.06f, White, 10);
    }
    DrawCentreMessage(viewed);
}
