// The garage's setup pages: the tabs, the value rows (byte, 16-bit and float values with their buttons, bars and
// sliders) and the edit callbacks that keep built-in setups and colours read-only.
#include "screens/setup_pages.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/player_profile.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/object_model.h"
#include "core/fixed_math.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "input/controls.h"
#include "net/host_handicaps.h"
#include "race/car_progress.h"
#include "screens/garage_screen.h"
#include "vehicle/car.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"

// Builds the garage's setup pages anew for each frame and carries the player's edits to the car.
// AddSetupPages draws the tabs and the selected page, whose rows point straight at fields of the
// working setup, so a control has already changed the value when its callback runs. The callback
// then either restores the car's setup, if the chosen one is read-only, or marks the change and
// calls ApplyGarageSetup. Colours and pit strategy take a detour through file-level copies.
// MarkCarColourSlots must have run for the car before the colours page can offer its controls.
SetupPagesState gSetupPages;


namespace {

// Indexed by page number, so the order must match the page constants that AddSetupPages switches
// on.
const char* const PageNames[SetupPageCount] = {"Info",        "Colours", "Brakes",    "Suspension", "Steering",
                                               "Final Drive", "Tyres",   "Downforce", "Passengers"};
// Indexed by diffType. FinalDrivePage shows extra rows for 2 and 3, and the centre differential
// uses entries 0 and 2.
const char* const DiffNames[4] = {"OPEN DIFF", "LOCKED DIFF", "VISCOUS LSD", "CLUTCH PACK LSD"};
const char* const TyreNames[8] = {"SLICK_R1",   "SLICK_R2",    "SLICK_R3", "SLICK_R4",
                                  "ROAD_SUPER", "ROAD_NORMAL", "HYBRID",   "KNOBBLY"};
const char* const BrandNames[7] = {"Brand 1", "Brand 2", "Brand 3", "Brand 4", "Brand 5", "Brand 6", "Brand 7"};
// Degrees by tyre type, in the same order as TyreNames.
const int OptimumTemperature[8] = {70, 85, 100, 115, 60, 50, 50, 40};
const char* const GearFormats[7] = {"First %.3f", "Second %.3f", "Third %.3f", "Fourth %.3f",
                                    "Fifth %.3f", "Sixth %.3f",  "Seventh %.3f"};
const char* const SeatNames[4] = {"front", "rear left", "rear middle", "rear right"};

constexpr float RowHeight = 0.05f;
constexpr int GearButtonBase = 100;  // value of a gear step button: base + 16 x slot + direction

GarageScreen* AsGarage(Screen* s) { return reinterpret_cast<GarageScreen*>(s); }

// Texts of this frame's labels: they must live until the interface is drawn.
char gTexts[48][96];
int gTextCount = 0;

const char* Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands out 48 buffers in turn, so a returned pointer stays good until 48 further calls have been
// made; a 49th label in one frame would overwrite the first. Texts longer than 95 characters are
// cut. AddSetupPages restarts the count for each frame.
const char* Text(const char* format, ...) {
    char* out = gTexts[gTextCount % 48];
    ++gTextCount;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof gTexts[0], format, args);
    va_end(args);
    return out;
}

// The colour controls edit these; the edit callbacks copy them into the working colours.
InterfaceColour gColourSlots[8];

// Mirrors of the player's pit-strategy settings: the rows edit bytes.
uint8_t gFuelStart = 0, gFuelPit = 0, gTyreLimit = 0;

void Label(const char* text, float x0, float x1, float y, InterfaceColour* style) {
    AddControl(nullptr, x0, y, x1, y + RowHeight, 0, text, 0, 0, KindLabelLeft, style, nullptr);
}

// Draws a label and the controls for one byte or a pair of bytes. The byte runs from rawMin to
// rawMax and is shown scaled to the display range: camber uses 0 to 90 for -4.5 to 4.5, so 60
// reads +1.5. Mode 2 greys the label but leaves the controls working. The value pointers must
// outlive the call, since the controls edit through them later.
void AddByteValueRow(Screen* owner, const char* format, float x0, float x1, float y, uint8_t* value,
                     uint8_t* second, float displayMin, float displayMax, int rawMin, int rawMax,
                     ControlCallback callback, int mode, bool twoGroups) {
    const float top = y + 0.005f, bottom = y + RowHeight - 0.005f;
    const float controls = x1 - 0.3f;
    const float first = ByteDisplayValue(*value, displayMin, displayMax, rawMin, rawMax);
    InterfaceControl* label =
        AddControl(nullptr, x0, y, controls - 0.025f, y + RowHeight, first, format,
                   second ? ControlWord(float(ByteDisplayValue(*second, displayMin, displayMax, rawMin, rawMax))) : 0,
                   second ? 2 : 0, KindFloatText, mode == 2 ? &gColours.textUnavailable : &gColours.textSelected,
                   nullptr);
    (void)label;
    // One group is a minus button, a bar and a plus button. The buttons are 0.03 wide, which
    // leaves 0.24 for the bar in a full row and 0.09 in each half of a pair. The minus button
    // carries the lower raw limit and the plus button the upper one.
    auto group = [&](uint8_t* v, float gx0, float gx1, bool withText) {
        AddRawTextControl(owner, gx0, top, gx0 + 0.03f, bottom, v, "", 0, rawMin, KindByteMinus,
                          &gColours.textUnselected, callback);
        AddBarControl(owner, gx0 + 0.03f, top, gx1 - 0.03f, bottom, v, displayMin, displayMax,
                      withText ? format : nullptr, rawMin, rawMax, &gColours.bigText, callback);
        AddRawTextControl(owner, gx1 - 0.03f, top, gx1, bottom, v, "", 0, rawMax, KindBytePlus,
                          &gColours.textUnselected, callback);
    };
    if (second && twoGroups) {
        group(value, controls, x1 - 0.15f, false);
        group(second, x1 - 0.15f, x1, false);
    } else {
        // With a pair the bar gets no text, because the format then has two placeholders and the
        // bar has a single value.
        group(value, controls, x1, !second);
        // With one group for a pair the second value follows the first. This happens whenever the
        // row is drawn, not just after an edit.
        if (second) *second = *value;
    }
}

