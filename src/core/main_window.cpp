/*
 * Turns platform events into key states, key codes, characters and mouse messages, and passes them
 * to the focus screen or, for keys without graphics, to the console. PumpWindowMessages takes the
 * events in order, DispatchPlatformEvent sorts them, and the key, text and mouse handlers update
 * gMainWindow and report through the optional hooks of gWindowServices. Presses and releases carry
 * marks that last a frame, so ClearFrameMarks has to run once between frames for short taps to be
 * both seen and ended. The same state drives exit requests, the window's style, the cursor clip
 * and the info panel keys.
 */
#include "core/main_window.h"

#include <cstdio>
#include <cstring>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/message_sink.h"
#include "core/window_subsystem.h"
#include "platform/system/code_page.h"
#include "platform/system/exit_signals.h"
#include "platform/window/virtual_keys.h"

MainWindow gMainWindow;
WindowServices gWindowServices;

namespace {

constexpr uint32_t LightYellow = 0xFFFFA0;
constexpr uint32_t Orange = 0xFFA03C;
constexpr uint32_t LightOrange = 0xFFD2A0;
constexpr int AltNumberSound = 3;

// An unset hook yields the fallback, so the window works with any subset of services. The hook's
// result type and the fallback's type must match exactly for R to be deduced, hence the casts at
// some calls.
template <typename R, typename... A, typename... P>
R Ask(const std::function<R(A...)>& hook, R fallback, P&&... args) {
    return hook ? hook(std::forward<P>(args)...) : fallback;
}

template <typename... A, typename... P>
void Tell(const std::function<void(A...)>& hook, P&&... args) {
    if (hook) hook(std::forward<P>(args)...);
}

MainWindow& W() { return gMainWindow; }
const WindowServices& H() { return gWindowServices; }

// The key-state entry of a key or button held from now on.
void PressEntry(int code) {
    KeyStateTable& keys = W().keys;
    keys.down[code] = 1;
    // Tells ReleaseEntry that no frame has seen this press yet.
    keys.frameMark[code] = KeyPressedInFrame;
}

// Let go: at once, unless no frame has seen the press yet; then when the next frame begins.
void ReleaseEntry(int code) {
    KeyStateTable& keys = W().keys;
    uint8_t& mark = keys.frameMark[code];
    // A press and release between two frames leaves the entry down with KeyReleaseDue; the coming
    // frame still sees the key held, and ClearFrameMarks lets it go afterwards.
    if (mark == KeyPressedInFrame || mark == KeyReleaseDue) {
        mark = KeyReleaseDue;
        return;
    }
    // Only a key that was down gets the mark: a stray release must not make WaitsForNextFrame hold
    // back the next real press.
    if (keys.down[code]) mark = KeyReleasedInFrame;
    keys.down[code] = 0;
}

// A button entry follows the held state a mouse message carries.
void FollowButton(int code, bool held) {
    const KeyStateTable& keys = W().keys;
    // An entry whose release is due still reads as down but counts as let go here, so a held
    // button presses it again and a second release does nothing.
    if (held && (!keys.down[code] || keys.frameMark[code] == KeyReleaseDue)) {
        PressEntry(code);
    } else if (!held && keys.down[code] && keys.frameMark[code] != KeyReleaseDue) {
        ReleaseEntry(code);
    }
}

// The held flag of an arrow key's program code.
int& ArrowFlag(int code) {
    // Whatever is not up, down or right ends at arrowLeft, so pass only one of the four arrow
    // codes.
    MainWindow& w = W();
    return code == KeyArrowUp ? w.arrowUp : code == KeyArrowDown ? w.arrowDown : code == KeyArrowRight ? w.arrowRight
                                                                                                         : w.arrowLeft;
}

bool LetGoInFrame(int code) {
    const uint8_t mark = W().keys.frameMark[code];
    return mark == KeyReleaseDue || mark == KeyReleasedInFrame;
}

bool GraphicsOn() { return !gHostOptions.graphicsOff; }
bool Windowed() { return gConfig.startWindowed != 0; }
bool TextEntryOpen() { return Ask(H().textEntryOpen, false); }
int ScreenOptions() { return Ask(H().screenOptions, 0); }

void DisplaySize(int& width, int& height) {
    // Zeroed first, so a hook that sets nothing leaves 0 by 0, a size UpdatePosition checks for
    // before it divides.
    width = 0;
    height = 0;
    if (H().displaySize) {
        H().displaySize(width, height);
        return;
    }
    int x, y;
    platform::GetClientRect(x, y, width, height);
}

// Key codes and raw keys: the console without graphics, else the focus screen unless a drag swallows the key.
void DeliverKey(int code) {
    if (!GraphicsOn()) {
        Tell(H().consoleKey, code);
        return;
    }
    // Without a focus screen the key is dropped; the console branch comes first because it needs
    // no screen.
    if (!W().focusScreen) return;
    if (Ask(H().dragSwallowsKey, false, code)) return;
    Tell(H().screenKey, code);
}

void ClearHeldKeys() {
    // Key releases go to another program once the focus is lost, so anything still marked as held
    // here would stay held on return.
    MainWindow& w = W();
    w.shiftHeld = w.ctrlHeld = w.altHeld = 0;
    w.keys = KeyStateTable{};
    w.arrowUp = w.arrowDown = w.arrowLeft = w.arrowRight = 0;
    w.altDigitCount = 0;
}

void Activate() {
    W().inactive = 0;
    Tell(H().requestDisplayReset);
    Tell(H().scheduleRenderTargetRebuild);
}

void Deactivate() {
    ClearHeldKeys();
    W().inactive = 1;
    Tell(H().releaseInputDevices);
}

void SendFunctionKeyMessage(int number) {
    if (TextEntryOpen()) {
        // Stored one higher than the message number, so message 0 can be told from 0.
        W().functionKeyInsert = number + 1;
        return;
    }
    const char* text = Ask(H().functionKeyMessage, static_cast<const char*>(nullptr), number);
    if (!text || !text[0]) return;
    if (!Ask(H().messageAllowed, true, text)) return;
    Tell(H().executeLocalUserCommand, text);
}

// Step 1 of the keyboard handler; true when the key was used up.
bool HandleFunctionKey(int k) {
    MainWindow& w = W();
    // With shift held the function keys are left to HandleKey, which gives them other meanings.
    if (k < vk::F1 || k > vk::F12 || w.shiftHeld) return false;
    int number;
    if (w.altHeld && !w.ctrlHeld) {
        // Alt gives 20 for F1 to 31 for F12. With ctrl held as well this branch is passed over and
        // ctrl decides the number.
        number = k - vk::F1 + 20;
    } else if (k >= vk::F9 && !w.ctrlHeld) {
        Tell(H().clearInfoPanelHighlight);
        bool replay = Ask(H().gameState, 0) == 3;
        // In a replay F11 and F12 close the panel; otherwise F9 to F12 select panels 1 to 4.
        if (replay && k >= vk::F9 + 2) {
            Tell(H().setInfoPanel, 0);
        } else {
            SelectInfoPanel(k - vk::F9 + 1);
        }
        return true;
    } else if (k < vk::F1 + 3 && !w.ctrlHeld && (Ask(H().multiplayer, false) || Ask(H().gameState, 0) == 3)) {
        return false;  // F1..F3 act as ordinary keys here
    } else {
        // Plain F1 to F8 give 0..7 and ctrl with F1 to F12 gives 8..19, so these numbers and the
        // alt ones at 20..31 never overlap.
        number = k - vk::F1 + (w.ctrlHeld ? 8 : 0);
    }
    SendFunctionKeyMessage(number);
    return true;
}

void FlipNetworkDebug() {
    gHostOptions.netDebug = gHostOptions.netDebug > 0 ? 0 : 1;
    char text[64];
    std::snprintf(text, sizeof text, "SHIFT + F8 - network debug - %s", gHostOptions.netDebug ? "On" : "Off");
    Tell(H().showHudNotice, text, Orange);
}

void CycleResultsDisplay() {
    static constexpr const char* Names[] = {"no", "auto", "yes"};
    int value = Ask(H().resultsDisplay, static_cast<int>(ResultsAuto));
    // Steps no, auto, yes and back to no: 2 becomes (2 + 1) % 3 = 0. A value outside 0..2 is
    // brought back to auto, which keeps the index into Names valid.
    value = (value < 0 || value > 2) ? ResultsAuto : (value + 1) % 3;
    Tell(H().setResultsDisplay, value);
    char text[64];
    std::snprintf(text, sizeof text, "%s : %s", "CTRL + TAB - show results", Names[value]);
    Tell(H().showHudNotice, text, LightYellow);
}

bool IsDigitKey(int k) {
    return (k >= vk::Digit0 && k <= vk::Digit0 + 9) || (k >= vk::Numpad0 && k <= vk::Numpad0 + 9);
}

// Steps 2 and 3 of the keyboard handler; true when the key was used up before the key-state table.
bool HandleKey(int k) {
    MainWindow& w = W();
    // Keys that change the display mode are ignored without graphics and while a world loads.
    bool modeKeys = GraphicsOn() && !Ask(H().worldLoading, false);
    switch (k) {
        // Returning true keeps these keys out of the key-state table; backspace can still reach a
        // screen as character 8 from HandleKeyDownEvent.
        case vk::Back: case vk::Pause: case vk::NumLock: case vk::Scroll: return true;
        case vk::Shift: w.shiftHeld = 1; return true;
        case vk::Control: w.ctrlHeld = 1; return true;
        case vk::Menu:
            w.altHeld = 1;
            // Each press of alt starts a new character number; digits left from before would be
            // put in front of it.
            w.altDigitCount = 0;
            return true;
    }
    // While alt is held all other keys stop here; HandleKeyDownEvent passes the digits to
    // CharacterHandler, which collects them.
    if (w.altHeld) return true;
    switch (k) {
        case vk::Prior:
        case vk::Next: {
            int code = k == vk::Prior ? KeyPageUp : KeyPageDown;
            // Marks the program's own code; as false is returned, KeyDownHandler marks the virtual
            // key too unless a text entry is open. KeyUpHandler releases both.
            PressEntry(code);
            DeliverKey(code);
            return false;
        }
        case vk::Up: case vk::Down: case vk::Right: case vk::Left: {
            int code = k == vk::Up ? KeyArrowUp : k == vk::Down ? KeyArrowDown : k == vk::Right ? KeyArrowRight
                                                                                               : KeyArrowLeft;
            PressEntry(code);
            // Moving the cursor within a text entry must not raise the held-arrow flags.
            if (!TextEntryOpen()) ArrowFlag(code) = 1;
            DeliverKey(code);
            return false;
        }
        case vk::Home: DeliverKey(KeyHome); return false;
        case vk::End: DeliverKey(KeyEnd); return false;
        // Ctrl is asked first, so ctrl + shift + insert copies.
        case vk::Insert: DeliverKey(w.ctrlHeld ? KeyCopy : w.shiftHeld ? KeyPaste : KeyInsert); return false;
        case vk::Delete:
            // Its own virtual key, even inside the text entry; 262 lies beyond the table.
            PressEntry(vk::Delete);
            DeliverKey(KeyDelete);
            return false;
    }
    // F1 to F3 get here when HandleFunctionKey left them alone: with shift, in multiplayer or in a
    // replay. Standing before the shift block, they are delivered the same way with or without
    // shift.
    if (k >= vk::F1 && k < vk::F1 + 3) {
        DeliverKey(KeyF1 + (k - vk::F1));
        return false;
    }
    if (w.shiftHeld && k >= vk::F1 && k <= vk::F12) {
        if (k == vk::F4 && modeKeys) {
            if (Windowed()) {
                // Without a hook the index is -1, which RequestFullScreenMode ignores.
                RequestFullScreenMode(Ask(H().fullScreenModeIndex, -1));
            } else {
                Tell(H().requestWindow);
            }
        } else if (k == vk::F5) {
            Tell(H().reloadTranslation, w.ctrlHeld != 0);
        } else if (k == vk::F8) {
            FlipNetworkDebug();
        } else if (k >= vk::F9 && modeKeys) {
            // Shift with F9 to F12 asks for presets 1 to 4.
            RequestFullScreenMode(Ask(H().presetModeIndex, -1, k - vk::F9 + 1));
        }
        return false;
    }
    if (w.ctrlHeld) {
        switch (k) {
            case vk::Tab: CycleResultsDisplay(); return false;
            // Ctrl + C copies while a text entry is open and flips the mouse clip otherwise.
            case 'C':
                if (TextEntryOpen()) {
                    DeliverKey(KeyCopy);
                } else {
                    ToggleMouseClip();
                }
                return false;
            case 'S': Tell(H().requestScreenshot); return false;
            case 'T': Tell(H().requestOtherTransport); return false;
            case 'V': DeliverKey(KeyPaste); return false;
            case 'H': Tell(H().clearMessageList); return false;
        }
        // Of the remaining ctrl combinations only digits reach the screen; false is still
        // returned, so the key-state table records the others.
        if (IsDigitKey(k)) DeliverKey(k);
        return false;
    }
    // Screens with options set take raw key codes here; with options 0 they get typed characters
    // from CharacterHandler instead, so no key arrives both ways.
    if (GraphicsOn() && ScreenOptions() != 0) DeliverKey(k);
    return false;
}

// Leaves the focus test to CharacterHandler, which also decides whether the alt digits that
// KeyUpHandler turns into a code are collected.
void DeliverCharacter(int code) {
    if (!GraphicsOn()) {
        Tell(H().consoleKey, code);
        return;
    }
    if (Ask(H().dragSwallowsKey, false, code)) return;
    Tell(H().screenKey, code);
}

int HeldArrowKey(int k) {
    switch (k) {
        case vk::Up: return KeyArrowUp;
        case vk::Down: return KeyArrowDown;
        case vk::Right: return KeyArrowRight;
        case vk::Left: return KeyArrowLeft;
    }
    // 0 stands for "not an arrow"; KeyUpHandler uses the result directly as its condition.
    return 0;
}

void UpdatePosition(const platform::PlatformEvent& e) {
    MainWindow& w = W();
    int width, height;
    DisplaySize(width, height);
    // Each axis counts only inside the client area. With a width of 640 and a last x of 600, a
    // message at x = 700 keeps 600 and leaves dx at the 0 set by MouseHandler.
    if (e.x >= 0 && e.x < width) {
        w.mouse.dx = e.x - w.lastX;
        w.lastX = e.x;
    }
    if (e.y >= 0 && e.y < height) {
        w.mouse.dy = e.y - w.lastY;
        w.lastY = e.y;
    }
    // When the hook is unset or returns false, the plain mapping below applies.
    if (H().toScreenUnits && H().toScreenUnits(w.lastX, w.lastY, w.screenX, w.screenY)) {
        // the screen layout's interface area
    } else if (width > 0 && height > 0) {
        // Maps the width to -1..1: at 640 pixels, x = 0 gives -1, 320 gives 0 and 480 gives 0.5.
        w.screenX = 2.0f * static_cast<float>(w.lastX) / static_cast<float>(width) - 1.0f;
        w.screenY = 2.0f * static_cast<float>(w.lastY) / static_cast<float>(height) - 1.0f;
    }
}

void MouseHandler(const platform::PlatformEvent& e) {
    using T = platform::PlatformEventType;
    MainWindow& w = W();
    // These values belong to one message; left standing, a click or wheel step would be delivered
    // again with the next move.
    w.keys.releasedButton = 0;
    w.mouse.clickKind = 0;
    w.mouse.wheel = 0;
    // A difference belongs to the message that moved the pointer; it must not be delivered again.
    w.mouse.dx = 0;
    w.mouse.dy = 0;
    bool down = e.type == T::MouseButtonDown;
    bool up = e.type == T::MouseButtonUp;
    if (e.type == T::MouseMove) {
        w.pointerInClient = 1;
    } else if ((down || up) && e.button == platform::MouseMiddle) {
        // The middle button lives only in the key-state table: the return skips the position
        // update and the screen's mouse message.
        FollowButton(KeyMouseMiddle, down);
        platform::SetMouseCapture(down);
        return;
    } else if (down) {
        w.mouse.clickKind = e.button == platform::MouseLeft ? 1 : 2;
        // Capture keeps moves and the release coming when the pointer is dragged out of the
        // window.
        platform::SetMouseCapture(true);
    } else if (up) {
        w.keys.releasedButton = e.button == platform::MouseLeft ? 1 : 2;
        platform::SetMouseCapture(false);
    } else if (e.type == T::MouseWheel) {
        if (e.wheel == 0) return;
        // A wheel step has no release message, so ClearFrameMarks takes the entry down again after
        // a frame.
        w.keys.down[e.wheel > 0 ? KeyWheelUp : KeyWheelDown] = 1;
        w.mouse.wheel = e.wheel > 0 ? 1 : 2;
    }
    // Releases and wheel steps keep the last known position and a difference of 0.
    if (e.type == T::MouseMove || down) UpdatePosition(e);
    w.mouse.leftHeld = e.leftHeld ? 1 : 0;
    w.mouse.rightHeld = e.rightHeld ? 1 : 0;
    // Follows the held state in the message rather than its type, so a press or release that went
    // missing is made good by the next mouse message.
    FollowButton(KeyMouseLeft, e.leftHeld);
    FollowButton(KeyMouseRight, e.rightHeld);
    if (w.mouse.clickKind != 0) {
        // Left is 1 and right 2, ctrl adds 4 and shift 8: a right click with both held is 2 + 4 +
        // 8 = 14.
        if (e.ctrl) w.mouse.clickKind += 4;
        if (e.shift) w.mouse.clickKind += 8;
    }
    if (w.focusScreen) Tell(H().screenMouse, w.mouse);
}

// Typed text in the keyboard's code page, byte by byte, lead byte first.
void HandleText(const char* utf8) {
    uint32_t points[32];
    int count = platform::DecodeUtf8(utf8, points, 32);
    for (int i = 0; i < count; ++i) {
        uint32_t cp = points[i];
        // With alt held the digits come from the key-downs.
        if (W().altHeld && cp >= '0' && cp <= '9') continue;
        uint8_t bytes[2];
        int n = platform::EncodeInCodePage(cp, W().keyboardCodePage, bytes);
        if (n == 0) {
            if (cp >= 256) CharacterHandler(static_cast<int>(cp));  // reported as an unknown key
            continue;
        }
        // A character of two bytes goes out as two calls, each below 256, so neither is taken for
        // an unknown key.
        for (int b = 0; b < n; ++b) CharacterHandler(bytes[b]);
    }
}

// Keys that type a control character, which text input does not report.
int ControlCharacterOf(int k) {
    switch (k) {
        case vk::Back: return 8;
        case vk::Tab: return 9;
        case vk::Return: return 13;
        case vk::Escape: return 27;
    }
    return 0;
}

// Used both to switch the platform's text input and to decide whether control characters are sent,
// so the two agree.
bool TextTranslationOn() { return W().focusScreen && ScreenOptions() == 0; }

void HandleKeyDownEvent(const platform::PlatformEvent& e) {
    // AltGr counts as ctrl and alt pressed together; DispatchPlatformEvent lets both go on its
    // release.
    if (e.altGr) {
        KeyDownHandler(vk::Control);
        KeyDownHandler(vk::Menu);
        return;
    }
    int k = e.virtualKey;
    KeyDownHandler(k);
    MainWindow& w = W();
    if (w.altHeld && !w.ctrlHeld && IsDigitKey(k)) {
        // The numpad is tested first because its codes lie above the digit row's: numpad 5 and the
        // 5 of the row both give '5'.
        CharacterHandler('0' + (k >= vk::Numpad0 ? k - vk::Numpad0 : k - vk::Digit0));
        return;
    }
    int control = ControlCharacterOf(k);
    // Asked after KeyDownHandler has run, so a key that changes the focus screen has its character
    // judged by the new state.
    if (control && !w.altHeld && !w.ctrlHeld && TextTranslationOn()) CharacterHandler(control);
}

// A second press of a key within a frame, or a click after a control took one: this frame would not see it as a
// press of its own (the key stays down; the controls take one click a frame and would drop it).
bool WaitsForNextFrame(const platform::PlatformEvent& e) {
    using T = platform::PlatformEventType;
    // Repeats pass at once, as the key never went up; only a new press of a key let go in this
    // frame has to wait.
    if (e.type == T::KeyDown && !e.repeat && !e.altGr) return LetGoInFrame(e.virtualKey);
    if (e.type == T::MouseButtonDown && (e.button == platform::MouseLeft || e.button == platform::MouseRight))
        return Ask(H().clickTaken, false);
    return false;
}

// The event a previous pump carried over comes first.
bool NextEvent(platform::PlatformEvent& e) {
    MainWindow& w = W();
    // The carried event was taken from the platform's queue before those still in it, so serving
    // it first keeps the order.
    if (w.eventCarried) {
        e = w.carriedEvent;
        w.eventCarried = false;
        return true;
    }
    return platform::PollPlatformEvent(e);
}

void HandleMoved(const platform::PlatformEvent& e) {
    if (e.width <= 0 || e.height <= 0) return;
    if (Windowed() && GraphicsOn()) {
        // Stored as left, top, right and bottom; ApplyWindowStyle subtracts to get the size back.
        // Full screen leaves the remembered window alone.
        gConfig.window[0] = e.x;
        gConfig.window[1] = e.y;
        gConfig.window[2] = e.x + e.width;
        gConfig.window[3] = e.y + e.height;
    }
    Tell(H().requestResize);
}

}  // namespace

