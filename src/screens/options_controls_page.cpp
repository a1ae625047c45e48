// The controls options page (also a page of the first-start wizard): the control type, the steering and pedal
// settings, key and controller-button assignments, the function-key messages, the axes and force-feedback tab
// and the shifter gears. An assignment waits for the next key, button or clicked axis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/immediate_batches.h"
#include "input/calibration.h"
#include "input/controls.h"
#include "input/input_devices.h"
#include "input/input_subsystem.h"
#include "input/key_sets.h"
#include "interface/dialogs.h"
#include "interface/dials.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "race/ai_names.h"
#include "screens/options_screen.h"

// Runs the controls page, with settings at the top and tabs for keys, buttons and axes below. A
// click on an assignment sets pendingKey, pendingButton or pendingAxis; -1 in all three means that
// nothing is awaited. ControlsPageUpdate then scans for a new key or button press against a
// snapshot taken at the click, while an axis is taken from a second click in the axis list.
// Assignments go straight into gControls. The gear settings are edited in copies that the update
// carries to and from gProfile, and closing the page stores the results.
static_assert(sizeof(ControlsPage::buttonsAtStart) == ButtonStateSize);
// The snapshots are copied by their own size but scanned up to these constants, so unequal sizes
// would read past an array.
static_assert(sizeof(ControlsPage::keysAtStart) == KeyStateCount);