// The 16-bit counterpart of AddByteValueRow. The stored number is shown unscaled, so the display
// limits are also the limits of the value, rounded to whole numbers.
void AddWordValueRow(Screen* owner, const char* format, float x0, float x1, float y, uint16_t* value,
                     uint16_t* second, float displayMin, float displayMax, ControlCallback callback, bool twoGroups) {
    const float top = y + 0.005f, bottom = y + RowHeight - 0.005f;
    const float controls = x1 - 0.3f;
    AddControl(nullptr, x0, y, controls - 0.025f, y + RowHeight, float(*value), format,
               second ? ControlWord(float(*second)) : 0, second ? 2 : 0, KindFloatText, &gColours.textSelected,
               nullptr);
    const int lo = int(std::lround(displayMin)), hi = int(std::lround(displayMax));
    auto group = [&](uint16_t* v, float gx0, float gx1) {
        AddRawTextControl(owner, gx0, top, gx0 + 0.03f, bottom, v, "", 0, lo, KindWordMinus,
                          &gColours.textUnselected, callback);
        AddSliderControl(owner, gx0 + 0.03f, top, gx1 - 0.03f, bottom, v, float(lo), float(hi), nullptr, 0,
                         &gColours.bigText, callback);
        AddRawTextControl(owner, gx1 - 0.03f, top, gx1, bottom, v, "", 0, hi, KindWordPlus,
                          &gColours.textUnselected, callback);
    };
    if (second && twoGroups) {
        group(value, controls, x1 - 0.15f);
        group(second, x1 - 0.15f, x1);
    } else {
        group(value, controls, x1);
        // As in the byte row, a pair edited through one group is kept equal on each draw.
        if (second) *second = *value;
    }
}

// Gear ratios: the label shows the ratio the stored code stands for, the buttons step that ratio by 0.001.
void StepGear(Screen* owner, ControlWord click, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    // Undoes the packing done in AddGearRow: 213 - 100 = 113, which is slot 7 with direction 1, so
    // the final drive goes up. Slots 0 to 6 are the forward gears.
    const int v = value.Int() - GearButtonBase;
    const int slot = v / 16, up = v % 16;
    // A click whose low two bits equal 2 moves the ratio by 0.010 instead of 0.001.
    uint16_t* code = slot < 7 ? &g->workingSetup.gearCodes[slot] : &g->workingSetup.finalDriveCode;
    *code = StepGearCode(*code, (up ? 1 : -1) * ((click.Int() & 3) == 2 ? 10 : 1));
    // The code is changed before the lock is tested; for a read-only setup SetupEdited puts the
    // car's values back.
    SetupEdited(owner, 0, 0);
}

// The step buttons carry a packed number rather than a pointer to the code, because StepGear moves
// the ratio and not the stored code. The slider works on the code itself, with its limits given as
// ratios from 0.5 to 7.5, the same range that StepGearCode keeps.
void AddGearRow(Screen* owner, const char* format, float x0, float x1, float y, uint16_t* code, int slot) {
    const float top = y + 0.005f, bottom = y + RowHeight - 0.005f, controls = x1 - 0.3f;
    AddControl(nullptr, x0, y, controls - 0.025f, y + RowHeight, GearCodeToRatio(*code), format, 0, 0, KindFloatText,
               &gColours.textSelected, nullptr);
    AddRawTextControl(owner, controls, top, controls + 0.03f, bottom, GearButtonBase + 16 * slot, "\x8B", 0, 0,
                      KindButton, &gColours.textUnselected, StepGear);
    AddSliderControl(owner, controls + 0.03f, top, x1 - 0.03f, bottom, code, 0.5f, 7.5f, nullptr, 1,
                     &gColours.bigText, SetupEdited);
    AddRawTextControl(owner, x1 - 0.03f, top, x1, bottom, GearButtonBase + 16 * slot + 1, "\x9B", 0, 0, KindButton,
                      &gColours.textUnselected, StepGear);
}

// Display kind 0 shows the plain value, 1 degrees and 2 thousandths. Kind 2 is for values stored
// 1000 times larger than shown: a spring rate of 50000 reads 50.0 N/mm, and a step of 1000 moves
// it by 1.0. The callback may be null for values that need no follow-up, such as the test speed.
void AddFloatValueRow(Screen* owner, const char* format, float x0, float x1, float y, float* value, float step,
                      float minimum, float maximum, ControlCallback callback, int displayKind, bool sliderText) {
    static const int LabelKinds[3] = {KindFloatText, KindDegrees, KindThousandths};
    static const int SliderKinds[3] = {KindFloatSlider, KindAngleSlider, KindMilliSlider};
    // One clamped index picks both the label and the slider kind, so the two cannot disagree about
    // the unit.
    const int kind = std::clamp(displayKind, 0, 2);
    const float top = y + 0.005f, bottom = y + RowHeight - 0.005f, controls = x1 - 0.3f;
    AddControl(nullptr, x0, y, controls - 0.025f, y + RowHeight, *value, format, 0, 0, LabelKinds[kind],
               &gColours.textSelected, nullptr);
    AddRawTextControl(owner, controls, top, controls + 0.03f, bottom, value, "", step, minimum, KindFloatMinus,
                      &gColours.textUnselected, callback);
    AddControl(owner, controls + 0.03f, top, x1 - 0.03f, bottom, value, minimum, maximum,
               sliderText ? format : nullptr, SliderKinds[kind], &gColours.bigText, callback);
    AddRawTextControl(owner, x1 - 0.03f, top, x1, bottom, value, "", step, maximum, KindFloatPlus,
                      &gColours.textUnselected, callback);
}

// A "< text >" selector: the arrows call back with value and value + 1.
void AddSelector(Screen* owner, float x0, float x1, float y, const char* text, int value, ControlCallback callback) {
    AddRawTextControl(owner, x0, y + 0.01f, x0 + 0.05f, y + 0.04f, value, "\x8B", 0, 0, KindButton,
                      &gColours.textUnselected, callback);
    AddLatinControl(nullptr, x0 + 0.05f, y, x1 - 0.05f, y + RowHeight, 0, text, 0, 0, KindLabel,
                    &gColours.textSelected, nullptr);
    AddRawTextControl(owner, x1 - 0.05f, y + 0.01f, x1, y + 0.04f, value + 1, "\x9B", 0, 0, KindButton,
                      &gColours.textUnselected, callback);
}

// The current flag affects the colour alone; the button calls back even when its choice is already
// active.
void AddChoice(Screen* owner, float x0, float x1, float y, const char* text, int value, bool current,
               ControlCallback callback) {
    AddControl(owner, x0, y, x1, y + RowHeight, value, text, 0, 0, KindButton,
               current ? &gColours.textSelected : &gColours.textUnselected, callback);
}

// Bit 0 of an element's flags tells whether it is fitted. Element 0 is the rear wing, 1 the front
// wing and 2 the undertray.
bool HasWing(const Car& car, int element) { return (car.aero[element].flags & 1) != 0; }

// Fills the seats in the order of SeatNames: front, rear left, rear middle, rear right. The two
// outer rear seats come together. The middle one also needs the row's x to be at least 0.35 from
// the centre on either side, so 0.40 offers three rear seats and 0.30 only two.
void SeatOffer(const Car& car, bool seats[4]) {
    bool front = false, row = false;
    car.GetDriveFlags(front, row);
    seats[0] = front;
    seats[1] = seats[3] = row;
    seats[2] = row && std::fabs(car.figures.passengerRow.x) >= 0.35f;
}

