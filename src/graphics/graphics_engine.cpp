// The graphics services of start-up and the frame loop, carried out by the engine.
#include "graphics/graphics_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/light_projectors.h"
#include "graphics/object_material.h"
#include "graphics/screenshots.h"
#include "graphics/soft_fill.h"
#include "graphics/textures.h"
#include "platform/system/clock.h"
#include "platform/window/platform_window.h"

namespace {

// Puts the engine's free functions and global state behind the GraphicsSubsystem interface. Many
// methods forward to a global function of the same name, and the leading :: keeps such a call from
// finding the member itself. Others copy engine records into the interface's plain structs. The
// object stores only the last adapter record; the working state lives in gDeviceState,
// gModeChange, gFrame and gConfig. InstallGraphicsEngine fills in the window, log and texture
// hooks, then publishes the one instance, which callers reach through Graphics().
class GraphicsEngineServices final : public GraphicsSubsystem {
public:
    // The pointer leads to record_, which the next call overwrites, so a caller that needs the
    // values for longer must copy them.
    const AdapterRecord* GetCurrentAdapter() override {
        const EngineAdapter* a = CurrentEngineAdapter();
        if (!a) return nullptr;
        // A fresh record clears the modes that an earlier, longer list left behind.
        record_ = AdapterRecord{};
        record_.desktopWidth = int(a->desktop.width);
        record_.desktopHeight = int(a->desktop.height);
        record_.desktopRefresh = int(a->desktop.refreshRate);
        record_.desktopFormat = int(a->desktop.format);
        record_.capabilityBits = AdapterCanDynamicTextures;
        // Modes past the fixed array are dropped: an adapter with 300 modes reports 256. The order
        // is kept, so an index means the same mode here and in the engine's list.
        record_.modeCount = std::min<int>(int(a->modes.size()), MaxAdapterModes);
        for (int i = 0; i < record_.modeCount; ++i) {
            const EngineDisplayMode& m = a->modes[size_t(i)];
            DisplayModeRecord& r = record_.modes[i];
            r.width = m.width;
            r.height = m.height;
            r.is16Bit = m.is16Bit != 0;
            r.refresh = m.refresh;
            r.format = m.format;
        }
        return &record_;
    }

    // Needs a device, a current adapter and the gfx system. When one is missing, out keeps what
    // the caller had in it.
    bool GetDeviceCaps(DeviceCaps& out) override {
        const DeviceState& s = gDeviceState;
        const EngineAdapter* a = CurrentEngineAdapter();
        if (!Dev() || !a || !s.system) return false;
        out = DeviceCaps{};
        out.maxTextureWidth = int(s.caps.maxTextureWidth);
        out.maxTextureHeight = int(s.caps.maxTextureHeight);
        out.maxAnisotropy = int(s.caps.maxAnisotropy);
        // A fixed answer, not read from the device, as are texOpSelect, texOpModulate and
        // dynamicTextures below.
        out.maxSimultaneousTextures = 2;
        // Format support is asked for relative to the back buffer's format, so the stencil and DXT
        // answers hold only until that format changes.
        const uint32_t display = uint32_t(s.backBufferFormat);
        auto can = [&](uint32_t usage, uint32_t format) {
            return s.system->CheckDeviceFormat(uint32_t(a->ordinal), display, usage, format) == gfx::Result::Ok;
        };
        out.stencilOps = can(gfx::UsageDepthStencil, gfx::FmtD24S8);
        out.texOpSelect = out.texOpModulate = true;
        out.texOpModulate2x = (s.caps.textureOpCaps & gfx::TexOpCapsModulate2x) != 0;
        out.dynamicTextures = true;
        out.dxt1 = can(0, gfx::FmtDXT1);
        out.dxt3 = can(0, gfx::FmtDXT3);
        return true;
    }

    int GetBackBufferFormat() override { return gDeviceState.backBufferFormat; }
    // Reading does not clear the flag; the caller acknowledges the change with
    // ClearBackBufferFormatChange.
    bool BackBufferFormatChanged() override { return gDeviceState.formatChanged != 0; }
    void ClearBackBufferFormatChange() override { gDeviceState.formatChanged = 0; }