void ResetMainWindow() {
    gMainWindow = MainWindow{};
    // Exit signal handlers are process-wide, so clearing the state alone would leave them
    // installed. The hooks have their own reset, ResetWindowServices.
    platform::RemoveExitSignalHandlers();
}

void ResetWindowServices() { gWindowServices = WindowServices{}; }

void ClearFrameMarks() {
    KeyStateTable& keys = W().keys;
    keys.down[KeyWheelUp] = 0;
    keys.down[KeyWheelDown] = 0;
    // A tap let go now counts as let go within this frame too: a press of it again waits for the frame after,
    // so that a frame sees the key up between two taps.
    for (int code = 0; code < KeyStateCount; ++code) {
        uint8_t& mark = keys.frameMark[code];
        // The entry is cleared before the mark is rewritten, as the mark is the only record that a
        // release is owed. A tap goes from KeyReleaseDue to KeyReleasedInFrame here and to
        // KeyUnmarked a call later.
        if (mark == KeyReleaseDue) keys.down[code] = 0;
        mark = mark == KeyReleaseDue ? KeyReleasedInFrame : KeyUnmarked;
    }
    // Relies on the four arrow codes running without a gap from KeyArrowUp to KeyArrowLeft. Drops
    // the flags of arrows whose late release was carried out just above.
    for (int code = KeyArrowUp; code <= KeyArrowLeft; ++code)
        if (!keys.down[code]) ArrowFlag(code) = 0;
}