// ---- pages

void InfoPage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    std::string engine, torque, power;
    car.engine.FormatDescription(engine, torque, power);
    // Indexed by driveMask, in which bit 0 is the rear axle and bit 1 the front.
    static const char* const Drives[4] = {"No drive", "Rear wheel drive", "Front wheel drive", "Four wheel drive"};
    float y = 0.5f;
    // Each call moves y down one row, so the order of the calls is the order on the page.
    auto line = [&](const char* text) {
        Label(text, -0.65f, 0.1f, y, &gColours.textSelected);
        y += RowHeight;
    };
    line(Text("%s / %s", engine.c_str(), Drives[car.driveMask & 3]));
    line(Text("%s", power.c_str()));
    line(Text("%s", torque.c_str()));
    const float mass = car.mass;
    line(Text("Total mass : %.0f kg (%.0f lbs)", double(mass), double(mass) * 2.20462));
    // A car without mass shows 0 instead of dividing by zero.
    const double perKg = mass > 0 ? double(car.engine.maxPower) / mass : 0.0;
    // Converts watts to horsepower and kilograms to long tons: 100 W/kg shows as 136 bhp/ton.
    line(Text("Power-weight : %.0f W/kg (%.0f bhp/ton)", perKg, perKg * 0.0013413 / 0.0009842067));
    float rear = 0, front = 0;
    // The rear load comes first in this call. With no load at all the split falls back to 50 / 50.
    car.GetWheelLoadSplit(rear, front);
    const double share = rear + front > 0 ? 100.0 * front / (rear + front) : 50.0;
    line(Text("Weight distribution : %.1f F  %.1f R", share, 100.0 - share));
    // Gearbox kinds 1..5 of the car table; any other is a paddle shift.
    static const TextId Gearboxes[5] = {TX_3h_box_hpat, TX_3h_box_bike, TX_3h_box_sequ, TX_3h_box_seqi,
                                        TX_3h_box_semi};
    const int gearbox = GetCarControlCode(g->carName);
    line(Text("%s : %s", GetText(TX_3h_transmis), GetText(Gearboxes[gearbox >= 1 && gearbox <= 5 ? gearbox - 1 : 4])));
    if (car.bodyOptionCount > 1) {
        Label("Configuration", -0.65f, -0.375f, 0.85f, &gColours.textSelected);
        const int option = car.ownSetup.ChosenBodyOption(car.bodyOptionCount);
        AddSelector(s, -0.35f, -0.05f, 0.85f, car.bodyOptions[option].name, 0, StepConfiguration);
    }
    // Strategy and handicaps.
    if (g->aiLapFuel > 0 && car.tankCapacity > 0)
        Label(Text("Strategy (Fuel capacity : %.1f litres - Estimate : %.1f%% per lap)", double(car.tankCapacity),
                   double(g->aiLapFuel) * 100.0 / car.tankCapacity + 0.05),
              0.2f, 0.95f, 0.5f, &gColours.titleGrey);
    else
        Label(Text("Strategy (Fuel capacity : %.1f litres)", double(car.tankCapacity)), 0.2f, 0.95f, 0.5f,
              &gColours.titleGrey);
    // The mirrors are reloaded from the settings for each frame and clamped to the rows' ranges.
    // An edit therefore lasts only because MarkPitStrategyChanged writes it back before the next
    // reload.
    gFuelStart = uint8_t(std::clamp(gConfig.fuelStart, 1, 100));
    gFuelPit = uint8_t(std::clamp(gConfig.fuelPit, 0, 100));
    gTyreLimit = uint8_t(std::clamp(gConfig.tyreLimit, 0, 100));
    AddByteValueRow(s, "Fuel load at start : %.0f%%", 0.2f, 0.95f, 0.55f, &gFuelStart, nullptr, 1, 100, 1, 100,
                    MarkPitStrategyChanged, 1, false);
    AddByteValueRow(s, "Fuel to add in pit stop : %.0f%%", 0.2f, 0.95f, 0.6f, &gFuelPit, nullptr, 0, 100, 0, 100,
                    MarkPitStrategyChanged, 1, false);
    // The two end values get fixed wording without a placeholder; between them the wear percentage
    // is filled in.
    const char* tyre = gTyreLimit == 0     ? "Tyre change : always"
                       : gTyreLimit == 100 ? "Tyre change : never"
                                           : "Tyre change : if wear > %.0f%%";
    AddByteValueRow(s, tyre, 0.2f, 0.95f, 0.65f, &gTyreLimit, nullptr, 0, 100, 0, 100, MarkPitStrategyChanged, 1,
                    false);
    // The handicaps the host requires for this car, only the parts that are set.
    uint8_t hostMass = 0, hostRestriction = 0;
    // Both values start at 0, which stands for no handicap and leaves the bare heading.
    FindHostHandicap(g->carCode, hostMass, hostRestriction);
    if (hostMass && hostRestriction)
        Label(Text("%s (%d kg / %d%% restriction)", "Handicaps", hostMass, hostRestriction), 0.2f, 0.95f, 0.7f,
              &gColours.titleGrey);
    else if (hostMass)
        Label(Text("%s (%d kg)", "Handicaps", hostMass), 0.2f, 0.95f, 0.7f, &gColours.titleGrey);
    else if (hostRestriction)
        Label(Text("%s (%d%% restriction)", "Handicaps", hostRestriction), 0.2f, 0.95f, 0.7f, &gColours.titleGrey);
    else
        Label("Handicaps", 0.2f, 0.95f, 0.7f, &gColours.titleGrey);
    CarSetup& w = g->workingSetup;
    AddByteValueRow(s, "Voluntary Intake Restriction %.0f%%", 0.2f, 0.95f, 0.75f, &w.intakeRestriction, nullptr, 0,
                    50, 0, 50, SetupEdited, w.intakeRestriction == 0 ? 2 : 0, false);
    // The limit depends on the car, and serves as both display and raw maximum so that one raw
    // step is one kilogram.
    const int massLimit = AddedMassLimit(car.OccupiedMass());
    AddByteValueRow(s, "Voluntary Added Mass %.0f kg", 0.2f, 0.95f, 0.8f, &w.addedMass, nullptr, 0, float(massLimit),
                    0, massLimit, SetupEdited, w.addedMass == 0 ? 2 : 0, false);
    // The position's label is greyed by the added mass, not by its own value, since it means
    // nothing without any mass.
    AddByteValueRow(s, "Added Mass Position (front) %.0f%%", 0.2f, 0.95f, 0.85f, &w.addedMassPosition, nullptr, 0,
                    100, 0, 100, SetupEdited, w.addedMass == 0 ? 2 : 0, false);
}

