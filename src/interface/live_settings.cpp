// Live settings and pit instructions: a black panel at the bottom right with one text row per line; the selected
// row light yellow, values that differ from the car's setup light red.
#include "interface/live_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/player_profile.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "race/race.h"
#include "vehicle/car.h"

CarPanelsState gCarPanels;

namespace {

constexpr uint32_t SelectedColour = 0xFFFFFFA0u, RowColour = 0xFFC8C8C8u, ChangedColour = 0xFFFA8C78u;
constexpr uint32_t HeadingColour = 0xFFA0A0F0u;
constexpr float CharW = 0.02f, CharH = 0.04f, RowStep = 0.05f;
constexpr float LabelX = 0.38f, ValueRight = 0.98f, PanelLeft = 0.36f;

// The setup kept in the car's race slot, against which the panel compares the applied ownSetup.
// Null without a race or a slot, and the callers then treat the values as unchanged.
const CarSetup* StoredSetup(const Car& car) {
    if (!gRace) return nullptr;
    const int s = FindSlotOfCar(*gRace, &car);
    return s >= 0 ? &gRace->slots[s].carBlock.setup : nullptr;
}

// The panel ends at the bottom edge, y 1.0, so more rows move its top up. The extra 0.04 is
// margin, of which callers use 0.02 above their first row: one row gives a top of 0.91 and text at
// 0.93.
float PanelTop(float rows) { return 1.0f - rows * RowStep - 0.04f; }

void Panel(float rows) {
    DrawPanel(gPalette.black, false, PanelLeft, PanelTop(rows), 1.0f, 1.0f, 0, false);
}

// A text row narrowed to fit between the label start and the value end.
void Row(const char* text, float y, uint32_t colour) {
    float w = CharW;
    const float width = GetStringWidth(text, w, gText.translationCodepage);
    // Only the character width shrinks, the height stays. The room is 0.98 - 0.38 = 0.6, so a text
    // measuring 0.75 at width 0.02 is drawn at 0.016.
    if (width > ValueRight - LabelX) w *= (ValueRight - LabelX) / width;
    DrawStringAt(text, LabelX, y, w, CharH, colour, CursorLineBox, gText.translationCodepage);
}

void RightRow(const char* text, float y, uint32_t colour) {
    float w = CharW;
    const float width = GetStringWidth(text, w, gText.translationCodepage);
    if (width > ValueRight - LabelX) w *= (ValueRight - LabelX) / width;
    // Measured again with the narrowed width, since the start is found by going back from the
    // right edge by the final text width.
    DrawStringAt(text, ValueRight - GetStringWidth(text, w, gText.translationCodepage), y, w, CharH, colour,
                 CursorLineBox, gText.translationCodepage);
}

uint32_t RowColourOf(int row, bool unchanged) {
    // A changed value wins over the selection: the selected row turns light red, not yellow, once
    // it differs.
    if (!unchanged) return ChangedColour;
    return row == gCarPanels.selectedRow ? SelectedColour : RowColour;
}

void HandicapLine(const Car& car, float y) {
    char value[64];
    if (!car.addedMass && !car.intakeRestriction)
        std::snprintf(value, sizeof value, "%s", Translate("NONE"));
    else if (car.addedMass && car.intakeRestriction)
        std::snprintf(value, sizeof value, "%d kg / %d%% restriction", car.addedMass, car.intakeRestriction);
    else if (car.addedMass)
        std::snprintf(value, sizeof value, "%d kg", car.addedMass);
    else
        std::snprintf(value, sizeof value, "%d%% restriction", car.intakeRestriction);
    char line[96];
    std::snprintf(line, sizeof line, "%s : %s", Translate("Handicaps"), value);
    Row(line, y, RowColour);
}

// Steps from the given row in one direction, wrapping at both ends, until a row is available. The
// last of the count steps lands on the starting row again, so when no other row is available the
// selection stays where it was.
int NextRow(int from, int direction, int count, bool (*available)(const Car&, int), const Car& car) {
    int row = from;
    for (int i = 0; i < count; ++i) {
        // Adding count before the second remainder keeps the index positive, as % keeps the sign
        // in C++: from row 0 upwards with 16 rows, -1 becomes 15.
        row = ((row + direction) % count + count) % count;
        if (available(car, row)) return row;
    }
    return from;
}

bool LiveAvailable(const Car& car, int row) { return IsLiveAdjustable(car, row); }

const char* CompoundName(int type) {
    static const char* const Names[8] = {"R1", "R2", "R3", "R4", "ROAD SUPER", "ROAD NORMAL", "HYBRID", "KNOBBLY"};
    return Names[std::clamp(type, 0, 7)];
}

}  // namespace