void KeyDownHandler(int k) {
    MainWindow& w = W();
    // Nothing is taken once an exit has begun. Codes outside 1..255 are turned away before they
    // can serve as an index into the key-state table.
    if (w.exitState != ExitNone || k <= 0 || k > 255) return;
    if (HandleFunctionKey(k)) return;
    if (HandleKey(k)) return;
    // Keys typed into a text entry are not marked as held, so typing does not work the controls
    // that read the table.
    if (!TextEntryOpen()) PressEntry(k);
}

void KeyUpHandler(int k) {
    MainWindow& w = W();
    if (w.exitState != ExitNone || k <= 0 || k > 255) return;
    switch (k) {
        case vk::Shift: w.shiftHeld = 0; return;
        case vk::Control: w.ctrlHeld = 0; return;
        case vk::Menu: {
            w.altHeld = 0;
            // The count is copied and cleared before the number is delivered, so the digits are
            // used once.
            int count = w.altDigitCount;
            w.altDigitCount = 0;
            if (count == 0) return;
            int number = 0;
            // Digits '6' and '5' give 0 * 10 + 6 = 6, then 6 * 10 + 5 = 65.
            for (int i = 0; i < count; ++i) number = number * 10 + (w.altDigits[i] - '0');
            // A number such as 0 or 300 is no single byte and is dropped silently.
            if (number >= 1 && number <= 255) DeliverCharacter(number);
            return;
        }
    }
    if (int code = HeldArrowKey(k)) {
        ReleaseEntry(code);
        // If the release is only due, the entry is still down and the flag stays up with it;
        // ClearFrameMarks then lowers both.
        if (!w.keys.down[code]) ArrowFlag(code) = 0;
    } else if (k == vk::Prior || k == vk::Next) {
        ReleaseEntry(k == vk::Prior ? KeyPageUp : KeyPageDown);
    }
    // Arrows and page keys hold two entries, the program code and the virtual key, so the latter
    // is released here as well. For an entry that is not down this does nothing.
    ReleaseEntry(k);
}