// Shows a colour control for each slot the car's models use, body slots as entries 0 to 3 and
// wheel slots as 4 to 7. The controls edit interface colours in gColourSlots, and TakeColours
// copies them back after an edit.
void ColoursPage(GarageScreen* g) {
    Screen* s = &g->head;
    InterfaceColour* slots = gColourSlots;
    ColourConfig& c = g->workingColours;
    for (int group = 0; group < 2; ++group) {
        const float x = group == 0 ? -0.65f : 0.2f;
        Label(group == 0 ? "Body" : "Wheels", x, x, 0.5f, &gColours.textSelected);
        const uint8_t* used = group == 0 ? gSetupPages.bodySlots : gSetupPages.wheelSlots;
        // Counts the controls shown, not the slots, so unused slots leave no gap: with slots 0 and
        // 2 in use, the two controls stand side by side.
        int place = 0;
        for (int k = 0; k < 4; ++k) {
            if (!used[k]) continue;
            InterfaceColour& colour = slots[group * 4 + k];
            uint8_t* rgb = c.colours[group * 4 + k];
            // Refilled from the working record for each frame, so an edit refused by ColoursLocked
            // also disappears from the control.
            colour = InterfaceColour{rgb[0], rgb[1], rgb[2], 0};
            const float px = x + (place % 2 ? 0.4f : 0.0f), py = place < 2 ? 0.56f : 0.7f;
            AddColourControl(s, nullptr, px, py, px + 0.35f, py + 0.12f, &colour, 10, 160,
                             group == 0 ? BodyColoursEdited : WheelColoursEdited);
            ++place;
        }
    }
    Label("Skin File Name", -0.65f, -0.45f, 0.84f, &gColours.textSelected);
    // Static because the control needs the text after this call has returned. The copy takes at
    // most 16 characters and always ends in a terminator.
    static char skin[20];
    std::snprintf(skin, sizeof skin, "%.16s", c.name);
    AddLatinControl(s, -0.4f, 0.84f, -0.25f, 0.89f, 0, g->carCode, 0, 0, KindButton, &gColours.bigText,
                    [](Screen* o, ControlWord, ControlWord) { ChooseSkinForColours(AsGarage(o)); });
    AddLatinControl(s, -0.25f, 0.84f, 0.1f, 0.89f, 0, skin, 0, 0, KindButton, &gColours.bigText,
                    [](Screen* o, ControlWord, ControlWord) { ChooseSkinForColours(AsGarage(o)); });
}

void BrakesPage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    CarSetup& w = g->workingSetup;
    float lo = 0, hi = 0;
    car.GetSetupFloatRange(lo, hi);
    AddFloatValueRow(s, "Maximum Per Wheel %.0f Nm", -0.65f, 0.1f, 0.5f, &w.brakeTorque, 1.0f, lo, hi, SetupEdited, 0,
                     true);
    float y = 0.5f;
    // The class index is clamped before the table is read. A class without adjustable balance gets
    // no row, and the rows below move up by one row height.
    if (gVehicleClasses[std::clamp(car.carType, 0, VehicleClassCount - 1)].brakeBalance) {
        y = 0.55f;
        AddByteValueRow(s, "Brake Balance (front) %.0f%%", -0.65f, 0.1f, y, &w.brakeBalance, nullptr, 5, 95, 5, 95,
                        SetupEdited, 1, false);
    }
    y += 0.075f;
    AddByteValueRow(s, "Engine Brake Reduction %.0f%%", -0.65f, 0.1f, y, &w.engineBrakingReduction, nullptr, 0, 100,
                    0, 100, SetupEdited, 1, false);
    y += 0.075f;
    Label("Traction Control", -0.65f, -0.225f, y, &gColours.titleGrey);
    // The choice values pack a flag for SetSetupFlag: value / 2 picks the bit and an odd value
    // switches it on. 2 and 3 are traction control off and on; 4 and 5 further down do the same
    // for ABS.
    AddChoice(s, -0.2f, -0.05f, y, "Off", 2, !(w.flags & 2), SetSetupFlag);
    AddChoice(s, -0.05f, 0.1f, y, "On", 3, (w.flags & 2) != 0, SetSetupFlag);
    y += 0.075f;
    // Stored in tenths: 75 reads 7.5%, and the top value of 200 still fits in a byte.
    AddByteValueRow(s, "TC Allowed Slip %.1f%%", -0.65f, 0.1f, y, &w.tcSlipTarget, nullptr, 2.0f, 20.0f, 20, 200,
                    SetupEdited, 1, false);
    y += RowHeight;
    AddByteValueRow(s, "TC Minimum Speed %.0f m/s", -0.65f, 0.1f, y, &w.tcMinSpeed, nullptr, 5, 20, 5, 20, SetupEdited,
                    1, false);
    y += 0.075f;
    Label("ABS", -0.65f, -0.225f, y, &gColours.titleGrey);
    AddChoice(s, -0.2f, -0.05f, y, "Off", 4, !(w.flags & 4), SetSetupFlag);
    AddChoice(s, -0.05f, 0.1f, y, "On", 5, (w.flags & 4) != 0, SetSetupFlag);
}

void SuspensionPage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    float springMin = 0, springMax = 0, damperMin = 0, damperMax = 0, antiRollMax = 0;
    car.GetSpringRanges(springMin, springMax, damperMin, damperMax, antiRollMax);
    for (int axle = 0; axle < 2; ++axle) {
        // Axle 0 is the rear and takes the left column; axle 1 is the front and takes the right.
        const float x = axle == 0 ? -0.65f : 0.2f, x1 = x + 0.75f;
        SetupAxle& a = g->workingSetup.axles[axle];
        Label(axle == 0 ? "Rear" : "Front", x, x + 0.425f, 0.5f, &gColours.titleGrey);
        float lo = 0, hi = 0;
        car.GetAxleFloatRange(axle, lo, hi);
        AddFloatValueRow(s, "Ride Height Reduction", x, x1, 0.55f, &a.baseHeight, 0.001f, lo, hi, SetupEdited, 0,
                         false);
        // The first wheel found on the axle speaks for it. An axleIndex other than 1 counts as
        // rear, as it does on the tyres page.
        for (int i = 0; i < car.wheelCount; ++i)
            if ((car.wheels[i].axleIndex == 1 ? 1 : 0) == axle) {
                Label(Text("[Motion Range %.3f m]", double(car.wheels[i].maxTravel)), x + 0.45f, x + 0.75f, 0.6f,
                      &gColours.textUnselected);
                break;
            }
        if (car.fixedRearSettings) continue;
        AddFloatValueRow(s, "Stiffness %.1f N/mm", x, x1, 0.65f, &a.springRate, 1000, springMin, springMax,
                         SetupEdited, 2, true);
        AddFloatValueRow(s, "Bump Damping %.1f Ns/mm", x, x1, 0.7f, &a.bumpDamping, 100, damperMin, damperMax,
                         SetupEdited, 2, true);
        AddFloatValueRow(s, "Rebound Damping %.1f Ns/mm", x, x1, 0.75f, &a.reboundDamping, 100, damperMin, damperMax,
                         SetupEdited, 2, true);
        // The car's definition can rule out an anti-roll bar for each axle separately; that axle
        // then has no row for it.
        const uint32_t noBar = axle == 0 ? DefinitionNoRearAntiRoll : DefinitionNoFrontAntiRoll;
        if (!(car.definitionFlags & noBar))
            AddFloatValueRow(s, "Anti Roll %.1f N/mm", x, x1, 0.8f, &a.antiRollStiffness, 1000, 0, antiRollMax,
                             SetupEdited, 2, true);
    }
}

