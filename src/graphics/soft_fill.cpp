/*
 * Fills solid shapes by breaking them into horizontal spans written straight into the buffer that
 * gSoftTarget describes. A fill sets the colour, points the current row at a line of the buffer
 * and has SoftFillSpan write the pixels. Triangles take the corners stored by SoftSetCorner, and
 * an ellipse is drawn as a fan of such triangles. Colour, row and corners all live in gSoftFill,
 * so they must be set before the step that uses them, and the next fill overwrites them.
 */
#include "graphics/soft_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

SoftTarget gSoftTarget;
SoftFillState gSoftFill;

void ResetSoftFill() {
    gSoftTarget = SoftTarget{};
    gSoftFill = SoftFillState{};
}

void SoftSetColour(uint16_t pixel) {
    gSoftFill.pixel = pixel;
    // Multiplying by 65537 (0x10001) puts the pixel in both halves: 0x1234 becomes 0x12341234.
    gSoftFill.pair = uint32_t(pixel) * 65537u;
}

void SoftSetRow(int y) { gSoftFill.row = gSoftTarget.buffer + std::ptrdiff_t(y) * gSoftTarget.pitch; }

// Writes one pixel if needed to reach a four-byte boundary, then pairs, then a last odd pixel.
// With the row on such a boundary, pixels 1 to 5 go out as 1, then 2-3 and 4-5. The span isn't
// clipped here, so callers pass columns inside the row.
void SoftFillSpan(int x0, int x1) {
    if (x0 >= x1) return;
    uint8_t* p = gSoftFill.row + std::ptrdiff_t(x0) * 2;
    uint8_t* end = gSoftFill.row + std::ptrdiff_t(x1) * 2;
    if (reinterpret_cast<uintptr_t>(p) & 3) {
        std::memcpy(p, &gSoftFill.pixel, 2);
        p += 2;
    }
    while (end - p >= 4) {
        std::memcpy(p, &gSoftFill.pair, 4);
        p += 4;
    }
    if (p < end) std::memcpy(p, &gSoftFill.pixel, 2);
}

// The clip rows apply to triangles only and are ignored here. An empty or reversed range draws
// nothing.
void SoftFillRect(int x0, int y0, int x1, int y1, uint16_t pixel) {
    if (gSoftTarget.bitsPerPixel != 16 || !gSoftTarget.buffer) return;
    SoftSetColour(pixel);
    for (int y = y0; y < y1; ++y) {
        SoftSetRow(y);
        SoftFillSpan(x0, x1);
    }
}

void SoftFillScreen(uint16_t pixel) { SoftFillRect(0, 0, gSoftTarget.width, gSoftTarget.height, pixel); }

void SoftSetCorner(int index, int x, int y) {
    if (index < 0 || index > 2) return;
    gSoftFill.cornerX[index] = x;
    gSoftFill.cornerY[index] = y;
}

namespace {

// Rounds down where plain division would round towards zero: -5 gives -2, and Mod4 then gives 3,
// so the fraction stays within 0 to 3 left of or above the origin too.
int FloorDiv4(int v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }
int Mod4(int v) { return v - FloorDiv4(v) * 4; }

// One edge walked row by row with an integer error term (exact, no floating point).
struct FillEdge {
    int x = 0;
    int dy = 0;
    int w = 0;
    int dir = 1;
    int err = 0;
    bool Shallow() const { return dy < w; }

    // Takes quarter pixels; x is a whole column, while the corner's fraction goes into err. From
    // (0,0) to (16,8) the edge is shallow and starts with err 8, and its two rows get columns 1
    // and 3. From (0,0) to (8,16) it is steep, and its four rows get 0, 1, 1 and 2.
    void Setup(int x0, int y0, int x1, int y1) {
        x = FloorDiv4(x0);
        dy = y1 - y0;
        w = x1 >= x0 ? x1 - x0 : x0 - x1;
        dir = x1 >= x0 ? 1 : -1;
        const int fx = Mod4(x0);
        const int fy = Mod4(y0);
        if (Shallow())
            err = w * fy / 4 + (dir > 0 ? dy - dy * fx / 4 : dy * fx / 4);
        else
            err = w - w * fy / 4 + (dir > 0 ? dy * fx / 4 : dy - dy * fx / 4);
    }
    void StepBeforeSpan() {
        // A level edge must leave here: with dy at 0, err would never grow and the loop below
        // would not end.
        if (!Shallow() || dy <= 0) return;
        while (err < w) {
            x += dir;
            err += dy;
        }
        err -= w;
    }
    // A steep edge has w no greater than dy, so it moves at most one column per row.
    void StepAfterSpan() {
        if (Shallow() || dy <= 0) return;
        err += w;
        if (err >= dy) {
            x += dir;
            err -= dy;
        }
    }
};

}  // namespace