namespace {

ControlsPage* AsControlsPage(Screen* s) { return reinterpret_cast<ControlsPage*>(s); }

// The position is the control number, so the order must follow the Ctl constants; ControlName and
// the per-tab ranges depend on it.
const TextId NamedControlTexts[29] = {
    TX_3a_kasteerl, TX_3a_kasteerr, TX_3e_kasteerl, TX_3e_kasteerr, TX_3a_kaaccelk, TX_3a_kabrakek, TX_3a_kashiftu,
    TX_3a_kashiftd, TX_3a_kaclutch, TX_3a_kahandbr, TX_3a_kaleftvw, TX_3a_karghtvw, TX_3a_karearvw, TX_3a_kahornkk,
    TX_3a_kaflashk, TX_3a_karesetk, TX_3g_kapitspd, TX_3h_katcdisa, TX_3h_kaigniti, TX_3a_kazoom_i, TX_3a_kazoom_o,
    TX_3a_karevers, TX_3a_kafirstk, TX_3a_kasecond, TX_3a_kathirdk, TX_3a_kafourth, TX_3a_kafifthk, TX_3a_kasixthk,
    TX_3a_kasevent,
};

// Indexed by axis function, the same number that pendingAxis and gControls.axes use.
const TextId AxisFunctionTexts[AxisControlCount] = {
    TX_3a_aasteera, TX_3a_aacombin, TX_3a_aathrott, TX_3a_aabrakea, TX_3a_aalookhe, TX_3a_aalookpi,
    TX_3a_aalookro, TX_3a_aaclutch, TX_3a_aahandbr, TX_3g_aashiftx, TX_3g_aashifty,
};

const TextId AxisKindTexts[AxisKindCount] = {
    TX_3d_aa_xaxis, TX_3d_aa_yaxis, TX_3d_aa_zaxis, TX_3d_aarxaxis, TX_3d_aaryaxis, TX_3d_aarzaxis,
    TX_3d_aaslidr1, TX_3d_aaslidr2,
};

// The keys the race keeps for itself, with the text that names each.
struct ReservedKey {
    // Same numbering as the key state array that ScanKeys walks, with letters as upper-case codes.
    int code;
    TextId text;
};
// ReservedKeyIndex returns a position in this table, which ScanKeys uses to fetch the message for
// a refused key.
const ReservedKey ReservedKeys[] = {
    {'1', TX_3a_rswtch_r}, {'2', TX_3a_rssave_r}, {'4', TX_3h_showline}, {9, TX_3a_rstab_ne},
    {'T', TX_3a_rstalk_t}, {'P', TX_3a_rspausep}, {'H', TX_3a_rshistor}, {'V', TX_3a_rsview_v},
    {'F', TX_3a_rsforces}, {'N', TX_3a_rsnamesn},
};

bool WheelControl() { return gConfig.controlType == 1; }

// The first 29 controls have names of their own; the others are Ctrl and Alt with a function key.
// The subtraction gives the key's number: control 30 less 28 is 2, and control 42 less 40 is also
// 2. A number outside the ranges gives an empty text.
void ControlName(int control, char* out, int size) {
    if (control >= 0 && control < 29)
        std::snprintf(out, size, "%s", GetText(NamedControlTexts[control]));
    else if (control >= CtlCtrlF1 && control < CtlAltF1)
        std::snprintf(out, size, GetText(TX_3a_kactrlfx), control - 28);
    else if (control >= CtlAltF1 && control < ButtonControlCount)
        std::snprintf(out, size, GetText(TX_3a_kaaltefx), control - 40);
    else if (out && size > 0)
        out[0] = 0;
}

// For rows that need no reaction of their own: the value they change is read again in the next
// update.
void ControlsChanged(Screen*, ControlWord, ControlWord) {}

// When the pedals work on axes, the throttle and brake buttons are dropped, so no leftover
// assignment remains. The clutch and handbrake rows call this too, but their own buttons are not
// touched.
void ClearPedalButtons(Screen*, ControlWord, ControlWord) {
    if (gControls.settings.pedalMode < PedalsButtons) {
        gControls.buttons[CtlAccelerate].button = -1;
        gControls.buttons[CtlBrake].button = -1;
    }
}

// Only raises a flag; the restart itself is left to the main loop and does not happen inside the
// click.
void RequestControllerInit(Screen*, ControlWord, ControlWord) { gMainLoop.controllerRestartRequest = true; }

void SetControlType(Screen* page, ControlWord, ControlWord value) {
    gConfig.controlType = value.Int() ? 1 : 0;
    gMainLoop.controllerRestartRequest = true;
    // Mouse and keyboard control has fewer tabs than the wheel, so the page returns to one that
    // both have.
    AsControlsPage(page)->tab = 0;
}

void SelectControlsTab(Screen* page, ControlWord, ControlWord tab) {
    ControlsPage* p = AsControlsPage(page);
    p->tab = tab.Int();
    // The axis list exists only on the axes tab, so changing tabs gives up waiting for an axis.
    // Key and button waits need no such step, as the page takes no clicks during them.
    p->pendingAxis = -1;
}

// Starts the wait that ScanKeys ends. A button wait is cancelled, so one press cannot serve both.
void BeginKeyAssignment(Screen* page, ControlWord, ControlWord control) {
    ControlsPage* p = AsControlsPage(page);
    p->pendingKey = control.Int();
    p->pendingButton = -1;
    // Keys already held at the click are part of the snapshot, so they count only after being
    // released and pressed again.
    std::memcpy(p->keysAtStart, gMainWindow.keys.down, sizeof p->keysAtStart);
    InterfaceSound(2);
}

// The counterpart for controller buttons, ended by ScanButtons, with the same snapshot rule.
void BeginButtonAssignment(Screen* page, ControlWord, ControlWord control) {
    ControlsPage* p = AsControlsPage(page);
    p->pendingButton = control.Int();
    p->pendingKey = -1;
    std::memcpy(p->buttonsAtStart, gInputDevices.buttons, sizeof p->buttonsAtStart);
    InterfaceSound(2);
}

void BeginAxisAssignment(Screen* page, ControlWord, ControlWord function) {
    AsControlsPage(page)->pendingAxis = function.Int();
    InterfaceSound(2);
}

// The second of the two clicks of an axis assignment. Without a chosen function it does nothing.
// The value is either an index into gAxes or one of the two mouse axis numbers.
void AssignClickedAxis(Screen* page, ControlWord, ControlWord axis) {
    ControlsPage* p = AsControlsPage(page);
    if (p->pendingAxis < 0) return;
    AssignAxis(p->pendingAxis, axis.Int());
    p->pendingAxis = -1;
}

void ToggleAxisInversion(Screen*, ControlWord, ControlWord function) {
    const int f = function.Int();
    // Flips the flag between 0 and 1.
    if (f >= 0 && f < AxisControlCount) gControls.axes[f].invert ^= 1;
}

void CentreClickedAxis(Screen*, ControlWord, ControlWord axis) {
    const int a = axis.Int();
    // The buttons carry record indices, and the number of axes may have changed since they were
    // drawn.
    if (a < 0 || a >= gAxes.count) return;
    AxisRecord& r = gAxes.records[a];
    CentreAxisRange(r.value, r.minimum, r.maximum);
}

// Also ends a calibration lock, so the ranges can be learnt anew after the reset.
void ResetAllCalibrations(Screen*, ControlWord, ControlWord) {
    gAxes.calibrationMode = CalibrationLearning;
    ResetCalibrations(true);
}

void SetCalibrationLock(Screen*, ControlWord, ControlWord value) {
    gAxes.calibrationMode = value.Int() ? CalibrationLocked : CalibrationLearning;
    // Stored at once, not only when the page closes.
    SaveCalibrations();
}

// The value's lowest bit is the direction and the values below 2 belong to mouse X: 0 is X down, 1
// X up, 2 Y down, 3 Y up. Bit 2 of the click word selects the coarse step.
void StepLookSpeeds(Screen*, ControlWord click, ControlWord value) {
    const bool coarse = (click.Int() & 2) != 0;
    float& speed = value.Int() < 2 ? gControls.settings.mouseXFactor : gControls.settings.mouseYFactor;
    speed = StepLookSpeed(speed, (value.Int() & 1) != 0, coarse);
}

// The single place that clears all three waits, used after an assignment, a refusal or a
// cancelling key.
void EndWaits(ControlsPage* p) {
    p->pendingKey = -1;
    p->pendingButton = -1;
    p->pendingAxis = -1;
}

// Looks for the first key, by number, that went down since the snapshot and gives it to
// pendingKey. A key that is neither reserved nor assignable is passed over, and the wait goes on.
void ScanKeys(ControlsPage* p) {
    for (int k = 0; k < KeyStateCount; ++k) {
        const uint8_t now = gMainWindow.keys.down[k];
        if (now == p->keysAtStart[k]) continue;
        // Updating the snapshot lets a key that was held at the start count when it is pressed a
        // second time.
        p->keysAtStart[k] = now;
        if (!now) continue;  // a release assigns nothing
        // Must come before the assignable test, since the reserved digits and letters would pass
        // that test as well.
        const int reserved = ReservedKeyIndex(k);
        if (reserved >= 0) {
            ShowMessageBox(&p->head, GetText(ReservedKeys[reserved].text));
            EndWaits(p);
            return;
        }
        if (IsAssignableKey(k)) {
            AssignKey(p->pendingKey, k);
            EndWaits(p);
            return;
        }
    }
}

// Works like ScanKeys, but any button will do. If several go down in one frame, the lowest number
// wins.
void ScanButtons(ControlsPage* p) {
    for (int b = 0; b < ButtonStateSize; ++b) {
        const uint8_t now = gInputDevices.buttons[b];
        if (now == p->buttonsAtStart[b]) continue;
        p->buttonsAtStart[b] = now;
        if (!now) continue;
        AssignButton(p->pendingButton, b);
        std::memset(gControls.functionKeyButtons, 0x80, sizeof gControls.functionKeyButtons);
        EndWaits(p);
        return;
    }
}

// The rows start at -0.75 and have to end above the tabs at -0.15, which limits how many can be
// added. Which ones appear depends on the control type and on the values of other rows.
void AddSettingRows(Screen* screen, ControlsPage* p) {
    const float h = CurrentRowLayout().height;
    float y = -0.75f;
    ControlSettings& c = gControls.settings;
    if (WheelControl()) {
        static const char* pedals[3];
        static const char* axisButton[2];
        static const char* shift[3];
        pedals[0] = GetText(TX_3a_dc_combi);
        pedals[1] = GetText(TX_3a_dc_separ);
        pedals[2] = GetText(TX_3a_dc_butts);
        axisButton[0] = GetText(TX_3a_axb_axis);
        axisButton[1] = GetText(TX_3a_axb_butt);
        shift[0] = GetText(TX_3a_shftauto);
        shift[1] = GetText(TX_3a_shftsequ);
        shift[2] = GetText(TX_3a_shftshft);
        AddFloatSliderRow(screen, GetText(TX_3g_whe_turn), y, &c.wheelTurn, 90, 900, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3g_whe_comp), y += h, &gConfig.turnCompensation, 0, 1, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3a_force_st), y += h, &gConfig.ffStrength, 0, 200, nullptr);
        // The callback clears the throttle and brake buttons when the new mode puts the pedals on
        // axes.
        AddChoiceRow(screen, GetText(TX_3a_thrbrkax), y += h, &c.pedalMode, 3, pedals, ClearPedalButtons, nullptr, 0);
        // Works on the page's int copy, because gProfile keeps the gear setting in a byte.
        AddChoiceRow(screen, GetText(TX_3a_shifttyp), y += h, &p->gearShift, 3, shift, ControlsChanged, nullptr, 0);
        AddChoiceRow(screen, GetText(TX_3a_clutchop), y += h, &c.clutchByButton, 2, axisButton, ClearPedalButtons,
                     nullptr, 0);
        AddChoiceRow(screen, GetText(TX_3a_handbrko), y += h, &c.handbrakeByButton, 2, axisButton, ClearPedalButtons,
                     nullptr, 0);
        // The rate matters only for a pedal worked by a button, so the row shows when at least one
        // is.
        if (c.clutchByButton || c.handbrakeByButton || c.pedalMode == PedalsButtons)
            AddFloatSliderRow(screen, GetText(TX_3a_btnratev), y += h, &gConfig.thrBrkRate, 2, 10, nullptr);
        AddFloatSliderRow(screen, GetText(TX_3a_thrbrkrv), y += h, &gConfig.combinedNonLinear, 0, 1, nullptr);
    } else {
        static const char* steer[3];
        static const char* noYes[2];
        steer[0] = GetText(TX_3e_kbt_mous);
        steer[1] = GetText(TX_3e_kbt_nohe);
        steer[2] = GetText(TX_3e_kbt_stab);
        noYes[0] = GetText(TX_3a_smlnobrk);
        noYes[1] = GetText(TX_3a_smlysbrk);
        AddToggleRow(screen, GetText(TX_3a_kbsteero), y, &gConfig.steerKb, 3, steer, ControlsChanged, nullptr);
        AddToggleRow(screen, GetText(TX_3a_autogear), y += h, &p->autoGear, 2, noYes, ControlsChanged, nullptr);
        // Setting 0 steers with the mouse and needs the centre curve; 1 and 2 steer with keys and
        // need the rates, and 2 adds a limit factor.
        if (gConfig.steerKb == 0) {
            AddFloatSliderRow(screen, GetText(TX_3a_crrdcval), y += h, &gConfig.mouseNonLinear, 0, 1, nullptr);
        } else {
            AddFloatSliderRow(screen, GetText(TX_3a_strratev), y += h, &gConfig.kbSteerRate, 0, 1, nullptr);
            AddFloatSliderRow(screen, GetText(TX_3e_retratev), y += h, &gConfig.kbReturnRate, 0, 1, nullptr);
            AddFloatSliderRow(screen, GetText(TX_3e_strfastv), y += h, &gConfig.kbFastMul, 1, 3, nullptr);
            AddFloatSliderRow(screen, GetText(TX_3e_strslowv), y += h, &gConfig.kbSlowMul, 0, 1, nullptr);
            if (gConfig.steerKb == 2)
                AddFloatSliderRow(screen, GetText(TX_3a_lmtmultv), y += h, &gConfig.kbLimitMul, 0.4f, 1.2f, nullptr);
        }
        AddFloatSliderRow(screen, GetText(TX_3a_btnratev), y += h, &gConfig.thrBrkRate, 2, 10, nullptr);
    }
}

