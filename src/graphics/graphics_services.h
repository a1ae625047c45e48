// What start-up and the frame loop need of the graphics engine: the display adapter in use, the device's
// capabilities and the back-buffer format. The graphics engine installs its implementation; until one is
// installed these services are absent and their callers say so.
#pragma once

#include <cstdint>

constexpr int MaxAdapterModes = 256;

struct DisplayModeRecord {
    int width = 0;
    int height = 0;
    bool unusable = false;
    bool is16Bit = false;
    uint8_t refresh = 0;  // Hz, 0 for the default
    int format = 0;       // pixel format, as BackBufferFormat
};

constexpr uint32_t AdapterCanDynamicTextures = 1;

struct AdapterRecord {
    int desktopWidth = 0;
    int desktopHeight = 0;
    int desktopRefresh = 0;
    int desktopFormat = 0;
    uint32_t capabilityBits = 0;
    int modeCount = 0;
    DisplayModeRecord modes[MaxAdapterModes];
};

// Pixel formats of the back buffer.
enum BackBufferFormat : int {
    FormatA8R8G8B8 = 21,
    FormatX8R8G8B8 = 22,
    FormatR5G6B5 = 23,
    FormatX1R5G5B5 = 24,
};

struct DeviceCaps {
    int maxTextureWidth = 0;
    int maxTextureHeight = 0;
    int maxAnisotropy = 0;
    int maxSimultaneousTextures = 0;
    bool stencilOps = false;       // the stencil operations shadow volumes need
    bool texOpSelect = false;      // texture operations shadows and 2x blending both need
    bool texOpModulate = false;
    bool texOpModulate2x = false;  // 2x texture blending
    bool dynamicTextures = false;
    bool dxt1 = false;             // compressed formats usable in the full-screen mode's format
    bool dxt3 = false;
};

class GraphicsServices {
public:
    virtual ~GraphicsServices() = default;
    virtual const AdapterRecord* GetCurrentAdapter() = 0;  // null when no adapter was chosen
    virtual bool GetDeviceCaps(DeviceCaps& caps) = 0;      // false without a device
    virtual int GetBackBufferFormat() = 0;
    virtual bool BackBufferFormatChanged() = 0;
    virtual void ClearBackBufferFormatChange() = 0;
};

// Not owned; null uninstalls.
void InstallGraphicsServices(GraphicsServices* services);
GraphicsServices* GetGraphicsServices();
