// The car selection list: a full-screen child that shows the 20 cars as picture tiles and lets the user pick
// one. Cars the host does not allow are grey and only explain why they cannot be chosen.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct Material;

extern const uint8_t CarDisplayOrder[20];

struct CarListScreen {
    Screen head;
    int tableOffset = 0;
    Material* colourAtlas = nullptr;
    Material* greyAtlas = nullptr;
};

// The parent's answer to a chosen car; without one the choice becomes the selected car.
extern void (*gCarChosenHook)(Screen* parent, int carIndex);

Screen* CreateCarListScreen(Screen* parent);
Screen* CarListUpdate(Screen* screen);
void ReloadCarListImages();
void SelectCarFromList(Screen* screen, ControlWord click, ControlWord carIndex);
void ShowCarNotAllowed(Screen* screen, ControlWord click, ControlWord carIndex);
bool IsCarAllowed(int carIndex);
// The atlas cell of a car: u across its column, v over the middle band of its row.
void CarAtlasCell(int carIndex, float& u0, float& v0, float& u1, float& v1);

// Where display position 0..19 is drawn (screen units): its picture tile, whose half width is 0.08 x the aspect
// factor (1 for a 4:3 screen, smaller on wider ones), and the name and code rows, which lie between the tile and
// the next column's tile.
struct CarListCell {
    float tileX0, tileY0, tileX1, tileY1;
    float textX0, textX1, nameY0, codeY0, codeY1;
};
CarListCell CarListCellAt(int position, float aspectFactor);
// The screen's aspect factor: 1 for a 4:3 window, 0.75 for 16:9.
float ScreenAspectFactor();