// Mouse and keyboard control has tabs 0 and 1. The wheel has them all, except that tab 5, the
// gears, needs gear setting 2.
bool TabShown(int tab, const ControlsPage* p) {
    if (!WheelControl()) return tab <= 1;
    if (tab == 5) return p->gearShift == 2;
    return true;
}

// Turns the open tab into a range of control numbers and draws one row for each. Below CtlCtrlF1 a
// row has a key button and a name; from there on it has the fixed key combination and a field for
// its message. Wheel control adds a button column to both kinds.
void AddButtonTabs(Screen* screen, ControlsPage* p) {
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    AddControl(nullptr, r.labelX0, -0.05f, r.labelX0 + 0.25f, -0.05f + h, 0, GetText(TX_3a_heyb_hdr), 0, 0,
               KindLabelLeft, &gColours.titleGrey, nullptr);
    if (WheelControl())
        AddControl(nullptr, r.valueX1 - 0.25f, -0.05f, r.valueX1, -0.05f + h, 0, GetText(TX_3a_whbt_hdr), 0, 0,
                   KindLabelLeft, &gColours.titleGrey, nullptr);
    // Starts as an empty range, so an unlisted tab draws no rows.
    int first = 0, last = -1;
    switch (p->tab) {
        case 0: first = gConfig.steerKb || WheelControl() ? 0 : 4; last = 11; break;
        case 1: first = 12; last = 20; break;
        // Twelve controls, one for each function key from F1 to F12.
        case 2: first = CtlCtrlF1; last = CtlCtrlF1 + 11; break;
        case 3: first = CtlAltF1; last = CtlAltF1 + 11; break;
        case 5: first = CtlReverse; last = CtlSeventh; break;
        default: break;
    }
    // With the mouse steering, the steering keys are not offered at all.
    if (p->tab == 0 && !WheelControl() && gConfig.steerKb == 0) first = 4;
    float y = 0.0f;
    for (int c = first; c <= last; ++c, y += h) {
        char name[32];
        ControlName(c, name, sizeof name);
        // The label lights up while the control is held, so an assignment can be tried out on the
        // page.
        const bool held = IsControlDown(c, true);
        if (c < CtlCtrlF1) {
            KeyCharToName(gControls.buttons[c].key, p->keyTexts[c], sizeof p->keyTexts[c]);
            AddLatinControl(screen, r.labelX0, y, r.labelX0 + 0.25f, y + h, c, p->keyTexts[c], 0, 0, KindButton,
                            p->pendingKey == c ? &gColours.textSelected : &gColours.textUnselected, BeginKeyAssignment);
            std::snprintf(p->buttonTexts[c], sizeof p->buttonTexts[c], "%s", name);
            AddControl(nullptr, r.labelX0 + 0.27f, y, r.valueX1 - 0.25f, y + h, 0, p->buttonTexts[c], 0, 0,
                       KindLabelLeft, held ? &gColours.textSelected : &gColours.textUnselected, nullptr);
        } else {
            std::snprintf(p->keyTexts[c], sizeof p->keyTexts[c], "%s", name);
            AddControl(nullptr, r.labelX0, y, r.labelX0 + 0.25f, y + h, 0, p->keyTexts[c], 0, 0, KindLabelLeft,
                       held ? &gColours.textSelected : &gColours.textUnselected, nullptr);
            // The field is given the buffer in gKeyMessages itself, and KeyMessageSize is passed
            // as its limit.
            char* message = gKeyMessages[KeyMessageOfControl(c)];
            AddLatinControl(screen, r.labelX0 + 0.27f, y, r.valueX1 - 0.25f, y + h, message, message,
                            KeyMessageSize, p->keyTexts[c], KindTextField, &gColours.textString, nullptr);
        }
        if (WheelControl()) {
            const int button = gControls.buttons[c].button;
            // A negative number means that no button is assigned.
            if (button >= 0)
                std::snprintf(p->buttonTexts[c], sizeof p->buttonTexts[c], GetText(TX_3a_butt_num), button);
            else
                std::snprintf(p->buttonTexts[c], sizeof p->buttonTexts[c], "%s", GetText(TX_3a_oht_none));
            AddLatinControl(screen, r.valueX1 - 0.25f, y, r.valueX1, y + h, c, p->buttonTexts[c], 0, 0, KindButton,
                            p->pendingButton == c ? &gColours.textSelected : &gColours.textUnselected,
                            BeginButtonAssignment);
        }
    }
}

