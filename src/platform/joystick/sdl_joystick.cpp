// The joystick backend on SDL's joystick API (never the game-controller mapping: the program assigns raw axes
// and buttons itself) and SDL's haptic API for the constant-force effects.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/joystick/joystick.h"
#include "platform/joystick/joystick_results.h"

namespace platform {
namespace {

constexpr int DirectAxes = 6;  // SDL axes 0..5 stand for X..RZ; axis 6 (and 7) form the slider

// 16384 gives 500. The negative end reaches one step further, and -32768 gives -1000.03, which
// rounds to -1000.
int32_t AxisValue(Sint16 raw) {
    long v = std::lround(raw * 1000.0 / 32767.0);
    return static_cast<int32_t>(std::clamp(v, -1000L, 1000L));
}

uint32_t PovValue(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        // The centre position and any combination not listed above read as released.
        default: return PovCentred;
    }
}

uint8_t KindOf(SDL_JoystickType type) {
    switch (type) {
        case SDL_JOYSTICK_TYPE_WHEEL: return 2;
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        case SDL_JOYSTICK_TYPE_ARCADE_STICK: return 4;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return 3;
        default: return 0;
    }
}

// 10000 gives 32767 and -5000 gives -16384. The clamp comes before the cast because a magnitude of
// 20000 would give 65534 and wrap to -2.
Sint16 Level(int magnitude) {
    long v = std::lround(magnitude * 32767.0 / ForceScale);
    return static_cast<Sint16>(std::clamp(v, -32767L, 32767L));
}

// A closed slot stays in the list with both pointers null, so the numbers of the other slots hold.
// The haptic side is opened by the first Haptic() call.
struct Slot {
    SDL_Joystick* joystick = nullptr;
    SDL_Haptic* haptic = nullptr;
};

// Refers to its slot by number, since slots_ may move its elements as it grows. The SDL effect is
// kept whole because SetEffect changes a few fields and passes it all again.
struct Effect {
    int slot = -1;
    int id = -1;
    bool started = false;
    SDL_HapticEffect effect{};
};

// Devices and effects are handed out as indices into slots_ and effects_. Entries are emptied
// rather than erased, so an index stays valid, and is not reused, until Release clears both lists.
// Create must succeed before devices can be enumerated.
class SdlJoysticks final : public JoystickBackend {
public:
    int32_t Create() override {
        // Initialises the SDL subsystems once. The flag survives Release, so a later Create
        // returns at once.
        if (!initialised_) {
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return JoyNotInitialised;
            hapticAvailable_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;  // controllers still work without it
            initialised_ = true;
        }
        return JoyOk;
    }

    void Release() override {
        // Effects go first: destroying one needs the haptic handle in its slot.
        for (Effect& e : effects_) CloseEffect(e);
        effects_.clear();
        for (Slot& s : slots_) CloseSlot(s);
        slots_.clear();
    }

    int32_t EnumDevices(bool ffOnly, JoystickDevice* out, int max, int& count) override {
        count = 0;
        if (!initialised_) return JoyNotInitialised;
        // Only a full enumeration updates the list DevicesChanged compares with; a force-feedback
        // one leaves a pending change reported.
        if (!ffOnly) known_ = AttachedIds();
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n && count < max; ++i) {
            if (ffOnly && !CanPlayConstantForce(i)) continue;
            JoystickDevice& d = out[count++];
            d = JoystickDevice{};
            const char* name = SDL_JoystickNameForIndex(i);
            // The record was just zeroed and the copy stops one byte short, so a long name still
            // ends in a zero.
            std::strncpy(d.name, name ? name : "", JoystickNameSize - 1);
            d.kind = KindOf(SDL_JoystickGetDeviceType(i));
            d.pedalKind = 1;
            // The instance id, not the index, because indices shift when a controller is
            // unplugged.
            d.id = SDL_JoystickGetDeviceInstanceID(i);
        }
        return JoyOk;
    }

    int32_t CreateDevice(int32_t id, int& slot) override {
        slot = -1;
        const int index = IndexOf(id);
        if (index < 0) return JoyNotFound;
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (!j) return JoyGeneric;
        // Each call makes a new slot, even for a device that is already open.
        slots_.push_back(Slot{j, nullptr});
        slot = static_cast<int>(slots_.size()) - 1;
        return JoyOk;
    }

