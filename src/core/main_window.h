// The main window and the routing of its messages into the program's input model: modifier flags, the
// key-state table, key codes and characters for the focus screen, the mouse event record, requests for the
// main loop, and the exit request.
// Key codes below 256 are Windows virtual-key codes; 256 and up are the program's own codes (below). Mouse
// positions are client pixels; screen units run from -1 to 1 across the display.
// What lies beyond the core (screens, the interface, commands, sound, the network) is reached through
// gWindowServices; a hook that is not set does nothing and answers 0, false or none.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window/platform_window.h"

struct Screen;  // interface/screen.h

constexpr int KeyStateCount = 262;  // virtual keys 0..255 and the arrow and page keys 256..261

// The program's key codes beyond the virtual keys.
enum ProgramKey : int {
    KeyArrowUp = 256, KeyArrowDown = 257, KeyArrowRight = 258, KeyArrowLeft = 259,
    KeyPageUp = 260, KeyPageDown = 261, KeyDelete = 262, KeyCopy = 263, KeyHome = 264, KeyEnd = 265,
    KeyPaste = 266, KeyF1 = 267, KeyF2 = 268, KeyF3 = 269, KeyInsert = 270,
};

// Key-state entries of the mouse (the keyboard never yields 1..5).
enum MouseKey : int { KeyMouseLeft = 1, KeyMouseRight = 2, KeyMouseMiddle = 3, KeyWheelUp = 4, KeyWheelDown = 5 };

// What became of a key-state entry within the frame being pumped. A press let go before any frame saw it stays down
// until the next frame begins, so that a tap shorter than a frame still acts once.
enum KeyFrameMark : uint8_t { KeyUnmarked = 0, KeyPressedInFrame = 1, KeyReleaseDue = 2, KeyReleasedInFrame = 3 };

struct KeyStateTable {
    int releasedButton = 0;           // 1 left, 2 right; cleared at the start of each mouse message
    uint8_t down[KeyStateCount] = {}; // 1 while held
    uint8_t frameMark[KeyStateCount] = {};  // KeyFrameMark, cleared when a frame begins
};

// What the focus screen's mouse callback receives.
struct MouseEvent {
    int dx = 0;         // pixels since the last position
    int dy = 0;
    int leftHeld = 0;
    int rightHeld = 0;
    int clickKind = 0;  // 0 none, 1 left down, 2 right down; +4 with ctrl, +8 with shift
    int wheel = 0;      // 0 none, 1 up, 2 down
};

enum ExitStateValue : int { ExitNone = 0, ExitRequested = 1, ExitAfterDisconnect = 2 };
enum ResultsDisplay : int { ResultsNo = 0, ResultsAuto = 1, ResultsYes = 2 };

constexpr int AltDigitLimit = 3;

// The window and its input state, from CreateMainWindow to the end of the process.
struct MainWindow {
    bool exists = false;       // CreateMainWindow succeeded
    bool console = false;      // the host console (the terminal) stands for the window
    int shiftHeld = 0, ctrlHeld = 0, altHeld = 0;
    KeyStateTable keys;
    int arrowUp = 0, arrowDown = 0, arrowLeft = 0, arrowRight = 0;  // held while no text entry is open
    char altDigits[AltDigitLimit] = {};
    int altDigitCount = 0;
    int functionKeyInsert = 0;  // message number + 1, for the open text entry line; 0 none
    MouseEvent mouse;
    int lastX = 0, lastY = 0;   // client pixels
    float screenX = 0.0f, screenY = 0.0f;
    int pointerInClient = 0;
    bool movePending = false;
    platform::PlatformEvent pendingMove;
    // A press that must wait for the next frame (see PumpWindowMessages), taken first by the next pump.
    bool eventCarried = false;
    platform::PlatformEvent carriedEvent;
    Screen* focusScreen = nullptr;  // the screen record receiving keys, characters and mouse events
    int exitState = ExitNone;
    int exitArgument = 0;
    int inactive = 0;
    bool imeResetAsked = false;
    int keyboardCodePage = 1252;  // code page typed characters are delivered in
    int exitSignals = 0;          // SIGINT/SIGTERM seen
};
extern MainWindow gMainWindow;
void ResetMainWindow();

