// What start-up, the frame loop and shut-down need of the graphics engine: the display adapter in use, the
// device's capabilities and back-buffer format, creating and releasing the device, the frame's begin, end and
// present, display-mode switches, the card configuration and the world light map. The graphics engine
// installs its implementation; until one is installed these services are absent: an operation that can fail
// reports failure, the others do nothing.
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

// Results of PreinitGraphics.
constexpr int PreinitOk = 0;
constexpr int PreinitNoDevice = -1;  // the device layer cannot be created
constexpr int PreinitNoModes = -2;   // no adapter offers a suitable display mode

// The adapter saved in card_cfg.txt.
struct CardConfig {
    int adapter = 0;
    char description[128] = {};
    int mode = -1;          // the Z-buffer depth class 0..3 (15, 16, 24, 32 bits), -1 none
    bool keepMode = false;  // save the mode as it stands instead of the depth class in use
};

// The adapter and Z-buffer depth the player chose for the next start; written into card_cfg.txt with the
// configuration. Negative while nothing was chosen in this run.
struct CardSelection {
    int adapter = -1;
    int depth = -2;  // -1 (none) .. 3 once chosen
};
extern CardSelection gCardSelection;

constexpr int MaxCardAdapters = 8;
constexpr int CardAdapterNameSize = 128;
// What the graphics options page offers of the card.
struct CardChoices {
    int multisampleTypes[15] = {};  // the sample counts 2..16 usable with the back buffer's format and window state
    int multisampleCount = 0;
    int adapterCount = 0;
    int adapterInUse = 0;
    char adapterNames[MaxCardAdapters][CardAdapterNameSize] = {};
    bool hardwareVertexShading = true;
    bool depthAvailable[4] = {};  // 15, 16, 24 and 32 bits
    int depthBitsInUse = 0;       // of the depth buffer in use; 0 when its format has no such number
};

class GraphicsSubsystem {
public:
    virtual ~GraphicsSubsystem() = default;
    virtual const AdapterRecord* GetCurrentAdapter() { return nullptr; }  // null when no adapter was chosen
    virtual bool GetDeviceCaps(DeviceCaps&) { return false; }            // false without a device
    virtual int GetBackBufferFormat() { return 0; }
    virtual bool BackBufferFormatChanged() { return false; }
    virtual void ClearBackBufferFormatChange() {}

    // Start-up and shut-down.
    virtual void LoadCardConfig(CardConfig&) {}                   // card_cfg.txt; leaves the defaults when missing
    virtual bool SaveCardConfig(const CardConfig&) { return false; }
    virtual int PreinitGraphics(const CardConfig&) { return PreinitNoDevice; }  // PreinitOk or a failure above
    virtual int ChosenAdapter() { return 0; }                      // after PreinitGraphics
    virtual bool CannotGoToWindow() { return false; }              // the adapter cannot render in a window
    virtual bool InitialiseGraphics() { return false; }            // creates the device from the settings
    virtual bool CreateBuiltInTextures() { return false; }
    virtual void ReleaseGraphics() {}                              // after a failure during start-up
    virtual void KillGraphics() {}                                 // safe without a device
    virtual void SetSoftFillLimits(int, int) {}                    // vertical limits of the software-fill target
    virtual bool CreateDefaultLightMap() { return false; }
    virtual void ClearLightMap() {}

    // The frame. Each drawing call may find the device lost and ask for the no-draw flag through its result.
    virtual int ModeChangeState() { return 0; }  // nonzero while render targets need a rebuild
    virtual void RebuildAfterModeChange() {}
    virtual void SetModeChangeState(int) {}  // 2: rebuild the render targets on the next frame
    virtual bool BeginFrameWithBackground() { return false; }  // true when a frame was begun
    virtual void BeginFrameClearBlack() {}
    virtual void EndFrame() {}
    virtual void TakeScreenshot() {}  // only when one was requested
    virtual void PresentBackBuffer() {}

    // Display-mode switches, carried out at the end of a frame.
    virtual bool DeviceWindowed() { return true; }
    virtual int DeviceMultisample() { return 0; }
    virtual void GoFullScreen(int) {}
    virtual void GoToWindow() {}
    virtual void ResizeWindow() {}
    virtual void ChangeDisplayMode(int, int, int, bool, int) {}

    // What the graphics options page changes at once.
    virtual bool GetCardChoices(CardChoices&) { return false; }  // false without an adapter
    virtual void ApplyDeviceSettings() {}  // haze and vertical sync from the settings, through a device reset
    virtual bool ReloadTextures() { return false; }  // the textures read again at the resolution setting's size
    virtual double TextureMegabytes() { return 0; }  // of every cached texture
};

// Not owned; null uninstalls.
void InstallGraphicsSubsystem(GraphicsSubsystem* services);
GraphicsSubsystem* GetGraphicsServices();
// The installed services, or the absent ones.
GraphicsSubsystem& Graphics();

// Written by the main loop every frame: 1024 / ("Main LOD " x 1920) with graphics, 1.0 without; world objects
// multiply camera distances by it before choosing a level of detail.
extern float gLodDistanceFactor;