void CharacterHandler(int code) {
    MainWindow& w = W();
    if (w.exitState != ExitNone || !w.focusScreen || ScreenOptions() != 0 || code <= 0) return;
    if (code >= 256) {
        char text[32];
        std::snprintf(text, sizeof text, "Unknown key %d", code);
        ShowMessageLine(MessageKind::Highlight, "%s", text);
        return;
    }
    if (w.altHeld && code >= '0' && code <= '9') {
        // Once the buffer is full, more digits only play a sound; those already typed still count
        // when alt is let go.
        if (w.altDigitCount >= AltDigitLimit) {
            Tell(H().playInterfaceSound, AltNumberSound);
            return;
        }
        w.altDigits[w.altDigitCount++] = static_cast<char>(code);
        return;
    }
    DeliverCharacter(code);
}

void DispatchPlatformEvent(const platform::PlatformEvent& e) {
    using T = platform::PlatformEventType;
    MainWindow& w = W();
    switch (e.type) {
        case T::KeyDown: HandleKeyDownEvent(e); return;
        case T::KeyUp:
            if (e.altGr) {
                KeyUpHandler(vk::Control);
                KeyUpHandler(vk::Menu);
            } else {
                KeyUpHandler(e.virtualKey);
            }
            return;
        case T::Text: HandleText(e.text); return;
        case T::TextEditing: Tell(H().updateComposition, static_cast<const char*>(e.text), e.cursor); return;
        case T::KeymapChanged: w.imeResetAsked = true; return;
        case T::MouseMove:
            // Only the newest move is kept. Differences are taken from the last delivered
            // position, so no travel within the client area is lost: from x = 10, moves to 15 and
            // 30 give one dx of 20.
            w.pendingMove = e;
            w.movePending = true;
            return;
        case T::MouseButtonDown:
        case T::MouseButtonUp:
        case T::MouseWheel:
            // The waiting move goes first, so that the screen sees the pointer arrive before the
            // click, release or wheel step.
            DeliverMouseMove();
            MouseHandler(e);
            return;
        case T::MouseLeave:
            DeliverMouseMove();
            w.pointerInClient = 0;
            return;
        case T::FocusGained:
            // A minimised window can gain the focus too; it stays inactive until it is restored
            // with the focus.
            if (e.minimized) {
                Deactivate();
            } else {
                Activate();
            }
            return;
        case T::FocusLost:
        case T::Minimized: Deactivate(); return;
        case T::Restored:
            if (e.focused) Activate();
            return;
        case T::Moved: HandleMoved(e); return;
        // Closing only asks for an exit, which leaves time to disconnect guests; unlike Quit it
        // does not stop the pump's caller.
        case T::Close: RequestExitHandler(0); return;
        case T::Quit:
        case T::None: return;
    }
}

