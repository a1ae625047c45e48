// Message routing of the main window: SDL events pushed under the offscreen video driver go through the pump
// into the key-state table, the focus screen's callbacks and the hooks, recorded here.
#include "core/main_window.h"
#include "core/message_sink.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "interface/screen.h"
#include "platform/system/instance_socket.h"
#include "platform/window/platform_window.h"
#include "support/temp_dir.h"

namespace {

// The vectors are what the hooks write, and the plain values below them are what the hooks answer
// when the window asks. A test sets the second kind before it pumps and reads the first kind after
// it.
struct Recorder {
    std::vector<int> keys;        // key callback: codes, raw keys, characters
    std::vector<MouseEvent> mice;
    std::vector<std::string> commands;
    std::vector<std::string> notices;
    std::vector<std::string> messages;
    std::vector<std::string> calls;  // every other hook, by name
    std::vector<int> sounds;
    std::vector<int> fullScreenRequests;
    int screenOptions = 0;
    bool textEntry = false;
    bool controlsTakeClicks = false;  // as the interface's controls do: a release completes a click
    bool clickTaken = false;          // in this frame
    bool multiplayer = false;
    bool liveHost = false;
    bool worldLoading = false;
    int infoPanel = 0;
    int results = ResultsAuto;
    // Indexed by preset slot, where -1 is a slot without a mode. The filled slots hold values that
    // differ from each other and from the 7 of fullScreenModeIndex, so a recorded request tells
    // which key asked for it.
    int presetMode[5] = {-1, 11, 12, -1, 14};
    const char* fkeyTexts[32] = {};
};

// The sink lambda in InstallRecorder captures nothing, so it can reach the recorder of the running
// test only through this global.
Recorder* gLineRecorder = nullptr;  // where the message sink puts the lines while a test runs

class MainWindowRouting : public ::testing::Test {
protected:
    // The order matters. The hooks go in after ResetWindowServices and before CreateMainWindow, so
    // that events raised while the window is made already find them. What was recorded during the
    // setup is dropped by the Clear at the end.
    void SetUp() override {
        ResetConfig();
        ResetHostOptions();
        ResetMainWindow();
        ResetWindowServices();
        ResetHandOff();
        // Keeps the hand-off files of the test in its own temporary folder. TearDown takes the
        // override back before folder_ is destroyed.
        platform::SetHandOffFolderOverride(folder_.Path().c_str());
        gConfig.startWindowed = 1;
        // The rectangle is stored as left, top, right, bottom, so 10, 20, 650, 500 is an area of
        // 640 by 480.
        gConfig.window[0] = 10;
        gConfig.window[1] = 20;
        gConfig.window[2] = 650;
        gConfig.window[3] = 500;
        InstallRecorder();
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it has
        // to cope with a window that was not created.
        ASSERT_TRUE(CreateMainWindow(false));
        // Drains the events that creating the window left in the queue, before a focus screen is
        // there to receive them.
        Pump();
        SetFocusObject(&screen_, nullptr);
        // Gives the 32 messages texts that carry their own number, so an executed command shows
        // which index the key was turned into. The recorder keeps pointers into fkeyText_, which
        // lives as long as the fixture.
        for (int i = 0; i < 32; ++i) {
            std::snprintf(fkeyText_[i], sizeof fkeyText_[i], "/msg %d", i);
            r_.fkeyTexts[i] = fkeyText_[i];
        }
        Clear();
    }
    // The sink and the window services lead to r_, a member of this fixture, so both are taken out
    // here while it still exists. The platform window is destroyed only after the main window
    // state has been reset.
    void TearDown() override {
        gMessageSink = nullptr;
        gLineRecorder = nullptr;
        ResetMainWindow();
        ResetWindowServices();
        ResetHandOff();
        platform::DestroyPlatformWindow();
        platform::SetHandOffFolderOverride(nullptr);
        // SDL keeps the modifier state for the whole process. Without this, a test that sets it
        // and stops at a failed assertion would hand Ctrl and Shift on to the next test.
        SDL_SetModState(KMOD_NONE);
    }

    // Empties the recordings only. The switches and values, such as multiplayer, infoPanel and
    // results, keep what the test or the window gave them.
    void Clear() {
        r_.keys.clear();
        r_.mice.clear();
        r_.commands.clear();
        r_.notices.clear();
        r_.messages.clear();
        r_.calls.clear();
        r_.sounds.clear();
        r_.fullScreenRequests.clear();
    }

