// Which screen layout the window's back buffer stands for (single, wide or triple screen), how many renders a
// driving view takes and where each goes and points so the picture continues across angled monitors, where
// external views and the interface sit, and which field of view is allowed. Also the rows of the view options
// page that edit the layout.
#pragma once

#include "scene/view_files.h"

struct Screen;

constexpr int MaxScreens = 11;

struct ScreenViewport {
    int x0 = 0, x1 = 0;       // pixel columns within the back buffer
    float angle = 0;          // yaw relative to the main view, radians, positive to the left
    float zoom = 0;           // 2 tan(half the horizontal angle the screen covers)
    float offset = 0;         // projection centre shift, -1..1 of the screen
    float leftEdge = 0, rightEdge = 0;  // directions of the screen's edges, radians
};

struct ScreenLayoutState {
    int kind = LayoutSingle;
    ScreenLayoutSettings* settings = &gScreenLayouts[LayoutSingle];
    int screenCount = 1;
    int renderMode = 0;    // 0 one render, 1 one render with a three-screen window assumed, 2 one per screen
    int externalMode = 0;  // 0 full width, 1 main screen, 2 centred 16:9, 3 three screens assumed
    int notWideEnough = 0;
    float resultingFov = 0;  // radians; 0 when the settings are invalid
    int externalX0 = 0, externalX1 = 0;
    ScreenViewport screens[MaxScreens];
    float interfaceArea[4] = {0, 0, 1, 1};  // centre x, centre y, width and height fractions
};
extern ScreenLayoutState gScreenLayout;

// The back buffer's size; tests call the sized form.
void LayoutScreens();
void LayoutScreens(int width, int height);
// The field of view the current view uses, clamped into its limits and stored back; the limits in degrees and
// the extra value (the screen angle with several screens).
// A pointer position in the back buffer's pixels in the interface's screen units: the inverse of the interface
// area's 2D mapping, so that the pointer meets the controls where they are drawn. False (and nothing changed)
// while the back buffer has no size.
bool PointerToScreenUnits(int x, int y, float& sx, float& sy);
float* GetFovLimits(float* minimum, float* maximum, float* extra);
void GetMainScreenFractions(int left, int right, float& leftOut, float& rightOut);
// The view options rows; full on the page that edits driving views.
void BuildViewOptions(Screen* screen, float& y, bool full);

// The page's callbacks (also reached by tests).
void OnScreenCountEntered(Screen* screen, const char* text, int side);
void OnScreenWidthEntered(Screen* screen, const char* text, int side);