// Walks the long edge and the current short edge down together and fills between them. The corners
// may be set in any order, as they are sorted by height first.
void SoftFillTriangle(uint16_t pixel) {
    if (gSoftTarget.bitsPerPixel != 16 || !gSoftTarget.buffer) return;
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [](int a, int b) { return gSoftFill.cornerY[a] < gSoftFill.cornerY[b]; });
    const int ax = gSoftFill.cornerX[order[0]], ay = gSoftFill.cornerY[order[0]];
    const int bx = gSoftFill.cornerX[order[1]], by = gSoftFill.cornerY[order[1]];
    const int cx = gSoftFill.cornerX[order[2]], cy = gSoftFill.cornerY[order[2]];
    const int topRow = FloorDiv4(ay);
    const int middleRow = FloorDiv4(by);
    const int bottomRow = std::min({FloorDiv4(cy), gSoftTarget.bottomClip, gSoftTarget.height});
    // A triangle that starts above row 0 is dropped whole, not cut.
    if (topRow < 0) return;

    // The long edge runs top to bottom; the short side is top to middle, then middle to bottom. The short side
    // is on the left when the middle corner lies left of the long edge.
    const long long cross = (long long)(cx - ax) * (by - ay) - (long long)(cy - ay) * (bx - ax);
    const bool shortOnLeft = cross > 0;
    FillEdge longEdge, shortEdge;
    longEdge.Setup(ax, ay, cx, cy);
    shortEdge.Setup(ax, ay, bx, by);
    bool onLowerShort = false;

    SoftSetColour(pixel);
    SoftSetRow(topRow);
    for (int row = topRow; row < bottomRow; ++row) {
        // With a level top the middle row is the top row, so the lower edge replaces the level one
        // before it is stepped.
        if (!onLowerShort && row >= middleRow) {
            shortEdge.Setup(bx, by, cx, cy);
            onLowerShort = true;
        }
        longEdge.StepBeforeSpan();
        shortEdge.StepBeforeSpan();
        int left = shortOnLeft ? shortEdge.x : longEdge.x;
        int right = shortOnLeft ? longEdge.x : shortEdge.x;
        // Spans are kept inside the row so that shapes read from files can never write outside the buffer.
        left = std::max(left, 0);
        right = std::min(right, gSoftTarget.width);
        // Rows above topClip are still stepped, which keeps both edges and the row pointer in line
        // for the first row drawn.
        if (row >= gSoftTarget.topClip && left < right) SoftFillSpan(left, right);
        longEdge.StepAfterSpan();
        shortEdge.StepAfterSpan();
        gSoftFill.row += gSoftTarget.pitch;
    }
}

void SoftFillEllipse(int centreX, int centreY, int radiusX, int radiusY, uint16_t pixel, int segments) {
    if (segments < 3) return;
    const double twoPi = 6.283185307179586;
    const int firstX = centreX + radiusX, firstY = centreY;
    int prevX = firstX, prevY = firstY;
    for (int i = 1; i <= segments; ++i) {
        // The last segment ends on the stored first point, so rounding can't leave a gap. Four
        // segments of radius 40 around (100,100) visit (140,100), (100,60), (60,100), (100,140)
        // and (140,100) again.
        int x = firstX, y = firstY;
        if (i < segments) {
            const double a = twoPi * i / segments;
            x = centreX + int(std::lround(std::cos(a) * radiusX));
            y = centreY - int(std::lround(std::sin(a) * radiusY));
        }
        SoftSetCorner(0, centreX, centreY);
        SoftSetCorner(1, prevX, prevY);
        SoftSetCorner(2, x, y);
        SoftFillTriangle(pixel);
        prevX = x;
        prevY = y;
    }
}
