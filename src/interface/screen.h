// A screen of the interface: the record at the head of every screen object. The frame loop runs the top
// screen's update; the window routes keys and mouse events to the focus screen through its callbacks.
// Screens form a chain: each may have one active child that covers it and takes the input while it is open.
#pragma once

#include <cstdint>

struct ScreenMouseEvent;

struct Screen {
    Screen* parent = nullptr;       // the screen that opened this one; none for a top screen
    Screen* child = nullptr;        // the open child screen
    uint8_t alive = 0;              // 1 from InitScreen until CloseScreen
    uint8_t keyCodeMode = 0;        // 1: key codes, no character translation; always 0 without graphics
    uint8_t overlay = 0;            // dialogs: a parent may keep drawing under such a child
    uint8_t started = 0;            // set by InitScreen, read by the screens themselves
    const char* name = nullptr;     // also the name of the background picture; none keeps the shown one
    Screen* (*update)(Screen* self) = nullptr;  // the screen for the next frame; none drops this one
    void (*key)(Screen* self, int codeOrCharacter) = nullptr;
    void (*mouse)(Screen* self, const ScreenMouseEvent& event) = nullptr;
};
using ScreenRecord = Screen;

// What a mouse callback receives for one mouse message.
struct ScreenMouseEvent {
    int dx = 0, dy = 0;    // pixels since the last message
    int leftHeld = 0, rightHeld = 0;
    int press = 0;         // 1 left, 2 right; +4 with Ctrl, +8 with Shift
    int wheel = 0;         // 1 one step up (away from the user), 2 one step down
    int release = 0;       // 1 left, 2 right
};
