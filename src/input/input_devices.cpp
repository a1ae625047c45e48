// The controller table: set-up, per-frame reading and release, and the controller messages.
#include "input/input_devices.h"

#include <cstdio>
#include <cstring>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "input/controls.h"
#include "platform/joystick/joystick_results.h"

// Keeps the table of attached controllers, reads the ready ones into axis records and button
// bytes, and puts joystick results into words. InitDirectInput frees any earlier set-up, opens
// each controller and lets SetUpDevice give it its first axis record and button index;
// PollInputDevices later writes to those same places. The state is shared through gInputDevices
// and gAxes. FreeDirectInput must release devices and force feedback before the joystick system
// itself.
InputDevices gInputDevices;

namespace {

constexpr int AxisRange = 1000;
constexpr int MaxObjects = 32;

struct ResultName {
    uint32_t code;
    const char* name;
};

// GetDirectInputErrorName searches these rows from the top. The codes are unsigned, so it casts
// the signed result before comparing.
constexpr ResultName ResultNames[] = {
    {0x00000000, "DI_OK"}, {0x00000001, "DI_BUFFEROVERFLOW"}, {0x00000002, "DI_POLLEDDEVICE"},
    {0x00000003, "DI_DOWNLOADSKIPPED"}, {0x00000004, "DI_EFFECTRESTARTED"}, {0x00000008, "DI_TRUNCATED"},
    {0x0000000B, "DI_SETTINGSNOTSAVED"}, {0x0000000C, "DI_TRUNCATEDANDRESTARTED"},
    {0x00000013, "DI_WRITEPROTECT"}, {0x8000000A, "E_PENDING"}, {0x80004001, "DIERR_UNSUPPORTED"},
    {0x80004002, "DIERR_NOINTERFACE"}, {0x80004003, "E_POINTER"}, {0x80004005, "DIERR_GENERIC"},
    {0x80040110, "DIERR_NOAGGREGATION"}, {0x80040154, "DIERR_DEVICENOTREG"}, {0x80040201, "DIERR_DEVICEFULL"},
    {0x80040202, "DIERR_MOREDATA"}, {0x80040203, "DIERR_NOTDOWNLOADED"}, {0x80040204, "DIERR_HASEFFECTS"},
    {0x80040205, "DIERR_NOTEXCLUSIVEACQUIRED"}, {0x80040206, "DIERR_INCOMPLETEEFFECT"},
    {0x80040207, "DIERR_NOTBUFFERED"}, {0x80040208, "DIERR_EFFECTPLAYING"}, {0x80040209, "DIERR_UNPLUGGED"},
    {0x8004020A, "DIERR_REPORTFULL"}, {0x8004020B, "DIERR_MAPFILEFAIL"}, {0x80070002, "DIERR_NOTFOUND"},
    {0x80070005, "DIERR_HANDLEEXISTS"}, {0x80070006, "E_HANDLE"}, {0x8007000C, "DIERR_NOTACQUIRED"},
    {0x8007000E, "DIERR_OUTOFMEMORY"}, {0x80070015, "DIERR_NOTINITIALIZED"}, {0x8007001E, "DIERR_INPUTLOST"},
    {0x80070057, "DIERR_INVALIDPARAM"}, {0x80070077, "DIERR_BADDRIVERVER"}, {0x800700AA, "DIERR_ACQUIRED"},
    {0x8007047E, "DIERR_OLDDIRECTINPUTVERSION"}, {0x80070481, "DIERR_BETADIRECTINPUTVERSION"},
    {0x800704DF, "DIERR_ALREADYINITIALIZED"},
};

// Appends a record of the kind to the device; false when the table is full.
bool AddAxisRecord(InputDevice& d, int kind) {
    if (gAxes.count >= MaxAxisRecords) return false;
    gAxes.records[gAxes.count++].Init(kind);
    // Marked only when a record was added; a full table leaves the kind absent, and polling skips
    // it.
    d.axisPresent[kind] = 1;
    return true;
}

// One object of the device; false stops the enumeration.
bool TakeObject(InputDevice& d, int index, const platform::JoystickObject& object) {
    using platform::JoystickObjectType;
    platform::JoystickBackend& b = platform::Joysticks();
    // Hat switches have no range to set. A failure here drops the device's remaining objects, but
    // SetUpDevice still goes on to mark it ready.
    if (object.type != JoystickObjectType::Pov && b.SetAxisRange(d.slot, index, -AxisRange, AxisRange) != 0)
        return false;
    switch (object.type) {
        case JoystickObjectType::Axis:
            // Kinds 6 and 7 are left to sliders, and an axis of any other kind gets no record.
            if (object.axisKind >= 0 && object.axisKind < 6) AddAxisRecord(d, object.axisKind);
            break;
        case JoystickObjectType::Slider:
            // A slider takes two records, and the second is tried only if the first fitted.
            if (AddAxisRecord(d, 6)) AddAxisRecord(d, 7);
            break;
        case JoystickObjectType::Pov:
            if (d.povCount < MaxPovs) {
                ++d.povCount;
                // Reserves the hat's four direction bytes. With the 32 buttons added later, a
                // first controller with one hat ends at 36, which is where the next one begins.
                gInputDevices.nextButton += 4;
            }
            break;
    }
    return true;
}

void SetUpDevice(int index) {
    InputDevices& t = gInputDevices;
    InputDevice& d = t.devices[index];
    platform::JoystickBackend& b = platform::Joysticks();
    d.firstAxisRecord = gAxes.count;
    d.firstButton = t.nextButton;
    int32_t r = b.SetDataFormat(d.slot);
    // Leaving early keeps ready at 0, so the device stays in the table but is not polled.
    if (r != 0) return ShowControllerError(index, "SetDataFormat", r);
    r = b.SetCooperativeLevel(d.slot);
    if (r != 0) return ShowControllerError(index, "SetCooperativeLevel", r);
    platform::JoystickObject objects[MaxObjects];
    int count = 0;
    r = b.EnumObjects(d.slot, objects, MaxObjects, count);
    if (r != 0) return ShowControllerError(index, "EnumObjects", r);
    // The body is empty because TakeObject does the work in the condition.
    for (int i = 0; i < count && TakeObject(d, i, objects[i]); ++i) {
    }
    if (gControls.settings.removeDeadZones) b.SetDeadZone(d.slot, 0);
    t.nextButton += ButtonsPerDevice;
    d.ready = 1;
    ++t.readyCount;
}

bool AllAxesZero(const platform::JoystickState& state) {
    for (int32_t v : state.axes)
        if (v != 0) return false;
    return true;
}

void PollInputDevice(InputDevice& d) {
    InputDevices& t = gInputDevices;
    platform::JoystickBackend& b = platform::Joysticks();
    if (b.Poll(d.slot) != 0) {
        // Until a later poll succeeds, the axis records and buttons keep their last values.
        b.Acquire(d.slot);  // read again next frame
        return;
    }
    platform::JoystickState state;
    if (b.GetState(d.slot, state) != 0) return;
    // Until some controller reports a nonzero axis, whole readings are dropped, buttons included.
    // The first one that does switches the state for all controllers.
    if (t.inputState < InputStateLive) {
        if (AllAxesZero(state)) return;
        t.inputState = InputStateLive;
    }
    int record = d.firstAxisRecord;
    for (int kind = 0; kind < AxisKindCount; ++kind) {
        if (!d.axisPresent[kind]) continue;
        if (record >= gAxes.count) break;
        // The record index moves on only for kinds that are present: with kinds 0, 1 and 5 and a
        // first record of 4, records 4, 5 and 6 are written.
        gAxes.records[record++].Update(state.axes[kind]);
    }
    // Keeps the writes below inside the button state. Eight controllers with four hats each just
    // fit: the last starts at 336 and ends at 384.
    if (d.firstButton + ButtonsPerDevice + 4 * d.povCount > ButtonStateSize) return;
    for (int i = 0; i < ButtonsPerDevice; ++i) t.buttons[d.firstButton + i] = state.buttons[i];
    static constexpr uint32_t Directions[4] = {0, 9000, 18000, 27000};  // up, right, down, left
    for (int j = 0; j < d.povCount; ++j) {
        uint8_t* bytes = &t.buttons[d.firstButton + ButtonsPerDevice + 4 * j];
        // Only the four exact angles count, so a diagonal such as 4500 sets no byte, and neither
        // does a centred hat.
        for (int k = 0; k < 4; ++k) bytes[k] = state.povs[j] == Directions[k] ? 255 : 0;
    }
}

}  // namespace

