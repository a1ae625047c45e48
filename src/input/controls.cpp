// Control assignments, the controls file and the per-frame control values.
#include "input/controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "input/calibration.h"
#include "input/input_devices.h"
#include "platform/system/files.h"
#include "platform/window/virtual_keys.h"

Controls gControls;

namespace {

constexpr char ControlsId[] = "QZTCON";
// Files from version 1 on start with wheelTurn, and from version 2 on have the ignition button
// entry; the readers test for both.
constexpr int ControlsVersion = 2;
constexpr int WheelKind = 2;

// key is a key code in DefaultKeys but a controller button number in WheelButtons.
struct DefaultKey {
    int control;
    int key;
};

constexpr DefaultKey DefaultKeys[] = {
    {CtlSteerLeft, 'J'}, {CtlSteerRight, 'K'}, {CtlAccelerate, KeyMouseLeft}, {CtlBrake, KeyMouseRight},
    {CtlShiftUp, 'S'}, {CtlShiftDown, 'X'}, {CtlClutch, 'C'}, {CtlHandbrake, 'Q'}, {CtlLeftView, 'W'},
    {CtlRightView, 'E'}, {CtlRearView, 'R'}, {CtlHorn, 'B'}, {CtlFlash, 'G'}, {CtlResetCar, vk::Space},
    {CtlSpeedLimiter, 'L'}, {CtlTractionControl, 'O'}, {CtlIgnition, 'I'}, {CtlZoomIn, '5'}, {CtlZoomOut, '6'},
};

// One {axis, invert} pair per axis control, in index order. The axis is a position in gAxes, and
// -1 means none.
constexpr AxisAssignment DefaultAxes[AxisControlCount] = {
    {0, 0}, {1, 0}, {1, 1}, {2, 1}, {-1, 0}, {-1, 0}, {-1, 0}, {4, 1}, {-1, 1}, {-1, 0}, {-1, 0},
};

// Buttons of a steering wheel read without a controls file.
constexpr DefaultKey WheelButtons[] = {
    {CtlHandbrake, 0}, {CtlHorn, 1}, {CtlTractionControl, 2}, {CtlSpeedLimiter, 3}, {CtlShiftUp, 4},
    {CtlShiftDown, 5}, {CtlRightView, 6}, {CtlLeftView, 7}, {CtlFirst, 8}, {CtlSecond, 9}, {CtlThird, 10},
    {CtlFourth, 11}, {CtlFifth, 12}, {CtlSixth, 13}, {CtlReverse, 14},
};

constexpr int OldIgnitionEntry = 18;  // files before version 2 have no entry for it

bool HasAxis(int control) { return IsAxisIndexInUse(gControls.axes[control].axis); }

float Centred(int control) {
    if (!HasAxis(control)) return 0.0f;
    const float v = GetAxisCentred(gControls.axes[control].axis);
    return gControls.axes[control].invert ? -v : v;
}

// Fractions, and the shifter's centred values, invert as 1 - v.
float Complemented(int control, float v) { return gControls.axes[control].invert ? 1.0f - v : v; }

float Fraction(int control) {
    // Tested before the inversion, so an inverted control without an axis reads 0 and not 1.
    if (!HasAxis(control)) return 0.0f;
    return Complemented(control, GetAxisFraction(gControls.axes[control].axis));
}

// When inverted, the centred range -1..1 becomes 2..0 and not a change of sign as in Centred: -1
// gives 2, and 0.5 stays 0.5.
float ShifterValue(int control) {
    if (!HasAxis(control)) return 0.0f;
    return Complemented(control, GetAxisCentred(gControls.axes[control].axis));
}

void ReadButtonEntries(BinaryStream& in, int version) {
    const int32_t count = in.ReadInt();
    int read = 0;
    // e walks the controls while read counts the pairs taken from the file. They part at entry 18
    // in older files: the nineteenth pair goes to control 19, and control 18 keeps what it had.
    // Controls past the stored count are reset.
    for (int e = 0; e < ButtonControlCount; ++e) {
        if (version < 2 && e == OldIgnitionEntry) continue;
        ButtonAssignment& b = gControls.buttons[e];
        if (read < count) {
            b.button = in.ReadShort();
            b.key = in.ReadShort();
            ++read;
        } else {
            b = ButtonAssignment{};
        }
    }
}

void ReadAxisEntries(BinaryStream& in) {
    const int32_t count = in.ReadInt();
    for (int e = 0; e < AxisControlCount; ++e) {
        AxisAssignment& a = gControls.axes[e];
        if (e < count) {
            a.axis = in.ReadShort();
            a.invert = in.ReadUShort();
        } else {
            a = AxisAssignment{-1, 0};
        }
    }
}

// The reads must follow the order and widths that SaveControls writes, since nothing in the file
// names its fields.
void ReadControlsFile(BinaryStream& in, int version) {
    ControlSettings& s = gControls.settings;
    if (version >= 1) s.wheelTurn = in.ReadFloat();
    s.pedalMode = in.ReadInt();
    s.clutchByButton = in.ReadInt();
    s.handbrakeByButton = in.ReadInt();
    // A factor is stored as tenths above 1: byte 5 reads as 1.5.
    s.mouseXFactor = in.ReadByte() * 0.1f + 1.0f;
    s.mouseYFactor = in.ReadByte() * 0.1f + 1.0f;
    in.Skip(2);
    s.removeDeadZones = in.ReadInt();
    s.ffSteerDevice = in.ReadInt();
    s.ffShiftDevice = in.ReadInt();
    s.forceFeedback = in.ReadInt();
    ReadButtonEntries(in, version);
    ReadAxisEntries(in);
}

// Fills in what depends on the device kind when no controls file could be opened; keys and axes
// keep their earlier assignments.
void SetSingleControllerDefaults(const InputDevice& device) {
    ControlSettings& s = gControls.settings;
    if (device.kind == WheelKind) {
        for (const DefaultKey& row : WheelButtons) gControls.buttons[row.control].button = row.key;
        s.pedalMode = PedalsSeparate;
        s.wheelTurn = 270.0f;
    } else {
        s.pedalMode = PedalsCombined;
        s.wheelTurn = 90.0f;
    }
}

uint8_t FactorCode(float factor) {
    // Rounded rather than truncated because 1.3f - 1 comes out just under 0.3, which would store 2
    // instead of 3. Factors below 1 are stored as 0, and the cap of 255 stands for 26.5.
    const long code = std::lround((factor - 1.0f) * 10.0f);
    return static_cast<uint8_t>(code < 0 ? 0 : code > 255 ? 255 : code);
}

// A button control held on a controller presses CTRL or ALT + F1..F12 once per press.
void FeedFunctionKeyButtons() {
    for (int k = 0; k < 12; ++k) {
        for (int alt = 0; alt < 2; ++alt) {
            const int control = (alt ? CtlAltF1 : CtlCtrlF1) + k;
            const int button = gControls.buttons[control].button;
            if (button < 0) continue;
            // State at the previous poll; comparing with it finds the change from up to down.
            uint8_t& last = gControls.functionKeyButtons[control - CtlCtrlF1];
            const uint8_t now = IsButtonDown(button) ? 1 : 0;
            if (now != last && now) SimulateKeyPress(alt ? 0 : 1, 0, alt, vk::F1 + k);
            last = now;
        }
    }
}

void ReadPedals() {
    ControlValues& v = gControls.values;
    const int mode = gControls.settings.pedalMode;
    if (mode == PedalsCombined) {
        if (!HasAxis(AxCombined)) {
            v.throttle = v.brake = 0.0f;
            return;
        }
        const float c = Centred(AxCombined);
        // Negative travel is throttle and positive is brake, so one axis cannot give both at once:
        // -0.6 means throttle 0.6 and brake 0.
        v.throttle = c < 0.0f ? -c : 0.0f;
        v.brake = c < 0.0f ? 0.0f : c;
    } else if (mode == PedalsSeparate) {
        v.throttle = Fraction(AxThrottle);
        v.brake = Fraction(AxBrake);
    } else {
        // Other modes leave the values as they are and must skip the curve, which works in place
        // and would bend the same values again at the next poll.
        return;
    }
    if (gConfig.combinedNonLinear != 0.0f) ApplyPedalCurve();
}

}  // namespace