    // Connects the window's hooks to r_. The lambdas hold a reference to it, so they may be called
    // only while the fixture lives.
    void InstallRecorder() {
        WindowServices& h = gWindowServices;
        Recorder& r = r_;
        h.screenKey = [&r](int code) { r.keys.push_back(code); };
        // Stands in for a control. A release seen while controlsTakeClicks is set marks the
        // frame's click as taken, which the window learns through clickTaken. The released button
        // has to be read during the callback, because the next mouse message clears it.
        h.screenMouse = [&r](const MouseEvent& m) {
            r.mice.push_back(m);
            if (r.controlsTakeClicks && gMainWindow.keys.releasedButton) r.clickTaken = true;
        };
        h.clickTaken = [&r] { return r.clickTaken; };
        h.screenOptions = [&r] { return r.screenOptions; };
        h.textEntryOpen = [&r] { return r.textEntry; };
        h.multiplayer = [&r] { return r.multiplayer; };
        h.liveHost = [&r] { return r.liveHost; };
        h.worldLoading = [&r] { return r.worldLoading; };
        h.functionKeyMessage = [&r](int n) { return r.fkeyTexts[n]; };
        h.executeLocalUserCommand = [&r](const char* text) { r.commands.push_back(text); };
        h.showHudNotice = [&r](const char* text, uint32_t) { r.notices.push_back(text); };
        gLineRecorder = &r;
        gMessageSink = [](MessageKind, const char* text) { gLineRecorder->messages.push_back(text); };
        h.playInterfaceSound = [&r](int n) { r.sounds.push_back(n); };
        h.infoPanel = [&r] { return r.infoPanel; };
        h.setInfoPanel = [&r](int p) { r.infoPanel = p; };
        h.resultsDisplay = [&r] { return r.results; };
        h.setResultsDisplay = [&r](int v) { r.results = v; };
        h.presetModeIndex = [&r](int slot) { return r.presetMode[slot]; };
        h.fullScreenModeIndex = [] { return 7; };
        h.requestFullScreen = [&r](int index) { r.fullScreenRequests.push_back(index); };
        // The display is smaller than some positions used in the tests: x = 900 lies outside its
        // 640 columns, which the mouse test relies on.
        h.displaySize = [](int& w, int& hgt) {
            w = 640;
            hgt = 480;
        };
        // Builds one hook per name, all writing to the same list, so a test can check the order of
        // the calls as well as their presence. The name is captured by value because the parameter
        // is gone by the time the hook runs.
        auto call = [&r](const char* name) { return [&r, name] { r.calls.push_back(name); }; };
        h.disconnectGuests = call("disconnectGuests");
        h.closeDiDiv = call("closeDiDiv");
        h.shutDownSound = call("shutDownSound");
        h.dropBackground = call("dropBackground");
        h.releaseInputDevices = call("releaseInputDevices");
        h.requestDisplayReset = call("requestDisplayReset");
        h.scheduleRenderTargetRebuild = call("scheduleRenderTargetRebuild");
        h.requestResize = call("requestResize");
        h.requestWindow = call("requestWindow");
        h.requestScreenshot = call("requestScreenshot");
        h.clearMessageList = call("clearMessageList");
        h.resetIme = call("resetIme");
    }

    // Looked up for each event, since every test creates a window of its own and its id may
    // differ.
    static uint32_t WindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(platform::NativeWindow())); }

    // Pushing an event only queues it and does not change the keyboard or modifier state SDL
    // keeps. The modifiers in the event are therefore just what the caller passes, 0 by default,
    // even after PressModifiers.
    static void Key(uint32_t type, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = WindowId();
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = keycode;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void Down(SDL_Scancode s, SDL_Keycode k, uint16_t mod = 0) { Key(SDL_KEYDOWN, s, k, mod); }
    static void Up(SDL_Scancode s, SDL_Keycode k, uint16_t mod = 0) { Key(SDL_KEYUP, s, k, mod); }
    // The event is zeroed and at most one byte less than the buffer is copied, so the text stays
    // terminated.
    static void Text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = WindowId();
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    // What d1 and d2 mean depends on the event: the position for MOVED, the width and height for
    // SIZE_CHANGED.
    static void Window(uint8_t event, int d1 = 0, int d2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = WindowId();
        e.window.event = event;
        e.window.data1 = d1;
        e.window.data2 = d2;
        SDL_PushEvent(&e);
    }
    // The relative movement of the event stays 0. The dx and dy that tests expect must therefore
    // come from the difference between positions.
    static void Motion(int x, int y, uint32_t state = 0) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = WindowId();
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = state;
        SDL_PushEvent(&e);
    }
    static void Button(bool down, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    // A positive y is a turn up and a negative one a turn down, as SDL counts them.
    static void Wheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        e.wheel.y = y;
        SDL_PushEvent(&e);
    }
    // One frame's part of the main loop: the frame marks cleared, then the pump.
    bool Pump() {
        // clickTaken describes a single frame, so it has to be false before the pump delivers
        // anything. Left set, it would make the window believe that a control had already used
        // this frame's click. The result is false once the main loop should end.
        r_.clickTaken = false;
        ClearFrameMarks();
        return PumpWindowMessages();
    }

    TempDir folder_;
    Screen screen_;
    char fkeyText_[32][16] = {};
    Recorder r_;
};

// Which modifiers are held while the key is pressed.
enum Mods { None = 0, Ctrl = 1, Shift = 2, Alt = 4 };

// One key press and everything it should cause. A press that delivers nothing has empty lists,
// which checks that it does not reach the screen or run a message by accident.
struct RouteCase {
    const char* what;
    int mods;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    bool multiplayer;
    int screenOptions;
    std::vector<int> delivered;          // key callback
    std::vector<std::string> commands;   // function-key messages executed
    int stateIndex;                      // a key-state entry that must be set, or -1
};