// Services of other subsystems that the routing calls.
struct WindowServices {
    // The focus screen (interface framework).
    std::function<void(int code)> screenKey;              // key callback: key codes, raw keys, characters
    std::function<void(const MouseEvent&)> screenMouse;   // mouse callback
    std::function<int()> screenOptions;                   // first option byte; nonzero: raw keys, no text
    std::function<bool(int code)> dragSwallowsKey;        // a control drag ends with this key
    std::function<bool()> textEntryOpen;
    std::function<bool()> clickTaken;                     // a control took a click in this frame
    std::function<void(const char* name)> loadScreenBackground;
    std::function<bool(int x, int y, float& sx, float& sy)> toScreenUnits;  // false: the window's proportions
    std::function<void(const char* utf8, int cursor)> updateComposition;
    std::function<void()> resetIme;
    std::function<bool()> overlayOn;                      // the game session's overlay
    std::function<int()> infoPanel;                       // 0 none, 1..4
    std::function<void(int panel)> setInfoPanel;
    std::function<void()> clearInfoPanelHighlight;
    std::function<int()> resultsDisplay;                  // ResultsDisplay
    std::function<void(int value)> setResultsDisplay;
    std::function<void(bool nextLanguage)> reloadTranslation;
    std::function<void(const char* text, uint32_t rgb)> showHudNotice;
    std::function<void()> clearMessageList;
    // The host console without graphics.
    std::function<void(int code)> consoleKey;
    // Commands and function-key messages.
    std::function<const char*(int number)> functionKeyMessage;  // 0..31
    std::function<bool(const char* line)> messageAllowed;       // the chat rate rule for a line ("": a chat line)
    std::function<void(const char* text)> executeLocalUserCommand;
    // Session, sound, network, external programs.
    std::function<bool()> worldLoading;
    std::function<int()> gameState;                       // 3 while a single-player replay plays
    std::function<bool()> multiplayer;
    std::function<bool()> liveHost;
    std::function<void()> disconnectGuests;               // and mark the host as closing
    std::function<void()> closeDiDiv;
    std::function<void()> shutDownSound;
    std::function<bool()> entryBackgroundShown;
    std::function<void()> dropBackground;
    std::function<void(int number)> playInterfaceSound;
    std::function<void()> requestScreenshot;
    std::function<void()> requestOtherTransport;
    std::function<void()> releaseInputDevices;
    // Main loop and display.
    std::function<void(int modeIndex)> requestFullScreen;
    std::function<void()> requestWindow;
    std::function<void()> requestResize;
    std::function<int()> fullScreenModeIndex;
    std::function<int(int slot)> presetModeIndex;         // slot 1..4; -1 when the adapter has no such mode
    std::function<void(int& width, int& height)> displaySize;
    std::function<void(int width, int height)> setDisplaySize;
    std::function<void()> requestDisplayReset;
    std::function<void()> scheduleRenderTargetRebuild;
};
extern WindowServices gWindowServices;
void ResetWindowServices();

// Creates the window, or with console set takes the terminal as the host console; installs the exit signal
// handlers and starts listening for open requests of other instances. False when the window cannot be made.
constexpr const char* ProgramCaption = "Korvane";  // the main window's caption while no host names it
bool CreateMainWindow(bool console);
// Shows the window windowed at "Window " or covering the display; the screen saver may run only windowed.
void ApplyWindowStyle();
// Takes every waiting message and routes it, then the open requests and the pending mouse move. False when
// the system asked the program to quit, or a second exit signal arrived. A key pressed again after it was let go
// within this frame, or a button pressed after a control has taken a click in this frame, waits for the next frame
// with everything behind it: each press of a key is seen by a frame of its own, and the controls take one click a
// frame (the screens' own mouse handling, such as a double click, gets every click as it comes).
bool PumpWindowMessages();
// The window procedure for one event.
void DispatchPlatformEvent(const platform::PlatformEvent& event);
void DeliverMouseMove();
// Once per frame, before the pump: clears the wheel marks and lets go the keys and buttons tapped within the last
// frame, which that frame has now seen held; a tapped key pressed again waits until a frame has seen it up.
void ClearFrameMarks();

void RequestExitHandler(int argument);
void SetFocusObject(Screen* screen, const char* name);
void CentreCursor();
void SimulateKeyPress(int ctrl, int shift, int alt, int key);
// The pointer confined to the window's client area, or free; UpdateCursorClip follows the "Screen Flags " bit of
// the current display (0x100 windowed, 0x200 full screen).
void ClipCursorToWindow();
void FreeCursor();
void UpdateCursorClip();
void ToggleMouseClip();
void RequestFullScreenMode(int modeIndex);
void SelectInfoPanel(int panel);
void SetKeyboardCodePage(int codePage);  // ignored for a code page we cannot convert to

// The handlers behind the window procedure, for SimulateKeyPress and the tests.
void KeyDownHandler(int key);
void KeyUpHandler(int key);
void CharacterHandler(int code);
