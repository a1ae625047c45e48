// The SDL joystick backend on SDL's virtual joysticks: devices, objects, scaled readings and hot-plugging.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/joystick/joystick.h"
#include "platform/joystick/joystick_results.h"

namespace {

using platform::JoystickObjectType;

// The fixture holds only a reference to the backend, so each test opens it in SetUp and closes it
// in TearDown. Virtual devices belong to SDL rather than to the backend and have to be detached
// separately.
class SdlJoystickBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL must have its joystick subsystem running before a virtual device can be attached. If
        // an assertion here fails, the test body is skipped but TearDown still runs.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        ASSERT_EQ(b.Create(), 0);
    }
    void TearDown() override {
        b.Release();
        // Detaching shifts the indices of later devices down, so the loop runs from the top.
        // Counting upwards with three devices, removing 0 would move the other two to 0 and 1, and
        // the next step would skip one.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Returns SDL's device index, which stays valid only until an earlier device goes away. The
    // check is an EXPECT because a fatal gtest assertion cannot be used in a function that returns
    // a value.
    int Attach(SDL_JoystickType type, int axes, int buttons, int hats) {
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    platform::JoystickBackend& b = platform::SdlJoystickBackend();
};

TEST_F(SdlJoystickBackendTest, DevicesWithKinds) {
    Attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 4, 0);
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 4, 0);
    Attach(SDL_JOYSTICK_TYPE_GUITAR, 2, 4, 0);
    platform::JoystickDevice devices[8];
    int count = 0;
    ASSERT_EQ(b.EnumDevices(false, devices, 8, count), 0);
    ASSERT_EQ(count, 4);
    // In attach order: wheel 2, game controller 4, flight stick 3. The guitar has no kind of its
    // own and gives 0.
    const uint8_t kinds[] = {2, 4, 3, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(devices[i].kind, kinds[i]) << i;
        EXPECT_EQ(devices[i].pedalKind, 1);
        EXPECT_GT(std::strlen(devices[i].name), 0u);
    }
    // With room for two of the four devices the call still succeeds, and count is the number
    // delivered, not the number present.
    EXPECT_EQ(b.EnumDevices(false, devices, 2, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(b.EnumDevices(true, devices, 8, count), 0);
    EXPECT_EQ(count, 0);  // virtual devices play no forces
}

TEST_F(SdlJoystickBackendTest, ObjectsAndScaledState) {
    const int index = Attach(SDL_JOYSTICK_TYPE_WHEEL, 8, 40, 5);
    platform::JoystickDevice devices[8];
    int count = 0;
    ASSERT_EQ(b.EnumDevices(false, devices, 8, count), 0);
    int slot = -1;
    ASSERT_EQ(b.CreateDevice(devices[0].id, slot), 0);
    platform::JoystickObject objects[16];
    ASSERT_EQ(b.EnumObjects(slot, objects, 16, count), 0);
    // The list is ordered: axes at 0 to 5, the slider at 6, hats at 7 to 10. The 40 buttons add no
    // entries.
    ASSERT_EQ(count, 6 + 1 + 4);  // six axes, one slider for axes 6 and 7, at most four hats
    for (int a = 0; a < 6; ++a) {
        EXPECT_EQ(objects[a].type, JoystickObjectType::Axis);
        EXPECT_EQ(objects[a].axisKind, a);
    }
    EXPECT_EQ(objects[6].type, JoystickObjectType::Slider);
    EXPECT_EQ(objects[10].type, JoystickObjectType::Pov);

    // The virtual setters need an SDL_Joystick, so the test opens its own handle beside the
    // backend's slot and closes it at the end.
    SDL_Joystick* j = SDL_JoystickOpen(index);
    const Sint16 raw[8] = {32767, -32768, 16384, -16384, 0, 33, 100, -32767};
    // Full deflection maps to 1000. For example 16384 * 1000 / 32767 is 500.02 and gives 500, 33
    // gives 1, and both -32768 and -32767 give -1000.
    const int32_t scaled[8] = {1000, -1000, 500, -500, 0, 1, 3, -1000};
    for (int a = 0; a < 8; ++a) SDL_JoystickSetVirtualAxis(j, a, raw[a]);
    SDL_JoystickSetVirtualButton(j, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 31, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 35, SDL_PRESSED);  // beyond the 32 read
    const Uint8 hats[4] = {SDL_HAT_UP, SDL_HAT_LEFT, SDL_HAT_RIGHTDOWN, SDL_HAT_CENTERED};
    // Hat directions are hundredths of a degree clockwise from up: left is 270 degrees, so 27000,
    // and right-down is 135 degrees, so 13500.
    const uint32_t povs[4] = {0, 27000, 13500, platform::PovCentred};
    for (int h = 0; h < 4; ++h) SDL_JoystickSetVirtualHat(j, h, hats[h]);
    // The setters only store values; SDL takes them over at its next joystick update, so this must
    // come before the state is read.
    b.Update();
    ASSERT_EQ(b.Poll(slot), 0);
    platform::JoystickState state;
    ASSERT_EQ(b.GetState(slot, state), 0);
    for (int a = 0; a < 8; ++a) EXPECT_EQ(state.axes[a], scaled[a]) << a;
    EXPECT_EQ(state.buttons[0], 0x80);
    EXPECT_EQ(state.buttons[1], 0);
    EXPECT_EQ(state.buttons[31], 0x80);
    for (int h = 0; h < 4; ++h) EXPECT_EQ(state.povs[h], povs[h]) << h;
    SDL_JoystickClose(j);
}

TEST_F(SdlJoystickBackendTest, SevenAxesGiveASliderWhoseSecondValueIsZero) {
    const int index = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 7, 2, 0);
    platform::JoystickDevice devices[8];
    int count = 0;
    b.EnumDevices(false, devices, 8, count);
    int slot = -1;
    ASSERT_EQ(b.CreateDevice(devices[0].id, slot), 0);
    SDL_Joystick* j = SDL_JoystickOpen(index);
    // Axis 6 is the slider's first value and lands in axes[6]. There is no axis 7 to fill axes[7],
    // which must read 0 rather than something stale.
    SDL_JoystickSetVirtualAxis(j, 6, -32767);
    b.Update();
    platform::JoystickState state;
    ASSERT_EQ(b.GetState(slot, state), 0);
    EXPECT_EQ(state.axes[6], -1000);
    EXPECT_EQ(state.axes[7], 0);
    SDL_JoystickClose(j);
}