// Queues presses of the left-hand modifier keys ahead of the key under test, without their
// releases. They stay held until the test pushes an Up or a loss of focus, so a test that changes
// modifiers has to let go of the old ones first.
void PressModifiers(int mods) {
    if (mods & Ctrl) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
        e.key.keysym.sym = SDLK_LCTRL;
        SDL_PushEvent(&e);
    }
    if (mods & Shift) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
        e.key.keysym.sym = SDLK_LSHIFT;
        SDL_PushEvent(&e);
    }
    if (mods & Alt) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_LALT;
        e.key.keysym.sym = SDLK_LALT;
        SDL_PushEvent(&e);
    }
}

// Every row is pressed in a frame of its own. The message rows show how the 32 numbers are shared
// out: F1 to F8 alone start at 0, Ctrl+F1 to F12 start at 8 and Alt+F1 to F12 start at 20.
// Ctrl+F12 is thus 8 + 11 = 19 and Alt+F12 is 20 + 11 = 31.
TEST_F(MainWindowRouting, KeysReachTheFocusScreenAsKeyCodes) {
    // The arrow rows look at two different entries: "up" at the entry of its key code and "left"
    // at 0x25, the virtual key of the left arrow. An arrow marks both kinds.
    const RouteCase cases[] = {
        {"up", None, SDL_SCANCODE_UP, SDLK_UP, false, 0, {KeyArrowUp}, {}, KeyArrowUp},
        {"left", None, SDL_SCANCODE_LEFT, SDLK_LEFT, false, 0, {KeyArrowLeft}, {}, 0x25},
        {"page down", None, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, 0, {KeyPageDown}, {}, KeyPageDown},
        {"home", None, SDL_SCANCODE_HOME, SDLK_HOME, false, 0, {KeyHome}, {}, -1},
        {"end", None, SDL_SCANCODE_END, SDLK_END, false, 0, {KeyEnd}, {}, -1},
        {"insert", None, SDL_SCANCODE_INSERT, SDLK_INSERT, false, 0, {KeyInsert}, {}, -1},
        {"ctrl+insert copies", Ctrl, SDL_SCANCODE_INSERT, SDLK_INSERT, false, 0, {KeyCopy}, {}, -1},
        {"shift+insert pastes", Shift, SDL_SCANCODE_INSERT, SDLK_INSERT, false, 0, {KeyPaste}, {}, -1},
        {"delete marks its own virtual key", None, SDL_SCANCODE_DELETE, SDLK_DELETE, false, 0, {KeyDelete}, {}, 46},
        {"ctrl+V pastes", Ctrl, SDL_SCANCODE_V, SDLK_v, false, 0, {KeyPaste}, {}, 'V'},
        {"ctrl+5 is a raw key", Ctrl, SDL_SCANCODE_5, SDLK_5, false, 0, {'5'}, {}, '5'},
        {"ctrl+keypad 5 is a raw key", Ctrl, SDL_SCANCODE_KP_5, SDLK_KP_5, false, 0, {0x65}, {}, -1},
        {"ctrl+X delivers nothing", Ctrl, SDL_SCANCODE_X, SDLK_x, false, 0, {}, {}, 'X'},
        {"a letter is raw only when asked", None, SDL_SCANCODE_W, SDLK_w, false, 1, {'W'}, {}, 'W'},
        {"a letter otherwise is text", None, SDL_SCANCODE_W, SDLK_w, false, 0, {}, {}, 'W'},
        {"F1 sends message 0", None, SDL_SCANCODE_F1, SDLK_F1, false, 0, {}, {"/msg 0"}, -1},
        {"F8 sends message 7", None, SDL_SCANCODE_F8, SDLK_F8, false, 0, {}, {"/msg 7"}, -1},
        {"ctrl+F1 sends message 8", Ctrl, SDL_SCANCODE_F1, SDLK_F1, false, 0, {}, {"/msg 8"}, -1},
        {"ctrl+F12 sends message 19", Ctrl, SDL_SCANCODE_F12, SDLK_F12, false, 0, {}, {"/msg 19"}, -1},
        {"alt+F1 sends message 20", Alt, SDL_SCANCODE_F1, SDLK_F1, false, 0, {}, {"/msg 20"}, -1},
        {"alt+F12 sends message 31", Alt, SDL_SCANCODE_F12, SDLK_F12, false, 0, {}, {"/msg 31"}, -1},
        {"F2 in multiplayer is a key", None, SDL_SCANCODE_F2, SDLK_F2, true, 0, {KeyF2}, {}, -1},
        {"F4 in multiplayer is a message", None, SDL_SCANCODE_F4, SDLK_F4, true, 0, {}, {"/msg 3"}, -1},
        {"alt+letter does nothing more", Alt, SDL_SCANCODE_W, SDLK_w, false, 1, {}, {}, -1},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the pump, because the hooks are asked while the events are being routed and
        // not when they are pushed.
        r_.multiplayer = c.multiplayer;
        r_.screenOptions = c.screenOptions;
        PressModifiers(c.mods);
        // Only the keypad digit needs NumLock in its event. Without it the key would count as a
        // navigation key and not as a 5.
        Down(c.scancode, c.keycode, c.scancode == SDL_SCANCODE_KP_5 ? KMOD_NUM : 0);
        ASSERT_TRUE(Pump());
        EXPECT_EQ(r_.keys, c.delivered);
        EXPECT_EQ(r_.commands, c.commands);
        if (c.stateIndex >= 0) {
            EXPECT_EQ(gMainWindow.keys.down[c.stateIndex], 1);
        }
        // Entry 0 belongs to none of these keys. Checking it in every row also covers the rows
        // whose stateIndex is -1.
        EXPECT_EQ(gMainWindow.keys.down[0], 0);
        // Focus loss releases everything, so the next case starts clean.
        Window(SDL_WINDOWEVENT_FOCUS_LOST);
        ASSERT_TRUE(Pump());
        Clear();
    }
}