void SteeringPage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    CarSetup& w = g->workingSetup;
    int largest = 9;
    // The upper limit is the largest lock among the car's setups, never below 9. Setups with 30
    // and 36 degrees allow 9 to 36.
    for (const NamedSetup& n : car.setups) largest = std::max<int>(largest, n.setup.maxSteeringLock);
    Label("Front", -0.65f, 0.1f, 0.5f, &gColours.titleGrey);
    AddByteValueRow(s, "Maximum Lock %.1f\xB0", -0.65f, 0.1f, 0.55f, &w.maxSteeringLock, nullptr, 9, float(largest), 9,
                    largest, SetupEdited, 1, false);
    AddByteValueRow(s, "Parallel Steer %.0f%%", -0.65f, 0.1f, 0.6f, &w.parallelSteer, nullptr, 0, 100, 0, 100,
                    SetupEdited, 1, false);
    float y = 0.65f;
    // Stored in tenths of a degree, so 75 reads 7.5.
    AddByteValueRow(s, "Caster %.1f\xB0", -0.65f, 0.1f, y, &w.axles[1].steeringAxisLean, nullptr, 4.0f, 24.0f, 40, 240,
                    SetupEdited, 1, false);
    y += RowHeight;
    // The byte 9 is straight ahead and each step is a tenth of a degree: 12 reads +0.3 and 0 reads
    // -0.9.
    AddByteValueRow(s, "Toe In %+.1f\xB0", -0.65f, 0.1f, y, &w.axles[1].toe, nullptr, -0.9f, 0.9f, 0, 18, SetupEdited,
                    1, false);
    y += RowHeight;
    if (!car.fixedRearSettings) {
        Label("Rear", -0.65f, 0.1f, y, &gColours.titleGrey);
        y += RowHeight;
        AddByteValueRow(s, "Toe In %+.1f\xB0", -0.65f, 0.1f, y, &w.axles[0].toe, nullptr, -0.9f, 0.9f, 0, 18,
                        SetupEdited, 1, false);
    }
    // Takes steerScale as the radians from the centre to one lock, doubles it and turns it into
    // degrees: 7.854 shows as 900.
    Label(Text("Car's steering wheel turns %.0f\xB0 (lock to lock)", double(car.steerScale) * 360.0 / PiDouble), 0.2f,
          0.95f, 0.5f, &gColours.titleGrey);
    // The controller's own wheel, a setting of the controls rather than of the car.
    if (gConfig.controlType == 1)
        AddFloatValueRow(s, "Controller wheel turns %.0f\xB0", 0.2f, 0.95f, 0.55f, &gControls.settings.wheelTurn, 10,
                         90, 900, nullptr, 0, true);
}

void FinalDrivePage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    CarSetup& w = g->workingSetup;
    float y = 0.5f;
    // Front comes before rear, and an axle that is not driven is left out.
    for (int axle = 1; axle >= 0; --axle) {
        if (!(car.driveMask & (1 << axle))) continue;
        SetupAxle& a = w.axles[axle];
        Label(axle == 1 ? "Front" : "Rear", -0.65f, -0.4f, y, &gColours.titleGrey);
        // Passes 2 and 3 for the front arrows, 0 and 1 for the rear and 4 and 5 for the centre,
        // which StepDifferentialType takes apart again.
        AddSelector(s, -0.4f, 0.1f, y, DiffNames[a.diffType & 3], 2 * axle, StepDifferentialType);
        y += RowHeight;
        if (a.diffType == 2) {
            AddByteValueRow(s, "Viscous Torque %.0f Nms/rad", -0.65f, 0.1f, y, &a.diffViscousFactor, nullptr, 1, 20, 1,
                            20, SetupEdited, 1, false);
            y += RowHeight;
        } else if (a.diffType == 3) {
            // Power and coast locking are separate settings rather than left and right, so the
            // pair has two groups even in a symmetric setup.
            AddByteValueRow(s, "Locking (power / coast) %.0f%% / %.0f%%", -0.65f, 0.1f, y, &a.diffPowerLocking,
                            &a.diffCoastLocking, 10, 80, 10, 80, SetupEdited, 1, true);
            y += RowHeight;
            // One raw step is 10 Nm: 25 reads 250.
            AddByteValueRow(s, "Preload %.0f Nm", -0.65f, 0.1f, y, &a.diffPreload, nullptr, 0, 800, 0, 80, SetupEdited,
                            1, false);
            y += RowHeight;
        } else {
            y += RowHeight;
        }
    }
    // A centre differential exists only when both axles are driven.
    if (car.driveMask == 3) {
        Label("Centre", -0.65f, -0.4f, y, &gColours.titleGrey);
        // The centre type is stored as 0 or 1, so 1 has to be mapped to the viscous name at entry
        // 2.
        AddSelector(s, -0.4f, 0.1f, y, DiffNames[w.centreDiffType ? 2 : 0], 4, StepDifferentialType);
        y += RowHeight;
        if (w.centreDiffType) {
            AddByteValueRow(s, "Viscous Torque %.0f Nms/rad", -0.65f, 0.1f, y, &w.centreViscousFactor, nullptr, 1, 20,
                            1, 20, SetupEdited, 1, false);
            y += RowHeight;
        }
        AddByteValueRow(s, "Front Torque Split %.0f%%", -0.65f, 0.1f, y, &w.centreTorqueSplit, nullptr, 5, 95, 5, 95,
                        SetupEdited, 1, false);
    }
    // Two entries of gearCount are not forward gears: a count of 8 gives six rows. The upper limit
    // keeps the loop inside the seven gear codes and names.
    const int forward = std::clamp(car.gearCount - 2, 0, 7);
    float gy = 0.5f;
    for (int i = 0; i < forward; ++i, gy += RowHeight)
        AddGearRow(s, GearFormats[i], 0.3f, 0.95f, gy, &w.gearCodes[i], i);
    // Seven gears use up the space, so the gap above the final drive is added only for fewer.
    if (forward < 7) gy += 0.025f;
    // Slot 7 lies just past the forward gears; StepGear reads it as the final drive.
    AddGearRow(s, "Final Drive Ratio %.3f", 0.3f, 0.95f, gy, &w.finalDriveCode, 7);
}