    int32_t EnumObjects(int slot, JoystickObject* out, int max, int& count) override {
        count = 0;
        SDL_Joystick* j = Joystick(slot);
        if (!j) return JoyUnplugged;
        const int axes = SDL_JoystickNumAxes(j);
        // This does not open the haptic side. SetAutoCentre or CreateConstantEffect must have run
        // on the slot before, or no axis is marked as an actuator. With two haptic axes, axes 0
        // and 1 are marked.
        const int actuators = HapticAxes(slot);
        for (int a = 0; a < std::min(axes, DirectAxes) && count < max; ++a)
            out[count++] = JoystickObject{JoystickObjectType::Axis, a, a < actuators};
        // A device with 8 axes lists six axes and one slider, though GetState fills both slider
        // values.
        if (axes > DirectAxes && count < max) out[count++] = JoystickObject{JoystickObjectType::Slider, 6, false};
        const int hats = std::min(SDL_JoystickNumHats(j), JoystickPovCount);
        for (int h = 0; h < hats && count < max; ++h) out[count++] = JoystickObject{JoystickObjectType::Pov, 0, false};
        return JoyOk;
    }

    int32_t Poll(int slot) override {
        SDL_Joystick* j = Joystick(slot);
        // The handle of an unplugged device stays non-null, so SDL has to be asked as well.
        return j && SDL_JoystickGetAttached(j) ? JoyOk : JoyUnplugged;
    }
    int32_t Acquire(int slot) override { return Poll(slot) == JoyOk ? JoyOk : JoyInputLost; }