// The presses and the releases are pumped in separate frames, so the releases take effect at once.
// An arrow has three things to let go of: its flag, the entry of its key code and the entry of its
// virtual key 0x26.
TEST_F(MainWindowRouting, ReleasingKeysClearsTheirEntriesAndArrowFlags) {
    Down(SDL_SCANCODE_UP, SDLK_UP);
    Down(SDL_SCANCODE_DELETE, SDLK_DELETE);
    Down(SDL_SCANCODE_W, SDLK_w);
    Pump();
    EXPECT_EQ(gMainWindow.arrowUp, 1);
    EXPECT_EQ(gMainWindow.keys.down[KeyArrowUp], 1);
    EXPECT_EQ(gMainWindow.keys.down[46], 1);
    Up(SDL_SCANCODE_UP, SDLK_UP);
    Up(SDL_SCANCODE_DELETE, SDLK_DELETE);
    Up(SDL_SCANCODE_W, SDLK_w);
    Pump();
    EXPECT_EQ(gMainWindow.arrowUp, 0);
    EXPECT_EQ(gMainWindow.keys.down[KeyArrowUp], 0);
    EXPECT_EQ(gMainWindow.keys.down[0x26], 0);
    EXPECT_EQ(gMainWindow.keys.down[46], 0);
    EXPECT_EQ(gMainWindow.keys.down['W'], 0);

    // Inside the text entry arrows move the cursor but hold nothing.
    r_.textEntry = true;
    Down(SDL_SCANCODE_UP, SDLK_UP);
    Pump();
    // Only the entry of the key code is marked here. The flag and the virtual key entry, which an
    // arrow also sets outside the text entry, stay 0.
    EXPECT_EQ(gMainWindow.arrowUp, 0);
    EXPECT_EQ(gMainWindow.keys.down[KeyArrowUp], 1);
    EXPECT_EQ(gMainWindow.keys.down[0x26], 0);
}

// A press and its release between two frames: the frame after them sees the entry held, the next one sees it up.
TEST_F(MainWindowRouting, ATapShorterThanAFrameIsHeldForOneFrame) {
    // The tap is a function because it must push its events when its turn comes. Pushed while the
    // table is built, all the taps would land in the first frame.
    struct TapCase {
        const char* what;
        std::function<void()> tap;
        int entry;
        int* flag;  // an arrow's held flag, or none
    };
    const std::vector<TapCase> cases = {
        {"letter", [] { Down(SDL_SCANCODE_S, SDLK_s); Up(SDL_SCANCODE_S, SDLK_s); }, 'S', nullptr},
        {"space", [] { Down(SDL_SCANCODE_SPACE, SDLK_SPACE); Up(SDL_SCANCODE_SPACE, SDLK_SPACE); }, 0x20, nullptr},
        {"arrow", [] { Down(SDL_SCANCODE_UP, SDLK_UP); Up(SDL_SCANCODE_UP, SDLK_UP); }, KeyArrowUp,
         &gMainWindow.arrowUp},
        {"page key", [] { Down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP); Up(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP); }, KeyPageUp,
         nullptr},
        {"left button", [] { Button(true, SDL_BUTTON_LEFT, 50, 60); Button(false, SDL_BUTTON_LEFT, 50, 60); },
         KeyMouseLeft, nullptr},
        {"right button", [] { Button(true, SDL_BUTTON_RIGHT, 50, 60); Button(false, SDL_BUTTON_RIGHT, 50, 60); },
         KeyMouseRight, nullptr},
        {"middle button", [] { Button(true, SDL_BUTTON_MIDDLE, 50, 60); Button(false, SDL_BUTTON_MIDDLE, 50, 60); },
         KeyMouseMiddle, nullptr},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Queues the press and the release together, so a single pump meets both.
        c.tap();
        Pump();
        EXPECT_EQ(gMainWindow.keys.down[c.entry], 1) << "the frame after the tap sees it held";
        if (c.flag) {
            EXPECT_EQ(*c.flag, 1);
        }
        // Nothing has been pushed since the tap, so the key goes up through the release that was
        // held back and not through a new event.
        Pump();
        EXPECT_EQ(gMainWindow.keys.down[c.entry], 0) << "the next frame sees it let go";
        if (c.flag) {
            EXPECT_EQ(*c.flag, 0);
        }
    }
    // A held key let go in a later frame is let go at once, as before.
    Down(SDL_SCANCODE_S, SDLK_s);
    Pump();
    Up(SDL_SCANCODE_S, SDLK_s);
    Pump();
    EXPECT_EQ(gMainWindow.keys.down['S'], 0);
}