void TyresPage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    CarSetup& w = g->workingSetup;
    // In a symmetric setup the pressure and camber rows have one group each, which edits the left
    // value and copies it to the right.
    const bool symmetric = (w.flags & 1) != 0;
    Label("Manufacturer", -0.65f, -0.225f, 0.5f, &gColours.textSelected);
    // Arrow values 4 and 5 mean the manufacturer, while 0 to 3 mean the tyre type of an axle.
    AddSelector(s, -0.2f, 0.1f, 0.5f, BrandNames[std::clamp<int>(w.valueA3, 0, 6)], 4, StepTyreChoice);
    float y = 0.575f;
    for (int axle = 1; axle >= 0; --axle) {
        SetupAxle& a = w.axles[axle];
        Label(axle == 1 ? "Front" : "Rear", -0.65f, -0.4f, y, &gColours.titleGrey);
        AddSelector(s, -0.4f, 0.1f, y, TyreNames[a.tyreType & 7], 2 * axle, StepTyreChoice);
        Label(Text("Optimum temperature %.0f\xB0", double(OptimumTemperature[a.tyreType & 7])), 0.2f, 0.625f, y,
              &gColours.textUnselected);
        y += RowHeight;
        int lo = 0, hi = 0;
        car.GetAxleWordRange(axle, lo, hi);
        AddWordValueRow(s, "Pressure (L / R) %.0f kPa / %.0f kPa", -0.65f, 0.1f, y,
                        reinterpret_cast<uint16_t*>(&a.pressureLeft), reinterpret_cast<uint16_t*>(&a.pressureRight),
                        float(lo), float(hi), SetupEdited, !symmetric);
        // Pressures are stored in kPa and converted for display alone: 200 kPa reads 2.00 bar or
        // 29.0 psi.
        if (gProfile.pressureDisplay == 1)
            Label(Text("bar (L / R) %.2f bar / %.2f bar", a.pressureLeft / 100.0, a.pressureRight / 100.0), 0.2f,
                  0.625f, y, &gColours.textUnselected);
        else
            Label(Text("psi (L / R) %.1f psi / %.1f psi", a.pressureLeft * 0.14498821, a.pressureRight * 0.14498821),
                  0.2f, 0.625f, y, &gColours.textUnselected);
        y += RowHeight;
        if (axle == 1 || !car.fixedRearSettings) {
            AddByteValueRow(s, "Camber (left / right) %+.1f\xB0 / %+.1f\xB0", -0.65f, 0.1f, y, &a.camberLeft,
                            &a.camberRight, -4.5f, 4.5f, 0, 90, SetupEdited, 1, !symmetric);
            // The camber the wheels have now, leaning out of the car positive.
            double live[2] = {0, 0};
            for (int i = 0; i < car.wheelCount; ++i) {
                const Wheel& wheel = car.wheels[i];
                // Wheels in the middle of the car have side 0 and belong to neither column.
                if ((wheel.axleIndex == 1 ? 1 : 0) != axle || wheel.side == 0) continue;
                // Clamped because rounding could push the product just past 1, where asin gives no
                // number. A product of 0.0349 shows as -2.00 degrees.
                const double q = std::clamp(double(wheel.camberCosine) * double(wheel.side), -1.0, 1.0);
                live[wheel.side > 0 ? 1 : 0] = -std::asin(q) * 180.0 / PiDouble;
            }
            Label(Text("live (L / R) %+.2f\xB0 / %+.2f\xB0", live[0], live[1]), 0.2f, 0.625f, y,
                  &gColours.textUnselected);
            y += RowHeight;
        }
        y += 0.025f;
    }
    AddChoice(s, 0.65f, 0.8f, 0.5f, "symmetric", 1, symmetric, SetSetupFlag);
    AddChoice(s, 0.8f, 0.95f, 0.5f, "asymmetric", 0, !symmetric, SetSetupFlag);
    // The unit is a display preference in the profile, so these buttons skip the lock test and
    // leave the setup unchanged.
    AddControl(s, 0.65f, 0.55f, 0.8f, 0.6f, 0, "[psi]", 0, 0, KindButton,
               gProfile.pressureDisplay != 1 ? &gColours.textSelected : &gColours.textUnselected,
               [](Screen*, ControlWord, ControlWord) { gProfile.pressureDisplay = 0; });
    AddControl(s, 0.8f, 0.55f, 0.95f, 0.6f, 1, "[bar]", 0, 0, KindButton,
               gProfile.pressureDisplay == 1 ? &gColours.textSelected : &gColours.textUnselected,
               [](Screen*, ControlWord, ControlWord) { gProfile.pressureDisplay = 1; });
}

void DownforcePage(GarageScreen* g) {
    Screen* s = &g->head;
    Car& car = *g->car;
    CarSetup& w = g->workingSetup;
    float y = 0.5f;
    if (HasWing(car, 1)) {
        // The wing byte holds whole degrees, so the car's limits serve as both raw and display
        // range.
        AddByteValueRow(s, "Front Wing Angle %.0f\xB0", -0.65f, 0.1f, y, &w.frontWingAngle, nullptr,
                        car.wingAngleMin, car.wingAngleMax, car.wingAngleMin, car.wingAngleMax, SetupEdited, 1, false);
        y += RowHeight;
    }
    if (HasWing(car, 0))
        AddByteValueRow(s, "Rear Wing Angle %.0f\xB0", -0.65f, 0.1f, y, &w.rearWingAngle, nullptr, car.wingAngleMin,
                        car.wingAngleMax, car.wingAngleMin, car.wingAngleMax, SetupEdited, 1, false);
    AddFloatValueRow(s, "Test speed %.1f m/s", 0.2f, 0.95f, 0.5f, &gSetupPages.testSpeed, 0.1f, 0, 100, nullptr, 0,
                     true);
    // Lift and drag grow with the square of the speed: at 50 m/s the factor is 2500, and a
    // coefficient of 1.2 gives 3000 N.
    const double v2 = double(gSetupPages.testSpeed) * gSetupPages.testSpeed;
    static const char* const Names[3] = {"Rear Wing", "Front Wing", "Undertray"};
    double liftSum = 0, dragSum = 0;
    float ly = 0.55f;
    for (int e = 0; e < 3; ++e) {
        // The same test as HasWing; an element that is not fitted has no line and adds nothing to
        // the totals.
        if (!(car.aero[e].flags & 1)) continue;
        const double lift = car.StraightAheadLift(e), drag = car.aero[e].dragScale + car.aero[e].baseDrag;
        liftSum += lift;
        dragSum += drag;
        Label(Names[e], 0.2f, 0.45f, ly, &gColours.textSelected);
        Label(Text("L : %.0f N", v2 * lift), 0.65f, 0.8f, ly, &gColours.textSelected);
        Label(Text("D : %.0f N", v2 * drag), 0.8f, 0.95f, ly, &gColours.textSelected);
        ly += RowHeight;
    }
    Label("Total", 0.2f, 0.45f, ly, &gColours.titleGrey);
    Label(Text("L : %.0f N", v2 * liftSum), 0.65f, 0.8f, ly, &gColours.titleGrey);
    Label(Text("D : %.0f N", v2 * dragSum), 0.8f, 0.95f, ly, &gColours.titleGrey);
    float first = 0, second = 0;
    car.GetWheelLoadSplit(first, second);
    const double front = first + second > 0 ? 100.0 * second / (first + second) : 50.0;
    Label(Text("Downforce distribution : %.1f F  %.1f R", front, 100.0 - front), 0.2f, 0.95f, ly + 0.075f,
          &gColours.textSelected);
}

