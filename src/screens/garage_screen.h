// The garage: the chosen car on a turntable (or seen from the side and the front with its suspension drawn over
// it), the car's built-in and personal setups and colours beside it, and the setup pages below. The setup and
// colours selected here are the ones the local player's car enters a race with (the profile's "Setup Index ",
// "Setup Name ", "Colours Index " and "Colours Name ").
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/colour_config.h"
#include "interface/file_list.h"
#include "interface/screen.h"
#include "vehicle/car_setup.h"

class Car;

constexpr int GarageNameLimit = 16;  // personal setup and colours names: at most 15 characters

struct GarageScreen {
    Screen head;
    uint16_t heading = 0xC000;
    uint16_t pitch = 0xC38E;
    char carName[96] = {};
    char carCode[8] = {};
    int rotation = 0;  // 0 still, 1 turning one way, 2 the other
    int setupChanged = 0;
    int coloursChanged = 0;
    int strategyChanged = 0;
    int wizard = 0;
    int skipFrame = 0;
    int driverIn = 0;
    int fuelIn = 0;
    int suspensionView = 0;
    int skinRebuild = 0;   // frames until the skin is rebuilt
    int wheelRebuild = 0;  // frames until the wheels are rebuilt
    int readyState = 0;
    int setupListPosition = 0;
    int colourListPosition = 0;
    int skinsToConvert = 0;    // JPEG skins still to be converted before the skin chooser opens
    int skinChoiceForNew = 0;  // the chooser makes new colours (1) or changes the selected colours' skin (0)
    char countdownText[64] = {};  // the start countdown on the ready box, drawn after the frame is built
    float aiLapFuel = 0;  // litres a lap by the AI knowledge of this car on the loaded track; 0 none
    FileList setupFiles;
    FileList colourFiles;
    CarSetup workingSetup{};
    ColourConfig workingColours;
    std::unique_ptr<Car> car;  // the display car; never part of a race
};

// What the rest of the program may ask of the garage; all act on the open garage and do nothing without one.
struct GarageState {
    GarageScreen* open = nullptr;
    float parallelSize = 0;  // m; 0 normal perspective
};
extern GarageState gGarage;

Screen* CreateGarageScreen(Screen* parent, int wizard);
Screen* UpdateGarageScreen(Screen* screen);
void GarageKey(Screen* screen, int key);
void GarageMouse(Screen* screen, const ScreenMouseEvent& event);
// The car list's answer: saves pending edits, then the next update shows the chosen car.
void GarageCarChosen(Screen* parent, const char* carName);
// The "colour" command: 0 without an open garage.
int SelectGarageColours(const char* name);
void RefreshGarage();
void ReloadGarageTextures();  // after a display reset
void MarkGarageAccepted();
// The garage as the setup screen's child.
void OpenGarageFromSetup(Screen* setupScreen);

// Selection and files, also used by the setup pages.
void ScanGarageLists(GarageScreen* g);
void ApplySelectedSetup(GarageScreen* g);
int ApplySelectedColours(GarageScreen* g);  // non-zero when a personal file could not be read
void ApplyGarageSetup(GarageScreen* g);
void SavePersonalSetupIfChanged(GarageScreen* g);
void SavePersonalColoursIfChanged(GarageScreen* g);
void SelectBuiltInSetupIndex(GarageScreen* g, int index);
void SelectPersonalSetupName(GarageScreen* g, const char* name);
void SelectBuiltInColoursIndex(GarageScreen* g, int index);
void ExplainSetupLocked(GarageScreen* g);
void ExplainColoursLocked(GarageScreen* g);
// The file operations behind the garage's dialogs; each answers with its message box when it refuses.
bool CreateNamedSetup(GarageScreen* g, const char* name);
bool RenameGarageSetup(GarageScreen* g, const char* name);
bool DeleteGarageSetup(GarageScreen* g);
bool CreateColoursFromSkin(GarageScreen* g, const char* skinFile);
bool RenameGarageColours(GarageScreen* g, const char* name);
bool DeleteGarageColours(GarageScreen* g);
// The skin chooser for the selected personal colours (the Colours page's skin buttons).
void ChooseSkinForColours(GarageScreen* g);
// The skin chooser: new colours from a skin (1) or the selected colours' skin (0). With skins used as DDS copies
// the JPEG skins without one are converted first, one a frame (ContinueSkinChoice, run by the garage's update).
void ChooseGarageSkin(GarageScreen* g, int newColours);
void ContinueSkinChoice(GarageScreen* g);
// A personal name typed by the player: not empty, shorter than 16 characters and a plain file name.
bool IsValidPersonalName(const char* name);