void ResetInputTables() {
    InputDevices& t = gInputDevices;
    // These two values outlive the clearing, since they describe the joystick system and the
    // window rather than the table.
    const int state = t.inputState;
    const bool awaiting = t.awaitingActivation;
    // This also forgets the force-feedback slots, so whatever they hold must be released
    // beforehand, as FreeDirectInput does.
    t = InputDevices{};
    t.inputState = state;
    t.awaitingActivation = awaiting;
    gAxes.count = 0;
    // Only kind and value are cleared; the other fields of a record stay.
    for (AxisRecord& r : gAxes.records) {
        r.kind = 0;
        r.value = 0;
    }
}

int InitDirectInput() {
    InputDevices& t = gInputDevices;
    if (t.inputState != InputStateNone) FreeDirectInput();
    ResetInputTables();
    // Set before Create, so that after a failure further down the next call still frees what was
    // made.
    t.inputState = InputStateCreated;
    platform::JoystickBackend& b = platform::Joysticks();
    int32_t r = b.Create();
    if (r != 0) {
        ShowDirectInputError("DirectInput8Create", r);
        return r;
    }
    platform::JoystickDevice found[MaxInputDevices];
    int count = 0;
    r = b.EnumDevices(false, found, MaxInputDevices, count);
    if (r != 0) {
        ShowDirectInputError("EnumDevices", r);
        return r;
    }
    for (int i = 0; i < count && t.deviceCount < MaxInputDevices; ++i) {
        int slot = -1;
        // A controller that cannot be opened is skipped without a message, so table indexes can
        // differ from the enumeration's.
        if (b.CreateDevice(found[i].id, slot) != 0) continue;
        InputDevice& d = t.devices[t.deviceCount++];
        d.slot = slot;
        d.id = found[i].id;
        std::memcpy(d.productName, found[i].name, sizeof d.productName);
        // The whole name array is copied, so the end is set here in case the name fills it.
        d.productName[sizeof d.productName - 1] = 0;
        d.kind = found[i].kind;
        d.pedalKind = found[i].pedalKind;
    }
    if (t.deviceCount == 0) return 0;
    for (int i = 0; i < t.deviceCount; ++i) SetUpDevice(i);
    if (t.readyCount == 0) return 1;
    // Runs after SetUpDevice has added the axis records.
    LoadCalibrations();
    return 0;
}

