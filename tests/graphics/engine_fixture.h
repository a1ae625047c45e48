// A graphics engine on the null device for tests: a scripted adapter, a device made through the engine's own
// life cycle, and the recorder of what reached the device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "platform/gfx/null_device.h"

// A test changes script_ first and makes the device after that, because the null system is built
// from script_ during pre-initialisation. Until then state_ is null, and Calls, CallsOf and Count
// must not be used.
class NullEngine : public ::testing::Test {
protected:
    // The engine keeps its state in globals that outlive a test, so each test starts by putting
    // them back to their defaults.
    void SetUp() override {
        SetConfigDefaults();
        gConfig.hazeEffect = 0;
        gTextureLoad = TextureLoadControl{};
        gGraphicsServices = GraphicsServices{};
        gMessageSink = [](MessageKind, const char* text) { Messages().push_back(text); };
        gGraphicsServices.log = [](const char* text) { LogLines().push_back(text); };
        Messages().clear();
        LogLines().clear();
        gModeChange = ModeChangeState{};
        ResetFrameState();
        ResetFogState();
        script_.adapters = {gfx::MakeDefaultNullAdapter()};
        // Runs at pre-initialisation, not here, and so sees what the test has put into script_
        // meanwhile.
        SetGraphicsSystemFactory([this] {
            auto system = gfx::CreateNullSystem(script_);
            // Taken before ownership passes to the engine. Moving the pointer leaves the object
            // where it is, so state_ holds for as long as the engine keeps the system.
            state_ = &system->State();
            return std::unique_ptr<gfx::System>(std::move(system));
        });
    }
    void TearDown() override {
        ShutdownGraphics();
        gDeviceState = DeviceState{};
        gMessageSink = nullptr;
        // The scripted factory holds a pointer to this fixture and must not outlive it.
        SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
    }

    // Pre-initialises and makes the device with a window of width x height.
    void MakeDevice(int width = 800, int height = 600) {
        ASSERT_EQ(PreinitGraphics(1, -1, 0), 0);
        // Set between the two steps: creation needs the size.
        gDeviceState.width = width;
        gDeviceState.height = height;
        ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
        // Creation's own calls are dropped, so tests count from here.
        state_->ClearRecord();
    }

    std::vector<gfx::NullCall> Calls() const {
        std::vector<gfx::NullCall> out;
        for (const gfx::NullEvent& e : state_->record) out.push_back(e.call);
        return out;
    }
    // The calls of the listed kinds only, in order.
    std::vector<gfx::NullCall> CallsOf(std::initializer_list<gfx::NullCall> kinds) const {
        // Kinds should be listed once each; a repeated kind would add its calls twice.
        std::vector<gfx::NullCall> out;
        for (const gfx::NullEvent& e : state_->record)
            for (gfx::NullCall k : kinds)
                if (e.call == k) out.push_back(e.call);
        return out;
    }
    int Count(gfx::NullCall call) const { return int(state_->Find(call).size()); }

    // Static, so that the lambdas set as sinks can reach the list without a capture.
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> m;
        return m;
    }
    static std::vector<std::string>& LogLines() {
        static std::vector<std::string> l;
        return l;
    }

    gfx::NullScript script_;
    gfx::NullState* state_ = nullptr;
};