void DeliverMouseMove() {
    MainWindow& w = W();
    if (!w.movePending) return;
    // Cleared before the handler runs, so a hook that leads back here cannot deliver the same move
    // twice.
    w.movePending = false;
    MouseHandler(w.pendingMove);
}

bool PumpWindowMessages() {
    MainWindow& w = W();
    bool keepRunning = true;
    if (int signals = platform::TakeExitSignals(); signals > 0) {
        // The count adds up over pumps, so two signals far apart also reach the limit of 2.
        w.exitSignals += signals;
        RequestExitHandler(0);
        if (w.exitSignals >= 2) keepRunning = false;  // asked twice: stop without waiting for the screens
    }
    // Set anew at each pump, because the focus screen or its options may have changed since the
    // last one.
    platform::SetTextInputEnabled(TextTranslationOn());
    platform::PlatformEvent e;
    while (NextEvent(e)) {
        if (e.type == platform::PlatformEventType::Quit) {
            keepRunning = false;
            // The loop goes on after Quit, so events queued behind it are still handled.
            continue;
        }
        if (WaitsForNextFrame(e)) {
            w.carriedEvent = e;
            w.eventCarried = true;
            // Stopping here leaves later events in the queue, so none overtakes the one carried
            // over.
            break;
        }
        DispatchPlatformEvent(e);
    }
    PollOpenRequests();
    // No click may have followed the last move, so it is delivered here, also when the loop
    // stopped early.
    DeliverMouseMove();
    if (w.imeResetAsked) {
        w.imeResetAsked = false;
        Tell(H().resetIme);
    }
    return keepRunning;
}

