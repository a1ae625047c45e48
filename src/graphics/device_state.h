// The one graphics device of the run and what the engine keeps beside it: adapters, present parameters, sizes,
// the switches read from cfg.txt, and the render targets saved while a texture is drawn into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_device.h"

constexpr int MaxAdapters = 8;

struct EngineDisplayMode {
    int width = 0;
    int height = 0;
    int format = 0;
    int behaviour = 0;    // creation flags for this mode
    int depthFormat = 0;  // the depth format chosen for this display format
    uint8_t aspectClass = 0;
    uint8_t is16Bit = 0;
    uint8_t refresh = 0;
};

struct EngineAdapter {
    gfx::AdapterIdentifier identifier;
    gfx::DisplayMode desktop;
    gfx::Caps caps;
    uint8_t canRenderWindowed = 0;
    uint8_t hardwareVertexProcessing = 0;
    int ordinal = 0;
    std::vector<EngineDisplayMode> modes;
    int chosenMode = 0;
};

struct DeviceState {
    std::unique_ptr<gfx::System> system;
    std::unique_ptr<gfx::Device> device;
    gfx::PresentParams present;
    int initLevel = 0;  // 0 nothing, 1 adapters known, 2 device
    void* focusWindow = nullptr;
    int width = 800, height = 600;  // the current render target
    int windowed = 1;
    int multisample = 0;
    int mixedWish = 0;
    int depthClass = -1;
    int depthAvailable[4] = {};
    int verticalSync = 0;
    int haze = 1;
    int testShadows = 0;
    int lockable = 0;
    int backBufferFormat = 0;
    int formatChanged = 0;
    EngineAdapter adapters[MaxAdapters];
    int adapterCount = 0;
    int adapterIndex = 0;
    gfx::Caps caps;
    gfx::SurfaceDesc backBufferDesc;
    gfx::Surface* savedTarget = nullptr;
    gfx::Surface* savedDepth = nullptr;
    bool inScene = false;
};
extern DeviceState gDeviceState;

// Makes the system the engine enumerates: the GL system in the program; tests install the null one.
using GraphicsSystemFactory = std::function<std::unique_ptr<gfx::System>()>;
void SetGraphicsSystemFactory(GraphicsSystemFactory factory);

inline gfx::Device* Dev() { return gDeviceState.device.get(); }
inline EngineAdapter* CurrentEngineAdapter() {
    return gDeviceState.adapterCount > 0 ? &gDeviceState.adapters[gDeviceState.adapterIndex] : nullptr;
}
