/*
 * Runs the program frame by frame over the shared state in gMainLoop. A frame first turns real
 * time into a game-time step, then settles the screen metrics and any display change, runs the
 * current screen's update, draws the interface, pumps the window and handles requests left by
 * earlier steps. The order matters: the update needs the new game time, and noDraw, set along the
 * way, decides whether drawing happens at all. A screen update that returns no next screen ends
 * the loop through the quit flag.
 */
#include "program/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/commands_subsystem.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/window_subsystem.h"
#include "external/external_subsystem.h"
#include "graphics/graphics_subsystem.h"
#include "input/controller_start.h"
#include "input/input_subsystem.h"
#include "interface/interface_subsystem.h"
#include "interface/screen.h"
#include "net/network_subsystem.h"
#include "platform/system/clock.h"
#include "platform/system/terminal_console.h"
#include "program/frame_log.h"
#include "program/graphics_start.h"
#include "scene/scene_subsystem.h"
#include "race/sound_services.h"

void FillNudgeTable(int* periods) {
    // Entry k - 1 holds the ms between nudges of strength k: 5000 for 1, 1250 for 4, so about k
    // nudges in five seconds.
    for (int k = 1; k <= NudgeTableSize; ++k) periods[k - 1] = static_cast<int>(std::rint(5000.0 / k));
}

uint32_t MeasureFrame(uint32_t lastMs, uint32_t nowMs) {
    // The signed difference stays right when the clock wraps, and a clock that stepped back gives
    // a negative value that counts as 0.
    const int32_t d = platform::MillisecondsBetween(lastMs, nowMs);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
}

int FrameTarget(const MainLoopState& s) {
    // A dedicated mode is limited whatever gameLimitFps says.
    int target = (gConfig.gameLimitFps == 1 || s.dedicatedMode != DedicatedNone) ? gConfig.minFrameTime : 0;
    if (s.gameState == 1 || s.noViewedCar) target = std::max(target, s.menuFrameTime);
    return target;
}

uint32_t BoundFrame(uint32_t frameMs, int dedicatedMode, bool& bounded) {
    // The comparison relies on the order of the mode values: DedicatedNoGfx and those above it get
    // the shorter bound.
    const uint32_t bound = dedicatedMode >= DedicatedNoGfx ? DedicatedFrameBoundMs : FrameBoundMs;
    bounded = frameMs > bound;
    return bounded ? bound : frameMs;
}

int ComputeStepTime(uint32_t frameMs, float speedFactor, float& carry) {
    if (speedFactor >= 0.9f) return static_cast<int>(std::rint(static_cast<float>(frameMs) * speedFactor));
    // The carry keeps slow motion from drifting. At speed 0.5 with 15 ms frames, 7.5 rounds to 8
    // and carries -0.5; the next frame gives 7.0, so two frames make exactly 15 ms.
    const float x = static_cast<float>(frameMs) * speedFactor + carry;
    const float step = std::rint(x);
    carry = x - step;
    return static_cast<int>(step);
}

int NudgeStep(uint32_t nowMs, int nudge, const int* periods, uint32_t& lastQuotient) {
    if (nudge == 0) return 0;
    const int size = std::min(std::abs(nudge), NudgeTableSize);
    // Nudges stronger than the table use its last entry; the floor of 1 prevents a division by
    // zero.
    const uint32_t period = static_cast<uint32_t>(std::max(periods[size - 1], 1));
    const uint32_t q = nowMs / period;
    // With a period of 5000, going from 9990 to 10005 moves the quotient from 1 to 2 and gives one
    // step. A long frame that crosses several boundaries still gives just one.
    if (q == lastQuotient) return 0;
    lastQuotient = q;
    return nudge > 0 ? 1 : -1;
}

void UpdateTimeOfDay(TimeOfDay& t, uint32_t nowMs) {
    if (platform::MillisecondsBetween(t.lastRefreshMs, nowMs) <= 1000) return;
    if (t.localNext) {
        const platform::DateTime d = platform::GetLocalTime();
        t.localHour = d.hour % 24;
        t.localMinute = d.minute;
    } else {
        const platform::DateTime d = platform::GetUniversalTime();
        t.universalHour = d.hour % 24;
        t.universalMinute = d.minute;
    }
    // Local and universal time take turns, so each is refreshed about every two seconds.
    t.localNext = !t.localNext;
    t.lastRefreshMs = nowMs;
}

void UpdateScreenMetrics(MainLoopState& s) {
    if (!s.graphicsOn) {
        s.noDraw = 1;
        return;
    }
    if (s.displayWidth <= 0 || s.displayHeight <= 0) {
        s.noDraw = 1;
        s.heightToWidth = s.aspect = s.widthScale = 1.0f;
        s.pixelWidth = s.pixelHeight = 0.0f;
        return;
    }
    s.noDraw = 0;
    float stretchX = 1.0f, stretchY = 1.0f;
    Scene().GetDisplayStretch(stretchX, stretchY);
    const float a = static_cast<float>(s.displayWidth) * stretchX;
    const float b = static_cast<float>(s.displayHeight) * stretchY;
    if (a <= 0.0f || b <= 0.0f) {  // a stretch of 0 from a damaged views file
        // The ratios and pixel sizes keep their former values here, unlike with an empty display
        // size.
        s.noDraw = 1;
        return;
    }
    s.heightToWidth = b / a;
    s.aspect = a / b;
    s.pixelWidth = 2.0f / a;
    s.pixelHeight = 2.0f / b;
    // Stays 1 up to an aspect of 1.333 and shrinks on wider screens: 1920 by 1080 without stretch
    // gives sqrt(1.333 / 1.778), about 0.87.
    s.widthScale = std::min(1.0f, std::sqrt(1.333f / s.aspect));
}

