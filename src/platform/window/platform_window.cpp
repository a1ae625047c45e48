/*
 * Owns the program's one SDL window and turns SDL events into PlatformEvent values.
 * CreatePlatformWindow opens video and makes the window hidden; ShowWindowed or ShowFullScreen
 * then gives it its place and makes it visible. PollPlatformEvent pulls from SDL's queue through
 * Translate, which hands keys and window events to helpers and keeps the held mouse buttons in
 * gLayer. Functions that act on the window do nothing before it exists, while text input, the
 * screen saver and polling need only the video subsystem.
 */
#include "platform/window/platform_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/clipboard.h"
#include "platform/window/sdl_key_table.h"

namespace platform {
namespace {

// The window and what the layer tracks beside SDL, from CreatePlatformWindow to DestroyPlatformWindow.
struct WindowLayer {
    SDL_Window* window = nullptr;
    uint32_t buttons = 0;  // MouseButton bits (1 << button) held, from the events themselves
};
WindowLayer gLayer;
std::string gCaption;  // Latin-1, from the first window on; outlives a window that is made again

// Code page 1252 agrees with Latin-1 from 0xA0 up, so byte 0xE9 comes out as the two UTF-8 bytes
// of "é", which is what SDL expects in a title.
std::string CaptionUtf8() {
    std::string utf8;
    CodePageToUtf8(gCaption, 1252, utf8);
    return utf8;
}

// Copies at most N - 1 bytes and terminates the result, so longer text is cut; strnlen also keeps
// the scan from running past that limit.
template <size_t N>
void CopyText(char (&to)[N], const char* from) {
    size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// 0 stands for a button that is not passed on, such as the side buttons; Translate drops those
// events.
int ButtonFromSdl(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseLeft;
        case SDL_BUTTON_RIGHT: return MouseRight;
        case SDL_BUTTON_MIDDLE: return MouseMiddle;
    }
    return 0;
}

// The held flags come from gLayer.buttons, so a caller must update that mask first. Ctrl and Shift
// are SDL's state at the time of translation.
void FillMouseState(PlatformEvent& out, int x, int y) {
    out.x = x;
    out.y = y;
    out.leftHeld = (gLayer.buttons & (1u << MouseLeft)) != 0;
    out.rightHeld = (gLayer.buttons & (1u << MouseRight)) != 0;
    SDL_Keymod mod = SDL_GetModState();
    out.ctrl = (mod & KMOD_CTRL) != 0;
    out.shift = (mod & KMOD_SHIFT) != 0;
}

// False drops the key: VirtualKeyFromSdl returns 0 for one it cannot map, and codes above 255 are
// refused too. The NumLock state is taken from the event itself, since it decides what a keypad
// key means.
bool TranslateKey(const SDL_KeyboardEvent& key, PlatformEvent& out) {
    int code = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode, (key.keysym.mod & KMOD_NUM) != 0);
    if (code <= 0 || code > 255) return false;
    out.type = key.type == SDL_KEYDOWN ? PlatformEventType::KeyDown : PlatformEventType::KeyUp;
    out.virtualKey = code;
    out.repeat = key.repeat != 0;
    // SDLK_MODE is the keycode SDL gives an AltGr key. Its virtual key is the same as for a plain
    // Alt, so this flag is what tells them apart.
    out.altGr = key.keysym.sym == SDLK_MODE;
    return true;
}

bool TranslateWindowEvent(const SDL_WindowEvent& w, PlatformEvent& out) {
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: out.type = PlatformEventType::Close; return true;
        case SDL_WINDOWEVENT_LEAVE: out.type = PlatformEventType::MouseLeave; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = PlatformEventType::FocusGained;
            // Focus can arrive while the window is still minimized, so the receiver is told which
            // case it is.
            out.minimized = gLayer.window && (SDL_GetWindowFlags(gLayer.window) & SDL_WINDOW_MINIMIZED) != 0;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.type = PlatformEventType::FocusLost; return true;
        case SDL_WINDOWEVENT_MINIMIZED: out.type = PlatformEventType::Minimized; return true;
        case SDL_WINDOWEVENT_RESTORED:
            out.type = PlatformEventType::Restored;
            out.focused = gLayer.window && (SDL_GetWindowFlags(gLayer.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
            return true;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = PlatformEventType::Moved;
            // SDL reports either a position or a size, but a Moved event carries both. The pair
            // that is not in the event is asked for here, and the event's own pair then replaces
            // the queried one below. A move to (100, 50) thus keeps the queried width and height.
            if (gLayer.window) {
                SDL_GetWindowPosition(gLayer.window, &out.x, &out.y);
                SDL_GetWindowSize(gLayer.window, &out.width, &out.height);
            }
            if (w.event == SDL_WINDOWEVENT_MOVED) {
                out.x = w.data1;
                out.y = w.data2;
            } else {
                out.width = w.data1;
                out.height = w.data2;
            }
            return true;
    }
    return false;
}

// The result says whether the event is worth passing on. Clearing out first keeps fields of an
// earlier event from showing through.
bool Translate(const SDL_Event& e, PlatformEvent& out) {
    out = PlatformEvent{};
    switch (e.type) {
        case SDL_QUIT: out.type = PlatformEventType::Quit; return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return TranslateKey(e.key, out);
        case SDL_TEXTINPUT:
            out.type = PlatformEventType::Text;
            CopyText(out.text, e.text.text);
            return true;
        case SDL_TEXTEDITING:
            out.type = PlatformEventType::TextEditing;
            CopyText(out.text, e.edit.text);
            out.cursor = e.edit.start;
            return true;
        case SDL_TEXTEDITING_EXT:
            // A composition too long for the plain event; its text is ours to free.
            out.type = PlatformEventType::TextEditing;
            CopyText(out.text, e.editExt.text ? e.editExt.text : "");
            out.cursor = e.editExt.start;
            SDL_free(e.editExt.text);
            return true;
        case SDL_KEYMAPCHANGED: out.type = PlatformEventType::KeymapChanged; return true;
        case SDL_MOUSEMOTION:
            // The mask is rebuilt from SDL's state on each motion, so a press or release that was
            // not seen as an event is corrected by the next move.
            gLayer.buttons = 0;
            if (e.motion.state & SDL_BUTTON_LMASK) gLayer.buttons |= 1u << MouseLeft;
            if (e.motion.state & SDL_BUTTON_RMASK) gLayer.buttons |= 1u << MouseRight;
            if (e.motion.state & SDL_BUTTON_MMASK) gLayer.buttons |= 1u << MouseMiddle;
            out.type = PlatformEventType::MouseMove;
            FillMouseState(out, e.motion.x, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = ButtonFromSdl(e.button.button);
            if (button == 0) return false;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (down) {
                // Changed before FillMouseState, so a left press reports leftHeld as true and its
                // release reports it as false.
                gLayer.buttons |= 1u << button;
            } else {
                gLayer.buttons &= ~(1u << button);
            }
            out.type = down ? PlatformEventType::MouseButtonDown : PlatformEventType::MouseButtonUp;
            out.button = button;
            FillMouseState(out, e.button.x, e.button.y);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // A flipped wheel (natural scrolling) reports the opposite sign; y = 1 becomes -1, so
            // the direction means the same with either setting.
            int turn = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            out.type = PlatformEventType::MouseWheel;
            out.wheel = turn;
            int x = 0, y = 0;
            // The pointer position is asked for here, because the wheel fields used above carry
            // only the turn.
            SDL_GetMouseState(&x, &y);
            FillMouseState(out, x, y);
            return true;
        }
        case SDL_WINDOWEVENT: return TranslateWindowEvent(e.window, out);
    }
    return false;
}

}  // namespace

// The hints are set before the subsystem starts, since SDL reads some of them only then.
bool OpenVideo() {
    // SDL would otherwise turn SIGINT and SIGTERM into quit events; the terminal console counts
    // these signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the last window then gives just the Close event, without a Quit behind it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The click that brings the window to the front is also delivered as a mouse press.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // An input method's composition arrives whole (the plain event holds 31 bytes), typed text in pieces.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // SDL counts subsystem starts, so starting it again would need a second quit to close it.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// With a window already there this succeeds and ignores all its arguments, the caption included.
bool CreatePlatformWindow(const char* caption, int x, int y, int width, int height) {
    if (gLayer.window) return true;
    if (!OpenVideo()) return false;
    // A window must have some size; the shown size comes with ShowWindowed or ShowFullScreen.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // The depth and stencil of the drawing's usual back buffer, so that it can draw on the window itself.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // SDL chooses the window's pixel format when it creates it, so these attributes must be set
    // beforehand.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    gCaption = caption ? caption : "";
    gLayer.window = SDL_CreateWindow(CaptionUtf8().c_str(), x, y, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    // Buttons held over an earlier window do not carry over to this one.
    gLayer.buttons = 0;
    return gLayer.window != nullptr;
}

void SetWindowCaption(const char* latin1) {
    gCaption = latin1 ? latin1 : "";
    if (gLayer.window) SDL_SetWindowTitle(gLayer.window, CaptionUtf8().c_str());
}

// The pointer holds until the caption is next set, by SetWindowCaption or by creating a window.
const char* WindowCaption() { return gCaption.c_str(); }

// Video stays open and gCaption is kept, so a new window can be made with the same caption: the
// other tracked state starts afresh.
void DestroyPlatformWindow() {
    if (gLayer.window) SDL_DestroyWindow(gLayer.window);
    gLayer = WindowLayer{};
}

bool HasPlatformWindow() { return gLayer.window != nullptr; }

void* NativeWindow() { return gLayer.window; }

// A variable that is set but empty counts as not set.
bool DisplayNamed() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// A driver named outright, such as offscreen, can start without any display, so it is worth
// trying.
bool VideoDriverNamedOrDisplay() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    return (driver && *driver) || DisplayNamed();
}

// Asks about the first display. Both sizes stay 0 when it cannot be asked, and video is closed
// again only if this call opened it.
void GetDesktopSize(int& width, int& height) {
    width = height = 0;
    const bool wasOpen = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    // Probing for a display that is not there only prints the drivers' complaints.
    if (!wasOpen && !VideoDriverNamedOrDisplay()) return;
    if (!wasOpen && !OpenVideo()) return;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        width = mode.w;
        height = mode.h;
    }
    // A run without graphics keeps no display connection open.
    if (!wasOpen) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Full screen is left first, so that the border, size and position apply to an ordinary window. A
// width or height of 0 or less keeps the current size.
void ShowWindowed(int x, int y, int width, int height) {
    if (!gLayer.window) return;
    SDL_SetWindowFullscreen(gLayer.window, 0);
    SDL_SetWindowBordered(gLayer.window, SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(gLayer.window, SDL_FALSE);
    if (width > 0 && height > 0) SDL_SetWindowSize(gLayer.window, width, height);
    SDL_SetWindowPosition(gLayer.window, x, y);
    SDL_ShowWindow(gLayer.window);
}

// Takes the display into the given mode; SDL treats a refresh of 0 as unspecified. The window is
// shown even when the switch fails, and the result tells the caller about the failure.
bool ShowFullScreen(int width, int height, int refresh) {
    if (!gLayer.window) return false;
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = refresh;
    mode.format = SDL_PIXELFORMAT_RGB888;
    SDL_SetWindowAlwaysOnTop(gLayer.window, SDL_FALSE);
    // Without a window manager nothing places a full-screen window: it is put over its display here.
    SDL_Rect bounds{};
    // SDL_GetWindowDisplayIndex gives a negative number on failure, which becomes display 0.
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(gLayer.window)), &bounds) == 0)
        SDL_SetWindowPosition(gLayer.window, bounds.x, bounds.y);
    SDL_SetWindowSize(gLayer.window, width, height);
    // The mode is set first because the switch to full screen uses it; if SDL refuses the mode,
    // the switch is not tried.
    bool ok = SDL_SetWindowDisplayMode(gLayer.window, &mode) == 0 &&
              SDL_SetWindowFullscreen(gLayer.window, SDL_WINDOW_FULLSCREEN) == 0;
    SDL_ShowWindow(gLayer.window);
    return ok;
}

