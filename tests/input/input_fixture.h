// Shared pieces of the input tests: a scripted joystick backend that records what the program asks of it, a
// message catcher, and a fixture that clears every input record around a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/startup_services.h"
#include "input/calibration.h"
#include "input/controls.h"
#include "input/head_tracking.h"
#include "input/input_devices.h"
#include "platform/joystick/joystick.h"
#include "platform/joystick/joystick_results.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

// Replaces the real joystick layer with controllers held in memory, and gives the input tests a
// common start and end. Tests add controllers and edit their state; the program reaches them
// through the backend calls, where an id leads to a slot, a slot to a controller and an effect to
// its slot. InputTest clears the shared records and catches messages, while UseFake has to be
// called before InitDirectInput for the fake to be seen. TempDataFolder is separate, for tests
// that touch files.
struct FakeController {
    platform::JoystickDevice device;
    std::vector<platform::JoystickObject> objects;
    platform::JoystickState state;
    // While false, the controller is left out of enumeration, and Poll, Acquire and GetState fail
    // on slots already made for it. Its slots stay valid, as with a device pulled out during use.
    bool attached = true;
    bool forceFeedback = false;
    int32_t cooperativeResult = 0;  // what SetCooperativeLevel answers
};

// One SetEffect call as received; effect is the index that CreateConstantEffect handed out.
struct SentForce {
    int effect;
    platform::ConstantForce force;
};

class FakeJoysticks : public platform::JoystickBackend {
public:
    std::vector<FakeController> controllers;
    std::vector<int> slotController;  // slot -> controller index
    std::vector<int> effectSlot;      // effect -> slot
    std::vector<SentForce> forces;
    std::vector<std::string> calls;
    int released = 0;

    // Ids start at 100 while slots start at 0, so mixing up the two does not go unnoticed. The
    // returned reference is good until the next Add, which may move the vector's elements.
    FakeController& Add(const char* name, uint8_t kind, int axes, bool slider, int povs) {
        FakeController c;
        std::snprintf(c.device.name, sizeof c.device.name, "%s", name);
        c.device.kind = kind;
        c.device.id = static_cast<int32_t>(controllers.size()) + 100;
        for (int a = 0; a < axes; ++a) c.objects.push_back({platform::JoystickObjectType::Axis, a, a < 2});
        if (slider) c.objects.push_back({platform::JoystickObjectType::Slider, 6, false});
        for (int p = 0; p < povs; ++p) c.objects.push_back({platform::JoystickObjectType::Pov, 0, false});
        controllers.push_back(c);
        return controllers.back();
    }

    // Controllers beyond max are dropped without an error, so count never exceeds the room in out.
    int32_t EnumDevices(bool ffOnly, platform::JoystickDevice* out, int max, int& count) override {
        count = 0;
        for (const FakeController& c : controllers)
            if (c.attached && (!ffOnly || c.forceFeedback) && count < max) out[count++] = c.device;
        return 0;
    }
    // Appends a new slot on each call, even for an id opened before. An unknown id returns
    // JoyNotFound and leaves slot unchanged.
    int32_t CreateDevice(int32_t id, int& slot) override {
        for (size_t i = 0; i < controllers.size(); ++i) {
            if (controllers[i].device.id != id) continue;
            slotController.push_back(static_cast<int>(i));
            slot = static_cast<int>(slotController.size()) - 1;
            calls.push_back("CreateDevice " + std::string(controllers[i].device.name));
            return 0;
        }
        return platform::JoyNotFound;
    }
    int32_t SetCooperativeLevel(int slot) override { return C(slot).cooperativeResult; }
    int32_t EnumObjects(int slot, platform::JoystickObject* out, int max, int& count) override {
        count = 0;
        for (const platform::JoystickObject& o : C(slot).objects)
            if (count < max) out[count++] = o;
        return 0;
    }
    // A detached controller answers JoyUnplugged here but JoyInputLost from Acquire and GetState,
    // so callers meet both codes.
    int32_t Poll(int slot) override { return C(slot).attached ? 0 : platform::JoyUnplugged; }
    int32_t Acquire(int slot) override { return C(slot).attached ? 0 : platform::JoyInputLost; }
    int32_t GetState(int slot, platform::JoystickState& out) override {
        if (!C(slot).attached) return platform::JoyInputLost;
        out = C(slot).state;
        return 0;
    }
    // Only the name is recorded. The slot entry stays, so later slot numbers do not shift and are
    // not reused.
    void ReleaseDevice(int slot) override {
        calls.push_back("ReleaseDevice " + std::string(C(slot).device.name));
    }
    int32_t CreateConstantEffect(int slot, int axes, int& effect) override {
        effectSlot.push_back(slot);
        effect = static_cast<int>(effectSlot.size()) - 1;
        calls.push_back("CreateEffect " + std::string(C(slot).device.name) + " " + std::to_string(axes));
        return 0;
    }
    int32_t StartEffect(int effect) override {
        calls.push_back("StartEffect " + std::to_string(effect));
        return 0;
    }
    int32_t SetEffect(int effect, const platform::ConstantForce& force) override {
        forces.push_back({effect, force});
        return 0;
    }
    void Release() override { ++released; }
    // Goes from effect to slot to controller. The indexes are not checked, so the effect must be
    // one that CreateConstantEffect returned.
    const FakeController& ControllerOfEffect(int effect) const {
        return controllers[slotController[effectSlot[effect]]];
    }

private:
    // The at() call throws for a slot that was never created, so a wrong slot number stops the
    // test instead of reading another controller.
    FakeController& C(int slot) { return controllers[slotController.at(slot)]; }
};

// A fresh working folder holding data/misc, for the tests that read and write the program's files.
struct TempDataFolder {
    // Writing a placeholder file is what puts data/misc in place inside the temporary folder.
    TempDataFolder() { dir.Write("data/misc/.keep", ""); }
    bool Ok() const { return folder.Ok(); }
    TempDir dir;
    // Must stay declared after dir: its initialiser uses dir.Path(), and members are destroyed in
    // reverse, so this one goes before the directory does.
    ScopedWorkingFolder folder{dir.Path()};
};

// The message lines shown while a test runs.
struct MessageCatcher {
    std::vector<std::string> lines;
};
// The sink lambda captures nothing, so it finds the running test's catcher through this pointer.
inline MessageCatcher* gMessageCatcher = nullptr;

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRecords();
        gMessageCatcher = &messages;
        gMessageSink = [](MessageKind, const char* text) { gMessageCatcher->lines.push_back(text); };
    }
    // Devices are freed while their backend is still installed, so the release calls reach it. The
    // sink is removed before the catcher pointer, because the lambda uses that pointer without
    // checking it.
    void TearDown() override {
        FreeDirectInput();
        platform::InstallJoystickBackend(nullptr);
        gMessageSink = nullptr;
        gMessageCatcher = nullptr;
        ClearRecords();
    }
    static void ClearRecords() {
        gInputDevices = InputDevices{};
        // Needed as well as FreeDirectInput, which keeps the learned axis ranges; without it one
        // test's ranges would carry over to the next.
        ResetAxisTable();
        ResetControls();
        ResetHeadTracking();
        ResetMainLoop();
        ResetMainWindow();
        ResetStartupServices();
        // Of the configuration and the profile, just this value and the first gear-shift entry are
        // reset. A test that depends on other fields has to set them itself.
        gConfig.combinedNonLinear = 0.0f;
        gProfile.gearShift[0] = 0;
    }
    void UseFake() { platform::InstallJoystickBackend(&fake); }

    FakeJoysticks fake;
    MessageCatcher messages;
};