void ResetCarPanels() { gCarPanels = CarPanelsState{}; }

// Item 0 is the brake balance, 1 the front anti-roll bar and 2 the rear one. A bar needs the
// general anti-roll flag set and its own exclusion flag clear, so a car can have just one of them
// adjustable.
bool IsLiveAdjustable(const Car& car, int item) {
    const uint32_t f = car.definitionFlags;
    switch (item) {
        case 0: return (f & LiveBrakeBalanceFlag) != 0;
        case 1: return (f & LiveAntiRollFlag) && !(f & LiveNoFrontBarFlag);
        case 2: return (f & LiveAntiRollFlag) && !(f & LiveNoRearBarFlag);
        default: return false;
    }
}

void LiveSettingsKey(Car& car, int key) {
    if (!IsLiveAdjustable(car, 0) && !IsLiveAdjustable(car, 1) && !IsLiveAdjustable(car, 2)) return;
    int& row = gCarPanels.selectedRow;
    // The pit panel shares selectedRow and may leave a row up to 15 here. Such a row starts the
    // search from 2, so the first one tried is 0; a row in range that is not adjustable moves on
    // to the next adjustable one.
    if (row < 0 || row > 2 || !IsLiveAdjustable(car, row)) row = NextRow(row < 0 || row > 2 ? 2 : row, 1, 3, LiveAvailable, car);
    if (key == KeyUp || key == KeyDown) {
        row = NextRow(row, key == KeyUp ? -1 : 1, 3, LiveAvailable, car);
        return;
    }
    // The value 2 marks a key this panel ignores. Enter gives 0, which leaves a value within its
    // limits as it is but still restarts the countdown below.
    const int a = key == KeyIncrease ? 1 : key == KeyDecrease ? -1 : key == KeyEnter ? 0 : 2;
    if (a == 2) return;
    CarSetup& s = car.ownSetup;
    if (row == 0) {
        const int v = s.brakeBalance + a;
        // Held within 5 to 95: a decrease from 5 gives 4, which goes back to 5. The limit is
        // applied on the int before the cast, so the byte cannot wrap.
        s.brakeBalance = uint8_t(v <= 4 ? 5 : v >= 96 ? 95 : v);
    } else {
        float springMin, springMax, damperMin, damperMax, barMax;
        // Only barMax is used here; the call fills the other ranges along with it.
        car.GetSpringRanges(springMin, springMax, damperMin, damperMax, barMax);
        // Axle 1 is the front and axle 0 the rear, the reverse of the row order. The same mapping
        // holds in the drawing and in the pit panel.
        float& bar = s.axles[row == 1 ? 1 : 0].antiRollStiffness;
        // One key press is 1000 stored units, which the panel shows as 1.0 N/mm after its factor
        // of 0.001.
        bar = std::clamp(bar + float(a) * 1000.0f, 0.0f, barMax);
    }
    gCarPanels.liveCountdown = 100;
}

void DrawLiveSettings(const Car& car) {
    if (car.isRemote) {
        Panel(1);
        HandicapLine(car, PanelTop(1) + 0.02f);
        return;
    }
    float rows = 1;
    // An adjustable item takes a heading, a value row and a gap, 2.5 rows of 0.05. This must agree
    // with the RowStep + 0.075 = 0.125 by which y advances below, or the text no longer fits the
    // panel. The starting 1 is the handicap line.
    for (int i = 0; i < 3; ++i) rows += IsLiveAdjustable(car, i) ? 2.5f : 0.0f;
    Panel(rows);
    float y = PanelTop(rows) + 0.02f;
    const CarSetup* stored = StoredSetup(car);
    const CarSetup& live = car.ownSetup;
    char line[96];
    if (IsLiveAdjustable(car, 0)) {
        Row(Translate("Live Settings"), y, HeadingColour);
        std::snprintf(line, sizeof line, Translate("Brake Balance (front) %.0f%%"), double(live.brakeBalance));
        Row(line, y + RowStep, RowColourOf(0, !stored || stored->brakeBalance == live.brakeBalance));
        y += RowStep + 0.075f;
    }
    for (int item = 1; item <= 2; ++item) {
        if (!IsLiveAdjustable(car, item)) continue;
        const int axle = item == 1 ? 1 : 0;
        Row(Translate(item == 1 ? "Front" : "Rear"), y, HeadingColour);
        std::snprintf(line, sizeof line, Translate("Anti Roll %.1f N/mm"),
                      double(live.axles[axle].antiRollStiffness) * 0.001);
        // An exact comparison of floats is enough, since it only asks whether the applied value
        // still equals the stored one.
        const bool same = !stored || stored->axles[axle].antiRollStiffness == live.axles[axle].antiRollStiffness;
        Row(line, y + RowStep, RowColourOf(item, same));
        y += RowStep + 0.075f;
    }
    HandicapLine(car, y);
}

