// The race display's two car panels: live settings (brake balance and anti-roll bars changed while driving) and
// pit instructions (what the next pit stop shall do), with the one-line summary of the selected live setting.
#pragma once

#include <cstdint>

#include "vehicle/car_setup.h"

class Car;

constexpr int KeyUp = 256, KeyDown = 257, KeyIncrease = 258, KeyDecrease = 259, KeyEnter = 13;
constexpr uint32_t LiveBrakeBalanceFlag = 0x10000000u, LiveAntiRollFlag = 0x20000000u;
constexpr uint32_t LiveNoFrontBarFlag = 0x8000u, LiveNoRearBarFlag = 0x10000u;
constexpr int PitRows = 16;

// The panels' state: the selected row shared by both, the program-wide pit choices, the pit request per slot.
struct CarPanelsState {
    int selectedRow = 0;
    int fuelToAdd = 30;       // percent of the tank
    int tyreChangeRule = 30;  // 0 never, 100 always, else the wear percentage
    bool repair = true;
    int liveCountdown = 0;    // set to 100 by a live change
    int pitRequestCountdown = 0;
    CarSetup pitRequest[32] = {};  // requested setup of each slot's car
    bool pitRequestSet[32] = {};
};
extern CarPanelsState gCarPanels;
void ResetCarPanels();

bool IsLiveAdjustable(const Car& car, int item);
// Keys of the live settings panel; the car's applied setup changes, the stored one stays.
void LiveSettingsKey(Car& car, int key);
void DrawLiveSettings(const Car& car);
// The summary line of the selected live setting; nothing is written for another row.
void FormatSetupSummary(const Car& car, char* buffer, int size);

bool IsPitRowAvailable(const Car& car, int row);
void PitInstructionsKey(Car& car, int key);
void DrawPitInstructions(const Car& car);
// The pit request of the car's slot (its setup until changed); none without a race slot.
CarSetup* PitRequestOf(const Car& car);
