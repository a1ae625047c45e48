/*
 * Maps SDL keys to virtual-key codes and such codes back to key names. Two constant tables serve
 * both directions: one for keys with a single code, and one for keypad keys whose code depends on
 * NumLock. Letters bypass the tables and follow the keyboard layout, whereas the other keys go
 * mostly by position. Both lookups are linear and keep no state, and the order of the rows matters
 * for the way back to a name.
 */
#include "platform/window/sdl_key_table.h"

#include <SDL.h>

#include "platform/window/virtual_keys.h"

namespace platform {
namespace {

// One physical key and its single code; several keys may share a code.
struct KeyRow {
    SDL_Scancode scancode;
    int virtualKey;
};

// Each scancode stands here once, but codes repeat: left and right Shift both give vk::Shift.
// KeyNameOfVirtualKey takes the first row with a code, so the key whose name should be shown goes
// first; vk::Return is named after the main Return key, not the keypad's Enter.
constexpr KeyRow PositionKeys[] = {
    {SDL_SCANCODE_BACKSPACE, vk::Back}, {SDL_SCANCODE_TAB, vk::Tab}, {SDL_SCANCODE_CLEAR, vk::Clear},
    {SDL_SCANCODE_RETURN, vk::Return}, {SDL_SCANCODE_RETURN2, vk::Return}, {SDL_SCANCODE_KP_ENTER, vk::Return},
    {SDL_SCANCODE_LSHIFT, vk::Shift}, {SDL_SCANCODE_RSHIFT, vk::Shift},
    {SDL_SCANCODE_LCTRL, vk::Control}, {SDL_SCANCODE_RCTRL, vk::Control},
    {SDL_SCANCODE_LALT, vk::Menu}, {SDL_SCANCODE_RALT, vk::Menu}, {SDL_SCANCODE_MODE, vk::Menu},
    {SDL_SCANCODE_PAUSE, vk::Pause}, {SDL_SCANCODE_CAPSLOCK, vk::Capital}, {SDL_SCANCODE_ESCAPE, vk::Escape},
    {SDL_SCANCODE_LANG1, vk::Kana}, {SDL_SCANCODE_LANG2, vk::Hanja},
    {SDL_SCANCODE_INTERNATIONAL4, vk::Convert}, {SDL_SCANCODE_INTERNATIONAL5, vk::NonConvert},
    {SDL_SCANCODE_SPACE, vk::Space},
    {SDL_SCANCODE_PAGEUP, vk::Prior}, {SDL_SCANCODE_PAGEDOWN, vk::Next}, {SDL_SCANCODE_END, vk::End},
    {SDL_SCANCODE_HOME, vk::Home}, {SDL_SCANCODE_LEFT, vk::Left}, {SDL_SCANCODE_UP, vk::Up},
    {SDL_SCANCODE_RIGHT, vk::Right}, {SDL_SCANCODE_DOWN, vk::Down},
    {SDL_SCANCODE_SELECT, vk::Select}, {SDL_SCANCODE_EXECUTE, vk::Execute},
    {SDL_SCANCODE_PRINTSCREEN, vk::Snapshot}, {SDL_SCANCODE_INSERT, vk::Insert},
    {SDL_SCANCODE_DELETE, vk::Delete}, {SDL_SCANCODE_HELP, vk::Help}, {SDL_SCANCODE_CANCEL, vk::Cancel},
    {SDL_SCANCODE_0, '0'}, {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_3, '3'},
    {SDL_SCANCODE_4, '4'}, {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_7, '7'},
    {SDL_SCANCODE_8, '8'}, {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_LGUI, vk::LeftWin}, {SDL_SCANCODE_RGUI, vk::RightWin},
    {SDL_SCANCODE_APPLICATION, vk::Apps}, {SDL_SCANCODE_MENU, vk::Apps}, {SDL_SCANCODE_SLEEP, vk::Sleep},
    {SDL_SCANCODE_KP_MULTIPLY, vk::Multiply}, {SDL_SCANCODE_KP_PLUS, vk::Add},
    {SDL_SCANCODE_KP_COMMA, vk::Separator}, {SDL_SCANCODE_KP_MINUS, vk::Subtract},
    {SDL_SCANCODE_KP_DIVIDE, vk::Divide},
    {SDL_SCANCODE_F1, vk::F1 + 0}, {SDL_SCANCODE_F2, vk::F1 + 1}, {SDL_SCANCODE_F3, vk::F1 + 2},
    {SDL_SCANCODE_F4, vk::F1 + 3}, {SDL_SCANCODE_F5, vk::F1 + 4}, {SDL_SCANCODE_F6, vk::F1 + 5},
    {SDL_SCANCODE_F7, vk::F1 + 6}, {SDL_SCANCODE_F8, vk::F1 + 7}, {SDL_SCANCODE_F9, vk::F1 + 8},
    {SDL_SCANCODE_F10, vk::F1 + 9}, {SDL_SCANCODE_F11, vk::F1 + 10}, {SDL_SCANCODE_F12, vk::F1 + 11},
    {SDL_SCANCODE_F13, vk::F1 + 12}, {SDL_SCANCODE_F14, vk::F1 + 13}, {SDL_SCANCODE_F15, vk::F1 + 14},
    {SDL_SCANCODE_F16, vk::F1 + 15}, {SDL_SCANCODE_F17, vk::F1 + 16}, {SDL_SCANCODE_F18, vk::F1 + 17},
    {SDL_SCANCODE_F19, vk::F1 + 18}, {SDL_SCANCODE_F20, vk::F1 + 19}, {SDL_SCANCODE_F21, vk::F1 + 20},
    {SDL_SCANCODE_F22, vk::F1 + 21}, {SDL_SCANCODE_F23, vk::F1 + 22}, {SDL_SCANCODE_F24, vk::F1 + 23},
    {SDL_SCANCODE_NUMLOCKCLEAR, vk::NumLock}, {SDL_SCANCODE_SCROLLLOCK, vk::Scroll},
    {SDL_SCANCODE_AC_BACK, vk::BrowserBack}, {SDL_SCANCODE_AC_FORWARD, vk::BrowserForward},
    {SDL_SCANCODE_AC_REFRESH, vk::BrowserRefresh}, {SDL_SCANCODE_AC_STOP, vk::BrowserStop},
    {SDL_SCANCODE_AC_SEARCH, vk::BrowserSearch}, {SDL_SCANCODE_AC_BOOKMARKS, vk::BrowserFavorites},
    {SDL_SCANCODE_AC_HOME, vk::BrowserHome}, {SDL_SCANCODE_MUTE, vk::VolumeMute},
    {SDL_SCANCODE_AUDIOMUTE, vk::VolumeMute}, {SDL_SCANCODE_VOLUMEDOWN, vk::VolumeDown},
    {SDL_SCANCODE_VOLUMEUP, vk::VolumeUp}, {SDL_SCANCODE_AUDIONEXT, vk::MediaNext},
    {SDL_SCANCODE_AUDIOPREV, vk::MediaPrev}, {SDL_SCANCODE_AUDIOSTOP, vk::MediaStop},
    {SDL_SCANCODE_AUDIOPLAY, vk::MediaPlayPause}, {SDL_SCANCODE_MAIL, vk::LaunchMail},
    {SDL_SCANCODE_MEDIASELECT, vk::LaunchMediaSelect}, {SDL_SCANCODE_COMPUTER, vk::LaunchApp1},
    {SDL_SCANCODE_CALCULATOR, vk::LaunchApp2},
    {SDL_SCANCODE_SEMICOLON, vk::Oem1}, {SDL_SCANCODE_EQUALS, vk::OemPlus}, {SDL_SCANCODE_COMMA, vk::OemComma},
    {SDL_SCANCODE_MINUS, vk::OemMinus}, {SDL_SCANCODE_PERIOD, vk::OemPeriod}, {SDL_SCANCODE_SLASH, vk::Oem2},
    {SDL_SCANCODE_GRAVE, vk::Oem3}, {SDL_SCANCODE_INTERNATIONAL1, vk::AbntC1},
    {SDL_SCANCODE_LEFTBRACKET, vk::Oem4}, {SDL_SCANCODE_BACKSLASH, vk::Oem5}, {SDL_SCANCODE_NONUSHASH, vk::Oem5},
    {SDL_SCANCODE_RIGHTBRACKET, vk::Oem6}, {SDL_SCANCODE_APOSTROPHE, vk::Oem7},
    {SDL_SCANCODE_NONUSBACKSLASH, vk::Oem102},
};

// Keypad keys: the code with NumLock on, then with it off.
struct KeypadRow {
    SDL_Scancode scancode;
    int withNumLock;
    int withoutNumLock;
};

// With NumLock off these keys give the same codes as the navigation keys in PositionKeys. The
// keypad's operators and Enter do not change with NumLock and stand in that other table.
constexpr KeypadRow KeypadKeys[] = {
    {SDL_SCANCODE_KP_0, vk::Numpad0 + 0, vk::Insert}, {SDL_SCANCODE_KP_1, vk::Numpad0 + 1, vk::End},
    {SDL_SCANCODE_KP_2, vk::Numpad0 + 2, vk::Down},   {SDL_SCANCODE_KP_3, vk::Numpad0 + 3, vk::Next},
    {SDL_SCANCODE_KP_4, vk::Numpad0 + 4, vk::Left},   {SDL_SCANCODE_KP_5, vk::Numpad0 + 5, vk::Clear},
    {SDL_SCANCODE_KP_6, vk::Numpad0 + 6, vk::Right},  {SDL_SCANCODE_KP_7, vk::Numpad0 + 7, vk::Home},
    {SDL_SCANCODE_KP_8, vk::Numpad0 + 8, vk::Up},     {SDL_SCANCODE_KP_9, vk::Numpad0 + 9, vk::Prior},
    {SDL_SCANCODE_KP_PERIOD, vk::Decimal, vk::Delete},
};

}  // namespace

// Tries the layout's letter first, then the AltGr keycode, the keypad, the other positions and
// last the US letter of the position. The layout's letter must win: on a French keyboard the key
// at the US Q position types 'a' and so gives the code for A.
int VirtualKeyFromSdl(int keycode, int scancode, bool numLock) {
    // Letters by the layout, so the key that types 'a' is 'A' whatever its position.
    if (keycode >= SDLK_a && keycode <= SDLK_z) return vk::LetterA + (keycode - SDLK_a);
    // Tested by keycode, so whichever key the layout uses as AltGr counts as Alt.
    if (keycode == SDLK_MODE) return vk::Menu;
    for (const KeypadRow& row : KeypadKeys) {
        // SDL_SCANCODE_KP_7 gives vk::Numpad0 + 7 with NumLock on and vk::Home with it off.
        if (row.scancode == scancode) return numLock ? row.withNumLock : row.withoutNumLock;
    }
    for (const KeyRow& row : PositionKeys) {
        if (row.scancode == scancode) return row.virtualKey;
    }
    // A letter position whose layout types something else (Cyrillic, Greek...) keeps its US letter.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return vk::LetterA + (scancode - SDL_SCANCODE_A);
    // No code; TranslateKey drops such a key.
    return 0;
}

}  // namespace platform