namespace {

void ReportTimerBounded() {
    char text[64];
    if (Network().IsLiveMultiplayerHost()) {
        std::snprintf(text, sizeof text, "%c HOST^1 : TIMER BOUNDED", '\x9B');
        Network().SendSystemMessage(text);
    } else {
        std::snprintf(text, sizeof text, "%c LOCAL^1 : TIMER BOUNDED", '\x9B');
        Interface().ShowMessage(text, ColourLightGrey);
    }
}

void SetBlinkValues(uint32_t gameTime) {
    const bool second = gameTime % 1000 > 500;
    gInterfaceFrame.blinkColours[0] = second ? ColourLightRed : ColourRed;
    gInterfaceFrame.blinkColours[1] = second ? ColourLightYellow : ColourLightGreen;
    gInterfaceFrame.blinkRecord = second ? 1 : 0;
}

// Without graphics the terminal is the console: its keys go to the host console, and an interrupt asks the
// program to end as the close button would (a second one ends it at once).
void PumpTerminal() {
    MainLoopState& s = gMainLoop;
    const int signals = platform::TakeTerminalSignals();
    if (signals > 0) {
        if (platform::TerminalSignalsTotal() > 1)
            SetQuitFlag();
        else
            RequestExit(0);
    }
    // Interrupts are handled above even without a host console; only typed keys need one.
    if (!s.hostConsole) return;
    char keys[64];
    const int n = platform::ReadTerminalInput(keys, sizeof keys);
    if (n > 0) Commands().TerminalInput(keys, n);
}

void PumpMessages() {
    MainLoopState& s = gMainLoop;
    // Comes before the pump, so marks set while pumping last into the next frame's screen update.
    if (gWindowSubsystem.clearFrameMarks) gWindowSubsystem.clearFrameMarks();
    if (s.quitFlag) return;
    if (!s.graphicsOn) PumpTerminal();
    if (gWindowSubsystem.pumpMessages) gWindowSubsystem.pumpMessages();
    if (gWindowSubsystem.deliverMouseMove) gWindowSubsystem.deliverMouseMove();
    Interface().ResetImeIfRequested();
}

// Restarts the sound only if it was on before. The change is a plain function pointer, so lambdas
// passed here cannot capture anything.
void SwitchWithSoundOff(void (*change)(int), int value) {
    const bool soundWasOn = Sound().SoundOn();
    if (soundWasOn) Sound().ShutDownSound();
    change(value);
    if (soundWasOn) Sound().InitSound();
}

void RunDeferredJobs() {
    MainLoopState& s = gMainLoop;
    GraphicsSubsystem& g = Graphics();
    if (External().RelayFlag()) External().FlushDiDivOutput();
    Network().FinishDownload();
    if (s.controlFlagsChanged) {
        Network().SendPlayerControlFlags();
        s.controlFlagsChanged = false;
    }
    if (s.fullScreenRequest >= 0) {
        // Nothing is switched when the device is already full screen in the requested mode.
        if (g.DeviceWindowed() || s.fullScreenRequest != gConfig.fullScreenModeIndex)
            SwitchWithSoundOff([](int mode) { Graphics().GoFullScreen(mode); }, s.fullScreenRequest);
        s.fullScreenRequest = -1;
    }
    // Handled after the full-screen request, so when both are pending the program ends up in a
    // window.
    if (s.windowRequest) {
        if (!g.DeviceWindowed()) SwitchWithSoundOff([](int) { Graphics().GoToWindow(); }, 0);
        s.windowRequest = false;
    }
    if (s.resizeRequest) {
        g.ResizeWindow();
        s.resizeRequest = false;
    }
    if (s.graphicsOn && gConfig.antialiasing != g.DeviceMultisample()) {
        g.ChangeDisplayMode(s.displayWidth, s.displayHeight, gConfig.fullScreenModeIndex, g.DeviceWindowed(),
                            gConfig.antialiasing);
        // A state other than 0 makes the next frame rebuild after the mode change.
        g.SetModeChangeState(2);
    }
    if (s.controllerRestartRequest) {
        // Cleared before the restart, so a request raised during it is kept for the next frame.
        s.controllerRestartRequest = false;
        RestartTrackIR();
        StartControllers(s.graphicsOn);
    }
}

void DrawFrame() {
    MainLoopState& s = gMainLoop;
    GraphicsSubsystem& g = Graphics();
    // Under the game view the race view begins the frame; a session that ended in this frame left it to us.
    if (!s.noDraw) g.BeginFrameClearBlack();
    if (!s.noDraw) Interface().DrawInterface();
    if (!s.noDraw) g.EndFrame();
    if (!s.noDraw) g.TakeScreenshot();
    if (!s.noDraw) g.PresentBackBuffer();
}

}  // namespace

