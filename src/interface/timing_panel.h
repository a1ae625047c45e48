// The timing panel at the top right of the race display: session time, lap and split times, checkpoint
// differences, penalty, the lap counter and the place.
#pragma once

#include <cstdint>

class Car;

constexpr int MaxTimingRows = 12;
constexpr float TimingCharWidth = 0.0225f, TimingCharHeight = 0.04f;
constexpr float TimingRowStep = 0.05f;
constexpr uint32_t TimingWhite = 0xFFFFFFFFu, TimingOrange = 0xFFFF9614u, TimingYellow = 0xFFFFFF78u;
constexpr uint32_t TimingSlowerLap = 0xFFFA8C78u, TimingFasterLap = 0xFFA0FFA0u, TimingPenalty = 0xFFFF2828u;

struct TimingRow {
    char label[24] = {};
    char value[24] = {};  // in the figures' code page
    uint32_t colour = 0;
    float y = 0;
};

// What the panel showed in its last call.
struct TimingPanelRecord {
    bool drawn = false;
    char validity[128] = {};
    int rowCount = 0;
    TimingRow rows[MaxTimingRows];
    char lapText[24] = {};    // empty when no lap counter
    char placeText[40] = {};  // empty when no place
    uint32_t lapColour = 0;
    float bottom = 0;
};
extern TimingPanelRecord gTimingPanel;

// "CUSTOM", "INVALID" or none, by the world's timing mode.
const char* GetLayoutValidityText();
// The car's timing state: 1 not started, 2 running, 3 and up checkpoint states.
int CarTimingState(const Car& car);
// Draws the panel for the car at extent e; returns the bottom y (at least its top + 0.15).
float DrawTimingPanel(Car* car, float extent);