// Works in two steps. First the functions on the left can be clicked; after one is chosen they go
// grey and the axes on the right become clickable instead. A null screen and a null callback are
// what make a control inert here, so the two sides must be switched together.
void AddAxesTab(Screen* screen, ControlsPage* p) {
    const float h = CurrentRowLayout().height;
    const bool pending = p->pendingAxis >= 0;
    static char axisPrompt[128];
    if (pending) {
        std::snprintf(axisPrompt, sizeof axisPrompt, GetText(TX_3a_selaxfrx),
                      GetText(AxisFunctionTexts[p->pendingAxis]));
        AddControl(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, axisPrompt, 0, 0, KindPanelButton, &gColours.bigText,
                   nullptr);
    } else {
        AddControl(nullptr, -0.45f, -0.05f, 0.15f, h - 0.05f, 0, GetText(TX_3a_selfunca), 0, 0, KindPanelButton,
                   &gColours.textSelected, nullptr);
    }
    float y = 0.0f;
    const int pedals = gControls.settings.pedalMode;
    for (int f = 0; f < AxisControlCount; ++f) {
        // Functions that the pedal mode does not use are left out: combined pedals hide throttle
        // and brake, separate ones hide the combined axis, and buttons hide all three.
        if (pedals == PedalsCombined && (f == AxThrottle || f == AxBrake)) continue;
        if (pedals == PedalsSeparate && f == AxCombined) continue;
        if (pedals == PedalsButtons && (f == AxCombined || f == AxThrottle || f == AxBrake)) continue;
        if ((f == AxShifterLeftRight || f == AxShifterFrontBack) && p->gearShift != 3) continue;
        AddControl(pending ? nullptr : screen, -0.45f, y, -0.15f, y + h, f, GetText(AxisFunctionTexts[f]), 0, 0,
                   KindButton, pending ? &gColours.textUnavailable : &gColours.textUnselected,
                   pending ? nullptr : BeginAxisAssignment);
        const int axis = gControls.axes[f].axis;
        // The value -1 means unassigned, and the two mouse axes have numbers of their own;
        // anything else is an index into gAxes.
        if (axis == -1)
            std::snprintf(p->axisTexts[f], sizeof p->axisTexts[f], "%s", GetText(TX_3a_smalnone));
        else if (axis == MouseXAxis)
            std::snprintf(p->axisTexts[f], sizeof p->axisTexts[f], "%s", GetText(TX_3d_aamousex));
        else if (axis == MouseYAxis)
            std::snprintf(p->axisTexts[f], sizeof p->axisTexts[f], "%s", GetText(TX_3d_aamousey));
        else
            std::snprintf(p->axisTexts[f], sizeof p->axisTexts[f], GetText(TX_3a_axis_num), axis);
        AddLatinControl(nullptr, -0.15f, y, 0.0f, y + h, 0, p->axisTexts[f], 0, 0, KindLabelLeft,
                        &gColours.textUnavailable, nullptr);
        AddControl(screen, 0.0f, y, 0.15f, y + h, f,
                   GetText(gControls.axes[f].invert ? TX_3a_invert_1 : TX_3a_invert_0), 0, 0, KindButton,
                   &gColours.textUnselected, ToggleAxisInversion);
        y += h;
    }
    static const char* noYes[2];
    noYes[0] = GetText(TX_3a_small_no);
    noYes[1] = GetText(TX_3a_smallyes);
    // The loop has already moved y past its last row, so this row uses it unchanged.
    AddChoiceRow(screen, GetText(TX_3a_frcfdbak), y, &gControls.settings.forceFeedback, 2, noYes,
                 RequestControllerInit, nullptr, 0);
    // With several force-feedback controllers the player picks the wheel and the shifter among the first ones.
    const ForceFeedbackSlots& ff = gInputDevices.ff;
    if (ff.enumCounter > 1) {
        static const char* devices[FFDeviceNames];
        // More controllers may be counted than there are names stored, so the choice stops at the
        // last stored name.
        const int count = std::min(ff.enumCounter, FFDeviceNames);
        for (int i = 0; i < count; ++i) devices[i] = ff.deviceNames[i];
        if (gControls.settings.forceFeedback)
            AddChoiceRow(screen, GetText(TX_3a_ffdevice), y += h, &gControls.settings.ffSteerDevice, count, devices,
                         RequestControllerInit, nullptr, 0);
        if (p->gearShift == 3)
            AddChoiceRow(screen, GetText(TX_3g_ffshiftd), y += h, &gControls.settings.ffShiftDevice, count, devices,
                         RequestControllerInit, nullptr, 0);
    }
    AddChoiceRow(screen, GetText(TX_3a_removedz), y += h, &gControls.settings.removeDeadZones, 2, noYes,
                 RequestControllerInit, nullptr, 0);
    // The available axes on the right.
    const int n = gAxes.count;
    // Smaller values lie higher on the screen. The list starts at -0.05 or, if there are many
    // axes, as far up as n + 3 rows above 0.85 require. With a row height of 0.05, 8 axes give
    // min(0.30, -0.05) = -0.05 and 20 axes give -0.30.
    const float top = std::min(0.85f - float(n + 3) * h, -0.05f);
    // Leaves 2.5 rows above that for the calibration buttons, but does not go higher than -0.75.
    float ry = std::max(top - 2.5f * h, -0.75f);
    Screen* active = pending ? nullptr : screen;
    AddControl(active, 0.5f, ry, 0.8f, ry + h, 0, GetText(TX_3h_rec_axes), 0, 0, KindButton,
               pending ? &gColours.textUnavailable : &gColours.textUnselected, pending ? nullptr : ResetAllCalibrations);
    ry += h;
    const bool locked = gAxes.calibrationMode == CalibrationLocked;
    AddControl(active, 0.5f, ry, 0.65f, ry + h, 1, GetText(TX_3h_cal_lock), 0, 0, KindButton,
               locked ? &gColours.textSelected : &gColours.textUnselected, pending ? nullptr : SetCalibrationLock);
    AddControl(active, 0.65f, ry, 0.8f, ry + h, 0, GetText(TX_3h_cal_unlk), 0, 0, KindButton,
               locked ? &gColours.textUnselected : &gColours.textSelected, pending ? nullptr : SetCalibrationLock);
    ry += 1.5f * h;
    AddControl(nullptr, 0.5f, ry, 1.0f, ry + h, 0, GetText(TX_3a_availaxs), 0, 0, KindPanelButton,
               pending ? &gColours.textSelected : &gColours.titleGrey, nullptr);
    ry += h;
    float rh = h;
    // If n axes and the two mouse rows still do not fit, the rows get flatter so that the last one
    // ends at 0.85. With 32 axes and a height of 0.05, ry is -0.575 here, so 34 rows share 1.425
    // and each gets about 0.042.
    if (ry + float(n + 2) * h > 0.85f && n + 2 > 0) rh = (0.85f - ry) / float(n + 2);
    Screen* list = pending ? screen : nullptr;
    InterfaceColour* listStyle = pending ? &gColours.textUnselected : &gColours.textUnavailable;
    static const char speedFormat[] = "\xD7 %.1f";
    static const char left[] = "\x8B", right[] = "\x9B";
    const int mouseAxes[2] = {MouseXAxis, MouseYAxis};
    const TextId mouseTexts[2] = {TX_3d_aamousex, TX_3d_aamousey};
    float* speeds[2] = {&gControls.settings.mouseXFactor, &gControls.settings.mouseYFactor};
    for (int m = 0; m < 2; ++m, ry += rh) {
        AddControl(list, 0.5f, ry, 0.8f, ry + rh, mouseAxes[m], GetText(mouseTexts[m]), 0, 0, KindButton, listStyle,
                   list ? AssignClickedAxis : nullptr);
        // The arrows carry 2 x m and 2 x m + 1, the numbering that StepLookSpeeds takes apart.
        AddRawTextControl(screen, 0.8f, ry, 0.85f, ry + rh, 2 * m, left, 0, 0, KindButton, &gColours.textUnselected,
                          StepLookSpeeds);
        AddRawTextControl(nullptr, 0.85f, ry, 0.95f, ry + rh, *speeds[m], speedFormat, 0, 0, KindFloatButton,
                          &gColours.textUnselected, nullptr);
        AddRawTextControl(screen, 0.95f, ry, 1.0f, ry + rh, 2 * m + 1, right, 0, 0, KindButton,
                          &gColours.textUnselected, StepLookSpeeds);
    }
    for (int i = 0; i < n; ++i, ry += rh) {
        const AxisRecord& a = gAxes.records[i];
        AddControl(nullptr, 0.5f, ry, 0.55f, ry + rh, i, "%d", 0, 0, KindIntButton, &gColours.textUnselected, nullptr);
        // Keeps an unexpected kind inside the table of names.
        const int kind = std::clamp<int>(a.kind, 0, AxisKindCount - 1);
        AddControl(list, 0.55f, ry, 0.75f, ry + rh, i, GetText(AxisKindTexts[kind]), 0, 0, KindButton, listStyle,
                   list ? AssignClickedAxis : nullptr);
        AddControl(screen, 0.75f, ry, 0.8f, ry + rh, i, "C", 0, 0, KindButton, &gColours.textUnselected,
                   CentreClickedAxis);
        static InterfaceColour readingLeft{180, 180, 60, 0}, readingRight{60, 60, 200, 0};
        // The reading, held within -1000 to 1000, becomes the border between the two coloured
        // bars: 0 gives 0.9, the middle, and 500 gives 0.8 + 0.2 x 1500 / 2000 = 0.95.
        const float split = 0.8f + 0.2f * float(std::clamp<int>(a.value, -1000, 1000) + 1000) / 2000.0f;
        const float mid = ry + rh * 0.5f;
        AddControl(nullptr, 0.8f, mid - 0.01f, split, mid + 0.01f, 0, "", 0, 0, KindColourRect, &readingLeft, nullptr);
        AddControl(nullptr, split, mid - 0.01f, 1.0f, mid + 0.01f, 0, "", 0, 0, KindColourRect, &readingRight, nullptr);
    }
}