// Without a window the outputs are left as they were.
bool GetClientRect(int& x, int& y, int& width, int& height) {
    if (!gLayer.window) return false;
    SDL_GetWindowPosition(gLayer.window, &x, &y);
    SDL_GetWindowSize(gLayer.window, &width, &height);
    return true;
}

void RaiseMainWindow() {
    if (gLayer.window) SDL_RaiseWindow(gLayer.window);
}

// While captured, mouse events keep coming when the pointer is outside the window, as a drag
// needs.
void SetMouseCapture(bool on) {
    if (gLayer.window) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void SetPointerConfined(bool on) {
    if (gLayer.window) SDL_SetWindowGrab(gLayer.window, on ? SDL_TRUE : SDL_FALSE);
}

// SDL reports a warp as mouse motion, so a MouseMove event can follow from it.
void WarpPointer(int x, int y) {
    if (gLayer.window) SDL_WarpMouseInWindow(gLayer.window, x, y);
}

void ShowPointer(bool show) {
    if (gLayer.window) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// SDL's state is checked first, so repeated calls with the same value do not restart or stop the
// input method.
void SetTextInputEnabled(bool on) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    bool active = SDL_IsTextInputActive() == SDL_TRUE;
    if (on && !active) SDL_StartTextInput();
    if (!on && active) SDL_StopTextInput();
}

void SetScreenSaverAllowed(bool allowed) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (allowed) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
}

// Events that Translate rejects are skipped within the call, so false means that the queue is
// empty or video is closed, not that one event was uninteresting. Callers can loop until it
// returns false.
bool PollPlatformEvent(PlatformEvent& out) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (Translate(e, out)) return true;
    }
    return false;
}

}  // namespace platform
