// The garage's nine setup pages (Info, Colours, Brakes, Suspension, Steering, Final Drive, Tyres, Downforce,
// Passengers): rows of controls rebuilt every frame that edit the garage's working setup and colours, and a few
// settings of the player (pit strategy, pressure unit, controller wheel turn).
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"

class Car;
struct GarageScreen;

enum SetupPage : int {
    PageInfo = 0, PageColours = 1, PageBrakes = 2, PageSuspension = 3, PageSteering = 4, PageFinalDrive = 5,
    PageTyres = 6, PageDownforce = 7, PagePassengers = 8, SetupPageCount = 9,
};

struct SetupPagesState {
    int page = PageInfo;        // kept while the program runs
    float testSpeed = 40.0f;    // m/s, the Downforce page's figures
    uint8_t bodySlots[4] = {};  // 1: the body uses colour slot k + 1
    uint8_t wheelSlots[4] = {};
};
extern SetupPagesState gSetupPages;

void AddSetupPages(GarageScreen* g);
bool IsSetupPageOffered(const Car& car, int page);
void MarkCarColourSlots(const Car& car);

// A gear or final drive code stepped so that the ratio it stands for moves by the given thousandths, within
// 0.5 .. 7.5; the ratio shown afterwards is the one kept.
uint16_t StepGearCode(uint16_t code, int thousandths);
// A byte value's shown figure: display minimum + (raw - raw minimum) / (raw span) x (display span).
double ByteDisplayValue(int raw, double displayMin, double displayMax, int rawMin, int rawMax);
// The largest added mass the info page offers: min(200, 10 x round(0.02 x reference)).
int AddedMassLimit(float referenceValue);

// The pages' edit callbacks (owner = the garage); each refuses an edit of a built-in setup or colours.
void SetupEdited(Screen* owner, ControlWord a, ControlWord b);
void BodyColoursEdited(Screen* owner, ControlWord a, ControlWord b);
void WheelColoursEdited(Screen* owner, ControlWord a, ControlWord b);
void StepTyreChoice(Screen* owner, ControlWord a, ControlWord value);
void StepDifferentialType(Screen* owner, ControlWord a, ControlWord value);
void StepConfiguration(Screen* owner, ControlWord a, ControlWord value);
void SetPassenger(Screen* owner, ControlWord a, ControlWord value);
void SetSetupFlag(Screen* owner, ControlWord a, ControlWord value);
void MarkPitStrategyChanged(Screen* owner, ControlWord a, ControlWord b);