// The live steering: the mouse's distance from the window's middle (with the centre reduction) under mouse and
// keyboard control, else the wheel's steering value.
float ShownSteering() {
    if (!WheelControl()) {
        int width = 0, height = 0;
        WindowPixelSize(width, height);
        const float half = float(width) * 0.5f;
        // A window without width would cause a division by zero just below.
        if (half <= 0) return 0.0f;
        // A pointer left of the middle gives a positive value, up to 1 at the left edge.
        float x = std::clamp((half - float(gMainWindow.lastX)) / half, -1.0f, 1.0f);
        const float m = gConfig.mouseNonLinear;
        // Mixes the straight value with its cube, which softens the centre and keeps the ends at
        // -1 and 1. For x = 0.5, m = 0.5 gives 0.25 + 0.0625 = 0.3125, and m = 1 gives 0.125.
        if (m != 0) x = (1 - m) * x + m * x * x * x;
        return x;
    }
    return -gControls.values.steer;
}

// A pedal's level: its axis value, or full while the controller button of a pedal worked by a button is held.
float PedalLevel(float value, bool byButton, int control) {
    if (!byButton) return std::clamp(value, 0.0f, 1.0f);
    // A button has no levels in between, so the bar jumps between empty and full.
    return IsButtonDown(gControls.buttons[control].button) ? 1.0f : 0.0f;
}