// Uses the row selection shared with the pit panel, so the caller should have something in the
// buffer beforehand for rows above 2. A bar of 25000 in row 1 gives 25.0, padded to six
// characters.
void FormatSetupSummary(const Car& car, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const CarSetup& s = car.ownSetup;
    switch (gCarPanels.selectedRow) {
        case 0: std::snprintf(buffer, size_t(size), "Brake Bal Fr %2d%%", s.brakeBalance); break;
        case 1: std::snprintf(buffer, size_t(size), "Front ARB %6.1f", double(s.axles[1].antiRollStiffness) * 0.001); break;
        case 2: std::snprintf(buffer, size_t(size), "Rear ARB  %6.1f", double(s.axles[0].antiRollStiffness) * 0.001); break;
        default: break;
    }
}

// The first call for a slot copies the car's current setup into the request and marks it set;
// later calls return that copy even if ownSetup has changed since. The pointer leads into
// gCarPanels, so ResetCarPanels wipes what it points at.
CarSetup* PitRequestOf(const Car& car) {
    if (!gRace) return nullptr;
    const int s = FindSlotOfCar(*gRace, &car);
    // The request arrays have 32 entries, so a slot beyond them gets no request.
    if (s < 0 || s >= 32) return nullptr;
    if (!gCarPanels.pitRequestSet[s]) {
        gCarPanels.pitRequest[s] = car.ownSetup;
        gCarPanels.pitRequestSet[s] = true;
    }
    return &gCarPanels.pitRequest[s];
}

// Asking for a row can create the slot's request, as PitRequestOf fills it on first use. Without a
// request the car counts as symmetric and the right-hand rows stay closed.
bool IsPitRowAvailable(const Car& car, int row) {
    const CarSetup* r = PitRequestOf(car);
    const bool asymmetric = r && !(r->flags & 1);
    switch (row) {
        // Right-hand camber and pressure of the front (7, 8) and rear (13, 14) axle. With the
        // symmetric flag set the left rows stand for both sides.
        case 7: case 8: case 13: case 14: return asymmetric;
        case 9: return car.aero[1].flags & 1;
        case 15: return car.aero[0].flags & 1;
        default: return row >= 0 && row < PitRows;
    }
}