    void LoadCardConfig(CardConfig& card) override { LoadCardConfigFile(card); }
    bool SaveCardConfig(const CardConfig& card) override {
        // Works on a copy, so the replaced mode reaches the file but not the caller's card. With
        // mode 3, keepMode false and a depth class of 2 in use, the file gets 2 and card.mode
        // stays 3.
        CardConfig c = card;
        // The depth class enumeration found is what the file remembers, unless the player chose one.
        if (gDeviceState.initLevel >= 1 && !card.keepMode) c.mode = gDeviceState.depthClass;
        return SaveCardConfigFile(c);
    }
    int PreinitGraphics(const CardConfig& card) override {
        return ::PreinitGraphics(1, card.mode, card.adapter);
    }
    int ChosenAdapter() override { return gDeviceState.adapterIndex; }
    bool CannotGoToWindow() override { return ::CannotGoToWindow() != 0; }
    // Fills in the focus window, mode index and saved window size first, because the global
    // function called at the end takes no arguments and has to find them in the shared state.
    bool InitialiseGraphics() override {
        gDeviceState.focusWindow = platform::NativeWindow();
        // A negative index means no mode was picked; it becomes the first one.
        if (gConfig.fullScreenModeIndex < 0) gConfig.fullScreenModeIndex = 0;
        const MainLoopState& s = gMainLoop;
        if (gConfig.startWindowed) {
            int x = 0, y = 0, w = 0, h = 0;
            // A failed query or an empty client area leaves the saved size as it was, so a zero
            // size is never stored.
            if (platform::GetClientRect(x, y, w, h) && w > 0 && h > 0) {
                gModeChange.savedWidth = w;
                gModeChange.savedHeight = h;
            }
        } else if (s.displayWidth > 0 && s.displayHeight > 0) {
            gModeChange.savedWidth = s.displayWidth;
            gModeChange.savedHeight = s.displayHeight;
        }
        return ::InitialiseGraphics() != 0;
    }
    // The loader settings are written before the textures are made, so that they already apply to
    // the built-in ones.
    bool CreateBuiltInTextures() override {
        const StartupServices& st = gStartupServices;
        gOverBright = st.use2xBlend ? 1 : 0;
        gTextureLoad.ddsMode = 1;
        gTextureLoad.compressedAvailable = st.caps.compressedTextures ? 1 : 0;
        // The limit can lower the size but not raise it past 4096: 1024 gives 1024, 8192 gives
        // 4096. Zero or less means no limit was set and leaves maxRawSize alone.
        if (st.textureSizeLimit > 0) gTextureLoad.maxRawSize = std::min(4096, st.textureSizeLimit);
        return ::CreateBuiltInTextures() != 0;
    }
    bool CreateDefaultLightMap() override { return ::CreateDefaultLightMap(); }
    void ClearLightMap() override { FreeLightMap(); }
    void ReleaseGraphics() override { ShutdownGraphics(); }
    void KillGraphics() override { ::KillGraphics(); }

    void SetSoftFillLimits(int top, int bottom) override {
        gSoftTarget.topClip = top;
        gSoftTarget.bottomClip = bottom;
    }

    int ModeChangeState() override { return gModeChange.textureRebuild; }
    void RebuildAfterModeChange() override { RebuildTexturesAfterModeChange(); }
    void SetModeChangeState(int state) override { gModeChange.textureRebuild = state; }
    bool BeginFrameWithBackground() override {
        if (!Dev()) return false;
        // Both flags must be reset for each frame. The global function returns at once while
        // frameBegun is set, and it keeps an earlier frameSkipped, so one lost frame would
        // otherwise suppress all later ones.
        gFrame.frameBegun = false;
        gFrame.frameSkipped = false;
        ::BeginFrameWithBackground();
        return !gFrame.frameSkipped;
    }
    // Leaves the frame flags alone, so it does nothing when BeginFrameWithBackground has already
    // begun the frame.
    void BeginFrameClearBlack() override {
        if (Dev()) ::BeginFrameClearBlack();
    }
    void EndFrame() override { FinishScene(); }
    void TakeScreenshot() override {
        // A skipped frame has no picture to save. The request is not cleared here, so a later
        // drawn frame can still serve it.
        if (gScreenshot.requested && !gFrame.frameSkipped) ::TakeScreenshot();
    }
    void PresentBackBuffer() override {
        if (Dev() && !gFrame.frameSkipped) ::PresentBackBuffer();
    }

    bool DeviceWindowed() override { return gDeviceState.windowed != 0; }
    int DeviceMultisample() override { return gDeviceState.multisample; }
    void GoFullScreen(int mode) override { ::GoFullScreen(mode); }
    void GoToWindow() override { ::GoToWindow(); }
    void ResizeWindow() override { ::ResizeWindow(); }
    void ChangeDisplayMode(int width, int height, int mode, bool windowed, int multisample) override {
        ::ChangeDisplayMode(width, height, mode, windowed ? 1 : 0, multisample);
    }

