// What start-up learns and chooses for the run, read by the graphics engine and the input devices: the
// controllers' and head tracking's state, the pixel packing of the back buffer, and the graphics capabilities
// with the settings lowered to them. The controllers start in input/controller_start.h; the graphics
// capabilities are read in program/graphics_start.h.
#pragma once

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