namespace platform {

// The reverse of VirtualKeyFromSdl, for showing a key to the user. Letters convert straight to a
// keycode: vk::LetterA + 2 becomes SDLK_c, named "C". Other codes are first traced back to a
// scancode. The text belongs to SDL and may be overwritten by a later name lookup, so copy it to
// keep it.
const char* KeyNameOfVirtualKey(int virtualKey) {
    if (virtualKey >= vk::LetterA && virtualKey < vk::LetterA + 26)
        return SDL_GetKeyName(static_cast<SDL_Keycode>(SDLK_a + (virtualKey - vk::LetterA)));
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    // Only the NumLock codes are compared, so vk::Home is named after the Home key and not after
    // the keypad's 7.
    for (const KeypadRow& row : KeypadKeys)
        if (row.withNumLock == virtualKey) scancode = row.scancode;
    for (const KeyRow& row : PositionKeys) {
        // Stops at the first matching row, and skips the table altogether when the keypad has
        // already supplied the scancode.
        if (scancode != SDL_SCANCODE_UNKNOWN) break;
        if (row.virtualKey == virtualKey) scancode = row.scancode;
    }
    // An empty string, not null, tells the caller that the code has no key here.
    if (scancode == SDL_SCANCODE_UNKNOWN) return "";
    // The layout's key name when video is up; the position's name otherwise.
    const SDL_Keycode keycode = SDL_GetKeyFromScancode(scancode);
    const char* name = keycode != SDLK_UNKNOWN ? SDL_GetKeyName(keycode) : "";
    // A keycode can lack a name of its own; the scancode's name then stands in.
    return name[0] ? name : SDL_GetScancodeName(scancode);
}

}  // namespace platform