void FreeDirectInput() {
    InputDevices& t = gInputDevices;
    platform::JoystickBackend& b = platform::Joysticks();
    t.inputState = InputStateNone;
    for (int i = 0; i < t.deviceCount; ++i) {
        b.Unacquire(t.devices[i].slot);
        b.ReleaseDevice(t.devices[i].slot);
    }
    t.deviceCount = 0;
    // Needs the slots that ResetInputTables clears and the system that Release closes, so it comes
    // before both.
    ReleaseForceFeedback();
    b.Release();
    ResetInputTables();
}

void UpdateControllers() {
    InputDevices& t = gInputDevices;
    // Tested before the state check below, because FreeDirectInput leaves the state at none.
    // Clearing the flag makes the request happen once per focus loss.
    if (t.awaitingActivation && !gMainWindow.inactive) {
        t.awaitingActivation = false;
        gMainLoop.controllerRestartRequest = true;
    }
    if (t.inputState == InputStateNone) return;
    platform::JoystickBackend& b = platform::Joysticks();
    b.Update();
    if (b.DevicesChanged()) gMainLoop.controllerRestartRequest = true;
}

bool PollInputDevices() {
    InputDevices& t = gInputDevices;
    if (t.deviceCount == 0) return true;
    for (int i = 0; i < t.deviceCount; ++i)
        if (t.devices[i].ready) PollInputDevice(t.devices[i]);
    // One live controller is enough, and the state stays live until the controllers are freed or
    // created again.
    return t.inputState == InputStateLive;
}

// An unassigned button of -1 is simply not down.
bool IsButtonDown(int button) { return button >= 0 && button < ButtonStateSize && gInputDevices.buttons[button]; }

const InputDevice* SingleReadyDevice() {
    const InputDevices& t = gInputDevices;
    if (t.readyCount != 1) return nullptr;
    for (int i = 0; i < t.deviceCount; ++i)
        if (t.devices[i].ready) return &t.devices[i];
    return nullptr;
}

const char* GetDirectInputErrorName(int32_t result) {
    for (const ResultName& row : ResultNames)
        if (row.code == static_cast<uint32_t>(result)) return row.name;
    return "Unknown Error";
}

void ShowDirectInputError(const char* call, int32_t result) {
    char line[160];
    std::snprintf(line, sizeof line, "DI : %s - %s", call, GetDirectInputErrorName(result));
    ShowMessageLine(MessageKind::Line, "%s", line);
}

void ShowControllerError(int device, const char* call, int32_t result) {
    // An index outside the table gives an empty name instead of a read past the array.
    const char* name = device >= 0 && device < MaxInputDevices ? gInputDevices.devices[device].productName : "";
    char line[200];
    std::snprintf(line, sizeof line, "Controller %d (%s) : %s - %s", device, name, call,
                  GetDirectInputErrorName(result));
    // The line is passed as an argument, not as the format, so a percent sign in a product name is
    // printed as it is.
    ShowMessageLine(MessageKind::Line, "%s", line);
}