// The dial is drawn under both control types; the pedal bars follow only under wheel control, as
// the other has no pedal axes to show.
void DrawLiveInput(ControlsPage* p) {
    p->steerAngle = ShownSteering() * SteerDisplayScale;
    DialRecord dial;
    dial.first = dial.second = p->steerAngle;
    dial.fullScale = SteerDisplayScale;
    DrawDial(dial, 0.0f);
    if (!WheelControl()) return;
    const ControlSettings& s = gControls.settings;
    const ControlValues& v = gControls.values;
    const bool pedalButtons = s.pedalMode == PedalsButtons;
    DrawLevelBars(PedalLevel(v.handbrake, s.handbrakeByButton != 0, CtlHandbrake),
                  PedalLevel(v.clutch, s.clutchByButton != 0, CtlClutch),
                  PedalLevel(v.brake, pedalButtons, CtlBrake), PedalLevel(v.throttle, pedalButtons, CtlAccelerate),
                  PedalBarsRight, PedalBarsBottom, p->wizard ? 0.75f : 1.0f);
}

void AddReservedKeys() {
    float y = -0.75f;
    auto line = [&](const char* text, bool heading) {
        AddControl(nullptr, 0.55f, y, 0.95f, y + 0.05f, 0, text, 0, 0, KindLabelRight,
                   heading ? &gColours.textSelected : &gColours.textUnselected, nullptr);
        y += 0.05f;
    };
    line(GetText(TX_3a_reskeysh), true);
    // Walks the text numbers from the first to the last, so the texts between them must stay
    // consecutive in the translation ids, with nothing unrelated inserted.
    for (int t = TX_3a_rswtch_r; t <= TX_3a_rsnamesn; ++t) line(GetText(TextId(t)), false);
    line(GetText(TX_3a_shftplus), true);
    for (int t = TX_3a_shchhorn; t <= TX_3a_shwindow; ++t) line(GetText(TextId(t)), false);
}