// Two taps of one key within a frame are two presses: the second waits until a frame has seen the key up, and
// what was typed after it keeps its place behind it.
TEST_F(MainWindowRouting, TwoTapsWithinAFrameArePressesOfTheirOwn) {
    r_.screenOptions = 1;  // raw keys reach the screen, so the order can be seen
    for (int i = 0; i < 2; ++i) {
        Down(SDL_SCANCODE_S, SDLK_s);
        Up(SDL_SCANCODE_S, SDLK_s);
    }
    // X is pressed last and not released. It has to wait with the second S although its own key
    // was free, or the screen would get the letters in the wrong order.
    Down(SDL_SCANCODE_X, SDLK_x);
    std::vector<int> seen;
    std::vector<std::vector<int>> delivered;
    for (int frame = 0; frame < 5; ++frame) {
        Pump();
        seen.push_back(gMainWindow.keys.down['S']);
        delivered.push_back(r_.keys);
        r_.keys.clear();
    }
    // Frame 0 takes the first press and holds its release back. Frame 1 shows the key up and
    // delivers nothing. Frame 2 takes the second press and then X, and frame 3 lets S go again.
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0, 0}));
    EXPECT_EQ(delivered, (std::vector<std::vector<int>>{{'S'}, {}, {'S', 'X'}, {}, {}}));
    EXPECT_EQ(gMainWindow.keys.down['X'], 1);
}

// Clicks quicker than the frames on controls, which take one click a frame: each reaches the screen in a frame of
// its own, none is lost. Without a control taking them they all arrive at once (a double click stays one).
TEST_F(MainWindowRouting, EveryClickOfAQuickSeriesArrives) {
    for (int i = 0; i < 2; ++i) {
        Button(true, SDL_BUTTON_LEFT, 70, 80);
        Button(false, SDL_BUTTON_LEFT, 70, 80);
    }
    // With controlsTakeClicks off, clickTaken stays false and one pump delivers press, release,
    // press, release.
    Pump();
    int presses = 0;
    for (const MouseEvent& m : r_.mice) presses += m.clickKind == 1;
    EXPECT_EQ(presses, 2);
    r_.mice.clear();

    // From here on the release of a click sets clickTaken, which makes the pump leave the
    // remaining clicks in line for the next frame.
    r_.controlsTakeClicks = true;
    for (int i = 0; i < 3; ++i) {
        Button(true, SDL_BUTTON_LEFT, 70, 80);
        Button(false, SDL_BUTTON_LEFT, 70, 80);
    }
    presses = 0;
    int frames = 0;
    // Three clicks should need exactly three frames. The limit of 10 ends the loop if a click is
    // lost, so the test fails instead of hanging.
    for (; frames < 10 && presses < 3; ++frames) {
        Pump();
        int inFrame = 0;
        for (const MouseEvent& m : r_.mice) inFrame += m.clickKind == 1;
        EXPECT_EQ(inFrame, 1) << "frame " << frames;
        presses += inFrame;
        r_.mice.clear();
    }
    EXPECT_EQ(presses, 3);
    EXPECT_EQ(frames, 3);
}

// With the text entry open the message is not executed, and its number is left for the entry to
// insert. Ctrl+F3 is message 8 + 2 = 10, stored as 11. Because of the added one, message 0 would
// be stored as 1 and not as 0.
TEST_F(MainWindowRouting, FunctionKeyInTextEntrySetsTheInsertIndex) {
    r_.textEntry = true;
    PressModifiers(Ctrl);
    Down(SDL_SCANCODE_F3, SDLK_F3);
    Pump();
    EXPECT_TRUE(r_.commands.empty());
    EXPECT_EQ(gMainWindow.functionKeyInsert, 11);  // message 10, plus one
}

// The same key opens its panel and closes it again. The key is not released in between, yet each
// new key-down event counts as a press.
TEST_F(MainWindowRouting, InfoPanelKeys) {
    Down(SDL_SCANCODE_F9, SDLK_F9);
    Pump();
    EXPECT_EQ(r_.infoPanel, 1);
    Down(SDL_SCANCODE_F9, SDLK_F9);
    Pump();
    EXPECT_EQ(r_.infoPanel, 0);

    // Name tags in the connection list move over the cars and the panel stays.
    Down(SDL_SCANCODE_F10, SDLK_F10);
    Pump();
    // With the names set to 1, the second F10 changes showNames to 2 instead of closing panel 2.
    gConfig.showNames = 1;
    Down(SDL_SCANCODE_F10, SDLK_F10);
    Pump();
    EXPECT_EQ(r_.infoPanel, 2);
    EXPECT_EQ(gConfig.showNames, 2);

    // The game session's overlay blocks the panels.
    gWindowServices.overlayOn = [] { return true; };
    Down(SDL_SCANCODE_F11, SDLK_F11);
    Pump();
    EXPECT_EQ(r_.infoPanel, 2);
    EXPECT_TRUE(r_.commands.empty());
}

