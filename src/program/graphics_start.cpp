/*
 * Carries what the graphics device reports over into the settings the program runs with. Both the
 * pixel format and the capability results land in gStartupServices. The frame loop asks for the
 * format again when the back buffer's format has changed. The capability pass reads the device
 * once, records and logs the results, and then lowers gConfig and the start-up settings to match.
 */
#include "program/graphics_start.h"

#include <algorithm>

#include "core/config_keys.h"
#include "core/startup_log.h"
#include "core/startup_services.h"

const AdapterRecord* GetCurrentAdapter() {
    GraphicsSubsystem* graphics = GetGraphicsServices();
    return graphics ? graphics->GetCurrentAdapter() : nullptr;
}

const char* SetPixelFormatRoutines() {
    GraphicsSubsystem* graphics = GetGraphicsServices();
    if (!graphics) return "unknown";
    StartupServices& s = gStartupServices;
    const char* name = "unknown";
    switch (graphics->GetBackBufferFormat()) {
        case FormatA8R8G8B8:
        case FormatX8R8G8B8:
            name = graphics->GetBackBufferFormat() == FormatA8R8G8B8 ? "A888" : "X888";
            s.bitsPerPixel = 32;
            s.packing = PixelPacking::Bits32;
            break;
        case FormatR5G6B5:
            name = "565";
            s.bitsPerPixel = 16;
            s.packing = PixelPacking::Bits565;
            break;
        case FormatX1R5G5B5:
            name = "X555";
            s.bitsPerPixel = 16;
            s.packing = PixelPacking::Bits555;
            break;
        // An unlisted format leaves the earlier bit depth and packing in place and is named
        // "unknown".
        default: break;
    }
    // Cleared for unlisted formats too; otherwise the frame loop would come back here in the next
    // frame.
    graphics->ClearBackBufferFormatChange();
    return name;
}

bool LogGraphicsCaps() {
    DeviceCaps device;
    GraphicsSubsystem* graphics = GetGraphicsServices();
    if (!graphics || !graphics->GetDeviceCaps(device)) {
        // No device to ask: every capability counts as missing.
        device = DeviceCaps{};
    }
    GraphicsCapsResult& caps = gStartupServices.caps;
    // The smaller side counts: 4096 by 2048 gives 2048.
    caps.maxTextureSize = std::min(device.maxTextureWidth, device.maxTextureHeight);
    caps.shadows = device.stencilOps && device.texOpSelect && device.texOpModulate;
    caps.blend2x = device.texOpModulate2x && device.texOpSelect && device.texOpModulate;
    caps.multiTexture = device.maxSimultaneousTextures > 1;
    caps.dynamicTextures = device.dynamicTextures;
    caps.compressedTextures = device.dxt1 && device.dxt3;
    // Never below 2, so the cap on mipFilter in the next step still lets through a value of 2 on a
    // device that reports 1.
    caps.maxAnisotropy = std::max(device.maxAnisotropy, 2);
    gConfig.mipFilter = std::min(gConfig.mipFilter, caps.maxAnisotropy);

    auto can = [](bool yes) { return yes ? "can" : "can't"; };
    LogFormat("max texture size %d", caps.maxTextureSize);
    LogFormat("%s do shadows", can(caps.shadows));
    LogFormat("%s use 2x tex", can(caps.blend2x));
    LogFormat("%s do multi tex", can(caps.multiTexture));
    LogFormat("%s use dynamic tex", can(caps.dynamicTextures));
    LogFormat("%s use compressed tex", can(caps.compressedTextures));

    StartupServices& s = gStartupServices;
    // A limit of 0 means none was set and takes the device's maximum; a limit of 1024 under a
    // maximum of 4096 stays.
    if (s.textureSizeLimit == 0 || s.textureSizeLimit > caps.maxTextureSize) s.textureSizeLimit = caps.maxTextureSize;
    if (!caps.shadows) gConfig.shadowMode = 0;
    if (!caps.blend2x) s.use2xBlend = false;
    if (!caps.multiTexture) s.useMultiTexture = false;
    if (!caps.compressedTextures) gConfig.halfTexRes = 1;
    return caps.compressedTextures;
}