    int32_t GetState(int slot, JoystickState& out) override {
        SDL_Joystick* j = Joystick(slot);
        if (!j || !SDL_JoystickGetAttached(j)) return JoyInputLost;
        // Cleared only after the checks, so a failure leaves the caller's state as it was.
        // Controls the device lacks read as 0 or, for hats, centred.
        out = JoystickState{};
        const int axes = std::min(SDL_JoystickNumAxes(j), JoystickAxisSlots);
        for (int a = 0; a < axes; ++a) out.axes[a] = AxisValue(SDL_JoystickGetAxis(j, a));
        const int buttons = std::min(SDL_JoystickNumButtons(j), JoystickButtonCount);
        for (int b = 0; b < buttons; ++b) out.buttons[b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
        const int hats = std::min(SDL_JoystickNumHats(j), JoystickPovCount);
        for (int h = 0; h < hats; ++h) out.povs[h] = PovValue(SDL_JoystickGetHat(j, h));
        return JoyOk;
    }

    void ReleaseDevice(int slot) override {
        if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
        // Must come before CloseSlot, which drops the haptic handle the effects are destroyed
        // through.
        for (Effect& e : effects_)
            if (e.slot == slot) CloseEffect(e);
        CloseSlot(slots_[slot]);
    }

    int32_t SetAutoCentre(int slot, bool on) override {
        // Opens the haptic side on first use, so this call also makes EnumObjects report
        // actuators.
        SDL_Haptic* h = Haptic(slot);
        if (!h) return JoyUnsupported;
        const unsigned int features = SDL_HapticQuery(h);
        if (features & SDL_HAPTIC_AUTOCENTER) SDL_HapticSetAutocenter(h, on ? 100 : 0);
        // Full gain is set whether autocentre goes on or off. A device without either feature
        // still gets JoyOk.
        if (features & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h, 100);
        return JoyOk;
    }

    int32_t CreateConstantEffect(int slot, int axes, int& effect) override {
        effect = -1;
        SDL_Haptic* h = Haptic(slot);
        if (!h || !(SDL_HapticQuery(h) & SDL_HAPTIC_CONSTANT)) return JoyUnsupported;
        Effect e;
        e.slot = slot;
        e.effect.type = SDL_HAPTIC_CONSTANT;
        SDL_HapticConstant& c = e.effect.constant;
        c.direction.type = SDL_HAPTIC_CARTESIAN;
        // Starts along the first axis at level 0, so running the effect pushes nothing until
        // SetEffect gives it a force.
        c.direction.dir[0] = 1;
        c.direction.dir[1] = 0;
        // Endless, so a force holds until it is changed or released.
        c.length = SDL_HAPTIC_INFINITY;
        c.level = 0;
        (void)axes;  // SDL plays a Cartesian direction on every axis the device has
        // When SDL refuses, nothing has been added to effects_ and the caller keeps -1.
        e.id = SDL_HapticNewEffect(h, &e.effect);
        if (e.id < 0) return JoyGeneric;
        effects_.push_back(e);
        effect = static_cast<int>(effects_.size()) - 1;
        return JoyOk;
    }

    int32_t StartEffect(int effect) override {
        Effect* e = FindEffect(effect);
        if (!e) return JoyInvalidParam;
        if (e->started) return JoyOk;
        // One iteration is enough for an endless effect. The slot is still open here, because
        // closing a device first invalidates its effects.
        if (SDL_HapticRunEffect(slots_[e->slot].haptic, e->id, 1) != 0) return JoyGeneric;
        e->started = true;
        return JoyOk;
    }

    int32_t SetEffect(int effect, const ConstantForce& force) override {
        Effect* e = FindEffect(effect);
        if (!e) return JoyInvalidParam;
        SDL_HapticConstant& c = e->effect.constant;
        // (0, 0) is no direction at all, so the first axis stands in and the sign of the level
        // picks the side: magnitude -5000 plays as direction (1, 0) at level -16384.
        const bool noDirection = force.x == 0 && force.y == 0;
        c.direction.dir[0] = noDirection ? 1 : force.x;
        c.direction.dir[1] = noDirection ? 0 : force.y;
        c.level = Level(force.magnitude);
        // The effect keeps running: updating it changes the force without a restart.
        if (SDL_HapticUpdateEffect(slots_[e->slot].haptic, e->id, &e->effect) != 0) return JoyGeneric;
        // The first force also starts the effect, so a separate StartEffect call is optional.
        return e->started ? JoyOk : StartEffect(effect);
    }

    void ReleaseEffect(int effect) override {
        if (Effect* e = FindEffect(effect)) CloseEffect(*e);
    }

    void Update() override {
        // The state getters return what SDL stored at its last update, so without this call
        // GetState would repeat old values.
        if (initialised_) SDL_JoystickUpdate();
    }

    // Comparing ids rather than counts also catches one controller being swapped for another.
    bool DevicesChanged() override { return initialised_ && AttachedIds() != known_; }

private:
    static std::vector<int32_t> AttachedIds() {
        std::vector<int32_t> ids;
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
        // Sorted, so a mere change in SDL's device order does not count as a change.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static int IndexOf(int32_t id) {
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }

    bool CanPlayConstantForce(int index) const {
        if (!hapticAvailable_) return false;
        // Opened only to ask. SDL counts opens per device, so the close below does not shut a
        // handle that a slot holds.
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (!j) return false;
        bool can = false;
        if (SDL_JoystickIsHaptic(j) == SDL_TRUE) {
            if (SDL_Haptic* h = SDL_HapticOpenFromJoystick(j)) {
                can = (SDL_HapticQuery(h) & SDL_HAPTIC_CONSTANT) != 0;
                SDL_HapticClose(h);
            }
        }
        SDL_JoystickClose(j);
        return can;
    }

    SDL_Joystick* Joystick(int slot) const {
        // Every slot lookup by number relies on this: null means out of range or already closed.
        return slot >= 0 && slot < static_cast<int>(slots_.size()) ? slots_[slot].joystick : nullptr;
    }

    SDL_Haptic* Haptic(int slot) {
        SDL_Joystick* j = Joystick(slot);
        if (!j || !hapticAvailable_) return nullptr;
        Slot& s = slots_[slot];
        // If opening fails the pointer stays null, and the next call tries again.
        if (!s.haptic && SDL_JoystickIsHaptic(j) == SDL_TRUE) s.haptic = SDL_HapticOpenFromJoystick(j);
        return s.haptic;
    }

    // Only a slot opened for force feedback (its haptic side is open) reports actuators.
    int HapticAxes(int slot) const {
        if (!Joystick(slot) || !slots_[slot].haptic) return 0;
        // SDL answers a negative number on error, which counts here as no actuators.
        return std::max(SDL_HapticNumAxes(slots_[slot].haptic), 0);
    }

    Effect* FindEffect(int effect) {
        // A negative id marks an effect destroyed by ReleaseEffect or together with its device.
        if (effect < 0 || effect >= static_cast<int>(effects_.size()) || effects_[effect].id < 0) return nullptr;
        return &effects_[effect];
    }

    void CloseEffect(Effect& e) {
        if (e.id >= 0 && slots_[e.slot].haptic) SDL_HapticDestroyEffect(slots_[e.slot].haptic, e.id);
        // Makes a second close do nothing, for example Release after ReleaseEffect.
        e.id = -1;
    }

    static void CloseSlot(Slot& s) {
        // The haptic handle was opened from the joystick, so it is closed before it.
        if (s.haptic) SDL_HapticClose(s.haptic);  // stops any force still playing
        if (s.joystick) SDL_JoystickClose(s.joystick);
        s = Slot{};
    }

    bool initialised_ = false;
    bool hapticAvailable_ = false;
    std::vector<Slot> slots_;
    std::vector<Effect> effects_;
    std::vector<int32_t> known_;  // attached ids at the last full enumeration
};

SdlJoysticks gSdlJoysticks;  // the whole process, like the SDL subsystems it opens; never quits them

}  // namespace

JoystickBackend& SdlJoystickBackend() { return gSdlJoysticks; }

}  // namespace platform