// Digits typed while Alt is held are collected as a decimal number. 6 and 5 make 65, which arrives
// as 'A' only when Alt goes up.
TEST_F(MainWindowRouting, AltNumberEntryDeliversACharacterOnRelease) {
    PressModifiers(Alt);
    Down(SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NUM);
    Down(SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM);
    Text("65");  // a system that does send text with alt must not type the digits twice
    Pump();
    EXPECT_TRUE(r_.keys.empty());
    Up(SDL_SCANCODE_LALT, SDLK_LALT);
    Pump();
    EXPECT_EQ(r_.keys, std::vector<int>{'A'});

    // A fourth digit beeps and is ignored.
    Clear();
    PressModifiers(Alt);
    // The digits 0, 6, 6 make 66, which is 'B'. The leading zero counts as one of the three
    // places, so the 1 is already the fourth digit.
    for (SDL_Scancode s : {SDL_SCANCODE_0, SDL_SCANCODE_6, SDL_SCANCODE_6, SDL_SCANCODE_1}) {
        // SDL orders the scancodes 1 to 9 and then 0, while the key codes start at 0, so 0 needs a
        // case of its own. For 6 the sum is SDLK_0 + 5 + 1.
        Down(s, SDLK_0 + (s == SDL_SCANCODE_0 ? 0 : s - SDL_SCANCODE_1 + 1));
    }
    Up(SDL_SCANCODE_LALT, SDLK_LALT);
    Pump();
    EXPECT_EQ(r_.sounds, std::vector<int>{3});
    EXPECT_EQ(r_.keys, std::vector<int>{'B'});
}

// SDL hands over UTF-8, and the screen gets the bytes of the chosen code page, one callback per
// byte. The Japanese character becomes the pair 0x93, 0xFA in code page 932. In 1252 it has no
// place, so nothing is delivered and a message names its code point in decimal, 0x65E5 = 26085.
TEST_F(MainWindowRouting, TypedTextArrivesInTheKeyboardCodePage) {
    struct TextCase {
        const char* utf8;
        int codePage;
        std::vector<int> delivered;
        std::vector<std::string> messages;
    };
    const TextCase cases[] = {
        {"a\xC3\xA9", 1252, {'a', 0xE9}, {}},
        {"\xE2\x82\xAC", 1252, {0x80}, {}},
        {"\xE6\x97\xA5", 932, {0x93, 0xFA}, {}},
        {"\xE6\x97\xA5", 1252, {}, {"Unknown key 26085"}},
        {"\xD0\x96", 1251, {0xC6}, {}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        SetKeyboardCodePage(c.codePage);
        Text(c.utf8);
        Pump();
        EXPECT_EQ(r_.keys, c.delivered);
        EXPECT_EQ(r_.messages, c.messages);
        Clear();
    }

    // Keys that type control characters, which text input leaves out.
    Down(SDL_SCANCODE_RETURN, SDLK_RETURN);
    Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    Pump();
    EXPECT_EQ(r_.keys, (std::vector<int>{13, 27}));

    // A screen taking raw keys gets no characters, and no screen gets none.
    Clear();
    r_.screenOptions = 1;
    Text("x");
    Pump();
    EXPECT_TRUE(r_.keys.empty());
    r_.screenOptions = 0;
    // The raw-key option is switched off first, so only the missing focus screen can be what stops
    // the character.
    SetFocusObject(nullptr, nullptr);
    Text("x");
    Pump();
    EXPECT_TRUE(r_.keys.empty());
}

TEST_F(MainWindowRouting, MouseMovesAreCoalescedAndClicksCarryModifiers) {
    // Gives the window a known last position. The differences below are counted from 100, 100.
    Motion(100, 100);
    Pump();
    ASSERT_EQ(r_.mice.size(), 1u);
    Clear();

    Motion(110, 105);
    Motion(120, 110);
    Motion(130, 115);
    Pump();
    ASSERT_EQ(r_.mice.size(), 1u);  // one delivery per frame, the last position
    // Counted over the three moves together: 130 - 100 = 30 across and 115 - 100 = 15 down.
    EXPECT_EQ(r_.mice[0].dx, 30);
    EXPECT_EQ(r_.mice[0].dy, 15);
    EXPECT_EQ(gMainWindow.pointerInClient, 1);
    EXPECT_EQ(gMainWindow.lastX, 130);
    Clear();

    // A button sees the latest position: the pending move goes first.
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_LSHIFT));
    Motion(140, 120);
    Button(true, SDL_BUTTON_LEFT, 140, 120);
    Pump();
    ASSERT_EQ(r_.mice.size(), 2u);
    EXPECT_EQ(r_.mice[0].clickKind, 0);
    EXPECT_EQ(r_.mice[0].dx, 10);
    EXPECT_EQ(r_.mice[1].clickKind, 13);
    // The pending move has already brought the last position to 140, 120, so the press itself adds
    // no movement. Otherwise the 10 columns would be counted twice.
    EXPECT_EQ(r_.mice[1].dx, 0);
    EXPECT_EQ(r_.mice[1].leftHeld, 1);
    EXPECT_EQ(gMainWindow.keys.down[KeyMouseLeft], 1);
    SDL_SetModState(KMOD_NONE);
    Clear();

    // The release is followed by another button's press in the same pump. By the time the pump
    // returns, the press has cleared the released button that the first message had set.
    Button(false, SDL_BUTTON_LEFT, 140, 120);
    Button(true, SDL_BUTTON_RIGHT, 140, 120);
    Pump();
    ASSERT_EQ(r_.mice.size(), 2u);
    EXPECT_EQ(r_.mice[0].leftHeld, 0);
    EXPECT_EQ(r_.mice[1].clickKind, 2);
    EXPECT_EQ(r_.mice[1].rightHeld, 1);
    EXPECT_EQ(gMainWindow.keys.releasedButton, 0);  // cleared by the next mouse message
    Clear();

    // Outside the display the difference is 0.
    Motion(900, 125);
    Pump();
    ASSERT_EQ(r_.mice.size(), 1u);
    // x = 900 is beyond the 640 columns and gives no difference, while y is within range and still
    // gives 125 - 120 = 5. The two axes are judged separately.
    EXPECT_EQ(r_.mice[0].dx, 0);
    EXPECT_EQ(r_.mice[0].dy, 5);
}

