// Software fill of solid shapes into a 16-bit pixel buffer, so that font pages and plates come out identical on
// every device. Triangle and ellipse corners are in quarter pixels (the low two bits are the fraction); spans
// and rectangles are in whole pixels. Rows run downwards from the buffer's first row.
#pragma once

#include <cstdint>

struct SoftTarget {
    uint8_t* buffer = nullptr;  // first pixel of row 0
    int pitch = 0;              // bytes from one row to the next
    int width = 0;              // pixels
    int height = 0;
    int bitsPerPixel = 0;  // fills only run at 16
    int topClip = 0;       // triangle fills draw rows topClip .. bottomClip - 1
    int bottomClip = 0;
};

struct SoftFillState {
    uint16_t pixel = 0;
    uint32_t pair = 0;  // two pixels
    uint8_t* row = nullptr;
    int cornerX[3] = {};  // quarter pixels
    int cornerY[3] = {};
};

extern SoftTarget gSoftTarget;    // set by whoever locks a buffer for filling
extern SoftFillState gSoftFill;   // per fill call

void ResetSoftFill();  // no target, no colour

void SoftSetColour(uint16_t pixel);
void SoftSetRow(int y);
void SoftFillSpan(int x0, int x1);  // pixels x0 .. x1 - 1 of the current row
void SoftFillRect(int x0, int y0, int x1, int y1, uint16_t pixel);
void SoftFillScreen(uint16_t pixel);
void SoftSetCorner(int index, int x, int y);  // corner 0..2 of the next triangle, quarter pixels
void SoftFillTriangle(uint16_t pixel);
void SoftFillEllipse(int centreX, int centreY, int radiusX, int radiusY, uint16_t pixel, int segments);