void RequestExitHandler(int argument) {
    MainWindow& w = W();
    // The first request decides; later ones change neither the state nor the argument and do not
    // repeat the shutdown calls.
    if (w.exitState != ExitNone) return;
    // A host with a live game tells its guests first and records a different exit state for it.
    if (Ask(H().liveHost, false)) {
        Tell(H().disconnectGuests);
        w.exitState = ExitAfterDisconnect;
    } else {
        w.exitState = ExitRequested;
    }
    // With a nonzero argument the sound is left running and a background shown on entry is kept;
    // with 0 everything is shut down at once.
    if (argument != 0) {
        w.exitArgument = argument;
        if (!Ask(H().entryBackgroundShown, false)) Tell(H().dropBackground);
    } else {
        Tell(H().closeDiDiv);
        Tell(H().shutDownSound);
        Tell(H().dropBackground);
    }
}

bool CreateMainWindow(bool console) {
    MainWindow& w = W();
    w.console = console;
    if (!console) {
        // Fails before the signal handlers and the listener are set up, so there is nothing to
        // undo.
        if (!platform::CreatePlatformWindow(ProgramCaption, 64, 32, 640, 480)) return false;
        ApplyWindowStyle();
    }
    platform::InstallExitSignalHandlers();
    StartOpenRequestListener();  // without it later instances simply start on their own
    w.exists = true;
    return true;
}

