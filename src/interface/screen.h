// A screen of the interface: the record the frame loop runs and the window routes keys and mouse events to.
// The loop holds only the pointer the last update returned; the screen chain owns the records.
#pragma once

#include <cstdint>

struct MouseEvent;

struct Screen {
    Screen* (*update)(Screen* self) = nullptr;  // the screen for the next frame; null ends the program
    void (*key)(Screen* self, int codeOrCharacter) = nullptr;
    void (*mouse)(Screen* self, const MouseEvent& event) = nullptr;
    uint8_t options[4] = {};  // options[0]: raw keys wanted (always 0 without graphics)
    char name[32] = {};       // background picture name
};