void AdvanceFrameTime() {
    MainLoopState& s = gMainLoop;
    uint32_t now = platform::GetMilliseconds();
    uint32_t frame = MeasureFrame(s.lastFrameClock, now);
    const int target = FrameTarget(s);
    // With a target of 16 ms and 10 ms already used, 6 ms remain; a frame past its target leaves
    // 0, but minSleep can still ask for a pause.
    const int rest = target > static_cast<int>(frame) ? target - static_cast<int>(frame) : 0;
    const int sleep = std::max(gConfig.minSleep, rest);
    if (sleep > 0) {
        platform::SleepMilliseconds(static_cast<uint32_t>(sleep));
        // Measured again because a sleep can last longer than asked.
        now = platform::GetMilliseconds();
        frame = MeasureFrame(s.lastFrameClock, now);
    }
    // Takes the real clock before the frame is cut, so time beyond the bound is dropped and not
    // made up later.
    s.lastFrameClock = now;

    bool bounded = false;
    frame = BoundFrame(frame, s.dedicatedMode, bounded);
    if (bounded) ReportTimerBounded();
    s.runTime += frame;
    UpdateTimeOfDay(s.timeOfDay, now);

    // A replay check advances by a fixed time per frame, whatever the clock says; runTime above
    // has already taken the measured time.
    if (s.startMode == StartReplayCheck) {
        frame = ReplayCheckFrameMs;
    } else if (frame > 2000 && s.speedFactor > 1.5f) {
        s.speedFactor = 1.0f;
        if (s.speedFactorReset) s.speedFactorReset();
    }
    s.frameTime = frame;

    int step = ComputeStepTime(frame, s.speedFactor, s.speedCarry);
    step += NudgeStep(now, Network().ClockNudge(), s.nudgePeriods, s.lastNudgeQuotient);
    // Checked last, so the speed carry and the nudge quotient move on even while the clock is
    // stopped.
    if (External().ClockStopped()) step = 0;
    s.stepTime = step;
    // A negative step wraps in the cast, and the unsigned sum then moves game time back by that
    // amount.
    s.gameTime += static_cast<uint32_t>(step);
}

bool RunFrame() {
    MainLoopState& s = gMainLoop;
    GraphicsSubsystem& g = Graphics();
    gGeneralRandom.Next();
    // Ticks before the frame's sleep, so the logged times run from frame start to frame start,
    // with sleeping included and no bound applied.
    gFrameLog.Tick(s.gameState);
    if (s.hostConsole) Commands().UpdateHostConsole();

    AdvanceFrameTime();
    SetBlinkValues(s.gameTime);
    Interface().ResetInterfaceFrame();
    UpdateScreenMetrics(s);
    if (s.graphicsOn) {
        if (g.BackBufferFormatChanged()) SetPixelFormatRoutines();
        if (g.ModeChangeState() != 0) g.RebuildAfterModeChange();
    }
    // Holds for this frame only, since UpdateScreenMetrics decides noDraw afresh in the next one.
    if (!s.noDraw && !g.BeginFrameWithBackground()) s.noDraw = 1;  // the device cannot draw this frame

    // The floor of 0.4 keeps the divisor above zero: mainLod 1 gives about 0.53, and 0.4 or less
    // gives about 1.33.
    gLodDistanceFactor = s.graphicsOn ? 1024.0f / (std::max(gConfig.mainLod, 0.4f) * 1920.0f) : 1.0f;
    gInterfaceFrame.messageAnchor = -1.0f;
    gInterfaceFrame.raceHudDrawn = false;
    s.letterboxMark = 0;

    // The update returns the screen for the next frame, often itself. Null, or a screen without an
    // update, ends the run, though this frame is still drawn.
    Screen* next = s.currentScreen && s.currentScreen->update ? s.currentScreen->update(s.currentScreen) : nullptr;
    s.currentScreen = next;
    External().FrameUpdate();
    if (!s.sessionExists) Input().PollControls();
    DrawFrame();
    if (!next)
        SetQuitFlag();
    else if (Sound().SoundOn() && Sound().MusicPlaying())
        Sound().RefillMusicBuffer();

    PumpMessages();
    RunDeferredJobs();
    return s.quitFlag == 0;
}

void RunFrameLoop(int maxFrames) {
    // A log that cannot be opened is only reported; the loop runs without it.
    if (gHostOptions.frameLogFile[0] && !gFrameLog.Open(gHostOptions.frameLogFile))
        std::fprintf(stderr, "The frame log %s cannot be written\n", gHostOptions.frameLogFile);
    for (int frames = 0; gMainLoop.quitFlag == 0; ++frames) {
        if (maxFrames > 0 && frames >= maxFrames) break;
        RunFrame();
    }
    // Writes the unfinished second and the totals, whether the loop ended by the quit flag or by
    // maxFrames.
    gFrameLog.Close();
}