TEST_F(MainWindowRouting, WheelAndMiddleButtonMarkTheKeyTable) {
    Wheel(1);
    Pump();
    ASSERT_EQ(r_.mice.size(), 1u);
    EXPECT_EQ(r_.mice[0].wheel, 1);
    EXPECT_EQ(gMainWindow.keys.down[KeyWheelUp], 1);
    Wheel(-2);
    Pump();
    EXPECT_EQ(r_.mice.back().wheel, 2);
    EXPECT_EQ(gMainWindow.keys.down[KeyWheelDown], 1);
    // A wheel has no release event, so the frame marks are the only thing that takes its entries
    // down. The call is made without a pump to show that no event is needed.
    ClearFrameMarks();
    EXPECT_EQ(gMainWindow.keys.down[KeyWheelUp], 0);
    EXPECT_EQ(gMainWindow.keys.down[KeyWheelDown], 0);

    Clear();
    Button(true, SDL_BUTTON_MIDDLE, 5, 5);
    Pump();
    EXPECT_TRUE(r_.mice.empty());  // the middle button is not delivered to screens
    EXPECT_EQ(gMainWindow.keys.down[KeyMouseMiddle], 1);
    Button(false, SDL_BUTTON_MIDDLE, 5, 5);
    Pump();
    EXPECT_EQ(gMainWindow.keys.down[KeyMouseMiddle], 0);

    Window(SDL_WINDOWEVENT_LEAVE);
    Pump();
    EXPECT_EQ(gMainWindow.pointerInClient, 0);
}

// A window without the focus does not get the releases of keys that were down when it lost it.
// Shift, the arrow and W would stay held, so losing the focus has to clear the whole table, the
// flags and the modifiers.
TEST_F(MainWindowRouting, DeactivationLeavesNoKeyHeld) {
    PressModifiers(Shift);
    Down(SDL_SCANCODE_UP, SDLK_UP);
    Down(SDL_SCANCODE_W, SDLK_w);
    Pump();
    ASSERT_EQ(gMainWindow.shiftHeld, 1);
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_EQ(gMainWindow.inactive, 1);
    EXPECT_EQ(gMainWindow.shiftHeld, 0);
    EXPECT_EQ(gMainWindow.arrowUp, 0);
    for (int i = 0; i < KeyStateCount; ++i) ASSERT_EQ(gMainWindow.keys.down[i], 0) << i;
    EXPECT_EQ(r_.calls, std::vector<std::string>{"releaseInputDevices"});

    Clear();
    // The display reset is asked for before the rebuild of the render targets. W is still up,
    // since getting the focus back does not restore the keys held before.
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_EQ(gMainWindow.inactive, 0);
    EXPECT_EQ(r_.calls, (std::vector<std::string>{"requestDisplayReset", "scheduleRenderTargetRebuild"}));
    EXPECT_EQ(gMainWindow.keys.down['W'], 0);
}

// The events go straight to DispatchPlatformEvent, because minimized and focused would otherwise
// come from a real window. The rows run one after another on the same window: the second expects
// the inactive state of the first to last, and the last one leaves the minimised state of the row
// before it.
TEST_F(MainWindowRouting, ActivationDependsOnTheWindowBeingMinimised) {
    using platform::PlatformEvent;
    using platform::PlatformEventType;
    struct Case {
        PlatformEventType type;
        bool minimized;
        bool focused;
        int inactiveAfter;
    };
    const Case cases[] = {
        {PlatformEventType::FocusGained, true, false, 1},  // active while minimised counts as inactive
        {PlatformEventType::Restored, false, false, 1},    // restored, but another window has the focus
        {PlatformEventType::Restored, false, true, 0},
        {PlatformEventType::Minimized, false, false, 1},
        {PlatformEventType::FocusGained, false, false, 0},
    };
    for (const Case& c : cases) {
        PlatformEvent e;
        e.type = c.type;
        e.minimized = c.minimized;
        e.focused = c.focused;
        DispatchPlatformEvent(e);
        EXPECT_EQ(gMainWindow.inactive, c.inactiveAfter) << static_cast<int>(c.type);
    }
}