void ApplyWindowStyle() {
    // Console mode has no window, so the call does nothing there.
    if (!platform::HasPlatformWindow()) return;
    if (Windowed()) {
        int left = gConfig.window[0], top = gConfig.window[1];
        // The rectangle 64, 32, 704, 512 gives 640 by 480, the same window that stands in for an
        // empty one.
        int width = gConfig.window[2] - left, height = gConfig.window[3] - top;
        if (width <= 0 || height <= 0) {  // never a window of no size
            left = 64;
            top = 32;
            width = 640;
            height = 480;
        }
        Tell(H().setDisplaySize, width, height);
        platform::ShowWindowed(left, top, width, height);
        platform::SetScreenSaverAllowed(true);
    } else {
        int width, height;
        DisplaySize(width, height);
        platform::ShowFullScreen(width, height, gConfig.screenInfo[1]);
        platform::SetScreenSaverAllowed(false);
    }
}

void SetFocusObject(Screen* screen, const char* name) {
    W().focusScreen = screen;
    // A null screen takes the focus away and loads nothing; a screen without a name keeps the
    // background as it is.
    if (screen && name && name[0]) Tell(H().loadScreenBackground, name);
}

void CentreCursor() {
    if (!GraphicsOn()) return;
    int width, height;
    DisplaySize(width, height);
    MainWindow& w = W();
    // Set before the warp, so that the move message it causes shows no jump in dx and dy.
    w.lastX = width / 2;
    w.lastY = height / 2;
    w.screenX = 0.0f;
    w.screenY = 0.0f;
    platform::WarpPointer(w.lastX, w.lastY);
}