void PassengersPage(GarageScreen* g) {
    Screen* s = &g->head;
    bool seats[4];
    SeatOffer(*g->car, seats);
    static const char* const Choices[3] = {"none", "man", "woman"};
    float y = 0.5f;
    for (int seat = 0; seat < 4; ++seat) {
        if (!seats[seat]) continue;
        Label(SeatNames[seat], -0.65f, -0.225f, y, &gColours.textSelected);
        // Each seat has two bits in one byte, the front seat lowest. A value of 129 puts a man (1)
        // in front and a woman (2) at the rear right.
        const int current = (g->workingSetup.driverAnimation >> (2 * seat)) & 3;
        for (int c = 0; c < 3; ++c)
            AddChoice(s, -0.2f + 0.1f * float(c), -0.1f + 0.1f * float(c), y, Choices[c], 4 * seat + c, current == c,
                      SetPassenger);
        y += RowHeight;
    }
}

void SelectSetupPage(Screen*, ControlWord, ControlWord value) {
    // Keeps the number in range only; whether the car offers the page is checked when
    // AddSetupPages next runs.
    gSetupPages.page = std::clamp(value.Int(), 0, SetupPageCount - 1);
}

// Built-in setups and colours are read-only: the edit is undone and explained.
bool SetupLocked(GarageScreen* g) {
    // Only index -1 stands for a setup that may be edited.
    if (gConfig.setupIndex == -1) return false;
    ExplainSetupLocked(g);
    // The control has already written into the working setup, so the edit is undone by copying the
    // car's setup back.
    if (g->car) g->workingSetup = g->car->ownSetup;
    return true;
}

// The colour counterpart of SetupLocked: true means the edit was refused and the working colours
// were restored from the car. Callers must then stop before TakeColours, which would store the
// refused colours again.
bool ColoursLocked(GarageScreen* g) {
    if (gConfig.coloursIndex == -1) return false;
    ExplainColoursLocked(g);
    if (g->car) g->workingColours = g->car->colours;
    return true;
}

// The colour controls edit interface colours; the working record and the display car take them.
void TakeColours(GarageScreen* g, int group) {
    const uint8_t* used = group == 0 ? gSetupPages.bodySlots : gSetupPages.wheelSlots;
    for (int k = 0; k < 4; ++k) {
        // Unused slots were not refilled by ColoursPage and may hold old colours, so copying them
        // would spoil the record.
        if (!used[k]) continue;
        const InterfaceColour& from = gColourSlots[group * 4 + k];
        uint8_t* to = g->workingColours.colours[group * 4 + k];
        to[0] = from.red, to[1] = from.green, to[2] = from.blue;
    }
    if (g->car) g->car->colours = g->workingColours;
}

}  // namespace

// Steps from the ratio as displayed, rounded to thousandths, so the label moves by the expected
// amount: a ratio of 3.1416 shows 3.142 and goes up to 3.143. The result stays within 0.5 to 7.5,
// so a step up at 7.5 changes nothing.
uint16_t StepGearCode(uint16_t code, int thousandths) {
    const long shown = std::lround(double(GearCodeToRatio(code)) * 1000.0);
    const double next = std::clamp(double(shown + thousandths) * 0.001, 0.5, 7.5);
    return RatioToGearCode(float(next));
}

// Scales a raw value linearly into the display range: with 20 to 200 shown as 2 to 20, a raw 110
// gives 2 + 90 / 180 x 18 = 11. Raw values outside the limits are not clamped.
double ByteDisplayValue(int raw, double displayMin, double displayMax, int rawMin, int rawMax) {
    // Equal limits would divide by zero. That can happen for the added mass row when
    // AddedMassLimit returns 0.
    if (rawMax == rawMin) return displayMin;
    return displayMin + double(raw - rawMin) / double(rawMax - rawMin) * (displayMax - displayMin);
}

// About a fifth of the given mass, rounded to 10 kg and capped at 200 so that it fits the setup's
// byte: 740 gives 14.8, rounded to 15, so 150; 1340 would give 270 and is cut to 200.
int AddedMassLimit(float referenceValue) {
    return std::min(200, 10 * int(std::lround(0.02 * referenceValue)));
}

// Downforce and passengers depend on the car; for other numbers the range alone decides, so an
// invalid page is simply not offered.
bool IsSetupPageOffered(const Car& car, int page) {
    if (page == PageDownforce) return !HasNoWings(car);
    if (page == PagePassengers) {
        bool seats[4];
        SeatOffer(car, seats);
        return seats[0] || seats[1] || seats[2] || seats[3];
    }
    return page >= 0 && page < SetupPageCount;
}

void MarkCarColourSlots(const Car& car) {
    // Cleared first, so that slots used by a previous car do not remain marked.
    std::memset(gSetupPages.bodySlots, 0, sizeof gSetupPages.bodySlots);
    std::memset(gSetupPages.wheelSlots, 0, sizeof gSetupPages.wheelSlots);
    auto mark = [](const std::vector<ObjectGroup>& groups, uint8_t* slots) {
        for (const ObjectGroup& group : groups) {
            // The cast to an unsigned byte is needed because toupper is undefined for negative
            // character values.
            const char c = char(std::toupper(uint8_t(group.name[0])));
            // A group counts when its name starts with C, M, D or E in either case, followed by a
            // digit from 1 to 4. A name beginning with c2 marks slot 1.
            if ((c == 'C' || c == 'M' || c == 'D' || c == 'E') && group.name[1] >= '1' && group.name[1] <= '4')
                slots[group.name[1] - '1'] = 1;
        }
    };
    if (car.bodyModel) mark(car.bodyModel->groups, gSetupPages.bodySlots);
    // The wheel and the rim mark the same four slots, so a colour used by either is offered.
    mark(car.wheelModel.groups, gSetupPages.wheelSlots);
    mark(car.rimProfile.groups, gSetupPages.wheelSlots);
}

