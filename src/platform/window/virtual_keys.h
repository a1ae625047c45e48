// Windows virtual-key codes: the key numbers the program keeps in its key-state table and stores in its
// control files. Only the codes the window layer produces or the program names are listed.
#pragma once

namespace vk {

constexpr int Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D;
constexpr int Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
constexpr int Kana = 0x15, Junja = 0x17, Final = 0x18, Hanja = 0x19, Escape = 0x1B;
constexpr int Convert = 0x1C, NonConvert = 0x1D, Space = 0x20;
constexpr int Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
constexpr int Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr int Select = 0x29, Print = 0x2A, Execute = 0x2B, Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E,
              Help = 0x2F;
constexpr int Digit0 = 0x30;  // '0'..'9' are 0x30..0x39
constexpr int LetterA = 0x41;  // 'A'..'Z' are 0x41..0x5A
constexpr int LeftWin = 0x5B, RightWin = 0x5C, Apps = 0x5D, Sleep = 0x5F;
constexpr int Numpad0 = 0x60;  // numeric keypad 0..9 are 0x60..0x69
constexpr int Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F;
constexpr int F1 = 0x70;  // F1..F24 are 0x70..0x87
constexpr int F4 = 0x73, F5 = 0x74, F8 = 0x77, F9 = 0x78, F12 = 0x7B, F24 = 0x87;
constexpr int NumLock = 0x90, Scroll = 0x91;
constexpr int BrowserBack = 0xA6, BrowserForward = 0xA7, BrowserRefresh = 0xA8, BrowserStop = 0xA9,
              BrowserSearch = 0xAA, BrowserFavorites = 0xAB, BrowserHome = 0xAC;
constexpr int VolumeMute = 0xAD, VolumeDown = 0xAE, VolumeUp = 0xAF;
constexpr int MediaNext = 0xB0, MediaPrev = 0xB1, MediaStop = 0xB2, MediaPlayPause = 0xB3;
constexpr int LaunchMail = 0xB4, LaunchMediaSelect = 0xB5, LaunchApp1 = 0xB6, LaunchApp2 = 0xB7;
constexpr int Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, OemPeriod = 0xBE, Oem2 = 0xBF,
              Oem3 = 0xC0, AbntC1 = 0xC1, AbntC2 = 0xC2;
constexpr int Oem4 = 0xDB, Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE, Oem102 = 0xE2;
constexpr int Cancel = 0x03;

}  // namespace vk
