// The race display: its state, notices and top line, the start lights, the centre messages and DrawRaceHud, which
// calls the panel, list, map and dial parts in their order.
#include "interface/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "graphics/dials.h"
#include "interface/dashboard.h"
#include "interface/gauges.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_hooks.h"
#include "interface/interface_services.h"
#include "interface/live_settings.h"
#include "interface/message_list.h"
#include "interface/replay_bar.h"
#include "interface/results_table.h"
#include "interface/text_draw.h"
#include "interface/timing_panel.h"
#include "interface/track_map.h"
#include "interface/translate.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

HudState gHud;

namespace {

constexpr uint32_t White = 0xFFFFFFFFu, Grey = 0xFFA0A0A0u;
constexpr uint32_t Yellow = 0xFFFFFF00u, DimYellow = 0xFFA0A000u;
constexpr uint32_t Red = 0xFFFF0000u, DimRed = 0xFFA00000u;
constexpr uint32_t GoGreen = 0xFF00F000u;
constexpr uint32_t ScreenFlagPedalBars = 0x80, ScreenFlagPositionList = 0x1000, ScreenFlagDialsRight = 0x20000,
                   ScreenFlagMapTurns = 0x40000;
constexpr int EditorOptionClock = 0x100, EditorOptionAlwaysTop = 0x8000;

void CopyText(char* to, size_t size, const char* text) {
    std::snprintf(to, size, "%.79s", text ? text : "");
}

bool Narrow() { return gText.narrowHud; }

uint32_t Pick(uint32_t full, uint32_t narrow) { return Narrow() ? narrow : full; }

bool InCarView(int viewType) { return viewType == 3; }

PlayerSlot* SlotOf(const Car* car) {
    if (!gRace || !car) return nullptr;
    const int i = FindSlotOfCar(*gRace, car);
    return i >= 0 ? &gRace->slots[i] : nullptr;
}

// ---- top line

void DrawTopLine(uint32_t frameMs) {
    const int state = HudStateNow();
    if (!(state == HudShown || (gConfig.editorOptions & EditorOptionAlwaysTop))) return;
    if (!(gInterfaceFrame.messageAnchor == -1.0f || gConfig.showFps == 2)) return;
    gInterfaceFrame.raceHudDrawn = true;
    HudNotice& n = gHud.notice;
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
    const bool figure = kind >= 5;
    if (figure) {
        const float right = gConfig.showFps == 1 ? -0.88f : 0.98f;
        DrawStringShadowed(text, right - GetStringWidth(text, size, page), y, size, height, colour, page);
    } else if (leftStart) {
        DrawStringShadowed(text, -0.98f, y, size, height, colour, page);
    } else {
        DrawStringShadowed(text, 0.98f - GetStringWidth(text, size, page), y, size, height, colour, page);
    }
    if (gConfig.showFps == 1 || (gConfig.showFps == 0 && n.remainingMs > 0)) gInterfaceFrame.messageAnchor = -0.92f;
}

// ---- start lights

void DrawStartLights(float timingBottom) {
    const World* w = gWorldPtr;
    int filled = 0;
    if (w)
        for (const StartLightGroup& g : w->startLights) filled += g.slotCount > 0 ? 1 : 0;
    const StartLightsLayout l = ComputeStartLights(filled, w ? w->raceState : 4, Narrow(), gConfig.startLights,
                                                   timingBottom);
    gHud.figures.startLights = true;
    const float r = 0.01575f;
    const float h = HudAspect();
    for (int column = 0; column < 3; ++column) {
        const float x0 = l.x0 + 0.05f * float(column), x1 = x0 + 0.04f;
        DrawBlendedRect(gPalette.black, false, x0, l.top, x1, l.top + l.panelHeight, 2, false);
        for (int i = 0; i < l.count; ++i) {
            const int lamp = l.count == 4 ? i : i;  // lamps 0..2 red, 3 green
            const bool green = lamp == 3;
            const uint32_t colour = green ? (l.lit[3] ? 0xFF14FF14u : 0xFF143C14u)
                                          : (l.lit[lamp] ? 0xFFFF1414u : 0xFF3C1414u);
            const float cx = (x0 + x1) * 0.5f, cy = l.top + l.firstLamp + l.lampSpacing * float(i);
            DrawColouredRect(cx - r, cy - r * h, cx + r, cy + r * h, colour);
        }
    }
}

// ---- centre messages

void BigLine(const char* text, uint32_t colour) {
    if (gText.translationCodepage == 0)
        ShowBigLatinNotice(text, colour);
    else
        ShowBigNotice(text, colour);
}

const char* PenaltyText(int kind) {
    switch (kind) {
        case 1: case 2: return "DRIVE-THROUGH PENALTY";
        case 3: case 4: return "STOP-GO PENALTY";
        case 5: return "30 SECOND TIME PENALTY";
        case 6: return "45 SECOND TIME PENALTY";
        default: return nullptr;
    }
}

const char* PenaltyReason(int reason) {
    static const char* const Reasons[7] = {nullptr,           "GIVEN BY ADMINISTRATOR", "WRONG WAY",
                                           "FALSE START",     "SPEEDING IN THE PIT LANE", "PIT STOP TOO SHORT",
                                           "PIT STOP TOO LATE"};
    return reason >= 1 && reason <= 6 ? Reasons[reason] : nullptr;
}

void SessionText(uint32_t colour) {
    Race* race = gRace;
    if (!race || !gWorldPtr) return;
    char kind[64];
    if (race->hotLapping) {
        std::snprintf(kind, sizeof kind, "%s", Translate("hot lapping"));
    } else if (gGame.sessionPhase == 2) {
        if (race->qualifyingMinutes == 1)
            std::snprintf(kind, sizeof kind, "%s", Translate("1 min qualifying"));
        else
            std::snprintf(kind, sizeof kind, Translate("%d mins qualifying"), race->qualifyingMinutes);
    } else if (race->raceLength == 0) {
        std::snprintf(kind, sizeof kind, "%s", Translate("practice"));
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
    const TrackConfig& config = gWorldPtr->configs[std::clamp(gWorldPtr->currentConfig - 1, 0, MaxConfigs - 1)];
    char line[128];
    std::snprintf(line, sizeof line, Translate("%s : %s"), config.name, kind);
    BigLine(line, colour);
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

float HudAspect() { return gMainLoop.aspect > 0 ? gMainLoop.aspect : 1.0f; }

int HudStateNow() { return std::clamp(gSessionDisplay.displayMode, 0, 2); }

void ResetHudState() {
    const int panel = gHud.panelMode, results = gHud.resultsListMode;
    gHud = HudState{};
    gHud.panelMode = panel;
    gHud.resultsListMode = results;
}

void SetHudCentreText(const char* text) { CopyText(gHud.lessonText, sizeof gHud.lessonText, text); }

void StartHudNotice(int durationMs) {
    gHud.notice.remainingMs = durationMs;
    gHud.notice.codePage = gText.translationCodepage;
    gHud.notice.fromQueue = false;
}

namespace {

void Notice(const char* text, uint32_t colour, int ms) {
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
    l.count = filledSlots > 0 ? std::min(filledSlots, 4) : 4;
    l.panelHeight = 0.75f * h * (float(l.count) * 0.045f + 0.015f);
    l.lampSpacing = 0.75f * h * 0.045f;
    l.firstLamp = 0.75f * h * 0.03f;
    l.x0 = -0.9f;
    l.top = narrow ? -0.7f : -0.9f;
    if (gHud.lessonRunning) {
        l.top = 0.75f - l.panelHeight;
    } else if (side == 2 && (!gRace || gRace->resultCount == 0)) {
        l.x0 = 0.76f;
        l.top = std::max(l.top, timingBottom + 0.0225f * h);
    }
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
    return race->step < uint32_t(100 * n + 200) && race->countdown > 0 && gGame.sessionPhase == 1 && shown &&
           (gConfig.startLights != 0 || gWorldPtr->layoutRoute.active);
}

int FindViewedPlace(const Car* viewed) {
    Race* race = gRace;
    if (!race || !viewed) return -1;
    if (race->runningOrderLength > 1) {
        for (int k = 0; k < race->runningOrderLength; ++k) {
            const int s = race->runningOrder[k];
            if (s < race->playerCount && race->slots[s].car.get() == viewed) return k;
        }
        return -1;
    }
    if (gGame.sessionPhase == 2 && race->resultCount > 0) {
        const PlayerSlot* slot = SlotOf(viewed);
        if (!slot) return -1;
        for (int r = 0; r < race->resultCount; ++r)
            if (strncasecmp(race->results[r].playerName, slot->record.name, PlayerNameSize) == 0) return r;
    }
    return -1;
}

bool ShouldShowResultsTable(const Car* viewed, const Car* local) {
    Race* race = gRace;
    if (!race || race->resultCount == 0 || gHud.resultsListMode == 0 || gHud.editorPanelOpen) return false;
    if (gHud.resultsListMode == 2 || !viewed || viewed != local) return true;
    const PlayerSlot* slot = SlotOf(viewed);
    if ((slot && slot->finished) || viewed->timing.finished) return true;
    return viewed->stepCount - viewed->timing.lapStartStep < 600 && viewed->timing.laps > 0;
}

void DrawCentreMessage(Car* car) {
    const uint32_t colour = 0xFF000000u | gConfig.splitText;
    const int state = HudStateNow();
    if (gHud.optionsPage >= 0 || state == HudNothing ||
        (state == HudHidden && !gHud.lessonRunning && !(gConfig.editorOptions & EditorOptionAlwaysTop)))
        return;
    if (InterfaceExiting()) {
        BigLine(Translate("exiting..."), colour);
        return;
    }
    if (gGame.paused) {
        BigLine(Translate("paused"), colour);
        return;
    }
    if (!car) {
        if (!gGame.dedicatedHost) BigLine(Translate("no cars in race"), colour);
        return;
    }
    if (gHud.lessonText[0]) {
        BigLine(gHud.lessonText, colour);
        return;
    }
    PlayerSlot* slot = SlotOf(car);
    if (slot && slot->pendingPenalty) {
        if (const char* t = PenaltyText(slot->pendingPenalty)) {
            BigLine(Translate(t), colour);
            if (const char* why = PenaltyReason(slot->penaltyReason)) ShowSmallNotice(Translate(why), colour);
            return;
        }
    }
    if (car->progress.wrongWaySteps > 200) {
        BigLine(Translate("WRONG WAY"), colour);
        return;
    }
    if (gWorldPtr && gWorldPtr->stepClock < 5000 && !gHud.lessonRunning) SessionText(colour);
    if (gRace && gWorldPtr && !gHud.lessonRunning) {
        const int s = gWorldPtr->raceState;
        if (s != 4 && gRace->countdown > 0) {
            char line[32];
            std::snprintf(line, sizeof line, Translate("Ready : %d"), 4 - s);
            BigLine(line, colour);
        } else if (s == 4 && gRace->step < uint32_t(gRace->startSecond) * 100 + 200 && gGame.sessionPhase == 1) {
            BigLine(Translate("GO"), GoGreen);
        }
    }
}

int DrawRaceHud(Car* viewed, Car* local, int viewType, GameSession* session, ReplayBarCallback replayBar) {
    const int state = HudStateNow();
    gHud.figures = HudFigures{};
    if (state == HudNothing) return state;
    const int savedFps = gConfig.showFps;
    if (gHud.optionsPage == 3) gConfig.showFps = 2;
    HudFigures& f = gHud.figures;
    gHud.viewedPlace = FindViewedPlace(viewed);
    f.place = gHud.viewedPlace + 1;
    const float e = Narrow() ? 0.75f : 1.0f;
    const float h = HudAspect();
    const bool shown = state == HudShown;

    DrawCentreMessage(viewed);
    const float y0 = DrawTimingPanel(viewed, e);
    if (gTimingPanel.lapText[0] && viewed) {
        f.lap = viewed->timing.laps + 1;
        f.raceLaps = IsRaceSessionOn() ? RaceLapCount() : 0;
    }
    if (StartLightsDue()) DrawStartLights(y0);

    const bool results = ShouldShowResultsTable(viewed, local);
    f.resultsTable = false;

    // Track map.
    const bool mapPage = gHud.optionsPage < 0 || gHud.optionsPage == 4 || gHud.optionsPage == 5;
    if (viewed && shown && mapPage && gWorldPtr) {
        int side = gConfig.showMap;
        if (side == 2 && results) side = 0;
        if (side != 0 && side != gConfig.startLights && !gHud.editorPanelOpen) {
            const bool light = viewType == 1 || viewType == 2;
            const uint32_t outline = PackColour(light ? gColours.smallMapLight : gColours.smallMapDark);
            FloatMat3 mapHeading{};
            const float a = gHud.mapAngle;
            mapHeading.m[0][1] = -std::sin(a);
            mapHeading.m[1][1] = std::cos(a);
            const FloatMat3* source = (gConfig.screenFlags & ScreenFlagMapTurns) ? &viewed->orientation : &mapHeading;
            const float x = side == 1 ? -1.0f : 0.56f, y = side == 1 ? -e : y0;
            FlushInterfaceBatch();  // the map's images and the shapes before it share the 2D batch
            if (SetMapProjection(source, x, y, 0.22f, 1) && DrawMapPaths(*gWorldPtr, outline)) {
                DrawMapCars(viewed, gHud.viewedPlace, true);
                f.mapDrawn = true;
            }
        }
    }

    // Screen dials.
    int dialResult = 0;
    if (viewed) {
        bool dials = false;
        if (InCarView(viewType))
            dials = gConfig.clocksExternal != 0;
        else if (viewType == 0)
            dials = true;
        else if (viewType == 3)
            dials = (gConfig.clocksInternal & 2) != 0;
        else if (viewType == 4)
            dials = (gConfig.clocksInternal & 2) != 0;
        if (dials && shown) dialResult = DrawHudDials(*viewed, e);
        f.speed = viewed->speed;
        f.gear = viewed->drivetrain.gear;
        f.revs = viewed->engine.speed * 60.0f / (2.0f * 3.14159265f) / 1000.0f;
        f.valid = true;
    }
    f.dialResult = dialResult;

    // Lists.
    const bool pedalBars = (gConfig.screenFlags & ScreenFlagPedalBars) && !InCarView(viewType);
    if (!gHud.connectionTableShown && shown && (gHud.optionsPage < 0 || gHud.optionsPage == 5)) {
        if (results) {
            DrawResultsTable(viewed, y0);
            f.resultsTable = true;
        } else if (viewed && gHud.panelMode == 0 && (gConfig.screenFlags & ScreenFlagPositionList) && gRace &&
                   gRace->runningOrderLength > 1) {
            DrawPositionList(session, viewed, (gConfig.screenFlags & ScreenFlagDialsRight) ? dialResult : 0,
                             pedalBars ? 0.92f : 1.0f);
            f.positionList = true;
        }
    }

    // Pedal bars and the heading dial.
    if (viewed && (gHud.optionsPage == 7 || (shown && pedalBars))) {
        const float t = viewed->controls[ControlThrottle] / 65535.0f, b = viewed->controls[ControlBrake] / 65535.0f;
        const float c = viewed->controls[ControlClutch] / 65535.0f, hb = viewed->controls[ControlHandbrake] / 65535.0f;
        DrawLevelBars(t, b, c, hb, 1.0f, e);
        if (!Narrow()) gHud.replayBarRight = std::min(gHud.replayBarRight, 0.92f);
    }
    if (viewed && (gHud.optionsPage == 7 || (dialResult && (gConfig.screenFlags & ScreenFlagDialsRight) &&
                                              gConfig.showNames != 1 && (viewType == 4 || viewType == 0))))
        DrawHeadingDial(*viewed);

    // F-key panels: the live settings and the pit instructions.
    if (viewed && shown && !gHud.editorPanelOpen && !gHud.connectionTableShown && (!replayBar || Narrow())) {
        if (gHud.panelMode == 3) DrawLiveSettings(*viewed);
        if (gHud.panelMode == 4) DrawPitInstructions(*viewed);
    }

    if (replayBar && session) DrawReplayBar(static_cast<Screen*>(session->hostScreen), replayBar);
    DrawTopLine(gMainLoop.frameTime);
    (void)h;
    gConfig.showFps = savedFps;
    return state;
}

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