// Rows 0 to 3 are general choices, 4 to 9 the front axle with its wing, 10 to 15 the rear axle
// with its wing. Edits go to the request, never to the car's applied setup. Rows 0 to 2 change
// gCarPanels instead and restart pitRequestCountdown.
void PitInstructionsKey(Car& car, int key) {
    CarSetup* r = PitRequestOf(car);
    if (!r) return;
    int& row = gCarPanels.selectedRow;
    // The selected row may come from the live panel or be out of range; the latter restarts at row
    // 0. A valid number is kept even when that row is currently unavailable.
    if (row < 0 || row >= PitRows) row = 0;
    if (key == KeyUp || key == KeyDown) {
        row = NextRow(row, key == KeyUp ? -1 : 1, PitRows, IsPitRowAvailable, car);
        return;
    }
    if (key != KeyIncrease && key != KeyDecrease) return;
    const int d = key == KeyIncrease ? 1 : -1;
    // Rows 0 to 3 also get the front axle here, but their cases do not use it.
    SetupAxle& axle = r->axles[row >= 10 ? 0 : 1];
    const bool bar = gProfile.pressureDisplay == 1;
    int minType = 0, maxType = 7;
    car.GetTyreTypeRange(minType, maxType);
    int minKpa = 0, maxKpa = 0;
    car.GetAxleWordRange(row >= 10 ? 0 : 1, minKpa, maxKpa);
    switch (row) {
        case 0: gCarPanels.fuelToAdd = std::clamp(gCarPanels.fuelToAdd + d, 0, 100); gCarPanels.pitRequestCountdown = 100; break;
        // Steps of 5 reach both ends exactly, which matters because 0 and 100 are shown as never
        // and always: six decreases from 30 give 0.
        case 1: gCarPanels.tyreChangeRule = std::clamp(gCarPanels.tyreChangeRule + 5 * d, 0, 100); gCarPanels.pitRequestCountdown = 100; break;
        case 2:
            // The repair choice can be switched only while the request equals the applied setup.
            // Otherwise this row shows that setup changes are requested and the key does nothing.
            if (!r->Differs(car.ownSetup)) {
                gCarPanels.repair = !gCarPanels.repair;
                gCarPanels.pitRequestCountdown = 100;
            }
            break;
        case 3:
            // Flips the symmetric bit first, then lets the setup bring its axle fields in line
            // with the new state.
            r->flags ^= 1;
            r->SyncAxleFields();
            break;
        case 4: case 10: axle.tyreType = uint8_t(std::clamp(axle.tyreType + d, minType, maxType)); break;
        // Camber is stored with 45 as zero and 0.1 degree per step, so 0 to 90 covers -4.5 to +4.5
        // degrees. In a symmetric setup the right side follows at once, as its own row is not
        // available.
        case 5: case 11: axle.camberLeft = uint8_t(std::clamp(axle.camberLeft + d, 0, 90)); if (r->flags & 1) axle.camberRight = axle.camberLeft; break;
        case 7: case 13: axle.camberRight = uint8_t(std::clamp(axle.camberRight + d, 0, 90)); break;
        case 6: case 12: case 8: case 14: {
            int16_t& p = (row == 8 || row == 14) ? axle.pressureRight : axle.pressureLeft;
            // Pressure is stored in kPa, so a step follows the displayed unit: 5 is 0.05 bar and 7
            // is about 1 psi.
            p = int16_t(std::clamp(p + (bar ? 5 : 7) * d, minKpa, maxKpa));
            if ((row == 6 || row == 12) && (r->flags & 1)) axle.pressureRight = axle.pressureLeft;
            break;
        }
        case 9: r->frontWingAngle = uint8_t(std::clamp(r->frontWingAngle + d, int(car.wingAngleMin), int(car.wingAngleMax))); break;
        case 15: r->rearWingAngle = uint8_t(std::clamp(r->rearWingAngle + d, int(car.wingAngleMin), int(car.wingAngleMax))); break;
        default: break;
    }
}

