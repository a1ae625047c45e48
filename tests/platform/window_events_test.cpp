// The window layer under the offscreen video driver: SDL events pushed into the queue come out as neutral
// events with Windows virtual-key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/window/platform_window.h"
#include "platform/window/virtual_keys.h"

namespace {

using platform::PlatformEvent;
using platform::PlatformEventType;

// Each test gets its own window and starts with an empty queue, so it can state exactly which
// events come out and in which order.
class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::CreatePlatformWindow("Korvane", 64, 32, 320, 200));
        // Creating a window queues events of its own; left there, they would be read in place of
        // the first one a test pushes.
        Drain();
    }
    void TearDown() override { platform::DestroyPlatformWindow(); }

    static void Drain() {
        PlatformEvent e;
        // Bounded, so that a source that keeps producing events cannot hang the fixture.
        for (int i = 0; i < 1000 && platform::PollPlatformEvent(e); ++i) {
        }
    }
    static uint32_t WindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(platform::NativeWindow())); }

    // Builds the event as SDL would send it, with the pressed state matching the type.
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it, which
    // fails the test too.
    static void PushKey(uint32_t type, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = WindowId();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = keycode;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // What data1 and data2 hold depends on the event: a position for a move, a width and height
    // for a size change.
    static void PushWindowEvent(uint8_t event, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = WindowId();
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static bool Next(PlatformEvent& e) { return platform::PollPlatformEvent(e); }
};

struct KeyCase {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    int virtualKey;  // 0: no event
};

TEST_F(WindowEvents, KeysBecomeVirtualKeyCodes) {
    // Letters follow the layout: the Q key typing a gives 'A'. When the keycode is no Latin
    // letter, the key's position decides, so 0x430 on the F key gives 'F'. Digits go by position
    // in the same way, so key 2 stays '2' though it types 0xE9. Left and right modifiers share one
    // code. Keypad digits and the period depend on num lock in mod: keypad 8 without it is Up,
    // while keypad 5 gives 0x65 with it and Clear without it.
    const KeyCase cases[] = {
        {"letter by layout keycode", SDL_SCANCODE_Q, SDLK_a, 0, 'A'},
        {"letter of a non-Latin layout", SDL_SCANCODE_F, 0x430, 0, 'F'},
        {"top-row digit", SDL_SCANCODE_7, SDLK_7, 0, '7'},
        {"top-row digit on a layout typing symbols", SDL_SCANCODE_2, 0xE9, 0, '2'},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, vk::Space},
        {"return", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, vk::Return},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, vk::Return},
        {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, vk::Escape},
        {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, vk::Back},
        {"tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, vk::Tab},
        {"delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 46},
        {"insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, vk::Insert},
        {"page up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, vk::Prior},
        {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, vk::Next},
        {"home", SDL_SCANCODE_HOME, SDLK_HOME, 0, vk::Home},
        {"end", SDL_SCANCODE_END, SDLK_END, 0, vk::End},
        {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, vk::Left},
        {"up", SDL_SCANCODE_UP, SDLK_UP, 0, vk::Up},
        {"right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, vk::Right},
        {"down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, vk::Down},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, 0x70},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, 0x7B},
        {"F24", SDL_SCANCODE_F24, SDLK_F24, 0, 0x87},
        {"left shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, 16},
        {"right shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, 16},
        {"left ctrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, 17},
        {"right ctrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, 17},
        {"left alt", SDL_SCANCODE_LALT, SDLK_LALT, 0, 18},
        {"right alt", SDL_SCANCODE_RALT, SDLK_RALT, 0, 18},
        {"pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, vk::Pause},
        {"caps lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, vk::Capital},
        {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, vk::NumLock},
        {"scroll lock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, 0, vk::Scroll},
        {"print screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, vk::Snapshot},
        {"left windows", SDL_SCANCODE_LGUI, SDLK_LGUI, 0, vk::LeftWin},
        {"menu", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0, vk::Apps},
        {"keypad 5 with num lock", SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, 0x65},
        {"keypad 0 with num lock", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, 0x60},
        {"keypad 8 without num lock", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, vk::Up},
        {"keypad 5 without num lock", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, vk::Clear},
        {"keypad period with num lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, vk::Decimal},
        {"keypad period without num lock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, vk::Delete},
        {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, vk::Add},
        {"keypad divide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, vk::Divide},
        {"semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, 0xBA},
        {"equals", SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0, 0xBB},
        {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, 0, 0xBC},
        {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, 0, 0xBD},
        {"period", SDL_SCANCODE_PERIOD, SDLK_PERIOD, 0, 0xBE},
        {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, 0, 0xBF},
        {"grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, 0xC0},
        {"left bracket", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, 0, 0xDB},
        {"backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, 0, 0xDC},
        {"right bracket", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, 0, 0xDD},
        {"apostrophe", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0, 0xDE},
        {"key beside left shift", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0, 0xE2},
        {"volume up", SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, 0, 0xAF},
        {"unknown key", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Press and release are both queued before anything is read, so one round covers both
        // directions of the mapping.
        PushKey(SDL_KEYDOWN, c.scancode, c.keycode, c.mod);
        PushKey(SDL_KEYUP, c.scancode, c.keycode, c.mod);
        PlatformEvent e;
        if (c.virtualKey == 0) {
            // Neither the press nor the release of an unmapped key may surface: polling has to
            // pass over both and report an empty queue.
            EXPECT_FALSE(Next(e));
            continue;
        }
        ASSERT_TRUE(Next(e));
        EXPECT_EQ(e.type, PlatformEventType::KeyDown);
        EXPECT_EQ(e.virtualKey, c.virtualKey);
        // Holds for the right alt row as well: with its ordinary keycode that key is plain Alt,
        // not AltGr.
        EXPECT_FALSE(e.altGr);
        ASSERT_TRUE(Next(e));
        EXPECT_EQ(e.type, PlatformEventType::KeyUp);
        EXPECT_EQ(e.virtualKey, c.virtualKey);
        // Nothing may be left over, or the next row would read this row's event.
        EXPECT_FALSE(Next(e));
    }
}

TEST_F(WindowEvents, AltGrIsMarkedAndRepeatsPass) {
    // The right alt key with keycode SDLK_MODE is how AltGr shows itself. It still yields the Alt
    // code, and only the altGr flag tells the two apart.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RALT, SDLK_MODE);
    // Filled by hand because PushKey has no parameter for the repeat flag. The window id stays 0,
    // and the event must come through all the same.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_X;
    repeat.key.keysym.sym = SDLK_x;
    repeat.key.repeat = 1;
    ASSERT_EQ(SDL_PushEvent(&repeat), 1);
    PlatformEvent e;
    ASSERT_TRUE(Next(e));
    EXPECT_EQ(e.virtualKey, vk::Menu);
    EXPECT_TRUE(e.altGr);
    ASSERT_TRUE(Next(e));
    EXPECT_EQ(e.virtualKey, 'X');
    EXPECT_TRUE(e.repeat);
}

TEST_F(WindowEvents, MouseEventsCarryTheButtonsHeldAfterThem) {
    // SDL's mouse events carry no modifier keys, so the window layer has to take them from SDL's
    // modifier state, which is set here. That state is global and is cleared at the end of the
    // test.
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_LSHIFT));
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 20;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Reuses the same event, so button and position stay as they were and only the type changes.
    e.type = SDL_MOUSEBUTTONUP;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    // Flipped means that SDL reports the opposite sign, so y = 1 has to come out as -1.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);

    PlatformEvent out;
    ASSERT_TRUE(Next(out));
    EXPECT_EQ(out.type, PlatformEventType::MouseButtonDown);
    EXPECT_EQ(out.button, platform::MouseLeft);
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 20);
    // Pushed events do not change SDL's own mouse state, so the held flag has to follow the event
    // itself: set by the press, cleared by the release that was already queued behind it.
    EXPECT_TRUE(out.leftHeld);
    EXPECT_TRUE(out.ctrl);
    EXPECT_TRUE(out.shift);
    ASSERT_TRUE(Next(out));
    EXPECT_EQ(out.type, PlatformEventType::MouseButtonUp);
    EXPECT_FALSE(out.leftHeld);
    ASSERT_TRUE(Next(out));
    EXPECT_EQ(out.type, PlatformEventType::MouseWheel);
    EXPECT_EQ(out.wheel, -1);  // a flipped wheel turns the other way
    SDL_SetModState(KMOD_NONE);
}

TEST_F(WindowEvents, WindowAndTextEvents) {
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_LEAVE);
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 100, 50);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // One character in two bytes of UTF-8, which must arrive unchanged.
    std::strcpy(text.text.text, "\xC3\xA9");
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);

    // In the order pushed. A size change is reported as Moved too, so the fourth and fifth entries
    // are the same type and differ only in the fields they are checked for.
    const PlatformEventType expected[] = {PlatformEventType::Close,     PlatformEventType::FocusLost,
                                          PlatformEventType::MouseLeave, PlatformEventType::Moved,
                                          PlatformEventType::Moved,     PlatformEventType::Minimized,
                                          PlatformEventType::Text,      PlatformEventType::Quit};
    PlatformEvent e;
    for (int i = 0; i < 8; ++i) {
        // Fatal, because after a failed poll the checks below would look at the previous event.
        ASSERT_TRUE(Next(e));
        EXPECT_EQ(e.type, expected[i]);
        if (i == 3) {
            EXPECT_EQ(e.x, 100);
            EXPECT_EQ(e.y, 50);
        } else if (i == 4) {
            // This Moved comes from the size change, so the width and height are checked here, not
            // the position.
            EXPECT_EQ(e.width, 800);
            EXPECT_EQ(e.height, 600);
        } else if (i == 6) {
            EXPECT_STREQ(e.text, "\xC3\xA9");
        }
    }
    EXPECT_FALSE(Next(e));
}

// An input method's composition comes whole: a short one in the plain event, one of 40 characters (120 bytes of
// UTF-8) in the extended event the window asks SDL for, with its cursor.
TEST_F(WindowEvents, CompositionsComeWholeWhateverTheirLength) {
    SDL_Event plain{};
    plain.type = SDL_TEXTEDITING;
    std::strcpy(plain.edit.text, "\xE3\x81\x8B");
    // The cursor counts characters, not bytes: 1 is the end of this single character, though it
    // takes three bytes.
    plain.edit.start = 1;
    ASSERT_EQ(SDL_PushEvent(&plain), 1);
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "\xE3\x81\x8B";  // hiragana KA
    SDL_Event extended{};
    extended.type = SDL_TEXTEDITING_EXT;
    // The text of an extended event is allocated with SDL's allocator and belongs to whoever takes
    // the event from the queue, so a heap copy is pushed, not a pointer into longText. The plain
    // event's fixed array of 32 bytes could not hold these 120.
    extended.editExt.text = SDL_strdup(longText.c_str());
    extended.editExt.start = 37;
    ASSERT_EQ(SDL_PushEvent(&extended), 1);
    PlatformEvent e;
    ASSERT_TRUE(Next(e));
    EXPECT_EQ(e.type, PlatformEventType::TextEditing);
    EXPECT_STREQ(e.text, "\xE3\x81\x8B");
    EXPECT_EQ(e.cursor, 1);
    ASSERT_TRUE(Next(e));
    EXPECT_EQ(e.type, PlatformEventType::TextEditing);
    // The whole text is compared, so a result cut to the plain event's length would fail.
    EXPECT_EQ(std::string(e.text), longText);
    // Again in characters: 37 of 40, where a byte offset would have been 111.
    EXPECT_EQ(e.cursor, 37);
    EXPECT_FALSE(Next(e));
}

}  // namespace
