// Start-up services shared by start-up, the frame loop and shut-down: starting and releasing the controllers
// and head tracking, the display adapter in use, the pixel packing after a back-buffer format change, and the
// logging and capping of the graphics capabilities. They work through the services of the input devices and
// the graphics engine; without those, the failure is logged as it would be for a missing device.
#pragma once

#include "graphics/graphics_services.h"

enum class PixelPacking { Bits32, Bits565, Bits555 };

constexpr int HeadTrackingLoaded = 0;
constexpr int HeadTrackingClosed = 2;

struct GraphicsCapsResult {
    int maxTextureSize = 0;
    int maxAnisotropy = 0;
    bool shadows = false;
    bool blend2x = false;
    bool multiTexture = false;
    bool dynamicTextures = false;
    bool compressedTextures = false;
};

// From start-up to shut-down.
struct StartupServices {
    int headTrackingState = HeadTrackingClosed;  // 0 loaded, 2 closed or never loaded, other: failed load
    bool controlsFileFlag = true;                // until the first controller start
    bool directInputWorking = false;
    int bitsPerPixel = 32;
    PixelPacking packing = PixelPacking::Bits32;
    GraphicsCapsResult caps;
    int textureSizeLimit = 0;   // 0: none yet
    bool use2xBlend = true;     // switched off when the device cannot
    bool useMultiTexture = true;
};
extern StartupServices gStartupServices;
void ResetStartupServices();

void StartControllers(bool graphics);
void RestartTrackIR();
void FreeControllers(bool graphics);
const AdapterRecord* GetCurrentAdapter();  // null without graphics
// The name of the back-buffer format ("A888", "X888", "565", "X555" or "unknown"); clears the change mark.
const char* SetPixelFormatRoutines();
// Logs the capabilities and lowers the settings the device cannot serve; returns the compressed-texture flag.
bool LogGraphicsCaps();