void ResetControls() { gControls = Controls{}; }

void SetDefaultControls() {
    for (ButtonAssignment& b : gControls.buttons) b = ButtonAssignment{};
    for (const DefaultKey& row : DefaultKeys) gControls.buttons[row.control].key = static_cast<int16_t>(row.key);
    for (int e = 0; e < AxisControlCount; ++e) {
        gControls.axes[e].axis = DefaultAxes[e].axis;
        // Only an inversion is copied; a default of 0 leaves the current invert in place.
        if (DefaultAxes[e].invert) gControls.axes[e].invert = DefaultAxes[e].invert;
    }
}

void ControlsFileName(char* out, int size) {
    const InputDevice* device = SingleReadyDevice();
    // Written first, so an early return or a refused name leaves DEFAULT in out.
    std::snprintf(out, size, "%s", "DEFAULT");
    if (!device) return;
    char name[platform::JoystickNameSize] = {};
    int n = 0;
    for (const char* p = device->productName; *p && n < static_cast<int>(sizeof name) - 1; ++p) {
        const char c = *p;
        if (c == '(' || c == ')' || c == '[' || c == ']') continue;
        // Characters unfit for a file name turn into underscores, while brackets were dropped
        // above: "X (Y)" gives "X_Y" if EscapeFileChar returns 0 for the letters.
        const bool forbidden = c == ' ' || EscapeFileChar(c) != 0 || static_cast<unsigned char>(c) < 32 || c == '/';
        name[n++] = forbidden ? '_' : c;
    }
    // A device name is outside input: it becomes a path only as a plain file name.
    if (platform::IsSafeName(name)) std::snprintf(out, size, "%s", name);
}

