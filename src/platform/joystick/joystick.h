// Game controllers and their force feedback behind plain types: no SDL type appears here.
// The calls are shaped like the program's controller layer uses them: a joystick system that is created and
// released, devices opened into slots, their objects (axes, sliders, hat switches), a per-frame state, and
// one constant-force effect per force-feedback device. Results are 32-bit codes: 0 success, negative failure
// (the code numbers of platform/joystick/joystick_results.h). Axes read -1000..1000; hat switches read in
// hundredths of a degree clockwise from up, PovCentred when released. Main thread only.
#pragma once

#include <cstdint>

namespace platform {

constexpr int JoystickNameSize = 64;
constexpr int JoystickButtonCount = 32;  // buttons read per device
constexpr int JoystickPovCount = 4;
constexpr int JoystickAxisSlots = 8;     // X, Y, Z, RX, RY, RZ, slider 0, slider 1
constexpr uint32_t PovCentred = 0xFFFFFFFFu;
constexpr int ForceScale = 10000;        // effect directions and magnitudes run -10000..10000

enum class JoystickObjectType { Axis, Slider, Pov };

struct JoystickObject {
    JoystickObjectType type = JoystickObjectType::Axis;
    int axisKind = 0;         // Axis: 0..5 (X..RZ)
    bool ffActuator = false;  // the axis drives force feedback
};

struct JoystickDevice {
    char name[JoystickNameSize] = {};  // product name, zero-filled
    uint8_t kind = 0;       // 0 unknown, 1 first person, 2 steering wheel, 3 flight, 4 joystick or gamepad
    uint8_t pedalKind = 1;  // 1 unless the device says otherwise; 2 dual pedals, 3 three pedals
    int32_t id = -1;        // stays the same while the device stays attached
};

struct JoystickState {
    int32_t axes[JoystickAxisSlots] = {};                // -1000..1000 in the order above
    uint32_t povs[JoystickPovCount] = {PovCentred, PovCentred, PovCentred, PovCentred};
    uint8_t buttons[JoystickButtonCount] = {};           // 0x80 down
};

// A constant force: directions (x, y) and magnitude in -10000..10000. Directions (0, 0) push along the first
// axis with the magnitude's sign.
struct ConstantForce {
    int x = 0;
    int y = 0;
    int magnitude = 0;
};

class JoystickBackend {
public:
    virtual ~JoystickBackend() = default;

    virtual int32_t Create() { return 0; }  // the joystick system
    virtual void Release() {}                // closes every slot and effect

    // Attached controllers in a stable order; with ffOnly only those that can play a constant force.
    virtual int32_t EnumDevices(bool ffOnly, JoystickDevice* out, int max, int& count);

    // A device interface into a new slot (0 or more).
    virtual int32_t CreateDevice(int32_t id, int& slot);
    virtual int32_t SetDataFormat(int) { return 0; }
    virtual int32_t SetCooperativeLevel(int) { return 0; }
    // Axes first (X..RZ, at most one slider for the rest), then hat switches.
    virtual int32_t EnumObjects(int slot, JoystickObject* out, int max, int& count);
    virtual int32_t SetAxisRange(int, int /*object*/, int /*min*/, int /*max*/) { return 0; }
    virtual int32_t SetDeadZone(int, int) { return 0; }
    virtual int32_t Poll(int slot);  // fails for an unplugged device
    virtual int32_t Acquire(int slot);
    virtual int32_t Unacquire(int) { return 0; }
    virtual int32_t GetState(int slot, JoystickState& out);
    virtual void ReleaseDevice(int) {}

    // Force feedback on an opened slot: autocentre off and full gain, one constant effect.
    virtual int32_t SetAutoCentre(int, bool) { return 0; }
    virtual int32_t CreateConstantEffect(int slot, int axes, int& effect);
    virtual int32_t StartEffect(int) { return 0; }
    virtual int32_t SetEffect(int, const ConstantForce&) { return 0; }  // the running effect takes the force
    virtual void ReleaseEffect(int) {}

    virtual void Update() {}                           // once per frame, before the devices are read
    virtual bool DevicesChanged() { return false; }    // a controller came or went since the last EnumDevices
};

// The SDL joystick and haptic backend; the one the program uses unless another is installed.
JoystickBackend& SdlJoystickBackend();
// Not owned; null returns to the SDL backend.
void InstallJoystickBackend(JoystickBackend* backend);
JoystickBackend& Joysticks();

}  // namespace platform