    bool GetCardChoices(CardChoices& out) override {
        const DeviceState& s = gDeviceState;
        const EngineAdapter* a = CurrentEngineAdapter();
        if (!a || !s.system) return false;
        out = CardChoices{};
        if (Dev()) {
            // The counts 2 to 16 make 15 values, the size of multisampleTypes, so the list cannot
            // overflow even if all are supported.
            for (int t = 2; t <= 16; ++t)
                if (s.system->CheckDeviceMultiSampleType(uint32_t(a->ordinal), s.present.backBufferFormat,
                                                         s.present.windowed, t) == gfx::Result::Ok)
                    out.multisampleTypes[out.multisampleCount++] = t;
        }
        out.adapterCount = std::min(s.adapterCount, MaxCardAdapters);
        out.adapterInUse = s.adapterIndex;
        // snprintf cuts a longer description to 127 characters and still ends it with a null.
        for (int i = 0; i < out.adapterCount; ++i)
            std::snprintf(out.adapterNames[i], sizeof out.adapterNames[i], "%s", s.adapters[i].identifier.description);
        out.hardwareVertexShading = a->hardwareVertexProcessing != 0;
        for (int i = 0; i < 4; ++i) out.depthAvailable[i] = s.depthAvailable[i] != 0;
        // Only depth bits count, not stencil or unused ones: D15S1 gives 15 and D24S8 gives 24.
        switch (s.present.autoDepthStencilFormat) {
            case gfx::FmtD32: out.depthBitsInUse = 32; break;
            case gfx::FmtD15S1: out.depthBitsInUse = 15; break;
            case gfx::FmtD24S8: case gfx::FmtD24X8: case gfx::FmtD24X4S4: out.depthBitsInUse = 24; break;
            case gfx::FmtD16: out.depthBitsInUse = 16; break;
            default: out.depthBitsInUse = 0; break;
        }
        return true;
    }

    void ApplyDeviceSettings() override {
        // The vertex shaders are made again with or without the haze's fog term; full screen takes the new
        // presentation interval.
        gDeviceState.haze = gConfig.hazeEffect;
        gDeviceState.verticalSync = gConfig.verticalSync;
        // The reset comes last because it is what brings the copied settings into effect.
        ResetGraphicsDevice();
    }

    bool ReloadTextures() override {
        if (!Dev()) return false;
        ReloadRawTextures();
        return true;
    }

    // 1048576 is 1024 x 1024, so 3145728 bytes give 3.0.
    double TextureMegabytes() override { return double(SumTextureBytes()) / 1048576.0; }

private:
    AdapterRecord record_;
};

// Static storage keeps the pointer given to InstallGraphicsSubsystem valid for the whole run; the
// subsystem does not own it.
GraphicsEngineServices gEngineServices;

bool ClientSizeHook(int& w, int& h) {
    int x = 0, y = 0;
    return platform::GetClientRect(x, y, w, h);
}

// The window's own restyle: a window takes its saved rectangle and the display size becomes its size; full screen
// covers the mode, which becomes the display size first.
void WindowStyleHook(bool windowed, int width, int height, int refresh) {
    (void)refresh;  // the mode's refresh is already in "Screen Info "
    if (!windowed && gWindowServices.setDisplaySize) gWindowServices.setDisplaySize(width, height);
    ApplyWindowStyle();
}

void LogHook(const char* text) { LogStep(text); }
// ms must not be negative: the cast would turn -1 into a wait of 4294967295 ms.
void SleepHook(int ms) { platform::SleepMilliseconds(uint32_t(ms)); }

}  // namespace

void InstallGraphicsEngine() {
    GraphicsServices& h = gGraphicsServices;
    h.clientSize = ClientSizeHook;
    h.applyWindowStyle = WindowStyleHook;
    h.raiseWindow = platform::RaiseMainWindow;
    h.sleepMs = SleepHook;
    h.log = LogHook;
    h.updateCursorClip = UpdateCursorClip;  // after every display switch and resize
    // The display size is the screen metrics' and the antialiasing change's size: a window's own while windowed.
    gWindowServices.setDisplaySize = [](int width, int height) {
        // A size with a zero or negative side is ignored, so the last usable display size stays.
        // InitialiseGraphics reads it for a full-screen start.
        if (width <= 0 || height <= 0) return;
        gMainLoop.displayWidth = width;
        gMainLoop.displayHeight = height;
    };
    // An activated window finds the mirror and dial targets emptied: they are cleared before the next frame.
    gWindowServices.scheduleRenderTargetRebuild = [] { gModeChange.textureRebuild = 2; };
    // Freed textures leave nothing pointing at them: the shadow and tile textures, the built-ins' plain texture and
    // the scene's environment map are made again as they are needed.
    gForgetTextureTables = [] {
        ResetShadowState();
        gBuiltIn.extraPassTexture = nullptr;
        DefaultShaderObject().environment = nullptr;
    };
    // Published last, so whoever finds the services installed also finds the hooks in place.
    InstallGraphicsSubsystem(&gEngineServices);
}