// The path stays in gControls even when no file could be opened, because SaveControls writes to
// it. In that case assignments change only if SingleReadyDevice returns a device.
void LoadControls() {
    char name[platform::JoystickNameSize];
    ControlsFileName(name, sizeof name);
    std::snprintf(gControls.path, sizeof gControls.path, "data/misc/%s.con", name);
    BinaryStream in;
    int version = 0;
    if (in.OpenRead(nullptr, gControls.path, ControlsId, version, ControlsVersion)) {
        ReadControlsFile(in, version);
        return;
    }
    if (const InputDevice* device = SingleReadyDevice()) SetSingleControllerDefaults(*device);
}

void SaveControls() {
    // LoadControls must have set the path first; without one nothing is written.
    if (!gControls.path[0]) return;
    BinaryStream out;
    if (!out.Create(nullptr, gControls.path, ControlsId, ControlsVersion)) return;
    const ControlSettings& s = gControls.settings;
    out.WriteFloat(s.wheelTurn);
    out.WriteInt(s.pedalMode);
    out.WriteInt(s.clutchByButton);
    out.WriteInt(s.handbrakeByButton);
    out.WriteByte(FactorCode(s.mouseXFactor));
    out.WriteByte(FactorCode(s.mouseYFactor));
    out.WriteByte(0);
    out.WriteByte(0);
    out.WriteInt(s.removeDeadZones);
    out.WriteInt(s.ffSteerDevice);
    out.WriteInt(s.ffShiftDevice);
    out.WriteInt(s.forceFeedback);
    // The stored counts let the readers reset controls that a shorter file does not cover.
    out.WriteInt(ButtonControlCount);
    for (const ButtonAssignment& b : gControls.buttons) {
        out.WriteShort(b.button);
        out.WriteShort(b.key);
    }
    out.WriteInt(AxisControlCount);
    for (const AxisAssignment& a : gControls.axes) {
        out.WriteShort(a.axis);
        out.WriteShort(a.invert);
    }
    out.Close();
}

void AssignAxis(int control, int axis) {
    // Checked before the loop, so a bad control number does not cost another control its axis.
    if (control < 0 || control >= AxisControlCount) return;
    // An axis serves one control. The former owner is cleared before the new one is set, since
    // both may be the same control; invert stays with the control.
    for (AxisAssignment& a : gControls.axes)
        if (a.axis == axis) a.axis = -1;
    gControls.axes[control].axis = static_cast<int16_t>(axis);
}

void AssignKey(int control, int key) {
    if (control < 0 || control >= ButtonControlCount) return;
    // As with axes, the key moves from its old control to the new one.
    for (ButtonAssignment& b : gControls.buttons)
        if (b.key == key) b.key = -1;
    gControls.buttons[control].key = static_cast<int16_t>(key);
}

void AssignButton(int control, int button) {
    if (control < 0 || control >= ButtonControlCount) return;
    for (ButtonAssignment& b : gControls.buttons)
        if (b.button == button) b.button = -1;
    gControls.buttons[control].button = static_cast<int16_t>(button);
}

void PollControls() {
    UpdateControllers();
    // With nothing to read, the control values keep what the last successful poll gave them.
    if (!PollInputDevices() || gInputDevices.inputState == InputStateNone) return;
    FeedFunctionKeyButtons();
    ControlValues& v = gControls.values;
    v.steer = Centred(AxSteer);
    v.lookHeading = Centred(AxLookHeading);
    v.lookPitch = Centred(AxLookPitch);
    v.lookRoll = Centred(AxLookRoll);
    v.clutch = Fraction(AxClutch);
    v.handbrake = Fraction(AxHandbrake);
    v.shifterLeftRight = ShifterValue(AxShifterLeftRight);
    v.shifterFrontBack = ShifterValue(AxShifterFrontBack);
    ReadPedals();
}

bool IsControlDown(int control, bool withKeys) {
    if (control < 0 || control >= ButtonControlCount) return false;
    const ButtonAssignment& b = gControls.buttons[control];
    // The button is tested whatever withKeys says, so passing false asks about controllers alone.
    // The range test on key guards the index into keys.down.
    if (b.button >= 0 && IsButtonDown(b.button)) return true;
    return withKeys && b.key >= 0 && b.key < KeyStateCount && gMainWindow.keys.down[b.key];
}

void ApplyPedalCurve() {
    const float k = gConfig.combinedNonLinear;
    ControlValues& v = gControls.values;
    // Blends x with its cube by k, leaving 0 and 1 where they are: k = 0.5 and x = 0.5 give 0.0625
    // + 0.25 = 0.3125. The result replaces its input, so this should run once per fresh reading.
    v.throttle = k * v.throttle * v.throttle * v.throttle + (1.0f - k) * v.throttle;
    v.brake = k * v.brake * v.brake * v.brake + (1.0f - k) * v.brake;
}