void DrawPitInstructions(const Car& car) {
    char line[128];
    // For a remote car the panel shows only the tyre types from its setup and a view line; no pit
    // request is looked up or created.
    if (car.isRemote) {
        Panel(2);
        const float y = PanelTop(2) + 0.02f;
        char tyres[64];
        std::snprintf(tyres, sizeof tyres, "%s %s / %s %s", Translate("Front"), CompoundName(car.ownSetup.axles[1].tyreType),
                      Translate("Rear"), CompoundName(car.ownSetup.axles[0].tyreType));
        std::snprintf(line, sizeof line, "%s : %s", Translate("Tyres"), tyres);
        Row(line, y, RowColour);
        std::snprintf(line, sizeof line, "%s : %s", Translate("View"), Translate("none"));
        Row(line, y + RowStep, RowColour);
        return;
    }
    const CarSetup* r = PitRequestOf(car);
    if (!r) return;
    // Room for the lines above the list: fuel per lap, fuel in tank and the heading take up to
    // three rows, and the rest stays free at the bottom.
    int rows = 4;
    for (int i = 0; i < PitRows; ++i) rows += IsPitRowAvailable(car, i) ? 1 : 0;
    Panel(float(rows));
    float y = PanelTop(float(rows)) + 0.02f;
    // Shown only once laps have been counted, which also keeps the division away from zero. With 6
    // used in 3 laps and a tank of 50 the line reads 4.0%.
    if (car.timing.fuelLaps > 0 && car.tankCapacity > 0) {
        std::snprintf(line, sizeof line, Translate("%.1f%% per lap"),
                      double(car.timing.fuelUsed / float(car.timing.fuelLaps) * 100 / car.tankCapacity));
        RightRow(line, y, RowColour);
        y += RowStep;
    }
    std::snprintf(line, sizeof line, Translate("%.1f%% in tank"),
                  double(car.tankCapacity > 0 ? car.fuel * 100 / car.tankCapacity : 0.0f));
    RightRow(line, y, RowColour);
    y += RowStep;
    Row(Translate("Pit Instructions"), y, HeadingColour);
    y += RowStep;
    const CarSetup& now = car.ownSetup;
    const bool bar = gProfile.pressureDisplay == 1;
    for (int row = 0; row < PitRows; ++row) {
        if (!IsPitRowAvailable(car, row)) continue;
        // Reset for each row. Rows 0 to 3 leave it true, so they never turn light red.
        bool unchanged = true;
        const int a = row >= 10 ? 0 : 1;
        const SetupAxle& want = r->axles[a];
        const SetupAxle& have = now.axles[a];
        switch (row) {
            case 0: std::snprintf(line, sizeof line, Translate("Fuel to add in pit stop : %.0f%%"), double(gCarPanels.fuelToAdd)); break;
            case 1:
                if (gCarPanels.tyreChangeRule == 0) std::snprintf(line, sizeof line, "%s", Translate("Tyre change : never"));
                else if (gCarPanels.tyreChangeRule == 100) std::snprintf(line, sizeof line, "%s", Translate("Tyre change : always"));
                else std::snprintf(line, sizeof line, Translate("Tyre change : if wear > %.0f%%"), double(gCarPanels.tyreChangeRule));
                break;
            case 2:
                // Any difference replaces the repair line, matching the key handler, which then
                // refuses to switch repair.
                if (r->Differs(now)) std::snprintf(line, sizeof line, "%s", Translate("Setup changes requested"));
                else std::snprintf(line, sizeof line, Translate("Repair damage : %s"), gCarPanels.repair ? "[yes]" : "[no]");
                break;
            case 3: std::snprintf(line, sizeof line, Translate("WHEELS are %s"), (r->flags & 1) ? "symmetric" : "asymmetric"); break;
            case 4: case 10:
                std::snprintf(line, sizeof line, "%s  TYRE type %s [%s]", Translate(a ? "Front" : "Rear"),
                              CompoundName(want.tyreType), CompoundName(have.tyreType));
                unchanged = want.tyreType == have.tyreType;
                break;
            case 5: case 11: case 7: case 13: {
                const bool right = row == 7 || row == 13;
                const int w = right ? want.camberRight : want.camberLeft, h = right ? have.camberRight : have.camberLeft;
                // The brackets hold the requested change, not the current value: requested 50
                // against 45 reads 0.5 [+0.5]. The side is named only for an asymmetric setup.
                std::snprintf(line, sizeof line, "%sCAMBER %.1f\xB0 [%+.1f\xB0]", (r->flags & 1) ? "" : right ? "RIGHT " : "LEFT ",
                              (w - 45) * 0.1, (w - h) * 0.1);
                unchanged = w == h;
                break;
            }
            case 6: case 12: case 8: case 14: {
                const bool right = row == 8 || row == 14;
                const int w = right ? want.pressureRight : want.pressureLeft, h = right ? have.pressureRight : have.pressureLeft;
                // Both units come from the same stored kPa: 200 reads 2.00 bar or 29.0 psi.
                if (bar)
                    std::snprintf(line, sizeof line, "%sPRESSURE %.2f bar [%+.2f bar]", (r->flags & 1) ? "" : right ? "RIGHT " : "LEFT ", w * 0.01, (w - h) * 0.01);
                else
                    std::snprintf(line, sizeof line, "%sPRESSURE %.1f psi [%+.1f psi]", (r->flags & 1) ? "" : right ? "RIGHT " : "LEFT ", w * 0.14498821, (w - h) * 0.14498821);
                unchanged = w == h;
                break;
            }
            case 9: case 15: {
                const int w = row == 9 ? r->frontWingAngle : r->rearWingAngle, h = row == 9 ? now.frontWingAngle : now.rearWingAngle;
                std::snprintf(line, sizeof line, "WING %.0f\xB0 [%+.0f\xB0]", double(w), double(w - h));
                unchanged = w == h;
                break;
            }
            default: break;
        }
        Row(line, y, RowColourOf(row, unchanged));
        y += RowStep;
    }
}