// The close button only starts the exit: the pump still returns true and the main loop goes on.
// Sound and background are given up once, in this order, and a second request must not repeat it.
TEST_F(MainWindowRouting, CloseButtonRequestsExitOnce) {
    Window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(gMainWindow.exitState, ExitRequested);
    EXPECT_EQ(r_.calls, (std::vector<std::string>{"closeDiDiv", "shutDownSound", "dropBackground"}));

    // Repeated requests change nothing, and keys are dropped while exiting.
    Clear();
    Window(SDL_WINDOWEVENT_CLOSE);
    Down(SDL_SCANCODE_F1, SDLK_F1);
    Down(SDL_SCANCODE_UP, SDLK_UP);
    Text("x");
    Pump();
    EXPECT_TRUE(r_.calls.empty());
    EXPECT_TRUE(r_.keys.empty());
    EXPECT_TRUE(r_.commands.empty());
}

// A host with guests must let them go first. Neither closeDiDiv nor shutDownSound is called at
// this point, and the argument is kept in exitArgument.
TEST_F(MainWindowRouting, ExitOfALiveHostDisconnectsItsGuests) {
    r_.liveHost = true;
    RequestExitHandler(5);
    EXPECT_EQ(gMainWindow.exitState, ExitAfterDisconnect);
    EXPECT_EQ(gMainWindow.exitArgument, 5);
    EXPECT_EQ(r_.calls, (std::vector<std::string>{"disconnectGuests", "dropBackground"}));
}

TEST_F(MainWindowRouting, SignalsRequestExitThenQuit) {
    // raise returns after the handler has run, so the request is in place before the pump looks
    // for it. Without a handler, SIGTERM would end the test program here.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(gMainWindow.exitState, ExitRequested);
    // The second request need not be the same signal: SIGINT after SIGTERM ends the loop too.
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_FALSE(Pump());  // asked twice: the loop ends now
}

// SDL_QUIT differs from the close button. It ends the pump straight away and does not enter an
// exit state.
TEST_F(MainWindowRouting, QuitMessageEndsThePump) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(Pump());
    EXPECT_EQ(gMainWindow.exitState, ExitNone);
}

TEST_F(MainWindowRouting, MovingTheWindowStoresItsRectangle) {
    Window(SDL_WINDOWEVENT_MOVED, 200, 100);
    Pump();
    // Taken after the move and used again below, where a size of 0 by 0 must leave the stored
    // rectangle as it was.
    int width = gConfig.window[2] - gConfig.window[0];
    EXPECT_EQ(gConfig.window[0], 200);
    EXPECT_EQ(gConfig.window[1], 100);
    EXPECT_GT(width, 0);
    EXPECT_EQ(r_.calls, std::vector<std::string>{"requestResize"});

    Clear();
    Window(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0);
    Pump();
    EXPECT_TRUE(r_.calls.empty());  // never a resize to nothing
    EXPECT_EQ(gConfig.window[2] - gConfig.window[0], width);
}

// Ctrl is pressed once and stays down for both frames. The notices are not cleared in between, so
// the second check lists those of the first frame too. The screenshot and the clearing of the
// message list show up as calls and give no notice.
TEST_F(MainWindowRouting, ControlAndModeKeys) {
    PressModifiers(Ctrl);
    Down(SDL_SCANCODE_C, SDLK_c);
    Pump();
    EXPECT_EQ(gConfig.screenFlags & 0x100, 0x100);
    EXPECT_EQ(r_.notices, std::vector<std::string>{"CTRL + C - mouse clipped to window"});
    Down(SDL_SCANCODE_C, SDLK_c);
    Down(SDL_SCANCODE_TAB, SDLK_TAB);
    Down(SDL_SCANCODE_S, SDLK_s);
    Down(SDL_SCANCODE_H, SDLK_h);
    Pump();
    EXPECT_EQ(gConfig.screenFlags & 0x100, 0);
    EXPECT_EQ(r_.notices, (std::vector<std::string>{"CTRL + C - mouse clipped to window",
                                                     "CTRL + C - free mouse when in window",
                                                     "CTRL + TAB - show results : yes"}));
    EXPECT_EQ(r_.results, ResultsYes);
    EXPECT_EQ(r_.calls, (std::vector<std::string>{"requestScreenshot", "clearMessageList"}));

    // Shift+F9..F12 ask for a preset mode; a slot without a mode and a loading world ask for nothing.
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    Clear();
    PressModifiers(Shift);
    Down(SDL_SCANCODE_F10, SDLK_F10);
    Down(SDL_SCANCODE_F11, SDLK_F11);
    Down(SDL_SCANCODE_F4, SDLK_F4);
    Down(SDL_SCANCODE_F8, SDLK_F8);
    Pump();
    // F10 asks for slot 2, which holds 12. F11 asks for slot 3, which is -1 and gives no request.
    // F4 asks for the full-screen mode 7, and F8 switches the network debug instead of sending
    // message 7.
    EXPECT_EQ(r_.fullScreenRequests, (std::vector<int>{12, 7}));
    EXPECT_EQ(r_.notices, std::vector<std::string>{"SHIFT + F8 - network debug - On"});
    EXPECT_TRUE(r_.commands.empty());
    r_.worldLoading = true;
    Down(SDL_SCANCODE_F4, SDLK_F4);
    Down(SDL_SCANCODE_F9, SDLK_F9);
    Pump();
    // Without a loading world F4 and F9 would have added 7 and 11. The count is still 2 because
    // the list was not cleared.
    EXPECT_EQ(r_.fullScreenRequests.size(), 2u);
}

}  // namespace