TEST_F(SdlJoystickBackendTest, AttachAndRemoveAreNoticed) {
    platform::JoystickDevice devices[8];
    int count = 0;
    // The first enumeration sets the baseline against which later changes are noticed.
    b.EnumDevices(false, devices, 8, count);
    b.Update();
    EXPECT_FALSE(b.DevicesChanged());
    const int index = Attach(SDL_JOYSTICK_TYPE_WHEEL, 2, 2, 0);
    b.Update();
    EXPECT_TRUE(b.DevicesChanged());
    b.EnumDevices(false, devices, 8, count);
    EXPECT_FALSE(b.DevicesChanged());
    int slot = -1;
    ASSERT_EQ(b.CreateDevice(devices[0].id, slot), 0);
    // The device goes away while its slot is still open. Poll names the reason, GetState fails,
    // and the slot still has to be released.
    SDL_JoystickDetachVirtual(index);
    b.Update();
    EXPECT_TRUE(b.DevicesChanged());
    EXPECT_EQ(b.Poll(slot), platform::JoyUnplugged);
    platform::JoystickState state;
    EXPECT_NE(b.GetState(slot, state), 0);
    b.ReleaseDevice(slot);
}

TEST_F(SdlJoystickBackendTest, UnknownDeviceAndEffectsWithoutHaptics) {
    // Starts at 0, which could pass for a real slot, so that the -1 checked below must have been
    // written by the failing call.
    int slot = 0;
    EXPECT_EQ(b.CreateDevice(123456, slot), platform::JoyNotFound);
    EXPECT_EQ(slot, -1);
    Attach(SDL_JOYSTICK_TYPE_WHEEL, 2, 2, 0);
    platform::JoystickDevice devices[8];
    int count = 0;
    b.EnumDevices(false, devices, 8, count);
    ASSERT_EQ(b.CreateDevice(devices[0].id, slot), 0);
    int effect = 0;
    EXPECT_NE(b.CreateConstantEffect(slot, 1, effect), 0);
    EXPECT_EQ(effect, -1);
    // No effect was created, so 5 names none and setting it has to fail.
    EXPECT_NE(b.SetEffect(5, platform::ConstantForce{0, 0, 100}), 0);
}

}  // namespace