void SimulateKeyPress(int ctrl, int shift, int alt, int key) {
    MainWindow& w = W();
    // The real modifier state is put back afterwards, so a simulated ctrl or shift does not stick,
    // nor is one the user holds lost.
    int saved[3] = {w.ctrlHeld, w.shiftHeld, w.altHeld};
    w.ctrlHeld = ctrl;
    w.shiftHeld = shift;
    w.altHeld = alt;
    KeyDownHandler(key);
    // Let go at once, but ReleaseEntry keeps a fresh press down until the next ClearFrameMarks, so
    // a frame still sees it.
    KeyUpHandler(key);
    w.ctrlHeld = saved[0];
    w.shiftHeld = saved[1];
    w.altHeld = saved[2];
}

void ClipCursorToWindow() {
    if (gWindowSubsystem.confineMouse) gWindowSubsystem.confineMouse();
}

void FreeCursor() {
    if (gWindowSubsystem.freeMouse) gWindowSubsystem.freeMouse();
}

void UpdateCursorClip() {
    // Windowed and full screen each have a bit of their own, so the player's choice for one
    // survives a switch to the other.
    if (gConfig.screenFlags & (Windowed() ? 0x100 : 0x200))
        ClipCursorToWindow();
    else
        FreeCursor();
}

void ToggleMouseClip() {
    bool windowed = Windowed();
    int bit = windowed ? 0x100 : 0x200;
    // Flips the current mode's bit alone: 0x300 becomes 0x200 in a window.
    gConfig.screenFlags ^= bit;
    bool clipped = (gConfig.screenFlags & bit) != 0;
    if (clipped)
        ClipCursorToWindow();
    else
        FreeCursor();
    char text[96];
    std::snprintf(text, sizeof text, "%s %s",
                  clipped ? "CTRL + C - mouse clipped to" : "CTRL + C - free mouse when in",
                  windowed ? "window" : "full screen");
    Tell(H().showHudNotice, text, LightOrange);
}

void RequestFullScreenMode(int modeIndex) {
    if (modeIndex == -1) return;
    // The mode already showing is not requested again; from a window the same index is a real
    // change.
    if (!Windowed() && modeIndex == Ask(H().fullScreenModeIndex, -1)) return;
    Tell(H().requestFullScreen, modeIndex);
}

void SelectInfoPanel(int panel) {
    if (Ask(H().overlayOn, false)) return;
    bool tagsInList = gConfig.showNames == 1;
    // With names at 1 the first press only moves them to 2 and leaves a panel that is already
    // showing open; the next press of its key closes it.
    if (tagsInList) gConfig.showNames = 2;
    if (Ask(H().infoPanel, 0) == panel) {
        if (!tagsInList) Tell(H().setInfoPanel, 0);
        return;
    }
    Tell(H().setInfoPanel, panel);
}

void SetKeyboardCodePage(int codePage) {
    // An unknown code page leaves the old one in place, so HandleText always has one it was given
    // as known or started with.
    if (platform::IsKnownCodePage(codePage)) W().keyboardCodePage = codePage;
}
