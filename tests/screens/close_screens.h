// What the screens' tests share: ending a test's screens, one frame of the main loop, the title on top.
#pragma once

#include <cstdint>

#include "core/main_loop.h"
#include "screens/title_screen.h"
#include "support/screen_harness.h"

// One frame of the main loop with the game time moving on by ms.
inline bool StepFrame(ScreenHarness& h, int ms) {
    gMainLoop.frameTime = uint32_t(ms);
    gMainLoop.stepTime = ms;
    gMainLoop.gameTime += uint32_t(ms);
    return h.Frame();
}

// The title screen when it is the top screen.
inline TitleScreen* TopTitle(const ScreenHarness& h) {
    return h.top && h.top->update == TitleScreenUpdate ? reinterpret_cast<TitleScreen*>(h.top) : nullptr;
}

// Ends a test's screens: the deepest open screen is closed and run until the chain is gone, so that every screen
// frees itself as it would in the program.
inline void CloseAllScreens(ScreenHarness& h) {
    for (int i = 0; i < 50 && h.top; ++i) {
        Screen* parent = nullptr;
        Screen* s = h.top;
        while (s->child) {
            parent = s;
            s = s->child;
        }
        s->alive = 0;
        Screen* next = s->update ? s->update(s) : nullptr;
        if (parent) parent->child = next == s ? nullptr : next;
        else h.top = next == s ? nullptr : next;
    }
}