// The order of the steps matters: closing first, then the gear copies go to the profile, the child
// runs, a waiting assignment is scanned, and only then are the rows built. The scan is thus done
// even in a frame where BeginScreenFrame ends the update early.
Screen* ControlsPageUpdate(Screen* screen) {
    ControlsPage* p = AsControlsPage(screen);
    if (!screen->alive) {
        // The copies may hold a change made after the last transfer, so they go to the profile
        // once more before the page is freed.
        gProfile.gearShift[0] = uint8_t(p->gearShift);
        gProfile.gearShift[1] = uint8_t(p->autoGear);
        gMainLoop.controlFlagsChanged = true;
        // Inside the wizard the configuration, controls and calibrations are not written here; the
        // key messages are stored in both cases.
        if (!p->wizard) {
            SaveConfiguration();
            Input().SaveControls();
            Input().SaveCalibrations();
        }
        SaveKeyMessages();
        delete p;
        return nullptr;
    }
    gProfile.gearShift[0] = uint8_t(p->gearShift);
    gProfile.gearShift[1] = uint8_t(p->autoGear);
    RunChildScreen(screen);
    // While a child screen is open its key presses belong to it and must not be taken as an
    // assignment.
    if (p->pendingKey >= 0 && !screen->child) ScanKeys(p);
    // The test for wheel control keeps a wait begun under it from taking buttons after the control
    // type has changed.
    if (p->pendingButton >= 0 && WheelControl() && !screen->child) ScanButtons(p);
    if (BeginScreenFrame(screen)) return screen;
    // Reads the settings back, so a change made to the profile during the child or the frame start
    // shows in the rows.
    p->gearShift = gProfile.gearShift[0];
    p->autoGear = gProfile.gearShift[1];
    // The prompt takes the place of the live dial and bars until the wait ends.
    if (p->pendingKey >= 0 || p->pendingButton >= 0) {
        char name[32];
        ControlName(p->pendingKey >= 0 ? p->pendingKey : p->pendingButton, name, sizeof name);
        std::snprintf(p->prompt, sizeof p->prompt, GetText(TX_3a_prsxforx),
                      GetText(p->pendingKey >= 0 ? TX_3a_smallkey : TX_3a_smallbut), name);
        AddControl(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, p->prompt, 0, 0, KindPanelButton, &gColours.bigText,
                   nullptr);
    } else if (p->pendingAxis < 0 && ClearStackTop() != ClearModeGameView) {
        // Over a race the race display draws the dial and the bars itself.
        DrawLiveInput(p);
    }
    AddTitleBar(GetText(TX_3a_tit_cont), 6, false);
    const RowLayout& r = CurrentRowLayout();
    const float h = r.height;
    AddControl(screen, r.valueX0, -0.9f, r.valueX1, -0.9f + h, 0, GetText(TX_3a_mouse_kb), 0, 0, KindButton,
               gConfig.controlType == 0 ? &gColours.textSelected : &gColours.textUnselected, SetControlType);
    AddControl(screen, r.valueX0, -0.9f + h, r.valueX1, -0.9f + 2 * h, 1, GetText(TX_3a_wheel_js), 0, 0, KindButton,
               gConfig.controlType == 1 ? &gColours.textSelected : &gColours.textUnselected, SetControlType);
    static char controllers[64];
    const InputDevice* single = SingleReadyDevice();
    if (gInputDevices.readyCount == 0) {
        AddControl(nullptr, r.helpX0, -0.9f, 0.95f, -0.9f + h, 0, GetText(TX_3g_no_con_d), 0, 0, KindLabelLeft,
                   &gColours.titleGrey, nullptr);
    } else if (gInputDevices.readyCount > 1 || !single) {
        // The count is passed as a double, so the translated text needs a floating-point
        // conversion in that place.
        std::snprintf(controllers, sizeof controllers, GetText(TX_3g_xx_con_d), double(gInputDevices.readyCount));
        AddControl(nullptr, r.helpX0, -0.9f, 0.95f, -0.9f + h, 0, controllers, 0, 0, KindLabelLeft, &gColours.titleGrey,
                   nullptr);
    } else {
        static const TextId kinds[6] = {TX_3g_ct_unkno, TX_3g_ct_first, TX_3g_ct_steer, TX_3g_ct_fligh,
                                        TX_3g_ct_joyst, TX_3g_ct_gamep};
        AddLatinControl(nullptr, r.helpX0, -0.9f, 0.95f, -0.9f + h, 0, single->productName, 0, 0, KindLabelLeft,
                        &gColours.titleGrey, nullptr);
        AddControl(nullptr, r.helpX0, -0.9f + h, 0.95f, -0.9f + 2 * h, 0, GetText(kinds[std::min<int>(single->kind, 4)]),
                   0, 0, KindLabelLeft, &gColours.titleGrey, nullptr);
    }
    AddSettingRows(screen, p);
    // The tabs.
    static const TextId tabTexts[ControlsTabCount] = {TX_3a_msbutt_1, TX_3a_mdbutt_2, TX_3g_ogm_ctrl,
                                                      TX_3g_ogm_alte, TX_3a_mdaxesff, TX_3a_mdshiftr};
    // A change of control type or gear setting can remove the open tab; without this step the page
    // would draw a tab that is no longer offered.
    if (!TabShown(p->tab, p)) p->tab = 0;
    int shown = 0;
    // The tabs are counted first because the shown ones share the full width equally.
    for (int t = 0; t < ControlsTabCount; ++t) shown += TabShown(t, p) ? 1 : 0;
    const float w = (r.valueX1 - r.labelX0 + 0.02f) / float(shown);
    float x = -0.67f;
    for (int t = 0; t < ControlsTabCount; ++t) {
        if (!TabShown(t, p)) continue;
        // Each tab leaves a gap of 0.02 on its left, which is why x starts 0.02 before the first
        // button's edge.
        AddControl(screen, x + 0.02f, -0.15f, x + w, -0.15f + h, t, GetText(tabTexts[t]), 0, 0, KindButton,
                   p->tab == t ? &gColours.textSelected : &gColours.textUnselected, SelectControlsTab);
        x += w;
    }
    if (p->tab == 4) {
        AddAxesTab(screen, p);
    } else {
        AddButtonTabs(screen, p);
        AddReservedKeys();
    }
    return screen;
}

