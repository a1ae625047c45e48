// Ends a test's screens: the deepest open screen is closed and run until the chain is gone, so that every screen
// frees itself as it would in the program.
#pragma once

#include "support/screen_harness.h"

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