void AddSetupPages(GarageScreen* g) {
    if (!g->car) return;
    gTextCount = 0;
    Car& car = *g->car;
    // The page may have been chosen with a different car, so it is checked again before anything
    // is drawn.
    if (!IsSetupPageOffered(car, gSetupPages.page)) gSetupPages.page = PageInfo;
    int offered = 0;
    for (int p = 0; p < SetupPageCount; ++p) offered += IsSetupPageOffered(car, p);
    // The offered tabs share a fixed width: nine get about 0.18 each, seven about 0.23.
    const float width = 1.625f / float(std::max(1, offered));
    float x = -0.675f;
    for (int p = 0; p < SetupPageCount; ++p) {
        if (!IsSetupPageOffered(car, p)) continue;
        // A tab passes its page number, not its position in the row, so skipped pages do not shift
        // the selection.
        AddControl(&g->head, x + 0.025f, 0.425f, x + width, 0.475f, p, PageNames[p], 0, 0, KindButton,
                   p == gSetupPages.page ? &gColours.textSelected : &gColours.textUnselected, SelectSetupPage);
        x += width;
    }
    switch (gSetupPages.page) {
        case PageInfo: InfoPage(g); break;
        case PageColours: ColoursPage(g); break;
        case PageBrakes: BrakesPage(g); break;
        case PageSuspension: SuspensionPage(g); break;
        case PageSteering: SteeringPage(g); break;
        case PageFinalDrive: FinalDrivePage(g); break;
        case PageTyres: TyresPage(g); break;
        case PageDownforce: DownforcePage(g); break;
        case PagePassengers: PassengersPage(g); break;
    }
}

// The common callback for setup values that a control has edited in place. The lock is tested
// first, so a refused edit neither marks a change nor reaches the car.
void SetupEdited(Screen* owner, ControlWord, ControlWord) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g)) return;
    // A symmetric setup has its axle fields matched before it is applied, so the car never gets
    // the half-edited pair.
    if (g->workingSetup.flags & 1) g->workingSetup.SyncAxleFields();
    g->setupChanged = 1;
    ApplyGarageSetup(g);
}

void BodyColoursEdited(Screen* owner, ControlWord, ControlWord) {
    GarageScreen* g = AsGarage(owner);
    if (ColoursLocked(g)) return;
    TakeColours(g, 0);
    g->coloursChanged = 1;
    // Set only when zero, so further edits during a drag do not push back a rebuild that is
    // already pending.
    if (g->skinRebuild == 0) g->skinRebuild = 8;
}

// Works as BodyColoursEdited does, but for colour group 1 and with a rebuild counter of its own.
void WheelColoursEdited(Screen* owner, ControlWord, ControlWord) {
    GarageScreen* g = AsGarage(owner);
    if (ColoursLocked(g)) return;
    TakeColours(g, 1);
    g->coloursChanged = 1;
    if (g->wheelRebuild == 0) g->wheelRebuild = 8;
}

void StepTyreChoice(Screen* owner, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g) || !g->car) return;
    const int v = value.Int();
    CarSetup& w = g->workingSetup;
    if (v >= 4) {
        // Adding 7 after the remainder keeps the result positive: stepping down from 0 gives -1,
        // then 6.
        w.valueA3 = uint8_t(((w.valueA3 + (v == 5 ? 1 : -1)) % 7 + 7) % 7);
    } else {
        int lo = 0, hi = 7;
        // The car may narrow the allowed types. Stepping past either end of its range wraps round
        // to the other.
        g->car->GetTyreTypeRange(lo, hi);
        uint8_t& t = w.axles[v / 2].tyreType;
        int next = t + (v % 2 ? 1 : -1);
        if (next < lo) next = hi;
        if (next > hi) next = lo;
        t = uint8_t(next);
    }
    g->setupChanged = 1;
    ApplyGarageSetup(g);
}

// Even values step down and odd ones up; from 4 on they mean the centre. Axle types wrap over
// four, so down from 0 gives 3, while the centre has two types and either arrow toggles it.
void StepDifferentialType(Screen* owner, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g)) return;
    const int v = value.Int();
    const int step = v % 2 ? 1 : -1;
    CarSetup& w = g->workingSetup;
    if (v >= 4)
        w.centreDiffType = uint8_t((w.centreDiffType + 2 + step) % 2);
    else
        w.axles[v / 2].diffType = uint8_t((w.axles[v / 2].diffType + 4 + step) % 4);
    g->setupChanged = 1;
    ApplyGarageSetup(g);
}

void StepConfiguration(Screen* owner, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g) || !g->car) return;
    // At least 1, so the remainder below never divides by zero.
    const int count = std::max(1, g->car->bodyOptionCount);
    const int current = g->workingSetup.ChosenBodyOption(count);
    // Wraps both ways: with three options, stepping back from 0 gives (0 - 1 + 3) % 3 = 2.
    g->workingSetup.bodyOption = uint8_t((current + (value.Int() ? 1 : -1) + count) % count);
    g->setupChanged = 1;
    ApplyGarageSetup(g);
    // Replaces any pending count, unlike a colour edit, which leaves one alone.
    g->skinRebuild = 1;
}

void SetPassenger(Screen* owner, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g) || !g->car) return;
    // The value is 4 x seat + choice: 10 means seat 2, choice 2.
    const int seat = (value.Int() / 4) & 3, choice = value.Int() % 4;
    uint8_t& b = g->workingSetup.driverAnimation;
    // Clears the seat's two bits before setting them, so the other seats keep their passengers.
    // For value 10 the mask is 0x30 and the new bits are 0x20.
    b = uint8_t((b & ~(3 << (2 * seat))) | ((choice & 3) << (2 * seat)));
    g->car->FreeDriverMoves();
    g->setupChanged = 1;
    ApplyGarageSetup(g);
}

void SetSetupFlag(Screen* owner, ControlWord, ControlWord value) {
    GarageScreen* g = AsGarage(owner);
    if (SetupLocked(g)) return;
    static const uint8_t Bits[3] = {1, 2, 4};
    const int v = value.Int();
    uint8_t& flags = g->workingSetup.flags;
    const uint8_t before = flags;
    const uint8_t bit = Bits[std::clamp(v / 2, 0, 2)];
    flags = uint8_t(v % 2 ? flags | bit : flags & ~bit);
    // Switching to symmetric matches the axle fields at once; switching back leaves the values as
    // they are.
    if (bit == 1 && (flags & 1)) g->workingSetup.SyncAxleFields();
    // Clicking the choice that is already active does not mark the setup as changed.
    if (flags != before) g->setupChanged = 1;
    ApplyGarageSetup(g);
}

// Copies the edited mirrors back into the settings. There is no lock test, because the strategy
// belongs to the player's settings and not to the chosen setup.
void MarkPitStrategyChanged(Screen* owner, ControlWord, ControlWord) {
    GarageScreen* g = AsGarage(owner);
    gConfig.fuelStart = std::max<int>(1, gFuelStart);
    gConfig.fuelPit = gFuelPit;
    gConfig.tyreLimit = gTyreLimit;
    g->strategyChanged = 1;
}