// During a wait the page's own shortcuts are off: enter and escape cancel, delete also clears the
// awaited assignment, and other keys are left to ScanKeys.
void ControlsPageKey(Screen* screen, int key) {
    ControlsPage* p = AsControlsPage(screen);
    const bool ends = key == KeyDelete || key == 13 || key == 27;
    if (p->pendingKey >= 0 || p->pendingButton >= 0 || p->pendingAxis >= 0) {
        if (key == KeyDelete) {
            // The value -1 stands for no assignment, for keys and buttons as well as axes.
            if (p->pendingKey >= 0) gControls.buttons[p->pendingKey].key = -1;
            if (p->pendingButton >= 0) gControls.buttons[p->pendingButton].button = -1;
            if (p->pendingAxis >= 0) gControls.axes[p->pendingAxis].axis = -1;
        }
        if (ends) EndWaits(p);
        // Without this return, pressing T for an assignment would also open the command prompt.
        return;
    }
    // In the wizard this page must not close itself or open the prompt, so the remaining keys do
    // nothing.
    if (p->wizard) return;
    switch (key) {
        case 13: case 27: CloseScreen(screen); return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'T': OpenCommandPrompt(screen, nullptr); return;
        // Both key codes open the prompt with a slash already passed to it.
        case 111: case 191: OpenCommandPrompt(screen, "/"); return;
        default: return;
    }
}

void ControlsPageMouse(Screen* screen, const ScreenMouseEvent& event) {
    ControlsPage* p = AsControlsPage(screen);
    // Clicks are held back during a key or button wait, but not during an axis wait, because an
    // axis is chosen by clicking.
    if (p->pendingKey >= 0 || p->pendingButton >= 0) return;
    HandleInterfaceMouse(screen, event);
}

}  // namespace

// Ctrl with F1 to F12 uses messages 8 to 19, and Alt with F1 starts at 20. Any other control gives
// 0, which is a message index too and not an error sign, so callers have to pass function-key
// controls only.
int KeyMessageOfControl(int control) {
    if (control >= CtlCtrlF1 && control < CtlAltF1) return 8 + control - CtlCtrlF1;
    if (control >= CtlAltF1 && control < ButtonControlCount) return 20 + control - CtlAltF1;
    return 0;
}

// Besides codes 0 to 5 and 256 to 261 this accepts space, digits and upper-case letters. Enter
// (13) and escape (27) are outside, which leaves them free to cancel a wait. Reserved keys can
// pass, so ReservedKeyIndex has to be asked first.
bool IsAssignableKey(int code) {
    return (code >= 0 && code <= 5) || code == 32 || (code >= 48 && code <= 57) || (code >= 65 && code <= 90) ||
           (code >= 256 && code <= 261);
}

// Returns the table position, or -1 for a key that is free.
int ReservedKeyIndex(int code) {
    for (int i = 0; i < int(sizeof ReservedKeys / sizeof ReservedKeys[0]); ++i)
        if (ReservedKeys[i].code == code) return i;
    return -1;
}

// Makes the reading the middle by cutting the longer side down to the shorter one. For a range of
// -1000 to 800 and a reading of 100 the distances are 1100 and 700, so the range becomes -600 to
// 800. The reading has to lie within the range. The distances are worked out as int because they
// can exceed 16 bits.
void CentreAxisRange(int16_t reading, int16_t& minimum, int16_t& maximum) {
    const int d = std::min(int(reading) - int(minimum), int(maximum) - int(reading));
    minimum = int16_t(reading - d);
    maximum = int16_t(reading + d);
}

// Moves by 0.1, or by 1 when coarse, and holds the result between 1 and 20: 19.5 with a coarse
// step up ends at 20, not 20.5.
float StepLookSpeed(float speed, bool up, bool coarse) {
    const float step = coarse ? 1.0f : 0.1f;
    speed += up ? step : -step;
    if (speed <= 1.0f) speed = 1.0f;
    if (speed >= 20.0f) speed = 20.0f;
    return speed;
}

// The page starts with copies of the profile's gear settings, since the first update writes the
// copies back; without them it would overwrite the profile. The wizard flag changes the page's
// saving, its keys and the size of the pedal bars. ControlsPageUpdate frees the page.
Screen* CreateControlsPage(Screen* parent, int wizard) {
    auto* p = new ControlsPage();
    InitScreen(&p->head, parent, ControlsPageUpdate, ControlsPageKey, ControlsPageMouse, nullptr, 1, 0);
    p->wizard = wizard;
    p->gearShift = gProfile.gearShift[0];
    p->autoGear = gProfile.gearShift[1];
    FocusScreen(&p->head);
    return &p->head;
}
