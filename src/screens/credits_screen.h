// The credits screen, the last screen of an interactive run: the logo, and below it the credit rows scrolling
// upwards in an endless loop until a key or a click ends the program.
#pragma once

#include <cstdint>

#include "interface/screen.h"

constexpr int CreditRowCount = 55;
constexpr int CreditLines = 22;

struct CreditRow {
    const char* heading;
    const char* name;
    const char* role;
    const char* link;
};
extern const CreditRow CreditRows[CreditRowCount];

struct CreditsScreen {
    Screen head;
    float scroll = 0;   // rows; 0 puts row 0 on the first display line
    int firstFrame = 1;
};

Screen* CreateCreditsScreen(Screen* parent);
Screen* CreditsUpdate(Screen* screen);
void CreditsKey(Screen* screen, int key);
void CreditsMouse(Screen* screen, const ScreenMouseEvent& event);

// One frame of the scroll: -20 on the first frame, else the frame's rows (1.5 a second, 9 with Shift, none
// with Ctrl), wrapped below 55.
float AdvanceCreditsScroll(float position, bool firstFrame, uint32_t frameMs, bool shift, bool ctrl);
// What display line i (0..21) shows at a scroll position: the table row (-1 none), the top of the line, the
// alphas at its top and bottom (0..255) and the glyph cut (percent; positive cuts the top away, negative keeps
// only the top).
struct CreditLine {
    int row;
    float top;
    int topAlpha, bottomAlpha;
    int cut;
};
CreditLine CreditLineAt(float position, int line);
